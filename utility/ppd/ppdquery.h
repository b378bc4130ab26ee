// The utility's view of CUPS destinations and PPD files: which destinations
// are this driver's printers, the PPD of the selected printer (held open
// while it is selected), the questions the pages and the stock editor ask of
// it, and the filling of the device mode when the printer changes.
//
// Every CUPS call goes through the binding stored by InitializeCupsValue.
// Results 1 and 0 are success and failure.
#pragma once

#include "cupsbinding.h"
#include "devmode.h"
#include "ppdinstall.h"
#include "schedconn.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t STOCK_TEXT_SIZE = 128;

// Stock operations (StockInfo::mode).
enum : int32_t {
    STOCK_MODE_NEW = 0,
    STOCK_MODE_EDIT = 1,
    STOCK_MODE_DELETE = 2,
};

// One label stock as the utility edits it.
struct StockInfo {
    char name[STOCK_TEXT_SIZE];    // display name (the stock's translation string)
    char PageKey[STOCK_TEXT_SIZE]; // PageSize choice keyword ("user<n>" for the user's own)
    float width;                   // points for the PPD rewrite, display units in the editor
    float length;
    float linerleft;
    float linerright;
    int32_t mode; // STOCK_MODE_NEW, STOCK_MODE_EDIT or STOCK_MODE_DELETE
    int32_t pid;  // the number after "ID=" in the stock's PageSize code, 0 without one
};

// The binding and the open PPD of the selected printer.
struct CupsPpdData {
    CupsLibrary* cups;
    ppd_file_t* ppd;
};

extern CupsPpdData g_cupsPpdData;

// The marker every PPD of this driver carries: *CorvanAttr CorvanUtility: "BarCodeUtility".
extern const char* const kMarkerKeyword;   // "CorvanAttr"
extern const char* const kMarkerSpecifier; // "CorvanUtility"
extern const char* const kMarkerValue;     // "BarCodeUtility", compared without regard to case

// Stores the binding (a null one is ignored); returns 1.
int InitializeCupsValue(CupsLibrary* lib);

// Fetches, opens, localises and marks the printer's PPD; the fetched copy is
// removed at once. Null when there is no binding, no PPD or it cannot be
// read. The caller closes the result with ppdClose.
ppd_file_t* OpenPpdFile(const char* printer);
// The bytes of the PPD last opened for `printer`, as they were fetched; ""
// when another printer's PPD or none is open.
const std::string& OpenPpdText(const char* printer);

// Replaces the open PPD with the printer's (possibly none); returns 1.
int PpdFileModify(const char* printer, CupsLibrary* lib);

// Closes the open PPD.
void ClosePpdFile(CupsLibrary* lib);

// 1 when the PPD carries the marker, 0 otherwise and for a null PPD.
int CheckIsMyPrinterFromPPD(ppd_file_t* ppd);
// The same for a printer's PPD as the server hands it out; 0 without one.
int CheckIsMyPrinterFromPrinter(const char* printer);

// What start-up learns from the scheduler in one go: the driver's printers
// and, already open (localised, defaults marked), the PPD of the first, so
// that loading it costs no second fetch.
struct PrinterDiscovery {
    bool reached = false; // the scheduler answered the list request
    std::vector<std::string> names;
    // Candidates whose PPD the scheduler did not hand out in time: they may
    // be the driver's printers, and are listed with a note, not dropped.
    std::vector<std::string> unchecked;
    std::vector<SchedulerQueue> queues; // every queue the scheduler listed
    ppd_file_t* firstPpd = nullptr;     // the caller's, closed with ppdClose
    std::string firstDigest;            // PpdDigest of the bytes firstPpd was read from
};

// The note beside a printer of PrinterDiscovery::unchecked, in the window's
// list and in skerryctl's.
extern const char* const kUncheckedPrinterNote;

// How the last OpenPpdFile's download ended: kSilent when the scheduler
// did not answer, which callers tell apart from a printer without a PPD.
PpdFetch LastPpdFetch();

