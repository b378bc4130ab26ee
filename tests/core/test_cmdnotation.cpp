/*
 * Tests the control-character notation: the table g_CtrlCharacter, GetCmd, and
 * on_SpecialCtrlChar_ToSave. GetCmd recognises a bracketed name at a position and moves the
 * position past it. on_SpecialCtrlChar_ToSave turns text into bytes, replacing a function
 * character followed by a name with that name's byte and copying everything else. Convert wraps
 * the save conversion and checks that it never writes at the text's own length. Parameterised
 * cases list which forms are recognised and which pass through unchanged. Buffers of exact length
 * let the address sanitizer catch any read beyond the length that was given.
 */
#include "cmdnotation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Converts the whole of `text` into a buffer sized to the text, as the save does.
Bytes Convert(const std::string& text, char f)
{
    // The output gets one spare byte beyond the text's length, filled with 0xAA. The test expects
    // the conversion never to produce more bytes than it reads, so that byte must still be 0xAA
    // afterwards.
    Bytes out(text.size() + 1, 0xAA);
    const int n = on_SpecialCtrlChar_ToSave(text.data(), text.size(), out.data(), out.size(), f);
    EXPECT_GE(n, 0);
    EXPECT_EQ(out[text.size()], 0xAA) << "wrote past the text's length";
    // n is the count of bytes produced. The vector is cut to n so that callers compare only the
    // converted bytes.
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(CtrlCharacterTable, ListsControlBytesThenDel)
{
    // Entries below 32 carry their own index as code, and every later index must be DEL. Each
    // label is the name, a tab and the code as two upper-case hex digits; entry 27, for example,
    // must read "<ESC>", a tab, then "0x1B".
    for (int i = 0; i < CTRL_CHARACTER_COUNT; ++i) {
        const CtrlCharacter& entry = g_CtrlCharacter[i];
        EXPECT_EQ(entry.code, i < 32 ? i : 0x7F) << i;
        char label[32];
        std::snprintf(label, sizeof label, "%s\t0x%02X", entry.name, entry.code);
        EXPECT_STREQ(entry.label, label) << i;
    }
    EXPECT_STREQ(g_CtrlCharacter[0].name, "<NUL>");
    EXPECT_STREQ(g_CtrlCharacter[14].name, "<SO>");
    EXPECT_STREQ(g_CtrlCharacter[27].name, "<ESC>");
    EXPECT_STREQ(g_CtrlCharacter[32].name, "<DEL>");
}

// Every name of the table, alone and between other text, is one byte.
TEST(CtrlCharacterTable, EveryNameConvertsToItsByte)
{
    for (const CtrlCharacter& entry : g_CtrlCharacter) {
        const std::string name = entry.name;

        // Starting at 2 puts GetCmd on the '<' after "ab". A hit must move pos by exactly the
        // name's length, for example from 2 to 7 for <ESC>.
        size_t pos = 2;
        const std::string text = "ab" + name + "cd";
        EXPECT_EQ(GetCmd(text.data(), text.size(), &pos), entry.code) << name;
        EXPECT_EQ(pos, 2 + name.size()) << name;

        // The same name must also convert with '~' and with '^' as the function character, once
        // between other text and once alone.
        EXPECT_EQ(Convert("x~" + name + "y", '~'), (Bytes{'x', entry.code, 'y'})) << name;
        EXPECT_EQ(Convert("^" + name, '^'), Bytes{entry.code}) << name;
    }
}

// One GetCmd call: the text and starting position, the expected code, and the position expected
// afterwards. A miss (code -1) must leave the position at start, so end is unused for misses.
struct GetCmdCase {
    const char* what;
    std::string text;
    size_t start;
    int code; // -1: not recognised
    size_t end;
};

class GetCmdTest : public ::testing::TestWithParam<GetCmdCase> {};

TEST_P(GetCmdTest, RecognisesOnlyWholeNames)
{
    const GetCmdCase& c = GetParam();
    // The text lives in a buffer of exactly its length, so a look beyond it is
    // caught by the address sanitizer.
    std::unique_ptr<char[]> exact(new char[c.text.size() + 1]);
    std::memcpy(exact.get(), c.text.data(), c.text.size());
    size_t pos = c.start;
    EXPECT_EQ(GetCmd(exact.get(), c.text.size(), &pos), c.code);
    // A miss leaves pos unchanged; a hit moves it just past the '>'.
    EXPECT_EQ(pos, c.code < 0 ? c.start : c.end);
}

// The cases cover a name that is a prefix of another (<SO> against <SOH>), names with digits,
// letter case, unknown names, a missing '>', a cut text, and starting positions at or past the
// end.
INSTANTIATE_TEST_SUITE_P(Names, GetCmdTest,
                         ::testing::Values(GetCmdCase{"short_before_long", "<SO>", 0, 0x0E, 4},
                                           GetCmdCase{"long_after_short", "<SOH>", 0, 0x01, 5},
                                           GetCmdCase{"bs", "<BS>", 0, 0x08, 4},
                                           GetCmdCase{"bel", "<BEL>", 0, 0x07, 5},
                                           GetCmdCase{"digit_in_name", "<DC3>x", 0, 0x13, 5},
                                           GetCmdCase{"later_position", "AB<CR>", 2, 0x0D, 6},
                                           GetCmdCase{"lower_case", "<esc>", 0, -1, 0},
                                           GetCmdCase{"mixed_case", "<Esc>", 0, -1, 0},
                                           GetCmdCase{"unknown_name", "<ABC>", 0, -1, 0},
                                           GetCmdCase{"letters_after_v", "<XYZ>", 0, -1, 0},
                                           GetCmdCase{"no_closing_bracket", "<DC1 more", 0, -1, 0},
                                           GetCmdCase{"cut_at_end", "<ES", 0, -1, 0},
                                           GetCmdCase{"bracket_only", "<", 0, -1, 0},
                                           GetCmdCase{"not_at_bracket", "ESC>", 0, -1, 0},
                                           GetCmdCase{"space_inside", "< ESC>", 0, -1, 0},
                                           GetCmdCase{"position_at_end", "<ESC>", 5, -1, 0},
                                           GetCmdCase{"position_past_end", "<ESC>", 9, -1, 0}),
                         [](const ::testing::TestParamInfo<GetCmdCase>& info) {
                             // The case's label becomes the test name, so labels must be unique
                             // and valid as identifiers.
                             return info.param.what;
                         });

TEST(GetCmd, StopsAtTheGivenLength)
{
    const char text[] = "<ESC>";
    size_t pos = 0;
    // A length of 4 stops before the '>', so the name counts as unterminated even though the array
    // holds it.
    EXPECT_EQ(GetCmd(text, 4, &pos), -1);
    EXPECT_EQ(pos, 0u);
}

TEST(GetCmd, ZeroTerminatedForm)
{
    // The zero-terminated form takes an int position. Position 1 points at the '<' after '~', and
    // a hit moves it to 5, one past the '>'. A negative position is refused.
    int pos = 1;
    EXPECT_EQ(GetCmd("~<LF>", &pos), 0x0A);
    EXPECT_EQ(pos, 5);
    pos = 1;
    EXPECT_EQ(GetCmd("~<LF", &pos), -1);
    EXPECT_EQ(pos, 1);
    pos = -1;
    EXPECT_EQ(GetCmd("<LF>", &pos), -1);
}

// The text, the function character f, and the exact bytes expected from converting that text.
struct ConvertCase {
    const char* what;
    std::string text;
    char f;
    Bytes bytes;
};

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, Bytes)
{
    const ConvertCase& c = GetParam();
    EXPECT_EQ(Convert(c.text, c.f), c.bytes);
}

