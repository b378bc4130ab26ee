// Checks on the PPD files the driver ships: that CUPS accepts them, and that
// they hold what the filter and the settings utility look for.

#include "cupsbinding.h"
#include "devmode.h"
#include "options.h"
#include "shipped_ppds.h"
#include "test_files.h"

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TestNameFor(const std::string& path)
{
    std::string name = BaseName(path);
    const size_t dot = name.rfind(".ppd");
    if (dot != std::string::npos)
        name.erase(dot);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The CUPS library, loaded once for the whole run through the driver's binding.
CupsLibrary* Cups()
{
    static CupsLibrary lib{};
    static const bool loaded = LoadCupsLibrary(&lib) == 0;
    return loaded ? &lib : nullptr;
}

bool IsCustom(const ppd_choice_t& choice)
{
    return std::strcmp(choice.choice, "Custom") == 0;
}

bool AllDigits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

std::vector<std::string> ReadLines(const char* path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The texts of the lines "*<keyword> <choice>/<text>: ...". Read from the file
// itself: ppdOpenFile keeps only the translations of the caller's locale.
std::vector<std::string> ChoiceTranslations(const std::vector<std::string>& lines,
                                            const char* keyword, const char* choice)
{
    const std::string prefix = std::string("*") + keyword + " " + choice + "/";
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        const size_t end = line.find(": \"", prefix.size());
        texts.push_back(end == std::string::npos ? line.substr(prefix.size())
                                                 : line.substr(prefix.size(), end - prefix.size()));
    }
    return texts;
}

// ---------------------------------------------------------------------------
// cupstestppd

struct ProgramResult {
    int status = -1;
    std::string output;
};

// Runs a program with stdout and stderr captured; `serverbin`, when given,
// becomes CUPS_SERVERBIN of the child.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& serverbin)
{
    ProgramResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!serverbin.empty())
            setenv("CUPS_SERVERBIN", serverbin.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    result.output = clx_test::ReadFd(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A throw-away CUPS server directory holding a stand-in for the driver's
// filter, so that cupstestppd can check the *cupsFilter line without the
// driver being installed. cupstestppd insists that filters are owned by root.
class FakeServerBin {
public:
    FakeServerBin()
    {
        ok_ = !root_.path().empty() && mkdir((root_ / "filter").c_str(), 0755) == 0 &&
              clx_test::WriteFileBytes(filter_, "#!/bin/sh\nexit 0\n", 0755);
    }

    bool ok() const { return ok_; }
    const std::string& path() const { return root_.path(); }
    const std::string& filter() const { return filter_; }

private:
    clx_test::TempDir root_{"clx-serverbin"};
    std::string filter_ = root_ / "filter/rastertobarcodeclx";
    bool ok_ = false;
};

class CupstestppdConformance : public ::testing::TestWithParam<const char*> {};

TEST_P(CupstestppdConformance, PassesWithOnlyStockNameWarnings)
{
    FakeServerBin serverbin;
    ASSERT_TRUE(serverbin.ok()) << "cannot build a fake CUPS server directory";

    std::vector<std::string> args{"cupstestppd"};
    const bool relaxed = geteuid() != 0;
    if (relaxed) {
        // A stand-in filter not owned by root fails the permission check, so
        // only the filter checks are reported as warnings for other users.
        args.insert(args.end(), {"-W", "filters"});
        RecordProperty("relaxed", "filters");
        std::printf("note: not root, cupstestppd runs with -W filters\n");
    }
    args.push_back(GetParam());

    const ProgramResult run = RunProgram(args, serverbin.path());
    ASSERT_NE(run.status, 127) << "cupstestppd could not be started";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(": PASS"), std::string::npos) << run.output;

    // Label stocks carry their own names; cupstestppd suggests the Adobe
    // names of photo and index-card sizes for them. Anything else it warns
    // about is a fault of the file, but for the relaxed permission check on
    // the stand-in filter (a missing filter would still be reported).
    const std::string permissions =
        "Bad permissions on cupsFilter file \"" + serverbin.filter() + "\"";
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos)
            end = run.output.size();
        const std::string line = run.output.substr(start, end - start);
        start = end + 1;
        const size_t warn = line.find("WARN ");
        if (warn == std::string::npos)
            continue;
        const bool stockName = line.find("Size \"", warn) != std::string::npos;
        const bool standIn = relaxed && line.find(permissions, warn) != std::string::npos;
        EXPECT_TRUE(stockName || standIn) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedPpds, CupstestppdConformance, ::testing::ValuesIn(kShippedPpds),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return TestNameFor(info.param);
                         });

