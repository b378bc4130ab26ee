// The filter's two outlets: the output channel that carries the CLX stream
// to the printer (standard output, unbuffered) and the filter log that
// carries CUPS filter messages to the scheduler (standard error).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#define CLX_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))

// ---- Output sink -----------------------------------------------------------

// Where one job's CLX stream goes. The filter has one, its standard output;
// the printer application one per job, on the job's device, so printers can
// print at the same time. The CLX emitters (clx.h) write through a sink.
class OutputSink {
public:
    virtual ~OutputSink() = default;

    // Writes all `size` bytes (zero bytes included). Returns `size`, or -1
    // when the destination refused the data; a refusal is also remembered
    // in Failed().
    ssize_t Write(const void* data, uint64_t size);

    // Sends `size` bytes of file `fd` from `offset` on; the file's own
    // position is left alone. The same results as Write.
    ssize_t SendFile(int fd, int64_t offset, uint64_t size);

    // Formats into a heap buffer and sends the text (without its zero) in
    // one Write. -1 when no buffer could be had on the first try (the last
    // formatting result on a later try); nothing is sent then.
    ssize_t Printf(const char* format, ...) CLX_PRINTF_LIKE(2, 3);

    // Write(text, strlen(text)); a null text sends nothing.
    ssize_t Puts(const char* text);

    // True once any write has failed since the sink was made (or reset).
    bool Failed() const { return failed_; }
    void ResetFailed() { failed_ = false; }

protected:
    // Writes every byte; false when the destination refused them.
    virtual bool WriteAll(const unsigned char* data, uint64_t size) = 0;
    // Sends the file's bytes; by default reads them and calls WriteAll.
    virtual bool SendFileAll(int fd, int64_t offset, uint64_t size);

private:
    std::atomic<bool> failed_{false};
};

// A sink on a file descriptor: short writes, EINTR and EAGAIN are carried on
// until every byte is out; files go from the kernel straight to it where it can.
class DescriptorSink : public OutputSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    // Returns the previous descriptor.
    int SetFd(int fd);

protected:
    bool WriteAll(const unsigned char* data, uint64_t size) override;
    bool SendFileAll(int fd, int64_t offset, uint64_t size) override;

private:
    std::atomic<int> fd_;
};

// The filter's output channel: a DescriptorSink on standard output.
OutputSink& FilterOutput();

// ---- Output channel ------------------------------------------------------

// The functions below write to FilterOutput().

// Writes all `size` bytes (zero bytes included) to the output descriptor.
// Short writes, EINTR and EAGAIN are carried on until every byte is out.
// Returns `size`, or -1 when the descriptor refused the data; a refusal is
// also remembered in the failure flag below.
ssize_t printer_write(const void* data, uint64_t size);

// Sends `size` bytes of file `fd` from `offset` on, straight from the file
// to the output descriptor without passing through our memory (falling back
// to one read and one write where the kernel cannot do that). The same
// results and failure flag as printer_write; the file's own position is left
// alone.
ssize_t printer_send_file(int fd, int64_t offset, uint64_t size);

// Formats into a heap buffer and sends the text (without its terminating
// zero) in one printer_write. Returns the printer_write result, or -1 when
// no buffer could be had on the first try (the last formatting result on a
// later try); nothing is sent then.
ssize_t printer_printf(const char* format, ...) CLX_PRINTF_LIKE(1, 2);

// printer_write(text, strlen(text)).
ssize_t printer_puts(const char* text);

// True once any printer_write has failed since start (or since the last
// reset). The filter's main checks it to fail the job instead of reporting
// success for a stream the printer never got.
bool printer_write_failed();
void printer_reset_write_failed();

// Descriptor the output channel writes to; standard output (1) by default.
// Returns the previous descriptor. Meant for tests.
int printer_set_fd(int fd);

// ---- Filter log ----------------------------------------------------------

// CUPS filter message levels; the scheduler reads the severity from the
// prefix each one gets.
enum class LogLevel : int {
    Plain = 0, // no prefix: scheduler keywords such as "PAGE:"
    Debug = 1,
    Debug2 = 2,
    Info = 3,
    Notice = 4,
    Warning = 5,
    Error = 6,
    Alert = 7,
    Emerg = 8,
    Crit = 9,
};

struct ErrorLevelEntry {
    LogLevel level;
    const char* prefix;
};

constexpr int ERROR_LEVEL_COUNT = 9;

// CUPS message prefixes by level; a level not listed gets no prefix.
extern const ErrorLevelEntry ListErrorLevel[ERROR_LEVEL_COUNT];

// Prints one message to the log stream with the level's prefix at the start
// of the format and after every newline inside it; carriage returns of the
// format are dropped and the message always ends in exactly one newline
// (an empty format at a level without prefix prints nothing). Returns the
// count vfprintf reports, or 0 when the message could not be prepared.
// A level outside the table gets no prefix.
int Error_Log(LogLevel level, const char* format, ...) CLX_PRINTF_LIKE(2, 3);
int Error_Logv(LogLevel level, const char* format, va_list args) CLX_PRINTF_LIKE(2, 0);

// Error_Log at LogLevel::Debug.
int DebugPrintf(const char* format, ...) CLX_PRINTF_LIKE(1, 2);

// Stream the log writes to; null (the default) means stderr. Returns the
// previous setting. Meant for tests.
FILE* filter_log_set_stream(FILE* stream);