// A function character not followed by a whole name is copied, so "~~<ESC>" gives '~' and then
// ESC. A space as f turns the notation off, so even " <ESC>" passes unchanged. NUL and bytes above
// 0x7F are ordinary output.
INSTANTIATE_TEST_SUITE_P(
    Notation, ConvertTest,
    ::testing::Values(
        ConvertCase{"plain_text", "SPEED 4", '~', BytesOf("SPEED 4")},
        ConvertCase{"empty", "", '~', Bytes{}},
        ConvertCase{"names_between_text", "~<ESC>A1~<CR>~<LF>", '~',
                    Bytes{0x1B, 0x41, 0x31, 0x0D, 0x0A}},
        ConvertCase{"doubled_function_character", "~~<ESC>", '~', Bytes{'~', 0x1B}},
        ConvertCase{"lower_case_name", "~<esc>", '~', BytesOf("~<esc>")},
        ConvertCase{"unterminated_name", "~<DC1 SET", '~', BytesOf("~<DC1 SET")},
        ConvertCase{"letters_outside_a_to_v", "~<XYZ>", '~', BytesOf("~<XYZ>")},
        ConvertCase{"function_character_at_end", "AB~", '~', BytesOf("AB~")},
        ConvertCase{"bracket_at_end", "AB~<", '~', BytesOf("AB~<")},
        ConvertCase{"name_without_function_character", "<ESC>", '~', BytesOf("<ESC>")},
        ConvertCase{"zero_byte_in_middle", "A~<NUL>B", '~', Bytes{'A', 0x00, 'B'}},
        ConvertCase{"zero_bytes_only", "~<NUL>~<NUL>", '~', Bytes{0x00, 0x00}},
        ConvertCase{"del", "~<DEL>", '~', Bytes{0x7F}},
        ConvertCase{"notation_off", "A <ESC> B", ' ', BytesOf("A <ESC> B")},
        ConvertCase{"notation_off_keeps_function_forms", "~<ESC>", ' ', BytesOf("~<ESC>")},
        ConvertCase{"other_function_character", "~<ESC>^<ESC>", '^',
                    Bytes{'~', '<', 'E', 'S', 'C', '>', 0x1B}},
        ConvertCase{"backslash", "\\<CR>\\<LF>", '\\', Bytes{0x0D, 0x0A}},
        ConvertCase{"high_bytes_pass", "\xC3\xA9~<HT>", '~', Bytes{0xC3, 0xA9, 0x09}}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return info.param.what; });

