// Key decisions, the normaliser, the range checks on leaving a field, the
// interval and the darkness choice.

#include "devmode.h"
#include "fieldcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// GDK key values used below.
constexpr unsigned kKey5 = 0x35;
constexpr unsigned kKeyPoint = 0x2E;
constexpr unsigned kKeyMinus = 0x2D;
constexpr unsigned kKeyKpSubtract = 0xFFAD;
constexpr unsigned kKeyLeft = 0xFF51;
constexpr unsigned kKeyEnd = 0xFF57;
constexpr unsigned kKeyIsoLeftTab = 0xFE20;
constexpr unsigned kKeyDelete = 0xFFFF;
constexpr unsigned kKeyEscape = 0xFF1B;
constexpr unsigned kKeyKp7 = 0xFFB7;
constexpr unsigned kKeyKpDecimal = 0xFFAE;
constexpr unsigned kKeyA = 0x61;
constexpr unsigned kKeyE = 0x65;
constexpr unsigned kKeyComma = 0x2C;
constexpr unsigned kKeyColon = 0x3A;
constexpr unsigned kKeyParenLeft = 0x28;
constexpr unsigned kKeyParenRight = 0x29;
constexpr unsigned kKeyBackslash = 0x5C;
constexpr unsigned kKeySlash = 0x2F;
constexpr unsigned kKeyPageUp = 0xFF55;

struct KeyCase {
    KeyFilter filter;
    unsigned keyval;
    const char* text;
    bool minusAllowed;
    bool swallow;
    bool mark;
};

const KeyCase kKeyCases[] = {
    // key_filter: numbers without a sign; every key let through marks.
    {KeyFilter::Number, kKey5, "", false, false, true},
    {KeyFilter::Number, kKeyPoint, "1", false, false, true},
    {KeyFilter::Number, kKeyLeft, "1", false, false, true},
    {KeyFilter::Number, kKeyEnd, "1", false, false, true},
    {KeyFilter::Number, kKeyIsoLeftTab, "", false, false, true},
    {KeyFilter::Number, kKeyDelete, "1", false, false, true},
    {KeyFilter::Number, kKeyEscape, "", false, false, true},
    {KeyFilter::Number, kKeyKp7, "", false, false, true},
    {KeyFilter::Number, kKeyKpDecimal, "", false, false, true},
    {KeyFilter::Number, kKeyMinus, "", true, true, false},
    {KeyFilter::Number, kKeyKpSubtract, "", true, true, false},
    {KeyFilter::Number, kKeyA, "", false, true, false},
    {KeyFilter::Number, kKeyE, "1", false, true, false},
    {KeyFilter::Number, kKeyComma, "1", false, true, false},
    {KeyFilter::Number, kKeyPageUp, "1", false, true, false},
    // key_filter_pos: the same without Escape, and the minus keys apart.
    {KeyFilter::SignedNumber, kKey5, "", true, false, true},
    {KeyFilter::SignedNumber, kKeyLeft, "", true, false, true},
    {KeyFilter::SignedNumber, kKeyEscape, "", true, true, false},
    {KeyFilter::SignedNumber, kKeyMinus, "5", true, false, true},
    {KeyFilter::SignedNumber, kKeyKpSubtract, "", true, false, true},
    {KeyFilter::SignedNumber, kKeyMinus, "-5", true, false, false},
    {KeyFilter::SignedNumber, kKeyMinus, "5", false, true, false},
    {KeyFilter::SignedNumber, kKeyA, "5", true, true, false},
    // key_filter_all: every key marks; four characters never go in.
    {KeyFilter::Name, kKeyA, "", false, false, true},
    {KeyFilter::Name, kKeySlash, "", false, false, true},
    {KeyFilter::Name, kKeyEscape, "", false, false, true},
    {KeyFilter::Name, kKeyColon, "", false, true, true},
    {KeyFilter::Name, kKeyParenLeft, "", false, true, true},
    {KeyFilter::Name, kKeyParenRight, "", false, true, true},
    {KeyFilter::Name, kKeyBackslash, "", false, true, true},
};

