/*
 * Sets up and drives the settings window's tests: it builds three PPD variants, adds them as
 * queues of a private CUPS scheduler, starts the GTK window in-process, and offers helpers to
 * click rows, read widget text, pump the main loop and find clipped labels. StartScheduler fills
 * g_devices, which DeviceFile and PrintOneLabel read, so it must run first; OpenWindow calls it
 * after selecting the locale and before ui_init. Each helper that changes the selection pumps
 * pending events, so the window's handlers have run when it returns.
 */
#include "gui_support.h"

#include "options.h"
#include "ppd_test_support.h"
#include "raster_writer.h"
#include "test_locale.h"
#include "window.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

// GTK, fontconfig and the C library keep caches for the life of a process
// and never free them; in the sanitizer build they would drown any real
// finding of the leak checker, so the window tests run without it. Memory
// errors are still caught.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace gui_test {

const char* const kStoredStartJob = "~<ESC>A1~<CR>~<LF>";

namespace {

// Encodes the bytes with Encode into a fixed local buffer and returns its text up to the first
// NUL.
std::string Base64(const std::string& bytes)
{
    char out[2048];
    Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, sizeof out);
    return out;
}

// Starts from the shipped 203 dpi PPD, switches three defaults by exact-line replacement, and
// appends stored settings. The start-job command is stored twice: as raw bytes, with their count
// in LenStartJob and Base64 in StartJob0, and as the readable kStoredStartJob in OriStartJob0.
std::string FirstPpd()
{
    std::string ppd = ppd_test::ShippedPpd("corvan-clx203.ppd");
    ppd =
        ppd_test::Replace(ppd, "*DefaultPaperType: LabelGaps\n", "*DefaultPaperType: LabelMark\n");
    ppd = ppd_test::Replace(ppd, "*DefaultPostAction: TearOff\n", "*DefaultPostAction: Cut\n");
    ppd = ppd_test::Replace(ppd, "*DefaultOccurrence: Every\n", "*DefaultOccurrence: Specified\n");
    const std::string command = "\x1b"
                                "A1\r\n";
    ppd += "*CorvanAttrData Options: MarkHeight=8.64000\n"
           "*CorvanAttrData Options: MarkOffset=14.40000\n"
           "*CorvanAttrData Options: FeedOffset=7.20000\n"
           "*CorvanAttrData Options: VerticalOffset=-3.60000\n"
           "*CorvanAttrData Options: AdjustHoriaontal=36.00000\n"
           "*CorvanAttrData Options: AdjustVertical=18.00000\n"
           "*CorvanAttrData Options: Interval=7\n"
           "*CorvanAttrData Options: Darkness=12\n"
           "*CorvanAttrData Options: Orientation=2\n"
           "*CorvanAttrData Options: MirrorImage=True\n"
           "*CorvanAttrData Options: FunctionCharacter=~\n"
           "*CorvanAttrData Options: LenStartJob=" +
           std::to_string(command.size()) +
           "\n"
           "*CorvanAttrData StartJob0:key=" +
           Base64(command) +
           "\n"
           "*CorvanAttrData OriStartJob0:key=" +
           Base64(kStoredStartJob) + "\n";
    return ppd;
}

std::string SecondPpd()
{
    // The MarkHeight attribute is the only stored setting this queue gets.
    std::string ppd = ppd_test::ShippedPpd("corvan-clx300.ppd");
    ppd = ppd_test::Replace(ppd, "*DefaultOptionDisplayUnit: AUTO\n",
                            "*DefaultOptionDisplayUnit: MM\n");
    ppd += "*CorvanAttrData Options: MarkHeight=8.64000\n";
    // Without a stored graphics option: its list must not keep the first
    // printer's items.
    const size_t open = ppd.find("*OpenUI *StoredGraphics");
    const std::string close = "*CloseUI: *StoredGraphics\n";
    const size_t end = ppd.find(close, open);
    // Removes the whole block from "*OpenUI *StoredGraphics" through the CloseUI line and its
    // newline. For example, open at 100 and end at 400 with a 26-character close line erases 326
    // characters. If either marker is missing, the PPD stays unchanged.
    if (open != std::string::npos && end != std::string::npos)
        ppd.erase(open, end + close.size() - open);
    return ppd;
}

std::string OtherPpd()
{
    // Only the utility name differs from the first queue's PPD, so the window must tell the queues
    // apart by that attribute.
    return ppd_test::Replace(ppd_test::ShippedPpd("corvan-clx203.ppd"),
                             "*CorvanAttr CorvanUtility: \"BarCodeUtility\"",
                             "*CorvanAttr CorvanUtility: \"SomeOtherUtility\"");
}

// Maps each queue name to the device file that AddQueue reported for it.
std::map<std::string, std::string> g_devices;

// Selects row `row` of the tree view `field`, as a click does.
void SelectRow(int field, int row)
{
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(Field(field))), path);
    gtk_tree_path_free(path);
    // Runs the selection-changed handlers before returning, so callers see the window already
    // updated.
    Pump();
}

// The text GTK handed out, freed.
std::string Take(gchar* text)
{
    // A null pointer from GTK becomes the empty string.
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

} // namespace

std::string DeviceFile(const std::string& queue)
{
    const auto found = g_devices.find(queue);
    return found != g_devices.end() ? found->second : std::string();
}

