// Raster intake: pages written with the CUPS raster writer are spooled as
// inverted label bitmaps, cropped or padded only when larger than the
// printer takes, with copies and collation taken from the headers.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterjob.h"
#include "output.h"
#include "raster_writer.h"
#include "test_files.h"

#include <cups/raster.h>

namespace {

using clx_test::RasterPage;

// No custom size: the largest label is the largest stock, "Big".
const char* kPpdWithoutCustomSize =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"T.PPD\"\n"
    "*Manufacturer: \"T\"\n*Product: \"(T)\"\n*ModelName: \"T\"\n*NickName: \"T\"\n"
    "*ShortNickName: \"T\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
    "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
    "*TTRasterizer: Type42\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Big\n"
    "*PageSize Small/Small: \"<</PageSize[72 36]>>setpagedevice\"\n"
    "*PageSize Big/Big: \"<</PageSize[288 432]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: Big\n"
    "*PageRegion Small/Small: \"<</PageSize[72 36]>>setpagedevice\"\n"
    "*PageRegion Big/Big: \"<</PageSize[288 432]>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: Big\n*ImageableArea Small/Small: \"0 0 72 36\"\n"
    "*ImageableArea Big/Big: \"0 0 288 432\"\n"
    "*DefaultPaperDimension: Big\n*PaperDimension Small/Small: \"72 36\"\n"
    "*PaperDimension Big/Big: \"288 432\"\n";

class RasterSpool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/clx-spool-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        setenv("TMPDIR", dir_.c_str(), 1);
        ASSERT_EQ(LoadCupsLibrary(&ctx_.cups), 0);
    }

    void TearDown() override
    {
        ReleasePages();
        CleanupPageSpool(&spool_);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void UsePpd(const std::string& path) { ctx_.ppd = ctx_.cups.ppdOpenFile(path.c_str()); }

    void UsePpdText(const char* text)
    {
        const std::string path = dir_ + "/test.ppd";
        std::ofstream(path) << text;
        UsePpd(path);
        ASSERT_NE(ctx_.ppd, nullptr);
    }

    // The filter keeps its page table to the end of the process; a test
    // that spools many times hands each one back.
    void ReleasePages()
    {
        if (!spool_.pages)
            return;
        for (int i = 0; i < ctx_.cups.cupsArrayCount(spool_.pages); ++i)
            free(ctx_.cups.cupsArrayIndex(spool_.pages, i));
        using DeleteFn = void (*)(cups_array_t*);
        if (auto del = reinterpret_cast<DeleteFn>(dlsym(ctx_.cups.handle, "cupsArrayDelete")))
            del(spool_.pages);
        spool_.pages = nullptr;
    }

    int Spool(const std::vector<RasterPage>& pages, bool broken = false, unsigned rows = 0)
    {
        ReleasePages();
        CleanupPageSpool(&spool_);
        const std::string path = dir_ + "/in.ras";
        EXPECT_TRUE(broken ? clx_test::WriteBrokenRaster(path, pages, rows)
                           : clx_test::WriteRaster(path, pages));
        int fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        int result = SpoolRasterPages(&ctx_, fd, &spool_);
        close(fd);
        return result;
    }

    const PageRecord& Record(int i)
    {
        auto* record = static_cast<PageRecord*>(ctx_.cups.cupsArrayIndex(spool_.pages, i));
        EXPECT_NE(record, nullptr);
        return *record;
    }

    std::string Bitmap(int i)
    {
        const PageRecord& r = Record(i);
        std::string bytes(static_cast<size_t>(r.length), '\0');
        EXPECT_EQ(fseeko(spool_.readHandle, r.offset, SEEK_SET), 0);
        EXPECT_EQ(fread(&bytes[0], 1, bytes.size(), spool_.readHandle), bytes.size());
        return bytes;
    }

    std::string dir_;
    FilterContext ctx_;
    PageSpool spool_;
};

