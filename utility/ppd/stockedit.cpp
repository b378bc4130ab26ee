/*
 * Parses the stock editor's argument vector into StockEditArgs and rewrites a printer's PPD to
 * add, change or delete a label stock. RewritePpd reads the PPD through PpdSource and numbers new
 * stocks after the largest "user<n>" choice. When the default stock is deleted, it also picks a
 * new default. It then hands a StockLineRule to RewritePpdLines, which consults it line by line
 * and writes to args->tmpfile. InitArgInfoAndWriteFile installs that file with the digest of the
 * bytes read. set_Argv_ByStock builds the vector from a StockInfo, and RewriteStockPpd writes
 * several new stocks in one pass without installing.
 */
#include "stockedit.h"

#include "ppdinstall.h"
#include "ppdsource.h"
#include "units.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

// The first four positions must match StockKeywordIndex. The two localised PageSize keywords fall
// to FormatStockLine's default case and get an empty value with a millimetre label.
const char* const g_stockKeywords[STOCK_KEYWORD_COUNT] = {
    "PageSize", "PageRegion", "ImageableArea", "PaperDimension", "zh_CN.PageSize", "zh_TW.PageSize",
};

namespace {

// Positions in g_stockKeywords, which FormatStockLine switches on.
enum StockKeywordIndex { kPageSize = 0, kPageRegion = 1, kImageableArea = 2, kPaperDimension = 3 };

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The size is measured on a copy of the argument list, because vsnprintf consumes it. The text is
// then written into needed+1 bytes to leave room for the terminating zero, and trimmed back. An
// empty result or a format error gives an empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return text;
}

// "%f" must take the value as a number.
bool ReadFloat(const char* text, float* value)
{
    // Leading blanks are skipped and trailing text is ignored, so "12.5mm" reads as 12.5 while
    // "abc" fails.
    return std::sscanf(text, "%f", value) == 1;
}

std::string CutText(const char* text, size_t limit)
{
    // Reads at most `limit` bytes, so a StockInfo field that fills its array without a zero byte
    // stays bounded. A null pointer gives an empty string.
    return text != nullptr ? std::string(text, strnlen(text, limit)) : std::string();
}

// The stock number a new stock gets: one more than the largest "user<n>".
int NextUserNumber(const ppd_option_t* option)
{
    // Example: choices "user3", "Letter" and "user10" give largest 10 and a result of 11. A choice
    // such as "userX" reads as 0 and changes nothing, and with no user stocks the result is 1.
    int largest = 0;
    for (int i = 0; i < option->num_choices; ++i) {
        const char* choice = option->choices[i].choice;
        if (std::strncmp(choice, "user", 4) == 0) {
            const int number = std::atoi(choice + 4);
            if (number > largest)
                largest = number;
        }
    }
    return largest + 1;
}

// The choice the defaults move to when the default stock is deleted: the
// second choice, or else the first that stays in the file. Null when none does.
const char* MovedDefault(const ppd_option_t* option, const std::string& deleted)
{
    auto stays = [&](const ppd_choice_t& c) {
        // "Custom" is the reader's stand-in for a custom size, not a stock line.
        return deleted != c.choice && std::strcmp(c.choice, "Custom") != 0;
    };
    // Example: with choices A (the default), B and C, deleting A moves the default to B. If the
    // deleted default is B itself, the loop picks A.
    if (option->num_choices >= 2 && stays(option->choices[1]))
        return option->choices[1].choice;
    for (int i = 0; i < option->num_choices; ++i) {
        if (stays(option->choices[i]))
            return option->choices[i].choice;
    }
    return nullptr;
}

// The line decisions of a stock edit. A stock keyword's lines form a group
// (an unbroken run of lines starting with "*<keyword>"): the edited or
// deleted stock's line is replaced or dropped where it stands, and a new
// stock's line goes after the group's last line.
class StockLineRule {
public:
    // page_ refers to args.PageKey, so those args must outlive the rule. For a delete, lines_
    // stays empty and matching lines are only dropped.
    StockLineRule(const StockEditArgs& args, const std::string* newDefault)
        : page_(args.PageKey), newDefault_(newDefault)
    {
        const bool isNew = args.operation == STOCK_MODE_NEW;
        for (int k = 0; k < STOCK_KEYWORD_COUNT; ++k) {
            if (isNew || args.operation == STOCK_MODE_EDIT)
                lines_[k] = FormatStockLine(k, isNew, page_, args);
            prefixes_[k] = std::string("*") + g_stockKeywords[k];
            // The colon makes a default prefix match only its own keyword, not a longer keyword
            // that starts the same way.
            defaultPrefixes_[k] = std::string("*Default") + g_stockKeywords[k] + ":";
        }
        isNew_ = isNew;
        isEdit_ = args.operation == STOCK_MODE_EDIT;
    }

