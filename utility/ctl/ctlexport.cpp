/*
 * Writes a printer's user stocks and every setting as a NAME=VALUE text file or as JSON, and reads
 * such a file back to apply it to printers. A value holding control bytes or edge spaces is
 * written as NAME:base64=..., and TakeLine decodes it when reading. Import parses the whole file
 * once; RunImport then runs one ChangeRequest per printer whose single step first matches or
 * creates the file's stocks (ImportStocks) and then applies the settings (SettingsFor,
 * AssignmentStep). A PageSize that names a user stock is exported as that stock's full Stock=
 * text, so on import it becomes whatever keyword the stock has on the target printer.
 */
#include "ctlexport.h"

#include "ctlapp.h"
#include "ctltext.h"
#include "numtext.h"
#include "options.h"
#include "pagelogic.h"
#include "ppdinstall.h"
#include "stockedit.h"
#include "stockrules.h"
#include "units.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char kStockKey[] = "Stock";
constexpr const char kBase64Suffix[] = ":base64";
constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";
// Decimals of an exported length: within 0.001 pt in inches and millimetres.
constexpr int kExportDecimals = 5;
// Two stocks are the same size when no side differs by more than this (points).
constexpr double kSameSizePoints = 0.01;

// The standard Base64 alphabet; FromBase64 uses it to refuse any other character before decoding.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reader trims spaces, tabs and CR from each line and splits on newlines, so control bytes
// (below 0x20, or DEL) and leading or trailing spaces would be lost. Such values are therefore
// written as Base64.
bool NeedsBase64(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

std::string Base64Of(const std::string& text)
{
    // Reserves four characters for each three bytes plus room for a partial group, and Encode's
    // count trims the rest. Example: 5 bytes reserve 10 characters and use 7.
    std::string out(text.size() * 4 / 3 + 4, '\0');
    const size_t n = Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                            out.data(), out.size());
    out.resize(n);
    return out;
}

// False for a text that is not unpadded Base64 (the form Encode writes).
bool FromBase64(const std::string& text, std::string* bytes)
{
    // A length of 1 mod 4 cannot come from any byte count. Any character outside the alphabet,
    // padding '=' included, is refused.
    if (text.size() % 4 == 1 || text.find_first_not_of(kBase64Alphabet) != std::string::npos)
        return false;
    // Reserves three bytes for each four characters plus slack, and Decode's count gives the real
    // length. Example: 7 characters reserve 7 bytes and yield 5.
    std::string out(text.size() * 3 / 4 + 2, '\0');
    const size_t n = Decode(text.c_str(), reinterpret_cast<unsigned char*>(out.data()), out.size());
    out.resize(n);
    *bytes = out;
    return true;
}

std::string Line(const std::string& name, const std::string& value)
{
    if (NeedsBase64(value))
        return name + kBase64Suffix + "=" + Base64Of(value) + "\n";
    return name + "=" + value + "\n";
}

std::string Precise(float value)
{
    return FormatShortest(value, kExportDecimals);
}

// "2.99213x2.00787in 0.03937,0.03937in Box": what a Stock= line holds. A
// name that a PPD decoded into control bytes is written as an edit of the
// stock would keep it.
std::string StockLineText(const StockRow& row, int unit)
{
    const StockInfo& s = row.size;
    const char* u = UnitName(unit);
    StockInfo points{};
    // CleanStockName needs the size in points, so the four values are first converted from the
    // form's unit.
    StockValuesToPoints({s.width, s.length, s.linerleft, s.linerright}, unit, &points);
    return Precise(s.width) + "x" + Precise(s.length) + u + " " + Precise(s.linerleft) + "," +
           Precise(s.linerright) + u + " " + CleanStockName(row.name, points.width, points.length);
}

// The value exported for setting `index`.
std::string ExportValue(const PrinterForm& form, int index, const std::vector<StockRow>& stocks)
{
    const OptionWidget& widget = g_optionWidgets[index];
    if (KindOf(widget) == SettingKind::Length) {
        // Lengths are held in points; point_to_unit_show gives the form's unit, and the unit name
        // is appended.
        const float points = static_cast<float>(DevmodeWidgetValue(form.dm, widget.id));
        return Precise(point_to_unit_show(points, form.dm.dmMetric)) + UnitName(form.dm.dmMetric);
    }
    const std::string value = ShownValue(form, index);
    // A default page size that is a user stock is written as that stock's Stock= text, which
    // SettingsFor later matches. If the keyword is not among the listed stocks, the keyword itself
    // is written.
    if (widget.id == OPT_PageSize && IsUserStock(value.c_str())) {
        for (const StockRow& row : stocks) {
            if (row.keyword == value)
                return StockLineText(row, form.dm.dmMetric);
        }
    }
    return value;
}

