// The page logic as plain functions: preview choice, mark row, the
// sensitivity of occurrence and interval, value texts and conversions, the
// widget table and change tracking.
#include "fieldcheck.h"
#include "pagelogic.h"
#include "widgettable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Exercises the page logic as plain functions with no widgets: the preview picture chosen from
// orientation, mirror and negative, and how paper type and post action show or enable dependent
// fields. It also covers the texts for print speed, stock names and lengths, locale-independent
// number reading, the widget field table and the change-tracking table. Most tests pair inputs
// with expected results in a case table and stream the inputs into the failure message, so a
// failing row can be found. Out-of-range selections are expected to fall back, keep the current
// state or report no change. One test switches the process locale and restores the previous one
// before it ends.
TEST(Preview, PictureForEveryCombinationAndTheFallback)
{
    // {orientation, mirror, negative, picture}
    const int cases[][4] = {
        {1, 0, 0, 116}, {1, 1, 0, 113}, {1, 0, 1, 115}, {1, 1, 1, 114},  {2, 0, 0, 105},
        {2, 1, 0, 106}, {2, 0, 1, 108}, {2, 1, 1, 107}, {3, 0, 0, 109},  {3, 1, 0, 110},
        {3, 0, 1, 112}, {3, 1, 1, 111}, {4, 0, 0, 101}, {4, 1, 0, 102},  {4, 0, 1, 104},
        {4, 1, 1, 103}, {0, 0, 0, 116}, {5, 1, 1, 116}, {-1, 1, 0, 116}, {0, 0, 1, 116},
    };
    // Orientations 1 to 4 have four pictures each. Any other orientation, including 0, 5 and -1,
    // must give the same picture as orientation 1, unmirrored and positive.
    for (const auto& c : cases)
        EXPECT_EQ(PreviewPictureId(c[0], c[1], c[2]), c[3])
            << c[0] << " mirror " << c[1] << " negative " << c[2];
}

TEST(PageLogic, PaperTypeShowsHidesAndRelabelsTheMarkRow)
{
    // Types 0 and 1 both show the row but use different text IDs, and only type 1 clamps negative
    // offsets. Type 2 hides the row, and any other value leaves it as it is.
    const MarkRowState gaps = PaperTypeMarkRow(0);
    EXPECT_EQ(gaps.action, MarkRowState::Show);
    EXPECT_EQ(gaps.heightTextId, 63);
    EXPECT_EQ(gaps.offsetTextId, 64);
    EXPECT_FALSE(gaps.clampNegativeOffset);
    const MarkRowState marks = PaperTypeMarkRow(1);
    EXPECT_EQ(marks.action, MarkRowState::Show);
    EXPECT_EQ(marks.heightTextId, 54);
    EXPECT_EQ(marks.offsetTextId, 55);
    EXPECT_TRUE(marks.clampNegativeOffset);
    EXPECT_EQ(PaperTypeMarkRow(2).action, MarkRowState::Hide);
    EXPECT_EQ(PaperTypeMarkRow(-1).action, MarkRowState::Keep);
    EXPECT_EQ(PaperTypeMarkRow(3).action, MarkRowState::Keep);
}

TEST(PageLogic, PostActionAndOccurrenceEnableTheirFields)
{
    struct Case {
        int post, occurrence;
        bool changes, occurrenceOn, intervalOn;
    };
    // Post actions 0 to 2 turn both fields off. Actions 3 and 4 turn occurrence on, and interval
    // is on with occurrence 3 but off with 0 or -1. Actions outside 0 to 4 report no change.
    const Case post[] = {
        {0, 3, true, false, false}, {1, 3, true, false, false},   {2, 0, true, false, false},
        {3, 0, true, true, false},  {3, 3, true, true, true},     {4, 3, true, true, true},
        {4, -1, true, true, false}, {-1, 3, false, false, false}, {5, 3, false, false, false},
    };
    for (const Case& c : post) {
        const HandlingState s = PostActionHandling(c.post, c.occurrence);
        EXPECT_EQ(s.changes, c.changes) << c.post << "/" << c.occurrence;
        // Sensitivity is compared only for rows that expect a change.
        if (!c.changes)
            continue;
        EXPECT_EQ(s.occurrenceSensitive, c.occurrenceOn) << c.post << "/" << c.occurrence;
        EXPECT_EQ(s.intervalSensitive, c.intervalOn) << c.post << "/" << c.occurrence;
    }
    // A change of occurrence matters only while the post action is 3 or 4; with 1 or -1 no change
    // is expected.
    const Case occurrence[] = {
        {3, 3, true, true, true},    {3, 0, true, true, false},    {4, -1, true, true, false},
        {1, 3, false, false, false}, {-1, 3, false, false, false},
    };
    for (const Case& c : occurrence) {
        const HandlingState s = OccurrenceHandling(c.post, c.occurrence);
        EXPECT_EQ(s.changes, c.changes) << c.post << "/" << c.occurrence;
        if (c.changes) {
            EXPECT_EQ(s.intervalSensitive, c.intervalOn) << c.post << "/" << c.occurrence;
        }
    }
}

