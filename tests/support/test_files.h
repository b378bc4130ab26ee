// Whole-file reads and writes and scratch directories for tests,
// binary-safe.
#ifndef CLX_TESTS_SUPPORT_TEST_FILES_H
#define CLX_TESTS_SUPPORT_TEST_FILES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace clx_test {

// Everything left to read on `fd` (a file, or a pipe until its writers close
// it); the descriptor stays open.
inline std::string ReadFd(int fd)
{
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

// The file's bytes; "" when it cannot be read. Never use it on a device
// that reads forever (/dev/zero, /dev/full).
inline std::string ReadFileBytes(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string data = ReadFd(fd);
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

// A fresh directory <$TMPDIR or /tmp>/<prefix>.XXXXXX with `mode`, removed
// with everything in it when the owner goes; path() is "" when it could not
// be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "clx-test", mode_t mode = 0700)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr) {
            path_ = pattern;
            chmod(path_.c_str(), mode);
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace clx_test

#endif // CLX_TESTS_SUPPORT_TEST_FILES_H
