/*
 * Runs a private CUPS scheduler for tests. Start calls Prepare, which builds a tree under /tmp
 * holding cupsd.conf, cups-files.conf and client.conf. In that tree ServerBin and DataDir are
 * symlinks into the system CUPS directories, and any extra filters are copied in. Start then calls
 * Launch, which forks cupsd in the foreground and polls "lpstat -r" until the scheduler answers.
 * Run starts CUPS client tools with an environment pointed at the private socket, bounds each run
 * by a timeout, and records lastError_ when a tool fails. AddQueue, Print, JobState and WaitJob
 * are built on Run. The destructor stops the daemon and removes the tree unless CLX_HARNESS_KEEP
 * says to keep it.
 */
#include "cupsd_harness.h"
#include "test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

// The process environment that Env copies before overriding the CUPS variables.
extern char** environ;

#ifndef CLX_CUPSD_PATH
// Build-time definitions may replace these system locations.
#define CLX_CUPSD_PATH "/usr/sbin/cupsd"
#endif
#ifndef CLX_CUPS_SYSTEM_SERVERBIN
#define CLX_CUPS_SYSTEM_SERVERBIN "/usr/lib/cups"
#endif
#ifndef CLX_CUPS_SYSTEM_DATADIR
#define CLX_CUPS_SYSTEM_DATADIR "/usr/share/cups"
#endif

namespace clx_test {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds allowed for the scheduler to answer, for it to stop after SIGTERM, and for each client
// tool.
constexpr int kStartTimeoutSeconds = 20;
constexpr int kStopTimeoutSeconds = 10;
constexpr int kToolTimeoutSeconds = 30;

// Reads errno, so it must be called right after the failing system call, before anything else can
// change errno.
std::string SystemError(const std::string& what)
{
    return what + ": " + strerror(errno);
}

// An existing directory is accepted. The chmod that follows sets 0755 in either case, because the
// mode given to mkdir is reduced by the umask.
bool MakeDir(const std::string& path, std::string* error)
{
    // Explicit modes: the scheduler's user must be able to walk into the tree
    // whatever the caller's umask is.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = SystemError("mkdir " + path);
        return false;
    }
    if (chmod(path.c_str(), 0755) != 0) {
        *error = SystemError("chmod " + path);
        return false;
    }
    return true;
}

// Writes the whole string, looping over partial writes and retrying on EINTR. A write of zero
// bytes counts as an error, so the loop cannot spin forever.
bool WriteWholeFile(const std::string& path, const std::string& data, mode_t mode,
                    std::string* error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = SystemError("create " + path);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = SystemError("write " + path);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // fchmod, not the open mode alone: the umask must not weaken the check
    // cupsd makes on filters (root-owned, not writable by group or others).
    if (fchmod(fd, mode) != 0) {
        *error = SystemError("chmod " + path);
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        *error = SystemError("close " + path);
        return false;
    }
    return true;
}

// Symlinks every entry of `from` into `to`, except the names in `skip`.
bool LinkEntries(const std::string& from, const std::string& to,
                 const std::vector<std::string>& skip, std::string* error)
{
    // Stops at the first symlink that fails, leaving the links already made. The caller then gives
    // up and the destructor removes the tree.
    DIR* d = opendir(from.c_str());
    if (!d) {
        *error = SystemError("opendir " + from);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        bool skipped = false;
        for (const auto& s : skip)
            skipped = skipped || s == name;
        if (skipped)
            continue;
        std::string target = from + "/" + name;
        std::string link = to + "/" + name;
        if (symlink(target.c_str(), link.c_str()) != 0) {
            *error = SystemError("symlink " + link);
            ok = false;
            break;
        }
    }
    closedir(d);
    return ok;
}

// Ignores each removal's result and returns 0, so nftw carries on through the rest of the tree.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