TEST(PageLogic, UserStocksAndFunctionCharacters)
{
    // The prefix match ignores case, a text shorter than the prefix does not match, and null gives
    // false.
    EXPECT_TRUE(IsUserStock("user1"));
    EXPECT_TRUE(IsUserStock("User7"));
    EXPECT_FALSE(IsUserStock("4x6"));
    EXPECT_FALSE(IsUserStock("use"));
    EXPECT_FALSE(IsUserStock(nullptr));

    // Each function character has a fixed position from 1 to 6; every other character, including
    // the terminator, gives 0.
    const std::pair<char, int> cases[] = {{'^', 1},  {'~', 2}, {'!', 3}, {'_', 4}, {'/', 5},
                                          {'\\', 6}, {' ', 0}, {'a', 0}, {'\0', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FunctionCharacterPosition(c.first), c.second) << c.first;
}

TEST(ValueTexts, PrintSpeedTextsAndPositions)
{
    // The keyword counts tenths of an inch per second: "30" is 3.00 in, or 3.0 × 25.4 = 76.20 mm.
    // The second argument picks the unit, and the third separately picks the text after the slash.
    EXPECT_EQ(PrintSpeedText("30", 0, 0), "3.00 in/sec");
    EXPECT_EQ(PrintSpeedText("30", 1, 1), "76.20 mm/秒");
    EXPECT_EQ(PrintSpeedText("30", 0, 1), "3.00 in/秒");
    EXPECT_EQ(PrintSpeedText("40", 1, 0), "101.60 mm/sec");

    const std::vector<std::string> keywords = {"20", "30", "40"};
    // The result is the last keyword whose number equals the speed. 25 matches none and gives 0,
    // as does an empty list.
    EXPECT_EQ(PrintSpeedPosition(keywords, 25), 0);
    EXPECT_EQ(PrintSpeedPosition(keywords, 40), 2);
    EXPECT_EQ(PrintSpeedPosition({"30", "30"}, 30), 1) << "the last match";
    EXPECT_EQ(PrintSpeedPosition({}, 30), 0);
}

TEST(ValueTexts, StockDisplayNames)
{
    // Sizes are in points (288 × 432 = 4 × 6 in). The text from the first parenthesis on is
    // replaced by the size in the chosen unit, with mm at one decimal. A name with no parenthesis
    // gets the size appended, and false drops the size but keeps the text before the parenthesis.
    EXPECT_EQ(StockDisplayName("4 x 6 (101.6 x 152.4 mm)", 288, 432, 0, true),
              "4 x 6  (4.00 in x 6.00 in)");
    EXPECT_EQ(StockDisplayName("4 x 6 (x)", 288, 432, 1, true), "4 x 6  (101.6 mm x 152.4 mm)");
    EXPECT_EQ(StockDisplayName("Shipping", 288, 432, 2, true), "Shipping (4.00 in x 6.00 in)");
    EXPECT_EQ(StockDisplayName("4 x 6 (x)", 288, 432, 0, false), "4 x 6 ");
}

TEST(ValueTexts, LengthsShownWithTwoDecimals)
{
    EXPECT_EQ(PointsToLengthText(8.64f, 0), "0.12");
    EXPECT_EQ(PointsToLengthText(8.64f, 1), "3.05");
    EXPECT_EQ(PointsToLengthText(72.0f, 0), "1.00");
    EXPECT_EQ(PointsToLengthText(-36.0f, 0), "-0.50");
    EXPECT_EQ(PointsToLengthText(0.0f, 1), "0.00");
}

TEST(ValueTexts, SavedLengthsKeepAtMostFiveDecimals)
{
    // EXPECT_FLOAT_EQ allows four ULPs of difference, unlike the exact compare of the same values
    // in the number tests.
    EXPECT_FLOAT_EQ(inch_to_point_save(0.12f), 8.64f);
    EXPECT_FLOAT_EQ(mm_to_point_save(3.05f), 8.64567f);
    EXPECT_FLOAT_EQ(inch_to_point_save(1.0f), 72.00001f);
    EXPECT_FLOAT_EQ(mm_to_point_save(25.4f), 72.0f);
}

// The user's locale must not change how numbers read or print: the filter
// reads the stored values in the C locale.
TEST(ValueTexts, NumbersUseAPointInEveryLocale)
{
    // The name is copied before switching, because the string setlocale returns may be overwritten
    // by the next call.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // If de_DE.UTF-8 is missing, the locale is left unchanged and the checks run in it; a log line
    // records this.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(FormatFixed(0.125, 2), "0.12");
    EXPECT_EQ(FormatFixed(3.0, 5), "3.00000");
    EXPECT_DOUBLE_EQ(ReadNumber("3.05"), 3.05);
    // ReadNumber skips leading blanks, stops at trailing letters and reads null as 0.
    EXPECT_DOUBLE_EQ(ReadNumber("  -0.5mm"), -0.5);
    EXPECT_DOUBLE_EQ(ReadNumber("+2"), 2.0);
    EXPECT_DOUBLE_EQ(ReadNumber("abc"), 0.0);
    EXPECT_DOUBLE_EQ(ReadNumber(nullptr), 0.0);
    EXPECT_EQ(ReadInteger(" 42x"), 42);
    EXPECT_EQ(ReadInteger("-7"), -7);
    // An integer too large for 32 bits must clamp to INT32_MAX rather than wrap.
    EXPECT_EQ(ReadInteger("99999999999999"), INT32_MAX);
    EXPECT_EQ(ReadInteger(nullptr), 0);
    // EXPECT failures do not return early, so this line always restores the locale.
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma)
        GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed; checked in the C locale only";
}

