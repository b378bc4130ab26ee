// Label stocks live in the printer's PPD as PageSize choices with their
// PageRegion, ImageableArea, PaperDimension and translation lines. A new,
// edited or deleted stock is carried out by rewriting the PPD line by line
// into a temporary file and having the copy helper install it over the
// printer's PPD.
//
// The operation travels as an argument vector of key=value words, as the
// stock editor builds it:
//   ""  "-new"|"-edit"|"-delete"  "-printer=P"  "-PageKey=K"  "-name=N"
//   "-width=W"  "-length=L"  "-linerleft=LL"  "-linerright=LR"
//   "-tmpfile=T"  "-dir=D"  "-pid=ID"
// (entry 0 is skipped; sizes in points).
//
// Messages go to standard error; results below 1 mean failure.
#pragma once

#include "cupsbinding.h"
#include "ppdquery.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The six keywords whose lines describe one stock, in the order they are tested.
constexpr int STOCK_KEYWORD_COUNT = 6;
extern const char* const g_stockKeywords[STOCK_KEYWORD_COUNT];

// New user stocks are numbered user1, user2, ...; their identifier is the
// number plus this.
constexpr int32_t USER_STOCK_ID_BASE = 456;

// The parsed argument vector.
struct StockEditArgs {
    int32_t operation = 0; // STOCK_MODE_NEW, STOCK_MODE_EDIT or STOCK_MODE_DELETE
    std::string printer;
    std::string PageKey; // for a new stock the rewrite puts the keyword it made here
    std::string name;
    float width = 0.0f;
    float length = 0.0f;
    float linerleft = 0.0f;
    float linerright = 0.0f;
    int32_t pid = 0; // for a new stock the rewrite puts the identifier it made here
    std::string tmpfile;
    std::string dir;
    std::string readDigest; // what the rewrite read (PpdDigest text), set by the rewrite
    struct {
        bool operation, printer, PageKey, name, width, length, linerleft, linerright, pid;
    } seen = {};
};

// Carries out stock->mode on the printer's PPD (sizes in points): copies the
// installed PPD to a temporary file, builds the argument vector and calls
// InitArgInfoAndWriteFile. `programPath` is the utility's own path; the copy
// helper is looked for in its directory. `unit` plays no part. The
// temporary file is always removed. Returns InitArgInfoAndWriteFile's result,
// -1 for a printer name that could lead out of the PPD directory.
// LastCopyHelperError then speaks of this call alone.
int set_Argv_ByStock(StockInfo* stock, CupsLibrary* lib, const char* programPath,
                     const char* printer, int unit);

// The rewrite of set_Argv_ByStock without the install: the printer's PPD
// (as PpdSource reads it) rewritten into `outPath` for the `count` records'
// mode: any number of new stocks (numbered in their order, in one pass
// over the file), or one edit or deletion. The keyword and identifier
// made for a new stock go into its PageKey and pid. Returns 0 when written,
// -1 otherwise (the reason on stderr).
int RewriteStockPpd(StockInfo* stocks, size_t count, CupsLibrary* lib, const char* printer,
                    const std::string& outPath);

// Parses the vector, rewrites the PPD and installs it. Returns the helper's
// byte count when it gave one, else the rewrite's result (0 or -1); -1 for a
// rejected vector or printer name, when the rewrite left the temporary file
// empty or damaged, and for the deletion of a printer's last stock. When the
// count is above 0 the parsed PageKey (for a new stock the keyword made) is
// copied into stock->PageKey.
int InitArgInfoAndWriteFile(int count, const char* const* vector, StockInfo* stock,
                            CupsLibrary* lib);

// The parsed vector, or null when it is rejected (the reason on stderr).
std::unique_ptr<StockEditArgs> ParseArgs(int count, const char* const* vector);

// 1 when `text`, after leading white space, starts with `page` followed by
// "/" or ":"; else 0.
int IsPageName(const char* text, const char* page);

// Writes the rewritten PPD to args->tmpfile: 0 when it was written, -1
// otherwise.
int ProcessPPD(CupsLibrary* lib, StockEditArgs* args);

// The line of stock keyword `keyword` (an index into g_stockKeywords) that
// the rewrite writes for the stock, newline included. `newStock` selects the
// PageRegion form of a new stock.
std::string FormatStockLine(int keyword, bool newStock, const std::string& page,
                            const StockEditArgs& args);
