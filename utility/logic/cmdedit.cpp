/*
 * Holds the command editor's tables and text handling. The four command rows tie command option
 * ids to their user commands, whose notation buffers and length fields sit in the device mode.
 * Stored text is read back up to the first NUL and written cut at a UTF-8 boundary to CMD_TEXT_MAX
 * bytes, with the length field kept in step. Insertions are fitted to the bytes left.
 * NotationShown turns control bytes into their names, prefixed with the chosen function character.
 */
#include "cmdedit.h"

#include "utf8text.h"

#include <cstdio>
#include <cstring>

const CommandRow g_commandRows[COMMAND_ROW_COUNT] = {
    {OPT_StartJob, 206, "Start of Job"},
    {OPT_StartLabel, 207, "Start of Label"},
    {OPT_EndLabel, 208, "End of Label"},
    {OPT_EndJob, 209, "End of Job"},
};

const char g_functionCharacters[FUNCTION_CHARACTER_COUNT] = {
    FUNCTION_CHARACTER_NONE, '^', '~', '!', '_', '/', '\\',
};

const CommandRow* FindCommandRow(OptionId command)
{
    for (const CommandRow& row : g_commandRows) {
        if (row.command == command)
            return &row;
    }
    return nullptr;
}

namespace {

// Null for a row out of range, such as -1 from CommandRowOf, or for a row with no user command.
const UserCommand* RowCommand(int row)
{
    if (row < 0 || row >= COMMAND_ROW_COUNT)
        return nullptr;
    for (const UserCommand& command : g_userCommands) {
        if (command.command == g_commandRows[row].command)
            return &command;
    }
    return nullptr;
}

// The row's notation text buffer (DM_CMD_BUFFER bytes) and length field.
unsigned char* RowText(DEVMODE* dm, int row, uint16_t** length)
{
    // Null when any lookup fails. *length is set only when the caller asks for it and both options
    // are found.
    const UserCommand* command = RowCommand(row);
    if (command == nullptr)
        return nullptr;
    const OptionType* notation = FindOption(command->notation);
    const OptionType* count = FindOption(command->length);
    if (notation == nullptr || count == nullptr)
        return nullptr;
    if (length != nullptr)
        *length = OptionU16(dm, *count);
    return OptionBuffer(dm, *notation);
}

} // namespace

std::string ShownCommandText(const DEVMODE& dm, int row)
{
    const UserCommand* command = RowCommand(row);
    const OptionType* notation = command ? FindOption(command->notation) : nullptr;
    const unsigned char* buffer = notation ? OptionBuffer(&dm, *notation) : nullptr;
    if (buffer == nullptr)
        return std::string();
    const char* text = reinterpret_cast<const char*>(buffer);
    // The text ends at the first NUL within CMD_TEXT_MAX bytes; without one, all CMD_TEXT_MAX
    // bytes are taken.
    const void* end = std::memchr(text, '\0', CMD_TEXT_MAX);
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : CMD_TEXT_MAX;
    return std::string(text, length);
}

int StoreCommandText(DEVMODE& dm, int row, std::string_view text)
{
    uint16_t* lengthField = nullptr;
    unsigned char* field = RowText(&dm, row, &lengthField);
    if (field == nullptr || lengthField == nullptr)
        return -1;
    // The text is cut to at most CMD_TEXT_MAX bytes without splitting a UTF-8 sequence. The rest
    // of the DM_CMD_BUFFER bytes is zeroed, so the text stays NUL-terminated. Returns the bytes
    // stored, or -1 when the row has no buffer.
    const size_t length = Utf8CutLength(text, CMD_TEXT_MAX);
    std::memmove(field, text.data(), length);
    std::memset(field + length, 0, DM_CMD_BUFFER - length);
    *lengthField = static_cast<uint16_t>(length);
    return static_cast<int>(length);
}

size_t FitCommandInsertion(std::string_view insert, size_t currentBytes)
{
    // Returns the bytes of `insert` that fit in the room left, cut at a character boundary, or 0
    // when the text is already full.
    if (currentBytes >= CMD_TEXT_MAX)
        return 0;
    return Utf8CutLength(insert, CMD_TEXT_MAX - currentBytes);
}

bool MenuInsertFits(std::string_view insert, size_t currentBytes)
{
    // A menu insert is allowed only when it fits whole.
    return FitCommandInsertion(insert, currentBytes) == insert.size();
}

std::string CtrlMenuGroupLabel(int group)
{
    if (group < 0 || group >= CtrlMenuGroupCount)
        return std::string();
    // The label spans the first and last codes of the group. For example, codes 0x10 and 0x17 give
    // "0x10 ~ 0x17".
    const CtrlCharacter& first = g_CtrlCharacter[CtrlMenuGroupFirst(group)];
    const CtrlCharacter& last =
        g_CtrlCharacter[CtrlMenuGroupFirst(group) + CTRL_MENU_GROUP_SIZE - 1];
    char label[32];
    std::snprintf(label, sizeof label, "0x%02X ~ 0x%02X", first.code, last.code);
    return label;
}

std::string CtrlInsertText(char functionCharacter, int index)
{
    if (index < 0 || index >= CTRL_CHARACTER_COUNT)
        return std::string();
    return std::string(1, functionCharacter) + g_CtrlCharacter[index].name;
}

int FunctionCharacterPosition(char c)
{
    // The search starts at 1, so position 0 (none) is never matched directly. An unknown character
    // also gives 0.
    for (int i = 1; i < FUNCTION_CHARACTER_COUNT; ++i) {
        if (g_functionCharacters[i] == c)
            return i;
    }
    return 0;
}

char FunctionCharacterAt(int position)
{
    // Position 0 and any position out of range both mean none.
    if (position <= 0 || position >= FUNCTION_CHARACTER_COUNT)
        return FUNCTION_CHARACTER_NONE;
    return g_functionCharacters[position];
}

std::string FunctionCharacterItemText(int position)
{
    if (position <= 0 || position >= FUNCTION_CHARACTER_COUNT)
        return std::string();
    return std::string(1, g_functionCharacters[position]);
}

std::string NotationShown(std::string_view text, char functionCharacter)
{
    std::string shown;
    // The text first goes through Utf8Shown. A two-byte sequence 0xC2 0x80..0x9F, a C1 control, is
    // replaced by U+FFFD and both bytes are consumed.
    const std::string valid = Utf8Shown(text);
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const CtrlCharacter* name = nullptr;
        for (const CtrlCharacter& entry : g_CtrlCharacter) {
            // Only bytes below 0x20, or 0x7F, get names; if several entries match, the last one
            // wins. Bytes of multi-byte UTF-8 are 0x80 or above, so they pass through unchanged.
            if (entry.code == byte && (byte < 0x20 || byte == 0x7F))
                name = &entry;
        }
        if (name == nullptr) {
            shown += valid[i];
            continue;
        }
        // With no function character, the bare name is shown.
        if (functionCharacter != FUNCTION_CHARACTER_NONE)
            shown += functionCharacter;
        shown += name->name;
    }
    return shown;
}
