// Start-up of the settings window: the time from starting SkerryUi to its
// first printer loaded and the window shown (the "gtk_main start" line it
// prints just before entering the main loop), with 20 driver queues on a
// private scheduler (--queues=N for another count).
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
    return TimeToLine({SKERRYUI_PATH}, "gtk_main start", &seen,
                      [phases](double ms, const std::string& piece) {
                          if (phases)
                              std::printf("  %7.1f ms  %s", ms, piece.c_str());
                      });
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = 9;
    int queues = 20;
    bool phases = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--repeats=", 10) == 0)
            repeats = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--queues=", 9) == 0)
            queues = std::max(0, std::atoi(argv[i] + 9));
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
    for (int q = 1; q <= queues; ++q) {
        char name[16];
        std::snprintf(name, sizeof name, "label%02d", q);
        std::string device;
        if (!cupsd->AddQueue(name, ppdPath, &device)) {
            std::fprintf(stderr, "queue %s: %s\n", name, cupsd->LastError().c_str());
            return 1;
        }
    }
    cupsd->ExportEnv();
    const std::string home = cupsd->dir() + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);

    // One start to warm the caches.
    if (TimeOneStart(phases) < 0) {
        std::fprintf(stderr, "SkerryUi did not start (is there a display?)\n");
        return 1;
    }

    std::vector<double> times;
    for (int r = 0; r < repeats; ++r)
        times.push_back(TimeOneStart(phases));
    std::sort(times.begin(), times.end());
    std::printf("queues: %d (all of this driver), runs: %d\n", queues, repeats);
    std::printf("start-up to the first printer loaded and shown: median %.1f ms, min %.1f ms, "
                "max %.1f ms (goal: under 300 ms)\n",
                times[times.size() / 2], times.front(), times.back());
    return 0;
}