// ---- Reading the file ----------------------------------------------------

struct FileLine {
    std::string name;
    std::string value;
    std::string where; // "file:3: "
};

struct ImportFile {
    std::string path;
    std::vector<FileLine> settings;
    // Stock= lines are kept apart and in file order, because ImportStocks fills keywords by their
    // position here.
    std::vector<FileLine> stocks;
};

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One line of the file into *file; false (with *message) when it is refused.
bool TakeLine(const std::string& raw, const std::string& where, ImportFile* file,
              std::string* message)
{
    const std::string text = Trim(raw);
    // Blank lines and lines starting with '#' are skipped.
    if (text.empty() || text[0] == '#')
        return true;
    const size_t equals = text.find('=');
    // The name is the trimmed text before the first '='; any later '=' stays in the value.
    FileLine line{Trim(text.substr(0, equals == std::string::npos ? 0 : equals)), std::string(),
                  where};
    if (equals == std::string::npos || line.name.empty()) {
        *message = where + "not NAME=VALUE";
        return false;
    }
    line.value = Trim(text.substr(equals + 1));
    // `suffix` wraps for names shorter than the suffix, so it is used only after the length test
    // has passed.
    const size_t suffix = line.name.size() - (sizeof kBase64Suffix - 1);
    if (line.name.size() > sizeof kBase64Suffix &&
        line.name.compare(suffix, line.name.npos, kBase64Suffix) == 0) {
        line.name.resize(suffix);
        // Decoded in place: the name loses its suffix and the value becomes the decoded bytes.
        if (!FromBase64(line.value, &line.value)) {
            *message = where + ShownText(line.name) + ": the value is not valid Base64";
            return false;
        }
    }
    // Checked after decoding, so a Base64 value that decodes to a NUL is refused too.
    if (line.value.find('\0') != std::string::npos) {
        *message = where + ShownText(line.name) + ": a value may not hold a NUL byte";
        return false;
    }
    (line.name == kStockKey ? file->stocks : file->settings).push_back(line);
    return true;
}

bool ReadImportFile(const std::string& path, ImportFile* file, std::string* message)
{
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        *message = "cannot read \"" + ShownText(path) + "\"";
        return false;
    }
    // A leading UTF-8 byte order mark is dropped so that it does not become part of the first
    // name.
    if (text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0)
        text.erase(0, sizeof kByteOrderMark - 1);
    file->path = path;
    int number = 0;
    for (const std::string& line : SplitTextLines(text)) {
        // `where` reads "path:N: " with N counting from 1. It prefixes every later message about
        // this line, including errors raised while applying the line to a printer.
        const std::string where = ShownText(path) + ":" + std::to_string(++number) + ": ";
        std::string body = line;
        // Only the newline is removed here; TakeLine trims the rest, including a CR.
        if (!body.empty() && body.back() == '\n')
            body.pop_back();
        if (!TakeLine(body, where, file, message))
            return false;
    }
    return true;
}

// "3x2in 0.05,0.05in Box" into a request for a new stock.
bool ParseStockLine(const std::string& value, StockRequest* request)
{
    // Splits at the first two spaces into size, liners and the rest as the name, which may itself
    // hold spaces. Example: "3x2in 0.05,0.05in Box label" gives 3x2in, 0.05,0.05in and "Box
    // label". A value with fewer than two spaces is refused.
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

// ---- Applying it to one printer --------------------------------------------

double ToPoints(float value, int unit)
{
    // Inches times 72, or millimetres times 72/25.4: 25.4 mm gives 72 points.
    return IsMillimetres(unit) ? value * 72.0 / 25.4 : value * 72.0;
}

bool SameStock(const StockRow& row, const StockRequest& request, int unit)
{
    // Only a user stock with exactly the same name can match. Sides are compared in points, so
    // each may differ by up to 0.01 pt from rounding.
    float w = 0, l = 0, ll = 0, lr = 0;
    if (row.name != request.name || !IsUserStock(row.keyword.c_str()) ||
        !ParseLengthPair(request.size, 'x', unit, &w, &l) ||
        !ParseLengthPair(request.liners, ',', unit, &ll, &lr))
        return false;
    const float ours[] = {w, l, ll, lr};
    const float theirs[] = {row.size.width, row.size.length, row.size.linerleft,
                            row.size.linerright};
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(ToPoints(ours[i], unit) - ToPoints(theirs[i], unit)) > kSameSizePoints)
            return false;
    }
    return true;
}

