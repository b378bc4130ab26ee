#include "cmdnotation.h"

#include <algorithm>
#include <cstring>

const CtrlCharacter g_CtrlCharacter[CTRL_CHARACTER_COUNT] = {
    {0x00, "<NUL>", "<NUL>\t0x00"}, {0x01, "<SOH>", "<SOH>\t0x01"}, {0x02, "<STX>", "<STX>\t0x02"},
    {0x03, "<ETX>", "<ETX>\t0x03"}, {0x04, "<EOT>", "<EOT>\t0x04"}, {0x05, "<ENQ>", "<ENQ>\t0x05"},
    {0x06, "<ACK>", "<ACK>\t0x06"}, {0x07, "<BEL>", "<BEL>\t0x07"}, {0x08, "<BS>", "<BS>\t0x08"},
    {0x09, "<HT>", "<HT>\t0x09"},   {0x0A, "<LF>", "<LF>\t0x0A"},   {0x0B, "<VT>", "<VT>\t0x0B"},
    {0x0C, "<FF>", "<FF>\t0x0C"},   {0x0D, "<CR>", "<CR>\t0x0D"},   {0x0E, "<SO>", "<SO>\t0x0E"},
    {0x0F, "<SI>", "<SI>\t0x0F"},   {0x10, "<DLE>", "<DLE>\t0x10"}, {0x11, "<DC1>", "<DC1>\t0x11"},
    {0x12, "<DC2>", "<DC2>\t0x12"}, {0x13, "<DC3>", "<DC3>\t0x13"}, {0x14, "<DC4>", "<DC4>\t0x14"},
    {0x15, "<NAK>", "<NAK>\t0x15"}, {0x16, "<SYN>", "<SYN>\t0x16"}, {0x17, "<ETB>", "<ETB>\t0x17"},
    {0x18, "<CAN>", "<CAN>\t0x18"}, {0x19, "<EM>", "<EM>\t0x19"},   {0x1A, "<SUB>", "<SUB>\t0x1A"},
    {0x1B, "<ESC>", "<ESC>\t0x1B"}, {0x1C, "<FS>", "<FS>\t0x1C"},   {0x1D, "<GS>", "<GS>\t0x1D"},
    {0x1E, "<RS>", "<RS>\t0x1E"},   {0x1F, "<US>", "<US>\t0x1F"},   {0x7F, "<DEL>", "<DEL>\t0x7F"},
};

int GetCmd(const char* text, size_t length, size_t* position)
{
    if (text == nullptr || position == nullptr)
        return -1;
    const size_t pos = *position;
    // Every name starts with "<" and an upper-case letter from A to V; this
    // rejects most stray brackets before the table is searched.
    if (pos >= length || length - pos < 2 || text[pos] != '<')
        return -1;
    if (text[pos + 1] < 'A' || text[pos + 1] > 'V')
        return -1;

    const size_t remaining = length - pos;
    for (const CtrlCharacter& entry : g_CtrlCharacter) {
        // The closing bracket is part of the name, so "<SO>" never matches
        // the start of "<SOH>" and a name cut off before ">" is not taken.
        const size_t nameLength = std::strlen(entry.name);
        if (nameLength <= remaining && std::memcmp(text + pos, entry.name, nameLength) == 0) {
            *position = pos + nameLength;
            return entry.code;
        }
    }
    return -1;
}

int GetCmd(const char* text, int* position)
{
    if (text == nullptr || position == nullptr || *position < 0)
        return -1;
    const size_t length = std::strlen(text);
    size_t pos = static_cast<size_t>(*position);
    const int code = GetCmd(text, length, &pos);
    if (code >= 0)
        *position = static_cast<int>(pos);
    return code;
}

int on_SpecialCtrlChar_ToSave(const char* text, size_t length, unsigned char* out, size_t outSize,
                              char functionCharacter)
{
    if (text == nullptr || out == nullptr)
        return 0;
    const size_t limit = std::min(outSize, CMD_TEXT_MAX);

    if (functionCharacter == FUNCTION_CHARACTER_NONE) {
        const size_t count = std::min(length, limit);
        std::memcpy(out, text, count);
        return static_cast<int>(count);
    }

    size_t count = 0;
    size_t pos = 0;
    while (pos < length && count < limit) {
        if (text[pos] == functionCharacter) {
            ++pos;
            const int code = GetCmd(text, length, &pos);
            // An unrecognised name leaves pos right after the function
            // character, so the text that follows is sent as typed.
            out[count++] = code >= 0 ? static_cast<unsigned char>(code)
                                     : static_cast<unsigned char>(functionCharacter);
        } else {
            out[count++] = static_cast<unsigned char>(text[pos++]);
        }
    }
    return static_cast<int>(count);
}
