#include "ctlsave.h"

#include "ctlapp.h"
#include "ctltext.h"
#include "defaultsave.h"
#include "fieldcheck.h"
#include "numtext.h"
#include "units.h"
#include "optionsave.h"
#include "pagelogic.h"
#include "ppddigest.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "ppdsource.h"
#include "statusline.h"
#include "stockedit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

namespace {

// How long a change that keeps finding the PPD changed since it was read
// (by others saving at the same time) goes on trying, and the longest wait
// between two attempts. Each attempt that loses saw another one land, so
// the time all of a burst of changes takes is about the installs one after
// the other; a script that starts fifty at once must not see them fail.
constexpr double kRetrySeconds = 120.0;
constexpr long kLongestWaitMs = 3000;

// The PPD the window's write-back would make for `dm` and the default
// choices now recorded; false when it cannot be written.
bool RewrittenPpdText(CupsLibrary* lib, const std::string& printer, const DEVMODE& dm,
                      std::string* text)
{
    if (SavePriterOption(lib, &dm, printer.c_str()) != 1)
        return false;
    TempFilePath tmp;
    if (!MakeTempFile(lib, &tmp)) {
        InitiaArgOptionValue();
        return false;
    }
    if (OnWriteTmpFile(lib, tmp.path().c_str(), printer.c_str()) != 0)
        return false;
    text->clear();
    return ReadWholeFile(tmp.path(), text) && !text->empty();
}

bool IsLength(const std::string& name)
{
    const int index = FindSetting(name);
    return index >= 0 && KindOf(g_optionWidgets[index]) == SettingKind::Length;
}

// The settings whose value is a PPD choice: what is asked is stored as it is.
bool IsStoredChoice(int index)
{
    const SettingKind kind = KindOf(g_optionWidgets[index]);
    return kind == SettingKind::Choice || kind == SettingKind::Flag ||
           kind == SettingKind::Darkness;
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

CtlResult NotSaved(const std::string& printer, const std::string& why)
{
    return {CTL_NOT_SAVED, printer + ": not saved: " + why, false};
}

// Why a request about the printer failed: the scheduler's silence or the
// printer's absence.
std::string Unread(CupsLibrary* lib)
{
    return lib->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? "its PPD could not be read"
                                                              : kSchedulerSilent;
}

// What a PPD text stores of the settings, as written: the choice of each
// default line by its option, and the attribute lines of each option.
struct StoredTexts {
    std::map<std::string, std::string> defaults;
    std::map<int32_t, std::string> attributes;
};

StoredTexts ReadStored(const std::string& ppd)
{
    static const std::string kDefault = "*Default";
    static const std::string kAttribute = "*CorvanAttrData";
    StoredTexts stored;
    for (std::string line : SplitTextLines(ppd)) {
        if (line.back() == '\n')
            line.pop_back();
        const size_t colon = line.find(':');
        if (line.compare(0, kDefault.size(), kDefault) == 0 && colon != std::string::npos) {
            const size_t value = line.find_first_not_of(" \t", colon + 1);
            stored.defaults[line.substr(kDefault.size(), colon - kDefault.size())] =
                value == std::string::npos ? "" : line.substr(value);
        } else if (line.compare(0, kAttribute.size(), kAttribute) == 0) {
            stored.attributes[static_cast<int32_t>(StoredLineOption(line))] += line + "\n";
        }
    }
    return stored;
}

// Setting `index` as -l shows it, as the text stores it; `loaded` (the
// value the load filled in) when the text stores nothing for it.
std::string StoredShown(const StoredTexts& stored, int index, const std::string& loaded, int unit)
{
    const OptionId id = g_optionWidgets[index].id;
    const OptionType* option = FindOption(id);
    if (option == nullptr)
        return loaded;
    if (IsStoredChoice(index)) {
        const auto found = stored.defaults.find(option->name);
        return found != stored.defaults.end() ? found->second : loaded;
    }
    const auto found = stored.attributes.find(static_cast<int32_t>(id));
    if (found == stored.attributes.end())
        return loaded;
    const std::string& lines = found->second;
    if (KindOf(g_optionWidgets[index]) == SettingKind::Command)
        return "(" + std::to_string(lines.size()) + " bytes of stored lines)";
    const size_t equals = lines.find('=');
    const std::string value =
        equals == std::string::npos ? "" : lines.substr(equals + 1, lines.find('\n') - equals - 1);
    if (IsLength(SettingName(index)))
        return PointsToLengthText(static_cast<float>(ReadFieldNumber(value)), unit) +
               UnitName(unit);
    return value;
}

bool Named(const ChangeNotes& notes, int index)
{
    for (const int named : notes.named) {
        if (named == index)
            return true;
    }
    return false;
}

// Compares what the texts store before and after: a named choice that is
// not stored as asked refuses the change; the other values that moved are
// listed in *also.
CtlResult CheckOutcome(const std::string& printer, const std::string& before,
                       const std::string& after, const ChangeNotes& notes, std::string* also)
{
    const StoredTexts old = ReadStored(before);
    const StoredTexts now = ReadStored(after);
    auto shown = [&](const StoredTexts& texts, int i) {
        const std::string loaded =
            static_cast<size_t>(i) < notes.loaded.size() ? notes.loaded[i] : "";
        return StoredShown(texts, i, loaded, notes.unit);
    };
    for (const auto& [index, value] : notes.expected) {
        if (shown(now, index) != value)
            return NotSaved(printer, std::string(SettingName(index)) + ": its PPD has no place " +
                                         "to store \"" + ShownText(value) + "\"");
    }
    for (int i = 0; i < SETTING_COUNT; ++i) {
        const std::string from = shown(old, i);
        const std::string to = shown(now, i);
        if (from != to && !Named(notes, i))
            *also += std::string(also->empty() ? "" : ", ") + SettingName(i) + " " +
                     ShownText(from) + " -> " + ShownText(to);
    }
    return {};
}

// Runs of skerryctl by one user on one printer take turns while they
// prepare and install a change: in a burst, each would otherwise prepare
// its change again and again, only to find it made stale by another's
// install. Whether a change may land never rests on this (the copy helper
// refuses a stale install); a turn that cannot be had in time, or a lock
// directory that is not the user's own, is gone without.
class ChangeTurn {
public:
    explicit ChangeTurn(const std::string& printer)
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                                "/skerryctl-" + std::to_string(geteuid());
        mkdir(dir.c_str(), 0700);
        struct stat st {};
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 077) != 0)
            return;
        fd_ = open((dir + "/" + printer + ".lock").c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        const auto start = std::chrono::steady_clock::now();
        while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
            if (waited.count() > kRetrySeconds) {
                close(fd_);
                fd_ = -1;
                return;
            }
            const timespec wait = {0, 20 * 1000000L};
            nanosleep(&wait, nullptr);
        }
    }
    ChangeTurn(const ChangeTurn&) = delete;
    ChangeTurn& operator=(const ChangeTurn&) = delete;
    ~ChangeTurn()
    {
        if (fd_ >= 0)
            close(fd_);
    }

