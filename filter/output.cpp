#include "output.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <poll.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <vector>

namespace {

FILE* g_logStream = nullptr;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char[], FreeDeleter>;

HeapText alloc_zeroed(size_t size)
{
    return HeapText(static_cast<char*>(std::calloc(size, 1)));
}

// vsnprintf cannot report more than INT_MAX characters, so a larger buffer
// never helps; stop doubling there instead of walking into huge allocations
// when a C library keeps returning a negative count.
constexpr size_t kMaxFormatBuffer = static_cast<size_t>(INT_MAX) + 1;

// A non-blocking descriptor (CUPS may hand us one) reports EAGAIN when the
// backend is slow; wait until it can take more instead of dropping the rest.
bool wait_writable(int fd)
{
    pollfd pfd{};
    pfd.fd = fd;
    pfd.events = POLLOUT;
    for (;;) {
        int r = poll(&pfd, 1, -1);
        if (r > 0)
            return true; // an error or hang-up shows in the next write
        if (r < 0 && errno != EINTR)
            return false;
    }
}

ssize_t written_count(uint64_t size)
{
    return size > static_cast<uint64_t>(SSIZE_MAX) ? SSIZE_MAX : static_cast<ssize_t>(size);
}

// Reads `size` bytes of `fd` at `offset` into memory.
bool read_file_bytes(int fd, int64_t offset, uint64_t size, std::vector<unsigned char>* buffer)
{
    try {
        buffer->resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t got = 0;
    while (got < buffer->size()) {
        const ssize_t r = pread(fd, buffer->data() + got, buffer->size() - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

} // namespace

namespace {

// Formats into a heap buffer and writes the text in one Write.
ssize_t format_and_write(OutputSink& sink, const char* format, va_list args)
{
    size_t size = 128;
    int r = -1;
    for (;;) {
        HeapText buf = alloc_zeroed(size);
        if (!buf)
            return r;
        va_list copy;
        va_copy(copy, args);
        r = std::vsnprintf(buf.get(), size, format, copy);
        va_end(copy);
        if (r >= 0 && static_cast<size_t>(r) < size)
            return sink.Write(buf.get(), static_cast<uint64_t>(r));
        if (r < 0) {
            if (size >= kMaxFormatBuffer)
                return r;
            size *= 2;
        } else {
            size = static_cast<size_t>(r) + 1;
        }
    }
}

} // namespace

ssize_t OutputSink::Write(const void* data, uint64_t size)
{
    if (size == 0)
        return 0;
    if (data == nullptr || !WriteAll(static_cast<const unsigned char*>(data), size)) {
        // A refusal, or a write that makes no progress: the printer will
        // not get this job intact.
        failed_ = true;
        return -1;
    }
    return written_count(size);
}

ssize_t OutputSink::SendFile(int fd, int64_t offset, uint64_t size)
{
    if (size == 0)
        return 0;
    if (!SendFileAll(fd, offset, size)) {
        // The printer refused the data, or the spool could not be read:
        // either way this job will not reach the printer intact.
        failed_ = true;
        return -1;
    }
    return written_count(size);
}

bool OutputSink::SendFileAll(int fd, int64_t offset, uint64_t size)
{
    std::vector<unsigned char> buffer;
    return read_file_bytes(fd, offset, size, &buffer) && WriteAll(buffer.data(), buffer.size());
}

ssize_t OutputSink::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const ssize_t r = format_and_write(*this, format, args);
    va_end(args);
    return r;
}

ssize_t OutputSink::Puts(const char* text)
{
    if (text == nullptr)
        return 0;
    return Write(text, std::strlen(text));
}

int DescriptorSink::SetFd(int fd)
{
    return fd_.exchange(fd);
}

bool DescriptorSink::WriteAll(const unsigned char* p, uint64_t size)
{
    const int fd = fd_;
    uint64_t left = size;
    while (left > 0) {
        const size_t chunk = left > static_cast<uint64_t>(SSIZE_MAX)
                                 ? static_cast<size_t>(SSIZE_MAX)
                                 : static_cast<size_t>(left);
        const ssize_t n = ::write(fd, p, chunk);
        if (n > 0) {
            p += n;
            left -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd))
            continue;
        return false;
    }
    return true;
}

bool DescriptorSink::SendFileAll(int fd, int64_t offset, uint64_t size)
{
    const int out = fd_;
    off_t position = static_cast<off_t>(offset);
    uint64_t left = size;
    while (left > 0) {
        const size_t chunk = left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left);
        const ssize_t n = sendfile(out, fd, &position, chunk);
        if (n > 0) {
            left -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(out))
            continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS) && left == size) {
            // An output the kernel cannot feed from a file: read the bytes
            // and send them in one write as usual.
            return OutputSink::SendFileAll(fd, offset, size);
        }
        return false;
    }
    return true;
}

