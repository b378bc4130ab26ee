// Finding the driver's printers among the scheduler's destinations, and the
// queries on the selected printer's open PPD.

#include "options.h"
#include "ppd_test_support.h"
#include "ppdquery.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ppd_test::Scheduler;

// The shipped marker line. WithMarker replaces it in the shipped PPD, and Replace fails the test
// when the line is not there.
const char kMarkerLine[] = "*CorvanAttr CorvanUtility: \"BarCodeUtility\"\n";

std::string WithMarker(const std::string& marker)
{
    return ppd_test::Replace(ppd_test::ShippedPpd("corvan-clx203.ppd"), kMarkerLine, marker);
}

// One queue per case; `listed` says whether discovery must report it.
struct DiscoveryCase {
    const char* queue;
    std::string marker; // the marker line(s) the queue's PPD carries instead of the shipped one
    bool listed;
};

// The cases pin down the match. The keyword and the specifier must be exact, and the value ignores
// letter case but must be whole. Any one matching line among several is enough, and an empty
// marker removes the line.
std::vector<DiscoveryCase> DiscoveryCases()
{
    return {
        {"shipped", kMarkerLine, true},
        {"lower", "*CorvanAttr CorvanUtility: \"barcodeutility\"\n", true},
        {"upper", "*CorvanAttr CorvanUtility: \"BARCODEUTILITY\"\n", true},
        {"second_marker",
         "*CorvanAttr CorvanUtility: \"SomethingElse\"\n*CorvanAttr CorvanUtility: "
         "\"BarCodeUtility\"\n",
         true},
        {"other_value", "*CorvanAttr CorvanUtility: \"BarCodeUtilityX\"\n", false},
        {"other_specifier", "*CorvanAttr OtherUtility: \"BarCodeUtility\"\n", false},
        {"other_keyword", "*CorvanAttrs CorvanUtility: \"BarCodeUtility\"\n", false},
        {"no_marker", "", false},
    };
}

// Names go into a multiset first, so a name returned twice is reported instead of merged away.
// Every value must be empty, and the list is freed through the binding with the count it came
// with.
std::set<std::string> ListedPrinters()
{
    cups_option_t* list = nullptr;
    const int count = GetPrintersName(&list, Scheduler::Get().lib());
    std::multiset<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.insert(list[i].name);
        EXPECT_STREQ(list[i].value, "");
    }
    Scheduler::Get().lib()->cupsFreeOptions(count, list);
    for (const std::string& name : names)
        EXPECT_EQ(names.count(name), 1u) << name << " listed twice";
    return std::set<std::string>(names.begin(), names.end());
}

TEST(PrinterDiscovery, ListsExactlyTheQueuesWhosePpdCarriesTheMarker)
{
    REQUIRE_SCHEDULER();
    Scheduler& s = Scheduler::Get();
    InitializeCupsValue(s.lib());
    for (const DiscoveryCase& c : DiscoveryCases())
        ASSERT_TRUE(s.AddQueue(c.queue, WithMarker(c.marker))) << c.queue;
    // A queue the scheduler has no PPD for.
    std::string out, err;
    // raw_queue is a queue with no PPD. The lpoptions call makes "second" an instance of shipped,
    // which must still be listed only once.
    ASSERT_EQ(
        s.cupsd().Run({"lpadmin", "-p", "raw_queue", "-v", "file:///dev/null", "-E"}, &out, &err),
        0)
        << err;
    // A second instance of a listed printer.
    ASSERT_EQ(s.cupsd().Run({"lpoptions", "-p", "shipped/second", "-o", "Darkness=3"}, &out, &err),
              0)
        << err;

    const std::set<std::string> listed = ListedPrinters();
    for (const DiscoveryCase& c : DiscoveryCases()) {
        EXPECT_EQ(listed.count(c.queue), c.listed ? 1u : 0u) << c.queue;
        // The check by printer name must agree with the listing for every case. A raw queue, an
        // unknown name and a null PPD all give 0.
        EXPECT_EQ(CheckIsMyPrinterFromPrinter(c.queue), c.listed ? 1 : 0) << c.queue;
    }
    EXPECT_EQ(listed.count("raw_queue"), 0u);
    EXPECT_EQ(CheckIsMyPrinterFromPrinter("raw_queue"), 0);
    EXPECT_EQ(CheckIsMyPrinterFromPrinter("no_such_queue"), 0);
    EXPECT_EQ(CheckIsMyPrinterFromPPD(nullptr), 0);

    // The instance really is a destination of its own, and still one entry.
    cups_dest_t* dests = nullptr;
    // Exactly one destination named shipped carries an instance, so the single entry checked above
    // is not because the instance failed to exist.
    const int n = s.lib()->cupsGetDests(&dests);
    int instances = 0;
    for (int i = 0; i < n; ++i)
        instances += dests[i].instance != nullptr && std::string(dests[i].name) == "shipped";
    s.lib()->cupsFreeDests(n, dests);
    EXPECT_EQ(instances, 1);
}

