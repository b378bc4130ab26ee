// The printer application running: settings over IPP with the window's
// rules, state across a restart, bad documents, two printers at once, the
// raw CLX format, and CUPS's standard ipptool files.
#include "app_files.h"
#include "app_harness.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using clx_test::RunningApp;

namespace {

// One ipptool test of `operation` on the printer: the operation attributes
// every request carries, then `rest` (its own attributes and checks).
std::string Request(const char* name, const char* operation, const char* rest)
{
    return std::string("{\n\tNAME \"") + name + "\"\n\tOPERATION " + operation +
           "\n\tGROUP operation-attributes-tag\n"
           "\tATTR charset attributes-charset utf-8\n"
           "\tATTR naturalLanguage attributes-natural-language en\n"
           "\tATTR uri printer-uri $uri\n" +
           rest + "}\n";
}

const std::string kSetTest =
    Request("Set", "Set-Printer-Attributes", R"(	GROUP printer-attributes-tag
	ATTR @ATTR@
	STATUS successful-ok
)");

const std::string kGetTest =
    Request("Get", "Get-Printer-Attributes", R"(	ATTR keyword requested-attributes all,@NAME@
	STATUS successful-ok
	DISPLAY @NAME@
)");

// Every attribute: no requested-attributes, as PAPPL's own sub-commands ask.
const std::string kGetAllTest =
    Request("Get all", "Get-Printer-Attributes", R"(	STATUS successful-ok
)");

const std::string kPrintTest = Request("Print", "Print-Job",
                                       R"(	ATTR name requesting-user-name test
	ATTR mimeMediaType document-format $format
	ATTR name job-name $jobname
	GROUP job-attributes-tag
	ATTR integer copies $copies
	FILE $filename
	STATUS successful-ok
	EXPECT job-id OF-TYPE integer
)") + Request("Wait", "Get-Job-Attributes", R"(	ATTR integer job-id $job-id
	STATUS successful-ok
	EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 600
	DISPLAY job-state
	DISPLAY job-state-message
)");

// The last match of `pattern`'s group 1 in `text`, or "".
std::string Last(const std::string& text, const std::string& pattern)
{
    std::string found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found = (*it)[1].str();
    return found;
}

std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

class App : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        app = RunningApp::Start(&error);
        ASSERT_TRUE(app) << error;
    }

    // Runs ipptool on test text `text` against `printer`; output in *out.
    int Ipp(const std::string& printer, const std::string& text,
            const std::vector<std::string>& extra, std::string* out)
    {
        const std::string path = app->dir() + "/run.test";
        clx_test::WriteFileBytes(path, text);
        std::vector<std::string> argv = {"ipptool", "-T", "20", "-tv"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(app->PrinterUri(printer));
        argv.push_back(path);
        return app->Run(argv, out);
    }

    // Sets one printer attribute ("integer clx-cut-interval-default 5").
    // The status keyword and message.
    std::string Set(const std::string& printer, const std::string& attr)
    {
        std::string out;
        Ipp(printer, Replace(kSetTest, "@ATTR@", attr), {}, &out);
        std::smatch m;
        std::regex_search(out, m, std::regex("status-message \\(textWithoutLanguage\\) = (.*)"));
        std::smatch s;
        std::regex_search(out, s, std::regex("status-code = ([a-z-]+)"));
        return s[1].str() + ": " + m[1].str();
    }

    // The first value of printer attribute `name` as ipptool shows it.
    std::string Get(const std::string& printer, const std::string& name)
    {
        std::string out;
        Ipp(printer, Replace(kGetTest, "@NAME@", name), {}, &out);
        std::smatch m;
        if (std::regex_search(out, m, std::regex("\n +" + name + " \\([^)]*\\) = (.*)")))
            return m[1].str();
        return "";
    }

    // Waits (at most 6 s) until printer attribute `name` reads `value`. A
    // change is answered once it is in place, but the server also saves
    // (and checks its copies against each other) in its own loop: a value
    // that a save undid never comes back, and fails the wait.
    bool WaitFor(const std::string& printer, const std::string& name, const std::string& value)
    {
        for (int i = 0; i < 30; ++i) {
            if (Get(printer, name) == value)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    // Prints `file` and waits for the job's end: "state: message".
    std::string Print(const std::string& printer, const std::string& file,
                      const std::string& format, int copies = 1)
    {
        std::string out;
        Ipp(printer, kPrintTest,
            {"-f", file, "-d", "format=" + format, "-d", "copies=" + std::to_string(copies), "-d",
             "jobname=job" + std::to_string(++jobs_)},
            &out);
        const std::string state = Last(out, "job-state \\(enum\\) = ([a-z-]+)");
        if (state.empty() || out.find("Wait ") == std::string::npos)
            return "refused: " + out.substr(0, 600);
        return state + ": " + Last(out, "job-state-message \\(textWithoutLanguage\\) = (.*)");
    }

    int jobs_ = 0;
    std::unique_ptr<RunningApp> app;
};

// The CLX commands of a stream, without the bitmap bytes.
std::vector<std::string> Commands(const std::string& clx)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < clx.size()) {
        if (clx.compare(at, 7, "BITMAP ") == 0) {
            std::smatch m;
            const std::string head = clx.substr(at, 64);
            std::regex_search(head, m, std::regex("^BITMAP \\d+,\\d+,(\\d+),(\\d+),\\d+,"));
            lines.push_back(m[0].str());
            at += m[0].length() + std::stoul(m[1].str()) * std::stoul(m[2].str()) + 2;
            continue;
        }
        const size_t end = clx.find("\r\n", at);
        lines.push_back(clx.substr(at, end - at));
        at = end == std::string::npos ? clx.size() : end + 2;
    }
    return lines;
}

