// skerryctl's export file: one NAME=VALUE a line, lengths with their unit
// and enough decimals to carry the stored value back, a "Stock=" line for
// each of the printer's own stocks ("2.99213x2.00787in 0.03937,0.03937in
// Box"), and the default stock named by its keyword or, for an own stock,
// by the same text as its Stock= line. "#" comments, blank lines, a UTF-8
// byte-order mark and blanks around "=" are allowed. A value holding
// control bytes, or blanks at either end, is written as NAME:base64=...
#pragma once

#include "ctlsave.h"
#include "cupsbinding.h"
#include "ppdquery.h"

#include <string>
#include <vector>

// "3.00x2.00in 0.05,0.05in": a stock's size and liners in the display
// unit, with two decimals.
std::string StockSizeText(const StockInfo& size, int unit);

// The export of one loaded printer, as text or as a JSON object.
std::string ExportText(const PrinterForm& form);
std::string ExportJson(const PrinterForm& form);

// Reads the file and applies it to every printer, each all or nothing.
int RunImport(CupsLibrary* lib, const std::string& file, const std::vector<std::string>& printers,
              bool dryRun, const std::string& programPath);
