/*
 * Runs the dialog that creates, edits or deletes a custom stock size in the printer's PPD, and
 * reloads the settings pages afterwards. A New, Edit or Delete press fills a StockInfo record from
 * the stock list; for New and Edit it then opens the modal dialog inside a nested main loop. That
 * loop ends when the dialog is destroyed, with the result left at 1 for OK, 2 for Cancel or 3 for
 * any other close. Field handlers keep g_stockValues, the arrow flags and the preview surface in
 * step, and OK turns those values into g_tStockInfo, which is copied back into the record. The
 * change itself runs off the main loop between BeginSave and EndSave, and a success reloads the
 * PPD and reselects the stock list.
 */
#include "stockdialog.h"

#include "fieldcheck.h"
#include "messagebox.h"
#include "numtext.h"
#include "ppdinstall.h"
#include "stockedit.h"
#include "stocktexts.h"
#include "utf8text.h"
#include "window.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Limits of the current PPD, set by SetStockLimitsFromPpd; the dialog checks and draws its sizes
// against them.
StockLimits g_stockLimits;
// The sizes the dialog holds, in the dialog's unit; the size fields show them with two decimals.
StockValues g_stockValues;
// What OK took from the dialog, in points, kept until get_StockInfo copies it into the caller's
// record.
StockInfo g_tStockInfo;
// Each flag is 1 while its size field has the focus, so the preview draws that field's arrow;
// focus-out sets it back to 0.
int32_t drawWArrowFlg = 0;
int32_t drawLArrowFlg = 0;
int32_t drawRArrowFlg = 0;
int32_t drawHArrowFlg = 0;
// One change item per editable field of the dialog, rebuilt each time the dialog is built; each
// item carries the OK button, which starts insensitive.
ChangeItem editstock_ChangeStatus_list[editStock_changed_num];
// Widgets of the open dialog; reset to empty when it is built and again when it is destroyed.
StockDialogWidgets g_stockDialog;
// The last rendered preview, painted by the expose handler; while it is empty nothing is painted.
CairoSurfacePtr papersizePixmapPreview;

namespace {

// The field rules' enumeration; the window's Field() look-up hides its name.
using FieldId = enum Field;

// One size field: its widget slot, its rule, its check, its arrow flag.
struct SizeField {
    // Member pointer to this field's entry slot in g_stockDialog.
    GtkWidget* StockDialogWidgets::*widget;
    FieldId field;
    StockField check;
    int32_t* arrow;
    // Bit of CheckStockField's result that says this value was changed and its field must be
    // rewritten.
    unsigned valueBit;
    // Member pointer to this field's value in g_stockValues.
    float StockValues::*value;
};

// Width pairs with the W arrow and length with the H arrow; the liner fields pair with L and R.
const SizeField kSizeFields[] = {
    {&StockDialogWidgets::width, Field::StockWidth, StockField::Width, &drawWArrowFlg,
     STOCK_VALUE_WIDTH, &StockValues::width},
    {&StockDialogWidgets::length, Field::StockLength, StockField::Length, &drawHArrowFlg,
     STOCK_VALUE_LENGTH, &StockValues::length},
    {&StockDialogWidgets::linerLeft, Field::LinerLeft, StockField::LinerLeft, &drawLArrowFlg,
     STOCK_VALUE_LINER_LEFT, &StockValues::linerLeft},
    {&StockDialogWidgets::linerRight, Field::LinerRight, StockField::LinerRight, &drawRArrowFlg,
     STOCK_VALUE_LINER_RIGHT, &StockValues::linerRight},
};

// Where each caption of the text table goes: the row's widget kind.
enum class Caption { Title, Frame, Label, Button };
// One caption of the text table: its text id and how the text is set.
struct CaptionRow {
    int32_t id;
    Caption kind;
    // The entry the label's mnemonic moves to and whose screen-reader name it gives.
    GtkWidget* StockDialogWidgets::*mnemonicTarget; // labels only
};
// Rows follow the captions array of g_stockDialog: a caption's index here is its slot there.
// Titles have no widget and stay empty; 1052, 1054, 1103 and 1105 are unit labels beside a field.
const CaptionRow kCaptions[] = {
    {1001, Caption::Title, nullptr},
    {1002, Caption::Title, nullptr},
    {1004, Caption::Frame, nullptr},
    {1003, Caption::Label, &StockDialogWidgets::name},
    {1050, Caption::Frame, nullptr},
    {1051, Caption::Label, &StockDialogWidgets::width},
    {1052, Caption::Label, nullptr},
    {1053, Caption::Label, &StockDialogWidgets::length},
    {1054, Caption::Label, nullptr},
    {1101, Caption::Frame, nullptr},
    {1102, Caption::Label, &StockDialogWidgets::linerLeft},
    {1103, Caption::Label, nullptr},
    {1104, Caption::Label, &StockDialogWidgets::linerRight},
    {1105, Caption::Label, nullptr},
    {1151, Caption::Frame, nullptr},
    {1201, Caption::Button, nullptr},
    {1202, Caption::Button, nullptr},
};
// Keeps the table and the captions array the same length, so an index found here is a valid slot
// there.
static_assert(sizeof kCaptions / sizeof kCaptions[0] == substock_widget_num);

// Linear search for an id's row; -1 when it is not in the table. Every id passed in this file is
// in kCaptions.
int CaptionIndex(int32_t id)
{
    for (int i = 0; i < substock_widget_num; ++i) {
        if (kCaptions[i].id == id)
            return i;
    }
    return -1;
}

// Marks every change item whose id matches; an id with no item marks nothing.
void MarkStockChange(int32_t id)
{
    for (ChangeItem& item : editstock_ChangeStatus_list) {
        if (item.id == id)
            set_ChangeItem(&item);
    }
}

// Before the dialog exists, or after its destruction has reset g_stockDialog, the device mode's
// unit is used; otherwise the unit stored on the window when it was built.
int DialogUnit()
{
    if (g_stockDialog.window == nullptr)
        return g_devMode.dmMetric;
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(g_stockDialog.window), "unittype"));
}

