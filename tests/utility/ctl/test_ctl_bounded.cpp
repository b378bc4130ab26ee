// skerryctl against a scheduler that is down, stopped or slow to hand out a
// PPD, against a stray copy helper along PATH or one that lies, and saving
// twice within one second: every command ends in time and says what
// happened, "saved" means the PPD holds it, and the scheduler sees it.
#include "defaultsave.h"
#include "optionsave.h"
#include "pagelogic.h"
#include "ppd_test_support.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef SKERRYCTL_PATH
#error "SKERRYCTL_PATH must name the built skerryctl"
#endif

namespace {

namespace fs = std::filesystem;
using ppd_test::Scheduler;
using Clock = std::chrono::steady_clock;

struct CtlRun {
    int status = -1;
    std::string out; // standard output and error together
    double seconds = 0;
};

struct RunAs {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Runs `argv` with the private scheduler's environment and `env` on top,
// optionally as another user, collecting both output streams.
CtlRun RunCtl(const std::vector<std::string>& argv,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::optional<RunAs>& as = std::nullopt)
{
    std::vector<std::string> envStore = Scheduler::Get().cupsd().Env(env);
    envStore.push_back("LC_ALL=C");
    std::vector<char*> cenv;
    for (std::string& e : envStore)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // A bare name is looked up along the PATH the child is given, as a shell
    // would; the child keeps the bare name as its argv[0].
    std::string program = argv[0];
    for (const auto& [name, value] : env) {
        std::string dirs = name == "PATH" && program.find('/') == std::string::npos ? value : "";
        for (size_t at = 0; !dirs.empty() && at <= dirs.size();) {
            const size_t end = std::min(dirs.find(':', at), dirs.size());
            const std::string candidate = dirs.substr(at, end - at) + "/" + argv[0];
            if (access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                break;
            }
            at = end + 1;
        }
    }
    int pipeFds[2];
    CtlRun run;
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        if (as && (setgroups(as->groups.size(), as->groups.data()) != 0 || setgid(as->gid) != 0 ||
                   setuid(as->uid) != 0))
            _exit(126);
        execve(program.c_str(), cargv.data(), cenv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    run.out = clx_test::ReadFd(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Ctl()
{
    return SKERRYCTL_PATH;
}

std::string Path()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

void AddQueue(const std::string& queue)
{
    ASSERT_TRUE(Scheduler::Get().AddQueue(queue, ppd_test::ShippedPpd("corvan-clx203.ppd")))
        << Scheduler::Get().cupsd().LastError();
}

// A copy helper that installs nothing: it leaves a mark and reports a count.
std::string StrayHelper(const std::string& dir)
{
    fs::create_directories(dir);
    ppd_test::WriteFileBytes(dir + "/skerryut",
                             "#!/bin/sh\ntouch \"$0.ran\"\necho -filesizecount=4242\n");
    chmod((dir + "/skerryut").c_str(), 0755);
    return dir + "/skerryut";
}

// Lets the scheduler go on when the scope ends, however it was stopped.
struct ResumedScheduler {
    ~ResumedScheduler() { kill(Scheduler::Get().cupsd().pid(), SIGCONT); }
};

// Stops the scheduler for one scope.
struct StoppedScheduler : ResumedScheduler {
    StoppedScheduler() { kill(Scheduler::Get().cupsd().pid(), SIGSTOP); }
};

class CtlBounded : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_SCHEDULER(); }
};

// Started by its bare name with a stray helper first along PATH, skerryctl
// uses the helper beside itself; one beside it that installs nothing is
// found out, and no "saved" is printed.
TEST_F(CtlBounded, TheHelperComesFromBesideTheProgramAndItsWordIsChecked)
{
    AddQueue("located");
    const std::string stray = StrayHelper(Scheduler::Get().scratch() + "/stray");
    const std::string bin = fs::path(Ctl()).parent_path().string();
    CtlRun run = RunCtl({"skerryctl", "-p", "located", "-o", "Darkness=9"},
                        {{"PATH", Scheduler::Get().scratch() + "/stray:" + bin + ":" + Path()}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("located: saved"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(stray + ".ran")) << "the helper on PATH was started";
    EXPECT_NE(Scheduler::Get().Installed("located").find("*DefaultDarkness: 9\n"),
              std::string::npos);

    const std::string liar = Scheduler::Get().scratch() + "/liar";
    StrayHelper(liar);
    fs::create_symlink(Ctl(), liar + "/skerryctl");
    const std::string before = Scheduler::Get().Installed("located");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "Darkness=3"},
          std::vector<std::string>{"--add-stock", "Liar", "--size", "2x1in"}}) {
        std::vector<std::string> argv = {liar + "/skerryctl", "-p", "located"};
        argv.insert(argv.end(), args.begin(), args.end());
        run = RunCtl(argv);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.out.find("saved\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("the printer's PPD did not change"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::exists(liar + "/skerryut.ran"));
        EXPECT_EQ(Scheduler::Get().Installed("located"), before);
    }
}

// The commands that ask the scheduler, with the scheduler stopped and with
// none at all: each ends in time, with status 1 and a message that names
// the scheduler, never blaming the printer or its PPD.
TEST_F(CtlBounded, ASilentOrMissingSchedulerEndsEveryCommandInTime)
{
    AddQueue("silent");
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"-p", "silent"},
        {"-p", "silent", "--stocks"},
        {"-p", "silent", "-o", "Darkness=3"},
        {"-p", "silent", "--add-stock", "Quiet", "--size", "2x1in"},
        {"-p", "silent", "--export"},
    };
    const std::string before = Scheduler::Get().Installed("silent");
    auto expectSaysScheduler = [](const CtlRun& run, double limit) {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_LT(run.seconds, limit) << run.out;
        EXPECT_NE(run.out.find("scheduler"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("PPD could not be read"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("not known"), std::string::npos) << run.out;
    };
    for (const auto& command : commands) {
        std::vector<std::string> argv = {Ctl()};
        argv.insert(argv.end(), command.begin(), command.end());
        SCOPED_TRACE(command.empty() ? "(list)" : command.back());
        expectSaysScheduler(
            RunCtl(argv, {{"CUPS_SERVER", Scheduler::Get().scratch() + "/no-scheduler"}}), 3.0);
    }
    {
        StoppedScheduler stopped;
        for (size_t i = 0; i < 4; ++i) {
            std::vector<std::string> argv = {Ctl()};
            argv.insert(argv.end(), commands[i].begin(), commands[i].end());
            SCOPED_TRACE(commands[i].empty() ? "(list)" : commands[i].back());
            expectSaysScheduler(RunCtl(argv), 16.0);
        }
    }
    EXPECT_EQ(Scheduler::Get().Installed("silent"), before);
}

// An administrator who is not root: the scheduler answers the list, but
// hangs on one printer's PPD (it is a pipe no one writes). The list ends in
// time and names that printer with a note rather than dropping it.
TEST_F(CtlBounded, APpdThatDoesNotComeInTimeIsListedWithANote)
{
    AddQueue("slow");
    std::optional<RunAs> as;
    if (geteuid() == 0) {
        const struct passwd* pw = getpwnam("nobody");
        const struct group* admin = getgrnam("lpadmin");
        if (pw == nullptr || admin == nullptr)
            GTEST_SKIP() << "no user nobody or no group lpadmin";
        as = RunAs{pw->pw_uid, pw->pw_gid, {pw->pw_gid, admin->gr_gid}};
    }
    const std::string ppd = Scheduler::Get().InstalledPath("slow");
    const std::string kept = ppd + ".kept";
    ASSERT_EQ(rename(ppd.c_str(), kept.c_str()), 0);
    ASSERT_EQ(mkfifo(ppd.c_str(), 0644), 0);
    CtlRun run = RunCtl({Ctl()}, {}, as);
    // Let the scheduler's open of the pipe end, and put the PPD back.
    const int writer = open(ppd.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    rename(kept.c_str(), ppd.c_str());

    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_LT(run.seconds, 16.0) << run.out;
    EXPECT_NE(run.out.find("slow\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("did not come from the scheduler in time"), std::string::npos)
        << run.out;
}

// Another program holds a lock on the printer's PPD for longer than any
// save waits: skerryctl's save and stock change and the window's save (its
// back end, on its worker) each end in time, saying the PPD is busy, never
// that a right is missing.
TEST_F(CtlBounded, APpdHeldByAnotherProgramIsBusyNotForbidden)
{
    AddQueue("held");
    const std::string before = Scheduler::Get().Installed("held");
    const int lock = open(Scheduler::Get().InstalledPath("held").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_SH), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "Darkness=11"},
          std::vector<std::string>{"--add-stock", "Held", "--size", "2x1in"}}) {
        std::vector<std::string> argv = {Ctl(), "-p", "held"};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(args[0]);
        const CtlRun run = RunCtl(argv);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_LT(run.seconds, 15.0) << run.out;
        EXPECT_NE(run.out.find("PPD is busy"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Permission denied"), std::string::npos) << run.out;
    }

    CupsLibrary* lib = Scheduler::Get().lib();
    InitializeCupsValue(lib);
    DEVMODE dm = {};
    PpdFileModify("held", lib);
    PrinterSelectedChangedFromOpenPpd("held", &dm, lib);
    dm.dmDarkness = 12;
    dm.dmFields |= DM_DARKNESS;
    ASSERT_EQ(SavePriterOption(lib, &dm, "held"), 1);
    const std::string program = fs::path(Ctl()).replace_filename("SkerryUi").string();
    const auto start = Clock::now();
    EXPECT_LE(OnCreateTmpFileForPppFile(lib, "held", program.c_str()), 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 15.0);
    const std::string text =
        SaveFailureText(SaveOutcome::NotInstalled, "held", LastCopyHelperError());
    EXPECT_NE(text.find("PPD is busy"), std::string::npos) << text;
    EXPECT_EQ(text.find("administrators"), std::string::npos) << text;
    ClosePpdFile(lib);
    close(lock);
    EXPECT_EQ(Scheduler::Get().Installed("held"), before);
}

// The window's printer list comes from the same discovery: a printer whose
// PPD does not come in time is among the unchecked ones, not dropped, and
// the discovery ends in time.
TEST_F(CtlBounded, TheWindowsDiscoveryKeepsAPrinterWhosePpdIsLate)
{
    AddQueue("late");
    AddQueue("prompt");
    const std::string ppd = Scheduler::Get().InstalledPath("late");
    ASSERT_EQ(rename(ppd.c_str(), (ppd + ".kept").c_str()), 0);
    ASSERT_EQ(mkfifo(ppd.c_str(), 0644), 0);
    const auto start = Clock::now();
    PrinterDiscovery found = DiscoverPrinters(Scheduler::Get().lib(), false);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const int writer = open(ppd.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    rename((ppd + ".kept").c_str(), ppd.c_str());
    EXPECT_TRUE(found.reached);
    EXPECT_LT(took, 15.0);
    EXPECT_NE(std::find(found.unchecked.begin(), found.unchecked.end(), "late"),
              found.unchecked.end());
    EXPECT_EQ(std::find(found.names.begin(), found.names.end(), "late"), found.names.end());
}

// Two saves within one second, then a stock change right after: the
// scheduler offers the new stock each time (it judges a PPD by its whole-
// second time stamp).
TEST_F(CtlBounded, TheSchedulerTakesUpSavesMadeInTheSameSecond)
{
    AddQueue("quick");
    const struct {
        const char* pageSize;
        const char* size;
        const char* offered;
    } rounds[] = {
        {"PageSize=4x3", "1.5x1in", "1.5x1in"},
        {"PageSize=4x6", "1.25x1in", "1.25x1in"},
        {"PageSize=4x3", "1.75x1in", "1.75x1in"},
    };
    int n = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.size);
        CtlRun run = RunCtl({Ctl(), "-p", "quick", "-o", r.pageSize});
        ASSERT_EQ(run.status, 0) << run.out;
        run = RunCtl(
            {Ctl(), "-p", "quick", "--add-stock", "Tiny" + std::to_string(++n), "--size", r.size});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find("not taken up"), std::string::npos) << run.out;
        const ppd_test::SchedulerMedia media = ppd_test::AskSchedulerForMedia("quick");
        std::string all;
        for (const std::string& m : media.supported)
            all += m + " ";
        EXPECT_NE(all.find(r.offered), std::string::npos) << all;
    }
}

// When the scheduler does not take up a save (here it is stopped right after
// the helper installed the file), skerryctl says so on standard error.
TEST_F(CtlBounded, ASaveTheSchedulerDidNotTakeUpIsSaid)
{
    AddQueue("untaken");
    const std::string dir = Scheduler::Get().scratch() + "/stopping";
    fs::create_directories(dir);
    fs::create_symlink(Ctl(), dir + "/skerryctl");
    const std::string helper = (fs::path(Ctl()).parent_path() / "skerryut").string();
    const std::string script = "#!/bin/sh\n\"" + helper + "\" \"$@\"\nkill -STOP " +
                               std::to_string(Scheduler::Get().cupsd().pid()) + "\n";
    ppd_test::WriteFileBytes(dir + "/skerryut", script);
    chmod((dir + "/skerryut").c_str(), 0755);
    CtlRun run;
    {
        ResumedScheduler resumed;
        run = RunCtl({dir + "/skerryctl", "-p", "untaken", "-o", "Darkness=4"});
    }
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("untaken: saved"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The scheduler has not taken up the last change"), std::string::npos)
        << run.out;
    EXPECT_NE(Scheduler::Get().Installed("untaken").find("*DefaultDarkness: 4\n"),
              std::string::npos);
}

} // namespace
