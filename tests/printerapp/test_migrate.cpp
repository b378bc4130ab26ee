// `clx-printer-app migrate QUEUE` against a private cupsd: a queue of the PPD
// driver holding settings (PPD defaults and stored attributes) and a stock of
// its own becomes a printer of the running application with the same values.
#include "app_files.h"
#include "app_harness.h"
#include "cupsd_harness.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stock of the queue's own, as the stock editor writes it (3 x 2 in, a
// left liner of 0.05 in), and settings as the settings window stores them.
const char* const kStockLines[][2] = {
    {"*PageSize ", "*PageSize user1/Box (3.00 in x 2.00 in): \"<</PageSize[216.00000 "
                   "144.00000]/ImagingBBox null>>setpagedevice % ID=457 ll=3.60000 lr=0.00000\""},
    {"*PageRegion ", "*PageRegion user1/Box (3.00 in x 2.00 in): \"<</PageSize[216.00000 "
                     "144.00000]/ImagingBBox null>>setpagedevice % ID=457 ll=3.60000 "
                     "linerright=0.00000\""},
    {"*ImageableArea ",
     "*ImageableArea user1/Box (3.00 in x 2.00 in): \"0 0 216.00000 144.00000\""},
    {"*PaperDimension ", "*PaperDimension user1/Box (3.00 in x 2.00 in): \"216.00000 144.00000\""},
};

const char* const kDefaults[][2] = {
    {"*DefaultPageSize:", "*DefaultPageSize: user1"},
    {"*DefaultPageRegion:", "*DefaultPageRegion: user1"},
    {"*DefaultImageableArea:", "*DefaultImageableArea: user1"},
    {"*DefaultPaperDimension:", "*DefaultPaperDimension: user1"},
    {"*DefaultDarkness:", "*DefaultDarkness: 12"},
    {"*DefaultPostAction:", "*DefaultPostAction: Cut"},
};

// The start-of-job command as the window stores it: its bytes (ESC A 1),
// their count and the notation "~<ESC>A1", in Base64 without padding.
const char* const kStored[] = {
    "*CorvanAttrData Options: FunctionCharacter=~", "*CorvanAttrData Options: MarkHeight=10.00000",
    "*CorvanAttrData Options: LenStartJob=3",       "*CorvanAttrData StartJob0:key=G0Ex",
    "*CorvanAttrData OriStartJob0:key=fjxFU0M+QTE",
};

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.rfind(prefix, 0) == 0;
}

std::string QueuePpd(const std::string& shipped)
{
    std::ifstream in(shipped);
    std::ostringstream out;
    std::vector<bool> placed(std::size(kStockLines), false);
    std::string line;
    while (std::getline(in, line)) {
        for (const auto& d : kDefaults) {
            if (StartsWith(line, d[0]))
                line = d[1];
        }
        out << line << "\n";
        for (size_t i = 0; i < std::size(kStockLines); ++i) {
            if (!placed[i] && StartsWith(line, kStockLines[i][0])) {
                out << kStockLines[i][1] << "\n";
                placed[i] = true;
            }
        }
    }
    for (const char* stored : kStored)
        out << stored << "\n";
    return out.str();
}

TEST(Migrate, QueueSettingsAndOwnStockMoveToANewPrinter)
{
    // PAPPL's main loop leaves its option list and footer text to the end
    // of the process; the sanitizer build would report them in every
    // sub-command.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string error;
    auto cupsd =
        clx_test::PrivateCupsd::Start({CLX_BINARY_DIR "/filter/rastertobarcodeclx"}, &error);
    ASSERT_TRUE(cupsd) << error;
    cupsd->ExportEnv();
    const std::string ppdPath = cupsd->dir() + "/queue.ppd";
    std::ofstream(ppdPath) << QueuePpd(CLX_PPD_SOURCE_DIR "/corvan-clx203.ppd");
    std::string device;
    ASSERT_TRUE(cupsd->AddQueue("labels", ppdPath, &device)) << cupsd->LastError();

    auto app = clx_test::RunningApp::Start(&error);
    ASSERT_TRUE(app) << error;
    std::string out;
    // migrate reaches the server through its domain socket, as the
    // administrator's sub-commands do.
    EXPECT_EQ(app->Command({"migrate", "labels"}, "", &out), 0) << out << app->Log();
    const std::string migrated = out;
    EXPECT_NE(out.find("its liner widths are not moved"), std::string::npos) << out;

    // The next job on the new printer, at the queue's own device, carries
    // the queue's settings: 12 of 15 darkness levels, the cutter, the user
    // command in its notation converted to bytes, a mark height of 10
    // points, and the queue's own stock (3 x 2 in) selected.
    clx_test::PwgPage page = clx_test::BarsPage(406, 203, 203, 16);
    const std::string document = app->dir() + "/label.pwg";
    ASSERT_TRUE(clx_test::WritePwg(document, {page}));
    ASSERT_EQ(app->Command({"submit", "-d", "labels", document}, "", &out), 0) << out;
    std::string clx;
    for (int i = 0; i < 300 && clx.find("PRINT ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        clx = clx_test::ReadFileBytes(device);
    }
    const char* const kExpected[] = {"DENSITY 12\r\n", "SET CUTTER 1\r\n",
                                     "\x1b"
                                     "A1",
                                     "GAP 0.139,", "SIZE 3.000,2.000\r\n"};
    for (const char* expected : kExpected)
        EXPECT_NE(clx.find(expected), std::string::npos) << expected << "\n"
                                                         << clx.substr(0, 400) << migrated;

    // A queue that is not the driver's is refused and adds nothing.
    EXPECT_NE(app->Command({"migrate", "nosuchqueue"}, "", &out), 0) << out;
}

} // namespace
