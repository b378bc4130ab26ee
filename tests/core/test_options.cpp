// Turning PPD choices, job options and stored values into a DEVMODE, with
// the real libcups PPD reader behind the binding.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "optionsave.h"

namespace {

// Chunk texts beyond the readers' working limits: one chunk of 150
// characters (only 87 of a chunk's text count) and a value of 200 chunks
// (only 8191 joined characters count).
std::string LongChunks()
{
    // EndLabel gets one chunk of "key=" plus 146 characters, 150 in all. A reader that keeps 87
    // characters of a chunk leaves 83 for the value, which the join test checks as 87 - 4.
    std::string lines = "*CorvanAttrData EndLabel0:key=" + std::string(146, 'Q') + "\n";
    // StartLabel gets 200 chunks of 60 characters, 12,000 in all. That is far beyond the joined
    // limit, so the joined value must stop at JOINED_VALUE_MAX.
    for (int k = 0; k < 200; ++k)
        lines += "*CorvanAttrData StartLabel" + std::to_string(k) + ":key=" + std::string(60, 'A') +
                 "\n";
    // Notations of 1,080 bytes (one command buffer and more) and of 1,023
    // (a full buffer), in chunks short enough to be read.
    const auto chunked = [](const char* name, size_t characters) {
        std::string text;
        for (size_t k = 0, done = 0; done < characters; ++k, done += 80) {
            text += std::string("*CorvanAttrData ") + name + std::to_string(k) +
                    ":key=" + std::string(std::min<size_t>(80, characters - done), 'A') + "\n";
        }
        return text;
    };
    // By (n * 4 + 2) / 3, 1440 characters are the unpadded Base64 length of 1080 bytes and 1364
    // that of 1023 bytes. So OriStartLabel cannot read whole, while OriEndLabel can.
    return lines + chunked("OriStartLabel", 1440) + chunked("OriEndLabel", 1364);
}

// A small label printer PPD. The custom size comes first, so "Custom" is
// the first PageSize choice the reader lists.
std::string TestPpd(const std::string& resolutionCode)
{
    // Only the resolution choice code varies, so a test can change what the 300dpi choice carries.
    // The job chunk lines give the join cases: a chunk without "=", and an EndJob with no chunk 1.
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"TEST.PPD\"\n"
           "*Manufacturer: \"Test\"\n"
           "*Product: \"(Test)\"\n"
           "*ModelName: \"Test\"\n"
           "*NickName: \"Test\"\n"
           "*ShortNickName: \"Test\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n"
           "*ColorDevice: False\n"
           "*DefaultColorSpace: Gray\n"
           "*FileSystem: False\n"
           "*Throughput: \"1\"\n"
           "*TTRasterizer: Type42\n"
           "*VariablePaperSize: True\n"
           "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]>>setpagedevice\"\n"
           "*ParamCustomPageSize Width: 1 points 36 288\n"
           "*ParamCustomPageSize Height: 2 points 18 2880\n"
           "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
           "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
           "*ParamCustomPageSize Orientation: 5 int 0 0\n"
           "*OpenUI *PageSize: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageSize\n"
           "*DefaultPageSize: Square\n"
           "*PageSize Square/Square: \"<</PageSize[144 144]>>setpagedevice\"\n"
           "*PageSize Tall/Tall: \"<</PageSize[288 432]>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n"
           "*OpenUI *PageRegion: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageRegion\n"
           "*DefaultPageRegion: Square\n"
           "*PageRegion Square/Square: \"<</PageSize[144 144]>>setpagedevice\"\n"
           "*PageRegion Tall/Tall: \"<</PageSize[288 432]>>setpagedevice\"\n"
           "*CloseUI: *PageRegion\n"
           "*DefaultImageableArea: Square\n"
           "*ImageableArea Square/Square: \"0 0 144 144\"\n"
           "*ImageableArea Tall/Tall: \"0 0 288 432\"\n"
           "*DefaultPaperDimension: Square\n"
           "*PaperDimension Square/Square: \"144 144\"\n"
           "*PaperDimension Tall/Tall: \"288 432\"\n"
           "*OpenUI *MirrorImage: Boolean\n"
           "*DefaultMirrorImage: False\n"
           "*MirrorImage True/Yes: \"\"\n"
           "*MirrorImage False/No: \"\"\n"
           "*CloseUI: *MirrorImage\n"
           "*OpenUI *PaperType: PickOne\n"
           "*DefaultPaperType: LabelGaps\n"
           "*PaperType LabelGaps/Gaps: \"\"\n"
           "*PaperType LabelMark/Marks: \"\"\n"
           "*PaperType Continue/Continuous: \"\"\n"
           "*CloseUI: *PaperType\n"
           "*OpenUI *PrintSpeed: PickOne\n"
           "*DefaultPrintSpeed: 35\n"
           "*PrintSpeed 35/3.5: \"\"\n"
           "*PrintSpeed 60/6: \"\"\n"
           "*CloseUI: *PrintSpeed\n"
           "*OpenUI *Resolution: PickOne\n"
           "*DefaultResolution: 300dpi\n"
           "*Resolution 300dpi/300 dpi: \"" +
           resolutionCode +
           "\"\n"
           "*CloseUI: *Resolution\n"
           "*CorvanAttrData StartJob0:key=QUJD\n"
           "*CorvanAttrData StartJob1:noequals\n"
           "*CorvanAttrData StartJob2:key=REVG\n"
           "*CorvanAttrData EndJob0:key=WFla\n"
           "*CorvanAttrData EndJob2:key=MTIz\n" +
           LongChunks();
}

// One binding for the whole process, as the settings utility keeps it:
// unloading libcups would strand what it keeps per thread.
CupsLibrary& Binding()
{
    // Function-local statics are initialised once, so every test shares one loaded library that is
    // never unloaded.
    static CupsLibrary lib{};
    static const int loaded = LoadCupsLibrary(&lib);
    // Checked on every call, so each test that takes the binding reports a failed load.
    EXPECT_EQ(loaded, 0);
    return lib;
}

// Each test gets a freshly parsed test PPD with the 300 x 300 resolution code, a zeroed DEVMODE
// and cleared paper-size globals. Tests that need another code reopen through Open.
class OptionResolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a loaded library, every later call through lib_ would go through empty function
        // entries, so the test stops here.
        ASSERT_NE(lib_.handle, nullptr);
        Open("<</HWResolution[300 300]/cupsBitsPerColor 1>>setpagedevice");
        std::memset(&dm_, 0, sizeof dm_);
        // Resolution writes the current stock size into these globals, and later length ranges are
        // read from them, so a previous test's stock must not carry over.
        g_fCurPaperSizeWidth = 0;
        g_fCurPaperSizeHeight = 0;
    }

    void TearDown() override { Close(); }

    void Open(const std::string& resolutionCode)
    {
        // Closing first lets a test reopen with another resolution code without leaving the
        // previous PPD open.
        Close();
        char path[] = "/tmp/clx-options-XXXXXX";
        // mkstemp fills in the XXXXXX in place and creates the file, which gives a unique name per
        // run.
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the reader opens the path.
        std::ofstream(path) << TestPpd(resolutionCode);
        ppd_ = lib_.ppdOpenFile(path);
        // The file is unlinked before the assertion, so a failed open still leaves no file behind.
        unlink(path);
        ASSERT_NE(ppd_, nullptr);
    }

    void Close()
    {
        // TearDown and Open both call this, including after a failed open, hence the null check.
        if (ppd_)
            lib_.ppdClose(ppd_);
        ppd_ = nullptr;
    }

    // Applies job options the way the filter does.
    void Apply(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        // cupsAddOption returns the new count and may move the array, so both are carried through
        // the loop and freed together afterwards.
        cups_option_t* options = nullptr;
        int count = 0;
        for (const auto& p : pairs)
            count = lib_.cupsAddOption(p.first.c_str(), p.second.c_str(), count, &options);
        // Every case in this file expects -1 from the whole-job resolution.
        EXPECT_EQ(SetDevmodeFromOptions(&lib_, ppd_, &dm_, count, options), -1);
        lib_.cupsFreeOptions(count, options);
    }

    // Initialised from the shared binding, so every fixture uses the same loaded library.
    CupsLibrary& lib_ = Binding();
    ppd_file_t* ppd_ = nullptr;
    DEVMODE dm_;
};

