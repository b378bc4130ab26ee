// The User Commands page's editor without its widgets: which command each
// row of the command list stands for, how a text reaches the DEVMODE, how
// much of an insertion fits, the Insert menu and the function character list.
//
// How the window code calls it:
//   - refresh_textview_text shows ShownCommandText(g_devMode, row) with the
//     buffer's "changed" handler blocked: showing a command never writes the
//     DEVMODE and marks nothing.
//   - the buffer's "insert-text" handler (run before the default handler)
//     keeps FitCommandInsertion(...) bytes of the inserted text: typed input
//     that does not fit is refused whole, a paste is cut on a character
//     boundary. Menu inserts use MenuInsertFits and go in whole or not at all.
//   - on_TxtBuffer_Changed calls StoreCommandText with the buffer's text for
//     the selected row; user edits (typing, pasting, menu inserts) mark
//     change entry CHANGE_USER_COMMAND.
//   - create_CtrlCharacter_PopupMenu walks CtrlMenuGroupCount groups (label
//     CtrlMenuGroupLabel, entries CtrlMenuGroupFirst(g) .. +CTRL_MENU_GROUP_SIZE),
//     then appends entry CTRL_MENU_LONE_ENTRY; the activate handler inserts
//     CtrlInsertText(g_ctrlChar, index).
//   - the function character list shows position 0 as the catalogue's "None"
//     and FunctionCharacterItemText(position) for the others.
#pragma once

#include "cmdnotation.h"
#include "devmode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The change entry of the user command text.
constexpr int32_t CHANGE_USER_COMMAND = 402;

// One row of the command list: the user command it stands for (whose
// notation text and length fields the editor fills) and its title.
struct CommandRow {
    OptionId command; // StartJob, StartLabel, EndLabel, EndJob
    int32_t titleId;  // its row title in the text catalogue
    const char* title;
};

constexpr int COMMAND_ROW_COUNT = 4;
// The row of `command`, null for any other option.
const CommandRow* FindCommandRow(OptionId command);
extern const CommandRow g_commandRows[COMMAND_ROW_COUNT];

// The text of the command row `row` stands for; "" for a row out of range.
// A text that lost its zero byte is read up to CMD_TEXT_MAX bytes.
std::string ShownCommandText(const DEVMODE& dm, int row);

// Stores `text` as the command of row `row`: at most CMD_TEXT_MAX bytes, cut
// on a character boundary, zero-terminated, and the length field set to the
// byte count (0 for an empty text, which the save takes as no command).
// Returns the number of bytes stored, -1 for a row out of range.
int StoreCommandText(DEVMODE& dm, int row, std::string_view text);

// How many bytes of `insert` fit into a command text of `currentBytes`
// bytes, cut on a character boundary. 0 refuses the insertion.
size_t FitCommandInsertion(std::string_view insert, size_t currentBytes);

// Whether the whole of `insert` fits.
bool MenuInsertFits(std::string_view insert, size_t currentBytes);

// The Insert menu: entries 0 to 31 in four groups of eight, then entry 32
// (DEL) on its own.
constexpr int CTRL_MENU_GROUP_SIZE = 8;
constexpr int CTRL_MENU_LONE_ENTRY = 32;
constexpr int CtrlMenuGroupCount = CTRL_MENU_LONE_ENTRY / CTRL_MENU_GROUP_SIZE;
constexpr int CtrlMenuGroupFirst(int group)
{
    return group * CTRL_MENU_GROUP_SIZE;
}

// "0x00 ~ 0x07" and so on, made from the codes of the group's entries.
std::string CtrlMenuGroupLabel(int group);

// The text an Insert menu entry puts at the cursor: the function character
// and the entry's name ("~<ESC>"); "" for an index out of range.
std::string CtrlInsertText(char functionCharacter, int index);

// The function character list: position 0 ("None") stands for a blank,
// which turns the notation off.
constexpr int FUNCTION_CHARACTER_COUNT = 7;
extern const char g_functionCharacters[FUNCTION_CHARACTER_COUNT];

// The position of `c` in the list; any character not in it gives 0.
int FunctionCharacterPosition(char c);

// The character at `position`; a blank for 0 and for positions out of range.
char FunctionCharacterAt(int position);

// The item text at `position` > 0 (the character itself); "" for 0, whose
// text is the catalogue's "None".
std::string FunctionCharacterItemText(int position);

// `text` as one line that a terminal shows as it is: every control byte in
// the notation (the function character, unless it is a blank, and the
// byte's name: "~<LF>"), every byte that is not part of a well-formed UTF-8
// character and every C1 control (U+0080 to U+009F) as U+FFFD.
std::string NotationShown(std::string_view text, char functionCharacter);
