#include "ppdquery.h"

#include "options.h"
#include "ppdinstall.h"
#include "ppdsource.h"
#include "schedconn.h"
#include "units.h"

#include "drivermodels.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <mutex>
#include <thread>

CupsPpdData g_cupsPpdData = {nullptr, nullptr};

const char* const kMarkerKeyword = "CorvanAttr";
const char* const kMarkerSpecifier = "CorvanUtility";
const char* const kMarkerValue = "BarCodeUtility";
const char* const kUncheckedPrinterNote =
    "its PPD did not come from the scheduler in time; it may be one of this driver's printers";

namespace {

// Stock codes are read through a buffer of this size (the last byte for the
// terminating zero).
constexpr size_t kCodeBuffer = 256;

// The stored settings of the selected printer, as GetPrinterOptions read them.
struct SelectedOptions {
    int count = 0;
    cups_option_t* options = nullptr;
    CupsLibrary* lib = nullptr;

    void Reset()
    {
        if (options != nullptr && lib != nullptr)
            lib->cupsFreeOptions(count, options);
        options = nullptr;
        count = 0;
    }
    // No destructor: the binding may be unloaded before static objects go.
} g_selectedOptions;

CupsLibrary* Binding(CupsLibrary* given)
{
    return given != nullptr ? given : g_cupsPpdData.cups;
}

// The open PPD's stocks by keyword. A stock list looks up every stock, and
// libcups searches its lists from the start: a PPD with thousands of stocks
// would take the square of their number.
struct StockIndex {
    const ppd_file_t* ppd = nullptr;
    std::unordered_map<std::string, ppd_size_t*> sizes;     // first of each name
    std::unordered_map<std::string, ppd_choice_t*> choices; // first of each keyword
};
StockIndex g_stockIndex;

// The index of `ppd` when it is the open PPD, else null.
const StockIndex* IndexOf(CupsLibrary* lib, const ppd_file_t* ppd)
{
    if (ppd == nullptr || ppd != g_cupsPpdData.ppd)
        return nullptr;
    if (g_stockIndex.ppd != ppd) {
        g_stockIndex = StockIndex();
        g_stockIndex.ppd = ppd;
        for (int i = 0; i < ppd->num_sizes; ++i)
            g_stockIndex.sizes.emplace(ppd->sizes[i].name, &ppd->sizes[i]);
        ppd_option_t* option = lib->ppdFindOption(g_cupsPpdData.ppd, "PageSize");
        for (int i = 0; option != nullptr && i < option->num_choices; ++i)
            g_stockIndex.choices.emplace(option->choices[i].choice, &option->choices[i]);
    }
    return &g_stockIndex;
}

// The PageSize choice with exactly this keyword, first match in PPD order.
ppd_choice_t* FindStockChoice(CupsLibrary* lib, ppd_file_t* ppd, const char* name)
{
    if (ppd == nullptr || name == nullptr)
        return nullptr;
    if (const StockIndex* index = IndexOf(lib, ppd)) {
        const auto found = index->choices.find(name);
        return found != index->choices.end() ? found->second : nullptr;
    }
    ppd_option_t* option = lib->ppdFindOption(ppd, "PageSize");
    if (option == nullptr)
        return nullptr;
    for (int i = 0; i < option->num_choices; ++i) {
        if (std::strcmp(option->choices[i].choice, name) == 0)
            return &option->choices[i];
    }
    return nullptr;
}

// Copies a choice's code, cut to the buffer.
void CopyCode(const ppd_choice_t* choice, char* code, size_t size)
{
    const char* text = choice != nullptr && choice->code != nullptr ? choice->code : "";
    std::snprintf(code, size, "%s", text);
}

// Replaces the stored option list with the stored settings of `ppd`, or of
// the printer's PPD fetched anew when `ppd` is null, and fills `devmode`.
// Which printer's PPD is open and the digest of what was read.
struct OpenPpdRead {
    std::string printer;
    std::string digest;
    std::string text;
} g_openPpdRead;
PpdFetch g_lastFetch = PpdFetch::kNone;

int SelectPrinterOptions(const char* printer, ppd_file_t* ppd, DEVMODE* devmode, CupsLibrary* lib)
{
    lib = Binding(lib);
    if (lib == nullptr)
        return 1;
    g_selectedOptions.Reset();
    g_selectedOptions.lib = lib;
    cups_option_t** options = &g_selectedOptions.options;
    g_selectedOptions.count = ppd != nullptr ? GetPrinterOptionsFromPpd(ppd, options, lib)
                                             : GetPrinterOptions(printer, options, lib);
    SetWidgetDevModeValue(devmode);
    // The settings loaded now are based on the open PPD: a save installs
    // only over those contents. (Reopening the PPD alone, as a stock change
    // does, leaves the loaded settings and so this record alone.)
    if (printer != nullptr && g_openPpdRead.printer == printer)
        RememberPpdRead(printer, g_openPpdRead.digest);
    return 1;
}

} // namespace

