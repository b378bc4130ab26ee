#include "stockedit.h"

#include "ppdinstall.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

const char* const g_stockKeywords[STOCK_KEYWORD_COUNT] = {
    "PageSize", "PageRegion", "ImageableArea", "PaperDimension", "zh_CN.PageSize", "zh_TW.PageSize",
};

namespace {

enum StockKeywordIndex { kPageSize = 0, kPageRegion = 1, kImageableArea = 2, kPaperDimension = 3 };

// How a rewrite ended, and so what may be installed.
enum class Rewrite {
    kWritten, // the temporary file holds the rewritten PPD
    kSkipped, // nothing was written: the file still holds the installed PPD's copy
    kDamaged, // the output was begun and then failed: the file must not be installed
    kRefused, // the operation is not carried out
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

bool StartsWith(const char* text, size_t size, const std::string& prefix)
{
    return size >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// "%f" must take the value as a number.
bool ReadFloat(const char* text, float* value)
{
    return std::sscanf(text, "%f", value) == 1;
}

std::string CutText(const char* text, size_t limit)
{
    return text != nullptr ? std::string(text, strnlen(text, limit)) : std::string();
}

// The stock number a new stock gets: one more than the largest "user<n>".
int NextUserNumber(const ppd_option_t* option)
{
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
    if (option->num_choices >= 2 && stays(option->choices[1]))
        return option->choices[1].choice;
    for (int i = 0; i < option->num_choices; ++i) {
        if (stays(option->choices[i]))
            return option->choices[i].choice;
    }
    return nullptr;
}

Rewrite RewritePpd(CupsLibrary* lib, StockEditArgs* args)
{
    if (lib == nullptr || args == nullptr)
        return Rewrite::kSkipped;

    FetchedPpd fetched(lib, args->printer.c_str());
    if (!fetched) {
        std::fprintf(stderr, "printer not found:%s\n", args->printer.c_str());
        return Rewrite::kSkipped;
    }

    PpdHandle ppd(lib, lib->ppdOpenFile(fetched.path().c_str()));
    if (!ppd)
        return Rewrite::kSkipped;
    const ppd_option_t* pageSize = lib->ppdFindOption(ppd.get(), "PageSize");
    if (pageSize == nullptr)
        return Rewrite::kSkipped;

    const bool isNew = args->operation == STOCK_MODE_NEW;
    const bool isEdit = args->operation == STOCK_MODE_EDIT;
    if (isNew) {
        const int number = NextUserNumber(pageSize);
        args->pid = number + USER_STOCK_ID_BASE;
        args->PageKey = Format("user%d", number);
    }
    const std::string& page = args->PageKey;

    std::string newDefault;
    bool moveDefault = false;
    if (args->operation == STOCK_MODE_DELETE && pageSize->defchoice[0] != '\0' &&
        page == pageSize->defchoice) {
        const char* moved = MovedDefault(pageSize, page);
        if (moved == nullptr) {
            std::fprintf(stderr, "Cannot delete the last stock: %s\n", page.c_str());
            return Rewrite::kRefused;
        }
        newDefault = moved;
        moveDefault = true;
    }

    std::string lines[STOCK_KEYWORD_COUNT];
    std::string prefixes[STOCK_KEYWORD_COUNT];
    std::string defaultPrefixes[STOCK_KEYWORD_COUNT];
    for (int k = 0; k < STOCK_KEYWORD_COUNT; ++k) {
        if (isNew || isEdit)
            lines[k] = FormatStockLine(k, isNew, page, *args);
        prefixes[k] = std::string("*") + g_stockKeywords[k];
        defaultPrefixes[k] = std::string("*Default") + g_stockKeywords[k] + ":";
    }

    CupsFileHandle in(lib, lib->cupsFileOpen(fetched.path().c_str(), "r"));
    PpdLineReader reader(lib, in.get());
    bool have = reader.Next();
    if (!have)
        return Rewrite::kSkipped;
    CupsFileHandle out(lib, lib->cupsFileOpen(args->tmpfile.c_str(), "w"));
    if (!out)
        return Rewrite::kSkipped;

    bool written[STOCK_KEYWORD_COUNT] = {};
    bool keepLine = true; // whether the rest of a long line goes out
    while (have) {
        const char* text = reader.data();
        const size_t size = reader.size();
        if (!reader.startsLine()) {
            if (keepLine)
                out.Write(text, size);
            have = reader.Next();
            continue;
        }
        keepLine = true;

        if (StartsWith(text, size, "*Default")) {
            int k = 0;
            while (moveDefault && k < STOCK_KEYWORD_COUNT &&
                   !StartsWith(text, size, defaultPrefixes[k]))
                ++k;
            if (moveDefault && k < STOCK_KEYWORD_COUNT) {
                out.Write(defaultPrefixes[k] + " " + newDefault + "\n");
                keepLine = false;
            } else {
                out.Write(text, size);
            }
            have = reader.Next();
            continue;
        }

        int k = 0;
        while (k < STOCK_KEYWORD_COUNT && !StartsWith(text, size, prefixes[k]))
            ++k;
        if (k == STOCK_KEYWORD_COUNT) {
            out.Write(text, size);
            have = reader.Next();
            continue;
        }

        // The group of keyword k: the unbroken run of lines starting with "*K".
        while (have) {
            if (reader.startsLine()) {
                if (!StartsWith(reader.data(), reader.size(), prefixes[k]))
                    break;
                keepLine = !IsPageName(reader.data() + prefixes[k].size(), page.c_str());
                if (!keepLine && isEdit && !written[k]) {
                    out.Write(lines[k]);
                    written[k] = true;
                }
            }
            if (keepLine)
                out.Write(reader.data(), reader.size());
            have = reader.Next();
        }
        keepLine = true;
        if (isNew && !written[k]) {
            out.Write(lines[k]);
            written[k] = true;
        }
        // The line after the group is handled on the next turn like any other.
    }

    if (!out.Close())
        return Rewrite::kDamaged;
    return Rewrite::kWritten;
}

} // namespace

std::string FormatStockLine(int keyword, bool newStock, const std::string& page,
                            const StockEditArgs& args)
{
    if (keyword < 0 || keyword >= STOCK_KEYWORD_COUNT)
        return std::string();
    const float w = args.width;
    const float l = args.length;
    const std::string inchLabel =
        Format("%s (%.2f in x %.2f in)", args.name.c_str(), static_cast<double>(w / 72.0f),
               static_cast<double>(l / 72.0f));
    const float wMm = static_cast<float>(static_cast<double>(w) * 25.4 / 72.0);
    const float lMm = static_cast<float>(static_cast<double>(l) * 25.4 / 72.0);
    const std::string mmLabel = Format("%s (%.1f mm x %.1f mm)", args.name.c_str(),
                                       static_cast<double>(wMm), static_cast<double>(lMm));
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
    case kImageableArea:
        return Format("%s %s/%s: \"0 0 %.5f %.5f\"\n", key.c_str(), page.c_str(), inchLabel.c_str(),
                      static_cast<double>(w), static_cast<double>(l));
    case kPaperDimension:
        return Format("%s %s/%s: \"%.5f %.5f\"\n", key.c_str(), page.c_str(), inchLabel.c_str(),
                      static_cast<double>(w), static_cast<double>(l));
    default:
        return Format("%s %s/%s: \"\"\n", key.c_str(), page.c_str(), mmLabel.c_str());
    }
}

int IsPageName(const char* text, const char* page)
{
    if (text == nullptr || page == nullptr)
        return 0;
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const size_t length = std::strlen(page);
    if (std::strncmp(text, page, length) != 0)
        return 0;
    return text[length] == '/' || text[length] == ':' ? 1 : 0;
}

std::unique_ptr<StockEditArgs> ParseArgs(int count, const char* const* vector)
{
    std::unique_ptr<StockEditArgs> args(new (std::nothrow) StockEditArgs);
    if (!args) {
        std::fprintf(stderr, "No memory\n");
        return nullptr;
    }
    try {
        struct Prefixed {
            const char* key;
            bool* seen; // null for the keys whose last occurrence counts
            std::string* text;
            float* number;
            const char* what; // for the message of a bad number
        };
        StockEditArgs& a = *args;
        const Prefixed keys[] = {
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
        const struct {
            const char* word;
            int32_t operation;
        } operations[] = {
            {"-new", STOCK_MODE_NEW}, {"-edit", STOCK_MODE_EDIT}, {"-delete", STOCK_MODE_DELETE}};

        for (int i = 1; vector != nullptr && i < count; ++i) {
            const char* entry = vector[i];
            if (entry == nullptr)
                continue;

            bool taken = false;
            for (const auto& op : operations) {
                if (std::strcmp(entry, op.word) == 0) {
                    if (!a.seen.operation)
                        a.operation = op.operation;
                    a.seen.operation = true;
                    taken = true;
                }
            }
            if (!taken && std::strncmp(entry, "-pid=", 5) == 0) {
                if (!a.seen.pid)
                    a.pid = std::atoi(entry + 5);
                a.seen.pid = true;
                taken = true;
            }
            for (const Prefixed& key : keys) {
                const size_t length = std::strlen(key.key);
                if (taken || std::strncmp(entry, key.key, length) != 0)
                    continue;
                taken = true;
                const char* value = entry + length;
                if (key.number != nullptr) {
                    float number = 0.0f;
                    if (!ReadFloat(value, &number)) {
                        std::fprintf(stderr, "Unknow %s: %s\n", key.what, entry);
                        return nullptr;
                    }
                    if (!*key.seen)
                        *key.number = number;
                } else if (key.seen == nullptr || !*key.seen) {
                    *key.text = value;
                }
                if (key.seen != nullptr)
                    *key.seen = true;
            }
            if (!taken) {
                std::fprintf(stderr, "Unknow arg: %s\n", entry);
                return nullptr;
            }
        }

        const bool editOrDelete =
            a.operation == STOCK_MODE_EDIT || a.operation == STOCK_MODE_DELETE;
        const char* problem = nullptr;
        if (!a.seen.operation) {
            problem = "arg:No operator.\n";
        } else if (!a.seen.printer) {
            problem = "arg:No printer.\n";
        } else if (editOrDelete && !a.seen.name) {
            problem = "arg:No page Name.\n";
        } else if (a.operation == STOCK_MODE_EDIT && !a.seen.PageKey) {
            problem = "arg:No page ID.\n";
        } else if ((a.operation == STOCK_MODE_NEW || a.operation == STOCK_MODE_EDIT) &&
                   !a.seen.PageKey) {
            problem = "arg:No page.\n";
        }
        if (problem != nullptr) {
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
        return RewritePpd(lib, args) == Rewrite::kWritten ? 0 : -1;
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
    if (!IsSafePrinterName(args->printer.c_str())) {
        std::fprintf(stderr, "arg:Bad printer name: %s\n", args->printer.c_str());
        return -1;
    }
    if (lib == nullptr)
        return -1;

    try {
        // The temporary file goes whatever happens from here on.
        TempFilePath tmp(args->tmpfile);

        const Rewrite rewrite = RewritePpd(lib, args.get());
        int result = rewrite == Rewrite::kWritten ? 0 : -1;
        if (rewrite == Rewrite::kDamaged || rewrite == Rewrite::kRefused)
            return -1;
        // An empty file would leave the printer without a PPD.
        if (GetFileSize(args->tmpfile) <= 0)
            return -1;

        const int reply =
            RunCopyHelper(args->dir, args->tmpfile, GetInstalledPpdPath(args->printer.c_str()));
        if (reply >= 0)
            result = reply;
        if (result > 0 && stock != nullptr) {
            std::snprintf(stock->PageKey, sizeof stock->PageKey, "%s", args->PageKey.c_str());
        }
        return result;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}

int set_Argv_ByStock(StockInfo* stock, CupsLibrary* lib, const char* programPath,
                     const char* printer, int /*unit*/)
{
    if (stock == nullptr || lib == nullptr)
        return -1;
    if (!IsSafePrinterName(printer)) {
        std::fprintf(stderr, "arg:Bad printer name: %s\n", printer != nullptr ? printer : "(null)");
        return -1;
    }
    try {
        TempFilePath tmp;
        if (!MakeTempCopyOfInstalledPpd(lib, printer, &tmp))
            return -1;

        const char* operation = stock->mode == STOCK_MODE_NEW    ? "-new"
                                : stock->mode == STOCK_MODE_EDIT ? "-edit"
                                                                 : "-delete";
        const std::vector<std::string> entries = {
            "",
            operation,
            std::string("-printer=") + printer,
            "-PageKey=" + CutText(stock->PageKey, sizeof stock->PageKey),
            "-name=" + CutText(stock->name, sizeof stock->name),
            Format("-width=%.5f", static_cast<double>(stock->width)),
            Format("-length=%.5f", static_cast<double>(stock->length)),
            Format("-linerleft=%.5f", static_cast<double>(stock->linerleft)),
            Format("-linerright=%.5f", static_cast<double>(stock->linerright)),
            "-tmpfile=" + tmp.path(),
            "-dir=" + GetProgramDirectory(programPath),
            Format("-pid=%d", stock->pid),
        };
        std::vector<const char*> vector;
        for (const std::string& entry : entries)
            vector.push_back(entry.c_str());
        return InitArgInfoAndWriteFile(static_cast<int>(vector.size()), vector.data(), stock, lib);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory\n");
        return -1;
    }
}
