// Output channel (every byte reaches the printer, failures are remembered)
// and filter log (CUPS prefixes on every line, one closing newline).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "output.h"

namespace {

// Reads with pread from offset 0 upward, so the descriptor's own file position is left alone and
// no rewind is needed after writes. The loop stops at end of file or at the first error, so a
// failing read yields a shorter string instead of a failure.
std::string ReadAll(int fd)
{
    std::string out;
    char buf[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

// Sends the output channel into an in-memory file for the scope.
class OutputCapture {
public:
    // Points the output channel at a fresh in-memory file and keeps the descriptor that
    // printer_set_fd hands back. It also clears the remembered failure so an earlier test cannot
    // leak a failed state into this one.
    OutputCapture() : fd_(memfd_create("printer", 0))
    {
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        previous_ = printer_set_fd(fd_);
        printer_reset_write_failed();
    }
    // Puts the earlier descriptor back before closing the capture file, so the channel never
    // points at a closed descriptor.
    ~OutputCapture()
    {
        printer_set_fd(previous_);
        close(fd_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    std::string Bytes() const { return ReadAll(fd_); }

private:
    int fd_;
    int previous_;
};

// Sends the filter log into a temporary file for the scope.
class LogCapture {
public:
    // Same pattern for the log stream: the stream that filter_log_set_stream returns is restored
    // in the destructor.
    LogCapture() : file_(std::tmpfile())
    {
        EXPECT_NE(file_, nullptr);
        previous_ = filter_log_set_stream(file_);
    }
    ~LogCapture()
    {
        filter_log_set_stream(previous_);
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text()
    {
        // The log goes through stdio buffering, so without the flush the raw descriptor read below
        // could see nothing or only part of the text.
        std::fflush(file_);
        return ReadAll(fileno(file_));
    }

private:
    FILE* file_;
    FILE* previous_;
};

// Byte i is (i * 7 + i / 251) & 0xff, so i = 1 gives 7 and i = 256 gives 1793 & 0xff = 1 rather
// than 0. A block that is dropped, repeated or shifted by 256 bytes therefore no longer compares
// equal.
std::string Pattern(size_t len)
{
    std::string s(len, '\0');
    for (size_t i = 0; i < len; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// ---- printer_write / printer_puts / printer_printf --------------------------

TEST(PrinterWrite, PassesZeroBytes)
{
    OutputCapture out;
    // The length is given explicitly because the literal holds zero bytes, and the string would
    // otherwise stop at the first one.
    const std::string bytes("a\0b\0\0c\0", 7);
    EXPECT_EQ(printer_write(bytes.data(), bytes.size()), 7);
    EXPECT_EQ(out.Bytes(), bytes);
    EXPECT_FALSE(printer_write_failed());
}

TEST(PrinterWrite, NothingToWrite)
{
    OutputCapture out;
    // A zero length with a valid pointer must write nothing, return 0 and not count as a failure.
    EXPECT_EQ(printer_write("x", 0), 0);
    EXPECT_EQ(printer_puts(""), 0);
    EXPECT_EQ(out.Bytes(), "");
    EXPECT_FALSE(printer_write_failed());
}

TEST(PrinterPuts, WritesTextWithoutTerminator)
{
    OutputCapture out;
    EXPECT_EQ(printer_puts("CLS\r\n"), 5);
    EXPECT_EQ(out.Bytes(), "CLS\r\n");
}

// Expansions around the first buffer of 128 bytes (127 characters and the
// terminator fit; 128 need the second, exactly sized buffer) and well beyond.
class PrinterPrintfLength : public ::testing::TestWithParam<size_t> {};

TEST_P(PrinterPrintfLength, WritesTheWholeExpansion)
{
    const size_t total = GetParam();
    // Two arguments after the long text: a second formatting pass must start
    // the argument list afresh to get them right.
    const std::string tail = "|42|end";
    // For total = 128 this is 121 'x' plus the 7-byte tail, so the expansion needs 129 bytes
    // including the terminator. The smallest parameter, 7, leaves text empty; a total below 7
    // would underflow the size.
    const std::string text = std::string(total - tail.size(), 'x');
    OutputCapture out;
    EXPECT_EQ(printer_printf("%s|%d|%s", text.c_str(), 42, "end"), static_cast<ssize_t>(total));
    EXPECT_EQ(out.Bytes(), text + tail);
}

INSTANTIATE_TEST_SUITE_P(AroundBufferSize, PrinterPrintfLength,
                         ::testing::Values(7, 126, 127, 128, 129, 255, 256, 257, 70000));

TEST(PrinterPrintf, NeverWritesTheTerminator)
{
    OutputCapture out;
    EXPECT_EQ(printer_printf("SPEED %d.%d\r\n", 3, 5), 11);
    // An empty expansion returns 0 and adds nothing to the captured bytes.
    EXPECT_EQ(printer_printf("%s", ""), 0);
    EXPECT_EQ(out.Bytes(), "SPEED 3.5\r\n");
}

// ---- printer_write keeps going until every byte is out ---------------------

struct Pipe {
    // A value of -1 marks an end that is closed or was never opened, so the close helpers and the
    // destructor skip it.
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (read >= 0)
            close(read);
        read = -1;
    }
    void CloseWrite()
    {
        if (write >= 0)
            close(write);
        write = -1;
    }
    // The smallest pipe the kernel allows, so a large write has to wait.
    int Shrink() { return fcntl(write, F_SETPIPE_SZ, 4096); }
};

TEST(PrinterWriteMend, NonBlockingPipeGetsEveryByte)
{
    Pipe p;
    ASSERT_GE(p.read, 0);
    ASSERT_GT(p.Shrink(), 0);
    // Short writes first, then EAGAIN while the reader lags behind.
    ASSERT_EQ(fcntl(p.write, F_SETFL, fcntl(p.write, F_GETFL) | O_NONBLOCK), 0);

    std::string received;
    // Reads until end of file, which only comes once the write end is closed below. Joining before
    // CloseWrite would therefore hang.
    std::thread reader([&] {
        char buf[1000];
        ssize_t n;
        while ((n = read(p.read, buf, sizeof buf)) > 0)
            received.append(buf, static_cast<size_t>(n));
    });

    // One MiB against a 4096-byte pipe forces many partial writes and many EAGAIN results.
    const std::string data = Pattern(1 << 20);
    const int previous = printer_set_fd(p.write);
    printer_reset_write_failed();
    const ssize_t written = printer_write(data.data(), data.size());
    printer_set_fd(previous);
    p.CloseWrite();
    reader.join();

    EXPECT_EQ(written, static_cast<ssize_t>(data.size()));
    EXPECT_FALSE(printer_write_failed());
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
}

// A lock-free atomic so the signal handler can bump it while the main thread reads it afterwards.
std::atomic<int> g_interruptions{0};
void CountInterruption(int)
{
    ++g_interruptions;
}

TEST(PrinterWriteMend, SignalsDuringABlockedWriteLoseNothing)
{
    Pipe p;
    ASSERT_GE(p.read, 0);
    const int capacity = p.Shrink();
    ASSERT_GT(capacity, 0);

    // No SA_RESTART: a signal ends the blocked write() early, with a short
    // count or with EINTR when nothing went through yet.
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    g_interruptions = 0;

    // The signal is sent to this exact thread with pthread_kill, because only the thread blocked
    // in write() has a call the signal can cut short.
    const pthread_t writerThread = pthread_self();
    std::atomic<bool> writerDone{false};
    std::string received;
    std::thread reader([&] {
        // Each read takes the whole pipe, so the writer refills it completely
        // and then blocks again.
        std::vector<char> buf(static_cast<size_t>(capacity));
        for (;;) {
            // Interrupt only while the writer sits in write() on a full pipe.
            int queued = 0;
            // Spins until the pipe is full, the writer has finished, the FIONREAD query fails or
            // ten million yields pass. The cap keeps the reader from looping forever if the pipe
            // never fills.
            for (long spins = 0; !writerDone && spins < 10000000; ++spins) {
                if (ioctl(p.read, FIONREAD, &queued) != 0 || queued >= capacity)
                    break;
                sched_yield();
            }
            // Once writerDone is set, no more signals are sent, so none arrives after
            // printer_write has returned.
            if (!writerDone)
                pthread_kill(writerThread, SIGUSR1);
            ssize_t n = read(p.read, buf.data(), buf.size());
            if (n <= 0)
                break;
            received.append(buf.data(), static_cast<size_t>(n));
        }
    });

    const std::string data = Pattern(256 * 1024);
    const int previous = printer_set_fd(p.write);
    printer_reset_write_failed();
    const ssize_t written = printer_write(data.data(), data.size());
    // Set before the write end is closed, so the reader stops signalling before it sees end of
    // file.
    writerDone = true;
    printer_set_fd(previous);
    p.CloseWrite();
    reader.join();
    // Restored only after the join, so no SIGUSR1 from the reader can reach the default action,
    // which would end the process.
    sigaction(SIGUSR1, &old, nullptr);

    // At least one interruption is required; otherwise the test passes without ever exercising the
    // interrupted path.
    EXPECT_GT(g_interruptions.load(), 0);
    EXPECT_EQ(written, static_cast<ssize_t>(data.size()));
    EXPECT_FALSE(printer_write_failed());
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
}

// ---- A refused write fails the job -------------------------------------------

class IgnoreSigpipe {
public:
    // A write to a pipe with no reader raises SIGPIPE, which by default ends the process. With the
    // signal ignored, the write fails with EPIPE instead.
    IgnoreSigpipe() { previous_ = signal(SIGPIPE, SIG_IGN); }
    ~IgnoreSigpipe() { signal(SIGPIPE, previous_); }

private:
    sighandler_t previous_;
};

struct Refusal {
    const char* name;
    int (*open)(Pipe&); // the descriptor to write to; anything opened is left in the Pipe
};

// Each entry yields a descriptor on which write fails: EPIPE for a pipe with no reader, ENOSPC for
// /dev/full, and EBADF for a closed descriptor.
const Refusal kRefusals[] = {
    {"ClosedPipe",
     [](Pipe& p) {
         p.CloseRead();
         return p.write;
     }},
    {"DeviceFull",
     [](Pipe& p) {
         p.CloseRead();
         p.CloseWrite();
         p.write = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
         return p.write;
     }},
    {"ClosedDescriptor",
     [](Pipe& p) {
         const int fd = p.write;
         p.CloseWrite();
         return fd; // nothing opens a descriptor again before the test ends
     }},
};

// Lets gtest show a parameter by its name instead of its raw bytes.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class PrinterWriteFailure : public ::testing::TestWithParam<Refusal> {};

TEST_P(PrinterWriteFailure, ReturnsMinusOneAndRemembers)
{
    IgnoreSigpipe ignore;
    // Declared before p, so its descriptors already exist when the refusal closes one of p's. The
    // closed number cannot be reused by this pipe.
    Pipe good;
    Pipe p;
    ASSERT_GE(good.write, 0);
    const int fd = GetParam().open(p);
    const int previous = printer_set_fd(fd);
    printer_reset_write_failed();

    EXPECT_EQ(printer_write("abc", 3), -1);
    EXPECT_TRUE(printer_write_failed());

    printer_reset_write_failed();
    EXPECT_EQ(printer_printf("SHIFT %d\r\n", 0), -1);
    EXPECT_TRUE(printer_write_failed());

    // Later writes that succeed do not clear it: the job is already damaged.
    printer_set_fd(good.write);
    // Nobody reads good, but one byte fits in the pipe buffer, so this write succeeds.
    EXPECT_EQ(printer_puts("x"), 1);
    EXPECT_TRUE(printer_write_failed());

    printer_reset_write_failed();
    EXPECT_FALSE(printer_write_failed());
    // Restores the descriptor that was active before the test, not the value returned by the later
    // printer_set_fd call.
    printer_set_fd(previous);
}

// The name field becomes the test name, so every entry needs a distinct name made only of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Descriptors, PrinterWriteFailure, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// ---- Filter log ------------------------------------------------------------------

struct LogCase {
    const char* name;
    int level;
    const char* format;
    const char* argument; // handed to the format whether it uses it or not
    const char* expected;
};

// In these cases levels 1 to 9 give the prefixes DEBUG, DEBUG2, INFO, NOTICE, WARNING, ERROR,
// ALERT, EMERG and CRIT. Levels 0, 10 and -1 give no prefix, and an empty text at those levels
// prints nothing at all. Level 65537 also gets no prefix, although its low 16 bits equal 1, which
// would be DEBUG. Carriage returns are dropped, and a newline coming from an argument starts a
// line with no prefix.
const LogCase kLogCases[] = {
    {"ErrorWithSystemText", 6, "IO error: %s\n", "No space left on device",
     "ERROR: IO error: No space left on device\n"},
    {"MissingNewlineIsAdded", 6, "IO error: %s", "Broken pipe", "ERROR: IO error: Broken pipe\n"},
    {"TwoLines", 1, "first\nsecond", "", "DEBUG: first\nDEBUG: second\n"},
    {"TwoLinesClosed", 1, "first\nsecond\n", "", "DEBUG: first\nDEBUG: second\n"},
    {"TwoTrailingNewlines", 1, "first\n\n", "", "DEBUG: first\nDEBUG: \n"},
    {"CarriageReturnNewline", 3, "line\r\n", "", "INFO: line\n"},
    {"CarriageReturnInside", 5, "a\rb\r\n", "", "WARNING: ab\n"},
    {"EmptyFormatWithPrefix", 1, "", "", "DEBUG: \n"},
    {"OnlyNewline", 1, "\n", "", "DEBUG: \n"},
    {"EmptyFormatLevel0", 0, "", "", ""},
    {"EmptyFormatLevel10", 10, "", "", ""},
    {"NewlineOnlyLevel0", 0, "\n", "", ""},
    {"Level0NoPrefix", 0, "plain\n", "", "plain\n"},
    {"Level10NoPrefix", 10, "plain", "", "plain\n"},
    {"NegativeLevelNoPrefix", -1, "x\ny", "", "x\ny\n"},
    {"LevelBeyond16Bits", 65537, "x", "", "x\n"},
    {"NewlineInArgumentGetsNoPrefix", 1, "file %s\n", "a\nb", "DEBUG: file a\nb\n"},
    {"PercentInArgument", 2, "%s done", "100%", "DEBUG2: 100% done\n"},
    {"Notice", 4, "n", "", "NOTICE: n\n"},
    {"Alert", 7, "a", "", "ALERT: a\n"},
    {"Emergency", 8, "e", "", "EMERG: e\n"},
    {"Critical", 9, "c\nd", "", "CRIT: c\nCRIT: d\n"},
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrorLogFormat : public ::testing::TestWithParam<LogCase> {};

TEST_P(ErrorLogFormat, PrintsExactly)
{
    const LogCase& c = GetParam();
    LogCapture log;
    // The plain int is cast to LogLevel so that levels with no prefix can be passed too. The
    // returned count must equal the number of bytes that reached the log.
    const int count = Error_Log(static_cast<LogLevel>(c.level), c.format, c.argument);
    const std::string text = log.Text();
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(count, static_cast<int>(text.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorLogFormat, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ErrorLog, DebugPrintfIsLevelOne)
{
    LogCapture log;
    // DebugPrintf takes no level; the expected DEBUG prefix shows that it logs at level 1.
    const int count = DebugPrintf("### %s ###\n", "Start");
    const std::string text = log.Text();
    EXPECT_EQ(text, "DEBUG: ### Start ###\n");
    EXPECT_EQ(count, static_cast<int>(text.size()));
}

TEST(ErrorLog, LongMessagesAreWhole)
{
    // Each line is 5000 bytes, and a two-line message must come out whole with a prefix on each
    // line.
    const std::string word(5000, 'w');
    LogCapture log;
    Error_Log(LogLevel::Error, "%s\n%s", word.c_str(), word.c_str());
    EXPECT_EQ(log.Text(), "ERROR: " + word + "\nERROR: " + word + "\n");
}

TEST(ErrorLog, WritesToStandardErrorByDefault)
{
    // No LogCapture here, so the log uses its default stream, and file descriptor 2 itself is
    // swapped for an in-memory file.
    const int fd = memfd_create("stderr", 0);
    ASSERT_GE(fd, 0);
    // Flushing before the swap keeps earlier stderr output out of the capture. Flushing after the
    // call makes sure the text reaches the memfd before descriptor 2 is restored.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fd, STDERR_FILENO);
    Error_Log(LogLevel::Warning, "to %s", "stderr");
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(ReadAll(fd), "WARNING: to stderr\n");
    close(fd);
}

} // namespace
