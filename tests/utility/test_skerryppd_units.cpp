// The parts of the PPD back end that need no scheduler: the stock argument
// vector, the stock line formats, the default and attribute tables, the
// refusal of printer names that would lead out of the PPD directory, and the
// start of the copy helper.

#include "defaultsave.h"
#include "optionsave.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "stockedit.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A failed write stops only this helper and names the path; the mode defaults to a plain readable
// file.
void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    ASSERT_TRUE(clx_test::WriteFileBytes(path, data, mode)) << path;
}

using clx_test::TempDir;

// Sets an environment variable for one scope.
class EnvVar {
public:
    // Remembers whether the variable existed and its old value, so the destructor can restore
    // exactly that state. A null value unsets the variable.
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    // had_ tells an unset variable apart from one set to an empty value; old_ alone could not do
    // that.
    std::string name_, old_;
    bool had_ = false;
};

// ---------------------------------------------------------------------------
// The argument vector

struct ArgsCase {
    const char* what;
    // Entries start at index 1; Parse puts an empty program name in front of them.
    std::vector<const char*> entries; // from entry 1 on; entry 0 is added
    const char* message;              // what a rejection writes, null when accepted
};

std::unique_ptr<StockEditArgs> Parse(const std::vector<const char*>& entries, std::string* err)
{
    // The empty first entry takes the place of the program name, which ParseArgs is not expected
    // to read as an option.
    std::vector<const char*> vector = {""};
    vector.insert(vector.end(), entries.begin(), entries.end());
    // Everything ParseArgs writes to stderr is captured and returned through err, so rejection
    // messages can be compared exactly.
    testing::internal::CaptureStderr();
    std::unique_ptr<StockEditArgs> args = ParseArgs(static_cast<int>(vector.size()), vector.data());
    *err = testing::internal::GetCapturedStderr();
    return args;
}

TEST(ParseArgs, RejectsWithItsMessage)
{
    // Each case gives the exact message; checks seem to follow the order operation, printer, page,
    // then the mode-specific keys, as the printer and page cases show.
    const ArgsCase cases[] = {
        {"nothing", {}, "arg:No operator.\n"},
        {"no printer", {"-new", "-PageKey="}, "arg:No printer.\n"},
        {"new without page", {"-new", "-printer=p"}, "arg:No page.\n"},
        {"edit without page key", {"-edit", "-printer=p", "-name=n"}, "arg:No page ID.\n"},
        {"edit without name", {"-edit", "-printer=p", "-PageKey=k"}, "arg:No page Name.\n"},
        {"delete without name", {"-delete", "-printer=p", "-PageKey=k"}, "arg:No page Name.\n"},
        {"width not a number",
         {"-new", "-printer=p", "-PageKey=", "-width=wide"},
         "Unknow width: -width=wide\n"},
        {"empty length",
         {"-new", "-printer=p", "-PageKey=", "-length="},
         "Unknow length: -length=\n"},
        {"liner left", {"-new", "-linerleft=x1"}, "Unknow linerleft: -linerleft=x1\n"},
        {"liner right", {"-new", "-linerright=?"}, "Unknow linerright: -linerright=?\n"},
        {"unknown key",
         {"-new", "-printer=p", "-PageKey=", "-colour=red"},
         "Unknow arg: -colour=red\n"},
        {"operation word with a value", {"-new=1", "-printer=p"}, "Unknow arg: -new=1\n"},
        {"key in another case", {"-new", "-Printer=p"}, "Unknow arg: -Printer=p\n"},
        {"no operation but the rest",
         {"-printer=p", "-PageKey=k", "-name=n"},
         "arg:No operator.\n"},
    };
    // Every rejection must both return null and write its message; a null without the right
    // message fails.
    for (const ArgsCase& c : cases) {
        std::string err;
        EXPECT_EQ(Parse(c.entries, &err), nullptr) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
    }
}

