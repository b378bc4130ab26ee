// The models the application drives, read once from their compiled-in PPDs
// through the same CUPS binding and option resolution as the filter.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"

#include <string>
#include <utility>
#include <vector>

// One label stock. Sizes in points, as the PPD and the DEVMODE keep them.
struct Stock {
    std::string key;  // PageSize keyword ("4x6"), "user<n>" for the printer's own
    std::string name; // shown name
    float width = 0.0f;
    float length = 0.0f;
    float linerLeft = 0.0f;
    float linerRight = 0.0f;
    bool builtin = false; // one of the model's; cannot be edited or deleted
};

// A length in points as hundredths of a millimetre, IPP's unit, rounded.
int PointsToHundredths(float points);

// The PWG media keyword a stock is known by over IPP.
std::string StockMediaName(const Stock& stock);

// The catalogue value that selects the stock in option resolution: its
// keyword for one of the model's, "Custom.WxH" (points) otherwise.
std::string StockPageSizeValue(const Stock& stock);

// The shown text of a PPD choice in one language: "" for the PPD's own
// (English) text, else a translation's prefix ("zh_CN", "zh_TW").
struct ChoiceText {
    std::string option; // the PPD option keyword ("PostAction")
    std::string choice; // the choice keyword ("Cut")
    std::string language;
    std::string text;
};

struct Model {
    std::string driver;      // PAPPL driver name
    std::string description; // the PPD's NickName
    std::string deviceId;    // the PPD's 1284DeviceID
    int dpi = 203;
    std::vector<Stock> stocks; // the model's own, in PPD order
    std::string defaultStock;
    float customMinWidth = 0, customMinLength = 0; // points
    float customMaxWidth = 0, customMaxLength = 0;
    float maxPaperWidth = 0;         // label and liners
    std::vector<int> darknessLevels; // the Darkness choices as numbers
    std::vector<int> speeds;         // the PrintSpeed choices (tenths of an inch per second)
    std::string defaultDarkness;
    std::string defaultSpeed;
    std::vector<ChoiceText> choiceTexts; // every choice's, read once at load
    ppd_file_t* ppd = nullptr;           // open for the life of the process
};

using OptionPairs = std::vector<std::pair<std::string, std::string>>;

// Every model, loaded on first use; empty when the CUPS library cannot be
// loaded.
const std::vector<Model>& Models();
const Model* FindModel(const std::string& driver);

// The text of PPD choice `choice` of `option` in `language` ("zh_CN",
// "zh_TW"; anything else is English), the English one where the PPD has no
// translation; "" when the PPD has no such choice.
std::string ChoiceCaption(const Model& model, const std::string& option, const std::string& choice,
                          const std::string& language);

// The binding the application resolves options with.
CupsLibrary* AppCups();

// Fills `dm` as the filter's set-up does for a queue with this model's PPD:
// the PPD's defaults, then `options` (catalogue names and texts) over them,
// then the filter's own defaults. The resolution's shared state is guarded:
// any thread may call it.
void ResolveDevmode(const Model& model, const OptionPairs& options, DEVMODE* dm);
