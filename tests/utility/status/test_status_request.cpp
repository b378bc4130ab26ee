// The status line as the scheduler answers it: one printer asked for, on a
// connection with a time limit, so that a scheduler that never answers ends
// in words rather than in a wait.
#include "ppd_test_support.h"
#include "statusline.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using ppd_test::Scheduler;

TEST(StatusRequest, OnePrinterInTheSchedulersWordsOrSilence)
{
    REQUIRE_SCHEDULER();
    Scheduler& s = Scheduler::Get();
    ASSERT_TRUE(s.AddQueue("status_q", ppd_test::ShippedPpd("corvan-clx203.ppd")));
    EXPECT_EQ(AskStatusLine(s.lib(), "status_q"), "printer status_q is idle.");
    EXPECT_EQ(AskStatusLine(s.lib(), "no_such_queue"), "");

    // A socket that takes connections and never answers.
    const std::string path = s.scratch() + "/silent.sock";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    const std::string server = std::getenv("CUPS_SERVER");
    setenv("CUPS_SERVER", path.c_str(), 1);
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    // libcups reads the server once per thread: a new thread sees the change.
    std::thread([&] { text = AskStatusLine(s.lib(), "status_q"); }).join();
    const auto waited = std::chrono::steady_clock::now() - start;
    setenv("CUPS_SERVER", server.c_str(), 1);
    close(fd);
    unlink(path.c_str());
    EXPECT_EQ(text, kSchedulerSilentText);
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the request's time limit is ten seconds";
}

} // namespace