// Two decimals, the same form that OK compares against to find a field still being typed in.
void SetFieldValue(GtkWidget* entry, float value)
{
    gtk_entry_set_text(GTK_ENTRY(entry), FormatFixed(value, 2).c_str());
}

// The field's rule decides from the key and the current text whether to mark a change and whether
// to swallow the key; a swallowed key never reaches the entry.
gboolean on_KeyPress_StockField(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    const auto field = static_cast<FieldId>(GPOINTER_TO_INT(data));
    const KeyDecision decision =
        DecideFieldKey(field, event->keyval, gtk_entry_get_text(GTK_ENTRY(widget)), {});
    if (decision.mark)
        MarkStockChange(GetFieldRule(field)->changeId);
    return decision.swallow ? TRUE : FALSE;
}

// A pasted text is brought to what the field may hold; the rewrite itself
// comes back here and finds nothing to do.
void on_Changed_StockField(GtkEditable* editable, gpointer data)
{
    // The rule's id travels in the signal's user data as an integer.
    const auto field = static_cast<FieldId>(GPOINTER_TO_INT(data));
    const char* text = gtk_entry_get_text(GTK_ENTRY(editable));
    const std::string normal = NormaliseField(field, text, {});
    if (normal != text) {
        gtk_entry_set_text(GTK_ENTRY(editable), normal.c_str());
        return;
    }
    // Only text already in normal form marks a change, so a rewritten paste is marked once, when
    // its rewrite comes back here.
    MarkStockChange(GetFieldRule(field)->changeId);
}

// Finds the size field a widget belongs to; the name entry and other widgets give nullptr.
const SizeField* SizeFieldOf(GtkWidget* widget)
{
    for (const SizeField& f : kSizeFields) {
        if (g_stockDialog.*f.widget == widget)
            return &f;
    }
    return nullptr;
}

// Runs once from the idle queue: it destroys the dialog, drops the reference CloseStockDialog
// took, and returns FALSE so it is not called again.
gboolean DestroyWidget(gpointer widget)
{
    gtk_widget_destroy(GTK_WIDGET(widget));
    g_object_unref(widget);
    return FALSE;
}

