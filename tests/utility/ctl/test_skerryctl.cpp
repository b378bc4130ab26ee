// skerryctl end to end on a private scheduler with the built copy helper:
// each kind of setting lands as the window's save writes it and reaches the
// printer, bad values change nothing, export and import carry settings and
// stocks across models, stock changes match the stock editor's, and
// overlapping saves never undo each other.
#include "cmdedit.h"
#include "defaultsave.h"
#include "options.h"
#include "optionsave.h"
#include "ppd_test_support.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "raster_writer.h"
#include "stockedit.h"
#include "units.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef SKERRYCTL_PATH
#error "SKERRYCTL_PATH must name the built skerryctl"
#endif

// Handed to posix_spawn in Spawn, so each spawned tool inherits this test process's environment
// unchanged.
extern char** environ;

namespace {

using ppd_test::Scheduler;

// The status stays -1 until Run returns one. out and err hold standard output and standard error
// apart, so a test can check which stream a message went to.
struct CtlRun {
    int status = -1;
    std::string out;
    std::string err;
};

// skerryctl and the copy helper side by side, as they are installed: the
// tool starts the helper from its own directory.
std::string CtlPath()
{
    // The links are made once per scratch directory; a later call finds skerryctl already there
    // and returns the same path. Both names are links in one directory, so the helper the tool
    // starts from beside itself is the built one in SKERRYUT_DIR.
    const std::string dir = Scheduler::Get().scratch() + "/ctlbin";
    const std::string path = dir + "/skerryctl";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(SKERRYCTL_PATH, path);
        std::filesystem::create_symlink(std::string(SKERRYUT_DIR) + "/skerryut", dir + "/skerryut");
    }
    return path;
}

CtlRun Ctl(std::vector<std::string> args)
{
    // The tool's link path becomes argv[0], and the status is whatever the scheduler's Run reports
    // for the child.
    args.insert(args.begin(), CtlPath());
    CtlRun run;
    run.status = Scheduler::Get().cupsd().Run(args, &run.out, &run.err);
    return run;
}

CupsLibrary* Lib()
{
    return Scheduler::Get().lib();
}

std::string Installed(const std::string& queue)
{
    return Scheduler::Get().Installed(queue);
}

const std::string& Shipped203()
{
    // Read on first use and kept for the whole process, so every test compares against the same
    // shipped text.
    static const std::string text = ppd_test::ShippedPpd("corvan-clx203.ppd");
    return text;
}

// A failed add is fatal only to this void helper; the calling test goes on. When `device` is
// given, it receives a path whose contents ReadFile later returns as what the printer was sent.
void AddQueue(const std::string& queue, const std::string& ppd = Shipped203(),
              std::string* device = nullptr)
{
    ASSERT_TRUE(Scheduler::Get().AddQueue(queue, ppd, device))
        << Scheduler::Get().cupsd().LastError();
}

class Skerryctl : public ::testing::Test {
protected:
    // Lib() hands every test the same library object, so each test first resets its values and
    // default choices and calls InitiaArgOptionValue. TearDown closes whatever PPD the test left
    // open.
    void SetUp() override
    {
        REQUIRE_SCHEDULER();
        InitializeCupsValue(Lib());
        ClearDefChoices();
        InitiaArgOptionValue();
    }
    void TearDown() override { ClosePpdFile(Lib()); }
};

// ---- The window's save, through the same back-end calls ----------------

using Change = std::function<void(DEVMODE&)>;

// The default line of `keyword` in the PPD text, as the loaded page shows it.
std::string DefaultOf(const std::string& ppd, const std::string& keyword)
{
    // For keyword "Darkness" the key is "*DefaultDarkness: ", so a line "*DefaultDarkness: 8"
    // gives "8". The first match wins, and no match gives an empty string. On a last line without
    // a newline, the value runs to the end of the text.
    const std::string key = "*Default" + keyword + ": ";
    const size_t at = ppd.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    return ppd.substr(start, ppd.find('\n', start) - start);
}

// What Apply writes after loading `queue` and making `change` on the
// pages: every list saves its choice, every length and the interval their
// field, the commands and function character what the editor holds.
int WindowSave(const std::string& queue, const Change& change,
               const std::vector<std::pair<OptionId, std::string>>& choices)
{
    // Follows the window's order: open the PPD, load it into dm, then rebuild every default choice
    // from the installed text before the change. A choice the change does not touch is therefore
    // saved as it was read.
    DEVMODE dm = {};
    PpdFileModify(queue.c_str(), Lib());
    PrinterSelectedChangedFromOpenPpd(queue.c_str(), &dm, Lib());
    const std::string ppd = Installed(queue);
    ClearDefChoices();
    for (const DefaultChoice& entry : DefaultChoiceLst) {
        // The first eight characters, the length of "*Default", are cut off and then the last one,
        // which leaves the bare keyword DefaultOf expects.
        const std::string name = std::string(entry.keyword).substr(8);
        OnSetDefChoiceID(entry.id, DefaultOf(ppd, name.substr(0, name.size() - 1)).c_str());
    }
    // Marks each of these fields as set, so SavePriterOption writes all of them whether or not the
    // change touched them.
    dm.dmFields |= DM_MEDIAMETHOD | DM_MEDIATYPE | DM_GAPHEIGHT | DM_GAPOFFSET | DM_POSTACTION |
                   DM_OCCURRENCE | DM_CUTINTERVAL | DM_FEEDOFFSET | DM_VERTICALOFFSET |
                   DM_PRINTSPEED | DM_DARKNESS | DM_DIRECTBUFFER | DM_STOREDGRAPHICS |
                   DM_ADJUSTHORIZONTAL | DM_ADJUSTVERTICAL;
    // Before the change, an interval of 0 becomes 1 and an orientation outside 2 to 4 becomes 1.
    if (dm.dmCutInterval == 0)
        dm.dmCutInterval = 1;
    if (dm.dmOrientation < 2 || dm.dmOrientation > 4)
        dm.dmOrientation = 1;
    change(dm);
    // Choices from the case are set after the change and override those read back from the PPD. A
    // PageSize choice also sets the PageRegion default, so both default lines name the same stock.
    for (const auto& [id, keyword] : choices) {
        OnSetDefChoiceID(id, keyword.c_str());
        if (id == OPT_PageSize)
            OnSetDefChoiceID(DEFAULT_ID_PAGEREGION, keyword.c_str());
    }
    // -2 marks a failed SavePriterOption, apart from the helper's result. Tests take only values
    // above 0 as a saved PPD; 0 is a save the helper refused.
    if (SavePriterOption(Lib(), &dm, queue.c_str()) != 1)
        return -2;
    return OnCreateTmpFileForPppFile(Lib(), queue.c_str(), ppd_test::ProgramPath().c_str());
}

void SetCommand(DEVMODE& dm, int row, const std::string& text, char functionCharacter)
{
    // A space means no function character, and then the field bit stays clear. The row picks the
    // command, as KindCases uses it: 0 is start of job, 1 start of label, 2 end of label and 3 end
    // of job.
    dm.dmFunctionCharacter = functionCharacter;
    if (functionCharacter != ' ')
        dm.dmFields |= DM_FUNCTIONCHARACTER;
    StoreCommandText(dm, row, text);
    dm.dmFields |= GetOptionFieldBit(g_commandRows[row].command);
}

// The options are run through skerryctl on one queue, and change plus choices go through
// WindowSave on a second queue. The two PPD texts must then be identical.
struct KindCase {
    const char* what;
    std::vector<std::string> options; // skerryctl -o values
    Change change;                    // the same change on the window's pages
    std::vector<std::pair<OptionId, std::string>> choices;
};

