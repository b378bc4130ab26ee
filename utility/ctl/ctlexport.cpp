#include "ctlexport.h"

#include "ctlapp.h"
#include "ctlsave.h"
#include "numtext.h"
#include "options.h"
#include "pagelogic.h"
#include "units.h"

#include <cstdio>
#include <fstream>

namespace {

constexpr const char kStockKey[] = "Stock";
constexpr const char kBase64Suffix[] = ":base64";

bool HasControlBytes(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

std::string Base64Of(const std::string& text)
{
    std::string out(text.size() * 4 / 3 + 4, '\0');
    const size_t n = Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                            out.data(), out.size());
    out.resize(n);
    return out;
}

std::string FromBase64(const std::string& text)
{
    std::string out(text.size() * 3 / 4 + 2, '\0');
    const size_t n = Decode(text.c_str(), reinterpret_cast<unsigned char*>(out.data()), out.size());
    out.resize(n);
    return out;
}

std::string ExportLine(const PrinterForm& form, int index, const std::vector<StockRow>& stocks)
{
    const std::string name = SettingName(index);
    std::string value = ShownValue(form, index);
    if (name == "PageSize") {
        // A stock of the printer's own is known elsewhere by its name only.
        for (const StockRow& row : stocks) {
            if (row.keyword == value && IsUserStock(value.c_str()))
                value = row.name;
        }
    }
    if (HasControlBytes(value))
        return name + kBase64Suffix + "=" + Base64Of(value) + "\n";
    return name + "=" + value + "\n";
}

struct ImportFile {
    Assignments settings;
    std::vector<std::string> stocks; // the values of the Stock= lines
};

std::string Trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return line.substr(first, line.find_last_not_of("\r\n") - first + 1);
}

bool ReadImportFile(const std::string& path, ImportFile* file, std::string* message)
{
    std::ifstream in(path);
    if (!in) {
        *message = "cannot read \"" + path + "\"";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            *message = path + ":" + std::to_string(number) + ": not NAME=VALUE";
            return false;
        }
        std::string name = text.substr(0, equals);
        std::string value = text.substr(equals + 1);
        const size_t suffix = name.size() - (sizeof kBase64Suffix - 1);
        if (name.size() > sizeof kBase64Suffix &&
            name.compare(suffix, name.npos, kBase64Suffix) == 0) {
            name.resize(suffix);
            value = FromBase64(value);
        }
        if (name == kStockKey)
            file->stocks.push_back(value);
        else
            file->settings.emplace_back(name, value);
    }
    return true;
}

// "3.00x2.00in 0.05,0.05in Box" into a stock request.
bool ParseStockLine(const std::string& value, StockRequest* request)
{
    const size_t first = value.find(' ');
    const size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
    if (second == std::string::npos)
        return false;
    request->mode = STOCK_MODE_NEW;
    request->size = value.substr(0, first);
    request->liners = value.substr(first + 1, second - first - 1);
    request->name = value.substr(second + 1);
    return true;
}

// The stock of `request`'s name and size, or "" when the printer lacks it.
std::string MatchingStock(const PrinterForm& form, const StockRequest& request)
{
    const int unit = form.dm.dmMetric;
    for (const StockRow& row : ListStocks(form)) {
        float width = 0.0f;
        float length = 0.0f;
        if (row.name == request.name && ParseLengthPair(request.size, 'x', unit, &width, &length) &&
            FormatFixed(width, 2) == FormatFixed(row.size.width, 2) &&
            FormatFixed(length, 2) == FormatFixed(row.size.length, 2))
            return row.keyword;
    }
    return std::string();
}

// Adds the stocks the printer lacks; the default stock named by its name is
// then named by its keyword here.
CtlResult AddMissingStocks(CupsLibrary* lib, const std::string& printer, const ImportFile& file,
                           const std::string& programPath, Assignments* settings)
{
    for (const std::string& line : file.stocks) {
        StockRequest request;
        PrinterForm form;
        if (!ParseStockLine(line, &request))
            return {CTL_USAGE, printer + ": not saved: bad stock line \"" + line + "\""};
        if (!LoadPrinterForm(lib, printer, &form))
            return {CTL_NOT_SAVED, printer + ": not saved: " + NotLoadedReason()};
        std::string keyword = MatchingStock(form, request);
        if (keyword.empty()) {
            const CtlResult added = ChangeStock(lib, form, request, programPath);
            if (added.status != CTL_OK)
                return added;
            LoadPrinterForm(lib, printer, &form);
            keyword = MatchingStock(form, request);
        }
        for (auto& [name, value] : *settings) {
            if (name == "PageSize" && value == request.name)
                value = keyword;
        }
    }
    return {};
}

CtlResult ImportInto(CupsLibrary* lib, const std::string& printer, const ImportFile& file,
                     const std::string& programPath)
{
    Assignments settings = file.settings;
    const CtlResult stocks = AddMissingStocks(lib, printer, file, programPath, &settings);
    if (stocks.status != CTL_OK)
        return stocks;
    std::string diff;
    return SaveAssignments(lib, printer, settings, false, programPath, &diff);
}

} // namespace

std::string StockSizeText(const StockInfo& size, int unit)
{
    const char* u = UnitName(unit);
    return FormatFixed(size.width, 2) + "x" + FormatFixed(size.length, 2) + u + " " +
           FormatFixed(size.linerleft, 2) + "," + FormatFixed(size.linerright, 2) + u;
}

int RunExport(CupsLibrary* lib, const std::string& printer)
{
    PrinterForm form;
    if (!LoadPrinterOrSay(lib, printer, &form))
        return CTL_NOT_SAVED;
    const std::vector<StockRow> stocks = ListStocks(form);
    std::string out = "# skerryctl export of printer " + printer + "\n";
    for (const StockRow& row : stocks) {
        if (IsUserStock(row.keyword.c_str()))
            out += std::string(kStockKey) + "=" + StockSizeText(row.size, form.dm.dmMetric) + " " +
                   row.name + "\n";
    }
    for (int i = 0; i < SETTING_COUNT; ++i)
        out += ExportLine(form, i, stocks);
    std::fputs(out.c_str(), stdout);
    return CTL_OK;
}

int RunImport(CupsLibrary* lib, const std::string& path, const std::vector<std::string>& printers,
              const std::string& programPath)
{
    ImportFile file;
    std::string message;
    if (!ReadImportFile(path, &file, &message)) {
        std::fprintf(stderr, "skerryctl: %s\n", message.c_str());
        return CTL_USAGE;
    }
    int status = CTL_OK;
    for (const std::string& printer : printers) {
        const CtlResult result = ImportInto(lib, printer, file, programPath);
        if (result.status != CTL_OK) {
            status = CTL_NOT_SAVED;
            std::fprintf(stderr, "skerryctl: %s\n", result.message.c_str());
        } else {
            std::printf("%s\n", result.message.c_str());
        }
    }
    return status;
}
