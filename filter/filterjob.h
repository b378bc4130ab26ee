// One run of the raster-to-label filter: set-up, spool, CLX job, clean-up.
//
// Every resource of a run has one owner that releases it: the context its
// binding, options and PPD; the spool its file, read handle and write
// handle; the run its raster descriptor. No exit path releases anything by
// hand.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The job context: created zeroed, released whole by its destructor, which
// also serves a context the set-up filled only in part.
struct FilterContext {
    CupsLibrary cups{};
    std::string printerName;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    ppd_file_t* ppd = nullptr;
    DEVMODE devmode{};

    FilterContext() = default;
    ~FilterContext();
    FilterContext(const FilterContext&) = delete;
    FilterContext& operator=(const FilterContext&) = delete;
};

struct PageRecord {
    uint32_t width;  // dots; (width + 7) / 8 is one stored row in bytes
    uint32_t height; // rows stored
    int64_t offset;  // of the page's bitmap in the spool file
    int64_t length;  // of the page's bitmap in the spool file
};

// The spool of one run. Its destructor closes the read handle and removes
// the spool file; the page table and its records live to the end of the
// process.
struct PageSpool {
    char fileName[1024] = "";
    FILE* readHandle = nullptr;
    cups_array_t* pages = nullptr;

    PageSpool() = default;
    ~PageSpool();
    PageSpool(const PageSpool&) = delete;
    PageSpool& operator=(const PageSpool&) = delete;
};

// Largest page bitmap the filter accepts; a raster header asking for more is
// treated like a broken raster (nothing is sent).
constexpr uint64_t MAX_PAGE_BITMAP = 512ull * 1024 * 1024;

// Set from the SIGTERM handler: CUPS cancels a job this way.
extern volatile sig_atomic_t g_jobCanceled;

// Holds a cancel back while a file of the run still has a name in the
// temporary directory (the fetched PPD, the spool before it is unlinked):
// until sending starts the cancel ends the filter at once and would leave
// that file behind. A held cancel arrives as soon as the owner goes.
class CancelHeldBack {
public:
    CancelHeldBack();
    ~CancelHeldBack();
    CancelHeldBack(const CancelHeldBack&) = delete;
    CancelHeldBack& operator=(const CancelHeldBack&) = delete;

private:
    sigset_t saved_;
};

// Reads every raster page from `fd` into the spool; 0 on success, 1 on failure.
int SpoolRasterPages(FilterContext* ctx, int fd, PageSpool* spool);
// Closes the read handle and removes the spool file, leaving the spool
// empty and ready for another run; safe to call twice.
void CleanupPageSpool(PageSpool* spool);

int InitCupsOptions(FilterContext* ctx, int argc, char** argv);
std::unique_ptr<FilterContext> SetupFilterContext(int argc, char** argv);

// The whole program: returns the exit status.
int RunFilter(int argc, char** argv);