OutputSink& FilterOutput()
{
    static DescriptorSink sink(STDOUT_FILENO);
    return sink;
}

ssize_t printer_write(const void* data, uint64_t size)
{
    return FilterOutput().Write(data, size);
}

ssize_t printer_send_file(int fd, int64_t offset, uint64_t size)
{
    return FilterOutput().SendFile(fd, offset, size);
}

ssize_t printer_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const ssize_t r = format_and_write(FilterOutput(), format, args);
    va_end(args);
    return r;
}

ssize_t printer_puts(const char* text)
{
    return FilterOutput().Puts(text);
}

bool printer_write_failed()
{
    return FilterOutput().Failed();
}

void printer_reset_write_failed()
{
    FilterOutput().ResetFailed();
}

int printer_set_fd(int fd)
{
    return static_cast<DescriptorSink&>(FilterOutput()).SetFd(fd);
}

const ErrorLevelEntry ListErrorLevel[ERROR_LEVEL_COUNT] = {
    {LogLevel::Debug, "DEBUG: "},   {LogLevel::Debug2, "DEBUG2: "},   {LogLevel::Info, "INFO: "},
    {LogLevel::Notice, "NOTICE: "}, {LogLevel::Warning, "WARNING: "}, {LogLevel::Error, "ERROR: "},
    {LogLevel::Alert, "ALERT: "},   {LogLevel::Emerg, "EMERG: "},     {LogLevel::Crit, "CRIT: "},
};

int Error_Logv(LogLevel level, const char* format, va_list args)
{
    if (format == nullptr)
        return 0;

    const char* prefix = "";
    for (const ErrorLevelEntry& row : ListErrorLevel) {
        if (row.level == level) {
            prefix = row.prefix;
            break;
        }
    }

    // The prefix goes into the format itself, so the scheduler sees it at
    // the start of every line the caller wrote.
    const size_t prefixLen = std::strlen(prefix);
    const size_t formatLen = std::strlen(format);
    size_t newlines = 0;
    for (const char* p = format; *p != '\0'; ++p)
        newlines += (*p == '\n');

    HeapText built = alloc_zeroed(formatLen + (newlines + 1) * prefixLen + 5);
    if (!built)
        return 0;

    char* out = built.get();
    std::memcpy(out, prefix, prefixLen);
    out += prefixLen;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n') {
            if (p[1] == '\0')
                continue; // the closing newline is added once below
            *out++ = '\n';
            std::memcpy(out, prefix, prefixLen);
            out += prefixLen;
            continue;
        }
        *out++ = *p;
    }
    if (out != built.get() && out[-1] != '\n')
        *out++ = '\n';
    *out = '\0';

    FILE* stream = g_logStream != nullptr ? g_logStream : stderr;
    return std::vfprintf(stream, built.get(), args);
}

int Error_Log(LogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = Error_Logv(level, format, args);
    va_end(args);
    return n;
}

int DebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = Error_Logv(LogLevel::Debug, format, args);
    va_end(args);
    return n;
}

FILE* filter_log_set_stream(FILE* stream)
{
    FILE* previous = g_logStream;
    g_logStream = stream;
    return previous;
}
