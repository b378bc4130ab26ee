#include "launch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

double TimeToLine(const std::vector<std::string>& argv, const std::string& until,
                  std::string* output,
                  const std::function<void(double ms, const std::string& piece)>& onRead)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    double ms = -1;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output->append(buffer, static_cast<size_t>(n));
        if (onRead)
            onRead(MsSince(start), std::string(buffer, static_cast<size_t>(n)));
        if (until.empty())
            continue;
        const size_t at = output->find(until);
        if (at != std::string::npos && (at == 0 || (*output)[at - 1] == '\n') &&
            output->find('\n', at) != std::string::npos) {
            ms = MsSince(start);
            break;
        }
    }
    close(fds[0]);
    if (!until.empty())
        kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ms;
}
