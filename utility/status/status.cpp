// The status frame: what the scheduler knows of the selected queue, shown on
// start-up, on Refresh and every ten seconds, and the ten-second interval
// timer the utility runs from start-up to exit.
#include "window.h"

#include "statusline.h"

#include <signal.h>
#include <sys/time.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

void status_fresh_handler(int)
{
    // Nothing: a signal handler may touch no GTK object and no state of the
    // window. The refresh itself runs from the main loop.
}

gboolean RefreshFromMainLoop(gpointer)
{
    RefreshStatusLine();
    return TRUE;
}

constexpr unsigned kRefreshSeconds = 10;

} // namespace

namespace {

bool g_statusAsked = false;
// The printer whose last installed PPD the scheduler has not taken up.
std::string g_untakenPrinter;

void ShowStatus(std::string text)
{
    GtkWidget* entry = Field(F_StatusEntry);
    if (entry == nullptr)
        return;
    if (!g_untakenPrinter.empty() && g_untakenPrinter == g_prnCurName)
        text += text.empty() ? kNotTakenUpText : std::string(" ") + kNotTakenUpText;
    gtk_entry_set_text(GTK_ENTRY(entry), StatusLineWithNote(text, g_statusNote).c_str());
}

} // namespace

void RefreshStatusLine()
{
    // Until the scheduler has listed the printers, asking it again for the
    // list is the refresh.
    if (!PrintersListed()) {
        StartPrinterListing();
        return;
    }
    if (g_statusAsked || Field(F_StatusEntry) == nullptr)
        return;
    if (g_prnCurName.empty()) {
        ShowStatus(std::string());
        return;
    }
    g_statusAsked = true;
    const std::string printer = g_prnCurName;
    auto text = std::make_shared<std::string>();
    RunInBackground([text, printer] { *text = AskStatusLine(&g_cups, printer); },
                    [text, printer] {
                        g_statusAsked = false;
                        // A line about a printer no longer shown is no use.
                        if (printer == g_prnCurName)
                            ShowStatus(*text);
                    });
}

void ShowSchedulerSilent()
{
    ShowStatus(kSchedulerSilentText);
}

void NoteTakeUp(const std::string& printer, bool takenUp)
{
    if (takenUp && g_untakenPrinter != printer)
        return;
    g_untakenPrinter = takenUp ? std::string() : printer;
    RefreshStatusLine();
}

gboolean on_RefreshStatus_clicked(GtkWidget*, gpointer)
{
    RefreshStatusLine();
    return TRUE;
}

int setTimertoRefreshStatus()
{
    // The handler goes in before the timer is armed: an alarm without a
    // handler would end the program and lose unsaved edits.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = status_fresh_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const int installed = sigaction(SIGALRM, &action, nullptr);
    if (installed != 0)
        return installed;

    struct itimerval timer;
    std::memset(&timer, 0, sizeof timer);
    timer.it_value.tv_sec = kRefreshSeconds;
    timer.it_interval.tv_sec = kRefreshSeconds;
    const int armed = setitimer(ITIMER_REAL, &timer, nullptr);
    if (armed != 0)
        return armed;
    g_timeout_add_seconds(kRefreshSeconds, RefreshFromMainLoop, nullptr);
    return 0;
}
