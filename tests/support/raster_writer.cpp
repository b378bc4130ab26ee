/*
 * Turns RasterPage values into CUPS raster streams on disk and reads them back through the CUPS
 * raster API. Write fills one cups_page_header2_t per page with FillHeader, writes it, then feeds
 * each row from RasterPage::Row to cupsRasterWritePixels. WriteRaster and WriteBrokenRaster differ
 * only in how many rows of the last page they pass to Write. ReadRaster goes the other way: it
 * serves an in-memory string to cupsRasterOpenIO through MemoryReader and ReadFromMemory, then
 * rebuilds pages from each header and its rows. Label builds a white page whose dot counts follow
 * from its points and dpi.
 */
#include "raster_writer.h"

#include <cups/raster.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace clx_test {
namespace {

// Converts dots to points at 72 per inch, rounded to nearest by adding half the divisor: 406 dots
// at 203 dpi give (29232 + 101) / 203 = 144. A zero resolution yields 0 rather than dividing by
// zero, and the 64-bit product keeps large dot counts from wrapping.
unsigned PointsFromDots(unsigned dots, unsigned dpi)
{
    if (dpi == 0)
        return 0;
    return static_cast<unsigned>((static_cast<unsigned long long>(dots) * 72 + dpi / 2) / dpi);
}

void FillHeader(const RasterPage& page, cups_page_header2_t* h)
{
    // Zeroing first leaves every header field not set below, such as margins and the bounding box
    // origin, at 0.
    memset(h, 0, sizeof *h);
    h->HWResolution[0] = page.hwResX;
    h->HWResolution[1] = page.hwResY;
    // An explicit point size wins; otherwise it is derived from the dots, e.g. width 406 at 203
    // dpi becomes 144.
    h->PageSize[0] =
        page.pageWidthPts ? page.pageWidthPts : PointsFromDots(page.width, page.hwResX);
    h->PageSize[1] =
        page.pageHeightPts ? page.pageHeightPts : PointsFromDots(page.height, page.hwResY);
    h->ImagingBoundingBox[2] = h->PageSize[0];
    h->ImagingBoundingBox[3] = h->PageSize[1];
    h->NumCopies = page.numCopies;
    h->Collate = page.collate ? CUPS_TRUE : CUPS_FALSE;
    // A non-zero collateRaw overwrites the boolean just stored with its exact bit pattern, so the
    // header can carry values other than CUPS_TRUE or CUPS_FALSE.
    if (page.collateRaw != 0)
        std::memcpy(&h->Collate, &page.collateRaw, sizeof page.collateRaw);
    h->cupsWidth = page.width;
    h->cupsHeight = page.height;
    // The stride comes from RowBytes, so an explicit bytesPerLine is written as given even when it
    // differs from (width + 7) / 8.
    h->cupsBytesPerLine = page.RowBytes();
    h->cupsBitsPerColor = 1;
    h->cupsBitsPerPixel = 1;
    h->cupsColorOrder = CUPS_ORDER_CHUNKED;
    h->cupsColorSpace = CUPS_CSPACE_K;
    h->cupsNumColors = 1;
    h->cupsPageSize[0] = static_cast<float>(h->PageSize[0]);
    h->cupsPageSize[1] = static_cast<float>(h->PageSize[1]);
    h->cupsImagingBBox[2] = h->cupsPageSize[0];
    h->cupsImagingBBox[3] = h->cupsPageSize[1];
    // Copies at most size - 1 bytes; the memset above leaves the last byte zero, so the name stays
    // terminated and a longer name is cut short.
    size_t n = std::min(page.pageSizeName.size(), sizeof h->cupsPageSizeName - 1);
    memcpy(h->cupsPageSizeName, page.pageSizeName.data(), n);
}

// The error text is optional; a null pointer discards it.
void Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
}