TEST(KeyDecision, FiltersSwallowAndMarkByKeySet)
{
    for (const KeyCase& c : kKeyCases) {
        const KeyDecision d = DecideKey(c.filter, c.keyval, c.text, c.minusAllowed);
        EXPECT_EQ(d.swallow, c.swallow) << static_cast<int>(c.filter) << " key 0x" << std::hex
                                        << c.keyval << " text '" << c.text << "'";
        EXPECT_EQ(d.mark, c.mark) << static_cast<int>(c.filter) << " key 0x" << std::hex << c.keyval
                                  << " text '" << c.text << "'";
    }
}

TEST(KeyDecision, EachFieldUsesItsOwnFilterAndMinusRule)
{
    FieldContext gaps;
    gaps.paperTypePosition = 0;
    FieldContext mark;
    mark.paperTypePosition = 1;

    // A minus is swallowed in the mark height, let through in the feed offset.
    EXPECT_TRUE(DecideFieldKey(Field::MarkHeight, kKeyMinus, "", gaps).swallow);
    EXPECT_FALSE(DecideFieldKey(Field::FeedOffset, kKeyMinus, "", gaps).swallow);
    EXPECT_FALSE(DecideFieldKey(Field::StockVerticalOffset, kKeyMinus, "", mark).swallow);
    // The mark offset takes a minus only on gaps.
    EXPECT_FALSE(DecideFieldKey(Field::MarkOffset, kKeyMinus, "", gaps).swallow);
    EXPECT_TRUE(DecideFieldKey(Field::MarkOffset, kKeyMinus, "", mark).swallow);
    // Escape reaches the interval, not the feed offset.
    EXPECT_FALSE(DecideFieldKey(Field::Interval, kKeyEscape, "", gaps).swallow);
    EXPECT_TRUE(DecideFieldKey(Field::FeedOffset, kKeyEscape, "", gaps).swallow);
    // The stock editor's size fields take no minus; its name field marks all.
    EXPECT_TRUE(DecideFieldKey(Field::LinerLeft, kKeyMinus, "", gaps).swallow);
    EXPECT_TRUE(DecideFieldKey(Field::StockName, kKeyColon, "", gaps).mark);
}

TEST(FieldRules, OneRuleForEveryFieldWithItsEntryAndData)
{
    const struct {
        Field field;
        int widget;
        int32_t changeId;
        const char* unitKey;
    } expected[] = {
        {Field::MarkHeight, 37, 103, "markheightunit"},
        {Field::MarkOffset, 40, 104, "markoffsetunit"},
        {Field::FeedOffset, 51, 108, "feedoffsetunit"},
        {Field::StockVerticalOffset, 55, 109, "veroffsetunit"},
        {Field::AdjustHorizontal, 71, 301, "adjhoroffsetunit"},
        {Field::AdjustVertical, 74, 302, "adjveroffsetunit"},
        {Field::Interval, 49, 107, nullptr},
        {Field::StockName, -1, 501, nullptr},
        {Field::StockWidth, -1, 502, nullptr},
        {Field::StockLength, -1, 503, nullptr},
        {Field::LinerLeft, -1, 504, nullptr},
        {Field::LinerRight, -1, 505, nullptr},
    };
    for (const auto& e : expected) {
        const FieldRule* rule = GetFieldRule(e.field);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->field, e.field);
        EXPECT_EQ(rule->widget, e.widget);
        EXPECT_EQ(rule->changeId, e.changeId);
        // A page field's change entry is its option's.
        if (rule->widget >= 0) {
            EXPECT_EQ(ToRaw(rule->option), e.changeId);
        } else {
            EXPECT_EQ(rule->option, OPT_NONE);
        }
        if (e.unitKey == nullptr)
            EXPECT_EQ(rule->unitKey, nullptr);
        else
            EXPECT_STREQ(rule->unitKey, e.unitKey);
    }
}

struct NormaliseCase {
    const char* text;
    bool minusAllowed;
    bool pointAllowed;
    const char* result;
};

const NormaliseCase kNormaliseCases[] = {
    {"1.2.3", true, true, "1.23"},    {"5-", true, true, "-5"},    {"5-", false, true, "5"},
    {"--3", true, true, "-3"},        {"--3", false, true, "3"},   {"-1-2", true, true, "-12"},
    {"nan", true, true, ""},          {"inf", true, true, ""},     {"-inf", true, true, "-"},
    {"1e9", true, true, "19"},        {"12,5", true, true, "125"}, {" 0.50 ", true, true, "0.50"},
    {"12.5", true, false, "125"},     {"", true, true, ""},        {"0.25", false, true, "0.25"},
    {"\xEF\xBC\x91", true, true, ""}, // a full-width digit is not a digit here
};

