// Runs the built skerryut as a child process against a scratch CUPS server
// root and checks its report, the installed PPD and everything around it.

#include "ppddigest.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef SKERRYUT_PATH
#error "SKERRYUT_PATH must name the built helper"
#endif
#ifndef CLX_ADMIN_GROUP
#define CLX_ADMIN_GROUP "lpadmin"
#endif

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Files

using clx_test::ReadFileBytes;

// The whole file behind `fd`, read from its start.
std::string ReadFd(int fd)
{
    return lseek(fd, 0, SEEK_SET) == 0 ? clx_test::ReadFd(fd) : std::string();
}

void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    ASSERT_TRUE(clx_test::WriteFileBytes(path, data, mode)) << path << ": " << std::strerror(errno);
}

// Bytes of every value, with line ends and NULs, so nothing text-specific
// in the copy goes unnoticed.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) & 0xff);
    }
    return s;
}

// Everything observable about a file tree, without following links.
struct Entry {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t ino = 0;
    nlink_t nlink = 0;
    std::string data; // file contents or link target

    bool operator==(const Entry& o) const
    {
        return mode == o.mode && uid == o.uid && gid == o.gid && ino == o.ino && nlink == o.nlink &&
               data == o.data;
    }
};
using Snapshot = std::map<std::string, Entry>;

Snapshot TakeSnapshot(const std::string& root)
{
    Snapshot snap;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        Entry e;
        e.mode = st.st_mode;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        e.ino = st.st_ino;
        e.nlink = st.st_nlink;
        if (S_ISREG(st.st_mode))
            e.data = ReadFileBytes(path);
        if (S_ISLNK(st.st_mode))
            e.data = fs::read_symlink(path).string();
        snap[path] = e;
    }
    return snap;
}

