// The read-back of a save: each setting's value, as a face holds it, into
// the device mode and the default choices that the write-back stores. The
// settings window reads its widgets into this form and skerryctl its edited
// values, so both save a change the same way.
#pragma once

#include "devmode.h"
#include "widgettable.h"

#include <string>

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
