// Start-up of the settings window: the time from starting SkerryUi to its
// printer list filled and the first printer loaded (the "printers listed"
// line it prints then; the window itself is up before, at "gtk_main start"),
// with 20 driver queues on a private scheduler (--queues=N for another
// count) and, with --other=N, N queues of another driver beside them.
//
// Run under a display (bench/run_bench_startup.sh uses xvfb-run).
#include "cupsd_harness.h"
#include "launch.h"
#include "test_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts the program and returns the milliseconds until it announced the
// main loop, or -1. With `phases`, prints when each progress line came.
double TimeOneStart(bool phases = false)
{
    std::string seen;
    return TimeToLine({SKERRYUI_PATH}, "printers listed", &seen,
                      [phases](double ms, const std::string& piece) {
                          if (phases)
                              std::printf("  %7.1f ms  %s", ms, piece.c_str());
                      });
}

// Adds `count` queues named after `format` (with their number) that use
// the PPD at `ppdPath`.
bool AddQueues(clx_test::PrivateCupsd& cupsd, const char* format, int count,
               const std::string& ppdPath)
{
    for (int q = 1; q <= count; ++q) {
        char name[16];
        std::snprintf(name, sizeof name, format, q);
        std::string device;
        if (!cupsd.AddQueue(name, ppdPath, &device)) {
            std::fprintf(stderr, "queue %s: %s\n", name, cupsd.LastError().c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = 9;
    int queues = 20;
    int others = 0;
    bool phases = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--repeats=", 10) == 0)
            repeats = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--queues=", 9) == 0)
            queues = std::max(0, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--other=", 8) == 0)
            others = std::max(0, std::atoi(argv[i] + 8));
        else if (std::strcmp(argv[i], "--phases") == 0)
            phases = true;
    }
    std::string error;
    auto cupsd = clx_test::PrivateCupsd::Start({CLX_FILTER_PATH}, &error);
    if (!cupsd) {
        std::fprintf(stderr, "private cupsd: %s\n", error.c_str());
        return 1;
    }
    // The queues carry stored settings, as a configured printer does.
    std::string ppd = clx_test::ReadFileBytes(CLX_PPD_PATH);
    ppd += "*CorvanAttrData Options: MarkHeight=8.64000\n"
           "*CorvanAttrData Options: FunctionCharacter=~\n"
           "*CorvanAttrData Options: LenStartJob=3\n"
           "*CorvanAttrData StartJob0:key=QUJD\n"
           "*CorvanAttrData OriStartJob0:key=QUJD\n";
    const std::string ppdPath = cupsd->dir() + "/bench.ppd";
    clx_test::WriteFileBytes(ppdPath, ppd);
    if (!AddQueues(*cupsd, "label%02d", queues, ppdPath))
        return 1;
    // Another driver's queues: a PPD of the same size without the marker,
    // under another model name.
    std::string other = clx_test::ReadFileBytes(CLX_PPD_PATH);
    const std::string marker = "*CorvanAttr CorvanUtility: \"BarCodeUtility\"\n";
    if (const size_t at = other.find(marker); at != std::string::npos)
        other.erase(at, marker.size());
    for (size_t at = 0; (at = other.find("Corvan CLX203", at)) != std::string::npos;)
        other.replace(at, 13, "Other OX1000");
    const std::string otherPath = cupsd->dir() + "/other.ppd";
    clx_test::WriteFileBytes(otherPath, other);
    if (!AddQueues(*cupsd, "other%03d", others, otherPath))
        return 1;
    UseSchedulerForWindow(*cupsd);

    // One start to warm the caches.
    if (TimeOneStart(phases) < 0) {
        std::fprintf(stderr, "SkerryUi did not start (is there a display?)\n");
        return 1;
    }

    std::vector<double> times;
    for (int r = 0; r < repeats; ++r)
        times.push_back(TimeOneStart(phases));
    const Figures f = Summary(times);
    std::printf("queues: %d of this driver, %d of another, runs: %d\n", queues, others, repeats);
    std::printf("start-up to the printers listed and the first loaded: median %.1f ms, "
                "min %.1f ms, max %.1f ms\n",
                f.median, f.min, f.max);
    return 0;
}
