/*
 * Reproduces the settings window's load, edit and read-back on a PrinterForm, with no window.
 * LoadPrinterForm opens the printer's PPD in the back end, fills form.dm and works out each
 * setting's shown text in widget order. SetSetting checks text a user gives against that setting's
 * kind, then stores it in form.values and form.units and marks it in form.changed. ReadBackForm
 * hands every value to the window's read-back routines and returns the device mode. The three
 * vectors are parallel and indexed by setting index, and every call relies on g_cupsPpdData
 * staying open from the load until the read-back.
 */
#include "settingsedit.h"

#include "cmdedit.h"
#include "ctltext.h"
#include "defaultsave.h"
#include "fieldcheck.h"
#include "numtext.h"
#include "pagelogic.h"
#include "ppdquery.h"
#include "utf8text.h"

#include <strings.h>

#include <cmath>
#include <cstring>

namespace {

// Stored names that are misspelled, and the spelling a user may type.
struct NameAlias {
    const char* stored;
    const char* spelled;
};
// SettingName shows `spelled` in place of `stored`. FindSetting finds a setting by either
// spelling, because it compares both SettingName and the stored option name.
const NameAlias kNameAliases[] = {{"AdjustHoriaontal", "AdjustHorizontal"}};

// There is no bounds check, so index must lie in 0..SETTING_COUNT-1.
const OptionWidget& WidgetOf(int index)
{
    return g_optionWidgets[index];
}

bool SameName(std::string_view a, const char* b)
{
    // The lengths are compared first, so strncasecmp covers the whole of both strings and `a`
    // needs no terminating NUL. For example, "pagesize" matches "PageSize" but "Page" does not.
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The length field rule of a Length or Interval setting.
const FieldRule* RuleOf(int index)
{
    // Returns the first rule for the widget's id. A null result makes LengthLimits report no
    // limits.
    for (const FieldRule& rule : g_fieldRules) {
        if (rule.option == WidgetOf(index).id)
            return &rule;
    }
    return nullptr;
}

int CommandRowOf(OptionId id)
{
    // -1 for an id that is not a command row; RowCommand turns that into no command.
    for (int row = 0; row < COMMAND_ROW_COUNT; ++row) {
        if (g_commandRows[row].command == id)
            return row;
    }
    return -1;
}

ppd_option_t* PpdOption(OptionId id)
{
    // Starts as null, so a lookup that leaves it untouched returns null.
    ppd_option_t* option = nullptr;
    GetOptionChoicesByID(id, &option, g_cupsPpdData.cups);
    return option;
}

std::vector<std::string> Keywords(const std::vector<ChoiceItem>& items)
{
    std::vector<std::string> keywords;
    for (const ChoiceItem& item : items)
        keywords.push_back(item.keyword);
    return keywords;
}

int PositionOf(const std::vector<ChoiceItem>& items, const std::string& keyword)
{
    // Linear search that returns the first match, or -1 when the keyword is absent.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].keyword == keyword)
            return static_cast<int>(i);
    }
    return -1;
}

std::string KeywordAt(const std::vector<ChoiceItem>& items, int position)
{
    // A position out of range, including -1 from PositionOf, gives "", which means no item is
    // selected.
    if (position < 0 || static_cast<size_t>(position) >= items.size())
        return std::string();
    return items[static_cast<size_t>(position)].keyword;
}

// The keyword a list shows for the loaded value, "" when no item is selected.
std::string ShownChoice(const PrinterForm& form, int index)
{
    const OptionWidget& widget = WidgetOf(index);
    const std::vector<ChoiceItem> items = SettingChoices(form, index);
    const double value = DevmodeWidgetValue(form.dm, widget.id);
    // The stored value is normally a list position. Print speed instead stores a speed, which
    // PrintSpeedPosition maps onto a position. For example, a stored 2 on an ordinary list shows
    // the third keyword.
    if (FormOf(widget) == ValueForm::PrintSpeed)
        return KeywordAt(items, PrintSpeedPosition(Keywords(items), static_cast<int>(value)));
    return KeywordAt(items, static_cast<int>(value));
}

std::string ShownFlag(const PrinterForm& form, int index)
{
    // Any non-zero stored value reads as True.
    return DevmodeWidgetValue(form.dm, WidgetOf(index).id) != 0.0 ? "True" : "False";
}

// The scale stops between choices; the window saves the nearest one.
std::string ShownDarkness(const PrinterForm& form, int index)
{
    const std::vector<std::string> keywords = Keywords(SettingChoices(form, index));
    const int nearest = NearestChoicePosition(form.dm.dmDarkness, keywords);
    // When no keyword is nearest (a negative position), the raw darkness number is shown instead.
    return nearest >= 0 ? keywords[static_cast<size_t>(nearest)]
                        : std::to_string(form.dm.dmDarkness);
}

std::string InitialValue(const PrinterForm& form, int index)
{
    const OptionWidget& widget = WidgetOf(index);
    // A kind not listed here falls through and shows "".
    switch (KindOf(widget)) {
    case SettingKind::Choice:
        return ShownChoice(form, index);
    case SettingKind::Flag:
        return ShownFlag(form, index);
    case SettingKind::Orientation:
        // Shown as a number, to match the "1".."4" keywords of SettingChoices.
        return std::to_string(ShownOrientation(form.dm.dmOrientation));
    case SettingKind::Length:
        // Lengths are stored in points and shown in the display unit dmMetric.
        return PointsToLengthText(static_cast<float>(DevmodeWidgetValue(form.dm, widget.id)),
                                  form.dm.dmMetric);
    case SettingKind::Interval:
        return std::to_string(IntervalFromValue(form.dm.dmCutInterval));
    case SettingKind::Darkness:
        return ShownDarkness(form, index);
    case SettingKind::FunctionCharacter:
        // An unknown stored character maps to position 0, and FunctionCharacterAt(0) gives
        // FUNCTION_CHARACTER_NONE.
        return std::string(
            1, FunctionCharacterAt(FunctionCharacterPosition(form.dm.dmFunctionCharacter)));
    case SettingKind::Command:
        return ShownCommandText(form.dm, CommandRowOf(widget.id));
    }
    return std::string();
}

int SettingIndexOf(OptionId id)
{
    // -1 when absent. ContextOf and FollowPaperType index values with the result directly, so
    // PageSize, PaperType and MarkOffset have to be in the widget table.
    for (int i = 0; i < SETTING_COUNT; ++i) {
        if (WidgetOf(i).id == id)
            return i;
    }
    return -1;
}

// What the window's range checks depend on: the selected stock's size and
// the paper type's position.
FieldContext ContextOf(const PrinterForm& form)
{
    FieldContext context;
    const int stock = SettingIndexOf(OPT_PageSize);
    // Uses the stock's current text, so once a user picks another stock, later range checks follow
    // its size. When the size cannot be looked up, the context keeps its default sizes.
    if (const ppd_size_t* size = GetPaperSize(g_cupsPpdData.cups, form.values[stock].c_str())) {
        context.stockWidthPoints = size->width;
        context.stockLengthPoints = size->length;
    }
    const int type = SettingIndexOf(OPT_PaperType);
    // The position is -1 when the value is not in the paper type list.
    context.paperTypePosition = PositionOf(SettingChoices(form, type), form.values[type]);
    return context;
}

std::string Refusal(int index, const std::string& value, const PrinterForm& form)
{
    return std::string(SettingName(index)) + ": \"" + EchoedText(value) +
           "\" is not allowed; allowed: " + ShownText(AllowedText(form, index));
}

// A number as a user writes it: digits with at most one point, an optional
// sign; nothing else (no exponent, no "nan").
bool IsPlainNumber(std::string_view text)
{
    // A sign is accepted only as the first character. A digit is required, so "", "-" and "."
    // fail, and a second point fails, as in "1.2.3".
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// "0.10in", "2.54 mm", "0.10" (the display unit). False for a wrong unit.
bool SplitLength(std::string_view text, int displayUnit, std::string* number, int* unit)
{
    size_t end = text.size();
    // Trailing letters form the unit. For "2.54 mm", end stops at 5, giving the suffix "mm" and
    // the digits "2.54 ", whose trailing blank is trimmed below. Leading blanks are not trimmed,
    // so IsPlainNumber rejects them.
    while (end > 0 && ((text[end - 1] >= 'a' && text[end - 1] <= 'z') ||
                       (text[end - 1] >= 'A' && text[end - 1] <= 'Z')))
        --end;
    const std::string_view suffix = text.substr(end);
    *unit = displayUnit;
    if (!suffix.empty()) {
        // The unit is matched without regard to case against the two unit names. With no suffix,
        // the display unit is used.
        if (SameName(suffix, UnitName(0)))
            *unit = 0;
        else if (SameName(suffix, UnitName(1)))
            *unit = 1;
        else
            return false;
    }
    std::string_view digits = text.substr(0, end);
    while (!digits.empty() && digits.back() == ' ')
        digits.remove_suffix(1);
    *number = std::string(digits);
    return IsPlainNumber(digits);
}

bool SetLength(PrinterForm& form, int index, std::string_view value)
{
    std::string number;
    int unit = 0;
    // The number text is written even when it is not plain, so callers must check the return
    // value.
    if (!SplitLength(value, form.dm.dmMetric, &number, &unit))
        return false;
    float lower = 0.0f;
    float upper = 0.0f;
    // The range is checked in the unit the user typed, and only when LengthLimits finds a rule.
    // Without one, any plain number is taken.
    if (LengthLimits(form, index, &lower, &upper) &&
        !CheckValidText(number, lower, upper, unit).inside)
        return false;
    // The text is stored as typed together with its own unit; it is not converted to the display
    // unit.
    form.values[index] = number;
    form.units[index] = unit;
    return true;
}

bool SetInterval(PrinterForm& form, int index, std::string_view value)
{
    // Digits only, with no sign or point, and at most 5 characters; the value must then lie in
    // INTERVAL_MIN..INTERVAL_MAX.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos ||
        value.size() > 5)
        return false;
    const double number = ReadFieldNumber(value);
    if (number < INTERVAL_MIN || number > INTERVAL_MAX)
        return false;
    form.values[index] = std::to_string(IntervalFromValue(number));
    return true;
}

// A choice by its keyword (exactly, then without regard to case) or by the
// text the list shows.
bool SetChoice(PrinterForm& form, int index, std::string_view value)
{
    const std::vector<ChoiceItem> items = SettingChoices(form, index);
    // The exact pass comes first, so a keyword that differs from another only in case still picks
    // itself. The case-insensitive pass that follows takes the first match in list order.
    for (const ChoiceItem& item : items) {
        if (item.keyword == value) {
            form.values[index] = item.keyword;
            return true;
        }
    }
    for (const ChoiceItem& item : items) {
        // A match on the shown text still stores the keyword.
        if (SameName(value, item.keyword.c_str()) || SameName(value, item.text.c_str())) {
            form.values[index] = item.keyword;
            return true;
        }
    }
    return false;
}

bool SetCommand(PrinterForm& form, int index, std::string_view value)
{
    // The editor holds UTF-8 text of at most CMD_TEXT_MAX bytes.
    if (value.size() > CMD_TEXT_MAX || Utf8Valid(value) != value)
        return false;
    form.values[index] = std::string(value);
    return true;
}

// Picking another paper type in the window brings a negative mark offset to
// 0.00 when the new type has no room before the label.
void FollowPaperType(PrinterForm& form)
{
    const int type = SettingIndexOf(OPT_PaperType);
    const int offset = SettingIndexOf(OPT_MarkOffset);
    const int position = PositionOf(SettingChoices(form, type), form.values[type]);
    // position may be -1 when the paper type is not in the list.
    if (PaperTypeMarkRow(position).clampNegativeOffset &&
        ReadFieldNumber(form.values[offset]) < 0.0) {
        // The unit is reset to the display unit as well, so "0.00" is not read in the unit of an
        // earlier typed length.
        form.values[offset] = FormatFixed(0.0, 2);
        form.units[offset] = form.dm.dmMetric;
    }
}

// The form's value as the window's widget would hand it to the read-back.
SettingReading ReadingOf(const PrinterForm& form, int index)
{
    SettingReading reading;
    reading.value = form.values[index];
    reading.unit = form.units[index];
    // Only Choice settings get a position; other kinds keep the reading's default position.
    if (KindOf(WidgetOf(index)) == SettingKind::Choice)
        reading.position = PositionOf(SettingChoices(form, index), reading.value);
    return reading;
}

// The editor writes the record only when its text is edited.
void ReadCommand(PrinterForm& form, int index)
{
    const OptionId id = WidgetOf(index).id;
    // An untouched command is left as the load stored it in dm. An edited one first calls
    // KeepStoredCommandLines(id, false) and then has its text stored.
    if (form.changed[index]) {
        KeepStoredCommandLines(id, false);
        StoreCommandText(form.dm, CommandRowOf(id), form.values[index]);
    }
}

std::string JoinChoices(const std::vector<ChoiceItem>& items)
{
    std::string text;
    for (const ChoiceItem& item : items) {
        if (!text.empty())
            text += ", ";
        text += item.keyword;
        // Shown text is added only when it differs from the keyword. For example, keyword "True"
        // with text "Yes" gives "True (Yes)".
        if (!item.text.empty() && item.text != item.keyword)
            text += " (" + item.text + ")";
    }
    // An empty list means the open PPD has no such option.
    return text.empty() ? "none (the printer's PPD lacks this option)" : text;
}

} // namespace

