#include "options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

float g_fCurPaperSizeWidth = 0.0f;
float g_fCurPaperSizeHeight = 0.0f;

namespace {

constexpr const char* kAttrKeyword = "CorvanAttrData";
constexpr const char* kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Copies at most `limit` characters of `text` (null counts as empty).
std::string CutText(const char* text, size_t limit)
{
    if (!text)
        return std::string();
    return std::string(text, strnlen(text, limit));
}

// Fetches the printer's PPD into a temporary file, opens it and removes the
// file again: the opened PPD lives in memory only.
ppd_file_t* FetchPpd(CupsLibrary* lib, const char* printer)
{
    const char* name = lib->cupsGetPPD(printer);
    if (!name)
        return nullptr;
    std::string path(name);
    ppd_file_t* ppd = lib->ppdOpenFile(path.c_str());
    if (ppd) {
        lib->ppdLocalize(ppd);
        lib->ppdMarkDefaults(ppd);
    }
    unlink(path.c_str());
    return ppd;
}

uint16_t ToU16(int value)
{
    return static_cast<uint16_t>(value);
}

// The stored command lengths index fixed buffers; a corrupt length must not
// make anyone read past them.
uint16_t CommandLength(const char* value)
{
    if (!value)
        return 0;
    uint16_t length = ToU16(std::atoi(value));
    return length > DECODED_MAX ? static_cast<uint16_t>(DECODED_MAX) : length;
}

// The DEVMODE buffer a stored command or notation text decodes into.
unsigned char* DecodedBuffer(DEVMODE* dm, int32_t id)
{
    switch (id) {
    case OPT_StartJob:
        return dm->dmCmdStartJob;
    case OPT_StartLabel:
        return dm->dmCmdStartLabel;
    case OPT_EndLabel:
        return dm->dmCmdEndLabel;
    case OPT_EndJob:
        return dm->dmCmdEndJob;
    case OPT_OriStartJob:
        return reinterpret_cast<unsigned char*>(dm->dmOriStartJob);
    case OPT_OriStartLabel:
        return reinterpret_cast<unsigned char*>(dm->dmOriStartLabel);
    case OPT_OriEndLabel:
        return reinterpret_cast<unsigned char*>(dm->dmOriEndLabel);
    default:
        return reinterpret_cast<unsigned char*>(dm->dmOriEndJob);
    }
}

// Each user command and the option that stores its length.
struct CommandLengthField {
    int32_t command;
    uint16_t DEVMODE::*length;
};

const CommandLengthField kCommandLengths[] = {
    {OPT_StartJob, &DEVMODE::dmCmdStartJobLength},
    {OPT_StartLabel, &DEVMODE::dmCmdStartLabelLength},
    {OPT_EndLabel, &DEVMODE::dmCmdEndLabelLength},
    {OPT_EndJob, &DEVMODE::dmCmdEndJobLength},
};

// A stored length beyond the bytes its command decodes to would send the
// rest of the buffer (zero bytes) to the printer; a shorter one is kept, an
// administrator may mean it.
void LimitCommandLengths(CupsLibrary* lib, DEVMODE* dm, int count, cups_option_t* options)
{
    for (const CommandLengthField& field : kCommandLengths) {
        char name[OPTION_NAME_MAX];
        if (!get_option_name_byID(name, field.command))
            continue;
        const char* value = lib->cupsGetOption(name, count, options);
        unsigned char decoded[DM_CMD_BUFFER];
        const size_t held = value ? Decode(value, decoded, sizeof decoded) : 0;
        if (dm->*field.length > held)
            dm->*field.length = static_cast<uint16_t>(held);
    }
}

} // namespace

