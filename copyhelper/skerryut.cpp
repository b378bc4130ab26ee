// skerryut: installs a rewritten PPD file over a printer's installed PPD.
//
// The settings utility writes the new PPD to a temporary file of its own and
// starts this program with two arguments, the source file and the installed
// PPD, then reads the byte count from the last line of our standard output.
//
// This is the one program of the driver that may be installed set-user-ID
// root, so it does as little as it can with raised rights:
//   - only an existing regular ".ppd" file directly inside the CUPS PPD
//     directory can be replaced, never through a symbolic link;
//   - with raised rights only root or members of the CUPS administrative
//     group are served, the PPD directory is the system one whatever the
//     environment says, and the source is opened with the caller's own rights;
//   - a start with raised rights that come from anything but a change of user
//     or group (file capabilities) is refused: the caller's own rights could
//     not be told apart from ours;
//   - once the source is open the caller can no longer signal us, and from
//     the copy on every signal is held until the reply is out;
//   - a caller may name what it read ("-expect=" and the digest of
//     ppddigest.h as a third argument): the PPD is then replaced only while
//     it still has those contents, and every install holds a lock on the
//     installed file from that check to the rename, so overlapping saves
//     cannot undo each other; without the argument nothing is compared;
//   - the source is read whole before the lock is taken, and the lock is
//     waited for a few seconds at most: then the PPD is reported busy, so
//     neither a slow source nor another program's lock holds anyone for long;
//   - the new file is dated a second past the old one and the clock, so the
//     scheduler takes up every install, however soon after the last;
//   - the installed PPD is replaced atomically: the copy is written to an
//     unnamed file that gets a name only when it is complete (so no way of
//     dying leaves a file behind), carries the old file's owner, mode, access
//     control list and security label, and is renamed over the old one; a
//     failed or empty copy leaves the printer with the PPD it had.
// Every refusal of a file looks the same to the caller ("Permission
// denied"), so the helper cannot be used to probe the file system; only a
// busy PPD and one that changed since the caller read it have words of their
// own.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ppddigest.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef CLX_ADMIN_GROUP
#define CLX_ADMIN_GROUP "lpadmin"
#endif
#ifndef CLX_VERSION
#define CLX_VERSION "unknown"
#endif

namespace {

constexpr std::size_t kChunkSize = 1024;
// Far above any real PPD; anything larger is refused before a byte is written.
constexpr long long kMaxSourceSize = 16LL * 1024 * 1024;
constexpr const char kSystemPpdDir[] = "/etc/cups/ppd/";
// Attributes that decide who may read or change the installed PPD besides
// its owner and mode: they go with it into the new file.
constexpr const char* const kKeptAttributes[] = {
    "system.posix_acl_access",
    "security.selinux",
    "security.SMACK64",
};
constexpr const char kPpdSuffix[] = ".ppd";
// The refusal of an install over a PPD that changed since the caller read it.
constexpr int kStaleError = ESTALE;
constexpr const char kStaleText[] = "PPD changed since it was read";
// The refusal of an install while something else holds the installed PPD
// longer than we wait for it; never a missing right.
constexpr int kBusyError = EBUSY;
constexpr const char kBusyText[] = "PPD is busy: another program holds it; try again";
// How long an install waits for the installed PPD, and how often it looks.
constexpr int kLockWaitSeconds = 5;
constexpr long kLockPollNanoseconds = 20L * 1000 * 1000;

// Owns a file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// Holds every blockable signal from the start of the copy to the end of the
// run: a signal that came in between the rename and the reply would leave the
// utility believing that a PPD which was replaced was not. Held signals are
// dropped at exit.
void HoldSignalsUntilExit()
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
}

// An exceeded file size limit must be a plain write error, not a held signal
// that ends the process after its cleanup.
void IgnoreFileSizeSignal()
{
    signal(SIGXFSZ, SIG_IGN);
}

struct Credentials {
    uid_t ruid = 0;
    uid_t euid = 0;
    gid_t rgid = 0;
    gid_t egid = 0;
    bool raised = false;    // started with rights the caller does not have
    bool idChanged = false; // ... and they came with a change of user or group
};

struct Destination {
    Fd dir;            // the PPD directory
    std::string name;  // file name inside it
    struct stat st {}; // the installed PPD as found
};

