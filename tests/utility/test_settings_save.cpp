// Saving a printer's settings into its PPD on a private scheduler: the
// device mode goes out through the attribute table and the default lines,
// comes back through the option core unchanged, and the filter prints with it.

#include "defaultsave.h"
#include "options.h"
#include "optionsave.h"
#include "ppd_test_support.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "raster_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ppd_test::Scheduler;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Clears the whole fixed-size field before copying, so no bytes from an earlier text remain after
// the new one, and the text always ends in a zero. The assertion needs one byte left for that
// terminator. Because this helper returns void, a failed ASSERT_LT leaves only this helper, not
// the calling test.
void SetText(char (&field)[DM_CMD_BUFFER], const std::string& text)
{
    ASSERT_LT(text.size(), sizeof field);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
}

// Builds the string from an explicit size, so zero bytes inside a command survive the comparison
// instead of ending it early.
std::string Bytes(const unsigned char* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// `text` without its CorvanAttrData lines.
// `text` in Base64 as the save stores it.
std::string Encoded(const std::string& text)
{
    // The buffer holds the longest Base64 value plus its terminator, the same bound the option
    // core uses for stored values.
    char out[ATTR_BASE64_MAX + 1];
    Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, sizeof out);
    return out;
}

// SplitTextLines returns each line with its own line end, so concatenating the lines that are kept
// rebuilds the file without the dropped ones.
std::string WithoutAttrLines(const std::string& text)
{
    std::string out;
    for (const std::string& line : SplitTextLines(text)) {
        if (!StartsWith(line, "*CorvanAttrData"))
            out += line;
    }
    return out;
}

class SettingsSave : public ::testing::Test {
protected:
    // Each test starts with an empty attribute table and empty default choices, so a value left by
    // an earlier test cannot end up in this one's saved file.
    void SetUp() override
    {
        REQUIRE_SCHEDULER();
        InitializeCupsValue(lib());
        ClearDefChoices();
        InitiaArgOptionValue();
    }
    // Closes the PPD that Load opened and clears the default choices again, so the next test
    // starts from the same state.
    void TearDown() override
    {
        ClosePpdFile(lib());
        ClearDefChoices();
    }

    static CupsLibrary* lib() { return Scheduler::Get().lib(); }

    // The device output path is returned through `device` only when the caller passes one; a
    // failure shows the scheduler's last error.
    void AddQueue(const std::string& queue, const std::string& ppd, std::string* device = nullptr)
    {
        ASSERT_TRUE(Scheduler::Get().AddQueue(queue, ppd, device))
            << Scheduler::Get().cupsd().LastError();
    }

    // Selecting the printer, as the main window does.
    static DEVMODE Load(const std::string& queue)
    {
        // PpdFileModify opens the queue's installed PPD first; PrinterSelectedChanged then fills
        // the zeroed record from it.
        DEVMODE dm = {};
        PpdFileModify(queue.c_str(), lib());
        PrinterSelectedChanged(queue.c_str(), &dm, lib());
        return dm;
    }

    // Saving: the attribute texts, then the write-back. *lines receives the
    // attribute lines the save should append.
    static int Save(const std::string& queue, const DEVMODE& dm,
                    const std::vector<std::pair<OptionId, const char*>>& defaults,
                    std::string* lines = nullptr)
    {
        // Default choices go into DefaultChoiceLst before anything is written, because the
        // write-back rewrites the *Default lines from that list.
        for (const auto& d : defaults)
            OnSetDefChoiceID(d.first, d.second);
        // -2 tells a failed attribute step apart from the -1 that OnCreateTmpFileForPppFile
        // returns.
        if (SavePriterOption(lib(), &dm, queue.c_str()) != 1)
            return -2;
        // The lines are read here, before the write-back, because the write-back empties the
        // attribute table (see the check after the save in WhatIsSavedIsReadBack).
        if (lines != nullptr)
            *lines = FormatArgOptionTable();
        return OnCreateTmpFileForPppFile(lib(), queue.c_str(), ppd_test::ProgramPath().c_str());
    }
};