int GetPrinterOptions(const char* printer, cups_option_t** options, CupsLibrary* lib)
{
    if (!options)
        return 0;
    *options = nullptr;
    int count = 0;
    if (!lib || !printer)
        return 0;

    ppd_file_t* ppd = FetchPpd(lib, printer);
    if (!ppd)
        return 0;

    for (ppd_attr_t* attr = lib->ppdFindAttr(ppd, kAttrKeyword, "Options"); attr;
         attr = lib->ppdFindNextAttr(ppd, kAttrKeyword, "Options")) {
        std::string text = CutText(attr->value, OPTIONS_ATTR_MAX);
        size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = text.substr(0, eq);
        count = lib->cupsAddOption(name.c_str(), text.c_str() + eq + 1, count, options);
    }

    for (const OptionType& option : g_optionTypes) {
        switch (option.id) {
        case OPT_StartJob:
        case OPT_StartLabel:
        case OPT_EndLabel:
        case OPT_EndJob:
        case OPT_OriStartJob:
        case OPT_OriStartLabel:
        case OPT_OriEndLabel:
        case OPT_OriEndJob:
            GetPrinterOptionsCommand(options, lib, ppd, option.name, &count);
            break;
        default:
            break;
        }
    }

    lib->ppdClose(ppd);
    return count;
}

int GetPrinterOptionsCommand(cups_option_t** options, CupsLibrary* lib, ppd_file_t* ppd,
                             const char* name, int* count)
{
    if (!count)
        return 0;
    if (!ppd || !lib || !name || !options)
        return *count;

    std::string joined;
    for (int k = 0;; ++k) {
        char specifier[CHUNK_SPEC_MAX + 1];
        std::snprintf(specifier, sizeof specifier, "%s%d", name, k);
        ppd_attr_t* attr = k == 0 ? lib->ppdFindAttr(ppd, kAttrKeyword, specifier)
                                  : lib->ppdFindNextAttr(ppd, kAttrKeyword, specifier);
        if (!attr)
            break;
        std::string text = CutText(attr->value, CHUNK_ATTR_MAX);
        size_t eq = text.find('=');
        if (eq != std::string::npos)
            joined.append(text, eq + 1, std::string::npos);
        if (joined.size() > JOINED_VALUE_MAX)
            joined.resize(JOINED_VALUE_MAX);
    }

    if (!joined.empty())
        *count = lib->cupsAddOption(name, joined.c_str(), *count, options);
    return *count;
}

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
    return size && std::isfinite(size->width) && std::isfinite(size->length) && size->width > 0 &&
           size->length > 0;
}

} // namespace

