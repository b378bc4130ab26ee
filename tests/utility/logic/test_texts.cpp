// The text catalogue: three parallel tables, the choice of table, the unit
// rows, the look-up, and where each row is shown.
#include "texts.h"
#include "widgettable.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The three language tables in one array, so the per-text checks below run over each table in
// turn; every table is indexed from 0 to widget_num - 1.
const WidgetText* const kTables[] = {wiget_string_en, wiget_string_cn, wiget_string_tw};

// Row i must mean the same thing in every table, so identifier and unit flag are compared against
// the English row. The set catches an identifier used by two rows, because insert reports false in
// its second member on a repeat.
TEST(TextCatalogue, TablesHaveTheSameRowsInTheSameOrder)
{
    std::set<int32_t> seen;
    for (int i = 0; i < widget_num; ++i) {
        EXPECT_EQ(wiget_string_cn[i].id, wiget_string_en[i].id) << "row " << i;
        EXPECT_EQ(wiget_string_tw[i].id, wiget_string_en[i].id) << "row " << i;
        EXPECT_EQ(wiget_string_cn[i].unitFlag, wiget_string_en[i].unitFlag) << "row " << i;
        EXPECT_EQ(wiget_string_tw[i].unitFlag, wiget_string_en[i].unitFlag) << "row " << i;
        EXPECT_TRUE(seen.insert(wiget_string_en[i].id).second)
            << "identifier " << wiget_string_en[i].id << " twice";
    }
}

// ASSERT_NE stops the test at the first null text, because strlen and g_utf8_validate would
// otherwise read through it. The bound is in bytes, as strlen counts them, and the length -1 makes
// g_utf8_validate stop at the terminating NUL.
TEST(TextCatalogue, EveryTextIsValidUtf8OfAtMost127Bytes)
{
    for (const WidgetText* table : kTables) {
        for (int i = 0; i < widget_num; ++i) {
            const char* text = table[i].text;
            ASSERT_NE(text, nullptr);
            EXPECT_LE(std::strlen(text), 127u) << table[i].id;
            EXPECT_TRUE(g_utf8_validate(text, -1, nullptr)) << table[i].id;
        }
    }
}

// The expected identifiers are closed ranges plus a list of single values: 1..15 gives 15
// identifiers and 50..68 gives 19. Comparing whole sets fails on a missing row and on an extra one
// alike.
TEST(TextCatalogue, GroupsOfIdentifiersCoverEveryPage)
{
    const std::set<int32_t> expected = [] {
        std::set<int32_t> ids;
        for (int i = 1; i <= 15; ++i)
            ids.insert(i);
        for (int i = 50; i <= 68; ++i)
            ids.insert(i);
        for (int i = 101; i <= 107; ++i)
            ids.insert(i);
        for (int i = 151; i <= 156; ++i)
            ids.insert(i);
        for (int i = 201; i <= 210; ++i)
            ids.insert(i);
        for (int id : {231, 250, 251, 301, 302, 303, 401})
            ids.insert(id);
        return ids;
    }();
    std::set<int32_t> ids;
    for (int i = 0; i < widget_num; ++i)
        ids.insert(wiget_string_en[i].id);
    EXPECT_EQ(ids, expected);
}

// The cases fix the mapping: the zh_CN and zh_TW forms, in either letter case and with or without
// a codeset suffix, pick their own tables. Every other language, the empty string and null fall
// back to English, and zh_HK does not go to the traditional table.
TEST(TextCatalogue, ChoiceOfTable)
{
    struct Case {
        const char* lang;
        const WidgetText* table;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", wiget_string_cn}, {"zh_cn", wiget_string_cn},
        {"zh_tw", wiget_string_tw},       {"zh_TW.UTF-8", wiget_string_tw},
        {"en_US", wiget_string_en},       {"en", wiget_string_en},
        {"de_DE", wiget_string_en},       {"", wiget_string_en},
        {"fr_FR.UTF-8", wiget_string_en}, {"zh_HK", wiget_string_en},
        {nullptr, wiget_string_en},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseTextTable(c.lang), c.table) << (c.lang ? c.lang : "(null)");
}