// ---------------------------------------------------------------------------
// Contents, read the way the driver reads them

class ShippedPpd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        cups_ = Cups();
        ASSERT_NE(cups_, nullptr) << "the CUPS library did not load";
        ppd_ = cups_->ppdOpenFile(GetParam());
        ASSERT_NE(ppd_, nullptr) << "ppdOpenFile failed on " << GetParam();
    }
    void TearDown() override
    {
        if (ppd_)
            cups_->ppdClose(ppd_);
    }

    ppd_option_t* Option(const char* keyword) { return cups_->ppdFindOption(ppd_, keyword); }
    ppd_attr_t* Attr(const char* name, const char* specifier)
    {
        return cups_->ppdFindAttr(ppd_, name, specifier);
    }

    // The PageSize choices that are label stocks (all but "Custom").
    std::vector<const ppd_choice_t*> Stocks()
    {
        std::vector<const ppd_choice_t*> stocks;
        ppd_option_t* pageSize = Option("PageSize");
        if (!pageSize)
            return stocks;
        for (int i = 0; i < pageSize->num_choices; ++i) {
            if (!IsCustom(pageSize->choices[i]))
                stocks.push_back(&pageSize->choices[i]);
        }
        return stocks;
    }

    CupsLibrary* cups_ = nullptr;
    ppd_file_t* ppd_ = nullptr;
};

TEST_P(ShippedPpd, CarriesDriverMarkerAndPositiveMaxPaperWidth)
{
    ppd_attr_t* marker = Attr("CorvanAttr", "CorvanUtility");
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(marker->value, nullptr);
    EXPECT_STREQ(marker->value, "BarCodeUtility");

    ppd_attr_t* width = Attr("CorvanAttr", "MaxPaperWidth");
    ASSERT_NE(width, nullptr);
    ASSERT_NE(width->value, nullptr);
    EXPECT_GT(std::atof(width->value), 0.0);
    // The utility takes the last one; a second one would be a silent override.
    EXPECT_EQ(cups_->ppdFindNextAttr(ppd_, "CorvanAttr", "MaxPaperWidth"), nullptr);
}

