/*
 * Checks how a DEVMODE is written back into the global table of stored option values, and how that
 * table becomes *CorvanAttrData lines. The fixture empties the table and prepares a zeroed
 * DEVMODE. A test sets fields and their dmFields bits, calls SetOptionsValueByDevmode through
 * Save, and reads the slots back through GetArgOptionValue or Filled. Each user command fills
 * three slots: its decoded bytes as Base64, its byte length, and its notation as Base64.
 * FormatArgOptionLines and FormatArgOptionTable render the slots as Options lines or numbered
 * chunk lines. SavePriterOption is driven through a binding of static functions that answer for a
 * single printer.
 */
#include "optionsave.h"

#include "cmdnotation.h"
#include "options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

template <size_t N>
void SetText(char (&buffer)[N], const std::string& text)
{
    // Leaves room for the terminating zero. On failure, only this helper returns, and the test
    // goes on with the old text.
    ASSERT_LT(text.size(), N);
    // Clearing the whole buffer removes any longer text left from an earlier loop pass.
    std::memset(buffer, 0, N);
    std::memcpy(buffer, text.data(), text.size());
}

Bytes DecodeBytes(const std::string& text, size_t count)
{
    unsigned char buffer[DM_CMD_BUFFER];
    // Pre-filled with 0xAA, so asking for more bytes than Decode produced shows 0xAA or the
    // terminator instead of matching bytes.
    std::memset(buffer, 0xAA, sizeof buffer);
    Decode(text.c_str(), buffer, sizeof buffer);
    return Bytes(buffer, buffer + std::min(count, sizeof buffer));
}

std::string DecodeText(const std::string& text)
{
    unsigned char buffer[DM_CMD_BUFFER];
    Decode(text.c_str(), buffer, sizeof buffer);
    // Reads up to the first zero, which Decode writes after its output. This suits notation text,
    // which holds no zero bytes.
    return reinterpret_cast<const char*>(buffer);
}

// Reads attribute lines back the way the PPD reader does: an Options line
// gives name and value around its first "="; chunk lines are joined in the
// order 0, 1, 2, ... up to the first missing number, each contributing what
// follows its first "=".
std::map<std::string, std::string> ReadBack(const std::string& lines)
{
    const std::string keyword = "*CorvanAttrData ";
    std::map<std::string, std::string> plain;
    std::map<std::string, std::map<int, std::string>> chunks;

    size_t start = 0;
    // A final line without a line feed fails and ends the walk.
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "line without a line feed";
        if (end == std::string::npos)
            break;
        const std::string line = lines.substr(start, end - start);
        start = end + 1;

        EXPECT_EQ(line.compare(0, keyword.size(), keyword), 0) << line;
        const size_t colon = line.find(':');
        // The specifier is what lies between the keyword and the first colon, for example
        // "Options" or "StartJob17".
        const std::string specifier = line.substr(keyword.size(), colon - keyword.size());
        std::string value = line.substr(colon + 1);
        // Options lines have a space after the colon; chunk lines have none.
        value.erase(0, value.find_first_not_of(' '));
        const size_t equals = value.find('=');
        if (equals == std::string::npos)
            continue;

        if (specifier == "Options") {
            plain[value.substr(0, equals)] = value.substr(equals + 1);
            continue;
        }
        // "StartJob17" splits at its first digit into the name "StartJob" and chunk 17.
        const size_t digits = specifier.find_first_of("0123456789");
        const std::string piece = value.substr(equals + 1);
        EXPECT_FALSE(piece.empty()) << line;
        EXPECT_LE(piece.size(), ATTR_CHUNK_LENGTH) << line;
        chunks[specifier.substr(0, digits)][std::atoi(specifier.c_str() + digits)] = piece;
    }

    // Joining stops at the first missing number. Comparing k with the number of pieces turns a gap
    // into a failure rather than a silently short value.
    for (const auto& [name, pieces] : chunks) {
        std::string joined;
        size_t k = 0;
        for (; pieces.count(static_cast<int>(k)) != 0; ++k)
            joined += pieces.at(static_cast<int>(k));
        EXPECT_EQ(k, pieces.size()) << name << " has a gap in its chunk numbers";
        // A chunked value replaces an Options value of the same name.
        plain[name] = joined;
    }
    return plain;
}

class OptionSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slot table is global, so it is cleared here and in TearDown to keep tests
        // independent.
        InitiaArgOptionValue();
        dm = std::make_unique<DEVMODE>(); // value-initialised: all zero
        // Orientation is stored on every save, so most tests expect the baseline Orientation=1.
        dm->dmOrientation = 1;
        dm->dmFunctionCharacter = FUNCTION_CHARACTER_NONE;
    }
    void TearDown() override { InitiaArgOptionValue(); }

    // With only a DEVMODE given and the other three arguments null, the conversion returns 1.
    void Save() { ASSERT_EQ(SetOptionsValueByDevmode(nullptr, nullptr, dm.get(), nullptr), 1); }

    // Identifier to text of every filled slot.
    static std::map<OptionId, std::string> Filled()
    {
        // A slot counts as filled when its text is non-empty.
        std::map<OptionId, std::string> filled;
        for (const ArgOptionSlot& slot : g_argOptionInfo) {
            if (!slot.value.empty())
                filled[slot.id] = slot.value;
        }
        return filled;
    }

    static std::string Value(OptionId id)
    {
        const char* value = GetArgOptionValue(id);
        // Maps an unfilled slot to "" so results compare as strings.
        return value != nullptr ? value : "";
    }

    std::unique_ptr<DEVMODE> dm;
};

TEST_F(OptionSave, OnlyTheGapHeightBit)
{
    // Only DM_GAPHEIGHT is set, so the offset and interval are ignored. The height is written with
    // five decimals.
    dm->dmFields = DM_GAPHEIGHT;
    dm->dmGapHeight = 8.64f;
    dm->dmGapOffset = 5.0f;
    dm->dmCutInterval = 3;
    Save();
    EXPECT_EQ(Filled(), (std::map<OptionId, std::string>{{OPT_Orientation, "1"},
                                                         {OPT_MarkHeight, "8.64000"}}));
}

TEST_F(OptionSave, PpdDefaultOptionsAreNotStored)
{
    // All these bits are set, yet none of their values fills a slot.
    dm->dmFields = DM_MIRRORIMAGE | DM_NEGATIVEIMAGE | DM_MEDIAMETHOD | DM_MEDIATYPE |
                   DM_POSTACTION | DM_OCCURRENCE | DM_PRINTSPEED | DM_DARKNESS | DM_DIRECTBUFFER |
                   DM_STOREDGRAPHICS | DM_PRINTQUALITY | DM_YRESOLUTION;
    dm->dmMirrorImage = 1;
    dm->dmNegativeImage = 1;
    dm->dmPrintSpeed = 40;
    Save();
    EXPECT_EQ(Filled(), (std::map<OptionId, std::string>{{OPT_Orientation, "1"}}));
}

TEST_F(OptionSave, OrientationIsAlwaysStored)
{
    // dmFields is empty, yet orientation 3 is still stored.
    dm->dmOrientation = 3;
    Save();
    EXPECT_EQ(Value(OPT_Orientation), "3");
}

struct PlainCase {
    const char* what;
    uint32_t bit;
    void (*set)(DEVMODE&);
    OptionId id;
    const char* text; // null: nothing stored even with the bit set
};

// Runs each PlainCase on the OptionSave fixture, so SetUp resets the table for every row.
class PlainValueTest : public OptionSave, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainValueTest, StoredOnlyWithItsBit)
{
    const PlainCase& c = GetParam();
    // This first save runs with dmFields still 0 from SetUp, so the value alone must not be
    // stored.
    c.set(*dm);
    Save();
    EXPECT_EQ(GetArgOptionValue(c.id), nullptr) << "stored without its bit";

    // Assigned rather than or-ed, so exactly this option's bit is set.
    dm->dmFields = c.bit;
    Save();
    std::map<OptionId, std::string> expected{{OPT_Orientation, "1"}};
    if (c.text != nullptr)
        expected[c.id] = c.text;
    EXPECT_EQ(Filled(), expected);
}

