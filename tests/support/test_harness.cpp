// End-to-end checks of the private scheduler harness: real cupsd, real
// cups-filters, a stand-in last filter that echoes what it was given.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cupsd_harness.h"
#include "pdf_writer.h"
#include "raster_writer.h"
#include "test_files.h"

namespace {

using clx_test::PrivateCupsd;
using clx_test::RasterPage;
using clx_test::ReadFileBytes;
using clx_test::WriteFileBytes;

const char kFilterName[] = "clxharnessfilter";

// A queue PPD whose only filter is the stand-in, fed CUPS raster: 2 x 1 inch
// labels at 203 dpi, 1-bit black.
std::string TestPpd()
{
    return std::string("*PPD-Adobe: \"4.3\"\n"
                       "*FormatVersion: \"4.3\"\n"
                       "*FileVersion: \"1.0\"\n"
                       "*LanguageVersion: English\n"
                       "*LanguageEncoding: ISOLatin1\n"
                       "*PCFileName: \"HARNESS.PPD\"\n"
                       "*Manufacturer: \"Harness\"\n"
                       "*Product: \"(Harness Test)\"\n"
                       "*ModelName: \"Harness Test\"\n"
                       "*ShortNickName: \"Harness Test\"\n"
                       "*NickName: \"Harness Test\"\n"
                       "*PSVersion: \"(3010.000) 0\"\n"
                       "*LanguageLevel: \"3\"\n"
                       "*ColorDevice: False\n"
                       "*DefaultColorSpace: Gray\n"
                       "*FileSystem: False\n"
                       "*Throughput: \"1\"\n"
                       "*LandscapeOrientation: Plus90\n"
                       "*TTRasterizer: Type42\n"
                       "*cupsVersion: 2.4\n"
                       "*cupsModelNumber: 0\n"
                       "*cupsManualCopies: True\n"
                       "*cupsFilter: \"application/vnd.cups-raster 0 ") +
           kFilterName +
           "\"\n"
           "*OpenUI *PageSize/Media Size: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageSize\n"
           "*DefaultPageSize: w144h72\n"
           "*PageSize w144h72/2 x 1 in: \"<</PageSize[144 72]/ImagingBBox null>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n"
           "*OpenUI *PageRegion/Media Size: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageRegion\n"
           "*DefaultPageRegion: w144h72\n"
           "*PageRegion w144h72/2 x 1 in: \"<</PageSize[144 72]/ImagingBBox null>>setpagedevice\"\n"
           "*CloseUI: *PageRegion\n"
           "*DefaultImageableArea: w144h72\n"
           "*ImageableArea w144h72: \"0 0 144 72\"\n"
           "*DefaultPaperDimension: w144h72\n"
           "*PaperDimension w144h72: \"144 72\"\n"
           "*OpenUI *Resolution/Resolution: PickOne\n"
           "*OrderDependency: 10 DocumentSetup *Resolution\n"
           "*DefaultResolution: 203dpi\n"
           "*Resolution 203dpi/203 DPI: \"<</HWResolution[203 203]/cupsBitsPerColor 1"
           "/cupsColorSpace 3/cupsColorOrder 0>>setpagedevice\"\n"
           "*CloseUI: *Resolution\n";
}

// One 144 x 72 pt page with a black 120 x 50 pt rectangle at (10, 10).
std::string RectanglePdf()
{
    // The content sets gray 0 (black) and fills the rectangle with re and f.
    return clx_test::MakePdf({{144, 72, "0 g\n10 10 120 50 re f\n"}});
}

// What the stand-in filter wrote: its header fields and the copied input.
struct Echo {
    // Header lines keyed by the text before ": ", e.g. ARGV3 maps to harness title; a repeated key
    // keeps its last value.
    std::map<std::string, std::string> fields;
    // Everything after the DATA: line, byte for byte.
    std::string data;
};

// Only the text before the first DATA: marker is split into lines, so binary data holding colons
// or newlines is never taken for a field. Returns false without a marker, e.g. when the device
// file is empty.
bool ParseEcho(const std::string& output, Echo* echo)
{
    const std::string marker = "DATA:\n";
    size_t at = output.find(marker);
    if (at == std::string::npos)
        return false;
    std::istringstream head(output.substr(0, at));
    std::string line;
    while (std::getline(head, line)) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            echo->fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    echo->data = output.substr(at + marker.size());
    return true;
}

// The conversion chain cupsd chose, from the job's log lines such as
// "pdftopdf (application/pdf to application/vnd.cups-pdf, cost 66)".
std::string FilterChain(const std::string& jobLog)
{
    // A line counts as a step only when it holds both ", cost " and a "] " after "[Job "; the step
    // is the text after that tag up to " (", so the example line gives pdftopdf, and steps join as
    // "a | b" in log order.
    std::istringstream lines(jobLog);
    std::string line;
    std::string chain;
    while (std::getline(lines, line)) {
        size_t cost = line.find(", cost ");
        size_t tag = line.find("] ", line.find("[Job "));
        if (cost == std::string::npos || tag == std::string::npos)
            continue;
        std::string step = line.substr(tag + 2);
        chain += (chain.empty() ? "" : " | ") + step.substr(0, step.find(" ("));
    }
    return chain;
}

// One private scheduler, one queue and its device file serve every test of the suite.
// SetUpTestSuite builds them once and leaves cupsd_ null with startError_ set on any failure;
// SetUp then fails each test with that message instead of using a null pointer. Printing tests
// share the device file, so each reads it only after its own job ended.
class PrivateCupsdJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loose permissions, like a build tree made under umask 002: the
        // harness must still hand cupsd a filter it accepts.
        const clx_test::TempDir source("clxharness-src", 0777);
        // The source TempDir and the copy in it are removed when this function returns, so later
        // jobs depend on what Start made of the filter, not on this path.
        const std::string filter = source / kFilterName;
        WriteFileBytes(filter, ReadFileBytes(CLX_HARNESS_TEST_FILTER), 0775);
        cupsd_ = PrivateCupsd::Start({filter}, &startError_);
        if (!cupsd_)
            return;
        // The PPD lives in the daemon's directory and goes away with it.
        ppd_ = cupsd_->dir() + "/harness.ppd";
        // A failed PPD write or queue add discards the daemon, so no test runs against a
        // half-built queue.
        if (!WriteFileBytes(ppd_, TestPpd()) || !cupsd_->AddQueue("harness", ppd_, &device_)) {
            startError_ = "queue setup failed: " + cupsd_->LastError();
            cupsd_.reset();
        }
    }
    static void TearDownTestSuite() { cupsd_.reset(); }
    void SetUp() override { ASSERT_NE(cupsd_, nullptr) << startError_; }

    // Prints and waits; returns the job id (or -1) and fails the test unless
    // the job ends in `expectedState`.
    int PrintAndWait(const std::string& queue, const std::string& file,
                     const std::vector<std::string>& lpArgs,
                     const std::string& expectedState = "completed")
    {
        // Returns the id even when the state is not the expected one, so callers can still read
        // the job log; -1 only when Print itself failed.
        int job = cupsd_->Print(queue, file, lpArgs);
        EXPECT_GT(job, 0) << cupsd_->LastError();
        if (job <= 0)
            return -1;
        std::string state = cupsd_->WaitJob(job);
        EXPECT_EQ(state, expectedState) << cupsd_->JobLog(job);
        return job;
    }

    std::string Scratch(const std::string& name) const { return cupsd_->dir() + "/" + name; }

    // Static so that all tests, each with its own fixture instance, share one daemon.
    static std::unique_ptr<PrivateCupsd> cupsd_;
    static std::string startError_;
    static std::string ppd_;
    static std::string device_;
};