Credentials CurrentCredentials()
{
    Credentials c;
    c.ruid = getuid();
    c.euid = geteuid();
    c.rgid = getgid();
    c.egid = getegid();
    c.idChanged = c.ruid != c.euid || c.rgid != c.egid;
    c.raised = c.idChanged || getauxval(AT_SECURE) != 0;
    return c;
}

// A set-user-ID start could come with standard descriptors closed; the files
// we open would then take their numbers and our report would be written into
// them. Park /dev/null on any missing one first.
void EnsureStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int nullFd = open("/dev/null", O_RDWR);
            if (nullFd < 0)
                _exit(0);
            if (nullFd != fd) { // cannot happen while lower numbers are taken
                close(nullFd);
                _exit(0);
            }
        }
    }
}

// With raised rights only root and the CUPS administrators may replace PPDs.
// The process's own group list is what counts, as for any other access check.
bool IsAdministrator(const Credentials& c)
{
    if (!c.raised)
        return true;
    // Rights raised without a change of ids (file capabilities) cannot be
    // dropped while the source is opened, so such a start is not served.
    if (!c.idChanged)
        return false;
    if (c.ruid == 0)
        return true;
    const struct group* gr = getgrnam(CLX_ADMIN_GROUP);
    if (gr == nullptr)
        return false;
    const gid_t admin = gr->gr_gid;
    if (c.rgid == admin)
        return true;
    int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[static_cast<std::size_t>(i)] == admin)
            return true;
    }
    return false;
}

// Like libcups, CUPS_SERVERROOT moves the PPD directory; a caller with fewer
// rights than we have must not be able to point us elsewhere.
std::string PpdDirectory(const Credentials& c)
{
    if (!c.raised) {
        const char* root = secure_getenv("CUPS_SERVERROOT");
        if (root != nullptr && *root != '\0')
            return std::string(root) + "/ppd/";
    }
    return kSystemPpdDir;
}