    // One more new stock, written after the first one's lines.
    void AddNewStock(const StockEditArgs& args)
    {
        // The extra stocks' lines are appended, so all new stocks are inserted together, in call
        // order, after the group.
        for (int k = 0; k < STOCK_KEYWORD_COUNT; ++k)
            lines_[k] += FormatStockLine(k, true, args.PageKey, args);
    }

    LineDecision operator()(const std::string& line, const std::string* next)
    {
        LineDecision decision;
        // Default lines are settled here and returned. Without a new default, the decision is left
        // as it was built.
        if (StartsWith(line, "*Default")) {
            const int k = Find(line, defaultPrefixes_);
            if (newDefault_ != nullptr && k >= 0) {
                decision.action = LineDecision::Action::Replace;
                decision.replacement = defaultPrefixes_[k] + " " + *newDefault_ + "\n";
            }
            return decision;
        }
        const int k = Find(line, prefixes_);
        if (k < 0)
            return decision;
        // Only the text after the keyword is compared. "*PageSize user3/Label:" matches page
        // "user3", while "user30" does not, because its next character is '0'.
        if (IsPageName(line.c_str() + prefixes_[k].size(), page_.c_str())) {
            decision.action = LineDecision::Action::Drop;
            // On an edit, only the first matching line of each keyword is replaced; any later
            // duplicate is dropped.
            if (isEdit_ && !written_[k]) {
                decision.action = LineDecision::Action::Replace;
                decision.replacement = lines_[k];
                written_[k] = true;
            }
        }
        // The group ends when the next line does not start with the same keyword. A new stock's
        // lines are placed after the first such run only, and not at all for a keyword absent from
        // the file.
        const bool groupEnds = next == nullptr || !StartsWith(*next, prefixes_[k]);
        if (isNew_ && groupEnds && !written_[k]) {
            decision.after = lines_[k];
            written_[k] = true;
        }
        return decision;
    }

private:
    static bool StartsWith(const std::string& line, const std::string& prefix)
    {
        return line.compare(0, prefix.size(), prefix) == 0;
    }

    static int Find(const std::string& line, const std::string (&prefixes)[STOCK_KEYWORD_COUNT])
    {
        for (int k = 0; k < STOCK_KEYWORD_COUNT; ++k) {
            if (StartsWith(line, prefixes[k]))
                return k;
        }
        return -1;
    }

    const std::string& page_;
    const std::string* newDefault_; // null when the defaults stay
    bool isNew_ = false;
    bool isEdit_ = false;
    std::string lines_[STOCK_KEYWORD_COUNT];
    std::string prefixes_[STOCK_KEYWORD_COUNT];
    std::string defaultPrefixes_[STOCK_KEYWORD_COUNT];
    bool written_[STOCK_KEYWORD_COUNT] = {};
};