int InitializeCupsValue(CupsLibrary* lib)
{
    if (lib != nullptr)
        g_cupsPpdData.cups = lib;
    return 1;
}

ppd_file_t* OpenPpdFile(const char* printer)
{
    CupsLibrary* lib = g_cupsPpdData.cups;
    if (lib == nullptr || printer == nullptr)
        return nullptr;
    PpdSource fetched(lib, printer);
    g_lastFetch = fetched.outcome();
    if (!fetched)
        return nullptr;
    ppd_file_t* ppd = lib->ppdOpenFile(fetched.path().c_str());
    if (ppd != nullptr) {
        lib->ppdLocalize(ppd);
        lib->ppdMarkDefaults(ppd);
    }
    if (ppd != nullptr)
        g_openPpdRead = {printer, fetched.digest(), fetched.text()};
    else
        g_openPpdRead = {printer, std::string(), std::string()};
    return ppd; // the fetched copy goes with `fetched`
}

PpdFetch LastPpdFetch()
{
    return g_lastFetch;
}

const std::string& OpenPpdText(const char* printer)
{
    static const std::string none;
    return printer != nullptr && g_openPpdRead.printer == printer ? g_openPpdRead.text : none;
}

int PpdFileModify(const char* printer, CupsLibrary* lib)
{
    ClosePpdFile(Binding(lib));
    g_cupsPpdData.ppd = OpenPpdFile(printer);
    // A new PPD may sit where the last one was freed.
    g_stockIndex = StockIndex();
    return 1;
}

void ClosePpdFile(CupsLibrary* lib)
{
    lib = Binding(lib);
    if (lib != nullptr && g_cupsPpdData.ppd != nullptr) {
        lib->ppdClose(g_cupsPpdData.ppd);
        g_cupsPpdData.ppd = nullptr;
        g_stockIndex = StockIndex();
        g_openPpdRead = OpenPpdRead();
    }
}

int CheckIsMyPrinterFromPPD(ppd_file_t* ppd)
{
    CupsLibrary* lib = g_cupsPpdData.cups;
    if (ppd == nullptr || lib == nullptr)
        return 0;
    for (ppd_attr_t* attr = lib->ppdFindAttr(ppd, kMarkerKeyword, kMarkerSpecifier);
         attr != nullptr; attr = lib->ppdFindNextAttr(ppd, kMarkerKeyword, kMarkerSpecifier)) {
        if (attr->value != nullptr && strcasecmp(attr->value, kMarkerValue) == 0)
            return 1;
    }
    return 0;
}

int CheckIsMyPrinterFromPrinter(const char* printer)
{
    CupsLibrary* lib = g_cupsPpdData.cups;
    if (lib == nullptr || printer == nullptr)
        return 0;
    // Only the marker is wanted: no translations, no marked defaults, which
    // saves time for every queue on the server at start-up.
    FetchedPpd fetched(lib, printer);
    if (!fetched)
        return 0;
    PpdHandle ppd(lib, lib->ppdOpenFile(fetched.path().c_str()));
    return CheckIsMyPrinterFromPPD(ppd.get());
}

namespace {

// A queue the scheduler reports with another driver's model is none of
// ours; one it reports without a model is looked at.
bool MayBeDriverQueue(const SchedulerQueue& queue)
{
    if (queue.model.empty())
        return true;
    for (const char* ours : kDriverModels) {
        if (queue.model == ours)
            return true;
    }
    return false;
}

// The candidate's PPD, fetched on `http`, when it carries the marker; null
// otherwise, with *silent set when the scheduler did not hand it out in time.
ppd_file_t* OpenDriverPpd(CupsLibrary* lib, http_t* http, const char* name, std::string* digest,
                          bool* silent)
{
    FetchedPpd fetched(lib, name, http);
    *silent = fetched.outcome() == PpdFetch::kSilent;
    if (!fetched)
        return nullptr;
    ppd_file_t* ppd = lib->ppdOpenFile(fetched.path().c_str());
    if (ppd != nullptr && !CheckIsMyPrinterFromPPD(ppd)) {
        lib->ppdClose(ppd);
        return nullptr;
    }
    *digest = fetched.digest();
    return ppd;
}

} // namespace