// Opens the source as the caller: the helper must not read files on behalf of
// someone who could not read them. Read-write as the utility always did; a
// source that is not a regular file (a pipe, a device) is refused.
Fd OpenSource(const char* path, const Credentials& c, int& err)
{
    const bool switchGroup = c.egid != c.rgid;
    const bool switchUser = c.euid != c.ruid;
    // Group first, while we may still change it.
    if (switchGroup && setegid(c.rgid) != 0) {
        err = errno;
        return Fd();
    }
    if (switchUser && seteuid(c.ruid) != 0) {
        err = errno;
        if (switchGroup && setegid(c.egid) != 0)
            err = errno;
        return Fd();
    }

    Fd fd(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const int openErr = errno;

    if ((switchUser && seteuid(c.euid) != 0) || (switchGroup && setegid(c.egid) != 0)) {
        err = errno;
        return Fd();
    }
    if (!fd) {
        err = openErr;
        return Fd();
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        err = errno;
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return Fd();
    }
    return fd;
}

bool EndsWith(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// "name.ppd": not hidden (our temporary files are), something before the suffix.
bool IsPpdFileName(const std::string& name)
{
    return name.size() > std::strlen(kPpdSuffix) && name[0] != '.' && EndsWith(name, kPpdSuffix);
}

bool HasDotDotComponent(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

// Accepts only an existing regular PPD file directly inside the PPD
// directory; every refusal is reported as EACCES.
bool OpenDestination(const char* path, const std::string& ppdDir, Destination& dst, int& err)
{
    err = EACCES;
    const std::string full(path);
    if (full.empty() || full[0] != '/' || HasDotDotComponent(full))
        return false;

    const std::size_t slash = full.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : full.substr(0, slash);
    const std::string name = full.substr(slash + 1);
    if (!IsPpdFileName(name))
        return false;

    const CString canonDir(realpath(ppdDir.c_str(), nullptr));
    const CString canonParent(realpath(parent.c_str(), nullptr));
    if (!canonDir || !canonParent || std::strcmp(canonDir.get(), canonParent.get()) != 0) {
        return false;
    }

    Fd dir(open(canonDir.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return false;
    struct stat st {};
    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A second hard link would keep a name we cannot see pointing at the old
    // contents; PPDs in the CUPS directory never have one.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;

    dst.dir = std::move(dir);
    dst.name = name;
    dst.st = st;
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size, int& err)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A random name ".<name>.XXXXXX" next to the installed PPD.
bool RandomTemporaryName(const Destination& dst, std::string& tmpName, int& err)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        err = errno != 0 ? errno : EIO;
        return false;
    }
    tmpName = "." + dst.name + ".";
    for (unsigned char r : random)
        tmpName += kLetters[r % (sizeof kLetters - 1)];
    return true;
}

// The new PPD's file: unnamed where the file system allows it, so that it
// vanishes with us whatever ends the run; otherwise created exclusively under
// a temporary name relative to the directory we checked.
Fd CreateTemporary(const Destination& dst, std::string& tmpName, int& err)
{
    tmpName.clear();
    Fd fd(openat(dst.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        err = errno;
        return Fd();
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!RandomTemporaryName(dst, tmpName, err))
            return Fd();
        Fd named(openat(dst.dir.get(), tmpName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (named)
            return named;
        if (errno != EEXIST) {
            err = errno;
            return Fd();
        }
    }
    err = EEXIST;
    return Fd();
}

// Gives a complete unnamed file a temporary name, the step before the rename.
bool NameTemporary(int fd, const Destination& dst, std::string& tmpName, int& err)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!RandomTemporaryName(dst, tmpName, err))
            return false;
        if (linkat(AT_FDCWD, self.c_str(), dst.dir.get(), tmpName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == ENOENT && linkat(fd, "", dst.dir.get(), tmpName.c_str(), AT_EMPTY_PATH) == 0)
            return true; // no /proc: the direct form, which needs privilege
        if (errno != EEXIST) {
            err = errno;
            tmpName.clear();
            return false;
        }
    }
    err = EEXIST;
    tmpName.clear();
    return false;
}

// Carries the old PPD's access control list and security label over to the
// new file; a file that cannot have them is not installed, or readers the
// administrator allowed would be locked out or others let in. With no ACL on
// the old file, one the new file inherited from the directory is removed.
bool CopyKeptAttributes(int from, int to, int& err)
{
    for (const char* name : kKeptAttributes) {
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            if (errno != ENODATA && errno != ENOTSUP) {
                err = errno;
                return false;
            }
            if (std::strncmp(name, "system.", 7) == 0 && fremovexattr(to, name) != 0 &&
                errno != ENODATA && errno != ENOTSUP) {
                err = errno;
                return false;
            }
            continue;
        }
        std::vector<char> value(static_cast<std::size_t>(size) + 1);
        const ssize_t got = fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            err = errno;
            return false;
        }
    }
    return true;
}

// The installed PPD as checked, opened for its attributes; fails when the
// name now stands for another file.
Fd OpenCheckedDestination(const Destination& dst, int& err)
{
    Fd fd(openat(dst.dir.get(), dst.name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != dst.st.st_dev ||
        st.st_ino != dst.st.st_ino) {
        err = EACCES;
        return Fd();
    }
    return fd;
}

// The digest of an open file's contents, read from its start.
bool DigestOf(int fd, std::string& digest, int& err)
{
    PpdDigest sum;
    char buffer[kChunkSize];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0)
            break;
        sum.Add(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    digest = sum.Text();
    return true;
}

// The whole source, read before anything of the installed PPD is held, so
// that a source that is slow to read keeps no other install waiting.
bool ReadSource(int src, std::string& data, int& err)
{
    struct stat st {};
    if (fstat(src, &st) != 0) {
        err = errno;
        return false;
    }
    if (st.st_size > kMaxSourceSize) {
        err = EFBIG;
        return false;
    }
    char buffer[kChunkSize];
    for (;;) {
        const ssize_t n = read(src, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        if (n == 0)
            break;
        if (static_cast<long long>(data.size()) + n > kMaxSourceSize) { // it grew as we read
            err = EFBIG;
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    // An empty PPD would leave the printer without one.
    if (data.empty()) {
        err = ENODATA;
        return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// Takes the exclusive lock on `fd`, waiting for whoever holds it until
// `deadline` at most; then the PPD is busy.
bool LockBefore(int fd, Clock::time_point deadline, int& err)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            err = errno;
            return false;
        }
        if (Clock::now() >= deadline) {
            err = kBusyError;
            return false;
        }
        const struct timespec pause = {0, kLockPollNanoseconds};
        nanosleep(&pause, nullptr);
    }
}

// Whether the PPD's name still stands for the file in `dst`.
bool StillNamed(const Destination& dst)
{
    struct stat now {};
    return fstatat(dst.dir.get(), dst.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(now.st_mode) && now.st_dev == dst.st.st_dev && now.st_ino == dst.st.st_ino;
}

// Takes the file the PPD's name stands for now, on the same terms as
// OpenDestination.
bool FollowName(Destination& dst, int& err)
{
    struct stat st {};
    if (fstatat(dst.dir.get(), dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        err = EACCES;
        return false;
    }
    dst.st = st;
    return true;
}

// Opens and locks the installed PPD, which `old` then holds against other
// installs until our rename is done. Another install may replace the file
// while we wait for it: a plain install follows the name to the new file; a
// caller that named what it read gets the stale refusal. With `expected`,
// the PPD must still hold exactly that.
bool HoldInstalled(Destination& dst, const char* expected, Fd& old, int& err)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kLockWaitSeconds);
    for (;;) {
        old = OpenCheckedDestination(dst, err);
        if (!old) {
            if (expected != nullptr)
                err = kStaleError;
            return false;
        }
        if (!LockBefore(old.get(), deadline, err))
            return false;
        if (StillNamed(dst))
            break;
        if (expected != nullptr) {
            err = kStaleError;
            return false;
        }
        if (Clock::now() >= deadline) {
            err = kBusyError;
            return false;
        }
        if (!FollowName(dst, err))
            return false;
    }
    if (expected == nullptr)
        return true;
    std::string digest;
    if (!DigestOf(old.get(), digest, err))
        return false;
    if (digest != expected) {
        err = kStaleError;
        return false;
    }
    return true;
}

// The new file takes the place of the old one: same owner, group and
// permissions, but never set-ID bits on contents the caller supplied.
bool TakeOldAccess(int tmp, int old, const Destination& dst, int& err)
{
    if (fchown(tmp, dst.st.st_uid, dst.st.st_gid) != 0 || fchmod(tmp, dst.st.st_mode & 0777) != 0) {
        err = errno;
        return false;
    }
    return CopyKeptAttributes(old, tmp, err);
}

// The scheduler keeps what it learnt from a PPD until the file's
// modification time, in whole seconds, is later than its own record of it,
// which it may have made this very second. So the new file is dated a second
// past both now and the old file: every install, however soon after the
// last, is taken up.
bool DateNewer(int tmp, const Destination& dst, int& err)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t second = std::max(now.tv_sec, dst.st.st_mtim.tv_sec) + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {second, 0}};
    if (futimens(tmp, times) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// Writes the new contents, dates them and makes them durable, and gives an
// unnamed file its temporary name; closes `tmp`.
bool WriteTemporary(Fd& tmp, const std::string& data, const Destination& dst, std::string& tmpName,
                    int& err)
{
    if (!WriteAll(tmp.get(), data.data(), data.size(), err) || !DateNewer(tmp.get(), dst, err))
        return false;
    if (fsync(tmp.get()) != 0) {
        err = errno;
        return false;
    }
    if (tmpName.empty() && !NameTemporary(tmp.get(), dst, tmpName, err))
        return false;
    if (close(tmp.release()) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// Renames the new file over the installed PPD, only while its name still
// stands for the file we checked and hold.
bool ReplaceChecked(const Destination& dst, const std::string& tmpName, int& err)
{
    if (!StillNamed(dst)) {
        err = kStaleError;
        return false;
    }
    if (renameat(dst.dir.get(), tmpName.c_str(), dst.dir.get(), dst.name.c_str()) != 0) {
        err = errno;
        return false;
    }
    // The new file is in place; a failed directory sync cannot undo that.
    (void)fsync(dst.dir.get());
    return true;
}

// Copies the source into a new file and renames it over the installed PPD.
// On any failure the installed PPD is left as it was and no new file remains.
// `count` is the number of bytes installed.
bool InstallCopy(int src, Destination& dst, const char* expected, int& count, int& err)
{
    count = 0;
    std::string data;
    if (!ReadSource(src, data, err))
        return false;
    Fd old;
    if (!HoldInstalled(dst, expected, old, err))
        return false;

    std::string tmpName;
    Fd tmp = CreateTemporary(dst, tmpName, err);
    if (!tmp)
        return false;
    bool installed = false;
    struct Cleanup {
        const Destination& dst;
        const std::string& name;
        const bool& installed;
        ~Cleanup()
        {
            if (!installed && !name.empty())
                unlinkat(dst.dir.get(), name.c_str(), 0);
        }
    } cleanup{dst, tmpName, installed};

    if (!TakeOldAccess(tmp.get(), old.get(), dst, err) ||
        !WriteTemporary(tmp, data, dst, tmpName, err) || !ReplaceChecked(dst, tmpName, err))
        return false;
    installed = true;
    count = static_cast<int>(data.size());
    return true;
}

// With raised rights, once the source is open: make every id ours, so the
// caller can no longer stop or kill us half way, and lift a CPU time limit
// the caller may have set to the same end (only root can).
bool LockOutCaller(const Credentials& c, int& err)
{
    if (!c.raised)
        return true;
    if (setresgid(c.egid, c.egid, c.egid) != 0 || setresuid(c.euid, c.euid, c.euid) != 0) {
        err = errno;
        return false;
    }
    if (c.euid == 0) {
        const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        (void)setrlimit(RLIMIT_CPU, &unlimited);
    }
    return true;
}

void PrintError(int err)
{
    const char* text = err == kStaleError  ? kStaleText
                       : err == kBusyError ? kBusyText
                                           : std::strerror(err);
    std::printf("ERROR: %d - %s\n", err, text);
}

// The digest named by a third argument "-expect=...", null without one;
// any other third argument is only listed, as it always was.
const char* ExpectedDigest(int argc, char** argv)
{
    const std::size_t n = sizeof kExpectArgument - 1;
    if (argc < 4 || std::strncmp(argv[3], kExpectArgument, n) != 0)
        return nullptr;
    return argv[3] + n;
}

// "skerryut --version" alone; the utility always passes two paths, so a
// source file of that name is never mistaken for the question.
bool AnswersVersion(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    std::printf("skerryut %s\n", CLX_VERSION);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    EnsureStandardDescriptors();
    if (AnswersVersion(argc, argv))
        return 0;
    IgnoreFileSizeSignal();

    const Credentials cred = CurrentCredentials();
    const bool admitted = IsAdministrator(cred);
    const std::string ppdDir = PpdDirectory(cred);

    std::printf("arg=%d\n", argc);

    Fd src;
    Destination dst;
    bool dstOpen = false;
    // Errors to report when an argument is missing altogether.
    int srcErr = EINVAL;
    int dstErr = EINVAL;

    if (argc >= 1) {
        std::printf("argv[%d]=%s\n", 0, argv[0]);
        for (int i = 1; i < argc; ++i) {
            if (i == 1) {
                if (admitted) {
                    src = OpenSource(argv[1], cred, srcErr);
                    if (src && !LockOutCaller(cred, srcErr))
                        src.reset();
                } else {
                    srcErr = EACCES;
                }
                if (!src)
                    PrintError(srcErr);
            } else if (i == 2) {
                if (admitted) {
                    dstOpen = OpenDestination(argv[2], ppdDir, dst, dstErr);
                } else {
                    dstErr = EACCES;
                }
                if (!dstOpen)
                    PrintError(dstErr);
            }
            std::printf("argv[%d]=%s\n", i, argv[i]);
        }
    }

    int count = 0;
    if (src && dstOpen) {
        HoldSignalsUntilExit();
        int err = 0;
        if (InstallCopy(src.get(), dst, ExpectedDigest(argc, argv), count, err)) {
            std::printf("Successful to write file, sizeCnt=%d.\n", count);
        } else {
            count = 0;
            PrintError(err);
        }
    } else {
        PrintError(src ? dstErr : srcErr);
    }
    std::printf("streamSrc clear\n");
    src.reset();
    dst.dir.reset();

    std::printf("-filesizecount=%d\n", count);
    std::fflush(stdout);
    return 0;
}
