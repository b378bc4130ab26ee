/*
 * Adds the label settings to PAPPL's `options` and `modify` sub-commands. RunWithLabelSettings
 * splits the command line with SplitArguments into the -o settings that FindCliSetting recognises
 * and the rest, which goes on to PAPPL's main loop. For `modify`, AddValue types the recognised
 * settings, and they are sent in one Set-Printer-Attributes request over the connection Connect
 * opens; the main loop then runs whatever is left. For `options`, the main loop prints its own
 * list first, and ListLabelSettings then prints each vendor setting from a Get-Printer-Attributes
 * reply. The vendor table is rebuilt from the option catalogue and kLinerSettings on every lookup,
 * while the standard rows are fixed.
 */
#include "settingscli.h"

#include "devmode.h"
#include "labelsettings.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A label setting as `-o NAME=VALUE` names it, the printer attribute that
// carries it and the value's type.
struct CliSetting {
    std::string name;
    std::string attr;
    IppUnit unit;
};

// Standard settings whose values PAPPL's sub-commands drop: the name given
// with -o, the attribute set, the unit of its value.
struct StandardSetting {
    const char* name;
    const char* attr;
    IppUnit unit;
};
// These rows match only on the exact name, with no "-default" form. Two names can share one
// attribute, so `printer-darkness` and `printer-darkness-configured` set the same value.
constexpr StandardSetting kStandardSettings[] = {
    {"printer-darkness", "printer-darkness-configured", IppUnit::Integer},
    {"printer-darkness-configured", "printer-darkness-configured", IppUnit::Integer},
    {"print-darkness", "print-darkness-default", IppUnit::Integer},
    {"label-mode", "label-mode-configured", IppUnit::Keyword},
    {"label-mode-configured", "label-mode-configured", IppUnit::Keyword},
};

// A vendor setting: its attribute without "-default", its unit and kind.
struct Vendor {
    const char* ipp;
    IppUnit ippUnit;
    OptionKind kind;
};

// The vendor settings: the catalogue's "clx-" rows, then the liner widths.
std::vector<Vendor> VendorSettings()
{
    std::vector<Vendor> out;
    // Rows with no IPP name, another prefix or IppUnit::None cannot be set from the command line
    // and are skipped. The vector is built afresh on every call.
    for (const OptionType& option : g_optionTypes)
        if (option.ipp && std::strncmp(option.ipp, "clx-", 4) == 0 &&
            option.ippUnit != IppUnit::None)
            out.push_back({option.ipp, option.ippUnit, option.kind});
    for (const char* liner : kLinerSettings)
        out.push_back({liner, IppUnit::Hundredths, OptionKind::Points});
    return out;
}

// The setting `name` (with or without "-default") names; false for none.
bool FindCliSetting(const std::string& name, CliSetting* out)
{
    // Vendor rows are searched before the standard rows, so a vendor name would win if both tables
    // held it. For example, a row "clx-x" matches both "clx-x" and "clx-x-default", and both give
    // the name "clx-x" and the attribute "clx-x-default".
    for (const Vendor& vendor : VendorSettings()) {
        const std::string attr = std::string(vendor.ipp) + "-default";
        if (name == vendor.ipp || name == attr) {
            *out = {vendor.ipp, attr, vendor.ippUnit};
            return true;
        }
    }
    for (const StandardSetting& row : kStandardSettings)
        if (name == row.name) {
            *out = {row.name, row.attr, row.unit};
            return true;
        }
    return false;
}

// The command line split: what PAPPL gets, and the label settings.
struct Split {
    std::vector<char*> rest;
    std::vector<std::pair<CliSetting, std::string>> settings;
    std::string printer;      // -d
    std::string uri;          // -u
    bool restHasWork = false; // anything for PAPPL to do beyond -d and -u
};

// An option's value: "-oVALUE" or the next argument.
const char* ValueOf(int argc, char* argv[], int* i)
{
    // A value joined to the flag, as in -oNAME=VALUE, is used in place. Otherwise the next
    // argument is taken and *i moves past it, so the caller can copy both. The result is null when
    // the flag is the last argument.
    if (argv[*i][2])
        return argv[*i] + 2;
    return *i + 1 < argc ? argv[++*i] : nullptr;
}