namespace {

// How many candidates' PPDs are fetched and read at once: the scheduler
// serves one while the next is parsed here.
constexpr size_t kCheckingThreads = 4;

// What the marker check found of a candidate.
enum : char { kNotMine = 0, kMine = 1, kUnchecked = 2 };

// The marker check of every candidate, spread over a few threads, each with
// a connection of its own. Of the PPDs that carry the marker only the first
// in list order stays open, in *first, with the digest of what it was read
// from in *firstDigest. Once the scheduler has let one download run out of
// time, the candidates not yet asked for are left unchecked rather than
// waited for one by one.
std::vector<char> CheckCandidates(CupsLibrary* lib, const std::vector<std::string>& candidates,
                                  ppd_file_t** first, std::string* firstDigest)
{
    std::vector<char> mine(candidates.size(), kNotMine);
    std::atomic<size_t> next{0};
    std::atomic<bool> silent{false};
    std::mutex firstLock;
    size_t firstIndex = candidates.size();
    auto check = [&] {
        SchedulerConnection http(lib, kSchedulerDownloadSeconds);
        for (size_t i = next++; i < candidates.size(); i = next++) {
            std::string digest;
            bool late = silent || http.get() == nullptr;
            ppd_file_t* ppd =
                late ? nullptr
                     : OpenDriverPpd(lib, http.get(), candidates[i].c_str(), &digest, &late);
            if (late) {
                silent = true;
                mine[i] = kUnchecked;
            }
            if (ppd == nullptr)
                continue;
            mine[i] = kMine;
            std::lock_guard<std::mutex> hold(firstLock);
            if (i < firstIndex) {
                std::swap(ppd, *first);
                *firstDigest = digest;
            }
            firstIndex = std::min(firstIndex, i);
            if (ppd != nullptr)
                lib->ppdClose(ppd);
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < std::min(kCheckingThreads, candidates.size()); ++t)
        threads.emplace_back(check);
    check();
    for (std::thread& thread : threads)
        thread.join();
    return mine;
}

} // namespace

PrinterDiscovery DiscoverPrinters(CupsLibrary* lib, bool keepFirst)
{
    PrinterDiscovery found;
    lib = Binding(lib);
    if (lib == nullptr)
        return found;
    std::vector<std::string> candidates;
    {
        SchedulerConnection http(lib);
        found.queues = ListSchedulerQueues(lib, http.get(), &found.reached);
        for (const SchedulerQueue& queue : found.queues) {
            if (MayBeDriverQueue(queue))
                candidates.push_back(queue.name);
        }
    }
    ppd_file_t* first = nullptr;
    std::string firstDigest;
    const std::vector<char> mine = CheckCandidates(lib, candidates, &first, &firstDigest);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (mine[i] == kMine)
            found.names.push_back(candidates[i]);
        else if (mine[i] == kUnchecked)
            found.unchecked.push_back(candidates[i]);
    }
    if (first != nullptr && keepFirst) {
        lib->ppdLocalize(first);
        lib->ppdMarkDefaults(first);
        found.firstPpd = first;
        found.firstDigest = firstDigest;
    } else if (first != nullptr) {
        lib->ppdClose(first);
    }
    return found;
}

void NoteOpenPpdRead(const char* printer, const std::string& digest)
{
    g_openPpdRead = {printer != nullptr ? printer : "", digest, std::string()};
}

void AdoptOpenPpd(ppd_file_t* ppd)
{
    ClosePpdFile(nullptr);
    g_cupsPpdData.ppd = ppd;
    g_stockIndex = StockIndex();
}

int GetPrintersName(cups_option_t** list, CupsLibrary* lib)
{
    lib = Binding(lib);
    if (list == nullptr || lib == nullptr)
        return 0;
    *list = nullptr;
    int count = 0;
    for (const std::string& name : DiscoverPrinters(lib, false).names)
        count = lib->cupsAddOption(name.c_str(), "", count, list);
    return count;
}

int GetOptionChoicesByName(const char* name, ppd_option_t** option, CupsLibrary* lib)
{
    lib = Binding(lib);
    if (name == nullptr || option == nullptr)
        return 0;
    *option = nullptr;
    if (lib == nullptr || g_cupsPpdData.ppd == nullptr)
        return 0;
    *option = lib->ppdFindOption(g_cupsPpdData.ppd, name);
    return *option != nullptr ? 1 : 0;
}

int GetOptionChoicesByID(OptionId id, ppd_option_t** option, CupsLibrary* lib)
{
    char name[128] = {};
    if (get_option_name_byID(name, id) == 0)
        return 0;
    return GetOptionChoicesByName(name, option, lib);
}

ppd_size_t* GetPaperSize(CupsLibrary* lib, const char* name)
{
    lib = Binding(lib);
    if (lib == nullptr || name == nullptr || g_cupsPpdData.ppd == nullptr)
        return nullptr;
    // An exact name from the index; the others (another letter case, a
    // custom size) as libcups reads them.
    const StockIndex* index = IndexOf(lib, g_cupsPpdData.ppd);
    const auto found = index->sizes.find(name);
    return found != index->sizes.end() ? found->second : lib->ppdPageSize(g_cupsPpdData.ppd, name);
}