// rowsOfLastPage < 0: every page complete.
bool Write(const std::string& path, const std::vector<RasterPage>& pages, long rowsOfLastPage,
           std::string* error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail(error, "cannot create " + path + ": " + strerror(errno));
        return false;
    }
    // When no raster handle can be made, the descriptor is closed here because nothing else holds
    // it.
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (!r) {
        close(fd);
        Fail(error, "cupsRasterOpen failed for " + path);
        return false;
    }
    bool ok = true;
    for (size_t p = 0; ok && p < pages.size(); ++p) {
        const RasterPage& page = pages[p];
        cups_page_header2_t h;
        FillHeader(page, &h);
        if (!cupsRasterWriteHeader2(r, &h)) {
            Fail(error, "cupsRasterWriteHeader2 failed on page " + std::to_string(p + 1));
            ok = false;
            break;
        }
        unsigned rows = page.height;
        // Only the last page is cut short, and only for a non-negative rowsOfLastPage;
        // WriteBrokenRaster has already checked it is below that page's height.
        if (rowsOfLastPage >= 0 && p + 1 == pages.size())
            rows = static_cast<unsigned>(rowsOfLastPage);
        for (unsigned y = 0; y < rows; ++y) {
            std::vector<uint8_t> line = page.Row(y);
            // Row gives an empty vector only when RowBytes() is 0 (width 0, no bytesPerLine); such
            // rows are skipped instead of written as zero-length pixel calls.
            if (line.empty())
                continue;
            if (cupsRasterWritePixels(r, line.data(), static_cast<unsigned>(line.size())) !=
                line.size()) {
                Fail(error, "cupsRasterWritePixels failed on page " + std::to_string(p + 1) +
                                " row " + std::to_string(y));
                ok = false;
                break;
            }
        }
    }
    cupsRasterClose(r);
    // A close error is reported only when nothing failed earlier, so the first error message is
    // kept.
    if (close(fd) != 0 && ok) {
        Fail(error, "cannot close " + path + ": " + strerror(errno));
        ok = false;
    }
    return ok;
}

// Read cursor over a string the caller owns; pos never passes bytes->size() because ReadFromMemory
// advances it by at most what remains.
struct MemoryReader {
    const std::string* bytes;
    size_t pos;
};

// Callback for cupsRasterOpenIO: hands out up to `length` bytes from the cursor and returns 0 once
// the string is used up, which the reader sees as end of stream.
ssize_t ReadFromMemory(void* ctx, unsigned char* buffer, size_t length)
{
    auto* m = static_cast<MemoryReader*>(ctx);
    size_t n = std::min(length, m->bytes->size() - m->pos);
    memcpy(buffer, m->bytes->data() + m->pos, n);
    m->pos += n;
    return static_cast<ssize_t>(n);
}

} // namespace

// Dots round to nearest: 144 pt at 203 dpi gives (29232 + 36) / 72 = 406 dots, 72 pt gives 203
// rows. The point sizes are kept too, so the header carries exactly the requested PageSize rather
// than one recomputed from the dots.
RasterPage RasterPage::Label(unsigned widthPts, unsigned heightPts, unsigned dpi)
{
    RasterPage page;
    page.hwResX = dpi;
    page.hwResY = dpi;
    page.pageWidthPts = widthPts;
    page.pageHeightPts = heightPts;
    page.width = static_cast<unsigned>((static_cast<unsigned long long>(widthPts) * dpi + 36) / 72);
    page.height =
        static_cast<unsigned>((static_cast<unsigned long long>(heightPts) * dpi + 36) / 72);
    page.Allocate();
    return page;
}

void RasterPage::Allocate()
{
    // resize keeps existing bytes and fills added ones with 0 (white); when the page got smaller
    // the tail is dropped.
    data.resize(static_cast<size_t>(RowBytes()) * height, 0);
}