TEST_P(ShippedPpd, RunsTheDriverFilterOnOneBitGrayRaster)
{
    ppd_attr_t* filter = Attr("cupsFilter", nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(filter->value, "application/vnd.cups-raster 0 rastertobarcodeclx");
    EXPECT_EQ(cups_->ppdFindNextAttr(ppd_, "cupsFilter", nullptr), nullptr);
    EXPECT_EQ(Attr("cupsFilter2", nullptr), nullptr) << "cupsFilter2 would hide cupsFilter";

    // The printer makes the copies: the filter passes the count on.
    EXPECT_EQ(ppd_->manual_copies, 0);
    EXPECT_EQ(ppd_->color_device, 0);
    EXPECT_EQ(ppd_->colorspace, PPD_CS_GRAY);
}

struct Word {
    const char* word;
    int value; // the number the driver gives the word; -1 when it has no vocabulary
};

struct WordOption {
    const char* keyword;
    OptionId id;
    bool required;
    std::vector<Word> words;
};

const std::vector<WordOption>& WordOptions()
{
    static const std::vector<WordOption> options{
        {"MirrorImage", OPT_MirrorImage, true, {{"True", -1}, {"False", -1}}},
        {"NegativeImage", OPT_NegativeImage, true, {{"True", -1}, {"False", -1}}},
        {"MediaMethod", OPT_MediaMethod, true, {{"Normal", 0}, {"Direct", 1}, {"Transfer", 2}}},
        {"PaperType", OPT_PaperType, true, {{"LabelGaps", 0}, {"LabelMark", 1}, {"Continue", 2}}},
        {"PostAction",
         OPT_PostAction,
         true,
         {{"None", 0}, {"TearOff", 1}, {"PeelOff", 2}, {"Cut", 3}, {"PartialCut", 4}}},
        {"Occurrence",
         OPT_Occurrence,
         true,
         {{"Every", 0}, {"Copies", 1}, {"Job", 2}, {"Specified", 3}}},
        {"DirectBuffer",
         OPT_DirectBuffer,
         true,
         {{"Auto", 0}, {"8bit", 1}, {"Rel", 2}, {"Disable", 3}}},
        {"StoredGraphics", OPT_StoredGraphics, true, {{"Auto", 0}, {"Pcx", 1}}},
        {"Resolution", OPT_Resolution, true, {{"203dpi", 203}, {"300dpi", 300}, {"600dpi", 600}}},
        {"OptionDisplayUnit",
         OPT_OptionDisplayUnit,
         false,
         {{"AUTO", -1}, {"MM", -1}, {"INCH", -1}}},
    };
    return options;
}

TEST_P(ShippedPpd, WordOptionsUseOnlyTheDriverKeywords)
{
    for (const WordOption& expected : WordOptions()) {
        SCOPED_TRACE(expected.keyword);
        ppd_option_t* option = Option(expected.keyword);
        if (!option) {
            EXPECT_FALSE(expected.required) << "option missing";
            continue;
        }
        ASSERT_GT(option->num_choices, 0);
        std::set<std::string> seen;
        for (int i = 0; i < option->num_choices; ++i) {
            const char* choice = option->choices[i].choice;
            const Word* word = nullptr;
            for (const Word& w : expected.words) {
                if (std::strcmp(w.word, choice) == 0)
                    word = &w;
            }
            ASSERT_NE(word, nullptr) << "choice " << choice << " is not a driver keyword";
            if (word->value >= 0) {
                EXPECT_EQ(GetItemIndexByValue(expected.id, choice), word->value) << choice;
            }
            EXPECT_TRUE(seen.insert(choice).second) << "choice " << choice << " twice";
        }
        EXPECT_EQ(seen.count(option->defchoice), 1u) << "default " << option->defchoice;
    }
}

// PrintSpeed keywords are tenths of the speed unit; the utility takes the
// first and last Darkness keywords as its slider range.
TEST_P(ShippedPpd, NumericOptionsHaveAscendingNumberKeywords)
{
    for (const char* keyword : {"PrintSpeed", "Darkness"}) {
        SCOPED_TRACE(keyword);
        ppd_option_t* option = Option(keyword);
        ASSERT_NE(option, nullptr);
        ASSERT_GT(option->num_choices, 1);
        int previous = 0;
        for (int i = 0; i < option->num_choices; ++i) {
            const char* choice = option->choices[i].choice;
            ASSERT_TRUE(AllDigits(choice)) << choice;
            const int value = std::atoi(choice);
            EXPECT_GT(value, previous) << choice;
            previous = value;
        }
        EXPECT_TRUE(AllDigits(option->defchoice)) << option->defchoice;
        EXPECT_NE(cups_->ppdFindChoice(option, option->defchoice), nullptr) << option->defchoice;
    }
    ppd_option_t* darkness = Option("Darkness");
    ASSERT_NE(darkness, nullptr);
    EXPECT_GE(std::atoi(darkness->choices[0].choice), 0);
    EXPECT_LE(std::atoi(darkness->choices[darkness->num_choices - 1].choice), 15);
}

TEST_P(ShippedPpd, ResolutionCodesAskForOneBitBlackRaster)
{
    ppd_option_t* resolution = Option("Resolution");
    ASSERT_NE(resolution, nullptr);
    for (int i = 0; i < resolution->num_choices; ++i) {
        const ppd_choice_t& choice = resolution->choices[i];
        SCOPED_TRACE(choice.choice);
        ASSERT_NE(choice.code, nullptr);
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(choice.code, "<</HWResolution[%d %d]", &x, &y), 2) << choice.code;
        EXPECT_EQ(x, GetItemIndexByValue(OPT_Resolution, choice.choice));
        EXPECT_EQ(y, x);
        const std::string code = choice.code;
        EXPECT_NE(code.find("/cupsBitsPerColor 1/"), std::string::npos) << code;
        EXPECT_NE(code.find("/cupsColorSpace 3>>"), std::string::npos) << code;
    }
}