TEST(Normaliser, KeepsDigitsOnePointAndALeadingMinus)
{
    for (const NormaliseCase& c : kNormaliseCases) {
        EXPECT_EQ(NormaliseFieldText(c.text, c.minusAllowed, c.pointAllowed), c.result)
            << '"' << c.text << '"';
        // A second pass changes nothing, so "changed" settles after one rewrite.
        EXPECT_EQ(NormaliseFieldText(c.result, c.minusAllowed, c.pointAllowed), c.result);
    }
}

TEST(Normaliser, FollowsTheFieldsRules)
{
    FieldContext gaps;
    FieldContext mark;
    mark.paperTypePosition = 1;
    EXPECT_EQ(NormaliseField(Field::Interval, "1.5", gaps), "15");
    EXPECT_EQ(NormaliseField(Field::StockWidth, "-2,5in", gaps), "25");
    // The name field is not a number field.
    EXPECT_EQ(NormaliseField(Field::StockName, "Box 1.2.3", gaps), "Box 1.2.3");
}

// A field checked on leaving only moves a minus to the front, whatever the
// paper type: the check clamps, and a dropped minus would turn -7.2 into a
// positive value that passes it.
TEST(Normaliser, MovesAMinusToTheFrontOfEveryCheckedField)
{
    const struct {
        Field field;
        int paperType;
        const char* text;
        const char* result;
    } cases[] = {
        {Field::FeedOffset, 0, "0.5-", "-0.5"},
        {Field::StockVerticalOffset, 2, "-1.00", "-1.00"},
        {Field::MarkOffset, 0, "-0.5", "-0.5"},
        {Field::MarkOffset, 1, "-0.5", "-0.5"},
        {Field::MarkOffset, 2, "-0.10", "-0.10"},
        {Field::MarkOffset, 2, "0.1-0", "-0.10"},
        {Field::MarkOffset, -1, "--0.10", "-0.10"},
        {Field::MarkHeight, 0, "-0.5", "-0.5"},
        {Field::AdjustHorizontal, 2, "0.-25", "-0.25"},
        {Field::AdjustVertical, 1, "1-", "-1"},
        // Fields without a check on leaving keep their own rule.
        {Field::Interval, 0, "-5", "5"},
        {Field::StockWidth, 0, "-2", "2"},
    };
    for (const auto& c : cases) {
        FieldContext context;
        context.paperTypePosition = c.paperType;
        EXPECT_EQ(NormaliseField(c.field, c.text, context), c.result)
            << static_cast<int>(c.field) << " on paper type " << c.paperType << " '" << c.text
            << "'";
    }
}

// Whatever is pasted, the normalised text holds digits, at most one point
// and at most a leading minus, reads as a finite number and stays as it is.
TEST(Normaliser, AnyPastedTextComesOutAsANumberText)
{
    const std::string pool = "0123456789..--,eE+ xnaif\x80\xC3\xA9\xE4\xB8\xAD\t";
    uint32_t state = 12345;
    const auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const size_t length = next() % 24;
        for (size_t i = 0; i < length; ++i)
            text += pool[next() % pool.size()];
        for (const bool minus : {false, true}) {
            const std::string result = NormaliseFieldText(text, minus, true);
            EXPECT_EQ(NormaliseFieldText(result, minus, true), result);
            EXPECT_LE(std::count(result.begin(), result.end(), '.'), 1);
            EXPECT_EQ(result.find('-', 1), std::string::npos);
            if (!minus) {
                EXPECT_EQ(result.find('-'), std::string::npos);
            }
            EXPECT_EQ(result.find_first_not_of("0123456789.-"), std::string::npos) << result;
        }
    }
}

struct LeaveCase {
    Field field;
    const char* text;
    int unit;
    float stockWidthPoints;
    float stockLengthPoints;
    int paperTypePosition;
    bool inside;
    const char* corrected;
};

