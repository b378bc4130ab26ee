// Label stocks added, edited and deleted on queues of a private scheduler,
// installed through the built copy helper: the installed PPD, what the
// scheduler serves afterwards, and what the open PPD reports of the stock.

#include "ppd_test_support.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "stockedit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ppd_test::Scheduler;

// The six keywords under which a stock has lines, the two translated PageSize groups included;
// NamesStock tries each one as "*KEYWORD " at the start of a line.
const char* const kStockKeywords[] = {"PageSize",       "PageRegion",     "ImageableArea",
                                      "PaperDimension", "zh_CN.PageSize", "zh_TW.PageSize"};
// The four default lines, colon included, that WithoutStock rewrites when it is given a new
// default.
const char* const kSizeDefaults[] = {"*DefaultPageSize:", "*DefaultPageRegion:",
                                     "*DefaultImageableArea:", "*DefaultPaperDimension:"};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // Comparing only the first prefix.size() characters fails when text is shorter than prefix,
    // and an empty prefix matches any text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// True for a line of stock key under any of the six keywords. After the keyword, the key must be
// followed by "/" or ":", so key "user1" matches "*PageSize user1/..." but not "*PageSize
// user10/...".
bool NamesStock(const std::string& line, const std::string& key)
{
    for (const char* keyword : kStockKeywords) {
        const std::string prefix = std::string("*") + keyword + " ";
        if (StartsWith(line, prefix)) {
            const std::string rest = line.substr(prefix.size());
            return StartsWith(rest, key + "/") || StartsWith(rest, key + ":");
        }
    }
    return false;
}

// `text` without the lines of stock `key` and, when `newDefault` is given,
// with the four size default lines naming it.
std::string WithoutStock(const std::string& text, const std::string& key,
                         const std::string& newDefault = "")
{
    // Lines are appended as SplitTextLines hands them over, with no line feed added, while a
    // rewritten default line gets its own "\n".
    std::string out;
    for (const std::string& line : SplitTextLines(text)) {
        if (NamesStock(line, key))
            continue;
        bool replaced = false;
        for (const char* prefix : kSizeDefaults) {
            // With an empty newDefault no default line changes. Otherwise each of the four is
            // rewritten whatever it named before: "*DefaultPageSize: 4x6" with newDefault "4x3"
            // becomes "*DefaultPageSize: 4x3".
            if (!newDefault.empty() && StartsWith(line, prefix)) {
                out += std::string(prefix) + " " + newDefault + "\n";
                replaced = true;
            }
        }
        if (!replaced)
            out += line;
    }
    return out;
}

// The shipped PPD with user stocks of 100 x 100 points after the built-in ones.
std::string WithUserStocks(const std::vector<std::string>& keys)
{
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    std::string pageSize, pageRegion, area, dimension;
    // Each key gets four lines of 100 by 100 points and no translated line, in the order given, so
    // {"user12", "user3"} puts user12 first.
    for (const std::string& key : keys) {
        pageSize += "*PageSize " + key + "/" + key +
                    ": \"<</PageSize[100 100]/ImagingBBox null>>setpagedevice\"\n";
        pageRegion += "*PageRegion " + key + "/" + key +
                      ": \"<</PageSize[100 100]/ImagingBBox null>>setpagedevice\"\n";
        area += "*ImageableArea " + key + "/" + key + ": \"0 0 100 100\"\n";
        dimension += "*PaperDimension " + key + "/" + key + ": \"100 100\"\n";
    }
    // Each group's block is inserted at that group's 60x40mm line, so the four blocks land at the
    // same place in their groups.
    ppd = ppd_test::InsertAfter(ppd, "*PageSize 60x40mm/", pageSize);
    ppd = ppd_test::InsertAfter(ppd, "*PageRegion 60x40mm/", pageRegion);
    ppd = ppd_test::InsertAfter(ppd, "*ImageableArea 60x40mm/", area);
    ppd = ppd_test::InsertAfter(ppd, "*PaperDimension 60x40mm/", dimension);
    return ppd;
}

