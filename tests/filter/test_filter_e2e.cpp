// The label filter end to end: jobs printed with lp through a private CUPS
// scheduler reach the file device as CLX, and the filter run by hand against
// the same scheduler shows its failure behaviour.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cups/raster.h>

#include "clx_stream.h"
#include "cupsd_harness.h"
#include "pdf_writer.h"
#include "raster_writer.h"
#include "test_files.h"

namespace {

using clx_test::ClxCommand;
using clx_test::CommandTexts;
using clx_test::ParseClx;
using clx_test::PrivateCupsd;
using clx_test::RasterPage;
using clx_test::ReadFileBytes;
using clx_test::WriteFileBytes;

const std::string kFilter = CLX_FILTER_PATH;
const std::string kPpd203 = CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd";
const std::string kPpd300 = CLX_PPD_SOURCE_DIR "/corvan-clx300.ppd";

std::string Base64(const std::string& bytes)
{
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            out += alphabet[(bits >> (count - 6)) & 63];
            count -= 6;
        }
    }
    if (count > 0)
        out += alphabet[(bits << (6 - count)) & 63];
    return out;
}

// A start-of-job command long enough to need two stored chunks, with a zero
// byte and control bytes that must reach the printer untouched.
const std::string kStartJob = std::string("SET COUNTER @0 +1\r\n") + '\0' +
                              "\x1b!R\r\nDOWNLOAD \"LABEL.BAS\",12,\x01\x02\r\nEOP\r\n";
const std::string kEndLabel = std::string("\x1b!C", 3);

// The 203 dpi PPD with stored settings as the settings utility appends them.
std::string StoredSettingsPpd()
{
    std::string ppd = ReadFileBytes(kPpd203);
    const std::string b64 = Base64(kStartJob);
    EXPECT_GT(b64.size(), 60u) << "the command must need two chunks";
    ppd += "*CorvanAttrData Options: Orientation=1\n";
    ppd += "*CorvanAttrData Options: MarkHeight=14.40000\n";
    ppd += "*CorvanAttrData Options: FeedOffset=7.20000\n";
    ppd += "*CorvanAttrData Options: AdjustHoriaontal=36.00000\n";
    ppd += "*CorvanAttrData Options: NoValueHere\n";
    ppd += "*CorvanAttrData Options: sides=two-sided-long-edge\n";
    ppd += "*CorvanAttrData Options: LenStartJob=" + std::to_string(kStartJob.size()) + "\n";
    ppd += "*CorvanAttrData Options: LenEndLabel=3\n";
    ppd += "*CorvanAttrData StartJob0:key=" + b64.substr(0, 60) + "\n";
    ppd += "*CorvanAttrData StartJob1:key=" + b64.substr(60) + "\n";
    ppd += "*CorvanAttrData EndLabel0:key=" + Base64(kEndLabel) + "\n";
    return ppd;
}

// A page whose first row carries its number in black dots, so that the
// order of labels can be read back from the bitmaps.
RasterPage NumberedPage(unsigned widthPts, unsigned heightPts, unsigned dpi, unsigned number)
{
    RasterPage page = RasterPage::Label(widthPts, heightPts, dpi);
    for (unsigned i = 0; i < number; ++i)
        page.SetDot(i * 2, 0);
    page.SetDot(page.width - 1, page.height - 1);
    return page;
}

// How many labels' worth of number dots a bitmap's first row shows.
unsigned PageNumberOf(const ClxCommand& bitmap)
{
    unsigned n = 0;
    for (int x = 0; x < bitmap.rowBytes * 8; x += 2) {
        unsigned char byte = static_cast<unsigned char>(bitmap.bitmap[x / 8]);
        if (byte & (0x80 >> (x % 8)))
            break; // white: the count ended
        ++n;
    }
    return n;
}

