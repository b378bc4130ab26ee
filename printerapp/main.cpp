// clx-printer-app: the label printer driver as an IPP Everywhere printer
// application on PAPPL's main loop.
#include "appstate.h"
#include "devicelink.h"
#include "driver.h"
#include "ippsettings.h"
#include "labelweb.h"
#include "migrate.h"
#include "models.h"
#include "pngfilter.h"
#include "settingscli.h"
#include "webauth.h"

#include <pappl/pappl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#ifndef CLX_VERSION
#define CLX_VERSION "0"
#endif

namespace {

const char* Option(const char* name, int count, cups_option_t* options, const char* fallback)
{
    const char* value = cupsGetOption(name, count, options);
    return value && *value ? value : fallback;
}

pappl_loglevel_t LogLevel(const char* text)
{
    static const struct {
        const char* name;
        pappl_loglevel_t level;
    } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG},
                   {"info", PAPPL_LOGLEVEL_INFO},
                   {"warn", PAPPL_LOGLEVEL_WARN},
                   {"error", PAPPL_LOGLEVEL_ERROR},
                   {"fatal", PAPPL_LOGLEVEL_FATAL}};
    for (const auto& row : kLevels)
        if (std::strcmp(text, row.name) == 0)
            return row.level;
    return PAPPL_LOGLEVEL_WARN;
}

// PAPPL 1.3.1 saves its state when its main loop wakes, and a change a
// client makes does not wake it: an idle server kept a change unsaved for
// up to 30 s, lost if the process died meanwhile. Waking every second
// saves each change within about a second.
bool WakeToSave(pappl_system_t* /*system*/, void* /*data*/)
{
    return true;
}

void PrinterCreated(pappl_printer_t* printer, void* /*data*/)
{
    PublishSettings(printer);
    AttachLabelWebPage(printer);
}

// Server options (-o name=value): state-directory, server-port,
// listen-hostname ("localhost" by default; "*" for every address),
// log-file, log-level, auth-service ("none" for no web log-in), admin-group.
pappl_system_t* CreateSystem(int count, cups_option_t* options, void* /*data*/)
{
    if (const char* dir = cupsGetOption("state-directory", count, options))
        SetAppStateDirectory(dir);
    const StatePaths paths = AppStatePaths();
    mkdir(paths.directory.c_str(), 0700);
    mkdir(paths.spool.c_str(), 0700);
    const char* auth = Option("auth-service", count, options, kAdminPamService);
    const int port = std::atoi(Option("server-port", count, options, "8631"));
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
            PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_NO_TLS,
        "CLX Printer Application", port, "_print,_universal", paths.spool.c_str(),
        Option("log-file", count, options, "-"),
        LogLevel(Option("log-level", count, options, "warn")),
        std::strcmp(auth, "none") == 0 ? nullptr : auth, false);
    if (!system)
        return nullptr;
    WatchDevices(system);
    papplSystemSetAdminGroup(system, Option("admin-group", count, options, "lpadmin"));
    if (std::strcmp(auth, "none") != 0)
        InstallAdminAuth(system, auth);
    papplSystemAddListeners(system, Option("listen-hostname", count, options, "localhost"));
    static std::vector<pappl_pr_driver_t> drivers = DriverList();
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(), nullptr,
                                 PrinterCreated, DriverCallback, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kClxMimeType, FilterPng, nullptr);
    papplSystemSetFooterHTML(system, "CLX label printers");
    papplSystemSetSaveCallback(system, SaveAppState, nullptr);
    papplSystemAddTimerCallback(system, 0, 1, WakeToSave, nullptr);
    papplSystemLoadState(system, paths.papplState.c_str());
    LoadLabelState(system);
    return system;
}

int RunMainloop(int argc, char* argv[])
{
    static std::vector<pappl_pr_driver_t> drivers = DriverList();
    return papplMainloop(argc, argv, CLX_VERSION, nullptr, static_cast<int>(drivers.size()),
                         drivers.data(), nullptr, DriverCallback, kMigrateCommand, RunMigrate,
                         CreateSystem, nullptr, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    if (Models().empty()) {
        std::fprintf(stderr, "%s: cannot load the CUPS library or the printer models.\n", argv[0]);
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], kMigrateCommand) == 0)
        return RunMigrateCommand(argc, argv);
    return RunWithLabelSettings(argc, argv, RunMainloop);
}
