// Saving the printer's driver settings into its PPD: the options the PPD
// offers as choices become its default lines ("*DefaultPageSize: ..."), the
// others the "*CorvanAttrData" lines that the attribute table of the option
// core holds (filled by SetOptionsValueByDevmode just before). The rewritten
// PPD is installed through the copy helper like a stock edit.
//
// Messages go to standard error; nothing here is shown to the user.
#pragma once

#include "cupsbinding.h"
#include "optionsave.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int defaultChoice_num = 12;
constexpr int entryOptionLst_num = 21;

// The PageRegion option, which the option catalogue has no entry for.
constexpr OptionId DEFAULT_ID_PAGEREGION{9};

constexpr size_t DEFAULT_KEYWORD_SIZE = 41;
constexpr size_t DEFAULT_CHOICE_SIZE = 43; // 42 characters and the zero byte
constexpr size_t ENTRY_NAME_SIZE = 44;

// Buffer that holds any attribute value whole.
constexpr size_t ATTR_VALUE_BUFFER = ATTR_BASE64_MAX + 1;

// One default line the save may rewrite and the choice stored for it (empty:
// the line stays as it is).
struct DefaultChoice {
    OptionId id;
    char keyword[DEFAULT_KEYWORD_SIZE]; // "*DefaultPageSize:" and its like
    char choice[DEFAULT_CHOICE_SIZE];
};

// One attribute option, in the order its lines are written.
struct EntryOption {
    OptionId id;
    char name[ENTRY_NAME_SIZE];
};

// Both lists are drawn from the option catalogue: the options it keeps as
// PPD defaults (with PageRegion beside PageSize) and the ones it stores as
// attributes, in their attribute order.
extern std::array<DefaultChoice, defaultChoice_num> DefaultChoiceLst;
extern const std::array<EntryOption, entryOptionLst_num> EntryOptionLst;

// Stores `choice` for every default line of option `id`. A choice of more
// than 42 characters is no PPD keyword and is not stored (0); a null choice
// is ignored. Returns 1 otherwise.
int OnSetDefChoiceID(OptionId id, const char* choice);

// Forgets every stored default choice (the utility keeps them for its whole run).
void ClearDefChoices();

// Copies the attribute table's value of option `id` into `out` (`outSize`
// bytes, always terminated; ATTR_VALUE_BUFFER holds any value whole) and
// returns the number of characters copied; 0 when the option has no value
// or is not one of the 21. `name` is not used.
int onGetAttrOptionString(OptionId id, const char* name, char* out, size_t outSize);

// A stored user command that does not read whole (ChunkedValueReadsWhole)
// and that the user has not edited keeps its stored lines, its bytes, its
// length and its notation, exactly as they are: the save neither drops nor
// rewrites them. `command` is the command's option (StartJob ... EndJob);
// the utility keeps the marks for its whole run, so a load sets or clears
// every command's.
void KeepStoredCommandLines(OptionId command, bool keep);
bool StoredCommandLinesKept(OptionId command);

// Every stored command of the open `ppd` whose lines do not read whole is
// emptied in `dm` (it would show, and then save, a garbled text) and its
// stored lines are kept as they are until the user edits it; the others'
// marks are cleared. Returns the commands set aside.
std::vector<OptionId> SetAsideUnreadableCommands(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm);

// Writes the printer's PPD as the server hands it out to `outPath`, with the
// stored default choices on its default lines, every CorvanAttrData line
// dropped (but those of kept commands) and the attribute table's lines
// appended (but those of kept commands). The attribute table is
// emptied afterwards. Returns 0 when written, -1 otherwise.
int OnWriteTmpFile(CupsLibrary* lib, const char* outPath, const char* printer);

// The whole save: copies the installed PPD to a temporary file, rewrites it
// with OnWriteTmpFile and has the copy helper (in the directory of
// `programPath`, or along PATH) install it. An empty or half-written
// temporary file is never installed; the temporary file is always removed.
// Returns the helper's byte count, -1 when nothing was installed.
// LastCopyHelperError then speaks of this call alone.
int OnCreateTmpFileForPppFile(CupsLibrary* lib, const char* printer, const char* programPath);
