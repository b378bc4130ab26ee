// The printer's label stocks for skerryctl: listed as the stock list shows
// them, and new, edited or deleted through the stock editor's rules and the
// same PPD stock rewrite.
#pragma once

#include "ppdquery.h"
#include "settingsedit.h"

#include <string>
#include <string_view>
#include <vector>

struct StockRow {
    std::string keyword;
    std::string name;
    StockInfo size{}; // width, length and liners in the display unit
};

// The stocks of the loaded printer, in the order of its stock list.
std::vector<StockRow> ListStocks(const PrinterForm& form);

// What a user asks for a stock.
struct StockRequest {
    int mode = STOCK_MODE_NEW;
    std::string keyword; // the stock edited or deleted
    std::string name;    // empty: an edit keeps the stock's name
    std::string size;    // "3x2in", "76x51mm", "3x2" (the display unit); empty: an edit keeps it
    std::string liners;  // "0.05,0.05" with an optional unit; empty: none, or kept by an edit
};

// The record the stock rewrite takes (sizes in points), after the stock
// editor's rules: a value the editor would correct, a name it would clean,
// a stock that is not the user's own, is refused (false, *message says why).
bool MakeStockRecord(const PrinterForm& form, const StockRequest& request, StockInfo* record,
                     std::string* message);

// A length pair "AxB" or "A,B" with an optional unit after the second
// number, in the display unit `unit`. False when malformed.
bool ParseLengthPair(std::string_view text, char separator, int unit, float* first, float* second);
