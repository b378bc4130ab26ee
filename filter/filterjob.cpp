#include "filterjob.h"

#include "clx.h"
#include "options.h"
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

volatile sig_atomic_t g_jobCanceled = 0;

namespace {

// Until the first byte goes to the printer a cancel has nothing to finish:
// the filter ends at once. From then on it finishes the label in progress.
volatile sig_atomic_t g_sending = 0;

void OnTerminate(int)
{
    if (!g_sending) {
        static const char kCanceled[] = "INFO: Job canceled\n";
        ssize_t ignored = write(STDERR_FILENO, kCanceled, sizeof kCanceled - 1);
        (void)ignored;
        _exit(1);
    }
    g_jobCanceled = 1;
}

void InstallCancelHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep a label that is half sent going to its end.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // A vanished backend shows up as a failed write, not as a silent death.
    signal(SIGPIPE, SIG_IGN);
    // So does a file size limit on the spool or the output: a write error
    // the filter reports, not a signal that ends it without a word.
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace

CancelHeldBack::CancelHeldBack()
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &saved_);
}

CancelHeldBack::~CancelHeldBack()
{
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

namespace {

void BeginSending()
{
    g_sending = 1;
}

// The raster input: standard input, or a file of the job's own that is
// closed when the run ends.
class RasterInput {
public:
    RasterInput() = default;
    ~RasterInput()
    {
        if (owned_)
            close(fd_);
    }
    RasterInput(const RasterInput&) = delete;
    RasterInput& operator=(const RasterInput&) = delete;

    bool Open(const char* path)
    {
        fd_ = open(path, O_RDONLY);
        owned_ = fd_ >= 0;
        return owned_;
    }
    int fd() const { return fd_; }

private:
    int fd_ = 0;
    bool owned_ = false;
};

// Sends one spooled page as a label, the bitmap straight from the spool
// file; false when the printer did not take it.
bool SendLabel(FilterContext* ctx, PageSpool* spool, const PageRecord* record,
               unsigned long labelNumber)
{
    DEVMODE& dm = ctx->devmode;
    if (record->length < 0)
        return false;
    CLX_SendPageStart(FilterOutput(), &dm);
    CLX_SendBitmapFromFile(FilterOutput(), &dm, record->width, record->height,
                           fileno(spool->readHandle), record->offset,
                           static_cast<uint64_t>(record->length));
    CLX_SendPageEnd(FilterOutput(), &dm);
    if (printer_write_failed())
        return false;
    ++dm.dmPagesSent;
    // Page accounting for the scheduler, only for a label the printer got:
    // label number and the copies it prints.
    Error_Log(LogLevel::Plain, "PAGE: %lu %d\n", labelNumber, dm.dmCollate ? 1 : dm.dmCopies);
    return true;
}

// Copies as a job option gives them: at least one, at most what the
// 16-bit count holds (never 0 through a wrap).
uint16_t CopiesFromText(const char* text)
{
    const long copies = std::strtol(text, nullptr, 10);
    if (copies < 1)
        return 1;
    return static_cast<uint16_t>(copies > 65535 ? 65535 : copies);
}

} // namespace

int InitCupsOptions(FilterContext* ctx, int /*argc*/, char** argv)
{
    CupsLibrary& cups = ctx->cups;
    DEVMODE& dm = ctx->devmode;

    ctx->numOptions = cups.cupsParseOptions(argv[5], 0, &ctx->options);
    ctx->numOptions = cups.cupsAddOption("copies", argv[4], ctx->numOptions, &ctx->options);
    if (!cups.cupsGetOption("Collate", ctx->numOptions, ctx->options))
        ctx->numOptions = cups.cupsAddOption("Collate", "false", ctx->numOptions, &ctx->options);

    // The queue's PPD, fetched once: it holds the stored settings as well.
    {
        const CancelHeldBack heldBack;
        ctx->ppd = FetchPrinterPpd(&cups, ctx->printerName.c_str());
    }

    // Stored settings fill in what the job did not say; orientation and
    // duplex always come from the job.
    cups_option_t* stored = nullptr;
    int numStored = ctx->ppd ? GetPrinterOptionsFromPpd(ctx->ppd, &stored, &cups) : 0;
    for (int i = 0; i < numStored; ++i) {
        const char* name = stored[i].name;
        if (std::strcmp(name, "orientation-requested") == 0 ||
            std::strcmp(name, "landscape") == 0 || std::strcmp(name, "sides") == 0)
            continue;
        if (!cups.cupsGetOption(name, ctx->numOptions, ctx->options))
            ctx->numOptions =
                cups.cupsAddOption(name, stored[i].value, ctx->numOptions, &ctx->options);
    }
    if (stored)
        cups.cupsFreeOptions(numStored, stored);

    int ok = 0;
    if (ctx->ppd) {
        // SetDevmodeFromOptions marks the defaults and the job's choices itself.
        ok = SetDevmodeFromOptions(&cups, ctx->ppd, &dm, ctx->numOptions, ctx->options) != 0;
        dm.dmFields |= DM_OPTIONSAPPLIED;
        dm.dmCopies = CopiesFromText(argv[4]);
    }

    if (dm.dmCopies == 0)
        dm.dmCopies = 1;
    if (dm.dmPrintQuality == 0)
        dm.dmPrintQuality = 300;
    if (dm.dmFields & DM_YRESOLUTION) {
        if (dm.dmYResolution == 0)
            dm.dmYResolution = 300;
    } else {
        dm.dmYResolution = dm.dmPrintQuality;
    }
    dm.dmPagesSent = 0;
    return ok;
}

FilterContext::~FilterContext()
{
    if (ppd && cups.ppdClose)
        cups.ppdClose(ppd);
    if (options && cups.cupsFreeOptions)
        cups.cupsFreeOptions(numOptions, options);
    FreeCupsLibrary(&cups);
}

std::unique_ptr<FilterContext> SetupFilterContext(int argc, char** argv)
{
    std::unique_ptr<FilterContext> ctx(new (std::nothrow) FilterContext());
    if (!ctx)
        return nullptr;
    if (LoadCupsLibrary(&ctx->cups) != 0) {
        Error_Log(LogLevel::Error,
                  "Cannot load libcups or libcups version too older then 1.1.19\n");
        return nullptr;
    }
    const char* printer = std::getenv("PRINTER");
    if (!printer) {
        Error_Log(LogLevel::Error, "no printer name\n");
        return nullptr;
    }
    ctx->printerName = printer;
    if (!InitCupsOptions(ctx.get(), argc, argv)) {
        Error_Log(LogLevel::Error, "ERROR in InitCupsOptions\n");
        return nullptr;
    }
    return ctx;
}

// Sends the job frame and every spooled label, pass after pass.
void SendJob(FilterContext* ctx, PageSpool* spool)
{
    DEVMODE& dm = ctx->devmode;
    // A job without pages still sends the job frame; it must not set the
    // printer's label size to nothing, so it announces the queue's stock.
    if (!(dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH))) {
        if (ppd_size_t* size = ctx->cups.ppdPageSize(ctx->ppd, nullptr)) {
            dm.dmPaperWidth = size->width;
            dm.dmPaperLength = size->length;
        }
    }

    CLX_SendJobStart(FilterOutput(), &dm);
    const int pages = ctx->cups.cupsArrayCount(spool->pages);
    const int passes = dm.dmCollate ? dm.dmCopies : 1;
    unsigned long labelNumber = 0;
    bool sent = true;
    for (int pass = 0; sent && pass < passes && !g_jobCanceled; ++pass) {
        for (int i = 0; sent && i < pages && !g_jobCanceled; ++i) {
            auto* record = static_cast<PageRecord*>(ctx->cups.cupsArrayIndex(spool->pages, i));
            if (record)
                sent = SendLabel(ctx, spool, record, ++labelNumber);
        }
    }
    if (sent && !g_jobCanceled)
        CLX_SendJobEnd(FilterOutput(), &dm);
}