StockInfo Stock(int32_t mode, const char* key, const char* name, float w, float l, float ll = 0,
                float lr = 0, int32_t pid = 0)
{
    // Zeroing first leaves every field the arguments do not set at zero; snprintf cuts key and
    // name to their buffers and always ends them with a null.
    StockInfo stock = {};
    std::snprintf(stock.PageKey, sizeof stock.PageKey, "%s", key);
    std::snprintf(stock.name, sizeof stock.name, "%s", name);
    stock.width = w;
    stock.length = l;
    stock.linerleft = ll;
    stock.linerright = lr;
    stock.mode = mode;
    stock.pid = pid;
    return stock;
}

class StockEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // InitializeCupsValue runs before each test and ClosePpdFile after it, both on the library
        // object of the one shared scheduler.
        REQUIRE_SCHEDULER();
        InitializeCupsValue(lib());
    }
    void TearDown() override { ClosePpdFile(lib()); }

    static CupsLibrary* lib() { return Scheduler::Get().lib(); }

    void AddQueue(const std::string& queue, const std::string& ppd)
    {
        // An ASSERT inside a helper ends only the helper, so the calling test goes on after a
        // failed add; the message carries the scheduler's last error.
        ASSERT_TRUE(Scheduler::Get().AddQueue(queue, ppd)) << Scheduler::Get().cupsd().LastError();
    }

    static int Apply(const std::string& queue, StockInfo* stock)
    {
        // Runs a whole add, edit or delete through the copy helper at ProgramPath. The tests
        // compare the result to the installed file's size on success and to -1 on a refusal.
        return set_Argv_ByStock(stock, lib(), ppd_test::ProgramPath().c_str(), queue.c_str(), 1);
    }

    static std::string Installed(const std::string& queue)
    {
        return Scheduler::Get().Installed(queue);
    }

    // The PageSize choices of the PPD the scheduler now serves, and its default.
    static std::vector<std::string> ServedStocks(const std::string& queue,
                                                 std::string* defchoice = nullptr)
    {
        // Any failure, whether to fetch the PPD, open it or find PageSize, gives an empty list and
        // leaves *defchoice as it was.
        std::vector<std::string> stocks;
        FetchedPpd fetched(lib(), queue.c_str());
        if (!fetched)
            return stocks;
        PpdHandle ppd(lib(), lib()->ppdOpenFile(fetched.path().c_str()));
        if (!ppd)
            return stocks;
        ppd_option_t* option = lib()->ppdFindOption(ppd.get(), "PageSize");
        if (option == nullptr)
            return stocks;
        for (int i = 0; i < option->num_choices; ++i)
            stocks.push_back(option->choices[i].choice);
        if (defchoice != nullptr)
            *defchoice = option->defchoice;
        return stocks;
    }

    static bool Serves(const std::string& queue, const std::string& key)
    {
        // Fetches and parses the served PPD afresh on every call.
        for (const std::string& stock : ServedStocks(queue)) {
            if (stock == key)
                return true;
        }
        return false;
    }
};

TEST_F(StockEdit, NewStockLandsAfterEachGroupAndIsServed)
{
    const std::string original = ppd_test::ShippedPpd("corvan-clx203.ppd");
    AddQueue("add", original);
    StockInfo box = Stock(STOCK_MODE_NEW, "", "Box", 288.0f, 432.0f);

    // With no user stock in the shipped PPD the new stock is numbered 1, so its key becomes user1
    // and its identifier 457.
    const int result = Apply("add", &box);
    EXPECT_EQ(result, static_cast<int>(Installed("add").size())) << "the helper's byte count";
    EXPECT_STREQ(box.PageKey, "user1");

    // 288 by 432 points are 4 by 6 inches (288 / 72 = 4, 432 / 72 = 6), or 101.6 by 152.4 mm.
    // These are the sizes the English and the translated lines carry.
    const std::string expected = ppd_test::WithBoxStock(
        original, "4.00 in x 6.00 in", "101.6 mm x 152.4 mm", "288.00000 432.00000", 457);
    EXPECT_EQ(Installed("add"), expected);

    ppd_test::ExpectCupsTestPpdPasses("add");
    EXPECT_TRUE(Serves("add", "user1"));

    // GetPaperSizeByPpd reads from the PPD that PpdFileModify opens for the queue and gives the
    // size in inches, not points.
    ASSERT_EQ(PpdFileModify("add", lib()), 1);
    StockInfo read = Stock(STOCK_MODE_EDIT, "user1", "", 0, 0);
    ASSERT_EQ(GetPaperSizeByPpd(lib(), &read, 0), 1);
    EXPECT_EQ(read.pid, 457);
    EXPECT_FLOAT_EQ(read.width, 4.0f);
    EXPECT_FLOAT_EQ(read.length, 6.0f);
}

