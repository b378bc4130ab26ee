// Raster intake: every page of the job is read, turned into the printer's
// bitmap form (a set bit is a white dot) and parked in a spool file before
// anything is sent, so a broken raster never reaches the printer half-sent.
#include "filterjob.h"
#include "output.h"

#include <cups/raster.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

Buffer Allocate(uint64_t bytes)
{
    // calloc(0) may legally return null; a zero-byte page is still a page.
    return Buffer(static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1)));
}

// Dots for `points` at `dpi`, rounded as the printer's firmware expects:
// product and quotient in single precision, the rounding in double.
bool PointsToDots(float points, unsigned dpi, uint32_t* dots)
{
    float product = points * static_cast<float>(dpi) / 72.0f;
    double rounded = static_cast<double>(product) + 0.5;
    if (!(rounded >= 0.0) || rounded >= 4294967296.0)
        return false;
    *dots = static_cast<uint32_t>(rounded);
    return true;
}

// The first predefined size of the PPD, for pages larger than the printer
// can take.
ppd_size_t* ReplacementSize(FilterContext* ctx)
{
    CupsLibrary& cups = ctx->cups;
    ppd_option_t* option = cups.ppdFindOption(ctx->ppd, "PageSize");
    if (!option)
        return nullptr;
    for (int i = 0; i < option->num_choices; ++i) {
        const char* name = option->choices[i].choice;
        if (strcasecmp(name, "Custom") == 0)
            continue;
        if (ppd_size_t* size = cups.ppdPageSize(ctx->ppd, name))
            return size;
    }
    return nullptr;
}

// libcups reads an uncompressed stream with one read() per row; a block
// buffer in front of the descriptor turns a label's thousand small reads
// into a few large ones.
struct BufferedSource {
    int fd;
    size_t pos;
    size_t end;
    unsigned char data[64 * 1024];
};

ssize_t ReadBuffered(void* context, unsigned char* buffer, size_t length)
{
    auto* source = static_cast<BufferedSource*>(context);
    if (source->pos == source->end) {
        ssize_t n;
        if (length >= sizeof source->data) {
            do
                n = read(source->fd, buffer, length);
            while (n < 0 && errno == EINTR);
            return n;
        }
        do
            n = read(source->fd, source->data, sizeof source->data);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return n;
        source->pos = 0;
        source->end = static_cast<size_t>(n);
    }
    size_t n = source->end - source->pos;
    if (n > length)
        n = length;
    std::memcpy(buffer, source->data + source->pos, n);
    source->pos += n;
    return static_cast<ssize_t>(n);
}

// Header fields typed as enums may hold any 32-bit value in a raster stream.
unsigned RawField(const cups_bool_t& field)
{
    uint32_t value;
    static_assert(sizeof value == sizeof field, "raster header fields are 32-bit");
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// The spool file while it is written; closed by its owner on every path.
class SpoolWriter {
public:
    explicit SpoolWriter(CupsLibrary& cups) : cups_(cups) {}
    ~SpoolWriter() { Close(); }
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;

    bool Create(char* name, int size)
    {
        file_ = cups_.cupsTempFile2(name, size);
        return file_ != nullptr;
    }
    void Close()
    {
        if (file_)
            cups_.cupsFileClose(file_);
        file_ = nullptr;
    }
    int64_t Tell() { return cups_.cupsFileTell(file_); }

    // Appends `bytes` bytes; the file's growth tells whether all arrived.
    // Written in slices: cupsFileWrite takes a size_t but reports a ssize_t.
    void Append(const unsigned char* data, uint64_t bytes)
    {
        for (uint64_t left = bytes; left > 0;) {
            size_t slice = left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left);
            if (cups_.cupsFileWrite(file_, reinterpret_cast<const char*>(data), slice) !=
                static_cast<ssize_t>(slice))
                return;
            data += slice;
            left -= slice;
        }
    }

private:
    CupsLibrary& cups_;
    cups_file_t* file_ = nullptr;
};

struct SpoolState {
    explicit SpoolState(CupsLibrary& cups) : writer(cups) {}
    SpoolWriter writer;
    unsigned copiesSeen = 0;
    unsigned collateSeen = 0;
    bool failed = false;
};