TEST_F(OptionResolution, PpdChoiceMarkedByTheJobDecidesNotTheOptionText)
{
    // "True" is one of the PPD's MirrorImage choices, so marking it sets both the field and its
    // bit.
    Apply({{"MirrorImage", "True"}});
    EXPECT_EQ(dm_.dmMirrorImage, 1);
    EXPECT_TRUE(dm_.dmFields & DM_MIRRORIMAGE);

    // "Yes" is no choice of the PPD: the default (False) stays marked, even
    // though the text alone would mean "on".
    std::memset(&dm_, 0, sizeof dm_);
    Apply({{"MirrorImage", "Yes"}});
    EXPECT_EQ(dm_.dmMirrorImage, 0);

    // PPD defaults apply without any option.
    std::memset(&dm_, 0, sizeof dm_);
    Apply({});
    // With no options, the PPD defaults decide: PrintSpeed 35, and Square, whose 144 x 144 points
    // go into the globals.
    EXPECT_EQ(dm_.dmPrintSpeed, 35);
    EXPECT_EQ(dm_.dmPaperSize, 0); // "Square", counted after the "Custom" choice
    EXPECT_FLOAT_EQ(g_fCurPaperSizeWidth, 144);
    EXPECT_FLOAT_EQ(g_fCurPaperSizeHeight, 144);
}

