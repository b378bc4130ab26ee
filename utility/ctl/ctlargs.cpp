/*
 * Turns skerryctl's command line into a CtlOptions and checks that the options fit together. Each
 * argument is tried in turn. --help, -h and --version print and stop at once. An exact
 * value-taking flag consumes the next argument, a joined form is split by SplitJoined, and
 * anything else must be a bare flag. Two tables of member pointers, kValueOptions and
 * kFlagOptions, let one loop write any option's field, while -p and -o have their own code because
 * they collect repeated values. Only after every argument is read does CheckCombination allow at
 * most one action and only the options that belong to it.
 */
#include "ctlapp.h"

#include <cstdio>
#include <cstring>

#ifndef PROJECT_VERSION
// Used by --version when the build defines no version.
#define PROJECT_VERSION "unknown"
#endif

namespace {

// Options that take a value, and where it goes; the short ones also take
// it joined ("-pName", "-oName=Value"), as lpadmin does, the long ones
// after "=" ("--import=FILE").
struct ValueOption {
    const char* flag;
    // A pointer to a string member of CtlOptions; options->*target writes that member of the
    // object being filled.
    std::string CtlOptions::*target;
};
// -p and -o are absent here because -p appends to a list and -o splits NAME=VALUE, both handled in
// TakeValue.
const ValueOption kValueOptions[] = {
    {"-g", &CtlOptions::get},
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
    {"-a", &CtlOptions::all},
    {"-l", &CtlOptions::list},
    {"--stocks", &CtlOptions::stocks},
    {"--json", &CtlOptions::json},
    {"--dry-run", &CtlOptions::dryRun},
    {"--export", &CtlOptions::exportSettings},
    {"--setting-names", &CtlOptions::settingNames},
};

// Splits at the first "=", so "a=b=c" stores name "a" and value "b=c". "NAME=" gives an empty
// value, while a missing "=" or an empty name is refused.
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

// A null value means the flag was the last argument. Strings from kValueOptions are overwritten,
// so the last of a repeated -g or --size counts, while -p and -o add to their lists.
bool TakeValue(const std::string& flag, const char* value, CtlOptions* options,
               std::string* message)
{
    if (value == nullptr) {
        *message = flag + " needs a value";
        return false;
    }
    if (flag == "-p") {
        options->printers.emplace_back(value);
        return true;
    }
    if (flag == "-o")
        return TakeAssignment(value, options, message);
    for (const ValueOption& option : kValueOptions) {
        if (flag == option.flag)
            options->*option.target = value;
    }
    return true;
}

bool TakesValue(const std::string& flag)
{
    // Exact match only; joined forms are recognized by SplitJoined, which calls this on the flag
    // part it cuts off.
    if (flag == "-p" || flag == "-o")
        return true;
    for (const ValueOption& option : kValueOptions) {
        if (flag == option.flag)
            return true;
    }
    return false;
}

bool TakeFlag(const char* flag, CtlOptions* options)
{
    // A repeated flag just sets its field to true again.
    for (const FlagOption& option : kFlagOptions) {
        if (std::strcmp(flag, option.flag) == 0) {
            options->*option.target = true;
            return true;
        }
    }
    return false;
}

// "-pName" into "-p" and "Name", "--import=F" into "--import" and "F".
bool SplitJoined(const std::string& arg, std::string* flag, std::string* value)
{
    const size_t equals = arg.find('=');
    // The short form is tried first. "-pName" or "-oA=B" has more than two characters, no second
    // "-", and a value-taking first two characters. "-lx" fails the last test, falls through and
    // ends up an unknown option.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && TakesValue(arg.substr(0, 2))) {
        *flag = arg.substr(0, 2);
        *value = arg.substr(2);
        return true;
    }
    // The long form needs "=": "--size=4x6in" gives "--size" and "4x6in". "--stocks=1" is not
    // split because --stocks takes no value.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos &&
        TakesValue(arg.substr(0, equals))) {
        *flag = arg.substr(0, equals);
        *value = arg.substr(equals + 1);
        return true;
    }
    return false;
}

// The actions asked for, by their options; at most one may be given.
std::vector<const char*> Actions(const CtlOptions& o)
{
    // Entries are collected in table order, which decides which two actions CheckCombination
    // names.
    std::vector<const char*> actions;
    const struct {
        bool given;
        const char* name;
    } table[] = {
        {o.list, "-l"},
        {o.stocks, "--stocks"},
        {o.exportSettings, "--export"},
        {!o.importFile.empty(), "--import"},
        {!o.get.empty(), "-g"},
        {!o.assignments.empty(), "-o"},
        {!o.addStock.empty(), "--add-stock"},
        {!o.editStock.empty(), "--edit-stock"},
        {!o.deleteStock.empty(), "--delete-stock"},
        {o.settingNames, "--setting-names"},
    };
    for (const auto& entry : table) {
        if (entry.given)
            actions.push_back(entry.name);
    }
    return actions;
}