// Floats are written with five decimals, so -12.25 becomes "-12.25000", and the interval runs up
// to 65535. The function character is stored as itself, a space included, while a zero character
// stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlainValueTest,
    ::testing::Values(
        PlainCase{"mark_offset", DM_GAPOFFSET, [](DEVMODE& d) { d.dmGapOffset = -12.25f; },
                  OPT_MarkOffset, "-12.25000"},
        PlainCase{"interval", DM_CUTINTERVAL, [](DEVMODE& d) { d.dmCutInterval = 65535; },
                  OPT_Interval, "65535"},
        PlainCase{"feed_offset", DM_FEEDOFFSET, [](DEVMODE& d) { d.dmFeedOffset = 3.5f; },
                  OPT_FeedOffset, "3.50000"},
        PlainCase{"vertical_offset", DM_VERTICALOFFSET,
                  [](DEVMODE& d) { d.dmVerticalOffset = -72.0f; }, OPT_VerticalOffset, "-72.00000"},
        PlainCase{"adjust_horizontal", DM_ADJUSTHORIZONTAL,
                  [](DEVMODE& d) { d.dmAdjustHorizontal = 0.1f; }, OPT_AdjustHorizontal, "0.10000"},
        PlainCase{"adjust_vertical", DM_ADJUSTVERTICAL,
                  [](DEVMODE& d) { d.dmAdjustVertical = 1000.0f; }, OPT_AdjustVertical,
                  "1000.00000"},
        PlainCase{"function_character", DM_FUNCTIONCHARACTER,
                  [](DEVMODE& d) { d.dmFunctionCharacter = '~'; }, OPT_FunctionCharacter, "~"},
        PlainCase{"function_character_space", DM_FUNCTIONCHARACTER,
                  [](DEVMODE& d) { d.dmFunctionCharacter = ' '; }, OPT_FunctionCharacter, " "},
        PlainCase{"function_character_zero", DM_FUNCTIONCHARACTER,
                  [](DEVMODE& d) { d.dmFunctionCharacter = 0; }, OPT_FunctionCharacter, nullptr}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return info.param.what; });

// The four commands: their bit, notation buffer and the three options filled.
struct CommandSlots {
    const char* what;
    uint32_t bit;
    // Pointer to this command's notation buffer in DEVMODE.
    char (DEVMODE::*text)[DM_CMD_BUFFER];
    OptionId command;
    OptionId length;
    OptionId notation;
};

// Rows run StartJob, StartLabel, EndLabel, EndJob. Tests index this array by position alongside
// their own arrays.
const CommandSlots kCommands[] = {
    {"StartJob", DM_CMDSTARTJOB, &DEVMODE::dmOriStartJob, OPT_StartJob, OPT_LenStartJob,
     OPT_OriStartJob},
    {"StartLabel", DM_CMDSTARTLABEL, &DEVMODE::dmOriStartLabel, OPT_StartLabel, OPT_LenStartLabel,
     OPT_OriStartLabel},
    {"EndLabel", DM_CMDENDLABEL, &DEVMODE::dmOriEndLabel, OPT_EndLabel, OPT_LenEndLabel,
     OPT_OriEndLabel},
    {"EndJob", DM_CMDENDJOB, &DEVMODE::dmOriEndJob, OPT_EndJob, OPT_LenEndJob, OPT_OriEndJob},
};

TEST_F(OptionSave, CommandFromNotation)
{
    // With '~' as function character, ~<ESC>, ~<CR> and ~<LF> become single bytes, so the command
    // is 0x1B 'A' '1' 0x0D 0x0A, five bytes.
    const std::string text = "~<ESC>A1~<CR>~<LF>";
    for (const CommandSlots& c : kCommands) {
        SCOPED_TRACE(c.what);
        // The table is cleared and dmFields reassigned per command, so only one command's slots
        // can be filled.
        InitiaArgOptionValue();
        dm->dmFields = c.bit;
        dm->dmFunctionCharacter = '~';
        SetText(dm.get()->*c.text, text);
        Save();
        EXPECT_EQ(Filled().size(), 4u) << "only Orientation and this command's three options";
        EXPECT_EQ(Value(c.length), "5");
        EXPECT_EQ(DecodeBytes(Value(c.command), 5), (Bytes{0x1B, 'A', '1', 0x0D, 0x0A}));
        EXPECT_EQ(DecodeText(Value(c.notation)), text);
        SetText(dm.get()->*c.text, "");
    }
}

TEST_F(OptionSave, SpaceFunctionCharacterKeepsTheText)
{
    // 15 characters. The function character is left at FUNCTION_CHARACTER_NONE from SetUp, so no
    // name is replaced: the bytes equal the text and the length is 15.
    const std::string text = "A ~<ESC> <CR> B";
    for (const CommandSlots& c : kCommands) {
        SCOPED_TRACE(c.what);
        dm->dmFields |= c.bit;
        SetText(dm.get()->*c.text, text);
    }
    Save();
    for (const CommandSlots& c : kCommands) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Value(c.length), std::to_string(text.size()));
        EXPECT_EQ(DecodeBytes(Value(c.command), text.size()), BytesOf(text));
        // With nothing replaced, the bytes option and the notation option hold the same Base64
        // text.
        EXPECT_EQ(Value(c.command), Value(c.notation));
    }
}

