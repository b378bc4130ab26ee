/*
 * Maps a message kind to a GTK message type, button set and title, then runs a modal dialog over
 * the parent's top-level window and returns the answer.
 */
#include "messagebox.h"

namespace {

struct BoxKind {
    GtkMessageType type;
    GtkButtonsType buttons;
    const char* title;
};

const BoxKind kBoxKinds[] = {
    {GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "Show Info"},
    {GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "Show Warnning"},
    {GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "confirm to save"},
};

} // namespace

gint show_message_dlg(GtkWidget* parent, int kind, const char* text)
{
    const int count = static_cast<int>(sizeof kBoxKinds / sizeof kBoxKinds[0]);
    // A kind outside 0 to 2 falls back to the first entry, so -1 or 7 shows an information box
    // with an OK button.
    const BoxKind& box = kBoxKinds[kind >= 0 && kind < count ? kind : 0];
    GtkWindow* owner = parent != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(parent)) : nullptr;
    // "%s" keeps the text from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        box.type, box.buttons, "%s", text != nullptr ? text : "");
    gtk_window_set_title(GTK_WINDOW(dialog), box.title);
    // The dialog is destroyed once answered, so each call builds a new one.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}
