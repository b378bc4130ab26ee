// CUPS raster streams for tests, written and read with the CUPS raster API
// (cupsRasterOpen / cupsRasterWriteHeader2 / cupsRasterWritePixels from
// libcupsimage), so that test input is exactly what CUPS itself produces.
//
// Every page is 1 bit per pixel, colour space K (a set bit is a black dot),
// chunky order, most significant bit leftmost, rows top first.
//
//   clx_test::RasterPage page = clx_test::RasterPage::Label(144, 72, 203);  // 2 x 1 in
//   page.SetDot(10, 5);                      // one black dot
//   page.numCopies = 2;
//   page.collate = true;
//   ASSERT_TRUE(clx_test::WriteRaster(path, {page, page}));
//   // A stream that breaks off after 3 rows of its second page:
//   ASSERT_TRUE(clx_test::WriteBrokenRaster(path, {page, page}, 3));
//
// Link target: clx_raster_writer.
#ifndef CLX_TESTS_SUPPORT_RASTER_WRITER_H
#define CLX_TESTS_SUPPORT_RASTER_WRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clx_test {

struct RasterPage {
    unsigned width = 0;        // cupsWidth, dots
    unsigned height = 0;       // cupsHeight, rows
    unsigned bytesPerLine = 0; // cupsBytesPerLine; 0 means (width + 7) / 8
    unsigned hwResX = 203;     // HWResolution, dots per inch
    unsigned hwResY = 203;
    // PageSize in points; 0 means derived from the dots and the resolution.
    unsigned pageWidthPts = 0;
    unsigned pageHeightPts = 0;
    // NumCopies in the header; 0 (the default) leaves copies to the job options.
    unsigned numCopies = 0;
    bool collate = false; // Collate
    // When non-zero, these exact 32 bits go into the Collate field instead:
    // a stream from outside may hold any value there.
    uint32_t collateRaw = 0;
    std::string pageSizeName; // cupsPageSizeName, optional (e.g. "w144h72")

    // Row-major pixel bytes, RowBytes() per row. Shorter than RowBytes() x
    // height is padded with white (zero) bytes. Ignored when fillRow is set.
    std::vector<uint8_t> data;
    // Alternative to data for large pages: fills one row of RowBytes() bytes
    // (already zeroed) for row index `row`.
    std::function<void(unsigned row, uint8_t* line, size_t bytes)> fillRow;

    // A page of the given size in points at `dpi`, all white, data allocated.
    static RasterPage Label(unsigned widthPts, unsigned heightPts, unsigned dpi);

    unsigned RowBytes() const { return bytesPerLine ? bytesPerLine : (width + 7) / 8; }
    // Makes data hold RowBytes() x height bytes (new bytes white).
    void Allocate();
    // Sets (black) or clears one dot; allocates data when needed; ignores
    // dots outside the page.
    void SetDot(unsigned x, unsigned y, bool black = true);
    // The bytes of row `y` as they will be written (data or fillRow).
    std::vector<uint8_t> Row(unsigned y) const;
};

// Writes all pages to `path` (created or truncated, mode 0644). Zero pages
// give a stream holding only the sync word. Returns false and fills *error
// (when given) if anything fails.
bool WriteRaster(const std::string& path, const std::vector<RasterPage>& pages,
                 std::string* error = nullptr);

// Like WriteRaster, but the stream breaks off inside the last page: all
// earlier pages are complete, the last page has its header and only its
// first `rowsOfLastPage` rows (fewer than its height), then the file ends.
bool WriteBrokenRaster(const std::string& path, const std::vector<RasterPage>& pages,
                       unsigned rowsOfLastPage, std::string* error = nullptr);

// Reads a raster stream held in memory (e.g. the part of a device file that
// a filter copied through) into pages: header fields and data. Returns false
// with *error when the stream has no sync word or breaks off inside a page;
// the pages read so far are kept.
bool ReadRaster(const std::string& bytes, std::vector<RasterPage>* pages,
                std::string* error = nullptr);

} // namespace clx_test

#endif // CLX_TESTS_SUPPORT_RASTER_WRITER_H