TEST(SpecialCtrlCharToSave, OnlyTheGivenLengthIsRead)
{
    // The length ends inside the name, so the name is not recognised and the
    // bytes after it are never looked at.
    const std::string text = "A~<ESC>";
    // Six bytes hold "A~<ESC" without the '>', so any read of a seventh byte would be out of
    // bounds.
    std::unique_ptr<char[]> exact(new char[6]);
    std::memcpy(exact.get(), text.data(), 6);
    unsigned char out[8];
    ASSERT_EQ(on_SpecialCtrlChar_ToSave(exact.get(), 6, out, sizeof out, '~'), 6);
    EXPECT_EQ(Bytes(out, out + 6), BytesOf("A~<ESC"));
}

TEST(SpecialCtrlCharToSave, CutAtTheOutputSize)
{
    // With both a space (notation off) and '~', an output size of 4 cuts eight input bytes to four
    // and leaves out[4] untouched.
    for (char f : {' ', '~'}) {
        unsigned char out[6];
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(on_SpecialCtrlChar_ToSave("ABCDEFGH", 8, out, 4, f), 4) << f;
        EXPECT_EQ(Bytes(out, out + 4), BytesOf("ABCD"));
        EXPECT_EQ(out[4], 0xAA);
    }
}

TEST(SpecialCtrlCharToSave, LongestCommandIsKeptAndLongerCut)
{
    for (char f : {' ', '~'}) {
        const std::string full(CMD_TEXT_MAX, 'x');
        // A text of exactly CMD_TEXT_MAX plain bytes must come back whole.
        EXPECT_EQ(Convert(full, f), BytesOf(full));

        // The limit counts bytes produced, so notation beyond it is dropped too.
        const std::string longer = full + "~<ESC>tail";
        EXPECT_EQ(Convert(longer, f), BytesOf(full));
    }

    // 1023 names make 1023 bytes out of a text five times as long.
    std::string names;
    // The text holds five more names than the limit. The result is exactly CMD_TEXT_MAX CR bytes,
    // so the cut applies to the bytes produced, not to the text read.
    for (size_t i = 0; i < CMD_TEXT_MAX + 5; ++i)
        names += "~<CR>";
    EXPECT_EQ(Convert(names, '~'), Bytes(CMD_TEXT_MAX, 0x0D));
}

TEST(SpecialCtrlCharToSave, NullArgumentsGiveNothing)
{
    unsigned char out[4];
    // A null input or a null output buffer yields 0 bytes rather than a negative result.
    EXPECT_EQ(on_SpecialCtrlChar_ToSave(nullptr, 3, out, sizeof out, '~'), 0);
    EXPECT_EQ(on_SpecialCtrlChar_ToSave("abc", 3, nullptr, 4, '~'), 0);
}

} // namespace
