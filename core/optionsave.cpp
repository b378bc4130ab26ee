/*
 * Turns a DEVMODE into the texts of the stored attribute options, and those texts into attribute
 * lines. SetOptionsValueByDevmode empties the shared table g_argOptionInfo and walks the option
 * catalogue. Each option whose field bit is set puts its text into its slot through
 * onCreateArgOptionValue, and a user command stores its notation, length and bytes together.
 * FormatArgOptionTable and WriteArgOptionTable then read the table in slot order, and
 * StoredLineOption maps a written line back to its option. A fill must come before the formatting,
 * since both work on the one global table.
 */
#include "optionsave.h"

#include "cmdnotation.h"
#include "options.h"
#include "schedconn.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The slots follow the options' attribute positions in the catalogue.
ArgOptionTable MakeArgOptionTable()
{
    // Slots that no catalogue option names keep a default id and an empty value.
    ArgOptionTable table{};
    for (const OptionType& option : g_optionTypes) {
        if (option.attrSlot >= 0) {
            table[static_cast<size_t>(option.attrSlot)] = {
                option.id, option.name, option.storage == Storage::ChunkedAttribute, {}};
        }
    }
    return table;
}

} // namespace

ArgOptionTable g_argOptionInfo = MakeArgOptionTable();

namespace {

const char kOptionsLinePrefix[] = "*CorvanAttrData Options:";
const char kChunkLineKeyword[] = "*CorvanAttrData";

// Linear search where the first slot with the id wins; null means the option has no attribute
// slot.
ArgOptionSlot* FindSlot(OptionId id)
{
    for (ArgOptionSlot& slot : g_argOptionInfo) {
        if (slot.id == id)
            return &slot;
    }
    return nullptr;
}

void StoreBase64(OptionId id, const unsigned char* bytes, size_t count)
{
    char text[ATTR_BASE64_MAX + 1];
    // Encode cuts output that does not fit at a whole Base64 character; the buffer holds the
    // unpadded size of the longest command text, e.g. the notation "AB" is stored as "QUI".
    Encode(bytes, count, text, sizeof text);
    onCreateArgOptionValue(id, text);
}

void StoreCommand(const DEVMODE& dm, const UserCommand& command)
{
    // The buffer is the user's typed text; one that lost its zero byte is
    // taken as full rather than read beyond.
    const char* notation =
        reinterpret_cast<const char*>(OptionBuffer(&dm, *FindOption(command.notation)));
    const void* end = std::memchr(notation, '\0', CMD_TEXT_MAX);
    const size_t textLength = end != nullptr
                                  ? static_cast<size_t>(static_cast<const char*>(end) - notation)
                                  : CMD_TEXT_MAX;

    // The notation is stored before the conversion, so a notation that converts to no bytes still
    // keeps its text while its length and command stay empty.
    StoreBase64(command.notation, reinterpret_cast<const unsigned char*>(notation), textLength);

    unsigned char bytes[CMD_TEXT_MAX];
    // The DEVMODE's function character is passed along to the conversion; a count of zero or less
    // stores no length and no command.
    const int count = on_SpecialCtrlChar_ToSave(notation, textLength, bytes, sizeof bytes,
                                                dm.dmFunctionCharacter);
    if (count <= 0)
        return;

    char number[16];
    // The length is stored as decimal text, e.g. 3 bytes give "3", next to the Base64 of those
    // same bytes.
    std::snprintf(number, sizeof number, "%d", count);
    onCreateArgOptionValue(command.length, number);
    StoreBase64(command.command, bytes, static_cast<size_t>(count));
}

// The value text of an option kept as one Options line.
void FormatPlainValue(const DEVMODE& dm, const OptionType& option, char* text, size_t size)
{
    // The field accessors take a non-const DEVMODE; the record is only read here.
    DEVMODE& record = const_cast<DEVMODE&>(dm);
    switch (option.field.type) {
    case FieldType::U16:
        std::snprintf(text, size, "%d", *OptionU16(&record, option));
        break;
    case FieldType::Float:
        // Five decimals, e.g. 595.0 is written "595.00000".
        std::snprintf(text, size, "%.5f", static_cast<double>(*OptionFloat(&record, option)));
        break;
    case FieldType::Char:
        // A zero function character gives an empty text, which stores nothing.
        std::snprintf(text, size, "%c", *OptionChar(&record, option));
        break;
    default:
        // Other field types give an empty text, which stores nothing.
        text[0] = '\0';
        break;
    }
}

// The user command an option holds the bytes of, or null.
const UserCommand* CommandOf(const OptionType& option)
{
    // Only the command id matches, so a length or notation option gets null here.
    for (const UserCommand& command : g_userCommands) {
        if (command.command == option.id)
            return &command;
    }
    return nullptr;
}

// Stores one option's text; an option whose field bit is clear stores
// nothing (the orientation is always stored), and the lengths and notation
// texts are stored with their command.
void StoreOption(const DEVMODE& dm, const OptionType& option)
{
    // For a command the bit tested is the command option's, so it decides whether notation, length
    // and bytes are stored at all.
    const bool always = option.kind == OptionKind::Orientation;
    if (!always && !(dm.dmFields & option.bit))
        return;
    if (const UserCommand* command = CommandOf(option)) {
        StoreCommand(dm, *command);
    } else if (option.storage == Storage::Attribute && option.kind != OptionKind::CommandLength) {
        char text[64];
        FormatPlainValue(dm, option, text, sizeof text);
        onCreateArgOptionValue(option.id, text);
    }
}

} // namespace

