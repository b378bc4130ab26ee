// Filter throughput and footprint on a long label job.
//
// For each job size the benchmark writes a raster of N shipping labels
// (4 x 6 in at 203 dpi, 1 bit per dot) with the CUPS raster writer, then
// runs, alternately and several times:
//   - the built rastertobarcodeclx, started the way the scheduler starts it
//     (7 arguments, the raster file as argv[6], PRINTER naming a queue of a
//     private cupsd so that its cupsGetPPD call is answered), and
//   - the floor, clx_bench_floor, which moves the same raster bytes the way
//     the filter must at the least: raster file to a temporary file,
//     temporary file back out to the same sink.
//   - the cp+cat floor, the same job done by the standard tools: cp of the
//     raster into a temporary file, then cat of that file to the sink (two
//     programs, their wall times added).
//   - clx_bench_cups_start, which loads the CUPS libraries the filter loads
//     and exits: the start-up share no CUPS filter can avoid.
// It reports the median wall time of each, the ratios, and the peak
// resident set of each process. With --sink=pipe standard output is a pipe
// that a separate process drains, as a backend's would be.
//
// Usage: bench_filter [--labels=50,500] [--repeats=5] [--sink=null|file|pipe]
//                     [--filter=PATH] [--ppd=PATH] [--floor=PATH] [--spawn=PATH]
//                     [--keep]
//
// Needs root (the private cupsd) and cups-daemon / cups-client.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cupsd_harness.h"
#include "labels.h"
#include "median.h"
#include "raster_writer.h"
#include "test_files.h"

namespace {

using clx_bench::Median;

constexpr unsigned kWidthDots = 812;   // 4 in at 203 dpi
constexpr unsigned kHeightDots = 1218; // 6 in at 203 dpi
constexpr unsigned kDpi = 203;
const char* const kQueue = "clxbench";

// ---- Measured runs --------------------------------------------------------

struct Measure {
    int status = -1;
    double wallMs = 0;
    long maxRssKiB = 0;
    double cpuMs = 0;
};

class Runner {
public:
    Runner(std::string spawn, std::vector<std::string> env, std::string scratch)
        : spawn_(std::move(spawn)), env_(std::move(env)), scratch_(std::move(scratch))
    {
    }