std::string PrintOneLabel(std::string* clx)
{
    // The page carries a single set dot, enough for the job to produce output.
    clx_test::RasterPage page = clx_test::RasterPage::Label(144, 72, 203);
    page.SetDot(10, 10);
    const std::string raster = ppd_test::Scheduler::Get().scratch() + "/label.ras";
    std::string error;
    // Each failing step returns its own prefix, and `clx` is written only once the job has
    // completed.
    if (!clx_test::WriteRaster(raster, {page}, &error))
        return "raster: " + error;
    clx_test::PrivateCupsd& cupsd = ppd_test::Scheduler::Get().cupsd();
    const int job = cupsd.Print(kFirst, raster);
    if (job <= 0)
        return "lp: " + cupsd.LastError();
    const std::string state = cupsd.WaitJob(job);
    if (state != "completed")
        return "job " + state + ": " + cupsd.JobLog(job);
    *clx = cupsd.ReadFile(DeviceFile(kFirst));
    return std::string();
}

std::string StartScheduler(bool driverQueues)
{
    ppd_test::Scheduler& scheduler = ppd_test::Scheduler::Get();
    // The other driver's queue is always added, because the window must also cope with queues it
    // does not drive.
    if (!scheduler.ok())
        return "private cupsd: " + scheduler.error();
    if (!scheduler.AddQueue(kOther, OtherPpd(), &g_devices[kOther]))
        return "queue " + std::string(kOther) + ": " + scheduler.cupsd().LastError();
    if (driverQueues) {
        if (!scheduler.AddQueue(kFirst, FirstPpd(), &g_devices[kFirst]))
            return "queue " + std::string(kFirst) + ": " + scheduler.cupsd().LastError();
        if (!scheduler.AddQueue(kSecond, SecondPpd(), &g_devices[kSecond]))
            return "queue " + std::string(kSecond) + ": " + scheduler.cupsd().LastError();
    }
    return std::string();
}

bool UseLocale(const std::string& locale)
{
    const bool ok = clx_test::GenerateLocale(locale);
    // The variables are set even when generation fails, so CUPS still receives the language
    // through LANG.
    setenv("LOCPATH", clx_test::LocaleDir().c_str(), 1);
    setenv("LANG", locale.c_str(), 1);
    setenv("LC_ALL", locale.c_str(), 1);
    return ok;
}

std::string OpenWindow(const std::string& locale, bool driverQueues, const std::string& program)
{
    // Makes every GTK critical abort the process, so a single warning fails the test.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
    setenv("NO_AT_BRIDGE", "1", 1);
    // The locale must be in the environment before ui_init, so GTK picks it up at startup; the
    // result is ignored.
    UseLocale(locale);
    const std::string error = StartScheduler(driverQueues);
    if (!error.empty())
        return error;
    // GTK may keep argv[0] for the life of the process.
    static std::string argv0;
    // Static storage keeps argv0 alive for as long as GTK holds the pointer.
    argv0 = program;
    int argc = 1;
    char* args[] = {argv0.data(), nullptr};
    char** argv = args;
    if (ui_init(&argc, &argv) != 1)
        return "ui_init failed";
    gtk_widget_show_all(Field(F_MainWindow));
    // The printer list and the first printer come in when the scheduler
    // has answered, off the main loop.
    for (int waited = 0; (!PrintersListed() || WaitingForScheduler()) && waited < 30000;
         waited += 10)
        PumpFor(10);
    if (!PrintersListed())
        return "the scheduler did not list the printers";
    return std::string();
}

void SelectPrinter(int row)
{
    SelectRow(F_PrinterList, row);
}

void SelectCommand(int row)
{
    SelectRow(F_CommandList, row);
}

std::string CommandText()
{
    // Field returns the buffer under a widget type, hence the plain cast.
    GtkTextBuffer* buffer = reinterpret_cast<GtkTextBuffer*>(Field(F_CommandBuffer));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // TRUE includes hidden characters, so the whole buffer is returned.
    return Take(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

std::string ActiveText(int field)
{
    return Take(gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(Field(field))));
}

void Pump()
{
    // gtk_main_iteration_do(FALSE) never blocks, so the loop ends once the queue is empty.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void PumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeps 10 ms between pumps, so the call lasts at least `ms` and can overrun by up to one
    // sleep.
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        g_usleep(10000);
    }
}

namespace {

void CollectClipped(GtkWidget* widget, gpointer data)
{
    auto* clipped = static_cast<std::string*>(data);
    // Unmapped labels are skipped, since a hidden page's labels have no real allocation.
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
        int width = 0, height = 0;
        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(widget)), &width, &height);
        // A line box a pixel taller than its room loses no ink (CJK fonts
        // have tall ones); a wrapped label that runs out of height loses a
        // line.
        const bool wraps = gtk_label_get_line_wrap(GTK_LABEL(widget));
        // Width is always checked, height only for wrapping labels. A 120x18 text in a 100x20
        // allocation is reported as "text (120x18 in 100x20)".
        if (width > widget->allocation.width || (wraps && height > widget->allocation.height))
            *clipped += std::string(gtk_label_get_text(GTK_LABEL(widget))) + " (" +
                        std::to_string(width) + "x" + std::to_string(height) + " in " +
                        std::to_string(widget->allocation.width) + "x" +
                        std::to_string(widget->allocation.height) + ")\n";
    }
    // gtk_container_forall also visits internal children, which is how tab labels and button texts
    // are reached.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), CollectClipped, data);
}

} // namespace

std::string ClippedLabels(GtkWidget* root)
{
    std::string clipped;
    CollectClipped(root, &clipped);
    return clipped;
}

std::string ScreenshotDir(const std::string& locale)
{
    const std::string dir = std::string(CLX_BINARY_DIR) + "/screenshots/" + locale;
    // Existing directories are accepted; on failure this overload throws
    // std::filesystem::filesystem_error.
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace gui_test
