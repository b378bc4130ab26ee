// A stand-in CUPS filter for the harness's own tests. It reports how the
// scheduler started it and then copies its input through unchanged, so a
// test can see both the command line and the exact bytes that reached the
// last filter of the chain.
//
// Standard output:
//   ARGS: <argc - 1>
//   ARGV<i>: <argv[i]>            for i = 1 .. argc - 1
//   PRINTER: <$PRINTER>
//   CONTENT_TYPE: <$CONTENT_TYPE>
//   FINAL_CONTENT_TYPE: <$FINAL_CONTENT_TYPE>
//   DATA:
//   <input bytes>
// Standard error: one DEBUG line with the byte count. When the job options
// (argv[5]) hold "clxharness-fail=yes", it writes an ERROR line instead of
// the data and exits with status 1.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string EnvOrEmpty(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    std::string head = "ARGS: " + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i)
        head += "ARGV" + std::to_string(i) + ": " + argv[i] + "\n";
    head += "PRINTER: " + EnvOrEmpty("PRINTER") + "\n";
    head += "CONTENT_TYPE: " + EnvOrEmpty("CONTENT_TYPE") + "\n";
    head += "FINAL_CONTENT_TYPE: " + EnvOrEmpty("FINAL_CONTENT_TYPE") + "\n";
    head += "DATA:\n";
    if (!WriteAll(1, head.data(), head.size()))
        return 1;

    if (argc > 5 && strstr(argv[5], "clxharness-fail=yes")) {
        fprintf(stderr, "ERROR: clx harness filter failing on request\n");
        return 1;
    }

    int in = 0;
    if (argc > 6) {
        in = open(argv[6], O_RDONLY);
        if (in < 0) {
            perror("ERROR: clx harness filter cannot open its input");
            return 1;
        }
    }
    size_t total = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0 || !WriteAll(1, buf, static_cast<size_t>(n))) {
            perror("ERROR: clx harness filter copy failed");
            return 1;
        }
        total += static_cast<size_t>(n);
    }
    fprintf(stderr, "DEBUG: clx harness filter copied %zu bytes\n", total);
    return 0;
}
