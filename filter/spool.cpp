// Raster intake: every page of the job is read, turned into the printer's
// bitmap form (a set bit is a white dot) and parked in a spool file before
// anything is sent, so a broken raster never reaches the printer half-sent.
#include "filterjob.h"
#include "output.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <utility>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr uint64_t kLineBuffer = 64 * 1024;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Not cleared: the row buffer is filled by every read and the page bitmap
// row by row (white where the raster has no rows), so zeroing either first
// would only cost a pass over each page.
Buffer Allocate(uint64_t bytes)
{
    // malloc(0) may legally return null; a zero-byte page is still a page.
    return Buffer(static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1)));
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

// The first predefined size of the PPD, for pages whose size cannot be
// read.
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
// into a few large ones. It also counts what it handed on, so the end of
// the stream can be told from a header libcups refused.
struct BufferedSource {
    int fd;
    size_t pos;
    size_t end;
    uint64_t delivered;
    unsigned char data[64 * 1024];
};

ssize_t ReadRaw(int fd, void* buffer, size_t length)
{
    ssize_t n;
    do
        n = read(fd, buffer, length);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t ReadBuffered(void* context, unsigned char* buffer, size_t length)
{
    auto* source = static_cast<BufferedSource*>(context);
    if (source->pos == source->end) {
        if (length >= sizeof source->data) {
            const ssize_t n = ReadRaw(source->fd, buffer, length);
            if (n > 0)
                source->delivered += static_cast<uint64_t>(n);
            return n;
        }
        const ssize_t n = ReadRaw(source->fd, source->data, sizeof source->data);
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
    source->delivered += n;
    return static_cast<ssize_t>(n);
}

// After the last header libcups could read: the stream ended cleanly when
// libcups took nothing more than the pages and nothing is left to read. A
// header it refused, or junk after the pages, means the job's raster was not
// read completely.
bool StreamEndedCleanly(BufferedSource& source, uint64_t deliveredAfterPages)
{
    if (source.delivered != deliveredAfterPages || source.pos != source.end)
        return false;
    unsigned char probe;
    return ReadRaw(source.fd, &probe, 1) == 0;
}

// Header fields typed as enums may hold any 32-bit value in a raster stream.
unsigned RawField(const cups_bool_t& field)
{
    uint32_t value;
    static_assert(sizeof value == sizeof field, "raster header fields are 32-bit");
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// A label's size in points.
struct LabelExtent {
    float width = 0.0f;
    float length = 0.0f;
};

// The largest label the queue's printer takes, in points: the PPD's custom
// size limit or its largest stock, whichever is larger; 0 where it declares
// neither. The "Custom" entry is left out: it holds the job's own size once
// the options are marked.
LabelExtent LargestLabel(const ppd_file_t* ppd)
{
    LabelExtent largest;
    if (ppd->variable_sizes) {
        largest.width = ppd->custom_max[0];
        largest.length = ppd->custom_max[1];
    }
    for (int i = 0; i < ppd->num_sizes; ++i) {
        if (strcasecmp(ppd->sizes[i].name, "Custom") == 0)
            continue;
        largest.width = std::max(largest.width, ppd->sizes[i].width);
        largest.length = std::max(largest.length, ppd->sizes[i].length);
    }
    return largest;
}

// What the queue's printer can take: the resolutions its PPD offers and its
// largest label, in points and in dots at the highest of them. A raster
// header is outside input; its page never becomes larger than this.
struct PageLimits {
    std::vector<std::pair<unsigned, unsigned>> resolutions; // empty: the PPD names none
    LabelExtent largest;                                    // 0 x 0: no PPD
    uint32_t maxWidth = UINT32_MAX;
    uint32_t maxHeight = UINT32_MAX;
};

// "203dpi" or "203x406dpi", as Resolution choices are named.
bool ParseResolution(const char* choice, unsigned* x, unsigned* y)
{
    char tail[4] = "";
    if (std::sscanf(choice, "%ux%u%3s", x, y, tail) == 3 && std::strcmp(tail, "dpi") == 0)
        return *x > 0 && *y > 0;
    tail[0] = '\0';
    if (std::sscanf(choice, "%u%3s", x, tail) == 2 && std::strcmp(tail, "dpi") == 0) {
        *y = *x;
        return *x > 0;
    }
    return false;
}

uint32_t DotsOrMax(float points, unsigned dpi)
{
    const double dots = static_cast<double>(points) * dpi / 72.0;
    if (!(dots >= 0.0))
        return 0;
    return dots >= static_cast<double>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(dots);
}

PageLimits QueuePageLimits(FilterContext* ctx)
{
    PageLimits limits;
    ppd_file_t* ppd = ctx->ppd;
    if (!ppd)
        return limits;
    unsigned highX = 0, highY = 0;
    if (ppd_option_t* option = ctx->cups.ppdFindOption(ppd, "Resolution")) {
        for (int i = 0; i < option->num_choices; ++i) {
            unsigned x = 0, y = 0;
            if (!ParseResolution(option->choices[i].choice, &x, &y))
                continue;
            limits.resolutions.emplace_back(x, y);
            highX = std::max(highX, x);
            highY = std::max(highY, y);
        }
    }
    if (highX == 0) {
        const DEVMODE& dm = ctx->devmode;
        highX = std::max<unsigned>(dm.dmPrintQuality, 300);
        highY = std::max<unsigned>(dm.dmYResolution, 300);
    }
    limits.largest = LargestLabel(ppd);
    limits.maxWidth = DotsOrMax(limits.largest.width, highX);
    limits.maxHeight = DotsOrMax(limits.largest.length, highY);
    return limits;
}

// The resolution a page is taken at: the header's when the PPD offers it
// (or offers none), otherwise the nearest one it does.
std::pair<unsigned, unsigned> PageResolution(const PageLimits& limits,
                                             const cups_page_header2_t& header)
{
    const std::pair<unsigned, unsigned> asked(header.HWResolution[0], header.HWResolution[1]);
    if (limits.resolutions.empty())
        return asked;
    auto distance = [&asked](const std::pair<unsigned, unsigned>& r) {
        const int64_t dx = static_cast<int64_t>(r.first) - asked.first;
        const int64_t dy = static_cast<int64_t>(r.second) - asked.second;
        return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    };
    std::pair<unsigned, unsigned> best = limits.resolutions.front();
    for (const auto& r : limits.resolutions) {
        if (distance(r) < distance(best))
            best = r;
    }
    return best;
}

// Creates the spool file and hands back a descriptor to it that reads and
// writes; the name is gone before a page arrives, so no way of ending the
// filter (a cancel, SIGKILL, a crash) can leave the file behind.
int CreateUnlinkedSpool(CupsLibrary& cups, char* name, int size)
{
    const CancelHeldBack heldBack;
    cups_file_t* file = cups.cupsTempFile2(name, size);
    if (!file) {
        // What it holds is the last name tried, which may be another's file.
        name[0] = '\0';
        return -1;
    }
    cups.cupsFileClose(file);
    const int fd = open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    const int openErrno = errno;
    unlink(name);
    name[0] = '\0';
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    if (fd < 0)
        errno = openErrno;
    return fd;
}

// Appends page bitmaps to the spool; the first failed write (a full disk, a
// file size limit) is kept and fails the job.
class SpoolWriter {
public:
    explicit SpoolWriter(int fd) : fd_(fd) {}

    int64_t Offset() const { return offset_; }
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }

    void Append(const unsigned char* data, uint64_t bytes)
    {
        while (bytes > 0 && !Failed()) {
            const size_t slice = bytes > (1u << 30) ? (1u << 30) : static_cast<size_t>(bytes);
            const ssize_t n = write(fd_, data, slice);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return;
            }
            data += n;
            bytes -= static_cast<uint64_t>(n);
            offset_ += n;
        }
    }

private:
    int fd_;
    int64_t offset_ = 0;
    int error_ = 0;
};

struct SpoolState {
    SpoolState(int spoolFd, const PageLimits& pageLimits) : writer(spoolFd), limits(pageLimits) {}
    SpoolWriter writer;
    PageLimits limits;
    unsigned copiesSeen = 0;
    unsigned collateSeen = 0;
    unsigned warned = 0; // bit set of the oversize cases logged for this job
    bool failed = false;
};

// What one raster page becomes on the label: its kept width and height in
// dots and its stored row length.
struct PageGeometry {
    uint32_t width;
    uint32_t height;
    uint64_t rowBytes;
    uint64_t bitmapBytes;
    bool cutRight;           // the page was wider than any label
    unsigned char whiteTail; // bits of each row's last byte that lie past the cut
};

// The job's label size is what the page is printed as.
void SetLabelSize(DEVMODE& dm, LabelExtent size)
{
    dm.dmPaperWidth = size.width;
    dm.dmPaperLength = size.length;
    dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
}

// A size for the job log, in the unit the queue shows lengths in.
std::string SizeText(const DEVMODE& dm, LabelExtent size)
{
    char text[96];
    if (dm.dmMetric == 0)
        std::snprintf(text, sizeof text, "%.2f x %.2f in", size.width / 72.0, size.length / 72.0);
    else
        std::snprintf(text, sizeof text, "%.1f x %.1f mm", size.width * 25.4 / 72.0,
                      size.length * 25.4 / 72.0);
    return text;
}

// Each way a page can fail to fit is logged once a job.
enum OversizeCase : unsigned {
    kWider = 1,
    kLonger = 2,
    kUnreadable = 4,
};

// How the job log names a cut, by the sides cut (bit set of kWider and
// kLonger).
struct CutWording {
    const char* comparison;
    const char* label;
    const char* where;
};
const CutWording kCutWording[] = {
    {"", "", ""},
    {"wider", "widest", "on the right"},
    {"longer", "longest", "at the bottom"},
    {"larger", "largest", "on the right and at the bottom"},
};

// Never more dots than `points` take at `dpi`: a cut only ever shortens.
void CutToDots(float points, unsigned dpi, uint32_t* dots)
{
    uint32_t limit = 0;
    if (PointsToDots(points, dpi, &limit))
        *dots = std::min(*dots, limit);
}

// A page whose size cannot be read is printed on the PPD's first
// predefined stock; false when its dots do not fit.
bool UseFirstStock(FilterContext* ctx, const cups_page_header2_t& header,
                   std::pair<unsigned, unsigned> resolution, SpoolState& state,
                   PageGeometry* geometry)
{
    ppd_size_t* size = ReplacementSize(ctx);
    if (!size)
        return true;
    const LabelExtent stock{size->width, size->length};
    SetLabelSize(ctx->devmode, stock);
    if (!(state.warned & kUnreadable)) {
        state.warned |= kUnreadable;
        Error_Log(LogLevel::Warning,
                  "Page size cannot be read (%u x %u points): printed on the first label stock, "
                  "%s\n",
                  header.PageSize[0], header.PageSize[1], SizeText(ctx->devmode, stock).c_str());
    }
    if (PointsToDots(size->width, resolution.first, &geometry->width) &&
        PointsToDots(size->length, resolution.second, &geometry->height))
        return true;
    Error_Log(LogLevel::Error, "Page size %gx%g points at %ux%u dpi is too large\n",
              static_cast<double>(size->width), static_cast<double>(size->length), resolution.first,
              resolution.second);
    return false;
}

// A page wider than the printer's widest label keeps its length and is cut
// on the right; one longer than its longest label keeps its width and is
// cut at the bottom. False when the page cannot be held.
bool FitOversizePage(FilterContext* ctx, const cups_page_header2_t& header,
                     std::pair<unsigned, unsigned> resolution, SpoolState& state,
                     PageGeometry* geometry)
{
    if (!ctx->ppd)
        return true;
    if (header.PageSize[0] == 0 || header.PageSize[1] == 0)
        return UseFirstStock(ctx, header, resolution, state, geometry);
    const LabelExtent page{static_cast<float>(header.PageSize[0]),
                           static_cast<float>(header.PageSize[1])};
    const LabelExtent& largest = state.limits.largest;
    const bool wider = largest.width > 0.0f && page.width > largest.width;
    const bool longer = largest.length > 0.0f && page.length > largest.length;
    if (!wider && !longer)
        return true;
    const LabelExtent printed{wider ? largest.width : page.width,
                              longer ? largest.length : page.length};
    geometry->cutRight = wider;
    if (wider)
        CutToDots(printed.width, resolution.first, &geometry->width);
    if (longer)
        CutToDots(printed.length, resolution.second, &geometry->height);
    SetLabelSize(ctx->devmode, printed);
    const unsigned which = (wider ? kWider : 0u) | (longer ? kLonger : 0u);
    if (!(state.warned & which)) {
        state.warned |= which;
        const CutWording& cut = kCutWording[which];
        Error_Log(LogLevel::Warning,
                  "Page of %s is %s than the %s label the printer takes: printed as %s, cut %s\n",
                  SizeText(ctx->devmode, page).c_str(), cut.comparison, cut.label,
                  SizeText(ctx->devmode, printed).c_str(), cut.where);
    }
    return true;
}

// Settles the label size, copies and collation the page brings, and the
// dots it keeps; false when the page cannot be held.
bool SettlePageGeometry(FilterContext* ctx, const cups_page_header2_t& header, SpoolState& state,
                        PageGeometry* geometry)
{
    DEVMODE& dm = ctx->devmode;
    geometry->width = header.cupsWidth;
    geometry->height = header.cupsHeight;
    geometry->cutRight = false;
    const std::pair<unsigned, unsigned> resolution = PageResolution(state.limits, header);
    if (resolution != std::make_pair(header.HWResolution[0], header.HWResolution[1])) {
        // A resolution the printer does not have: the page keeps the dots
        // its size takes at the nearest one it has, and no more.
        uint32_t width = 0, height = 0;
        if (!PointsToDots(static_cast<float>(header.PageSize[0]), resolution.first, &width) ||
            !PointsToDots(static_cast<float>(header.PageSize[1]), resolution.second, &height))
            width = height = 0;
        geometry->width = std::min(geometry->width, width);
        geometry->height = height;
    }
    if (!FitOversizePage(ctx, header, resolution, state, geometry))
        return false;
    // Never more than the queue's largest label.
    geometry->width = std::min(geometry->width, state.limits.maxWidth);
    geometry->height = std::min(geometry->height, state.limits.maxHeight);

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
    // What lies past a cut is off the label: those dots stay white.
    const unsigned partial = geometry->width % 8;
    geometry->whiteTail =
        geometry->cutRight && partial ? static_cast<unsigned char>(0xFFu >> partial) : 0;

    // The BITMAP command carries the row length and row count as ints, and
    // one page bitmap must fit in memory: refuse sizes beyond either.
    geometry->bitmapBytes = geometry->rowBytes * geometry->height;
    if (geometry->height > INT32_MAX || geometry->bitmapBytes > MAX_PAGE_BITMAP ||
        bytesPerLine > MAX_PAGE_BITMAP || bytesPerLine * header.cupsHeight > MAX_PAGE_BITMAP) {
        Error_Log(LogLevel::Error, "Raster page of %u x %u dots (%u bytes per line) is too large\n",
                  header.cupsWidth, header.cupsHeight, header.cupsBytesPerLine);
        return false;
    }
    return true;
}

// The printer's bitmap has a set bit for a white dot, the raster for a
// black one: every row is inverted, a machine word at a time.
void InvertRow(const unsigned char* in, unsigned char* out, uint64_t bytes)
{
    uint64_t i = 0;
    for (; i + sizeof(uint64_t) <= bytes; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        word = ~word;
        std::memcpy(out + i, &word, sizeof word);
    }
    for (; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(~in[i]);
}

// What lies past a cut on the right is off the label: the dots of each
// kept row's last byte beyond the cut stay white. A pass of its own, so the
// row loop carries nothing for pages that are not cut.
void WhitenCutTail(const PageGeometry& geometry, uint32_t rows, unsigned char* bitmap)
{
    if (!geometry.whiteTail || geometry.rowBytes == 0)
        return;
    for (uint64_t end = geometry.rowBytes; rows > 0; --rows, end += geometry.rowBytes)
        bitmap[end - 1] |= geometry.whiteTail;
}

// Reads the page's rows into `bitmap`, inverted; rows the raster does not
// supply are white. False when a row cannot be read or the job is canceled.
bool ReadPageRows(cups_raster_t* raster, const cups_page_header2_t& header,
                  const PageGeometry& geometry, unsigned char* line, uint64_t lineBuffer,
                  unsigned char* bitmap)
{
    const uint64_t r = geometry.rowBytes;
    uint32_t rowsRead = 0;
    for (; rowsRead < header.cupsHeight; ++rowsRead) {
        unsigned char* out = bitmap + static_cast<uint64_t>(rowsRead) * r;
        // A row wider than the buffer comes in slices; only its first
        // bytes are kept.
        for (uint64_t pos = 0; pos < header.cupsBytesPerLine;) {
            const uint64_t slice = std::min<uint64_t>(lineBuffer, header.cupsBytesPerLine - pos);
            if (g_jobCanceled ||
                cupsRasterReadPixels(raster, line, static_cast<unsigned>(slice)) == 0)
                return false;
            if (rowsRead < geometry.height && pos < r)
                InvertRow(line, out + pos, std::min<uint64_t>(slice, r - pos));
            pos += slice;
        }
    }
    WhitenCutTail(geometry, std::min(rowsRead, geometry.height), bitmap);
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
    record->offset = state.writer.Offset();
    cups.cupsArrayAdd(spool->pages, record);

    // Rows are read through a buffer of at most kLineBuffer bytes, however
    // wide the header says they are.
    const uint64_t lineBuffer = std::min<uint64_t>(header.cupsBytesPerLine, kLineBuffer);
    Buffer line = Allocate(lineBuffer);
    Buffer bitmap = Allocate(geometry.bitmapBytes);
    // Nothing of a broken raster is ever sent; a header that promised more
    // rows than came must not cost the disk space it claimed.
    if (!line || !bitmap ||
        !ReadPageRows(raster, header, geometry, line.get(), lineBuffer, bitmap.get())) {
        state.failed = true;
        return;
    }

    state.writer.Append(bitmap.get(), geometry.bitmapBytes);
    record->length = state.writer.Offset() - record->offset;
    if (state.writer.Failed()) {
        Error_Log(LogLevel::Error, "IO error: %s\n", std::strerror(state.writer.Error()));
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

    const int spoolFd = CreateUnlinkedSpool(cups, spool->fileName, sizeof spool->fileName);
    if (spoolFd < 0) {
        Error_Log(LogLevel::Error, "Unable to create temporary file: %s\n", std::strerror(errno));
        return 1;
    }
    spool->readHandle = fdopen(spoolFd, "r");
    if (!spool->readHandle) {
        Error_Log(LogLevel::Error, "Unable to read temporary file: %s\n", std::strerror(errno));
        close(spoolFd);
        return 1;
    }
    SpoolState state(spoolFd, QueuePageLimits(ctx));
    spool->pages = cups.cupsArrayNew(nullptr, nullptr);
    if (!spool->pages) {
        Error_Log(LogLevel::Error, "No memory: %s\n", std::strerror(errno));
        return 1;
    }

    // A stream without a sync word simply holds no pages.
    // The block buffer itself is filled before it is read: no need to clear it.
    std::unique_ptr<BufferedSource> source(new (std::nothrow) BufferedSource);
    if (source) {
        source->fd = fd;
        source->pos = source->end = 0;
        source->delivered = 0;
    }
    cups_raster_t* raster =
        source ? cupsRasterOpenIO(ReadBuffered, source.get(), CUPS_RASTER_READ) : nullptr;
    if (raster) {
        cups_page_header2_t header;
        uint64_t deliveredAfterPages = source->delivered;
        while (!state.failed && !g_jobCanceled && cupsRasterReadHeader2(raster, &header)) {
            SpoolPage(ctx, raster, header, spool, state);
            deliveredAfterPages = source->delivered;
        }
        cupsRasterClose(raster);
        if (!state.failed && !g_jobCanceled && !StreamEndedCleanly(*source, deliveredAfterPages)) {
            Error_Log(LogLevel::Error, "The raster stream ends in data that is no page\n");
            state.failed = true;
        }
    }
    if (g_jobCanceled)
        state.failed = true;

    const int pages = cups.cupsArrayCount(spool->pages);
    if (state.copiesSeen != 0)
        dm.dmCopies = static_cast<uint16_t>(std::min(state.copiesSeen, 65535u));
    // The 16-bit count saturates; the page table holds the real one.
    dm.dmPageCount = static_cast<uint16_t>(std::min(pages, 65535));
    dm.dmCollate = pages < 2 ? 0 : static_cast<uint16_t>(state.collateSeen);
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