TEST_F(StockEdit, NewStockAfterALastLineWithoutLineFeedStandsOnItsOwnLine)
{
    // The group the new stock joins is the last thing in the file, and the
    // file's last line has no line feed.
    const struct {
        const char* queue;
        // Prefix of the group's lines, which are moved to the end of the file.
        const char* group;
        const char* line; // the new stock's line of that group
    } cases[] = {
        {"nolf_translation", "*zh_TW.PageSize ",
         "*zh_TW.PageSize user1/Box (101.6 mm x 152.4 mm): \"\"\n"},
        {"nolf_dimension", "*PaperDimension ",
         "*PaperDimension user1/Box (4.00 in x 6.00 in): \"288.00000 432.00000\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        std::string rest, group;
        // Splits the shipped lines into the chosen group and the rest, each keeping its order, so
        // rest + group makes that group the last thing in the file.
        for (const std::string& line : SplitTextLines(ppd_test::ShippedPpd("corvan-clx203.ppd")))
            (StartsWith(line, c.group) ? group : rest) += line;
        // The queue is added with the final line feed. The installed file is then overwritten with
        // the same text minus its last byte, so the helper meets a last line without "\n".
        AddQueue(c.queue, rest + group);
        std::string text = rest + group;
        text.pop_back();
        ASSERT_TRUE(ppd_test::WriteFileBytes(Scheduler::Get().InstalledPath(c.queue), text));

        StockInfo box = Stock(STOCK_MODE_NEW, "", "Box", 288.0f, 432.0f);
        EXPECT_GT(Apply(c.queue, &box), 0);
        const std::string installed = Installed(c.queue);
        // lastLine is the unterminated final line. The installed text must show it ended by a line
        // feed and followed at once by the new stock's line of that group.
        const std::string lastLine = text.substr(text.rfind('\n') + 1);
        EXPECT_NE(installed.find("\n" + lastLine + "\n" + c.line), std::string::npos);
        EXPECT_EQ(installed.back(), '\n');
        ppd_test::ExpectCupsTestPpdPasses(c.queue);

        ASSERT_EQ(PpdFileModify(c.queue, lib()), 1);
        StockInfo read = Stock(STOCK_MODE_EDIT, "user1", "", 0, 0);
        ASSERT_EQ(GetPaperSizeByPpd(lib(), &read, 0), 1);
        EXPECT_FLOAT_EQ(read.width, 4.0f);
        EXPECT_FLOAT_EQ(read.length, 6.0f);
    }
}

TEST_F(StockEdit, NewStockNumberFollowsTheLargestUserStock)
{
    const struct {
        const char* queue;
        std::vector<std::string> existing;
        const char* key;
        int pid;
    } cases[] = {
        {"numbers_none", {}, "user1", 457},
        {"numbers_gap", {"user1", "user7"}, "user8", 464},
        {"numbers_letters", {"userabc"}, "user1", 457},
        {"numbers_order", {"user12", "user3"}, "user13", 469},
    };
    // The new number is one more than the largest numeric suffix among user stocks, not their
    // count or the last one. user1 and user7 give user8, user12 placed before user3 gives user13,
    // and userabc counts as none. The identifier is 456 plus that number: 457, 464, 469.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        AddQueue(c.queue, WithUserStocks(c.existing));
        // The key "ignored" and pid 99 are passed in, and the expected key and ID come from the
        // case table, so a new stock keeps neither value.
        StockInfo stock = Stock(STOCK_MODE_NEW, "ignored", "Tag", 144.0f, 72.0f, 1.5f, 2.5f, 99);
        EXPECT_GT(Apply(c.queue, &stock), 0);
        EXPECT_STREQ(stock.PageKey, c.key);
        // 144 by 72 points print as 2.00 by 1.00 inches. The liners 1.5 and 2.5 follow the
        // identifier with five decimals.
        const std::string line =
            std::string("*PageSize ") + c.key +
            "/Tag (2.00 in x 1.00 in): \"<</PageSize[144.00000 72.00000]/ImagingBBox null>>"
            "setpagedevice % ID=" +
            std::to_string(c.pid) + " ll=1.50000 lr=2.50000\"\n";
        EXPECT_NE(Installed(c.queue).find("\n" + line), std::string::npos) << line;
        EXPECT_TRUE(Serves(c.queue, c.key));
    }
}

