#include "ctlapp.h"

#include <cstdio>
#include <cstring>

#ifndef PROJECT_VERSION
#define PROJECT_VERSION "unknown"
#endif

namespace {

// Options that take a value, and where it goes.
struct ValueOption {
    const char* flag;
    std::string CtlOptions::*target;
};
const ValueOption kValueOptions[] = {
    {"--import", &CtlOptions::importFile},
    {"--add-stock", &CtlOptions::addStock},
    {"--edit-stock", &CtlOptions::editStock},
    {"--delete-stock", &CtlOptions::deleteStock},
    {"--name", &CtlOptions::name},
    {"--size", &CtlOptions::size},
    {"--liners", &CtlOptions::liners},
};

struct FlagOption {
    const char* flag;
    bool CtlOptions::*target;
};
const FlagOption kFlagOptions[] = {
    {"-l", &CtlOptions::list},
    {"--stocks", &CtlOptions::stocks},
    {"--json", &CtlOptions::json},
    {"--dry-run", &CtlOptions::dryRun},
    {"--export", &CtlOptions::exportSettings},
};

bool TakeAssignment(const std::string& text, CtlOptions* options, std::string* message)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        *message = "-o takes NAME=VALUE, not \"" + text + "\"";
        return false;
    }
    options->assignments.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    return true;
}

bool TakeValue(const char* flag, const char* value, CtlOptions* options, std::string* message)
{
    if (value == nullptr) {
        *message = std::string(flag) + " needs a value";
        return false;
    }
    if (std::strcmp(flag, "-p") == 0) {
        options->printers.emplace_back(value);
        return true;
    }
    if (std::strcmp(flag, "-o") == 0)
        return TakeAssignment(value, options, message);
    for (const ValueOption& option : kValueOptions) {
        if (std::strcmp(flag, option.flag) == 0)
            options->*option.target = value;
    }
    return true;
}

bool TakesValue(const char* flag)
{
    if (std::strcmp(flag, "-p") == 0 || std::strcmp(flag, "-o") == 0)
        return true;
    for (const ValueOption& option : kValueOptions) {
        if (std::strcmp(flag, option.flag) == 0)
            return true;
    }
    return false;
}

bool TakeFlag(const char* flag, CtlOptions* options)
{
    for (const FlagOption& option : kFlagOptions) {
        if (std::strcmp(flag, option.flag) == 0) {
            options->*option.target = true;
            return true;
        }
    }
    return false;
}

} // namespace

const char* CtlUsage()
{
    return "Usage: skerryctl [-p PRINTER]... [OPTIONS]\n"
           "Shows and changes the settings of the CLX label printers.\n"
           "\n"
           "  (no option)              list the driver's printers: name, model, state\n"
           "  -p PRINTER               the printer to work on (repeat for --import)\n"
           "  -l                       every setting: name, value, allowed values or range\n"
           "  -o NAME=VALUE            change a setting (repeatable; saved together)\n"
           "  --stocks                 the printer's label stocks\n"
           "  --add-stock NAME --size WxH[in|mm] [--liners L,R[in|mm]]\n"
           "  --edit-stock KEYWORD [--name NAME] [--size WxH] [--liners L,R]\n"
           "  --delete-stock KEYWORD\n"
           "  --export                 write the settings and own stocks to standard output\n"
           "  --import FILE            apply an exported file to every -p printer\n"
           "  --json                   the printer list, -l and --stocks as JSON\n"
           "  --dry-run                show the PPD lines that would change; save nothing\n"
           "  --help, --version\n"
           "\n"
           "Lengths take \"in\" or \"mm\" (without one, the printer's display unit).\n"
           "Exit status: 0 saved or nothing to change, 1 not saved, 2 usage or value refused.\n";
}

bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, bool* done, std::string* message)
{
    *done = false;
    options->programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(CtlUsage(), stdout);
            *done = true;
            return true;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("skerryctl %s\n", PROJECT_VERSION);
            *done = true;
            return true;
        }
        if (TakesValue(arg)) {
            if (!TakeValue(arg, i + 1 < argc ? argv[i + 1] : nullptr, options, message))
                return false;
            ++i;
        } else if (!TakeFlag(arg, options)) {
            *message = std::string("unknown option \"") + arg + "\"";
            return false;
        }
    }
    return true;
}