int FindSetting(std::string_view name)
{
    // The first index matching either name wins. The listed name covers the corrected spelling,
    // and option->name covers the stored one.
    for (int i = 0; i < SETTING_COUNT; ++i) {
        const OptionType* option = FindOption(WidgetOf(i).id);
        if (SameName(name, SettingName(i)) || (option != nullptr && SameName(name, option->name)))
            return i;
    }
    return -1;
}

const char* SettingName(int index)
{
    const OptionType* option = FindOption(WidgetOf(index).id);
    // A widget whose id has no option gets the name "".
    if (option == nullptr)
        return "";
    for (const NameAlias& alias : kNameAliases) {
        if (std::strcmp(option->name, alias.stored) == 0)
            return alias.spelled;
    }
    return option->name;
}

bool LoadPrinterForm(CupsLibrary* lib, const std::string& printer, PrinterForm* form)
{
    InitializeCupsValue(lib);
    // The PPD is opened into g_cupsPpdData before the check. On false, the form has not been
    // touched.
    PpdFileModify(printer.c_str(), lib);
    if (CheckIsMyPrinterFromPPD(g_cupsPpdData.ppd) == 0)
        return false;
    form->printer = printer;
    // Zeroed so that fields the load does not set read as 0.
    std::memset(&form->dm, 0, sizeof form->dm);
    PrinterSelectedChangedFromOpenPpd(printer.c_str(), &form->dm, lib);
    SetAsideUnreadableCommands(lib, g_cupsPpdData.ppd, &form->dm);
    form->values.assign(SETTING_COUNT, std::string());
    // Every length text starts in the display unit, and no setting is marked as given.
    form->units.assign(SETTING_COUNT, form->dm.dmMetric);
    form->changed.assign(SETTING_COUNT, false);
    // As the window loads: the stock comes first, so the lengths after it
    // are held to the loaded stock's size.
    for (int i = 0; i < SETTING_COUNT; ++i) {
        // Each stored value is brought into range and then shown, in index order. ContextOf is
        // recomputed on each pass, so after the stock's value is filled, every later length is
        // held to that stock's size. Settings before the stock see an empty stock name.
        KeepStoredValueInRange(&form->dm, WidgetOf(i).id, ContextOf(*form));
        form->values[i] = InitialValue(*form, i);
    }
    return true;
}

