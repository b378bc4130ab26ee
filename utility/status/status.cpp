// The status frame: what the scheduler knows of the selected queue, shown on
// start-up, on Refresh and every ten seconds, and the ten-second interval
// timer the utility runs from start-up to exit.
#include "window.h"

#include "statusline.h"

#include <signal.h>
#include <sys/time.h>

#include <cstring>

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

void RefreshStatusLine()
{
    GtkWidget* entry = Field(F_StatusEntry);
    if (entry == nullptr || g_cups.cupsGetDests == nullptr)
        return;
    std::string text;
    if (!g_prnCurName.empty()) {
        cups_dest_t* dests = nullptr;
        const int count = g_cups.cupsGetDests(&dests);
        cups_dest_t* dest = g_cups.cupsGetDest(g_prnCurName.c_str(), nullptr, count, dests);
        if (dest != nullptr) {
            auto option = [&](const char* name) {
                return g_cups.cupsGetOption(name, dest->num_options, dest->options);
            };
            text = StatusLineText(g_prnCurName.c_str(), option("printer-state"),
                                  option("printer-state-message"), option("printer-state-reasons"));
        }
        g_cups.cupsFreeDests(count, dests);
    }
    gtk_entry_set_text(GTK_ENTRY(entry), StatusLineWithNote(text, g_statusNote).c_str());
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