int GetOptionCodeByPpd(CupsLibrary* lib, const char* name, char* code, size_t codeSize)
{
    lib = Binding(lib);
    if (lib == nullptr || code == nullptr || codeSize == 0)
        return 0;
    const ppd_choice_t* choice = FindStockChoice(lib, g_cupsPpdData.ppd, name);
    if (choice == nullptr)
        return 0;
    CopyCode(choice, code, codeSize);
    return 1;
}

int GetHAndWByPpd(CupsLibrary* lib, const char* name, StockInfo* record)
{
    lib = Binding(lib);
    if (lib == nullptr || record == nullptr || g_cupsPpdData.ppd == nullptr)
        return 0;
    if (GetPaperSize(lib, name) == nullptr)
        return 0;
    const ppd_choice_t* choice = FindStockChoice(lib, g_cupsPpdData.ppd, name);
    if (choice == nullptr || choice->code == nullptr)
        return 0;

    char code[kCodeBuffer] = {};
    CopyCode(choice, code, sizeof code);
    const char* bracket = std::strchr(code, '[');
    if (bracket == nullptr || bracket[1] == '\0')
        return 0;
    float width = 0.0f;
    float length = 0.0f;
    if (std::sscanf(bracket + 1, "%f %f", &width, &length) != 2)
        return 0;
    record->width = width;
    record->length = length;
    return 1;
}

int GetPaperSizeByPpd(CupsLibrary* lib, StockInfo* record, int unit)
{
    lib = Binding(lib);
    if (lib == nullptr || record == nullptr || g_cupsPpdData.ppd == nullptr)
        return 0;
    char key[STOCK_TEXT_SIZE + 1] = {};
    std::memcpy(key, record->PageKey, sizeof record->PageKey); // may lack its zero byte
    const ppd_size_t* size = GetPaperSize(lib, key);
    if (size == nullptr)
        return 0;
    if (lib->ppdFindOption(g_cupsPpdData.ppd, "PageSize") == nullptr)
        return 0;

    // A page size record without a choice of its name reads as an empty code.
    char code[kCodeBuffer] = {};
    CopyCode(FindStockChoice(lib, g_cupsPpdData.ppd, key), code, sizeof code);

    const StockCodeFields fields = ReadStockCode(code);
    record->width = point_to_unit_show(size->width, unit);
    record->length = point_to_unit_show(size->length, unit);
    record->linerleft = point_to_unit_show(fields.linerLeft, unit);
    record->linerright = point_to_unit_show(fields.linerRight, unit);
    record->pid = fields.id;
    return 1;
}

StockCodeFields ReadStockCode(const char* code)
{
    StockCodeFields fields;
    if (code == nullptr)
        return fields;
    if (const char* at = std::strstr(code, "ID="))
        fields.id = std::atoi(at + 3);
    if (const char* at = std::strstr(code, "ll="))
        fields.linerLeft = static_cast<float>(std::atof(at + 3));
    if (const char* at = std::strstr(code, "lr="))
        fields.linerRight = static_cast<float>(std::atof(at + 3));
    return fields;
}

float GetPrinterMaxWidth(const char* specifier)
{
    CupsLibrary* lib = g_cupsPpdData.cups;
    if (lib == nullptr || specifier == nullptr || g_cupsPpdData.ppd == nullptr)
        return 0.0f;
    float width = 0.0f;
    for (ppd_attr_t* attr = lib->ppdFindAttr(g_cupsPpdData.ppd, kMarkerKeyword, specifier);
         attr != nullptr;
         attr = lib->ppdFindNextAttr(g_cupsPpdData.ppd, kMarkerKeyword, specifier)) {
        if (attr->value != nullptr)
            width = static_cast<float>(std::atof(attr->value));
    }
    return width;
}

int PrinterSelectedChanged(const char* printer, DEVMODE* devmode, CupsLibrary* lib)
{
    return SelectPrinterOptions(printer, nullptr, devmode, lib);
}

int PrinterSelectedChangedFromOpenPpd(const char* printer, DEVMODE* devmode, CupsLibrary* lib)
{
    return SelectPrinterOptions(printer, g_cupsPpdData.ppd, devmode, lib);
}

int16_t SetWidgetDevModeValue(DEVMODE* devmode)
{
    CupsLibrary* lib = g_cupsPpdData.cups;
    if (lib == nullptr || devmode == nullptr)
        return 0;
    return SetDevmodeFromOptions(lib, g_cupsPpdData.ppd, devmode, g_selectedOptions.count,
                                 g_selectedOptions.options);
}

int GetSelectedPrinterOptions(cups_option_t** options)
{
    if (options != nullptr)
        *options = g_selectedOptions.options;
    return g_selectedOptions.count;
}
