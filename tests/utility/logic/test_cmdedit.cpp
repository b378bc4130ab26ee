// The command editor's text rules: rows and their DEVMODE fields, the byte
// limit with cuts on character boundaries, the Insert menu and the function
// character list.

#include "cmdedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<DEVMODE> EmptyDevmode()
{
    auto dm = std::make_unique<DEVMODE>();
    std::memset(dm.get(), 0, sizeof(DEVMODE));
    return dm;
}

// "中" is three bytes in UTF-8.
const std::string kWide = "\xE4\xB8\xAD";

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(CommandRows, EachRowKeepsItsOwnCommand)
{
    auto dm = EmptyDevmode();
    const char* texts[COMMAND_ROW_COUNT] = {"~<ESC>A1", "start label", "end label", ""};
    for (int row = 0; row < COMMAND_ROW_COUNT; ++row)
        EXPECT_EQ(StoreCommandText(*dm, row, texts[row]),
                  static_cast<int>(std::strlen(texts[row])));
    for (int row = 0; row < COMMAND_ROW_COUNT; ++row)
        EXPECT_EQ(ShownCommandText(*dm, row), texts[row]) << row;

    EXPECT_STREQ(dm->dmOriStartJob, "~<ESC>A1");
    EXPECT_STREQ(dm->dmOriStartLabel, "start label");
    EXPECT_STREQ(dm->dmOriEndLabel, "end label");
    EXPECT_EQ(dm->dmCmdStartJobLength, 8);
    EXPECT_EQ(dm->dmCmdStartLabelLength, 11);
    EXPECT_EQ(dm->dmCmdEndLabelLength, 9);
    EXPECT_EQ(dm->dmCmdEndJobLength, 0); // an empty text is no command

    // Showing reads only; shortening a text leaves no tail of the old one.
    EXPECT_EQ(StoreCommandText(*dm, 1, "s"), 1);
    EXPECT_EQ(ShownCommandText(*dm, 1), "s");
    EXPECT_EQ(dm->dmOriStartLabel[2], '\0');
    EXPECT_EQ(ShownCommandText(*dm, 0), "~<ESC>A1");

    EXPECT_EQ(StoreCommandText(*dm, 4, "x"), -1);
    EXPECT_EQ(StoreCommandText(*dm, -1, "x"), -1);
    EXPECT_EQ(ShownCommandText(*dm, 4), "");
}

TEST(CommandRows, TitlesAndOptionsInListOrder)
{
    const struct {
        OptionId option;
        int32_t titleId;
        const char* title;
    } expected[COMMAND_ROW_COUNT] = {
        {OPT_StartJob, 206, "Start of Job"},
        {OPT_StartLabel, 207, "Start of Label"},
        {OPT_EndLabel, 208, "End of Label"},
        {OPT_EndJob, 209, "End of Job"},
    };
    for (int row = 0; row < COMMAND_ROW_COUNT; ++row) {
        EXPECT_EQ(g_commandRows[row].command, expected[row].option);
        EXPECT_EQ(g_commandRows[row].titleId, expected[row].titleId);
        EXPECT_STREQ(g_commandRows[row].title, expected[row].title);
    }
}

TEST(CommandRows, LengthCountsBytesUpTo1023)
{
    auto dm = EmptyDevmode();
    const std::string full(CMD_TEXT_MAX, 'A');
    EXPECT_EQ(StoreCommandText(*dm, 0, full), 1023);
    EXPECT_EQ(dm->dmCmdStartJobLength, 1023);
    EXPECT_EQ(ShownCommandText(*dm, 0), full);
    EXPECT_EQ(dm->dmOriStartJob[1023], '\0');

    // 341 wide characters are 1023 bytes and fit; 342 are cut to 341.
    EXPECT_EQ(StoreCommandText(*dm, 2, Repeat(kWide, 342)), 1023);
    EXPECT_EQ(ShownCommandText(*dm, 2), Repeat(kWide, 341));
    // "A" and 341 wide characters (1024 bytes): the last one does not fit whole.
    EXPECT_EQ(StoreCommandText(*dm, 3, "A" + Repeat(kWide, 341)), 1021);
    EXPECT_EQ(dm->dmCmdEndJobLength, 1021);

    // A buffer that lost its zero byte is read up to the limit, not beyond.
    std::memset(dm->dmOriStartLabel, 'B', sizeof dm->dmOriStartLabel);
    EXPECT_EQ(ShownCommandText(*dm, 1).size(), CMD_TEXT_MAX);
}

struct FitCase {
    std::string insert;
    size_t current;
    size_t accepted;
};