// The dialog goes once the press of OK or Cancel is over: a press made
// through the accessibility interface still uses its button after
// "clicked", which must not find it destroyed.
void CloseStockDialog()
{
    GtkWidget* window = g_stockDialog.window;
    if (window == nullptr)
        return;
    // Hidden at once so the dialog is gone from view while the destruction waits in the idle
    // queue.
    gtk_widget_hide(window);
    g_idle_add(DestroyWidget, g_object_ref(window));
}

// Checks the text just left against the limits; the check may change more than this field's value,
// and every value whose bit comes back set is rewritten in its field.
gboolean on_FocusOut_SizeField(GtkWidget* widget, GdkEventFocus*, gpointer)
{
    const SizeField* field = SizeFieldOf(widget);
    if (field == nullptr)
        return FALSE;
    const unsigned changed = CheckStockField(field->check, gtk_entry_get_text(GTK_ENTRY(widget)),
                                             g_stockValues, g_stockLimits);
    for (const SizeField& f : kSizeFields) {
        if ((changed & f.valueBit) != 0)
            SetFieldValue(g_stockDialog.*f.widget, g_stockValues.*f.value);
    }
    *field->arrow = 0;
    // Redrawing with arrows off also lets the preview's geometry adjust width and length in
    // g_stockValues.
    on_Refresh_PreviewDrawable(g_stockDialog.preview, 0);
    return FALSE;
}

// Turns on this field's arrow and redraws the preview with arrows.
gboolean on_FocusIn_SizeField(GtkWidget* widget, GdkEventFocus*, gpointer)
{
    const SizeField* field = SizeFieldOf(widget);
    if (field == nullptr)
        return FALSE;
    *field->arrow = 1;
    on_Refresh_PreviewDrawable(g_stockDialog.preview, 1);
    return FALSE;
}

// A new allocation changes the area the preview is laid out in, so it is rendered again at the new
// size.
gboolean on_ConfigureEvent_PreviewDrawable(GtkWidget* widget, GdkEventConfigure*, gpointer)
{
    on_Refresh_PreviewDrawable(widget, 0);
    return TRUE;
}