// One entry per row of DefaultChoiceLst, so every *Default line in the shipped PPD gets a new
// choice.
const std::vector<std::pair<OptionId, const char*>> kDefaults = {
    {OPT_PageSize, "4x3"},        {DEFAULT_ID_PAGEREGION, "4x3"}, {OPT_MirrorImage, "True"},
    {OPT_NegativeImage, "False"}, {OPT_MediaMethod, "Transfer"},  {OPT_PaperType, "LabelMark"},
    {OPT_PostAction, "Cut"},      {OPT_Occurrence, "Specified"},  {OPT_PrintSpeed, "60"},
    {OPT_Darkness, "12"},         {OPT_DirectBuffer, "Rel"},      {OPT_StoredGraphics, "Pcx"},
};

TEST_F(SettingsSave, WhatIsSavedIsReadBack)
{
    const std::string original = ppd_test::ShippedPpd("corvan-clx203.ppd");
    AddQueue("roundtrip", original);
    DEVMODE dm = Load("roundtrip");
    EXPECT_EQ(dm.dmDarkness, 8) << "the shipped default before the save";

    // Only fields whose bit is set in dmFields are expected to be saved, so each value changed
    // below also gets its bit.
    dm.dmFields |= DM_GAPHEIGHT | DM_GAPOFFSET | DM_CUTINTERVAL | DM_FEEDOFFSET |
                   DM_VERTICALOFFSET | DM_ADJUSTHORIZONTAL | DM_ADJUSTVERTICAL |
                   DM_FUNCTIONCHARACTER | DM_CMDSTARTJOB | DM_CMDSTARTLABEL | DM_CMDENDLABEL |
                   DM_CMDENDJOB;
    dm.dmOrientation = 3;
    dm.dmGapHeight = 10.5f;
    dm.dmGapOffset = 3.25f;
    dm.dmCutInterval = 5;
    dm.dmFeedOffset = 12.5f;
    dm.dmVerticalOffset = -7.0f;
    dm.dmAdjustHorizontal = 20.0f;
    dm.dmAdjustVertical = 30.0f;
    dm.dmFunctionCharacter = '~';
    // Control bytes, a zero byte among them, and a text long enough to be
    // stored in several pieces.
    SetText(dm.dmOriStartJob, "~<ESC>A~<NUL>B~<CR>~<LF>");
    // Each pass adds two five-character notations, each read back as one byte. That gives a text
    // long enough to be stored in several numbered pieces.
    std::string longText;
    for (int i = 0; i < 30; ++i)
        longText += "TEXT " + std::to_string(i) + "~<CR>~<LF>";
    SetText(dm.dmOriStartLabel, longText);
    // An empty command is set on purpose; it must produce no line at all.
    SetText(dm.dmOriEndLabel, "");
    SetText(dm.dmOriEndJob, "~~<ETX>");

    std::string lines;
    {
        // The temporary directory exists only for this block, so its emptiness is checked before
        // it is removed.
        ppd_test::ScopedTmpDir tmpDir(Scheduler::Get().scratch() + "/tmp-roundtrip");
        EXPECT_GT(Save("roundtrip", dm, kDefaults, &lines), 0);
        EXPECT_TRUE(tmpDir.empty()) << "the temporary file and the fetched copy are removed";
    }
    EXPECT_EQ(GetArgOptionValue(OPT_StartJob), nullptr)
        << "the write-back empties the attribute table";

    // The file: the defaults rewritten in place, the attributes at its end.
    std::string expected;
    // Rebuilds the expected file: every line that starts with a row's keyword becomes "keyword
    // choice" plus a line end, and every other line stays as shipped.
    for (const std::string& line : SplitTextLines(original)) {
        std::string out = line;
        for (const DefaultChoice& d : DefaultChoiceLst) {
            if (StartsWith(line, d.keyword))
                out = std::string(d.keyword) + " " + d.choice + "\n";
        }
        expected += out;
    }
    // Nothing is added between the rewritten defaults and the attribute lines, and nothing follows
    // the attribute lines.
    EXPECT_EQ(Scheduler::Get().Installed("roundtrip"), expected + lines);
    // A piece numbered 1 exists only when the long text was split into at least two pieces.
    EXPECT_NE(lines.find("*CorvanAttrData StartLabel1:key="), std::string::npos) << lines;
    EXPECT_EQ(lines.find("EndLabel"), std::string::npos) << "an empty command leaves no line";
    ppd_test::ExpectCupsTestPpdPasses("roundtrip");

    const DEVMODE back = Load("roundtrip");
    EXPECT_EQ(back.dmOrientation, 3);
    EXPECT_FLOAT_EQ(back.dmGapHeight, 10.5f);
    EXPECT_FLOAT_EQ(back.dmGapOffset, 3.25f);
    EXPECT_EQ(back.dmCutInterval, 5);
    EXPECT_FLOAT_EQ(back.dmFeedOffset, 12.5f);
    EXPECT_FLOAT_EQ(back.dmVerticalOffset, -7.0f);
    EXPECT_FLOAT_EQ(back.dmAdjustHorizontal, 20.0f);
    EXPECT_FLOAT_EQ(back.dmAdjustVertical, 30.0f);
    EXPECT_EQ(back.dmFunctionCharacter, '~');
    EXPECT_EQ(back.dmPaperSize, 1) << "4x3";
    EXPECT_EQ(back.dmMirrorImage, 1);
    EXPECT_EQ(back.dmNegativeImage, 0);
    EXPECT_EQ(back.dmMediaMethod, 2);
    EXPECT_EQ(back.dmMediaType, 1);
    EXPECT_EQ(back.dmPostAction, 3);
    EXPECT_EQ(back.dmOccurrence, 3);
    EXPECT_EQ(back.dmPrintSpeed, 60);
    EXPECT_EQ(back.dmDarkness, 12);
    EXPECT_EQ(back.dmDirectBuffer, 2);
    EXPECT_EQ(back.dmStoredGriphics, 1);

    // The literal is split after "\x1b" because a hex escape takes every hex digit that follows,
    // and 'A' is one. The explicit length 6 keeps the bytes after the zero byte.
    EXPECT_EQ(Bytes(back.dmCmdStartJob, back.dmCmdStartJobLength), std::string("\x1b"
                                                                               "A\0B\r\n",
                                                                               6));
    EXPECT_STREQ(back.dmOriStartJob, dm.dmOriStartJob);
    EXPECT_STREQ(back.dmOriStartLabel, longText.c_str());
    // Thirty passes times two notations each, with four bytes saved per notation ("~<CR>" is 5
    // characters and becomes 1 byte), gives 240 fewer bytes than the text.
    EXPECT_EQ(back.dmCmdStartLabelLength, longText.size() - 30 * 2 * 4);
    EXPECT_EQ(back.dmCmdEndLabelLength, 0);
    EXPECT_EQ(back.dmOriEndLabel[0], '\0');
    // "~~" reads back as a single '~', so the notation "~~<ETX>" becomes two bytes.
    EXPECT_EQ(Bytes(back.dmCmdEndJob, back.dmCmdEndJobLength), "~\x03");
    EXPECT_STREQ(back.dmOriEndJob, "~~<ETX>");
    EXPECT_TRUE(back.dmFields & DM_CMDSTARTJOB);
    EXPECT_FALSE(back.dmFields & DM_CMDENDLABEL);
}