TEST_F(RasterSpool, LabelPageIsStoredInvertedWithItsSize)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    RasterPage page = RasterPage::Label(288, 432, 203);
    ASSERT_EQ(page.width, 812u);
    ASSERT_EQ(page.RowBytes(), 102u);
    page.SetDot(0, 0);
    page.SetDot(811, 1217);
    RasterPage white = RasterPage::Label(288, 432, 203);

    ASSERT_EQ(Spool({page, white}), 0);
    EXPECT_EQ(ctx_.devmode.dmPageCount, 2);
    EXPECT_FLOAT_EQ(ctx_.devmode.dmPaperWidth, 288);
    EXPECT_FLOAT_EQ(ctx_.devmode.dmPaperLength, 432);
    EXPECT_EQ(ctx_.devmode.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH),
              DM_PAPERWIDTH | DM_PAPERLENGTH);

    const PageRecord& r = Record(0);
    EXPECT_EQ(r.width, 812u);
    EXPECT_EQ(r.height, 1218u);
    EXPECT_EQ(r.length, 124236);
    std::string bitmap = Bitmap(0);
    EXPECT_EQ(static_cast<unsigned char>(bitmap[0]), 0x7F);      // the first dot prints
    EXPECT_EQ(static_cast<unsigned char>(bitmap[124235]), 0xEF); // dot 811: bit 3 of byte 101
    EXPECT_EQ(static_cast<unsigned char>(bitmap[50000]), 0xFF);
    EXPECT_EQ(Bitmap(1), std::string(124236, '\xFF'));
    EXPECT_EQ(Record(1).offset, 124236);
}

TEST_F(RasterSpool, RowEndsThatAreNotWholeBytesKeepTheRastersBitsInverted)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    RasterPage page;
    page.width = 13;
    page.height = 2;
    page.pageWidthPts = 5;
    page.pageHeightPts = 1;
    page.data = {0x80, 0x0F, 0x00, 0x01}; // row 0: dot 0 and the padding bits
    ASSERT_EQ(Spool({page}), 0);
    EXPECT_EQ(Record(0).width, 13u);
    EXPECT_EQ(Bitmap(0), std::string("\x7F\xF0\xFF\xFE", 4));
}