// Only the exposed area is repainted from the stored surface; with no surface or no window the
// event is left to the default handling.
gboolean on_ExposeEvent_PreviewDrawable(GtkWidget* widget, GdkEventExpose* event, gpointer)
{
    if (!papersizePixmapPreview || widget->window == nullptr)
        return FALSE;
    cairo_t* cr = gdk_cairo_create(widget->window);
    gdk_cairo_rectangle(cr, &event->area);
    cairo_clip(cr);
    cairo_set_source_surface(cr, papersizePixmapPreview.get(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return FALSE;
}

// The result pointer is the caller's, passed as the signal's user data.
void on_DlgOkBtn_Clicked(GtkButton*, gpointer data)
{
    // OK pressed by its mnemonic or a screen reader leaves the field being
    // typed in without the focus moving: its text is checked and taken as
    // when it is left.
    for (const SizeField& f : kSizeFields) {
        GtkWidget* entry = g_stockDialog.*f.widget;
        // For example a width of 4 shows as 4.00; a field still reading 4.5 differs and is checked
        // before the save.
        if (FormatFixed(g_stockValues.*f.value, 2) != gtk_entry_get_text(GTK_ENTRY(entry)))
            on_FocusOut_SizeField(entry, nullptr, nullptr);
    }
    *static_cast<int32_t*>(data) = 1;
    // Saved before closing: the save reads the dialog's name field and its unit, which the destroy
    // handler clears.
    on_SaveEidtStock_Info();
    CloseStockDialog();
}

// The result 2 makes on_paperSizeBtn leave without changing anything.
void on_DlgCancelBtn_Clicked(GtkButton*, gpointer data)
{
    *static_cast<int32_t*>(data) = 2;
    CloseStockDialog();
}

// Called on destroy for every way of closing; a result still at 0 means neither OK nor Cancel was
// pressed, so it becomes 3. Quitting the nested loop hands control back to on_paperSizeBtn.
void on_PaperSizeWindow_Close(GtkWidget*, gpointer data)
{
    auto* result = static_cast<int32_t*>(data);
    if (*result == 0)
        *result = 3;
    g_stockDialog = StockDialogWidgets{};
    gtk_main_quit();
}

// Sets the size request and hands the widget back so creation and sizing fit in one expression.
GtkWidget* SizedWidget(GtkWidget* widget, int width, int height)
{
    gtk_widget_set_size_request(widget, width, height);
    return widget;
}

// Stores the label in the caption slot of its id, so its text can be set later by
// on_SetWidgetTitle_SubStock.
GtkWidget* CaptionLabel(int32_t id, int width, int height, float xalign)
{
    GtkWidget* label = SizedWidget(gtk_label_new(""), width, height);
    gtk_misc_set_alignment(GTK_MISC(label), xalign, 0.5f);
    g_stockDialog.captions[CaptionIndex(id)] = label;
    return label;
}

// A size field: at most nine characters, right-aligned like a number.
GtkWidget* SizeEntry()
{
    GtkWidget* entry = SizedWidget(gtk_entry_new(), 100, 28);
    gtk_entry_set_max_length(GTK_ENTRY(entry), 9);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0f);
    return entry;
}

GtkWidget* CaptionFrame(int32_t id, GtkWidget* child, int width, int height)
{
    GtkWidget* frame = SizedWidget(gtk_frame_new(""), width, height);
    g_stockDialog.captions[CaptionIndex(id)] = frame;
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

// Packs without expanding or filling, so each child keeps its requested size.
void Pack(GtkWidget* box, GtkWidget* child, guint padding = 0)
{
    gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, padding);
}

// One row of two sizes: label, field, unit; gap; label, field, unit.
GtkWidget* SizeRow(int32_t firstLabel, GtkWidget* first, int32_t secondLabel, GtkWidget* second,
                   int gap)
{
    // Caption ids follow a pattern: the field's label is id and its unit label is id + 1, as 1051
    // and 1052 for the width.
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    Pack(row, CaptionLabel(firstLabel, 60, 28, 0.0f));
    Pack(row, first);
    Pack(row, CaptionLabel(firstLabel + 1, 25, 28, 0.5f));
    Pack(row, CaptionLabel(secondLabel, 60, 28, 1.0f), gap);
    Pack(row, second);
    Pack(row, CaptionLabel(secondLabel + 1, 25, 28, 0.5f));
    return row;
}

PreviewColour Background(GtkWidget* widget)
{
    // GdkColor channels run 0 to 65535, the preview's 0 to 1: 65535 gives 1.0, 32768 about 0.5.
    const GdkColor& colour = widget->style->bg[GTK_WIDGET_STATE(widget)];
    return {colour.red / 65535.0, colour.green / 65535.0, colour.blue / 65535.0};
}

// While input is held the buttons do nothing.
void StartStockChange(int32_t mode)
{
    if (HoldingInput())
        return;
    StockInfo record = {};
    record.mode = mode;
    on_InitStockInfo_BeforeModify(&record);
    // An edit needs the selected stock's size from the PPD; when it is not found a warning is
    // shown and the dialog is never opened.
    if (mode == STOCK_MODE_EDIT && GetPaperSizeByPpd(&g_cups, &record, g_devMode.dmMetric) <= 0) {
        show_message_dlg(Field(F_MainWindow), MESSAGE_WARNING, kStockNotInPpdText);
        return;
    }
    on_paperSizeBtn(&record);
}

// snprintf cuts the text to fit the buffer and always ends it with a terminator.
void CopyText(char* out, size_t size, const std::string& text)
{
    std::snprintf(out, size, "%s", text.c_str());
}

} // namespace

// New is usable only with a PPD; without one Edit and Delete are turned off too, and with one they
// are left as they are.
void SetStockLimitsFromPpd(ppd_file_t* ppd, int unit)
{
    g_stockLimits = StockLimitsOfPpd(ppd, unit);
    const gboolean usable = ppd != nullptr ? TRUE : FALSE;
    if (Field(F_NewButton) != nullptr)
        gtk_widget_set_sensitive(Field(F_NewButton), usable);
    // The Edit button's presence is taken to mean the Delete button's too.
    if (!usable && Field(F_EditButton) != nullptr) {
        gtk_widget_set_sensitive(Field(F_EditButton), FALSE);
        gtk_widget_set_sensitive(Field(F_DeleteButton), FALSE);
    }
}