// Removes a tree without following symlinks: the private ServerBin and
// DataDir are full of links into the system's CUPS directories.
void RemoveTree(const std::string& path)
{
    // FTW_DEPTH visits children before their directory, so each directory is already empty when it
    // is removed. FTW_PHYS removes the links themselves, not their targets. FTW_MOUNT stays on the
    // tree's own filesystem.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// A name containing '/' is used as it stands. Otherwise the last PATH= entry of the given
// environment is searched, followed by the fixed system directories. If nothing executable is
// found, the bare name is returned, execve fails, and the child exits 127.
std::string FindProgram(const std::string& name, const std::vector<std::string>& env)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string path;
    for (const auto& e : env) {
        if (e.compare(0, 5, "PATH=") == 0)
            path = e.substr(5);
    }
    // The admin tools live in sbin, which a non-login PATH may lack.
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

// The pointers borrow the strings' buffers, so `strings` must outlive the result. The trailing
// null is the terminator that execve needs.
std::vector<char*> CStrings(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (const auto& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// Removes every existing entry for the name before appending one, so the new value wins even when
// the variable appeared twice.
void SetEnvEntry(std::vector<std::string>* env, const std::string& name, const std::string& value)
{
    std::string prefix = name + "=";
    for (auto it = env->begin(); it != env->end();) {
        if (it->compare(0, prefix.size(), prefix) == 0) {
            it = env->erase(it);
        } else {
            ++it;
        }
    }
    env->push_back(prefix + value);
}

// Waits for `pid` until `deadline`; returns true when it was reaped.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int* status)
{
    // Polls every 10 ms. An error other than EINTR, such as a child already reaped, also counts as
    // reaped, and then `status` is left as the caller set it.
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // not our child any more
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Starts argv with env, collects stdout and stderr, and bounds the run.
int RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::string* out, std::string* err, int timeoutSeconds)
{
    // Returns the child's exit status, or -1 on setup failure, timeout or death by signal. stdout
    // and stderr are collected separately.
    out->clear();
    err->clear();
    if (argv.empty()) {
        *err = "empty argument vector";
        return -1;
    }
    // Resolved here because execve does no PATH search of its own.
    std::string program = FindProgram(argv[0], env);
    std::vector<char*> cargv = CStrings(argv);
    std::vector<char*> cenv = CStrings(env);

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these descriptors from leaking into any child. dup2 clears the flag on the
    // copies made for fds 1 and 2.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        *err = SystemError("pipe");
        return -1;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        *err = SystemError("pipe");
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *err = SystemError("fork");
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        return -1;
    }
    if (pid == 0) {
        // The child's stdin is /dev/null, so a tool that reads stdin sees end of file instead of
        // waiting until the timeout.
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execve(program.c_str(), cargv.data(), cenv.data());
        // Only write and _exit are used after a failed exec in the child; exit status 127 plus
        // this text in `err` report it.
        static const char msg[] = "exec failed\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    // The parent must close its write ends, or the pipes never reach end of file and the loop runs
    // until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);

    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int openPipes = 2;
    while (openPipes > 0) {
        // The time left is recomputed on every pass. A poll that times out returns 0, and the next
        // pass then sees no time left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        int r = poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            // A hang-up also sets revents. The read then returns 0 and the pipe is closed.
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }

    int status = 0;
    // The wait for exit shares the same deadline. A child that closed its output but keeps running
    // is killed once the deadline passes.
    if (timedOut || !WaitUntil(pid, deadline, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        err->append("\n[killed after " + std::to_string(timeoutSeconds) + " s]\n");
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    err->append("\n[ended by signal " + std::to_string(WTERMSIG(status)) + "]\n");
    return -1;
}

// Encodes only '/', turning a socket path into the host part of an ipp URI, e.g.
// "/tmp/a/cups.sock" becomes "%2Ftmp%2Fa%2Fcups.sock".
std::string PercentEncodePath(const std::string& path)
{
    std::string result;
    for (char c : path) {
        if (c == '/') {
            result += "%2F";
        } else {
            result += c;
        }
    }
    return result;
}

// Accepts 1 to 127 characters of letters, digits, '_', '-' and '.', not starting with '.'. This
// keeps the name usable as a file name under out/.
bool ValidQueueName(const std::string& name)
{
    if (name.empty() || name.size() > 127 || name[0] == '.')
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// "/a/b/filter" gives "filter". A path without a slash is returned whole.
std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Who the scheduler runs as. Under root it drops to lp for filters and
// wants them root-owned, as an installed cupsd does. Under an ordinary user
// it runs everything as that user, the way CUPS's own test suite runs its
// private scheduler.
std::string RunAsLines()
{
    // Only the settings given here are added for root. For other users, a User or Group line is
    // left out when the name cannot be looked up.
    if (geteuid() == 0)
        return "SystemGroup root\nPeerCred root-only\n";
    const struct passwd* user = getpwuid(geteuid());
    const struct group* group = getgrgid(getegid());
    std::string lines;
    if (user != nullptr)
        lines += std::string("User ") + user->pw_name + "\n";
    if (group != nullptr)
        lines += std::string("Group ") + group->gr_name + "\n";
    return lines;
}

} // namespace

// A null `error` is replaced by a local string, so the checks below can always write to it. On
// failure the partly built daemon is destroyed, which stops it and removes its tree.
std::unique_ptr<PrivateCupsd> PrivateCupsd::Start(const std::vector<std::string>& extraFilters,
                                                  std::string* error)
{
    std::string scratch;
    if (!error)
        error = &scratch;
    error->clear();
    if (access(CLX_CUPSD_PATH, X_OK) != 0) {
        *error = SystemError(std::string("cupsd not found at ") + CLX_CUPSD_PATH);
        return nullptr;
    }
    std::unique_ptr<PrivateCupsd> daemon(new PrivateCupsd());
    if (!daemon->Prepare(extraFilters, error) || !daemon->Launch(error))
        return nullptr;
    return daemon;
}

bool PrivateCupsd::Prepare(const std::vector<std::string>& extraFilters, std::string* error)
{
    // Always under /tmp: the socket path must stay short (sun_path), and the
    // lp user must be able to reach it; a TMPDIR of the caller might not allow
    // either.
    char templ[] = "/tmp/clxcupsd.XXXXXX";
    // mkdtemp creates the directory with mode 0700, so the chmod is what lets the lp user reach
    // the socket and filters.
    if (!mkdtemp(templ)) {
        *error = SystemError("mkdtemp");
        return false;
    }
    // Set before any later step can fail, so the destructor still removes a half-built tree.
    dir_ = templ;
    if (chmod(dir_.c_str(), 0755) != 0) {
        *error = SystemError("chmod " + dir_);
        return false;
    }
    socket_ = dir_ + "/cups.sock";
    serverRoot_ = dir_ + "/conf";
    stateDir_ = dir_ + "/run";
    errorLogPath_ = dir_ + "/log/error_log";
    daemonOutPath_ = dir_ + "/log/cupsd.out";
    jobStateTestPath_ = dir_ + "/job-state.test";

    const std::string bin = dir_ + "/bin";
    const std::string share = dir_ + "/share";
    // MakeDir accepts existing directories, so the order only matters in that each parent comes
    // before its children.
    for (const char* sub :
         {"/conf", "/conf/ppd", "/conf/ssl", "/bin", "/bin/filter", "/bin/backend", "/share",
          "/spool", "/spool/tmp", "/cache", "/run", "/log", "/out", "/home"}) {
        if (!MakeDir(dir_ + sub, error))
            return false;
    }

    // ServerBin: filter/ and backend/ are real directories holding links to
    // every system program, so that extra filters can sit beside them; the
    // other program directories (daemon/cups-exec, driver, ...) are linked whole.
    const std::string sysBin = CLX_CUPS_SYSTEM_SERVERBIN;
    // filter and backend are skipped at the top level so they become real directories. Their
    // contents are then linked one entry at a time, leaving room for the extra filters.
    if (!LinkEntries(sysBin, bin, {"filter", "backend"}, error) ||
        !LinkEntries(sysBin + "/filter", bin + "/filter", {}, error) ||
        !LinkEntries(sysBin + "/backend", bin + "/backend", {}, error) ||
        !LinkEntries(CLX_CUPS_SYSTEM_DATADIR, share, {}, error)) {
        return false;
    }

    // Extra filters are copied rather than linked: cupsd refuses a filter
    // unless the file and its directory are root-owned and not writable by
    // group or others, and the lp user must be able to reach it; a copy here
    // is right whatever the build tree looks like.
    for (const auto& path : extraFilters) {
        // stat follows symlinks, so a link to a regular readable file is accepted and its target's
        // bytes are copied.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            access(path.c_str(), R_OK) != 0) {
            *error = "extra filter " + path + " is not a readable file";
            return false;
        }
        std::string dest = bin + "/filter/" + BaseName(path);
        // Removes any link of the same name that the system filter directory put here, so the copy
        // replaces the link instead of writing through it into the system file.
        unlink(dest.c_str());
        if (!WriteWholeFile(dest, ReadFileBytes(path), 0755, error))
            return false;
    }

    // The scheduler listens only on the socket. PreserveJobHistory keeps finished jobs queryable
    // for JobState. With JobPrivateValues none, job attributes are not hidden from the requesting
    // tools.
    const std::string cupsdConf =
        "# Private test scheduler: domain socket only, no browsing, no web interface.\n"
        "LogLevel debug2\n"
        "MaxLogSize 0\n"
        "Listen " +
        socket_ +
        "\n"
        "Browsing No\n"
        "BrowseLocalProtocols none\n"
        "DefaultShared No\n"
        "WebInterface No\n"
        "ErrorPolicy abort-job\n"
        "PreserveJobHistory Yes\n"
        "PreserveJobFiles No\n"
        "MaxJobs 0\n"
        "DefaultPolicy default\n"
        "<Location />\n"
        "Order Allow,Deny\n"
        "</Location>\n"
        "<Policy default>\n"
        "JobPrivateAccess all\n"
        "JobPrivateValues none\n"
        "SubscriptionPrivateAccess all\n"
        "SubscriptionPrivateValues none\n"
        "<Limit All>\n"
        "Order Allow,Deny\n"
        "</Limit>\n"
        "</Policy>\n";
    const std::string filesConf =
        "ServerRoot " + serverRoot_ +
        "\n"
        "ServerBin " +
        bin +
        "\n"
        "DataDir " +
        share +
        "\n"
        "DocumentRoot " +
        share +
        "/doc-root\n"
        "RequestRoot " +
        dir_ +
        "/spool\n"
        "TempDir " +
        dir_ +
        "/spool/tmp\n"
        "CacheDir " +
        dir_ +
        "/cache\n"
        "StateDir " +
        stateDir_ +
        "\n"
        "ServerKeychain " +
        serverRoot_ +
        "/ssl\n"
        "ErrorLog " +
        errorLogPath_ +
        "\n"
        "AccessLog " +
        dir_ +
        "/log/access_log\n"
        "PageLog " +
        dir_ +
        "/log/page_log\n"
        // Left at its default, the printcap would be written to /run/cups.
        "Printcap " +
        dir_ +
        "/run/printcap\n"
        "LogFilePerm 0644\n"
        "FileDevice Yes\n"
        "FatalErrors all -browse\n" +
        RunAsLines();
    // Clients started with CUPS_SERVERROOT read this instead of /etc/cups.
    const std::string clientConf = "ServerName " + socket_ + "\n";
    // ipptool fills in $uri from the URI on its command line. With -c, the DISPLAY line gives the
    // CSV heading and value that JobState parses.
    const std::string jobStateTest = "{\n"
                                     "  NAME \"job state\"\n"
                                     "  OPERATION Get-Job-Attributes\n"
                                     "  GROUP operation-attributes-tag\n"
                                     "  ATTR charset attributes-charset utf-8\n"
                                     "  ATTR naturalLanguage attributes-natural-language en\n"
                                     "  ATTR uri job-uri $uri\n"
                                     "  ATTR name requesting-user-name root\n"
                                     "  ATTR keyword requested-attributes job-state\n"
                                     "  DISPLAY job-state\n"
                                     "}\n";
    // Stops at the first file that cannot be written.
    return WriteWholeFile(serverRoot_ + "/cupsd.conf", cupsdConf, 0644, error) &&
           WriteWholeFile(serverRoot_ + "/cups-files.conf", filesConf, 0644, error) &&
           WriteWholeFile(serverRoot_ + "/client.conf", clientConf, 0644, error) &&
           WriteWholeFile(jobStateTestPath_, jobStateTest, 0644, error);
}

// -f keeps cupsd in the foreground, so the forked pid is the scheduler itself and can be waited on
// and signalled.
bool PrivateCupsd::Launch(std::string* error)
{
    const std::string conf = serverRoot_ + "/cupsd.conf";
    const std::string filesConf = serverRoot_ + "/cups-files.conf";
    std::vector<std::string> argv = {CLX_CUPSD_PATH, "-f", "-c", conf, "-s", filesConf};
    // A clean environment: nothing of the caller's CUPS_* settings leaks in.
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                    "HOME=" + dir_ + "/home"};
    std::vector<char*> cargv = CStrings(argv);
    std::vector<char*> cenv = CStrings(env);

    // Opened before the fork, so the child's stdout and stderr go to this file. O_CLOEXEC keeps
    // the original descriptor out of the exec'd daemon.
    int outFd = open(daemonOutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) {
        *error = SystemError("create " + daemonOutPath_);
        return false;
    }
    // Taken before the fork, so the child can tell whether the test process died before prctl took
    // effect.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        *error = SystemError("fork");
        close(outFd);
        return false;
    }
    if (pid == 0) {
        // If the test process dies without running the destructor (a crash, a
        // ctest timeout), the daemon goes with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent is already gone, the death signal would never come, so the child exits
        // instead of leaving a daemon behind.
        if (getppid() != parent)
            _exit(1);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        dup2(outFd, 1);
        dup2(outFd, 2);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    close(outFd);
    // Stored before polling, so Stop, and with it the destructor, can end a daemon that never
    // answers.
    pid_ = pid;

    const auto deadline = Clock::now() + std::chrono::seconds(kStartTimeoutSeconds);
    std::string why = "cupsd did not answer within " + std::to_string(kStartTimeoutSeconds) + " s";
    for (;;) {
        int status = 0;
        // A daemon that has already exited ends the wait at once, and its exit status or signal
        // becomes the error text.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = WIFEXITED(status)
                      ? "cupsd exited with status " + std::to_string(WEXITSTATUS(status))
                      : "cupsd was ended by signal " + std::to_string(WTERMSIG(status));
            break;
        }
        std::string out;
        std::string err;
        // lpstat -r exits 0 either way; only its text tells.
        if (Run({"lpstat", "-r"}, &out, &err, 5) == 0 &&
            out.find("scheduler is running") != std::string::npos) {
            return true;
        }
        // Each probe may itself take up to 5 s, so the total wait can run past
        // kStartTimeoutSeconds by that much.
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *error = why + "\n--- cupsd output ---\n" + ReadFile(daemonOutPath_) + "--- error_log ---\n" +
             ErrorLog();
    return false;
}

// Sends SIGTERM, waits up to kStopTimeoutSeconds, then sends SIGKILL. Setting pid_ to -1 makes
// further calls do nothing.
void PrivateCupsd::Stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitUntil(pid_, Clock::now() + std::chrono::seconds(kStopTimeoutSeconds), &status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// Any non-empty value other than "0" in CLX_HARNESS_KEEP leaves the tree on disk and prints where
// it is.
PrivateCupsd::~PrivateCupsd()
{
    Stop();
    if (dir_.empty())
        return;
    const char* keep = getenv("CLX_HARNESS_KEEP");
    if (keep && *keep && strcmp(keep, "0") != 0) {
        fprintf(stderr, "CLX_HARNESS_KEEP: private cupsd directory kept at %s\n", dir_.c_str());
        return;
    }
    RemoveTree(dir_);
}

void PrivateCupsd::ExportEnv() const
{
    // Overwrites the current process's variables, so CUPS calls made in the test process and
    // children started later use the private scheduler.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    setenv("CUPS_SERVERROOT", serverRoot_.c_str(), 1);
    setenv("CUPS_STATEDIR", stateDir_.c_str(), 1);
}

std::vector<std::string>
PrivateCupsd::Env(const std::vector<std::pair<std::string, std::string>>& set) const
{
    std::vector<std::string> env;
    // Starts from the test process's whole environment. The three CUPS variables are then
    // replaced, and the caller's pairs are applied in order, a later pair winning over an earlier
    // one.
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    SetEnvEntry(&env, "CUPS_SERVER", socket_);
    SetEnvEntry(&env, "CUPS_SERVERROOT", serverRoot_);
    SetEnvEntry(&env, "CUPS_STATEDIR", stateDir_);
    for (const auto& [name, value] : set)
        SetEnvEntry(&env, name, value);
    return env;
}

int PrivateCupsd::Run(const std::vector<std::string>& argv, std::string* out, std::string* err,
                      int timeoutSeconds) const
{
    std::string outScratch;
    std::string errScratch;
    // Null outputs are collected into local strings, so callers may ignore them.
    if (!out)
        out = &outScratch;
    if (!err)
        err = &errScratch;
    std::vector<std::string> env = Env();
    // Tool messages are parsed, so they must not be translated.
    SetEnvEntry(&env, "LC_ALL", "C");
    SetEnvEntry(&env, "HOME", dir_ + "/home");
    int status = RunProcess(argv, env, out, err, timeoutSeconds);
    // On failure lastError_ holds the command line, the status and both outputs, replacing any
    // earlier error.
    if (status != 0) {
        std::string line;
        for (const auto& a : argv)
            line += (line.empty() ? "" : " ") + a;
        lastError_ = line + ": status " + std::to_string(status) + "\n" + *out + *err;
    }
    return status;
}

bool PrivateCupsd::AddQueue(const std::string& name, const std::string& ppdPath,
                            std::string* outputFile)
{
    if (!ValidQueueName(name)) {
        lastError_ = "queue name \"" + name + "\" is not letters, digits, '_', '-' and '.'";
        return false;
    }
    if (access(ppdPath.c_str(), R_OK) != 0) {
        lastError_ = SystemError("PPD " + ppdPath);
        return false;
    }
    const std::string device = dir_ + "/out/" + name;
    std::string error;
    if (!WriteWholeFile(device, "", 0644, &error)) {
        lastError_ = error;
        return false;
    }
    std::string out;
    std::string err;
    // "-E" after "-p" enables the queue and makes it accept jobs.
    if (Run({"lpadmin", "-p", name, "-v", "file://" + device, "-P", ppdPath, "-E"}, &out, &err,
            kToolTimeoutSeconds) != 0) {
        return false;
    }
    if (outputFile)
        *outputFile = device;
    return true;
}

bool PrivateCupsd::SetDestOptions(const std::string& queue, const std::vector<std::string>& options)
{
    // Rewrites lpoptions: lines for this queue are dropped, all other lines kept, and a new line
    // is added unless `options` is empty, which just removes the queue's entry.
    const std::string path = serverRoot_ + "/lpoptions";
    const std::string key = "Dest " + queue;
    std::istringstream lines(ReadFile(path));
    std::string line;
    std::string content;
    while (std::getline(lines, line)) {
        // The name must be followed by a space or the end of the line, so options for "labels2"
        // survive when "labels" is rewritten.
        bool mine = line.compare(0, key.size(), key) == 0 &&
                    (line.size() == key.size() || line[key.size()] == ' ');
        if (!mine)
            content += line + "\n";
    }
    if (!options.empty()) {
        content += key;
        for (const auto& o : options)
            content += " " + o;
        content += "\n";
    }
    std::string error;
    // Readable by the lp user: filters read it through cupsGetDests.
    if (!WriteWholeFile(path, content, 0644, &error)) {
        lastError_ = error;
        return false;
    }
    return true;
}

int PrivateCupsd::Print(const std::string& queue, const std::string& file,
                        const std::vector<std::string>& lpArgs)
{
    std::vector<std::string> argv = {"lp", "-d", queue};
    argv.insert(argv.end(), lpArgs.begin(), lpArgs.end());
    // A leading '-' would be taken as an option (and a lone "-" as stdin).
    argv.push_back(!file.empty() && file[0] == '-' ? "./" + file : file);
    std::string out;
    std::string err;
    if (Run(argv, &out, &err, kToolTimeoutSeconds) != 0)
        return -1;
    // "request id is QUEUE-ID (N file(s))"
    const std::string marker = "request id is ";
    // From "request id is labels-7 (1 file(s))", the request is "labels-7". The last dash is used
    // because queue names may contain '-', which gives id 7.
    size_t at = out.find(marker);
    if (at != std::string::npos) {
        size_t end = out.find_first_of(" \n", at + marker.size());
        std::string request = out.substr(at + marker.size(), end - (at + marker.size()));
        size_t dash = request.find_last_of('-');
        if (dash != std::string::npos && dash + 1 < request.size()) {
            int id = atoi(request.c_str() + dash + 1);
            if (id > 0)
                return id;
        }
    }
    lastError_ = "lp gave no request id:\n" + out + err;
    return -1;
}

std::string PrivateCupsd::JobState(int jobId) const
{
    const std::string uri =
        "ipp://" + PercentEncodePath(socket_) + "/jobs/" + std::to_string(jobId);
    std::string out;
    std::string err;
    if (Run({"ipptool", "-c", uri, jobStateTestPath_}, &out, &err, kToolTimeoutSeconds) != 0) {
        return "";
    }
    // CSV output: a "job-state" heading line, then the value line.
    std::istringstream lines(out);
    std::string line;
    std::string value;
    bool heading = false;
    while (std::getline(lines, line)) {
        // Trailing carriage returns and spaces are trimmed, so the heading compares exactly.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line == "job-state") {
            heading = true;
        } else if (heading && !line.empty()) {
            value = line;
            break;
        }
    }
    return value;
}

std::string PrivateCupsd::WaitJob(int jobId, int timeoutSeconds) const
{
    // Polls every 100 ms until one of the listed final states appears. A failed query returns ""
    // and waiting goes on. Past the deadline the result is "timeout".
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        std::string state = JobState(jobId);
        if (state == "completed" || state == "aborted" || state == "canceled" ||
            state == "processing-stopped") {
            return state;
        }
        if (Clock::now() >= deadline)
            return "timeout";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string PrivateCupsd::ReadFile(const std::string& path) const
{
    return ReadFileBytes(path);
}

std::string PrivateCupsd::ErrorLog() const
{
    return ReadFile(errorLogPath_);
}

std::string PrivateCupsd::JobLog(int jobId) const
{
    // The closing bracket keeps job 1's tag "[Job 1]" from matching lines of job 12.
    const std::string tag = "[Job " + std::to_string(jobId) + "]";
    std::istringstream lines(ErrorLog());
    std::string line;
    std::string result;
    while (std::getline(lines, line)) {
        if (line.find(tag) != std::string::npos)
            result += line + "\n";
    }
    return result;
}

// The environment is changed only in the child, and execvp searches PATH. When `outFd` is given,
// the child's stdout goes to a pipe whose read end the caller receives. The caller must close that
// end and reap the returned pid. Without `outFd`, a failed fork returns the negative pid as it is.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int* outFd)
{
    int pipeFds[2] = {-1, -1};
    if (outFd != nullptr && pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (outFd != nullptr) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0 && outFd != nullptr) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (outFd != nullptr) {
        close(pipeFds[1]);
        *outFd = pipeFds[0];
    }
    return pid;
}

} // namespace clx_test
