#include "defaultsave.h"

#include "devmode.h"
#include "ppdinstall.h"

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

} // namespace

std::array<DefaultChoice, defaultChoice_num> DefaultChoiceLst = MakeDefaultChoices();
const std::array<EntryOption, entryOptionLst_num> EntryOptionLst = MakeEntryOptions();

static_assert(entryOptionLst_num == ARG_OPTION_COUNT, "one entry per attribute slot");

namespace {

constexpr const char kAttrLinePrefix[] = "*CorvanAttrData";

enum class WriteBack {
    kWritten, // the output holds the rewritten PPD
    kSkipped, // the output was not touched
    kDamaged, // the output was begun and then failed
};

bool StartsWith(const char* text, size_t size, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(text, prefix, length) == 0;
}

// The default line for a line that starts with "*Default", or null when the
// line stays as it is.
const DefaultChoice* StoredDefaultFor(const char* text, size_t size)
{
    for (const DefaultChoice& entry : DefaultChoiceLst) {
        if (entry.choice[0] != '\0' && StartsWith(text, size, entry.keyword))
            return &entry;
    }
    return nullptr;
}

// Empties the attribute table whichever way a write-back ends.
struct AttrTableRelease {
    ~AttrTableRelease() { InitiaArgOptionValue(); }
};

WriteBack WritePpd(CupsLibrary* lib, const char* outPath, const char* printer)
{
    AttrTableRelease release;
    if (lib == nullptr || outPath == nullptr || outPath[0] == '\0')
        return WriteBack::kSkipped;
    if (!IsSafePrinterName(printer)) {
        std::fprintf(stderr, "printer not found:%s\n", printer != nullptr ? printer : "(null)");
        return WriteBack::kSkipped;
    }

    FetchedPpd fetched(lib, printer);
    if (!fetched) {
        std::fprintf(stderr, "printer not found:%s\n", printer);
        return WriteBack::kSkipped;
    }
    PpdHandle ppd(lib, lib->ppdOpenFile(fetched.path().c_str()));
    if (!ppd)
        return WriteBack::kSkipped;

    CupsFileHandle in(lib, lib->cupsFileOpen(fetched.path().c_str(), "r"));
    PpdLineReader reader(lib, in.get());
    bool have = reader.Next();
    if (!have)
        return WriteBack::kSkipped;
    CupsFileHandle out(lib, lib->cupsFileOpen(outPath, "w"));
    if (!out)
        return WriteBack::kSkipped;

    bool keepLine = true;
    bool atLineEnd = true;
    for (; have; have = reader.Next()) {
        const char* text = reader.data();
        const size_t size = reader.size();
        if (reader.startsLine()) {
            // Stored settings are written anew at the end, wherever they stood.
            keepLine = !StartsWith(text, size, kAttrLinePrefix);
            if (keepLine && StartsWith(text, size, "*Default")) {
                if (const DefaultChoice* entry = StoredDefaultFor(text, size)) {
                    out.Write(std::string(entry->keyword) + " " + entry->choice + "\n");
                    keepLine = false;
                    atLineEnd = true;
                    continue;
                }
            }
        }
        if (keepLine) {
            out.Write(text, size);
            atLineEnd = reader.endsLine();
        }
    }

    // A last line without its line feed must not swallow the first attribute.
    if (!atLineEnd)
        out.Write("\n", 1);
    for (const EntryOption& entry : EntryOptionLst) {
        out.Write(FormatArgOptionLines(entry.id, GetArgOptionValue(entry.id)));
    }
    return out.Close() ? WriteBack::kWritten : WriteBack::kDamaged;
}

} // namespace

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
        return WritePpd(lib, outPath, printer) == WriteBack::kWritten ? 0 : -1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}

int OnCreateTmpFileForPppFile(CupsLibrary* lib, const char* printer, const char* programPath)
{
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
        if (WritePpd(lib, tmp.path().c_str(), printer) == WriteBack::kDamaged)
            return -1;
        // An empty file would leave the printer without a PPD.
        if (GetFileSize(tmp.path()) <= 0)
            return -1;
        return RunCopyHelper(GetProgramDirectory(programPath), tmp.path(),
                             GetInstalledPpdPath(printer));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        InitiaArgOptionValue();
        return -1;
    }
}
