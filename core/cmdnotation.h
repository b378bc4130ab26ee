// The user-command notation: a control byte is written as the function
// character followed by the byte's ASCII name in angle brackets (with "~" as
// function character, ~<ESC> is the escape byte). The editor shows and stores
// the text in this notation; the bytes sent to the printer are produced from
// it only when the settings are saved.
#pragma once

#include "devmode.h"

#include <cstddef>

struct CtrlCharacter {
    unsigned char code; // the byte the name stands for
    const char* name;   // as written in the notation, brackets included
    const char* label;  // the name, a tab and the code, for the Insert menu
};

constexpr int CTRL_CHARACTER_COUNT = 33;

// Bytes 0x00 to 0x1F in order, then DEL (0x7F).
extern const CtrlCharacter g_CtrlCharacter[CTRL_CHARACTER_COUNT];

// Longest notation text or command handled: a DEVMODE buffer less its zero byte.
constexpr size_t CMD_TEXT_MAX = DM_CMD_BUFFER - 1;

// The function character that switches the notation off.
constexpr char FUNCTION_CHARACTER_NONE = ' ';

// Recognises a control-character name at `*position` in the first `length`
// bytes of `text`. Returns its byte (0 to 31 or 127) and moves `*position`
// past the closing ">", or returns -1 and leaves `*position` alone.
// Only the exact upper-case names of g_CtrlCharacter, with both brackets, count.
int GetCmd(const char* text, size_t length, size_t* position);
// The same on a zero-terminated text.
int GetCmd(const char* text, int* position);

// Turns the first `length` bytes of `text` into command bytes in `out`
// (`outSize` bytes) and returns their number; zero bytes in the result are
// counted. With the function character a space the text is taken as it is.
// A function character not followed by a recognised name stands for itself.
// The result is cut at CMD_TEXT_MAX bytes and at `outSize`; nothing is
// written past either, and no terminating zero byte is added.
int on_SpecialCtrlChar_ToSave(const char* text, size_t length, unsigned char* out, size_t outSize,
                              char functionCharacter);