TEST_F(OptionResolution, LengthsFallBackAndAreClampedToTheLabel)
{
    // Without MarkHeight the gap height still gets 8.64 points, but DM_GAPHEIGHT stays clear, so a
    // save would not store it.
    Apply({});
    EXPECT_FLOAT_EQ(dm_.dmGapHeight, 8.64f);
    EXPECT_FALSE(dm_.dmFields & DM_GAPHEIGHT);

    // Each row lists its options and the five expected lengths. On the 144 x 144 default stock,
    // MarkHeight 100 is held at 72 and -3 at 0, FeedOffset -90 is held at -72, and
    // AdjustHoriaontal 300 at the width, 144.
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        float gapHeight, gapOffset, feed, adjustH, adjustV;
    } cases[] = {
        {{{"MarkHeight", "20"}}, 20, 0, 0, 0, 0},
        {{{"MarkHeight", "100"}}, 72, 0, 0, 0, 0},
        {{{"MarkHeight", "-3"}}, 0, 0, 0, 0, 0},
        // Gap labels: the offset stays within one label length either way.
        {{{"MarkOffset", "-200"}}, 8.64f, -144, 0, 0, 0},
        {{{"MarkOffset", "-200"}, {"PaperType", "LabelMark"}}, 8.64f, 0, 0, 0, 0},
        {{{"MarkOffset", "-200"}, {"PaperType", "Continue"}}, 8.64f, -200, 0, 0, 0},
        {{{"MarkOffset", "500"}, {"PaperType", "LabelMark"}}, 8.64f, 144, 0, 0, 0},
        {{{"FeedOffset", "-90"}, {"AdjustHoriaontal", "300"}, {"AdjustVertical", "-1"}},
         8.64f,
         0,
         -72,
         144,
         0},
        // A larger stock widens the bounds.
        {{{"PageSize", "Tall"}, {"AdjustHoriaontal", "300"}, {"AdjustVertical", "400"}},
         8.64f,
         0,
         0,
         288,
         400},
        // The misspelt name is the real one; the correct spelling is no option.
        {{{"AdjustHorizontal", "50"}}, 8.64f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared per row so that a field left over from the previous row cannot satisfy a check.
        std::memset(&dm_, 0, sizeof dm_);
        Apply(c.options);
        SCOPED_TRACE(c.options.front().first + "=" + c.options.front().second);
        EXPECT_FLOAT_EQ(dm_.dmGapHeight, c.gapHeight);
        EXPECT_FLOAT_EQ(dm_.dmGapOffset, c.gapOffset);
        EXPECT_FLOAT_EQ(dm_.dmFeedOffset, c.feed);
        EXPECT_FLOAT_EQ(dm_.dmAdjustHorizontal, c.adjustH);
        EXPECT_FLOAT_EQ(dm_.dmAdjustVertical, c.adjustV);
    }
}