std::vector<ChoiceItem> SettingChoices(const PrinterForm& form, int index)
{
    const OptionWidget& widget = WidgetOf(index);
    switch (KindOf(widget)) {
    case SettingKind::Orientation:
        return {{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}};
    case SettingKind::FunctionCharacter: {
        std::vector<ChoiceItem> items;
        for (int i = 0; i < FUNCTION_CHARACTER_COUNT; ++i)
            items.push_back({std::string(1, g_functionCharacters[i]), i == 0 ? "None" : ""});
        return items;
    }
    case SettingKind::Choice:
    case SettingKind::Flag:
    case SettingKind::Darkness:
        // Length, Interval and Command reach the default and get an empty list.
        return ListItems(g_cupsPpdData.cups, PpdOption(widget.id), widget.id, form.dm.dmMetric, 0);
    default:
        break;
    }
    return {};
}

bool SetSetting(PrinterForm& form, int index, std::string_view value, std::string* message)
{
    bool ok = false;
    switch (KindOf(WidgetOf(index))) {
    case SettingKind::Length:
        ok = SetLength(form, index, value);
        break;
    case SettingKind::Interval:
        ok = SetInterval(form, index, value);
        break;
    case SettingKind::Command:
        ok = SetCommand(form, index, value);
        break;
    default:
        // Orientation and FunctionCharacter also go through SetChoice against their fixed lists.
        // An empty value is refused before any lookup.
        ok = !value.empty() && SetChoice(form, index, value);
        break;
    }
    if (!ok) {
        // On refusal, form.values and form.units keep their earlier values; each setter returns
        // false before writing.
        if (message != nullptr)
            *message = Refusal(index, std::string(value), form);
        return false;
    }
    // Marked even when the value equals the old one. ReadCommand writes a command only when it is
    // marked.
    form.changed[index] = true;
    if (WidgetOf(index).id == OPT_PaperType)
        FollowPaperType(form);
    return true;
}