// Counts how often each of a few files is opened, whoever opens it: a PPD
// fetched from the scheduler is opened by the scheduler, or, when the client
// may read the scheduler's own copy, by the client through a link.
class OpenCounter {
public:
    // Non-blocking, so the read loop in Count ends once the queue of events is empty instead of
    // waiting. Watch descriptors map back to the paths they watch.
    explicit OpenCounter(const std::vector<std::string>& paths)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const std::string& path : paths)
            watches_[inotify_add_watch(fd_, path.c_str(), IN_OPEN)] = path;
    }
    ~OpenCounter() { close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // Opens of each file so far.
    std::map<std::string, int> Count()
    {
        // Aligned for inotify_event, so the casts of the buffer below are to properly aligned
        // memory.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            // Events vary in length: each header is followed by `len` bytes of name, so the cursor
            // moves past both. counts_ keeps its totals across calls.
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                ++counts_[watches_[event->wd]];
                at += sizeof(inotify_event) + event->len;
            }
        }
        return counts_;
    }

private:
    int fd_ = -1;
    std::map<int, std::string> watches_;
    std::map<std::string, int> counts_;
};

// On a busy print server start-up must not fetch every queue's PPD: the
// scheduler's model names tell another driver's queues apart, and each of
// the driver's PPDs is fetched once, the first one kept open for loading.
TEST(PrinterDiscovery, OnlyTheDriversQueuesCostAPpdFetchAndOnlyOne)
{
    REQUIRE_SCHEDULER();
    Scheduler& s = Scheduler::Get();
    InitializeCupsValue(s.lib());
    // theirs differs from ours only in having no marker and a different model name, so only the
    // model name can spare it a fetch.
    const std::string ours = ppd_test::ShippedPpd("corvan-clx300.ppd");
    const std::string theirs = ppd_test::Replace(ppd_test::Replace(ours, kMarkerLine, ""),
                                                 "Corvan CLX300 Label Printer", "Other Printer");
    ASSERT_TRUE(s.AddQueue("busy_ours", ours));
    ASSERT_TRUE(s.AddQueue("busy_theirs", theirs));
    // The watches start after the queues are added, so installing the PPDs is not counted.
    OpenCounter opens({s.InstalledPath("busy_ours"), s.InstalledPath("busy_theirs")});

    // busy_ours must be listed and busy_theirs not. The first PPD stays open for the caller, who
    // closes it with ppdClose after checking that it has a PageSize option.
    PrinterDiscovery found = DiscoverPrinters(s.lib(), true);
    ASSERT_TRUE(found.reached);
    EXPECT_NE(std::find(found.names.begin(), found.names.end(), "busy_ours"), found.names.end());
    EXPECT_EQ(std::find(found.names.begin(), found.names.end(), "busy_theirs"), found.names.end());
    ASSERT_NE(found.firstPpd, nullptr);
    EXPECT_NE(s.lib()->ppdFindOption(found.firstPpd, "PageSize"), nullptr);
    s.lib()->ppdClose(found.firstPpd);

    // The PPD of busy_ours must be opened exactly once and that of busy_theirs never.
    std::map<std::string, int> counts = opens.Count();
    EXPECT_EQ(counts[s.InstalledPath("busy_ours")], 1);
    EXPECT_EQ(counts[s.InstalledPath("busy_theirs")], 0);
}

