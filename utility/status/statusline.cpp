/*
 * Builds the one-line printer status for the status frame. AskStatusLine opens a scheduler
 * connection, reads the printer's state, state message and state reasons, and passes them to
 * StatusLineText, which puts the numeric state into words and appends the message and reasons.
 * StatusLineWithNote joins a separate note onto that line.
 */
#include "statusline.h"

#include "pagelogic.h"
#include "schedconn.h"
#include "utf8text.h"

#include <cstring>

const char* const kSchedulerSilentText = "The scheduler is not answering.";
const char* const kNotTakenUpText =
    "The scheduler has not taken up the last change; clients asking it still see the old one.";

std::string StatusLineText(const char* printer, const char* state, const char* message,
                           const char* reasons)
{
    // A missing printer name or state gives an empty line.
    if (printer == nullptr || *printer == '\0' || state == nullptr)
        return std::string();
    std::string text = std::string("printer ") + printer;
    // These are the IPP printer-state values: 3 idle, 4 processing, 5 stopped; every other value
    // falls to the default.
    switch (ReadInteger(state)) {
    case 3:
        text += " is idle.";
        break;
    case 4:
        text += " now printing.";
        break;
    case 5:
        text += " disabled.";
        break;
    default:
        text += " is in an unknown state.";
        break;
    }
    if (message != nullptr && *message != '\0')
        text += std::string(" ") + message;
    // IPP reports "none" when there is no reason, so it is left out.
    if (reasons != nullptr && *reasons != '\0' && std::strcmp(reasons, "none") != 0)
        text += std::string(" (") + reasons + ")";
    // The scheduler hands on whatever bytes a backend or an administrator
    // put into the name and the message.
    return Utf8Shown(text);
}

std::string StatusLineWithNote(const std::string& status, const std::string& note)
{
    if (note.empty())
        return status;
    // Example: "printer A is idle." with note "x" gives "printer A is idle. x"; an empty status
    // gives the note alone.
    return status.empty() ? note : status + " " + note;
}

std::string AskStatusLine(CupsLibrary* lib, const std::string& printer)
{
    if (lib == nullptr || printer.empty())
        return std::string();
    SchedulerConnection http(lib);
    if (!http)
        return kSchedulerSilentText;
    const PrinterAttributes printerAttrs(lib, http.get(), printer.c_str());
    // Not-found means the scheduler no longer knows the printer, which gives an empty line; any
    // other failure counts as the scheduler not answering.
    if (!printerAttrs)
        return lib->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? std::string()
                                                                  : kSchedulerSilentText;
    const std::string state = printerAttrs.Text("printer-state");
    const std::string message = printerAttrs.Text("printer-state-message");
    const std::string reasons = printerAttrs.Text("printer-state-reasons");
    return StatusLineText(printer.c_str(), state.c_str(), message.c_str(), reasons.c_str());
}
