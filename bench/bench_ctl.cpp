// skerryctl on printers with many label stocks: a dry run of one setting on
// a PPD with thousands of stocks (the diff must stay linear in time and
// memory), and the import of a file with hundreds of stocks. Each run is
// started through clx_bench_spawn, which reports the wall time and the peak
// resident set of skerryctl alone.
//
//   bench_ctl [--skerryctl=PATH] [--dry=1500,3000,6000] [--import=50,150,300]
//             [--repeats=3]
//
// --skerryctl measures another build (with this build's copy helper beside
// it). Needs root (the private cupsd).
#include "cupsd_harness.h"
#include "stockppd.h"
#include "test_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One run of skerryctl as the launcher's report gives it; a default-built value, with status -1
// and zero times, stands for a run that could not be started or whose report could not be read.
struct Measured {
    int status = -1;
    double ms = 0;  // wall time
    double cpu = 0; // user and system time, ms
    // Peak resident set in MB, from the report's KiB figure divided by 1024.
    double mb = 0;
};

// Parses a comma-separated list of sizes; any item that atoi reads as zero or less, empty items
// included, becomes 1, so "0,abc,200" gives 1, 1, 200.
std::vector<int> Sizes(const char* text)
{
    std::vector<int> sizes;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        sizes.push_back(std::max(1, std::atoi(item.c_str())));
    return sizes;
}

// Runs skerryctl with `args` through the measuring launcher.
Measured Run(const std::string& dir, const std::vector<std::string>& args)
{
    // Every run writes to this same report path, and it is read back after the launcher exits.
    const std::string report = dir + "/report";
    // The launcher's arguments, in order: report path, standard input, standard output, standard
    // error, the program to execute, then that program's own argv starting with argv[0], here the
    // symlink path again.
    std::vector<std::string> argv = {CLX_SPAWN_PATH,        report,
                                     "/dev/null",           dir + "/ctl.out",
                                     dir + "/ctl.err",      dir + "/bin/skerryctl",
                                     dir + "/bin/skerryctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = clx_test::Spawn(argv, {}, nullptr);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return {};
    Measured m;
    long long wallUs = 0, userUs = 0, systemUs = 0;
    long rssKb = 0;
    FILE* in = std::fopen(report.c_str(), "r");
    // The report holds five numbers: exit status, wall time in microseconds, peak resident set in
    // KiB, then user and system time in microseconds; anything short of five counts as a failed
    // run.
    if (in == nullptr || std::fscanf(in, "%d %lld %ld %lld %lld", &m.status, &wallUs, &rssKb,
                                     &userUs, &systemUs) != 5) {
        if (in != nullptr)
            std::fclose(in);
        return {};
    }
    std::fclose(in);
    if (m.status != 0)
        std::fprintf(stderr, "skerryctl %s: exit %d\n%s", args.back().c_str(), m.status,
                     clx_test::ReadFileBytes(dir + "/ctl.err").c_str());
    m.ms = wallUs / 1000.0;
    m.cpu = (userUs + systemUs) / 1000.0;
    m.mb = rssKb / 1024.0;
    return m;
}

// Picks the run with the middle wall time (with 4 runs, the third fastest) and keeps its wall and
// CPU times, but takes the largest peak memory and the largest exit status across all runs. Needs
// at least one run, which repeats of at least 1 ensure.
Measured Median(std::vector<Measured> runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const Measured& a, const Measured& b) { return a.ms < b.ms; });
    Measured m = runs[runs.size() / 2];
    for (const Measured& r : runs)
        m.mb = std::max(m.mb, r.mb);
    for (const Measured& r : runs)
        m.status = std::max(m.status, r.status);
    return m;
}

// A file of `count` stocks of distinct names and sizes, and a setting.
std::string ImportFile(int count)
{
    // Each line is Stock=WIDTH.FRACTIONxHEIGHTin, an origin and a name; for n = 7 that is
    // "Stock=2.7x3in 0,0in Import 7". Width, fraction and height together repeat only after 300
    // stocks.
    std::string text = "# skerryctl export\n";
    for (int n = 1; n <= count; ++n)
        text += "Stock=" + std::to_string(1 + n % 3) + "." + std::to_string(n % 100) + "x" +
                std::to_string(1 + n % 5) + "in 0,0in Import " + std::to_string(n) + "\n";
    return text + "Darkness=5\n";
}

void Print(const char* what, int stocks, const Measured& m)
{
    std::printf("%-8s %5d stocks: %8.0f ms wall %8.0f ms CPU %7.1f MB peak, exit %d\n", what,
                stocks, m.ms, m.cpu, m.mb, m.status);
}