TEST_F(App, SettingsOverIppTakeTheWindowsRulesAndRefusalsChangeNothing)
{
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203"));
    struct Case {
        const char* attr;
        const char* name;
        const char* readBack; // null: refused, the value stays
    };
    const Case cases[] = {
        {"integer printer-darkness-configured 80", "printer-darkness-configured", "80"},
        {"integer printer-darkness-configured 101", "printer-darkness-configured", nullptr},
        // PAPPL 1.3.1 does not report print-speed-default: the job below shows it.
        {"integer print-speed-default 7620", "print-speed-default", ""},
        {"integer print-speed-default 99999", "print-speed-default", nullptr},
        {"integer clx-mark-height-default 500", "clx-mark-height-default", "500"},
        {"integer clx-mark-height-default 5000", "clx-mark-height-default", nullptr},
        {"integer clx-cut-interval-default 0", "clx-cut-interval-default", nullptr},
        {"keyword clx-ribbon-default thermal-transfer", "clx-ribbon-default", "thermal-transfer"},
        {"keyword clx-ribbon-default bogus", "clx-ribbon-default", nullptr},
        {"text clx-start-job-command-default \"~<ESC>A\"", "clx-start-job-command-default",
         "~<ESC>A"},
        {"text clx-function-character-default x", "clx-function-character-default", nullptr},
        {"text clx-function-character-default ~", "clx-function-character-default", "~"},
        {"keyword media-default oe_2x1_2x1in", "media-default", "oe_2x1_2x1in"},
    };
    for (const Case& c : cases) {
        const std::string before = Get("lab", c.name);
        const std::string status = Set("lab", c.attr);
        if (c.readBack) {
            EXPECT_EQ(status.rfind("successful-ok", 0), 0u) << c.attr << ": " << status;
            EXPECT_TRUE(WaitFor("lab", c.name, c.readBack)) << c.attr;
        } else {
            EXPECT_EQ(status.rfind("client-error-attributes-or-values-not-supported", 0), 0u)
                << c.attr << ": " << status;
            EXPECT_NE(status.find(std::string(c.name).substr(0, 10)), std::string::npos)
                << "the refusal names the setting: " << status;
            EXPECT_EQ(Get("lab", c.name), before) << c.attr;
        }
    }
    // The next job carries the values taken.
    std::string device;
    ASSERT_TRUE(app->AddPrinter("second", "corvan_clx203", &device));
    for (const Case& c : cases)
        if (c.readBack)
            Set("second", c.attr);
    ASSERT_TRUE(WaitFor("second", "media-default", "oe_2x1_2x1in"));
    const std::string file = app->dir() + "/label.pwg";
    ASSERT_TRUE(clx_test::WritePwg(file, {clx_test::BarsPage(406, 203, 203, 4)}));
    ASSERT_EQ(Print("second", file, "image/pwg-raster", 2), "completed: Job completed.");
    const auto files = RunningApp::DeviceFiles(device);
    ASSERT_EQ(files.size(), 1u);
    const std::string clx = clx_test::ReadFileBytes(files[0]);
    const auto lines = Commands(clx);
    // The start-of-job command has no line end of its own.
    for (const char* expected : {"\x1B"
                                 "ASIZE 2.000,1.000",
                                 "GAP 0.197,0.000", "SPEED 3", "DENSITY 12", "SET RIBBON ON",
                                 "BITMAP 0,0,51,203,1,", "PRINT 1,2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << expected << " in " << ::testing::PrintToString(lines);
    EXPECT_EQ(clx.rfind("\x1B"
                        "A",
                        0),
              0u)
        << "the start-of-job command comes first";
}

// The sub-commands reach every label setting: `options` lists them with
// their present values, `modify -o` sets each kind (choice, length, text in
// the command editor's notation, darkness, label mode), and a refused value
// fails with the rule's own message and changes nothing.
TEST_F(App, OptionsListsTheLabelSettingsAndModifySetsThemOrSaysWhy)
{
    std::string device;
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203", &device));
    const std::string uri = app->PrinterUri("lab");
    std::string out;
    ASSERT_EQ(app->Command({"options", "-d", "lab"}, uri, &out), 0) << out;
    for (const char* line :
         {"-o clx-ribbon=thermal-transfer\n", "-o clx-mirror-image=false (default)\n",
          "-o clx-cut-interval=1 to 65535\n", "-o clx-feed-offset=0 (default)\n",
          "-o clx-start-job-command='' (default)\n", "-o clx-function-character='' (default)\n",
          "-o clx-post-action=tear-off (default)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;

    struct Case {
        const char* option;
        const char* attr;     // read back from the printer
        const char* readBack; // null: refused
    };
    const Case cases[] = {
        {"clx-ribbon=thermal-transfer", "clx-ribbon-default", "thermal-transfer"},
        {"clx-feed-offset=254", "clx-feed-offset-default", "254"},
        {"clx-function-character=~", "clx-function-character-default", "~"},
        {"clx-start-job-command=~<ESC>A", "clx-start-job-command-default", "~<ESC>A"},
        {"printer-darkness=100", "printer-darkness-configured", "100"},
        // Relative to the printer's darkness, as a job's print-darkness is.
        {"print-darkness=-20", "printer-darkness-configured", "80"},
        {"label-mode=cutter", "clx-post-action-default", "cutter"},
        {"clx-cut-interval=70000", "clx-cut-interval-default", nullptr},
        {"clx-cut-interval=many", "clx-cut-interval-default", nullptr},
        {"clx-mirror-image=maybe", "clx-mirror-image-default", nullptr},
        {"printer-darkness=101", "printer-darkness-configured", nullptr},
        {"label-mode=bogus", "clx-post-action-default", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string before = Get("lab", c.attr);
        const int status = app->Command({"modify", "-d", "lab", "-o", c.option}, uri, &out);
        if (c.readBack) {
            EXPECT_EQ(status, 0) << out;
            std::string now;
            for (int i = 0; i < 30 && (now = Get("lab", c.attr)) != c.readBack; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(now, c.readBack);
            continue;
        }
        EXPECT_NE(status, 0) << out;
        const std::string name = std::string(c.option).substr(0, std::string(c.option).find('='));
        EXPECT_NE(out.find(name), std::string::npos) << "the refusal names the setting: " << out;
        EXPECT_EQ(Get("lab", c.attr), before);
    }
    // A refusal says what the server's rule says.
    const std::string rule = Set("lab", "integer clx-cut-interval-default 70000");
    app->Command({"modify", "-d", "lab", "-o", "clx-cut-interval=70000"}, uri, &out);
    EXPECT_NE(out.find(rule.substr(rule.find(": ") + 2)), std::string::npos)
        << rule << " / " << out;

    const std::string file = app->dir() + "/label.pwg";
    ASSERT_TRUE(clx_test::WritePwg(file, {clx_test::BarsPage(406, 203, 203, 4)}));
    ASSERT_EQ(Print("lab", file, "image/pwg-raster"), "completed: Job completed.");
    const auto files = RunningApp::DeviceFiles(device);
    ASSERT_EQ(files.size(), 1u);
    const std::string clx = clx_test::ReadFileBytes(files[0]);
    const auto lines = Commands(clx);
    for (const char* expected : {"SET RIBBON ON", "OFFSET 0.100", "DENSITY 12", "SET CUTTER 1"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << expected << " in " << ::testing::PrintToString(lines);
    EXPECT_EQ(clx.rfind("\x1B"
                        "A",
                        0),
              0u);
}

TEST_F(App, StateSurvivesARestart)
{
    ASSERT_TRUE(app->AddPrinter("one", "corvan_clx203"));
    ASSERT_TRUE(app->AddPrinter("two", "corvan_clx300"));
    EXPECT_EQ(Set("one", "keyword media-ready custom_shelf_50x30mm").rfind("successful-ok", 0), 0u);
    EXPECT_EQ(Set("one", "integer clx-feed-offset-default -300").rfind("successful-ok", 0), 0u);
    EXPECT_EQ(Set("two", "text clx-end-job-command-default \"~<FF>end\"").rfind("successful", 0),
              0u);
    EXPECT_EQ(Set("two", "integer printer-darkness-configured 20").rfind("successful", 0), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // PAPPL saves on its next round
    const std::vector<std::pair<std::string, std::string>> probes = {
        {"one", "media-ready"},
        {"one", "media-default"},
        {"one", "media-supported"},
        {"one", "clx-feed-offset-default"},
        {"two", "clx-end-job-command-default"},
        {"two", "printer-darkness-configured"},
        {"two", "printer-make-and-model"}};
    std::vector<std::string> before;
    for (const auto& [printer, name] : probes)
        before.push_back(Get(printer, name));
    EXPECT_NE(before[0].find("custom_shelf"), std::string::npos) << before[0];
    EXPECT_EQ(before[3], "-300");
    std::string error;
    ASSERT_TRUE(app->Restart(&error)) << error;
    for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(Get(probes[i].first, probes[i].second), before[i]) << probes[i].second;
    std::string out;
    ASSERT_EQ(Ipp("one", Replace(kGetTest, "@NAME@", "media-col-database"), {}, &out), 0);
    EXPECT_NE(out.find("custom_shelf"), std::string::npos) << "media-col-database lists the stock";
}

// A change is saved within seconds of being made, with no further request
// to wake the server: it survives the process being killed.
TEST_F(App, ChangesAreSavedAtOnceAndSurviveACrash)
{
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203"));
    ASSERT_EQ(Set("lab", "integer printer-darkness-configured 80").rfind("successful-ok", 0), 0u);
    ASSERT_EQ(Set("lab", "keyword media-default oe_2x1_2x1in").rfind("successful-ok", 0), 0u);
    ASSERT_EQ(Set("lab", "integer clx-feed-offset-default 250").rfind("successful-ok", 0), 0u);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::string error;
    ASSERT_TRUE(app->Restart(&error, /*crash=*/true)) << error;
    EXPECT_EQ(Get("lab", "printer-darkness-configured"), "80");
    EXPECT_EQ(Get("lab", "media-default"), "oe_2x1_2x1in");
    EXPECT_EQ(Get("lab", "clx-feed-offset-default"), "250");
}

TEST_F(App, BadDocumentsAbortWithAReasonAndTheNextJobPrints)
{
    std::string device;
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203", &device));
    const std::string d = app->dir() + "/";
    const clx_test::PwgPage label = clx_test::BarsPage(812, 1218, 203, 8); // 4 x 6 in
    ASSERT_TRUE(clx_test::WritePwg(d + "good.pwg", {label}));
    const std::string good = clx_test::ReadFileBytes(d + "good.pwg");
    clx_test::WriteFileBytes(d + "truncated.pwg", good.substr(0, good.size() / 2));
    std::string corrupt = good;
    corrupt.replace(4 + 372, 8,
                    std::string("\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF", 8)); // width, height
    clx_test::WriteFileBytes(d + "corrupt.pwg", corrupt);
    std::string zero = good;
    zero.replace(4 + 372, 8, std::string(8, '\0'));
    clx_test::WriteFileBytes(d + "zero.pwg", zero);
    const std::string png = clx_test::MakePng(400, 300);
    clx_test::WriteFileBytes(d + "truncated.png", png.substr(0, png.size() / 2));
    std::string badPng = png;
    badPng[20] ^= 0x55; // inside IHDR: its checksum no longer matches
    clx_test::WriteFileBytes(d + "corrupt.png", badPng);
    clx_test::WriteFileBytes(d + "huge.png", clx_test::MakePng(30000, 30000));
    clx_test::WriteFileBytes(d + "empty.clx", "");

    struct Case {
        const char* file;
        const char* format;
    };
    const Case cases[] = {
        {"truncated.pwg", "image/pwg-raster"},
        {"corrupt.pwg", "image/pwg-raster"},
        {"zero.pwg", "image/pwg-raster"},
        {"truncated.png", "image/png"},
        {"corrupt.png", "image/png"},
        {"huge.png", "image/png"},
        {"empty.clx", "application/vnd.corvan-clx"},
    };
    for (const Case& c : cases) {
        const std::string result = Print("lab", d + c.file, c.format);
        // Refused at the door, or aborted with the reason as its message.
        const bool refused = result.rfind("refused", 0) == 0;
        EXPECT_TRUE(refused || result.rfind("aborted: ", 0) == 0) << c.file << ": " << result;
        if (!refused) {
            EXPECT_GT(result.size(), std::string("aborted: ").size()) << c.file << ": no reason";
        }
        ASSERT_TRUE(app->Alive()) << c.file << "\n" << app->Log();
        EXPECT_EQ(Print("lab", d + "good.pwg", "image/pwg-raster"), "completed: Job completed.")
            << "after " << c.file;
    }
}

TEST_F(App, AnOversizePageIsCutToTheLabel)
{
    std::string device;
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203", &device));
    ASSERT_EQ(Set("lab", "keyword media-default oe_2x1_2x1in").rfind("successful-ok", 0), 0u);
    ASSERT_TRUE(WaitFor("lab", "media-default", "oe_2x1_2x1in"));
    const std::string file = app->dir() + "/big.pwg";
    // 8 x 10 in against a 2 x 1 in label, as 8-bit and as 1-bit raster.
    for (bool grey : {true, false}) {
        clx_test::PwgPage page = clx_test::BarsPage(1624, 2030, 203, 4);
        page.grey = grey;
        ASSERT_TRUE(clx_test::WritePwg(file, {page}));
        EXPECT_EQ(Print("lab", file, "image/pwg-raster"), "completed: Job completed.");
        ASSERT_TRUE(app->Alive()) << app->Log();
    }
    const auto files = RunningApp::DeviceFiles(device);
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& path : files) {
        const auto lines = Commands(clx_test::ReadFileBytes(path));
        std::string shown;
        for (const std::string& line : lines)
            shown += line.substr(0, 40) + "\n";
        EXPECT_NE(std::find(lines.begin(), lines.end(), "SIZE 2.000,1.000"), lines.end())
            << path << "\n"
            << shown << app->Log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "BITMAP 0,0,51,203,1,"), lines.end())
            << path;
    }
}

TEST_F(App, TwoPrintersPrintingAtOnceGiveTwoCorrectStreams)
{
    std::string deviceA, deviceB;
    ASSERT_TRUE(app->AddPrinter("a", "corvan_clx203", &deviceA));
    ASSERT_TRUE(app->AddPrinter("b", "corvan_clx300", &deviceB));
    ASSERT_TRUE(Set("b", "integer printer-darkness-configured 100").rfind("successful", 0) == 0);
    const std::string fileA = app->dir() + "/a.pwg", fileB = app->dir() + "/b.pwg";
    // Twenty different labels each (identical neighbours would be copies).
    std::vector<clx_test::PwgPage> pagesA, pagesB;
    for (unsigned i = 0; i < 20; ++i) {
        pagesA.push_back(clx_test::BarsPage(812, 1218, 203, 3 + i));
        pagesB.push_back(clx_test::BarsPage(1200, 1800, 300, 30 + i));
    }
    ASSERT_TRUE(clx_test::WritePwg(fileA, pagesA));
    ASSERT_TRUE(clx_test::WritePwg(fileB, pagesB));
    std::string resultA;
    std::thread printA([&] { resultA = Print("a", fileA, "image/pwg-raster"); });
    const std::string resultB = Print("b", fileB, "image/pwg-raster");
    printA.join();
    EXPECT_EQ(resultA, "completed: Job completed.");
    EXPECT_EQ(resultB, "completed: Job completed.");
    const auto filesA = RunningApp::DeviceFiles(deviceA);
    const auto filesB = RunningApp::DeviceFiles(deviceB);
    ASSERT_EQ(filesA.size(), 1u);
    ASSERT_EQ(filesB.size(), 1u);
    const auto linesA = Commands(clx_test::ReadFileBytes(filesA[0]));
    const auto linesB = Commands(clx_test::ReadFileBytes(filesB[0]));
    EXPECT_EQ(std::count(linesA.begin(), linesA.end(), "BITMAP 0,0,102,1218,1,"), 20);
    // The model's 4 x 3 in stock: the 6 in pages are cut to it.
    EXPECT_EQ(std::count(linesB.begin(), linesB.end(), "BITMAP 0,0,150,900,1,"), 20);
    EXPECT_NE(std::find(linesA.begin(), linesA.end(), "DENSITY 8"), linesA.end());
    EXPECT_NE(std::find(linesB.begin(), linesB.end(), "DENSITY 15"), linesB.end());
}

// A job, canceled as soon as it is sent, followed at once by the next
// (as ipptool's own files do): PAPPL starts the next job while the canceled
// one's thread still runs. Every job ends, the server stays up and a job
// printed afterwards reaches the device whole.
TEST_F(App, JobsCanceledAsTheyStartNeverTakeTheNextJobsDevice)
{
#ifdef CLX_SANITIZED
    // PAPPL 1.3.1's JPEG filter hands fopen a null name for a canceled
    // job; the sanitizer's fopen reads it and the server dies.
    GTEST_SKIP() << "PAPPL's JPEG filter under the sanitizer";
#endif
    std::string device;
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203", &device));
    // A small image PAPPL scales to the whole label: its thread is still
    // at work when the cancel comes.
    const std::string image = app->dir() + "/gray.jpg";
    std::string out;
    ASSERT_EQ(app->Run({"gs", "-q", "-sDEVICE=jpeggray", "-r72", "-dDEVICEWIDTHPOINTS=144",
                        "-dDEVICEHEIGHTPOINTS=72", "-o", image, "-c", "showpage"},
                       &out),
              0)
        << out;
    const std::string file = app->dir() + "/three.pwg";
    std::vector<clx_test::PwgPage> pages;
    for (unsigned i = 0; i < 3; ++i)
        pages.push_back(clx_test::BarsPage(812, 1218, 203, 3 + i));
    ASSERT_TRUE(clx_test::WritePwg(file, pages));
    const std::string printThenCancel =
        Request("Print", "Print-Job", R"(	ATTR name requesting-user-name test
	ATTR mimeMediaType document-format image/jpeg
	ATTR name job-name canceled
	FILE $filename
	STATUS successful-ok
	EXPECT job-id
)") + Request("Cancel", "Cancel-Job", R"(	ATTR name requesting-user-name test
	ATTR integer job-id $job-id
	STATUS successful-ok
	STATUS client-error-not-possible
)");
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += printThenCancel;
    EXPECT_EQ(Ipp("lab", text, {"-f", image}, &out), 0) << out.substr(0, 2000);
    ASSERT_TRUE(app->Alive()) << app->Log();
    EXPECT_EQ(Print("lab", file, "image/pwg-raster"), "completed: Job completed.");
    ASSERT_TRUE(app->Alive()) << app->Log();
    std::string last;
    for (const std::string& path : RunningApp::DeviceFiles(device))
        if (path.find("job") != std::string::npos)
            last = clx_test::ReadFileBytes(path);
    const auto lines = Commands(last);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BITMAP 0,0,102,1218,1,"), 3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PRINT 1,1"), 3);
}

TEST_F(App, RawClxPassesThroughUnchangedAndCopiesOfAnImageAreOneLabel)
{
    std::string device;
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203", &device));
    const std::string raw =
        "SIZE 2.000,1.000\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"raw\"\r\nPRINT 1,1\r\n";
    clx_test::WriteFileBytes(app->dir() + "/raw.clx", raw);
    EXPECT_EQ(Print("lab", app->dir() + "/raw.clx", "application/vnd.corvan-clx"),
              "completed: Job completed.");
    clx_test::WriteFileBytes(app->dir() + "/label.png", clx_test::MakePng(300, 200));
    EXPECT_EQ(Print("lab", app->dir() + "/label.png", "image/png", 3), "completed: Job completed.");
    const auto files = RunningApp::DeviceFiles(device);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(clx_test::ReadFileBytes(files[0]), raw);
    const auto lines = Commands(clx_test::ReadFileBytes(files[1]));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CLS"), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PRINT 1,3"), lines.end());
}

// Copies of a two-label raster job: uncollated, each label is printed its
// copies at once; collated, the job's labels go out once per copy, each
// printed once, as the filter prints them. A cut after the copies counts
// the copies either way.
TEST_F(App, CopiesOfARasterJobAreCollatedWhenAskedAsTheFilterPrintsThem)
{
    std::string device;
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203", &device));
    ASSERT_EQ(Set("lab", "keyword clx-post-action-default cutter").rfind("successful-ok", 0), 0u);
    ASSERT_EQ(
        Set("lab", "keyword clx-cut-occurrence-default after-copies").rfind("successful-ok", 0),
        0u);
    const std::string file = app->dir() + "/two.pwg";
    ASSERT_TRUE(clx_test::WritePwg(
        file, {clx_test::BarsPage(406, 203, 203, 4), clx_test::BarsPage(406, 203, 203, 16)}));
    struct Case {
        const char* handling;
        std::vector<std::string> prints; // each PRINT line, in order
    };
    const Case cases[] = {
        {"separate-documents-uncollated-copies", {"PRINT 1,3", "PRINT 1,3"}},
        {"separate-documents-collated-copies",
         {"PRINT 1,1", "PRINT 1,1", "PRINT 1,1", "PRINT 1,1", "PRINT 1,1", "PRINT 1,1"}},
    };
    std::string test = kPrintTest;
    const std::string copies = "\tATTR integer copies $copies\n";
    test.insert(test.find(copies) + copies.size(),
                "\tATTR keyword multiple-document-handling $handling\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handling);
        const size_t before = RunningApp::DeviceFiles(device).size();
        std::string out;
        Ipp("lab", test,
            {"-f", file, "-d", "format=image/pwg-raster", "-d", "copies=3", "-d",
             std::string("handling=") + c.handling, "-d", std::string("jobname=") + c.handling},
            &out);
        EXPECT_EQ(Last(out, "job-state \\(enum\\) = ([a-z-]+)"), "completed") << out;
        const auto files = RunningApp::DeviceFiles(device);
        ASSERT_EQ(files.size(), before + 1);
        const std::string clx = clx_test::ReadFileBytes(files.back());
        const auto lines = Commands(clx);
        std::vector<std::string> prints;
        for (const std::string& line : lines)
            if (line.rfind("PRINT ", 0) == 0)
                prints.push_back(line);
        EXPECT_EQ(prints, c.prints);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "SET CUTTER 3"), lines.end())
            << ::testing::PrintToString(lines);
        // The labels alternate: first, second, first, ...
        std::vector<std::string> images;
        for (size_t at = 0; (at = clx.find("BITMAP ", at)) != std::string::npos; at += 7)
            images.push_back(clx.substr(at + 30, 64));
        ASSERT_EQ(images.size(), c.prints.size());
        for (size_t i = 2; i < images.size(); ++i)
            EXPECT_EQ(images[i], images[i - 2]) << "label " << i;
        if (images.size() > 1) {
            EXPECT_NE(images[0], images[1]);
        }
    }
}

