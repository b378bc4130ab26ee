// The read-back both faces save through: a setting's value as a face holds
// it, into the device mode and the default choices.
#include "cmdnotation.h"
#include "defaultsave.h"
#include "settingread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Looks up the option's entry in g_optionWidgets by id. On a miss it records a non-fatal failure
// and returns the first entry, so the test goes on and fails on its own checks.
const OptionWidget& Widget(OptionId id)
{
    for (const OptionWidget& widget : g_optionWidgets) {
        if (widget.id == id)
            return widget;
    }
    ADD_FAILURE() << "no widget for option " << ToRaw(id);
    return g_optionWidgets[0];
}

std::string StoredDefault(OptionId id)
{
    // Scans DefaultChoiceLst for the id. When there is none, it returns a text that no test
    // expects, so a missing line fails the comparison instead of matching "".
    for (const DefaultChoice& entry : DefaultChoiceLst) {
        if (entry.id == id)
            return entry.choice;
    }
    return "(no default line)";
}

bool HasBit(const DEVMODE& dm, OptionId id)
{
    // An option counts as saved only when its field bit from GetOptionFieldBit is set in dmFields.
    return (dm.dmFields & GetOptionFieldBit(id)) != 0;
}

// A position of -1 stands for a list with no selection; the choice test relies on this default.
SettingReading Reading(const std::string& value, int position = -1, int unit = 0)
{
    SettingReading reading;
    reading.value = value;
    reading.position = position;
    reading.unit = unit;
    return reading;
}

class ReadBack : public ::testing::Test {
protected:
    // Runs before each test's reads; the choice test calls it again, with a fresh DEVMODE, before
    // starting over.
    void SetUp() override { BeginReadBack(); }
    // Value-initialised, so every field and dmFields start at zero.
    DEVMODE dm_{};
};

TEST_F(ReadBack, LengthsKeepAnUntouchedValueExactlyAndConvertAnEditedOne)
{
    // A field shows a length in inches at 72 points each, so 72 points reads as "1.00" and 25.92
    // points as "0.36"; the readings below compare against those shown texts.
    dm_.dmVerticalOffset = 72.0f; // 1 in, which a field shows as "1.00"
    dm_.dmFeedOffset = 25.92f;    // shown as "0.36"
    // "1.00" equals the shown text, so the field keeps exactly 72. "0.50" was edited and becomes
    // 0.50 x 72 = 36, checked only to within float rounding.
    ReadBackSetting(dm_, Widget(OPT_VerticalOffset), Reading("1.00", -1, 0));
    ReadBackSetting(dm_, Widget(OPT_FeedOffset), Reading("0.50", -1, 0));
    EXPECT_EQ(dm_.dmVerticalOffset, 72.0f);
    EXPECT_NEAR(dm_.dmFeedOffset, 36.0f, 0.01f);
    EXPECT_TRUE(HasBit(dm_, OPT_VerticalOffset));
    EXPECT_TRUE(HasBit(dm_, OPT_FeedOffset));
}

TEST_F(ReadBack, IntervalIsHeldInItsRange)
{
    const struct {
        const char* text;
        uint16_t saved;
    } cases[] = {{"7", 7}, {"0", 1}, {"-5", 1}, {"70000", 65535}};
    for (const auto& c : cases) {
        ReadBackSetting(dm_, Widget(OPT_Interval), Reading(c.text));
        EXPECT_EQ(dm_.dmCutInterval, c.saved) << c.text;
        EXPECT_TRUE(HasBit(dm_, OPT_Interval));
    }
}

TEST_F(ReadBack, FunctionCharacterNoneIsNotStored)
{
    // Empty text leaves the field at FUNCTION_CHARACTER_NONE with no bit set; a single character
    // is stored and marked.
    ReadBackSetting(dm_, Widget(OPT_FunctionCharacter), Reading(""));
    EXPECT_EQ(dm_.dmFunctionCharacter, FUNCTION_CHARACTER_NONE);
    EXPECT_FALSE(HasBit(dm_, OPT_FunctionCharacter));
    ReadBackSetting(dm_, Widget(OPT_FunctionCharacter), Reading("~"));
    EXPECT_EQ(dm_.dmFunctionCharacter, '~');
    EXPECT_TRUE(HasBit(dm_, OPT_FunctionCharacter));
}

// A list without a selection saves no default choice, not another printer's.
TEST_F(ReadBack, ChoicesStoreTheirKeywordAndNothingWhenNoneIsChosen)
{
    // Position 2 is a selection, so the keyword text goes both into the device mode and into the
    // default line.
    ReadBackSetting(dm_, Widget(OPT_PrintSpeed), Reading("40", 2));
    EXPECT_EQ(dm_.dmPrintSpeed, 40);
    EXPECT_EQ(StoredDefault(OPT_PrintSpeed), "40");

    BeginReadBack();
    dm_ = DEVMODE{};
    ReadBackSetting(dm_, Widget(OPT_PrintSpeed), Reading("", -1));
    ReadBackSetting(dm_, Widget(OPT_PageSize), Reading("", -1));
    EXPECT_EQ(StoredDefault(OPT_PrintSpeed), "");
    EXPECT_EQ(StoredDefault(OPT_PageSize), "");
    // With no page size chosen, dmPaperSize reads 0xFFFF and neither default line gets a value.
    EXPECT_EQ(dm_.dmPaperSize, 0xFFFF);
    EXPECT_FALSE(HasBit(dm_, OPT_PrintSpeed));

    // The list position becomes dmPaperSize. The page size's choice is also expected on the
    // DEFAULT_ID_PAGEREGION line.
    ReadBackSetting(dm_, Widget(OPT_PageSize), Reading("4x3", 3));
    EXPECT_EQ(dm_.dmPaperSize, 3);
    EXPECT_EQ(StoredDefault(OPT_PageSize), "4x3");
    EXPECT_EQ(StoredDefault(DEFAULT_ID_PAGEREGION), "4x3");
}

TEST_F(ReadBack, FlagsStoreTheFieldAndTheirDefaultLine)
{
    // "True" and "False" become 1 and 0, and the text itself goes to the default line. The second
    // read overwrites the first.
    ReadBackSetting(dm_, Widget(OPT_MirrorImage), Reading("True"));
    EXPECT_EQ(dm_.dmMirrorImage, 1);
    EXPECT_EQ(StoredDefault(OPT_MirrorImage), "True");
    ReadBackSetting(dm_, Widget(OPT_MirrorImage), Reading("False"));
    EXPECT_EQ(dm_.dmMirrorImage, 0);
    EXPECT_EQ(StoredDefault(OPT_MirrorImage), "False");
}

} // namespace
