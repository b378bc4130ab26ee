// The stock editor's rules: limits, opening values, the corrections on
// leaving a size field, the stock name on its way to the PPD, and the page's
// state after a change.

#include "numtext.h"
#include "stockedit.h"
#include "stockrules.h"
#include "utf8text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

StockInfo Record(float width, float length, float linerLeft, float linerRight)
{
    StockInfo record;
    std::memset(&record, 0, sizeof record);
    record.width = width;
    record.length = length;
    record.linerleft = linerLeft;
    record.linerright = linerRight;
    return record;
}

StockLimits Limits(float widthMin, float widthMax, float lengthMin, float lengthMax, float paper)
{
    StockLimits limits;
    limits.widthMin = widthMin;
    limits.widthMax = widthMax;
    limits.lengthMin = lengthMin;
    limits.lengthMax = lengthMax;
    limits.paperMax = paper;
    return limits;
}

std::string Shown(float value)
{
    return FormatFixed(value, 2);
}

TEST(StockLimits, ComeFromThePpdsPointsInTheDisplayUnit)
{
    // The driver's PPDs: custom sizes 36 x 18 to 294.5 x 2880 points, paper 294.5.
    const StockLimits inches = MakeStockLimits(294.5f, 2880.0f, 36.0f, 18.0f, 294.5f, 0);
    EXPECT_EQ(Shown(inches.widthMin), "0.50");
    EXPECT_EQ(Shown(inches.widthMax), "4.09");
    EXPECT_EQ(Shown(inches.lengthMin), "0.25");
    EXPECT_EQ(Shown(inches.lengthMax), "40.00");
    EXPECT_EQ(Shown(inches.paperMax), "4.09");
    EXPECT_EQ(inches.paperMaxPoints, 294.5f);

    const StockLimits mm = MakeStockLimits(294.5f, 2880.0f, 36.0f, 18.0f, 294.5f, 1);
    EXPECT_EQ(Shown(mm.widthMin), "12.70");
    EXPECT_EQ(Shown(mm.widthMax), "103.89");
    EXPECT_EQ(Shown(mm.lengthMax), "1016.00");

    // Junk from a broken PPD counts as no limit.
    const StockLimits junk =
        MakeStockLimits(-1.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.0f, -3.0f, 0);
    EXPECT_EQ(junk.widthMax, 0.0f);
    EXPECT_EQ(junk.lengthMax, 0.0f);
    EXPECT_EQ(junk.widthMin, 0.0f);
    EXPECT_EQ(junk.paperMax, 0.0f);
}

TEST(StockValues, ANewStockOpensAtTheSmallestSizeWithoutLiners)
{
    const StockLimits limits = Limits(0.5f, 4.09f, 0.25f, 40.0f, 4.09f);
    const StockInfo previous = Record(3.0f, 2.0f, 0.2f, 0.1f);
    const StockValues fresh = InitialStockValues(STOCK_MODE_NEW, limits, previous);
    EXPECT_EQ(fresh.width, 0.5f);
    EXPECT_EQ(fresh.length, 0.25f);
    EXPECT_EQ(fresh.linerLeft, 0.0f);
    EXPECT_EQ(fresh.linerRight, 0.0f);

    const StockValues edited = InitialStockValues(STOCK_MODE_EDIT, limits, previous);
    EXPECT_EQ(edited.width, 3.0f);
    EXPECT_EQ(edited.length, 2.0f);
    EXPECT_EQ(edited.linerLeft, 0.2f);
    EXPECT_EQ(edited.linerRight, 0.1f);
}

struct RuleCase {
    StockField field;
    const char* text;
    StockValues before;
    StockLimits limits;
    StockValues after;
    unsigned changed;
};

constexpr unsigned W = STOCK_VALUE_WIDTH;
constexpr unsigned H = STOCK_VALUE_LENGTH;
constexpr unsigned L = STOCK_VALUE_LINER_LEFT;
constexpr unsigned R = STOCK_VALUE_LINER_RIGHT;

void ExpectRule(const RuleCase& c, int line)
{
    StockValues values = c.before;
    const unsigned changed = CheckStockField(c.field, c.text, values, c.limits);
    SCOPED_TRACE(testing::Message() << "case at line " << line << ", text " << c.text);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(Shown(values.width), Shown(c.after.width));
    EXPECT_EQ(Shown(values.length), Shown(c.after.length));
    EXPECT_EQ(Shown(values.linerLeft), Shown(c.after.linerLeft));
    EXPECT_EQ(Shown(values.linerRight), Shown(c.after.linerRight));
}