// The numbers of the labels in the order they were sent; every label's
// bitmap must be followed by `print`.
std::vector<unsigned> LabelOrder(const std::string& clx, const std::string& print)
{
    std::vector<ClxCommand> commands;
    EXPECT_TRUE(ParseClx(clx, &commands));
    std::vector<unsigned> order;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].text.rfind("BITMAP", 0) != 0)
            continue;
        order.push_back(PageNumberOf(commands[i]));
        EXPECT_TRUE(i + 1 < commands.size() && commands[i + 1].text == print)
            << "label " << order.size();
    }
    return order;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class FilterEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        cupsd_ = PrivateCupsd::Start({kFilter}, &error).release();
        ASSERT_NE(cupsd_, nullptr) << error;
        const std::string stored = cupsd_->dir() + "/stored-settings.ppd";
        WriteFileBytes(stored, StoredSettingsPpd());
        ASSERT_TRUE(cupsd_->AddQueue("clx203", kPpd203, &device203_)) << cupsd_->LastError();
        ASSERT_TRUE(cupsd_->AddQueue("clx300", kPpd300, &device300_)) << cupsd_->LastError();
        ASSERT_TRUE(cupsd_->AddQueue("stored", stored, &deviceStored_)) << cupsd_->LastError();
    }

    static void TearDownTestSuite()
    {
        delete cupsd_;
        cupsd_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(cupsd_, nullptr);
        char pattern[] = "/tmp/clx-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        chmod(scratch_.c_str(), 0755);
    }

    void TearDown() override
    {
        std::vector<std::string> args = {"rm", "-rf", scratch_};
        std::string out, err;
        cupsd_->Run(args, &out, &err);
    }

    std::string Scratch(const std::string& name) const { return scratch_ + "/" + name; }

    // Prints through the scheduler and returns what reached the device.
    std::string PrintJob(const std::string& queue, const std::string& device,
                         const std::string& file, const std::vector<std::string>& lpArgs)
    {
        int job = cupsd_->Print(queue, file, lpArgs);
        EXPECT_GT(job, 0) << cupsd_->LastError();
        if (job <= 0)
            return std::string();
        EXPECT_EQ(cupsd_->WaitJob(job, 120), "completed") << cupsd_->JobLog(job);
        lastJobLog_ = cupsd_->JobLog(job);
        return cupsd_->ReadFile(device);
    }

    // Runs the filter by hand, the way the scheduler would start it.
    // `inChild` runs in the filter's process just before it starts.
    RunResult RunFilterDirect(const std::vector<std::string>& args, const std::string& printer,
                              const std::string& stdinPath = "/dev/null",
                              const std::string& stdoutPath = "",
                              const std::function<void()>& inChild = {})
    {
        RunResult result;
        const std::string outPath = stdoutPath.empty() ? Scratch("filter.out") : stdoutPath;
        const std::string errPath = Scratch("filter.err");
        spoolDir_ = Scratch("tmp");
        mkdir(spoolDir_.c_str(), 0700);

        std::vector<std::pair<std::string, std::string>> set = {{"TMPDIR", spoolDir_}};
        if (!printer.empty())
            set.emplace_back("PRINTER", printer);
        const std::vector<std::string> env = cupsd_->Env(set);
        pid_t pid = fork();
        if (pid == 0) {
            if (printer.empty())
                unsetenv("PRINTER");
            int in = open(stdinPath.c_str(), O_RDONLY);
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (inChild)
                inChild();
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (const std::string& e : env) {
                if (printer.empty() && e.rfind("PRINTER=", 0) == 0)
                    continue;
                envp.push_back(const_cast<char*>(e.c_str()));
            }
            envp.push_back(nullptr);
            execve(kFilter.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A device such as /dev/full would read forever.
        if (stdoutPath.empty())
            result.out = ReadFileBytes(outPath);
        result.err = ReadFileBytes(errPath);
        return result;
    }

    // Files the filter left in its temporary directory.
    std::vector<std::string> SpoolLeftovers() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(spoolDir_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                    names.push_back(entry->d_name);
            }
            closedir(dir);
        }
        return names;
    }

    static PrivateCupsd* cupsd_;
    static std::string device203_, device300_, deviceStored_;
    std::string scratch_;
    std::string spoolDir_;
    std::string lastJobLog_;
};

PrivateCupsd* FilterEndToEnd::cupsd_ = nullptr;
std::string FilterEndToEnd::device203_;
std::string FilterEndToEnd::device300_;
std::string FilterEndToEnd::deviceStored_;

const std::vector<std::string> kDefaultSetup203 = {
    "SIZE 4.000,6.000",       "GAP 0.120,0.000", "SPEED 4", "DENSITY 8",    "DIRECTION 1,0",
    "REFERENCE 0,0",          "OFFSET 0.000",    "SHIFT 0", "SET PEEL OFF", "SET CUTTER OFF",
    "SET PARTIAL_CUTTER OFF", "SET TEAR ON",
};

TEST_F(FilterEndToEnd, RasterJobReachesTheDeviceAsClxWithOneBitmapPerLabel)
{
    const std::string raster = Scratch("two.ras");
    std::vector<RasterPage> pages = {NumberedPage(288, 432, 203, 1),
                                     NumberedPage(288, 432, 203, 2)};
    ASSERT_TRUE(clx_test::WriteRaster(raster, pages));

    const std::string clx = PrintJob("clx203", device203_, raster, {});
    std::vector<ClxCommand> commands;
    ASSERT_TRUE(ParseClx(clx, &commands)) << "the stream ends inside a command";

    std::vector<std::string> expected = kDefaultSetup203;
    for (int label = 0; label < 2; ++label) {
        expected.push_back("CLS");
        expected.push_back("BITMAP 0,0,102,1218,1,");
        expected.push_back("PRINT 1,1");
    }
    EXPECT_EQ(CommandTexts(commands), expected);

    // The bitmap is the raster with every bit inverted: set bits are white.
    for (int label = 0; label < 2; ++label) {
        const ClxCommand& bitmap = commands[kDefaultSetup203.size() + 3 * label + 1];
        ASSERT_EQ(bitmap.bitmap.size(), 102u * 1218u);
        for (unsigned row : {0u, 1u, 600u, 1217u}) {
            std::vector<uint8_t> raw = pages[label].Row(row);
            for (size_t i = 0; i < 102; ++i)
                ASSERT_EQ(static_cast<uint8_t>(bitmap.bitmap[row * 102 + i]),
                          static_cast<uint8_t>(~raw[i]))
                    << "label " << label << " row " << row << " byte " << i;
        }
        EXPECT_EQ(PageNumberOf(bitmap), static_cast<unsigned>(label + 1));
    }
    EXPECT_NE(lastJobLog_.find("PAGE: 2 1"), std::string::npos) << lastJobLog_;
}