// The driver's own reading of the file: the default resolution code must
// give both resolutions, and the other defaults must land as numbers.
TEST_P(ShippedPpd, DefaultsFillTheDeviceMode)
{
    auto dm = std::make_unique<DEVMODE>();
    std::memset(dm.get(), 0, sizeof *dm);
    EXPECT_NE(SetDevmodeFromOptions(cups_, ppd_, dm.get(), 0, nullptr), 0);

    ppd_option_t* resolution = Option("Resolution");
    ASSERT_NE(resolution, nullptr);
    const int dpi = GetItemIndexByValue(OPT_Resolution, resolution->defchoice);
    EXPECT_EQ(dm->dmPrintQuality, dpi);
    EXPECT_EQ(dm->dmYResolution, dpi);
    EXPECT_EQ(dm->dmFields & (DM_PRINTQUALITY | DM_YRESOLUTION), DM_PRINTQUALITY | DM_YRESOLUTION);

    ppd_option_t* speed = Option("PrintSpeed");
    ppd_option_t* darkness = Option("Darkness");
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(darkness, nullptr);
    EXPECT_EQ(dm->dmPrintSpeed, std::atoi(speed->defchoice));
    EXPECT_EQ(dm->dmDarkness, std::atoi(darkness->defchoice));

    const std::vector<const ppd_choice_t*> stocks = Stocks();
    ppd_option_t* pageSize = Option("PageSize");
    ASSERT_NE(pageSize, nullptr);
    int position = -1;
    for (size_t i = 0; i < stocks.size(); ++i) {
        if (std::strcmp(stocks[i]->choice, pageSize->defchoice) == 0)
            position = static_cast<int>(i);
    }
    ASSERT_GE(position, 0) << "default stock " << pageSize->defchoice;
    EXPECT_EQ(dm->dmPaperSize, position);
}

// Deprecated along with the rest of the PPD interface, but still how raster
// filters build the page header from a queue's PPD.
int InterpretPpd(cups_page_header2_t* header, ppd_file_t* ppd)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return cupsRasterInterpretPPD(header, ppd, 0, nullptr, nullptr);
#pragma GCC diagnostic pop
}

// What a CUPS raster filter makes of the file for every stock: the page
// header the driver's filter expects (1-bit black at the printer's
// resolution, the stock's size), with the stock code's comment ignored.
TEST_P(ShippedPpd, EveryStockRastersAsOneBitBlackAtPrinterResolution)
{
    ppd_option_t* resolution = Option("Resolution");
    ASSERT_NE(resolution, nullptr);
    const unsigned dpi =
        static_cast<unsigned>(GetItemIndexByValue(OPT_Resolution, resolution->defchoice));
    for (const ppd_choice_t* stock : Stocks()) {
        SCOPED_TRACE(stock->choice);
        ppd_size_t* size = cups_->ppdPageSize(ppd_, stock->choice);
        ASSERT_NE(size, nullptr);
        cups_->ppdMarkDefaults(ppd_);
        cups_->ppdMarkOption(ppd_, "PageSize", stock->choice);

        cups_page_header2_t header;
        std::memset(&header, 0, sizeof header);
        ASSERT_EQ(InterpretPpd(&header, ppd_), 0) << cupsRasterErrorString();
        EXPECT_EQ(header.cupsBitsPerColor, 1u);
        EXPECT_EQ(header.cupsBitsPerPixel, 1u);
        EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_K);
        EXPECT_EQ(header.HWResolution[0], dpi);
        EXPECT_EQ(header.HWResolution[1], dpi);
        EXPECT_EQ(header.PageSize[0], static_cast<unsigned>(std::lround(size->width)));
        EXPECT_EQ(header.PageSize[1], static_cast<unsigned>(std::lround(size->length)));
        EXPECT_EQ(header.cupsWidth, static_cast<unsigned>(std::lround(size->width * dpi / 72.0)));
        EXPECT_EQ(header.cupsHeight, static_cast<unsigned>(std::lround(size->length * dpi / 72.0)));
        EXPECT_EQ(header.cupsBytesPerLine, (header.cupsWidth + 7) / 8);
    }
}