TEST_F(OptionSave, CommandOfZeroBytesIsCounted)
{
    dm->dmFields = DM_CMDENDJOB;
    dm->dmFunctionCharacter = '~';
    // Gives two zero bytes, so the length is 2, and (2 * 4 + 2) / 3 = 3 characters of "AAA".
    SetText(dm->dmOriEndJob, "~<NUL>~<NUL>");
    Save();
    EXPECT_EQ(Value(OPT_LenEndJob), "2");
    EXPECT_EQ(Value(OPT_EndJob), "AAA");
}

TEST_F(OptionSave, EmptyNotationStoresNothing)
{
    // The bit is set but the notation buffer is empty, so none of the three options is filled.
    dm->dmFields = DM_CMDENDLABEL;
    dm->dmFunctionCharacter = '~';
    Save();
    EXPECT_EQ(GetArgOptionValue(OPT_OriEndLabel), nullptr);
    EXPECT_EQ(GetArgOptionValue(OPT_LenEndLabel), nullptr);
    EXPECT_EQ(GetArgOptionValue(OPT_EndLabel), nullptr);
}

TEST_F(OptionSave, TextWithoutItsBitIsNotStored)
{
    SetText(dm->dmOriStartLabel, "SET CUTTER OFF");
    Save();
    EXPECT_EQ(Filled(), (std::map<OptionId, std::string>{{OPT_Orientation, "1"}}));
}

TEST_F(OptionSave, SecondSaveDropsAClearedCommand)
{
    dm->dmFields = DM_CMDENDJOB | DM_CMDSTARTJOB;
    SetText(dm->dmOriEndJob, "EOJ");
    SetText(dm->dmOriStartJob, "SOJ");
    Save();
    ASSERT_NE(GetArgOptionValue(OPT_EndJob), nullptr);

    dm->dmFields &= ~DM_CMDENDJOB;
    // The second save must empty the cleared command's three slots, while StartJob keeps its
    // length of 3 for "SOJ".
    Save();
    EXPECT_EQ(GetArgOptionValue(OPT_EndJob), nullptr);
    EXPECT_EQ(GetArgOptionValue(OPT_LenEndJob), nullptr);
    EXPECT_EQ(GetArgOptionValue(OPT_OriEndJob), nullptr);
    EXPECT_EQ(Value(OPT_LenStartJob), "3");
}

TEST_F(OptionSave, LongestCommandIsStoredWhole)
{
    std::string text;
    // CMD_TEXT_MAX characters cycling through 90 printable codes starting at '!'.
    for (size_t i = 0; i < CMD_TEXT_MAX; ++i)
        text += static_cast<char>('!' + i % 90);
    dm->dmFields = DM_CMDSTARTLABEL;
    SetText(dm->dmOriStartLabel, text);
    Save();
    EXPECT_EQ(Value(OPT_LenStartLabel), "1023");
    // 1023 bytes encode to (1023 * 4 + 2) / 3 = 1364 characters, the largest stored Base64 value.
    EXPECT_EQ(Value(OPT_StartLabel).size(), ATTR_BASE64_MAX);
    EXPECT_EQ(ATTR_BASE64_MAX, 1364u);
    EXPECT_EQ(DecodeBytes(Value(OPT_StartLabel), text.size()), BytesOf(text));
    EXPECT_EQ(DecodeText(Value(OPT_OriStartLabel)), text);
}

TEST_F(OptionSave, NotationBufferWithoutZeroByteIsTakenAsFull)
{
    // The last notation buffer is the one whose neighbour is not text.
    for (const CommandSlots& c : {kCommands[0], kCommands[3]}) {
        SCOPED_TRACE(c.what);
        dm->dmFields = c.bit;
        // The whole buffer is 'x' with no zero byte, so the save must stop at CMD_TEXT_MAX
        // characters by itself.
        std::memset(dm.get()->*c.text, 'x', DM_CMD_BUFFER);
        // dmMetric is made non-zero as well, so the result cannot rest on a zero in that field.
        dm->dmMetric = 0x7979;
        Save();
        EXPECT_EQ(Value(c.length), "1023");
        EXPECT_EQ(Value(c.notation).size(), ATTR_BASE64_MAX);
        EXPECT_EQ(DecodeText(Value(c.notation)), std::string(CMD_TEXT_MAX, 'x'));
        // Cleared so the next command row starts with an empty notation.
        SetText(dm.get()->*c.text, "");
    }
}