// A page larger than the largest label is cut to it on the side that is too
// large and keeps the other; the job log says so once, in the queue's unit.
TEST_F(RasterSpool, OversizePagesAreCutToTheLargestLabel)
{
    UsePpdText(kPpdWithoutCustomSize);
    struct Case {
        const char* name;
        unsigned widthPts, heightPts;
        float paperWidth, paperLength;
        uint32_t keptWidth, keptHeight;
        unsigned char lastByte; // of every row
        const char* warning;
    } cases[] = {
        // "Big", 288 x 432 points, is the largest label: 812 x 1218 dots at
        // 203 dpi. The raster is black to the end of its rows: past a cut on
        // the right the last byte is white, elsewhere it keeps the raster's
        // bits.
        {"wider: cut on the right", 300, 100, 288, 100, 812, 282, 0x0F,
         "WARNING: Page of 105.8 x 35.3 mm is wider than the widest label the printer takes: "
         "printed as 101.6 x 35.3 mm, cut on the right\n"},
        {"longer: cut at the bottom", 100, 500, 100, 432, 282, 1218, 0x00,
         "WARNING: Page of 35.3 x 176.4 mm is longer than the longest label the printer takes: "
         "printed as 35.3 x 152.4 mm, cut at the bottom\n"},
        {"both", 300, 500, 288, 432, 812, 1218, 0x0F,
         "WARNING: Page of 105.8 x 176.4 mm is larger than the largest label the printer "
         "takes: printed as 101.6 x 152.4 mm, cut on the right and at the bottom\n"},
        {"within the largest label: the page as it is", 200, 100, 200, 100, 564, 282, 0x00, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage page = RasterPage::Label(c.widthPts, c.heightPts, 203);
        page.fillRow = [](unsigned, uint8_t* line, size_t bytes) {
            std::memset(line, 0xFF, bytes);
        };
        std::memset(&ctx_.devmode, 0, sizeof ctx_.devmode);
        ctx_.devmode.dmMetric = 1;
        FILE* log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        FILE* previous = filter_log_set_stream(log);
        const int result = Spool({page, page});
        filter_log_set_stream(previous);
        std::rewind(log);
        std::string logged(4096, '\0');
        logged.resize(std::fread(&logged[0], 1, logged.size(), log));
        std::fclose(log);

        ASSERT_EQ(result, 0);
        EXPECT_EQ(logged, c.warning) << "one line for the two pages";
        EXPECT_FLOAT_EQ(ctx_.devmode.dmPaperWidth, c.paperWidth);
        EXPECT_FLOAT_EQ(ctx_.devmode.dmPaperLength, c.paperLength);
        const PageRecord& r = Record(0);
        EXPECT_EQ(r.width, c.keptWidth);
        EXPECT_EQ(r.height, c.keptHeight);
        const size_t rowBytes = (c.keptWidth + 7) / 8;
        const std::string bitmap = Bitmap(0);
        ASSERT_EQ(bitmap.size(), rowBytes * c.keptHeight);
        const std::string row = std::string(rowBytes - 1, '\x00') + static_cast<char>(c.lastByte);
        for (uint32_t y = 0; y < c.keptHeight; ++y)
            ASSERT_EQ(bitmap.substr(y * rowBytes, rowBytes), row) << "row " << y;
        CleanupPageSpool(&spool_);
    }
}

TEST_F(RasterSpool, CopiesAndCollationComeFromTheFirstHeaderWithCopies)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    auto page = [](unsigned copies, bool collate) {
        RasterPage p = RasterPage::Label(144, 72, 203);
        p.numCopies = copies;
        p.collate = collate;
        return p;
    };
    struct Case {
        const char* name;
        std::vector<RasterPage> pages;
        uint16_t copies, collate;
    } cases[] = {
        {"no header has copies: the last header's Collate",
         {page(0, false), page(0, false), page(0, true)},
         7,
         1},
        {"the first header with copies decides", {page(3, false), page(5, true)}, 3, 0},
        {"one page is never collated", {page(4, true)}, 4, 0},
        {"collated pages", {page(2, true), page(2, true), page(2, true)}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&ctx_.devmode, 0, sizeof ctx_.devmode);
        ctx_.devmode.dmCopies = 7;
        ASSERT_EQ(Spool(c.pages), 0);
        EXPECT_EQ(ctx_.devmode.dmCopies, c.copies);
        EXPECT_EQ(ctx_.devmode.dmCollate, c.collate);
        EXPECT_EQ(ctx_.devmode.dmPageCount, c.pages.size());
        CleanupPageSpool(&spool_);
    }
}

TEST_F(RasterSpool, HeaderFieldsOutsideTheirEnumAreReadAsNumbers)
{
    // Found by fuzzing: a Collate of 0xA0000 once made the intake load an
    // invalid enum value. It is a number like any other, cut to 16 bits.
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    RasterPage page = RasterPage::Label(144, 72, 203);
    page.collateRaw = 0xA0001;
    ASSERT_EQ(Spool({page, page}), 0);
    EXPECT_EQ(ctx_.devmode.dmCollate, 1);
}

TEST_F(RasterSpool, BrokenOrUnholdableRasterFails)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    RasterPage page = RasterPage::Label(144, 72, 203);
    EXPECT_EQ(Spool({page, page}, true, 5), 1);

    // Sizes no label needs and no memory holds: refused before allocating.
    RasterPage huge;
    huge.width = 40000;
    huge.height = 3000000;
    huge.pageWidthPts = 100;
    huge.pageHeightPts = 100;
    huge.fillRow = [](unsigned, uint8_t*, size_t) {};
    CleanupPageSpool(&spool_);
    EXPECT_EQ(Spool({huge}, true, 1), 1);
    EXPECT_EQ(ctx_.devmode.dmPageCount, 0);

    // Not a raster at all: no pages, and no failure.
    ReleasePages();
    CleanupPageSpool(&spool_);
    const std::string path = dir_ + "/junk";
    std::ofstream(path) << "%!PS-Adobe-3.0\n";
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(SpoolRasterPages(&ctx_, fd, &spool_), 0);
    close(fd);
    EXPECT_EQ(ctx_.devmode.dmPageCount, 0);
}

