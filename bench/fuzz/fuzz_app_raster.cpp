// Fuzz target: the printer application's raster job. Each input is a
// PWG/CUPS raster stream; its pages go line by line through the job's core
// (rasterjob.h) as PAPPL's raster callbacks hand them over, and the CLX
// lands on a sink that reads it back. PAPPL itself does not run: libcups
// reads the stream, as PAPPL does for a raster document.
//
// Beyond the sanitizers, the stream must hold together: every BITMAP
// carries exactly the bytes its header announces, no label is larger than
// the job's label, and a job that ends well has printed every page, its
// copies included, in its PRINT counts.
#include <cups/raster.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "labelsettings.h"
#include "models.h"
#include "rasterjob.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

DEVMODE g_dm{};
uint32_t g_labelRowBytes = 0;
uint32_t g_labelRows = 0;
DitherMatrix g_dither{};
// Lines handed to the job per input: past this a page is not read on (a few
// compressed bytes can claim millions of rows, each costing a full line).
constexpr uint64_t kLineBudget = 1u << 16;

// Reads the CLX back as the emitters write it, one command per write.
class CheckingSink : public OutputSink {
public:
    uint64_t printed = 0;
    unsigned bitmaps = 0;
    unsigned prints = 0;

protected:
    bool WriteAll(const unsigned char* data, uint64_t size) override
    {
        if (bodyLeft_ != 0) {
            if (size != bodyLeft_)
                Fail("a BITMAP body is not the size its header gives");
            bodyLeft_ = 0;
            return true;
        }
        const std::string text(reinterpret_cast<const char*>(data), size);
        unsigned rowBytes = 0, rows = 0;
        unsigned long copies = 0;
        if (std::sscanf(text.c_str(), "BITMAP 0,0,%u,%u,1,", &rowBytes, &rows) == 2) {
            if (rowBytes == 0 || rows == 0 || rowBytes > g_labelRowBytes || rows > g_labelRows)
                Fail("a BITMAP outside the label");
            bodyLeft_ = uint64_t{rowBytes} * rows;
            ++bitmaps;
        } else if (std::sscanf(text.c_str(), "PRINT 1,%lu", &copies) == 1) {
            if (copies == 0)
                Fail("PRINT of no copies");
            printed += copies;
            ++prints;
        }
        return true;
    }

private:
    uint64_t bodyLeft_ = 0;
};

enum class Fed { Printed, Ended, Skipped };

// Feeds one page. Skipped: the input is beyond what is worth its time (its
// line budget, or a line buffer the machine would not give).
Fed FeedPage(cups_raster_t* raster, const cups_page_header2_t& header, RasterJob& job,
             uint64_t* budget)
{
    if (job.StartPage(header.cupsWidth, header.cupsHeight, header.cupsBitsPerPixel,
                      header.cupsBytesPerLine))
        return Fed::Ended;
    // PAPPL hands over lines of the header's cupsBytesPerLine.
    std::unique_ptr<unsigned char, decltype(&std::free)> line(
        static_cast<unsigned char*>(
            std::malloc(header.cupsBytesPerLine ? header.cupsBytesPerLine : 1)),
        &std::free);
    if (!line)
        return Fed::Skipped;
    for (uint32_t y = 0; y<header.cupsHeight&& * budget> 0; ++y, --*budget) {
        if (cupsRasterReadPixels(raster, line.get(), header.cupsBytesPerLine) !=
            header.cupsBytesPerLine)
            break;
        job.WriteLine(y, line.get(), g_dither);
    }
    if (*budget == 0)
        return Fed::Skipped;
    return job.EndPage() ? Fed::Ended : Fed::Printed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const Model* model = FindModel("corvan_clx203");
    if (!model)
        Fail("no CLX203 model");
    LabelSettings settings(*model);
    g_dm = settings.Resolved();
    // A label one inch square, 203 dots (not a whole number of bytes) each
    // way: pages are cut to it, so an input costs kilobytes of bitmap
    // rather than a real label's hundred, and the job runs the same code.
    g_dm.dmPaperWidth = 72.0f;
    g_dm.dmPaperLength = 72.0f;
    g_dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    g_labelRowBytes = (PointsToDots(g_dm.dmPaperWidth, g_dm.dmPrintQuality) + 7) / 8;
    g_labelRows = PointsToDots(g_dm.dmPaperLength, g_dm.dmYResolution);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            g_dither[y][x] = static_cast<unsigned char>(((y * 16 + x) * 37) % 255 + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("raster", 0);
    if (fd < 0)
        Fail("memfd_create");
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))
        Fail("cannot stage the input");
    lseek(fd, 0, SEEK_SET);

    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    CheckingSink sink;
    std::unique_ptr<RasterJob> job;
    cups_page_header2_t header;
    uint64_t budget = kLineBudget;
    uint64_t pages = 0;
    unsigned copies = 1;
    Fed fed = Fed::Printed;
    while (raster && fed == Fed::Printed && cupsRasterReadHeader2(raster, &header)) {
        if (!job) {
            // A raster document's copies are the job's.
            copies = header.NumCopies == 0 ? 1 : header.NumCopies;
            CopyPlan plan;
            plan.perRunCopies = copies;
            job = std::make_unique<RasterJob>(sink, g_dm, plan);
        }
        fed = FeedPage(raster, header, *job, &budget);
        pages += fed == Fed::Printed ? 1 : 0;
    }
    if (raster)
        cupsRasterClose(raster);
    close(fd);
    if (!job)
        return 0;
    const char* refusal = job->EndJob();
    const bool ok = refusal == nullptr;
    // FUZZ_APP_VERBOSE=1 tells what became of each input, for a reproducer.
    if (std::getenv("FUZZ_APP_VERBOSE"))
        std::fprintf(stderr, "%llu pages x %u copies: %u labels, %llu printed; %s\n",
                     static_cast<unsigned long long>(pages), copies, sink.bitmaps,
                     static_cast<unsigned long long>(sink.printed), ok ? "ended well" : refusal);
    if (fed == Fed::Skipped)
        return 0;
    if (ok != (fed == Fed::Printed))
        Fail("EndJob disagrees with the pages' outcome");
    if (ok && (sink.bitmaps != sink.prints || sink.prints > pages))
        Fail("labels and PRINTs do not pair up");
    const uint64_t expected = pages * copies;
    if (ok && sink.printed != expected && copies * pages <= 65535)
        Fail("the PRINT counts differ from the pages times their copies");
    return 0;
}
