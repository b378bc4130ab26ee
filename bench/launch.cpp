/*
 * Runs a program and times it to a chosen line of its output, points programs at a private
 * scheduler, and summarises runs.
 */
#include "launch.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
    const auto start = std::chrono::steady_clock::now();
    int out = -1;
    const pid_t pid = clx_test::Spawn(argv, {}, &out);
    if (pid < 0)
        return -1;
    double ms = -1;
    char buffer[512];
    for (;;) {
        // An interrupted read is retried; end of output or any other error stops reading with the
        // time left at -1.
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output->append(buffer, static_cast<size_t>(n));
        if (onRead)
            onRead(MsSince(start), std::string(buffer, static_cast<size_t>(n)));
        if (until.empty())
            continue;
        // Searching all output gathered so far finds a line split across reads; a match counts
        // only at a line's start once its newline has come.
        const size_t at = output->find(until);
        if (at != std::string::npos && (at == 0 || (*output)[at - 1] == '\n') &&
            output->find('\n', at) != std::string::npos) {
            ms = MsSince(start);
            break;
        }
    }
    close(out);
    // With `until` set the child may still run, so it gets SIGTERM; waitpid then reaps it.
    if (!until.empty())
        kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ms;
}

void UseSchedulerForWindow(const clx_test::PrivateCupsd& cupsd)
{
    cupsd.ExportEnv();
    const std::string home = cupsd.dir() + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);
}

Figures Summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value, not an average: {1,2,3,4} gives 3.
    return {values[values.size() / 2], values.front(), values.back()};
}