// `more`: further new stocks of the same printer, numbered after args's.
PpdRewrite RewritePpd(CupsLibrary* lib, StockEditArgs* args,
                      std::vector<StockEditArgs>* more = nullptr)
{
    if (lib == nullptr || args == nullptr)
        return PpdRewrite::kSkipped;

    PpdSource fetched(lib, args->printer.c_str());
    if (!fetched) {
        std::fprintf(stderr, "printer not found:%s\n", args->printer.c_str());
        return PpdRewrite::kSkipped;
    }

    // The digest is taken before parsing, so the caller can compare it with the digest remembered
    // from when the settings were loaded.
    args->readDigest = fetched.digest();
    PpdHandle ppd(lib, lib->ppdOpenFile(fetched.path().c_str()));
    if (!ppd)
        return PpdRewrite::kSkipped;
    const ppd_option_t* pageSize = lib->ppdFindOption(ppd.get(), "PageSize");
    if (pageSize == nullptr)
        return PpdRewrite::kSkipped;

    // For a new stock the key and number are computed here, overriding any -PageKey or -pid given.
    // Example: with user5 the largest, the key becomes "user6" and pid becomes 6 +
    // USER_STOCK_ID_BASE.
    if (args->operation == STOCK_MODE_NEW) {
        const int number = NextUserNumber(pageSize);
        args->pid = number + USER_STOCK_ID_BASE;
        args->PageKey = Format("user%d", number);
    }
    const std::string& page = args->PageKey;

    std::string newDefault;
    bool moveDefault = false;
    // The default moves only when the deleted stock is the default. The rewrite is refused when no
    // other stock would remain.
    if (args->operation == STOCK_MODE_DELETE && pageSize->defchoice[0] != '\0' &&
        page == pageSize->defchoice) {
        const char* moved = MovedDefault(pageSize, page);
        if (moved == nullptr) {
            std::fprintf(stderr, "Cannot delete the last stock: %s\n", page.c_str());
            return PpdRewrite::kRefused;
        }
        newDefault = moved;
        moveDefault = true;
    }

    StockLineRule rule(*args, moveDefault ? &newDefault : nullptr);
    if (more != nullptr && args->operation == STOCK_MODE_NEW) {
        // The further stocks are numbered consecutively after the first: user6, then user7, user8.
        // All lie above the largest existing number.
        int number = args->pid - USER_STOCK_ID_BASE;
        for (StockEditArgs& next : *more) {
            next.pid = ++number + USER_STOCK_ID_BASE;
            next.PageKey = Format("user%d", number);
            rule.AddNewStock(next);
        }
    }
    // std::ref passes this rule object itself, so the written_ flags it sets persist across lines.
    return RewritePpdLines(lib, fetched.path(), args->tmpfile, std::ref(rule));
}

} // namespace

std::string FormatStockLine(int keyword, bool newStock, const std::string& page,
                            const StockEditArgs& args)
{
    // An out-of-range keyword yields an empty line.
    if (keyword < 0 || keyword >= STOCK_KEYWORD_COUNT)
        return std::string();
    // Width and length are taken in points and written with five decimals. GetHAndWByPpd later
    // reads the two numbers after "[", and ReadStockCode finds "ID=", "ll=" and "lr=" in the same
    // code. "%%" writes a single '%'.
    const float w = args.width;
    const float l = args.length;
    const std::string inchLabel = Format("%s (%.2f in x %.2f in)", args.name.c_str(),
                                         static_cast<double>(point_to_inch_show(w)),
                                         static_cast<double>(point_to_inch_show(l)));
    const std::string mmLabel =
        Format("%s (%.1f mm x %.1f mm)", args.name.c_str(),
               static_cast<double>(point_to_mm_show(w)), static_cast<double>(point_to_mm_show(l)));
    const std::string key = std::string("*") + g_stockKeywords[keyword];

    switch (keyword) {
    case kPageSize:
    case kPageRegion:
        if (keyword == kPageRegion && newStock) {
            // A new stock's PageRegion line has always spelled its right
            // liner out; readers take the liners from the PageSize line.
            return Format(
                "%s %s/%s: \"<</PageSize[%.5f %.5f]/ImagingBBox null>>setpagedevice %% ID=%d "
                "ll=%.5f linerright=%.5f\"\n",
                key.c_str(), page.c_str(), inchLabel.c_str(), static_cast<double>(w),
                static_cast<double>(l), args.pid, static_cast<double>(args.linerleft),
                static_cast<double>(args.linerright));
        }
        return Format("%s %s/%s: \"<</PageSize[%.5f %.5f]/ImagingBBox null>>setpagedevice %% ID=%d "
                      "ll=%.5f lr=%.5f\"\n",
                      key.c_str(), page.c_str(), inchLabel.c_str(), static_cast<double>(w),
                      static_cast<double>(l), args.pid, static_cast<double>(args.linerleft),
                      static_cast<double>(args.linerright));
    // The imageable area spans the whole page from the origin, with no margins.
    case kImageableArea:
        return Format("%s %s/%s: \"0 0 %.5f %.5f\"\n", key.c_str(), page.c_str(), inchLabel.c_str(),
                      static_cast<double>(w), static_cast<double>(l));
    case kPaperDimension:
        return Format("%s %s/%s: \"%.5f %.5f\"\n", key.c_str(), page.c_str(), inchLabel.c_str(),
                      static_cast<double>(w), static_cast<double>(l));
    // The localised PageSize keywords get an empty value and a label in millimetres.
    default:
        return Format("%s %s/%s: \"\"\n", key.c_str(), page.c_str(), mmLabel.c_str());
    }
}

