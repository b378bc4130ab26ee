// One run of the raster-to-label filter: set-up, spool, CLX job, clean-up.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"

#include <csignal>
#include <cstdint>
#include <cstdio>

struct FilterContext {
    CupsLibrary cups;
    char* printerName;
    int numOptions;
    cups_option_t* options;
    ppd_file_t* ppd;
    DEVMODE devmode;
};

struct PageRecord {
    uint32_t width;  // dots; (width + 7) / 8 is one stored row in bytes
    uint32_t height; // rows stored
    int64_t offset;  // of the page's bitmap in the spool file
    int64_t length;  // of the page's bitmap in the spool file
};

struct PageSpool {
    char fileName[1024];
    FILE* readHandle;
    cups_array_t* pages;
};

// Largest page bitmap the filter accepts; a raster header asking for more is
// treated like a broken raster (nothing is sent).
constexpr uint64_t MAX_PAGE_BITMAP = 512ull * 1024 * 1024;

// Set from the SIGTERM handler: CUPS cancels a job this way.
extern volatile sig_atomic_t g_jobCanceled;

// Reads every raster page from `fd` into the spool; 0 on success, 1 on failure.
int SpoolRasterPages(FilterContext* ctx, int fd, PageSpool* spool);
// Closes the read handle and removes the spool file; safe to call twice.
void CleanupPageSpool(PageSpool* spool);

int InitCupsOptions(FilterContext* ctx, int argc, char** argv);
FilterContext* SetupFilterContext(int argc, char** argv);
void TeardownFilterContext(FilterContext* ctx);

// The whole program: returns the exit status.
int RunFilter(int argc, char** argv);
