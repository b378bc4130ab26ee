#include "ctlapp.h"
#include "ctlexport.h"
#include "ctlsave.h"
#include "ctltext.h"

#include "ppdquery.h"
#include "fieldcheck.h"
#include "numtext.h"
#include "units.h"

#include <algorithm>
#include <cstdio>

namespace {

// IPP printer-state values.
const char* StateName(int state)
{
    return state == 3 ? "idle" : state == 4 ? "processing" : state == 5 ? "stopped" : "unknown";
}

std::string PrinterRow(const SchedulerQueue& queue, bool json, bool first, const char* note)
{
    const std::string state = StateName(queue.state);
    if (!json)
        return queue.name + "\t" + queue.model + "\t" + state +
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
    if (!found.reached) {
        std::fprintf(stderr, "skerryctl: %s\n", kSchedulerSilent);
        return CTL_NOT_SAVED;
    }
    std::string out = json ? "[" : "";
    bool first = true;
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
    std::fputs((out + (json ? "]\n" : "")).c_str(), stdout);
    for (const std::string& name : found.unchecked)
        std::fprintf(stderr, "skerryctl: %s: %s\n", name.c_str(), kUncheckedPrinterNote);
    return found.unchecked.empty() ? CTL_OK : CTL_NOT_SAVED;
}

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

int ListSettings(CupsLibrary* lib, const std::string& printer, bool json)
{
    PrinterForm form;
    if (!LoadPrinterOrSay(lib, printer, &form))
        return CTL_NOT_SAVED;
    std::string out = json ? "[" : "";
    for (int i = 0; i < SETTING_COUNT; ++i) {
        if (json)
            out += std::string(i ? "," : "") + SettingJson(form, i);
        else
            out += std::string(SettingName(i)) + "=" + ShownValue(form, i) + "\t" +
                   AllowedText(form, i) + "\n";
    }
    std::fputs((out + (json ? "]\n" : "")).c_str(), stdout);
    return CTL_OK;
}

int ListStockRows(CupsLibrary* lib, const std::string& printer, bool json)
{
    PrinterForm form;
    if (!LoadPrinterOrSay(lib, printer, &form))
        return CTL_NOT_SAVED;
    const int unit = form.dm.dmMetric;
    const char* u = UnitName(unit);
    std::string out = json ? "[" : "";
    const std::vector<StockRow> rows = ListStocks(form);
    for (size_t i = 0; i < rows.size(); ++i) {
        const StockRow& row = rows[i];
        const StockInfo& s = row.size;
        if (json)
            out += std::string(i ? "," : "") + "{\"keyword\":" + JsonString(row.keyword) +
                   ",\"name\":" + JsonString(row.name) + ",\"unit\":" + JsonString(u) +
                   ",\"width\":" + FormatFixed(s.width, 2) +
                   ",\"length\":" + FormatFixed(s.length, 2) +
                   ",\"linerLeft\":" + FormatFixed(s.linerleft, 2) +
                   ",\"linerRight\":" + FormatFixed(s.linerright, 2) + "}";
        else
            out += row.keyword + "\t" + row.name + "\t" + StockSizeText(s, unit) + "\n";
    }
    std::fputs((out + (json ? "]\n" : "")).c_str(), stdout);
    return CTL_OK;
}

int Report(const CtlResult& result)
{
    if (!result.message.empty())
        std::fprintf(result.status == CTL_OK ? stdout : stderr, "%s%s\n",
                     result.status == CTL_OK ? "" : "skerryctl: ", result.message.c_str());
    return result.status;
}

int RunStockChange(CupsLibrary* lib, const CtlOptions& options)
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
    PrinterForm form;
    if (!LoadPrinterOrSay(lib, options.printers[0], &form))
        return CTL_NOT_SAVED;
    return Report(ChangeStock(lib, form, request, options.programPath));
}

int RunSet(CupsLibrary* lib, const CtlOptions& options)
{
    std::string diff;
    const CtlResult result = SaveAssignments(lib, options.printers[0], options.assignments,
                                             options.dryRun, options.programPath, &diff);
    std::fputs(diff.c_str(), stdout);
    return Report(result);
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

} // namespace

int RunCtl(const CtlOptions& options)
{
    static CupsLibrary lib = {};
    if (LoadCupsLibrary(&lib) != 0) {
        std::fprintf(stderr, "skerryctl: the CUPS library could not be loaded\n");
        return CTL_NOT_SAVED;
    }
    if (!options.importFile.empty()) {
        if (options.printers.empty())
            return Usage("--import needs at least one -p PRINTER");
        return RunImport(&lib, options.importFile, options.printers, options.programPath);
    }
    if (options.printers.empty()) {
        if (options.list || options.stocks || options.exportSettings || HasStockChange(options) ||
            !options.assignments.empty())
            return Usage("name the printer with -p PRINTER");
        return ListPrinters(&lib, options.json);
    }
    if (options.printers.size() > 1)
        return Usage("only --import works on several printers");
    const std::string& printer = options.printers[0];
    if (options.exportSettings)
        return RunExport(&lib, printer);
    if (options.stocks)
        return ListStockRows(&lib, printer, options.json);
    if (HasStockChange(options))
        return RunStockChange(&lib, options);
    if (!options.assignments.empty())
        return RunSet(&lib, options);
    return ListSettings(&lib, printer, options.json);
}