// The options that belong to some actions only, and whether they are given.
bool CheckCombination(const CtlOptions& o, std::string* message)
{
    // Only the first two actions in Actions' order are named: "--stocks -l" still reports "-l and
    // --stocks cannot be combined".
    const std::vector<const char*> actions = Actions(o);
    if (actions.size() > 1) {
        *message = std::string(actions[0]) + " and " + actions[1] + " cannot be combined";
        return false;
    }
    // No action means the printer list, so an empty action counts as a listing below.
    const std::string action = actions.empty() ? "" : actions[0];
    const bool stockForm = action == "--add-stock" || action == "--edit-stock";
    const bool change =
        stockForm || action == "--delete-stock" || action == "-o" || action == "--import";
    const bool listing =
        action.empty() || action == "-l" || action == "--stocks" || action == "--export";
    // Rules are checked in order and the first broken one is reported. A rule whose allowed is
    // false, such as --add-stock without --size, fails whenever it is given. -a passes with the
    // listings, -g, --setting-names and --import, and fails with -o and the stock changes.
    const struct {
        bool given;
        bool allowed;
        const char* what;
    } rules[] = {
        {!o.name.empty(), action == "--edit-stock", "--name belongs to --edit-stock"},
        {!o.size.empty(), stockForm, "--size belongs to --add-stock or --edit-stock"},
        {!o.liners.empty(), stockForm, "--liners belongs to --add-stock or --edit-stock"},
        {o.addStock.size() > 0 && o.size.empty(), false, "--add-stock needs --size WxH[in|mm]"},
        {o.dryRun, change, "--dry-run belongs to a change (-o, a stock change, --import)"},
        {o.json, listing, "--json belongs to the printer list, -l, --stocks and --export"},
        {o.all, !change || action == "--import",
         "-a works with -l, --stocks, --export, -g "
         "and --import"},
        {o.all && !o.printers.empty(), false, "-a and -p cannot be combined"},
    };
    for (const auto& rule : rules) {
        if (rule.given && !rule.allowed) {
            *message = rule.what;
            return false;
        }
    }
    return true;
}

} // namespace

const char* CtlUsage()
{
    return "Usage: skerryctl [-p PRINTER]... [-a] [ACTION] [OPTIONS]\n"
           "Shows and changes the settings of the CLX label printers.\n"
           "\n"
           "  (no option)              list the driver's printers: name, model, state\n"
           "  -p PRINTER               a printer to work on (repeatable)\n"
           "  -a                       every printer of this driver\n"
           "  -l                       every setting: name, value, allowed values or range\n"
           "  -g NAME                  the value of one setting, alone\n"
           "  -o NAME=VALUE            change a setting (repeatable; saved together)\n"
           "  --stocks                 the printer's label stocks\n"
           "  --add-stock NAME --size WxH[in|mm] [--liners L,R[in|mm]]\n"
           "  --edit-stock KEYWORD [--name NAME] [--size WxH] [--liners L,R]\n"
           "  --delete-stock KEYWORD\n"
           "  --export                 write the settings and own stocks to standard output\n"
           "  --import FILE            apply an exported file to every printer named\n"
           "  --json                   the printer list, -l, --stocks and --export as JSON\n"
           "  --dry-run                show the PPD lines a change would make; save nothing\n"
           "  --setting-names          the names -o, -g and -l use\n"
           "  --help, --version\n"
           "\n"
           "-pNAME and -oNAME=VALUE may be joined, as lpadmin takes them.\n"
           "Lengths take \"in\" or \"mm\" (without one, the printer's display unit).\n"
           "Exit status: 0 saved or nothing to change, 1 not saved, 2 usage or value refused.\n";
}

bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, bool* done, std::string* message)
{
    *done = false;
    // An argc of 0 or a null argv[0] leaves programPath empty.
    options->programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string flag;
        std::string joined;
        // --help and --version end parsing where they stand. Arguments before them must already
        // parse, later ones are never read, and CheckCombination is skipped.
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
        // The whole argument is tried as a flag first, so "-p" takes the next argument as its
        // value even when that looks like an option: "-p -l" names a printer "-l".
        if (TakesValue(arg)) {
            if (!TakeValue(arg, i + 1 < argc ? argv[i + 1] : nullptr, options, message))
                return false;
            // Skips the argument just used as the value.
            ++i;
        } else if (SplitJoined(arg, &flag, &joined)) {
            if (!TakeValue(flag, joined.c_str(), options, message))
                return false;
        } else if (!TakeFlag(arg, options)) {
            *message = std::string("unknown option \"") + arg + "\"";
            return false;
        }
    }
    return CheckCombination(*options, message);
}
