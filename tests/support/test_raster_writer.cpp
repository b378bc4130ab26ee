// The raster writer must produce streams that the CUPS raster reader takes
// back field for field and bit for bit, and broken streams that it rejects.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster_writer.h"
#include "test_files.h"

namespace {

using clx_test::RasterPage;

// Each test gets its own empty file from mkstemp, which replaces the XXXXXX with a unique suffix.
// Only the path is kept: the descriptor is closed at once, and TearDown unlinks the file.
class RasterWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/clxraster.XXXXXX";
        int fd = mkstemp(templ);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = templ;
    }
    void TearDown() override { unlink(path_.c_str()); }

    // Writes the pages to path_ and reads them back through ReadRaster. EXPECT is used rather than
    // ASSERT because gtest's ASSERT macros only work in functions returning void. A failed write
    // still goes on to the read, which then reports its own error.
    std::vector<RasterPage> RoundTrip(const std::vector<RasterPage>& pages)
    {
        std::string error;
        EXPECT_TRUE(clx_test::WriteRaster(path_, pages, &error)) << error;
        std::vector<RasterPage> back;
        EXPECT_TRUE(clx_test::ReadRaster(clx_test::ReadFileBytes(path_), &back, &error)) << error;
        return back;
    }

    std::string path_;
};

// Pseudo-random bytes, so that a shifted or dropped row shows.
std::vector<uint8_t> Pattern(size_t size, unsigned seed)
{
    // Each byte is bits 16 to 23 of a running state that is multiplied and added to once per byte.
    // The seed only sets the starting state, so equal seeds and sizes give equal bytes.
    std::vector<uint8_t> bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// A zero in bytesPerLine, pageW or pageH leaves that value to the writer. The expect fields hold
// what the reader must give back for it.
struct HeaderCase {
    const char* name;
    unsigned width, height, bytesPerLine, resX, resY, pageW, pageH, copies;
    bool collate;
    unsigned expectRowBytes, expectPageW, expectPageH;
};

TEST_F(RasterWriterTest, HeaderAndPixelsSurviveTheRoundTrip)
{
    // Expected page sizes are the dots in points at 72 per inch: 812/203 × 72 = 288 and 1218/203 ×
    // 72 = 432. In the padded case, 16/203 × 72 ≈ 5.67 is expected as 6, so the derived size
    // rounds to nearest. The odd width's 13 dots need (13 + 7) / 8 = 2 bytes a row.
    const HeaderCase cases[] = {
        // 4 x 6 in label at 203 dpi: 812 dots are exactly 102 bytes.
        {"4x6 at 203", 812, 1218, 0, 203, 203, 0, 0, 0, false, 102, 288, 432},
        // A width that is no multiple of 8 rounds the row up.
        {"odd width", 13, 5, 0, 300, 300, 0, 0, 3, true, 2, 3, 1},
        // Rows padded beyond the width, as some drivers write them.
        {"padded rows", 16, 4, 4, 203, 203, 0, 0, 1, false, 4, 6, 1},
        // PageSize given independently of the dots; unequal resolutions.
        {"explicit page size", 64, 32, 0, 300, 600, 100, 50, 2, false, 8, 100, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage page;
        page.width = c.width;
        page.height = c.height;
        page.bytesPerLine = c.bytesPerLine;
        page.hwResX = c.resX;
        page.hwResY = c.resY;
        page.pageWidthPts = c.pageW;
        page.pageHeightPts = c.pageH;
        page.numCopies = c.copies;
        page.collate = c.collate;
        // The name is built from the expected points, for instance "w288h432", only to check that
        // the name travels unchanged.
        page.pageSizeName =
            "w" + std::to_string(c.expectPageW) + "h" + std::to_string(c.expectPageH);
        // Exactly one buffer of row bytes × height, seeded by the width so that each case gets
        // different bytes.
        page.data = Pattern(static_cast<size_t>(c.expectRowBytes) * c.height, c.width);

        std::vector<RasterPage> back = RoundTrip({page});
        ASSERT_EQ(back.size(), 1u);
        const RasterPage& r = back[0];
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.bytesPerLine, c.expectRowBytes);
        EXPECT_EQ(r.hwResX, c.resX);
        EXPECT_EQ(r.hwResY, c.resY);
        EXPECT_EQ(r.pageWidthPts, c.expectPageW);
        EXPECT_EQ(r.pageHeightPts, c.expectPageH);
        EXPECT_EQ(r.numCopies, c.copies);
        EXPECT_EQ(r.collate, c.collate);
        EXPECT_EQ(r.pageSizeName, page.pageSizeName);
        EXPECT_TRUE(r.data == page.data);
    }
}

TEST_F(RasterWriterTest, PagesKeepTheirOrderAndShortDataIsWhite)
{
    // 32 dots are 4 bytes a row, so 3 rows make 12 bytes; a set bit is black, so white is 0.
    RasterPage first = RasterPage::Label(32, 3, 72); // 4 bytes x 3 rows
    first.data = {0xFF};                             // rest of the page white
    RasterPage second = first;
    // The copy also carries first's one-byte data, yet its result starts with 0, so fillRow is
    // expected to take the place of data. Row r, byte i is r × 16 + i, so row 1 gives 16 to 19.
    second.fillRow = [](unsigned row, uint8_t* line, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            line[i] = static_cast<uint8_t>(row * 16 + i);
    };
    std::vector<RasterPage> back = RoundTrip({first, second});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].data, std::vector<uint8_t>({0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(back[1].data, std::vector<uint8_t>({0, 1, 2, 3, 16, 17, 18, 19, 32, 33, 34, 35}));
}

TEST_F(RasterWriterTest, DotsAreMostSignificantBitFirstAndSetForBlack)
{
    RasterPage page = RasterPage::Label(16, 2, 72); // 16 x 2 dots
    // Dot (0,0) is the top bit of byte 0, giving 0x80. Dot 9 of row 1 is bit 6 of the row's second
    // byte, giving 0x40 in byte 3. Dot 15 is set and then cleared, so it leaves byte 3 as 0x40.
    page.SetDot(0, 0);
    page.SetDot(9, 1);
    page.SetDot(15, 1);
    page.SetDot(15, 1, false);
    page.SetDot(16, 0); // outside: ignored
    std::vector<RasterPage> back = RoundTrip({page});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].data, std::vector<uint8_t>({0x80, 0x00, 0x00, 0x40}));
}

