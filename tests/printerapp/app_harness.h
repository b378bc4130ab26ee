// The printer application running for a test: `clx-printer-app server` in a
// fresh directory (state, spool, log, file devices), on a free localhost
// port, with web log-in off. Sub-commands and ipptool reach it by URI, never
// through the machine's own socket: the server is started under a name of
// its own, so even as root its domain socket (/run/<name>.sock) is private.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace clx_test {

class RunningApp {
public:
    // Starts the server; null with the reason in *error.
    static std::unique_ptr<RunningApp> Start(std::string* error);
    // Stops the server and removes the directory.
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // Stops the server (SIGTERM, as systemd does; with `crash`, SIGKILL, as
    // a power cut would) and starts it again on the same state and port.
    bool Restart(std::string* error, bool crash = false);
    // SIGTERM, then SIGKILL after 60 s; false when it took SIGKILL.
    bool Stop();
    // Whether the server process is still running.
    bool Alive();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& dir() const { return dir_; }
    std::string SystemUri() const;
    std::string PrinterUri(const std::string& printer) const;

    // Adds a printer of `driver` whose device is directory `<dir>/out-<name>`
    // (PAPPL writes one file per job into it); its path in *deviceDir.
    bool AddPrinter(const std::string& name, const std::string& driver,
                    std::string* deviceDir = nullptr);
    // The same with the device at `uri`.
    bool AddPrinterAt(const std::string& name, const std::string& driver, const std::string& uri);

    // Runs a sub-command: the program, `args`, then "-u" and `uri` when
    // given. Exit status; output and error output in *out.
    int Command(const std::vector<std::string>& args, const std::string& uri, std::string* out);

    // Runs any program with the test's environment; exit status, output
    // (standard output and error) in *out; -1 after `timeoutSeconds`.
    int Run(const std::vector<std::string>& argv, std::string* out, int timeoutSeconds = 120);

    // The server's log.
    std::string Log() const;

    // The files the device directory holds, oldest first, and their bytes.
    static std::vector<std::string> DeviceFiles(const std::string& deviceDir);

    // Waits until the log shows `count` jobs ended (completed, aborted or
    // canceled); false after `timeoutSeconds`.
    bool WaitJobsEnded(int count, int timeoutSeconds = 60);

private:
    RunningApp() = default;
    bool Launch(std::string* error);

    std::string dir_;
    std::string program_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A network label printer on localhost (socket://127.0.0.1:port): every
// connection is one job, kept whole. It can be switched off and on again on
// the same port, and made to drop a connection partway.
class SocketPrinter {
public:
    SocketPrinter();
    ~SocketPrinter();
    SocketPrinter(const SocketPrinter&) = delete;
    SocketPrinter& operator=(const SocketPrinter&) = delete;
    std::string Uri() const;
    // The jobs received and ended so far.
    std::vector<std::string> Jobs();
    // Stops listening: connections are refused until SwitchOn.
    void SwitchOff();
    // Listens again on the same port; false when the port is taken.
    bool SwitchOn();
    // The next connection is reset after `bytes` bytes are read, and the
    // printer switches off: a printer that goes away during a job.
    void DropNextAfter(size_t bytes);
    // Whether the next connection has been dropped.
    bool Dropped();

private:
    bool Listen();
    void Serve();
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> jobs_;
    size_t dropAfter_ = 0;
    bool dropped_ = false;
    std::thread thread_;
};

// A free TCP port on localhost.
int FreeLocalPort();

} // namespace clx_test