// The open PPD of a selected printer; each test starts with none.
class OpenPpd : public ::testing::Test {
protected:
    // ClosePpdFile at both ends, so no test sees a PPD left open by another. A fatal failure in
    // SetUp skips the test body.
    void SetUp() override
    {
        REQUIRE_SCHEDULER();
        InitializeCupsValue(Scheduler::Get().lib());
        ClosePpdFile(Scheduler::Get().lib());
    }
    void TearDown() override { ClosePpdFile(Scheduler::Get().lib()); }

    void Select(const std::string& queue, const std::string& ppdText)
    {
        ASSERT_TRUE(Scheduler::Get().AddQueue(queue, ppdText))
            << Scheduler::Get().cupsd().LastError();
        // PpdFileModify returns 1 even when it leaves no PPD open, as the next test shows, so the
        // check of g_cupsPpdData.ppd is what proves the selection.
        ASSERT_EQ(PpdFileModify(queue.c_str(), Scheduler::Get().lib()), 1);
        ASSERT_NE(g_cupsPpdData.ppd, nullptr);
    }
};

TEST_F(OpenPpd, EveryQueryFailsWhileNoPpdIsOpen)
{
    CupsLibrary* lib = Scheduler::Get().lib();
    ASSERT_EQ(PpdFileModify("no_such_queue", lib), 1);
    EXPECT_EQ(g_cupsPpdData.ppd, nullptr);

    // The option starts as a dummy non-null value, so each failing query is seen to reset it to
    // null.
    ppd_option_t* option = reinterpret_cast<ppd_option_t*>(0x1);
    EXPECT_EQ(GetOptionChoicesByName("PageSize", &option, lib), 0);
    EXPECT_EQ(option, nullptr);
    option = reinterpret_cast<ppd_option_t*>(0x1);
    EXPECT_EQ(GetOptionChoicesByID(OPT_PageSize, &option, lib), 0);
    EXPECT_EQ(option, nullptr);
    EXPECT_EQ(GetPaperSize(lib, "4x6"), nullptr);
    // The failing queries leave the code buffer and the stock untouched; the width 7.0 must
    // survive both stock queries.
    char code[64] = "untouched";
    EXPECT_EQ(GetOptionCodeByPpd(lib, "4x6", code, sizeof code), 0);
    EXPECT_STREQ(code, "untouched");
    StockInfo stock = {};
    std::snprintf(stock.PageKey, sizeof stock.PageKey, "4x6");
    stock.width = 7.0f;
    EXPECT_EQ(GetHAndWByPpd(lib, "4x6", &stock), 0);
    EXPECT_EQ(GetPaperSizeByPpd(lib, &stock, 1), 0);
    EXPECT_EQ(stock.width, 7.0f);
    EXPECT_EQ(GetPrinterMaxWidth("MaxPaperWidth"), 0.0f);
}