void RasterPage::SetDot(unsigned x, unsigned y, bool black)
{
    // Dots outside the page are ignored; the x / 8 test also covers an explicit bytesPerLine
    // narrower than the width.
    if (x >= width || y >= height || x / 8 >= RowBytes())
        return;
    // Allocating on each call lets a page set up with only width and height get its buffer on
    // first use.
    Allocate();
    uint8_t& byte = data[static_cast<size_t>(y) * RowBytes() + x / 8];
    // Most significant bit leftmost: x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    if (black) {
        byte |= bit;
    } else {
        byte &= static_cast<uint8_t>(~bit);
    }
}

std::vector<uint8_t> RasterPage::Row(unsigned y) const
{
    // Starts from a white row. A set fillRow takes precedence over data; otherwise the bytes at y
    // * RowBytes() are copied, and a data buffer shorter than the page leaves missing rows, or the
    // tail of a partial row, white.
    std::vector<uint8_t> line(RowBytes(), 0);
    if (fillRow) {
        fillRow(y, line.data(), line.size());
    } else {
        size_t start = static_cast<size_t>(y) * line.size();
        if (start < data.size()) {
            size_t n = std::min(line.size(), data.size() - start);
            std::copy(data.begin() + start, data.begin() + start + n, line.begin());
        }
    }
    return line;
}

bool WriteRaster(const std::string& path, const std::vector<RasterPage>& pages, std::string* error)
{
    // -1 makes Write emit every row of every page.
    return Write(path, pages, -1, error);
}

bool WriteBrokenRaster(const std::string& path, const std::vector<RasterPage>& pages,
                       unsigned rowsOfLastPage, std::string* error)
{
    // An empty page list or a row count reaching the last page's height would not give a stream
    // that breaks off inside a page, so both are refused.
    if (pages.empty() || rowsOfLastPage >= pages.back().height) {
        Fail(error, "a broken stream needs a last page with more rows than rowsOfLastPage");
        return false;
    }
    return Write(path, pages, rowsOfLastPage, error);
}

bool ReadRaster(const std::string& bytes, std::vector<RasterPage>* pages, std::string* error)
{
    // Cleared first so the vector holds only pages from this stream.
    pages->clear();
    MemoryReader reader{&bytes, 0};
    cups_raster_t* r = cupsRasterOpenIO(ReadFromMemory, &reader, CUPS_RASTER_READ);
    if (!r) {
        Fail(error, "no raster sync word");
        return false;
    }
    bool ok = true;
    cups_page_header2_t h;
    // The loop ends normally when no further header can be read, at the end of the string after
    // the last complete page.
    while (ok && cupsRasterReadHeader2(r, &h)) {
        RasterPage page;
        page.width = h.cupsWidth;
        page.height = h.cupsHeight;
        page.bytesPerLine = h.cupsBytesPerLine;
        page.hwResX = h.HWResolution[0];
        page.hwResY = h.HWResolution[1];
        page.pageWidthPts = h.PageSize[0];
        page.pageHeightPts = h.PageSize[1];
        page.numCopies = h.NumCopies;
        // Any value other than CUPS_FALSE reads as true, so a collateRaw pattern comes back only
        // as a bool.
        page.collate = h.Collate != CUPS_FALSE;
        page.pageSizeName.assign(h.cupsPageSizeName,
                                 strnlen(h.cupsPageSizeName, sizeof h.cupsPageSizeName));
        page.data.resize(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (cupsRasterReadPixels(r,
                                     page.data.data() + static_cast<size_t>(y) * h.cupsBytesPerLine,
                                     h.cupsBytesPerLine) != h.cupsBytesPerLine) {
                Fail(error, "stream breaks off in page " + std::to_string(pages->size() + 1) +
                                " at row " + std::to_string(y));
                // A short read keeps only the complete rows, e.g. 3 rows of 51 bytes leave 153,
                // and the page is still appended below so callers see how far the stream got.
                page.data.resize(static_cast<size_t>(y) * h.cupsBytesPerLine);
                ok = false;
                break;
            }
        }
        pages->push_back(std::move(page));
    }
    cupsRasterClose(r);
    return ok;
}

} // namespace clx_test