    // Runs `program` with `args` (args[0] is its argv[0]) through the
    // measuring launcher; stdout goes to `sink`.
    Measure Run(const std::string& program, const std::vector<std::string>& args,
                const std::string& sink, const std::string& errPath) const
    {
        const std::string report = scratch_ + "/report";
        std::vector<std::string> all = {spawn_, report, "/dev/null", sink, errPath, program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = env_;
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        Measure m;
        unlink(report.c_str());
        // A pipe sink: a reader that drains it for the length of the run.
        pid_t drainer = -1;
        struct stat sinkSt {};
        if (stat(sink.c_str(), &sinkSt) == 0 && S_ISFIFO(sinkSt.st_mode)) {
            drainer = fork();
            if (drainer == 0) {
                const int fd = open(sink.c_str(), O_RDONLY);
                static char buffer[1 << 16];
                while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
                }
                _exit(0);
            }
        }
        pid_t pid = fork();
        if (pid < 0)
            return m;
        if (pid == 0) {
            execve(spawn_.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (drainer > 0) {
            while (waitpid(drainer, &status, 0) < 0 && errno == EINTR) {
            }
        }
        long long wallUs = 0, userUs = 0, sysUs = 0;
        std::istringstream in(clx_test::ReadFileBytes(report));
        if (in >> m.status >> wallUs >> m.maxRssKiB >> userUs >> sysUs) {
            m.wallMs = static_cast<double>(wallUs) / 1000.0;
            m.cpuMs = static_cast<double>(userUs + sysUs) / 1000.0;
        } else {
            m.status = -1;
        }
        return m;
    }

private:
    std::string spawn_;
    std::vector<std::string> env_;
    std::string scratch_;
};

size_t CountOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

bool DirectoryEmpty(const std::string& dir)
{
    std::error_code ec;
    return std::filesystem::is_empty(dir, ec) && !ec;
}

long SelfRssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

struct Options {
    std::vector<unsigned> labels = {50, 500};
    unsigned repeats = 5;
    std::string sink = "null";
    std::string filter = CLX_FILTER_PATH;
    std::string ppd = CLX_PPD_PATH;
    std::string spawn = CLX_SPAWN_PATH;
    std::string floor = CLX_FLOOR_PATH;
    std::string cupsStart = CLX_CUPS_START_PATH;
    bool keep = false;
};

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&a](const char* prefix, std::string* out) {
            size_t n = std::strlen(prefix);
            if (a.compare(0, n, prefix) != 0)
                return false;
            *out = a.substr(n);
            return true;
        };
        std::string v;
        if (value("--labels=", &v)) {
            o->labels.clear();
            std::istringstream in(v);
            std::string item;
            while (std::getline(in, item, ',')) {
                const long n = std::atol(item.c_str());
                if (n <= 0)
                    return false;
                o->labels.push_back(static_cast<unsigned>(n));
            }
        } else if (value("--repeats=", &v)) {
            o->repeats = static_cast<unsigned>(std::max(1L, std::atol(v.c_str())));
        } else if (value("--sink=", &v)) {
            if (v != "null" && v != "file" && v != "pipe")
                return false;
            o->sink = v;
        } else if (value("--filter=", &v)) {
            o->filter = v;
        } else if (value("--ppd=", &v)) {
            o->ppd = v;
        } else if (value("--floor=", &v)) {
            o->floor = v;
        } else if (value("--spawn=", &v)) {
            o->spawn = v;
        } else if (a == "--keep") {
            o->keep = true;
        } else {
            return false;
        }
    }
    return !o->labels.empty();
}