TEST(StockFieldRules, CorrectOnLeavingAField)
{
    const StockLimits printer = Limits(1.0f, 4.09f, 0.5f, 10.0f, 4.65f);
    const StockLimits noPaperLimit = Limits(1.0f, 4.09f, 0.5f, 10.0f, 0.0f);
    const StockLimits noLimits = Limits(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const StockLimits wideLabels = Limits(1.0f, 6.0f, 0.5f, 10.0f, 4.65f);
    const struct {
        int line;
        RuleCase c;
    } cases[] = {
        // Wider than the largest label: the largest, and no liners.
        {__LINE__,
         {StockField::Width, "5", {0, 2, 0.3f, 0.2f}, printer, {4.09f, 2, 0, 0}, W | L | R}},
        {__LINE__, {StockField::Width, "5", {0, 2, 0, 0}, printer, {4.09f, 2, 0, 0}, W}},
        // Narrower than the smallest: the smallest; liners go only when too wide.
        {__LINE__, {StockField::Width, "0.5", {0, 2, 0.3f, 0}, printer, {1, 2, 0.3f, 0}, W}},
        {__LINE__, {StockField::Width, "0.5", {0, 2, 3, 1}, printer, {1, 2, 0, 0}, W | L | R}},
        // Inside the range but too wide with its liners: the largest, no liners.
        {__LINE__,
         {StockField::Width, "4", {0, 2, 0.5f, 0.3f}, printer, {4.09f, 2, 0, 0}, W | L | R}},
        {__LINE__, {StockField::Width, "2", {0, 2, 0.5f, 0.3f}, printer, {2, 2, 0.5f, 0.3f}, 0}},
        // No MaxPaperWidth: nothing is too wide.
        {__LINE__, {StockField::Width, "4", {0, 2, 1, 1}, noPaperLimit, {4, 2, 1, 1}, 0}},
        {__LINE__, {StockField::Width, "100", {0, 2, 0, 0}, noLimits, {100, 2, 0, 0}, 0}},
        // A largest label wider than the paper never leaves a too-wide stock.
        {__LINE__, {StockField::Width, "5", {0, 2, 0, 0}, wideLabels, {4.65f, 2, 0, 0}, W}},
        // A value typed below 0 (pasted) is 0, then the rule applies.
        {__LINE__, {StockField::Width, "-3", {2, 2, 0, 0}, printer, {1, 2, 0, 0}, W}},
        {__LINE__, {StockField::Width, "nan", {2, 2, 0, 0}, printer, {1, 2, 0, 0}, W}},
        // The length: below the smallest, above the largest, or as typed.
        {__LINE__, {StockField::Length, "0.1", {2, 0, 0, 0}, printer, {2, 0.5f, 0, 0}, H}},
        {__LINE__, {StockField::Length, "12", {2, 0, 0, 0}, printer, {2, 10, 0, 0}, H}},
        {__LINE__, {StockField::Length, "3.333", {2, 0, 0, 0}, printer, {2, 3.333f, 0, 0}, 0}},
        {__LINE__, {StockField::Length, "500", {2, 0, 0, 0}, noLimits, {2, 500, 0, 0}, 0}},
        // The liners share the room between the largest label and the paper.
        {__LINE__,
         {StockField::LinerLeft, "0.50", {4.09f, 2, 0, 0.3f}, printer, {4.09f, 2, 0.5f, 0.06f}, R}},
        {__LINE__,
         {StockField::LinerRight,
          "0.50",
          {4.09f, 2, 0.3f, 0},
          printer,
          {4.09f, 2, 0.06f, 0.5f},
          L}},
        {__LINE__,
         {StockField::LinerLeft, "3", {2, 2, 0, 0}, printer, {4.09f, 2, 0.56f, 0}, W | L}},
        {__LINE__, {StockField::LinerLeft, "0.2", {2, 2, 0, 0.3f}, printer, {2, 2, 0.2f, 0.3f}, 0}},
        {__LINE__, {StockField::LinerRight, "9", {2, 2, 0, 0}, noPaperLimit, {2, 2, 0, 9}, 0}},
        {__LINE__, {StockField::LinerRight, "-1", {2, 2, 0, 0.3f}, printer, {2, 2, 0, 0}, R}},
    };
    for (const auto& entry : cases)
        ExpectRule(entry.c, entry.line);
}

TEST(StockValues, SaveInPoints)
{
    StockInfo record = Record(0, 0, 0, 0);
    StockValuesToPoints({3.0f, 2.0f, 0.12f, 0.0f}, 0, &record);
    EXPECT_EQ(record.width, 216.0f);
    EXPECT_EQ(record.length, 144.0f);
    EXPECT_EQ(record.linerleft, 8.64f);
    EXPECT_EQ(record.linerright, 0.0f);
    StockValuesToPoints({25.4f, 50.8f, 3.05f, 0.0f}, 1, &record);
    EXPECT_EQ(record.width, 72.0f);
    EXPECT_EQ(record.length, 144.0f);
    EXPECT_EQ(record.linerleft, 8.64567f);
}

TEST(StockName, TakenFromTheListTextWithoutItsSize)
{
    EXPECT_EQ(StockNameFromListText("Box (3.00 in x 2.00 in)"), "Box");
    EXPECT_EQ(StockNameFromListText("4 x 6  (4.00 in x 6.00 in)"), "4 x 6");
    EXPECT_EQ(StockNameFromListText("Plain"), "Plain");
    EXPECT_EQ(StockNameFromListText("  "), "");

    // Edit after Edit: the name the rewrite labels is the name read back.
    std::string name = "Box";
    for (int edit = 0; edit < 3; ++edit) {
        StockEditArgs args;
        args.name = name;
        args.width = 216.0f;
        args.length = 144.0f;
        const std::string line = FormatStockLine(0, false, "user1", args);
        const size_t slash = line.find('/');
        const std::string label = line.substr(slash + 1, line.find(':') - slash - 1);
        name = StockNameFromListText(label);
    }
    EXPECT_EQ(name, "Box");
}

TEST(StockName, NothingThatBreaksAPpdLine)
{
    const struct {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"Box", "Box"},
        {"a:b(c)d\\e", "abcde"},
        {"two\nlines", "twolines"},
        {"tab\there", "tabhere"},
        {"del\x7F", "del"},
        {"  padded  ", "padded"},
        {"bad\xC3 utf", "bad utf"},
        {"\xE6\xA0\x87\xE7\xAD\xBE", "\xE6\xA0\x87\xE7\xAD\xBE"},
        {"\"quoted\" / ok", "\"quoted\" / ok"},
        {"::", ""},
        // The PPD reader decodes "<" and hex digits into bytes.
        {"q<0A>z", "q0A>z"},
        {"a<41>b", "a41>b"},
        {"<<1B>", "1B>"},
        {"x<y>", "x<y>"},
        {"<", "<"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanStockName(c.raw, 216.0f, 144.0f), c.clean) << c.raw;
}

// The longest label the rewrite makes for `name`, in bytes.
size_t LongestLabel(const std::string& name, float width, float length)
{
    StockEditArgs args;
    args.name = name;
    args.width = width;
    args.length = length;
    size_t longest = 0;
    for (int keyword = 0; keyword < STOCK_KEYWORD_COUNT; ++keyword) {
        for (const bool newStock : {false, true}) {
            const std::string line = FormatStockLine(keyword, newStock, "user1", args);
            const size_t slash = line.find('/');
            longest = std::max(longest, line.find(':', slash) - slash - 1);
        }
    }
    return longest;
}

TEST(StockName, LabelsStayWithin80Bytes)
{
    const std::string fourByte = "\xF0\x9F\x93\xA6"; // U+1F4E6
    std::string longName;
    for (int i = 0; i < 32; ++i)
        longName += fourByte;
    const struct {
        float width;
        float length;
    } sizes[] = {{216.0f, 144.0f}, {294.5f, 2880.0f}, {36.0f, 18.0f}, {0.0f, 0.0f}};
    for (const auto& size : sizes) {
        for (const std::string& raw : {longName, std::string(200, 'n'), "ab" + longName}) {
            const std::string name = CleanStockName(raw, size.width, size.length);
            EXPECT_LE(LongestLabel(name, size.width, size.length), STOCK_LABEL_MAX);
            EXPECT_LE(name.size(), StockNameByteLimit(size.width, size.length));
            // Cut on a character boundary, and using the budget.
            EXPECT_EQ(raw.compare(0, name.size(), name), 0);
            EXPECT_GT(name.size() + 4, StockNameByteLimit(size.width, size.length));
        }
    }
    // 3 x 2 in: " (3.00 in x 2.00 in)" and " (76.2 mm x 50.8 mm)" are 20 bytes.
    EXPECT_EQ(StockNameByteLimit(216.0f, 144.0f), 60u);
    EXPECT_EQ(CleanStockName(longName, 216.0f, 144.0f).size(), 60u);
}

// Random bytes, as a broken paste might bring: the name that comes out is
// well-formed UTF-8 without a character that breaks a PPD line, within its
// budget.
TEST(StockName, AnyInputComesOutSafe)
{
    uint32_t state = 777;
    const auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    const size_t limit = StockNameByteLimit(216.0f, 144.0f);
    for (int round = 0; round < 2000; ++round) {
        std::string raw;
        const size_t length = next() % 120;
        for (size_t i = 0; i < length; ++i)
            raw += static_cast<char>(next() % 256);
        const std::string name = CleanStockName(raw, 216.0f, 144.0f);
        EXPECT_LE(name.size(), limit);
        EXPECT_EQ(CleanStockName(name, 216.0f, 144.0f), name);
        EXPECT_EQ(Utf8Valid(name), name);
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && c != ':' && c != '(' && c != ')' &&
                        c != '\\')
                << static_cast<int>(byte);
        }
        EXPECT_LE(LongestLabel(name, 216.0f, 144.0f), STOCK_LABEL_MAX);
    }
}