std::vector<KindCase> KindCases()
{
    // The cases cover choices by keyword and by display text in mixed case ("posTaction=cut"
    // against PostAction 3 and "Cut"), lengths with and without a unit, an integer and the four
    // command rows. A bare "MarkHeight=0.2" is matched as 0.2 inch in dmGapHeight.
    return {
        {"choice",
         {"PaperType=LabelMark"},
         [](DEVMODE& dm) { dm.dmMediaType = 1; },
         {{OPT_PaperType, "LabelMark"}}},
        {"choice by its text, any case",
         {"posTaction=cut"},
         [](DEVMODE& dm) { dm.dmPostAction = 3; },
         {{OPT_PostAction, "Cut"}}},
        {"flag",
         {"MirrorImage=True"},
         [](DEVMODE& dm) { dm.dmMirrorImage = 1; },
         {{OPT_MirrorImage, "True"}}},
        {"length in inches",
         {"FeedOffset=0.10in"},
         [](DEVMODE& dm) { dm.dmFeedOffset = inch_to_point_save(0.10f); },
         {}},
        {"length in the display unit",
         {"MarkHeight=0.2"},
         [](DEVMODE& dm) { dm.dmGapHeight = inch_to_point_save(0.2f); },
         {}},
        {"length in millimetres",
         {"AdjustHorizontal=5.08mm"},
         [](DEVMODE& dm) { dm.dmAdjustHorizontal = mm_to_point_save(5.08f); },
         {}},
        {"integer", {"Interval=5"}, [](DEVMODE& dm) { dm.dmCutInterval = 5; }, {}},
        {"darkness",
         {"Darkness=12"},
         [](DEVMODE& dm) { dm.dmDarkness = 12; },
         {{OPT_Darkness, "12"}}},
        {"function character and start of job",
         {"FunctionCharacter=~", "StartJob=~<ESC>A1~<CR>"},
         [](DEVMODE& dm) { SetCommand(dm, 0, "~<ESC>A1~<CR>", '~'); },
         {}},
        {"start of label",
         {"FunctionCharacter=^", "StartLabel=^<STX>L"},
         [](DEVMODE& dm) { SetCommand(dm, 1, "^<STX>L", '^'); },
         {}},
        {"end of label",
         {"FunctionCharacter=~", "EndLabel=E~<LF>"},
         [](DEVMODE& dm) { SetCommand(dm, 2, "E~<LF>", '~'); },
         {}},
        {"end of job without notation",
         {"EndJob=END ~<CR>"},
         [](DEVMODE& dm) { SetCommand(dm, 3, "END ~<CR>", ' '); },
         {}},
    };
}

TEST_F(Skerryctl, EachKindOfSettingIsSavedAsTheWindowSavesIt)
{
    // Each case gets two fresh queues numbered by n, so no case starts from another's save. The
    // texts must be equal and must differ from the shipped PPD, which rules out both sides having
    // saved nothing.
    int n = 0;
    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.what);
        const std::string ours = "kind" + std::to_string(n);
        const std::string window = "kindw" + std::to_string(n++);
        AddQueue(ours);
        AddQueue(window);
        std::vector<std::string> args = {"-p", ours};
        for (const std::string& o : c.options) {
            args.push_back("-o");
            args.push_back(o);
        }
        const CtlRun run = Ctl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GT(WindowSave(window, c.change, c.choices), 0);
        EXPECT_EQ(Installed(ours), Installed(window));
        EXPECT_NE(Installed(ours), Shipped203());
    }
}

TEST_F(Skerryctl, TheNextJobCarriesTheSettings)
{
    std::string device;
    AddQueue("carried", Shipped203(), &device);
    const CtlRun run = Ctl({"-p", "carried", "-o", "FunctionCharacter=~", "-o",
                            "StartJob=~<ESC>A1~<CR>", "-o", "EndJob=Z~<LF>", "-o", "Darkness=12"});
    ASSERT_EQ(run.status, 0) << run.err;

    // A 144 × 72 dot label at 203 dpi with one black dot. The job must complete, so the device
    // file holds everything the printer was sent.
    clx_test::RasterPage page = clx_test::RasterPage::Label(144, 72, 203);
    page.SetDot(10, 10);
    const std::string raster = Scheduler::Get().scratch() + "/carried.ras";
    std::string error;
    ASSERT_TRUE(clx_test::WriteRaster(raster, {page}, &error)) << error;
    const int job = Scheduler::Get().cupsd().Print("carried", raster);
    ASSERT_GT(job, 0) << Scheduler::Get().cupsd().LastError();
    ASSERT_EQ(Scheduler::Get().cupsd().WaitJob(job), "completed");
    const std::string clx = Scheduler::Get().cupsd().ReadFile(device);
    // The literal is split after the hex escape because "\x1bA1" would read A1 as more hex digits.
    // ~<ESC>A1~<CR> is expected to reach the device as the escape byte, "A1" and a carriage
    // return, and ~<LF> after Z as a newline.
    EXPECT_NE(clx.find("\x1b"
                       "A1\r"),
              std::string::npos);
    EXPECT_NE(clx.find("Z\n"), std::string::npos);
    EXPECT_NE(clx.find("DENSITY 12\r\n"), std::string::npos) << clx.substr(0, 400);
}

// ---- Values the window would correct are refused -------------------------

