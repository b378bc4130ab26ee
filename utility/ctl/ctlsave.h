// skerryctl's saves: -o values applied to a loaded printer and saved through
// the window's write-back, with one retry when the copy helper finds that
// the PPD changed since it was read; stock changes through the stock rewrite.
#pragma once

#include "cupsbinding.h"
#include "stockform.h"

#include <string>
#include <utility>
#include <vector>

using Assignments = std::vector<std::pair<std::string, std::string>>;

struct CtlResult {
    int status = 0;      // CTL_OK, CTL_NOT_SAVED or CTL_USAGE
    std::string message; // for the user; "" when there is nothing to say
    bool changed = false;
};

// Loads the printer and applies `assignments` to the form; a refusal gives
// CTL_USAGE.
CtlResult ApplyAssignments(CupsLibrary* lib, const std::string& printer,
                           const Assignments& assignments, PrinterForm* form);

// Applies and saves. With `dryRun` nothing is saved and *diff receives the
// PPD lines that would change. Unchanged settings rewrite nothing.
CtlResult SaveAssignments(CupsLibrary* lib, const std::string& printer,
                          const Assignments& assignments, bool dryRun,
                          const std::string& programPath, std::string* diff);

// Carries out a stock request on the loaded printer.
CtlResult ChangeStock(CupsLibrary* lib, const PrinterForm& form, const StockRequest& request,
                      const std::string& programPath);

// What is said of a printer LoadPrinterForm could not load.
extern const char* const kNotLoaded;
// What is said when the scheduler does not answer.
extern const char* const kSchedulerSilent;
// Why the last LoadPrinterForm failed: kSchedulerSilent or kNotLoaded.
const char* NotLoadedReason();

// LoadPrinterForm, saying so on standard error when it fails.
bool LoadPrinterOrSay(CupsLibrary* lib, const std::string& printer, PrinterForm* form);
