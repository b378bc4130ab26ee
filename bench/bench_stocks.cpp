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

// `ppd` with `lines` inserted after the line that starts with `after`.
std::string InsertAfter(const std::string& ppd, const std::string& after, const std::string& lines)
{
    const size_t at = ppd.find("\n" + after);
    if (at == std::string::npos)
        return ppd;
    const size_t end = ppd.find('\n', at + 1);
    return ppd.substr(0, end + 1) + lines + ppd.substr(end + 1);
}

// The shipped PPD with `count` stocks as the stock editor writes them.
std::string PpdWithStocks(int count)
{
    std::string sizes, regions, areas, dimensions, simplified, traditional;
    for (int n = 1; n <= count; ++n) {
        const double width = 72.0 + n % 200;
        const double length = 72.0 + n % 300;
        char points[64];
        std::snprintf(points, sizeof points, "%.5f %.5f", width, length);
        char caption[128];
        std::snprintf(caption, sizeof caption, "user%d/Stock %d (%.2f in x %.2f in): ", n, n,
                      width / 72, length / 72);
        char mm[128];
        std::snprintf(mm, sizeof mm, "user%d/Stock %d (%.1f mm x %.1f mm): \"\"\n", n, n,
                      width * 25.4 / 72, length * 25.4 / 72);
        const std::string code =
            std::string("\"<</PageSize[") + points +
            "]/ImagingBBox null>>setpagedevice % ID=" + std::to_string(100 + n) +
            " ll=0.00000 lr=0.00000\"\n";
        sizes += std::string("*PageSize ") + caption + code;
        regions += std::string("*PageRegion ") + caption + code;
        areas += std::string("*ImageableArea ") + caption + "\"0 0 " + points + "\"\n";
        dimensions += std::string("*PaperDimension ") + caption + "\"" + points + "\"\n";
        simplified += std::string("*zh_CN.PageSize ") + mm;
        traditional += std::string("*zh_TW.PageSize ") + mm;
    }
    std::string ppd = clx_test::ReadFileBytes(CLX_PPD_PATH);
    ppd = InsertAfter(ppd, "*PageSize 60x40mm/", sizes);
    ppd = InsertAfter(ppd, "*PageRegion 60x40mm/", regions);
    ppd = InsertAfter(ppd, "*ImageableArea 60x40mm/", areas);
    ppd = InsertAfter(ppd, "*PaperDimension 60x40mm/", dimensions);
    ppd = InsertAfter(ppd, "*zh_CN.PageSize 60x40mm/", simplified);
    ppd = InsertAfter(ppd, "*zh_TW.PageSize 60x40mm/", traditional);
    return ppd + "*CorvanAttrData Options: MarkHeight=8.64000\n";
}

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
    clx_test::WriteFileBytes(ppdPath, PpdWithStocks(stocks));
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
