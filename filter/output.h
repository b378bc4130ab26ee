// The filter's two outlets: the output channel that carries the CLX stream
// to the printer (standard output, unbuffered) and the filter log that
// carries CUPS filter messages to the scheduler (standard error).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#define CLX_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))

// ---- Output channel ------------------------------------------------------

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
