#include "papplhooks.h"

#include "appstate.h"
#include "driver.h"
#include "ippsettings.h"
#include "labelsettings.h"

#include <pappl/pappl.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

thread_local int t_publishing = 0;
// The refusal of the call PAPPL is about to answer on this thread.
thread_local std::string t_refusal;

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// PAPPL's copy of the defaults made the printer's own: the values as the
// settings keep them (a speed is one of the model's, and so on).
void Canonical(const LabelSettings& settings, pappl_pr_driver_data_t* data)
{
    pappl_pr_driver_data_t fresh = *data;
    ipp_t* attrs = nullptr;
    FillDriverData(settings.model(), &settings, &fresh, &attrs);
    ippDelete(attrs);
    data->darkness_configured = fresh.darkness_configured;
    data->darkness_default = fresh.darkness_default;
    data->speed_default = fresh.speed_default;
    data->orient_default = fresh.orient_default;
    data->mode_configured = fresh.mode_configured;
    data->media_default = fresh.media_default;
}

// The job threads of each printer: the one running and those waiting for
// their turn, by job id.
struct PrinterTurns {
    std::set<int> waiting;
    std::set<int> running;
};
std::mutex g_turnsMutex;
std::condition_variable g_turnEnded;
std::map<pappl_printer_t*, PrinterTurns> g_turns;

// False when the job already has a thread (PAPPL can start a second one for
// a job still waiting for its turn, which would print it twice).
bool TakeTurn(pappl_printer_t* printer, int job)
{
    std::unique_lock<std::mutex> lock(g_turnsMutex);
    PrinterTurns& turns = g_turns[printer];
    if (turns.waiting.count(job) || turns.running.count(job))
        return false;
    turns.waiting.insert(job);
    g_turnEnded.wait(lock, [&] { return turns.running.empty() && *turns.waiting.begin() == job; });
    turns.waiting.erase(job);
    turns.running.insert(job);
    return true;
}

void EndTurn(pappl_printer_t* printer, int job)
{
    {
        std::lock_guard<std::mutex> lock(g_turnsMutex);
        PrinterTurns& turns = g_turns[printer];
        turns.running.erase(job);
        if (turns.running.empty() && turns.waiting.empty())
            g_turns.erase(printer);
    }
    g_turnEnded.notify_all();
}

} // namespace

// PAPPL 1.3.1 takes a job canceled while it prints as ended at once and
// starts the printer's next job while the canceled one's thread still
// runs; that thread then closes the printer's device under the next job,
// which writes through a freed device and takes the server down. Each
// printer's job threads therefore run one after the other, in job order.
// (libpappl takes this function's address through its symbol table, so
// the thread it starts runs this one.)
extern "C" void* _papplJobProcess(pappl_job_t* job)
{
    using Fn = void* (*)(pappl_job_t*);
    static const Fn real = Real<Fn>("_papplJobProcess");
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    if (!TakeTurn(printer, id))
        return nullptr;
    void* result = real(job);
    EndTurn(printer, id);
    return result;
}

PublishingSettings::PublishingSettings()
{
    ++t_publishing;
}

PublishingSettings::~PublishingSettings()
{
    --t_publishing;
}

extern "C" bool papplPrinterSetDriverDefaults(pappl_printer_t* printer,
                                              pappl_pr_driver_data_t* data, int num_vendor,
                                              cups_option_t* vendor)
{
    using Fn = bool (*)(pappl_printer_t*, pappl_pr_driver_data_t*, int, cups_option_t*);
    static const Fn real = Real<Fn>("papplPrinterSetDriverDefaults");
    LabelSettings* settings = t_publishing ? nullptr : SettingsOf(printer);
    if (!settings || !data)
        return real(printer, data, num_vendor, vendor);
    const auto changing = LockSettingsChanges();
    // PAPPL turns a label-mode keyword it does not know into no mode at all.
    if (data->mode_configured == 0) {
        t_refusal = "label-mode: the value is none of tear-off, peel-off and cutter.";
        return false;
    }
    const auto changes = ChangedDefaults(*settings, *data, num_vendor, vendor);
    const std::string refusal = settings->SetAll(changes);
    if (!refusal.empty()) {
        t_refusal = refusal;
        return false;
    }
    Canonical(*settings, data);
    std::vector<std::string> values;
    for (int i = 0; i < num_vendor; ++i)
        values.push_back(settings->Get(vendor[i].name));
    std::vector<cups_option_t> canonical(vendor, vendor + num_vendor);
    for (int i = 0; i < num_vendor; ++i)
        canonical[static_cast<size_t>(i)].value =
            const_cast<char*>(values[static_cast<size_t>(i)].c_str());
    return real(printer, data, num_vendor, canonical.data());
}

extern "C" bool papplPrinterSetReadyMedia(pappl_printer_t* printer, int num_ready,
                                          pappl_media_col_t* ready)
{
    using Fn = bool (*)(pappl_printer_t*, int, pappl_media_col_t*);
    static const Fn real = Real<Fn>("papplPrinterSetReadyMedia");
    LabelSettings* settings = t_publishing ? nullptr : SettingsOf(printer);
    if (!settings || num_ready < 1 || !ready)
        return real(printer, num_ready, ready);
    const auto changing = LockSettingsChanges();
    // One roll: the first ready media is the printer's stock.
    std::string refusal;
    const auto changes = ChangedReadyMedia(*settings, ready[0], &refusal);
    if (refusal.empty())
        refusal = settings->SetAll(changes);
    if (!refusal.empty()) {
        t_refusal = refusal;
        return false;
    }
    PublishSettings(printer);
    return true;
}

extern "C" ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status,
                                        const char* message, ...)
{
    using Fn = ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...);
    static const Fn real = Real<Fn>("papplClientRespondIPP");
    std::string text;
    if (!t_refusal.empty() && status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) {
        text.swap(t_refusal);
    } else if (message) {
        char buffer[2048];
        va_list args;
        va_start(args, message);
        std::vsnprintf(buffer, sizeof buffer, message, args);
        va_end(args);
        text = buffer;
    }
    t_refusal.clear();
    return message || !text.empty() ? real(client, status, "%s", text.c_str())
                                    : real(client, status, nullptr);
}