// What one raster page becomes on the label: its kept width and height in
// dots and its stored row length.
struct PageGeometry {
    uint32_t width;
    uint32_t height;
    uint64_t rowBytes;
    uint64_t bitmapBytes;
};

// Pages larger than the printer can take get the PPD's first predefined
// size; false when its dots do not fit.
bool ReplaceOversizePage(FilterContext* ctx, const cups_page_header2_t& header,
                         PageGeometry* geometry)
{
    if (!ctx->ppd)
        return true;
    const float maxWidth = ctx->ppd->custom_max[0];
    const float maxLength = ctx->ppd->custom_max[1];
    if (static_cast<float>(header.PageSize[0]) <= maxWidth &&
        static_cast<float>(header.PageSize[1]) <= maxLength)
        return true;
    ppd_size_t* size = ReplacementSize(ctx);
    if (!size)
        return true;
    DEVMODE& dm = ctx->devmode;
    dm.dmPaperWidth = size->width;
    dm.dmPaperLength = size->length;
    dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    if (PointsToDots(size->width, header.HWResolution[0], &geometry->width) &&
        PointsToDots(size->length, header.HWResolution[1], &geometry->height))
        return true;
    Error_Log(LogLevel::Error, "Page size %gx%g points at %ux%u dpi is too large\n",
              static_cast<double>(size->width), static_cast<double>(size->length),
              header.HWResolution[0], header.HWResolution[1]);
    return false;
}

// Settles the label size, copies and collation the page brings, and the
// dots it keeps; false when the page cannot be held.
bool SettlePageGeometry(FilterContext* ctx, const cups_page_header2_t& header, SpoolState& state,
                        PageGeometry* geometry)
{
    DEVMODE& dm = ctx->devmode;
    geometry->width = header.cupsWidth;
    geometry->height = header.cupsHeight;
    if (!ReplaceOversizePage(ctx, header, geometry))
        return false;

    if (!(dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH))) {
        dm.dmPaperWidth = static_cast<float>(header.PageSize[0]);
        dm.dmPaperLength = static_cast<float>(header.PageSize[1]);
        dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }

    if (state.copiesSeen == 0) {
        state.copiesSeen = header.NumCopies;
        state.collateSeen = RawField(header.Collate);
    }

    const uint64_t fullRow = (static_cast<uint64_t>(geometry->width) + 7) / 8;
    const uint64_t bytesPerLine = header.cupsBytesPerLine;
    geometry->rowBytes = fullRow < bytesPerLine ? fullRow : bytesPerLine;
    if (geometry->rowBytes < fullRow)
        geometry->width = static_cast<uint32_t>(8 * geometry->rowBytes);

    // The BITMAP command carries the row length and row count as ints, and
    // one page bitmap must fit in memory: refuse sizes beyond either.
    geometry->bitmapBytes = geometry->rowBytes * geometry->height;
    if (geometry->height > INT32_MAX || geometry->bitmapBytes > MAX_PAGE_BITMAP ||
        bytesPerLine > MAX_PAGE_BITMAP) {
        Error_Log(LogLevel::Error, "Raster page of %u x %u dots (%u bytes per line) is too large\n",
                  header.cupsWidth, header.cupsHeight, header.cupsBytesPerLine);
        return false;
    }
    return true;
}

// Reads the page's rows into `bitmap`, inverted; rows the raster does not
// supply are white. False when a row cannot be read or the job is canceled.
bool ReadPageRows(cups_raster_t* raster, const cups_page_header2_t& header,
                  const PageGeometry& geometry, unsigned char* line, unsigned char* bitmap)
{
    const uint64_t r = geometry.rowBytes;
    uint32_t rowsRead = 0;
    for (; rowsRead < header.cupsHeight; ++rowsRead) {
        if (g_jobCanceled || cupsRasterReadPixels(raster, line, header.cupsBytesPerLine) == 0)
            return false;
        if (rowsRead < geometry.height) {
            unsigned char* out = bitmap + static_cast<uint64_t>(rowsRead) * r;
            for (uint64_t i = 0; i < r; ++i)
                out[i] = static_cast<unsigned char>(~line[i]);
        }
    }
    if (rowsRead < geometry.height) {
        const uint64_t filled = static_cast<uint64_t>(rowsRead) * r;
        std::memset(bitmap + filled, 0xFF, geometry.bitmapBytes - filled);
    }
    return true;
}

