// The User Commands page's editor: the text area keeps the selected
// command's text in the record as the user edits it, refuses what would not
// fit the command's field, and the Insert menu puts notation names of
// control characters at the cursor. Showing a command never writes the
// record.
#include "window.h"

#include "cmdedit.h"
#include "defaultsave.h"

#include <string>

namespace {

char g_ctrlChar = ' ';
// Commands edited while a save ran, by row.
bool g_editedWhileSaving[COMMAND_ROW_COUNT] = {};

GtkTextBuffer* CommandBuffer()
{
    return reinterpret_cast<GtkTextBuffer*>(Field(F_CommandBuffer));
}

// The selected row of the command list, -1 for none.
int SelectedCommandRow(GtkTreeSelection* selection)
{
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (selection == nullptr || !gtk_tree_selection_get_selected(selection, &model, &iter))
        return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

std::string BufferText(GtkTextBuffer* buffer)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

void on_TxtBuffer_Changed(GtkTextBuffer* buffer, gpointer)
{
    const int row =
        SelectedCommandRow(gtk_tree_view_get_selection(GTK_TREE_VIEW(Field(F_CommandList))));
    if (row >= 0 && row < COMMAND_ROW_COUNT) {
        // An edit makes the user's text the command to save, even over
        // stored lines that were kept because they could not be read whole.
        if (g_InitValueFlg == 0) {
            if (SaveRunning())
                g_editedWhileSaving[row] = true;
            else
                KeepStoredCommandLines(g_commandRows[row].command, false);
        }
        // The save works on a record of its own: this one is the window's.
        StoreCommandText(g_devMode, row, BufferText(buffer));
    }
    set_ChangeItem_by_Status(Entry(CHANGE_USER_COMMAND), g_InitValueFlg);
}

// Typed input that does not fit is refused whole; a paste is cut on a
// character boundary.
void on_TxtBuffer_InsertText(GtkTextBuffer* buffer, GtkTextIter* location, gchar* text, gint length,
                             gpointer)
{
    const std::string_view insert(text, length >= 0 ? static_cast<size_t>(length) : 0);
    const size_t current = static_cast<size_t>(gtk_text_buffer_get_char_count(buffer)) == 0
                               ? 0
                               : BufferText(buffer).size();
    const size_t fit = FitCommandInsertion(insert, current);
    if (fit == insert.size())
        return;
    g_signal_stop_emission_by_name(buffer, "insert-text");
    if (fit == 0) {
        gdk_beep();
        return;
    }
    g_signal_handlers_block_by_func(buffer, (gpointer)on_TxtBuffer_InsertText, nullptr);
    gtk_text_buffer_insert(buffer, location, text, static_cast<gint>(fit));
    g_signal_handlers_unblock_by_func(buffer, (gpointer)on_TxtBuffer_InsertText, nullptr);
}

gboolean key_filter_textview(GtkWidget*, GdkEventKey*, gpointer)
{
    set_ChangeItem(Entry(CHANGE_USER_COMMAND));
    return FALSE;
}

void on_CtrlMenuItem_Activate(GtkMenuItem* item, gpointer)
{
    const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "ctrlindex"));
    const std::string text = CtrlInsertText(g_ctrlChar, index);
    GtkTextBuffer* buffer = CommandBuffer();
    if (text.empty() || !MenuInsertFits(text, BufferText(buffer).size())) {
        gdk_beep();
        return;
    }
    gtk_text_buffer_insert_at_cursor(buffer, text.c_str(), static_cast<gint>(text.size()));
    set_ChangeItem(Entry(CHANGE_USER_COMMAND));
}

GtkWidget* CtrlMenuItem(int index)
{
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(g_CtrlCharacter[index].label);
    gtk_widget_set_size_request(item, 110, 25);
    g_object_set_data(G_OBJECT(item), "ctrlindex", GINT_TO_POINTER(index));
    g_signal_connect(item, "activate", G_CALLBACK(on_CtrlMenuItem_Activate),
                     Entry(CHANGE_USER_COMMAND));
    return item;
}

} // namespace

