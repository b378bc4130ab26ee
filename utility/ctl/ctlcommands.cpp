/*
 * Turns parsed command-line options into one action: listing the driver's printers, showing
 * settings, stocks, one value or an export for each named printer, or applying a stock or setting
 * change. RunCtl picks the action in a fixed order: setting names, library load, -a expansion,
 * import, an empty printer list, then a change or a listing. Every listing goes through
 * ShowPrinters, which loads each printer's form and asks a ShowFunction for a Shown holding both
 * text lines and JSON, so one loop serves every kind of output. Changes go through RunChanges,
 * which runs one ChangeRequest per printer and keeps the worst status.
 */
#include "ctlapp.h"
#include "ctlexport.h"
#include "ctlsave.h"
#include "ctltext.h"

#include "cmdedit.h"
#include "fieldcheck.h"
#include "numtext.h"
#include "ppdquery.h"
#include "units.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The driver's printers, as the printer list finds them; false when the
// scheduler does not answer.
bool DriverPrinters(CupsLibrary* lib, std::vector<std::string>* printers)
{
    // *printers is overwritten with the found names even when the scheduler was not reached; the
    // return value tells the caller whether to trust them.
    InitializeCupsValue(lib);
    const PrinterDiscovery found = DiscoverPrinters(lib, false);
    *printers = found.names;
    return found.reached;
}

// IPP printer-state values.
const char* StateName(int state)
{
    // Only 3, 4 and 5 have names; any other value is shown as unknown.
    return state == 3 ? "idle" : state == 4 ? "processing" : state == 5 ? "stopped" : "unknown";
}

// Text rows are tab-separated with names passed through ShownText. JSON rows are objects that the
// caller joins into an array, so `first` decides whether a leading comma is written. The note
// becomes a fourth column or a "note" member only when it is given.
std::string PrinterRow(const SchedulerQueue& queue, bool json, bool first, const char* note)
{
    const std::string state = StateName(queue.state);
    if (!json)
        return ShownText(queue.name) + "\t" + ShownText(queue.model) + "\t" + state +
               (note != nullptr ? std::string("\t") + note : "") + "\n";
    return std::string(first ? "" : ",") + "{\"name\":" + JsonString(queue.name) +
           ",\"model\":" + JsonString(queue.model) + ",\"state\":" + JsonString(state) +
           (note != nullptr ? ",\"note\":" + JsonString(note) : "") + "}";
}

// The driver's printers from the scheduler's own list; a silent scheduler
// or a printer left unchecked is said and ends in status 1.
int ListPrinters(CupsLibrary* lib, bool json)
{
    InitializeCupsValue(lib);
    const PrinterDiscovery found = DiscoverPrinters(lib, false);
    // A scheduler that does not answer is an error, not an empty list.
    if (!found.reached) {
        std::fprintf(stderr, "skerryctl: %s\n", kSchedulerSilent);
        return CTL_NOT_SAVED;
    }
    std::string out = json ? "[" : "";
    bool first = true;
    // The scheduler reports every queue; only those named in the driver's list or in the unchecked
    // list are shown, and the unchecked ones carry the note.
    for (const SchedulerQueue& queue : found.queues) {
        const auto named = [&queue](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), queue.name) != names.end();
        };
        const bool unchecked = named(found.unchecked);
        if (!unchecked && !named(found.names))
            continue;
        out += PrinterRow(queue, json, first, unchecked ? kUncheckedPrinterNote : nullptr);
        first = false;
    }
    // The closing bracket is added only for JSON, so an empty text listing writes nothing at all.
    std::fputs((out + (json ? "]\n" : "")).c_str(), stdout);
    // Unchecked printers are repeated on stderr after the listing, and any of them makes the
    // status CTL_NOT_SAVED.
    for (const std::string& name : found.unchecked)
        std::fprintf(stderr, "skerryctl: %s: %s\n", ShownText(name).c_str(), kUncheckedPrinterNote);
    return found.unchecked.empty() ? CTL_OK : CTL_NOT_SAVED;
}

// The object always has name, value and allowed. Unit, min and max appear only when LengthLimits
// gives limits, and choices only when the setting has some. The limits are multiplied by 72 before
// PointsToLengthText, so they are taken as inches: an upper limit of 4 becomes 288 points, then
// written in the form's unit.
std::string SettingJson(const PrinterForm& form, int index)
{
    std::string out = "{\"name\":" + JsonString(SettingName(index)) +
                      ",\"value\":" + JsonString(ShownValue(form, index));
    float lower = 0.0f;
    float upper = 0.0f;
    if (LengthLimits(form, index, &lower, &upper)) {
        out += ",\"unit\":" + JsonString(UnitName(form.dm.dmMetric)) +
               ",\"min\":" + PointsToLengthText(lower * 72.0f, form.dm.dmMetric) +
               ",\"max\":" + PointsToLengthText(upper * 72.0f, form.dm.dmMetric);
    }
    const std::vector<ChoiceItem> choices = SettingChoices(form, index);
    if (!choices.empty()) {
        out += ",\"choices\":[";
        for (size_t i = 0; i < choices.size(); ++i)
            out += std::string(i ? "," : "") + "{\"keyword\":" + JsonString(choices[i].keyword) +
                   ",\"text\":" + JsonString(choices[i].text) + "}";
        out += "]";
    }
    return out + ",\"allowed\":" + JsonString(AllowedText(form, index)) + "}";
}

