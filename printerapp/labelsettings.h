// One printer's driver settings and label stocks, with the settings
// window's rules and limits. The IPP side, the "Label settings" web page and
// the job set-up all go through this module; none of them restates a rule.
//
// Settings are named by their IPP attribute (the option catalogue's IPP
// column, without "-default"/"-configured" suffixes beyond the catalogue's
// own name): "printer-darkness-configured", "print-speed", "media",
// "media-tracking", "media-top-offset", "media-left-offset",
// "orientation-requested", "clx-mirror-image", "clx-start-job-command", ...
// ListSettings() gives them all in catalogue order with their units.
//
// Values are texts in the setting's IPP unit:
//   Keyword      one of Setting::choices ("gap", "mark", "continuous", ...)
//   Boolean      "true" or "false"
//   Integer      decimal integer
//   Hundredths   length in hundredths of a millimetre, decimal integer
//                (may be negative where the window allows a minus)
//   Orientation  "3" portrait, "4" landscape, "5" landscape 180, "6" portrait 180
//   Darkness     0 to 100 over the model's darkness levels
//   Speed        hundredths of a millimetre per second (one of `choices`)
//   Text         the function character ("" for none), or a user command in
//                the command editor's notation (the function character and
//                a control name in brackets, "~<ESC>")
//   Media        the PWG media keyword of one of Stocks() (Set also takes a
//                stock's key, "4x6" or "user1")
//
// The liner widths of the selected stock are settings too (Hundredths):
// "clx-liner-left" and "clx-liner-right". A stock keeps them, not the
// option catalogue, so ListSettings() leaves them out and LinerSettings()
// lists them. Only the printer's own stocks take a change, through the
// stock rules; a model's stock keeps the model's liners.
//
// Set() either takes the whole value or changes nothing and returns the
// refusal message. All member functions may be called from any thread.
#pragma once

#include "devmode.h"
#include "models.h"

#include <mutex>
#include <string>
#include <vector>

struct Setting {
    const OptionType* option; // its row in the option catalogue
    std::string ipp;          // IPP attribute name (the catalogue's)
    IppUnit unit;
    std::string value;                // the present value, as Get() gives it
    std::vector<std::string> choices; // Keyword, Speed and Media: the values taken
    // Hundredths and Integer: the limits the window checks against now
    // (they follow the stock and the media type); 0, 0 when none.
    int lower = 0;
    int upper = 0;
};

// A stock as the stock editor edits it; sizes in hundredths of a millimetre.
struct StockEdit {
    std::string name;
    int width = 0;
    int length = 0;
    int linerLeft = 0;
    int linerRight = 0;
};

extern const char* const kLinerSettings[2];

class LabelSettings {
public:
    explicit LabelSettings(const Model& model);

    const Model& model() const { return *model_; }

    // Every setting with its present value, limits and choices, catalogue
    // order: one resolution of the settings for them all.
    std::vector<Setting> ListSettings() const;

    // The liner settings with their values and limits (0 to the printer's
    // largest paper width).
    std::vector<Setting> LinerSettings() const;

    // The current value of setting `ipp` in its IPP unit; "" for an unknown name.
    std::string Get(const std::string& ipp) const;

    // Validates `value` with the window's rules and limits and stores it.
    // Returns "" when taken; otherwise the refusal message, and nothing changed.
    std::string Set(const std::string& ipp, const std::string& value);

    // Several values at once: all are taken, or none (the first refusal's
    // message is returned).
    std::string SetAll(const std::vector<std::pair<std::string, std::string>>& values);

    // The model's stocks followed by the printer's own.
    std::vector<Stock> Stocks() const;

    // The stock editor's New, Edit and Delete through the stock rules: the
    // name cleaned as for the PPD, the sizes within the model's limits. On
    // success NewStock gives the new stock's key in `key`. Each returns ""
    // or the refusal message. The model's own stocks cannot be edited or
    // deleted; deleting the selected stock selects the model's default.
    std::string NewStock(const StockEdit& stock, std::string* key = nullptr);
    std::string EditStock(const std::string& key, const StockEdit& stock);
    std::string DeleteStock(const std::string& key);

    // The stock whose PWG media keyword or key is `media`, copied into
    // `stock`; false when there is none.
    bool FindStock(const std::string& media, Stock* stock) const;

    // The stock the printer's settings select.
    Stock SelectedStock() const;

    // The catalogue options (names and texts) that give this printer's
    // settings to option resolution, as a queue's stored settings would.
    OptionPairs CatalogueOptions() const;

    // The printer's settings resolved into a DEVMODE, as a job starts with.
    DEVMODE Resolved() const;

    // State: one text holding every setting and stock; Load replaces the
    // present state and ignores what it cannot read.
    std::string Save() const;
    void Load(const std::string& text);

    // Takes catalogue names and value texts as a queue of the PPD driver
    // stores them (its stored settings and PPD default choices), unchecked,
    // as Load does; names outside the catalogue are ignored.
    void LoadCatalogue(const OptionPairs& values);

    // Counts the changes: it grows with every change of a setting or stock.
    unsigned Generation() const;

private:
    OptionPairs CatalogueOptionsLocked() const;
    std::string SetLocked(const std::string& ipp, const std::string& value);
    std::string SetLinersLocked(const std::vector<std::pair<std::string, std::string>>& values);
    std::string StockRefusal(const StockEdit& stock, Stock* out) const;
    const Stock* FindStockLocked(const std::string& media) const;
    const Stock* SelectedStockLocked() const;
    std::string GetLocked(const OptionType& option, const DEVMODE& dm) const;

    const Model* model_;
    mutable std::mutex mutex_;
    // Catalogue name -> value text in the catalogue's form (points for
    // lengths, PPD keywords for choices, the notation for user commands).
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<Stock> own_;
    int nextUserStock_ = 1;
    unsigned generation_ = 0;
};