// Pages larger than the custom size maxima are cut down to the first stock,
// so every stock must fit within them, and within the width the utility
// allows for new stocks.
TEST_P(ShippedPpd, CustomSizeLimitsCoverEveryStock)
{
    EXPECT_NE(ppd_->variable_sizes, 0);
    EXPECT_GT(ppd_->custom_max[0], 0.0f);
    EXPECT_GT(ppd_->custom_max[1], 0.0f);
    EXPECT_GT(ppd_->custom_min[0], 0.0f);
    EXPECT_GT(ppd_->custom_min[1], 0.0f);
    EXPECT_LT(ppd_->custom_min[0], ppd_->custom_max[0]);
    EXPECT_LT(ppd_->custom_min[1], ppd_->custom_max[1]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ppd_->custom_margins[i], 0.0f);

    ppd_attr_t* maxWidth = Attr("CorvanAttr", "MaxPaperWidth");
    ASSERT_NE(maxWidth, nullptr);
    const double paperWidth = std::atof(maxWidth->value);
    EXPECT_LE(paperWidth, ppd_->custom_max[0] + 0.001);

    const std::vector<const ppd_choice_t*> stocks = Stocks();
    ASSERT_FALSE(stocks.empty());
    for (const ppd_choice_t* stock : stocks) {
        SCOPED_TRACE(stock->choice);
        ppd_size_t* size = cups_->ppdPageSize(ppd_, stock->choice);
        ASSERT_NE(size, nullptr);
        EXPECT_LE(size->width, ppd_->custom_max[0]);
        EXPECT_LE(size->length, ppd_->custom_max[1]);
        EXPECT_GE(size->width, ppd_->custom_min[0]);
        EXPECT_GE(size->length, ppd_->custom_min[1]);
        EXPECT_LE(size->width, paperWidth);
    }
}

// Each stock as the utility and the filter see it: size from the PageSize
// code (utility) equal to the paper dimension (filter), full-label imageable
// area, a PageRegion twin, and display texts in the form the utility writes
// for its own stocks, in English and both Chinese scripts.
TEST_P(ShippedPpd, EveryStockIsCompleteAndConsistent)
{
    ppd_option_t* pageRegion = Option("PageRegion");
    ASSERT_NE(pageRegion, nullptr);
    const std::vector<const ppd_choice_t*> stocks = Stocks();
    ASSERT_FALSE(stocks.empty());
    const std::vector<std::string> lines = ReadLines(GetParam());
    ASSERT_FALSE(lines.empty());
    for (const ppd_choice_t* stock : stocks) {
        SCOPED_TRACE(stock->choice);
        ASSERT_NE(stock->code, nullptr);
        const char* bracket = std::strchr(stock->code, '[');
        ASSERT_NE(bracket, nullptr) << stock->code;
        float codeWidth = 0, codeLength = 0;
        ASSERT_EQ(std::sscanf(bracket + 1, "%f %f", &codeWidth, &codeLength), 2) << stock->code;

        ppd_size_t* size = cups_->ppdPageSize(ppd_, stock->choice);
        ASSERT_NE(size, nullptr);
        EXPECT_NEAR(size->width, codeWidth, 0.001);
        EXPECT_NEAR(size->length, codeLength, 0.001);
        EXPECT_EQ(size->left, 0.0f);
        EXPECT_EQ(size->bottom, 0.0f);
        EXPECT_NEAR(size->right, size->width, 0.001);
        EXPECT_NEAR(size->top, size->length, 0.001);

        ppd_choice_t* region = cups_->ppdFindChoice(pageRegion, stock->choice);
        ASSERT_NE(region, nullptr) << "no PageRegion choice";
        EXPECT_STREQ(region->code, stock->code);
        EXPECT_STREQ(region->text, stock->text);

        // The display name is the text before " (".
        const std::string text = stock->text;
        const size_t paren = text.find(" (");
        ASSERT_NE(paren, std::string::npos) << text;
        const std::string name = text.substr(0, paren);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(text,
                  name + Format(" (%.2f in x %.2f in)", size->width / 72.0f, size->length / 72.0f));

        const std::string mmLabel =
            name + Format(" (%.1f mm x %.1f mm)", static_cast<float>(size->width * 25.4 / 72),
                          static_cast<float>(size->length * 25.4 / 72));
        for (const char* translation : {"zh_CN.PageSize", "zh_TW.PageSize"}) {
            const std::vector<std::string> texts =
                ChoiceTranslations(lines, translation, stock->choice);
            ASSERT_EQ(texts.size(), 1u) << translation << " lines";
            EXPECT_EQ(texts[0], mmLabel) << translation;
        }
    }
}

