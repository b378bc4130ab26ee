// The settings module on the compiled-in models: values in IPP units, the
// window's limits as refusals that change nothing, stocks through the stock
// rules, the state text, and the DEVMODE a job starts from.
#include "labelsettings.h"
#include "labelweb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks up the compiled-in model keyed "corvan_clx203", which every settings test below builds on.
// The check is a non-fatal expectation, so a failed lookup is recorded and the test goes on.
const Model& Clx203()
{
    const Model* model = FindModel("corvan_clx203");
    EXPECT_NE(model, nullptr);
    return *model;
}

// The 15 darkness levels of the 203-dot model set the scale the DEVMODE test relies on: the top
// IPP darkness, 100, resolves to level 15.
TEST(PrinterAppModels, BothShippedModelsAreDrivers)
{
    ASSERT_NE(FindModel("corvan_clx203"), nullptr);
    ASSERT_NE(FindModel("corvan_clx300"), nullptr);
    EXPECT_EQ(FindModel("corvan_clx203")->dpi, 203);
    EXPECT_EQ(FindModel("corvan_clx300")->dpi, 300);
    EXPECT_EQ(Clx203().defaultStock, "4x6");
    EXPECT_EQ(Clx203().darknessLevels.size(), 15u);
}

// A fresh LabelSettings reads back IPP units: print-speed 10160 is 101.6 mm/s (4 in/s), and a mark
// height of 305 hundredths of a millimetre is 3.05 mm, about 0.12 in. A name the module does not
// know reads back as an empty string, not as a refusal.
TEST(LabelSettings, DefaultsAreTheModelPpdDefaults)
{
    LabelSettings settings(Clx203());
    EXPECT_EQ(settings.Get("media"), "oe_4x6_4x6in");
    EXPECT_EQ(settings.Get("media-tracking"), "gap");
    EXPECT_EQ(settings.Get("print-speed"), "10160");
    EXPECT_EQ(settings.Get("clx-post-action"), "tear-off");
    EXPECT_EQ(settings.Get("clx-mirror-image"), "false");
    EXPECT_EQ(settings.Get("clx-mark-height"), "305"); // 0.12 in
    EXPECT_EQ(settings.Get("no-such-setting"), "");
}

// The Label settings page answers each browser in the first language of its
// Accept-Language the settings window has texts in.
TEST(LabelWebPage, LanguageFollowsTheBrowsersPreference)
{
    // Each case pairs an Accept-Language header with the page language expected for it. A null or
    // empty header falls back to English. "fr-FR,...,zh-TW;q=0.5" gives zh_TW because French has
    // no texts. "en-US,zh-CN;q=0.9" stays English because English comes first. "zh-CN;q=0.2,
    // zh-TW;q=0.8" picks the higher weight. A weight of 0 rules a language out. "zhx" is not taken
    // as Chinese.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "en"},
        {"", "en"},
        {"zh-CN", "zh_CN"},
        {"zh", "zh_CN"},
        {"zh-Hans-CN,zh;q=0.9", "zh_CN"},
        {"zh-TW,zh;q=0.9,en;q=0.8", "zh_TW"},
        {"zh-HK", "zh_TW"},
        {"zh-Hant", "zh_TW"},
        {"fr-FR,fr;q=0.9,zh-TW;q=0.5,zh-CN;q=0.4", "zh_TW"},
        {"en-US,zh-CN;q=0.9", "en"},
        {"zh-CN;q=0.2, zh-TW;q=0.8", "zh_TW"},
        {"de-DE,fr", "en"},
        {"zhx-CN", "en"},
        {"zh-CN;q=0", "en"},
    };
    // A null header cannot be streamed into the failure message, so "(none)" stands in for it
    // there.
    for (const auto& [header, language] : cases)
        EXPECT_EQ(PageLanguage(header), language) << (header ? header : "(none)");
}

