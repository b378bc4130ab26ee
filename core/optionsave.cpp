#include "optionsave.h"

#include "cmdnotation.h"
#include "options.h"

#include <algorithm>
#include <cstring>
#include <new>

ArgOptionTable g_argOptionInfo = {{
    {OPT_Orientation, "Orientation", false, {}},
    {OPT_MarkHeight, "MarkHeight", false, {}},
    {OPT_MarkOffset, "MarkOffset", false, {}},
    {OPT_Interval, "Interval", false, {}},
    {OPT_FeedOffset, "FeedOffset", false, {}},
    {OPT_VerticalOffset, "VerticalOffset", false, {}},
    {OPT_AdjustHorizontal, "AdjustHoriaontal", false, {}},
    {OPT_AdjustVertical, "AdjustVertical", false, {}},
    {OPT_FunctionCharacter, "FunctionCharacter", false, {}},
    {OPT_LenStartJob, "LenStartJob", false, {}},
    {OPT_LenStartLabel, "LenStartLabel", false, {}},
    {OPT_LenEndLabel, "LenEndLabel", false, {}},
    {OPT_LenEndJob, "LenEndJob", false, {}},
    {OPT_StartJob, "StartJob", true, {}},
    {OPT_StartLabel, "StartLabel", true, {}},
    {OPT_EndLabel, "EndLabel", true, {}},
    {OPT_EndJob, "EndJob", true, {}},
    {OPT_OriStartJob, "OriStartJob", true, {}},
    {OPT_OriStartLabel, "OriStartLabel", true, {}},
    {OPT_OriEndLabel, "OriEndLabel", true, {}},
    {OPT_OriEndJob, "OriEndJob", true, {}},
}};

namespace {

const char kOptionsLinePrefix[] = "*CorvanAttrData Options:";
const char kChunkLineKeyword[] = "*CorvanAttrData";

ArgOptionSlot* FindSlot(int32_t id)
{
    for (ArgOptionSlot& slot : g_argOptionInfo) {
        if (slot.id == id)
            return &slot;
    }
    return nullptr;
}

// A user command and the options its save fills.
struct CommandOption {
    int32_t command;
    uint32_t fieldBit;
    int32_t length;
    int32_t notation;
    const char (DEVMODE::*text)[DM_CMD_BUFFER];
};

const CommandOption kCommands[] = {
    {OPT_StartJob, DM_CMDSTARTJOB, OPT_LenStartJob, OPT_OriStartJob, &DEVMODE::dmOriStartJob},
    {OPT_StartLabel, DM_CMDSTARTLABEL, OPT_LenStartLabel, OPT_OriStartLabel,
     &DEVMODE::dmOriStartLabel},
    {OPT_EndLabel, DM_CMDENDLABEL, OPT_LenEndLabel, OPT_OriEndLabel, &DEVMODE::dmOriEndLabel},
    {OPT_EndJob, DM_CMDENDJOB, OPT_LenEndJob, OPT_OriEndJob, &DEVMODE::dmOriEndJob},
};

const CommandOption* FindCommand(int32_t id)
{
    for (const CommandOption& command : kCommands) {
        if (command.command == id)
            return &command;
    }
    return nullptr;
}

void StoreBase64(int32_t id, const unsigned char* bytes, size_t count)
{
    char text[ATTR_BASE64_MAX + 1];
    Encode(bytes, count, text, sizeof text);
    onCreateArgOptionValue(id, text);
}

void StoreCommand(const DEVMODE& dm, const CommandOption& command)
{
    // The buffer is the user's typed text; one that lost its zero byte is
    // taken as full rather than read beyond.
    const char* notation = dm.*command.text;
    const void* end = std::memchr(notation, '\0', CMD_TEXT_MAX);
    const size_t textLength = end != nullptr
                                  ? static_cast<size_t>(static_cast<const char*>(end) - notation)
                                  : CMD_TEXT_MAX;

    StoreBase64(command.notation, reinterpret_cast<const unsigned char*>(notation), textLength);

    unsigned char bytes[CMD_TEXT_MAX];
    const int count = on_SpecialCtrlChar_ToSave(notation, textLength, bytes, sizeof bytes,
                                                dm.dmFunctionCharacter);
    if (count <= 0)
        return;

    char number[16];
    std::snprintf(number, sizeof number, "%d", count);
    onCreateArgOptionValue(command.length, number);
    StoreBase64(command.command, bytes, static_cast<size_t>(count));
}

// Options kept as one Options line, their dmFields bit and value text.
bool FormatPlainValue(const DEVMODE& dm, int32_t id, char* text, size_t size)
{
    float value = 0.0f;
    uint32_t bit = 0;
    switch (id) {
    case OPT_MarkHeight:
        bit = DM_GAPHEIGHT;
        value = dm.dmGapHeight;
        break;
    case OPT_MarkOffset:
        bit = DM_GAPOFFSET;
        value = dm.dmGapOffset;
        break;
    case OPT_FeedOffset:
        bit = DM_FEEDOFFSET;
        value = dm.dmFeedOffset;
        break;
    case OPT_VerticalOffset:
        bit = DM_VERTICALOFFSET;
        value = dm.dmVerticalOffset;
        break;
    case OPT_AdjustHorizontal:
        bit = DM_ADJUSTHORIZONTAL;
        value = dm.dmAdjustHorizontal;
        break;
    case OPT_AdjustVertical:
        bit = DM_ADJUSTVERTICAL;
        value = dm.dmAdjustVertical;
        break;
    case OPT_Interval:
        if (!(dm.dmFields & DM_CUTINTERVAL))
            return false;
        std::snprintf(text, size, "%d", dm.dmCutInterval);
        return true;
    case OPT_FunctionCharacter:
        if (!(dm.dmFields & DM_FUNCTIONCHARACTER))
            return false;
        // A zero function character gives an empty text, which stores nothing.
        std::snprintf(text, size, "%c", dm.dmFunctionCharacter);
        return true;
    default:
        return false;
    }
    if (!(dm.dmFields & bit))
        return false;
    std::snprintf(text, size, "%.5f", static_cast<double>(value));
    return true;
}

} // namespace

