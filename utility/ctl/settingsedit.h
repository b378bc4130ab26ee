// The printer's settings as the settings window shows them, without a
// window: every option the window has a widget for, its value as the
// window's widget holds it after loading the printer, the values a user may
// give it (the window's own lists, limits and rules), and the read-back
// into the device mode and default choices that the window's save does.
// skerryctl edits printers through this; its save is then the window's save
// (SavePriterOption and OnCreateTmpFileForPppFile).
//
// The printer is loaded as the window loads it: its PPD stays open in the
// back end (g_cupsPpdData) while the form is used.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"
#include "settingread.h"
#include "widgettable.h"

#include <string>
#include <string_view>
#include <vector>

// The setting named `name`, without regard to case; the misspelled stored
// name "AdjustHoriaontal" is also found as "AdjustHorizontal". -1 when none.
int FindSetting(std::string_view name);

// The name a setting is listed and exported under (the correct spelling
// of a misspelled stored name).
const char* SettingName(int index);

constexpr int SETTING_COUNT = option_widget_num;

struct PrinterForm {
    std::string printer;
    DEVMODE dm{};                    // as loaded
    std::vector<std::string> values; // per setting: the widget's value (lengths: the text)
    std::vector<int> units;          // per setting: the unit of a length text
    std::vector<bool> changed;       // per setting: given by the user
};

// Loads `printer` as the window does (its PPD opened in the back end, the
// device mode filled) and fills the form with what the widgets would show.
// False when the printer's PPD cannot be had or is not this driver's.
bool LoadPrinterForm(CupsLibrary* lib, const std::string& printer, PrinterForm* form);

// The choices of a Choice, Flag or Darkness setting in the open PPD (empty
// when the PPD lacks the option), of Orientation and FunctionCharacter from
// their fixed lists.
std::vector<ChoiceItem> SettingChoices(const PrinterForm& form, int index);

// Sets setting `index` to the text `value` a user gave. A value the window
// would not take as it is (out of range, not a choice, not a number, a wrong
// unit, a command too long) is refused: false, and *message names the
// setting and its range or choices.
bool SetSetting(PrinterForm& form, int index, std::string_view value, std::string* message);

// The value as -l and the export show it (lengths with their unit).
std::string ShownValue(const PrinterForm& form, int index);

// The allowed values or the range, as text ("0.00in to 1.00in", "True, False").
std::string AllowedText(const PrinterForm& form, int index);

// The window's save before the write-back: the form read back into
// form.dm and the default choices (ClearDefChoices first, OnSetDefChoiceID
// for every list). Returns the device mode to hand to SavePriterOption.
DEVMODE ReadBackForm(PrinterForm& form);

// The limits of a Length setting, in inches, as the window checks them.
bool LengthLimits(const PrinterForm& form, int index, float* lower, float* upper);