int IsPageName(const char* text, const char* page)
{
    // Leading blanks are skipped. The page must then be followed by '/' (a translation follows) or
    // ':' (none does).
    if (text == nullptr || page == nullptr)
        return 0;
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const size_t length = std::strlen(page);
    if (std::strncmp(text, page, length) != 0)
        return 0;
    return text[length] == '/' || text[length] == ':' ? 1 : 0;
}

namespace {

// A key matched as a prefix of an entry, and where its value goes.
struct PrefixedKey {
    const char* key;
    // Keys with a flag keep their first value. For keys without one, each occurrence overwrites
    // the last, so the last one wins.
    bool* seen; // null for the keys whose last occurrence counts
    std::string* text;
    float* number;
    const char* what; // for the message of a bad number
};

struct OperationWord {
    const char* word;
    int32_t operation;
};

const OperationWord kOperations[] = {
    {"-new", STOCK_MODE_NEW}, {"-edit", STOCK_MODE_EDIT}, {"-delete", STOCK_MODE_DELETE}};

// Takes one prefixed entry; false when its value is refused (with its message).
bool TakePrefixed(const PrefixedKey& key, const char* entry, const char* value)
{
    // A later occurrence is ignored unread, a bad number included.
    if (key.seen != nullptr && *key.seen)
        return true;
    // A number that does not read rejects the whole vector. The message names the key's `what` and
    // the full entry.
    if (key.number != nullptr) {
        if (!ReadFloat(value, key.number)) {
            std::fprintf(stderr, "Unknow %s: %s\n", key.what, entry);
            return false;
        }
    } else {
        *key.text = value;
    }
    if (key.seen != nullptr)
        *key.seen = true;
    return true;
}

// Takes one entry of the vector; false when the vector is rejected.
bool TakeEntry(StockEditArgs& a, const char* entry)
{
    // The first operation word decides. Later ones are accepted but change nothing.
    for (const OperationWord& op : kOperations) {
        if (std::strcmp(entry, op.word) == 0) {
            if (!a.seen.operation)
                a.operation = op.operation;
            a.seen.operation = true;
            return true;
        }
    }
    // The number is read with atoi without checks, so "-pid=abc" gives 0.
    if (std::strncmp(entry, "-pid=", 5) == 0) {
        if (!a.seen.pid)
            a.pid = std::atoi(entry + 5);
        a.seen.pid = true;
        return true;
    }
    const PrefixedKey keys[] = {
        {"-printer=", &a.seen.printer, &a.printer, nullptr, nullptr},
        {"-PageKey=", &a.seen.PageKey, &a.PageKey, nullptr, nullptr},
        {"-name=", &a.seen.name, &a.name, nullptr, nullptr},
        {"-width=", &a.seen.width, nullptr, &a.width, "width"},
        {"-length=", &a.seen.length, nullptr, &a.length, "length"},
        {"-linerleft=", &a.seen.linerleft, nullptr, &a.linerleft, "linerleft"},
        {"-linerright=", &a.seen.linerright, nullptr, &a.linerright, "linerright"},
        {"-tmpfile=", nullptr, &a.tmpfile, nullptr, nullptr},
        {"-dir=", nullptr, &a.dir, nullptr, nullptr},
    };
    for (const PrefixedKey& key : keys) {
        const size_t length = std::strlen(key.key);
        if (std::strncmp(entry, key.key, length) == 0)
            return TakePrefixed(key, entry, entry + length);
    }
    // Any other entry rejects the whole vector.
    std::fprintf(stderr, "Unknow arg: %s\n", entry);
    return false;
}

// The message of the first missing argument, null when none is missing.
const char* MissingArgument(const StockEditArgs& a)
{
    // The checks run in this order, so an edit without -PageKey reports "No page ID." A new stock
    // must also carry -PageKey, even though RewritePpd replaces that key.
    const bool editOrDelete = a.operation == STOCK_MODE_EDIT || a.operation == STOCK_MODE_DELETE;
    if (!a.seen.operation)
        return "arg:No operator.\n";
    if (!a.seen.printer)
        return "arg:No printer.\n";
    if (editOrDelete && !a.seen.name)
        return "arg:No page Name.\n";
    if (a.operation == STOCK_MODE_EDIT && !a.seen.PageKey)
        return "arg:No page ID.\n";
    if ((a.operation == STOCK_MODE_NEW || a.operation == STOCK_MODE_EDIT) && !a.seen.PageKey)
        return "arg:No page.\n";
    return nullptr;
}

} // namespace