ArgOptionTable& InitiaArgOptionValue()
{
    for (ArgOptionSlot& slot : g_argOptionInfo) {
        std::string().swap(slot.value);
    }
    return g_argOptionInfo;
}

int onCreateArgOptionValue(int32_t id, const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    if (ArgOptionSlot* slot = FindSlot(id)) {
        try {
            slot->value = text;
        } catch (const std::bad_alloc&) {
            slot->value.clear();
        }
    }
    return 1;
}

const char* GetArgOptionValue(int32_t id)
{
    const ArgOptionSlot* slot = FindSlot(id);
    if (slot == nullptr || slot->value.empty())
        return nullptr;
    return slot->value.c_str();
}

int SetOptionsValueByDevmode(CupsLibrary* /*lib*/, ppd_file_t* /*ppd*/, const DEVMODE* dm,
                             cups_dest_t* /*dest*/)
{
    InitiaArgOptionValue();
    if (dm == nullptr)
        return 0;

    for (const OptionType& option : g_optionTypes) {
        char text[64];
        if (option.id == OPT_Orientation) {
            std::snprintf(text, sizeof text, "%d", dm->dmOrientation);
            onCreateArgOptionValue(option.id, text);
        } else if (const CommandOption* command = FindCommand(option.id)) {
            if (dm->dmFields & command->fieldBit)
                StoreCommand(*dm, *command);
        } else if (FormatPlainValue(*dm, option.id, text, sizeof text)) {
            onCreateArgOptionValue(option.id, text);
        }
    }
    return 1;
}

int SavePriterOption(CupsLibrary* lib, const DEVMODE* dm, const char* printer)
{
    if (printer == nullptr || lib == nullptr || lib->cupsGetDests == nullptr ||
        lib->cupsGetDest == nullptr || lib->cupsFreeDests == nullptr) {
        return 0;
    }

    struct DestList {
        CupsLibrary* lib;
        int count = 0;
        cups_dest_t* dests = nullptr;
        ~DestList()
        {
            if (dests != nullptr)
                lib->cupsFreeDests(count, dests);
        }
    } list{lib};

    list.count = lib->cupsGetDests(&list.dests);
    cups_dest_t* dest = lib->cupsGetDest(printer, nullptr, list.count, list.dests);
    if (dest == nullptr)
        return 0;
    return SetOptionsValueByDevmode(lib, nullptr, dm, dest);
}

std::string FormatArgOptionLines(int32_t id, const char* value)
{
    std::string lines;
    const ArgOptionSlot* slot = FindSlot(id);
    if (slot == nullptr || value == nullptr || value[0] == '\0')
        return lines;

    if (!slot->chunked) {
        lines.append(kOptionsLinePrefix).append(" ").append(slot->name);
        lines.append("=").append(value).append("\n");
        return lines;
    }

    const size_t length = std::strlen(value);
    for (size_t start = 0, k = 0; start < length; start += ATTR_CHUNK_LENGTH, ++k) {
        lines.append(kChunkLineKeyword).append(" ").append(slot->name);
        lines.append(std::to_string(k)).append(":key=");
        lines.append(value + start, std::min(ATTR_CHUNK_LENGTH, length - start));
        lines.append("\n");
    }
    return lines;
}

std::string FormatArgOptionTable()
{
    std::string lines;
    for (const ArgOptionSlot& slot : g_argOptionInfo) {
        lines += FormatArgOptionLines(slot.id, slot.value.c_str());
    }
    return lines;
}

int WriteArgOptionTable(FILE* fp)
{
    if (fp == nullptr)
        return -1;
    const std::string lines = FormatArgOptionTable();
    if (!lines.empty() && std::fwrite(lines.data(), 1, lines.size(), fp) != lines.size()) {
        return -1;
    }
    int count = 0;
    for (char c : lines)
        count += c == '\n';
    return count;
}