// Identifier and liner widths ride in a PostScript comment of the stock code:
// "% ID=<n> ll=<points> lr=<points>". Built-in stocks may go without.
TEST_P(ShippedPpd, StockCodeCommentsCarryIdAndLiners)
{
    int withId = 0, withoutId = 0;
    std::set<int> ids;
    for (const ppd_choice_t* stock : Stocks()) {
        SCOPED_TRACE(stock->choice);
        const char* comment = std::strchr(stock->code, '%');
        if (!comment) {
            ++withoutId;
            EXPECT_EQ(std::strstr(stock->code, "ID="), nullptr);
            continue;
        }
        ++withId;
        int id = 0;
        float left = -1, right = -1;
        ASSERT_EQ(std::sscanf(comment, "%% ID=%d ll=%f lr=%f", &id, &left, &right), 3)
            << stock->code;
        EXPECT_GT(id, 0);
        EXPECT_LT(id, 457) << "identifiers from 457 on belong to stocks the utility adds";
        EXPECT_TRUE(ids.insert(id).second) << "identifier " << id << " twice";
        EXPECT_GE(left, 0.0f);
        EXPECT_GE(right, 0.0f);
    }
    EXPECT_GT(withId, 0);
    EXPECT_GT(withoutId, 0);
}

// The utility's stock rewrite treats the consecutive lines of each stock
// keyword as that keyword's group: a second run of lines would get no new
// stock line, and its old lines would escape edits and deletions.
TEST_P(ShippedPpd, StockLinesFormOneRunPerKeyword)
{
    const std::vector<std::string> lines = ReadLines(GetParam());
    ASSERT_FALSE(lines.empty());

    const size_t stockCount = Stocks().size();
    for (const char* keyword : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension",
                                "zh_CN.PageSize", "zh_TW.PageSize"}) {
        SCOPED_TRACE(keyword);
        const std::string prefix = std::string("*") + keyword;
        int runs = 0;
        size_t count = 0;
        bool inRun = false;
        for (const std::string& line : lines) {
            const bool member = line.compare(0, prefix.size(), prefix) == 0;
            if (member && !inRun)
                ++runs;
            inRun = member;
            if (member)
                ++count;
        }
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(count, stockCount);
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedPpds, ShippedPpd, ::testing::ValuesIn(kShippedPpds),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return TestNameFor(info.param);
                         });

TEST(ShippedPpdSet, ModelsHaveDistinctNamesAndFiles)
{
    CupsLibrary* cups = Cups();
    ASSERT_NE(cups, nullptr);
    std::set<std::string> nickNames, pcFileNames, models;
    size_t count = 0;
    for (const char* path : kShippedPpds) {
        SCOPED_TRACE(path);
        ppd_file_t* ppd = cups->ppdOpenFile(path);
        ASSERT_NE(ppd, nullptr);
        ++count;
        ASSERT_NE(ppd->nickname, nullptr);
        nickNames.insert(ppd->nickname);
        ppd_attr_t* pcFileName = cups->ppdFindAttr(ppd, "PCFileName", nullptr);
        ppd_attr_t* model = cups->ppdFindAttr(ppd, "cupsModelNumber", nullptr);
        EXPECT_NE(pcFileName, nullptr);
        EXPECT_NE(model, nullptr);
        if (pcFileName)
            pcFileNames.insert(pcFileName->value);
        if (model)
            models.insert(model->value);
        EXPECT_STREQ(ppd->manufacturer, "Corvan");
        cups->ppdClose(ppd);
    }
    EXPECT_GE(count, 2u);
    EXPECT_EQ(nickNames.size(), count);
    EXPECT_EQ(pcFileNames.size(), count);
    EXPECT_EQ(models.size(), count);
}

} // namespace
