// The settings program from outside: the built program stays alive through
// its status alarms, and the installed program is driven through the
// accessibility interface, which finds its fields by their captions.
#include "gui_support.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts `argv` with `env` added to this process's environment; its standard
// output goes to `*out` when given (read until it ends).
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int* outFd)
{
    int pipeFds[2] = {-1, -1};
    if (outFd != nullptr && pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (outFd != nullptr) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (outFd != nullptr) {
        close(pipeFds[1]);
        *outFd = pipeFds[0];
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(BuiltProgram, StaysAliveThroughThreeStatusAlarms)
{
    gui_test::UseLocale("en_US.UTF-8");
    ASSERT_EQ(gui_test::StartScheduler(true), "");
    const pid_t pid = Spawn({SKERRYUI_PATH}, {{"G_DEBUG", "fatal-criticals"}}, nullptr);
    ASSERT_GT(pid, 0);
    // Three alarms come at 10, 20 and 30 seconds, and three refreshes of the
    // status line with them.
    std::this_thread::sleep_for(std::chrono::seconds(35));
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    EXPECT_EQ(ended, 0) << "ended with status " << status;
    kill(pid, SIGTERM);
    Wait(pid);
}

TEST(InstalledProgram, AccessibilityFindsFieldsByTheirCaptions)
{
    gui_test::UseLocale("en_US.UTF-8");
    ASSERT_EQ(gui_test::StartScheduler(true), "");

    // Installed into a scratch root, as a package would install it.
    const fs::path root =
        fs::temp_directory_path() / ("skerryui-install-" + std::to_string(getpid()));
    fs::remove_all(root);
    const pid_t install =
        Spawn({"cmake", "--install", CLX_BINARY_DIR}, {{"DESTDIR", root.string()}}, nullptr);
    ASSERT_GT(install, 0);
    const int installStatus = Wait(install);
    ASSERT_TRUE(WIFEXITED(installStatus) && WEXITSTATUS(installStatus) == 0);
    const fs::path prefix = root / fs::path(CLX_INSTALL_PREFIX).relative_path();
    const fs::path program = prefix / CLX_INSTALL_BINDIR / "SkerryUi";
    ASSERT_TRUE(fs::exists(program)) << program;
    EXPECT_TRUE(fs::exists(prefix / "share/applications/SkerryUi.desktop"));
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/128x128/apps/skerryui.png"));

    int out = -1;
    const pid_t driver =
        Spawn({"dbus-run-session", "--", "/usr/bin/python3", ATSPI_SCRIPT, program.string(),
               "Mark Height", "Mark Offset", "Interval", "Darkness", "Horizontal Offset",
               "Function Character", "Printer Status"},
              {{"GTK_MODULES", "gail:atk-bridge"}, {"NO_AT_BRIDGE", "0"}}, &out);
    ASSERT_GT(driver, 0);
    const std::string report = clx_test::ReadFd(out);
    close(out);
    const int status = Wait(driver);
    fs::remove_all(root);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    std::map<std::string, std::pair<std::string, std::string>> fields;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        const size_t second = line.find('\t', tab + 1);
        if (tab == std::string::npos)
            continue;
        fields[line.substr(0, tab)] = {line.substr(tab + 1, second - tab - 1),
                                       second == std::string::npos ? "" : line.substr(second + 1)};
    }
    const std::map<std::string, std::string> expected = {
        {"Mark Height", "0.12"},
        {"Mark Offset", "0.20"},
        {"Interval", "7"},
        {"Darkness", "12"},
        {"Horizontal Offset", "0.50"},
        {"Printer Status", "printer Alpha is idle."},
    };
    for (const auto& [caption, value] : expected) {
        ASSERT_EQ(fields.count(caption), 1u) << caption << "\n" << report;
        EXPECT_EQ(fields[caption].first, value) << caption << "\n" << report;
    }
    for (const char* caption : {"Mark Height", "Interval", "Darkness", "Function Character"})
        EXPECT_EQ(fields[caption].second, "labelled") << caption << "\n" << report;
}

} // namespace