TEST_F(OpenPpd, OptionChoicesByNameAndCatalogueIdentifier)
{
    Select("choices", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    CupsLibrary* lib = Scheduler::Get().lib();

    ppd_option_t* option = nullptr;
    // OPT_Darkness maps to the Darkness keyword, which has 15 choices in the shipped file.
    ASSERT_EQ(GetOptionChoicesByID(OPT_Darkness, &option, lib), 1);
    ASSERT_NE(option, nullptr);
    EXPECT_STREQ(option->keyword, "Darkness");
    EXPECT_EQ(option->num_choices, 15);

    ASSERT_EQ(GetOptionChoicesByName("PageRegion", &option, lib), 1);
    EXPECT_STREQ(option->keyword, "PageRegion");
    EXPECT_EQ(GetOptionChoicesByName("NoSuchOption", &option, lib), 0);
    EXPECT_EQ(option, nullptr);

    // A null name returns 0 before touching the option, unlike an unknown name, which sets it to
    // null. An unknown identifier also returns 0.
    option = reinterpret_cast<ppd_option_t*>(0x1);
    EXPECT_EQ(GetOptionChoicesByName(nullptr, &option, lib), 0);
    EXPECT_EQ(option, reinterpret_cast<ppd_option_t*>(0x1))
        << "a null name leaves the option alone";
    EXPECT_EQ(GetOptionChoicesByID(OptionId{9999}, &option, lib), 0);

    char code[256] = {};
    // The code is the stock's PostScript text. With an 8-byte buffer it is cut to seven characters
    // and the NUL, "<</Page", and the call still returns 1. Keywords compare with letter case.
    ASSERT_EQ(GetOptionCodeByPpd(lib, "2x1", code, sizeof code), 1);
    EXPECT_STREQ(code, "<</PageSize[144.00000 72.00000]/ImagingBBox null>>setpagedevice % ID=6 "
                       "ll=9.00000 lr=9.00000");
    char small[8] = {};
    ASSERT_EQ(GetOptionCodeByPpd(lib, "2x1", small, sizeof small), 1);
    EXPECT_STREQ(small, "<</Page") << "a short buffer gets what fits";
    EXPECT_EQ(GetOptionCodeByPpd(lib, "2X1", code, sizeof code), 0) << "keywords compare exactly";
}

TEST_F(OpenPpd, MaxPaperWidthTakesTheLastMatchingAttribute)
{
    const std::string shipped = ppd_test::ShippedPpd("corvan-clx203.ppd");
    // With two MaxPaperWidth lines the later value, 400, wins; a property with no line gives 0.0.
    const std::string twice = ppd_test::Replace(shipped, "*CorvanAttr MaxPaperWidth: \"294.5\"\n",
                                                "*CorvanAttr MaxPaperWidth: \"300\"\n"
                                                "*CorvanAttr MaxPaperWidth: \"400\"\n");
    Select("width_twice", twice);
    EXPECT_FLOAT_EQ(GetPrinterMaxWidth("MaxPaperWidth"), 400.0f);
    EXPECT_EQ(GetPrinterMaxWidth("NoSuchProperty"), 0.0f);

    Select("width_none", ppd_test::Replace(shipped, "*CorvanAttr MaxPaperWidth: \"294.5\"\n", ""));
    EXPECT_EQ(GetPrinterMaxWidth("MaxPaperWidth"), 0.0f);
}

// One expected result of GetPaperSizeByPpd. Unit 1 gives millimetres and units 0 and 2 give
// inches: 4 in × 25.4 = 101.6 mm, and a 0.125 in liner is 3.175 mm. pid is the ID in the stock's
// code, 6 for 2x1, and 0 when the code has none.
struct PaperCase {
    const char* key;
    int unit;
    float width, length, linerleft, linerright;
    int32_t pid;
};

TEST_F(OpenPpd, PaperSizeOfAStockInDisplayUnits)
{
    Select("papers", ppd_test::ShippedPpd("corvan-clx203.ppd"));
    CupsLibrary* lib = Scheduler::Get().lib();
    const PaperCase cases[] = {
        {"4x6", 1, 101.6f, 152.4f, 0.0f, 0.0f, 1},
        {"4x6", 0, 4.0f, 6.0f, 0.0f, 0.0f, 1},
        {"4x6", 2, 4.0f, 6.0f, 0.0f, 0.0f, 1},
        // A built-in stock whose code carries no identifier and no liners.
        {"4x2", 1, 101.6f, 50.8f, 0.0f, 0.0f, 0},
        {"2x1", 0, 2.0f, 1.0f, 0.125f, 0.125f, 6},
        {"2x1", 1, 50.8f, 25.4f, 3.175f, 3.175f, 6},
    };
    for (const PaperCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " unit " + std::to_string(c.unit));
        // The name and mode are set first to prove the call fills only the size, the liners and
        // pid.
        StockInfo stock = {};
        std::snprintf(stock.name, sizeof stock.name, "kept");
        std::snprintf(stock.PageKey, sizeof stock.PageKey, "%s", c.key);
        stock.mode = STOCK_MODE_EDIT;
        ASSERT_EQ(GetPaperSizeByPpd(lib, &stock, c.unit), 1);
        EXPECT_NEAR(stock.width, c.width, 1e-4);
        EXPECT_NEAR(stock.length, c.length, 1e-4);
        EXPECT_NEAR(stock.linerleft, c.linerleft, 1e-4);
        EXPECT_NEAR(stock.linerright, c.linerright, 1e-4);
        EXPECT_EQ(stock.pid, c.pid);
        EXPECT_STREQ(stock.name, "kept");
        EXPECT_EQ(stock.mode, STOCK_MODE_EDIT);
    }
    StockInfo missing = {};
    std::snprintf(missing.PageKey, sizeof missing.PageKey, "no-such-stock");
    EXPECT_EQ(GetPaperSizeByPpd(lib, &missing, 1), 0);
}