// Reads one page and appends its bitmap to the spool; the page table gets
// a record for every page that got as far as its record.
void SpoolPage(FilterContext* ctx, cups_raster_t* raster, const cups_page_header2_t& header,
               PageSpool* spool, SpoolState& state)
{
    CupsLibrary& cups = ctx->cups;
    PageGeometry geometry;
    if (!SettlePageGeometry(ctx, header, state, &geometry)) {
        state.failed = true;
        return;
    }

    auto* record = static_cast<PageRecord*>(std::calloc(1, sizeof(PageRecord)));
    if (!record) {
        Error_Log(LogLevel::Error, "No memory: %s\n", std::strerror(errno));
        state.failed = true;
        return;
    }
    record->width = geometry.width;
    record->height = geometry.height;
    record->offset = state.writer.Tell();
    cups.cupsArrayAdd(spool->pages, record);

    Buffer line = Allocate(header.cupsBytesPerLine);
    Buffer bitmap = Allocate(geometry.bitmapBytes);
    // Nothing of a broken raster is ever sent; a header that promised more
    // rows than came must not cost the disk space it claimed.
    if (!line || !bitmap || !ReadPageRows(raster, header, geometry, line.get(), bitmap.get())) {
        state.failed = true;
        return;
    }

    state.writer.Append(bitmap.get(), geometry.bitmapBytes);
    record->length = state.writer.Tell() - record->offset;
    if (record->length != static_cast<int64_t>(geometry.bitmapBytes)) {
        Error_Log(LogLevel::Error, "IO error: %s\n", std::strerror(errno));
        state.failed = true;
    }
}

// The page table and its records live to the end of the process; a table
// whose spool is gone stays reachable here, held rather than lost.
void RetainPageTable(cups_array_t* pages)
{
    static auto* retained = new std::vector<cups_array_t*>();
    retained->push_back(pages);
}

} // namespace

int SpoolRasterPages(FilterContext* ctx, int fd, PageSpool* spool)
{
    CupsLibrary& cups = ctx->cups;
    DEVMODE& dm = ctx->devmode;
    SpoolState state(cups);

    if (!state.writer.Create(spool->fileName, sizeof spool->fileName)) {
        Error_Log(LogLevel::Error, "Unable to create temporary file: %s\n", std::strerror(errno));
        return 1;
    }
    spool->pages = cups.cupsArrayNew(nullptr, nullptr);
    if (!spool->pages) {
        Error_Log(LogLevel::Error, "No memory: %s\n", std::strerror(errno));
        return 1;
    }

    // A stream without a sync word simply holds no pages.
    std::unique_ptr<BufferedSource> source(new (std::nothrow) BufferedSource{fd, 0, 0, {}});
    cups_raster_t* raster =
        source ? cupsRasterOpenIO(ReadBuffered, source.get(), CUPS_RASTER_READ) : nullptr;
    if (raster) {
        cups_page_header2_t header;
        while (!state.failed && !g_jobCanceled && cupsRasterReadHeader2(raster, &header))
            SpoolPage(ctx, raster, header, spool, state);
        cupsRasterClose(raster);
    }
    if (g_jobCanceled)
        state.failed = true;

    state.writer.Close();
    spool->readHandle = std::fopen(spool->fileName, "r");
    if (!spool->readHandle) {
        Error_Log(LogLevel::Error, "Unable to read temporary file: %s\n", std::strerror(errno));
        state.failed = true;
    }

    if (state.copiesSeen != 0)
        dm.dmCopies = static_cast<uint16_t>(state.copiesSeen);
    dm.dmPageCount = static_cast<uint16_t>(cups.cupsArrayCount(spool->pages));
    dm.dmCollate = dm.dmPageCount < 2 ? 0 : static_cast<uint16_t>(state.collateSeen);
    return state.failed ? 1 : 0;
}

void CleanupPageSpool(PageSpool* spool)
{
    if (spool->readHandle) {
        std::fclose(spool->readHandle);
        spool->readHandle = nullptr;
    }
    if (spool->fileName[0]) {
        unlink(spool->fileName);
        spool->fileName[0] = '\0';
    }
    if (spool->pages) {
        RetainPageTable(spool->pages);
        spool->pages = nullptr;
    }
}

PageSpool::~PageSpool()
{
    CleanupPageSpool(this);
}
