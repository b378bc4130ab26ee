// The settings program from outside: the built program stays alive through
// its status alarms, and the installed program is driven through the
// accessibility interface, which finds its fields by their captions.
#include "gui_support.h"
#include "ppd_test_support.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clx_test::Spawn;

int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(BuiltProgram, StaysAliveThroughThreeStatusAlarms)
{
    gui_test::UseLocale("en_US.UTF-8");
    ASSERT_EQ(gui_test::StartScheduler(true), "");
    const pid_t pid = Spawn({SKERRYUI_PATH}, {{"G_DEBUG", "fatal-criticals"}}, nullptr);
    ASSERT_GT(pid, 0);
    // Three alarms come at 10, 20 and 30 seconds, and three refreshes of the
    // status line with them.
    std::this_thread::sleep_for(std::chrono::seconds(35));
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    EXPECT_EQ(ended, 0) << "ended with status " << status;
    kill(pid, SIGTERM);
    Wait(pid);
}

// The program as a package installs it, in a scratch root, driven from
// outside through the accessibility interface by a user's captions.
class InstalledProgram : public ::testing::Test {
protected:
    struct Report {
        std::string text;                                                  // the driver's output
        std::map<std::string, std::pair<std::string, std::string>> fields; // value, labelled
        std::vector<std::string> boxes; // "kind\ttext" of each message box
    };

    void SetUp() override
    {
        gui_test::UseLocale("en_US.UTF-8");
        ASSERT_EQ(gui_test::StartScheduler(true), "");
        root_ = fs::temp_directory_path() / ("skerryui-install-" + std::to_string(getpid()));
        fs::remove_all(root_);
        const pid_t install =
            Spawn({"cmake", "--install", CLX_BINARY_DIR}, {{"DESTDIR", root_.string()}}, nullptr);
        ASSERT_GT(install, 0);
        const int installStatus = Wait(install);
        ASSERT_TRUE(WIFEXITED(installStatus) && WEXITSTATUS(installStatus) == 0);
        prefix_ = root_ / fs::path(CLX_INSTALL_PREFIX).relative_path();
        program_ = prefix_ / CLX_INSTALL_BINDIR / "SkerryUi";
        ASSERT_TRUE(fs::exists(program_)) << program_;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the accessibility driver on the installed program with `args`
    // (captions to read, --set= and --press= actions).
    void Drive(const std::vector<std::string>& args, Report* report,
               std::map<std::string, std::string> env = {})
    {
        std::vector<std::string> argv = {"dbus-run-session", "--", "/usr/bin/python3", ATSPI_SCRIPT,
                                         program_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        int out = -1;
        env["GTK_MODULES"] = "gail:atk-bridge";
        env["NO_AT_BRIDGE"] = "0";
        const pid_t driver = Spawn(argv, env, &out);
        ASSERT_GT(driver, 0);
        report->text = clx_test::ReadFd(out);
        close(out);
        const int status = Wait(driver);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report->text;
        std::istringstream lines(report->text);
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            if (line.compare(0, tab, "box") == 0) {
                report->boxes.push_back(line.substr(tab + 1));
                continue;
            }
            const size_t second = line.find('\t', tab + 1);
            report->fields[line.substr(0, tab)] = {
                line.substr(tab + 1, second - tab - 1),
                second == std::string::npos ? "" : line.substr(second + 1)};
        }
    }

    static std::string InstalledPpd()
    {
        return ppd_test::Scheduler::Get().Installed(gui_test::kFirst);
    }

    fs::path root_;
    fs::path prefix_;
    fs::path program_;
};

TEST_F(InstalledProgram, AccessibilityFindsFieldsByTheirCaptions)
{
    EXPECT_TRUE(fs::exists(prefix_ / "share/applications/SkerryUi.desktop"));
    EXPECT_TRUE(fs::exists(prefix_ / "share/icons/hicolor/128x128/apps/skerryui.png"));

    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive({"Mark Height", "Mark Offset", "Interval", "Darkness",
                                   "Horizontal Offset", "Function Character", "Printer Status"},
                                  &report));
    auto& fields = report.fields;
    const std::map<std::string, std::string> expected = {
        {"Mark Height", "0.12"},
        {"Mark Offset", "0.20"},
        {"Interval", "7"},
        {"Darkness", "12"},
        {"Horizontal Offset", "0.50"},
        {"Printer Status", "printer Alpha is idle."},
    };
    for (const auto& [caption, value] : expected) {
        ASSERT_EQ(fields.count(caption), 1u) << caption << "\n" << report.text;
        EXPECT_EQ(fields[caption].first, value) << caption << "\n" << report.text;
    }
    for (const char* caption : {"Mark Height", "Interval", "Darkness", "Function Character"})
        EXPECT_EQ(fields[caption].second, "labelled") << caption << "\n" << report.text;
}