TEST(WidgetTable, FieldsChangeEntriesAndBindings)
{
    // These fixed indices catch any field inserted into or removed from the enumeration, since
    // that would shift every later index.
    EXPECT_EQ(WIDGET_FIELD_NUM, 97);
    EXPECT_EQ(F_StockList, 11);
    EXPECT_EQ(F_MarkHeightEntry, 37);
    EXPECT_EQ(F_StockTab, 29);
    EXPECT_EQ(F_OptionsTab, 57);
    EXPECT_EQ(F_PositionTab, 68);
    EXPECT_EQ(F_UserCmdTab, 76);
    EXPECT_EQ(F_StatusEntry, 87);
    EXPECT_EQ(F_SupportTab, 89);
    EXPECT_EQ(F_PrinterList, 91);
    EXPECT_EQ(F_ApplyButton, 94);
    EXPECT_EQ(F_CancelButton, 96);

    // Building a set means only distinct IDs are counted. The table must hold 26 of them, starting
    // at 1 and ending at 402.
    std::set<int32_t> ids(g_changeEntryIds, g_changeEntryIds + widget_changed_num);
    EXPECT_EQ(ids.size(), 26u);
    EXPECT_EQ(g_changeEntryIds[0], 1);
    EXPECT_EQ(g_changeEntryIds[widget_changed_num - 1], 402);

    // The bindings follow the catalogue order and name real options.
    int previous = -1;
    // For each binding, the inner loop finds its option's index in g_optionTypes. The index must
    // exist and strictly increase, so bindings may skip options but never repeat one or go
    // backwards.
    for (const OptionWidget& widget : g_optionWidgets) {
        int index = -1;
        for (int i = 0; i < OPTION_COUNT; ++i) {
            if (g_optionTypes[i].id == widget.id)
                index = i;
        }
        ASSERT_GE(index, 0) << ToRaw(widget.id);
        EXPECT_GT(index, previous) << ToRaw(widget.id);
        previous = index;
    }
}

