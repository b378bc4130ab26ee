#include "jobpath.h"

#include "appstate.h"
#include "ippsettings.h"
#include "labelsettings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

bool DeviceSink::WriteAll(const unsigned char* data, uint64_t size)
{
    while (size > 0) {
        const size_t chunk = size > (1u << 20) ? (1u << 20) : static_cast<size_t>(size);
        const ssize_t n = papplDeviceWrite(device_, data, chunk);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

namespace {

static_assert(std::is_same_v<DitherMatrix, pappl_dither_t>, "PAPPL's dither matrix changed");

// Everything one job holds between the callbacks.
struct JobState {
    JobState(pappl_device_t* device, const DEVMODE& dm, unsigned perRunCopies)
        : sink(device), raster(sink, dm, perRunCopies)
    {
    }
    DeviceSink sink;
    RasterJob raster;
};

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
    // Copies arrive as repeated pages from PAPPL's image path and from
    // clients that make them themselves (CUPS's driverless queues): each run
    // of identical pages is one label printed that many times, as the filter
    // prints a page's copies. Raster documents carry their own copies count
    // besides, which multiplies the run.
    const char* format = papplJobGetFormat(job);
    const unsigned perRunCopies = format && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                             std::strcmp(format, "image/urf") == 0)
                                      ? dm.dmCopies
                                      : 1u;
    papplJobSetData(job, new JobState(device, dm, perRunCopies));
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

bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device)
{
    JobState* state = StateOf(job);
    if (!state)
        return false;
    const char* refusal = state->raster.EndJob();
    papplDeviceFlush(device);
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
    DeviceSink sink(device);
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
    papplDeviceFlush(device);
    if (total == 0) {
        papplJobSetMessage(job, "The document is empty.");
        return false;
    }
    if (sink.Failed()) {
        papplJobSetMessage(job, "Unable to send the job to the printer.");
        return false;
    }
    return true;
}

bool PrinterStatus(pappl_printer_t* /*printer*/)
{
    return true;
}