// Finds each file stock among the printer's own stocks (one printer stock
// for one file stock); the others are made, all in one rewrite.
CtlResult ImportStocks(CupsLibrary* lib, const std::string& printer, const ImportFile& file,
                       std::vector<std::string>* keywords, ChangeNotes* notes)
{
    PrinterForm form;
    if (!LoadPrinterForm(lib, printer, &form))
        return {CTL_NOT_SAVED, printer + ": not saved: " + NotLoadedReason()};
    NoteLoaded(form, notes);
    std::vector<StockRow> rows = ListStocks(form);
    std::vector<StockInfo> made;
    std::vector<size_t> madeFor;
    // One slot per Stock= line, to hold the printer keyword that the line matched or created.
    keywords->assign(file.stocks.size(), std::string());
    for (size_t i = 0; i < file.stocks.size(); ++i) {
        const FileLine& line = file.stocks[i];
        StockRequest request;
        std::string message = "not a stock: size, liners and name";
        StockInfo record{};
        if (ParseStockLine(line.value, &request)) {
            for (StockRow& row : rows) {
                // Only the first matching row is taken, and its name is cleared so that a later
                // identical Stock= line cannot match it again and gets a stock of its own.
                if ((*keywords)[i].empty() && SameStock(row, request, form.dm.dmMetric)) {
                    (*keywords)[i] = row.keyword;
                    row.name.clear(); // taken
                }
            }
            if (!(*keywords)[i].empty())
                continue;
            // Unmatched lines become new records. Any parse or record failure stops this printer
            // with a usage status before anything is written.
            if (MakeStockRecord(form, request, &record, &message)) {
                made.push_back(record);
                madeFor.push_back(i);
                continue;
            }
        }
        return {CTL_USAGE, printer + ": not saved: " + line.where + message};
    }
    // No new stocks means nothing to write; every keyword came from an existing stock.
    if (made.empty())
        return {};
    TempFilePath tmp;
    // All new stocks are written in one PPD rewrite into a temporary file, which StageRewrite then
    // takes over.
    if (!MakeTempFile(lib, &tmp) ||
        RewriteStockPpd(made.data(), made.size(), lib, printer.c_str(), tmp.path()) != 0)
        return {CTL_NOT_SAVED, printer + ": not saved: the stocks could not be written"};
    for (size_t j = 0; j < made.size(); ++j) {
        (*keywords)[madeFor[j]] = made[j].PageKey;
        notes->done.push_back(printer + ": stock " + made[j].PageKey + " (" +
                              ShownText(made[j].name) + ") added");
    }
    return StageRewrite(printer, tmp.path());
}

// The file's settings, the default stock given by its Stock= text turned
// into the keyword it has on this printer.
bool SettingsFor(const ImportFile& file, const std::vector<std::string>& keywords,
                 Assignments* settings, std::vector<std::string>* where, std::string* message)
{
    for (const FileLine& line : file.settings) {
        std::string value = line.value;
        // Only a PageSize value containing a space is taken as Stock= text; a plain keyword passes
        // through unchanged. The match is exact text against the file's Stock= values, and the
        // first equal line's keyword is used.
        if (FindSetting(line.name) == FindSetting("PageSize") && value.find(' ') != value.npos) {
            size_t i = 0;
            while (i < file.stocks.size() && file.stocks[i].value != value)
                ++i;
            if (i == file.stocks.size()) {
                *message = line.where + "PageSize: \"" + EchoedText(value) +
                           "\" is none of the file's Stock= lines";
                return false;
            }
            value = keywords[i];
        }
        // `where` stays parallel to settings so each error can name its file line.
        settings->emplace_back(line.name, value);
        where->push_back(line.where);
    }
    return true;
}