// The page shows a choice by the PPD's text, translated from the PPD's own
// lines whatever the process's locale.
TEST(PrinterAppModels, ChoiceTextsInEachLanguage)
{
    // Each case is a PPD option, one of its choices, a language and the caption expected. An empty
    // language gives the English text. A language without texts ("fr") gives the PPD's own English
    // caption. An unknown choice gives an empty string.
    const struct {
        const char* option;
        const char* choice;
        const char* language;
        const char* text;
    } cases[] = {
        {"PostAction", "Cut", "", "Cut"},
        {"PostAction", "Cut", "zh_CN", "切纸"},
        {"PostAction", "Cut", "zh_TW", "切紙"},
        {"MediaMethod", "Normal", "en", "Printer Setting"},
        {"Occurrence", "Every", "zh_CN", "每张标签之后"},
        {"StoredGraphics", "Pcx", "fr", "PCX"},
        {"PostAction", "NoSuchChoice", "zh_CN", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChoiceCaption(Clx203(), c.option, c.choice, c.language), c.text)
            << c.option << " " << c.choice << " " << c.language;
}

// One Set call: the IPP name, the value given, and what Get must return afterwards.
struct SetCase {
    const char* ipp;
    const char* value;
    const char* readBack; // null: refused
};

TEST(LabelSettings, ValuesAreTakenOrRefusedWithTheWindowsLimits)
{
    // The limits in IPP units: 7700 is rounded to the nearest step, 7620 (3 in/s). A mark height
    // may go up to 2540 (one inch) and must be a whole, non-negative number. The feed offset may
    // go down to -2540. The left offset may go up to 10160, the 4x6 stock's width. The cut
    // interval runs from 1 to 65535. Orientation may go up to 6.
    const SetCase cases[] = {
        {"printer-darkness-configured", "100", "100"},
        {"printer-darkness-configured", "101", nullptr},
        {"print-speed", "5080", "5080"},
        {"print-speed", "7700", "7620"}, // the nearest speed, as the window's scale
        {"print-speed", "99999", nullptr},
        {"media-tracking", "mark", "mark"},
        {"media-tracking", "web", nullptr},
        {"clx-mark-height", "1270", "1270"},
        {"clx-mark-height", "2541", nullptr}, // over one inch
        {"clx-mark-height", "-1", nullptr},
        {"clx-mark-height", "12.5", nullptr},
        {"clx-feed-offset", "-2540", "-2540"},
        {"clx-feed-offset", "-2541", nullptr},
        {"media-left-offset", "10160", "10160"}, // the stock's width
        {"media-left-offset", "10161", nullptr},
        {"clx-cut-interval", "65535", "65535"},
        {"clx-cut-interval", "0", nullptr},
        {"orientation-requested", "6", "6"},
        {"orientation-requested", "7", nullptr},
        {"clx-function-character", "~", "~"},
        {"clx-function-character", "x", nullptr},
        {"clx-start-job-command", "~<ESC>!R", "~<ESC>!R"},
        {"clx-mirror-image", "true", "true"},
        {"clx-mirror-image", "yes", nullptr},
        {"media", "oe_2x1_2x1in", "oe_2x1_2x1in"},
        {"media", "na_letter_8.5x11in", nullptr},
    };
    // Each case starts from fresh settings, so an accepted value cannot change the limits of the
    // next case.
    for (const SetCase& c : cases) {
        LabelSettings settings(Clx203());
        // The state text taken before the call proves a refusal leaves every value unchanged, not
        // just the one named.
        const std::string before = settings.Save();
        const std::string refusal = settings.Set(c.ipp, c.value);
        if (c.readBack) {
            EXPECT_EQ(refusal, "") << c.ipp << "=" << c.value;
            EXPECT_EQ(settings.Get(c.ipp), c.readBack) << c.ipp << "=" << c.value;
        } else {
            EXPECT_NE(refusal, "") << c.ipp << "=" << c.value;
            // rfind at position 0 only matches at the start, so this checks that the refusal
            // message begins with the IPP name.
            EXPECT_EQ(refusal.rfind(c.ipp, 0), 0u) << refusal;
            EXPECT_EQ(settings.Save(), before) << c.ipp << "=" << c.value;
        }
    }
}

// SetAll is all or nothing. Setting mark tracking together with a negative mark offset is refused
// as a whole, so tracking stays "gap". A positive offset followed by mark tracking is accepted.
TEST(LabelSettings, TheMarkOffsetTakesAMinusOnlyOnGaps)
{
    LabelSettings settings(Clx203());
    EXPECT_EQ(settings.Set("clx-mark-offset", "-500"), "");
    EXPECT_NE(settings.SetAll({{"media-tracking", "mark"}, {"clx-mark-offset", "-500"}}), "");
    EXPECT_EQ(settings.Get("media-tracking"), "gap"); // all or nothing
    EXPECT_EQ(settings.SetAll({{"clx-mark-offset", "500"}, {"media-tracking", "mark"}}), "");
    EXPECT_EQ(settings.Get("clx-mark-offset"), "500");
}

// Stock sizes are in hundredths of a millimetre: 5000 is 50 mm, and it is stored in points as 50 /
// 25.4 × 72 ≈ 141.73. The first user stock gets the key "user1". The stock's media name is built
// from the cleaned name and its millimetres. The refusals are: 200 mm is too wide; a 100 mm label
// plus 5 mm liners on each side exceeds the head; ":()" leaves no name once cleaned; the model's
// own stock "4x6" cannot be edited or deleted.
TEST(LabelSettings, StocksGoThroughTheStockRules)
{
    LabelSettings settings(Clx203());
    std::string key;
    EXPECT_EQ(settings.NewStock({"Shelf (small)", 5000, 3000, 0, 0}, &key), "");
    EXPECT_EQ(key, "user1");
    Stock stock;
    ASSERT_TRUE(settings.FindStock("user1", &stock));
    EXPECT_EQ(stock.name, "Shelf small"); // characters that break a PPD line removed
    EXPECT_NEAR(stock.width, 141.73f, 0.01f);
    const std::string media = StockMediaName(stock);
    EXPECT_EQ(media, "custom_shelf-small_50x30mm");
    EXPECT_EQ(settings.Set("media", media), "");
    EXPECT_EQ(settings.Get("media"), media);

    EXPECT_NE(settings.NewStock({"Too wide", 20000, 3000, 0, 0}), "");
    EXPECT_NE(settings.NewStock({"Liners", 10000, 3000, 500, 500}), ""); // wider than the head
    EXPECT_NE(settings.NewStock({":()", 5000, 3000, 0, 0}), "");
    EXPECT_NE(settings.EditStock("4x6", {"x", 5000, 3000, 0, 0}), "");
    EXPECT_NE(settings.DeleteStock("4x6"), "");
    EXPECT_EQ(settings.EditStock("user1", {"Shelf", 6000, 3000, 0, 0}), "");
    EXPECT_EQ(settings.DeleteStock("user1"), "");
    EXPECT_EQ(settings.Get("media"), "oe_4x6_4x6in"); // the deleted stock was selected
}

// A stock plus settings with a newline and a function character are saved, then loaded into fresh
// settings. Every listed setting and the whole state text must match. The next stock key is
// "user2", so the stock counter is part of the state text.
TEST(LabelSettings, TheStateTextRestoresEverything)
{
    LabelSettings settings(Clx203());
    ASSERT_EQ(settings.NewStock({"Bin label", 5000, 2500, 100, 100}), "");
    ASSERT_EQ(settings.SetAll({{"clx-start-label-command", "~<STX>L 100%\n"},
                               {"clx-function-character", "~"},
                               {"printer-darkness-configured", "20"},
                               {"media", "user1"}}),
              "");
    LabelSettings restored(Clx203());
    restored.Load(settings.Save());
    for (const Setting& setting : settings.ListSettings())
        EXPECT_EQ(restored.Get(setting.ipp), settings.Get(setting.ipp)) << setting.ipp;
    EXPECT_EQ(restored.Save(), settings.Save());
    std::string key;
    ASSERT_EQ(restored.NewStock({"Next", 5000, 2500, 0, 0}, &key), "");
    EXPECT_EQ(key, "user2");
}

// Resolving to a DEVMODE: darkness 100 becomes level 15, the top of the model's 15 levels. The
// cutter becomes 3. The quality is the model's 203 dpi. With "~" as function character, "~<ESC>A"
// becomes the two bytes 0x1B 'A', and DM_CMDSTARTJOB marks the command as present.
TEST(LabelSettings, TheJobDevmodeCarriesTheSettingsAsTheFilterReadsThem)
{
    LabelSettings settings(Clx203());
    ASSERT_EQ(settings.SetAll({{"clx-function-character", "~"},
                               {"clx-start-job-command", "~<ESC>A"},
                               {"printer-darkness-configured", "100"},
                               {"clx-post-action", "cutter"},
                               {"media", "oe_2x1_2x1in"}}),
              "");
    const DEVMODE dm = settings.Resolved();
    EXPECT_EQ(dm.dmDarkness, 15);
    EXPECT_EQ(dm.dmPostAction, 3);
    EXPECT_EQ(dm.dmPrintQuality, 203);
    ASSERT_EQ(dm.dmCmdStartJobLength, 2);
    EXPECT_EQ(dm.dmCmdStartJob[0], 0x1B);
    EXPECT_EQ(dm.dmCmdStartJob[1], 'A');
    EXPECT_TRUE(dm.dmFields & DM_CMDSTARTJOB);
}

} // namespace
