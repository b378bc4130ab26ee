// The modal message box every flow of the settings window uses to inform,
// warn or ask. The text is shown as it is: it may carry file names or the copy
// helper's reply, so it is never read as a format.
#pragma once

#include <gtk/gtk.h>

enum MessageKind {
    MESSAGE_INFO = 0,     // OK button, title "Show Info"
    MESSAGE_WARNING = 1,  // OK button, title "Show Warnning"
    MESSAGE_QUESTION = 2, // Yes and No buttons, title "confirm to save"
};

// Runs the box over `parent` (may be null) until it is answered and returns
// its response; callers of the question box compare it with GTK_RESPONSE_YES.
// Escape or the window's close button answer GTK_RESPONSE_DELETE_EVENT, which
// is neither Yes nor No.
gint show_message_dlg(GtkWidget* parent, int kind, const char* text);
