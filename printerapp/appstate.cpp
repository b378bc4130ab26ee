#include "appstate.h"

#include "driver.h"
#include "ippsettings.h"
#include "labelweb.h"
#include "papplhooks.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

std::mutex g_mutex;
// Printer ID -> its settings. Entries are never freed while the process
// runs: a job of a deleted printer may still read them.
std::map<int, std::unique_ptr<LabelSettings>> g_settings;
std::string g_stateDirectory;
// Printer ID -> the settings generation its PAPPL attributes show.
std::map<int, unsigned> g_published;

std::string DefaultStateDirectory()
{
    if (const char* dir = std::getenv("STATE_DIRECTORY"); dir && *dir)
        return dir; // systemd's StateDirectory=
    if (getuid() == 0)
        return "/var/lib/clx-printer-app";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/clx-printer-app";
}

} // namespace

const char* Intern(const std::string& text)
{
    static std::mutex mutex;
    static auto* pool = new std::unordered_set<std::string>();
    std::lock_guard<std::mutex> lock(mutex);
    return pool->insert(text).first->c_str();
}

void SetAppStateDirectory(const std::string& directory)
{
    g_stateDirectory = directory;
}

StatePaths AppStatePaths()
{
    StatePaths paths;
    paths.directory = g_stateDirectory.empty() ? DefaultStateDirectory() : g_stateDirectory;
    paths.papplState = paths.directory + "/pappl.state";
    paths.labels = paths.directory + "/labels.state";
    paths.spool = paths.directory + "/spool";
    return paths;
}

std::unique_lock<std::recursive_mutex> LockSettingsChanges()
{
    static std::recursive_mutex changes;
    return std::unique_lock<std::recursive_mutex>(changes);
}

LabelSettings* SettingsOf(pappl_printer_t* printer)
{
    if (!printer)
        return nullptr;
    const int id = papplPrinterGetID(printer);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_settings.find(id);
    if (it != g_settings.end())
        return it->second.get();
    const char* driver = papplPrinterGetDriverName(printer);
    const Model* model = driver ? FindModel(driver) : nullptr;
    if (!model)
        return nullptr;
    auto& slot = g_settings[id];
    slot = std::make_unique<LabelSettings>(*model);
    return slot.get();
}

namespace {

// The label settings file: "printer <id>" lines, each followed by that
// printer's settings text up to "end".
void LoadOne(pappl_printer_t* printer, void* data)
{
    const auto* sections = static_cast<const std::map<int, std::string>*>(data);
    auto it = sections->find(papplPrinterGetID(printer));
    if (LabelSettings* settings = SettingsOf(printer)) {
        if (it != sections->end())
            settings->Load(it->second);
        PublishSettings(printer);
    }
}

void CollectPrinter(pappl_printer_t* printer, void* data)
{
    static_cast<std::vector<pappl_printer_t*>*>(data)->push_back(printer);
}

void SaveOne(pappl_printer_t* printer, void* data)
{
    auto* out = static_cast<std::ostringstream*>(data);
    LabelSettings* settings = SettingsOf(printer);
    if (!settings)
        return;
    // PAPPL 1.3.1 stores media-default and media-col-default itself, past
    // the driver: taken here, or put back when the settings refuse them.
    const auto changing = LockSettingsChanges();
    pappl_pr_driver_data_t driverData;
    papplPrinterGetDriverData(printer, &driverData);
    const auto media = ChangedMedia(*settings, driverData.media_default);
    bool stale = !media.empty() && !settings->SetAll(media).empty();
    *out << "printer " << papplPrinterGetID(printer) << "\n" << settings->Save() << "end\n";
    // Settings changed through PAPPL or the label page reach every PAPPL
    // attribute here, on the main loop, where no printer lock is held.
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        stale = stale || g_published[papplPrinterGetID(printer)] != settings->Generation();
    }
    if (stale)
        PublishSettings(printer);
}

} // namespace

void LoadLabelState(pappl_system_t* system)
{
    std::map<int, std::string> sections;
    std::ifstream in(AppStatePaths().labels);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        if (line.rfind("printer ", 0) == 0)
            current = std::atoi(line.c_str() + 8);
        else if (line == "end")
            current = -1;
        else if (current >= 0)
            sections[current] += line + "\n";
    }
    papplSystemIteratePrinters(system, LoadOne, &sections);
    // Adding a web page takes the system's lock, which the iteration holds.
    std::vector<pappl_printer_t*> printers;
    papplSystemIteratePrinters(system, CollectPrinter, &printers);
    for (pappl_printer_t* printer : printers) {
        if (SettingsOf(printer))
            AttachLabelWebPage(printer);
    }
}

bool SaveAppState(pappl_system_t* system, void* /*data*/)
{
    const StatePaths paths = AppStatePaths();
    if (!papplSystemSaveState(system, paths.papplState.c_str()))
        return false;
    std::ostringstream out;
    papplSystemIteratePrinters(system, SaveOne, &out);
    // Written aside and renamed, so a crash never leaves half a file.
    const std::string temporary = paths.labels + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush())
            return false;
    }
    return rename(temporary.c_str(), paths.labels.c_str()) == 0;
}

void PublishSettings(pappl_printer_t* printer)
{
    LabelSettings* settings = SettingsOf(printer);
    if (!settings)
        return;
    const auto changing = LockSettingsChanges();
    PublishingSettings publishing;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_published[papplPrinterGetID(printer)] = settings->Generation();
    }
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    ipp_t* attrs = nullptr;
    FillDriverData(settings->model(), settings, &data, &attrs);
    papplPrinterSetDriverData(printer, &data, attrs);
    ippDelete(attrs);
    papplPrinterSetReadyMedia(printer, 1, data.media_ready);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Published label settings (media %s).",
                    data.media_ready[0].size_name);
}
