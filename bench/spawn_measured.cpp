// Starts one program and reports its wall time, exit status, CPU time and
// peak resident set size.
//
//   clx_bench_spawn REPORT STDIN STDOUT STDERR PROGRAM ARGV0 [ARGS...]
//
// Linux folds the resident set of the process that forks into the child's
// ru_maxrss (the copied page tables before exec, or the parent's high-water
// mark with vfork). The benchmark itself holds megabytes, so it starts its
// measured programs through this small process, whose own footprint is the
// floor below which no peak can be measured (the benchmark reports it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

bool Redirect(const char* path, int fd, int flags)
{
    int opened = open(path, flags, 0644);
    if (opened < 0)
        return false;
    if (opened != fd) {
        if (dup2(opened, fd) < 0)
            return false;
        close(opened);
    }
    return true;
}

long long Micros(const timeval& tv)
{
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s REPORT STDIN STDOUT STDERR PROGRAM ARGV0 [ARGS...]\n",
                     argv[0]);
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        if (!Redirect(argv[2], 0, O_RDONLY) ||
            !Redirect(argv[3], 1, O_WRONLY | O_CREAT | O_TRUNC) ||
            !Redirect(argv[4], 2, O_WRONLY | O_CREAT | O_TRUNC))
            _exit(126);
        execve(argv[5], argv + 6, environ);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long wallUs = (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000 +
                             (end.tv_nsec - start.tv_nsec) / 1000;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    FILE* report = std::fopen(argv[1], "w");
    if (!report) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(report, "%d %lld %ld %lld %lld\n", code, wallUs, usage.ru_maxrss,
                 Micros(usage.ru_utime), Micros(usage.ru_stime));
    return std::fclose(report) == 0 ? 0 : 2;
}