const LeaveCase kLeaveCases[] = {
    {Field::MarkHeight, "30", 1, 0, 0, 0, false, "25.40"},
    {Field::MarkHeight, "2", 0, 0, 0, 0, false, "1.00"},
    {Field::MarkHeight, "0.5", 0, 0, 0, 0, true, ""},
    {Field::MarkHeight, "", 0, 0, 0, 0, true, ""}, // 0 is inside: the field stays empty
    {Field::MarkHeight, "25.4", 1, 0, 0, 0, true, ""},
    {Field::FeedOffset, "-0.5", 0, 0, 0, 0, true, ""},
    {Field::FeedOffset, "-2", 0, 0, 0, 0, false, "-1.00"},
    {Field::StockVerticalOffset, "-30", 1, 0, 0, 0, false, "-25.40"},
    {Field::AdjustHorizontal, "5", 0, 288, 432, 0, false, "4.00"},
    {Field::AdjustVertical, "7", 0, 288, 432, 0, false, "6.00"},
    {Field::AdjustVertical, "200", 1, 288, 432, 0, false, "152.40"},
    // Before a stock of known size is selected the stock-bound offsets are 0.
    {Field::AdjustHorizontal, "1", 0, 0, 0, 0, false, "0.00"},
    {Field::MarkOffset, "0.5", 0, 0, 0, 0, false, "0.00"},
    // The mark offset goes down to minus the stock length on gaps only.
    {Field::MarkOffset, "-7", 0, 288, 432, 0, false, "-6.00"},
    {Field::MarkOffset, "-3", 0, 288, 432, 0, true, ""},
    {Field::MarkOffset, "-3", 0, 288, 432, 1, false, "0.00"},
    {Field::MarkOffset, "7", 0, 288, 432, 2, false, "6.00"},
    // Fields without a range check keep their text.
    {Field::Interval, "99999", 0, 0, 0, 0, true, ""},
    {Field::StockWidth, "99", 0, 0, 0, 0, true, ""},
};

TEST(RangeCheck, ClampsOnLeavingAndRewritesWithTwoDecimals)
{
    for (const LeaveCase& c : kLeaveCases) {
        FieldContext context;
        context.stockWidthPoints = c.stockWidthPoints;
        context.stockLengthPoints = c.stockLengthPoints;
        context.paperTypePosition = c.paperTypePosition;
        const RangeCheck check = CheckFieldOnLeave(c.field, c.text, c.unit, context);
        EXPECT_EQ(check.inside, c.inside) << static_cast<int>(c.field) << " '" << c.text << "'";
        EXPECT_EQ(check.text, c.corrected) << static_cast<int>(c.field) << " '" << c.text << "'";
    }
}

TEST(RangeCheck, TestsTheUpperLimitFirst)
{
    // With the limits crossed, a value above both takes the upper one, a
    // value below both the lower one.
    EXPECT_EQ(CheckValidText("5", 2.0f, 1.0f, 0).text, "1.00");
    EXPECT_EQ(CheckValidText("0", 2.0f, 1.0f, 0).text, "2.00");
    // Junk reads as 0 and is clamped as 0.
    EXPECT_EQ(CheckValidText("abc", 0.5f, 1.0f, 0).text, "0.50");
    EXPECT_TRUE(CheckValidText("nan", -1.0f, 1.0f, 0).inside);
    // Any unit but 1 is inches.
    EXPECT_EQ(CheckValidText("2", 0.0f, 1.0f, 2).text, "1.00");
}

