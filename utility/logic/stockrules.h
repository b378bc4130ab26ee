// The stock editor's rules without its dialog: the limits it works within,
// the values it opens with, the corrections when a size field loses the
// focus, the stock name as it may reach the PPD, and the page's state after
// a stock was changed.
//
// How the window code calls it:
//   - on every printer load: g_stockLimits = MakeStockLimits(...) from the
//     PPD's custom size limits and "MaxPaperWidth", or StockLimits{} when the
//     printer's PPD cannot be opened (New and Edit then insensitive).
//   - show_Stock_PaperSize_dlg: values = InitialStockValues(mode, limits,
//     record); each field shows FormatFixed(value, 2).
//   - on_FocusOut_Width/Length/LinerL/LinerR: CheckStockField(field, text,
//     values, limits); every value whose bit is in the result is written
//     back into its field as FormatFixed(value, 2).
//   - on_SaveEidtStock_Info: CleanStockName for the name (whatever its source:
//     typed, pasted, or taken from the list by StockNameFromListText), then
//     StockValuesToPoints.
//   - on_RefreshPaperSize_AfterModify: StockListPositionAfterModify picks the
//     row; StockBoundsAfterModify gives "markmax", "hormax" and "vermax".
#pragma once

#include "ppdquery.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The editor's limits in display units. An upper limit of 0 means none:
// a PPD without "MaxPaperWidth" (or without a largest custom size) limits
// nothing, rather than forcing every stock to 0.
struct StockLimits {
    float widthMin = 0.0f;
    float widthMax = 0.0f;
    float lengthMin = 0.0f;
    float lengthMax = 0.0f;
    float paperMax = 0.0f;       // pPrintMaxWidth: label and both liners
    float paperMaxPoints = 0.0f; // pPrintMaxWidthP
};

// set_PaperSizeRange and SetPaperSizeWidthMax in one: points in, display
// units (millimetres for unit 1, inches otherwise) out. Values that are not
// finite or below 0 count as 0.
StockLimits MakeStockLimits(float largestWidthPoints, float largestLengthPoints,
                            float smallestWidthPoints, float smallestLengthPoints,
                            float paperWidthPoints, int unit);

// The limits of the printer whose PPD is open in the back end (its custom
// size range and "MaxPaperWidth"); StockLimits{} without a PPD.
StockLimits StockLimitsOfPpd(ppd_file_t* ppd, int unit);

// The editor values w, h, l, r in display units.
struct StockValues {
    float width = 0.0f;
    float length = 0.0f;
    float linerLeft = 0.0f;
    float linerRight = 0.0f;
};

// A new stock opens at the smallest size with no liners; an edited one with
// the record's display values.
StockValues InitialStockValues(int mode, const StockLimits& limits, const StockInfo& record);

enum class StockField { Width, Length, LinerLeft, LinerRight };

// Bits of the values a check changed.
enum : unsigned {
    STOCK_VALUE_WIDTH = 1,
    STOCK_VALUE_LENGTH = 2,
    STOCK_VALUE_LINER_LEFT = 4,
    STOCK_VALUE_LINER_RIGHT = 8,
};

// Reads the field's text into its value and applies the field's rule; a
// value read below 0 becomes 0. Returns the bits of the values the rule
// changed (a value taken as typed is not counted).
unsigned CheckStockField(StockField field, std::string_view text, StockValues& values,
                         const StockLimits& limits);

// The rules alone, on values already read.
unsigned CheckStockWidth(StockValues& values, const StockLimits& limits);
unsigned CheckStockLength(StockValues& values, const StockLimits& limits);
unsigned CheckLinerLeft(StockValues& values, const StockLimits& limits);
unsigned CheckLinerRight(StockValues& values, const StockLimits& limits);

// Whether label and liners together exceed the printer's paper width.
bool StockTooWide(const StockValues& values, const StockLimits& limits);

// The values in points with the save conversions.
void StockValuesToPoints(const StockValues& values, int unit, StockInfo* record);

// libcups keeps 80 bytes of a choice's text.
constexpr size_t STOCK_LABEL_MAX = 80;

// The name of the stock a list row shows: the text before its first "(",
// without the blanks around it, so an Edit never grows the name.
std::string StockNameFromListText(std::string_view text);

// The most bytes a name may have so that the longest label the PPD rewrite
// makes for a stock of this size stays within STOCK_LABEL_MAX bytes (and the
// name within its record).
size_t StockNameByteLimit(float widthPoints, float lengthPoints);

// The name as it may reach the PPD: malformed UTF-8, control characters and
// the characters that break a PPD choice line (":", "(", ")", backslash)
// removed, and every "<" before a hex digit (which the PPD reader would
// decode as a byte, "<0A>" as a line feed), so that the name reads back
// from the PPD exactly as it is; blanks trimmed at both ends, cut on a character boundary to
// StockNameByteLimit. May come out empty.
std::string CleanStockName(std::string_view text, float widthPoints, float lengthPoints);

// The stock list row to select after a change: for a new or edited stock
// the row of `pageKey` among the PageSize choices that are not "Custom";
// after a deletion, or when the key is not found, row 0.
int StockListPositionAfterModify(const std::vector<std::string>& pageSizeKeywords,
                                 std::string_view pageKey, int mode);

// The stock size in points the offset checks are bounded by after a change:
// the record's own size after New and Edit; after a deletion the size of the
// newly selected stock (`selected`, null when its size is unknown, which
// gives 0).
struct StockBounds {
    float widthPoints;
    float lengthPoints;
};
StockBounds StockBoundsAfterModify(int mode, const StockInfo& record, const StockInfo* selected);