// Takes the label settings of one -o argument (parsed as PAPPL parses it:
// quotes, several NAME=VALUE pairs); true when it held nothing else.
bool TakeLabelSettings(const char* text, Split* split)
{
    cups_option_t* options = nullptr;
    // Parsing with cupsParseOptions splits quoted and multiple pairs the same way PAPPL will.
    const int count = cupsParseOptions(text, 0, &options);
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        CliSetting setting;
        if (FindCliSetting(options[i].name, &setting)) {
            split->settings.emplace_back(setting, options[i].value);
            ++taken;
        }
    }
    cupsFreeOptions(count, options);
    // A mixed argument returns false even though its label settings were already taken, so the
    // caller also passes the whole argument to PAPPL. An empty parse (count 0) also returns false.
    return count > 0 && taken == count;
}

Split SplitArguments(int argc, char* argv[])
{
    Split split;
    // This requires argc >= 2, and argv[1], the sub-command, always stays. For example, `app
    // modify -d lab -o clx-x=1 -o media=a4` gives rest `app modify -d lab -o media=a4`, one
    // setting, and restHasWork true.
    split.rest = {argv[0], argv[1]};
    for (int i = 2; i < argc; ++i) {
        const int first = i;
        const char* arg = argv[i];
        // Only the letter after a dash matters, so "-oX" and "-o" both read as o. A bare "-" or a
        // non-flag argument has no flag and counts as work for PAPPL.
        const char flag = arg[0] == '-' && arg[1] ? arg[1] : '\0';
        const char* value =
            (flag == 'o' || flag == 'd' || flag == 'u') ? ValueOf(argc, argv, &i) : nullptr;
        if (flag == 'o' && value && TakeLabelSettings(value, &split))
            continue;
        // -d and -u are kept for Connect and still copied to rest, but on their own they do not
        // make running the main loop worthwhile.
        if (flag == 'd' && value)
            split.printer = value;
        else if (flag == 'u' && value)
            split.uri = value;
        else
            split.restHasWork = true;
        // The loop copies the flag, plus its separate value when ValueOf consumed one; `first`
        // keeps the flag's index because i may have moved.
        for (int k = first; k <= i; ++k)
            split.rest.push_back(argv[k]);
    }
    // The null end makes rest a valid argv, and the caller passes rest.size() - 1 as argc.
    split.rest.push_back(nullptr);
    return split;
}

// The server's connection and the printer's URI and resource.
struct Target {
    http_t* http = nullptr;
    std::string printerUri;
    std::string resource;
};

bool Connect(const Split& split, const char* program, Target* target)
{
    // By default the target is the local domain socket the main loop listens on, with port 0.
    std::string host = ServerSocket(program);
    int port = 0;
    std::string resource;
    if (!split.uri.empty()) {
        char scheme[32], user[256], hostname[256], path[1024];
        if (httpSeparateURI(HTTP_URI_CODING_ALL, split.uri.c_str(), scheme, sizeof scheme, user,
                            sizeof user, hostname, sizeof hostname, &port, path,
                            sizeof path) < HTTP_URI_STATUS_OK) {
            std::fprintf(stderr, "%s: Bad printer URI '%s'.\n", program, split.uri.c_str());
            return false;
        }
        host = hostname;
        // A URI's path is kept only when it names a printer under /ipp/print/, and it then wins
        // over -d. Otherwise the resource comes from -d, or is /ipp/print when no printer was
        // named.
        if (std::strncmp(path, "/ipp/print/", 11) == 0)
            resource = path;
    }
    if (resource.empty())
        resource = split.printer.empty() ? "/ipp/print" : "/ipp/print/" + split.printer;
    // This is a blocking connect with a 30-second timeout that encrypts only if asked.
    target->http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!target->http) {
        std::fprintf(stderr, "%s: Unable to connect to server: %s\n", program,
                     cupsLastErrorString());
        return false;
    }
    char uri[1024];
    // Port 0 means the domain socket, so the printer-uri uses "localhost"; a network target keeps
    // its own host and port.
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                    port ? host.c_str() : "localhost", port, resource.c_str());
    target->printerUri = uri;
    target->resource = resource;
    return true;
}