TEST(ReadBack, AnUntouchedLengthKeepsItsStoredValue)
{
    const struct {
        const char* text;
        int unit;
        float stored;
        float saved;
    } cases[] = {
        // Shown as read: the stored value, not the display grid.
        {"0.01", 0, 1.0f, 1.0f},
        {"0.01", 0, 0.36f, 0.36f},
        {"-0.10", 0, -7.2f, -7.2f},
        {"0.35", 1, 1.0f, 1.0f},
        {"-25.40", 1, -72.0f, -72.0f},
        // Edited: converted as typed.
        {"0.02", 0, 1.0f, 1.44f},
        {"-0.2", 0, -7.2f, -14.4f},
        {"2", 0, 72.0f, 144.0f},
        {"", 0, 1.0f, 0.0f},
        {"1", 1, 1.0f, 2.83465f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ReadBackLength(c.text, c.unit, c.stored), c.saved, 2e-5)
            << '"' << c.text << "\" over " << c.stored;
}

// Stored values outside the range their field shows are brought into it
// once, when the printer loads; values inside are not touched.
TEST(RangeOnLoad, BringsStoredValuesIntoTheirFieldsRange)
{
    const struct {
        OptionId id;
        float stored;
        float stockWidth;
        float stockLength;
        float kept;
    } lengths[] = {
        {OPT_MarkOffset, -7.2f, 288, 432, -7.2f}, // on any paper type
        {OPT_MarkOffset, -500.0f, 288, 432, -432.0f},
        {OPT_MarkOffset, 1e9f, 288, 432, 432.0f},
        {OPT_MarkOffset, 7.2f, 0, 0, 0.0f}, // no stock of known size yet
        {OPT_MarkHeight, 100.0f, 288, 432, 72.0f},
        {OPT_MarkHeight, 8.64f, 288, 432, 8.64f},
        {OPT_FeedOffset, -1e6f, 288, 432, -72.0f},
        {OPT_VerticalOffset, 1.0f, 288, 432, 1.0f},
        {OPT_AdjustHorizontal, 0.36f, 288, 432, 0.36f},
        {OPT_AdjustHorizontal, 1e30f, 288, 432, 288.0f},
        {OPT_AdjustVertical, -3.0f, 288, 432, 0.0f},
    };
    for (const auto& c : lengths) {
        for (const int paperType : {0, 1, 2}) {
            DEVMODE dm = {};
            const OptionType* option = FindOption(c.id);
            ASSERT_NE(option, nullptr);
            *OptionFloat(&dm, *option) = c.stored;
            FieldContext context;
            context.stockWidthPoints = c.stockWidth;
            context.stockLengthPoints = c.stockLength;
            context.paperTypePosition = paperType;
            KeepStoredValueInRange(&dm, c.id, context);
            EXPECT_FLOAT_EQ(*OptionFloat(&dm, *option), c.kept)
                << option->name << " " << c.stored << " on paper type " << paperType;
        }
    }
    const struct {
        uint16_t stored;
        uint16_t kept;
    } intervals[] = {{0, 1}, {1, 1}, {7, 7}, {65535, 65535}};
    for (const auto& c : intervals) {
        DEVMODE dm = {};
        dm.dmCutInterval = c.stored;
        dm.dmDarkness = 0;
        KeepStoredValueInRange(&dm, OPT_Interval, {});
        EXPECT_EQ(dm.dmCutInterval, c.kept) << c.stored;
        // Options without a ranged field are left alone.
        KeepStoredValueInRange(&dm, OPT_Darkness, {});
        EXPECT_EQ(dm.dmDarkness, 0);
    }
}

TEST(Interval, IsAnIntegerFrom1To65535)
{
    const struct {
        double value;
        uint16_t interval;
    } cases[] = {
        {1.0, 1},
        {0.0, 1},
        {-5.0, 1},
        {65535.0, 65535},
        {65536.0, 65535},
        {1e12, 65535},
        {2.4, 2},
        {2.5, 3},
        {300.0, 300},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntervalFromValue(c.value), c.interval) << c.value;
}

TEST(Darkness, SavesTheNearestChoice)
{
    const std::vector<std::string> even = {"0", "2", "4", "6", "8", "10", "12", "14"};
    EXPECT_EQ(NearestChoicePosition(4.0, even), 2);
    EXPECT_EQ(NearestChoicePosition(5.0, even), 2); // a tie takes the earlier choice
    EXPECT_EQ(NearestChoicePosition(5.4, even), 3);
    EXPECT_EQ(NearestChoicePosition(20.0, even), 7);
    EXPECT_EQ(NearestChoicePosition(-3.0, even), 0);
    EXPECT_EQ(NearestChoicePosition(7.0, {"Low", "5", "9"}), 1);
    EXPECT_EQ(NearestChoicePosition(7.0, {"Low", "High"}), -1);
    EXPECT_EQ(NearestChoicePosition(7.0, {}), -1);
}

} // namespace
