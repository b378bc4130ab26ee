// The status line in the words lpstat -p uses for a queue's state.
#include "statusline.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLine, WordsOfTheSchedulerState)
{
    struct Case {
        const char* state;
        const char* message;
        const char* reasons;
        const char* text;
    };
    const Case cases[] = {
        {"3", "", "none", "printer Alpha is idle."},
        {"4", "Sending data", "none", "printer Alpha now printing. Sending data"},
        {"5", "Paused", "paused", "printer Alpha disabled. Paused (paused)"},
        {"9", nullptr, nullptr, "printer Alpha is in an unknown state."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLineText("Alpha", c.state, c.message, c.reasons), c.text);
    EXPECT_EQ(StatusLineText("Alpha", nullptr, nullptr, nullptr), "");
    EXPECT_EQ(StatusLineText("", "3", nullptr, nullptr), "");
}

} // namespace
