// The driver settings that the PPD has no option for, turned into the texts
// of the "*CorvanAttrData" attribute lines stored in the printer's PPD, and
// the lines themselves.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int ARG_OPTION_COUNT = 21;

// Pieces a chunked value is cut into, in Base64 characters.
constexpr size_t ATTR_CHUNK_LENGTH = 60;

// Unpadded Base64 length of the longest command or notation text (1023 bytes
// give 1364 characters); the save keeps texts of that size whole.
constexpr size_t ATTR_BASE64_MAX = ((DM_CMD_BUFFER - 1) * 4 + 2) / 3;

// One attribute option and its text; an empty text means the option has no
// value and produces no line.
struct ArgOptionSlot {
    OptionId id;
    const char* name;
    bool chunked; // written as numbered "key=" pieces rather than one Options line
    std::string value;
};

using ArgOptionTable = std::array<ArgOptionSlot, ARG_OPTION_COUNT>;

// The attribute table, in the order its lines are written: the plain options,
// the four lengths, the four commands and the four notation texts.
extern ArgOptionTable g_argOptionInfo;

// Empties every slot (releasing its text) and returns the table.
ArgOptionTable& InitiaArgOptionValue();

// Stores a copy of `text` in the slot of `id`. An empty (or null) text stores
// nothing and gives 0; otherwise gives 1, also for an id without a slot,
// which is ignored.
int onCreateArgOptionValue(OptionId id, const char* text);

// The text stored for `id`; null when the slot is empty or `id` has none.
const char* GetArgOptionValue(OptionId id);

// Empties the table and fills it from `dm`. The binding, the PPD and the
// destination are those of the utility's save and are not consulted.
// Returns 1, or 0 for a null `dm` (the table is left empty).
int SetOptionsValueByDevmode(CupsLibrary* lib, ppd_file_t* ppd, const DEVMODE* dm,
                             cups_dest_t* dest);

// Converts `dm` when `printer` is one of the CUPS destinations; the
// destination list is only read, never written back. Returns 1 when the table
// was filled, 0 when it was left as it was.
int SavePriterOption(CupsLibrary* lib, const DEVMODE* dm, const char* printer);

// The attribute lines of one option: one Options line, or the chunk lines
// numbered from 0. Nothing for an empty value or an id outside the table.
std::string FormatArgOptionLines(OptionId id, const char* value);

// The lines of every filled slot, in table order.
std::string FormatArgOptionTable();

// The option whose value a stored attribute line (as FormatArgOptionLines
// writes it, with or without its newline) holds: "*CorvanAttrData Options:
// LenEndJob=3" holds LenEndJob, "*CorvanAttrData OriEndJob2:key=..." holds
// OriEndJob. OPT_NONE for any other line.
OptionId StoredLineOption(const std::string& line);

// Writes those lines to `fp`; returns the number of lines, -1 on a write error.
int WriteArgOptionTable(FILE* fp);