struct Row {
    unsigned labels;
    double filterMs;
    double floorMs;
    double cpCatMs;
    long filterRss;
    long floorRss;
    double filterCpuMs;
    double filterMinMs;
    double filterMaxMs;
};

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: %s [--labels=50,500] [--repeats=5] [--sink=null|file] "
                     "[--filter=PATH] [--ppd=PATH] [--floor=PATH] [--spawn=PATH] [--keep]\n",
                     argv[0]);
        return 2;
    }
    char scratchTemplate[] = "/tmp/clx-bench-XXXXXX";
    if (!mkdtemp(scratchTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string scratch = scratchTemplate;
    const std::string spoolDir = scratch + "/tmp";
    mkdir(spoolDir.c_str(), 0700);
    struct Cleanup {
        std::string dir;
        bool keep;
        ~Cleanup()
        {
            if (keep) {
                std::fprintf(stderr, "kept %s\n", dir.c_str());
            } else {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        }
    } cleanup{scratch, opt.keep};

    std::string error;
    std::unique_ptr<clx_test::PrivateCupsd> cupsd = clx_test::PrivateCupsd::Start({}, &error);
    if (!cupsd) {
        std::fprintf(stderr, "cannot start a private cupsd: %s\n", error.c_str());
        return 1;
    }
    std::string device;
    if (!cupsd->AddQueue(kQueue, opt.ppd, &device)) {
        std::fprintf(stderr, "cannot add the queue: %s\n", cupsd->LastError().c_str());
        return 1;
    }

    std::vector<std::string> env;
    for (const std::string& e : cupsd->Env()) {
        if (e.rfind("PRINTER=", 0) != 0 && e.rfind("TMPDIR=", 0) != 0)
            env.push_back(e);
    }
    env.push_back(std::string("PRINTER=") + kQueue);
    env.push_back("TMPDIR=" + spoolDir);
    Runner runner(opt.spawn, env, scratch);

    std::string sink = "/dev/null";
    if (opt.sink == "file") {
        sink = scratch + "/sink.out";
    } else if (opt.sink == "pipe") {
        sink = scratch + "/sink.fifo";
        if (mkfifo(sink.c_str(), 0600) != 0) {
            std::perror("mkfifo");
            return 1;
        }
    }
    const std::string cpCatTemp = spoolDir + "/cp-cat.ras";
    const std::string errPath = scratch + "/stderr.txt";
    const size_t rowBytes = (kWidthDots + 7) / 8;
    const size_t bitmapBytes = rowBytes * kHeightDots;

    // What the launcher itself weighs: no peak below this can be told apart.
    Measure baseline = runner.Run("/bin/true", {"true"}, "/dev/null", errPath);
    std::vector<double> cupsStartMs;

    std::vector<Row> rows;
    for (unsigned n : opt.labels) {
        const std::string raster = scratch + "/labels-" + std::to_string(n) + ".ras";
        std::vector<clx_test::RasterPage> pages;
        pages.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            pages.push_back(clx_bench::ShippingLabel(i + 1, kWidthDots, kHeightDots, kDpi));
        if (!clx_test::WriteRaster(raster, pages, &error)) {
            std::fprintf(stderr, "cannot write the raster: %s\n", error.c_str());
            return 1;
        }
        pages.clear();
        pages.shrink_to_fit();
        struct stat st {};
        stat(raster.c_str(), &st);

        const std::vector<std::string> filterArgs = {kQueue, "1", "bench", "labels",
                                                     "1",    "",  raster};
        const std::vector<std::string> floorArgs = {"floor", raster};

        // One checked run of each into a file: the numbers below only mean
        // something if the filter really sent every label.
        const std::string check = scratch + "/check.out";
        Measure m = runner.Run(opt.filter, filterArgs, check, errPath);
        std::string out = clx_test::ReadFileBytes(check);
        const size_t bitmaps = CountOf(out, "BITMAP 0,0," + std::to_string(rowBytes) + "," +
                                                std::to_string(kHeightDots) + ",1,");
        if (m.status != 0 || bitmaps != n || out.size() < n * bitmapBytes) {
            std::fprintf(stderr,
                         "filter run for %u labels failed: status %d, %zu BITMAP commands, "
                         "%zu bytes\n%s",
                         n, m.status, bitmaps, out.size(),
                         clx_test::ReadFileBytes(errPath).c_str());
            return 1;
        }
        if (!DirectoryEmpty(spoolDir)) {
            std::fprintf(stderr, "the filter left files in %s\n", spoolDir.c_str());
            return 1;
        }
        m = runner.Run(opt.floor, floorArgs, check, errPath);
        if (m.status != 0 ||
            static_cast<off_t>(clx_test::ReadFileBytes(check).size()) != st.st_size) {
            std::fprintf(stderr, "floor copy for %u labels failed: status %d\n", n, m.status);
            return 1;
        }
        out.clear();
        out.shrink_to_fit();
        unlink(check.c_str());

        std::vector<double> filterMs, floorMs, cpCatMs, filterCpu;
        long filterRss = 0, floorRss = 0;
        for (unsigned r = 0; r < opt.repeats; ++r) {
            Measure f = runner.Run(opt.filter, filterArgs, sink, errPath);
            Measure c = runner.Run(opt.floor, floorArgs, sink, errPath);
            Measure cp = runner.Run("/bin/cp", {"cp", raster, cpCatTemp}, "/dev/null", errPath);
            Measure cat = runner.Run("/bin/cat", {"cat", cpCatTemp}, sink, errPath);
            unlink(cpCatTemp.c_str());
            Measure start = runner.Run(opt.cupsStart, {"cups_start"}, "/dev/null", errPath);
            if (f.status != 0 || c.status != 0 || cp.status != 0 || cat.status != 0 ||
                start.status != 0) {
                std::fprintf(stderr,
                             "run %u for %u labels failed (filter %d, floor %d, cp %d, cat %d, "
                             "CUPS start %d)\n%s",
                             r, n, f.status, c.status, cp.status, cat.status, start.status,
                             clx_test::ReadFileBytes(errPath).c_str());
                return 1;
            }
            cupsStartMs.push_back(start.wallMs);
            filterMs.push_back(f.wallMs);
            floorMs.push_back(c.wallMs);
            cpCatMs.push_back(cp.wallMs + cat.wallMs);
            filterCpu.push_back(f.cpuMs);
            filterRss = std::max(filterRss, f.maxRssKiB);
            floorRss = std::max(floorRss, c.maxRssKiB);
        }
        rows.push_back({n, Median(filterMs), Median(floorMs), Median(cpCatMs), filterRss, floorRss,
                        Median(filterCpu), *std::min_element(filterMs.begin(), filterMs.end()),
                        *std::max_element(filterMs.begin(), filterMs.end())});
        std::fprintf(stderr, "%u labels: raster %lld bytes, filter runs %.1f .. %.1f ms\n", n,
                     static_cast<long long>(st.st_size), rows.back().filterMinMs,
                     rows.back().filterMaxMs);
        unlink(raster.c_str());
        if (opt.sink == "file")
            unlink(sink.c_str());
    }

    std::printf("sink %s, median of %u runs; launcher's own peak %ld KiB, benchmark %ld KiB\n",
                sink.c_str(), opt.repeats, baseline.maxRssKiB, SelfRssKiB());
    std::printf("%8s %16s %15s %7s %14s %7s %22s %21s %16s\n", "labels", "filter wall ms",
                "floor wall ms", "ratio", "cp+cat ms", "ratio", "filter peak RSS KiB",
                "floor peak RSS KiB", "filter CPU ms");
    for (const Row& r : rows) {
        std::printf("%8u %16.1f %15.1f %7.2f %14.1f %7.2f %22ld %21ld %16.1f\n", r.labels,
                    r.filterMs, r.floorMs, r.floorMs > 0 ? r.filterMs / r.floorMs : 0.0, r.cpCatMs,
                    r.cpCatMs > 0 ? r.filterMs / r.cpCatMs : 0.0, r.filterRss, r.floorRss,
                    r.filterCpuMs);
    }
    if (rows.size() >= 2) {
        const Row& small =
            *std::min_element(rows.begin(), rows.end(),
                              [](const Row& a, const Row& b) { return a.labels < b.labels; });
        const Row& large =
            *std::max_element(rows.begin(), rows.end(),
                              [](const Row& a, const Row& b) { return a.labels < b.labels; });
        std::printf("peak RSS growth from %u to %u labels: %+ld KiB\n", small.labels, large.labels,
                    large.filterRss - small.filterRss);
        // The slope between the smallest and the largest job leaves out what
        // a run costs before its first label (program start, PPD fetches).
        if (large.labels > small.labels) {
            const double span = large.labels - small.labels;
            const double filterPerLabel = (large.filterMs - small.filterMs) / span;
            const double floorPerLabel = (large.floorMs - small.floorMs) / span;
            std::printf("per label: filter %.3f ms, floor %.3f ms, ratio %.2f; "
                        "fixed part: filter %.1f ms, floor %.1f ms\n",
                        filterPerLabel, floorPerLabel,
                        floorPerLabel > 0 ? filterPerLabel / floorPerLabel : 0.0,
                        small.filterMs - filterPerLabel * small.labels,
                        small.floorMs - floorPerLabel * small.labels);
        }
    }
    std::printf("loading the CUPS libraries alone (a program that does nothing else): %.1f ms\n",
                Median(cupsStartMs));
    const Row& largest = *std::max_element(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.labels < b.labels; });
    const double ratio = largest.cpCatMs > 0 ? largest.filterMs / largest.cpCatMs : 0.0;
    std::printf("goal (filter within 1.3x cp+cat at %u labels): %s (%.2fx)\n", largest.labels,
                ratio <= 1.3 ? "met" : "missed", ratio);
    return 0;
}
