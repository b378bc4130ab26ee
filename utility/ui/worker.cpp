// Scheduler requests leave the main loop. Each request runs on a thread of
// its own, so that the window keeps drawing and answering (the user, the
// accessibility bridge) however long the scheduler takes; its outcome comes
// back to the main thread through the main loop. GTK is touched on the main
// thread only. A thread that is still waiting for the scheduler when the
// program ends does not hold it up: nobody joins it.
#include "window.h"

#include <memory>
#include <thread>

namespace {

struct Task {
    std::function<void()> job;
    std::function<void()> done;
};

int g_pending = 0;
int g_holding = 0;
int g_heldJobs = 0;
std::function<void()> g_closeWhileHolding;

// GTK drops a window manager's close request while input is held (as under
// any modal grab); the window asks instead of staying shut.
void FilterEvent(GdkEvent* event, gpointer)
{
    if (event->type == GDK_DELETE && g_holding > 0 && g_closeWhileHolding) {
        GtkWidget* widget = gtk_get_event_widget(event);
        if (widget != nullptr && widget == Field(F_MainWindow)) {
            g_closeWhileHolding();
            return;
        }
    }
    gtk_main_do_event(event);
}

gboolean FinishTask(gpointer data)
{
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    --g_pending;
    if (task->done)
        task->done();
    return FALSE;
}

} // namespace

void RunInBackground(std::function<void()> job, std::function<void()> done)
{
    auto* task = new Task{std::move(job), std::move(done)};
    ++g_pending;
    std::thread([task] {
        task->job();
        g_idle_add(FinishTask, task);
    }).detach();
}

void RunAndWait(std::function<void()> job)
{
    // Input to the window waits meanwhile (as under a modal box), so that
    // nothing the job reads or writes changes under it; drawing and the
    // accessibility bridge go on.
    GtkWidget* shield = gtk_invisible_new();
    gtk_widget_show(shield);
    gtk_grab_add(shield);
    ++g_holding;
    auto finished = std::make_shared<bool>(false);
    ++g_heldJobs;
    RunInBackground(std::move(job), [finished] {
        *finished = true;
        --g_heldJobs;
    });
    while (!*finished)
        g_main_context_iteration(nullptr, TRUE);
    --g_holding;
    gtk_grab_remove(shield);
    gtk_widget_destroy(shield);
}

void OnCloseWhileHolding(std::function<void()> ask)
{
    g_closeWhileHolding = std::move(ask);
    gdk_event_handler_set(FilterEvent, nullptr, nullptr);
}

bool WaitingForScheduler()
{
    return g_pending > 0;
}

bool HoldingInput()
{
    return g_holding > 0;
}

bool HeldJobRunning()
{
    return g_heldJobs > 0;
}
