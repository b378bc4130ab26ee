// The status line in the words lpstat -p uses for a queue's state.
#include "statusline.h"

#include <gtest/gtest.h>

namespace {

// The state is the scheduler's number as text. It picks the phrase, a non-empty message follows it
// after a space, and reasons other than "none" go in parentheses. An unknown number gives the
// unknown-state sentence, while a missing state or an empty printer name gives an empty line.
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

// Whatever bytes the scheduler hands on, the line is valid UTF-8.
TEST(StatusLine, InvalidUtf8BecomesReplacementMarks)
{
    // Bad bytes in the printer name and in the message each turn into replacement marks while the
    // rest is kept; a valid multibyte message passes through unchanged.
    EXPECT_EQ(StatusLineText("Alpha\xFF", "5", "Stopped \xC3(\xE4\xB8", "paused"),
              "printer Alpha\xEF\xBF\xBD disabled. Stopped \xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD"
              " (paused)");
    EXPECT_EQ(StatusLineText("Alpha", "3", "\xE5\xB0\xB1\xE7\xBB\xAA", nullptr),
              "printer Alpha is idle. \xE5\xB0\xB1\xE7\xBB\xAA");
}

TEST(StatusLine, ANoteFollowsTheStatus)
{
    // The status and the note are joined by one space, and the space is dropped when either side
    // is empty.
    EXPECT_EQ(StatusLineWithNote("printer Alpha is idle.", ""), "printer Alpha is idle.");
    EXPECT_EQ(StatusLineWithNote("", "Note."), "Note.");
    EXPECT_EQ(StatusLineWithNote("printer Alpha is idle.", "Note."),
              "printer Alpha is idle. Note.");
}

} // namespace