// Listing devices looks for network printers with DNS-SD only when
// avahi-daemon runs (PAPPL 1.3.1 aborts without it) and lists the rest;
// the server stays up.
TEST_F(App, DevicesListsWhatItCanWithOrWithoutAvahi)
{
    std::string out;
    EXPECT_EQ(app->Command({"devices"}, "", &out), 0) << out;
    EXPECT_EQ(out.find("Assertion"), std::string::npos) << out;
    EXPECT_TRUE(app->Alive());
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203"));
}

const std::string kSubmitTest =
    Request("Submit", "Print-Job", R"(	ATTR name requesting-user-name test
	ATTR mimeMediaType document-format application/vnd.corvan-clx
	FILE $filename
	STATUS successful-ok
	DISPLAY job-id
)");

const std::string kJobTest = Request("Job", "Get-Job-Attributes", R"(	ATTR integer job-id $jobid
	STATUS successful-ok
	DISPLAY job-state
	DISPLAY job-state-message
)");

// A printer that cannot be reached, or that goes away during a job, stops
// the printer with a reason; the job waits and goes out whole when the
// printer is back. The job is large enough that the writes outlast the
// sockets' buffers, so a lost connection is seen by the writer.
TEST_F(App, ADeviceThatFailsShowsAReasonAndTheJobPrintsWholeWhenItIsBack)
{
    struct Case {
        const char* what;
        size_t dropAfter;  // 0: switched off before the job
        const char* state; // printer-state while the device is away
    };
    // PAPPL shows the printer stopped while it retries a device it cannot
    // open; during a job whose writes failed the job keeps it processing.
    const Case cases[] = {
        {"unreachable when the job starts", 0, "stopped"},
        {"connection lost during the job", 65536, "processing"},
    };
    std::string document = "SIZE 4.00,6.00\r\nCLS\r\nBITMAP 0,0,100,240000,1,";
    for (size_t i = 0; document.size() < (24u << 20); ++i)
        document += static_cast<char>((i * 2654435761u) >> 13);
    document += "\r\nPRINT 1,1\r\n";
    const std::string path = app->dir() + "/large.clx";
    clx_test::WriteFileBytes(path, document);
    clx_test::SocketPrinter printer;
    ASSERT_TRUE(app->AddPrinterAt("net", "corvan_clx203", printer.Uri()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = printer.Jobs().size();
        if (c.dropAfter == 0)
            printer.SwitchOff();
        else
            printer.DropNextAfter(c.dropAfter);
        std::string out;
        Ipp("net", kSubmitTest, {"-f", path}, &out);
        const std::string id = Last(out, "job-id \\(integer\\) = ([0-9]+)");
        ASSERT_FALSE(id.empty()) << out;
        auto job = [&] {
            std::string report;
            Ipp("net", kJobTest, {"-d", "jobid=" + id}, &report);
            return Last(report, "job-state \\(enum\\) = ([a-z-]+)") + ": " +
                   Last(report, "job-state-message \\(textWithoutLanguage\\) = (.*)");
        };
        std::string reasons, state, seen;
        for (int wait = 0; wait < 120 && reasons.find("offline") == std::string::npos; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            reasons = Get("net", "printer-state-reasons");
            state = Get("net", "printer-state");
        }
        seen = job();
        EXPECT_NE(reasons.find("offline"), std::string::npos) << reasons;
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(seen.rfind("processing: The printer cannot be reached (", 0), 0u) << seen;
        EXPECT_NE(seen.find("the job waits for it and prints when it is back."), std::string::npos);
        ASSERT_TRUE(printer.SwitchOn());
        std::string end;
        for (int wait = 0; wait < 240 && end.rfind("completed", 0) != 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            end = job();
        }
        EXPECT_EQ(end, "completed: Job completed.");
        for (int wait = 0; wait < 40 && printer.Jobs().size() == before; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto jobs = printer.Jobs();
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_TRUE(jobs.back() == document) << "received " << jobs.back().size() << " bytes";
        for (int wait = 0; wait < 20 && !Get("net", "printer-state-reasons").empty() &&
                           Get("net", "printer-state-reasons") != "none";
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(Get("net", "printer-state-reasons"), "none");
    }
}

// The number of times each attribute appears in the response ipptool reports.
std::map<std::string, int> AttributeCounts(const std::string& report)
{
    std::map<std::string, int> counts;
    const size_t received = report.find("RECEIVED:");
    if (received == std::string::npos)
        return counts;
    const std::regex line("\n +([a-z0-9-]+) \\([^)]*\\) = ");
    for (auto it =
             std::sregex_iterator(report.begin() + static_cast<long>(received), report.end(), line);
         it != std::sregex_iterator(); ++it)
        ++counts[(*it)[1].str()];
    return counts;
}

// A service answers requests for days: asking for every attribute again
// and again must give the same answer, each attribute once.
TEST_F(App, RepeatedRequestsForEveryAttributeGiveTheSameAnswer)
{
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203"));
    std::map<std::string, int> first, last;
    for (int i = 0; i < 20; ++i) {
        std::string out;
        // ipptool itself fails a response that repeats an attribute.
        EXPECT_EQ(Ipp("lab", kGetAllTest, {}, &out), 0) << "request " << i + 1;
        (i == 0 ? first : last) = AttributeCounts(out);
    }
    ASSERT_GT(first.size(), 50u) << "the report lists the printer's attributes";
    // Each attribute once; printer-strings-languages-supported once or not
    // at all (the application registers no strings with PAPPL).
    for (const auto& [name, count] : last)
        EXPECT_EQ(count, 1) << name << " appears " << count << " times in the 20th response";
    EXPECT_EQ(first, last);
}

// CUPS's standard test files against a printer of the application. A test
// that fails must be one PAPPL 1.3.1 itself fails, listed with the reason.
TEST_F(App, CupsStandardIpptoolFilesPassButForPapplsOwnGaps)
{
#ifdef CLX_SANITIZED
    // PAPPL 1.3.1's JPEG filter hands fopen a null name for one of the
    // files' jobs; the sanitizer's fopen reads it and the server dies.
    GTEST_SKIP() << "PAPPL's JPEG filter under the sanitizer";
#endif
    ASSERT_TRUE(app->AddPrinter("lab", "corvan_clx203"));
    const std::map<std::string, std::string> papplGaps = {
        {"Print-Job with job-hold-until",
         "PAPPL 1.3.1 leaves job-state-reasons out of a held job's Print-Job response"},
        {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes",
         "PAPPL 1.3.1 reports no preferred-attributes-supported, overrides-supported, "
         "print-rendering-intent or pwg-raster-document-sheet-back; the printer has no "
         "identify action and, on a one-way device, no supply levels"},
    };
    // The files name their documents relative to themselves: copies here,
    // beside a real JPEG and placeholders for documents of formats the
    // printer does not take (those tests are skipped).
    const std::string dir = app->dir() + "/ipptool/";
    std::string out;
    ASSERT_EQ(app->Run({"mkdir", "-p", dir}, &out), 0);
    ASSERT_TRUE(clx_test::WritePwg(dir + "page.pwg", {clx_test::BarsPage(203, 203, 203, 4)}));
    ASSERT_EQ(app->Run({"gs", "-q", "-sDEVICE=jpeggray", "-r72", "-dDEVICEWIDTHPOINTS=144",
                        "-dDEVICEHEIGHTPOINTS=72", "-o", dir + "gray.jpg", "-c", "showpage"},
                       &out),
              0)
        << out;
    for (const char* name : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
        const std::string text = clx_test::ReadFileBytes(std::string(CLX_IPPTOOL_DIR "/") + name);
        ASSERT_FALSE(text.empty()) << name;
        clx_test::WriteFileBytes(dir + name, text);
        const std::regex file("\n\\s*FILE ([^$\\s][^\\s]*)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), file);
             it != std::sregex_iterator(); ++it) {
            const std::string path = dir + (*it)[1].str();
            app->Run({"mkdir", "-p", path.substr(0, path.rfind('/'))}, &out);
            if (clx_test::ReadFileBytes(path).empty())
                clx_test::WriteFileBytes(path, clx_test::ReadFileBytes(dir + "gray.jpg"));
        }
    }
    // printer-up-time counts whole seconds: 0 in the first one fails ipp-1.1.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const char* name : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
        app->Run({"ipptool", "-T", "30", "-tI", "-f", dir + "gray.jpg", app->PrinterUri("lab"),
                  dir + name},
                 &out, 600);
        const std::regex result("\n +(.*[^ ]) +\\[(PASS|FAIL|SKIP)\\]");
        int passed = 0;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), result);
             it != std::sregex_iterator(); ++it) {
            if ((*it)[2] == "PASS")
                ++passed;
            if ((*it)[2] == "FAIL") {
                EXPECT_EQ(papplGaps.count((*it)[1].str()), 1u) << name << ": " << (*it)[1] << "\n"
                                                               << out;
            }
        }
        EXPECT_GT(passed, 0) << name << "\n" << out;
        EXPECT_EQ(out.find("cannot be read"), std::string::npos) << out;
        ASSERT_TRUE(app->Alive());
    }
}

} // namespace