TEST_F(StockEdit, EditRewritesAllSixLinesAndKeepsTheIdentifier)
{
    AddQueue("edit", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    // The stock is added first so that user1 exists with identifier 457 and all six lines, the
    // translations included.
    StockInfo box = Stock(STOCK_MODE_NEW, "", "Box", 288.0f, 432.0f);
    ASSERT_GT(Apply("edit", &box), 0);
    const std::string afterAdd = Installed("edit");

    // 300 by 200 points are 4.17 by 2.78 inches (300 / 72 = 4.1667, 200 / 72 = 2.7778) and 105.8
    // by 70.6 mm.
    StockInfo edit = Stock(STOCK_MODE_EDIT, "user1", "Box2", 300.0f, 200.0f, 5.0f, 6.0f, 457);
    EXPECT_GT(Apply("edit", &edit), 0);
    EXPECT_STREQ(edit.PageKey, "user1");

    const char* const replaced[][2] = {
        {"*PageSize user1/",
         "*PageSize user1/Box2 (4.17 in x 2.78 in): \"<</PageSize[300.00000 200.00000]"
         "/ImagingBBox null>>setpagedevice % ID=457 ll=5.00000 lr=6.00000\"\n"},
        {"*PageRegion user1/",
         "*PageRegion user1/Box2 (4.17 in x 2.78 in): \"<</PageSize[300.00000 200.00000]"
         "/ImagingBBox null>>setpagedevice % ID=457 ll=5.00000 lr=6.00000\"\n"},
        {"*ImageableArea user1/",
         "*ImageableArea user1/Box2 (4.17 in x 2.78 in): \"0 0 300.00000 200.00000\"\n"},
        {"*PaperDimension user1/",
         "*PaperDimension user1/Box2 (4.17 in x 2.78 in): \"300.00000 200.00000\"\n"},
        {"*zh_CN.PageSize user1/", "*zh_CN.PageSize user1/Box2 (105.8 mm x 70.6 mm): \"\"\n"},
        {"*zh_TW.PageSize user1/", "*zh_TW.PageSize user1/Box2 (105.8 mm x 70.6 mm): \"\"\n"},
    };
    std::string expected;
    // The expected file is the file after the add with each user1 line swapped whole for its new
    // text. The six lines may change only in place, and no other line may change.
    for (const std::string& line : SplitTextLines(afterAdd)) {
        std::string out = line;
        for (const auto& r : replaced) {
            if (StartsWith(line, r[0]))
                out = r[1];
        }
        expected += out;
    }
    EXPECT_EQ(Installed("edit"), expected);
    ppd_test::ExpectCupsTestPpdPasses("edit");

    ASSERT_EQ(PpdFileModify("edit", lib()), 1);
    StockInfo read = Stock(STOCK_MODE_EDIT, "user1", "", 0, 0);
    ASSERT_EQ(GetPaperSizeByPpd(lib(), &read, 0), 1);
    EXPECT_EQ(read.pid, 457);
    // The reader gives inches: 300 points and liners of 5 and 6 points come back divided by 72.
    EXPECT_NEAR(read.width, 300.0f / 72.0f, 1e-5);
    EXPECT_NEAR(read.linerleft, 5.0f / 72.0f, 1e-5);
    EXPECT_NEAR(read.linerright, 6.0f / 72.0f, 1e-5);
    EXPECT_TRUE(Serves("edit", "user1"));
}

TEST_F(StockEdit, DeletingUser1LeavesUser10AndUser11)
{
    // user10 and user11 both begin with user1, so this checks that deletion matches the whole key.
    const std::string original = WithUserStocks({"user1", "user10", "user11"});
    AddQueue("del", original);
    StockInfo stock = Stock(STOCK_MODE_DELETE, "user1", "", 0, 0);
    EXPECT_GT(Apply("del", &stock), 0);
    EXPECT_EQ(Installed("del"), WithoutStock(original, "user1"));
    EXPECT_FALSE(Serves("del", "user1"));
    EXPECT_TRUE(Serves("del", "user10"));
    EXPECT_TRUE(Serves("del", "user11"));
}

TEST_F(StockEdit, DeletingTheDefaultStockMovesTheDefaultsToAStockThatStays)
{
    const struct {
        const char* queue;
        const char* oldDefault;
        const char* deleted;
        const char* newDefault; // empty: the defaults stay
    } cases[] = {
        {"default_first", "4x6", "4x6", "4x3"},  // the second choice
        {"default_third", "4x2", "4x2", "4x3"},  // the second, not the first
        {"default_second", "4x3", "4x3", "4x6"}, // the second is the one deleted: the first
        {"default_other", "3x2", "4x2", ""},
    };
    // By these cases the shipped choices begin 4x6, 4x3, 4x2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        std::string original = ppd_test::ShippedPpd("corvan-clx203.ppd");
        // Each default line reading 4x6 is pointed at oldDefault; for default_first that changes
        // nothing.
        for (const char* prefix : kSizeDefaults) {
            original = ppd_test::Replace(original, std::string(prefix) + " 4x6\n",
                                         std::string(prefix) + " " + c.oldDefault + "\n");
        }
        AddQueue(c.queue, original);
        StockInfo stock = Stock(STOCK_MODE_DELETE, c.deleted, "", 0, 0);
        EXPECT_GT(Apply(c.queue, &stock), 0);
        EXPECT_EQ(Installed(c.queue), WithoutStock(original, c.deleted, c.newDefault));
        std::string served;
        ServedStocks(c.queue, &served);
        // An empty newDefault means the scheduler must still serve oldDefault as the default
        // choice.
        EXPECT_EQ(served, *c.newDefault ? c.newDefault : c.oldDefault);
        ppd_test::ExpectCupsTestPpdPasses(c.queue);
    }
}