TEST(ParseArgs, AcceptsAndTakesTheValues)
{
    std::string err;
    // Values may contain spaces and further '=' signs; only the first '=' separates the key, as
    // "-name=Box = big" shows.
    auto args = Parse({"-edit", "-printer=lab el", "-PageKey=user3", "-name=Box = big",
                       "-width=288.5", "-length=432", "-linerleft=1.25", "-linerright=2",
                       "-tmpfile=/tmp/x", "-dir=/opt/", "-pid=459"},
                      &err);
    ASSERT_NE(args, nullptr) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(args->operation, STOCK_MODE_EDIT);
    EXPECT_EQ(args->printer, "lab el");
    EXPECT_EQ(args->PageKey, "user3");
    EXPECT_EQ(args->name, "Box = big");
    EXPECT_FLOAT_EQ(args->width, 288.5f);
    EXPECT_FLOAT_EQ(args->length, 432.0f);
    EXPECT_FLOAT_EQ(args->linerleft, 1.25f);
    EXPECT_FLOAT_EQ(args->linerright, 2.0f);
    EXPECT_EQ(args->pid, 459);
    EXPECT_EQ(args->tmpfile, "/tmp/x");
    EXPECT_EQ(args->dir, "/opt/");
    EXPECT_TRUE(args->seen.operation && args->seen.printer && args->seen.PageKey &&
                args->seen.name && args->seen.width && args->seen.length && args->seen.linerleft &&
                args->seen.linerright && args->seen.pid);
}

TEST(ParseArgs, FirstOccurrenceCountsExceptForTmpfileAndDir)
{
    std::string err;
    // Two operation words and repeated keys: the first occurrence wins for all of them except
    // -tmpfile and -dir, where the last wins.
    auto args = Parse({"-delete", "-new", "-printer=first", "-printer=second",
                       "-name=", "-PageKey=a", "-PageKey=b", "-width=1", "-width=2", "-pid=7",
                       "-pid=8", "-tmpfile=/t1", "-tmpfile=/t2", "-dir=/d1/", "-dir=/d2/"},
                      &err);
    ASSERT_NE(args, nullptr) << err;
    EXPECT_EQ(args->operation, STOCK_MODE_DELETE) << "the first operation word wins";
    EXPECT_EQ(args->printer, "first");
    EXPECT_EQ(args->PageKey, "a");
    EXPECT_FLOAT_EQ(args->width, 1.0f);
    EXPECT_EQ(args->pid, 7);
    EXPECT_EQ(args->tmpfile, "/t2");
    EXPECT_EQ(args->dir, "/d2/");
}

TEST(ParseArgs, LaterOccurrencesAreIgnoredUnreadEvenWhenNotNumbers)
{
    std::string err;
    // A repeat that is not a number is accepted without a message, because repeats are skipped
    // before their value is read.
    auto args =
        Parse({"-new", "-printer=p", "-PageKey=", "-width=1", "-width=wide", "-length=2",
               "-length=", "-linerleft=3", "-linerleft=x1", "-linerright=4", "-linerright=?"},
              &err);
    ASSERT_NE(args, nullptr) << err;
    EXPECT_EQ(err, "");
    EXPECT_FLOAT_EQ(args->width, 1.0f);
    EXPECT_FLOAT_EQ(args->length, 2.0f);
    EXPECT_FLOAT_EQ(args->linerleft, 3.0f);
    EXPECT_FLOAT_EQ(args->linerright, 4.0f);
}

TEST(ParseArgs, EmptyValuesCountAsPresentAndPidNeverFails)
{
    std::string err;
    // "-PageKey=" with no value still counts as given, and a pid that is not a number becomes 0
    // without a rejection.
    auto args = Parse({"-new", "-printer=p", "-PageKey=", "-pid=abc"}, &err);
    ASSERT_NE(args, nullptr) << err;
    EXPECT_EQ(args->operation, STOCK_MODE_NEW);
    EXPECT_EQ(args->PageKey, "");
    EXPECT_EQ(args->pid, 0);

    // A delete with a name but no PageKey is accepted, and seen.PageKey stays false for it.
    args = Parse({"-delete", "-printer=p", "-name="}, &err);
    ASSERT_NE(args, nullptr) << err;
    EXPECT_FALSE(args->seen.PageKey);
}