TEST_F(FilterEndToEnd, PdfJobIsRasterisedToOneBitLabels)
{
    // Two 4 x 6 inch pages, each with a black bar across its top.
    const std::string bar = "0 g\n20 380 248 40 re f\n";
    const std::string pdf = clx_test::MakePdf({{288, 432, bar}, {288, 432, bar}});
    const std::string path = Scratch("label.pdf");
    WriteFileBytes(path, pdf);

    const std::string clx = PrintJob("clx203", device203_, path, {});
    std::vector<ClxCommand> commands;
    ASSERT_TRUE(ParseClx(clx, &commands)) << lastJobLog_;
    ASSERT_GE(commands.size(), kDefaultSetup203.size());
    std::vector<std::string> texts = CommandTexts(commands);
    texts.resize(kDefaultSetup203.size());
    EXPECT_EQ(texts, kDefaultSetup203);

    int bitmaps = 0;
    for (const ClxCommand& c : commands) {
        if (c.text.rfind("BITMAP", 0) != 0)
            continue;
        ++bitmaps;
        EXPECT_EQ(c.text, "BITMAP 0,0,102,1218,1,");
        // The bar prints (clear bits) and the rest of the label stays white.
        size_t black = 0, white = 0;
        for (char byte : c.bitmap) {
            black += static_cast<unsigned char>(byte) == 0x00;
            white += static_cast<unsigned char>(byte) == 0xFF;
        }
        EXPECT_GT(black, 102u * 50);
        EXPECT_GT(white, c.bitmap.size() / 2);
        // The bar sits near the top of the label.
        EXPECT_EQ(static_cast<unsigned char>(c.bitmap[102 * 60 + 51]), 0x00);
        EXPECT_EQ(static_cast<unsigned char>(c.bitmap[102 * 1100 + 51]), 0xFF);
    }
    EXPECT_EQ(bitmaps, 2);
}