// Values that are no finite number count as missing, and a custom size that
// is no label leaves the ranges to the default stock (144 x 144): only valid
// numbers reach the printer.
TEST_F(OptionResolution, NonFiniteLengthsAndImpossibleCustomSizesCountAsMissing)
{
    // Same shape with dmVerticalOffset added. A value such as "nan" or "1e39" leaves the fallback,
    // 8.64 or 0. A custom size with a negative, zero or nan side is ignored, so Custom.0x100 still
    // holds AdjustVertical 400 at the default height, 144.
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        float gapHeight, gapOffset, feed, vertical, adjustH, adjustV;
    } cases[] = {
        {{{"MarkHeight", "nan"}, {"AdjustVertical", "nan"}}, 8.64f, 0, 0, 0, 0, 0},
        {{{"MarkHeight", "inf"}, {"MarkOffset", "-inf"}}, 8.64f, 0, 0, 0, 0, 0},
        {{{"FeedOffset", "NAN(1)"}, {"VerticalOffset", "1e39"}}, 8.64f, 0, 0, 0, 0, 0},
        {{{"AdjustHoriaontal", "-nan"}, {"MarkOffset", "infinity"}}, 8.64f, 0, 0, 0, 0, 0},
        {{{"PageSize", "Custom.-50x-50"}, {"AdjustHoriaontal", "300"}, {"AdjustVertical", "400"}},
         8.64f,
         0,
         0,
         0,
         144,
         144},
        {{{"PageSize", "Custom.nanxnan"}, {"AdjustHoriaontal", "300"}, {"MarkOffset", "-500"}},
         8.64f,
         -144,
         0,
         0,
         144,
         0},
        {{{"PageSize", "Custom.0x100"}, {"AdjustVertical", "400"}}, 8.64f, 0, 0, 0, 0, 144},
        // A real custom size still sets the ranges.
        {{{"PageSize", "Custom.200x300"}, {"AdjustHoriaontal", "250"}, {"AdjustVertical", "250"}},
         8.64f,
         0,
         0,
         0,
         200,
         250},
    };
    for (const Case& c : cases) {
        std::memset(&dm_, 0, sizeof dm_);
        // The globals are cleared per row, so a rejected custom size cannot borrow the previous
        // row's stock: the 144 limits must come from the PPD default.
        g_fCurPaperSizeWidth = 0;
        g_fCurPaperSizeHeight = 0;
        Apply(c.options);
        SCOPED_TRACE(c.options.front().first + "=" + c.options.front().second);
        EXPECT_FLOAT_EQ(dm_.dmGapHeight, c.gapHeight);
        EXPECT_FLOAT_EQ(dm_.dmGapOffset, c.gapOffset);
        EXPECT_FLOAT_EQ(dm_.dmFeedOffset, c.feed);
        EXPECT_FLOAT_EQ(dm_.dmVerticalOffset, c.vertical);
        EXPECT_FLOAT_EQ(dm_.dmAdjustHorizontal, c.adjustH);
        EXPECT_FLOAT_EQ(dm_.dmAdjustVertical, c.adjustV);
        // No row gives MarkHeight a usable number, so the gap height bit never appears.
        EXPECT_FALSE(dm_.dmFields & DM_GAPHEIGHT);
    }
}

// A stored length never sends more than the command's decoded bytes; a
// shorter one is the administrator's to choose.
TEST_F(OptionResolution, CommandLengthsStopAtTheDecodedBytes)
{
    // Encodes raw bytes into the Base64 text a job option carries. 2048 characters are far more
    // than the 13- or 4-byte inputs need.
    auto encoded = [](const std::string& bytes) {
        char text[2048];
        Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text,
               sizeof text);
        return std::string(text);
    };
    const std::string thirteen = "SET TEAR ON\r\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
        // A pointer to member lets each row check a different length field.
        uint16_t DEVMODE::*length;
        uint16_t expected;
    } cases[] = {
        {"longer length",
         {{"StartJob", encoded(thirteen)}, {"LenStartJob", "1023"}},
         &DEVMODE::dmCmdStartJobLength,
         13},
        {"shorter length kept",
         {{"StartJob", encoded(thirteen)}, {"LenStartJob", "5"}},
         &DEVMODE::dmCmdStartJobLength,
         5},
        {"exact length",
         {{"EndLabel", encoded(thirteen)}, {"LenEndLabel", "13"}},
         &DEVMODE::dmCmdEndLabelLength,
         13},
        {"zero bytes inside count",
         {{"EndJob", encoded(std::string("A\0B\0", 4))}, {"LenEndJob", "900"}},
         &DEVMODE::dmCmdEndJobLength,
         4},
        {"length without a command", {{"LenStartLabel", "40"}}, &DEVMODE::dmCmdStartLabelLength, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&dm_, 0, sizeof dm_);
        Apply(c.options);
        // For example, LenStartJob 1023 with only 13 decoded bytes ends at 13, while LenStartJob 5
        // stays 5. "A\0B\0" counts as 4 because zero bytes are counted rather than searched for.
        EXPECT_EQ(dm_.*c.length, c.expected);
    }
}

