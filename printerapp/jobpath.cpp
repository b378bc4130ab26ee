#include "jobpath.h"

#include "appstate.h"
#include "clx.h"
#include "ippsettings.h"
#include "labelsettings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

uint32_t PointsToDots(float points, int dpi)
{
    const double dots = std::floor(static_cast<double>(points) * dpi / 72.0 + 0.5);
    return dots < 1 ? 1u : static_cast<uint32_t>(std::min(dots, 1e6));
}

void LabelBitmap::Start(uint32_t widthDots, uint32_t rows)
{
    width_ = widthDots;
    rows_ = rows;
    rowBytes_ = (widthDots + 7) / 8;
    bytes_.assign(static_cast<size_t>(rowBytes_) * rows_, 0xFF);
}

void LabelBitmap::AddGrayLine(uint32_t y, const unsigned char* line, uint32_t pixels,
                              const pappl_dither_t& dither)
{
    if (y >= rows_)
        return;
    unsigned char* row = bytes_.data() + static_cast<size_t>(y) * rowBytes_;
    const unsigned char* threshold = dither[y & 15];
    const uint32_t count = std::min(pixels, width_);
    for (uint32_t x = 0; x < count; ++x)
        if (line[x] < threshold[x & 15])
            row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
}

void LabelBitmap::AddBlackLine(uint32_t y, const unsigned char* line, uint32_t pixels)
{
    if (y >= rows_)
        return;
    unsigned char* row = bytes_.data() + static_cast<size_t>(y) * rowBytes_;
    const uint32_t bytes = (std::min(pixels, width_) + 7) / 8;
    for (uint32_t i = 0; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(~line[i]);
    // Dots beyond the label in the last byte stay white.
    if (const uint32_t extra = bytes * 8 - std::min(pixels, width_); extra != 0 && bytes > 0)
        row[bytes - 1] |= static_cast<unsigned char>((1u << extra) - 1);
}

namespace {

// dmOccurrence of a cut after the job ("after-job"), which counts every page.
constexpr uint16_t kCutAfterJob = 2;

// Everything one job holds between the callbacks.
struct JobState {
    JobState(pappl_device_t* device, pappl_job_t* job) : sink(device, job) {}
    DeviceSink sink;
    DEVMODE dm{};
    LabelBitmap label;
    bool grey = true;
    unsigned linesSeen = 0;
    unsigned perRunCopies = 1;
    bool started = false; // the job's set-up commands are out
    LabelBitmap held;
    unsigned heldCount = 0;
    // A cut after the job counts all its labels, known only at its end: the
    // labels wait in a file and go out after the set-up that counts them.
    // Collated copies: the job's labels go out this many times over.
    std::unique_ptr<DescriptorSink> waiting;
    unsigned pages = 0;
    unsigned passes = 1;
    ~JobState()
    {
        if (waiting)
            close(waiting->fd());
    }
};

// An unnamed file for labels that wait; null when none can be had.
std::unique_ptr<DescriptorSink> WaitingLabels()
{
    const int fd = open(papplGetTempDir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd < 0 ? nullptr : std::make_unique<DescriptorSink>(fd);
}

OutputSink& LabelSink(JobState* state)
{
    return state->waiting ? static_cast<OutputSink&>(*state->waiting) : state->sink;
}

// The job's settings with `copies` copies (dmCopies kept when it is 0).
DEVMODE WithCopies(const DEVMODE& job, unsigned copies)
{
    DEVMODE dm = job;
    if (copies != 0)
        dm.dmCopies = static_cast<uint16_t>(std::min(copies, 65535u));
    return dm;
}

// Sends one label printed `count` times (or dmCopies times when count is 0).
void SendLabel(JobState* state, const LabelBitmap& label, unsigned count)
{
    const DEVMODE dm = WithCopies(state->dm, count);
    OutputSink& out = LabelSink(state);
    CLX_SendPageStart(out, &dm);
    CLX_SendBitmap(out, &dm, label.widthDots(), label.rows(), label.bytes().data(),
                   label.bytes().size());
    CLX_SendPageEnd(out, &dm);
}

bool SameLabel(const LabelBitmap& a, const LabelBitmap& b)
{
    return a.widthDots() == b.widthDots() && a.rows() == b.rows() && a.bytes() == b.bytes();
}

// The set-up goes out with the first label, when its copies are known: a
// cut after the copies counts them.
void StartJob(JobState* state, unsigned copies)
{
    if (state->started)
        return;
    const DEVMODE dm = WithCopies(state->dm, copies);
    CLX_SendJobStart(state->sink, &dm);
    state->started = true;
}

void SendHeld(JobState* state)
{
    if (state->heldCount == 0)
        return;
    const unsigned copies = state->heldCount * state->perRunCopies;
    if (!state->waiting)
        StartJob(state, copies);
    SendLabel(state, state->held, copies);
    state->pages += state->heldCount;
    state->heldCount = 0;
}

// The set-up with the job's page count, then the labels that waited for it.
bool SendWaitingLabels(JobState* state)
{
    if (!state->waiting)
        return true;
    DEVMODE dm = WithCopies(state->dm, state->passes * state->perRunCopies);
    dm.dmPageCount = static_cast<uint16_t>(std::min(state->pages, 65535u));
    dm.dmCollate = state->passes > 1 ? 1 : 0;
    CLX_SendJobStart(state->sink, &dm);
    state->started = true;
    const int fd = state->waiting->fd();
    const off_t size = lseek(fd, 0, SEEK_END);
    bool ok = !state->waiting->Failed() && size >= 0;
    for (unsigned pass = 0; ok && pass < state->passes; ++pass)
        ok = state->sink.SendFile(fd, 0, static_cast<uint64_t>(size)) >= 0;
    close(fd);
    state->waiting.reset();
    return ok;
}

bool Collated(pappl_job_t* job)
{
    ipp_attribute_t* handling = papplJobGetAttribute(job, "multiple-document-handling");
    const char* word = handling ? ippGetString(handling, 0, nullptr) : nullptr;
    return word && std::strcmp(word, "separate-documents-collated-copies") == 0;
}

// How the job's copies go out: runs of identical pages, passes of
// collated copies, and whether the labels wait for the job's end.
void PlanCopies(JobState* state, pappl_job_t* job)
{
    // Copies arrive as repeated pages from PAPPL's image path and from
    // clients that make them themselves (CUPS's driverless queues): each run
    // of identical pages is one label printed that many times, as the filter
    // prints a page's copies. Raster documents carry their own copies count
    // besides, which multiplies the run.
    const char* format = papplJobGetFormat(job);
    state->perRunCopies = format && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                     std::strcmp(format, "image/urf") == 0)
                              ? state->dm.dmCopies
                              : 1u;
    if (state->perRunCopies > 1 && Collated(job)) {
        // Each pass prints every label once, as the filter prints collated
        // copies; the passes repeat the labels as they were sent.
        state->passes = state->perRunCopies;
        state->perRunCopies = 1;
    }
    if (state->dm.dmOccurrence == kCutAfterJob || state->passes > 1)
        state->waiting = WaitingLabels();
    if (!state->waiting && state->passes > 1) {
        state->perRunCopies = state->passes; // no file for the passes: uncollated
        state->passes = 1;
    }
}

JobState* StateOf(pappl_job_t* job)
{
    return static_cast<JobState*>(papplJobGetData(job));
}

void EndJobState(pappl_job_t* job)
{
    delete StateOf(job);
    papplJobSetData(job, nullptr);
}

} // namespace

bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    LabelSettings* settings = SettingsOf(papplJobGetPrinter(job));
    if (!settings) {
        papplJobSetMessage(job, "The printer's model is unknown.");
        return false;
    }
    auto state = std::make_unique<JobState>(device, job);
    state->dm = JobDevmode(job, options, *settings);
    PlanCopies(state.get(), job);
    papplJobSetData(job, state.release());
    return true;
}

bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                     unsigned /*page*/)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    const DEVMODE& dm = state->dm;
    // Pages larger than the label are cut to it.
    const uint32_t width = std::min<uint32_t>(options->header.cupsWidth,
                                              PointsToDots(dm.dmPaperWidth, dm.dmPrintQuality));
    const uint32_t rows = std::min<uint32_t>(options->header.cupsHeight,
                                             PointsToDots(dm.dmPaperLength, dm.dmYResolution));
    if (width == 0 || rows == 0) {
        papplJobSetMessage(job, "The page is empty.");
        return false;
    }
    state->grey = options->header.cupsBitsPerPixel == 8;
    state->linesSeen = 0;
    state->label.Start(width, rows);
    return true;
}

bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                     unsigned y, const unsigned char* line)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    ++state->linesSeen;
    if (state->grey)
        state->label.AddGrayLine(y, line, options->header.cupsWidth, options->dither);
    else
        state->label.AddBlackLine(y, line, options->header.cupsWidth);
    return true;
}

bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                   unsigned /*page*/)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    if (state->linesSeen < options->header.cupsHeight) {
        // The raster ended inside the page: a label with a blank end would
        // look like a printer fault.
        papplJobSetMessage(job, "The page's raster data ends early.");
        EndJobState(job);
        return false;
    }
    if (state->heldCount != 0 && SameLabel(state->held, state->label)) {
        ++state->heldCount;
    } else {
        SendHeld(state);
        std::swap(state->held, state->label);
        state->heldCount = 1;
    }
    return !state->sink.Failed();
}

bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    SendHeld(state);
    const bool waited = SendWaitingLabels(state);
    StartJob(state, 0); // a job without pages still sends its frame
    CLX_SendJobEnd(state->sink, &state->dm);
    const bool ok = waited && state->sink.Flush() && !state->sink.Failed();
    if (!ok)
        papplJobSetMessage(job, "Unable to send the job to the printer.");
    EndJobState(job);
    return ok;
}

bool PrintRawFile(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device)
{
    const int fd = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        papplJobSetMessage(job, "Unable to open the document.");
        return false;
    }
    DeviceSink sink(device, job);
    unsigned char buffer[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
        if (sink.Write(buffer, static_cast<uint64_t>(n)) < 0)
            break;
    }
    close(fd);
    const bool flushed = sink.Flush();
    if (total == 0) {
        papplJobSetMessage(job, "The document is empty.");
        return false;
    }
    if (!flushed || sink.Failed()) {
        papplJobSetMessage(job, "Unable to send the job to the printer.");
        return false;
    }
    return true;
}

bool PrinterStatus(pappl_printer_t* /*printer*/)
{
    return true;
}
