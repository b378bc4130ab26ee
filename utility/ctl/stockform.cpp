/*
 * Lists the loaded printer's label stocks and builds the records that add, edit or delete one.
 * ListStocks takes the PageSize choices and looks up each one's size through GetPaperSizeByPpd in
 * the display unit. MakeStockRecord finds the existing stock for an edit or delete and reads size
 * and liner text with ParseLengthPair. It applies the stock editor's checks against the PPD's
 * limits, converts the sizes to points and cleans the name. Any value the editor would correct is
 * refused rather than corrected. Everything reads g_cupsPpdData as LoadPrinterForm left it open.
 */
#include "stockform.h"

#include "ctltext.h"
#include "numtext.h"
#include "pagelogic.h"
#include "stockrules.h"

#include <cstring>

namespace {

int StockSettingIndex()
{
    return FindSetting("PageSize");
}

// "0.05" or "2.54mm": the number in display unit `unit`.
bool ParseLength(std::string_view text, int givenUnit, int unit, float* value)
{
    // Digits with at most one point and nothing else: no sign, blank or unit. For example, "0.05"
    // passes and "1.2.3" fails.
    const std::string digits(text);
    if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos ||
        digits.find('.') != digits.rfind('.'))
        return false;
    const double number = ReadFieldNumber(digits);
    double shown = number;
    if (givenUnit != unit)
        shown = IsMillimetres(unit) ? number * 25.4 : number / 25.4;
    *value = static_cast<float>(shown);
    return true;
}

bool FindStock(const PrinterForm& form, const std::string& keyword, StockRow* row)
{
    // The first stock whose keyword matches exactly. ListStocks queries the PPD again on every
    // call.
    for (const StockRow& stock : ListStocks(form)) {
        if (stock.keyword == keyword) {
            *row = stock;
            return true;
        }
    }
    return false;
}

// The four editor checks on the values; any change is a refusal.
bool PassesEditorRules(const StockValues& values, const StockLimits& limits)
{
    StockValues checked = values;
    // The checks run on a copy, so a correction shows only as a non-zero bit. Any correction, or a
    // stock that is too wide, is a refusal.
    unsigned changed = CheckStockWidth(checked, limits) | CheckStockLength(checked, limits) |
                       CheckLinerLeft(checked, limits) | CheckLinerRight(checked, limits);
    return changed == 0 && !StockTooWide(checked, limits);
}

std::string LimitsText(const StockLimits& limits, int unit)
{
    const char* u = UnitName(unit);
    std::string text = "width " + FormatFixed(limits.widthMin, 2) + u + " to " +
                       FormatFixed(limits.widthMax, 2) + u + ", length " +
                       FormatFixed(limits.lengthMin, 2) + u + " to " +
                       FormatFixed(limits.lengthMax, 2) + u;
    // The combined label and liner limit is named only when it is positive.
    if (limits.paperMax > 0.0f)
        text += ", label and liners together at most " + FormatFixed(limits.paperMax, 2) + u;
    return text;
}

bool ReadSizes(const PrinterForm& form, const StockRequest& request, StockValues* values)
{
    const int unit = form.dm.dmMetric;
    // A field left empty keeps the values already held: the existing stock's sizes for an edit, or
    // zero for a new stock.
    if (!request.size.empty() &&
        !ParseLengthPair(request.size, 'x', unit, &values->width, &values->length))
        return false;
    if (!request.liners.empty() &&
        !ParseLengthPair(request.liners, ',', unit, &values->linerLeft, &values->linerRight))
        return false;
    return true;
}

} // namespace

