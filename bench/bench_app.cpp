// The printer application against the PPD driver on the same label job.
//
// A PDF of N shipping labels (4 x 6 in, vector art: frame, text-sized
// blocks, two 1-D bar codes and a serial in bars that changes per label) is
// printed with `lp` on a private cupsd, alternately and several times, to
//   - a queue with the driver's PPD (the filter, a file: device), and
//   - a queue made with `-m everywhere` on a running clx-printer-app, whose
//     printer writes to a file device (a directory, a file per job).
// The wall time of a job runs from the start of `lp` to the last byte at
// the device (the newest modification time of the device's file or files).
// While the application's jobs run, its resident set is sampled
// (/proc/PID/status VmRSS, every 250 ms) and its peak (VmHWM) read after
// each job size: the peak after the largest job against the smallest shows
// whether memory grows with the label count.
//
// Usage: bench_app [--labels=10,100] [--repeats=5] [--log=PATH]
//
// --log copies the application's log (info level, timestamped job steps)
// to PATH at the end.
//
// Needs cups-daemon, cups-client, cups-filters, ghostscript (the scheduler
// renders the PDF for both queues). Runs as root or as an ordinary user.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "cupsd_harness.h"
#include "median.h"
#include "pdf_writer.h"
#include "test_files.h"

namespace {

using clx_bench::Median;

using clx_test::RunningApp;

// ---- The job ----------------------------------------------------------------

// Bars of `bits` from x, `module` points each, a bar for every set bit.
std::string Bars(uint64_t bits, int count, double x, double y, double module, double height)
{
    std::ostringstream out;
    for (int i = 0; i < count; ++i)
        if ((bits >> i) & 1)
            out << x + i * module << ' ' << y << ' ' << module << ' ' << height << " re f\n";
    return out.str();
}

// One 4 x 6 in shipping label (288 x 432 points), different for each `n`.
std::string LabelContent(unsigned n)
{
    std::ostringstream out;
    out << "0 g\n6 6 276 420 re S\n"      // frame
        << "4 w\n10 300 m 278 300 l S\n"; // rule
    uint64_t h = 0x9e3779b97f4a7c15ull * (n + 1);
    for (int line = 0; line < 8; ++line) { // address lines of text-sized blocks
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ull;
        const int words = 2 + static_cast<int>(h % 5);
        double x = 16;
        for (int w = 0; w < words && x < 260; ++w) {
            const double len = 12 + static_cast<double>((h >> (8 * w)) % 40);
            out << x << ' ' << 400 - line * 12 << ' ' << std::min(len, 270 - x) << " 8 re f\n";
            x += len + 6;
        }
    }
    out << Bars(h, 64, 16, 200, 4, 80);                                // tracking bar code
    out << Bars(0xAAAAAAAAull ^ (n * 0x10001ull), 48, 40, 110, 4, 60); // order bar code
    out << Bars(n, 16, 16, 30, 16, 40);                                // serial
    return out.str();
}

std::string LabelPdf(unsigned labels)
{
    std::vector<clx_test::PdfPage> pages;
    for (unsigned n = 0; n < labels; ++n)
        pages.push_back({288, 432, LabelContent(n)});
    return clx_test::MakePdf(pages);
}

// ---- Measuring --------------------------------------------------------------

double NowSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The device's files: a file, or every file of a directory.
std::vector<std::string> DeviceFiles(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {path};
    std::vector<std::string> files;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                files.push_back(path + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

// When the last byte reached the device (seconds, realtime clock).
double LastByteAt(const std::string& device)
{
    double last = 0;
    for (const std::string& file : DeviceFiles(device)) {
        struct stat st {};
        if (stat(file.c_str(), &st) == 0)
            last = std::max(last, static_cast<double>(st.st_mtim.tv_sec) +
                                      static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    }
    return last;
}

std::string DeviceBytes(const std::string& device)
{
    std::string all;
    for (const std::string& file : DeviceFiles(device))
        all += clx_test::ReadFileBytes(file);
    return all;
}

void ClearDevice(const std::string& device)
{
    for (const std::string& file : DeviceFiles(device))
        if (file != device)
            unlink(file.c_str());
}

size_t CountOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

long StatusKiB(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Samples a process's resident set until stopped.
class RssSampler {
public:
    explicit RssSampler(pid_t pid) : pid_(pid), start_(NowSeconds())
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                samples_.push_back({NowSeconds() - start_, StatusKiB(pid_, "VmRSS:")});
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    }
    // The samples, seconds from the start and KiB.
    std::vector<std::pair<double, long>> Stop()
    {
        stop_ = true;
        thread_.join();
        return samples_;
    }

private:
    pid_t pid_;
    double start_;
    std::atomic<bool> stop_{false};
    std::vector<std::pair<double, long>> samples_;
    std::thread thread_;
};

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// ---- The run ----------------------------------------------------------------

struct Options {
    std::vector<unsigned> labels = {10, 100};
    unsigned repeats = 5;
    std::string log;
};

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--labels=", 0) == 0) {
            o->labels.clear();
            std::istringstream in(a.substr(9));
            for (std::string item; std::getline(in, item, ',');) {
                const long n = std::atol(item.c_str());
                if (n <= 0)
                    return false;
                o->labels.push_back(static_cast<unsigned>(n));
            }
        } else if (a.rfind("--repeats=", 0) == 0) {
            o->repeats = static_cast<unsigned>(std::max(1L, std::atol(a.c_str() + 10)));
        } else if (a.rfind("--log=", 0) == 0) {
            o->log = a.substr(6);
        } else {
            return false;
        }
    }
    return !o->labels.empty();
}

struct Setup {
    std::unique_ptr<RunningApp> app;
    std::unique_ptr<clx_test::PrivateCupsd> cupsd;
    std::string appDevice;
    std::string ppdDevice;
};

bool Prepare(Setup* s)
{
    std::string error;
    s->app = RunningApp::Start(&error);
    if (!s->app || !s->app->AddPrinter("lab", "corvan_clx203", &s->appDevice)) {
        std::fprintf(stderr, "the application does not start: %s\n", error.c_str());
        return false;
    }
    s->cupsd = clx_test::PrivateCupsd::Start({CLX_FILTER_PATH}, &error);
    if (!s->cupsd) {
        std::fprintf(stderr, "cupsd does not start: %s\n", error.c_str());
        return false;
    }
    std::string out, err;
    if (!s->cupsd->AddQueue("ppd", CLX_PPD_PATH, &s->ppdDevice) ||
        s->cupsd->Run(
            {"lpadmin", "-p", "app", "-v", s->app->PrinterUri("lab"), "-m", "everywhere", "-E"},
            &out, &err) != 0) {
        std::fprintf(stderr, "queues: %s %s %s\n", s->cupsd->LastError().c_str(), out.c_str(),
                     err.c_str());
        return false;
    }
    return true;
}

struct JobResult {
    bool ok = false;
    double seconds = 0;
    size_t bitmaps = 0;
};

// Prints `pdf` on `queue` and waits for the last byte at `device`.
JobResult PrintJob(Setup& s, const std::string& queue, const std::string& device,
                   const std::string& pdf, int appJobsBefore)
{
    ClearDevice(device);
    JobResult r;
    const double start = NowSeconds();
    const int job = s.cupsd->Print(queue, pdf);
    if (job <= 0 || s.cupsd->WaitJob(job, 1800) != "completed") {
        std::fprintf(stderr, "job on %s failed:\n%s\n", queue.c_str(),
                     job > 0 ? s.cupsd->JobLog(job).c_str() : s.cupsd->LastError().c_str());
        return r;
    }
    if (queue == "app" && !s.app->WaitJobsEnded(appJobsBefore + 1, 600)) {
        std::fprintf(stderr, "the application's job did not end:\n%s\n", s.app->Log().c_str());
        return r;
    }
    r.seconds = LastByteAt(device) - start;
    r.bitmaps = CountOf(DeviceBytes(device), "BITMAP ");
    r.ok = r.seconds > 0;
    return r;
}

struct Row {
    unsigned labels = 0;
    std::vector<double> ppd, app;
    std::vector<double> loads;
    long hwmKiB = 0;
    long rssBeforeKiB = 0;
    long sampledMaxKiB = 0;
    std::vector<std::pair<double, long>> samples; // of the last app job
};

bool MeasureSize(Setup& s, unsigned labels, unsigned repeats, int* appJobs, Row* row)
{
    const std::string pdf = s.app->dir() + "/labels-" + std::to_string(labels) + ".pdf";
    clx_test::WriteFileBytes(pdf, LabelPdf(labels));
    row->labels = labels;
    row->rssBeforeKiB = StatusKiB(s.app->pid(), "VmRSS:");
    for (unsigned i = 0; i < repeats; ++i) {
        row->loads.push_back(LoadAverage());
        const JobResult ppd = PrintJob(s, "ppd", s.ppdDevice, pdf, *appJobs);
        RssSampler sampler(s.app->pid());
        const JobResult app = PrintJob(s, "app", s.appDevice, pdf, *appJobs);
        row->samples = sampler.Stop();
        ++*appJobs;
        if (!ppd.ok || !app.ok)
            return false;
        if (ppd.bitmaps != labels || app.bitmaps != labels) {
            std::fprintf(stderr, "%u labels: %zu BITMAPs from the PPD queue, %zu from the app\n",
                         labels, ppd.bitmaps, app.bitmaps);
            return false;
        }
        row->ppd.push_back(ppd.seconds);
        row->app.push_back(app.seconds);
        for (const auto& sample : row->samples)
            row->sampledMaxKiB = std::max(row->sampledMaxKiB, sample.second);
        std::fprintf(stderr, "  %u labels, run %u: ppd %.2f s, app %.2f s (load %.2f)\n", labels,
                     i + 1, ppd.seconds, app.seconds, row->loads.back());
    }
    row->hwmKiB = StatusKiB(s.app->pid(), "VmHWM:");
    return true;
}

void Report(const std::vector<Row>& rows)
{
    std::printf("%8s %12s %12s %7s %10s %13s %12s %12s\n", "labels", "ppd s (med)", "app s (med)",
                "app/ppd", "load", "app RSS KiB", "sampled max", "VmHWM KiB");
    for (const Row& r : rows) {
        const double ppd = Median(r.ppd), app = Median(r.app);
        std::printf("%8u %12.2f %12.2f %7.2f %10.2f %13ld %12ld %12ld\n", r.labels, ppd, app,
                    ppd > 0 ? app / ppd : 0.0, Median(r.loads), r.rssBeforeKiB, r.sampledMaxKiB,
                    r.hwmKiB);
    }
    const Row& last = rows.back();
    std::printf("\napplication's resident set during its last %u-label job (KiB, per second):\n",
                last.labels);
    double next = 0;
    for (const auto& [t, kib] : last.samples)
        if (t >= next) {
            std::printf("  %5.1f s %8ld\n", t, kib);
            next += 1.0;
        }
    const double ratio = Median(last.app) / Median(last.ppd);
    std::printf("\napplication within 1.2x of the PPD queue at %u labels: %s (%.2f)\n", last.labels,
                ratio <= 1.2 ? "yes" : "no", ratio);
    if (rows.size() > 1)
        std::printf("peak resident set growth from %u to %u labels: %ld KiB\n", rows.front().labels,
                    last.labels, last.sampledMaxKiB - rows.front().sampledMaxKiB);
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr, "usage: %s [--labels=10,100] [--repeats=5] [--log=PATH]\n", argv[0]);
        return 2;
    }
    Setup s;
    if (!Prepare(&s))
        return 1;
    // One unmeasured job on each queue first: the first job of a queue
    // fetches the printer's attributes and loads what the rest reuse.
    int appJobs = 0;
    {
        const std::string pdf = s.app->dir() + "/warm.pdf";
        clx_test::WriteFileBytes(pdf, LabelPdf(1));
        if (!PrintJob(s, "ppd", s.ppdDevice, pdf, appJobs).ok ||
            !PrintJob(s, "app", s.appDevice, pdf, appJobs++).ok)
            return 1;
    }
    std::vector<Row> rows;
    for (unsigned labels : opt.labels) {
        Row row;
        if (!MeasureSize(s, labels, opt.repeats, &appJobs, &row))
            return 1;
        rows.push_back(row);
    }
    Report(rows);
    if (!opt.log.empty())
        clx_test::WriteFileBytes(opt.log, s.app->Log());
    return 0;
}
