/*
 * Runs the printer application's server as a child process in a private temporary directory and
 * drives it for tests. Start makes the directory and a symlink to the program, then picks a free
 * port; Launch forks the server and polls that port until it accepts. Command and Run fork further
 * children with the same environment and collect their combined output through a non-blocking
 * pipe. Stop, Restart and Alive reap the server by pid_, which is set to -1 once it is gone.
 * SocketPrinter listens on loopback on its own thread and records each non-empty connection as one
 * job under mutex_.
 */
#include "app_harness.h"

#include "test_files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <algorithm>

namespace clx_test {

namespace {

// Probes whether anything accepts TCP on loopback at `port`; the socket is closed at once, so a
// success is one short connection made to the server.
bool Connects(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The environment of the server and of its sub-commands.
void SetChildEnvironment(const std::string& dir)
{
    setenv("TMPDIR", dir.c_str(), 1);
    // The main loop's domain socket goes here with the rest of the test's
    // files; as root it would otherwise be left behind in /run.
    setenv("SNAP_COMMON", dir.c_str(), 1);
    // PAPPL's main loop leaves its option list and footer text to the
    // end of the process; the sanitizer build would report them as
    // leaks in the server and every sub-command.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

// In the child: the test's environment, then `argv`.
[[noreturn]] void ExecApp(const std::vector<std::string>& argv, const std::string& dir)
{
    SetChildEnvironment(dir);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit rather than exit, so the forked child neither runs the
    // parent's atexit handlers nor flushes its stdio buffers a second time.
    _exit(127);
}

} // namespace

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back; the
// socket is closed before returning, so the caller binds that port afresh. Returns 0 when bind or
// getsockname fails.
int FreeLocalPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

std::unique_ptr<RunningApp> RunningApp::Start(std::string* error)
{
    std::unique_ptr<RunningApp> app(new RunningApp());
    // mkdtemp replaces the six X characters in place, so pattern then holds the created
    // directory's path.
    char pattern[] = "/tmp/clxapp-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "mkdtemp failed";
        return nullptr;
    }
    app->dir_ = pattern;
    chmod(pattern, 0755);
    // A name of its own: the main loop's domain socket is named after it.
    app->program_ = app->dir_ + "/" + app->dir_.substr(5);
    if (symlink(CLX_APP_PATH, app->program_.c_str()) != 0) {
        *error = "symlink failed";
        return nullptr;
    }
    // Chosen once and kept by Restart, so the URIs handed out stay valid across restarts.
    app->port_ = FreeLocalPort();
    if (!app->Launch(error))
        return nullptr;
    return app;
}

bool RunningApp::Launch(std::string* error)
{
    const std::vector<std::string> argv = {program_, "server",
                                           "-o",     "state-directory=" + dir_ + "/state",
                                           "-o",     "server-port=" + std::to_string(port_),
                                           "-o",     "auth-service=none",
                                           "-o",     "log-level=info",
                                           "-o",     "log-file=" + dir_ + "/server.log"};
    pid_ = fork();
    if (pid_ == 0) {
        // Only standard input goes to /dev/null; the server's log goes to server.log through its
        // log-file option.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        ExecApp(argv, dir_);
    }
    // 200 tries 100 ms apart give the server about 20 s to accept; an early exit is reaped here
    // and reported with the log.
    for (int i = 0; i < 200; ++i) {
        if (Connects(port_))
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *error = "the server ended at start: " + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *error = "the server does not answer: " + Log();
    return false;
}

bool RunningApp::Stop()
{
    // pid_ <= 0 means never launched or already reaped, which counts as a clean stop.
    if (pid_ <= 0)
        return true;
    kill(pid_, SIGTERM);
    // The server saves its state on the way out; a sanitizer build on a
    // loaded machine can take many seconds over it.
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The blocking waitpid reaps the killed server so no zombie remains.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
}

bool RunningApp::Alive()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

RunningApp::~RunningApp()
{
    Stop();
    std::error_code ignored;
    // With CLX_HARNESS_KEEP set in the environment the directory is left in place and its path
    // printed.
    if (std::getenv("CLX_HARNESS_KEEP"))
        std::fprintf(stderr, "kept %s\n", dir_.c_str());
    else if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}

bool RunningApp::Restart(std::string* error, bool crash)
{
    // After the SIGKILL and reap, pid_ is -1, so the Stop below returns true at once.
    if (crash && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (!Stop()) {
        *error = "the server did not end within 60 s of SIGTERM: " + Log();
        return false;
    }
    return Launch(error);
}

std::string RunningApp::SystemUri() const
{
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/system";
}

std::string RunningApp::PrinterUri(const std::string& printer) const
{
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + printer;
}

bool RunningApp::AddPrinter(const std::string& name, const std::string& driver,
                            std::string* deviceDir)
{
    const std::string device = dir_ + "/out-" + name;
    // mkdir's mode is reduced by the umask; the chmod makes the directory 0777 regardless.
    mkdir(device.c_str(), 0777);
    chmod(device.c_str(), 0777);
    if (deviceDir)
        *deviceDir = device;
    std::string out;
    return Command({"add", "-d", name, "-m", driver, "-v", "file://" + device}, SystemUri(),
                   &out) == 0;
}

bool RunningApp::AddPrinterAt(const std::string& name, const std::string& driver,
                              const std::string& uri)
{
    std::string out;
    return Command({"add", "-d", name, "-m", driver, "-v", uri}, SystemUri(), &out) == 0;
}

int RunningApp::Command(const std::vector<std::string>& args, const std::string& uri,
                        std::string* out)
{
    // program_ is the symlink, so sub-commands run under the same name as the server.
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!uri.empty()) {
        argv.push_back("-u");
        argv.push_back(uri);
    }
    return Run(argv, out);
}

int RunningApp::Run(const std::vector<std::string>& argv, std::string* out, int timeoutSeconds)
{
    int pipeFds[2];
    // dup2 clears close-on-exec on descriptors 1 and 2, so the child keeps only those pointing at
    // the pipe while both original ends close at exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        ExecApp(argv, dir_);
    }
    // Once the parent's write end is closed, a read sees end of file only after the child side has
    // closed it too.
    close(pipeFds[1]);
    // Non-blocking, so each drain returns when the pipe is empty and the loop can check for exit
    // and the deadline; draining while waiting also keeps a chatty child from blocking on a full
    // pipe.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    out->clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, static_cast<size_t>(n));
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipeFds[0]);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Picks up output written between the last drain and the child's exit.
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out->append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    // A child ended by a signal gives -1, as do a timeout and a failed pipe.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunningApp::Log() const
{
    return ReadFileBytes(dir_ + "/server.log");
}

std::vector<std::string> RunningApp::DeviceFiles(const std::string& deviceDir)
{
    // Pairs sort by modification time in nanoseconds, then by path when two times are equal.
    std::vector<std::pair<long long, std::string>> files;
    if (DIR* dir = opendir(deviceDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string path = deviceDir + "/" + entry->d_name;
            struct stat info {};
            // Skips every name beginning with '.', including "." and "..".
            if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0)
                files.emplace_back(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, path);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file.second);
    return paths;
}

bool RunningApp::WaitJobsEnded(int count, int timeoutSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string log = Log();
        int ended = 0;
        // The whole log is scanned each round, so ended jobs from earlier in the test count too.
        // "[Job 3] Completed." adds 1; a "[Job " whose first following "] " is not followed by one
        // of the three words adds nothing.
        for (size_t at = 0; (at = log.find("[Job ", at)) != std::string::npos; ++at) {
            const size_t close = log.find("] ", at);
            if (close == std::string::npos)
                break;
            for (const char* word : {"Completed", "Aborted", "Canceled"})
                ended += log.compare(close + 2, std::strlen(word), word) == 0;
        }
        if (ended >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

SocketPrinter::SocketPrinter()
{
    Listen();
}

SocketPrinter::~SocketPrinter()
{
    SwitchOff();
}

bool SocketPrinter::Listen()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_REUSEADDR lets SwitchOn bind the same port again while earlier connections linger in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // port_ is 0 on the first Listen, so the kernel picks a port; later calls ask for that same
    // port again.
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    socklen_t length = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(listener_);
        listener_ = -1;
        return false;
    }
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 8);
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SocketPrinter::SwitchOff()
{
    if (listener_ < 0)
        return;
    stop_ = true;
    // Shutting the listener makes the blocked accept4 return with an error, so Serve's loop sees
    // stop_ and ends before the join.
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    close(listener_);
    listener_ = -1;
}

bool SocketPrinter::SwitchOn()
{
    SwitchOff();
    return Listen();
}

void SocketPrinter::DropNextAfter(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dropAfter_ = bytes;
    dropped_ = false;
}

bool SocketPrinter::Dropped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::string SocketPrinter::Uri() const
{
    return "socket://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> SocketPrinter::Jobs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
}

void SocketPrinter::Serve()
{
    while (!stop_) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is retried; after SwitchOff, stop_ is already true and the loop ends.
        if (fd < 0)
            continue;
        size_t dropAfter = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The swap takes the drop setting and resets it to 0, so it applies to exactly one
            // connection.
            std::swap(dropAfter, dropAfter_);
        }
        std::string job;
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            job.append(buffer, static_cast<size_t>(n));
            // With dropAfter 65536 reading stops once at least 65536 bytes are held; the last read
            // may go past that count by up to one buffer.
            if (dropAfter != 0 && job.size() >= dropAfter)
                break;
        }
        if (dropAfter != 0) {
            // A reset rather than an orderly close: the sender's next write fails.
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(fd);
            // Stops accepting and ends the thread; listener_ stays open, so a later SwitchOff or
            // SwitchOn joins the thread and closes it.
            shutdown(listener_, SHUT_RDWR);
            std::lock_guard<std::mutex> lock(mutex_);
            dropped_ = true;
            return;
        }
        close(fd);
        // A connection that sent nothing records no job.
        if (!job.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(job);
        }
    }
}

} // namespace clx_test
