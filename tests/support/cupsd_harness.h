// A private CUPS scheduler for end-to-end tests.
//
// PrivateCupsd starts the real cupsd in the foreground as a child process,
// with every file it uses (configuration, spool, logs, state, the domain
// socket) inside a fresh directory under /tmp. The machine's own cupsd and
// /etc/cups are never read or written: clients are pointed at the private
// socket through CUPS_SERVER, CUPS_SERVERROOT and CUPS_STATEDIR. The daemon
// listens on its domain socket only, so several daemons (one per test
// process) can run side by side and no TCP port is involved.
//
// The daemon is driven with the CUPS command-line tools (lpadmin, lp,
// lpstat, cancel, and ipptool for job states), started with argument
// vectors; this library does not link libcups.
//
// Requirements: cups-daemon, cups-client and cups-filters installed
// (cups-filters brings ipptool and the PDF-to-raster filters). Any user may
// run it: as root the daemon runs filters as lp, as an installed scheduler
// does; as an ordinary user it runs everything as that user, as CUPS's own
// test suite does with its private scheduler.
//
// Typical end-to-end test:
//
//   std::string error;
//   auto cupsd = clx_test::PrivateCupsd::Start(
//       {CLX_BINARY_DIR "/filter/rastertobarcodeclx"}, &error);
//   ASSERT_TRUE(cupsd) << error;
//   std::string device;
//   ASSERT_TRUE(cupsd->AddQueue("label", ppdPath, &device)) << cupsd->LastError();
//   clx_test::WriteRaster(rasterPath, pages);             // raster_writer.h
//   int job = cupsd->Print("label", rasterPath, {"-n", "2", "-o", "Darkness=8"});
//   ASSERT_GT(job, 0) << cupsd->LastError();
//   ASSERT_EQ(cupsd->WaitJob(job), "completed") << cupsd->JobLog(job);
//   std::string clx = cupsd->ReadFile(device);            // what reached the printer
//
// Notes for test writers:
// - Input of type application/vnd.cups-raster goes straight to the queue's
//   filter; PDF goes through cups-filters (pdftopdf, then gstoraster) first.
// - The file device is opened by the scheduler with truncation at the start
//   of every job, so after WaitJob the device file holds exactly that job's
//   output (and is empty when the job's filter wrote nothing). Each queue has
//   its own device file.
// - A filter that exits non-zero leaves the job "processing-stopped" (CUPS
//   stops, not aborts, a job on filter errors); the queue itself stays
//   enabled and later jobs run normally.
// - The filter's standard error lands in the daemon's error log; JobLog()
//   gives the lines of one job, ErrorLog() the whole log.
// - The scheduler starts filters (as lp under root, else as the caller) with
//   CUPS_SERVER (this socket), CUPS_SERVERROOT, PPD, PRINTER, TMPDIR (inside
//   the directory) and HOME=TMPDIR; libcups calls in a filter (cupsGetPPD,
//   cupsGetDests, cupsTempFile2) therefore reach this daemon.
// - Job options arrive in the filter's argv[5] in CUPS form: "-o Name=Value"
//   as "Name=Value", a boolean "-o Collate=True" as "Collate" (false as
//   "noCollate"); "-n N" becomes argv[4]. Raster input is handed over as the
//   file argument (argv[6]); after a conversion the filter reads stdin.
// - Stored per-queue options for cupsGetDests: SetDestOptions().
// - A second AddQueue with an existing name replaces its PPD (lpadmin -P).
// - Setting CLX_HARNESS_KEEP=1 in the environment keeps the directory after
//   the test (its path is printed on standard error) for inspection.
// - Not thread-safe: use one PrivateCupsd from one thread.
#ifndef CLX_TESTS_SUPPORT_CUPSD_HARNESS_H
#define CLX_TESTS_SUPPORT_CUPSD_HARNESS_H

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clx_test {

class PrivateCupsd {
public:
    // Starts cupsd -f in a fresh directory. `extraFilters` are absolute paths
    // of programs that are copied (owned by the caller, mode 0755) into the private
    // ServerBin/filter under their file names, e.g. the built
    // rastertobarcodeclx; a name that matches a system filter replaces it.
    // Every system filter and backend is exposed as well, and the system
    // DataDir (MIME types and conversions, fonts, ...) is linked in, so PDF
    // input works through cups-filters. Returns once the scheduler answers on
    // its socket (at most 20 s); on failure returns nullptr and fills *error
    // with the reason, the daemon's own output and its error log.
    static std::unique_ptr<PrivateCupsd> Start(const std::vector<std::string>& extraFilters,
                                               std::string* error);

    // Stops the daemon (SIGTERM, then SIGKILL after 10 s) and removes the
    // directory.
    ~PrivateCupsd();

    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    const std::string& dir() const { return dir_; }               // the temporary directory
    const std::string& socket() const { return socket_; }         // value for CUPS_SERVER
    const std::string& serverRoot() const { return serverRoot_; } // value for CUPS_SERVERROOT
    const std::string& stateDir() const { return stateDir_; }     // value for CUPS_STATEDIR
    pid_t pid() const { return pid_; }                            // the cupsd process

    // Sets CUPS_SERVER, CUPS_SERVERROOT and CUPS_STATEDIR in this process, so
    // that libcups calls made by the test itself reach this daemon. Call it
    // before the first libcups call of the process: libcups remembers the
    // server. The variables are left in place when the daemon stops, so that
    // a stray later call fails instead of reaching the machine's own cupsd.
    void ExportEnv() const;

    // The environment for child processes: this process's environment with
    // CUPS_SERVER, CUPS_SERVERROOT and CUPS_STATEDIR pointing at this daemon,
    // and each of `set` ({name, value}) in place of the caller's own copy of
    // that variable. A child reads the first copy of a variable it finds, so
    // a TMPDIR or PRINTER of the caller must not stay beside the test's own.
    std::vector<std::string>
    Env(const std::vector<std::pair<std::string, std::string>>& set = {}) const;

    // Adds an enabled, accepting queue `name` (letters, digits, '_', '-', '.')
    // with the given PPD and a file: device; *outputFile receives the device
    // file's path (created empty now, rewritten by every job).
    bool AddQueue(const std::string& name, const std::string& ppdPath, std::string* outputFile);

    // Stores options for a queue the way lpoptions keeps them for every user
    // (a "Dest queue name=value ..." line in <serverRoot>/lpoptions), so that
    // cupsGetDests, in a filter as in a test, lists them among the queue's
    // options. Each entry is "name=value", written as given (quote values
    // with spaces yourself); an empty list removes the queue's line.
    bool SetDestOptions(const std::string& queue, const std::vector<std::string>& options);

    // Runs `lp -d queue <lpArgs...> file`; returns the job id or -1.
    // Example lpArgs: {"-n", "3", "-o", "Collate=True", "-t", "title"}.
    int Print(const std::string& queue, const std::string& file,
              const std::vector<std::string>& lpArgs = {});

    // The job's IPP state keyword ("pending", "processing", "completed",
    // "processing-stopped", ...), or "" when it cannot be told.
    std::string JobState(int jobId) const;

    // Waits until the job is "completed", "aborted", "canceled" or
    // "processing-stopped" and returns that state, or "timeout".
    std::string WaitJob(int jobId, int timeoutSeconds = 60) const;

    // Whole file contents, binary-safe; "" when it cannot be read.
    std::string ReadFile(const std::string& path) const;

    // The daemon's error log (LogLevel debug2; filter stderr is in there).
    std::string ErrorLog() const;
    // Only the error log lines of one job ("[Job N]").
    std::string JobLog(int jobId) const;

    // Runs a CUPS tool (or any program; a bare name is looked up in PATH,
    // /usr/sbin and /sbin) against this daemon: environment Env() plus
    // LC_ALL=C and HOME=<dir>/home so that no personal lpoptions apply.
    // Returns the exit status, or -1 when the program could not be started,
    // was killed by a signal or ran longer than timeoutSeconds (then killed).
    int Run(const std::vector<std::string>& argv, std::string* out, std::string* err,
            int timeoutSeconds = 60) const;

    // What the last failing AddQueue, Print or Run reported.
    const std::string& LastError() const { return lastError_; }

private:
    PrivateCupsd() = default;
    bool Prepare(const std::vector<std::string>& extraFilters, std::string* error);
    bool Launch(std::string* error);
    void Stop();

    std::string dir_;
    std::string socket_;
    std::string serverRoot_;
    std::string stateDir_;
    std::string errorLogPath_;
    std::string daemonOutPath_;
    std::string jobStateTestPath_;
    pid_t pid_ = -1;
    mutable std::string lastError_;
};

// Starts `argv` (looked up along PATH) with `env` added to this process's
// environment, without waiting for it. When `outFd` is given it receives the
// read end of a pipe from the child's standard output, which the caller
// reads and closes. The child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int* outFd);

} // namespace clx_test

#endif // CLX_TESTS_SUPPORT_CUPSD_HARNESS_H