TEST_F(OpenPpd, HeightAndWidthFromTheStockCode)
{
    // One stock whose code holds no bracket, one with no numbers after it.
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    ppd = ppd_test::InsertAfter(
        ppd, "*PageSize 60x40mm/",
        "*PageSize nobracket/No Bracket: \"setpagedevice\"\n"
        "*PageSize nonumber/No Number: \"<</PageSize[x y]>>setpagedevice\"\n");
    Select("codes", ppd);
    CupsLibrary* lib = Scheduler::Get().lib();

    StockInfo stock = {};
    // GetHAndWByPpd gives points straight from the bracket: 4x2 is 288 × 144, and 100x150mm is 100
    // / 25.4 × 72 ≈ 283.46457 by 150 / 25.4 × 72 ≈ 425.19685.
    ASSERT_EQ(GetHAndWByPpd(lib, "4x2", &stock), 1);
    EXPECT_FLOAT_EQ(stock.width, 288.0f);
    EXPECT_FLOAT_EQ(stock.length, 144.0f);
    ASSERT_EQ(GetHAndWByPpd(lib, "100x150mm", &stock), 1);
    EXPECT_FLOAT_EQ(stock.width, 283.46457f);
    EXPECT_FLOAT_EQ(stock.length, 425.19685f);

    // A code with no bracket, one with no numbers in it, and an unknown stock each return 0 and
    // leave width and length as they were.
    for (const char* bad : {"nobracket", "nonumber", "no-such-stock"}) {
        StockInfo kept = {};
        kept.width = 1.0f;
        kept.length = 2.0f;
        EXPECT_EQ(GetHAndWByPpd(lib, bad, &kept), 0) << bad;
        EXPECT_EQ(kept.width, 1.0f) << bad;
        EXPECT_EQ(kept.length, 2.0f) << bad;
    }
    // GetPaperSize gives the PPD's own size record in points, so 3x2 is 216 wide; a null name
    // gives null.
    ASSERT_NE(GetPaperSize(lib, "3x2"), nullptr);
    EXPECT_FLOAT_EQ(GetPaperSize(lib, "3x2")->width, 216.0f);
    EXPECT_EQ(GetPaperSize(lib, nullptr), nullptr);
}