TEST_F(OptionResolution, SingleValuesWithMissingAndEmptyText)
{
    // A null value is an option the job does not give, and "" is one given empty. The two differ:
    // Interval gives 1 versus 0, and PrintSpeed 20 versus 0.
    struct Case {
        OptionId id;
        const char* value;
        uint16_t DEVMODE::*field;
        uint16_t expected;
        uint32_t bit;
    } cases[] = {
        {OPT_Interval, nullptr, &DEVMODE::dmCutInterval, 1, DM_CUTINTERVAL},
        {OPT_Interval, "", &DEVMODE::dmCutInterval, 0, DM_CUTINTERVAL},
        // Numbers beyond 16 bits are held at the nearer end, never wrapped.
        {OPT_Interval, "70000", &DEVMODE::dmCutInterval, 65535, DM_CUTINTERVAL},
        {OPT_Interval, "-5", &DEVMODE::dmCutInterval, 0, DM_CUTINTERVAL},
        {OPT_Darkness, "99999999999999999999", &DEVMODE::dmDarkness, 65535, DM_DARKNESS},
        {OPT_PrintSpeed, nullptr, &DEVMODE::dmPrintSpeed, 20, DM_PRINTSPEED},
        {OPT_PrintSpeed, "", &DEVMODE::dmPrintSpeed, 0, DM_PRINTSPEED},
        {OPT_PrintSpeed, "45ips", &DEVMODE::dmPrintSpeed, 45, DM_PRINTSPEED},
        {OPT_Darkness, nullptr, &DEVMODE::dmDarkness, 1, DM_DARKNESS},
        {OPT_Darkness, "", &DEVMODE::dmDarkness, 0, DM_DARKNESS},
        {OPT_Orientation, "7", &DEVMODE::dmOrientation, 1, DM_ORIENTATION},
        {OPT_Orientation, "3", &DEVMODE::dmOrientation, 3, DM_ORIENTATION},
        {OPT_Orientation, nullptr, &DEVMODE::dmOrientation, 1, DM_ORIENTATION},
        {OPT_MirrorImage, "False", &DEVMODE::dmMirrorImage, 0, DM_MIRRORIMAGE},
        {OPT_MirrorImage, "false", &DEVMODE::dmMirrorImage, 1, DM_MIRRORIMAGE},
        {OPT_NegativeImage, nullptr, &DEVMODE::dmNegativeImage, 0, DM_NEGATIVEIMAGE},
        {OPT_PostAction, "tearoff", &DEVMODE::dmPostAction, 0, DM_POSTACTION},
        {OPT_PostAction, "PartialCut", &DEVMODE::dmPostAction, 4, DM_POSTACTION},
        {OPT_LenStartJob, "12", &DEVMODE::dmCmdStartJobLength, 12, 0},
        {OPT_LenStartJob, nullptr, &DEVMODE::dmCmdStartJobLength, 0, 0},
        // A length beyond the command buffer would make the printer read
        // past it: it is cut to what the buffer can hold.
        {OPT_LenEndJob, "5000", &DEVMODE::dmCmdEndJobLength, 1023, 0},
        {OPT_OptionDisplayUnit, "MM", &DEVMODE::dmMetric, 1, 0},
        {OPT_OptionDisplayUnit, "mm", &DEVMODE::dmMetric, 0, 0},
    };
    for (const Case& c : cases) {
        // ToRaw turns the identifier into a number for the trace text.
        SCOPED_TRACE(std::to_string(ToRaw(c.id)) + "=" + (c.value ? c.value : "(missing)"));
        std::memset(&dm_, 0, sizeof dm_);
        EXPECT_EQ(SetDevmodeFromOption(&lib_, ppd_, &dm_, c.id, c.value), -1);
        EXPECT_EQ(dm_.*c.field, c.expected);
        // Compared for equality, so the call must set exactly its own bit and no other. Command
        // lengths set none.
        EXPECT_EQ(dm_.dmFields, c.bit);
    }

    std::memset(&dm_, 0, sizeof dm_);
    // dm_ is not cleared between these calls, so each call must overwrite the character itself: a
    // missing value gives a space, an empty one 0, and "~x" keeps only its first character.
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_FunctionCharacter, nullptr);
    EXPECT_EQ(dm_.dmFunctionCharacter, ' ');
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_FunctionCharacter, "");
    EXPECT_EQ(dm_.dmFunctionCharacter, 0);
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_FunctionCharacter, "~x");
    EXPECT_EQ(dm_.dmFunctionCharacter, '~');

    // A missing display unit changes nothing.
    dm_.dmMetric = 1;
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_OptionDisplayUnit, nullptr);
    EXPECT_EQ(dm_.dmMetric, 1);

    // A missing page size selects none.
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_PageSize, nullptr);
    // 0xFFFF stands for no selection. "Tall" gives index 1, and an unknown name returns to 0xFFFF
    // rather than keeping 1.
    EXPECT_EQ(dm_.dmPaperSize, 0xFFFF);
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_PageSize, "Tall");
    EXPECT_EQ(dm_.dmPaperSize, 1);
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_PageSize, "Nowhere");
    EXPECT_EQ(dm_.dmPaperSize, 0xFFFF);
}