bool ParseLengthPair(std::string_view text, char separator, int unit, float* first, float* second)
{
    // Only the first separator splits the text. A unit may follow only the second number, and it
    // then applies to both.
    const size_t split = text.find(separator);
    if (split == std::string_view::npos)
        return false;
    std::string_view tail = text.substr(split + 1);
    int givenUnit = unit;
    for (int u = 0; u <= 1; ++u) {
        const size_t n = std::strlen(UnitName(u));
        // The suffix is compared with case, unlike SplitLength. Requiring tail.size() > n leaves
        // at least one character in front of the unit. For example, "76x51mm" gives "76" and "51"
        // in millimetres.
        if (tail.size() > n && tail.substr(tail.size() - n) == UnitName(u)) {
            givenUnit = u;
            tail.remove_suffix(n);
        }
    }
    return ParseLength(text.substr(0, split), givenUnit, unit, first) &&
           ParseLength(tail, givenUnit, unit, second);
}

std::vector<StockRow> ListStocks(const PrinterForm& form)
{
    std::vector<StockRow> rows;
    for (const ChoiceItem& item : SettingChoices(form, StockSettingIndex())) {
        StockRow row;
        row.keyword = item.keyword;
        // The keyword is copied into PageKey, truncated to its buffer, so GetPaperSizeByPpd can
        // look the stock up.
        std::snprintf(row.size.PageKey, sizeof row.size.PageKey, "%s", item.keyword.c_str());
        GetPaperSizeByPpd(g_cupsPpdData.cups, &row.size, form.dm.dmMetric);
        row.name = StockNameFromListText(item.text);
        rows.push_back(row);
    }
    return rows;
}

bool MakeStockRecord(const PrinterForm& form, const StockRequest& request, StockInfo* record,
                     std::string* message)
{
    const int unit = form.dm.dmMetric;
    StockRow existing;
    // Zeroed first so that no field of a new record carries leftover bytes.
    std::memset(record, 0, sizeof *record);
    record->mode = request.mode;
    if (request.mode != STOCK_MODE_NEW) {
        // Editing or deleting needs a stock that both exists and passes IsUserStock.
        if (!FindStock(form, request.keyword, &existing) || !IsUserStock(request.keyword.c_str())) {
            *message = "\"" + request.keyword + "\" is none of this printer's own stocks";
            return false;
        }
        *record = existing.size;
        record->mode = request.mode;
        // A delete keeps the existing sizes, converted to points, with an empty name, and skips
        // every rule.
        if (request.mode == STOCK_MODE_DELETE) {
            record->name[0] = '\0';
            StockValuesToPoints({existing.size.width, existing.size.length, existing.size.linerleft,
                                 existing.size.linerright},
                                unit, record);
            return true;
        }
    }
    // For a new stock, `existing` is value-initialised, so the sizes and liners start at zero.
    StockValues values{existing.size.width, existing.size.length, existing.size.linerleft,
                       existing.size.linerright};
    const StockLimits limits = StockLimitsOfPpd(g_cupsPpdData.ppd, unit);
    // A new stock must give a size; its liners may be left out.
    if ((request.mode == STOCK_MODE_NEW && request.size.empty()) ||
        !ReadSizes(form, request, &values) || !PassesEditorRules(values, limits)) {
        *message = "the size is not allowed; allowed: " + LimitsText(limits, unit);
        return false;
    }
    StockValuesToPoints(values, unit, record);
    // An edit that keeps the name keeps what of it can be stored; a name
    // given is stored exactly as typed or refused.
    const std::string name = request.name.empty() ? existing.name : request.name;
    // A kept name may be cleaned, since its limit depends on the stock's width and length. A given
    // name must come through cleaning unchanged, and an empty result is always refused.
    const std::string cleaned = CleanStockName(name, record->width, record->length);
    if (cleaned.empty() || (cleaned != name && !request.name.empty())) {
        *message = "the stock name \"" + EchoedText(name) +
                   "\" is not allowed: no control characters, \":\", \"(\", \")\", \"\\\" "
                   "or \"<\" before a hex digit, no blanks at either end, and at most " +
                   std::to_string(StockNameByteLimit(record->width, record->length)) + " bytes";
        return false;
    }
    // snprintf truncates to the name buffer, after CleanStockName's own byte limit.
    std::snprintf(record->name, sizeof record->name, "%s", cleaned.c_str());
    return true;
}
