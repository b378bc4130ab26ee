// The floor the filter is measured against: the least work any filter that
// spools a job before printing must do with the job's bytes. It copies the
// raster file into a temporary file in $TMPDIR, then copies that file to
// standard output, and removes it.
//
//   clx_bench_floor RASTER > SINK
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kCopyBuffer = 128 * 1024;

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyFd(int from, int to, std::vector<char>& buffer)
{
    for (;;) {
        ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(to, buffer.data(), static_cast<size_t>(n)))
            return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RASTER > SINK\n", argv[0]);
        return 2;
    }
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/floor-XXXXXX";
    int temp = mkstemp(name.data());
    if (temp < 0) {
        std::perror("mkstemp");
        return 1;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        close(temp);
        unlink(name.c_str());
        return 1;
    }
    std::vector<char> buffer(kCopyBuffer);
    const bool ok = CopyFd(in, temp, buffer) && lseek(temp, 0, SEEK_SET) == 0 &&
                    CopyFd(temp, STDOUT_FILENO, buffer);
    close(in);
    close(temp);
    unlink(name.c_str());
    return ok ? 0 : 1;
}