// What one printer shows for a listing action: its text lines (each put
// after `prefix`) and its JSON value.
struct Shown {
    // Entries carry no newline unless `whole` is set; in that case the single entry is the full
    // text with its own line ends.
    std::vector<std::string> lines;
    std::string json;
    bool whole = false; // the text is a file of its own (the export): no prefix
};

// A value on one line: a command in the editor's notation with the
// printer's function character, any other text with control bytes named.
std::string ListedValue(const PrinterForm& form, int index)
{
    if (KindOf(g_optionWidgets[index]) == SettingKind::Command)
        return NotationShown(ShownValue(form, index), form.dm.dmFunctionCharacter);
    return ShownText(ShownValue(form, index));
}

// Every setting in index order, as a NAME=VALUE text line followed by a tab and the allowed text,
// and as a JSON array of SettingJson objects.
Shown SettingsShown(const PrinterForm& form)
{
    Shown shown;
    shown.json = "[";
    for (int i = 0; i < SETTING_COUNT; ++i) {
        shown.json += std::string(i ? "," : "") + SettingJson(form, i);
        shown.lines.push_back(std::string(SettingName(i)) + "=" + ListedValue(form, i) + "\t" +
                              ShownText(AllowedText(form, i)));
    }
    shown.json += "]";
    return shown;
}

// The JSON and the text both round the sizes to two decimals in the form's unit, so a width of
// 2.99213 shows as 2.99 in both.
Shown StocksShown(const PrinterForm& form)
{
    const int unit = form.dm.dmMetric;
    Shown shown;
    shown.json = "[";
    const std::vector<StockRow> rows = ListStocks(form);
    for (size_t i = 0; i < rows.size(); ++i) {
        const StockRow& row = rows[i];
        const StockInfo& s = row.size;
        shown.json +=
            std::string(i ? "," : "") + "{\"keyword\":" + JsonString(row.keyword) +
            ",\"name\":" + JsonString(row.name) + ",\"unit\":" + JsonString(UnitName(unit)) +
            ",\"width\":" + FormatFixed(s.width, 2) + ",\"length\":" + FormatFixed(s.length, 2) +
            ",\"linerLeft\":" + FormatFixed(s.linerleft, 2) +
            ",\"linerRight\":" + FormatFixed(s.linerright, 2) + "}";
        shown.lines.push_back(ShownText(row.keyword) + "\t" + ShownText(row.name) + "\t" +
                              StockSizeText(s, unit));
    }
    shown.json += "]";
    return shown;
}

Shown ExportShown(const PrinterForm& form)
{
    // Marked whole, so ShowPrinters adds no name prefix and separates printers with an empty line
    // instead.
    return {{ExportText(form)}, ExportJson(form), true};
}

Shown ValueShown(const PrinterForm& form, int index)
{
    // The JSON holds the raw value as a string, while the text holds the one-line listed form.
    return {{ListedValue(form, index)}, JsonString(ShownValue(form, index))};
}

using ShowFunction = std::function<Shown(const PrinterForm&)>;

// Shows every printer; with several, each text line starts with the
// printer's name and a tab, and the JSON is a list of
// {"printer": NAME, "value": ...}.
int ShowPrinters(CupsLibrary* lib, const std::vector<std::string>& printers, bool json,
                 bool several, const ShowFunction& show)
{
    int status = CTL_OK;
    std::string out = json && several ? "[" : "";
    bool first = true;
    for (const std::string& printer : printers) {
        PrinterForm form;
        // A printer that fails to load is reported by LoadPrinterOrSay and skipped; the others are
        // still shown, but the status becomes CTL_NOT_SAVED.
        if (!LoadPrinterOrSay(lib, printer, &form)) {
            status = CTL_NOT_SAVED;
            continue;
        }
        const Shown shown = show(form);
        if (json) {
            // With one printer the JSON is the bare value followed by a newline; with several,
            // each value is wrapped with its printer name, and the array is closed after the loop.
            out += several ? std::string(first ? "" : ",") + "{\"printer\":" + JsonString(printer) +
                                 ",\"value\":" + shown.json + "}"
                           : shown.json + "\n";
        } else {
            // Exports are whole files, so they get no name prefix; from the second shown printer
            // on, an empty line separates them. `first` changes only after a printer loads.
            const std::string prefix = several && !shown.whole ? ShownText(printer) + "\t" : "";
            out += std::string(shown.whole && !first ? "\n" : "");
            for (const std::string& line : shown.lines)
                out += prefix + line + (shown.whole ? "" : "\n");
        }
        first = false;
    }
    if (json && several)
        out += "]\n";
    std::fputs(out.c_str(), stdout);
    return status;
}