TEST(WidgetTable, DeviceModeValuesByOption)
{
    // The structure is zero-initialised, so OPT_Resolution, which has no value set here, is
    // expected to read 0.0.
    DEVMODE dm = {};
    dm.dmPaperSize = 3;
    dm.dmGapHeight = 8.64f;
    dm.dmStoredGriphics = 2;
    dm.dmAdjustVertical = -4.5f;
    EXPECT_EQ(DevmodeWidgetValue(dm, OPT_PageSize), 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(DevmodeWidgetValue(dm, OPT_MarkHeight)), 8.64f);
    EXPECT_EQ(DevmodeWidgetValue(dm, OPT_StoredGraphics), 2.0);
    EXPECT_FLOAT_EQ(static_cast<float>(DevmodeWidgetValue(dm, OPT_AdjustVertical)), -4.5f);
    EXPECT_EQ(DevmodeWidgetValue(dm, OPT_Resolution), 0.0);
}

TEST(ChangeTracking, MarksOnceAndNeverWhileLoading)
{
    // Marks follow a strict order. A mark while loading (second argument 1) is refused, the first
    // real mark returns true, a repeat mark and a null item return false, an unknown ID like 999
    // has no item, and ClearChanges empties the pending state.
    ChangeTable table;
    InitChangeTable(&table);
    EXPECT_FALSE(AnyChangePending(&table));
    ChangeItem* darkness = get_WidgetChange_status(&table, 202);
    ASSERT_NE(darkness, nullptr);
    EXPECT_EQ(get_WidgetChange_status(&table, 999), nullptr);
    EXPECT_FALSE(MarkChange(darkness, 1)) << "loading";
    EXPECT_FALSE(AnyChangePending(&table));
    EXPECT_TRUE(MarkChange(darkness, 0));
    EXPECT_FALSE(MarkChange(darkness, 0)) << "already marked";
    EXPECT_FALSE(MarkChange(nullptr, 0));
    EXPECT_TRUE(AnyChangePending(&table));
    ClearChanges(&table);
    EXPECT_FALSE(AnyChangePending(&table));
}

TEST(Title, WithAndWithoutModelName)
{
    EXPECT_EQ(WindowTitle(true, "Alpha"), "Bar Code Printer Setting - Alpha");
    EXPECT_EQ(WindowTitle(false, "Alpha"), "Bar Code Printer Setting");
}

// The warning names the administrators' group only when the copy helper
// says permission was refused; any other reason of the helper comes first.
TEST(SaveWarning, NamesTheGroupOnlyWhenPermissionWasRefused)
{
    // Only the two permission refusals name the group; the other errors and the empty text do not.
    const std::string group = "administrators' group";
    const struct {
        const char* helperError;
        bool namesGroup;
    } cases[] = {
        {"ERROR: 13 - Permission denied", true}, {"ERROR: 1 - Operation not permitted", true},
        {"ERROR: 27 - File too large", false},   {"ERROR: 28 - No space left on device", false},
        {"ERROR: 130 - something", false},       {"", false},
    };
    for (const auto& c : cases) {
        const std::string text = SaveFailureText(SaveOutcome::NotInstalled, "Alpha", c.helperError);
        SCOPED_TRACE(text);
        // rfind at position 0 checks that the text begins with this prefix.
        EXPECT_EQ(text.rfind("The settings of \"Alpha\" were not saved: ", 0), 0u);
        EXPECT_EQ(text.find(group) != std::string::npos, c.namesGroup);
        EXPECT_NE(text.find(c.helperError), std::string::npos);
        // For any other reason, the helper's text must directly follow the prefix. The empty text
        // is left out because it would match trivially.
        if (!c.namesGroup && *c.helperError != '\0') {
            // The helper's reason leads.
            EXPECT_NE(text.find(std::string("saved: ") + c.helperError), std::string::npos);
        }
        EXPECT_NE(text.find("The changes are kept in the window."), std::string::npos);
    }
}

} // namespace
