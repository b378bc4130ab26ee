// The settings window on a printer with many label stocks: the time from
// starting SkerryUi to its first printer loaded and shown ("printers listed"),
// and the time a screen reader's first full read of the window takes, with
// the accessibility bridge loaded. One queue of this driver on a private
// scheduler, its PPD carrying 500 stocks of the user's own (--stocks=N for
// another count).
//
// Run under a display (bench/run_bench_stocks.sh uses xvfb-run).
#include "cupsd_harness.h"
#include "launch.h"
#include "stockppd.h"
#include "test_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the accessibility driver reported: the seconds to the shown window
// and those its full read took, -1 without a report.
struct ReaderReport {
    double shown = -1;
    double read = -1;
    int objects = 0;
};

ReaderReport ReadReport(const std::string& output)
{
    ReaderReport report;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "shown\t%lf", &report.shown);
        std::sscanf(line.c_str(), "read\t%d\t%lf", &report.objects, &report.read);
    }
    return report;
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = 5;
    int stocks = 500;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--repeats=", 10) == 0)
            repeats = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--stocks=", 9) == 0)
            stocks = std::max(0, std::atoi(argv[i] + 9));
    }
    std::string error;
    auto cupsd = clx_test::PrivateCupsd::Start({CLX_FILTER_PATH}, &error);
    if (!cupsd) {
        std::fprintf(stderr, "private cupsd: %s\n", error.c_str());
        return 1;
    }
    const std::string ppdPath = cupsd->dir() + "/stocks.ppd";
    clx_test::WriteFileBytes(ppdPath, PpdWithStocks(CLX_PPD_PATH, stocks));
    std::string device;
    if (!cupsd->AddQueue("labels", ppdPath, &device)) {
        std::fprintf(stderr, "queue: %s\n", cupsd->LastError().c_str());
        return 1;
    }
    UseSchedulerForWindow(*cupsd);

    const std::vector<std::string> plain = {SKERRYUI_PATH};
    // The driver reads every object once as soon as the window is shown
    // and reports how long that took.
    const std::vector<std::string> reader = {"dbus-run-session", "--",
                                             "/usr/bin/env",     "GTK_MODULES=gail:atk-bridge",
                                             "NO_AT_BRIDGE=0",   "/usr/bin/python3",
                                             ATSPI_SCRIPT,       SKERRYUI_PATH,
                                             "--read-all"};
    std::string output;
    if (TimeToLine(plain, "printers listed", &output) < 0) {
        std::fprintf(stderr, "SkerryUi did not start (is there a display?)\n");
        return 1;
    }
    std::vector<double> starts, shown, reads;
    int objects = 0;
    for (int r = 0; r < repeats; ++r) {
        output.clear();
        starts.push_back(TimeToLine(plain, "printers listed", &output));
        output.clear();
        TimeToLine(reader, "", &output);
        const ReaderReport report = ReadReport(output);
        if (report.read < 0 || report.shown < 0) {
            std::fprintf(stderr, "no full read:\n%s\n", output.c_str());
            return 1;
        }
        shown.push_back(report.shown * 1000);
        reads.push_back(report.read * 1000);
        objects = report.objects;
    }
    std::printf("stocks: %d, runs: %d\n", stocks, repeats);
    const auto row = [](const char* what, const std::vector<double>& values, const char* goal) {
        const Figures f = Summary(values);
        std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms (goal: %s)\n", what, f.median,
                    f.min, f.max, goal);
    };
    row("start-up to the printer loaded and shown", starts, "under 1000 ms");
    row("the same with the accessibility bridge, to the window shown", shown, "under 1000 ms");
    std::printf("first full accessibility read: %d objects\n", objects);
    row("first full accessibility read", reads, "under 2000 ms");
    return 0;
}