// The first non-empty field among addStock, editStock and deleteStock decides the mode. Name, size
// and liners are copied in every mode, and for a new stock the name is replaced by addStock. With
// none of them set the request falls to delete, so callers check HasStockChange first.
StockRequest StockRequestOf(const CtlOptions& options)
{
    StockRequest request;
    request.name = options.name;
    request.size = options.size;
    request.liners = options.liners;
    if (!options.addStock.empty()) {
        request.mode = STOCK_MODE_NEW;
        request.name = options.addStock;
    } else if (!options.editStock.empty()) {
        request.mode = STOCK_MODE_EDIT;
        request.keyword = options.editStock;
    } else {
        request.mode = STOCK_MODE_DELETE;
        request.keyword = options.deleteStock;
    }
    return request;
}

// A change made on every printer, each all or nothing; the worst status.
int RunChanges(CupsLibrary* lib, const std::vector<std::string>& printers,
               const ChangeRequest& request)
{
    int status = CTL_OK;
    for (const std::string& printer : printers) {
        std::string diff;
        const CtlResult result = RunChange(lib, printer, request, &diff);
        // The diff is written for each printer even when its change failed.
        std::fputs(diff.c_str(), stdout);
        // A successful message goes plainly to stdout; a failing one goes to stderr with the
        // tool's prefix.
        if (!result.message.empty())
            std::fprintf(result.status == CTL_OK ? stdout : stderr, "%s%s\n",
                         result.status == CTL_OK ? "" : "skerryctl: ", result.message.c_str());
        // A larger status is worse, so max keeps the worst one while every printer is still tried.
        status = std::max(status, result.status);
    }
    return status;
}

bool HasStockChange(const CtlOptions& options)
{
    return !options.addStock.empty() || !options.editStock.empty() || !options.deleteStock.empty();
}

int Usage(const std::string& message)
{
    std::fprintf(stderr, "skerryctl: %s\n%s", message.c_str(), CtlUsage());
    return CTL_USAGE;
}

// Needs no printer and no CUPS library.
int ListSettingNames()
{
    for (int i = 0; i < SETTING_COUNT; ++i)
        std::printf("%s\n", SettingName(i));
    return CTL_OK;
}

int RunListing(CupsLibrary* lib, const CtlOptions& options,
               const std::vector<std::string>& printers)
{
    // With -a the output has the several-printer shape even when only one printer is found, so the
    // form of the output depends on the option and not on the count.
    const bool several = options.all || printers.size() > 1;
    // Precedence: one value, then stocks, then export, and otherwise all settings.
    if (!options.get.empty()) {
        const int index = FindSetting(options.get);
        // An unknown setting name is a usage error, reported before any printer is loaded.
        if (index < 0)
            return Usage("unknown setting \"" + ShownText(options.get) + "\"");
        return ShowPrinters(lib, printers, options.json, several,
                            [index](const PrinterForm& form) { return ValueShown(form, index); });
    }
    if (options.stocks)
        return ShowPrinters(lib, printers, options.json, several, StocksShown);
    if (options.exportSettings)
        return ShowPrinters(lib, printers, options.json, several, ExportShown);
    return ShowPrinters(lib, printers, options.json, several, SettingsShown);
}

} // namespace

int RunCtl(const CtlOptions& options)
{
    // Answered before the CUPS library is loaded, so it works without one.
    if (options.settingNames)
        return ListSettingNames();
    // Static storage: the loaded library lives for the rest of the program.
    static CupsLibrary lib = {};
    if (LoadCupsLibrary(&lib) != 0) {
        std::fprintf(stderr, "skerryctl: the CUPS library could not be loaded\n");
        return CTL_NOT_SAVED;
    }
    InitializeCupsValue(&lib);
    std::vector<std::string> printers = options.printers;
    // -a replaces any -p names with the driver's printers.
    if (options.all && !DriverPrinters(&lib, &printers)) {
        std::fprintf(stderr, "skerryctl: %s\n", kSchedulerSilent);
        return CTL_NOT_SAVED;
    }
    // Import takes precedence over every other action once the printers are known.
    if (!options.importFile.empty()) {
        if (printers.empty())
            return Usage("--import needs at least one -p PRINTER, or -a");
        return RunImport(&lib, options.importFile, printers, options.dryRun, options.programPath);
    }
    // -a that finds no driver printers is success with nothing done. Without -a, actions that need
    // a printer are usage errors, and a bare call lists the printers.
    if (printers.empty()) {
        if (options.all)
            return CTL_OK;
        if (options.list || options.stocks || options.exportSettings || HasStockChange(options) ||
            !options.assignments.empty() || !options.get.empty())
            return Usage("name the printer with -p PRINTER");
        return ListPrinters(&lib, options.json);
    }
    ChangeRequest request;
    request.dryRun = options.dryRun;
    request.programPath = options.programPath;
    // A stock change takes precedence over assignments; with neither, the options ask only for a
    // listing.
    if (HasStockChange(options))
        request.steps = {StockStep(StockRequestOf(options))};
    else if (!options.assignments.empty())
        request.steps = {AssignmentStep(options.assignments)};
    else
        return RunListing(&lib, options, printers);
    return RunChanges(&lib, printers, request);
}