TEST_F(InstalledProgram, AChangeAppliedFromOutsideReachesThePpdAndTheNextJob)
{
    Report report;
    ASSERT_NO_FATAL_FAILURE(
        Drive({"--set=Darkness=5", "--set=Horizontal Offset=0.25", "--press=Apply"}, &report));
    EXPECT_TRUE(report.boxes.empty()) << report.text;

    const std::string ppd = InstalledPpd();
    EXPECT_NE(ppd.find("*DefaultDarkness: 5\n"), std::string::npos);
    EXPECT_NE(ppd.find("*CorvanAttrData Options: AdjustHoriaontal=18.00001\n"), std::string::npos);

    std::string clx;
    ASSERT_EQ(gui_test::PrintOneLabel(&clx), "");
    EXPECT_NE(clx.find("DENSITY 5\r\n"), std::string::npos) << clx.substr(0, 400);
}

TEST_F(InstalledProgram, ASaveThatDidNotLandSaysSoAndLeavesThePpd)
{
    // A copy helper that installs nothing, as one refusing a user outside
    // the administrators' group does.
    const fs::path helper = prefix_ / CLX_INSTALL_BINDIR / "skerryut";
    fs::remove(helper);
    {
        std::ofstream script(helper);
        script << "#!/bin/sh\necho 'ERROR: 13 - Permission denied'\necho -filesizecount=0\n";
    }
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string before = InstalledPpd();

    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive({"--set=Darkness=5", "--press=Apply"}, &report));
    ASSERT_EQ(report.boxes.size(), 1u) << report.text;
    EXPECT_EQ(report.boxes[0].rfind("Warning\t", 0), 0u) << report.boxes[0];
    EXPECT_NE(report.boxes[0].find("not saved"), std::string::npos) << report.boxes[0];
    EXPECT_NE(report.boxes[0].find("ERROR: 13 - Permission denied"), std::string::npos)
        << report.boxes[0];
    EXPECT_EQ(InstalledPpd(), before);
}

// The window never waits for the scheduler: stopped for 25 seconds, it
// still answers at once, and its status line says what is going on.
TEST_F(InstalledProgram, TheWindowAnswersWhileTheSchedulerIsStopped)
{
    const pid_t scheduler = ppd_test::Scheduler::Get().cupsd().pid();
    Report report;
    ASSERT_NO_FATAL_FAILURE(
        Drive({"--stop=" + std::to_string(scheduler), "--hold=25", "Printer Status", "Darkness"},
              &report));
    kill(scheduler, SIGCONT);
    ASSERT_EQ(report.fields.count("slowest"), 1u) << report.text;
    EXPECT_LT(std::stoi(report.fields["slowest"].first), 1000) << report.text;
    EXPECT_NE(report.fields["Printer Status"].first.find("not answering"), std::string::npos)
        << report.text;
}