int RunFilter(int argc, char** argv)
{
    DebugPrintf("### Start rastertobarcodeclx ###\n");
    setbuf(stderr, nullptr);

    if (argc != 6 && argc != 7) {
        std::fputs("ERROR: rastertoepson job-id user title copies options [file]\n", stderr);
        return 1;
    }
    InstallCancelHandler();

    RasterInput input;
    if (argc == 7 && !input.Open(argv[6])) {
        std::perror("ERROR: Unable to open raster file - ");
        sleep(1);
        return 1;
    }

    std::unique_ptr<FilterContext> ctx = SetupFilterContext(argc, argv);
    if (!ctx) {
        sleep(1);
        return 1;
    }

    PageSpool spool;
    if (SpoolRasterPages(ctx.get(), input.fd(), &spool) != 0) {
        Error_Log(LogLevel::Error, "Raster Data Error.\n");
        return 1;
    }
    BeginSending();
    SendJob(ctx.get(), &spool);

    if (printer_write_failed()) {
        Error_Log(LogLevel::Error, "Unable to send the job to the printer\n");
        return 1;
    }
    if (g_jobCanceled) {
        Error_Log(LogLevel::Info, "Job canceled\n");
        return 1;
    }
    DebugPrintf("### End rastertobarcodeclx ###\n");
    return ctx->cups.cupsArrayCount(spool.pages) >= 1 ? 0 : 1;
}
