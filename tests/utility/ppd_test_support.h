// Shared by the PPD back-end tests that run against a private scheduler: one
// cupsd per test process, the CUPS binding pointed at it, PPD variants made
// from the shipped files, and small file helpers.
#pragma once

#include "cupsbinding.h"
#include "cupsd_harness.h"
#include "ppdinstall.h" // SplitTextLines
#include "test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#ifndef SKERRYUT_DIR
#error "SKERRYUT_DIR must name the directory of the built copy helper"
#endif

namespace ppd_test {

// A path in the copy helper's directory, standing for the utility's own
// program path: the helper is looked for beside it.
inline std::string ProgramPath()
{
    return std::string(SKERRYUT_DIR) + "/SkerryUi";
}

using clx_test::ReadFileBytes;
using clx_test::WriteFileBytes;
std::string ShippedPpd(const char* name); // the text of ppd/<name>

// `text` with every occurrence of `from` replaced by `to`; fails the test
// when `from` does not occur.
std::string Replace(std::string text, const std::string& from, const std::string& to);
// `text` with `lines` inserted right after the line that starts with `after`.
std::string InsertAfter(std::string text, const std::string& after, const std::string& lines);
// `ppd` (a shipped PPD) with the lines the stock editor writes for a new
// stock user1 "Box", each after the last of its group: `inches` and `mm` are
// its size as the captions give it ("3.00 in x 2.00 in", "76.2 mm x 50.8 mm"),
// `points` its width and length ("216.00000 144.00000"), `id` its PostScript
// ID. A new stock's PageRegion line keeps its "linerright=" spelling; an edit
// writes "lr=".
std::string WithBoxStock(std::string ppd, const std::string& inches, const std::string& mm,
                         const std::string& points, int id,
                         const std::string& regionRight = "linerright");

// Points TMPDIR (where libcups makes its temporary files) at a fresh
// directory for one scope, so a test can see what was left behind.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& path);
    ~ScopedTmpDir();
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;
    const std::string& path() const { return path_; }
    bool empty() const; // nothing left in the directory

private:
    std::string path_;
    std::string saved_;
    bool had_ = false;
};

// The private scheduler of this process, started on first use with the
// filters the tests need, and the binding loaded after the environment
// points at it. Every queue's PPD lives under serverRoot()/ppd.
class Scheduler {
public:
    static Scheduler& Get();
    ~Scheduler();

    bool ok() const { return cupsd_ != nullptr && loaded_; }
    const std::string& error() const { return error_; }
    clx_test::PrivateCupsd& cupsd() { return *cupsd_; }
    CupsLibrary* lib() { return &lib_; }
    const std::string& scratch() const { return scratch_; }

    // Adds queue `name` with a PPD of the given text; *device receives the
    // file the queue prints to (may be null).
    bool AddQueue(const std::string& name, const std::string& ppdText,
                  std::string* device = nullptr);
    // The installed PPD of a queue, as the scheduler keeps it.
    std::string InstalledPath(const std::string& name) const;
    std::string Installed(const std::string& name) const
    {
        return ReadFileBytes(InstalledPath(name));
    }

private:
    Scheduler();
    std::unique_ptr<clx_test::PrivateCupsd> cupsd_;
    CupsLibrary lib_ = {};
    bool loaded_ = false;
    std::string error_;
    std::string scratch_;
};

// What the scheduler itself answers for a queue (Get-Printer-Attributes):
// the default media and the media it offers, as IPP keywords.
struct SchedulerMedia {
    std::string mediaDefault;
    std::vector<std::string> supported;
};
SchedulerMedia AskSchedulerForMedia(const std::string& queue);

// Fails the calling test when cupstestppd finds the installed PPD of
// `queue` broken; a filter missing from this machine only warns.
void ExpectCupsTestPpdPasses(const std::string& queue);

// Fails the calling test when the scheduler could not be had.
#define REQUIRE_SCHEDULER()                                                                        \
    do {                                                                                           \
        if (!::ppd_test::Scheduler::Get().ok())                                                    \
            GTEST_FAIL() << "private cupsd: " << ::ppd_test::Scheduler::Get().error();             \
    } while (0)

} // namespace ppd_test
