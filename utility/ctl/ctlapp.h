// skerryctl: the driver's settings from a shell. The command line follows
// lpadmin and lpoptions (-p, -o NAME=VALUE, -l); every value goes through
// the settings window's rules (settingsedit.h, stockform.h) and every save
// through the window's write-back and the copy helper.
//
// Exit status: 0 saved (or nothing to change), 1 a save did not land,
// 2 a usage error or a value refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum : int { CTL_OK = 0, CTL_NOT_SAVED = 1, CTL_USAGE = 2 };

struct CtlOptions {
    std::vector<std::string> printers;
    std::vector<std::pair<std::string, std::string>> assignments; // -o NAME=VALUE
    bool all = false;                                             // -a: every driver printer
    bool list = false;                                            // -l
    bool settingNames = false;                                    // --setting-names
    std::string get;                                              // -g NAME
    bool stocks = false;                                          // --stocks
    bool json = false;
    bool dryRun = false;
    bool exportSettings = false;
    std::string importFile;
    std::string addStock;    // --add-stock NAME
    std::string editStock;   // --edit-stock KEYWORD
    std::string deleteStock; // --delete-stock KEYWORD
    std::string name;        // --name NAME (an edited stock's new name)
    std::string size;        // --size WxH[unit]
    std::string liners;      // --liners L,R[unit]
    std::string programPath; // argv[0]: the copy helper is looked for beside it
};

// Parses the command line; false (with *message) for a usage error, which
// includes actions that cannot be combined and options without their action.
// *done is set for --help and --version, which print and end the run.
bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, bool* done, std::string* message);

int RunCtl(const CtlOptions& options);

// The text of --help.
const char* CtlUsage();