ipp_t* NewRequest(ipp_op_t op, const Target& target)
{
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 target.printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// Adds one setting's value in its unit's type; the reason in *error when
// the text cannot be such a value.
bool AddValue(ipp_t* request, const CliSetting& setting, const std::string& text,
              std::string* error)
{
    const char* attr = setting.attr.c_str();
    // Each value goes into the printer group under the setting's attribute, and the server applies
    // its own rules to it.
    switch (setting.unit) {
    case IppUnit::Boolean:
        if (text != "true" && text != "false") {
            *error = setting.name + ": \"" + text + "\" is neither true nor false.";
            return false;
        }
        ippAddBoolean(request, IPP_TAG_PRINTER, attr, text == "true");
        return true;
    case IppUnit::Integer:
    case IppUnit::Hundredths: {
        char* end = nullptr;
        // errno is cleared so that strtol's ERANGE can be seen. Empty text, trailing characters
        // ("12mm") and values outside 32 bits are rejected. Hundredths are sent as given, so 250
        // means 2.50 mm.
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || errno || value < INT32_MIN || value > INT32_MAX) {
            *error = setting.name + ": \"" + text + "\" is not a whole number.";
            return false;
        }
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, attr, static_cast<int>(value));
        return true;
    }
    case IppUnit::Keyword:
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, attr, nullptr, text.c_str());
        return true;
    // Other units, such as text, go unchanged as IPP text, and no length is checked here.
    default:
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, attr, nullptr, text.c_str());
        return true;
    }
}

int SetLabelSettings(const Split& split, const char* program)
{
    Target target;
    if (!Connect(split, program, &target))
        return 1;
    ipp_t* request = NewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES, target);
    std::string error;
    // Each value is checked while the request is built, and the first bad one ends the run before
    // anything is sent.
    for (const auto& [setting, value] : split.settings)
        if (!AddValue(request, setting, value, &error)) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            ippDelete(request);
            httpClose(target.http);
            return 1;
        }
    ippDelete(cupsDoRequest(target.http, request, target.resource.c_str()));
    httpClose(target.http);
    // Any status above the successful range counts as failure, including a refusal by the server's
    // rules.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::fprintf(stderr, "%s: Unable to modify printer: %s\n", program, cupsLastErrorString());
        return 1;
    }
    return 0;
}

std::string Text(ipp_attribute_t* attr)
{
    // A missing attribute gives an empty string, and longer values are cut to the buffer.
    char buffer[4096] = "";
    if (attr)
        ippAttributeString(attr, buffer, sizeof buffer);
    return buffer;
}

// One vendor setting's lines, in the form of PAPPL's list.
void ListSetting(const Vendor& option, ipp_t* printer)
{
    const std::string name = option.ipp;
    ipp_attribute_t* def = ippFindAttribute(printer, (name + "-default").c_str(), IPP_TAG_ZERO);
    ipp_attribute_t* sup = ippFindAttribute(printer, (name + "-supported").c_str(), IPP_TAG_ZERO);
    const std::string current = Text(def);
    // The lines follow PAPPL's `-o NAME=VALUE` list, with "(default)" marking the current value.
    // Booleans list both words, and keywords list each supported value, which is none when there
    // is no -supported attribute.
    switch (option.ippUnit) {
    case IppUnit::Boolean:
        for (const char* word : {"false", "true"})
            std::printf("  -o %s=%s%s\n", option.ipp, word, current == word ? " (default)" : "");
        return;
    case IppUnit::Keyword:
        for (int i = 0; sup && i < ippGetCount(sup); ++i) {
            const char* word = ippGetString(sup, i, nullptr);
            std::printf("  -o %s=%s%s\n", option.ipp, word, current == word ? " (default)" : "");
        }
        return;
    case IppUnit::Integer:
    case IppUnit::Hundredths:
        std::printf("  -o %s=%s (default)\n", option.ipp, current.c_str());
        // A span is shown only when the attribute is a range, and then only its first range.
        if (sup && ippGetValueTag(sup) == IPP_TAG_RANGE) {
            int upper = 0;
            const int lower = ippGetRange(sup, 0, &upper);
            std::printf("  -o %s=%d to %d%s\n", option.ipp, lower, upper,
                        option.ippUnit == IppUnit::Hundredths ? " (hundredths of a millimetre)"
                                                              : "");
        }
        return;
    default:
        std::printf("  -o %s='%s' (default)\n", option.ipp, current.c_str());
        // Text settings quote the current value, and the printed limit is the -supported attribute
        // as text, empty when that attribute is missing.
        if (option.kind == OptionKind::Character) {
            std::printf("  -o %s='C' (one character; '' for none)\n", option.ipp);
            return;
        }
        std::printf("  -o %s='TEXT' (up to %s characters; control characters as <ESC>, <CR>, "
                    "...)\n",
                    option.ipp, Text(sup).c_str());
        return;
    }
}