// Lists the driver's printers. Only the queues the scheduler reports with
// one of the driver's models (or with none) are candidates; of those, the
// ones whose PPD carries the marker are listed, each fetched once. Every
// request has a time limit. With `keepFirst`, the first printer's PPD is
// kept open in the result.
PrinterDiscovery DiscoverPrinters(CupsLibrary* lib, bool keepFirst);

// Records that the PPD about to be adopted for `printer` was read from bytes
// with PpdDigest `digest`: settings loaded from it are based on those.
void NoteOpenPpdRead(const char* printer, const std::string& digest);

// Makes `ppd` (opened for `printer`, or null) the open PPD, closing the one
// before.
void AdoptOpenPpd(ppd_file_t* ppd);

// Adds the name of every destination that is one of the driver's printers
// to `*list` (a CUPS option list with empty values, so a printer with several
// instances is listed once). `*list` must be empty (null) on entry; the
// caller frees it with cupsFreeOptions. Returns the number of entries.
int GetPrintersName(cups_option_t** list, CupsLibrary* lib);

// The open PPD's option of keyword `name` in `*option` (null when absent).
// A null name returns 0 and leaves `*option` alone.
int GetOptionChoicesByName(const char* name, ppd_option_t** option, CupsLibrary* lib);
// The same for the option of catalogue identifier `id`; 0 for an unknown id.
int GetOptionChoicesByID(OptionId id, ppd_option_t** option, CupsLibrary* lib);

// The open PPD's page size record of stock `name`, or null.
ppd_size_t* GetPaperSize(CupsLibrary* lib, const char* name);

// Copies the code of the PageSize choice `name` into `code` (`codeSize`
// bytes, always terminated, cut when longer); 0 and `code` untouched when
// there is no such choice.
int GetOptionCodeByPpd(CupsLibrary* lib, const char* name, char* code, size_t codeSize);

// Width and length (points) of stock `name` from the first two numbers after
// "[" in its PageSize code, into record->width and record->length. Fails,
// leaving both alone, without an open PPD, without a page size record or a
// choice of that name, without "[" or without two numbers after it.
int GetHAndWByPpd(CupsLibrary* lib, const char* name, StockInfo* record);

// The fields a stock's PageSize code carries after its size: "ID=" and the
// liner widths "ll=" and "lr=" (points); each 0 when the code lacks it, all
// 0 for a null code.
struct StockCodeFields {
    int32_t id = 0;
    float linerLeft = 0.0f;
    float linerRight = 0.0f;
};
StockCodeFields ReadStockCode(const char* code);

// Fills width, length, linerleft, linerright (display units: millimetres for
// `unit` 1, inches otherwise) and pid of the stock record->PageKey. `name`
// and `mode` are left alone.
int GetPaperSizeByPpd(CupsLibrary* lib, StockInfo* record, int unit);

// The value of the open PPD's last CorvanAttr attribute with specifier
// `specifier` that has one, read with atof; 0.0 when there is none.
float GetPrinterMaxWidth(const char* specifier);

// Reads the printer's stored settings (its CorvanAttrData attributes) into
// the utility's option list and fills `devmode` from them and the open PPD.
// Returns 1.
int PrinterSelectedChanged(const char* printer, DEVMODE* devmode, CupsLibrary* lib);

// The same, reading the stored settings from the PPD PpdFileModify opened
// for `printer`, so that loading a printer fetches its PPD only once.
int PrinterSelectedChangedFromOpenPpd(const char* printer, DEVMODE* devmode, CupsLibrary* lib);

// Fills `devmode` from the stored option list and the open PPD; returns
// SetDevmodeFromOptions' result, 0 without a binding or a device mode.
int16_t SetWidgetDevModeValue(DEVMODE* devmode);

// The option list the last PrinterSelectedChanged read, and its count.
int GetSelectedPrinterOptions(cups_option_t** options);
