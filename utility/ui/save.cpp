// The saving half of the binding: every widget read back into the device
// mode and the default choices, and the save steps that write them into the
// printer's PPD. A save counts only when the attribute table was filled and
// the copy helper replaced the PPD.
// Before window.h: its Field() look-up would hide the field checks' Field type.
#include "fieldcheck.h"

#include "window.h"

#include "cmdedit.h"
#include "defaultsave.h"
#include "messagebox.h"
#include "optionsave.h"
#include "pagelogic.h"
#include "ppdinstall.h"
#include "ppdquery.h"

#include <string>
#include <vector>

namespace {

// The DEVMODE value of the keyword attached to list item `position`, and
// the keyword recorded as the option's default choice.
int get_KeyWord_FromCmbItem(GtkComboBox* list, OptionId id, int position)
{
    const char* keyword = GetItemKeyword(list, id, position);
    if (keyword == nullptr)
        return 0;
    OnSetDefChoiceID(id, keyword);
    if (id == OPT_PageSize) {
        OnSetDefChoiceID(DEFAULT_ID_PAGEREGION, keyword);
        return 0;
    }
    if (id == OPT_PrintSpeed)
        return ReadInteger(keyword);
    return GetItemIndexByValue(id, keyword);
}

void AddBit(OptionId id)
{
    g_devMode.dmFields |= GetOptionFieldBit(id);
}

uint16_t* U16Field(OptionId id)
{
    const OptionType* option = FindOption(id);
    return option != nullptr ? OptionU16(&g_devMode, *option) : nullptr;
}

void ReadList(const OptionWidget& widget, GtkComboBox* list)
{
    const int position = gtk_combo_box_get_active(list);
    if (FormOf(widget) == ValueForm::FunctionChar) {
        g_devMode.dmFunctionCharacter = FunctionCharacterAt(position);
        if (position > 0)
            AddBit(widget.id);
        return;
    }
    if (widget.id == OPT_PageSize) {
        g_devMode.dmPaperSize = position >= 0 ? static_cast<uint16_t>(position) : 0xFFFF;
        if (position >= 0)
            get_KeyWord_FromCmbItem(list, widget.id, position);
        return;
    }
    if (position < 0)
        return;
    const int value = get_KeyWord_FromCmbItem(list, widget.id, position);
    if (uint16_t* field = U16Field(widget.id)) {
        *field = static_cast<uint16_t>(value);
        AddBit(widget.id);
    }
}

// The scale may stop between the PPD's choices: the nearest choice is saved.
void ReadDarkness(const OptionWidget& widget, GtkRange* scale)
{
    const double value = gtk_range_get_value(scale);
    const std::vector<std::string> keywords = ChoiceKeywords(widget.id);
    const int nearest = NearestChoicePosition(value, keywords);
    if (nearest >= 0) {
        g_devMode.dmDarkness = static_cast<uint16_t>(ReadInteger(keywords[nearest].c_str()));
        OnSetDefChoiceID(widget.id, keywords[nearest].c_str());
    } else {
        g_devMode.dmDarkness = static_cast<uint16_t>(value);
        OnSetDefChoiceID(widget.id, std::to_string(g_devMode.dmDarkness).c_str());
    }
    AddBit(widget.id);
}

void ReadWidget(const OptionWidget& widget, GtkWidget* w)
{
    switch (widget.kind) {
    case KIND_LIST:
        ReadList(widget, GTK_COMBO_BOX(w));
        break;
    case KIND_ENTRY: {
        const OptionType* option = FindOption(widget.id);
        float* points = option != nullptr ? OptionFloat(&g_devMode, *option) : nullptr;
        if (points == nullptr)
            break;
        *points = ReadBackLength(gtk_entry_get_text(GTK_ENTRY(w)), g_devMode.dmMetric, *points);
        AddBit(widget.id);
        break;
    }
    case KIND_SPIN: {
        // The typed text counts only once the spin button has taken it.
        GtkSpinButton* spin = GTK_SPIN_BUTTON(w);
        gtk_spin_button_update(spin);
        g_devMode.dmCutInterval = IntervalFromValue(gtk_spin_button_get_value(spin));
        AddBit(widget.id);
        break;
    }
    case KIND_SCALE:
        ReadDarkness(widget, GTK_RANGE(w));
        break;
    case KIND_CHECK: {
        const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) != FALSE;
        if (uint16_t* field = U16Field(widget.id))
            *field = on ? 1 : 0;
        OnSetDefChoiceID(widget.id, on ? "True" : "False");
        break;
    }
    case KIND_RADIO:
        g_devMode.dmOrientation = static_cast<uint16_t>(g_rbOrientionSel);
        break;
    case KIND_TEXTVIEW:
    default:
        // The editor keeps the command texts in the record as they are typed.
        break;
    }
}

} // namespace

void set_devmode_by_widgets()
{
    // A list without a selection must not save another printer's choice.
    ClearDefChoices();
    for (const OptionWidget& widget : g_optionWidgets) {
        GtkWidget* w = Field(widget.field);
        if (w != nullptr)
            ReadWidget(widget, w);
    }
    for (const UserCommand& command : g_userCommands) {
        const uint16_t* length = U16Field(command.length);
        if (length != nullptr && *length != 0)
            AddBit(command.command);
    }
}

SaveOutcome RunSaveSteps()
{
    set_devmode_by_widgets();
    // The conversion and the write-back ask the scheduler: off the main loop.
    SaveOutcome outcome = SaveOutcome::NotConverted;
    const std::string printer = g_prnCurName;
    RunAndWait([&outcome, &printer] {
        // Without a filled attribute table the write-back would drop every
        // stored attribute line.
        if (SavePriterOption(&g_cups, &g_devMode, printer.c_str()) == 0) {
            if (g_cups.cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
                outcome = SaveOutcome::Unreachable;
            return;
        }
        const int count = OnCreateTmpFileForPppFile(&g_cups, printer.c_str(), g_prgDirect.c_str());
        if (count > 0)
            outcome = SaveOutcome::Saved;
        else if (LastCopyHelperRefusedStale())
            outcome = SaveOutcome::ChangedElsewhere;
        else
            outcome = SaveOutcome::NotInstalled;
    });
    if (outcome == SaveOutcome::Saved)
        NoteTakeUp(printer, LastInstallTakenUp());
    return outcome;
}

bool SaveAndReport()
{
    const SaveOutcome outcome = RunSaveSteps();
    if (outcome == SaveOutcome::Saved)
        return true;
    show_message_dlg(Field(F_MainWindow), MESSAGE_WARNING,
                     SaveFailureText(outcome, g_prnCurName, LastCopyHelperError()).c_str());
    return false;
}