TEST_F(OptionResolution, ResolutionComesFromTheChoiceCode)
{
    // Each row reopens the PPD with another code for the 300dpi choice. x and y are the expected
    // dmPrintQuality and dmYResolution, and bits says whether either field's bit is set.
    struct Case {
        const char* code;
        uint16_t x, y;
        bool bits;
    } cases[] = {
        {"<</HWResolution[300 300]/cupsBitsPerColor 1>>setpagedevice", 300, 300, true},
        {"<</HWResolution[300 600]/cupsBitsPerColor 1>>setpagedevice", 300, 600, true},
        {"<</cupsBitsPerColor 1/HWResolution[203 203]>>setpagedevice", 300, 77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Open(c.code);
        std::memset(&dm_, 0, sizeof dm_);
        // Preset to 77 so the third row, whose code puts cupsBitsPerColor before HWResolution, can
        // show dmYResolution left as it was and no bit set, while dmPrintQuality is still 300.
        dm_.dmYResolution = 77;
        SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_Resolution, "300dpi");
        EXPECT_EQ(dm_.dmPrintQuality, c.x);
        EXPECT_EQ(dm_.dmYResolution, c.y);
        EXPECT_EQ((dm_.dmFields & (DM_PRINTQUALITY | DM_YRESOLUTION)) != 0, c.bits);
    }
    // Keywords the PPD lacks fall back to their vocabulary numbers.
    std::memset(&dm_, 0, sizeof dm_);
    // The last row's PPD is still open and offers only 300dpi, so "150dpi" comes from the
    // vocabulary as 203.
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_Resolution, "150dpi");
    EXPECT_EQ(dm_.dmPrintQuality, 203);
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_Resolution, nullptr);
    EXPECT_EQ(dm_.dmPrintQuality, 0);
}