ChangeStep ImportStep(std::shared_ptr<const ImportFile> file)
{
    // The parsed file is shared by every printer's step. Stocks are settled before settings
    // because the PageSize keyword can depend on them.
    return [file](CupsLibrary* lib, const std::string& printer, ChangeNotes* notes) {
        std::vector<std::string> keywords;
        const CtlResult stocks = ImportStocks(lib, printer, *file, &keywords, notes);
        if (stocks.status != CTL_OK)
            return stocks;
        Assignments settings;
        std::vector<std::string> where;
        std::string message;
        if (!SettingsFor(*file, keywords, &settings, &where, &message))
            return CtlResult{CTL_USAGE, printer + ": not saved: " + message};
        // A file with only stocks succeeds once the stocks are done.
        if (settings.empty())
            return CtlResult{};
        return AssignmentStep(settings, where)(lib, printer, notes);
    };
}

// Uses the five-decimal export precision, not the two decimals of StockSizeText.
std::string StockJson(const StockRow& row, int unit)
{
    return "{\"keyword\":" + JsonString(row.keyword) + ",\"name\":" + JsonString(row.name) +
           ",\"unit\":" + JsonString(UnitName(unit)) + ",\"width\":" + Precise(row.size.width) +
           ",\"length\":" + Precise(row.size.length) +
           ",\"linerLeft\":" + Precise(row.size.linerleft) +
           ",\"linerRight\":" + Precise(row.size.linerright) + "}";
}

} // namespace

// Two decimals, shared by the stock listing's text and JSON.
std::string StockSizeText(const StockInfo& size, int unit)
{
    const char* u = UnitName(unit);
    return FormatFixed(size.width, 2) + "x" + FormatFixed(size.length, 2) + u + " " +
           FormatFixed(size.linerleft, 2) + "," + FormatFixed(size.linerright, 2) + u;
}

std::string ExportText(const PrinterForm& form)
{
    const std::vector<StockRow> stocks = ListStocks(form);
    // Stock= lines come first and only for user stocks; every setting follows in index order.
    std::string out = "# skerryctl export of printer " + form.printer + "\n";
    for (const StockRow& row : stocks) {
        if (IsUserStock(row.keyword.c_str()))
            out += Line(kStockKey, StockLineText(row, form.dm.dmMetric));
    }
    for (int i = 0; i < SETTING_COUNT; ++i)
        out += Line(SettingName(i), ExportValue(form, i, stocks));
    return out;
}

std::string ExportJson(const PrinterForm& form)
{
    const std::vector<StockRow> stocks = ListStocks(form);
    std::string out = "{\"printer\":" + JsonString(form.printer) + ",\"stocks\":[";
    bool first = true;
    for (const StockRow& row : stocks) {
        if (!IsUserStock(row.keyword.c_str()))
            continue;
        out += std::string(first ? "" : ",") + StockJson(row, form.dm.dmMetric);
        first = false;
    }
    out += "],\"settings\":{";
    for (int i = 0; i < SETTING_COUNT; ++i)
        out += std::string(i ? "," : "") + JsonString(SettingName(i)) + ":" +
               JsonString(ExportValue(form, i, stocks));
    return out + "}}";
}

int RunImport(CupsLibrary* lib, const std::string& path, const std::vector<std::string>& printers,
              bool dryRun, const std::string& programPath)
{
    // Shared so that each printer's step holds the same parsed file.
    auto file = std::make_shared<ImportFile>();
    std::string message;
    // An unreadable or malformed file is a usage error, and no printer is touched.
    if (!ReadImportFile(path, file.get(), &message)) {
        std::fprintf(stderr, "skerryctl: %s\n", message.c_str());
        return CTL_USAGE;
    }
    int status = CTL_OK;
    for (const std::string& printer : printers) {
        ChangeRequest request;
        request.steps = {ImportStep(file)};
        request.dryRun = dryRun;
        request.programPath = programPath;
        std::string diff;
        const CtlResult result = RunChange(lib, printer, request, &diff);
        std::fputs(diff.c_str(), stdout);
        // Any failure sets the status to CTL_NOT_SAVED whatever the result's own status, and the
        // remaining printers are still tried.
        if (result.status != CTL_OK) {
            status = CTL_NOT_SAVED;
            std::fprintf(stderr, "skerryctl: %s\n", result.message.c_str());
        } else if (!result.message.empty()) {
            std::printf("%s\n", result.message.c_str());
        }
    }
    return status;
}