void on_NewPaperButton_clicked(GtkButton*, gpointer)
{
    StartStockChange(STOCK_MODE_NEW);
}

void on_EditPaperButton_clicked(GtkButton*, gpointer)
{
    StartStockChange(STOCK_MODE_EDIT);
}

void on_DelPaperButton_clicked(GtkButton*, gpointer)
{
    StartStockChange(STOCK_MODE_DELETE);
}

// The page key is the keyword of the selected list item, empty when nothing is selected; the name
// is taken from the list text only for an edit.
void on_InitStockInfo_BeforeModify(StockInfo* record)
{
    GtkComboBox* list = GTK_COMBO_BOX(Field(F_StockList));
    const int position = gtk_combo_box_get_active(list);
    const char* keyword = position >= 0 ? GetItemKeyword(list, OPT_PageSize, position) : nullptr;
    CopyText(record->PageKey, sizeof record->PageKey, keyword != nullptr ? keyword : "");
    std::string name;
    if (record->mode == STOCK_MODE_EDIT && position >= 0) {
        gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(list));
        name = StockNameFromListText(text != nullptr ? text : "");
        g_free(text);
    }
    CopyText(record->name, sizeof record->name, name);
}

// Always returns 1; whether anything changed shows only in the message or the refreshed pages.
int on_paperSizeBtn(StockInfo* record)
{
    // The pages are shown again from the device mode after the change, so
    // what the user set on them and has not applied yet is read back first.
    set_devmode_by_widgets();
    // A delete needs no input: the record filled from the list goes straight to the change.
    if (record->mode != STOCK_MODE_DELETE) {
        int32_t result = 0;
        GtkWidget* dialog =
            show_Stock_PaperSize_dlg(record, g_devMode.dmMetric, g_sysLang, &result);
        gtk_widget_show_all(dialog);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), TRUE);
        // Blocks in a nested main loop until the dialog's destroy handler quits it.
        gtk_main();
        if (result != 1)
            return 1;
        // Only after OK is the dialog's result copied into the record.
        get_StockInfo(record);
    }
    int changed = 0;
    const int unit = g_devMode.dmMetric;
    const std::string printer = g_prnCurName;
    BeginSave();
    // The printer name is copied before the wait so the worker reads a value that edits during the
    // wait cannot change.
    RunAndWait([&changed, record, unit, &printer] {
        changed = set_Argv_ByStock(record, &g_cups, g_prgDirect.c_str(), printer.c_str(), unit);
    });
    EndSave();
    // When the program is leaving, nothing is reported or refreshed.
    if (Quitting())
        return 1;
    // The pages are shown again from the record: what was edited on them
    // while the change ran goes with it.
    set_devmode_by_widgets();
    if (changed > 0)
        NoteTakeUp(g_prnCurName, LastInstallTakenUp());
    // A failure shows the mode's text with the copy helper's error, when it has one, on a second
    // line.
    if (changed < 1) {
        std::string text = StockChangeFailureText(record->mode);
        if (const std::string& error = LastCopyHelperError(); !error.empty())
            text += "\n" + error;
        show_message_dlg(Field(F_MainWindow), MESSAGE_INFO, text.c_str());
        return 1;
    }
    on_RefreshPaperSize_AfterModify(record);
    return 1;
}

