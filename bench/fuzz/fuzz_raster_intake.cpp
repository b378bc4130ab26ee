// Fuzz target: raster intake. Each input is a raster stream, handed to the
// page spool on a descriptor exactly as the filter gets its raster file,
// with a job context that holds the loaded CUPS binding and the CLX203 PPD.
//
// Beyond the sanitizers, a spool that reports success must have left a
// page table the copy passes can trust: one record per counted page, each
// bitmap inside the spool file and as long as its rows say.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filterjob.h"
#include "output.h"

namespace {

FilterContext* g_ctx = nullptr;
void (*g_arrayDelete)(cups_array_t*) = nullptr;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Page records and the table live until the filter exits; here they must
// go after every input or the leak checker drowns everything else.
void ReleasePageTable(PageSpool* spool)
{
    if (!spool->pages)
        return;
    CupsLibrary& cups = g_ctx->cups;
    const int count = cups.cupsArrayCount(spool->pages);
    for (int i = 0; i < count; ++i)
        std::free(cups.cupsArrayIndex(spool->pages, i));
    if (g_arrayDelete)
        g_arrayDelete(spool->pages);
    spool->pages = nullptr;
}

void CheckPageTable(PageSpool* spool)
{
    CupsLibrary& cups = g_ctx->cups;
    const DEVMODE& dm = g_ctx->devmode;
    const int count = cups.cupsArrayCount(spool->pages);
    if ((count < 65535 ? count : 65535) != dm.dmPageCount)
        Fail("dmPageCount differs from the page table");
    if (!spool->readHandle)
        Fail("success without a read handle");
    struct stat st {};
    if (fstat(fileno(spool->readHandle), &st) != 0)
        Fail("spool file cannot be examined");
    int64_t expectedOffset = 0;
    for (int i = 0; i < count; ++i) {
        auto* record = static_cast<PageRecord*>(cups.cupsArrayIndex(spool->pages, i));
        if (!record)
            Fail("page table hole");
        const uint64_t rowBytes = (static_cast<uint64_t>(record->width) + 7) / 8;
        if (record->offset != expectedOffset)
            Fail("page bitmaps are not back to back");
        if (record->length < 0 ||
            static_cast<uint64_t>(record->length) != rowBytes * record->height)
            Fail("page length differs from its rows");
        if (record->offset + record->length > st.st_size)
            Fail("page bitmap beyond the end of the spool file");
        expectedOffset = record->offset + record->length;
    }
    if (expectedOffset != st.st_size)
        Fail("spool file holds more than the pages");
    if (count < 2 && dm.dmCollate != 0)
        Fail("collation set on a job of fewer than two pages");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Spool files go to a directory of our own, in memory where there is a
    // tmpfs for it: a disk round trip per input would dominate the run.
    static char shmDir[] = "/dev/shm/clx-fuzz-raster-XXXXXX";
    static char tmpDir[] = "/tmp/clx-fuzz-raster-XXXXXX";
    static char* dir = mkdtemp(shmDir) ? shmDir : mkdtemp(tmpDir);
    if (!dir)
        Fail("no scratch directory");
    setenv("TMPDIR", dir, 1);
    std::atexit([] { rmdir(dir); });

    g_ctx = new FilterContext();
    if (LoadCupsLibrary(&g_ctx->cups) != 0)
        Fail("libcups cannot be loaded");
    g_arrayDelete =
        reinterpret_cast<void (*)(cups_array_t*)>(dlsym(g_ctx->cups.handle, "cupsArrayDelete"));
    g_ctx->ppd = g_ctx->cups.ppdOpenFile(CLX_PPD_PATH);
    if (!g_ctx->ppd)
        Fail("the PPD does not open");
    g_ctx->cups.ppdMarkDefaults(g_ctx->ppd);
    // The same queue with labels of at most one inch square: every page is
    // cut to that, so each input costs kilobytes of bitmap instead of the
    // megabyte of a real label, and the fuzzer gets through far more of
    // them. The intake runs the same code either way.
    ppd_file_t* ppd = g_ctx->ppd;
    for (int i = 0; i < ppd->num_sizes; ++i) {
        ppd->sizes[i].width = std::min(ppd->sizes[i].width, 72.0f);
        ppd->sizes[i].length = std::min(ppd->sizes[i].length, 72.0f);
    }
    ppd->custom_max[0] = std::min(ppd->custom_max[0], 72.0f);
    ppd->custom_max[1] = std::min(ppd->custom_max[1], 72.0f);
    // The filter's log lines would flood the fuzzer's own output.
    filter_log_set_stream(std::fopen("/dev/null", "w"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("raster", 0);
    if (fd < 0)
        Fail("memfd_create");
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            Fail("cannot stage the input");
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);

    // What the set-up leaves in the device mode before the spool runs.
    std::memset(&g_ctx->devmode, 0, sizeof g_ctx->devmode);
    g_ctx->devmode.dmCopies = 1;
    g_ctx->devmode.dmPrintQuality = 203;
    g_ctx->devmode.dmYResolution = 203;

    PageSpool spool;
    const int result = SpoolRasterPages(g_ctx, fd, &spool);
    if (result != 0 && result != 1)
        Fail("spool result is neither 0 nor 1");
    if (result == 0)
        CheckPageTable(&spool);
    ReleasePageTable(&spool);
    CleanupPageSpool(&spool);
    close(fd);
    return 0;
}