TEST_F(SettingsSave, ACommandRemovedInTheNextSaveLeavesNoLine)
{
    AddQueue("removed", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    DEVMODE dm = Load("removed");
    // The function character is saved along with the commands; the later check expects its line to
    // remain after both commands are gone.
    dm.dmFields |= DM_CMDSTARTJOB | DM_CMDENDJOB | DM_FUNCTIONCHARACTER;
    dm.dmFunctionCharacter = '~';
    SetText(dm.dmOriStartJob, "~<STX>START");
    SetText(dm.dmOriEndJob, "END~<ETX>");
    ASSERT_GT(Save("removed", dm, {}), 0);
    ASSERT_NE(Scheduler::Get().Installed("removed").find("StartJob0:key="), std::string::npos);

    DEVMODE next = Load("removed");
    ASSERT_TRUE(next.dmFields & DM_CMDSTARTJOB);
    // StartJob is dropped by clearing its field bit, and EndJob by emptying its text, so both ways
    // of removing a command are covered.
    next.dmFields &= ~static_cast<uint32_t>(DM_CMDSTARTJOB);
    SetText(next.dmOriEndJob, "");
    ASSERT_GT(Save("removed", next, {}), 0);

    const std::string installed = Scheduler::Get().Installed("removed");
    // Searching for "StartJob" and "EndJob" also catches the Len and Ori lines, because those
    // names contain them.
    for (const char* gone : {"StartJob", "EndJob", "LenEndJob", "OriEndJob"}) {
        EXPECT_EQ(installed.find(gone), std::string::npos) << gone;
    }
    EXPECT_NE(installed.find("*CorvanAttrData Options: FunctionCharacter=~\n"), std::string::npos);
    const DEVMODE back = Load("removed");
    EXPECT_EQ(back.dmCmdStartJobLength, 0);
    EXPECT_EQ(back.dmCmdEndJobLength, 0);
    EXPECT_FALSE(back.dmFields & DM_CMDSTARTJOB);
}

TEST_F(SettingsSave, StoredSettingsFromAnywhereInTheFileEndUpOnlyAtItsEnd)
{
    const struct {
        const char* queue;
        bool lastLineEnds;
    } cases[] = {{"scattered", true}, {"no_final_newline", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        std::string original = ppd_test::ShippedPpd("corvan-clx203.ppd");
        // Attribute lines are placed near the top and in the middle, and one more is added at the
        // end, so reading must collect lines from any place in the file.
        original = ppd_test::InsertAfter(original, "*FileVersion:",
                                         "*CorvanAttrData Options: MarkHeight=1.00000\n"
                                         "*CorvanAttrData Options: Interval=3\n");
        original = ppd_test::InsertAfter(original, "*CloseGroup: Media",
                                         "*CorvanAttrData StartJob0:key=QUJD\n"
                                         "*CorvanAttrData Options: LenStartJob=3\n");
        original += "*CorvanAttrData Options: Orientation=2\n";
        // The second case leaves the file without a final line end, so the save has to add one
        // before it appends its own lines.
        if (!c.lastLineEnds)
            original += "*% no line feed";
        AddQueue(c.queue, original);

        DEVMODE dm = Load(c.queue);
        EXPECT_FLOAT_EQ(dm.dmGapHeight, 1.0f) << "read from the first place";
        EXPECT_EQ(dm.dmCmdStartJobLength, 3) << "read from the second place";
        dm.dmGapHeight = 2.0f;
        std::string lines;
        ASSERT_GT(Save(c.queue, dm, {}, &lines), 0);
        ASSERT_NE(lines.find("MarkHeight=2.00000"), std::string::npos);

        const std::string expected =
            WithoutAttrLines(original) + (c.lastLineEnds ? "" : "\n") + lines;
        EXPECT_EQ(Scheduler::Get().Installed(c.queue), expected);
    }
}

// A stored command that does not read whole keeps its lines (bytes,
// length, notation) exactly as they were through a save, as long as it is
// marked kept; the other commands are saved as usual.
TEST_F(SettingsSave, AKeptCommandLeavesItsStoredLinesAsTheyAre)
{
    // Hand-written pieces whose decoded length does not agree with what can be read whole; the
    // test checks this below with ChunkedValueReadsWhole.
    const std::string tooLong = "*CorvanAttrData StartJob0:key=" + std::string(100, 'Q') + "\n" +
                                "*CorvanAttrData Options: LenStartJob=75\n" +
                                "*CorvanAttrData OriStartJob0:key=" + std::string(96, 'Q') + "\n";
    std::string original = ppd_test::ShippedPpd("corvan-clx203.ppd");
    original = ppd_test::InsertAfter(original, "*FileVersion:", tooLong);
    AddQueue("kept_command", original);
    ASSERT_TRUE(PpdFileModify("kept_command", lib()));
    // ChunkedValueReadsWhole is asked about each name on its own, so StartJob and OriStartJob fail
    // while EndJob reads whole.
    EXPECT_FALSE(ChunkedValueReadsWhole(lib(), g_cupsPpdData.ppd, "StartJob"));
    EXPECT_FALSE(ChunkedValueReadsWhole(lib(), g_cupsPpdData.ppd, "OriStartJob"));
    EXPECT_TRUE(ChunkedValueReadsWhole(lib(), g_cupsPpdData.ppd, "EndJob"));

    DEVMODE dm = Load("kept_command");
    // Marking must happen after Load; the next save then copies StartJob's stored lines through
    // unchanged, whatever the record holds.
    KeepStoredCommandLines(OPT_StartJob, true);
    EXPECT_TRUE(StoredCommandLinesKept(OPT_StartJob));
    EXPECT_FALSE(StoredCommandLinesKept(OPT_EndJob));
    // Whatever the record holds for the kept command is not written.
    SetText(dm.dmOriStartJob, "GARBLED");
    SetText(dm.dmOriEndJob, "END");
    dm.dmFields |= DM_CMDSTARTJOB | DM_CMDENDJOB | DM_GAPHEIGHT;
    dm.dmGapHeight = 2.0f;
    ASSERT_GT(Save("kept_command", dm, {}), 0);

    std::string installed = Scheduler::Get().Installed("kept_command");
    // Each original line must appear unchanged, which covers the bytes, the length and the
    // notation.
    for (const std::string& line : SplitTextLines(tooLong))
        EXPECT_NE(installed.find(line), std::string::npos) << line;
    EXPECT_EQ(installed.find(Encoded("GARBLED")), std::string::npos);
    EXPECT_NE(installed.find("*CorvanAttrData OriEndJob0:key=" + Encoded("END") + "\n"),
              std::string::npos);
    EXPECT_NE(installed.find("MarkHeight=2.00000"), std::string::npos);

    // Once the user's own text counts, it replaces the stored lines.
    KeepStoredCommandLines(OPT_StartJob, false);
    // The record is loaded again before the user's own text is set, so the save works from the
    // file's current state.
    dm = Load("kept_command");
    SetText(dm.dmOriStartJob, "START");
    dm.dmFields |= DM_CMDSTARTJOB;
    ASSERT_GT(Save("kept_command", dm, {}), 0);
    installed = Scheduler::Get().Installed("kept_command");
    // The old 96-character piece is gone only if the save wrote StartJob from the record this
    // time.
    EXPECT_EQ(installed.find(std::string(96, 'Q')), std::string::npos);
    EXPECT_NE(installed.find("*CorvanAttrData OriStartJob0:key=" + Encoded("START") + "\n"),
              std::string::npos);
}

TEST_F(SettingsSave, NothingIsInstalledForAPrinterWithoutAPpd)
{
    ppd_test::ScopedTmpDir tmpDir(Scheduler::Get().scratch() + "/tmp-none");
    // A value is put into the table first, so the check below can show that the failed write-back
    // still empties it.
    ASSERT_EQ(onCreateArgOptionValue(OPT_MarkHeight, "9.00000"), 1);
    testing::internal::CaptureStderr();
    // The queue does not exist, so no PPD is fetched; -1 is returned and the exact message goes to
    // stderr.
    EXPECT_EQ(OnCreateTmpFileForPppFile(lib(), "no_such_queue", ppd_test::ProgramPath().c_str()),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "printer not found:no_such_queue\n");
    EXPECT_EQ(GetArgOptionValue(OPT_MarkHeight), nullptr)
        << "the attribute table is emptied all the same";
    EXPECT_TRUE(tmpDir.empty());
}

TEST_F(SettingsSave, TheFilterPrintsWithTheSavedSettings)
{
    std::string device;
    AddQueue("printer", ppd_test::ShippedPpd("corvan-clx203.ppd"), &device);
    DEVMODE dm = Load("printer");
    dm.dmFields |= DM_CMDSTARTJOB | DM_FUNCTIONCHARACTER;
    dm.dmFunctionCharacter = '~';
    SetText(dm.dmOriStartJob, "~<ESC>HELLO~<NUL>~<CR>~<LF>");
    // The page size and the page region are set to the same stock, and the darkness differs from
    // the shipped 8, so the filter output shows whether the saved defaults were used.
    ASSERT_GT(Save("printer", dm,
                   {{OPT_Darkness, "12"}, {OPT_PageSize, "2x1"}, {DEFAULT_ID_PAGEREGION, "2x1"}}),
              0);

    // A 144 by 72 dot page at 203 dpi, with one dot set at (10, 10).
    clx_test::RasterPage page = clx_test::RasterPage::Label(144, 72, 203);
    page.SetDot(10, 10);
    const std::string raster = Scheduler::Get().scratch() + "/label.ras";
    std::string error;
    ASSERT_TRUE(clx_test::WriteRaster(raster, {page}, &error)) << error;
    // The job goes through the scheduler and the installed filter, and its output is written to
    // the queue's device file.
    const int job = Scheduler::Get().cupsd().Print("printer", raster);
    ASSERT_GT(job, 0) << Scheduler::Get().cupsd().LastError();
    ASSERT_EQ(Scheduler::Get().cupsd().WaitJob(job), "completed")
        << Scheduler::Get().cupsd().JobLog(job);

    const std::string clx = Scheduler::Get().cupsd().ReadFile(device);
    EXPECT_NE(clx.find("DENSITY 12\r\n"), std::string::npos) << clx.substr(0, 400);
    // The shipped density must not appear as well, so the saved value replaced it rather than
    // being added next to it.
    EXPECT_EQ(clx.find("DENSITY 8\r\n"), std::string::npos);
    // The explicit length 9 keeps the zero byte and the bytes after it; without it the literal
    // would stop at the zero.
    EXPECT_NE(clx.find(std::string("\x1bHELLO\0\r\n", 9)), std::string::npos) << clx.substr(0, 400);
}

// The scheduler keeps its own view of a printer; after the save it must
// advertise the new default stock to clients that ask it, not the old one.
TEST_F(SettingsSave, TheSchedulerAdvertisesTheSavedDefaultStock)
{
    AddQueue("advertised", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    const ppd_test::SchedulerMedia before = ppd_test::AskSchedulerForMedia("advertised");
    // The check before the save shows that the later "4x3" comes from the save, not from the
    // shipped file.
    ASSERT_NE(before.mediaDefault.find("4x6"), std::string::npos) << before.mediaDefault;
    // The scheduler tells a changed PPD by its time stamp, in whole seconds.
    sleep(1);

    const DEVMODE dm = Load("advertised");
    ASSERT_GT(Save("advertised", dm, kDefaults), 0);
    // The save also asks the scheduler to take up the new PPD, and LastInstallTakenUp reports
    // whether that worked.
    EXPECT_TRUE(LastInstallTakenUp());
    const ppd_test::SchedulerMedia after = ppd_test::AskSchedulerForMedia("advertised");
    EXPECT_NE(after.mediaDefault.find("4x3"), std::string::npos) << after.mediaDefault;
}

// A take-up that cannot reach the scheduler says so and ends in time.
TEST_F(SettingsSave, ATakeUpWithoutTheSchedulerSaysSo)
{
    AddQueue("untaken", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    const std::string server = std::getenv("CUPS_SERVER");
    // Points libcups at a socket that does not exist, so the take-up inside the thread cannot
    // reach the scheduler.
    setenv("CUPS_SERVER", (Scheduler::Get().scratch() + "/no-such-socket").c_str(), 1);
    bool taken = true;
    bool last = true;
    // libcups reads the server once per thread: a new thread sees the change.
    std::thread([&] {
        taken = TakeUpInstalledPpd(lib(), "untaken");
        last = LastInstallTakenUp();
    }).join();
    // The setting is restored before the checks, so the later take-up on this thread reaches the
    // real scheduler.
    setenv("CUPS_SERVER", server.c_str(), 1);
    EXPECT_FALSE(taken);
    EXPECT_FALSE(last);
    // A second take-up succeeds, which also resets LastInstallTakenUp to true after the failure.
    EXPECT_TRUE(TakeUpInstalledPpd(lib(), "untaken"));
    EXPECT_TRUE(LastInstallTakenUp());
}

} // namespace