// Builds the dialog without showing it; the caller shows it and runs the loop. The result pointer
// must stay valid until the destroy handler has run.
GtkWidget* show_Stock_PaperSize_dlg(StockInfo* record, int unit, const char* language,
                                    int32_t* result)
{
    g_stockDialog = StockDialogWidgets{};
    GtkWidget* window = gtk_dialog_new();
    g_stockDialog.window = window;
    gtk_widget_set_size_request(window, 780, 450);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (Field(F_MainWindow) != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(Field(F_MainWindow)));
    // The unit is kept on the window for DialogUnit, which the save reads before the window is
    // destroyed.
    g_object_set_data(G_OBJECT(window), "unittype", GINT_TO_POINTER(unit));

    g_stockDialog.name = SizedWidget(gtk_entry_new(), 355, 28);
    // The name field takes at most 32 characters.
    gtk_entry_set_max_length(GTK_ENTRY(g_stockDialog.name), 32);
    g_stockDialog.width = SizeEntry();
    g_stockDialog.length = SizeEntry();
    g_stockDialog.linerLeft = SizeEntry();
    g_stockDialog.linerRight = SizeEntry();

    GtkWidget* left = gtk_vbox_new(FALSE, 0);
    GtkWidget* nameRow = SizedWidget(gtk_hbox_new(FALSE, 0), 450, 60);
    Pack(nameRow, CaptionLabel(1003, 66, 28, 0.0f));
    Pack(nameRow, g_stockDialog.name);
    Pack(left, CaptionFrame(1004, nameRow, 450, 60), 5);
    Pack(left,
         CaptionFrame(1050, SizeRow(1051, g_stockDialog.width, 1053, g_stockDialog.length, 11), 450,
                      60),
         5);
    Pack(left,
         CaptionFrame(1101,
                      SizeRow(1102, g_stockDialog.linerLeft, 1104, g_stockDialog.linerRight, 10),
                      450, 60),
         5);

    GtkWidget* preview = SizedWidget(gtk_drawing_area_new(), 300, 270);
    g_stockDialog.preview = preview;
    gtk_widget_add_events(preview, GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_POINTER_MOTION_HINT_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(preview, "expose_event", G_CALLBACK(on_ExposeEvent_PreviewDrawable), nullptr);
    g_signal_connect(preview, "configure_event", G_CALLBACK(on_ConfigureEvent_PreviewDrawable),
                     nullptr);
    GtkWidget* right = gtk_vbox_new(FALSE, 0);
    Pack(right, CaptionFrame(1151, preview, 300, 270), 5);
    GtkWidget* buttons = gtk_hbox_new(FALSE, 0);
    Pack(buttons, SizedWidget(gtk_label_new(""), 65, 30));
    g_stockDialog.ok = SizedWidget(gtk_button_new_with_mnemonic(""), 100, 30);
    g_stockDialog.cancel = SizedWidget(gtk_button_new_with_mnemonic(""), 100, 30);
    g_stockDialog.captions[CaptionIndex(1201)] = g_stockDialog.ok;
    g_stockDialog.captions[CaptionIndex(1202)] = g_stockDialog.cancel;
    Pack(buttons, g_stockDialog.ok, 5);
    Pack(buttons, g_stockDialog.cancel, 5);
    Pack(right, buttons, 5);

    GtkWidget* columns = gtk_hbox_new(FALSE, 0);
    Pack(columns, left, 5);
    Pack(columns, right, 5);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(window)->vbox), columns, TRUE, TRUE, 0);

    // The opening values, then the handlers, so that opening marks nothing.
    g_stockValues = InitialStockValues(record->mode, g_stockLimits, *record);
    gtk_entry_set_text(GTK_ENTRY(g_stockDialog.name),
                       record->mode == STOCK_MODE_EDIT ? Utf8Shown(record->name).c_str() : "");
    // An edited stock keeps its name: the field is shown filled but cannot be changed; a new stock
    // starts with an empty, editable name.
    gtk_widget_set_sensitive(g_stockDialog.name, record->mode == STOCK_MODE_EDIT ? FALSE : TRUE);
    for (const SizeField& f : kSizeFields)
        SetFieldValue(g_stockDialog.*f.widget, g_stockValues.*f.value);

    on_AddEventForWidget_EditStock();
    on_SetWidgetTitle_SubStock(unit, language, record->mode);
    g_signal_connect(g_stockDialog.ok, "clicked", G_CALLBACK(on_DlgOkBtn_Clicked), result);
    g_signal_connect(g_stockDialog.cancel, "clicked", G_CALLBACK(on_DlgCancelBtn_Clicked), result);
    // The destroy handler, not the buttons, ends the nested loop, so every close returns control
    // to on_paperSizeBtn.
    g_signal_connect(window, "destroy", G_CALLBACK(on_PaperSizeWindow_Close), result);
    // OK starts off; the change items built above carry it for the field handlers' marks.
    gtk_widget_set_sensitive(g_stockDialog.ok, FALSE);
    return window;
}