TEST(TextCatalogue, LookUpGivesTheRowTextAndUnitWords)
{
    char buffer[TEXT_BUFFER_SIZE];
    struct Case {
        const WidgetText* table;
        int32_t id;
        int unit;
        const char* text;
    };
    const Case cases[] = {
        {wiget_string_en, 1, 0, "Page SetUp"},
        {wiget_string_cn, 1, 0, "页面设置"},
        {wiget_string_tw, 1, 0, "頁面設定"},
        {wiget_string_en, 54, 1, "Mark _Height"},
        {wiget_string_tw, 231, 0, "刷新"},
        {wiget_string_cn, 231, 0, "刷新"},
        {wiget_string_en, 204, 0,
         "The function character is used to insert control chararcters in both user "
         "commands\n and bar code fonts."},
    };
    // On ordinary rows the unit argument does not change the text: unit 0 on row 1 and unit 1 on
    // row 54 both give the row's own text. Row 204 shows that an embedded newline is kept.
    for (const Case& c : cases) {
        ASSERT_EQ(corvan_load_widget_title(c.table, c.id, buffer, c.unit), 1) << c.id;
        EXPECT_STREQ(buffer, c.text);
    }
    for (const WidgetText* table : kTables) {
        // Every row in g_unitRows gives a unit word in place of its text, whatever the table: unit
        // 1 gives "mm", and both 0 and 2 give "in".
        for (int32_t id : g_unitRows) {
            for (int unit : {0, 1, 2}) {
                ASSERT_EQ(corvan_load_widget_title(table, id, buffer, unit), 1);
                EXPECT_STREQ(buffer, unit == 1 ? "mm" : "in") << id << " unit " << unit;
            }
        }
    }
    // An unknown identifier must return 0 without writing to the buffer, which the sentinel text
    // proves.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(corvan_load_widget_title(wiget_string_en, 999, buffer, 0), 0);
    EXPECT_STREQ(buffer, "untouched");
}

TEST(TextCatalogue, AboutTextStartsWithTheVersionSentence)
{
    char buffer[TEXT_BUFFER_SIZE];
    const std::pair<const WidgetText*, const char*> cases[] = {
        {wiget_string_en, "The version of SkerryUi is 0.1.1.\n\n"},
        {wiget_string_cn, "打印机选项设置工具的版本是 0.1.1。\n\n"},
        {wiget_string_tw, "印表機選項設置工具的版本是 0.1.1。\n\n"},
    };
    for (const auto& c : cases) {
        // rfind from position 0 can only match at the very start, so a result of 0 means the about
        // text begins with the version sentence; whatever follows it is not checked.
        ASSERT_EQ(corvan_load_widget_title(c.first, 251, buffer, 0), 1);
        EXPECT_EQ(std::string(buffer).rfind(c.second, 0), 0u) << buffer;
    }
}

TEST(TextCatalogue, EveryRowHasAPlacementAndMnemonicLabelsNameTheirField)
{
    for (int i = 0; i < widget_num; ++i) {
        // Every English row needs a placement whose field lies in [0, WIDGET_FIELD_NUM). Rows
        // drawn as mnemonic labels, by the label writer or by the paper type row, must contain an
        // underscore and name a target of at least 0.
        const TextPlacement* placement = FindTextPlacement(wiget_string_en[i].id);
        ASSERT_NE(placement, nullptr) << wiget_string_en[i].id;
        EXPECT_GE(placement->field, 0);
        EXPECT_LT(placement->field, WIDGET_FIELD_NUM);
        if (placement->writer == TextWriter::AccelLabel ||
            placement->writer == TextWriter::PaperTypeRow) {
            EXPECT_NE(std::strchr(wiget_string_en[i].text, '_'), nullptr) << placement->id;
            EXPECT_GE(placement->target, 0) << placement->id;
        }
    }
    // The paper type logic writes these, the language refresh does not.
    for (int32_t id : {54, 55, 63, 64})
        EXPECT_EQ(FindTextPlacement(id)->writer, TextWriter::PaperTypeRow) << id;
}

TEST(TextCatalogue, StripMnemonicGivesTheCaptionAScreenReaderReads)
{
    char out[TEXT_BUFFER_SIZE];
    const std::pair<const char*, const char*> cases[] = {
        {"Mark _Height", "Mark Height"},
        {"名称(_N)", "名称(N)"},
        {"Nega_tive", "Negative"},
        {"a__b", "a_b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // A single underscore is dropped, a doubled one leaves one underscore, and an empty input
        // gives an empty output.
        StripMnemonic(c.first, out, sizeof out);
        EXPECT_STREQ(out, c.second);
    }
    char tiny[4];
    // A 4-byte buffer holds three bytes and the NUL, so the caption is cut to "Mar" rather than
    // overrunning.
    StripMnemonic("Mark _Height", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Mar");
}

} // namespace