int ListLabelSettings(const Split& split, const char* program)
{
    Target target;
    if (!Connect(split, program, &target))
        return 1;
    ipp_t* printer = cupsDoRequest(target.http, NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, target),
                                   target.resource.c_str());
    // The connection closes straight after the reply, and failure is judged by cupsLastError.
    httpClose(target.http);
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::fprintf(stderr, "%s: Unable to get printer options: %s\n", program,
                     cupsLastErrorString());
        ippDelete(printer);
        return 1;
    }
    std::printf("\nLabel settings:\n");
    // Only vendor settings are listed here, not the kStandardSettings rows.
    for (const Vendor& vendor : VendorSettings())
        ListSetting(vendor, printer);
    ippDelete(printer);
    return 0;
}

} // namespace

std::string ServerSocket(const char* program)
{
    // Only the base name counts, so /usr/bin/app and ./app share a socket.
    const char* slash = std::strrchr(program, '/');
    const std::string base = slash ? slash + 1 : program;
    // An ordinary user's server has a socket of its own in the temporary
    // directory, whatever SNAP_COMMON says; root's is the system's.
    if (getuid() != 0) {
        const char* tmp = std::getenv("TMPDIR");
        // For example, /usr/bin/app run by uid 1000 with no TMPDIR gives /tmp/app1000.sock, while
        // root gets $SNAP_COMMON/app.sock or /run/app.sock.
        return std::string(tmp ? tmp : "/tmp") + "/" + base + std::to_string(getuid()) + ".sock";
    }
    if (const char* snap = std::getenv("SNAP_COMMON"))
        return std::string(snap) + "/" + base + ".sock";
    return "/run/" + base + ".sock";
}

int RunWithLabelSettings(int argc, char* argv[], MainloopFn mainloop)
{
    const bool options = argc > 1 && std::strcmp(argv[1], "options") == 0;
    const bool modify = argc > 1 && std::strcmp(argv[1], "modify") == 0;
    // Every other sub-command, and a bare program name, reach the main loop unchanged.
    if (!options && !modify)
        return mainloop(argc, argv);
    Split split = SplitArguments(argc, argv);
    if (options) {
        // The main loop gets the original arguments and prints its list first, and the flush makes
        // sure that text is out before the label list follows.
        const int status = mainloop(argc, argv);
        std::fflush(stdout);
        return status != 0 ? status : ListLabelSettings(split, argv[0]);
    }
    // With no label setting, PAPPL handles the whole command by itself.
    if (split.settings.empty())
        return mainloop(argc, argv);
    // The label settings first: a refused one changes nothing at all.
    const int status = SetLabelSettings(split, argv[0]);
    if (status != 0 || !split.restHasWork)
        return status;
    // The main loop gets only what remains, so -o arguments that were taken whole are not sent a
    // second time.
    return mainloop(static_cast<int>(split.rest.size()) - 1, split.rest.data());
}