// ---------------------------------------------------------------------------
// Page names and stock lines

TEST(IsPageName, NeedsTheWholeNameFollowedBySlashOrColon)
{
    // A match needs optional leading whitespace, then the exact case-sensitive page name, then '/'
    // or ':'. A longer name, a space before '/', or nothing after the name all fail.
    const struct {
        const char* text;
        const char* page;
        int expected;
    } cases[] = {
        {" user1/Box: \"x\"", "user1", 1},
        {"\t user1: \"x\"", "user1", 1},
        {"user1/Box", "user1", 1},
        {" user10/Box", "user1", 0},
        {" user11: \"\"", "user1", 0},
        {" user1 /Box", "user1", 0},
        {" User1/Box", "user1", 0},
        {" 4x6/4x6", "4x6", 1},
        {" 4x6", "4x6", 0},
        {"", "user1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPageName(c.text, c.page), c.expected) << c.text << " / " << c.page;
}

// 288 by 432 points is 4 by 6 inches at 72 points per inch, or 101.6 by 152.4 mm.
StockEditArgs BoxArgs()
{
    StockEditArgs args;
    args.name = "Box";
    args.width = 288.0f;
    args.length = 432.0f;
    args.pid = 457;
    return args;
}

TEST(FormatStockLine, NewStockLinesByteForByte)
{
    const StockEditArgs args = BoxArgs();
    // One expected line per keyword, in the order FormatStockLine numbers them. For a new stock,
    // the PageRegion line spells the right-liner key as "linerright=", while the PageSize line
    // uses "lr=".
    const char* const expected[STOCK_KEYWORD_COUNT] = {
        "*PageSize user1/Box (4.00 in x 6.00 in): \"<</PageSize[288.00000 432.00000]/ImagingBBox "
        "null>>setpagedevice "
        "% ID=457 ll=0.00000 lr=0.00000\"\n",
        "*PageRegion user1/Box (4.00 in x 6.00 in): \"<</PageSize[288.00000 432.00000]/ImagingBBox "
        "null>>"
        "setpagedevice % ID=457 ll=0.00000 linerright=0.00000\"\n",
        "*ImageableArea user1/Box (4.00 in x 6.00 in): \"0 0 288.00000 432.00000\"\n",
        "*PaperDimension user1/Box (4.00 in x 6.00 in): \"288.00000 432.00000\"\n",
        "*zh_CN.PageSize user1/Box (101.6 mm x 152.4 mm): \"\"\n",
        "*zh_TW.PageSize user1/Box (101.6 mm x 152.4 mm): \"\"\n",
    };
    for (int k = 0; k < STOCK_KEYWORD_COUNT; ++k)
        EXPECT_EQ(FormatStockLine(k, true, "user1", args), expected[k]);
}

TEST(FormatStockLine, EditedStockSaysLrOnBothCodeLines)
{
    StockEditArgs args = BoxArgs();
    args.width = 100.5f;
    args.length = 50.25f;
    args.linerleft = 3.0f;
    args.linerright = 4.5f;
    args.pid = 12;
    // 100.5 / 72 = 1.396 gives "1.40 in", and 50.25 / 72 = 0.698 gives "0.70 in". When editing,
    // the PageRegion line uses "lr=".
    EXPECT_EQ(FormatStockLine(1, false, "user3", args),
              "*PageRegion user3/Box (1.40 in x 0.70 in): \"<</PageSize[100.50000 "
              "50.25000]/ImagingBBox null>>"
              "setpagedevice % ID=12 ll=3.00000 lr=4.50000\"\n");
    EXPECT_EQ(FormatStockLine(0, false, "user3", args), FormatStockLine(0, true, "user3", args));
    // 100.5 / 72 × 25.4 = 35.45 prints as "35.5 mm", and 50.25 / 72 × 25.4 = 17.73 as "17.7 mm".
    EXPECT_EQ(FormatStockLine(4, false, "user3", args),
              "*zh_CN.PageSize user3/Box (35.5 mm x 17.7 mm): \"\"\n");
    // An index past the last keyword yields an empty string instead of a line.
    EXPECT_EQ(FormatStockLine(STOCK_KEYWORD_COUNT, false, "user3", args), "");
}

// ---------------------------------------------------------------------------
// Default and attribute tables

TEST(DefaultChoiceTable, TwelveRowsInOrder)
{
    // The expected raw identifiers and keywords, row by row, in the order the table must keep.
    const struct {
        int32_t id;
        const char* keyword;
    } rows[defaultChoice_num] = {
        {1, "*DefaultPageSize:"},       {9, "*DefaultPageRegion:"},
        {6, "*DefaultMirrorImage:"},    {7, "*DefaultNegativeImage:"},
        {101, "*DefaultMediaMethod:"},  {102, "*DefaultPaperType:"},
        {105, "*DefaultPostAction:"},   {106, "*DefaultOccurrence:"},
        {201, "*DefaultPrintSpeed:"},   {202, "*DefaultDarkness:"},
        {203, "*DefaultDirectBuffer:"}, {204, "*DefaultStoredGraphics:"},
    };
    for (int i = 0; i < defaultChoice_num; ++i) {
        EXPECT_EQ(ToRaw(DefaultChoiceLst[i].id), rows[i].id) << i;
        EXPECT_STREQ(DefaultChoiceLst[i].keyword, rows[i].keyword) << i;
    }
}

TEST(EntryOptionTable, MatchesTheAttributeTableOfTheOptionCore)
{
    // The two tables must have the same length and hold the same id and name at each index, so a
    // row added to one and not the other fails here.
    ASSERT_EQ(entryOptionLst_num, static_cast<int>(g_argOptionInfo.size()));
    for (int i = 0; i < entryOptionLst_num; ++i) {
        EXPECT_EQ(EntryOptionLst[i].id, g_argOptionInfo[static_cast<size_t>(i)].id) << i;
        EXPECT_STREQ(EntryOptionLst[i].name, g_argOptionInfo[static_cast<size_t>(i)].name) << i;
    }
    // The name of entry 6 is pinned to its exact spelling as the table holds it.
    EXPECT_STREQ(EntryOptionLst[6].name, "AdjustHoriaontal");
}

TEST(OnSetDefChoiceID, StoresForEveryRowOfTheIdentifierAndRefusesOverlongKeywords)
{
    ClearDefChoices();
    // DEFAULT_ID_PAGEREGION fills only row 1; row 0 shares no identifier with it.
    EXPECT_EQ(OnSetDefChoiceID(DEFAULT_ID_PAGEREGION, "user3"), 1);
    EXPECT_STREQ(DefaultChoiceLst[1].choice, "user3");
    EXPECT_STREQ(DefaultChoiceLst[0].choice, "") << "PageSize is stored under its own identifier";

    // 42 characters are accepted and 43 refused with 0; the refusal leaves the earlier choice in
    // place instead of storing a shortened one.
    const std::string longest(42, 'k');
    EXPECT_EQ(OnSetDefChoiceID(OPT_Darkness, longest.c_str()), 1);
    EXPECT_EQ(DefaultChoiceLst[9].choice, longest);
    const std::string tooLong(43, 'k');
    EXPECT_EQ(OnSetDefChoiceID(OPT_Darkness, tooLong.c_str()), 0);
    EXPECT_EQ(DefaultChoiceLst[9].choice, longest)
        << "an overlong keyword is not cut into another one";
    // A null choice returns 1 and leaves the row unchanged.
    EXPECT_EQ(OnSetDefChoiceID(OPT_Darkness, nullptr), 1);
    EXPECT_EQ(DefaultChoiceLst[9].choice, longest);
    ClearDefChoices();
    for (const DefaultChoice& entry : DefaultChoiceLst)
        EXPECT_STREQ(entry.choice, "");
}

TEST(OnGetAttrOptionString, CopiesTheStoredValue)
{
    InitiaArgOptionValue();
    ASSERT_EQ(onCreateArgOptionValue(OPT_MarkHeight, "8.64000"), 1);
    // The buffer starts with other text, so the check shows the value replaced it completely.
    char out[ATTR_VALUE_BUFFER] = "junk";
    // The return value is the number of characters copied. The name argument plays no part; only
    // the identifier selects the value.
    EXPECT_EQ(onGetAttrOptionString(OPT_MarkHeight, "ignored", out, sizeof out), 7);
    EXPECT_STREQ(out, "8.64000");
    EXPECT_EQ(onGetAttrOptionString(OPT_MarkOffset, "MarkHeight", out, sizeof out), 0)
        << "the name is not used";
    EXPECT_EQ(onGetAttrOptionString(OPT_Darkness, nullptr, out, sizeof out), 0)
        << "not an attribute option";
    char small[4];
    // With four bytes, three characters and the terminator fit, so "8.64000" comes back as "8.6"
    // with a count of 3.
    EXPECT_EQ(onGetAttrOptionString(OPT_MarkHeight, nullptr, small, sizeof small), 3);
    EXPECT_STREQ(small, "8.6");

    // The longest value the save makes fits the documented buffer whole.
    const std::string longest(ATTR_BASE64_MAX, 'A');
    ASSERT_EQ(onCreateArgOptionValue(OPT_OriEndJob, longest.c_str()), 1);
    EXPECT_EQ(onGetAttrOptionString(OPT_OriEndJob, nullptr, out, sizeof out),
              static_cast<int>(longest.size()));
    InitiaArgOptionValue();
}

// ---------------------------------------------------------------------------
// Printer names and the PPD directory

TEST(PpdDirectory, FollowsCupsServerRoot)
{
    {
        // The directory is the server root followed by "/ppd/", and the installed file is the
        // printer name followed by ".ppd".
        EnvVar root("CUPS_SERVERROOT", "/srv/cups");
        EXPECT_EQ(GetPpdDirectory(), "/srv/cups/ppd/");
        EXPECT_EQ(GetInstalledPpdPath("label"), "/srv/cups/ppd/label.ppd");
    }
    {
        EnvVar root("CUPS_SERVERROOT", nullptr);
        // With CUPS_SERVERROOT unset, the root falls back to /etc/cups.
        EXPECT_EQ(GetInstalledPpdPath("label"), "/etc/cups/ppd/label.ppd");
    }
    // The directory keeps its trailing slash; a bare name or a null gives an empty string.
    EXPECT_EQ(GetProgramDirectory("/usr/bin/SkerryUi"), "/usr/bin/");
    EXPECT_EQ(GetProgramDirectory("SkerryUi"), "");
    EXPECT_EQ(GetProgramDirectory(nullptr), "");
}

// Every member null: a refused operation must not touch CUPS at all (a call
// would crash the test).
CupsLibrary UntouchableBinding()
{
    return CupsLibrary{};
}

TEST(PrinterName, NamesThatLeaveThePpdDirectoryAreRefusedBeforeAnythingHappens)
{
    // The server root points into the scratch directory, so any path that is built stays inside
    // it.
    TempDir scratch;
    EnvVar root("CUPS_SERVERROOT", scratch.path().c_str());
    CupsLibrary lib = UntouchableBinding();
    const std::string tmp = scratch.path() + "/tmp.ppd";
    WriteFile(tmp, "*PPD-Adobe: \"4.3\"\n");
    const std::string tmpEntry = "-tmpfile=" + tmp;

    // Each name either climbs out, contains a slash, is absolute, or starts with a dot; all must
    // be refused.
    for (const char* printer : {"../evil", "a/b", "/abs", ".hidden", "..", "."}) {
        SCOPED_TRACE(printer);
        EXPECT_FALSE(IsSafePrinterName(printer));
        EXPECT_EQ(GetInstalledPpdPath(printer), "");

        StockInfo stock = {};
        testing::internal::CaptureStderr();
        // Every entry point that takes a printer name must return -1 before using lib, whose
        // members are all null.
        EXPECT_EQ(set_Argv_ByStock(&stock, &lib, "/opt/SkerryUi", printer, 0), -1);

        const std::string printerEntry = std::string("-printer=") + printer;
        const char* vector[] = {"",       "-delete",       printerEntry.c_str(), "-PageKey=4x6",
                                "-name=", tmpEntry.c_str()};
        EXPECT_EQ(InitArgInfoAndWriteFile(6, vector, &stock, &lib), -1);
        EXPECT_EQ(OnCreateTmpFileForPppFile(&lib, printer, "/opt/SkerryUi"), -1);
        EXPECT_EQ(OnWriteTmpFile(&lib, tmp.c_str(), printer), -1);
        // The messages are captured only to keep the output quiet; their text is not checked here.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(clx_test::ReadFileBytes(tmp), "*PPD-Adobe: \"4.3\"\n")
            << "the file named in the vector is left alone";
    }
    // Empty and null names are refused as well; an ordinary name with a dash and a dot is allowed.
    EXPECT_FALSE(IsSafePrinterName(""));
    EXPECT_FALSE(IsSafePrinterName(nullptr));
    EXPECT_TRUE(IsSafePrinterName("label-1.a"));
}

// ---------------------------------------------------------------------------
// Starting the copy helper

// A stand-in helper: records its arguments one per line and replies with
// the given text.
std::string FakeHelper(const std::string& dir, const std::string& reply)
{
    // The script is named as the real helper is and placed in dir, so RunCopyHelper finds it
    // there.
    const std::string path = dir + "/" + kCopyHelperName;
    // The script writes each argument on its own line to its own path plus ".args", then prints
    // the reply. The reply sits inside single quotes, so it must not contain one.
    WriteFile(path,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
              "printf '%s' '" +
                  reply + "'\n",
              0755);
    return path;
}

TEST(RunCopyHelper, PassesEachArgumentWholeWithoutAShell)
{
    TempDir scratch;
    const std::string helper = FakeHelper(scratch.path(), "arg=3\n-filesizecount=123\n");
    // The source holds spaces, quotes, a command substitution and backticks; the args file matches
    // only if no shell split or expanded them.
    const std::string source = "/tmp/with space;$(touch /tmp/pwned) 'q' \"d\" `x`";
    const std::string destination = "/etc/cups/ppd/a b.ppd";
    // The reply's last count line gives 123; the "arg=3" line before it is ignored.
    EXPECT_EQ(RunCopyHelper(scratch.path() + "/", source, destination), 123);
    EXPECT_EQ(clx_test::ReadFileBytes(helper + ".args"), source + "\n" + destination + "\n");
}

TEST(RunCopyHelper, ReadsTheLastCountAndErrorLineOfTheReply)
{
    // In order: each run forgets the error line of the one before.
    const struct {
        const char* reply;
        int count;
        const char* error;
    } cases[] = {
        {"arg=3\nargv[1]=/tmp/-filesizecount=99\nSuccessful\n-filesizecount=4096\n", 4096, ""},
        {"ERROR: 13 - Permission denied\nstreamSrc clear\n", -1, "ERROR: 13 - Permission denied"},
        {"-filesizecount=0\n", 0, ""},
        {"ERROR: 2 - No such file\nERROR: 28 - No space left on device\n-filesizecount=0\n", 0,
         "ERROR: 28 - No space left on device"},
        {"not an ERROR: line\n-filesizecount=\n", -1, ""},
        {"ERROR: 27 - File too large", -1, "ERROR: 27 - File too large"},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        TempDir scratch;
        FakeHelper(scratch.path(), c.reply);
        EXPECT_EQ(RunCopyHelper(scratch.path() + "/", "/a", "/b"), c.count) << c.reply;
        EXPECT_EQ(LastCopyHelperError(), c.error) << c.reply;
    }
}

// The helper is started from the program's own directory or the install
// directory, never looked up along PATH, where a stray one may stand first.
TEST(RunCopyHelper, NeverLooksAlongPath)
{
    TempDir stray;
    const std::string helper = FakeHelper(stray.path(), "-filesizecount=7\n");
    TempDir beside;
    FakeHelper(beside.path(), "-filesizecount=8\n");
    EnvVar path("PATH", (stray.path() + ":/usr/bin:/bin").c_str());

    // An empty directory means the helper is not started at all, even though one sits first on
    // PATH.
    EXPECT_EQ(RunCopyHelper("", "/a", "/b"), -1);
    EXPECT_NE(LastCopyHelperError().find("skerryut was not found"), std::string::npos);
    // The stray helper would have left an args file if it had been run.
    EXPECT_FALSE(fs::exists(helper + ".args")) << "the helper on PATH was started";

    const std::string started = beside.path() + "/SkerryUi";
    // For a program path with a directory, the helper's directory is that directory, with its
    // slash.
    EXPECT_EQ(CopyHelperDirectory(started.c_str()), beside.path() + "/");
    // Bare names and a null give either no directory or the install directory, never the PATH
    // entry.
    for (const char* programPath : {"SkerryUi", "skerryctl", static_cast<const char*>(nullptr)}) {
        const std::string dir = CopyHelperDirectory(programPath);
        EXPECT_NE(dir, stray.path() + "/") << (programPath ? programPath : "(null)");
        EXPECT_TRUE(dir.empty() || dir == CLX_HELPER_INSTALL_DIR) << dir;
    }
    const std::string without = stray.path() + "/../no-helper-here/SkerryUi";
    // A directory that does not contain the helper is not returned.
    EXPECT_NE(CopyHelperDirectory(without.c_str()), stray.path() + "/../no-helper-here/");
}

TEST(RunCopyHelper, TheRealHelperReportsNothingCopiedForAMissingSource)
{
    // Uses the built helper next to SKERRYUT_PATH, with the server root in the scratch directory
    // so nothing outside it is touched.
    const std::string dir = fs::path(SKERRYUT_PATH).parent_path().string() + "/";
    TempDir scratch;
    EnvVar root("CUPS_SERVERROOT", scratch.path().c_str());
    EXPECT_EQ(RunCopyHelper(dir, scratch.path() + "/missing", scratch.path() + "/ppd/x.ppd"), 0);
}

TEST(InitArgInfoAndWriteFile, ARejectedVectorStartsNoHelper)
{
    TempDir scratch;
    // The helper would answer 50 if it were started; the check below shows it was not.
    const std::string helper = FakeHelper(scratch.path(), "-filesizecount=50\n");
    const std::string dirEntry = "-dir=" + scratch.path() + "/";
    CupsLibrary lib = UntouchableBinding();
    StockInfo stock = {};
    // PageKey gets a known value, so the test can show the rejected vector did not overwrite the
    // record.
    std::snprintf(stock.PageKey, sizeof stock.PageKey, "before");
    const char* vector[] = {"", "-edit", "-printer=p", "-name=n", dirEntry.c_str()};
    testing::internal::CaptureStderr();
    // The vector has an edit with no PageKey, so parsing rejects it before any copy or CUPS call.
    EXPECT_EQ(InitArgInfoAndWriteFile(5, vector, &stock, &lib), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "arg:No page ID.\n");
    EXPECT_FALSE(fs::exists(helper + ".args"));
    EXPECT_STREQ(stock.PageKey, "before");
}

} // namespace