TEST_F(OptionSave, NullDevmodeLeavesTheTableEmpty)
{
    // Filling a slot first shows that a null DEVMODE empties the table as well as returning 0.
    onCreateArgOptionValue(OPT_MarkHeight, "1.00000");
    EXPECT_EQ(SetOptionsValueByDevmode(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(Filled().empty());
}

TEST_F(OptionSave, CreateValue)
{
    EXPECT_EQ(onCreateArgOptionValue(OPT_MarkOffset, ""), 0);
    EXPECT_EQ(onCreateArgOptionValue(OPT_MarkOffset, nullptr), 0);
    EXPECT_TRUE(Filled().empty());

    // Options without a slot return 1 but are dropped.
    EXPECT_EQ(onCreateArgOptionValue(OPT_PageSize, "w288h144"), 1) << "no slot: ignored";
    EXPECT_EQ(onCreateArgOptionValue(OPT_Resolution, "300dpi"), 1);
    EXPECT_TRUE(Filled().empty());
    EXPECT_EQ(GetArgOptionValue(OPT_PageSize), nullptr);

    EXPECT_EQ(onCreateArgOptionValue(OPT_MarkOffset, "1.00000"), 1);
    // A second value for the same slot replaces the first.
    EXPECT_EQ(onCreateArgOptionValue(OPT_MarkOffset, "2.00000"), 1);
    EXPECT_EQ(Value(OPT_MarkOffset), "2.00000");

    // Clears the table and returns a reference to it.
    EXPECT_EQ(&InitiaArgOptionValue(), &g_argOptionInfo);
    EXPECT_EQ(GetArgOptionValue(OPT_MarkOffset), nullptr);
}

TEST(OptionLines, OptionsLine)
{
    // An Options line is the keyword, "Options: ", the name, "=", the value and a line feed.
    // OPT_AdjustHorizontal is written under the name AdjustHoriaontal.
    EXPECT_EQ(FormatArgOptionLines(OPT_MarkHeight, "8.64000"),
              "*CorvanAttrData Options: MarkHeight=8.64000\n");
    EXPECT_EQ(FormatArgOptionLines(OPT_AdjustHorizontal, "0.00000"),
              "*CorvanAttrData Options: AdjustHoriaontal=0.00000\n");
    EXPECT_EQ(FormatArgOptionLines(OPT_LenEndJob, "12"), "*CorvanAttrData Options: LenEndJob=12\n");
    // Empty, null or slotless values yield no text.
    EXPECT_EQ(FormatArgOptionLines(OPT_MarkHeight, ""), "");
    EXPECT_EQ(FormatArgOptionLines(OPT_MarkHeight, nullptr), "");
    EXPECT_EQ(FormatArgOptionLines(OPT_PageSize, "w288h144"), "");
}

// The save keeps some stored lines as they are: it must tell which option
// a line holds, whether it wrote the line itself or not.
TEST(OptionLines, EachStoredLineNamesItsOption)
{
    // Lines without a trailing line feed are still recognised, and chunk numbers may have more
    // than one digit.
    const struct {
        std::string line;
        OptionId option;
    } cases[] = {
        {"*CorvanAttrData Options: LenEndJob=12\n", OPT_LenEndJob},
        {"*CorvanAttrData Options: MarkOffset=-7.20000", OPT_MarkOffset},
        {"*CorvanAttrData StartJob0:key=QQ\n", OPT_StartJob},
        {"*CorvanAttrData StartJob17:key=" + std::string(140, 'Q') + "\n", OPT_StartJob},
        {"*CorvanAttrData OriEndLabel3:key=QQ\n", OPT_OriEndLabel},
        // Not a line the save writes.
        {"*CorvanAttrData StartJob:key=QQ\n", OPT_NONE},
        {"*CorvanAttrData Options: StartJob=QQ\n", OPT_NONE},
        {"*CorvanAttrData LenEndJob0:key=QQ\n", OPT_NONE},
        {"*CorvanAttrData Options: Unknown=1\n", OPT_NONE},
        {"*CorvanAttrData Options: LenEndJob\n", OPT_NONE},
        {"*CorvanAttr CorvanUtility: \"BarCodeUtility\"\n", OPT_NONE},
        {"*DefaultPageSize: w288h432\n", OPT_NONE},
        {"", OPT_NONE},
    };
    // ToRaw compares the identifiers as numbers, so failures print readably.
    for (const auto& c : cases)
        EXPECT_EQ(ToRaw(StoredLineOption(c.line)), ToRaw(c.option)) << c.line;
    // Every line the save writes names the option it was written for.
    for (const ArgOptionSlot& slot : g_argOptionInfo) {
        // 130 characters produce several chunk lines for chunked slots, so multi-line output is
        // covered as well.
        const std::string lines = FormatArgOptionLines(slot.id, std::string(130, 'Q').c_str());
        EXPECT_EQ(ToRaw(StoredLineOption(lines)), ToRaw(slot.id)) << lines;
    }
}

TEST(OptionLines, ChunkLines)
{
    // Values split into lines of 60 characters numbered from 0. 60 characters fit one line, 62
    // split as 60 + 2, and 130 as 60 + 60 + 10.
    const std::string a60(60, 'A'), b60(60, 'B');
    struct Case {
        std::string value;
        std::string lines;
    };
    const Case cases[] = {
        {"QQ", "*CorvanAttrData StartJob0:key=QQ\n"},
        {a60, "*CorvanAttrData StartJob0:key=" + a60 + "\n"},
        {a60 + "xy",
         "*CorvanAttrData StartJob0:key=" + a60 + "\n*CorvanAttrData StartJob1:key=xy\n"},
        {a60 + b60,
         "*CorvanAttrData StartJob0:key=" + a60 + "\n*CorvanAttrData StartJob1:key=" + b60 + "\n"},
        {a60 + b60 + "0123456789", "*CorvanAttrData StartJob0:key=" + a60 +
                                       "\n*CorvanAttrData StartJob1:key=" + b60 +
                                       "\n*CorvanAttrData StartJob2:key=0123456789\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatArgOptionLines(OPT_StartJob, c.value.c_str()), c.lines) << c.value.size();
    }
    // Notation options use the same chunk form under their own name.
    EXPECT_EQ(FormatArgOptionLines(OPT_OriEndJob, "fjxFU0M+"),
              "*CorvanAttrData OriEndJob0:key=fjxFU0M+\n");
}

TEST_F(OptionSave, CommandOf46BytesGivesTwoChunkLines)
{
    dm->dmFields = DM_CMDSTARTJOB;
    // 46 bytes encode to (46 * 4 + 2) / 3 = 62 characters: chunk 0 takes 60, chunk 1 takes 2, and
    // there is no chunk 2.
    SetText(dm->dmOriStartJob, std::string(46, 'z'));
    Save();
    ASSERT_EQ(Value(OPT_StartJob).size(), 62u);
    const std::string lines = FormatArgOptionTable();
    EXPECT_NE(lines.find("*CorvanAttrData StartJob0:key=" + Value(OPT_StartJob).substr(0, 60) +
                         "\n*CorvanAttrData StartJob1:key=" + Value(OPT_StartJob).substr(60) +
                         "\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("StartJob2"), std::string::npos);
}

TEST_F(OptionSave, TableLinesInWriteOrder)
{
    dm->dmFields = DM_GAPHEIGHT | DM_FUNCTIONCHARACTER | DM_CMDENDJOB;
    dm->dmGapHeight = 8.64f;
    dm->dmFunctionCharacter = '~';
    SetText(dm->dmOriEndJob, "~<ESC>");
    Save();
    // Lines follow the option order: the plain options, then LenEndJob, the EndJob bytes and the
    // notation. "~<ESC>" is one byte, so LenEndJob=1.
    const std::string expected = "*CorvanAttrData Options: Orientation=1\n"
                                 "*CorvanAttrData Options: MarkHeight=8.64000\n"
                                 "*CorvanAttrData Options: FunctionCharacter=~\n"
                                 "*CorvanAttrData Options: LenEndJob=1\n"
                                 "*CorvanAttrData EndJob0:key=Gw\n"
                                 "*CorvanAttrData OriEndJob0:key=fjxFU0M+\n";
    EXPECT_EQ(FormatArgOptionTable(), expected);

    // tmpfile gives an anonymous file removed on close, and the deleter closes it when the test
    // ends.
    std::unique_ptr<FILE, int (*)(FILE*)> fp(std::tmpfile(), &std::fclose);
    ASSERT_NE(fp, nullptr);
    // Returns the number of lines written, 6 here.
    EXPECT_EQ(WriteArgOptionTable(fp.get()), 6);
    std::rewind(fp.get());
    // Reads up to 16 bytes more than expected, so any extra output would show.
    std::string written(expected.size() + 16, '\0');
    written.resize(std::fread(&written[0], 1, written.size(), fp.get()));
    EXPECT_EQ(written, expected);

    EXPECT_EQ(WriteArgOptionTable(nullptr), -1);
}

TEST_F(OptionSave, RoundTripThroughTheAttributeLines)
{
    // The longest command: printable text, lone function characters and bytes
    // above 0x7F, none of which the notation changes.
    std::string longest;
    // Grows until it reaches at least CMD_TEXT_MAX. The two-character "~a" can overshoot by one,
    // so the resize cuts back to the exact limit.
    for (size_t i = 0; longest.size() < CMD_TEXT_MAX; ++i) {
        // Codes run from 0x21 up to 0xE8, so bytes above 0x7F are included, and a lone "~a"
        // appears every 50 steps.
        longest +=
            i % 50 == 7 ? std::string("~a") : std::string(1, static_cast<char>(0x21 + i % 200));
    }
    longest.resize(CMD_TEXT_MAX);
    // A "~<" could be read as the start of a name and change the bytes, so none may occur.
    ASSERT_EQ(longest.find("~<"), std::string::npos);

    struct Command {
        std::string text;
        Bytes bytes;
    };
    // "~<NUL>" and "~<DEL>" become bytes 0 and 0x7F, while "~~<esc>" stays as its literal
    // characters.
    const Command commands[4] = {
        {"~<STX>L~<CR>D11~<CR>", Bytes{0x02, 'L', 0x0D, 'D', '1', '1', 0x0D}},
        {longest, BytesOf(longest)},
        {"A~<NUL>~<NUL>B~<DEL>~~<esc>",
         Bytes{'A', 0, 0, 'B', 0x7F, '~', '~', '<', 'e', 's', 'c', '>'}},
        {"~<NUL>", Bytes{0}},
    };

    dm->dmOrientation = 2;
    dm->dmFunctionCharacter = '~';
    // Bits for the two gap values and the function character; the four command bits are added in
    // the loop.
    dm->dmFields = DM_GAPHEIGHT | DM_GAPOFFSET | DM_FUNCTIONCHARACTER;
    dm->dmGapHeight = 8.64f;
    dm->dmGapOffset = -1.5f;
    for (int i = 0; i < 4; ++i) {
        dm->dmFields |= kCommands[i].bit;
        SetText(dm.get()->*kCommands[i].text, commands[i].text);
    }
    Save();

    // Reads the table back under the reader's rules, so chunk splitting and joining are both
    // exercised.
    const std::map<std::string, std::string> read = ReadBack(FormatArgOptionTable());
    EXPECT_EQ(read.at("Orientation"), "2");
    EXPECT_EQ(read.at("MarkHeight"), "8.64000");
    EXPECT_EQ(read.at("MarkOffset"), "-1.50000");
    EXPECT_EQ(read.at("FunctionCharacter"), "~");

    for (int i = 0; i < 4; ++i) {
        const CommandSlots& c = kCommands[i];
        SCOPED_TRACE(c.what);
        const std::string name = c.what;
        // Each length must equal the command's byte count, zero bytes included.
        const size_t length = static_cast<size_t>(std::atoi(read.at("Len" + name).c_str()));
        EXPECT_EQ(length, commands[i].bytes.size());
        EXPECT_EQ(DecodeBytes(read.at(name), length), commands[i].bytes);
        EXPECT_EQ(DecodeText(read.at("Ori" + name)), commands[i].text);
    }
    // Four plain options, plus bytes, length and notation for each of the four commands: 16 in
    // all.
    EXPECT_EQ(read.size(), 4u + 3u * 4u);
}

TEST(Base64, EncodeGroupLengths)
{
    struct Case {
        Bytes bytes;
        const char* text;
    };
    // Unpadded Base64: 1, 2 and 3 bytes give 2, 3 and 4 characters.
    const Case cases[] = {
        {{}, ""},
        {{'M'}, "TQ"},
        {{'M', 'a'}, "TWE"},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0x00}, "AA"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x1B, 0x00, 0x0D, 0x0A}, "GwANCg"},
    };
    for (const Case& c : cases) {
        char out[16];
        // Filled with 'X' so that EXPECT_STREQ shows Encode ended the text with a zero.
        std::memset(out, 'X', sizeof out);
        const size_t end = Encode(c.bytes.data(), c.bytes.size(), out, sizeof out);
        EXPECT_STREQ(out, c.text);
        // The return value is the text length, not counting the terminator.
        EXPECT_EQ(end, std::strlen(c.text));
    }
}

// A stand-in for the CUPS destination calls: one destination, "Label".
// A scheduler that knows one printer, "Label", and answers each
// Get-Printer-Attributes request for it; nothing is really sent.
struct FakeDests {
    static inline int dummy = 0;
    // The last value passed to ippAddString, taken as the request's printer URI.
    static inline std::string uri;
    // Set by DoRequest and returned by LastError.
    static inline ipp_status_t status = IPP_STATUS_OK;
    static inline int freed = 0; // answers released
    // Counts httpClose calls.
    static inline int closed = 0;
    // Counts cupsSetDests calls.
    static inline int written = 0;

    static const char* Server() { return "/fake.sock"; }
    static int Port() { return 631; }
    static http_encryption_t Encryption() { return HTTP_ENCRYPTION_NEVER; }
    static http_t* Connect(const char*, int, http_addrlist_t*, int, http_encryption_t, int, int,
                           int*)
    {
        // Any non-null handle serves, since these members never look through it.
        return reinterpret_cast<http_t*>(&dummy);
    }
    static void SetTimeout(http_t*, double, http_timeout_cb_t, void*) {}
    static void Close(http_t*) { ++closed; }
    static http_uri_status_t AssembleUri(http_uri_coding_t, char* out, int size, const char*,
                                         const char*, const char*, int, const char* resource)
    {
        std::snprintf(out, static_cast<size_t>(size), "ipp://localhost%s", resource);
        return HTTP_URI_STATUS_OK;
    }
    static ipp_t* NewRequest(ipp_op_t) { return reinterpret_cast<ipp_t*>(&dummy); }
    static ipp_attribute_t* AddString(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, const char*,
                                      const char* value)
    {
        uri = value;
        return nullptr;
    }
    static ipp_t* DoRequest(http_t*, ipp_t*, const char*)
    {
        // Only that exact URI is known, and any other answers not found. An answer is returned
        // either way, to be released through Delete.
        const bool known = uri == "ipp://localhost/printers/Label";
        status = known ? IPP_STATUS_OK : IPP_STATUS_ERROR_NOT_FOUND;
        return reinterpret_cast<ipp_t*>(&dummy);
    }
    static ipp_status_t LastError() { return status; }
    static void Delete(ipp_t*) { ++freed; }
    static void SetDests(int, cups_dest_t*) { ++written; }

    // Fills only the entries the save reaches; all others stay null.
    static CupsLibrary Binding()
    {
        CupsLibrary lib{};
        lib.cupsServer = &Server;
        lib.ippPort = &Port;
        lib.cupsEncryption = &Encryption;
        lib.httpConnect2 = &Connect;
        lib.httpSetTimeout = &SetTimeout;
        lib.httpClose = &Close;
        lib.httpAssembleURI = &AssembleUri;
        lib.ippNewRequest = &NewRequest;
        lib.ippAddString = &AddString;
        lib.cupsDoRequest = &DoRequest;
        lib.cupsLastError = &LastError;
        lib.ippDelete = &Delete;
        lib.cupsSetDests = &SetDests;
        // The counters are static and shared across tests, so making a binding resets them.
        freed = closed = written = 0;
        return lib;
    }
};

TEST_F(OptionSave, SaveConvertsOnlyForADestination)
{
    CupsLibrary lib = FakeDests::Binding();
    onCreateArgOptionValue(OPT_MarkHeight, "1.00000");

    // The null name and the unknown "Other" both return 0 and keep the earlier table. Together
    // they release one answer and close one connection.
    EXPECT_EQ(SavePriterOption(&lib, dm.get(), nullptr), 0);
    EXPECT_EQ(SavePriterOption(&lib, dm.get(), "Other"), 0);
    EXPECT_EQ(Value(OPT_MarkHeight), "1.00000") << "previous conversion kept";
    EXPECT_EQ(FakeDests::freed, 1);
    EXPECT_EQ(FakeDests::closed, 1);

    // A known destination returns 1 and replaces the table with the DEVMODE's values, so the
    // earlier MarkHeight is gone.
    EXPECT_EQ(SavePriterOption(&lib, dm.get(), "Label"), 1);
    EXPECT_EQ(Filled(), (std::map<OptionId, std::string>{{OPT_Orientation, "1"}}));
    EXPECT_EQ(FakeDests::freed, 2);
    EXPECT_EQ(FakeDests::closed, 2);
    EXPECT_EQ(FakeDests::written, 0) << "the destination list is never written";
}

} // namespace