std::string ShownValue(const PrinterForm& form, int index)
{
    const std::string& value = form.values[index];
    switch (KindOf(WidgetOf(index))) {
    case SettingKind::Length:
        // Reformatted with two decimals followed by the name of the text's own unit.
        return FormatFixed(ReadFieldNumber(value), 2) + UnitName(form.units[index]);
    case SettingKind::FunctionCharacter:
        // The none character is shown as "None".
        return value == std::string(1, FUNCTION_CHARACTER_NONE) ? "None" : value;
    default:
        break;
    }
    return value;
}

std::string AllowedText(const PrinterForm& form, int index)
{
    const char* unit = UnitName(form.dm.dmMetric);
    float lower = 0.0f;
    float upper = 0.0f;
    switch (KindOf(WidgetOf(index))) {
    case SettingKind::Length:
        if (!LengthLimits(form, index, &lower, &upper))
            return "a length";
        // The limits are in inches, so multiplying by 72 gives points for PointsToLengthText. The
        // text then names the other unit a user may type.
        return PointsToLengthText(lower * 72.0f, form.dm.dmMetric) + unit + " to " +
               PointsToLengthText(upper * 72.0f, form.dm.dmMetric) + unit + " (or the same in " +
               UnitName(IsMillimetres(form.dm.dmMetric) ? 0 : 1) + ")";
    case SettingKind::Interval:
        return std::to_string(INTERVAL_MIN) + " to " + std::to_string(INTERVAL_MAX);
    case SettingKind::Command:
        return "a command in the notation, at most " + std::to_string(CMD_TEXT_MAX) + " bytes";
    default:
        break;
    }
    return JoinChoices(SettingChoices(form, index));
}

bool LengthLimits(const PrinterForm& form, int index, float* lower, float* upper)
{
    const FieldRule* rule = RuleOf(index);
    FieldLimits limits{};
    // When no rule exists or GetFieldLimits fails, the outputs are left untouched.
    if (rule == nullptr || !GetFieldLimits(rule->field, ContextOf(form), &limits))
        return false;
    *lower = limits.lower;
    *upper = limits.upper;
    return true;
}

DEVMODE ReadBackForm(PrinterForm& form)
{
    // BeginReadBack, every setting in index order, then FinishReadBack. Command settings skip
    // ReadBackSetting and write their text straight into form.dm.
    BeginReadBack();
    for (int i = 0; i < SETTING_COUNT; ++i) {
        if (KindOf(WidgetOf(i)) == SettingKind::Command)
            ReadCommand(form, i);
        else
            ReadBackSetting(form.dm, WidgetOf(i), ReadingOf(form, i));
    }
    FinishReadBack(form.dm);
    // Returned by value, so the caller gets its own device mode; form.dm also keeps the result.
    return form.dm;
}
