#include "defaultsave.h"

#include "devmode.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "ppdsource.h"

#include "options.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

DefaultChoice MakeDefaultChoice(OptionId id, const char* name)
{
    DefaultChoice entry{id, {}, {}};
    std::snprintf(entry.keyword, sizeof entry.keyword, "*Default%s:", name);
    return entry;
}

std::array<DefaultChoice, defaultChoice_num> MakeDefaultChoices()
{
    std::array<DefaultChoice, defaultChoice_num> list{};
    size_t n = 0;
    for (const OptionType& option : g_optionTypes) {
        if (option.storage != Storage::PpdDefault || n >= list.size())
            continue;
        list[n++] = MakeDefaultChoice(option.id, option.name);
        // A stock is chosen for both page options.
        if (option.id == OPT_PageSize && n < list.size())
            list[n++] = MakeDefaultChoice(DEFAULT_ID_PAGEREGION, "PageRegion");
    }
    return list;
}

std::array<EntryOption, entryOptionLst_num> MakeEntryOptions()
{
    // Drawn from the catalogue itself, which is constant data: the attribute
    // table of the option core may not be built yet.
    std::array<EntryOption, entryOptionLst_num> list{};
    for (const OptionType& option : g_optionTypes) {
        if (option.attrSlot < 0 || static_cast<size_t>(option.attrSlot) >= list.size())
            continue;
        EntryOption& entry = list[static_cast<size_t>(option.attrSlot)];
        entry.id = option.id;
        std::snprintf(entry.name, sizeof entry.name, "%s", option.name);
    }
    return list;
}

// The commands whose stored lines a save leaves as they are.
std::array<bool, USER_COMMAND_COUNT> g_keptCommands{};

// Whether `id` (a command, its length or its notation) belongs to a kept
// command.
bool PartOfKeptCommand(OptionId id)
{
    for (size_t i = 0; i < g_keptCommands.size(); ++i) {
        const UserCommand& command = g_userCommands[i];
        if (g_keptCommands[i] &&
            (id == command.command || id == command.length || id == command.notation))
            return true;
    }
    return false;
}

} // namespace

std::array<DefaultChoice, defaultChoice_num> DefaultChoiceLst = MakeDefaultChoices();
const std::array<EntryOption, entryOptionLst_num> EntryOptionLst = MakeEntryOptions();

static_assert(entryOptionLst_num == ARG_OPTION_COUNT, "one entry per attribute slot");

namespace {

constexpr const char kAttrLinePrefix[] = "*CorvanAttrData";

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The default line for a line that starts with "*Default", or null when the
// line stays as it is.
const DefaultChoice* StoredDefaultFor(const std::string& line)
{
    for (const DefaultChoice& entry : DefaultChoiceLst) {
        if (entry.choice[0] != '\0' && StartsWith(line, entry.keyword))
            return &entry;
    }
    return nullptr;
}

// The option keyword of a default entry ("PageSize" of "*DefaultPageSize:").
std::string OptionKeyword(const DefaultChoice& entry)
{
    const std::string keyword = entry.keyword;
    return keyword.substr(8, keyword.size() - 9);
}

// The entry whose option group `line` closes ("*CloseUI: *Darkness"), or null.
const DefaultChoice* ClosedOption(const std::string& line)
{
    constexpr char kClose[] = "*CloseUI: *";
    if (!StartsWith(line, kClose))
        return nullptr;
    const size_t start = sizeof kClose - 1;
    const size_t end = line.find_first_of(" \t\r\n", start);
    const std::string name = line.substr(start, end == std::string::npos ? end : end - start);
    for (const DefaultChoice& entry : DefaultChoiceLst) {
        if (OptionKeyword(entry) == name)
            return &entry;
    }
    return nullptr;
}

// The line decisions of the write-back: the stored default choices go on
// their default lines, stored settings are dropped wherever they stood and
// written anew after the last line. An option whose group has no default
// line gets one before its end: a choice that is not written is not saved.
class SettingsLineRule {
public:
    LineDecision operator()(const std::string& line, const std::string* next)
    {
        LineDecision decision;
        if (StartsWith(line, kAttrLinePrefix)) {
            if (!PartOfKeptCommand(StoredLineOption(line)))
                decision.action = LineDecision::Action::Drop;
        } else if (const DefaultChoice* entry = StoredDefaultFor(line)) {
            decision.action = LineDecision::Action::Replace;
            decision.replacement = std::string(entry->keyword) + " " + entry->choice + "\n";
            written_.push_back(entry->id);
        } else if (const DefaultChoice* closed = ClosedOption(line)) {
            if (closed->choice[0] != '\0' && !Written(closed->id)) {
                decision.action = LineDecision::Action::Replace;
                decision.replacement =
                    std::string(closed->keyword) + " " + closed->choice + "\n" + line;
                written_.push_back(closed->id);
            }
        }
        if (next == nullptr) {
            for (const EntryOption& entry : EntryOptionLst) {
                if (!PartOfKeptCommand(entry.id))
                    decision.after += FormatArgOptionLines(entry.id, GetArgOptionValue(entry.id));
            }
        }
        return decision;
    }

private:
    bool Written(OptionId id) const
    {
        for (const OptionId written : written_) {
            if (written == id)
                return true;
        }
        return false;
    }