TEST(AfterModify, TheChangedStockIsSelectedAndBoundsTheOffsets)
{
    const std::vector<std::string> keywords = {"w288h432", "Custom", "user1", "user2"};
    EXPECT_EQ(StockListPositionAfterModify(keywords, "w288h432", STOCK_MODE_EDIT), 0);
    EXPECT_EQ(StockListPositionAfterModify(keywords, "user1", STOCK_MODE_NEW), 1);
    EXPECT_EQ(StockListPositionAfterModify(keywords, "user2", STOCK_MODE_EDIT), 2);
    EXPECT_EQ(StockListPositionAfterModify(keywords, "user9", STOCK_MODE_NEW), 0);
    EXPECT_EQ(StockListPositionAfterModify(keywords, "user2", STOCK_MODE_DELETE), 0);
    EXPECT_EQ(StockListPositionAfterModify({}, "user1", STOCK_MODE_NEW), 0);

    const StockInfo changed = Record(216.0f, 144.0f, 0, 0);
    const StockInfo first = Record(288.0f, 432.0f, 0, 0);
    const StockBounds made = StockBoundsAfterModify(STOCK_MODE_NEW, changed, &first);
    EXPECT_EQ(made.widthPoints, 216.0f);
    EXPECT_EQ(made.lengthPoints, 144.0f);
    // After a deletion the bounds follow the newly selected stock.
    const StockBounds deleted = StockBoundsAfterModify(STOCK_MODE_DELETE, changed, &first);
    EXPECT_EQ(deleted.widthPoints, 288.0f);
    EXPECT_EQ(deleted.lengthPoints, 432.0f);
    const StockBounds unknown = StockBoundsAfterModify(STOCK_MODE_DELETE, changed, nullptr);
    EXPECT_EQ(unknown.widthPoints, 0.0f);
    EXPECT_EQ(unknown.lengthPoints, 0.0f);
}

// A text from a PPD or the scheduler, made fit for a widget: every stray
// byte one replacement mark, every well-formed character kept.
TEST(Utf8Text, StrayBytesBecomeReplacementMarks)
{
    const std::string mark = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"4 x 6", "4 x 6"},
        {"\xE6\xA0\x87\xE7\xAD\xBE", "\xE6\xA0\x87\xE7\xAD\xBE"},
        {"Box\xFF", "Box" + mark},
        {"\xC0\xAF", mark + mark},                       // an overlong "/"
        {"\xED\xA0\x80", mark + mark + mark},            // a surrogate
        {"\xF4\x90\x80\x80", mark + mark + mark + mark}, // beyond U+10FFFF
        {"\xE6\xA0", mark + mark},                       // cut short
        {"a\x80"
         "b",
         "a" + mark + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Shown(c.text), c.shown) << c.text;
        EXPECT_EQ(Utf8Valid(Utf8Shown(c.text)), Utf8Shown(c.text));
    }
}

} // namespace
