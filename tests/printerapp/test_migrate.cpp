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
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stock of the queue's own, as the stock editor writes it (3 x 2 in,
// liners of 2.00 and 3.00 mm), and settings as the settings window stores
// them.
const char* const kStockLines[][2] = {
    {"*PageSize ", "*PageSize user1/Box (3.00 in x 2.00 in): \"<</PageSize[216.00000 "
                   "144.00000]/ImagingBBox null>>setpagedevice % ID=457 ll=5.66929 lr=8.50394\""},
    {"*PageRegion ", "*PageRegion user1/Box (3.00 in x 2.00 in): \"<</PageSize[216.00000 "
                     "144.00000]/ImagingBBox null>>setpagedevice % ID=457 ll=5.66929 "
                     "linerright=8.50394\""},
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

// Reads the liner widths of printer `uri`'s selected stock over IPP, or
// sets them (`set` holds the ATTR lines); ipptool's output.
std::string LinerRequest(clx_test::RunningApp& app, const std::string& printer,
                         const std::string& set)
{
    const std::string test =
        std::string("{\n\tOPERATION ") +
        (set.empty() ? "Get-Printer-Attributes" : "Set-Printer-Attributes") +
        "\n\tGROUP operation-attributes-tag\n"
        "\tATTR charset attributes-charset utf-8\n"
        "\tATTR naturalLanguage attributes-natural-language en\n"
        "\tATTR uri printer-uri $uri\n" +
        (set.empty() ? "\tATTR keyword requested-attributes "
                       "clx-liner-left-default,clx-liner-right-default\n"
                     : "\tGROUP printer-attributes-tag\n" + set) +
        "\tDISPLAY clx-liner-left-default\n\tDISPLAY clx-liner-right-default\n}\n";
    const std::string path = app.dir() + "/liners.test";
    clx_test::WriteFileBytes(path, test);
    std::string out;
    app.Run({"ipptool", "-tv", app.PrinterUri(printer), path}, &out);
    return out;
}

std::string Liners(clx_test::RunningApp& app, const std::string& printer)
{
    const std::string out = LinerRequest(app, printer, "");
    std::string liners;
    for (const char* name : {"clx-liner-left-default", "clx-liner-right-default"}) {
        const size_t at = out.find(std::string(name) + " (integer) = ");
        if (at == std::string::npos)
            return "missing: " + out;
        liners += (liners.empty() ? "" : " ") +
                  out.substr(at + std::strlen(name) + 13,
                             out.find('\n', at) - at - std::strlen(name) - 13);
    }
    return liners;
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
    EXPECT_EQ(out.find("not moved"), std::string::npos) << out;
    // The stock's liner widths, in hundredths of a millimetre.
    EXPECT_EQ(Liners(*app, "labels"), "200 300") << migrated;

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

    // Liner widths the stock rules refuse change nothing, and the refusal
    // carries the rule's message; a model's stock keeps the model's liners.
    struct Refused {
        const char* set;
        const char* message;
    };
    const Refused kRefused[] = {
        {"\tATTR integer clx-liner-left-default 5000\n",
         "label and liners are wider than the printer's 103.89 mm"},
        {"\tATTR integer clx-liner-left-default 100\n\tATTR integer clx-liner-right-default "
         "-100\n",
         "sizes cannot be negative"},
        {"\tATTR keyword media-default oe_4x6_4x6in\n"
         "\tATTR integer clx-liner-right-default 100\n",
         "the model's own stocks keep the model's liner widths"},
    };
    for (const Refused& c : kRefused) {
        out = LinerRequest(*app, "labels", c.set);
        EXPECT_NE(out.find("client-error-attributes-or-values-not-supported"), std::string::npos)
            << c.set << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.set << out;
        EXPECT_EQ(Liners(*app, "labels"), "200 300") << c.set;
    }
    // They are the printer's state: a restart keeps them.
    ASSERT_TRUE(app->Restart(&error)) << error;
    EXPECT_EQ(Liners(*app, "labels"), "200 300");

    // A queue that is not the driver's is refused and adds nothing.
    EXPECT_NE(app->Command({"migrate", "nosuchqueue"}, "", &out), 0) << out;
}

} // namespace
