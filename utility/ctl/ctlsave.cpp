#include "ctlsave.h"

#include "ctlapp.h"
#include "ctltext.h"
#include "defaultsave.h"
#include "optionsave.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "statusline.h"
#include "stockedit.h"

#include <cstdio>

namespace {

// The PPD the window's write-back would install for `dm` and the default
// choices now recorded; false when it cannot be written.
bool RewrittenPpdText(CupsLibrary* lib, const std::string& printer, const DEVMODE& dm,
                      std::string* text)
{
    if (SavePriterOption(lib, &dm, printer.c_str()) != 1)
        return false;
    char name[PPD_TEMP_NAME_BUFFER] = {};
    CupsFileHandle file(lib, lib->cupsTempFile2(name, sizeof name));
    if (!file) {
        InitiaArgOptionValue();
        return false;
    }
    TempFilePath tmp(name);
    file.Close();
    if (OnWriteTmpFile(lib, name, printer.c_str()) != 0)
        return false;
    text->clear();
    return ReadWholeFile(name, text) && !text->empty();
}

bool IsLength(const std::string& name)
{
    const int index = FindSetting(name);
    return index >= 0 && KindOf(g_optionWidgets[index]) == SettingKind::Length;
}

std::string SettingNames()
{
    std::string names;
    for (int i = 0; i < SETTING_COUNT; ++i)
        names += std::string(i ? ", " : "") + SettingName(i);
    return names;
}

CtlResult Refused(const std::string& message)
{
    return {CTL_USAGE, message, false};
}

// Why a request about the printer failed: the scheduler's silence or the
// printer's absence.
std::string Unknown(CupsLibrary* lib)
{
    return lib->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? "not known to the print system"
                                                              : kSchedulerSilent;
}

std::string Unread(CupsLibrary* lib)
{
    return lib->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? "its PPD could not be read"
                                                              : kSchedulerSilent;
}

// A save that landed; when the scheduler did not take it up, clients that
// ask the scheduler still see the old settings, and the user hears of it.
CtlResult Saved(const std::string& message)
{
    if (!LastInstallTakenUp())
        std::fprintf(stderr, "skerryctl: %s\n", kNotTakenUpText);
    return {CTL_OK, message, true};
}

// One attempt: load, apply, compare, install.
CtlResult SaveOnce(CupsLibrary* lib, const std::string& printer, const Assignments& assignments,
                   bool dryRun, const std::string& programPath, std::string* diff)
{
    PrinterForm form;
    CtlResult applied = ApplyAssignments(lib, printer, assignments, &form);
    if (applied.status != CTL_OK)
        return applied;
    const DEVMODE dm = ReadBackForm(form);
    // What the form was loaded from, which the save installs over.
    const std::string& current = OpenPpdText(printer.c_str());
    std::string next;
    if (current.empty() || !RewrittenPpdText(lib, printer, dm, &next))
        return {CTL_NOT_SAVED, printer + ": not saved: " + Unread(lib), false};
    if (next == current)
        return {CTL_OK, printer + ": nothing to change", false};
    if (dryRun) {
        *diff = UnifiedDiff(current, next, printer + ".ppd", printer + ".ppd (new)");
        return {CTL_OK, std::string(), true};
    }
    if (SavePriterOption(lib, &dm, printer.c_str()) != 1)
        return {CTL_NOT_SAVED, printer + ": not saved: " + Unknown(lib), false};
    if (OnCreateTmpFileForPppFile(lib, printer.c_str(), programPath.c_str()) > 0)
        return Saved(printer + ": saved");
    const std::string error = LastCopyHelperError();
    return {CTL_NOT_SAVED,
            printer + ": not saved: " +
                (error.empty() ? "the copy helper could not install the PPD" : error),
            false};
}

} // namespace

const char* const kNotLoaded = "not one of this driver's printers, or its PPD could not be read";
const char* const kSchedulerSilent = "the scheduler (cupsd) is not answering";

const char* NotLoadedReason()
{
    return LastPpdFetch() == PpdFetch::kSilent ? kSchedulerSilent : kNotLoaded;
}

bool LoadPrinterOrSay(CupsLibrary* lib, const std::string& printer, PrinterForm* form)
{
    if (LoadPrinterForm(lib, printer, form))
        return true;
    std::fprintf(stderr, "skerryctl: %s: %s\n", printer.c_str(), NotLoadedReason());
    return false;
}

CtlResult ApplyAssignments(CupsLibrary* lib, const std::string& printer,
                           const Assignments& assignments, PrinterForm* form)
{
    if (!LoadPrinterForm(lib, printer, form))
        return {CTL_NOT_SAVED, printer + ": not saved: " + NotLoadedReason(), false};
    // Lengths last: their limits follow the stock and paper type of this call.
    for (int lengths = 0; lengths <= 1; ++lengths) {
        for (const auto& [name, value] : assignments) {
            const int index = FindSetting(name);
            if (index < 0)
                return Refused("unknown setting \"" + name + "\"; settings: " + SettingNames());
            if (IsLength(name) != (lengths == 1))
                continue;
            std::string message;
            if (!SetSetting(*form, index, value, &message))
                return Refused(message);
        }
    }
    return {};
}

CtlResult SaveAssignments(CupsLibrary* lib, const std::string& printer,
                          const Assignments& assignments, bool dryRun,
                          const std::string& programPath, std::string* diff)
{
    CtlResult result = SaveOnce(lib, printer, assignments, dryRun, programPath, diff);
    // Someone else saved between our read and our install: read again and
    // apply the same values to what they saved.
    if (result.status == CTL_NOT_SAVED && LastCopyHelperRefusedStale())
        result = SaveOnce(lib, printer, assignments, dryRun, programPath, diff);
    return result;
}

CtlResult ChangeStock(CupsLibrary* lib, const PrinterForm& form, const StockRequest& request,
                      const std::string& programPath)
{
    StockInfo record{};
    std::string message;
    if (!MakeStockRecord(form, request, &record, &message))
        return Refused(form.printer + ": " + message);
    const int count =
        set_Argv_ByStock(&record, lib, programPath.c_str(), form.printer.c_str(), form.dm.dmMetric);
    if (count > 0)
        return Saved(form.printer + ": stock " + record.PageKey + " saved");
    const std::string error = LastCopyHelperError();
    return {CTL_NOT_SAVED,
            form.printer +
                ": not saved: " + (error.empty() ? "the stock could not be written" : error),
            false};
}