// A page larger than any label the printer takes is cut to the largest
// label along the side that is too large and keeps its other side; a page
// whose size cannot be read is printed on the first stock. Each says so in
// the job log.
TEST_F(FilterEndToEnd, OversizePagesAreCutToTheLargestLabelAndLogged)
{
    // The 203 dpi model's largest label is 294.5 x 2880 points: 830 x 8120
    // dots, 104 bytes a row.
    struct Case {
        const char* media;
        unsigned widthPts, heightPts;
        const char* size;
        const char* bitmap;
        const char* warning;
    } cases[] = {
        {"Custom.4.25x3in", 306, 216, "SIZE 4.090,3.000", "BITMAP 0,0,104,609,1,",
         "Page of 4.25 x 3.00 in is wider than the widest label the printer takes: printed as "
         "4.09 x 3.00 in, cut on the right"},
        {"Custom.4.2x1in", 302, 72, "SIZE 4.090,1.000", "BITMAP 0,0,104,203,1,",
         "Page of 4.19 x 1.00 in is wider than the widest label the printer takes: printed as "
         "4.09 x 1.00 in, cut on the right"},
        {"Custom.4.25x6in", 306, 432, "SIZE 4.090,6.000", "BITMAP 0,0,104,1218,1,",
         "Page of 4.25 x 6.00 in is wider than the widest label the printer takes: printed as "
         "4.09 x 6.00 in, cut on the right"},
        {"Custom.4x41in", 288, 2952, "SIZE 4.000,40.000", "BITMAP 0,0,102,8120,1,",
         "Page of 4.00 x 41.00 in is longer than the longest label the printer takes: printed "
         "as 4.00 x 40.00 in, cut at the bottom"},
        {"Custom.4.25x41in", 306, 2952, "SIZE 4.090,40.000", "BITMAP 0,0,104,8120,1,",
         "Page of 4.25 x 41.00 in is larger than the largest label the printer takes: printed "
         "as 4.09 x 40.00 in, cut on the right and at the bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        // Black bars along the page's top and right edges show where it was cut.
        const std::string w = std::to_string(c.widthPts), h = std::to_string(c.heightPts);
        const std::string bars = "0 g\n0 " + std::to_string(c.heightPts - 16) + " " + w +
                                 " 16 re f\n" + std::to_string(c.widthPts - 16) + " 0 16 " + h +
                                 " re f\n";
        const std::string path = Scratch("oversize.pdf");
        // Two pages: the job log warns once.
        WriteFileBytes(path, clx_test::MakePdf({{c.widthPts, c.heightPts, bars},
                                                {c.widthPts, c.heightPts, bars}}));
        const std::string clx =
            PrintJob("clx203", device203_, path, {"-o", std::string("media=") + c.media});
        std::vector<ClxCommand> commands;
        ASSERT_TRUE(ParseClx(clx, &commands)) << lastJobLog_;
        const std::vector<std::string> texts = CommandTexts(commands);
        ASSERT_EQ(texts.size(), kDefaultSetup203.size() + 6) << lastJobLog_;
        EXPECT_EQ(texts.front(), c.size);
        EXPECT_EQ(texts[kDefaultSetup203.size() + 1], c.bitmap);
        EXPECT_EQ(texts[kDefaultSetup203.size() + 4], c.bitmap);

        const ClxCommand& bitmap = commands[kDefaultSetup203.size() + 1];
        const size_t rowBytes = static_cast<size_t>(bitmap.rowBytes);
        ASSERT_EQ(bitmap.bitmap.size(), rowBytes * static_cast<size_t>(bitmap.rows));
        // Every row keeps its left part; the dots of the last byte that lie
        // past the cut stay white.
        for (size_t row = 0; rowBytes == 104 && row < static_cast<size_t>(bitmap.rows); ++row)
            ASSERT_EQ(static_cast<unsigned char>(bitmap.bitmap[row * 104 + 103]) & 0x03, 0x03)
                << "row " << row;
        // cups-filters turns a landscape page that is too wide for the
        // printer but fits it turned, so only portrait pages reach the filter
        // as drawn: their top bar prints and the right bar reaches the cut.
        if (c.heightPts > c.widthPts) {
            EXPECT_EQ(static_cast<unsigned char>(bitmap.bitmap[rowBytes * 10 + 20]), 0x00);
            const size_t mid = rowBytes * static_cast<size_t>(bitmap.rows / 2);
            EXPECT_EQ(static_cast<unsigned char>(bitmap.bitmap[mid + rowBytes - 1]),
                      rowBytes == 104 ? 0x03 : 0x0F);
        }

        // One warning line for the job, at the scheduler's warning level.
        std::istringstream log(lastJobLog_);
        std::vector<std::string> warnings;
        for (std::string entry; std::getline(log, entry);) {
            if (entry.find("Page of") != std::string::npos && entry.rfind("D ", 0) != 0)
                warnings.push_back(entry);
        }
        ASSERT_EQ(warnings.size(), 1u) << lastJobLog_;
        EXPECT_EQ(warnings[0].rfind("W [", 0), 0u) << warnings[0];
        const std::string text = "] " + std::string(c.warning);
        EXPECT_EQ(
            warnings[0].substr(warnings[0].size() - std::min(warnings[0].size(), text.size())),
            text);
    }

    // A raster page whose header gives no page size takes the first stock,
    // 4 x 6 in: the 2 x 1 in raster keeps its rows' width and gains white
    // rows to the stock's length.
    const std::string raster = Scratch("nosize.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, {NumberedPage(144, 72, 203, 1)}));
    std::string bytes = ReadFileBytes(raster);
    const uint32_t noSize[2] = {0, 0};
    std::memcpy(&bytes[4 + offsetof(cups_page_header2_t, PageSize)], noSize, sizeof noSize);
    WriteFileBytes(raster, bytes);
    const std::string clx = PrintJob("clx203", device203_, raster, {});
    std::vector<ClxCommand> commands;
    ASSERT_TRUE(ParseClx(clx, &commands));
    std::vector<std::string> expected = kDefaultSetup203;
    expected.insert(expected.end(), {"CLS", "BITMAP 0,0,51,1218,1,", "PRINT 1,1"});
    EXPECT_EQ(CommandTexts(commands), expected);
    EXPECT_NE(lastJobLog_.find("] Page size cannot be read (0 x 0 points): printed on the first "
                               "label stock, 4.00 x 6.00 in\n"),
              std::string::npos)
        << lastJobLog_;
}

TEST_F(FilterEndToEnd, ThreeHundredDpiModelSendsItsOwnResolutionAndDefaults)
{
    const std::string raster = Scratch("300.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, {NumberedPage(288, 216, 300, 1)}));
    const std::string clx = PrintJob("clx300", device300_, raster, {"-o", "AdjustVertical=7.2"});
    std::vector<ClxCommand> commands;
    ASSERT_TRUE(ParseClx(clx, &commands));
    const std::vector<std::string> expected = {
        "SIZE 4.000,3.000",
        "GAP 0.120,0.000",
        "SPEED 3",
        "DENSITY 8",
        "DIRECTION 1,0",
        "REFERENCE 0,30",
        "OFFSET 0.000",
        "SHIFT 0",
        "SET PEEL OFF",
        "SET CUTTER OFF",
        "SET PARTIAL_CUTTER OFF",
        "SET TEAR ON",
        "CLS",
        "BITMAP 0,0,150,900,1,",
        "PRINT 1,1",
    };
    EXPECT_EQ(CommandTexts(commands), expected);
}

TEST_F(FilterEndToEnd, StoredSettingsApplyAndJobOptionsWinOverThem)
{
    const std::string raster = Scratch("one.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, {NumberedPage(288, 432, 203, 1)}));

    struct Case {
        const char* name;
        std::vector<std::string> lpArgs;
        const char* gap;
        const char* density;
        const char* offset;
    } cases[] = {
        {"stored values", {}, "GAP 0.200,0.000", "DENSITY 8", "OFFSET 0.100"},
        {"job options win",
         {"-o", "MarkHeight=28.8", "-o", "Darkness=12", "-o", "FeedOffset=-14.4"},
         "GAP 0.400,0.000",
         "DENSITY 12",
         "OFFSET -0.200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clx = PrintJob("stored", deviceStored_, raster, c.lpArgs);
        // The stored start-of-job bytes come first, raw, before any CLX.
        ASSERT_EQ(clx.compare(0, kStartJob.size(), kStartJob), 0) << clx.substr(0, 80);
        const std::string rest = clx.substr(kStartJob.size());

        // Every label ends with the stored end-of-label bytes.
        const std::string tail = "PRINT 1,1\r\n" + kEndLabel;
        ASSERT_GE(rest.size(), tail.size());
        EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);

        std::vector<ClxCommand> commands;
        ASSERT_TRUE(ParseClx(rest.substr(0, rest.size() - kEndLabel.size()), &commands));
        const std::vector<std::string> expected = {
            "SIZE 4.000,6.000",
            c.gap,
            "SPEED 4",
            c.density,
            "DIRECTION 1,0",
            "REFERENCE 102,0",
            c.offset,
            "SHIFT 0",
            "SET PEEL OFF",
            "SET CUTTER OFF",
            "SET PARTIAL_CUTTER OFF",
            "SET TEAR ON",
            "CLS",
            "BITMAP 0,0,102,1218,1,",
            "PRINT 1,1",
        };
        EXPECT_EQ(CommandTexts(commands), expected);
    }
}

TEST_F(FilterEndToEnd, CopiesAreCollatedOrCountedByThePrinter)
{
    // Uncollated: each label once, the printer prints the copies.
    {
        const std::string raster = Scratch("uncollated.ras");
        ASSERT_TRUE(clx_test::WriteRaster(raster, {NumberedPage(144, 72, 203, 1),
                                                   NumberedPage(144, 72, 203, 2),
                                                   NumberedPage(144, 72, 203, 3)}));
        const std::string clx = PrintJob("clx203", device203_, raster, {"-n", "2"});
        EXPECT_EQ(LabelOrder(clx, "PRINT 1,2"), (std::vector<unsigned>{1, 2, 3}));
    }
    // Collated (asked for in the raster): the whole run twice, one copy each.
    {
        std::vector<RasterPage> pages;
        for (unsigned n = 1; n <= 3; ++n) {
            pages.push_back(NumberedPage(144, 72, 203, n));
            pages.back().numCopies = 2;
            pages.back().collate = true;
        }
        const std::string raster = Scratch("collated.ras");
        ASSERT_TRUE(clx_test::WriteRaster(raster, pages));
        const std::string clx = PrintJob("clx203", device203_, raster, {});
        EXPECT_EQ(LabelOrder(clx, "PRINT 1,1"), (std::vector<unsigned>{1, 2, 3, 1, 2, 3}));
    }
}

TEST_F(FilterEndToEnd, FailuresSendNothingOrOnlyTheJobFrame)
{
    const std::string good = Scratch("good.ras");
    const std::string broken = Scratch("broken.ras");
    const std::string empty = Scratch("empty.ras");
    const std::string huge = Scratch("huge.ras");
    ASSERT_TRUE(clx_test::WriteRaster(good, {NumberedPage(144, 72, 203, 1)}));
    ASSERT_TRUE(clx_test::WriteBrokenRaster(
        broken, {NumberedPage(144, 72, 203, 1), NumberedPage(144, 72, 203, 2)}, 10));
    WriteFileBytes(empty, "");
    // A header asking for a page far beyond any label: 40000 x 2000000 dots.
    RasterPage giant;
    giant.width = 40000;
    giant.height = 2000000;
    giant.pageWidthPts = 200;
    giant.pageHeightPts = 200;
    giant.fillRow = [](unsigned, uint8_t*, size_t) {};
    ASSERT_TRUE(clx_test::WriteBrokenRaster(huge, {giant}, 2));
    // A good page followed by junk, or by a header libcups refuses.
    const std::string junkTail = Scratch("junktail.ras");
    ASSERT_TRUE(clx_test::WriteRaster(junkTail, {NumberedPage(144, 72, 203, 1)}));
    WriteFileBytes(junkTail, ReadFileBytes(junkTail) + std::string(50000, '\x5a'));
    const std::string badHeader = Scratch("badheader.ras");
    ASSERT_TRUE(clx_test::WriteRaster(
        badHeader, {NumberedPage(144, 72, 203, 1), NumberedPage(144, 72, 203, 2)}));
    {
        std::string bytes = ReadFileBytes(badHeader);
        const RasterPage first = NumberedPage(144, 72, 203, 1);
        const size_t second =
            4 + sizeof(cups_page_header2_t) + size_t{first.RowBytes()} * first.height;
        const uint32_t bytesPerLine = 1; // not the width of its rows
        std::memcpy(&bytes[second + offsetof(cups_page_header2_t, cupsBytesPerLine)], &bytesPerLine,
                    sizeof bytesPerLine);
        WriteFileBytes(badHeader, bytes);
    }

    const std::vector<std::string> args6 = {"rastertobarcodeclx", "1", "user", "title", "1", ""};
    auto with = [&](std::vector<std::string> a, const std::string& extra) {
        a.push_back(extra);
        return a;
    };

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string printer;
        std::string stdinPath;
        int status;
        const char* err; // must appear on standard error
        bool anyOutput;  // anything at all on standard output
    } cases[] = {
        {"five arguments",
         {"rastertobarcodeclx", "1", "u", "t", "1"},
         "clx203",
         good,
         1,
         "ERROR: rastertoepson job-id user title copies options [file]\n",
         false},
        {"missing raster file", with(args6, Scratch("nope.ras")), "clx203", good, 1,
         "ERROR: Unable to open raster file - : No such file or directory\n", false},
        {"no PRINTER", args6, "", good, 1, "ERROR: no printer name\n", false},
        {"queue without PPD", args6, "no-such-queue", good, 1, "ERROR: ERROR in InitCupsOptions\n",
         false},
        {"raster breaks off inside a page", args6, "clx203", broken, 1,
         "ERROR: Raster Data Error.\n", false},
        {"raster header too large to hold", with(args6, huge), "clx203", good, 1,
         "ERROR: Raster Data Error.\n", false},
        {"good page then junk", with(args6, junkTail), "clx203", good, 1,
         "ERROR: Raster Data Error.\n", false},
        {"good page then a refused header", with(args6, badHeader), "clx203", good, 1,
         "ERROR: Raster Data Error.\n", false},
        {"empty raster", args6, "clx203", empty, 1, "### End rastertobarcodeclx ###", true},
        {"good job", with(args6, good), "clx203", "/dev/null", 0, "PAGE: 1 1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunFilterDirect(c.args, c.printer, c.stdinPath);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(!r.out.empty(), c.anyOutput) << r.out.substr(0, 200);
        EXPECT_TRUE(SpoolLeftovers().empty()) << "spool file left behind";
    }

    // An empty raster still frames the job, with no label in it.
    RunResult r = RunFilterDirect(args6, "clx203", empty);
    std::vector<ClxCommand> commands;
    ASSERT_TRUE(ParseClx(r.out, &commands));
    EXPECT_EQ(CommandTexts(commands), kDefaultSetup203);
}

TEST_F(FilterEndToEnd, FailedWriteToThePrinterFailsTheJob)
{
    const std::string good = Scratch("good.ras");
    ASSERT_TRUE(clx_test::WriteRaster(good, {NumberedPage(144, 72, 203, 1)}));
    RunResult r = RunFilterDirect({"rastertobarcodeclx", "1", "u", "t", "1", "", good}, "clx203",
                                  "/dev/null", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: Unable to send the job to the printer\n"), std::string::npos)
        << r.err;
    // No label reached the printer, so none is counted.
    EXPECT_EQ(r.err.find("PAGE:"), std::string::npos) << r.err;
}

// A spool that cannot take the job fails it: nothing is sent, an error is
// logged, and no spool file stays behind.
TEST_F(FilterEndToEnd, SpoolWriteFailuresFailTheJob)
{
    std::vector<RasterPage> pages;
    for (unsigned n = 1; n <= 20; ++n)
        pages.push_back(NumberedPage(288, 432, 203, n)); // 812 x 1218 dots, 124 KB each
    const std::string raster = Scratch("twenty.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, pages));
    const std::string spoolDir = Scratch("tmp");

    struct Case {
        const char* name;
        std::function<void()> inChild;
        bool needsRoot;
    } cases[] = {
        {"file size limit of 1 MB",
         [] {
             const struct rlimit limit = {1 << 20, 1 << 20};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         false},
        // The filter's own mount namespace: the tmpfs goes away with it.
        {"spool directory on a full 1 MB file system",
         [spoolDir] {
             if (unshare(CLONE_NEWNS) != 0 ||
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount("tmpfs", spoolDir.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
                 _exit(99);
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "skipped (needs root): " << c.name << "\n";
            continue;
        }
        const RunResult r = RunFilterDirect({"rastertobarcodeclx", "1", "u", "t", "1", "", raster},
                                            "clx203", "/dev/null", "", c.inChild);
        if (r.status == 99) {
            std::cout << "skipped (no private mount): " << c.name << "\n";
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("PAGE:"), std::string::npos);
        EXPECT_TRUE(SpoolLeftovers().empty()) << "spool file left behind";
    }
}

// Page counts past 16 bits: every label is sent, collation holds, and the
// job succeeds. Copies past 16 bits never become PRINT 1,0.
TEST_F(FilterEndToEnd, CountsPastSixteenBits)
{
    // 65536 tiny pages whose one row carries the page number in 24 bits.
    constexpr unsigned kPages = 65536;
    std::vector<RasterPage> pages(kPages);
    for (unsigned n = 0; n < kPages; ++n) {
        RasterPage& page = pages[n];
        page.width = 24;
        page.height = 1;
        page.pageWidthPts = page.pageHeightPts = 72;
        page.numCopies = 2;
        page.collate = true;
        page.data = {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n)};
    }
    const std::string raster = Scratch("many.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, pages));
    pages.clear();

    RunResult r = RunFilterDirect({"rastertobarcodeclx", "1", "u", "t", "1", "", raster}, "clx203");
    EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 500 ? r.err.size() - 500 : 0);
    std::vector<ClxCommand> commands;
    ASSERT_TRUE(ParseClx(r.out, &commands));
    std::vector<unsigned> order;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].text.rfind("BITMAP", 0) != 0 || commands[i].bitmap.size() != 3)
            continue;
        const auto byte = [&](int k) {
            return static_cast<unsigned>(static_cast<unsigned char>(~commands[i].bitmap[k]));
        };
        order.push_back(byte(0) << 16 | byte(1) << 8 | byte(2));
        ASSERT_TRUE(i + 1 < commands.size() && commands[i + 1].text == "PRINT 1,1") << i;
    }
    ASSERT_EQ(order.size(), 2 * kPages);
    for (unsigned k = 0; k < 2 * kPages; ++k)
        ASSERT_EQ(order[k], k % kPages) << "label " << k;
    EXPECT_NE(r.err.find("PAGE: 131072 1\n"), std::string::npos);

    // Copies beyond what 16 bits hold, from the raster or from the job.
    const std::string one = Scratch("one.ras");
    RasterPage page = NumberedPage(144, 72, 203, 1);
    page.numCopies = 65536;
    ASSERT_TRUE(clx_test::WriteRaster(one, {page}));
    const std::string plain = Scratch("plain.ras");
    ASSERT_TRUE(clx_test::WriteRaster(plain, {NumberedPage(144, 72, 203, 1)}));
    struct Case {
        const char* name;
        std::string copies;
        std::string raster;
    } cases[] = {
        {"NumCopies 65536 in the raster", "1", one},
        {"65536 copies asked by the job", "65536", plain},
        {"70000 copies asked by the job", "70000", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r = RunFilterDirect({"rastertobarcodeclx", "1", "u", "t", c.copies, "", c.raster},
                            "clx203");
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(ParseClx(r.out, &commands));
        EXPECT_EQ(LabelOrder(r.out, "PRINT 1,65535"), std::vector<unsigned>{1});
    }
}

// Starts the filter on the 7-argument form with standard input and output
// on the given descriptors; returns its process id.
pid_t StartFilter(const std::vector<std::string>& env, const std::vector<std::string>& args, int in,
                  int out, const std::string& errPath)
{
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(kFilter.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

TEST_F(FilterEndToEnd, CancelFinishesTheLabelInProgressAndRemovesTheSpool)
{
    std::vector<RasterPage> pages;
    for (unsigned n = 1; n <= 60; ++n)
        pages.push_back(NumberedPage(288, 432, 203, n % 20 + 1));
    const std::string raster = Scratch("many.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, pages));

    spoolDir_ = Scratch("tmp");
    mkdir(spoolDir_.c_str(), 0700);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const std::vector<std::string> env =
        cupsd_->Env({{"TMPDIR", spoolDir_}, {"PRINTER", "clx203"}});
    const pid_t pid = StartFilter(env, {"rastertobarcodeclx", "1", "u", "t", "1", "", raster}, 0,
                                  pipeFds[1], Scratch("cancel.err"));
    close(pipeFds[1]);

    // Read well into the labels, then cancel while the filter is blocked
    // in the middle of a bitmap (the pipe is full).
    std::string received;
    char buf[4096];
    while (received.size() < 300000) {
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        received.append(buf, static_cast<size_t>(n));
    }
    kill(pid, SIGTERM);
    received += clx_test::ReadFd(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    std::vector<ClxCommand> commands;
    EXPECT_TRUE(ParseClx(received, &commands)) << "the printer was left inside a command";
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().text, "PRINT 1,1");
    int labels = 0;
    for (const ClxCommand& c : commands)
        labels += c.text.rfind("BITMAP", 0) == 0;
    EXPECT_GT(labels, 1);
    EXPECT_LT(labels, 60) << "the job was not cut short";
    EXPECT_TRUE(SpoolLeftovers().empty()) << "spool file left behind";
}

// True once the process holds a file in `dir` (the spool, named or not).
bool HoldsFileIn(pid_t pid, const std::string& dir)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR* d = opendir(fdDir.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[4096];
            const ssize_t n =
                readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(dir + "/", 0) == 0)
                found = true;
        }
        closedir(d);
    }
    return found;
}

// Waits up to `seconds` for the process to end; its wait status, or -1.
int WaitWithin(pid_t pid, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(2000);
    }
    return -1;
}

// A cancel while the filter still waits for raster input ends it at once,
// with nothing sent and no spool file left.
TEST_F(FilterEndToEnd, CancelDuringIntakeEndsAtOnce)
{
    spoolDir_ = Scratch("tmp");
    mkdir(spoolDir_.c_str(), 0700);
    const std::string firstPage = Scratch("first.ras");
    ASSERT_TRUE(clx_test::WriteRaster(firstPage, {NumberedPage(144, 72, 203, 1)}));
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const std::string outPath = Scratch("cancel.out");
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<std::string> env =
        cupsd_->Env({{"TMPDIR", spoolDir_}, {"PRINTER", "clx203"}});
    const pid_t pid = StartFilter(env, {"rastertobarcodeclx", "1", "u", "t", "1", ""}, input[0],
                                  out, Scratch("cancel.err"));
    close(input[0]);
    close(out);
    ASSERT_GT(pid, 0);
    // One whole page, and the upstream filter goes on holding its end open.
    const std::string bytes = ReadFileBytes(firstPage);
    ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HoldsFileIn(pid, spoolDir_) && std::chrono::steady_clock::now() < deadline)
        usleep(2000);
    ASSERT_TRUE(HoldsFileIn(pid, spoolDir_)) << "the filter never started its spool";

    kill(pid, SIGTERM);
    int status = WaitWithin(pid, 20);
    close(input[1]);
    if (status == -1) {
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the filter went on waiting for input after the cancel";
    }
    const std::string err = ReadFileBytes(Scratch("cancel.err"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(err.find("INFO: Job canceled\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Raster Data Error"), std::string::npos) << err;
    EXPECT_EQ(ReadFileBytes(outPath), "");
    EXPECT_TRUE(SpoolLeftovers().empty()) << "spool file left behind";
}

// Waits up to `seconds` for the `nth` file to be made in the directory
// `watch` (an inotify descriptor) looks at; false if it never comes.
bool WaitForNthCreate(int watch, int nth, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int seen = 0;
    alignas(inotify_event) char buffer[4096];
    while (seen < nth && std::chrono::steady_clock::now() < deadline) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_CREATE)
                ++seen;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return seen >= nth;
}

// A cancel the very moment a file of the run is made in the temporary
// directory (the fetched PPD first, the spool next) leaves neither behind.
TEST_F(FilterEndToEnd, CancelAsATemporaryFileIsMadeLeavesNoFile)
{
    const std::string firstPage = Scratch("first.ras");
    ASSERT_TRUE(clx_test::WriteRaster(firstPage, {NumberedPage(144, 72, 203, 1)}));
    const std::string bytes = ReadFileBytes(firstPage);
    for (int nth : {1, 2}) {
        SCOPED_TRACE("cancel at file " + std::to_string(nth));
        spoolDir_ = Scratch("tmp" + std::to_string(nth));
        mkdir(spoolDir_.c_str(), 0700);
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, spoolDir_.c_str(), IN_CREATE), 0);
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        const int out = open("/dev/null", O_WRONLY);
        const pid_t pid = StartFilter(cupsd_->Env({{"TMPDIR", spoolDir_}, {"PRINTER", "clx203"}}),
                                      {"rastertobarcodeclx", "1", "u", "t", "1", ""}, input[0], out,
                                      Scratch("made.err"));
        close(input[0]);
        close(out);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const bool made = WaitForNthCreate(watch, nth, 60);
        kill(pid, SIGTERM);
        int status = WaitWithin(pid, 20);
        close(input[1]);
        close(watch);
        if (status == -1)
            waitpid(pid, &status, 0);
        EXPECT_TRUE(made);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_TRUE(SpoolLeftovers().empty()) << "a temporary file was left behind";
    }
}

// Killed outright while the printer has stopped reading: no spool file stays.
TEST_F(FilterEndToEnd, KilledWhileThePrinterWaitsLeavesNoSpool)
{
    std::vector<RasterPage> pages;
    for (unsigned n = 1; n <= 20; ++n)
        pages.push_back(NumberedPage(288, 432, 203, n));
    const std::string raster = Scratch("twenty.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, pages));
    spoolDir_ = Scratch("tmp");
    mkdir(spoolDir_.c_str(), 0700);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const int in = open("/dev/null", O_RDONLY);
    const std::vector<std::string> env =
        cupsd_->Env({{"TMPDIR", spoolDir_}, {"PRINTER", "clx203"}});
    const pid_t pid = StartFilter(env, {"rastertobarcodeclx", "1", "u", "t", "1", "", raster}, in,
                                  output[1], Scratch("kill.err"));
    close(in);
    close(output[1]);
    ASSERT_GT(pid, 0);
    // The printer takes nothing: wait until the pipe is full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int queued = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ioctl(output[0], FIONREAD, &queued) == 0 && queued >= 32768)
            break;
        usleep(2000);
    }
    EXPECT_GE(queued, 32768);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(output[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(SpoolLeftovers().empty()) << "spool file left behind";
}

} // namespace
