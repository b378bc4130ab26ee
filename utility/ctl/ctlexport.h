// skerryctl's export file: one NAME=VALUE a line, lengths with their unit,
// and a "Stock=" line for each of the printer's own stocks; "#" comments
// and blank lines are allowed. A command holding control bytes is written
// as NAME:base64=... so that it stays on its line.
#pragma once

#include "cupsbinding.h"
#include "ppdquery.h"

#include <string>
#include <vector>

// "3.00x2.00in 0.05,0.05in": a stock's size and liners in the display unit.
std::string StockSizeText(const StockInfo& size, int unit);

int RunExport(CupsLibrary* lib, const std::string& printer);
int RunImport(CupsLibrary* lib, const std::string& file, const std::vector<std::string>& printers,
              const std::string& programPath);
