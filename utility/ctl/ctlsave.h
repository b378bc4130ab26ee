// skerryctl's saves. Every change of a printer (-o values, a stock change,
// an import) is prepared on one read of its PPD: each step loads the
// printer from the text the steps before it made and rewrites it with the
// window's write-back or the stock editor's rewrite. The outcome is shown
// (--dry-run), or installed in one go by the copy helper over exactly what
// was read; when someone else saved in between, the PPD is read again and
// the steps run again.
#pragma once

#include "cupsbinding.h"
#include "ppdinstall.h"
#include "stockform.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using Assignments = std::vector<std::pair<std::string, std::string>>;

struct CtlResult {
    int status = 0;      // CTL_OK, CTL_NOT_SAVED or CTL_USAGE
    std::string message; // for the user; "" when there is nothing to say
    bool changed = false;
};

// What a change asked for, so that what else it changed can be told: the
// settings it named, and the values (as -l shows them) that must be stored
// afterwards.
struct ChangeNotes {
    std::vector<int> named;
    std::vector<std::pair<int, std::string>> expected;
    std::vector<std::string> done;   // lines for the user ("stock user3 added")
    std::vector<std::string> loaded; // every setting as the first load showed it
    int unit = 0;                    // the printer's display unit
};

// Records the first load of a change in *notes (later loads change nothing).
void NoteLoaded(const PrinterForm& form, ChangeNotes* notes);

// One step of a change on the printer's staged PPD (ppdsource.h): it loads
// the printer, rewrites, and stages the rewrite. A status other than CTL_OK
// ends the change with nothing installed.
using ChangeStep =
    std::function<CtlResult(CupsLibrary* lib, const std::string& printer, ChangeNotes* notes)>;

struct ChangeRequest {
    std::vector<ChangeStep> steps;
    bool dryRun = false;
    std::string programPath;
};

// Runs the request's steps on one read of the printer's PPD and installs
// the outcome, or with dryRun puts the diff into *diff. Values the change
// moved that it did not name are said on standard error ("also changed").
CtlResult RunChange(CupsLibrary* lib, const std::string& printer, const ChangeRequest& request,
                    std::string* diff);

// The step that applies -o values. `where`, when given, names the source of
// each assignment in a refusal ("file:3: ").
ChangeStep AssignmentStep(const Assignments& assignments,
                          const std::vector<std::string>& where = {});

// The step that carries out a stock request.
ChangeStep StockStep(const StockRequest& request);

// Loads the printer and applies `assignments` to the form; a refusal gives
// CTL_USAGE, with *refused (when given) the index of the refused one.
CtlResult ApplyAssignments(CupsLibrary* lib, const std::string& printer,
                           const Assignments& assignments, PrinterForm* form,
                           int* refused = nullptr);

// Stages the file at `path` as the printer's PPD and reports a step's success.
CtlResult StageRewrite(const std::string& printer, const std::string& path);

// What is said of a printer LoadPrinterForm could not load.
extern const char* const kNotLoaded;
// What is said when the scheduler does not answer.
extern const char* const kSchedulerSilent;
// Why the last LoadPrinterForm failed: kSchedulerSilent or kNotLoaded.
const char* NotLoadedReason();

// LoadPrinterForm, saying so on standard error when it fails.
bool LoadPrinterOrSay(CupsLibrary* lib, const std::string& printer, PrinterForm* form);
