/*
 * Reads an existing CUPS queue for migration. The CUPS binding is loaded once, then the queue's
 * form is loaded through the settings back end. The rest comes from the PPD in g_cupsPpdData, the
 * queue's device URI from the destination list, its stored options plus the PPD's marked defaults,
 * and its user stocks. ReadQueue touches g_cupsPpdData only after LoadPrinterForm has succeeded,
 * so that call must stay first.
 */
#include "queueread.h"

#include "cupsbinding.h"
#include "pagelogic.h"
#include "ppdquery.h"
#include "settingsedit.h"
#include "stockform.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int MillimetresToHundredths(float mm)
{
    // For example, 12.7 mm gives 1270.
    return static_cast<int>(std::lround(static_cast<double>(mm) * 100.0));
}

std::string QueueDeviceUri(CupsLibrary* lib, const std::string& queue)
{
    cups_dest_t* dests = nullptr;
    const int count = lib->cupsGetDests(&dests);
    std::string uri;
    // The result is "" when the queue is not among the destinations or has no device-uri option.
    // The list is freed on both paths.
    if (cups_dest_t* dest = lib->cupsGetDest(queue.c_str(), nullptr, count, dests)) {
        const char* value = lib->cupsGetOption("device-uri", dest->num_options, dest->options);
        uri = value ? value : "";
    }
    lib->cupsFreeDests(count, dests);
    return uri;
}

// The settings a job on the queue starts from: its stored settings and the
// default choices of its PPD, in the catalogue's form.
OptionPairs QueueCatalogue(CupsLibrary* lib, ppd_file_t* ppd, std::string* selectedStock)
{
    OptionPairs pairs;
    cups_option_t* stored = nullptr;
    // The queue's stored options come first, then the PPD's marked defaults.
    const int count = GetSelectedPrinterOptions(&stored);
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(stored[i].name, stored[i].value);
    for (const OptionType& option : g_optionTypes) {
        // Only options the catalogue stores as PPD defaults are read from the PPD's marked choice.
        // PageSize goes to selectedStock instead of into the pairs.
        if (option.storage != Storage::PpdDefault)
            continue;
        const ppd_choice_t* choice = lib->ppdFindMarkedChoice(ppd, option.name);
        if (!choice)
            continue;
        if (option.id == OPT_PageSize)
            *selectedStock = choice->choice;
        else
            pairs.emplace_back(option.name, choice->choice);
    }
    return pairs;
}

std::vector<QueueStock> OwnStocks(const PrinterForm& form)
{
    std::vector<QueueStock> stocks;
    for (const StockRow& row : ListStocks(form)) {
        // Only the queue's user stocks are kept; the model's own stocks come from the PPD.
        if (!IsUserStock(row.keyword.c_str()))
            continue;
        StockInfo size{};
        std::snprintf(size.PageKey, sizeof size.PageKey, "%s", row.keyword.c_str());
        // A stock whose size the PPD lookup cannot give is skipped.
        if (!GetPaperSizeByPpd(g_cupsPpdData.cups, &size, 1))
            continue;
        stocks.push_back({row.keyword, row.name, MillimetresToHundredths(size.width),
                          MillimetresToHundredths(size.length),
                          MillimetresToHundredths(size.linerleft),
                          MillimetresToHundredths(size.linerright)});
    }
    return stocks;
}

} // namespace

std::string ApplicationDeviceUri(const std::string& cupsUri)
{
    static const char kFile[] = "file:";
    if (cupsUri.compare(0, sizeof kFile - 1, kFile) == 0 &&
        cupsUri.compare(0, sizeof kFile + 1, "file://") != 0 && cupsUri.size() > 5 &&
        cupsUri[5] == '/')
        return "file://" + cupsUri.substr(5);
    return cupsUri;
}

bool ReadQueue(const std::string& queue, QueueContent* out, std::string* error)
{
    // The binding stays loaded: the back end keeps a pointer to it.
    static CupsLibrary lib;
    // Loaded on the first call; later calls reuse the same binding.
    if (!lib.handle && LoadCupsLibrary(&lib) != 0) {
        *error = "cannot load the CUPS library";
        return false;
    }
    PrinterForm form;
    if (!LoadPrinterForm(&lib, queue, &form)) {
        *error = "\"" + queue +
                 "\" is not a queue of the CLX driver, or the scheduler has no PPD "
                 "for it";
        return false;
    }
    ppd_file_t* ppd = g_cupsPpdData.ppd;
    out->nickName = ppd->nickname ? ppd->nickname : "";
    // The dpi is the print quality the form's DEVMODE resolved.
    out->dpi = form.dm.dmPrintQuality;
    out->deviceUri = ApplicationDeviceUri(QueueDeviceUri(&lib, queue));
    out->catalogue = QueueCatalogue(&lib, ppd, &out->selectedStock);
    out->ownStocks = OwnStocks(form);
    // Checked after every field is filled, so on this failure out still holds the rest of the
    // queue's content.
    if (out->deviceUri.empty()) {
        *error = "the scheduler gives no device for \"" + queue + "\"";
        return false;
    }
    return true;
}