TEST_F(StockEdit, TheLastStockIsNotDeleted)
{
    std::string single = ppd_test::ShippedPpd("corvan-clx203.ppd");
    // Deleting these seven leaves 4x6 as the one stock in every group.
    for (const char* key : {"4x3", "4x2", "3x2", "2.25x1.25", "2x1", "100x150mm", "60x40mm"}) {
        single = WithoutStock(single, key);
    }
    AddQueue("single", single);
    ASSERT_EQ(ServedStocks("single").size(), 2u) << "4x6 and the reader's Custom";

    StockInfo stock = Stock(STOCK_MODE_DELETE, "4x6", "", 0, 0);
    // The refusal's message on stderr is captured only to keep the output quiet and is not
    // checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Apply("single", &stock), -1);
    testing::internal::GetCapturedStderr();
    // A refused delete leaves the installed file byte for byte as it was.
    EXPECT_EQ(Installed("single"), single);
    EXPECT_TRUE(Serves("single", "4x6"));
}

TEST_F(StockEdit, EditingOrDeletingAMissingStockWritesTheFileUnchanged)
{
    const std::string original = ppd_test::ShippedPpd("corvan-clx203.ppd");
    AddQueue("missing", original);
    StockInfo edit = Stock(STOCK_MODE_EDIT, "nosuch", "No", 100.0f, 100.0f);
    // An edit of a key that does not exist still writes the file, and the byte count equals the
    // original size.
    EXPECT_EQ(Apply("missing", &edit), static_cast<int>(original.size()));
    EXPECT_EQ(Installed("missing"), original);
    StockInfo del = Stock(STOCK_MODE_DELETE, "4x", "", 0, 0);
    EXPECT_EQ(Apply("missing", &del), static_cast<int>(original.size()))
        << "4x names no stock; 4x6 stays";
    EXPECT_EQ(Installed("missing"), original);
}

TEST_F(StockEdit, OnlyTheTranslationsThePpdHasGetALine)
{
    std::string ppd;
    // Every zh_TW.PageSize line is dropped, so zh_CN is the only translated group left.
    for (const std::string& line : SplitTextLines(ppd_test::ShippedPpd("corvan-clx203.ppd"))) {
        if (!StartsWith(line, "*zh_TW.PageSize "))
            ppd += line;
    }
    AddQueue("no_tw", ppd);
    StockInfo stock = Stock(STOCK_MODE_NEW, "", "Box", 288.0f, 432.0f);
    ASSERT_GT(Apply("no_tw", &stock), 0);
    const std::string installed = Installed("no_tw");
    EXPECT_NE(installed.find("\n*zh_CN.PageSize user1/Box (101.6 mm x 152.4 mm): \"\"\n"),
              std::string::npos);
    // No zh_TW line is made when the PPD has no such group.
    EXPECT_EQ(installed.find("*zh_TW.PageSize user1"), std::string::npos);
}

