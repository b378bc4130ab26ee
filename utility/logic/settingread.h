// A setting as both faces hold it: the items a list offers, and the
// read-back of a save, each setting's value into the device mode and the
// default choices that the write-back stores. The settings window fills its
// lists and reads its widgets through this, and skerryctl its choices and
// edited values, so both offer and save a setting the same way.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"
#include "widgettable.h"

#include <string>
#include <vector>

// What a setting's value is.
enum class SettingKind {
    Choice,            // a PPD choice (the window's lists)
    Flag,              // a PPD True/False choice (the window's check boxes)
    Orientation,       // 1 to 4 (the orientation buttons)
    Length,            // a length in inches or millimetres
    Interval,          // the cut interval
    Darkness,          // a darkness choice of the PPD (the window's scale)
    FunctionCharacter, // the command notation's function character
    Command,           // a user command in the notation
};

SettingKind KindOf(const OptionWidget& widget);

// One PPD choice as a list offers it.
struct ChoiceItem {
    std::string keyword;
    std::string text; // the text the list shows
};

// The items of the list of option `id` (empty without `option`), in the
// PPD's order: the stocks without "Custom" and with their size in `metric`,
// the print speeds in `metric`'s unit per second, any other the PPD's text.
std::vector<ChoiceItem> ListItems(CupsLibrary* lib, const ppd_option_t* option, OptionId id,
                                  int metric, int sysMetric);

// The orientation (1 to 4) shown for a stored one: anything else is 1.
int ShownOrientation(int stored);

// One setting's value as a face holds it when the save starts.
struct SettingReading {
    // Choice and Darkness: the choice's keyword (empty: none chosen); Flag:
    // "True" or "False"; Orientation and Interval: the number; Length: the
    // field's text; FunctionCharacter: the character (empty: none).
    std::string value;
    int position = -1; // Choice: the value's place in the option's list
    int unit = 0;      // Length: the unit the text is in
};

// Starts a read-back: no default choice of an earlier printer is kept.
void BeginReadBack();

// Reads one setting into `dm` and the default choices. A length whose text
// still shows the value in `dm` keeps that value exactly. Commands are the
// editor's: they are not read here.
void ReadBackSetting(DEVMODE& dm, const OptionWidget& widget, const SettingReading& reading);

// Ends a read-back: every command that holds bytes is marked to be stored.
void FinishReadBack(DEVMODE& dm);
