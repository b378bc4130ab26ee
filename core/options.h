// Resolution of a printer's settings into a DEVMODE (stored CorvanAttrData
// attributes, PPD choices, job options), and the Base64 form of the stored
// user commands.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"

#include <cstddef>
#include <cstdint>

// Working limits of the attribute readers; longer texts are cut to these.
constexpr size_t OPTIONS_ATTR_MAX = 95;           // an "Options" attribute's text
constexpr size_t CHUNK_ATTR_MAX = 87;             // one chunk attribute's text
constexpr size_t JOINED_VALUE_MAX = 8191;         // the joined text of one chunked value
constexpr size_t CHUNK_SPEC_MAX = 31;             // option name and chunk number
constexpr size_t CHOICE_CODE_MAX = 255;           // PPD code of a "Resolution" choice
constexpr size_t DECODED_MAX = DM_CMD_BUFFER - 1; // decoded command or notation

// Width and length (points) of the page size most recently applied from a
// "PageSize" value; they bound the position values.
extern float g_fCurPaperSizeWidth;
extern float g_fCurPaperSizeHeight;

// Fetches the printer's PPD from CUPS into a temporary file, opens it and
// removes the file again: the opened PPD lives in memory only. Null when
// there is none or it does not open.
ppd_file_t* FetchPrinterPpd(CupsLibrary* lib, const char* printer);
int GetPrinterOptions(const char* printer, cups_option_t** options, CupsLibrary* lib);
// The same stored settings read from a PPD the caller has open already.
int GetPrinterOptionsFromPpd(ppd_file_t* ppd, cups_option_t** options, CupsLibrary* lib);
// Whether the chunked value `name` ("StartJob", "OriEndJob", ...) of the
// PPD is read whole by GetPrinterOptionsCommand: no chunk line longer than it
// reads, no joined text longer than it keeps, nothing beyond what a command
// buffer holds once decoded. True when the PPD holds no such value.
bool ChunkedValueReadsWhole(CupsLibrary* lib, ppd_file_t* ppd, const char* name);
int GetPrinterOptionsCommand(cups_option_t** options, CupsLibrary* lib, ppd_file_t* ppd,
                             const char* name, int* count);
int GetPpdOptions(ppd_file_t* ppd, ppd_option_t*** out);
int bGetPpdGroupOptions(ppd_group_t* group, int count, ppd_option_t*** inout);
int16_t SetDevmodeFromOptions(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, int count,
                              cups_option_t* options);
int16_t SetDevmodeFromOption(CupsLibrary* lib, ppd_file_t* ppd, DEVMODE* dm, OptionId id,
                             const char* value);
int GetOptionIndexByChoice(CupsLibrary* lib, ppd_file_t* ppd, OptionId id, const char* choice);
// Copies the choice's code into `code` (`size` bytes, always terminated).
int GetOptionCodeByChoice(CupsLibrary* lib, ppd_file_t* ppd, OptionId id, const char* choice,
                          char* code, size_t size);
// `lang` is a 128-byte buffer.
int SetMetricString(char* lang, CupsLibrary* lib);

// Decodes unpadded Base64 into `out` (`size` bytes) and appends a zero byte;
// output beyond size-1 bytes is cut. Returns the number of bytes decoded.
size_t Decode(const char* text, unsigned char* out, size_t size);
// Writes the unpadded Base64 of `count` bytes and a zero byte into `out`
// (`size` bytes); returns the position of the zero byte. Output that does not
// fit is cut at a whole character.
size_t Encode(const unsigned char* bytes, size_t count, char* out, size_t size);
