// Shared by the settings window's tests under Xvfb: the private scheduler
// with the queues the window is tried on, generated locales, driving the
// GTK main loop, and screenshots.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace gui_test {

// Queue names.
constexpr const char* kFirst = "Alpha"; // 203 dpi PPD, stored settings, unit AUTO
constexpr const char* kSecond = "Beta"; // 300 dpi PPD, display unit MM
constexpr const char* kOther = "Gamma"; // another driver's PPD

// Starts the private scheduler of this process and adds the queues: the
// two driver queues when `driverQueues`, always the other driver's.
// Empty on success, else the reason.
std::string StartScheduler(bool driverQueues);

// The file a queue added by StartScheduler prints to; "" for another.
std::string DeviceFile(const std::string& queue);

// Prints one small label on the first queue with lp and puts what reached
// its printer in `clx`. Empty on success, else the reason.
std::string PrintOneLabel(std::string* clx);

// The text of the start-of-job command stored on the first queue.
extern const char* const kStoredStartJob;

// Makes `locale` (for instance "zh_CN.UTF-8") available through LOCPATH,
// generated once per build tree, and selects it for this process's
// environment (LANG and LC_ALL). False when it could not be generated (the
// language still reaches CUPS through LANG).
bool UseLocale(const std::string& locale);

// Starts the settings window in this process under `program` (its argv[0])
// and shows it as ui_start does, without entering the main loop for good:
// any GTK critical fails the test, no accessibility bus (names are read
// in-process), `locale` selected, the scheduler's queues added as by
// StartScheduler. Empty on success, else the reason.
std::string OpenWindow(const std::string& locale, bool driverQueues, const std::string& program);

// Selects row `row` of the printer list, as a click does.
void SelectPrinter(int row);
// Selects row `row` of the User Commands page's command list.
void SelectCommand(int row);

// The text the command editor shows.
std::string CommandText();
// The text of the active item of the text combo box `field`; "" for none.
std::string ActiveText(int field);

// Runs the main loop until nothing is pending.
void Pump();
// Runs the main loop for about `ms` milliseconds.
void PumpFor(int ms);

// The texts of the shown labels below `root` (tab labels and button texts
// included) that are wider than the space they were given, or, when they
// wrap, taller; one per line, "" when every text is whole.
std::string ClippedLabels(GtkWidget* root);

// Where screenshots go: <build>/screenshots/<locale>/.
std::string ScreenshotDir(const std::string& locale);

} // namespace gui_test