// A raster header is outside input: whatever it claims, a page never holds
// more dots than the queue's largest label (294.5 x 2880 points at 203 dpi,
// 830 x 8120 dots), and a resolution the PPD does not offer counts as the
// nearest one it does.
TEST_F(RasterSpool, PagesNeverExceedTheLargestLabel)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    struct Case {
        const char* name;
        unsigned width, height, resX, resY, pageWidthPts, pageHeightPts;
        uint32_t keptWidth, keptHeight;
    } cases[] = {
        // 432 points at 20000 dpi would be 120000 rows; at 203 dpi it is 1218.
        {"resolution the printer lacks", 812, 120000, 203, 20000, 300, 432, 812, 1218},
        {"more rows than any label", 812, 20000, 203, 203, 288, 72, 812, 8120},
        {"wider than any label", 2000, 10, 203, 203, 288, 72, 830, 10},
        // Rows longer than the intake's read buffer come in slices.
        {"rows of 75000 bytes", 600000, 3, 203, 203, 288, 72, 830, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage page;
        page.width = c.width;
        page.height = c.height;
        page.hwResX = c.resX;
        page.hwResY = c.resY;
        page.pageWidthPts = c.pageWidthPts;
        page.pageHeightPts = c.pageHeightPts;
        page.fillRow = [](unsigned, uint8_t* line, size_t bytes) { std::memset(line, 0, bytes); };
        std::memset(&ctx_.devmode, 0, sizeof ctx_.devmode);
        ASSERT_EQ(Spool({page}), 0);
        const PageRecord& r = Record(0);
        EXPECT_EQ(r.width, c.keptWidth);
        EXPECT_EQ(r.height, c.keptHeight);
        EXPECT_EQ(static_cast<uint64_t>(r.length), uint64_t{(c.keptWidth + 7) / 8} * c.keptHeight);
        CleanupPageSpool(&spool_);
    }
}

// The job's raster must be read completely: whatever follows the last page
// that is not a page fails the job.
TEST_F(RasterSpool, DataAfterTheLastPageFails)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    const RasterPage page = RasterPage::Label(144, 72, 203);
    const std::string path = dir_ + "/tail.ras";
    ASSERT_TRUE(clx_test::WriteRaster(path, {page, page}));
    const std::string good = clx_test::ReadFileBytes(path);
    const size_t secondHeader =
        4 + sizeof(cups_page_header2_t) + size_t{page.RowBytes()} * page.height;
    std::string refused = good;
    const uint32_t bytesPerLine = 1; // not the width of its rows
    std::memcpy(&refused[secondHeader + offsetof(cups_page_header2_t, cupsBytesPerLine)],
                &bytesPerLine, sizeof bytesPerLine);

    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"complete stream", good, 0},
        {"junk after the pages", good + std::string(50000, '\x5a'), 1},
        {"one stray byte", good + std::string(1, '\0'), 1},
        {"a header libcups refuses", refused, 1},
        {"sync word and junk", good.substr(0, 4) + std::string(3000, '\x11'), 1},
        {"sync word alone", good.substr(0, 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleasePages();
        CleanupPageSpool(&spool_);
        ASSERT_TRUE(clx_test::WriteFileBytes(path, c.bytes));
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(SpoolRasterPages(&ctx_, fd, &spool_), c.result);
        close(fd);
    }
}

// The spool file has no name once intake starts: nothing can leave it behind.
TEST_F(RasterSpool, SpoolFileHasNoName)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    ASSERT_EQ(Spool({RasterPage::Label(144, 72, 203)}), 0);
    struct stat st {};
    ASSERT_EQ(fstat(fileno(spool_.readHandle), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(system(("test -z \"$(ls -A '" + dir_ + "' | grep -v '^in.ras$')\"").c_str()), 0);
}

// A name the filter did not create is someone else's file: a failed
// creation must leave no name for the clean-up to remove.
TEST_F(RasterSpool, FailedSpoolCreationLeavesNoNameToRemove)
{
    UsePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    const std::string raster = dir_ + "/in.ras";
    ASSERT_TRUE(clx_test::WriteRaster(raster, {RasterPage::Label(144, 72, 203)}));
    setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
    const int fd = open(raster.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SpoolRasterPages(&ctx_, fd, &spool_), 1);
    close(fd);
    EXPECT_STREQ(spool_.fileName, "");
    setenv("TMPDIR", dir_.c_str(), 1);
}

} // namespace
