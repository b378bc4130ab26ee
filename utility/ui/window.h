// The settings window's program-wide state and the operations the GTK side
// of the utility shares between its files. Each GTK file stays thin: the
// decisions are made by the GTK-free tables and functions in texts.h,
// widgettable.h, pagelogic.h and pictures.h.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"
#include "pagelogic.h"
#include "texts.h"
#include "widgettable.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

constexpr size_t LANG_BUFFER_SIZE = 128;

extern CupsLibrary g_cups;
extern DEVMODE g_devMode;
extern std::string g_prnCurName; // the selected printer, whole
extern std::string g_prgDirect;  // the path the program was started under, whole
extern char g_sysLang[LANG_BUFFER_SIZE];
extern int g_sysMetric;
extern int g_InitValueFlg;
extern GtkWidget** corvanPropertyObj; // WIDGET_FIELD_NUM references
extern ChangeTable g_changeTable;

// Preview state of the Page Setup page.
extern int g_rbOrientionSel;
extern int g_bCkbMirrorImage;
extern int g_bCkbNegative;
extern int g_cmbTypeSel;
extern float g_maxPaperWidth;
extern float g_maxPaperHeight;

inline GtkWidget* Field(int field)
{
    return corvanPropertyObj != nullptr ? corvanPropertyObj[field] : nullptr;
}
inline ChangeItem* Entry(int32_t id)
{
    return get_WidgetChange_status(&g_changeTable, id);
}
inline ChangeItem* Entry(OptionId id)
{
    return Entry(EntryId(id));
}
// The text table of the user's language.
inline const WidgetText* CurrentTextTable()
{
    return ChooseTextTable(g_sysLang);
}

// Start-up and the main window.
int ui_init(int* argc, char*** argv);
int gtk_widget_init();
int ui_start();
void corvan_quit();
// True once the window is leaving (OK, Cancel, closed, or left during a save).
bool Quitting();
// Releases the window and the widget table once the main loop has ended.
void ui_shutdown();
// The save steps of Apply, OK and the save question: the pages read back
// into the device mode and written to the printer's PPD.
SaveOutcome RunSaveSteps();
// The save steps, with a warning box when they did not land; true when saved.
bool SaveAndReport();
// Asks whether to save pending changes and saves on Yes. True when the
// caller may go on (nothing pending, No, or Yes and saved); false for Escape,
// a closed box or a save that did not land: the edits stay.
bool AskToSavePending();

// Printer list and loading.
GtkWidget* create_print_type();
// Asks the scheduler for the driver's printers off the main loop (once it
// has answered, never again) and fills the list when it answers.
void StartPrinterListing();
// True once the scheduler has answered the list request.
bool PrintersListed();
void on_printer_list_changed(GtkTreeSelection* selection, gpointer data);
// Loads printer `name` into the device mode and the pages.
void LoadPrinter(const char* name);

// Built-in picture `id` (pictures.h) for GTK; null when it cannot be had,
// else the caller's reference.
GdkPixbuf* LoadPicture(int id);

// Attaches the selected stock's size (g_maxPaperWidth, g_maxPaperHeight) to
// the offset entries whose checks it bounds, under their rules' keys.
void AttachStockBounds();

// Change tracking.
void set_ChangeItem_by_Status(ChangeItem* item, int loading);
void set_ChangeItem(ChangeItem* item);

// Pages.
void create_setup_page();
void create_stock_page();
void create_option_page();
void create_prnposition_page();
void create_usercmd_page();
void create_support_page();
void init_event_for_widget();
void on_CmbItem_Changed(GtkComboBox* list, gpointer entry);
void change_image_preview();

// Binding between widgets and the device mode.
void set_devmode_by_widgets();
void load_widget_option();
void set_widgets_value_by_devmode();
void remove_combobox_text(GtkComboBox* list);
// The choice keywords of the open PPD's option `id`, in its order.
std::vector<std::string> ChoiceKeywords(OptionId id);
// The keyword attached to a list item (position), or null.
const char* GetItemKeyword(GtkComboBox* list, OptionId id, int position);

// User command list (shows the stored texts).
void initialize_user_command_list(GtkWidget* list);
void add_to_user_command_list(GtkWidget* list, const char* text);
void refresh_textview_text(GtkTreeSelection* selection);
// Connects the number fields' key filters, normalising and range checks.
void init_field_check_events();
// The facts about the window the field checks depend on (fieldcheck.h).
struct FieldContext;
FieldContext CurrentFieldContext();
// Connects the text area's and the Insert button's handlers.
void init_command_editor_events();
// The Insert menu for `functionCharacter`, shown; the caller owns it.
GtkWidget* create_CtrlCharacter_PopupMenu(char functionCharacter);

// Texts.
void refresh_title_by_system_lang();
void refresh_title_by_unit();
void refresh_usercmd_option(GtkComboBox* list, const char* text);
// Gives a caption label at least the width of its text, never less than the
// width it was laid out with; a wrapping label keeps its width.
void FitLabelToText(GtkWidget* label);
// Gives `field` its caption (mnemonic marks dropped) as accessible name, with
// a labelled-by relation to `label` (may be null).
void NameForScreenReaders(GtkWidget* field, GtkWidget* label, const char* caption);
// Writes catalogue row `id` (text from the current table) as a mnemonic label.
void WritePaperTypeLabel(int32_t id);

// Scheduler requests, off the main loop (worker.cpp). RunInBackground runs
// `job` on a thread of its own and then `done` on the main loop; the job
// must own everything it touches. RunAndWait runs `job` the same way and
// keeps the main loop running, with input to the window held back, until it
// has ended; the job may use the caller's data.
void RunInBackground(std::function<void()> job, std::function<void()> done);
void RunAndWait(std::function<void()> job);
// True while a request has not come back.
bool WaitingForScheduler();
// True inside RunAndWait. Input is held back then, but the accessibility
// bridge can still press a button or pick a row: those handlers do nothing.
// It can also change a value or a text: that edit stays pending.
bool HoldingInput();
// True while the job of a RunAndWait has not ended (its caller may still be
// held up by a box opened meanwhile).
bool HeldJobRunning();
// Makes a request to close the main window while input is held run `ask`
// (GTK would drop it).
void OnCloseWhileHolding(std::function<void()> ask);
// True while a save (of the settings or of a stock change) is running:
// between BeginSave and EndSave.
bool SaveRunning();
void BeginSave();
void EndSave();
// A command text edited while a save ran takes over from stored lines that
// were kept only once that save has ended (the save reads the marks).
void FinishCommandEditsMadeWhileSaving();

// Status line and timer.
// A note on the loaded printer's stored settings, shown after its status;
// empty for none.
extern std::string g_statusNote;
int setTimertoRefreshStatus();
gboolean on_RefreshStatus_clicked(GtkWidget* button, gpointer data);
void RefreshStatusLine();
// The status line while the scheduler does not answer.
void ShowSchedulerSilent();
// Notes that the scheduler did not take up the printer's last installed PPD
// (or, with `takenUp`, that it did).
void NoteTakeUp(const std::string& printer, bool takenUp);

// A picture of the main window as it is on screen, for the tests' screenshots.
bool SaveWindowPicture(const char* path);