GtkWidget* create_CtrlCharacter_PopupMenu(char functionCharacter)
{
    g_ctrlChar = functionCharacter;
    GtkWidget* menu = gtk_menu_new();
    for (int group = 0; group < CtrlMenuGroupCount; ++group) {
        GtkWidget* groupItem = gtk_menu_item_new_with_label(CtrlMenuGroupLabel(group).c_str());
        GtkWidget* submenu = gtk_menu_new();
        for (int i = 0; i < CTRL_MENU_GROUP_SIZE; ++i)
            gtk_menu_shell_append(GTK_MENU_SHELL(submenu),
                                  CtrlMenuItem(CtrlMenuGroupFirst(group) + i));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(groupItem), submenu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), groupItem);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), CtrlMenuItem(CTRL_MENU_LONE_ENTRY));
    gtk_widget_show_all(menu);
    return menu;
}

namespace {

// Each press builds the menu for the current function character; the one
// shown before is destroyed, so pressing Insert all day costs nothing.
GtkWidget* g_insertMenu = nullptr;

gboolean on_InsertButton_Clicked(GtkWidget*, GdkEventButton* event, gpointer)
{
    if (g_insertMenu != nullptr)
        gtk_widget_destroy(g_insertMenu);
    GtkWidget* menu = create_CtrlCharacter_PopupMenu(g_devMode.dmFunctionCharacter);
    g_insertMenu = menu;
    g_signal_connect(menu, "destroy", G_CALLBACK(gtk_widget_destroyed), &g_insertMenu);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr,
                   event != nullptr ? event->button : 0,
                   event != nullptr ? event->time : gtk_get_current_event_time());
    return FALSE;
}

} // namespace

void refresh_textview_text(GtkTreeSelection* selection)
{
    const int row = SelectedCommandRow(selection);
    if (row < 0 || row >= COMMAND_ROW_COUNT)
        return;
    GtkTextBuffer* buffer = CommandBuffer();
    const std::string text = ShownCommandText(g_devMode, row);
    // A stored text is whatever bytes the PPD held; show invalid UTF-8 with
    // replacement marks instead of handing it to GTK as it is.
    gchar* shown = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // Showing a command is no edit: the record and the change entry stay.
    g_signal_handlers_block_by_func(buffer, (gpointer)on_TxtBuffer_Changed, nullptr);
    g_signal_handlers_block_by_func(buffer, (gpointer)on_TxtBuffer_InsertText, nullptr);
    gtk_text_buffer_set_text(buffer, shown, -1);
    g_signal_handlers_unblock_by_func(buffer, (gpointer)on_TxtBuffer_InsertText, nullptr);
    g_signal_handlers_unblock_by_func(buffer, (gpointer)on_TxtBuffer_Changed, nullptr);
    g_free(shown);
}

void FinishCommandEditsMadeWhileSaving()
{
    for (int row = 0; row < COMMAND_ROW_COUNT; ++row) {
        if (g_editedWhileSaving[row])
            KeepStoredCommandLines(g_commandRows[row].command, false);
        g_editedWhileSaving[row] = false;
    }
}

void init_command_editor_events()
{
    GtkTextBuffer* buffer = CommandBuffer();
    g_signal_connect(buffer, "insert-text", G_CALLBACK(on_TxtBuffer_InsertText), nullptr);
    g_signal_connect(buffer, "changed", G_CALLBACK(on_TxtBuffer_Changed), nullptr);
    g_signal_connect(Field(F_CommandText), "key-press-event", G_CALLBACK(key_filter_textview),
                     nullptr);
    g_signal_connect(Field(F_InsertButton), "button-press-event",
                     G_CALLBACK(on_InsertButton_Clicked), nullptr);
}