    std::vector<OptionId> written_;
};

// Empties the attribute table whichever way a write-back ends.
struct AttrTableRelease {
    ~AttrTableRelease() { InitiaArgOptionValue(); }
};

// `readDigest`, when given, receives the digest of the PPD the rewrite read.
PpdRewrite WritePpd(CupsLibrary* lib, const char* outPath, const char* printer,
                    std::string* readDigest = nullptr)
{
    AttrTableRelease release;
    if (lib == nullptr || outPath == nullptr || outPath[0] == '\0')
        return PpdRewrite::kSkipped;
    if (!IsSafePrinterName(printer)) {
        std::fprintf(stderr, "printer not found:%s\n", printer != nullptr ? printer : "(null)");
        return PpdRewrite::kSkipped;
    }

    PpdSource fetched(lib, printer);
    if (!fetched) {
        std::fprintf(stderr, "printer not found:%s\n", printer);
        return PpdRewrite::kSkipped;
    }
    if (readDigest != nullptr)
        *readDigest = fetched.digest();
    // The bytes of the PPD open for this printer were read by the CUPS
    // reader already; reading thousands of stocks again costs seconds.
    if (fetched.text().empty() || fetched.text() != OpenPpdText(printer)) {
        PpdHandle ppd(lib, lib->ppdOpenFile(fetched.path().c_str()));
        if (!ppd)
            return PpdRewrite::kSkipped;
    }
    return RewritePpdLines(lib, fetched.path(), outPath, SettingsLineRule());
}

} // namespace

void KeepStoredCommandLines(OptionId command, bool keep)
{
    for (size_t i = 0; i < g_keptCommands.size(); ++i) {
        if (g_userCommands[i].command == command)
            g_keptCommands[i] = keep;
    }
}

bool StoredCommandLinesKept(OptionId command)
{
    for (size_t i = 0; i < g_keptCommands.size(); ++i) {
        if (g_userCommands[i].command == command)
            return g_keptCommands[i];
    }
    return false;
}

int OnSetDefChoiceID(OptionId id, const char* choice)
{
    if (choice == nullptr)
        return 1;
    if (std::strlen(choice) >= DEFAULT_CHOICE_SIZE)
        return 0;
    for (DefaultChoice& entry : DefaultChoiceLst) {
        if (entry.id == id)
            std::snprintf(entry.choice, sizeof entry.choice, "%s", choice);
    }
    return 1;
}

void ClearDefChoices()
{
    for (DefaultChoice& entry : DefaultChoiceLst)
        entry.choice[0] = '\0';
}

int onGetAttrOptionString(OptionId id, const char* /*name*/, char* out, size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return 0;
    const char* value = GetArgOptionValue(id);
    bool known = false;
    for (const EntryOption& entry : EntryOptionLst)
        known = known || entry.id == id;
    if (!known || value == nullptr) {
        out[0] = '\0';
        return 0;
    }
    const int written = std::snprintf(out, outSize, "%s", value);
    return written < 0 ? 0 : static_cast<int>(std::strlen(out));
}

int OnWriteTmpFile(CupsLibrary* lib, const char* outPath, const char* printer)
{
    try {
        return WritePpd(lib, outPath, printer) == PpdRewrite::kWritten ? 0 : -1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}

int OnCreateTmpFileForPppFile(CupsLibrary* lib, const char* printer, const char* programPath)
{
    ClearCopyHelperError();
    if (lib == nullptr)
        return -1;
    if (!IsSafePrinterName(printer)) {
        std::fprintf(stderr, "printer not found:%s\n", printer != nullptr ? printer : "(null)");
        InitiaArgOptionValue();
        return -1;
    }
    try {
        TempFilePath tmp;
        if (!MakeTempCopyOfInstalledPpd(lib, printer, &tmp)) {
            InitiaArgOptionValue();
            return -1;
        }
        std::string readDigest;
        const PpdRewrite rewrite = WritePpd(lib, tmp.path().c_str(), printer, &readDigest);
        if (rewrite == PpdRewrite::kDamaged)
            return -1;
        // An empty file would leave the printer without a PPD.
        if (GetFileSize(tmp.path()) <= 0)
            return -1;
        // The settings were read when the printer was loaded; without such a
        // read, the rewrite's own read is what the change is based on.
        std::string expected = RememberedPpdRead(printer);
        if (expected.empty() && rewrite == PpdRewrite::kWritten)
            expected = readDigest;
        const int count =
            InstallPpd(lib, printer, CopyHelperDirectory(programPath), tmp.path(), expected);
        if (count > 0)
            RememberPpdRead(printer, PpdDigestOfFile(tmp.path()));
        return count;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        InitiaArgOptionValue();
        return -1;
    }
}

std::vector<OptionId> SetAsideUnreadableCommands(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm)
{
    std::vector<OptionId> setAside;
    for (const UserCommand& command : g_userCommands) {
        const OptionType* bytes = FindOption(command.command);
        const OptionType* notation = FindOption(command.notation);
        const OptionType* length = FindOption(command.length);
        const bool whole = ChunkedValueReadsWhole(lib, ppd, bytes->name) &&
                           ChunkedValueReadsWhole(lib, ppd, notation->name);
        KeepStoredCommandLines(command.command, !whole);
        if (whole)
            continue;
        std::memset(OptionBuffer(dm, *bytes), 0, DM_CMD_BUFFER);
        std::memset(OptionBuffer(dm, *notation), 0, DM_CMD_BUFFER);
        *OptionU16(dm, *length) = 0;
        setAside.push_back(command.command);
    }
    return setAside;
}