void on_SetWidgetTitle_SubStock(int unit, const char* language, int mode)
{
    const StockDialogRow* table = StockDialogTable(language);
    // The title uses 1001 for a new stock and 1002 for an edit; a table with no title text gives
    // the window the title Stock.
    const char* title = StockDialogText(table, mode == STOCK_MODE_NEW ? 1001 : 1002, unit);
    gtk_window_set_title(GTK_WINDOW(g_stockDialog.window), title != nullptr ? title : "Stock");
    for (int i = 0; i < substock_widget_num; ++i) {
        const CaptionRow& row = kCaptions[i];
        const char* text = StockDialogText(table, row.id, unit);
        GtkWidget* widget = g_stockDialog.captions[i];
        // Rows with no text in the table, and the title rows, whose slots stay empty, are skipped.
        if (text == nullptr || widget == nullptr)
            continue;
        switch (row.kind) {
        case Caption::Title:
            break;
        case Caption::Frame:
            gtk_frame_set_label(GTK_FRAME(widget), text);
            break;
        case Caption::Label:
            gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), text);
            // Labels are sized to their text after it is set.
            FitLabelToText(widget);
            if (row.mnemonicTarget != nullptr) {
                GtkWidget* target = g_stockDialog.*row.mnemonicTarget;
                gtk_label_set_mnemonic_widget(GTK_LABEL(widget), target);
                // The target entry is named for screen readers by the label's text.
                NameForScreenReaders(target, widget, text);
            }
            break;
        case Caption::Button:
            gtk_button_set_label(GTK_BUTTON(widget), text);
            break;
        }
    }
}

void on_AddEventForWidget_EditStock()
{
    // Change ids in field order: name, width, length, left liner, right liner.
    const int32_t ids[editStock_changed_num] = {STOCK_CHANGE_NAME, STOCK_CHANGE_WIDTH,
                                                STOCK_CHANGE_LENGTH, STOCK_CHANGE_LINER_LEFT,
                                                STOCK_CHANGE_LINER_RIGHT};
    for (int i = 0; i < editStock_changed_num; ++i)
        editstock_ChangeStatus_list[i] = {ids[i], 0, g_stockDialog.ok};

    g_signal_connect(g_stockDialog.name, "key-press-event", G_CALLBACK(on_KeyPress_StockField),
                     GINT_TO_POINTER(static_cast<int>(Field::StockName)));
    g_signal_connect(g_stockDialog.name, "changed", G_CALLBACK(on_Changed_StockField),
                     GINT_TO_POINTER(static_cast<int>(Field::StockName)));
    for (const SizeField& f : kSizeFields) {
        GtkWidget* entry = g_stockDialog.*f.widget;
        // The field's rule id travels in the user data as an integer, read back by the key and
        // change handlers.
        const gpointer field = GINT_TO_POINTER(static_cast<int>(f.field));
        g_signal_connect(entry, "key-press-event", G_CALLBACK(on_KeyPress_StockField), field);
        g_signal_connect(entry, "changed", G_CALLBACK(on_Changed_StockField), field);
        // Focus handlers find their field through SizeFieldOf, so they need no user data.
        g_signal_connect(entry, "focus_out_event", G_CALLBACK(on_FocusOut_SizeField), nullptr);
        g_signal_connect(entry, "focus_in_event", G_CALLBACK(on_FocusIn_SizeField), nullptr);
    }
}

void on_SaveEidtStock_Info()
{
    // Converts from the dialog's unit into points, with the liners, into g_tStockInfo.
    StockValuesToPoints(g_stockValues, DialogUnit(), &g_tStockInfo);
    // Whatever reached the field, typed or pasted, is cleaned here: the name
    // goes into a PPD line the privileged helper installs.
    const std::string name = CleanStockName(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.name)),
                                            g_tStockInfo.width, g_tStockInfo.length);
    CopyText(g_tStockInfo.name, sizeof g_tStockInfo.name, name);
}