TEST_F(Skerryctl, BadValuesAreRefusedAndNothingIsSaved)
{
    AddQueue("bad");
    const std::string before = Installed("bad");
    // 1024 characters is a value the tool is expected to refuse as too long for a stored command.
    const std::string longCommand = "StartJob=" + std::string(1024, 'A');
    struct BadCase {
        std::vector<std::string> args;
        const char* named; // in the message
    };
    // Each case names what its message must mention. MarkHeight allows 0.00in to 1.00in, so 2in
    // and 26mm (just over 25.4mm) are out. The FeedOffset cases cover an out-of-range value, NaN,
    // overflow, a second point, an empty value and the unit cm.
    const std::vector<BadCase> cases = {
        {{"-o", "Nonsense=1"}, "Nonsense"},
        {{"-o", "MarkHeight=2in"}, "MarkHeight"},
        {{"-o", "MarkHeight=26mm"}, "MarkHeight"},
        {{"-o", "FeedOffset=-1.5"}, "FeedOffset"},
        {{"-o", "FeedOffset=nan"}, "FeedOffset"},
        {{"-o", "FeedOffset=1e9"}, "FeedOffset"},
        {{"-o", "FeedOffset=0.1.2"}, "FeedOffset"},
        {{"-o", "FeedOffset="}, "FeedOffset"},
        {{"-o", "FeedOffset=1cm"}, "FeedOffset"},
        {{"-o", "AdjustHorizontal=5in"}, "AdjustHorizontal"},
        {{"-o", "Interval=0"}, "Interval"},
        {{"-o", "Interval=70000"}, "Interval"},
        {{"-o", "PaperType=Plastic"}, "PaperType"},
        {{"-o", "Darkness=99"}, "Darkness"},
        {{"-o", "PrintSpeed=70"}, "PrintSpeed"},
        {{"-o", "FunctionCharacter=#"}, "FunctionCharacter"},
        {{"-o", longCommand}, "StartJob"},
        // One good value does not land beside a bad one.
        {{"-o", "Darkness=12", "-o", "MarkHeight=-1"}, "MarkHeight"},
        {{"--add-stock", "A:B", "--size", "2x1in"}, "A:B"},
        {{"--add-stock", "A\nB", "--size", "2x1in"}, "stock name"},
        // Names the PPD would read back otherwise.
        {{"--add-stock", "q<0A>z", "--size", "2x1in"}, "q<0A>z"},
        {{"--add-stock", "a<41>b", "--size", "2x1in"}, "a<41>b"},
        {{"--add-stock", "<<1B>", "--size", "2x1in"}, "before a hex digit"},
        {{"--add-stock", "Big", "--size", "9x1in"}, "size"},
        {{"--edit-stock", "4x6", "--size", "2x1in"}, "4x6"},
        {{"-o"}, "-o"},
        {{"--frobnicate"}, "frobnicate"},
    };
    for (const BadCase& c : cases) {
        std::vector<std::string> args = {"-p", "bad"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CtlRun run = Ctl(args);
        SCOPED_TRACE(c.args.back());
        // Status 2 is a refusal of bad input. Every case must leave the PPD byte for byte as
        // before, including a good Darkness given beside a bad MarkHeight.
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(Installed("bad"), before);
    }
    // The message gives the range in the printer's unit.
    const CtlRun range = Ctl({"-p", "bad", "-o", "MarkHeight=2in"});
    EXPECT_NE(range.err.find("0.00in to 1.00in"), std::string::npos) << range.err;
}

TEST_F(Skerryctl, MisspelledStoredNameAndItsCorrectSpellingBothWork)
{
    AddQueue("spelling");
    // The misspelt name as the PPD stores it is accepted as an option name, and so is the right
    // spelling in lower case.
    EXPECT_EQ(Ctl({"-p", "spelling", "-o", "AdjustHoriaontal=0.5in"}).status, 0);
    const CtlRun run = Ctl({"-p", "spelling", "-o", "adjusthorizontal=0.25in"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The later save wins: 0.25in is 18 points, stored as 18.00001 under the stored spelling.
    EXPECT_NE(Installed("spelling").find("AdjustHoriaontal=18.00001"), std::string::npos);
}

// A change of one setting writes every other stored value back as it was
// read: off the display grid, negative where only gaps take it, and an
// interval brought into its range once, as the window loads it.
TEST_F(Skerryctl, AnUnrelatedChangeKeepsEveryStoredValue)
{
    // The default paper type becomes Continue, so the negative MarkOffset is read under a type
    // other than gaps and must still come back unchanged.
    std::string ppd = ppd_test::Replace(Shipped203(), "*DefaultPaperType: LabelGaps\n",
                                        "*DefaultPaperType: Continue\n");
    const std::map<std::string, double> stored = {
        {"MarkHeight", 8.64567}, {"MarkOffset", -7.2},       {"FeedOffset", -3.33333},
        {"VerticalOffset", 1.0}, {"AdjustHoriaontal", 0.36}, {"AdjustVertical", 12.34567},
    };
    // std::to_string writes six decimals, so 8.64567 becomes "8.645670". None of these values lies
    // on the 0.01in display grid of 0.72 points.
    for (const auto& [name, value] : stored)
        ppd += "*CorvanAttrData Options: " + name + "=" + std::to_string(value) + "\n";
    // An interval of -5 is out of range; the check at the end wants 1 after the save.
    ppd += "*CorvanAttrData Options: Interval=-5\n";
    AddQueue("untouched", ppd);

    const CtlRun run = Ctl({"-p", "untouched", "-o", "Darkness=5"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string installed = Installed("untouched");
    ASSERT_NE(installed.find("*DefaultDarkness: 5\n"), std::string::npos) << installed;
    std::map<std::string, std::string> saved;
    const std::string prefix = "*CorvanAttrData Options: ";
    // rfind(prefix, 0) == 0 tests that the line starts with the prefix. The name runs from the end
    // of the prefix to the first '=', and the value is the rest.
    for (const std::string& line : SplitTextLines(installed)) {
        const size_t equals = line.find('=');
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos)
            saved[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 1);
    }
    for (const auto& [name, value] : stored) {
        ASSERT_EQ(saved.count(name), 1u) << name << "\n" << installed;
        // A tolerance of 1e-4 points allows for the float round trip. A value moved onto the grid
        // would fail: 8.64567 shown as 0.12in is 8.64, off by 0.00567.
        EXPECT_NEAR(std::stod(saved[name]), value, 1e-4) << name;
    }
    EXPECT_EQ(std::stoi(saved["Interval"]), 1);
}

// ---- Listing, dry run, nothing to change ---------------------------------

TEST_F(Skerryctl, ListingShowsTheWindowsValuesAndJsonParses)
{
    AddQueue("listed");
    // 3.05mm is 0.1201in, listed as 0.12in in the printer's unit, with the range after a tab.
    ASSERT_EQ(Ctl({"-p", "listed", "-o", "MarkHeight=3.05mm"}).status, 0);
    const CtlRun list = Ctl({"-p", "listed", "-l"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("MarkHeight=0.12in\t0.00in to 1.00in"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Darkness=8\t"), std::string::npos) << list.out;

    const std::string scratch = Scheduler::Get().scratch();
    // Without -p, the JSON lists the printers. Each output is written to a file and must parse as
    // a non-empty list.
    const std::vector<std::vector<std::string>> jsonRuns = {
        {"--json"}, {"-p", "listed", "-l", "--json"}, {"-p", "listed", "--stocks", "--json"}};
    for (const auto& args : jsonRuns) {
        const CtlRun run = Ctl(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string file = scratch + "/out.json";
        ppd_test::WriteFileBytes(file, run.out);
        std::string out, err;
        EXPECT_EQ(Scheduler::Get().cupsd().Run({"python3", "-c",
                                                "import json,sys; d=json.load(open(sys.argv[1])); "
                                                "assert isinstance(d, list) and d",
                                                file},
                                               &out, &err),
                  0)
            << run.out << err;
    }
    // With no arguments, the tool lists printers one a line, each name followed by a tab.
    const CtlRun printers = Ctl({});
    EXPECT_NE(printers.out.find("listed\t"), std::string::npos) << printers.out;
}

TEST_F(Skerryctl, AnotherDriversPrinterIsLeftAlone)
{
    // Removing the CorvanUtility line makes the queue another driver's. The save is refused with
    // status 1, the PPD stays as installed, -l refuses the printer, and the plain listing leaves
    // it out.
    const std::string other =
        ppd_test::Replace(Shipped203(), "*CorvanAttr CorvanUtility: \"BarCodeUtility\"\n", "");
    AddQueue("foreign", other);
    const CtlRun run = Ctl({"-p", "foreign", "-o", "Darkness=12"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("foreign: not saved: not one of this driver's printers"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Installed("foreign"), other);
    EXPECT_EQ(Ctl({"-p", "foreign", "-l"}).status, 1);
    EXPECT_EQ(Ctl({}).out.find("foreign"), std::string::npos);
}

TEST_F(Skerryctl, DryRunShowsTheChangeAndNothingToChangeRewritesNothing)
{
    AddQueue("dry");
    const std::string before = Installed("dry");
    // The dry run prints a unified diff, with "@@ " hunk headers, taking the Darkness default from
    // 8 to 12, and leaves the PPD alone.
    const CtlRun dry = Ctl({"-p", "dry", "-o", "Darkness=12", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("\n-*DefaultDarkness: 8\n+*DefaultDarkness: 12\n"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("@@ "), std::string::npos);
    EXPECT_EQ(Installed("dry"), before);

    ASSERT_EQ(Ctl({"-p", "dry", "-o", "Darkness=12"}).status, 0);
    // The inode tells whether the file was rewritten: a file written anew and put in place gets a
    // new inode. An equal inode after "nothing to change" shows the PPD was not replaced.
    struct stat first {};
    ASSERT_EQ(stat(Scheduler::Get().InstalledPath("dry").c_str(), &first), 0);
    const CtlRun again = Ctl({"-p", "dry", "-o", "Darkness=12"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("nothing to change"), std::string::npos);
    struct stat second {};
    ASSERT_EQ(stat(Scheduler::Get().InstalledPath("dry").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino) << "no rewrite when nothing changes";
}

// ---- Stocks ----------------------------------------------------------------

TEST_F(Skerryctl, StockChangesWriteTheStockEditorsLines)
{
    AddQueue("stockctl");
    AddQueue("stockeditor");
    // Drives the stock editor's save for the second queue. Sizes are in points, mode chooses new,
    // edit or delete, and pid is set only for edits.
    auto editor = [](int mode, const char* key, const char* name, float w, float l, float ll,
                     float lr) {
        StockInfo record = {};
        std::snprintf(record.name, sizeof record.name, "%s", name);
        std::snprintf(record.PageKey, sizeof record.PageKey, "%s", key);
        record.width = w;
        record.length = l;
        record.linerleft = ll;
        record.linerright = lr;
        record.mode = mode;
        record.pid = mode == STOCK_MODE_EDIT ? 457 : 0;
        return set_Argv_ByStock(&record, Lib(), ppd_test::ProgramPath().c_str(), "stockeditor", 0);
    };

    CtlRun run =
        Ctl({"-p", "stockctl", "--add-stock", "Box", "--size", "3x2in", "--liners", "0.05,0.05"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The tool's 3x2in with 0.05in liners must give the same lines as the editor given those
    // lengths converted to points.
    EXPECT_GT(editor(STOCK_MODE_NEW, "", "Box", inch_to_point_save(3), inch_to_point_save(2),
                     inch_to_point_save(0.05f), inch_to_point_save(0.05f)),
              0);
    EXPECT_EQ(Installed("stockctl"), Installed("stockeditor"));

    // 76.2 x 50.8mm is the same 3 x 2in given in millimetres. The editor side also converts from
    // millimetres, so both paths must round alike.
    run = Ctl({"-p", "stockctl", "--edit-stock", "user1", "--size", "76.2x50.8mm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(editor(STOCK_MODE_EDIT, "user1", "Box", mm_to_point_save(76.2f),
                     mm_to_point_save(50.8f), inch_to_point_save(0.05f), inch_to_point_save(0.05f)),
              0);
    EXPECT_EQ(Installed("stockctl"), Installed("stockeditor"));

    // The first own stock gets the key user1. The stock list shows key, name, and size with
    // liners, separated by tabs.
    const CtlRun stocks = Ctl({"-p", "stockctl", "--stocks"});
    EXPECT_NE(stocks.out.find("user1\tBox\t3.00x2.00in 0.05,0.05in"), std::string::npos)
        << stocks.out;

    run = Ctl({"-p", "stockctl", "--delete-stock", "user1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(editor(STOCK_MODE_DELETE, "user1", "", 0, 0, 0, 0), 0);
    EXPECT_EQ(Installed("stockctl"), Installed("stockeditor"));
    // After the delete, no line of the PPD may name user1.
    EXPECT_EQ(Installed("stockctl").find("user1"), std::string::npos);
}

// ---- Export and import -----------------------------------------------------

std::vector<std::string> Values(const std::string& listing)
{
    // Keeps each listing line up to its first tab, so "MarkHeight=0.12in\t0.00in to 1.00in" gives
    // "MarkHeight=0.12in". Printers with other ranges still compare by value.
    std::vector<std::string> values;
    for (const std::string& line : SplitTextLines(listing))
        values.push_back(line.substr(0, line.find('\t')));
    return values;
}

TEST_F(Skerryctl, ExportAndImportCarrySettingsAndStocksAcrossModels)
{
    AddQueue("source");
    AddQueue("same");
    AddQueue("other", ppd_test::ShippedPpd("corvan-clx300.ppd"));
    ASSERT_EQ(Ctl({"-p", "source", "--add-stock", "Box", "--size", "3x2in"}).status, 0);
    // PageSize=user1 picks the stock just added. The StartJob value holds a real newline, which
    // the export must carry as Base64.
    const CtlRun set = Ctl({"-p", "source", "-o", "PageSize=user1", "-o", "MarkHeight=0.15in", "-o",
                            "FeedOffset=-2.54mm", "-o", "Darkness=11", "-o", "FunctionCharacter=~",
                            "-o", "StartJob=~<ESC>A\nB", "-o", "PostAction=Cut"});
    ASSERT_EQ(set.status, 0) << set.err;

    const CtlRun exported = Ctl({"-p", "source", "--export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The export describes the stock, and the default PageSize, by size, liners and name rather
    // than by key. An importing printer can then find or add a matching stock.
    EXPECT_NE(exported.out.find("Stock=3x2in 0,0in Box\nPageSize=3x2in 0,0in Box\n"),
              std::string::npos)
        << exported.out;
    EXPECT_NE(exported.out.find("StartJob:base64="), std::string::npos) << exported.out;
    const std::string file = Scheduler::Get().scratch() + "/labels.conf";
    // A comment and a blank line are put before the export, so the import must skip them.
    ppd_test::WriteFileBytes(file, "# a comment\n\n" + exported.out);

    // One import to two printers, one of them another model, must report both as saved. Both
    // listings must then equal the source's values, and on the other model the stock arrives as
    // user1.
    const CtlRun imported = Ctl({"-p", "same", "-p", "other", "--import", file});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    EXPECT_NE(imported.out.find("same: saved"), std::string::npos) << imported.out;
    EXPECT_NE(imported.out.find("other: saved"), std::string::npos) << imported.out;

    const auto source = Values(Ctl({"-p", "source", "-l"}).out);
    EXPECT_EQ(Values(Ctl({"-p", "same", "-l"}).out), source);
    EXPECT_EQ(Values(Ctl({"-p", "other", "-l"}).out), source);
    EXPECT_NE(Installed("other").find("*PageSize user1/Box (3.00 in x 2.00 in)"),
              std::string::npos);
}

TEST_F(Skerryctl, AnImportThatOnePrinterRefusesNamesItAndSavesTheOthers)
{
    AddQueue("template");
    AddQueue("good");
    AddQueue("locked");
    ASSERT_EQ(Ctl({"-p", "template", "-o", "Darkness=5"}).status, 0);
    const std::string file = Scheduler::Get().scratch() + "/template.conf";
    ppd_test::WriteFileBytes(file, Ctl({"-p", "template", "--export"}).out);
    // The helper replaces no PPD that has a second name.
    const std::string locked = Scheduler::Get().InstalledPath("locked");
    // A second name for the installed file makes the helper refuse this printer only. The import
    // must still save the other printer and end with status 1.
    ASSERT_EQ(link(locked.c_str(), (locked + ".second").c_str()), 0);
    const std::string before = Installed("locked");

    const CtlRun run = Ctl({"-p", "locked", "-p", "good", "--import", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("locked: not saved: ERROR: 13 - Permission denied (changing a "
                           "printer's PPD needs root or the lpadmin group)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("good: saved"), std::string::npos) << run.out;
    EXPECT_NE(Installed("good").find("*DefaultDarkness: 5\n"), std::string::npos);
    EXPECT_EQ(Installed("locked"), before);
    unlink((locked + ".second").c_str());
}

// ---- No lost update --------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args)
{
    // argv borrows the strings' buffers, so args must outlive the spawn; the const_cast fits
    // posix_spawn's char* const[] parameter. Standard error is duplicated onto standard output. A
    // result of -1 means the spawn failed.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int Wait(pid_t pid)
{
    int status = 0;
    // -1 covers a failed spawn, a failed wait and a child ended by a signal, so a caller comparing
    // with 0 counts all of them as failures.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Skerryctl, OverlappingSavesKeepBothSettings)
{
    AddQueue("shared");
    // In each round, two tools start together on one PPD, each changing a different setting, and
    // both values must be in the file afterwards. Round 0 sets Darkness=1 and FeedOffset 0.10in;
    // darkness cycles through 1 to 15 and the offset climbs to 0.59in.
    for (int i = 0; i < 50; ++i) {
        const int darkness = 1 + i % 15;
        const std::string offset = "0." + std::to_string(10 + i) + "in";
        const pid_t a =
            Spawn({CtlPath(), "-p", "shared", "-o", "Darkness=" + std::to_string(darkness)});
        const pid_t b = Spawn({CtlPath(), "-p", "shared", "-o", "FeedOffset=" + offset});
        ASSERT_EQ(Wait(a), 0) << i;
        ASSERT_EQ(Wait(b), 0) << i;
        const std::string ppd = Installed("shared");
        EXPECT_NE(ppd.find("*DefaultDarkness: " + std::to_string(darkness) + "\n"),
                  std::string::npos)
            << i;
        char points[32];
        // std::stof reads "0.10in" as 0.10, stopping at the unit. The expected line is the point
        // value with five decimals.
        std::snprintf(points, sizeof points, "FeedOffset=%.5f\n",
                      static_cast<double>(inch_to_point_save(std::stof(offset))));
        EXPECT_NE(ppd.find(points), std::string::npos)
            << i << " " << points << ppd.substr(ppd.find("*CorvanAttrData"));
    }
    // After all the concurrent rewrites, the PPD must still pass ExpectCupsTestPpdPasses's check.
    ppd_test::ExpectCupsTestPpdPasses("shared");
}

TEST_F(Skerryctl, TheHelperRefusesAStaleReadAndServesWithoutOne)
{
    AddQueue("stale");
    const std::string installed = Scheduler::Get().InstalledPath("stale");
    const std::string source = Scheduler::Get().scratch() + "/stale-new.ppd";
    const std::string helper = std::string(SKERRYUT_DIR) + "/skerryut";
    std::string text = Installed("stale") + "*% one more line\n";
    // The digest of the installed file before any change, as a fresh reader would pass it with
    // -expect.
    const std::string read = PpdDigestOfFile(installed);

    ppd_test::WriteFileBytes(source, text);
    std::string out, err;
    // The helper is run directly with the source, the installed path and an -expect value that is
    // not this file's digest. It must refuse with error 116, report a count of 0 and leave the
    // installed file as it was.
    Scheduler::Get().cupsd().Run({helper, source, installed, "-expect=0123456789abcdef-1"}, &out,
                                 &err);
    EXPECT_NE(out.find("ERROR: 116 - PPD changed since it was read\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-filesizecount=0\n"), std::string::npos) << out;
    EXPECT_EQ(Installed("stale") + "*% one more line\n", text) << "unchanged";

    // The digest from the start is still current because the first run changed nothing. The copy
    // goes through, and the count equals the bytes of the new text.
    Scheduler::Get().cupsd().Run({helper, source, installed, "-expect=" + read}, &out, &err);
    EXPECT_NE(out.find("-filesizecount=" + std::to_string(text.size())), std::string::npos) << out;
    EXPECT_EQ(Installed("stale"), text);

    // Without the argument: installed whatever the PPD holds, as before.
    text += "*% and another\n";
    ppd_test::WriteFileBytes(source, text);
    // Without -expect, the helper installs the source whatever the installed file holds.
    Scheduler::Get().cupsd().Run({helper, source, installed}, &out, &err);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(Installed("stale"), text);
}

TEST_F(Skerryctl, ASaveAfterAnotherSinceLoadingIsRefusedWithTheHelpersReason)
{
    AddQueue("window");
    // The window opens and loads the PPD, then another run of the tool saves first. The window's
    // save must be refused as stale with a result of 0, and the other save must stay installed.
    DEVMODE dm = {};
    PpdFileModify("window", Lib());
    PrinterSelectedChangedFromOpenPpd("window", &dm, Lib());
    // Another administrator saves in between.
    ASSERT_EQ(Ctl({"-p", "window", "-o", "Darkness=3"}).status, 0);
    ASSERT_EQ(SavePriterOption(Lib(), &dm, "window"), 1);
    EXPECT_EQ(OnCreateTmpFileForPppFile(Lib(), "window", ppd_test::ProgramPath().c_str()), 0);
    EXPECT_TRUE(LastCopyHelperRefusedStale());
    EXPECT_EQ(LastCopyHelperError(), "ERROR: 116 - PPD changed since it was read");
    EXPECT_NE(Installed("window").find("*DefaultDarkness: 3\n"), std::string::npos);

    // Reopening the PPD without loading the settings (as the window does
    // after a stock change) leaves the old settings refused.
    PpdFileModify("window", Lib());
    // Reopening with PpdFileModify alone does not make this save current; only loading the
    // settings again does, as the next steps show.
    ASSERT_EQ(SavePriterOption(Lib(), &dm, "window"), 1);
    EXPECT_EQ(OnCreateTmpFileForPppFile(Lib(), "window", ppd_test::ProgramPath().c_str()), 0);

    // Loaded again, the save lands, and so does the next one.
    PrinterSelectedChangedFromOpenPpd("window", &dm, Lib());
    // After reloading, two saves in a row both land, so the window's own save does not make its
    // next one stale.
    ASSERT_EQ(SavePriterOption(Lib(), &dm, "window"), 1);
    EXPECT_GT(OnCreateTmpFileForPppFile(Lib(), "window", ppd_test::ProgramPath().c_str()), 0);
    ASSERT_EQ(SavePriterOption(Lib(), &dm, "window"), 1);
    EXPECT_GT(OnCreateTmpFileForPppFile(Lib(), "window", ppd_test::ProgramPath().c_str()), 0);
}

// ---- Dry runs: nothing reaches the helper, and the diff is the save --------

std::string Scratch(const std::string& name)
{
    return Scheduler::Get().scratch() + "/" + name;
}

// Runs any program through the scheduler's Run. When out is given, it receives standard output
// followed by standard error.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::string o, e;
    const int status = Scheduler::Get().cupsd().Run(args, &o, &e);
    if (out != nullptr)
        *out = o + e;
    return status;
}

// Returns a copy of a with b appended, to build argument lists from parts.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Skerryctl, EveryChangeHonoursDryRunAndItsDiffIsWhatTheSaveInstalls)
{
    const std::string file = Scratch("dry.conf");
    // An import file with a stock, a default PageSize given by its description, and a Darkness.
    ppd_test::WriteFileBytes(file, "Stock=2x1in 0,0in Tiny\nPageSize=2x1in 0,0in Tiny\n"
                                   "Darkness=3\n");
    std::string noNewline = Shipped203();
    noNewline.pop_back();
    const std::vector<std::string> box = {"--add-stock", "Box", "--size", "2x1in"};
    struct DryCase {
        const char* what;
        std::string ppd;
        std::vector<std::string> before; // a real change first
        std::vector<std::string> args;
        const char* shown;
    };
    // before runs a real change first when a case needs a stock to edit or delete; box adds Box as
    // user1.
    const std::vector<DryCase> cases = {
        {"setting", Shipped203(), {}, {"-o", "Darkness=12"}, "\n+*DefaultDarkness: 12\n"},
        {"new stock", Shipped203(), {}, box, "\n+*PageSize user1/Box (2.00 in x 1.00 in)"},
        {"edited stock",
         Shipped203(),
         box,
         {"--edit-stock", "user1", "--size", "3x1in"},
         "\n+*PageSize user1/Box (3.00 in x 1.00 in)"},
        {"deleted stock", Shipped203(), box, {"--delete-stock", "user1"}, "\n-*PageSize user1/Box"},
        {"import", Shipped203(), {}, {"--import", file}, "\n+*DefaultPageSize: user1\n"},
        {"no line end at the end", noNewline, {}, {"-o", "Darkness=2"}, "\n\\ No newline"},
    };
    int n = 0;
    for (const DryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string queue = "dry" + std::to_string(n++);
        AddQueue(queue, c.ppd);
        if (!c.before.empty()) {
            ASSERT_EQ(Ctl(Joined({"-p", queue}, c.before)).status, 0);
        }
        const std::string before = Installed(queue);
        const CtlRun dry = Ctl(Joined(Joined({"-p", queue}, c.args), {"--dry-run"}));
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_NE(dry.out.find(c.shown), std::string::npos) << dry.out;
        // A dry run must not report saved and must leave the PPD untouched.
        EXPECT_EQ(dry.out.find("saved"), std::string::npos) << dry.out;
        EXPECT_EQ(Installed(queue), before);

        // patch turns the PPD into exactly what the real change installs.
        const std::string patched = Scratch(queue + ".ppd");
        // Applying the printed diff with patch to a copy of the unchanged PPD must give exactly
        // what the real run then installs. The dry run's output is therefore the change and
        // nothing more.
        ppd_test::WriteFileBytes(patched, before);
        ppd_test::WriteFileBytes(Scratch(queue + ".diff"), dry.out);
        std::string out;
        EXPECT_EQ(RunTool({"patch", "-s", patched, Scratch(queue + ".diff")}, &out), 0) << out;
        const CtlRun real = Ctl(Joined({"-p", queue}, c.args));
        EXPECT_EQ(real.status, 0) << real.err;
        EXPECT_EQ(Installed(queue), ppd_test::ReadFileBytes(patched));
    }
}

// ---- Import: all or nothing per printer ------------------------------------

TEST_F(Skerryctl, AnImportIsCheckedWholeAgainstEachPrinterBeforeAnythingIsWritten)
{
    std::string device;
    AddQueue("fast", Shipped203(), &device);
    AddQueue("slow", ppd_test::ShippedPpd("corvan-clx300.ppd")); // no 6 in/s
    const std::string file = Scratch("speed.conf");
    ppd_test::WriteFileBytes(file, "Stock=2x1in 0,0in Tiny\n# the fastest\nPrintSpeed=60\n");
    const std::string slowBefore = Installed("slow");

    const CtlRun run = Ctl({"-p", "slow", "-p", "fast", "--import", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("slow: not saved: " + file + ":3: PrintSpeed: \"60\" is not allowed"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Installed("slow"), slowBefore);
    // The fast printer gets both lines, in file order: the stock is added first, then the save.
    EXPECT_NE(run.out.find("fast: stock user1 (Tiny) added\nfast: saved"), std::string::npos)
        << run.out;
    EXPECT_NE(Installed("fast").find("*DefaultPrintSpeed: 60\n"), std::string::npos);

    clx_test::RasterPage page = clx_test::RasterPage::Label(144, 72, 203);
    const std::string raster = Scratch("fast.ras");
    std::string error;
    ASSERT_TRUE(clx_test::WriteRaster(raster, {page}, &error)) << error;
    const int job = Scheduler::Get().cupsd().Print("fast", raster);
    ASSERT_EQ(Scheduler::Get().cupsd().WaitJob(job), "completed");
    // PrintSpeed 60 must reach the device as SPEED 6 in the printed job.
    EXPECT_NE(Scheduler::Get().cupsd().ReadFile(device).find("SPEED 6\r\n"), std::string::npos);
}

// ---- Export and import: the default stock and every stored value ------------

std::string DefaultStock(const std::string& queue)
{
    // The key on the *DefaultPageSize line, for instance "user1".
    return DefaultOf(Installed(queue), "PageSize");
}

// The numbers of the default stock's PageSize line: "[w l]" and its liners.
std::vector<double> StockNumbers(const std::string& ppd, const std::string& keyword)
{
    // Only a line starting "*PageSize <key>/" matches, so localised lines such as
    // "*zh_CN.PageSize" are skipped. Code with "[216.00000 72.00000]" and "ll=0.00000 lr=0.00000"
    // gives {216, 72, 0, 0}. An absent or unparsable line gives an empty vector, which callers
    // check by size.
    const size_t at = ppd.find("*PageSize " + keyword + "/");
    if (at == std::string::npos)
        return {};
    const std::string line = ppd.substr(at, ppd.find('\n', at) - at);
    double w = 0, l = 0, ll = 0, lr = 0;
    const size_t open = line.find('[');
    const size_t liners = line.find(" ll=");
    if (open == std::string::npos || liners == std::string::npos ||
        std::sscanf(line.c_str() + open, "[%lf %lf]", &w, &l) != 2 ||
        std::sscanf(line.c_str() + liners, " ll=%lf lr=%lf", &ll, &lr) != 2)
        return {};
    return {w, l, ll, lr};
}

TEST_F(Skerryctl, TheExportedDefaultStockIsTheOneTheImportSelects)
{
    struct DefaultCase {
        const char* what;
        std::vector<std::vector<std::string>> make; // on the source
        std::vector<double> size;                   // of the default, in points
    };
    // Sizes are in points: 2x1in is 144 × 72, and 3x1in with 0.1in liners is 216 × 72 with 7.2
    // each side. The first case must end on the own stock named 4x6 rather than the built-in one.
    // The second must end on user2 rather than the first Dup.
    const std::vector<DefaultCase> cases = {
        {"an own stock named like a built-in one",
         {{"--add-stock", "4x6", "--size", "2x1in"}, {"-o", "PageSize=user1"}},
         {144, 72, 0, 0}},
        {"the second of two own stocks of one name",
         {{"--add-stock", "Dup", "--size", "2x1in"},
          {"--add-stock", "Dup", "--size", "3x1in", "--liners", "0.1,0.1in"},
          {"-o", "PageSize=user2"}},
         {216, 72, 7.2, 7.2}},
    };
    int n = 0;
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = "defsrc" + std::to_string(n);
        const std::string target = "defdst" + std::to_string(n++);
        AddQueue(source);
        AddQueue(target);
        for (const auto& args : c.make)
            ASSERT_EQ(Ctl(Joined({"-p", source}, args)).status, 0);
        const std::string file = Scratch(source + ".conf");
        ppd_test::WriteFileBytes(file, Ctl({"-p", source, "--export"}).out);
        // The first import must select a stock of the default's size and liners. The second must
        // find it already there and change nothing.
        for (int twice = 0; twice < 2; ++twice) {
            const CtlRun run = Ctl({"-p", target, "--import", file});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string chosen = DefaultStock(target);
            const std::vector<double> numbers = StockNumbers(Installed(target), chosen);
            ASSERT_EQ(numbers.size(), 4u) << chosen;
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(numbers[i], c.size[i], 0.001) << chosen;
            // The second import finds its stocks and adds none.
            if (twice == 1) {
                EXPECT_NE(run.out.find("nothing to change"), std::string::npos) << run.out;
            }
        }
    }
}

// Maps each "*CorvanAttrData Options: name=value" line to its number. std::stod throws on a value
// that does not start with a number, so this suits only PPDs whose stored options are all numeric.
std::map<std::string, double> StoredLengths(const std::string& ppd)
{
    std::map<std::string, double> values;
    const std::string prefix = "*CorvanAttrData Options: ";
    for (const std::string& line : SplitTextLines(ppd)) {
        const size_t equals = line.find('=');
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos)
            values[line.substr(prefix.size(), equals - prefix.size())] =
                std::stod(line.substr(equals + 1));
    }
    return values;
}

TEST_F(Skerryctl, ExportAndImportKeepEveryStoredValueBetweenUnits)
{
    // The same model with its display unit fixed to millimetres and to inches, so export writes
    // lengths in one unit and import reads them in the other.
    const std::string millimetres = ppd_test::Replace(
        Shipped203(), "*DefaultOptionDisplayUnit: AUTO", "*DefaultOptionDisplayUnit: MM");
    const std::string inches = ppd_test::Replace(Shipped203(), "*DefaultOptionDisplayUnit: AUTO",
                                                 "*DefaultOptionDisplayUnit: INCH");
    AddQueue("exactin", inches);
    // The stock and lengths are given in millimetres on the inch printer. The points they store
    // are the reference each later hop is compared with.
    ASSERT_EQ(Ctl({"-p", "exactin", "--add-stock", "Box", "--size", "76x51mm", "--liners", "1,1mm"})
                  .status,
              0);
    ASSERT_EQ(
        Ctl({"-p", "exactin", "-o", "PageSize=user1", "-o", "FeedOffset=5mm", "-o",
             "MarkHeight=3.05mm", "-o", "AdjustVertical=0.3mm", "-o", "VerticalOffset=-1.7mm"})
            .status,
        0);
    const std::map<std::string, double> stored = StoredLengths(Installed("exactin"));
    const std::vector<double> stock = StockNumbers(Installed("exactin"), "user1");
    ASSERT_EQ(stock.size(), 4u);

    // Inches to millimetres to inches, and each file read by the other unit.
    std::string from = "exactin";
    const std::vector<std::pair<std::string, std::string>> hops = {{"exactmm", millimetres},
                                                                   {"exactin2", inches}};
    // Each hop exports the previous queue and imports into a new one: inches to millimetres, then
    // back to inches. Stored lengths must stay within 0.001 points, no stored value may appear or
    // vanish, and the default stock keeps its size and liners.
    for (const auto& [queue, ppd] : hops) {
        SCOPED_TRACE(from + " to " + queue);
        AddQueue(queue, ppd);
        const std::string file = Scratch(from + ".conf");
        ppd_test::WriteFileBytes(file, Ctl({"-p", from, "--export"}).out);
        const CtlRun run = Ctl({"-p", queue, "--import", file});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string installed = Installed(queue);
        for (const auto& [name, value] : StoredLengths(installed)) {
            if (stored.count(name) != 0) {
                EXPECT_NEAR(value, stored.at(name), 0.001) << name;
            }
        }
        EXPECT_EQ(StoredLengths(installed).size(), stored.size());
        const std::vector<double> copied = StockNumbers(installed, DefaultStock(queue));
        ASSERT_EQ(copied.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(copied[i], stock[i], 0.001) << i;
        from = queue;
    }
}

// ---- What a PPD holds never reaches a terminal raw --------------------------

// The shipped PPD with one more stock, in all six of its groups.
std::string WithStock(const std::string& name, const std::string& ppd = Shipped203())
{
    // Inserts the stock as user1 after the first line of each group, which is found by its 60x40mm
    // entry and must be present. The stock is 216 × 72 points, that is 3 x 1in, shown as 76.2 mm x
    // 25.4 mm in the localised groups.
    std::string text = ppd;
    const std::string code = "\"<</PageSize[216.00000 72.00000]/ImagingBBox null>>setpagedevice "
                             "% ID=457 ll=0.00000 lr=0.00000\"\n";
    const struct {
        const char* after;
        std::string line;
    } groups[] = {
        {"*PageSize 60x40mm/", "*PageSize user1/" + name + " (3.00 in x 1.00 in): " + code},
        {"*PageRegion 60x40mm/", "*PageRegion user1/" + name + " (3.00 in x 1.00 in): " + code},
        {"*ImageableArea 60x40mm/",
         "*ImageableArea user1/" + name + " (3.00 in x 1.00 in): \"0 0 216 72\"\n"},
        {"*PaperDimension 60x40mm/",
         "*PaperDimension user1/" + name + " (3.00 in x 1.00 in): \"216 72\"\n"},
        {"*zh_CN.PageSize 60x40mm/",
         "*zh_CN.PageSize user1/" + name + " (76.2 mm x 25.4 mm): \"\"\n"},
        {"*zh_TW.PageSize 60x40mm/",
         "*zh_TW.PageSize user1/" + name + " (76.2 mm x 25.4 mm): \"\"\n"},
    };
    for (const auto& group : groups) {
        const size_t at = text.find(group.after);
        const size_t end = text.find('\n', at) + 1;
        text.insert(end, group.line);
    }
    return text;
}

bool HasControlBytes(const std::string& text)
{
    // Flags any byte below 0x20 other than newline and tab, and also 0x7F. Bytes from 0x80 up
    // pass, so UTF-8 text is allowed.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

TEST_F(Skerryctl, ControlBytesAPpdDecodesAreShownEscapedAndKeepOneStockALine)
{
    // What 0.1.1 let in: a name the PPD reader decodes into terminal escapes.
    std::string ppd = WithStock("T<1B>]2;owned<07><1B>[2J");
    ppd += "*CorvanAttrData Options: FunctionCharacter=~\n";
    AddQueue("hostile", ppd);
    AddQueue("hostilecopy");
    // Every output that can show the stock name: text and JSON listings, the export and a single
    // value. None may hold a raw control byte.
    const std::vector<std::vector<std::string>> listings = {
        {"--stocks"},      {"-l"}, {"--export"}, {"-l", "--json"}, {"--stocks", "--json"},
        {"-g", "PageSize"}};
    for (const auto& args : listings) {
        const CtlRun run = Ctl(Joined({"-p", "hostile"}, args));
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(HasControlBytes(run.out)) << run.out;
    }
    const CtlRun stocks = Ctl({"-p", "hostile", "--stocks"});
    // Nine lines means the stock's entry stayed on one line. The decoded bytes show as the
    // notation <ESC> and <BEL>.
    EXPECT_EQ(SplitTextLines(stocks.out).size(), 9u) << stocks.out;
    EXPECT_NE(stocks.out.find("user1\tT<ESC>]2;owned<BEL><ESC>[2J\t3.00x1.00in"), std::string::npos)
        << stocks.out;

    // The export keeps the stock on its line, and the import brings it over.
    const std::string file = Scratch("hostile.conf");
    ppd_test::WriteFileBytes(file, Ctl({"-p", "hostile", "--export"}).out);
    const CtlRun imported = Ctl({"-p", "hostilecopy", "--import", file});
    EXPECT_EQ(imported.status, 0) << imported.err;
    // On import, the control bytes are dropped from the name, leaving "T]2;owned[2J". The same
    // name results after editing the original stock.
    EXPECT_NE(Installed("hostilecopy").find("*PageSize user1/T]2;owned[2J (3.00 in x 1.00 in)"),
              std::string::npos);

    // The stock stays editable; its name keeps what can be stored.
    const CtlRun edited = Ctl({"-p", "hostile", "--edit-stock", "user1", "--size", "3x2in"});
    EXPECT_EQ(edited.status, 0) << edited.err;
    EXPECT_NE(Installed("hostile").find("*PageSize user1/T]2;owned[2J (3.00 in x 2.00 in)"),
              std::string::npos);
}

// ---- A value that is not stored is never "nothing to change" ----------------

TEST_F(Skerryctl, ASettingWhoseDefaultLineIsMissingIsStoredAndPrinted)
{
    std::string device;
    // The shipped PPD without its Darkness default line. Saving Darkness=10 must write the line
    // back just before the option's CloseUI rather than report nothing to change.
    AddQueue("nodefault", ppd_test::Replace(Shipped203(), "*DefaultDarkness: 8\n", ""), &device);
    const CtlRun run = Ctl({"-p", "nodefault", "-o", "Darkness=10"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("nodefault: saved"), std::string::npos) << run.out;
    EXPECT_NE(Installed("nodefault").find("*DefaultDarkness: 10\n*CloseUI: *Darkness\n"),
              std::string::npos);
    // With one printer, -g prints the bare value and a newline.
    EXPECT_EQ(Ctl({"-p", "nodefault", "-g", "Darkness"}).out, "10\n");
    ppd_test::ExpectCupsTestPpdPasses("nodefault");

    clx_test::RasterPage page = clx_test::RasterPage::Label(144, 72, 203);
    const std::string raster = Scratch("nodefault.ras");
    std::string error;
    ASSERT_TRUE(clx_test::WriteRaster(raster, {page}, &error)) << error;
    const int job = Scheduler::Get().cupsd().Print("nodefault", raster);
    ASSERT_EQ(Scheduler::Get().cupsd().WaitJob(job), "completed");
    EXPECT_NE(Scheduler::Get().cupsd().ReadFile(device).find("DENSITY 10\r\n"), std::string::npos);
}

// ---- Side effects are told ---------------------------------------------------

TEST_F(Skerryctl, ValuesASaveChangesUnaskedAreListed)
{
    struct SideCase {
        const char* what;
        std::string stored; // appended to the PPD
        std::vector<std::string> args;
        const char* also;
    };
    const std::string stock2x1 = "";
    // In inches, -36 points is -0.50in, and 252 and 216 are 3.50in and 3.00in. These are held to
    // 2.00in and 1.00in by the 2x1 default stock given below.
    const std::vector<SideCase> cases = {
        {"a paper type without room before the label",
         "*CorvanAttrData Options: MarkOffset=-36.00000\n",
         {"-o", "PaperType=LabelMark"},
         "also changed: MarkOffset -0.50in -> 0.00in"},
        {"offsets held to the selected stock",
         "*CorvanAttrData Options: AdjustHoriaontal=252.00000\n"
         "*CorvanAttrData Options: AdjustVertical=216.00000\n",
         {"-o", "Darkness=5"},
         "also changed: AdjustHorizontal 3.50in -> 2.00in, AdjustVertical 3.00in -> 1.00in"},
    };
    int n = 0;
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string queue = "side" + std::to_string(n++);
        std::string ppd =
            ppd_test::Replace(Shipped203(), "*DefaultPageSize: 4x6\n", "*DefaultPageSize: 2x1\n");
        AddQueue(queue, ppd + c.stored);
        // The note on standard error must come with a dry run as well as with the real save.
        for (const bool dry : {true, false}) {
            const CtlRun run = Ctl(
                Joined(Joined({"-p", queue}, c.args),
                       dry ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{}));
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.err.find(queue + ": " + c.also), std::string::npos) << run.err << run.out;
        }
    }
}

// ---- Many changes at once ------------------------------------------------------

TEST_F(Skerryctl, ABurstOfSettingsAndStockChangesAllLand)
{
    AddQueue("burst");
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> runs;
    // Every fifth run sets Darkness, ten runs in all. The other forty each add a stock named by i,
    // and all start before any is waited for.
    for (int i = 0; i < 50; ++i) {
        if (i % 5 == 0)
            runs.push_back(
                Spawn({CtlPath(), "-p", "burst", "-o", "Darkness=" + std::to_string(1 + i / 5)}));
        else
            runs.push_back(Spawn({CtlPath(), "-p", "burst", "--add-stock",
                                  "Burst " + std::to_string(i), "--size", "2x1in"}));
    }
    int saved = 0;
    for (const pid_t pid : runs)
        saved += Wait(pid) == 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count and elapsed time go to standard output for the log; the check is on the count
    // alone.
    std::printf("50 runs at once (10 -o, 40 --add-stock): %d saved in %.1f s\n", saved, seconds);
    EXPECT_EQ(saved, 50);
    const std::string ppd = Installed("burst");
    for (int i = 0; i < 50; ++i) {
        // Each added stock must appear as "/Burst i (" in the PPD. The final darkness is not
        // checked, since any of the ten runs could have saved last.
        if (i % 5 != 0) {
            EXPECT_NE(ppd.find("/Burst " + std::to_string(i) + " ("), std::string::npos) << i;
        }
    }
    ppd_test::ExpectCupsTestPpdPasses("burst");
}

// ---- The import file --------------------------------------------------------------

TEST_F(Skerryctl, ImportFilesAreReadAsAdministratorsWriteThem)
{
    AddQueue("parse");
    const std::string dir = Scratch("parse.d");
    std::filesystem::create_directories(dir);
    struct FileCase {
        const char* what;
        std::string text; // "" with `path` set: that path
        std::string path;
        int status;
        const char* said;      // in the output
        const char* installed; // in the PPD afterwards ("" for unchanged)
    };
    // A UTF-8 byte-order mark, spaces around '=' and a CRLF end are accepted. The NUL case builds
    // its string with the length 15, since the literal alone would stop at the NUL. An over-long
    // Darkness is refused with status 1 and a shortened value; unreadable or malformed files give
    // 2.
    const std::vector<FileCase> cases = {
        {"byte-order mark and blanks", "\xEF\xBB\xBF  Darkness =  4 \t\r\n", "", 0, "saved",
         "*DefaultDarkness: 4\n"},
        {"a NUL byte", std::string("StartJob=AB\0CD\n", 15), "", 2,
         ":1: StartJob: a value may "
         "not hold a NUL byte",
         ""},
        {"Base64 that does not decode", "StartJob:base64=@@@@\n", "", 2,
         ":1: StartJob: the value is not valid Base64", ""},
        {"a long value", "Darkness=" + std::string(600, '9') + "\n", "", 1,
         "99...\" is not allowed", ""},
        {"stocks alone", "Stock=2x1in 0,0in Only\n", "", 0, "parse: stock user1 (Only) added",
         "*PageSize user1/Only (2.00 in x 1.00 in)"},
        {"a directory", "", dir, 2, "cannot read", ""},
        {"no such file", "", dir + "/missing", 2, "cannot read", ""},
    };
    int n = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        if (path.empty()) {
            // Text cases are written to numbered scratch files; the directory and the missing path
            // are used as given.
            path = Scratch("parse" + std::to_string(n++) + ".conf");
            ppd_test::WriteFileBytes(path, c.text);
        }
        const std::string before = Installed("parse");
        const CtlRun run = Ctl({"-p", "parse", "--import", path});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        // The error output must stay under 400 bytes, even for the 600-digit value.
        EXPECT_LT(run.err.size(), 400u) << run.err;
        if (std::string(c.installed).empty()) {
            EXPECT_EQ(Installed("parse"), before);
        } else {
            EXPECT_NE(Installed("parse").find(c.installed), std::string::npos);
        }
    }
}

// ---- Habits of an administrator ----------------------------------------------------

TEST_F(Skerryctl, CommandLinesAsCupsAdministratorsWriteThem)
{
    // A stored command with a line break and a byte that is not UTF-8.
    auto base64 = [](const std::string& bytes) {
        // Encodes into a zeroed 64-byte buffer, enough for the short inputs used here.
        char text[64] = {};
        Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text,
               sizeof text);
        return std::string(text);
    };
    // A queue name with a dot, a dash and an underscore. Its stored start-of-job command has five
    // bytes (escape, A, newline, B, 0xFF), which match LenStartJob=5. The Ori entry holds the same
    // command in the notation.
    AddQueue("lab.el-1_x",
             Shipped203() + "*CorvanAttrData Options: FunctionCharacter=~\n" +
                 "*CorvanAttrData Options: LenStartJob=5\n*CorvanAttrData StartJob0:key=" +
                 base64("\x1b"
                        "A\nB\xff") +
                 "\n*CorvanAttrData OriStartJob0:key=" + base64("~<ESC>A\nB\xff") + "\n");
    // Options attached to their flags, as -pNAME and -oVALUE, must work as the separate forms do.
    const CtlRun joined = Ctl({"-plab.el-1_x", "-oDarkness=6"});
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_NE(Installed("lab.el-1_x").find("*DefaultDarkness: 6\n"), std::string::npos);

    struct UsageCase {
        std::vector<std::string> args;
        const char* said;
    };
    // Actions mixed with options that belong elsewhere are usage errors: each gives status 2 and
    // the named reason and leaves the PPD unchanged.
    const std::vector<UsageCase> refused = {
        {{"--stocks", "-o", "Darkness=1"}, "--stocks and -o cannot be combined"},
        {{"--export", "-o", "Darkness=1"}, "--export and -o cannot be combined"},
        {{"--name", "A"}, "--name belongs to --edit-stock"},
        {{"--size", "2x1in"}, "--size belongs to"},
        {{"--add-stock", "A"}, "--add-stock needs --size"},
        {{"-l", "--dry-run"}, "--dry-run belongs to a change"},
        {{"-o", "Darkness=1", "--json"}, "--json belongs to"},
    };
    const std::string before = Installed("lab.el-1_x");
    for (const UsageCase& c : refused) {
        const CtlRun run = Ctl(Joined({"-p", "lab.el-1_x"}, c.args));
        SCOPED_TRACE(c.said);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(Installed("lab.el-1_x"), before);
    }

    // The listing spells the offset's name right and shows the command on
    // one line in the notation; the JSON stays valid.
    const CtlRun list = Ctl({"-p", "lab.el-1_x", "-l"});
    // The listing spells AdjustHorizontal right, shows the newline as ~<LF> and replaces the 0xFF
    // byte with U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_NE(list.out.find("\nAdjustHorizontal=0.00in\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\nStartJob=~<ESC>A~<LF>B\xEF\xBF\xBD\t"), std::string::npos)
        << list.out;
    const CtlRun json = Ctl({"-p", "lab.el-1_x", "-l", "--json"});
    ppd_test::WriteFileBytes(Scratch("cmd.json"), json.out);
    std::string out;
    // Python checks that the JSON value starts with the same text, holding the newline and U+FFFD
    // as JSON escapes.
    EXPECT_EQ(RunTool({"python3", "-c",
                       "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                       "assert [s for s in d if s['name']=='StartJob'][0]['value'].startswith("
                       "'~<ESC>A\\nB\\ufffd')",
                       Scratch("cmd.json")},
                      &out),
              0)
        << out << json.out;
}

// ---- For scripts ---------------------------------------------------------------------

TEST_F(Skerryctl, OneSettingAndManyPrintersForScripts)
{
    AddQueue("scriptA");
    AddQueue("scriptB");
    ASSERT_EQ(Ctl({"-p", "scriptB", "--add-stock", "Box", "--size", "3x2in"}).status, 0);
    // With one printer, -g prints the value alone; with several, each line is the printer, a tab
    // and the value.
    EXPECT_EQ(Ctl({"-p", "scriptA", "-g", "Darkness"}).out, "8\n");
    EXPECT_EQ(Ctl({"-p", "scriptA", "-g", "adjusthorizontal"}).out, "0.00in\n");
    EXPECT_EQ(Ctl({"-p", "scriptA", "-p", "scriptB", "-g", "Darkness"}).out,
              "scriptA\t8\nscriptB\t8\n");

    struct ManyCase {
        std::vector<std::string> args;
        const char* check; // Python on `d`, the parsed output
    };
    // -a with -l takes all printers. The other cases keep the -p order in the JSON and put stocks
    // and settings under each printer's value.
    const std::vector<ManyCase> cases = {
        {{"-a", "-l", "--json"},
         "names=[p['printer'] for p in d]; assert 'scriptA' in names and 'scriptB' in names"},
        {{"-p", "scriptA", "-p", "scriptB", "--stocks", "--json"},
         "assert [p['printer'] for p in d]==['scriptA','scriptB']; "
         "assert any(s['name']=='Box' for s in d[1]['value'])"},
        {{"-p", "scriptA", "-p", "scriptB", "--export", "--json"},
         "assert d[1]['value']['stocks'][0]['name']=='Box'; "
         "assert d[0]['value']['settings']['Darkness']=='8'"},
    };
    for (const ManyCase& c : cases) {
        const CtlRun run = Ctl(c.args);
        SCOPED_TRACE(c.check);
        EXPECT_EQ(run.status, 0) << run.err;
        ppd_test::WriteFileBytes(Scratch("many.json"), run.out);
        std::string out;
        EXPECT_EQ(
            RunTool({"python3", "-c",
                     std::string("import json,sys; d=json.load(open(sys.argv[1])); ") + c.check,
                     Scratch("many.json")},
                    &out),
            0)
            << out << run.out;
    }
    // Several exports as text: one section a printer.
    const CtlRun both = Ctl({"-p", "scriptA", "-p", "scriptB", "--export"});
    // In the text export, each printer's section starts with a header comment, and a blank line
    // separates it from the previous section.
    EXPECT_NE(both.out.find("# skerryctl export of printer scriptA\n"), std::string::npos);
    EXPECT_NE(both.out.find("\n\n# skerryctl export of printer scriptB\nStock="),
              std::string::npos);
}

TEST_F(Skerryctl, BashCompletesActionsSettingsAndPrinters)
{
    AddQueue("completed");
    const std::string script = std::string(SKERRYCTL_COMPLETION);
    struct CompletionCase {
        std::string words; // the command line so far
        const char* offered;
    };
    const std::vector<CompletionCase> cases = {
        {"skerryctl --sto", "--stocks"},
        {"skerryctl -p completed -o Dark", "Darkness="},
        {"skerryctl -p compl", "completed"},
        {"skerryctl -p completed -g Adjust", "AdjustHorizontal"},
    };
    for (const CompletionCase& c : cases) {
        // Simulates bash completion: the script is sourced, COMP_WORDS holds the command line, and
        // COMP_CWORD is the index of its last word. _skerryctl's COMPREPLY is then printed one per
        // line. The linked tool's directory comes first on PATH, so any skerryctl the script runs
        // is the built one.
        const std::string program =
            "PATH=" + std::filesystem::path(CtlPath()).parent_path().string() + ":$PATH; source " +
            script + "; COMP_WORDS=(" + c.words +
            "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _skerryctl; printf '%s\\n' "
            "\"${COMPREPLY[@]}\"";
        std::string out;
        EXPECT_EQ(RunTool({"bash", "-c", program}, &out), 0) << out;
        EXPECT_NE(out.find(c.offered), std::string::npos) << c.words << ": " << out;
    }
}

TEST_F(Skerryctl, HelpAndVersion)
{
    const CtlRun help = Ctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: skerryctl"), std::string::npos);
    const CtlRun version = Ctl({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 checks that the output starts with "skerryctl ".
    EXPECT_EQ(version.out.rfind("skerryctl ", 0), 0u) << version.out;
}

} // namespace
