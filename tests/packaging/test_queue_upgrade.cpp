// Existing queues take a newly shipped PPD on an upgrade: the merge of a
// queue's PPD with the new shipped one, and clx-update-queues end to end on
// a private scheduler (settings and stocks saved with skerryctl through the
// built copy helper, the new PPD taken, the next job printed).
#include "ppd_test_support.h"
#include "queueppd.h"
#include "raster_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef SKERRYCTL_PATH
#error "SKERRYCTL_PATH must name the built skerryctl"
#endif
#ifndef UPDATE_QUEUES_PATH
#error "UPDATE_QUEUES_PATH must name the built clx-update-queues"
#endif

namespace {

using ppd_test::InsertAfter;
using ppd_test::Replace;
using ppd_test::Scheduler;
using ppd_test::ShippedPpd;

// A later release of a shipped PPD: another file version and a new stock
// 4x1 in every stock keyword's run.
std::string NextRelease(std::string ppd)
{
    ppd = Replace(ppd, "*FileVersion: \"1.0\"", "*FileVersion: \"1.1\"");
    const std::string code = "\"<</PageSize[288 72]/ImagingBBox null>>setpagedevice\"\n";
    ppd = InsertAfter(ppd, "*PageSize 60x40mm/", "*PageSize 4x1/4x1 (4.00 in x 1.00 in): " + code);
    ppd = InsertAfter(ppd, "*PageRegion 60x40mm/",
                      "*PageRegion 4x1/4x1 (4.00 in x 1.00 in): " + code);
    ppd = InsertAfter(ppd, "*ImageableArea 60x40mm/",
                      "*ImageableArea 4x1/4x1 (4.00 in x 1.00 in): \"0 0 288 72\"\n");
    ppd = InsertAfter(ppd, "*PaperDimension 60x40mm/",
                      "*PaperDimension 4x1/4x1 (4.00 in x 1.00 in): \"288 72\"\n");
    for (const std::string language : {"zh_CN", "zh_TW"})
        ppd = InsertAfter(ppd, "*" + language + ".PageSize 60x40mm/",
                          "*" + language + ".PageSize 4x1/4x1 (101.6 mm x 25.4 mm): \"\"\n");
    return ppd;
}

// The shipped PPD as a queue that saved settings and made stock user1 has it.
std::string QueueWithSettings()
{
    std::string ppd = ppd_test::WithBoxStock(ShippedPpd("corvan-clx203.ppd"), "3.00 in x 2.00 in",
                                             "76.2 mm x 50.8 mm", "216.00000 144.00000", 457);
    ppd = Replace(ppd, "*DefaultPageSize: 4x6", "*DefaultPageSize: user1");
    ppd = Replace(ppd, "*DefaultPageRegion: 4x6", "*DefaultPageRegion: user1");
    return ppd + "*CorvanAttrData MarkHeight: \"14.4\"\n*CorvanAttrData StartJob: \"G0FBMQ0=\"\n";
}

TEST(QueuePpdMerge, CarriesSettingsAndOwnStocksIntoTheNewPpd)
{
    const std::string queue = QueueWithSettings();
    const std::string next = NextRelease(ShippedPpd("corvan-clx203.ppd"));
    const QueuePpdMerge merge = MergeQueuePpd(queue, next);
    EXPECT_EQ(merge.ownStocks, 1);
    EXPECT_EQ(merge.attributeLines, 2);
    EXPECT_TRUE(merge.dropped.empty());
    // What the new release brought, what the queue had, and the queue's
    // stock right after the last line of each run, as the stock editor puts it.
    const std::vector<std::string> expected = {
        "*FileVersion: \"1.1\"\n",
        "*PageSize 4x1/4x1 (4.00 in x 1.00 in): ",
        "*PageSize 4x1/4x1 (4.00 in x 1.00 in): \"<</PageSize[288 72]/ImagingBBox null>>"
        "setpagedevice\"\n*PageSize user1/Box",
        "*PaperDimension 4x1/4x1 (4.00 in x 1.00 in): \"288 72\"\n*PaperDimension user1/Box",
        "*zh_TW.PageSize user1/Box (76.2 mm x 50.8 mm): \"\"\n",
        "*DefaultPageSize: user1\n",
        "*DefaultPageRegion: user1\n",
        "*CorvanAttrData MarkHeight: \"14.4\"\n*CorvanAttrData StartJob: \"G0FBMQ0=\"\n",
    };
    for (const std::string& text : expected)
        EXPECT_NE(merge.text.find(text), std::string::npos) << text;
    EXPECT_EQ(merge.text.find("*FileVersion: \"1.0\""), std::string::npos);
    // Taking the same PPD again changes nothing.
    EXPECT_EQ(MergeQueuePpd(merge.text, next).text, merge.text);
}

TEST(QueuePpdMerge, TableOfDefaultsAndStocks)
{
    const std::string shipped = ShippedPpd("corvan-clx203.ppd");
    struct Case {
        const char* what;
        std::string queue;
        std::string present; // in the result
        std::string absent;  // not in the result
        int defaults;
        size_t dropped;
    };
    const std::string edited4x3 = "*PageSize 4x3/4x3 (4.00 in x 3.00 in): \"<</PageSize[288.00000 "
                                  "222.00000]/ImagingBBox null>>setpagedevice % ID=2 ll=0.00000 "
                                  "lr=0.00000\"";
    const Case cases[] = {
        {"an unchanged queue takes the file as shipped", shipped, "*DefaultPageSize: 4x6\n", "", 0,
         0},
        {"a default the new PPD offers is kept",
         Replace(shipped, "*DefaultDarkness: 8", "*DefaultDarkness: 12"), "*DefaultDarkness: 12\n",
         "*DefaultDarkness: 8\n", 1, 0},
        {"a default the new PPD no longer offers gives way",
         Replace(shipped, "*DefaultPageSize: 4x6", "*DefaultPageSize: gone"),
         "*DefaultPageSize: 4x6\n", "*DefaultPageSize: gone", 0, 1},
        {"an edited shipped stock keeps the queue's size",
         Replace(shipped,
                 "*PageSize 4x3/4x3 (4.00 in x 3.00 in): \"<</PageSize[288.00000 216.00000]",
                 "*PageSize 4x3/4x3 (4.00 in x 3.00 in): \"<</PageSize[288.00000 222.00000]"),
         edited4x3,
         "[288.00000 216.00000]/ImagingBBox null>>setpagedevice % ID=2 ll=0.00000 "
         "lr=0.00000\"\n*PageSize 4x2",
         0, 0},
    };
    for (const Case& c : cases) {
        const QueuePpdMerge merge = MergeQueuePpd(c.queue, shipped);
        EXPECT_NE(merge.text.find(c.present), std::string::npos) << c.what;
        if (!c.absent.empty()) {
            EXPECT_EQ(merge.text.find(c.absent), std::string::npos) << c.what;
        }
        EXPECT_EQ(merge.defaults, c.defaults) << c.what;
        EXPECT_EQ(merge.dropped.size(), c.dropped) << c.what;
        EXPECT_EQ(merge.ownStocks, 0) << c.what;
    }
}

TEST(QueuePpdMerge, FindsTheShippedPpdOfTheQueuesModel)
{
    const std::vector<std::string> shipped = {ShippedPpd("corvan-clx203.ppd"),
                                              ShippedPpd("corvan-clx300.ppd")};
    EXPECT_EQ(FindShippedPpd(QueueWithSettings(), shipped), 0);
    EXPECT_EQ(FindShippedPpd(shipped[1], shipped), 1);
    // A renamed file name still finds its model by the nickname.
    const std::string renamed =
        Replace(shipped[1], "*PCFileName: \"CLX300.PPD\"", "*PCFileName: \"OLD300.PPD\"");
    EXPECT_EQ(FindShippedPpd(renamed, shipped), 1);
    EXPECT_EQ(FindShippedPpd("*PPD-Adobe: \"4.3\"\n*NickName: \"Other\"\n", shipped), -1);
}

// ---- End to end --------------------------------------------------------------

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

ProgramRun RunAgainstScheduler(const std::vector<std::string>& args)
{
    ProgramRun run;
    run.status = Scheduler::Get().cupsd().Run(args, &run.out, &run.err);
    return run;
}

// skerryctl beside the copy helper, as installed.
ProgramRun Ctl(std::vector<std::string> args)
{
    const std::string dir = Scheduler::Get().scratch() + "/upgradebin";
    if (!std::filesystem::exists(dir + "/skerryctl")) {
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(SKERRYCTL_PATH, dir + "/skerryctl");
        std::filesystem::create_symlink(std::string(SKERRYUT_DIR) + "/skerryut", dir + "/skerryut");
    }
    args.insert(args.begin(), dir + "/skerryctl");
    return RunAgainstScheduler(args);
}

std::string PrintOneLabel(const std::string& queue, const std::string& device)
{
    clx_test::RasterPage page = clx_test::RasterPage::Label(144, 108, 203);
    page.SetDot(10, 10);
    const std::string raster = Scheduler::Get().scratch() + "/upgrade.ras";
    std::string error;
    EXPECT_TRUE(clx_test::WriteRaster(raster, {page}, &error)) << error;
    const int job = Scheduler::Get().cupsd().Print(queue, raster);
    EXPECT_GT(job, 0) << Scheduler::Get().cupsd().LastError();
    EXPECT_EQ(Scheduler::Get().cupsd().WaitJob(job), "completed")
        << Scheduler::Get().cupsd().JobLog(job);
    return Scheduler::Get().cupsd().ReadFile(device);
}

TEST(QueueUpgrade, AQueueTakesTheNewPpdWithItsSettingsAndStocks)
{
    REQUIRE_SCHEDULER();
    std::string device;
    ASSERT_TRUE(Scheduler::Get().AddQueue("upgraded", ShippedPpd("corvan-clx203.ppd"), &device));
    ASSERT_TRUE(Scheduler::Get().AddQueue("other", ShippedPpd("corvan-clx300.ppd")));
    // Another driver's queue, of the same model name but without the marker.
    const std::string foreign = Replace(ShippedPpd("corvan-clx203.ppd"),
                                        "*CorvanAttr CorvanUtility: \"BarCodeUtility\"\n", "");
    ASSERT_TRUE(Scheduler::Get().AddQueue("foreign", foreign));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--add-stock", "Box", "--size", "3x2in", "--liners", "0.05,0.05"},
             {"--add-stock", "Tag", "--size", "2x1.5in"},
             {"-o", "PageSize=user2", "-o", "Darkness=12", "-o", "FeedOffset=0.10in", "-o",
              "FunctionCharacter=~", "-o", "StartJob=~<ESC>A1~<CR>", "-o", "PostAction=Cut"}}) {
        std::vector<std::string> full = {"-p", "upgraded"};
        full.insert(full.end(), args.begin(), args.end());
        const ProgramRun run = Ctl(full);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const ProgramRun before = Ctl({"-p", "upgraded", "--export"});
    ASSERT_EQ(before.status, 0) << before.err;
    const std::string otherBefore = Scheduler::Get().Installed("other");
    const size_t mediaBefore = ppd_test::AskSchedulerForMedia("upgraded").supported.size();

    // The new release: a changed PPD of this queue's model, the other as it was.
    const std::string shipped = Scheduler::Get().scratch() + "/next-release";
    std::filesystem::create_directories(shipped);
    ppd_test::WriteFileBytes(shipped + "/corvan-clx203.ppd",
                             NextRelease(ShippedPpd("corvan-clx203.ppd")));
    ppd_test::WriteFileBytes(shipped + "/corvan-clx300.ppd", ShippedPpd("corvan-clx300.ppd"));
    // The scheduler keeps what it read of a PPD while the file's modification
    // time, in whole seconds, is not newer than its cache; an upgrade comes
    // long after the last save, so let a second pass here as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const ProgramRun update = RunAgainstScheduler({UPDATE_QUEUES_PATH, shipped});
    ASSERT_EQ(update.status, 0) << update.out << update.err;
    EXPECT_NE(update.out.find("upgraded: now has the PPD of corvan-clx203.ppd; kept "),
              std::string::npos)
        << update.out;
    EXPECT_NE(update.out.find(" 2 own stocks and 0 edited stocks\n"), std::string::npos)
        << update.out;
    EXPECT_EQ(update.out.find("other:"), std::string::npos) << update.out;
    EXPECT_EQ(update.out.find("foreign:"), std::string::npos) << update.out;
    EXPECT_EQ(update.out.find("scheduler takes up"), std::string::npos) << update.out;

    const std::string installed = Scheduler::Get().Installed("upgraded");
    EXPECT_NE(installed.find("*FileVersion: \"1.1\"\n"), std::string::npos);
    EXPECT_NE(installed.find("*PageSize 4x1/4x1 (4.00 in x 1.00 in)"), std::string::npos);
    EXPECT_EQ(Scheduler::Get().Installed("other"), otherBefore);
    EXPECT_EQ(Scheduler::Get().Installed("foreign"), foreign);
    ppd_test::ExpectCupsTestPpdPasses("upgraded");
    // The same settings and stocks, as skerryctl reads them back.
    const ProgramRun after = Ctl({"-p", "upgraded", "--export"});
    EXPECT_EQ(after.out, before.out);
    EXPECT_NE(after.out.find("Stock=2x1.5in 0,0in Tag\n"), std::string::npos) << after.out;

    // The scheduler took up the new PPD: it offers the new stock.
    const auto media = ppd_test::AskSchedulerForMedia("upgraded");
    EXPECT_EQ(media.supported.size(), mediaBefore + 1) << media.mediaDefault;

    const std::string clx = PrintOneLabel("upgraded", device);
    EXPECT_NE(clx.find("SIZE 2.000,1.500\r\n"), std::string::npos) << clx.substr(0, 400);
    EXPECT_NE(clx.find("DENSITY 12\r\n"), std::string::npos) << clx.substr(0, 400);
    EXPECT_NE(clx.find("\x1b"
                       "A1\r"),
              std::string::npos)
        << clx.substr(0, 400);

    // A second run finds every queue current and leaves them alone.
    const ProgramRun again = RunAgainstScheduler({UPDATE_QUEUES_PATH, shipped});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(Scheduler::Get().Installed("upgraded"), installed);
}

} // namespace
