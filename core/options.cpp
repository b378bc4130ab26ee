/*
 * Reads a printer's stored settings and resolves them into a DEVMODE record, with Base64 helpers
 * for the command buffers. GetPrinterOptions fetches the PPD and gathers one option per
 * single-line attribute, plus one joined option per chunked attribute. SetDevmodeFromOptions marks
 * the PPD and applies each marked PPD choice through the catalogue. It then applies the job
 * options the PPD did not mark, clamps lengths to their ranges and caps the command lengths.
 * Resolving the page size records the stock's size in two globals that the clamp step reads, so
 * page-size resolution must precede clamping.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

// Width and length, in PPD points, of the stock GetOptionIndexByChoice last measured. They persist
// across calls, so a resolution without a measured page size clamps against the previous stock;
// while both are 0, the across and along adjustments clamp to 0.
float g_fCurPaperSizeWidth = 0.0f;
float g_fCurPaperSizeHeight = 0.0f;

namespace {

// The attribute keyword that both single-line and chunked settings are stored under; every
// attribute lookup in this file uses it.
constexpr const char* kAttrKeyword = "CorvanAttrData";
// The standard Base64 alphabet: Encode indexes it by 6-bit value and Decode builds its inverse
// from it.
constexpr const char* kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Copies at most `limit` characters of `text` (null counts as empty).
std::string CutText(const char* text, size_t limit)
{
    if (!text)
        return std::string();
    // strnlen stops at limit, so a longer value yields exactly limit characters, and the text need
    // not be terminated within limit bytes.
    return std::string(text, strnlen(text, limit));
}

uint16_t ToU16(int value)
{
    // Wraps modulo 65536: -1 becomes 65535 and 70000 becomes 4464.
    return static_cast<uint16_t>(value);
}

// A stored number outside 16 bits is held at the nearer end, never wrapped:
// an interval of -5 must not become 65531.
uint16_t SaturatedU16(const char* value, int missing)
{
    if (!value)
        return ToU16(missing);
    // strtol keeps the number as a long, so it is clamped before it is narrowed: "99999" gives
    // 65535 and a text without digits gives 0.
    const long number = std::strtol(value, nullptr, 10);
    return static_cast<uint16_t>(std::clamp<long>(number, 0, UINT16_MAX));
}

// The stored command lengths index fixed buffers; a corrupt length must not
// make anyone read past them.
uint16_t CommandLength(const char* value)
{
    if (!value)
        return 0;
    // The cap applies to the already wrapped value, so -1 becomes 65535 before it is compared with
    // DECODED_MAX.
    uint16_t length = ToU16(std::atoi(value));
    return length > DECODED_MAX ? static_cast<uint16_t>(DECODED_MAX) : length;
}

// A stored length beyond the bytes its command decodes to would send the
// rest of the buffer (zero bytes) to the printer; a shorter one is kept, an
// administrator may mean it.
void LimitCommandLengths(CupsLibrary* lib, DEVMODE* dm, int count, cups_option_t* options)
{
    // Decodes each command's job option again only to count its bytes. A command absent from the
    // list counts 0 bytes, so its length drops to 0 whatever the PPD set.
    for (const UserCommand& command : g_userCommands) {
        const OptionType* bytes = FindOption(command.command);
        const OptionType* length = FindOption(command.length);
        uint16_t* field = length ? OptionU16(dm, *length) : nullptr;
        if (!bytes || !field)
            continue;
        const char* value = lib->cupsGetOption(bytes->name, count, options);
        unsigned char decoded[DM_CMD_BUFFER];
        const size_t held = value ? Decode(value, decoded, sizeof decoded) : 0;
        if (*field > held)
            *field = static_cast<uint16_t>(held);
    }
}

} // namespace

ppd_file_t* FetchPrinterPpd(CupsLibrary* lib, const char* printer)
{
    // cupsGetPPD gives the name of a temporary copy. The name is copied, the file is parsed, and
    // it is then unlinked, whether or not parsing succeeded.
    const char* name = lib->cupsGetPPD(printer);
    if (!name)
        return nullptr;
    std::string path(name);
    ppd_file_t* ppd = lib->ppdOpenFile(path.c_str());
    unlink(path.c_str());
    return ppd;
}

// Clears *options before the other checks, so every path leaves it defined. The options returned
// come from the stored attributes only, not from the PPD's marked choices.
int GetPrinterOptions(const char* printer, cups_option_t** options, CupsLibrary* lib)
{
    if (!options)
        return 0;
    *options = nullptr;
    if (!lib || !printer)
        return 0;

    ppd_file_t* ppd = FetchPrinterPpd(lib, printer);
    if (!ppd)
        return 0;
    lib->ppdLocalize(ppd);
    lib->ppdMarkDefaults(ppd);
    const int count = GetPrinterOptionsFromPpd(ppd, options, lib);
    lib->ppdClose(ppd);
    return count;
}

int GetPrinterOptionsFromPpd(ppd_file_t* ppd, cups_option_t** options, CupsLibrary* lib)
{
    // Returns 0 with an empty list when the library or the PPD is missing.
    if (!options)
        return 0;
    *options = nullptr;
    int count = 0;
    if (!lib || !ppd)
        return 0;

    // ppdFindAttr starts the walk and ppdFindNextAttr continues it for the same keyword and
    // specifier, so the loop body must not start another lookup of that kind.
    for (ppd_attr_t* attr = lib->ppdFindAttr(ppd, kAttrKeyword, "Options"); attr;
         attr = lib->ppdFindNextAttr(ppd, kAttrKeyword, "Options")) {
        std::string text = CutText(attr->value, OPTIONS_ATTR_MAX);
        // The name is the text before the first '=' and the value everything after it, so
        // "Interval=3=4" gives name Interval and value "3=4"; a line without '=' is skipped.
        size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = text.substr(0, eq);
        count = lib->cupsAddOption(name.c_str(), text.c_str() + eq + 1, count, options);
    }

    // Chunked values are added after the single-line ones, in catalogue order. cupsAddOption
    // replaces an existing name, so if a name arrives both ways the later value wins.
    for (const OptionType& option : g_optionTypes) {
        if (option.storage == Storage::ChunkedAttribute)
            GetPrinterOptionsCommand(options, lib, ppd, option.name, &count);
    }
    return count;
}

namespace {

// The chunks "<name>0", "<name>1", ... of a chunked value, each after its
// "=", joined; *whole (when given) tells whether nothing was cut on the way:
// no chunk longer than is read, the joined text not longer than is kept,
// and its bytes not more than a command holds.
std::string JoinChunks(CupsLibrary* lib, ppd_file_t* ppd, const char* name, bool* whole)
{
    std::string joined;
    bool cut = false;
    for (int k = 0;; ++k) {
        char specifier[CHUNK_SPEC_MAX + 1];
        std::snprintf(specifier, sizeof specifier, "%s%d", name, k);
        // k counts up from 0, and the walk stops at the first index with no attribute: with chunks
        // 0, 1 and 3, chunk 3 is never read.
        ppd_attr_t* attr = k == 0 ? lib->ppdFindAttr(ppd, kAttrKeyword, specifier)
                                  : lib->ppdFindNextAttr(ppd, kAttrKeyword, specifier);
        if (!attr)
            break;
        // Reading one character beyond CHUNK_ATTR_MAX shows whether the chunk was longer; it is
        // then cut back to the limit.
        std::string text = CutText(attr->value, CHUNK_ATTR_MAX + 1);
        cut = cut || text.size() > CHUNK_ATTR_MAX;
        text.resize(std::min(text.size(), CHUNK_ATTR_MAX));
        size_t eq = text.find('=');
        // A chunk without '=' adds nothing, but the walk still moves on to the next index.
        if (eq != std::string::npos)
            joined.append(text, eq + 1, std::string::npos);
        cut = cut || joined.size() > JOINED_VALUE_MAX;
        if (joined.size() > JOINED_VALUE_MAX)
            joined.resize(JOINED_VALUE_MAX);
    }
    if (whole != nullptr) {
        // One byte more room than a command holds shows whether it would be cut.
        unsigned char decoded[DECODED_MAX + 2];
        *whole = !cut && Decode(joined.c_str(), decoded, sizeof decoded) <= DECODED_MAX;
    }
    return joined;
}

} // namespace

// Missing inputs count as whole, so false means chunks were read and something in them was cut.
bool ChunkedValueReadsWhole(CupsLibrary* lib, ppd_file_t* ppd, const char* name)
{
    if (!ppd || !lib || !name)
        return true;
    bool whole = true;
    JoinChunks(lib, ppd, name, &whole);
    return whole;
}

// Returns the new count and also stores it in *count. An empty joined value adds nothing, so an
// absent chunked attribute leaves the list as it was.
int GetPrinterOptionsCommand(cups_option_t** options, CupsLibrary* lib, ppd_file_t* ppd,
                             const char* name, int* count)
{
    if (!count)
        return 0;
    if (!ppd || !lib || !name || !options)
        return *count;

    const std::string joined = JoinChunks(lib, ppd, name, nullptr);
    if (!joined.empty())
        *count = lib->cupsAddOption(name, joined.c_str(), *count, options);
    return *count;
}

// Grows the array by the group's full option count before filtering, so a skipped PageRegion
// leaves a spare slot beyond count. If realloc fails, the array keeps its old entries and this
// group's options are not added, but its subgroups are still tried. Subgroups are appended after
// their parent's options, depth first.
int bGetPpdGroupOptions(ppd_group_t* group, int count, ppd_option_t*** inout)
{
    if (!group || !inout)
        return count;
    if (group->num_options > 0) {
        auto* grown = static_cast<ppd_option_t**>(
            std::realloc(*inout, sizeof(ppd_option_t*) * (count + group->num_options)));
        if (grown) {
            *inout = grown;
            for (int i = 0; i < group->num_options; ++i) {
                ppd_option_t* option = group->options + i;
                if (std::strcmp(option->keyword, "PageRegion") != 0)
                    grown[count++] = option;
            }
        }
    }
    for (int i = 0; i < group->num_subgroups; ++i)
        count = bGetPpdGroupOptions(group->subgroups + i, count, inout);
    return count;
}

// The caller releases *out with free; when no group has options, it stays null, which free
// accepts.
int GetPpdOptions(ppd_file_t* ppd, ppd_option_t*** out)
{
    if (!ppd || !out)
        return 0;
    *out = nullptr;
    int count = 0;
    for (int i = 0; i < ppd->num_groups; ++i)
        count = bGetPpdGroupOptions(ppd->groups + i, count, out);
    return count;
}

namespace {

bool IsLabelSize(const ppd_size_t* size)
{
    // Rejects a size with a NaN or infinite side and one with a zero or negative side: 0 by 100
    // fails, and so does a NaN width.
    return size && std::isfinite(size->width) && std::isfinite(size->length) && size->width > 0 &&
           size->length > 0;
}

} // namespace

// For PageSize the result counts only choices other than "Custom": with choices Custom, 2x1 and
// 4x6, the choice "4x6" gives 1. Other options return the raw choice position, and -1 when nothing
// matches.
int GetOptionIndexByChoice(CupsLibrary* lib, ppd_file_t* ppd, OptionId id, const char* choice)
{
    const OptionType* type = FindOption(id);
    if (!choice || !ppd || !type)
        return -1;
    ppd_option_t* option = lib->ppdFindOption(ppd, type->name);
    if (!option)
        return -1;

    int result = -1;
    if (id == OPT_PageSize) {
        int position = 0;
        for (int i = 0; i < option->num_choices; ++i) {
            const char* current = option->choices[i].choice;
            if (std::strcmp(current, "Custom") == 0)
                continue;
            // Measuring happens once, at the first non-Custom choice, even when the match comes
            // later. If every choice is Custom, or no usable size is found, the globals keep their
            // previous values.
            if (position == 0) {
                // The size named by the value, measured once; a custom size
                // value is measured as well. A size that is no real label
                // (not positive, not a number) would turn the ranges of the
                // adjustments upside down: the stock the PPD defaults to is
                // measured instead.
                ppd_size_t* size = lib->ppdPageSize(ppd, choice);
                if (!IsLabelSize(size) && option->defchoice[0])
                    size = lib->ppdPageSize(ppd, option->defchoice);
                if (IsLabelSize(size)) {
                    g_fCurPaperSizeWidth = size->width;
                    g_fCurPaperSizeHeight = size->length;
                }
            }
            // result < 0 keeps the first position if a choice name repeats.
            if (result < 0 && std::strcmp(current, choice) == 0)
                result = position;
            ++position;
        }
        return result;
    }

    for (int i = 0; i < option->num_choices; ++i) {
        if (std::strcmp(option->choices[i].choice, choice) == 0)
            return i;
    }
    return -1;
}

// Copies at most size-1 bytes of the matched choice's code and always terminates it. A choice with
// no code still returns 1 with an empty string.
int GetOptionCodeByChoice(CupsLibrary* lib, ppd_file_t* ppd, OptionId id, const char* choice,
                          char* code, size_t size)
{
    const OptionType* type = FindOption(id);
    if (!choice || !ppd || !code || size == 0 || !type)
        return 0;
    ppd_option_t* option = lib->ppdFindOption(ppd, type->name);
    if (!option)
        return 0;
    for (int i = 0; i < option->num_choices; ++i) {
        const ppd_choice_t& c = option->choices[i];
        if (std::strcmp(c.choice, choice) == 0) {
            const char* text = c.code ? c.code : "";
            size_t n = strnlen(text, size - 1);
            std::memcpy(code, text, n);
            code[n] = '\0';
            return 1;
        }
    }
    return 0;
}

// Writes at most 16 bytes into lang, so the buffer needs 16. Returns 1 only when lang starts with
// zh_CN or zh_TW, compared without regard to case.
int SetMetricString(char* lang, CupsLibrary* lib)
{
    if (lib && lib->cupsLangDefault) {
        if (cups_lang_t* language = lib->cupsLangDefault()) {
            std::snprintf(lang, 16, "%s", language->language);
            if (lib->cupsLangFree)
                lib->cupsLangFree(language);
        }
    }
    return strncasecmp(lang, "zh_CN", 5) == 0 || strncasecmp(lang, "zh_TW", 5) == 0 ? 1 : 0;
}

namespace {

bool IsOff(const char* value)
{
    // Only the exact text "False" and a missing value are off: "false" or "0" read as on.
    return !value || std::strcmp(value, "False") == 0;
}

// The printer's resolution from the choice's code when it is a page-device
// dictionary; the keyword's number otherwise.
void ApplyResolution(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, const OptionType& option,
                     const char* value)
{
    dm->dmPrintQuality = ToU16(GetItemIndexByValue(option.id, value));
    char code[CHOICE_CODE_MAX + 1] = {};
    int x = 0, y = 0;
    // A code such as "<</HWResolution[300 600]" stores 300 and 600 and marks both fields valid.
    // Any other code keeps the vocabulary's number in dmPrintQuality and leaves dmYResolution
    // untouched.
    if (GetOptionCodeByChoice(lib, ppd, option.id, value, code, sizeof code) &&
        std::sscanf(code, "<</HWResolution[%d %d]", &x, &y) == 2) {
        dm->dmPrintQuality = ToU16(x);
        dm->dmYResolution = ToU16(y);
        dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
}

void ApplyDisplayUnit(CupsLibrary* lib, uint16_t* field, const char* value)
{
    // A missing value leaves the field unchanged. "MM" gives 1 and any text other than "AUTO" or
    // "MM" gives 0.
    if (!value)
        return;
    if (std::strcmp(value, "AUTO") == 0) {
        char lang[128] = {};
        *field = ToU16(SetMetricString(lang, lib));
    } else {
        *field = std::strcmp(value, "MM") == 0 ? 1 : 0;
    }
}

// Reads one value text into the option's field, by the option's kind;
// false when the text counts as missing and the field keeps what it held.
bool ApplyOptionValue(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, const OptionType& option,
                      const char* value)
{
    uint16_t* u16 = OptionU16(dm, option);
    // Only the Orientation case reads this value; Integer rows pass the text to SaturatedU16
    // themselves.
    const int integer = value ? std::atoi(value) : option.missing;
    switch (option.kind) {
    case OptionKind::PageSize:
        *u16 = value ? ToU16(GetOptionIndexByChoice(lib, ppd, option.id, value)) : 0xFFFF;
        break;
    case OptionKind::Flag:
        *u16 = IsOff(value) ? 0 : 1;
        break;
    case OptionKind::Orientation:
        *u16 = (integer >= 2 && integer <= 4) ? ToU16(integer) : 1;
        break;
    case OptionKind::Keyword:
        *u16 = ToU16(GetItemIndexByValue(option.id, value));
        break;
    case OptionKind::Integer:
        *u16 = SaturatedU16(value, option.missing);
        break;
    case OptionKind::Points: {
        // A length that is no finite number (NaN, infinity, beyond a float)
        // would pass every clamp and reach the printer.
        const float number = value ? static_cast<float>(std::atof(value)) : 0.0f;
        // A missing value reads as 0.0 and is kept. Only a non-finite number returns false and
        // leaves the field as it was.
        if (!std::isfinite(number))
            return false;
        *OptionFloat(dm, option) = number;
        break;
    }
    case OptionKind::Resolution:
        ApplyResolution(lib, ppd, dm, option, value);
        break;
    case OptionKind::Character:
        *OptionChar(dm, option) = value ? value[0] : ' ';
        break;
    case OptionKind::CommandLength:
        *u16 = CommandLength(value);
        break;
    case OptionKind::Base64:
        // Decode writes at most DM_CMD_BUFFER-1 bytes plus a zero byte; a missing value leaves the
        // buffer's old bytes.
        if (value)
            Decode(value, OptionBuffer(dm, option), DM_CMD_BUFFER);
        break;
    case OptionKind::DisplayUnit:
        ApplyDisplayUnit(lib, u16, value);
        break;
    case OptionKind::Unread:
        break;
    }
    return true;
}

// Keeps a length inside its range; the stock's size bounds the positions.
void ClampToRange(DEVMODE* dm, const OptionType& option, float width, float length)
{
    // Rows without a Float field also pass through here; each has RangeKind::None, so its null
    // float pointer is never used.
    float* field = OptionFloat(dm, option);
    const OptionRange& range = option.range;
    switch (range.kind) {
    case RangeKind::None:
        break;
    case RangeKind::Fixed:
        *field = OnValidValue(*field, range.min, range.max);
        break;
    case RangeKind::PaperWidth:
        *field = OnValidValue(*field, range.min, width);
        break;
    case RangeKind::PaperLength:
        *field = OnValidValue(*field, range.min, length);
        break;
    case RangeKind::GapOffset:
        // With length 72, an offset of -100 becomes -72 for gaps (0) and 0 for marks (1);
        // continuous stock (2) is left alone.
        if (dm->dmMediaType == 0)
            *field = OnValidValue(*field, -length, length);
        else if (dm->dmMediaType == 1)
            *field = OnValidValue(*field, 0.0f, length);
        break;
    }
}

} // namespace

int16_t SetDevmodeFromOption(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, OptionId id,
                             const char* value)
{
    // Sets the bit before applying the value and clears it only when the value is rejected and the
    // bit was not already set, so a rejected length keeps an earlier valid value marked valid. The
    // result is -1 whether or not the id is known.
    if (const OptionType* option = FindOption(id)) {
        const bool hadValue = (dm->dmFields & option->bit) != 0;
        dm->dmFields |= option->bit;
        if (!ApplyOptionValue(lib, ppd, dm, *option, value) && !hadValue)
            dm->dmFields &= ~static_cast<uint32_t>(option->bit);
    }
    return -1;
}

int16_t SetDevmodeFromOptions(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, int count,
                              cups_option_t* options)
{
    if (ppd) {
        // Marks the PPD defaults first and then the job options, so a job option overrides the
        // default for any option the PPD defines.
        lib->ppdMarkDefaults(ppd);
        lib->cupsMarkOptions(ppd, count, options);
    }

    // Preset before any option is read, so a record with no MarkHeight value still has one; a
    // MarkHeight choice or job option replaces it.
    dm->dmGapHeight = 8.64f;

    ppd_option_t** ppdOptions = nullptr;
    int ppdCount = GetPpdOptions(ppd, &ppdOptions);
    // PPD options come first, each read from its marked choice. For PageSize this includes
    // measuring the stock the clamp step later reads.
    for (int i = 0; i < ppdCount; ++i) {
        const char* keyword = ppdOptions[i]->keyword;
        ppd_choice_t* marked = lib->ppdFindMarkedChoice(ppd, keyword);
        if (!marked)
            continue;
        const OptionId id = GetOptionIDByName(keyword);
        if (id != OPT_NONE)
            SetDevmodeFromOption(lib, ppd, dm, id, marked->choice);
    }
    std::free(ppdOptions);

    for (int i = 0; i < count; ++i) {
        // Options the PPD marked were already applied through their marked choice, so only names
        // the PPD does not define are read from the job list; with no PPD, every option is read
        // here.
        if (ppd && lib->ppdFindMarkedChoice(ppd, options[i].name))
            continue;
        if (const OptionType* type = GetOptionTypeByName(options[i].name))
            SetDevmodeFromOption(lib, ppd, dm, type->id, options[i].value);
    }

    // Clamping runs after every value is in, so the ranges see the final media type and stock size
    // whatever order the options came in.
    for (const OptionType& option : g_optionTypes)
        ClampToRange(dm, option, g_fCurPaperSizeWidth, g_fCurPaperSizeHeight);
    // Runs last, and can only lower the command lengths set above.
    LimitCommandLengths(lib, dm, count, options);
    // Every option is always taken, so the result never tells of a failure.
    return -1;
}

size_t Decode(const char* text, unsigned char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    unsigned char inverse[256];
    // Characters outside the alphabet, '=' padding included, read as 63 instead of being skipped.
    // A text that ends in "=" padding therefore decodes its last group to three bytes.
    std::memset(inverse, 63, sizeof inverse);
    for (int i = 0; i < 64; ++i)
        inverse[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<unsigned char>(i);

    const size_t room = size - 1;
    size_t n = 0;
    auto put = [&](unsigned value) {
        if (n < room)
            out[n++] = static_cast<unsigned char>(value);
    };

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t length = std::strlen(reinterpret_cast<const char*>(p));
    size_t i = 0;
    // Full groups stop once out is full, so a long text is cut at size-1 bytes.
    for (; length - i >= 4 && n < room; i += 4) {
        unsigned v = (inverse[p[i]] << 18) | (inverse[p[i + 1]] << 12) | (inverse[p[i + 2]] << 6) |
                     inverse[p[i + 3]];
        put(v >> 16);
        put(v >> 8);
        put(v);
    }
    size_t rest = length - i;
    // A tail of 2 or 3 characters gives 1 or 2 bytes: 3 characters carry 18 bits, the shift drops
    // the 2 extra bits, and 16 remain. A single trailing character carries 6 bits and yields no
    // byte.
    if (n < room && rest > 0 && rest < 4) {
        unsigned v = 0;
        for (size_t k = 0; k < rest; ++k)
            v = (v << 6) | inverse[p[i + k]];
        unsigned bits = static_cast<unsigned>(6 * rest);
        v >>= bits % 8;
        for (int b = static_cast<int>(bits / 8) - 1; b >= 0; --b)
            put(v >> (8 * b));
    }
    // Returns the byte count, which exceeds strlen of out when the decoded bytes contain a zero.
    out[n] = '\0';
    return n;
}

size_t Encode(const unsigned char* bytes, size_t count, char* out, size_t size)
{
    // Writes standard Base64 without '=' padding: 1 leftover byte gives 2 characters and 2 give 3,
    // so 4 bytes give 6 characters. Output is cut at size-1 characters and always terminated.
    if (!out || size == 0)
        return 0;
    size_t n = 0;
    const size_t room = size - 1;
    auto put = [&](unsigned index) {
        if (n < room)
            out[n++] = kBase64Alphabet[index & 63];
    };
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        put(v >> 18);
        put(v >> 12);
        put(v >> 6);
        put(v);
    }
    if (count - i == 1) {
        unsigned v = bytes[i] << 16;
        put(v >> 18);
        put(v >> 12);
    } else if (count - i == 2) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        put(v >> 18);
        put(v >> 12);
        put(v >> 6);
    }
    out[n] = '\0';
    return n;
}
