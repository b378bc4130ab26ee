#include "jobpath.h"

#include "appstate.h"
#include "ippsettings.h"
#include "labelsettings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

namespace {

static_assert(std::is_same_v<DitherMatrix, pappl_dither_t>, "PAPPL's dither matrix changed");

// Everything one job holds between the callbacks.
struct JobState {
    JobState(pappl_device_t* device, pappl_job_t* job, const DEVMODE& dm, const CopyPlan& plan)
        : sink(device, job), raster(sink, dm, plan)
    {
    }
    DeviceSink sink;
    RasterJob raster;
};

bool Collated(pappl_job_t* job)
{
    ipp_attribute_t* handling = papplJobGetAttribute(job, "multiple-document-handling");
    const char* word = handling ? ippGetString(handling, 0, nullptr) : nullptr;
    return word && std::strcmp(word, "separate-documents-collated-copies") == 0;
}

// How the job's copies go out: runs of identical pages, passes of
// collated copies, and whether the labels wait for the job's end.
CopyPlan PlanCopies(pappl_job_t* job, const DEVMODE& dm)
{
    // Copies arrive as repeated pages from PAPPL's image path and from
    // clients that make them themselves (CUPS's driverless queues): each run
    // of identical pages is one label printed that many times, as the filter
    // prints a page's copies. Raster documents carry their own copies count
    // besides, which multiplies the run.
    CopyPlan plan;
    const char* format = papplJobGetFormat(job);
    if (format &&
        (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0))
        plan.perRunCopies = dm.dmCopies;
    if (plan.perRunCopies > 1 && Collated(job)) {
        // Each pass prints every label once, as the filter prints collated
        // copies; the passes repeat the labels as they were sent.
        plan.passes = plan.perRunCopies;
        plan.perRunCopies = 1;
    }
    if (dm.dmOccurrence == DM_CUT_AFTER_JOB || plan.passes > 1)
        plan.waitingFd = open(papplGetTempDir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (plan.waitingFd < 0 && plan.passes > 1) {
        plan.perRunCopies = plan.passes; // no file for the passes: uncollated
        plan.passes = 1;
    }
    return plan;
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

// Ends the job with `refusal` as its message; true when there is none.
bool Settle(pappl_job_t* job, const char* refusal)
{
    if (!refusal)
        return true;
    papplJobSetMessage(job, "%s", refusal);
    EndJobState(job);
    return false;
}

} // namespace

bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    LabelSettings* settings = SettingsOf(papplJobGetPrinter(job));
    if (!settings) {
        papplJobSetMessage(job, "The printer's model is unknown.");
        return false;
    }
    const DEVMODE dm = JobDevmode(job, options, *settings);
    papplJobSetData(job, new JobState(device, job, dm, PlanCopies(job, dm)));
    return true;
}

bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                     unsigned /*page*/)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    const cups_page_header2_t& header = options->header;
    return Settle(job, state->raster.StartPage(header.cupsWidth, header.cupsHeight,
                                               header.cupsBitsPerPixel, header.cupsBytesPerLine));
}

bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                     unsigned y, const unsigned char* line)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    state->raster.WriteLine(y, line, options->dither);
    return true;
}

bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
                   unsigned /*page*/)
{
    JobState* state = StateOf(job);
    return state && Settle(job, state->raster.EndPage());
}

bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    const char* refusal = state->raster.EndJob();
    if (!state->sink.Flush() && !refusal)
        refusal = "Unable to send the job to the printer.";
    if (!Settle(job, refusal))
        return false;
    EndJobState(job);
    return true;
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