// Names of the entries that differ, empty when the trees are the same.
std::string Differences(const Snapshot& before, const Snapshot& after)
{
    std::string out;
    for (const auto& [path, entry] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            out += "removed " + path + "\n";
        } else if (!(it->second == entry)) {
            out += "changed " + path + "\n";
        }
    }
    for (const auto& [path, entry] : after) {
        if (before.count(path) == 0)
            out += "added " + path + "\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Running the helper

struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

struct RunOptions {
    std::string program = SKERRYUT_PATH;
    std::vector<std::string> args;         // after argv[0]
    std::optional<std::string> serverRoot; // CUPS_SERVERROOT
    std::string cwd = "/";
    std::optional<Identity> as; // switch to this user first
    bool closeStdout = false;
    std::optional<rlim_t> fileSizeLimit; // RLIMIT_FSIZE, soft and hard
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

// Starts the helper with its standard output and error on the given
// descriptors; returns its process id, or -1.
pid_t SpawnHelper(const RunOptions& opt, int outFd, int errFd)
{
    std::vector<std::string> argStore{opt.program};
    argStore.insert(argStore.end(), opt.args.begin(), opt.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStore{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (opt.serverRoot)
        envStore.push_back("CUPS_SERVERROOT=" + *opt.serverRoot);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (opt.closeStdout) {
            close(1);
        } else if (dup2(outFd, 1) < 0) {
            _exit(127);
        }
        if (dup2(errFd, 2) < 0 || chdir(opt.cwd.c_str()) != 0)
            _exit(127);
        if (opt.fileSizeLimit) {
            const struct rlimit lim = {*opt.fileSizeLimit, *opt.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(127);
        }
        if (opt.as) {
            if (setgroups(opt.as->groups.size(), opt.as->groups.data()) != 0 ||
                setgid(opt.as->gid) != 0 || setuid(opt.as->uid) != 0) {
                _exit(127);
            }
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

RunResult RunHelper(const RunOptions& opt)
{
    RunResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }

    const pid_t pid = SpawnHelper(opt, outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int live = 2;
    while (live > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --live;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = status;
    return result;
}

std::string ErrorLine(int err)
{
    return "ERROR: " + std::to_string(err) + " - " + std::strerror(err) + "\n";
}

// The report of a run that installed nothing: optional error lines before the
// source's and the destination's argument lines, and the closing error line.
std::string RefusalReport(const std::vector<std::string>& argv, int sourceError, int destError,
                          int finalError)
{
    std::string s = "arg=" + std::to_string(argv.size()) + "\n";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i == 1 && sourceError != 0)
            s += ErrorLine(sourceError);
        if (i == 2 && destError != 0)
            s += ErrorLine(destError);
        s += "argv[" + std::to_string(i) + "]=" + argv[i] + "\n";
    }
    return s + ErrorLine(finalError) + "streamSrc clear\n-filesizecount=0\n";
}

std::string SuccessReport(const std::vector<std::string>& argv, std::size_t count)
{
    std::string s = "arg=" + std::to_string(argv.size()) + "\n";
    for (std::size_t i = 0; i < argv.size(); ++i)
        s += "argv[" + std::to_string(i) + "]=" + argv[i] + "\n";
    const std::string n = std::to_string(count);
    return s + "Successful to write file, sizeCnt=" + n +
           ".\nstreamSrc clear\n-filesizecount=" + n + "\n";
}

std::vector<std::string> FullArgv(const RunOptions& opt)
{
    std::vector<std::string> v{opt.program};
    v.insert(v.end(), opt.args.begin(), opt.args.end());
    return v;
}

// ---------------------------------------------------------------------------
// A scratch server root:
//   <root>/ppd/printer.ppd      the installed PPD (0640)
//   <root>/ppd/...              things that must never be replaced
//   <root>/src.ppd, empty.ppd   sources
//   <root>/victim.ppd, escape.ppd, outside/printer.ppd
//                               files outside the PPD directory

const std::string kOldPpd = "*PPD-Adobe: \"4.3\"\n*ModelName: \"old\"\n";

class SkerryutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
        ppd_ = root_ + "/ppd";
        ASSERT_EQ(mkdir(ppd_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((ppd_ + "/dir.ppd").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((ppd_ + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/srcdir").c_str(), 0755), 0);
        WriteFile(ppd_ + "/printer.ppd", kOldPpd, 0640);
        WriteFile(ppd_ + "/other.ppd", "other printer\n");
        WriteFile(ppd_ + "/notppd.txt", "not a ppd\n");
        WriteFile(ppd_ + "/sub/inner.ppd", "inner\n");
        WriteFile(ppd_ + "/.hidden.ppd", "hidden\n");
        WriteFile(ppd_ + "/.ppd", "bare suffix\n");
        WriteFile(root_ + "/victim.ppd", "victim\n");
        ASSERT_EQ(mkdir((root_ + "/outside").c_str(), 0755), 0);
        WriteFile(root_ + "/outside/printer.ppd", "same name elsewhere\n");
        WriteFile(ppd_ + "/sub/printer.ppd", "same name below\n");
        WriteFile(root_ + "/escape.ppd", "escape\n");
        WriteFile(root_ + "/linked.ppd", "hard linked\n");
        ASSERT_EQ(link((root_ + "/linked.ppd").c_str(), (ppd_ + "/hard.ppd").c_str()), 0);
        ASSERT_EQ(symlink("../victim.ppd", (ppd_ + "/link.ppd").c_str()), 0);
        WriteFile(root_ + "/src.ppd", Pattern(3000, 1));
        WriteFile(root_ + "/empty.ppd", "");
    }

    // "@" at the start of an argument stands for the scratch root.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> out;
        for (const auto& a : args)
            out.push_back(!a.empty() && a[0] == '@' ? root_ + a.substr(1) : a);
        return out;
    }

    RunOptions Options(const std::vector<std::string>& args) const
    {
        RunOptions opt;
        opt.args = Expand(args);
        opt.serverRoot = root_;
        opt.cwd = root_;
        return opt;
    }

    static void ExpectCleanExit(const RunResult& r)
    {
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "status " << r.status;
        EXPECT_EQ(r.err, "");
    }

    // Everyone may enter it: the privileged cases run the helper as an
    // unprivileged user.
    clx_test::TempDir scratch_{"skerryut-test", 0755};
    std::string root_;
    std::string ppd_;
};

// ---------------------------------------------------------------------------
// Installing

struct InstallCase {
    const char* name;
    std::size_t sourceSize;
    std::size_t oldSize; // 0 keeps the short fixture PPD
    std::vector<std::string> extraArgs;
};

void PrintTo(const InstallCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkerryutInstall : public SkerryutTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(SkerryutInstall, ReplacesThePpdAtomicallyKeepingOwnerAndMode)
{
    const InstallCase& c = GetParam();
    const std::string dest = ppd_ + "/printer.ppd";
    const std::string source = Pattern(c.sourceSize, 7);
    WriteFile(root_ + "/new.ppd", source);
    const std::string oldContent = c.oldSize ? Pattern(c.oldSize, 3) : kOldPpd;
    WriteFile(dest, oldContent, 0640);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dest.c_str(), 4321, 8765), 0);
    }

    struct stat oldSt {};
    ASSERT_EQ(stat(dest.c_str(), &oldSt), 0);
    // Someone reading the old PPD while it is replaced keeps seeing the old file.
    const int reader = open(dest.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    std::vector<std::string> args{"@/new.ppd", "@/ppd/printer.ppd"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const RunOptions opt = Options(args);
    Snapshot before = TakeSnapshot(root_);
    const RunResult r = RunHelper(opt);
    Snapshot after = TakeSnapshot(root_);

    ExpectCleanExit(r);
    EXPECT_EQ(r.out, SuccessReport(FullArgv(opt), c.sourceSize));

    EXPECT_EQ(ReadFileBytes(dest), source);
    struct stat newSt {};
    ASSERT_EQ(lstat(dest.c_str(), &newSt), 0);
    EXPECT_TRUE(S_ISREG(newSt.st_mode));
    EXPECT_EQ(newSt.st_mode & 07777, 0640u);
    EXPECT_EQ(newSt.st_uid, oldSt.st_uid);
    EXPECT_EQ(newSt.st_gid, oldSt.st_gid);
    EXPECT_NE(newSt.st_ino, oldSt.st_ino) << "rewritten in place instead of replaced";
    EXPECT_EQ(ReadFd(reader), oldContent);
    close(reader);

    // Nothing else changed and no temporary file is left behind.
    before.erase(dest);
    after.erase(dest);
    EXPECT_EQ(Differences(before, after), "");
}

const InstallCase kInstallCases[] = {
    {"ThreeChunks", 3000, 0, {}},
    {"ExactChunk", 1024, 0, {}},
    {"OneByteOverLargerPpd", 1, 5000, {}},
    {"ShrinksLargerPpd", 3000, 9000, {}},
    {"ExtraArgumentsListedAndIgnored", 3000, 0, {"@/victim.ppd", "--anything", ""}},
    {"LargestAccepted", 16u << 20, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SkerryutInstall, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files the helper opens must not take the place of a closed standard output,
// or the report would end up inside the PPD.
TEST_F(SkerryutTest, ClosedStandardOutputDoesNotLeakIntoFiles)
{
    const std::string source = ReadFileBytes(root_ + "/src.ppd");
    // A long extra argument makes the report overflow its buffer while the
    // files are open.
    RunOptions opt = Options({"@/src.ppd", "@/ppd/printer.ppd", std::string(20000, 'x')});
    opt.closeStdout = true;
    const RunResult r = RunHelper(opt);
    ExpectCleanExit(r);
    EXPECT_EQ(ReadFileBytes(ppd_ + "/printer.ppd"), source);
    EXPECT_EQ(ReadFileBytes(root_ + "/src.ppd"), source);
}

// The server root may be reached through a link; the helper compares
// canonical directories.
TEST_F(SkerryutTest, ServerRootThroughSymlink)
{
    ASSERT_EQ(symlink(root_.c_str(), (root_ + "/alias").c_str()), 0);
    RunOptions opt = Options({"@/src.ppd", "@/alias/ppd/printer.ppd"});
    opt.serverRoot = root_ + "/alias/";
    const RunResult r = RunHelper(opt);
    ExpectCleanExit(r);
    EXPECT_EQ(r.out, SuccessReport(FullArgv(opt), 3000));
    EXPECT_EQ(ReadFileBytes(ppd_ + "/printer.ppd"), ReadFileBytes(root_ + "/src.ppd"));
}

// ---------------------------------------------------------------------------
// Runs that install nothing: the whole scratch tree stays as it was.

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int sourceError; // error line before argv[1], 0 for none
    int destError;   // error line before argv[2], 0 for none
    int finalError;  // error line after the argument list
    bool serverRoot = true;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkerryutRefusal : public SkerryutTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SkerryutRefusal, ReportsZeroAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    RunOptions opt = Options(c.args);
    if (!c.serverRoot)
        opt.serverRoot.reset();
    const Snapshot before = TakeSnapshot(root_);
    const RunResult r = RunHelper(opt);
    ExpectCleanExit(r);
    EXPECT_EQ(r.out, RefusalReport(FullArgv(opt), c.sourceError, c.destError, c.finalError));
    EXPECT_EQ(Differences(before, TakeSnapshot(root_)), "");
}

const RefusalCase kRefusalCases[] = {
    {"NoArguments", {}, 0, 0, EINVAL},
    {"OneArgument", {"@/src.ppd"}, 0, 0, EINVAL},
    {"MissingSource", {"@/nosuch.ppd", "@/ppd/printer.ppd"}, ENOENT, 0, ENOENT},
    {"SourceIsDirectory", {"@/srcdir", "@/ppd/printer.ppd"}, EISDIR, 0, EISDIR},
    {"EmptySource", {"@/empty.ppd", "@/ppd/printer.ppd"}, 0, 0, ENODATA},
    {"MissingSourceAndBadDestination", {"@/nosuch.ppd", "@/victim.ppd"}, ENOENT, EACCES, ENOENT},
    {"OutsidePpdDirectory", {"@/src.ppd", "@/victim.ppd"}, 0, EACCES, EACCES},
    {"OutsideWithInstalledName", {"@/src.ppd", "@/outside/printer.ppd"}, 0, EACCES, EACCES},
    {"SubdirectoryWithInstalledName", {"@/src.ppd", "@/ppd/sub/printer.ppd"}, 0, EACCES, EACCES},
    {"SymlinkInPpdDirectory", {"@/src.ppd", "@/ppd/link.ppd"}, 0, EACCES, EACCES},
    {"HardLinkedPpd", {"@/src.ppd", "@/ppd/hard.ppd"}, 0, EACCES, EACCES},
    {"NotPpdName", {"@/src.ppd", "@/ppd/notppd.txt"}, 0, EACCES, EACCES},
    {"HiddenName", {"@/src.ppd", "@/ppd/.hidden.ppd"}, 0, EACCES, EACCES},
    {"BareSuffix", {"@/src.ppd", "@/ppd/.ppd"}, 0, EACCES, EACCES},
    {"DirectoryDestination", {"@/src.ppd", "@/ppd/dir.ppd"}, 0, EACCES, EACCES},
    {"DirectoryWithSlash", {"@/src.ppd", "@/ppd/dir.ppd/"}, 0, EACCES, EACCES},
    {"MissingDestination", {"@/src.ppd", "@/ppd/missing.ppd"}, 0, EACCES, EACCES},
    {"SubdirectoryOfPpdDirectory", {"@/src.ppd", "@/ppd/sub/inner.ppd"}, 0, EACCES, EACCES},
    {"DotDotEscape", {"@/src.ppd", "@/ppd/../escape.ppd"}, 0, EACCES, EACCES},
    {"DotDotBackIn", {"@/src.ppd", "@/ppd/../ppd/printer.ppd"}, 0, EACCES, EACCES},
    {"RelativeDestination", {"@/src.ppd", "ppd/printer.ppd"}, 0, EACCES, EACCES},
    {"EmptyDestination", {"@/src.ppd", ""}, 0, EACCES, EACCES},
    // Without CUPS_SERVERROOT only the system PPD directory is accepted.
    {"ServerRootUnset", {"@/src.ppd", "@/ppd/printer.ppd"}, 0, EACCES, EACCES, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SkerryutRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sources the helper cannot take whole: nothing is written, and the reply
// still comes.
struct SizeLimitCase {
    const char* name;
    off_t sourceSize;                    // a sparse source of this size
    std::optional<rlim_t> fileSizeLimit; // set by the caller
};

void PrintTo(const SizeLimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkerryutSizeLimit : public SkerryutTest,
                          public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(SkerryutSizeLimit, RefusedWithEfbigAndChangesNothing)
{
    const SizeLimitCase& c = GetParam();
    const std::string source = root_ + "/big.ppd";
    WriteFile(source, "*PPD-Adobe: \"4.3\"\n");
    ASSERT_EQ(truncate(source.c_str(), c.sourceSize), 0);
    RunOptions opt = Options({"@/big.ppd", "@/ppd/printer.ppd"});
    opt.fileSizeLimit = c.fileSizeLimit;
    const Snapshot before = TakeSnapshot(root_);
    const RunResult r = RunHelper(opt);
    ExpectCleanExit(r);
    EXPECT_EQ(r.out, RefusalReport(FullArgv(opt), 0, 0, EFBIG));
    EXPECT_EQ(Differences(before, TakeSnapshot(root_)), "");
}

const SizeLimitCase kSizeLimitCases[] = {
    {"SourceOverSixteenMiB", (16 << 20) + 1, std::nullopt},
    // The limit's signal must not end the helper before its reply.
    {"CallersFileSizeLimit", 3000, rlim_t{2000}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SkerryutSizeLimit, ::testing::ValuesIn(kSizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Dates and locks: the scheduler must see every install, and another
// program's lock must hold nobody for long.

// The new PPD is dated a second past both the clock and the old file, so a
// scheduler that judges a PPD by its whole-second time always takes it up.
TEST_F(SkerryutTest, TheNewPpdIsDatedPastTheClockAndTheOldFile)
{
    const std::string dest = ppd_ + "/printer.ppd";
    for (const time_t shift : {time_t{-100}, time_t{0}, time_t{100}}) {
        SCOPED_TRACE(shift);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + shift, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dest.c_str(), times, 0), 0);
        struct stat oldSt {};
        ASSERT_EQ(stat(dest.c_str(), &oldSt), 0);
        const time_t before = time(nullptr);
        const RunResult r = RunHelper(Options({"@/src.ppd", "@/ppd/printer.ppd"}));
        const time_t after = time(nullptr);
        ASSERT_NE(r.out.find("-filesizecount=3000\n"), std::string::npos) << r.out;
        struct stat newSt {};
        ASSERT_EQ(stat(dest.c_str(), &newSt), 0);
        EXPECT_GE(newSt.st_mtime, std::max(before, oldSt.st_mtime) + 1);
        EXPECT_LE(newSt.st_mtime, std::max(after, oldSt.st_mtime) + 1);
    }
}

// Another program holding a lock on the installed PPD, as a reader may.
class SkerryutHeld : public SkerryutTest {
protected:
    void TearDown() override { Release(); }

    void Hold()
    {
        held_ = open((ppd_ + "/printer.ppd").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held_, 0);
        ASSERT_EQ(flock(held_, LOCK_SH), 0);
    }
    void Release()
    {
        if (held_ >= 0)
            close(held_);
        held_ = -1;
    }
    // Starts the helper, its report going to report.txt.
    pid_t Start(const std::vector<std::string>& args)
    {
        const int out =
            open((root_ + "/report.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = out >= 0 ? SpawnHelper(Options(args), out, out) : -1;
        if (out >= 0)
            close(out);
        return pid;
    }
    std::string Finish(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return ReadFileBytes(root_ + "/report.txt");
    }
    std::string ExpectOld() const { return "-expect=" + DigestText(kOldPpd); }

    static std::string DigestText(const std::string& text)
    {
        PpdDigest digest;
        digest.Add(text.data(), text.size());
        return digest.Text();
    }

    int held_ = -1;
};

// Held past the helper's wait: refused in a few seconds as busy, never as a
// missing right, and nothing changes.
TEST_F(SkerryutHeld, ABusyPpdIsRefusedInTimeWithItsOwnReason)
{
    ASSERT_NO_FATAL_FAILURE(Hold());
    for (const std::string& extra : {std::string(), ExpectOld()}) {
        SCOPED_TRACE(extra);
        std::vector<std::string> args{"@/src.ppd", "@/ppd/printer.ppd"};
        if (!extra.empty())
            args.push_back(extra);
        const Snapshot before = TakeSnapshot(root_);
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = RunHelper(Options(args));
        const auto took = std::chrono::steady_clock::now() - start;
        ExpectCleanExit(r);
        EXPECT_NE(r.out.find("ERROR: 16 - PPD is busy: another program holds it; try again\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Permission denied"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("-filesizecount=0\n"), std::string::npos) << r.out;
        EXPECT_GE(took, std::chrono::seconds(4));
        EXPECT_LE(took, std::chrono::seconds(8));
        EXPECT_EQ(Differences(before, TakeSnapshot(root_)), "");
    }
}

// A lock released within the wait: the install goes ahead with the source as
// it was when the helper started (it is read before the wait), following a
// file another install put in place meanwhile, or, for a caller that named
// what it read, refusing it as changed.
TEST_F(SkerryutHeld, AfterTheWaitTheSourceAsReadLandsOnTheCurrentFile)
{
    const struct {
        const char* name;
        bool replace; // another install replaces the PPD during the wait
        bool expect;  // the caller names the old contents
        bool lands;
    } cases[] = {
        {"Plain", false, false, true},
        {"NamedOld", false, true, true},
        {"PlainAfterAReplacement", true, false, true},
        {"NamedOldAfterAReplacement", true, true, false},
    };
    const std::string source = ReadFileBytes(root_ + "/src.ppd");
    const std::string dest = ppd_ + "/printer.ppd";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(root_ + "/src.ppd", source);
        WriteFile(dest, kOldPpd, 0640);
        ASSERT_NO_FATAL_FAILURE(Hold());
        std::vector<std::string> args{"@/src.ppd", "@/ppd/printer.ppd"};
        if (c.expect)
            args.push_back(ExpectOld());
        const pid_t pid = Start(args);
        ASSERT_GT(pid, 0);
        sleep(1);
        // Changed in place while the helper waits: the helper must not see it.
        WriteFile(root_ + "/src.ppd", "*% written while the helper waited\n");
        if (c.replace) {
            WriteFile(ppd_ + "/.other", "*% another install\n", 0640);
            ASSERT_EQ(rename((ppd_ + "/.other").c_str(), dest.c_str()), 0);
        }
        Release();
        const std::string report = Finish(pid);
        if (c.lands) {
            EXPECT_NE(report.find("-filesizecount=3000\n"), std::string::npos) << report;
            EXPECT_EQ(ReadFileBytes(dest), source);
        } else {
            EXPECT_NE(report.find("ERROR: 116 - PPD changed since it was read\n"),
                      std::string::npos)
                << report;
            EXPECT_EQ(ReadFileBytes(dest), "*% another install\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Signals in the middle of a copy

// True while the process holds a file in `dir` other than `installed`: the
// new PPD being written.
bool HoldsNewFileIn(pid_t pid, const std::string& dir, const std::string& installed)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(fdDir, ec)) {
        std::error_code linkEc;
        const std::string target = fs::read_symlink(item.path(), linkEc).string();
        if (linkEc || target.rfind(dir + "/", 0) != 0)
            continue;
        if (target != dir + "/" + installed)
            return true;
    }
    return false;
}

class SkerryutInterrupted : public SkerryutTest {
protected:
    void SetUp() override
    {
        SkerryutTest::SetUp();
        if (HasFatalFailure())
            return;
        // Large enough that the copy takes a while.
        source_ = Pattern(15u << 20, 11);
        WriteFile(root_ + "/large.ppd", source_);
        outPath_ = root_ + "/report.txt";
    }

    // Starts an install and stops the helper while it writes the new PPD.
    // Returns its process id, or -1 when no try caught it in the act.
    pid_t StartAndStopMidCopy()
    {
        const CString canon(realpath(ppd_.c_str(), nullptr));
        if (!canon)
            return -1;
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0)
                return -1;
            const pid_t pid = SpawnHelper(Options({"@/large.ppd", "@/ppd/printer.ppd"}), out, out);
            close(out);
            if (pid < 0)
                return -1;
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (!HoldsNewFileIn(pid, canon.get(), "printer.ppd"))
                    continue;
                kill(pid, SIGSTOP);
                if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status) &&
                    HoldsNewFileIn(pid, canon.get(), "printer.ppd")) {
                    return pid;
                }
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            // Finished too fast, or caught past the copy: put the PPD back.
            WriteFile(ppd_ + "/printer.ppd", kOldPpd, 0640);
        }
        return -1;
    }

    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    using CString = std::unique_ptr<char, FreeDeleter>;

    std::string source_;
    std::string outPath_;
};

// A helper killed half way leaves the installed PPD and nothing else.
TEST_F(SkerryutInterrupted, KilledHalfWayLeavesNoFile)
{
    const Snapshot before = TakeSnapshot(ppd_);
    const pid_t pid = StartAndStopMidCopy();
    ASSERT_GT(pid, 0) << "never caught the helper in the middle of a copy";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Differences(before, TakeSnapshot(ppd_)), "");
}

// A signal that comes in during the copy does not cost the reply of a PPD
// that was replaced.
TEST_F(SkerryutInterrupted, SignalDuringCopyKeepsTheReply)
{
    const pid_t pid = StartAndStopMidCopy();
    ASSERT_GT(pid, 0) << "never caught the helper in the middle of a copy";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string report = ReadFileBytes(outPath_);
    EXPECT_NE(report.find("Successful to write file, sizeCnt=" + std::to_string(source_.size())),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("-filesizecount=" + std::to_string(source_.size()) + "\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(ReadFileBytes(ppd_ + "/printer.ppd"), source_);
}

// ---------------------------------------------------------------------------
// Access control lists and labels of the installed PPD

std::optional<std::string> AccessAcl(const std::string& path)
{
    char buf[4096];
    const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
    if (n < 0)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

bool SetFacl(const std::string& args)
{
    return std::system(("setfacl " + args + " >/dev/null 2>&1").c_str()) == 0;
}

struct AclCase {
    const char* name;
    const char* fileAcl;      // setfacl -m on the installed PPD, or null
    const char* directoryAcl; // setfacl -d -m on the PPD directory, or null
};

void PrintTo(const AclCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkerryutAcl : public SkerryutTest, public ::testing::WithParamInterface<AclCase> {};

TEST_P(SkerryutAcl, NewPpdKeepsTheOldAccess)
{
    const AclCase& c = GetParam();
    const std::string dest = ppd_ + "/printer.ppd";
    if (!SetFacl("-m u:4242:r '" + root_ + "/empty.ppd'"))
        GTEST_SKIP() << "no setfacl, or " << root_ << " has no access control lists";
    if (c.fileAcl) {
        ASSERT_TRUE(SetFacl(std::string("-m ") + c.fileAcl + " '" + dest + "'"));
    }
    if (c.directoryAcl) {
        ASSERT_TRUE(SetFacl(std::string("-d -m ") + c.directoryAcl + " '" + ppd_ + "'"));
    }
    struct stat oldSt {};
    ASSERT_EQ(stat(dest.c_str(), &oldSt), 0);
    const std::optional<std::string> oldAcl = AccessAcl(dest);

    const RunOptions opt = Options({"@/src.ppd", "@/ppd/printer.ppd"});
    const RunResult r = RunHelper(opt);
    ExpectCleanExit(r);
    EXPECT_EQ(r.out, SuccessReport(FullArgv(opt), 3000));

    struct stat newSt {};
    ASSERT_EQ(stat(dest.c_str(), &newSt), 0);
    EXPECT_NE(newSt.st_ino, oldSt.st_ino);
    EXPECT_EQ(newSt.st_mode & 07777, oldSt.st_mode & 07777);
    EXPECT_EQ(AccessAcl(dest), oldAcl);
}

const AclCase kAclCases[] = {
    // The mask lets a named user write; the owning group itself only reads.
    {"NamedUserWithWiderMask", "u:4242:rw,g::r,m::rw", nullptr},
    {"NamedGroup", "g:4343:r,m::r", nullptr},
    // A default ACL of the directory must not replace the old file's access.
    {"DirectoryDefaultNotInherited", nullptr, "u:4242:rw"},
    {"FileAndDirectory", "u:4242:r", "g:4343:rw"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SkerryutAcl, ::testing::ValuesIn(kAclCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Installed set-user-ID root and started by an ordinary user.

class SkerryutRaisedRights : public SkerryutTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make a set-user-ID copy";
        SkerryutTest::SetUp();
        if (HasFatalFailure())
            return;
        struct statvfs vfs {};
        ASSERT_EQ(statvfs(root_.c_str(), &vfs), 0);
        if (vfs.f_flag & ST_NOSUID)
            GTEST_SKIP() << root_ << " is mounted nosuid";
        if (NoNewPrivileges())
            GTEST_SKIP() << "set-user-ID is disabled for this process";
        const struct passwd* pw = getpwnam("nobody");
        if (pw == nullptr)
            GTEST_SKIP() << "no user nobody";
        user_ = {pw->pw_uid, pw->pw_gid, {pw->pw_gid}};

        const std::string bin = root_ + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        program_ = bin + "/skerryut";
        fs::copy_file(SKERRYUT_PATH, program_);
        ASSERT_EQ(chown(program_.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(program_.c_str(), 04755), 0);
        // The caller's own source, read-write for the caller as the utility leaves it.
        ASSERT_EQ(chown((root_ + "/src.ppd").c_str(), user_.uid, user_.gid), 0);
        ASSERT_EQ(chmod((root_ + "/src.ppd").c_str(), 0600), 0);
    }

    static bool NoNewPrivileges()
    {
        std::istringstream status(ReadFileBytes("/proc/self/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("NoNewPrivs:", 0) == 0)
                return line.find('1') != std::string::npos;
        }
        return false;
    }

    // The caller as a member of the CUPS administrative group.
    std::optional<Identity> Administrator() const
    {
        const struct group* gr = getgrnam(CLX_ADMIN_GROUP);
        if (gr == nullptr)
            return std::nullopt;
        Identity id = user_;
        id.groups.push_back(gr->gr_gid);
        return id;
    }

    RunOptions SetuidOptions(const std::vector<std::string>& args, const Identity& as) const
    {
        RunOptions opt = Options(args);
        opt.program = program_;
        opt.as = as;
        return opt;
    }

    void ExpectRefused(const RunOptions& opt, int sourceError, int destError, int finalError)
    {
        const Snapshot before = TakeSnapshot(root_);
        const RunResult r = RunHelper(opt);
        ExpectCleanExit(r);
        EXPECT_EQ(r.out, RefusalReport(FullArgv(opt), sourceError, destError, finalError));
        EXPECT_EQ(Differences(before, TakeSnapshot(root_)), "");
    }

    Identity user_{};
    std::string program_;
};

// Root starting the set-user-ID copy has no raised rights: it works as the
// plain build does, so the refusals below come from the raised rights alone.
TEST_F(SkerryutRaisedRights, RootCallerIsServed)
{
    RunOptions opt = Options({"@/src.ppd", "@/ppd/printer.ppd"});
    opt.program = program_;
    const RunResult r = RunHelper(opt);
    ExpectCleanExit(r);
    EXPECT_EQ(r.out, SuccessReport(FullArgv(opt), 3000));
    EXPECT_EQ(ReadFileBytes(ppd_ + "/printer.ppd"), ReadFileBytes(root_ + "/src.ppd"));
}

TEST_F(SkerryutRaisedRights, NonAdministratorIsRefused)
{
    const struct group* gr = getgrnam(CLX_ADMIN_GROUP);
    if (gr != nullptr && gr->gr_gid == user_.gid)
        GTEST_SKIP() << "nobody's group is " CLX_ADMIN_GROUP;
    ExpectRefused(SetuidOptions({"@/src.ppd", "@/ppd/printer.ppd"}, user_), EACCES, EACCES, EACCES);
}

// An administrator gets past the group check (the source opens), but the
// scratch server root is ignored: only the system PPD directory counts.
TEST_F(SkerryutRaisedRights, ServerRootIgnored)
{
    const auto admin = Administrator();
    if (!admin)
        GTEST_SKIP() << "no group " CLX_ADMIN_GROUP;
    ExpectRefused(SetuidOptions({"@/src.ppd", "@/ppd/printer.ppd"}, *admin), 0, EACCES, EACCES);
}

// The source is opened with the caller's rights, not root's.
TEST_F(SkerryutRaisedRights, SourceOpenedWithCallersRights)
{
    const auto admin = Administrator();
    if (!admin)
        GTEST_SKIP() << "no group " CLX_ADMIN_GROUP;
    WriteFile(root_ + "/secret.ppd", "root only\n", 0600);
    ExpectRefused(SetuidOptions({"@/secret.ppd", "@/ppd/printer.ppd"}, *admin), EACCES, EACCES,
                  EACCES);
}

// Once its source is open, the caller can no longer stop or kill the helper,
// which may be about to write into the PPD directory.
TEST_F(SkerryutRaisedRights, CallerCannotSignalOnceTheSourceIsOpen)
{
    const auto admin = Administrator();
    if (!admin)
        GTEST_SKIP() << "no group " CLX_ADMIN_GROUP;
    // The report of the long extra arguments fills the pipe, which keeps the
    // helper waiting after its checks.
    std::vector<std::string> args{"@/src.ppd", "@/ppd/printer.ppd"};
    for (int i = 0; i < 4; ++i)
        args.push_back(std::string(60000, 'x'));
    const RunOptions opt = SetuidOptions(args, *admin);
    int outPipe[2];
    ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
    const pid_t pid = SpawnHelper(opt, outPipe[1], outPipe[1]);
    close(outPipe[1]);
    ASSERT_GT(pid, 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int queued = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ioctl(outPipe[0], FIONREAD, &queued) == 0 && queued >= 65536)
            break;
        usleep(1000);
    }
    EXPECT_GE(queued, 65536) << "the helper never filled its output";

    const pid_t signaller = fork();
    if (signaller == 0) {
        if (setgroups(admin->groups.size(), admin->groups.data()) != 0 || setgid(admin->gid) != 0 ||
            setuid(admin->uid) != 0) {
            _exit(126);
        }
        _exit(kill(pid, SIGKILL) == 0 ? 0 : errno);
    }
    ASSERT_GT(signaller, 0);
    int sigStatus = 0;
    ASSERT_EQ(waitpid(signaller, &sigStatus, 0), signaller);
    EXPECT_TRUE(WIFEXITED(sigStatus) && WEXITSTATUS(sigStatus) == EPERM)
        << "the caller's kill ended with " << sigStatus;

    const std::string out = clx_test::ReadFd(outPipe[0]);
    close(outPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The scratch server root is not the system PPD directory.
    EXPECT_EQ(out, RefusalReport(FullArgv(opt), 0, EACCES, EACCES));
}

// Rights raised by file capabilities rather than a change of user: the
// helper could not open the source as the caller, so it serves nobody.
TEST_F(SkerryutRaisedRights, FileCapabilitiesRefused)
{
    const auto admin = Administrator();
    if (!admin)
        GTEST_SKIP() << "no group " CLX_ADMIN_GROUP;
    const std::string capable = root_ + "/bin/skerryut-caps";
    fs::copy_file(SKERRYUT_PATH, capable);
    ASSERT_EQ(chmod(capable.c_str(), 0755), 0);
    if (std::system(("setcap cap_dac_override,cap_dac_read_search,cap_chown,cap_fowner=ep '" +
                     capable + "' >/dev/null 2>&1")
                        .c_str()) != 0) {
        GTEST_SKIP() << "setcap is missing or " << root_ << " takes no file capabilities";
    }
    WriteFile(root_ + "/secret.ppd", "root only\n", 0600);
    RunOptions opt = SetuidOptions({"@/secret.ppd", "@/ppd/printer.ppd"}, *admin);
    opt.program = capable;
    const Snapshot before = TakeSnapshot(root_);
    const RunResult r = RunHelper(opt);
    // Where the capabilities cannot be granted (a container's bounding
    // set), the kernel refuses to start the program at all.
    if (r.out.empty() && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 127)
        GTEST_SKIP() << "file capabilities cannot be raised here";
    ExpectCleanExit(r);
    EXPECT_EQ(r.out, RefusalReport(FullArgv(opt), EACCES, EACCES, EACCES));
    EXPECT_EQ(Differences(before, TakeSnapshot(root_)), "");
}

} // namespace