TEST_F(OptionResolution, ChunkedValuesJoinUpToTheFirstMissingChunk)
{
    // Starts empty. Each call adds at most one option, for a name found in the PPD, and returns
    // the new count.
    cups_option_t* options = nullptr;
    int count = 0;
    for (const char* name : {"StartJob", "EndJob", "OriEndJob"})
        GetPrinterOptionsCommand(&options, &lib_, ppd_, name, &count);
    // OriEndJob has no lines in the test PPD, so only StartJob and EndJob arrive.
    ASSERT_EQ(count, 2);
    // Chunk 1 has no "=": it adds nothing but the walk goes on to chunk 2.
    EXPECT_STREQ(lib_.cupsGetOption("StartJob", count, options), "QUJDREVG");
    // Chunk 1 is missing: chunk 2 is never read.
    EXPECT_STREQ(lib_.cupsGetOption("EndJob", count, options), "WFla");
    EXPECT_EQ(lib_.cupsGetOption("OriEndJob", count, options), nullptr);

    // Decoded into the command buffers with their lengths from the options.
    Apply({{"StartJob", "QUJDREVG"}, {"LenStartJob", "6"}});
    // "QUJDREVG" decodes to six bytes, and LenStartJob 6 keeps all of them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dm_.dmCmdStartJob), 6), "ABCDEF");
    EXPECT_EQ(dm_.dmCmdStartJobLength, 6);
    EXPECT_TRUE(dm_.dmFields & DM_CMDSTARTJOB);
    // Apply builds its own options, so the array read above is freed only here.
    lib_.cupsFreeOptions(count, options);

    // Over-long texts are cut to the working limits, and a decoded value to
    // the command buffer.
    options = nullptr;
    count = 0;
    GetPrinterOptionsCommand(&options, &lib_, ppd_, "EndLabel", &count);
    GetPrinterOptionsCommand(&options, &lib_, ppd_, "StartLabel", &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(lib_.cupsGetOption("EndLabel", count, options)),
              std::string(87 - 4, 'Q'));
    // 200 chunks of 60 characters would join to 12,000; the reader stops at JOINED_VALUE_MAX.
    EXPECT_EQ(std::strlen(lib_.cupsGetOption("StartLabel", count, options)), JOINED_VALUE_MAX);
    std::memset(&dm_, 0, sizeof dm_);
    SetDevmodeFromOption(&lib_, ppd_, &dm_, OPT_StartLabel,
                         lib_.cupsGetOption("StartLabel", count, options));
    // The value is longer than the command buffer holds, so decoding must stop at DECODED_MAX with
    // the byte there left zero.
    EXPECT_EQ(dm_.dmCmdStartLabel[DECODED_MAX - 1], 0);
    EXPECT_EQ(dm_.dmCmdStartLabel[DECODED_MAX], 0);
    lib_.cupsFreeOptions(count, options);

    // Which values read whole: none of their lines cut, nothing beyond the
    // command buffer.
    const struct {
        const char* name;
        bool whole;
    } wholeCases[] = {
        {"StartJob", true},    {"EndJob", true},         {"OriEndJob", true},   {"EndLabel", false},
        {"StartLabel", false}, {"OriStartLabel", false}, {"OriEndLabel", true},
    };
    // A value reads whole only if no chunk line is cut and its decoded length fits the command
    // buffer. EndLabel's 150-character chunk, StartLabel's 12,000 characters and OriStartLabel's
    // 1080 bytes fail that test.
    for (const auto& c : wholeCases)
        EXPECT_EQ(ChunkedValueReadsWhole(&lib_, ppd_, c.name), c.whole) << c.name;
    // Without a PPD nothing is read, so there is nothing cut and the answer is whole.
    EXPECT_TRUE(ChunkedValueReadsWhole(&lib_, nullptr, "EndLabel"));

    // Without a PPD nothing is read and the count stays.
    count = 5;
    EXPECT_EQ(GetPrinterOptionsCommand(&options, &lib_, nullptr, "StartJob", &count), 5);
}

TEST_F(OptionResolution, DisplayUnitAutoFollowsTheDefaultLanguage)
{
    // libcups keeps the default language per thread, so each language is
    // asked for on a fresh thread.
    auto metricFor = [this](const char* lang) {
        // Starts at 99 so that a call which never writes dmMetric fails every check.
        uint16_t metric = 99;
        // setenv changes the whole process environment, but the thread is joined before the next
        // language is set, so no two runs overlap.
        std::thread t([&] {
            setenv("LANG", lang, 1);
            // In the POSIX locale lookup the LC_* variables take precedence over LANG, so they are
            // cleared and LANG decides.
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("LC_CTYPE");
            DEVMODE dm{};
            SetDevmodeFromOption(&lib_, ppd_, &dm, OPT_OptionDisplayUnit, "AUTO");
            metric = dm.dmMetric;
        });
        t.join();
        return metric;
    };
    // Both Chinese locales give 1, while US English and the C locale give 0.
    EXPECT_EQ(metricFor("zh_TW.UTF-8"), 1);
    EXPECT_EQ(metricFor("zh_CN.UTF-8"), 1);
    EXPECT_EQ(metricFor("en_US.UTF-8"), 0);
    EXPECT_EQ(metricFor("C"), 0);
}