ArgOptionTable& InitiaArgOptionValue()
{
    for (ArgOptionSlot& slot : g_argOptionInfo) {
        // Swapping with a fresh string releases the text's memory, where clear() would keep its
        // capacity.
        std::string().swap(slot.value);
    }
    return g_argOptionInfo;
}

int onCreateArgOptionValue(OptionId id, const char* text)
{
    // An empty text leaves the slot's earlier value in place rather than clearing it.
    if (text == nullptr || text[0] == '\0')
        return 0;
    if (ArgOptionSlot* slot = FindSlot(id)) {
        // A failed copy empties the slot instead of letting the exception escape, and the call
        // still returns 1.
        try {
            slot->value = text;
        } catch (const std::bad_alloc&) {
            slot->value.clear();
        }
    }
    return 1;
}

const char* GetArgOptionValue(OptionId id)
{
    const ArgOptionSlot* slot = FindSlot(id);
    if (slot == nullptr || slot->value.empty())
        return nullptr;
    // The pointer stays valid only until this slot is set again or the table is emptied.
    return slot->value.c_str();
}

int SetOptionsValueByDevmode(CupsLibrary* /*lib*/, ppd_file_t* /*ppd*/, const DEVMODE* dm,
                             cups_dest_t* /*dest*/)
{
    // The table is emptied before the null check, so a null dm leaves no value from an earlier
    // fill.
    InitiaArgOptionValue();
    if (dm == nullptr)
        return 0;

    // The written order comes from the slots' positions in the table, not from this catalogue
    // order.
    for (const OptionType& option : g_optionTypes)
        StoreOption(*dm, option);
    return 1;
}

int SavePriterOption(CupsLibrary* lib, const DEVMODE* dm, const char* printer)
{
    // cupsDoRequest is checked here because the printer query below calls it.
    if (printer == nullptr || lib == nullptr || lib->cupsDoRequest == nullptr)
        return 0;
    // Only this printer is asked for, on a connection with a time limit.
    SchedulerConnection http(lib);
    // A failed connection, or a printer the scheduler gives no attributes for, returns 0 before
    // the table is touched.
    if (!http || !PrinterAttributes(lib, http.get(), printer))
        return 0;
    return SetOptionsValueByDevmode(lib, nullptr, dm, nullptr);
}

std::string FormatArgOptionLines(OptionId id, const char* value)
{
    std::string lines;
    const ArgOptionSlot* slot = FindSlot(id);
    if (slot == nullptr || value == nullptr || value[0] == '\0')
        return lines;

    // Plain values go on one line whatever their length; only chunked slots are cut.
    if (!slot->chunked) {
        lines.append(kOptionsLinePrefix).append(" ").append(slot->name);
        lines.append("=").append(value).append("\n");
        return lines;
    }

    const size_t length = std::strlen(value);
    // Pieces of 60 characters are numbered from 0 after the name: a 130-character value gives
    // Name0 with characters 0-59, Name1 with 60-119 and Name2 with the last 10.
    for (size_t start = 0, k = 0; start < length; start += ATTR_CHUNK_LENGTH, ++k) {
        lines.append(kChunkLineKeyword).append(" ").append(slot->name);
        lines.append(std::to_string(k)).append(":key=");
        lines.append(value + start, std::min(ATTR_CHUNK_LENGTH, length - start));
        lines.append("\n");
    }
    return lines;
}

OptionId StoredLineOption(const std::string& line)
{
    const std::string options = std::string(kOptionsLinePrefix) + " ";
    const std::string chunk = std::string(kChunkLineKeyword) + " ";
    std::string name;
    bool chunked = false;
    // The Options prefix must be tested first: it begins with the chunk keyword and a space, so
    // the chunk test would take "Options" as a name and then reject it for lacking a number.
    if (line.compare(0, options.size(), options) == 0) {
        const size_t equals = line.find('=', options.size());
        if (equals == std::string::npos)
            return OPT_NONE;
        // The name runs from after the prefix's space up to the first '='.
        name = line.substr(options.size(), equals - options.size());
    } else if (line.compare(0, chunk.size(), chunk) == 0) {
        const size_t colon = line.find(':', chunk.size());
        if (colon == std::string::npos)
            return OPT_NONE;
        name = line.substr(chunk.size(), colon - chunk.size());
        // The chunk number follows the name.
        const size_t end = name.find_last_not_of("0123456789");
        // A name of digits only, or one without trailing digits, is rejected; "OriEndJob2" keeps
        // "OriEndJob".
        if (end == std::string::npos || end + 1 == name.size())
            return OPT_NONE;
        name.resize(end + 1);
        chunked = true;
    } else {
        return OPT_NONE;
    }
    for (const ArgOptionSlot& slot : g_argOptionInfo) {
        // The chunked flag must match too, so a plain line is never taken for a chunked slot of
        // the same name, or the reverse.
        if (slot.chunked == chunked && name == slot.name)
            return slot.id;
    }
    return OPT_NONE;
}

std::string FormatArgOptionTable()
{
    std::string lines;
    for (const ArgOptionSlot& slot : g_argOptionInfo) {
        // Empty slots add nothing, since FormatArgOptionLines returns no lines for an empty value.
        lines += FormatArgOptionLines(slot.id, slot.value.c_str());
    }
    return lines;
}

int WriteArgOptionTable(FILE* fp)
{
    if (fp == nullptr)
        return -1;
    const std::string lines = FormatArgOptionTable();
    // A short write gives -1, though part of the text may already be in the file.
    if (!lines.empty() && std::fwrite(lines.data(), 1, lines.size(), fp) != lines.size()) {
        return -1;
    }
    int count = 0;
    // Every line ends in a newline, so counting newlines counts lines; an empty table writes
    // nothing and gives 0.
    for (char c : lines)
        count += c == '\n';
    return count;
}
