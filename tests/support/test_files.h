// Whole-file reads and writes for tests, binary-safe.
#ifndef CLX_TESTS_SUPPORT_TEST_FILES_H
#define CLX_TESTS_SUPPORT_TEST_FILES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace clx_test {

// The file's bytes; "" when it cannot be read. Never use it on a device
// that reads forever (/dev/zero, /dev/full).
inline std::string ReadFileBytes(const std::string& path)
{
    std::string data;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<size_t>(n));
    close(fd);
    return data;
}

// Creates or truncates the file with exactly `data`, then gives it `mode`.
inline bool WriteFileBytes(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = fchmod(fd, mode) == 0 && ok;
    return close(fd) == 0 && ok;
}

} // namespace clx_test

#endif // CLX_TESTS_SUPPORT_TEST_FILES_H
