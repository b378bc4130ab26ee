#include "rasterjob.h"

#include "clx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unistd.h>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// Each byte with its bits in reverse order.
constexpr std::array<unsigned char, 256> ReversedBytes()
{
    std::array<unsigned char, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit))
                table[i] = static_cast<unsigned char>(table[i] | (0x80u >> bit));
    return table;
}

constexpr std::array<unsigned char, 256> kReversed = ReversedBytes();

} // namespace

void LabelBitmap::AddGrayLine(uint32_t y, const unsigned char* line, uint32_t pixels,
                              const DitherMatrix& dither)
{
    if (y >= rows_)
        return;
    unsigned char* row = bytes_.data() + static_cast<size_t>(y) * rowBytes_;
    const unsigned char* threshold = dither[y & 15];
    const uint32_t count = std::min(pixels, width_);
    uint32_t x = 0;
#ifdef __SSE2__
    // Sixteen dots at a time: one compare with the threshold row (which
    // repeats every 16 dots) gives their black bits, lowest dot first; the
    // printer wants the first dot in the highest bit.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limits =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(threshold)), bias);
    for (; x + 16 <= count; x += 16) {
        const __m128i dots =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), bias);
        const unsigned black =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(dots, limits)));
        row[x >> 3] = static_cast<unsigned char>(~kReversed[black & 0xFF]);
        row[(x >> 3) + 1] = static_cast<unsigned char>(~kReversed[black >> 8]);
    }
#endif
    for (; x < count; ++x)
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

// The job's settings with `copies` copies (dmCopies kept when it is 0).
DEVMODE WithCopies(const DEVMODE& job, unsigned copies)
{
    DEVMODE dm = job;
    if (copies != 0)
        dm.dmCopies = static_cast<uint16_t>(std::min(copies, 65535u));
    return dm;
}

bool SameLabel(const LabelBitmap& a, const LabelBitmap& b)
{
    return a.widthDots() == b.widthDots() && a.rows() == b.rows() && a.bytes() == b.bytes();
}

} // namespace

RasterJob::RasterJob(OutputSink& sink, const DEVMODE& dm, const CopyPlan& plan)
    : sink_(sink), dm_(dm), perRunCopies_(plan.perRunCopies == 0 ? 1 : plan.perRunCopies),
      passes_(plan.passes == 0 ? 1 : plan.passes)
{
    if (plan.waitingFd >= 0)
        waiting_ = std::make_unique<DescriptorSink>(plan.waitingFd);
}

RasterJob::~RasterJob()
{
    if (waiting_)
        close(waiting_->fd());
}

OutputSink& RasterJob::LabelSink()
{
    return waiting_ ? static_cast<OutputSink&>(*waiting_) : sink_;
}

// Sends one label printed `count` times (or dmCopies times when count is 0).
void RasterJob::SendLabel(const LabelBitmap& label, unsigned count)
{
    const DEVMODE dm = WithCopies(dm_, count);
    OutputSink& out = LabelSink();
    CLX_SendPageStart(out, &dm);
    CLX_SendBitmap(out, &dm, label.widthDots(), label.rows(), label.bytes().data(),
                   label.bytes().size());
    CLX_SendPageEnd(out, &dm);
}

// The set-up with the job's page count, then the labels that waited for it,
// once a pass.
bool RasterJob::SendWaitingLabels()
{
    if (!waiting_)
        return true;
    DEVMODE dm = WithCopies(dm_, passes_ * perRunCopies_);
    dm.dmPageCount = static_cast<uint16_t>(std::min(pages_, 65535u));
    dm.dmCollate = passes_ > 1 ? 1 : 0;
    CLX_SendJobStart(sink_, &dm);
    started_ = true;
    const int fd = waiting_->fd();
    const off_t size = lseek(fd, 0, SEEK_END);
    bool ok = !waiting_->Failed() && size >= 0;
    for (unsigned pass = 0; ok && pass < passes_; ++pass)
        ok = sink_.SendFile(fd, 0, static_cast<uint64_t>(size)) >= 0;
    close(fd);
    waiting_.reset();
    return ok;
}

// The set-up goes out with the first label, when its copies are known: a
// cut after the copies counts them.
void RasterJob::StartJob(unsigned copies)
{
    if (started_)
        return;
    const DEVMODE dm = WithCopies(dm_, copies);
    CLX_SendJobStart(sink_, &dm);
    started_ = true;
}

void RasterJob::SendHeld()
{
    if (heldCount_ == 0)
        return;
    const unsigned copies = heldCount_ * perRunCopies_;
    if (!waiting_)
        StartJob(copies);
    SendLabel(held_, copies);
    pages_ += heldCount_;
    heldCount_ = 0;
}

const char* RasterJob::StartPage(uint32_t width, uint32_t height, unsigned bitsPerPixel,
                                 uint32_t bytesPerLine)
{
    if (refused_)
        return "The job has ended.";
    // Pages larger than the label are cut to it.
    const uint32_t labelWidth = std::min(width, PointsToDots(dm_.dmPaperWidth, dm_.dmPrintQuality));
    const uint32_t rows = std::min(height, PointsToDots(dm_.dmPaperLength, dm_.dmYResolution));
    refused_ = true;
    if (labelWidth == 0 || rows == 0)
        return "The page is empty.";
    if (bitsPerPixel != 1 && bitsPerPixel != 8)
        return "The page's raster format is not supported.";
    // A header may claim more dots than its lines hold: reading its dots
    // would run past every line.
    const uint64_t lineBytes = bitsPerPixel == 8 ? uint64_t{width} : (uint64_t{width} + 7) / 8;
    if (bytesPerLine < lineBytes)
        return "The page's raster header is not valid.";
    refused_ = false;
    pageWidth_ = width;
    pageHeight_ = height;
    grey_ = bitsPerPixel == 8;
    linesSeen_ = 0;
    label_.Start(labelWidth, rows);
    return nullptr;
}

void RasterJob::WriteLine(uint32_t y, const unsigned char* line, const DitherMatrix& dither)
{
    if (refused_)
        return;
    ++linesSeen_;
    if (grey_)
        label_.AddGrayLine(y, line, pageWidth_, dither);
    else
        label_.AddBlackLine(y, line, pageWidth_);
}

const char* RasterJob::EndPage()
{
    if (refused_)
        return "The job has ended.";
    if (linesSeen_ < pageHeight_) {
        // The raster ended inside the page: a label with a blank end would
        // look like a printer fault.
        refused_ = true;
        return "The page's raster data ends early.";
    }
    if (heldCount_ != 0 && SameLabel(held_, label_)) {
        ++heldCount_;
    } else {
        SendHeld();
        std::swap(held_, label_);
        heldCount_ = 1;
    }
    return sink_.Failed() ? "Unable to send the job to the printer." : nullptr;
}

const char* RasterJob::EndJob()
{
    if (refused_)
        return "The job has ended.";
    SendHeld();
    const bool waited = SendWaitingLabels();
    StartJob(0); // a job without pages still sends its frame
    CLX_SendJobEnd(sink_, &dm_);
    return !waited || sink_.Failed() ? "Unable to send the job to the printer." : nullptr;
}
