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
#include "settingread.h"

#include <string>
#include <vector>

namespace {

// What a list shows as a setting's value: the keyword of its item, or the
// function character of its place in the fixed list.
SettingReading ReadList(const OptionWidget& widget, GtkComboBox* list)
{
    SettingReading reading;
    reading.position = gtk_combo_box_get_active(list);
    if (FormOf(widget) == ValueForm::FunctionChar) {
        reading.value = FunctionCharacterItemText(reading.position);
        return reading;
    }
    if (const char* keyword = GetItemKeyword(list, widget.id, reading.position))
        reading.value = keyword;
    return reading;
}

// The scale may stop between the PPD's choices: the nearest choice is saved.
std::string DarknessKeyword(const OptionWidget& widget, GtkRange* scale)
{
    const double value = gtk_range_get_value(scale);
    const std::vector<std::string> keywords = ChoiceKeywords(widget.id);
    const int nearest = NearestChoicePosition(value, keywords);
    if (nearest >= 0)
        return keywords[nearest];
    return std::to_string(static_cast<uint16_t>(value));
}

SettingReading ReadWidget(const OptionWidget& widget, GtkWidget* w)
{
    SettingReading reading;
    switch (widget.kind) {
    case KIND_LIST:
        return ReadList(widget, GTK_COMBO_BOX(w));
    case KIND_ENTRY:
        reading.value = gtk_entry_get_text(GTK_ENTRY(w));
        reading.unit = g_devMode.dmMetric;
        break;
    case KIND_SPIN:
        // The typed text counts only once the spin button has taken it.
        gtk_spin_button_update(GTK_SPIN_BUTTON(w));
        reading.value = std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)));
        break;
    case KIND_SCALE:
        reading.value = DarknessKeyword(widget, GTK_RANGE(w));
        break;
    case KIND_CHECK:
        reading.value = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "True" : "False";
        break;
    case KIND_RADIO:
        reading.value = std::to_string(g_rbOrientionSel);
        break;
    default:
        // The editor keeps the command texts in the record as they are typed.
        break;
    }
    return reading;
}

} // namespace

void set_devmode_by_widgets()
{
    BeginReadBack();
    for (const OptionWidget& widget : g_optionWidgets) {
        if (GtkWidget* w = Field(widget.field))
            ReadBackSetting(g_devMode, widget, ReadWidget(widget, w));
    }
    FinishReadBack(g_devMode);
}

namespace {

int g_saving = 0;

} // namespace

bool SaveRunning()
{
    return g_saving > 0;
}

void BeginSave()
{
    ++g_saving;
}

void EndSave()
{
    --g_saving;
    FinishCommandEditsMadeWhileSaving();
}

SaveOutcome RunSaveSteps()
{
    set_devmode_by_widgets();
    // The save works on what the pages hold now, in a record of its own:
    // whatever is edited while it runs (the accessibility bridge reaches the
    // widgets through the input hold) goes to the window's record and marks
    // its change afresh, so it stays pending and is never read half-written.
    const DEVMODE record = g_devMode;
    const ChangeTable saving = g_changeTable;
    ClearChanges(&g_changeTable);
    // The conversion and the write-back ask the scheduler: off the main loop.
    SaveOutcome outcome = SaveOutcome::NotConverted;
    const std::string printer = g_prnCurName;
    BeginSave();
    RunAndWait([&outcome, &printer, &record] {
        DEVMODE dm = record;
        // Without a filled attribute table the write-back would drop every
        // stored attribute line.
        if (SavePriterOption(&g_cups, &dm, printer.c_str()) == 0) {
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
    EndSave();
    if (outcome == SaveOutcome::Saved) {
        NoteTakeUp(printer, LastInstallTakenUp());
    } else {
        // What did not land is still to be saved, beside what came meanwhile.
        for (int i = 0; i < widget_changed_num; ++i)
            g_changeTable.items[i].changed |= saving.items[i].changed;
    }
    if (Field(F_ApplyButton) != nullptr)
        gtk_widget_set_sensitive(Field(F_ApplyButton), AnyChangePending(&g_changeTable));
    return outcome;
}

bool SaveAndReport()
{
    const SaveOutcome outcome = RunSaveSteps();
    // Leaving while the save ran: nobody is there to read a warning.
    if (outcome == SaveOutcome::Saved || Quitting())
        return outcome == SaveOutcome::Saved;
    show_message_dlg(Field(F_MainWindow), MESSAGE_WARNING,
                     SaveFailureText(outcome, g_prnCurName, LastCopyHelperError()).c_str());
    return false;
}
