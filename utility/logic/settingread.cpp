/*
 * Builds the items a PPD option's list offers and reads each setting of a save back into a DEVMODE
 * and the stored default choices. A read-back runs in order: BeginReadBack clears earlier
 * defaults, ReadBackSetting is called once per widget, and FinishReadBack flags the user commands.
 * ReadBackSetting picks a handler through KindOf. Most handlers mark what they stored by setting
 * the option's bit in dmFields through AddBit; page size and orientation write their fields
 * without a bit.
 */
#include "settingread.h"

#include "cmdedit.h"
#include "defaultsave.h"
#include "fieldcheck.h"
#include "pagelogic.h"
#include "ppdquery.h"

#include <cstring>

namespace {

// Bits only accumulate here; nothing in this file clears dmFields.
void AddBit(DEVMODE& dm, OptionId id)
{
    dm.dmFields |= GetOptionFieldBit(id);
}

// Null when FindOption knows no option for `id`, so callers skip the store.
uint16_t* U16Field(DEVMODE& dm, OptionId id)
{
    const OptionType* option = FindOption(id);
    return option != nullptr ? OptionU16(&dm, *option) : nullptr;
}

// The stock list keeps its position in the device mode; any other list the
// choice's value (a number for a numeric vocabulary, else its place in it).
void ReadChoice(DEVMODE& dm, const OptionWidget& widget, const SettingReading& reading)
{
    const std::string& keyword = reading.value;
    // The stock list stores its list position, not a value; with no selection (-1) it stores
    // 0xFFFF. The keyword becomes the default of both PageSize and the page region, so the two
    // agree. No field bit is set.
    if (widget.id == OPT_PageSize) {
        dm.dmPaperSize = reading.position >= 0 ? static_cast<uint16_t>(reading.position) : 0xFFFF;
        if (reading.position >= 0 && !keyword.empty()) {
            OnSetDefChoiceID(OPT_PageSize, keyword.c_str());
            OnSetDefChoiceID(DEFAULT_ID_PAGEREGION, keyword.c_str());
        }
        return;
    }
    // An empty keyword means nothing is chosen, so the field and the default stay as they were.
    if (keyword.empty())
        return;
    OnSetDefChoiceID(widget.id, keyword.c_str());
    uint16_t* field = U16Field(dm, widget.id);
    if (field == nullptr)
        return;
    *field = static_cast<uint16_t>(FormOf(widget) == ValueForm::PrintSpeed
                                       ? ReadInteger(keyword.c_str())
                                       : GetItemIndexByValue(widget.id, keyword.c_str()));
    AddBit(dm, widget.id);
}

void ReadLength(DEVMODE& dm, const OptionWidget& widget, const SettingReading& reading)
{
    const OptionType* option = FindOption(widget.id);
    float* points = option != nullptr ? OptionFloat(&dm, *option) : nullptr;
    if (points == nullptr)
        return;
    *points = ReadBackLength(reading.value, reading.unit, *points);
    AddBit(dm, widget.id);
}

std::string StockItemText(CupsLibrary* lib, const ppd_choice_t& choice, int metric)
{
    StockInfo size = {};
    // When GetHAndWByPpd finds no size (returns 0), the PPD's own text is shown unchanged.
    if (GetHAndWByPpd(lib, choice.choice, &size) == 0)
        return choice.text;
    return StockDisplayName(choice.text, size.width, size.length, metric, true);
}

} // namespace

std::vector<ChoiceItem> ListItems(CupsLibrary* lib, const ppd_option_t* option, OptionId id,
                                  int metric, int sysMetric)
{
    std::vector<ChoiceItem> items;
    // A null option gives an empty list.
    for (int i = 0; option != nullptr && i < option->num_choices; ++i) {
        const ppd_choice_t& choice = option->choices[i];
        if (id == OPT_PageSize) {
            if (std::strcmp(choice.choice, "Custom") != 0)
                items.push_back({choice.choice, StockItemText(lib, choice, metric)});
        } else if (id == OPT_PrintSpeed) {
            items.push_back({choice.choice, PrintSpeedText(choice.choice, metric, sysMetric)});
        } else {
            items.push_back({choice.choice, choice.text});
        }
    }
    return items;
}

int ShownOrientation(int stored)
{
    // 0, 5 or any other stored value outside 2 to 4 shows as 1.
    return stored >= 2 && stored <= 4 ? stored : 1;
}

SettingKind KindOf(const OptionWidget& widget)
{
    switch (widget.kind) {
    case KIND_CHECK:
        return SettingKind::Flag;
    case KIND_RADIO:
        return SettingKind::Orientation;
    case KIND_ENTRY:
        return SettingKind::Length;
    case KIND_SPIN:
        return SettingKind::Interval;
    case KIND_SCALE:
        return SettingKind::Darkness;
    case KIND_TEXTVIEW:
        return SettingKind::Command;
    default:
        break;
    }
    // Lists and other kinds without a case become FunctionCharacter when their value form says so,
    // else Choice.
    return FormOf(widget) == ValueForm::FunctionChar ? SettingKind::FunctionCharacter
                                                     : SettingKind::Choice;
}

void BeginReadBack()
{
    // A list without a selection must not save another printer's choice.
    ClearDefChoices();
}

void ReadBackSetting(DEVMODE& dm, const OptionWidget& widget, const SettingReading& reading)
{
    const std::string& value = reading.value;
    switch (KindOf(widget)) {
    case SettingKind::Choice:
        ReadChoice(dm, widget, reading);
        return;
    case SettingKind::Flag:
        // Any text other than exactly "True" counts as false.
        if (uint16_t* field = U16Field(dm, widget.id))
            *field = value == "True" ? 1 : 0;
        OnSetDefChoiceID(widget.id, value == "True" ? "True" : "False");
        return;
    case SettingKind::Orientation:
        // The number is stored as read, without clamping and without a field bit.
        dm.dmOrientation = static_cast<uint16_t>(ReadInteger(value.c_str()));
        return;
    case SettingKind::Length:
        ReadLength(dm, widget, reading);
        return;
    case SettingKind::Interval:
        dm.dmCutInterval = IntervalFromValue(ReadNumber(value.c_str()));
        break;
    case SettingKind::Darkness:
        dm.dmDarkness = static_cast<uint16_t>(ReadInteger(value.c_str()));
        OnSetDefChoiceID(widget.id, value.c_str());
        break;
    case SettingKind::FunctionCharacter:
        // Only the first character is kept. When FunctionCharacterPosition gives 0, the character
        // stays in `dm` but its bit is not set.
        dm.dmFunctionCharacter = value.empty() ? FUNCTION_CHARACTER_NONE : value[0];
        if (FunctionCharacterPosition(dm.dmFunctionCharacter) == 0)
            return;
        break;
    case SettingKind::Command:
        return;
    }
    // Only Interval, Darkness and a listed function character reach this line.
    AddBit(dm, widget.id);
}

void FinishReadBack(DEVMODE& dm)
{
    // A command is flagged only when its length field exists and is nonzero.
    for (const UserCommand& command : g_userCommands) {
        const uint16_t* length = U16Field(dm, command.length);
        if (length != nullptr && *length != 0)
            AddBit(dm, command.command);
    }
}