TEST_F(OpenPpd, SelectingAPrinterFillsTheDeviceModeFromItsPpdAndStoredSettings)
{
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    // Replace fails the test if the shipped default lines differ, so these edits are known to take
    // effect.
    ppd = ppd_test::Replace(ppd, "*DefaultDarkness: 8\n", "*DefaultDarkness: 11\n");
    ppd = ppd_test::Replace(ppd, "*DefaultPageSize: 4x6\n", "*DefaultPageSize: 3x2\n");
    // Stored settings are appended as CorvanAttrData lines. The StartJob0 value comes out as the
    // three bytes "ABC", and LenStartJob gives their count.
    ppd += "*CorvanAttrData Options: MarkHeight=20.00000\n"
           "*CorvanAttrData Options: Interval=7\n"
           "*CorvanAttrData Options: LenStartJob=3\n"
           "*CorvanAttrData StartJob0:key=QUJD\n";
    Select("selected", ppd);

    DEVMODE dm = {};
    ASSERT_EQ(PrinterSelectedChanged("selected", &dm, Scheduler::Get().lib()), 1);
    EXPECT_EQ(dm.dmDarkness, 11);
    EXPECT_EQ(dm.dmPaperSize, 3) << "position of 3x2 among the stocks";
    EXPECT_FLOAT_EQ(dm.dmGapHeight, 20.0f);
    EXPECT_TRUE(dm.dmFields & DM_GAPHEIGHT);
    EXPECT_EQ(dm.dmCutInterval, 7);
    EXPECT_EQ(dm.dmCmdStartJobLength, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dm.dmCmdStartJob), 3), "ABC");

    cups_option_t* options = nullptr;
    // The four stored option lines give four selected options.
    EXPECT_EQ(GetSelectedPrinterOptions(&options), 4);

    // The same list applied again gives the same record.
    DEVMODE again = {};
    // Applying the stored list to a fresh record must give the same values again; a null record
    // returns 0.
    EXPECT_NE(SetWidgetDevModeValue(&again), 0);
    EXPECT_EQ(again.dmDarkness, 11);
    EXPECT_FLOAT_EQ(again.dmGapHeight, 20.0f);
    EXPECT_EQ(SetWidgetDevModeValue(nullptr), 0);
}

// Loading a printer for the window reads the stored settings from the PPD
// already open for it, instead of fetching the PPD a second time; the
// device mode comes out the same.
TEST_F(OpenPpd, StoredSettingsFromTheOpenPpdMatchAFreshFetch)
{
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    ppd += "*CorvanAttrData Options: MarkHeight=8.64000\n"
           "*CorvanAttrData Options: FunctionCharacter=~\n"
           "*CorvanAttrData Options: LenStartJob=3\n"
           "*CorvanAttrData StartJob0:key=QUJD\n"
           "*CorvanAttrData OriStartJob0:key=QUJD\n";
    Select("openonce", ppd);
    CupsLibrary* lib = Scheduler::Get().lib();

    // Zeroed whole, padding included, so the two records compare byte for byte.
    DEVMODE fetched;
    std::memset(&fetched, 0, sizeof fetched);
    ASSERT_EQ(PrinterSelectedChanged("openonce", &fetched, lib), 1);
    cups_option_t* options = nullptr;
    const int fetchedCount = GetSelectedPrinterOptions(&options);

    DEVMODE fromOpen;
    std::memset(&fromOpen, 0, sizeof fromOpen);
    // The variant that reads from the open PPD must give the same option count and a
    // byte-identical record.
    ASSERT_EQ(PrinterSelectedChangedFromOpenPpd("openonce", &fromOpen, lib), 1);
    EXPECT_EQ(GetSelectedPrinterOptions(&options), fetchedCount);
    EXPECT_EQ(std::memcmp(&fetched, &fromOpen, sizeof fetched), 0);
    EXPECT_FLOAT_EQ(fromOpen.dmGapHeight, 8.64f);
    EXPECT_EQ(fromOpen.dmFunctionCharacter, '~');
    EXPECT_STREQ(fromOpen.dmOriStartJob, "ABC");

    // Without an open PPD it fetches the printer's own.
    ClosePpdFile(lib);
    DEVMODE fallback = {};
    ASSERT_EQ(PrinterSelectedChangedFromOpenPpd("openonce", &fallback, lib), 1);
    // The gap height still comes out as 8.64, so the fetched PPD's stored lines were read.
    EXPECT_FLOAT_EQ(fallback.dmGapHeight, 8.64f);
}

} // namespace
