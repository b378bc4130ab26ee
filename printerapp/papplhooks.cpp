#include "papplhooks.h"

#include "appstate.h"
#include "driver.h"
#include "ippsettings.h"
#include "labelsettings.h"

#include <pappl/pappl.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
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

} // namespace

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