TEST_F(StockEdit, NothingIsInstalledFromAnEmptyTemporaryFileAndNoTemporaryFileIsLeft)
{
    const std::string scratch = Scheduler::Get().scratch() + "/empty";
    // scratch/tmp holds the empty temporary file and is the directory tmpDir watches below.
    fs::create_directories(scratch + "/tmp");
    // A stand-in helper that records being started.
    const std::string helper = scratch + "/skerryut";
    // When run, the script creates a file named after itself plus ".started" and prints a
    // -filesizecount line. If that file is absent below, the script never ran.
    ASSERT_TRUE(ppd_test::WriteFileBytes(
        helper, "#!/bin/sh\ntouch \"$0.started\"\necho -filesizecount=9\n"));
    // owner_all replaces the mode with read, write and execute for the owner only, which is enough
    // to run the script.
    fs::permissions(helper, fs::perms::owner_all);
    const std::string tmp = scratch + "/tmp/empty.ppd";
    ASSERT_TRUE(ppd_test::WriteFileBytes(tmp, ""));

    const std::string tmpEntry = "-tmpfile=" + tmp;
    const std::string dirEntry = "-dir=" + scratch + "/";
    // An empty program name, -new, a queue that does not exist, an empty key, the empty temporary
    // file and the scratch directory that holds the script.
    const char* vector[] = {"",          "-new",           "-printer=no_such_queue",
                            "-PageKey=", tmpEntry.c_str(), dirEntry.c_str()};
    StockInfo stock = {};
    testing::internal::CaptureStderr();
    // The unknown printer is reported and -1 returned before the script is started, and the empty
    // temporary file is still removed.
    EXPECT_EQ(InitArgInfoAndWriteFile(6, vector, &stock, lib()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "printer not found:no_such_queue\n");
    EXPECT_FALSE(fs::exists(helper + ".started"));
    EXPECT_FALSE(fs::exists(tmp)) << "the temporary file is removed";

    // Through the whole operation: no temporary file and no fetched copy stays.
    AddQueue("tidy", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    // tmpDir.empty() at the end checks that scratch/tmp holds nothing after a successful add and a
    // failed call on a missing queue.
    ppd_test::ScopedTmpDir tmpDir(scratch + "/tmp");
    StockInfo box = Stock(STOCK_MODE_NEW, "", "Box", 288.0f, 432.0f);
    EXPECT_GT(Apply("tidy", &box), 0);
    StockInfo none = Stock(STOCK_MODE_NEW, "", "Box", 288.0f, 432.0f);
    testing::internal::CaptureStderr();
    // Called directly with 0 as the last argument, where Apply passes 1.
    EXPECT_EQ(set_Argv_ByStock(&none, lib(), ppd_test::ProgramPath().c_str(), "no_such_queue", 0),
              -1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(tmpDir.empty());
}

// Clients that ask the scheduler for the sizes it offers learn of a new
// stock at once.
TEST_F(StockEdit, TheSchedulerOffersANewStockAtOnce)
{
    AddQueue("offered", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    // The scheduler tells a changed PPD by its time stamp, in whole seconds.
    sleep(1);
    // 252 by 108 points are 3.5 by 1.5 inches, which the scheduler lists as 3.5x1.5in.
    StockInfo tag = Stock(STOCK_MODE_NEW, "", "Tag", 252.0f, 108.0f);
    ASSERT_GT(Apply("offered", &tag), 0);
    EXPECT_TRUE(LastInstallTakenUp());
    const ppd_test::SchedulerMedia media = ppd_test::AskSchedulerForMedia("offered");
    std::string all;
    // All sizes are joined with spaces so that a failure shows what the scheduler did offer.
    for (const std::string& size : media.supported)
        all += size + " ";
    EXPECT_NE(all.find("3.5x1.5in"), std::string::npos) << all;
}

} // namespace