// A socket that takes connections and never answers, standing for a hung
// scheduler, as CUPS_SERVER.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(fd_, 64) == 0;
    }
    ~SilentSocket()
    {
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool ok() const { return ok_; }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

// The window comes up at once, stays answering, and says that the scheduler
// is silent once its requests (ten seconds each, two for the printer list)
// have run out.
TEST_F(InstalledProgram, TheWindowAppearsAtOnceOnASchedulerThatNeverAnswers)
{
    const std::string path = ppd_test::Scheduler::Get().scratch() + "/silent.sock";
    SilentSocket silent(path);
    ASSERT_TRUE(silent.ok()) << path;
    Report report;
    ASSERT_NO_FATAL_FAILURE(
        Drive({"--hold=25", "Printer Status"}, &report, {{"CUPS_SERVER", path}}));
    ASSERT_EQ(report.fields.count("found"), 1u) << report.text;
    EXPECT_LT(std::stoi(report.fields["found"].first), 2000) << report.text;
    EXPECT_LT(std::stoi(report.fields["slowest"].first), 1000) << report.text;
    EXPECT_NE(report.fields["Printer Status"].first.find("not answering"), std::string::npos)
        << report.text;
}

TEST_F(InstalledProgram, ASaveThatCannotReachTheSchedulerKeepsTheEdits)
{
    const pid_t scheduler = ppd_test::Scheduler::Get().cupsd().pid();
    const std::string before = InstalledPpd();
    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive(
        {"--stop=" + std::to_string(scheduler), "--set=Darkness=5", "--press=Apply", "Darkness"},
        &report));
    kill(scheduler, SIGCONT);
    ASSERT_EQ(report.boxes.size(), 1u) << report.text;
    EXPECT_EQ(report.boxes[0].rfind("Warning\t", 0), 0u) << report.boxes[0];
    EXPECT_NE(report.boxes[0].find("not saved"), std::string::npos) << report.boxes[0];
    EXPECT_EQ(report.fields["Darkness"].first, "5") << report.text;
    EXPECT_EQ(InstalledPpd(), before);
}

// What the program wrote on its standard error that speaks of a fault: a
// GLib, GTK or accessibility warning or critical, or a sanitizer's report.
std::string FaultsOnStandardError(const std::string& driverOutput)
{
    std::string faults;
    std::istringstream lines(driverOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stderr\t", 0) != 0)
            continue;
        for (const char* mark :
             {"-WARNING **", "-CRITICAL **", "AddressSanitizer", "runtime error:"}) {
            if (line.find(mark) != std::string::npos)
                faults += line.substr(7) + "\n";
        }
    }
    return faults;
}