int GetOptionIndexByChoice(CupsLibrary* lib, ppd_file_t* ppd, int32_t id, const char* choice)
{
    char name[OPTION_NAME_MAX];
    if (!choice || !ppd || !get_option_name_byID(name, id))
        return -1;
    ppd_option_t* option = lib->ppdFindOption(ppd, name);
    if (!option)
        return -1;

    int result = -1;
    if (id == OPT_PageSize) {
        int position = 0;
        for (int i = 0; i < option->num_choices; ++i) {
            const char* current = option->choices[i].choice;
            if (std::strcmp(current, "Custom") == 0)
                continue;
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

int GetOptionCodeByChoice(CupsLibrary* lib, ppd_file_t* ppd, int32_t id, const char* choice,
                          char* code, size_t size)
{
    char name[OPTION_NAME_MAX];
    if (!choice || !ppd || !code || size == 0 || !get_option_name_byID(name, id))
        return 0;
    ppd_option_t* option = lib->ppdFindOption(ppd, name);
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

int16_t SetDevmodeFromOption(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, int32_t id,
                             const char* value)
{
    const uint32_t bit = GetOptionFieldBit(id);
    const bool hadValue = (dm->dmFields & bit) != 0;
    dm->dmFields |= bit;
    auto integer = [value](int missing) { return value ? std::atoi(value) : missing; };
    // A length that is no finite number (NaN, infinity, beyond a float)
    // counts as missing, the field keeping what it held: such a value would
    // pass every clamp and reach the printer.
    bool notANumber = false;
    auto decimal = [value, &notANumber](float current) {
        const float number = value ? static_cast<float>(std::atof(value)) : 0.0f;
        if (std::isfinite(number))
            return number;
        notANumber = true;
        return current;
    };

    switch (id) {
    case OPT_PageSize:
        dm->dmPaperSize = value ? ToU16(GetOptionIndexByChoice(lib, ppd, id, value)) : 0xFFFF;
        break;
    case OPT_MirrorImage:
        dm->dmMirrorImage = (!value || std::strcmp(value, "False") == 0) ? 0 : 1;
        break;
    case OPT_NegativeImage:
        dm->dmNegativeImage = (!value || std::strcmp(value, "False") == 0) ? 0 : 1;
        break;
    case OPT_Orientation: {
        int orientation = integer(1);
        dm->dmOrientation = (orientation >= 2 && orientation <= 4) ? ToU16(orientation) : 1;
        break;
    }
    case OPT_MediaMethod:
        dm->dmMediaMethod = ToU16(GetItemIndexByValue(id, value));
        break;
    case OPT_PaperType:
        dm->dmMediaType = ToU16(GetItemIndexByValue(id, value));
        break;
    case OPT_MarkHeight:
        dm->dmGapHeight = decimal(dm->dmGapHeight);
        break;
    case OPT_MarkOffset:
        dm->dmGapOffset = decimal(dm->dmGapOffset);
        break;
    case OPT_PostAction:
        dm->dmPostAction = ToU16(GetItemIndexByValue(id, value));
        break;
    case OPT_Occurrence:
        dm->dmOccurrence = ToU16(GetItemIndexByValue(id, value));
        break;
    case OPT_Interval:
        dm->dmCutInterval = ToU16(integer(1));
        break;
    case OPT_FeedOffset:
        dm->dmFeedOffset = decimal(dm->dmFeedOffset);
        break;
    case OPT_VerticalOffset:
        dm->dmVerticalOffset = decimal(dm->dmVerticalOffset);
        break;
    case OPT_PrintSpeed:
        dm->dmPrintSpeed = ToU16(integer(20));
        break;
    case OPT_Darkness:
        dm->dmDarkness = ToU16(integer(1));
        break;
    case OPT_DirectBuffer:
        dm->dmDirectBuffer = ToU16(GetItemIndexByValue(id, value));
        break;
    case OPT_StoredGraphics:
        dm->dmStoredGriphics = ToU16(GetItemIndexByValue(id, value));
        break;
    case OPT_Resolution: {
        dm->dmPrintQuality = ToU16(GetItemIndexByValue(id, value));
        char code[CHOICE_CODE_MAX + 1] = {};
        int x = 0, y = 0;
        if (GetOptionCodeByChoice(lib, ppd, id, value, code, sizeof code) &&
            std::sscanf(code, "<</HWResolution[%d %d]", &x, &y) == 2) {
            dm->dmPrintQuality = ToU16(x);
            dm->dmYResolution = ToU16(y);
            dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        }
        break;
    }
    case OPT_AdjustHorizontal:
        dm->dmAdjustHorizontal = decimal(dm->dmAdjustHorizontal);
        break;
    case OPT_AdjustVertical:
        dm->dmAdjustVertical = decimal(dm->dmAdjustVertical);
        break;
    case OPT_FunctionCharacter:
        dm->dmFunctionCharacter = value ? value[0] : ' ';
        break;
    case OPT_LenStartJob:
        dm->dmCmdStartJobLength = CommandLength(value);
        break;
    case OPT_LenStartLabel:
        dm->dmCmdStartLabelLength = CommandLength(value);
        break;
    case OPT_LenEndLabel:
        dm->dmCmdEndLabelLength = CommandLength(value);
        break;
    case OPT_LenEndJob:
        dm->dmCmdEndJobLength = CommandLength(value);
        break;
    case OPT_StartJob:
    case OPT_StartLabel:
    case OPT_EndLabel:
    case OPT_EndJob:
    case OPT_OriStartJob:
    case OPT_OriStartLabel:
    case OPT_OriEndLabel:
    case OPT_OriEndJob:
        if (value)
            Decode(value, DecodedBuffer(dm, id), DM_CMD_BUFFER);
        break;
    case OPT_OptionDisplayUnit:
        if (!value)
            break;
        if (std::strcmp(value, "AUTO") == 0) {
            char lang[128] = {};
            dm->dmMetric = ToU16(SetMetricString(lang, lib));
        } else {
            dm->dmMetric = std::strcmp(value, "MM") == 0 ? 1 : 0;
        }
        break;
    default:
        break;
    }
    if (notANumber && !hadValue)
        dm->dmFields &= ~bit;
    return -1;
}

int16_t SetDevmodeFromOptions(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, int count,
                              cups_option_t* options)
{
    int16_t status = -1;
    if (ppd) {
        lib->ppdMarkDefaults(ppd);
        lib->cupsMarkOptions(ppd, count, options);
    }

    dm->dmGapHeight = 8.64f;

    ppd_option_t** ppdOptions = nullptr;
    int ppdCount = GetPpdOptions(ppd, &ppdOptions);
    for (int i = 0; i < ppdCount; ++i) {
        const char* keyword = ppdOptions[i]->keyword;
        ppd_choice_t* marked = lib->ppdFindMarkedChoice(ppd, keyword);
        if (!marked)
            continue;
        if (int32_t id = GetOptionIDByName(keyword))
            status &= SetDevmodeFromOption(lib, ppd, dm, id, marked->choice);
    }
    std::free(ppdOptions);

    for (int i = 0; i < count; ++i) {
        if (ppd && lib->ppdFindMarkedChoice(ppd, options[i].name))
            continue;
        if (const OptionType* type = GetOptionTypeByName(options[i].name))
            status &= SetDevmodeFromOption(lib, ppd, dm, type->id, options[i].value);
    }

    const float h = g_fCurPaperSizeHeight;
    const float w = g_fCurPaperSizeWidth;
    dm->dmGapHeight = OnValidValue(dm->dmGapHeight, 0.0f, 72.0f);
    if (dm->dmMediaType == 0)
        dm->dmGapOffset = OnValidValue(dm->dmGapOffset, -h, h);
    else if (dm->dmMediaType == 1)
        dm->dmGapOffset = OnValidValue(dm->dmGapOffset, 0.0f, h);
    dm->dmFeedOffset = OnValidValue(dm->dmFeedOffset, -72.0f, 72.0f);
    dm->dmVerticalOffset = OnValidValue(dm->dmVerticalOffset, -72.0f, 72.0f);
    dm->dmAdjustHorizontal = OnValidValue(dm->dmAdjustHorizontal, 0.0f, w);
    dm->dmAdjustVertical = OnValidValue(dm->dmAdjustVertical, 0.0f, h);
    LimitCommandLengths(lib, dm, count, options);
    return status;
}

size_t Decode(const char* text, unsigned char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    unsigned char inverse[256];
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
    for (; length - i >= 4 && n < room; i += 4) {
        unsigned v = (inverse[p[i]] << 18) | (inverse[p[i + 1]] << 12) | (inverse[p[i + 2]] << 6) |
                     inverse[p[i + 3]];
        put(v >> 16);
        put(v >> 8);
        put(v);
    }
    size_t rest = length - i;
    if (n < room && rest > 0 && rest < 4) {
        unsigned v = 0;
        for (size_t k = 0; k < rest; ++k)
            v = (v << 6) | inverse[p[i + k]];
        unsigned bits = static_cast<unsigned>(6 * rest);
        v >>= bits % 8;
        for (int b = static_cast<int>(bits / 8) - 1; b >= 0; --b)
            put(v >> (8 * b));
    }
    out[n] = '\0';
    return n;
}

size_t Encode(const unsigned char* bytes, size_t count, char* out, size_t size)
{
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