std::unique_ptr<StockEditArgs> ParseArgs(int count, const char* const* vector)
{
    // Allocation failure is reported rather than thrown. Later failures from string copies are
    // caught below.
    std::unique_ptr<StockEditArgs> args(new (std::nothrow) StockEditArgs);
    if (!args) {
        std::fprintf(stderr, "No memory\n");
        return nullptr;
    }
    try {
        // Entry 0 is skipped, as the program's own position, and null entries are ignored.
        for (int i = 1; vector != nullptr && i < count; ++i) {
            if (vector[i] != nullptr && !TakeEntry(*args, vector[i]))
                return nullptr;
        }
        if (const char* problem = MissingArgument(*args)) {
            std::fputs(problem, stderr);
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return nullptr;
    }
    return args;
}

int ProcessPPD(CupsLibrary* lib, StockEditArgs* args)
{
    try {
        // 0 only for a written rewrite; nothing is installed here.
        return RewritePpd(lib, args) == PpdRewrite::kWritten ? 0 : -1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}

int InitArgInfoAndWriteFile(int count, const char* const* vector, StockInfo* stock,
                            CupsLibrary* lib)
{
    std::unique_ptr<StockEditArgs> args = ParseArgs(count, vector);
    if (!args)
        return -1;
    // The printer name is checked before any file or scheduler work.
    if (!IsSafePrinterName(args->printer.c_str())) {
        std::fprintf(stderr, "arg:Bad printer name: %s\n", args->printer.c_str());
        return -1;
    }
    if (lib == nullptr)
        return -1;

    try {
        // The temporary file goes whatever happens from here on.
        TempFilePath tmp(args->tmpfile);

        const PpdRewrite rewrite = RewritePpd(lib, args.get());
        // A skipped rewrite with a non-empty file still goes on to install, but passes an empty
        // digest; only a written rewrite passes readDigest.
        int result = rewrite == PpdRewrite::kWritten ? 0 : -1;
        if (rewrite == PpdRewrite::kDamaged || rewrite == PpdRewrite::kRefused)
            return -1;
        // An empty file would leave the printer without a PPD.
        if (GetFileSize(args->tmpfile) <= 0)
            return -1;

        // A stock change rewrites the PPD as it is now; it must not land on
        // one that changed after that read.
        const std::string before = RememberedPpdRead(args->printer.c_str());
        // Without -dir, the helper directory is looked up with no program path.
        const std::string dir = args->dir.empty() ? CopyHelperDirectory(nullptr) : args->dir;
        const int reply = InstallPpd(lib, args->printer.c_str(), dir, args->tmpfile,
                                     rewrite == PpdRewrite::kWritten ? args->readDigest : "");
        // A non-negative reply from InstallPpd becomes the result.
        if (reply >= 0)
            result = reply;
        // Settings loaded from the PPD before the change are still current
        // after it: only stock lines changed.
        if (result > 0 && !before.empty() && before == args->readDigest)
            RememberPpdRead(args->printer.c_str(), PpdDigestOfFile(args->tmpfile));
        if (result > 0 && stock != nullptr) {
            // The key is copied back, cut to the field, so the caller learns the "user<n>" a new
            // stock received.
            std::snprintf(stock->PageKey, sizeof stock->PageKey, "%s", args->PageKey.c_str());
        }
        return result;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}

namespace {

// The argument vector the stock editor builds for `stock`.
std::vector<std::string> StockVector(const StockInfo& stock, const char* printer,
                                     const std::string& tmpfile, const std::string& dir)
{
    // Any mode other than new or edit is sent as a delete.
    const char* operation = stock.mode == STOCK_MODE_NEW    ? "-new"
                            : stock.mode == STOCK_MODE_EDIT ? "-edit"
                                                            : "-delete";
    // The empty first entry fills the position ParseArgs skips. Floats are written with five
    // decimals so that ReadFloat reads them back.
    return {
        "",
        operation,
        std::string("-printer=") + printer,
        "-PageKey=" + CutText(stock.PageKey, sizeof stock.PageKey),
        "-name=" + CutText(stock.name, sizeof stock.name),
        Format("-width=%.5f", static_cast<double>(stock.width)),
        Format("-length=%.5f", static_cast<double>(stock.length)),
        Format("-linerleft=%.5f", static_cast<double>(stock.linerleft)),
        Format("-linerright=%.5f", static_cast<double>(stock.linerright)),
        "-tmpfile=" + tmpfile,
        "-dir=" + dir,
        Format("-pid=%d", stock.pid),
    };
}

std::vector<const char*> Pointers(const std::vector<std::string>& entries)
{
    // The pointers stay valid only while `entries` lives unchanged.
    std::vector<const char*> vector;
    for (const std::string& entry : entries)
        vector.push_back(entry.c_str());
    return vector;
}

} // namespace

int set_Argv_ByStock(StockInfo* stock, CupsLibrary* lib, const char* programPath,
                     const char* printer, int /*unit*/)
{
    // The unit argument is unused; the stock's sizes go out as they are.
    ClearCopyHelperError();
    if (stock == nullptr || lib == nullptr)
        return -1;
    if (!IsSafePrinterName(printer)) {
        std::fprintf(stderr, "arg:Bad printer name: %s\n", printer != nullptr ? printer : "(null)");
        return -1;
    }
    try {
        TempFilePath tmp;
        // The copy's path becomes -tmpfile, the file RewritePpd writes its output to.
        if (!MakeTempCopyOfInstalledPpd(lib, printer, &tmp))
            return -1;
        const std::vector<std::string> entries =
            StockVector(*stock, printer, tmp.path(), CopyHelperDirectory(programPath));
        const std::vector<const char*> vector = Pointers(entries);
        return InitArgInfoAndWriteFile(static_cast<int>(vector.size()), vector.data(), stock, lib);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}

int RewriteStockPpd(StockInfo* stocks, size_t count, CupsLibrary* lib, const char* printer,
                    const std::string& outPath)
{
    if (stocks == nullptr || count == 0 || lib == nullptr || !IsSafePrinterName(printer))
        return -1;
    try {
        std::vector<StockEditArgs> parsed;
        for (size_t i = 0; i < count; ++i) {
            // Every stock must share the first one's mode, and more than one stock is allowed only
            // for new stocks.
            if (stocks[i].mode != stocks[0].mode || (i > 0 && stocks[0].mode != STOCK_MODE_NEW))
                return -1;
            // The output path serves as -tmpfile, and the empty directory is never used because
            // nothing is installed here.
            const std::vector<std::string> entries = StockVector(stocks[i], printer, outPath, "");
            const std::vector<const char*> vector = Pointers(entries);
            std::unique_ptr<StockEditArgs> args =
                ParseArgs(static_cast<int>(vector.size()), vector.data());
            if (!args)
                return -1;
            parsed.push_back(std::move(*args));
        }
        // RewritePpd fills in the keys and numbers of parsed[0] and of each entry of `more`.
        std::vector<StockEditArgs> more(parsed.begin() + 1, parsed.end());
        if (RewritePpd(lib, &parsed[0], &more) != PpdRewrite::kWritten)
            return -1;
        // Rebuilt in input order, so entry i matches stocks[i]. Example: with user5 the largest,
        // three new stocks get user6, user7 and user8.
        more.insert(more.begin(), parsed[0]);
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(stocks[i].PageKey, sizeof stocks[i].PageKey, "%s",
                          more[i].PageKey.c_str());
            stocks[i].pid = more[i].pid;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}