int get_StockInfo(StockInfo* record)
{
    // Copies the whole name buffer; both sides are StockInfo, so the sizes match and the
    // terminator comes with it.
    std::memcpy(record->name, g_tStockInfo.name, sizeof record->name);
    record->width = g_tStockInfo.width;
    record->length = g_tStockInfo.length;
    record->linerleft = g_tStockInfo.linerleft;
    record->linerright = g_tStockInfo.linerright;
    return 1;
}

int on_RefreshPaperSize_AfterModify(StockInfo* record)
{
    // The flag stays set while the pages are reloaded from the device mode and cleared before the
    // stock list is reselected.
    g_InitValueFlg = 1;
    ppd_file_t* ppd = nullptr;
    // Opening the PPD waits off the main loop; the result, possibly nullptr, is adopted on the
    // main loop.
    RunAndWait([&ppd] { ppd = OpenPpdFile(g_prnCurName.c_str()); });
    AdoptOpenPpd(ppd);
    load_widget_option();
    set_widgets_value_by_devmode();
    g_InitValueFlg = 0;

    const std::vector<std::string> keywords = ChoiceKeywords(OPT_PageSize);
    // With no page sizes in the PPD there is nothing to select and the paper bounds are left as
    // they are.
    if (keywords.empty())
        return 1;
    const int position = StockListPositionAfterModify(keywords, record->PageKey, record->mode);

    StockInfo selected = {};
    const StockInfo* known = nullptr;
    GtkComboBox* list = GTK_COMBO_BOX(Field(F_StockList));
    // Selecting the row is the user's change: Apply then makes it the default.
    gtk_combo_box_set_active(list, position);
    // The selected stock's size is looked up in the PPD; when it is found it goes to the bounds as
    // known, otherwise nullptr is passed.
    if (const char* keyword = GetItemKeyword(list, OPT_PageSize, position)) {
        if (ppd_size_t* size = GetPaperSize(&g_cups, keyword)) {
            selected.width = size->width;
            selected.length = size->length;
            known = &selected;
        }
    }
    const StockBounds bounds = StockBoundsAfterModify(record->mode, *record, known);
    // The bounds are in points and are stored before AttachStockBounds is called.
    g_maxPaperWidth = bounds.widthPoints;
    g_maxPaperHeight = bounds.lengthPoints;
    AttachStockBounds();
    return 1;
}

// Lays out the four sizes in the widget's current allocation, with arrows only when arrows is
// non-zero and then only for the fields whose flags are set.
void on_Refresh_PreviewDrawable(GtkWidget* widget, int arrows)
{
    if (widget == nullptr)
        return;
    PreviewInput input;
    input.areaWidth = widget->allocation.width;
    input.areaHeight = widget->allocation.height;
    input.width = g_stockValues.width;
    input.length = g_stockValues.length;
    input.linerLeft = g_stockValues.linerLeft;
    input.linerRight = g_stockValues.linerRight;
    input.widthMin = g_stockLimits.widthMin;
    input.lengthMin = g_stockLimits.lengthMin;
    input.arrows = arrows != 0;
    input.arrowWidth = drawWArrowFlg != 0;
    input.arrowLinerLeft = drawLArrowFlg != 0;
    input.arrowLinerRight = drawRArrowFlg != 0;
    input.arrowLength = drawHArrowFlg != 0;
    const PreviewGeometry geometry = ComputeStockPreview(input);
    // An empty geometry leaves the values alone; otherwise the width and length it drew are
    // written back, so the fields and later checks use the drawn sizes.
    if (!geometry.empty) {
        g_stockValues.width = geometry.width;
        g_stockValues.length = geometry.length;
    }
    // The old surface is replaced, and the queued draw paints the new one through the expose
    // handler.
    papersizePixmapPreview =
        RenderStockPreview(geometry, input.areaWidth, input.areaHeight, Background(widget));
    gtk_widget_queue_draw(widget);
}