std::unique_ptr<PrivateCupsd> PrivateCupsdJobs::cupsd_;
std::string PrivateCupsdJobs::startError_;
std::string PrivateCupsdJobs::ppd_;
std::string PrivateCupsdJobs::device_;

// A stream already in the final type must reach the last filter byte for byte, with the usual
// filter argument layout.
TEST_F(PrivateCupsdJobs, RasterJobReachesTheFilterUnchanged)
{
    RasterPage first = RasterPage::Label(144, 72, 203);
    first.SetDot(0, 0);
    // (405, 202) is the last dot of the 406 x 203 label, so both ends of the pixel data are
    // covered.
    first.SetDot(405, 202);
    RasterPage second = RasterPage::Label(144, 72, 203);
    second.SetDot(200, 100);
    const std::string raster = Scratch("two-pages.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, {first, second}));

    // -t becomes argv[3], -n 2 argv[4], and the -o option lands in the option string argv[5].
    int job = PrintAndWait("harness", raster,
                           {"-n", "2", "-o", "clxharness-option=42", "-t", "harness title"});
    ASSERT_GT(job, 0);

    Echo echo;
    ASSERT_TRUE(ParseEcho(cupsd_->ReadFile(device_), &echo)) << cupsd_->JobLog(job);
    EXPECT_EQ(echo.fields["ARGS"], "6"); // job, user, title, copies, options, file
    EXPECT_EQ(echo.fields["ARGV1"], std::to_string(job));
    EXPECT_EQ(echo.fields["ARGV3"], "harness title");
    EXPECT_EQ(echo.fields["ARGV4"], "2");
    EXPECT_NE(echo.fields["ARGV5"].find("clxharness-option=42"), std::string::npos)
        << echo.fields["ARGV5"];
    EXPECT_EQ(echo.fields["PRINTER"], "harness");
    EXPECT_EQ(echo.fields["CONTENT_TYPE"], "application/vnd.cups-raster");
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing two whole binary
    // streams.
    EXPECT_TRUE(echo.data == ReadFileBytes(raster)) << "the raster was altered on its way";
    // The filter's standard error is kept in the daemon's log.
    EXPECT_NE(cupsd_->JobLog(job).find("clx harness filter copied"), std::string::npos);
}

TEST_F(PrivateCupsdJobs, PdfJobArrivesAsOneBitRaster)
{
    const std::string pdf = Scratch("rectangle.pdf");
    ASSERT_TRUE(WriteFileBytes(pdf, RectanglePdf()));

    const auto start = std::chrono::steady_clock::now();
    int job = PrintAndWait("harness", pdf, {});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_GT(job, 0);
    const std::string chain = FilterChain(cupsd_->JobLog(job));
    std::cout << "PDF job: filter chain " << chain << "; printed in " << ms << " ms\n";
    RecordProperty("pdf_filter_chain", chain);

    Echo echo;
    ASSERT_TRUE(ParseEcho(cupsd_->ReadFile(device_), &echo)) << cupsd_->JobLog(job);
    // CONTENT_TYPE is the job's original type, FINAL_CONTENT_TYPE the one the last filter
    // receives.
    EXPECT_EQ(echo.fields["CONTENT_TYPE"], "application/pdf");
    EXPECT_EQ(echo.fields["FINAL_CONTENT_TYPE"], "application/vnd.cups-raster");

    std::vector<RasterPage> pages;
    std::string error;
    ASSERT_TRUE(clx_test::ReadRaster(echo.data, &pages, &error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    const RasterPage& page = pages[0];
    EXPECT_EQ(page.hwResX, 203u);
    EXPECT_EQ(page.hwResY, 203u);
    EXPECT_EQ(page.pageWidthPts, 144u);
    EXPECT_EQ(page.pageHeightPts, 72u);
    // 144 pt at 203 dpi is 406 dots; 72 pt is 203 rows.
    EXPECT_EQ(page.width, 406u);
    EXPECT_EQ(page.height, 203u);
    ASSERT_EQ(page.data.size(), static_cast<size_t>(page.bytesPerLine) * page.height);

    // 1 bit per dot, set = black: the rectangle covers about 120 x 50 pt.
    size_t black = 0;
    // A set bit is a black dot, so the bit count measures the inked area.
    for (uint8_t byte : page.data)
        black += static_cast<size_t>(__builtin_popcount(byte));
    // 120 pt is about 338.3 dots and 50 pt about 141.0, so about 47,700 dots; 10 percent either
    // way absorbs the renderer's edge rounding.
    const double expected = (120.0 * 203 / 72) * (50.0 * 203 / 72);
    EXPECT_GT(black, expected * 0.9);
    EXPECT_LT(black, expected * 1.1);
}

// If jobs appended to the device file, the first DATA: found would belong to the earlier two-page
// job, so both the job id and the data would differ.
TEST_F(PrivateCupsdJobs, EachJobRewritesTheDeviceFile)
{
    RasterPage big = RasterPage::Label(144, 72, 203);
    RasterPage small = RasterPage::Label(16, 8, 203);
    const std::string bigFile = Scratch("big.ras");
    const std::string smallFile = Scratch("small.ras");
    ASSERT_TRUE(clx_test::WriteRaster(bigFile, {big, big}));
    ASSERT_TRUE(clx_test::WriteRaster(smallFile, {small}));

    ASSERT_GT(PrintAndWait("harness", bigFile, {}), 0);
    int job = PrintAndWait("harness", smallFile, {});
    ASSERT_GT(job, 0);

    Echo echo;
    ASSERT_TRUE(ParseEcho(cupsd_->ReadFile(device_), &echo));
    EXPECT_EQ(echo.fields["ARGV1"], std::to_string(job));
    EXPECT_TRUE(echo.data == ReadFileBytes(smallFile))
        << "device file holds " << echo.data.size() << " data bytes, not only the last job's";
}

// Two queues on one PPD must get distinct device files, and each echo names its own printer.
TEST_F(PrivateCupsdJobs, QueuesHaveTheirOwnDeviceFiles)
{
    std::string otherDevice;
    ASSERT_TRUE(cupsd_->AddQueue("harness-other", ppd_, &otherDevice)) << cupsd_->LastError();
    ASSERT_NE(otherDevice, device_);
    const std::string raster = Scratch("one.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, {RasterPage::Label(16, 8, 203)}));

    ASSERT_GT(PrintAndWait("harness", raster, {}), 0);
    ASSERT_GT(PrintAndWait("harness-other", raster, {}), 0);

    Echo mine;
    Echo other;
    ASSERT_TRUE(ParseEcho(cupsd_->ReadFile(device_), &mine));
    ASSERT_TRUE(ParseEcho(cupsd_->ReadFile(otherDevice), &other));
    EXPECT_EQ(mine.fields["PRINTER"], "harness");
    EXPECT_EQ(other.fields["PRINTER"], "harness-other");
}

TEST_F(PrivateCupsdJobs, FailingFilterStopsTheJobNotTheQueue)
{
    const std::string raster = Scratch("fail.ras");
    ASSERT_TRUE(clx_test::WriteRaster(raster, {RasterPage::Label(16, 8, 203)}));

    int failed =
        PrintAndWait("harness", raster, {"-o", "clxharness-fail=yes"}, "processing-stopped");
    ASSERT_GT(failed, 0);
    EXPECT_NE(cupsd_->JobLog(failed).find("clx harness filter failing on request"),
              std::string::npos)
        << cupsd_->JobLog(failed);

    int next = PrintAndWait("harness", raster, {});
    ASSERT_GT(next, 0);
    Echo echo;
    ASSERT_TRUE(ParseEcho(cupsd_->ReadFile(device_), &echo));
    EXPECT_EQ(echo.fields["ARGV1"], std::to_string(next));
}

TEST_F(PrivateCupsdJobs, ToolsReachThePrivateDaemon)
{
    std::string out;
    std::string err;
    // Run's tools talk to this daemon, so lpstat lists the private queue.
    ASSERT_EQ(cupsd_->Run({"lpstat", "-v"}, &out, &err), 0) << err;
    // lpstat shows a file: device by its path.
    EXPECT_NE(out.find("device for harness: ///" + device_.substr(1) + "\n"), std::string::npos)
        << out;
    // lpstat exits with 1 for an unknown queue.
    EXPECT_EQ(cupsd_->Run({"lpstat", "-p", "no-such-queue"}, &out, &err), 1);
    // ppd_ serves only as some existing file; Print reports the failure as -1 and leaves a message
    // naming lp in LastError.
    EXPECT_EQ(cupsd_->Print("no-such-queue", ppd_), -1);
    EXPECT_NE(cupsd_->LastError().find("lp"), std::string::npos);
}

// A second call for one queue replaces its stored line, options for another destination stay out
// of this queue's list, and an empty list removes the line.
TEST_F(PrivateCupsdJobs, StoredDestOptionsAreWhereClientsLookForThem)
{
    ASSERT_TRUE(cupsd_->SetDestOptions("harness", {"clxStored=1", "orientation-requested=4"}));
    ASSERT_TRUE(cupsd_->SetDestOptions("harness-elsewhere", {"clxOther=2"}));
    ASSERT_TRUE(cupsd_->SetDestOptions("harness", {"clxStored=3"})); // replaces the line
    std::string out;
    std::string err;
    ASSERT_EQ(cupsd_->Run({"lpoptions", "-p", "harness"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("clxStored=3"), std::string::npos) << out;
    EXPECT_EQ(out.find("clxStored=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("clxOther"), std::string::npos) << out;
    ASSERT_TRUE(cupsd_->SetDestOptions("harness", {}));
    ASSERT_EQ(cupsd_->Run({"lpoptions", "-p", "harness"}, &out, &err), 0) << err;
    EXPECT_EQ(out.find("clxStored"), std::string::npos) << out;
}

// Needs no fixture: while running the daemon has a socket and a server root inside dir();
// resetting the pointer must remove the directory and end the process.
TEST(PrivateCupsdLifecycle, StoppingRemovesDaemonAndDirectory)
{
    std::string error;
    auto cupsd = PrivateCupsd::Start({}, &error);
    ASSERT_TRUE(cupsd) << error;
    const std::string dir = cupsd->dir();
    const pid_t pid = cupsd->pid();
    struct stat st;
    ASSERT_EQ(stat(cupsd->socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // compare returning 0 means dir() is a prefix of serverRoot().
    EXPECT_EQ(cupsd->serverRoot().compare(0, dir.size(), dir), 0);

    cupsd.reset();
    EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " was left behind";
    // The process is gone (a recycled pid would not be cupsd).
    std::string comm = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
    // comm holds the name followed by a newline; a vanished process reads as "".
    EXPECT_NE(comm, "cupsd\n");
}

TEST(PrivateCupsdLifecycle, StartFailsOnMissingFilter)
{
    std::string error;
    // Start must refuse a filter path that does not exist and name it in the error.
    auto cupsd = PrivateCupsd::Start({"/nonexistent/rastertonothing"}, &error);
    EXPECT_FALSE(cupsd);
    EXPECT_NE(error.find("/nonexistent/rastertonothing"), std::string::npos) << error;
}

} // namespace
