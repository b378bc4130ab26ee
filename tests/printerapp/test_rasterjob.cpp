// The application's raster job on the pages PAPPL hands its driver: each
// line exactly as long as the page header's cupsBytesPerLine, as a client's
// raster stream may claim it. Pages whose lines cannot hold the dots their
// header claims end the job with a reason before a line is read; good
// pages of both depths still print.
#include "labelsettings.h"
#include "models.h"
#include "rasterjob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class StringSink : public OutputSink {
public:
    std::string bytes;

protected:
    bool WriteAll(const unsigned char* data, uint64_t size) override
    {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

struct PageCase {
    const char* what;
    uint32_t width;
    uint32_t height;
    unsigned bitsPerPixel;
    uint32_t bytesPerLine;
    const char* refusal; // null: the page prints
};

TEST(AppRasterJob, PagesWhoseLinesCannotHoldTheirDotsEndTheJobUnread)
{
    const PageCase cases[] = {
        {"grey page", 150, 40, 8, 150, nullptr},
        {"black page", 150, 40, 1, 19, nullptr},
        {"grey page wider than the label", 2000, 40, 8, 2000, nullptr},
        {"grey lines of 8 bytes for 150 dots", 150, 40, 8, 8,
         "The page's raster header is not valid."},
        {"black lines of 8 bytes for 150 dots", 150, 40, 1, 8,
         "The page's raster header is not valid."},
        {"grey lines one byte short", 812, 4, 8, 811, "The page's raster header is not valid."},
        {"16 bits a dot", 150, 40, 16, 300, "The page's raster format is not supported."},
    };
    const DEVMODE dm = LabelSettings(*FindModel("corvan_clx203")).Resolved();
    DitherMatrix dither{};
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        StringSink sink;
        RasterJob job(sink, dm);
        const char* started = job.StartPage(c.width, c.height, c.bitsPerPixel, c.bytesPerLine);
        if (c.refusal) {
            ASSERT_NE(started, nullptr);
            EXPECT_STREQ(started, c.refusal);
            EXPECT_NE(job.EndJob(), nullptr);
            EXPECT_EQ(sink.bytes, "");
            continue;
        }
        ASSERT_EQ(started, nullptr);
        for (uint32_t y = 0; y < c.height; ++y) {
            // Exactly the header's length: the sanitizer build catches a read past it.
            const std::vector<unsigned char> line(c.bytesPerLine, y % 2 ? 0x00 : 0xFF);
            job.WriteLine(y, line.data(), dither);
        }
        EXPECT_EQ(job.EndPage(), nullptr);
        EXPECT_EQ(job.EndJob(), nullptr);
        EXPECT_NE(sink.bytes.find("BITMAP 0,0,"), std::string::npos);
        EXPECT_NE(sink.bytes.find("PRINT 1,1\r\n"), std::string::npos);
    }
}

} // namespace

// Every dot of a grey page is black exactly where its grey lies below the
// dither matrix's threshold for its place, on a label whose width is no
// multiple of 8 or 16, with dots past the label cut.
TEST(AppRasterJob, GreyDotsAreBlackExactlyBelowTheirThreshold)
{
    DitherMatrix dither;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            dither[y][x] = static_cast<unsigned char>((y * 16 + x) * 97 % 255 + 1);
    const uint32_t labelDots = 203, pageDots = 250, rows = 40;
    LabelBitmap label;
    label.Start(labelDots, rows);
    std::vector<std::vector<unsigned char>> page(rows, std::vector<unsigned char>(pageDots));
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < pageDots; ++x)
            page[y][x] = static_cast<unsigned char>((x * 7 + y * 13 + x * y) % 256);
        label.AddGrayLine(y, page[y].data(), pageDots, dither);
    }
    const uint32_t rowBytes = (labelDots + 7) / 8;
    ASSERT_EQ(label.bytes().size(), size_t{rowBytes} * rows);
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < rowBytes * 8; ++x) {
            const bool white = (label.bytes()[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            const bool black = x < labelDots && page[y][x] < dither[y & 15][x & 15];
            ASSERT_EQ(white, !black) << "dot " << x << " of row " << y;
        }
    }
}