TEST(Base64Decode, GroupsTailsAndLimits)
{
    // Unpadded tails of 2 and 3 characters give 1 and 2 bytes, and a lone trailing character gives
    // none. Zero bytes and high bytes pass through.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"QUJD", "ABC"},
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        {"QUJDRA", "ABCD"},
        {"AAEC", std::string("\0\1\2", 3)},
        {"//79", "\xff\xfe\xfd"},
        // Characters outside the alphabet, padding included, count as 63.
        {"QQ==", std::string("A\x0f\xff", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[16];
        // Pre-filled with 0xAA so that the check of out[n] shows Decode wrote a zero after the
        // bytes.
        std::memset(out, 0xAA, sizeof out);
        size_t n = Decode(c.text, out, sizeof out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes);
        EXPECT_EQ(out[n], 0);
    }

    // A value longer than the command buffer is cut, never written past it.
    std::string longText(4000, 'Q');
    unsigned char buffer[DM_CMD_BUFFER + 8];
    std::memset(buffer, 0xAA, sizeof buffer);
    // Only DM_CMD_BUFFER bytes are offered, and the 8 bytes after them keep 0xAA only if Decode
    // stays within that size.
    size_t n = Decode(longText.c_str(), buffer, DM_CMD_BUFFER);
    // 4000 'Q' characters would decode to 3000 bytes; the result stops at DECODED_MAX.
    EXPECT_EQ(n, DECODED_MAX);
    EXPECT_EQ(buffer[DECODED_MAX], 0);
    for (size_t i = DM_CMD_BUFFER; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0xAA);
}

TEST(Base64Encode, RoundTripsEveryLengthAndByte)
{
    // Holds all 256 byte values in order, so the 255- and 256-byte runs cover every byte.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    for (size_t length : {0, 1, 2, 3, 4, 5, 255, 256}) {
        char text[400];
        size_t n =
            Encode(reinterpret_cast<const unsigned char*>(bytes.data()), length, text, sizeof text);
        // With no padding, (length * 4 + 2) / 3 gives 0, 2, 3, 4, 6, 7, 340 and 342 characters for
        // the eight lengths.
        EXPECT_EQ(n, (length * 4 + 2) / 3);
        EXPECT_EQ(text[n], '\0');
        unsigned char back[300];
        // back holds 256 bytes plus the zero Decode writes after them.
        size_t m = Decode(text, back, sizeof back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), m), bytes.substr(0, length));
    }
}

// The option table is walked by resolution, the write-back and the window
// binding; a row added with a wrong slot, field or partner would quietly
// overwrite another option's value.
TEST(OptionTable, RowsAreConsistentForEveryWalker)
{
    // One counter per argument slot; each slot must end up used by exactly one option.
    std::vector<int> slotUses(ARG_OPTION_COUNT, 0);
    for (const OptionType& option : g_optionTypes) {
        SCOPED_TRACE(option.name);
        // Only stored options, plain or chunked attributes, carry a slot and an attribute name.
        const bool stored =
            option.storage == Storage::Attribute || option.storage == Storage::ChunkedAttribute;
        EXPECT_EQ(option.attrSlot >= 0, stored);
        if (option.attrSlot >= 0 && option.attrSlot < ARG_OPTION_COUNT)
            ++slotUses[static_cast<size_t>(option.attrSlot)];
        EXPECT_EQ(StoredAttributeName(option) != nullptr, stored);
        EXPECT_EQ(FindOption(option.id), &option) << "identifiers are unique";
        EXPECT_LE(std::strlen(option.name) + 1, static_cast<size_t>(OPTION_NAME_MAX));

        DEVMODE dm{};
        // Indexed by FieldType in the order none, 16-bit value, float, single character, command
        // buffer. Each field must end inside DEVMODE.
        const size_t sizes[] = {0, sizeof(uint16_t), sizeof(float), 1, DM_CMD_BUFFER};
        const size_t size = sizes[static_cast<size_t>(option.field.type)];
        EXPECT_LE(option.field.offset + size, sizeof dm);
        EXPECT_EQ(OptionField(&dm, option) == nullptr, option.field.type == FieldType::None);
        if (option.kind == OptionKind::Keyword || option.kind == OptionKind::Resolution) {
            EXPECT_NE(option.vocabulary, nullptr);
        }
        if (option.kind == OptionKind::Points || option.range.kind != RangeKind::None) {
            EXPECT_NE(OptionFloat(&dm, option), nullptr) << "lengths and ranges are floats";
        }
    }
    // A count of 0 means an unused slot, and a count of 2 means two options write the same slot.
    for (int uses : slotUses)
        EXPECT_EQ(uses, 1);

    // Each user command ties together three rows: Base64 bytes with a DEVMODE bit, a command
    // length, and a Base64 notation without a bit. FindUserCommand must lead from the bytes' bit
    // back to this entry.
    for (const UserCommand& command : g_userCommands) {
        const OptionType* bytes = FindOption(command.command);
        const OptionType* length = FindOption(command.length);
        const OptionType* notation = FindOption(command.notation);
        ASSERT_TRUE(bytes && length && notation);
        EXPECT_EQ(bytes->kind, OptionKind::Base64);
        EXPECT_NE(bytes->bit, DM_NONE);
        EXPECT_EQ(FindUserCommand(bytes->bit), &command);
        EXPECT_EQ(length->kind, OptionKind::CommandLength);
        EXPECT_EQ(notation->kind, OptionKind::Base64);
        EXPECT_EQ(notation->bit, DM_NONE);
    }
}

} // namespace