// Compares CPU time per stock at the first and last sizes, in list order. For example, 300 ms at
// 1500 stocks and 1500 ms at 6000 stocks give 0.200 and 0.250 per stock, a ratio of 1.25, so cost
// grows faster than the stock count.
void Slope(const char* what, const std::vector<int>& sizes, const std::vector<Measured>& rows)
{
    if (rows.size() < 2)
        return;
    const double perSmall = rows.front().cpu / sizes.front();
    const double perLarge = rows.back().cpu / sizes.back();
    std::printf("%s: %.3f ms CPU per stock at %d, %.3f ms at %d (ratio %.2f; 1.00 is linear)\n",
                what, perSmall, sizes.front(), perLarge, sizes.back(), perLarge / perSmall);
}

// skerryctl and the copy helper side by side, as they are installed.
bool Setup(const std::string& dir, const std::string& program)
{
    const std::string bin = dir + "/bin";
    // mkdir's result is ignored, so an existing bin directory is accepted; symlink fails, though,
    // if either link already exists.
    mkdir(bin.c_str(), 0755);
    return symlink(program.c_str(), (bin + "/skerryctl").c_str()) == 0 &&
           symlink(CLX_SKERRYUT_PATH, (bin + "/skerryut").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = CLX_SKERRYCTL_PATH;
    std::vector<int> dry = {1500, 3000, 6000};
    std::vector<int> imports = {50, 150, 300};
    int repeats = 3;
    // Unrecognized arguments are skipped without a message.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--skerryctl=", 12) == 0)
            program = argv[i] + 12;
        else if (std::strncmp(argv[i], "--dry=", 6) == 0)
            dry = Sizes(argv[i] + 6);
        else if (std::strncmp(argv[i], "--import=", 9) == 0)
            imports = Sizes(argv[i] + 9);
        else if (std::strncmp(argv[i], "--repeats=", 10) == 0)
            repeats = std::max(1, std::atoi(argv[i] + 10));
    }
    std::string error;
    auto cupsd = clx_test::PrivateCupsd::Start({}, &error);
    if (!cupsd) {
        std::fprintf(stderr, "private cupsd: %s\n", error.c_str());
        return 1;
    }
    cupsd->ExportEnv();
    const std::string dir = cupsd->dir();
    if (!Setup(dir, program)) {
        std::fprintf(stderr, "cannot link %s and its helper into %s/bin\n", program.c_str(),
                     dir.c_str());
        return 1;
    }
    std::printf("skerryctl: %s\n", program.c_str());
    std::vector<Measured> dryRows;
    for (const int stocks : dry) {
        const std::string queue = "dry" + std::to_string(stocks);
        // Each size gets its own queue from a PPD carrying that many stocks, and every dry-run
        // repeat reuses that queue.
        clx_test::WriteFileBytes(dir + "/" + queue + ".ppd", PpdWithStocks(CLX_PPD_PATH, stocks));
        if (!cupsd->AddQueue(queue, dir + "/" + queue + ".ppd", nullptr)) {
            std::fprintf(stderr, "queue: %s\n", cupsd->LastError().c_str());
            return 1;
        }
        std::vector<Measured> runs;
        for (int r = 0; r < repeats; ++r)
            runs.push_back(Run(dir, {"-p", queue, "-o", "Darkness=5", "--dry-run"}));
        dryRows.push_back(Median(runs));
        Print("dry run", stocks, dryRows.back());
    }
    Slope("dry run", dry, dryRows);
    std::vector<Measured> importRows;
    for (const int stocks : imports) {
        const std::string file = dir + "/import" + std::to_string(stocks) + ".conf";
        clx_test::WriteFileBytes(file, ImportFile(stocks));
        std::vector<Measured> runs;
        for (int r = 0; r < repeats; ++r) {
            // Each repeat gets a fresh queue made from the base PPD, so no import runs on a queue
            // that an earlier run has already imported into.
            const std::string queue = "imp" + std::to_string(stocks) + "_" + std::to_string(r);
            if (!cupsd->AddQueue(queue, CLX_PPD_PATH, nullptr)) {
                std::fprintf(stderr, "queue: %s\n", cupsd->LastError().c_str());
                return 1;
            }
            runs.push_back(Run(dir, {"-p", queue, "--import", file}));
        }
        importRows.push_back(Median(runs));
        Print("import", stocks, importRows.back());
    }
    Slope("import", imports, importRows);
    return 0;
}