// A save held up by another program's lock on the PPD (as the copy helper
// takes one), edited meanwhile through the accessibility interface: the
// edit stays pending, with Apply and the question on leaving, and is saved
// on Yes.
TEST_F(InstalledProgram, AnEditMadeWhileASaveRunsStaysPending)
{
    const std::string path = ppd_test::Scheduler::Get().InstalledPath(gui_test::kFirst);
    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive(
        {"--set=Darkness=7", "--lock=" + path, "--press=Apply", "--wait=1", "--set=Darkness=12",
         "--wait=1.5", "--unlock", "--await=" + path + "=*DefaultDarkness: 7\n", "--wait=1",
         "--state=Apply", "--value=Darkness", "--press=Cancel", "--answer=Yes", "--gone=20"},
        &report, {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    EXPECT_NE(report.text.find("state\tApply\tsensitive\n"), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("value\tDarkness\t12\n"), std::string::npos) << report.text;
    ASSERT_EQ(report.boxes.size(), 1u) << report.text;
    EXPECT_NE(report.boxes[0].find("The value of the option is changed, do you want to save?"),
              std::string::npos)
        << report.text;
    EXPECT_EQ(report.text.find("gone\tno"), std::string::npos) << report.text;
    EXPECT_NE(InstalledPpd().find("*DefaultDarkness: 12\n"), std::string::npos) << report.text;
    EXPECT_EQ(FaultsOnStandardError(report.text), "") << report.text;
}

// Closing the window while a save is held up asks whether to wait or to
// leave; either way the window goes and the program ends once the save has.
struct CloseCase {
    const char* name;
    std::vector<std::string> steps; // after the close request
    bool asked;                     // the question is answered in the steps
    const char* showing;            // the main window after the answer, or null
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClosingDuringASave : public InstalledProgram,
                           public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingDuringASave, AsksAndEndsWithTheSave)
{
    const CloseCase& c = GetParam();
    const std::string path = ppd_test::Scheduler::Get().InstalledPath(gui_test::kFirst);
    std::vector<std::string> steps = {"--set=Darkness=7", "--lock=" + path, "--press=Apply",
                                      "--wait=1", "--close"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive(steps, &report, {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    if (c.asked) {
        ASSERT_EQ(report.boxes.size(), 1u) << report.text;
        EXPECT_NE(report.boxes[0].find("still being saved"), std::string::npos) << report.text;
    }
    if (c.showing != nullptr) {
        EXPECT_NE(report.text.find(std::string("showing\t") + c.showing + "\n"), std::string::npos)
            << report.text;
    }
    EXPECT_NE(report.text.find("gone\t"), std::string::npos) << report.text;
    EXPECT_EQ(report.text.find("gone\tno"), std::string::npos) << report.text;
    EXPECT_NE(InstalledPpd().find("*DefaultDarkness: 7\n"), std::string::npos) << report.text;
    EXPECT_EQ(FaultsOnStandardError(report.text), "") << report.text;
}

INSTANTIATE_TEST_SUITE_P(
    InstalledProgram, ClosingDuringASave,
    ::testing::Values(
        CloseCase{"Wait", {"--answer=Wait", "--showing", "--unlock", "--gone=20"}, true, "yes"},
        CloseCase{"Leave", {"--answer=Leave", "--showing", "--unlock", "--gone=20"}, true, "no"},
        CloseCase{"SaveEndsFirst", {"--wait=1", "--unlock", "--gone=20"}, false, nullptr}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The stored values of `ppd` ("*CorvanAttrData Options: Name=value" lines),
// by name.
std::map<std::string, std::string> StoredOptions(const std::string& ppd)
{
    std::map<std::string, std::string> values;
    const std::string prefix = "*CorvanAttrData Options: ";
    for (const std::string& line : SplitTextLines(ppd)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        const size_t equals = line.find('=');
        std::string value = line.substr(equals + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        values[line.substr(prefix.size(), equals - prefix.size())] = value;
    }
    return values;
}

// A queue that sorts before the others, so the window loads it first.
constexpr const char* kMadeForIt = "A0made";

TEST_F(InstalledProgram, AnUnrelatedApplyLeavesEveryUntouchedStoredValueAsItWas)
{
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    ppd = ppd_test::Replace(ppd, "*DefaultPaperType: LabelGaps\n", "*DefaultPaperType: Continue\n");
    // Values off the display grid, a negative offset where only gaps take
    // one, and an interval below its range.
    const std::map<std::string, std::string> stored = {
        {"MarkHeight", "8.64567"},       {"MarkOffset", "-7.20000"},
        {"FeedOffset", "-3.33333"},      {"VerticalOffset", "1.00000"},
        {"AdjustHoriaontal", "0.36000"}, {"AdjustVertical", "12.34567"},
    };
    for (const auto& [name, value] : stored)
        ppd += "*CorvanAttrData Options: " + name + "=" + value + "\n";
    ppd += "*CorvanAttrData Options: Interval=-5\n";
    ASSERT_TRUE(ppd_test::Scheduler::Get().AddQueue(kMadeForIt, ppd))
        << ppd_test::Scheduler::Get().cupsd().LastError();

    Report report;
    // The mark offset's row is hidden on continuous paper.
    ASSERT_NO_FATAL_FAILURE(Drive({"Interval", "--set=Darkness=5", "--press=Apply"}, &report));
    EXPECT_TRUE(report.boxes.empty()) << report.text;
    EXPECT_EQ(report.fields["Interval"].first, "1") << report.text;

    const std::string installed = ppd_test::Scheduler::Get().Installed(kMadeForIt);
    ASSERT_NE(installed.find("*DefaultDarkness: 5\n"), std::string::npos) << "no save";
    std::map<std::string, std::string> saved = StoredOptions(installed);
    for (const auto& [name, value] : stored) {
        ASSERT_EQ(saved.count(name), 1u) << name << "\n" << installed;
        EXPECT_NEAR(std::stod(saved[name]), std::stod(value), 1e-4) << name;
    }
    EXPECT_EQ(saved["Interval"], "1");
}

// The accessibility bridge refuses invalid UTF-8, and the program with it:
// a stock whose name is not valid UTF-8 in a UTF-8 PPD, as the printer's
// default, must survive a full read of every accessible object.
TEST_F(InstalledProgram, AFullAccessibilityReadSurvivesAStockNameThatIsNotUtf8)
{
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    ppd = ppd_test::Replace(ppd, "*LanguageEncoding: ISOLatin1\n", "*LanguageEncoding: UTF-8\n");
    ppd = ppd_test::WithBoxStock(ppd, "3.00 in x 2.00 in", "76.2 mm x 50.8 mm",
                                 "216.00000 144.00000", 101);
    ppd = ppd_test::Replace(ppd, "/Box (", "/B\xFFo\xC3x\xE4\xB8 (");
    ppd = ppd_test::Replace(ppd, "*DefaultPageSize: 4x6\n", "*DefaultPageSize: user1\n");
    ASSERT_TRUE(ppd_test::Scheduler::Get().AddQueue(kMadeForIt, ppd))
        << ppd_test::Scheduler::Get().cupsd().LastError();
    const std::string before = ppd_test::Scheduler::Get().Installed(kMadeForIt);

    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive({"Name", "--read-all"}, &report));
    ASSERT_EQ(report.fields.count("read"), 1u) << report.text;
    // Shown with replacement marks: where the bridge does not give up on
    // the text it sends an empty one instead.
    EXPECT_EQ(report.fields["Name"].first, "B\xEF\xBF\xBDo\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"
                                           "  (3.00 in x 2.00 in)")
        << report.text;
    EXPECT_GT(std::stoi(report.fields["read"].first), 100) << report.text;
    EXPECT_EQ(report.fields["alive"].first, "yes") << report.text;
    // Nothing was saved: the stored name is as it was.
    EXPECT_EQ(ppd_test::Scheduler::Get().Installed(kMadeForIt), before);
}

// A screen reader hears the stock the list shows after each change of the
// stocks, and the program reports no fault on its way (a dialog destroyed
// under its own button's press, for one).
TEST_F(InstalledProgram, AScreenReaderHearsTheStockShownAfterNewEditAndDelete)
{
    Report report;
    ASSERT_NO_FATAL_FAILURE(Drive(
        {"--stock", "--press=New", "--set=New Stock>Name=Box", "--set=New Stock>Width=3",
         "--set=New Stock>Height=2", "--press=New Stock>OK", "--stock=Box  (3.00 in x 2.00 in)",
         "--press=Edit", "--set=Edit Stock>Width=2.5", "--press=Edit Stock>OK",
         "--stock=Box  (2.50 in x 2.00 in)", "--press=Delete", "--stock=4x6  (4.00 in x 6.00 in)"},
        &report, {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    std::vector<std::pair<std::string, std::string>> heard;
    std::istringstream lines(report.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stock\t", 0) != 0)
            continue;
        const size_t tab = line.find('\t', 6);
        heard.emplace_back(line.substr(6, tab - 6), line.substr(tab + 1));
    }
    // The list is named by its caption; its chosen item is the stock shown.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Name", "4x6  (4.00 in x 6.00 in)"},
        {"Name", "Box  (3.00 in x 2.00 in)"},
        {"Name", "Box  (2.50 in x 2.00 in)"},
        {"Name", "4x6  (4.00 in x 6.00 in)"},
    };
    EXPECT_EQ(heard, expected) << report.text;
    EXPECT_TRUE(report.boxes.empty()) << report.text;
    EXPECT_EQ(FaultsOnStandardError(report.text), "") << report.text;
    // The changes reached the PPD: the stock came, changed and went.
    const std::string ppd = InstalledPpd();
    EXPECT_EQ(ppd.find("/Box"), std::string::npos) << "the stock is still there";
}

} // namespace