private:
    int fd_ = -1;
};

// A short random wait before the next attempt, longer after each.
void WaitBeforeAttempt(int attempt)
{
    static std::minstd_rand random(std::random_device{}());
    const long ceiling = std::min(kLongestWaitMs, 50L << std::min(attempt, 6));
    const long ms = 10 + static_cast<long>(random() % static_cast<unsigned long>(ceiling));
    const timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

// Installs `text` over the printer's PPD if it still holds `expected`.
int Install(CupsLibrary* lib, const std::string& printer, const std::string& text,
            const std::string& expected, const std::string& programPath)
{
    TempFilePath tmp;
    if (!MakeTempFile(lib, &tmp, text))
        return -1;
    // The helper's word is checked against the PPD, and the scheduler
    // takes the new one up; when it does not, clients that ask it still see
    // the old settings, and the user hears of it.
    const int count = InstallPpd(lib, printer.c_str(), CopyHelperDirectory(programPath.c_str()),
                                 tmp.path(), expected);
    if (count > 0) {
        RememberPpdRead(printer.c_str(), PpdDigestOfText(text));
        if (!LastInstallTakenUp())
            std::fprintf(stderr, "skerryctl: %s\n", kNotTakenUpText);
    }
    return count;
}

// The copy helper's refusal for the user; a refusal for lack of rights
// says which rights are needed.
std::string HelperRefusal()
{
    const std::string& error = LastCopyHelperError();
    if (error.empty())
        return "the copy helper could not install the PPD";
    if (HelperRefusedPermission(error))
        return error + " (changing a printer's PPD needs root or the lpadmin group)";
    return error;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// One attempt: read, run the steps, show or install.
CtlResult Attempt(CupsLibrary* lib, const std::string& printer, const ChangeRequest& request,
                  std::string* diff)
{
    UnstagePpdText(printer);
    if (!IsSafePrinterName(printer.c_str()))
        return NotSaved(printer, "a printer whose name starts with \".\" has no PPD file of "
                                 "its own that skerryctl could change");
    const PpdSource base(lib, printer.c_str());
    if (!base || base.text().empty())
        return NotSaved(printer,
                        base.outcome() == PpdFetch::kSilent ? kSchedulerSilent : kNotLoaded);
    StagePpdText(printer, base.text());
    ChangeNotes notes;
    for (const ChangeStep& step : request.steps) {
        const CtlResult result = step(lib, printer, &notes);
        if (result.status != CTL_OK)
            return result;
    }
    const std::string next = *StagedPpdText(printer);
    std::string also;
    const CtlResult checked = CheckOutcome(printer, base.text(), next, notes, &also);
    if (checked.status != CTL_OK)
        return checked;
    if (next == base.text())
        return {CTL_OK, printer + ": nothing to change", false};
    if (!also.empty())
        std::fprintf(stderr, "skerryctl: %s: also changed: %s\n", printer.c_str(), also.c_str());
    if (request.dryRun) {
        *diff = UnifiedDiff(base.text(), next, printer + ".ppd", printer + ".ppd (new)");
        return {CTL_OK, std::string(), true};
    }
    if (Install(lib, printer, next, base.digest(), request.programPath) > 0)
        return {CTL_OK, Joined(notes.done) + printer + ": saved", true};
    return NotSaved(printer, HelperRefusal());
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
    std::fprintf(stderr, "skerryctl: %s: %s\n", ShownText(printer).c_str(), NotLoadedReason());
    return false;
}

CtlResult ApplyAssignments(CupsLibrary* lib, const std::string& printer,
                           const Assignments& assignments, PrinterForm* form, int* refused)
{
    if (!LoadPrinterForm(lib, printer, form))
        return NotSaved(printer, NotLoadedReason());
    // Lengths last: their limits follow the stock and paper type of this call.
    for (int lengths = 0; lengths <= 1; ++lengths) {
        for (size_t i = 0; i < assignments.size(); ++i) {
            const auto& [name, value] = assignments[i];
            const int index = FindSetting(name);
            if (refused != nullptr)
                *refused = static_cast<int>(i);
            if (index < 0)
                return Refused("unknown setting \"" + ShownText(name) +
                               "\"; settings: " + SettingNames());
            if (IsLength(name) != (lengths == 1))
                continue;
            std::string message;
            if (!SetSetting(*form, index, value, &message))
                return Refused(message);
        }
    }
    if (refused != nullptr)
        *refused = -1;
    return {};
}

void NoteLoaded(const PrinterForm& form, ChangeNotes* notes)
{
    if (!notes->loaded.empty())
        return;
    for (int i = 0; i < SETTING_COUNT; ++i)
        notes->loaded.push_back(ShownValue(form, i));
    notes->unit = form.dm.dmMetric;
}

CtlResult StageRewrite(const std::string& printer, const std::string& path)
{
    std::string text;
    if (!ReadWholeFile(path, &text) || text.empty())
        return NotSaved(printer, "its PPD could not be rewritten");
    StagePpdText(printer, std::move(text));
    return {};
}

ChangeStep AssignmentStep(const Assignments& assignments, const std::vector<std::string>& where)
{
    return [assignments, where](CupsLibrary* lib, const std::string& printer, ChangeNotes* notes) {
        PrinterForm form;
        int refused = -1;
        CtlResult applied = ApplyAssignments(lib, printer, assignments, &form, &refused);
        if (applied.status != CTL_OK) {
            if (refused >= 0 && static_cast<size_t>(refused) < where.size())
                applied.message = where[static_cast<size_t>(refused)] + applied.message;
            if (applied.status == CTL_USAGE)
                applied.message = printer + ": not saved: " + applied.message;
            return applied;
        }
        NoteLoaded(form, notes);
        for (const auto& assignment : assignments) {
            const int index = FindSetting(assignment.first);
            notes->named.push_back(index);
            if (IsStoredChoice(index))
                notes->expected.emplace_back(index, ShownValue(form, index));
        }
        std::string next;
        if (!RewrittenPpdText(lib, printer, ReadBackForm(form), &next))
            return NotSaved(printer, Unread(lib));
        StagePpdText(printer, std::move(next));
        return CtlResult{};
    };
}

ChangeStep StockStep(const StockRequest& request)
{
    return [request](CupsLibrary* lib, const std::string& printer, ChangeNotes* notes) {
        PrinterForm form;
        if (!LoadPrinterForm(lib, printer, &form))
            return NotSaved(printer, NotLoadedReason());
        NoteLoaded(form, notes);
        StockInfo record{};
        std::string message;
        if (!MakeStockRecord(form, request, &record, &message))
            return Refused(printer + ": not saved: " + message);
        TempFilePath tmp;
        if (!MakeTempFile(lib, &tmp) ||
            RewriteStockPpd(&record, 1, lib, printer.c_str(), tmp.path()) != 0)
            return NotSaved(printer, "the stock could not be written");
        static const char* const kDone[] = {"added", "changed", "deleted"};
        notes->done.push_back(printer + ": stock " + record.PageKey + " " +
                              kDone[request.mode < 0 || request.mode > 2 ? 2 : request.mode]);
        return StageRewrite(printer, tmp.path());
    };
}

CtlResult RunChange(CupsLibrary* lib, const std::string& printer, const ChangeRequest& request,
                    std::string* diff)
{
    CtlResult result;
    // A dry run installs nothing and need not wait its turn.
    std::unique_ptr<ChangeTurn> turn;
    if (!request.dryRun && IsSafePrinterName(printer.c_str()))
        turn = std::make_unique<ChangeTurn>(printer);
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0;; ++attempt) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (attempt > 0 && spent.count() > kRetrySeconds)
            break;
        if (attempt > 0)
            WaitBeforeAttempt(attempt);
        ClearCopyHelperError();
        result = Attempt(lib, printer, request, diff);
        UnstagePpdText(printer);
        // Someone else saved between our read and our install: read again
        // and apply the same change to what they saved.
        if (result.status != CTL_NOT_SAVED || !LastCopyHelperRefusedStale())
            break;
    }
    return result;
}