TEST_F(RasterWriterTest, BrokenStreamEndsInsideItsLastPage)
{
    // 144 dots are 18 bytes a row. Ending the second page after 3 rows leaves 54 bytes of it. The
    // reader fails but keeps what it read, and those bytes must equal the start of the page.
    RasterPage page = RasterPage::Label(144, 72, 203);
    page.data = Pattern(page.data.size(), 7);
    std::string error;
    ASSERT_TRUE(clx_test::WriteBrokenRaster(path_, {page, page}, 3, &error)) << error;

    std::vector<RasterPage> back;
    EXPECT_FALSE(clx_test::ReadRaster(clx_test::ReadFileBytes(path_), &back, &error));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].data == page.data);
    const size_t rowBytes = page.RowBytes();
    ASSERT_EQ(back[1].data.size(), 3 * rowBytes);
    EXPECT_TRUE(std::equal(back[1].data.begin(), back[1].data.end(), page.data.begin()));
}

TEST_F(RasterWriterTest, BrokenStreamNeedsRowsToLeaveOut)
{
    RasterPage page = RasterPage::Label(16, 4, 72);
    // Keeping all 4 rows of a 4-row page leaves nothing out, and an empty page list leaves no page
    // to break, so the writer refuses both.
    EXPECT_FALSE(clx_test::WriteBrokenRaster(path_, {page}, 4));
    EXPECT_FALSE(clx_test::WriteBrokenRaster(path_, {}, 0));
}

TEST_F(RasterWriterTest, NoPagesIsASyncWordAlone)
{
    std::vector<RasterPage> back = RoundTrip({});
    EXPECT_TRUE(back.empty());
    // With no pages, only the 4-byte sync word is written.
    EXPECT_EQ(clx_test::ReadFileBytes(path_).size(), 4u);
}

TEST_F(RasterWriterTest, ReaderRejectsTextThatIsNoRaster)
{
    std::vector<RasterPage> back;
    // A PDF header and empty input are both refused, and back stays empty.
    EXPECT_FALSE(clx_test::ReadRaster("%PDF-1.4\n", &back));
    EXPECT_FALSE(clx_test::ReadRaster("", &back));
    EXPECT_TRUE(back.empty());
}

} // namespace