TEST(CommandInsertion, TypedInputBeyondTheLimitIsRefusedAPasteIsCut)
{
    const std::vector<FitCase> cases = {
        {"a", 0, 1},
        {"a", 1022, 1},
        {"a", 1023, 0}, // the 1024th byte
        {kWide, 1020, 3},
        {kWide, 1021, 0}, // a typed wide character that does not fit whole
        {"abc", 1021, 2},
        {Repeat(kWide, 4), 1014, 9},
        {Repeat(kWide, 4), 1015, 6},
        {"a" + kWide, 1022, 1},
        {"x", 5000, 0},
        {"", 1023, 0},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(FitCommandInsertion(c.insert, c.current), c.accepted)
            << c.insert.size() << " bytes onto " << c.current;

    EXPECT_TRUE(MenuInsertFits("~<ESC>", 1017));
    EXPECT_FALSE(MenuInsertFits("~<ESC>", 1018));
}

TEST(InsertMenu, FourGroupsOfEightThenDel)
{
    ASSERT_EQ(CtrlMenuGroupCount, 4);
    const char* labels[] = {"0x00 ~ 0x07", "0x08 ~ 0x0F", "0x10 ~ 0x17", "0x18 ~ 0x1F"};
    for (int group = 0; group < CtrlMenuGroupCount; ++group)
        EXPECT_EQ(CtrlMenuGroupLabel(group), labels[group]);
    EXPECT_EQ(CtrlMenuGroupLabel(4), "");
    EXPECT_EQ(CtrlMenuGroupLabel(-1), "");

    // Every entry lands in exactly one place of the menu.
    std::vector<int> seen(CTRL_CHARACTER_COUNT, 0);
    for (int group = 0; group < CtrlMenuGroupCount; ++group) {
        for (int i = 0; i < CTRL_MENU_GROUP_SIZE; ++i)
            ++seen[static_cast<size_t>(CtrlMenuGroupFirst(group) + i)];
    }
    ++seen[CTRL_MENU_LONE_ENTRY];
    for (int count : seen)
        EXPECT_EQ(count, 1);

    EXPECT_STREQ(g_CtrlCharacter[CtrlMenuGroupFirst(0)].label, "<NUL>\t0x00");
    EXPECT_STREQ(g_CtrlCharacter[CtrlMenuGroupFirst(0) + 7].label, "<BEL>\t0x07");
    EXPECT_STREQ(g_CtrlCharacter[CTRL_MENU_LONE_ENTRY].label, "<DEL>\t0x7F");
}

TEST(InsertMenu, InsertedTextIsTheFunctionCharacterAndTheName)
{
    EXPECT_EQ(CtrlInsertText('~', 27), "~<ESC>");
    EXPECT_EQ(CtrlInsertText('^', 0), "^<NUL>");
    EXPECT_EQ(CtrlInsertText('\\', 32), "\\<DEL>");
    EXPECT_EQ(CtrlInsertText('~', 33), "");
    EXPECT_EQ(CtrlInsertText('~', -1), "");

    // What the menu inserts is what the save turns into the byte.
    auto dm = EmptyDevmode();
    const std::string text = CtrlInsertText('~', 27) + "A1" + CtrlInsertText('~', 13);
    StoreCommandText(*dm, 0, text);
    unsigned char bytes[CMD_TEXT_MAX];
    const std::string shown = ShownCommandText(*dm, 0);
    const int count =
        on_SpecialCtrlChar_ToSave(shown.c_str(), shown.size(), bytes, sizeof bytes, '~');
    ASSERT_EQ(count, 4);
    EXPECT_EQ(bytes[0], 0x1B);
    EXPECT_EQ(bytes[1], 'A');
    EXPECT_EQ(bytes[2], '1');
    EXPECT_EQ(bytes[3], 0x0D);
}

TEST(FunctionCharacters, PositionsFollowTheList)
{
    const char list[] = {' ', '^', '~', '!', '_', '/', '\\'};
    for (int position = 0; position < FUNCTION_CHARACTER_COUNT; ++position) {
        EXPECT_EQ(FunctionCharacterAt(position), list[position]);
        EXPECT_EQ(FunctionCharacterPosition(list[position]), position);
    }
    EXPECT_EQ(FunctionCharacterItemText(0), "");
    EXPECT_EQ(FunctionCharacterItemText(2), "~");
    EXPECT_EQ(FunctionCharacterItemText(6), "\\");
    // Anything else, a zero byte included, shows as "None" and saves a blank.
    EXPECT_EQ(FunctionCharacterPosition('A'), 0);
    EXPECT_EQ(FunctionCharacterPosition('\0'), 0);
    EXPECT_EQ(FunctionCharacterAt(7), ' ');
    EXPECT_EQ(FunctionCharacterAt(-1), ' ');
}

} // namespace
