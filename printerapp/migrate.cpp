#include "migrate.h"

#include "labelsettings.h"
#include "models.h"
#include "queueread.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char* const kMigrateCommand = "migrate";

namespace {

// The application's model for the queue's PPD: the same model name, else
// the same resolution.
const Model* QueueModel(const QueueContent& content)
{
    for (const Model& model : Models()) {
        if (model.description == content.nickName)
            return &model;
    }
    for (const Model& model : Models()) {
        if (model.dpi == content.dpi)
            return &model;
    }
    return nullptr;
}

// How this program was started: its own sub-commands find the server's
// domain socket by the program's name.
std::string g_program;

// Runs this program's own sub-command (PAPPL's client side, through the
// server's domain socket: PAPPL 1.3.1 refuses Set-Printer-Attributes sent
// with -u to a printer URI); true when it succeeds.
bool RunSelf(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::string self = g_program;
    argv.push_back(self.data());
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(self.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Millimetres(int hundredths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", hundredths / 100.0);
    // PWG sizes drop trailing zeros: 76.20 is "76.2", 50.00 is "50".
    std::string out = text;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

// A value inside the single quotes of a `modify -o` option.
std::string Quoted(const std::string& text)
{
    std::string quoted;
    for (char c : text) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// A stock made by naming a custom size among the ready media: the server
// takes it through the stock rules and selects it.
std::string ReadyMediaOption(const QueueStock& stock)
{
    return "media-ready='custom_" + Quoted(stock.name) + "_" + Millimetres(stock.width) + "x" +
           Millimetres(stock.length) + "mm'";
}

bool Modify(const std::string& printer, const std::string& option)
{
    return RunSelf({"modify", "-d", printer, "-o", option});
}

// The queue's own stocks, the one the queue selects last (making a stock
// selects it), then the model's stock it selects if it is one of those.
int MoveStocks(const std::string& printer, const QueueContent& content, const LabelSettings& local)
{
    int failures = 0;
    std::vector<const QueueStock*> order;
    for (const QueueStock& stock : content.ownStocks)
        if (stock.key != content.selectedStock)
            order.push_back(&stock);
    for (const QueueStock& stock : content.ownStocks)
        if (stock.key == content.selectedStock)
            order.push_back(&stock);
    for (const QueueStock* stock : order) {
        if (stock->linerLeft || stock->linerRight)
            std::fprintf(stderr, "Stock \"%s\": its liner widths are not moved.\n",
                         stock->name.c_str());
        if (!Modify(printer, ReadyMediaOption(*stock))) {
            std::fprintf(stderr, "Stock \"%s\" was not moved.\n", stock->name.c_str());
            failures++;
        }
    }
    Stock builtin;
    if (local.FindStock(content.selectedStock, &builtin) && builtin.builtin &&
        !Modify(printer, "media=" + StockMediaName(builtin)))
        failures++;
    return failures;
}

// The server's domain socket, where PAPPL 1.3.1's main loop puts it for a
// program of this name: an ordinary user's server has one of its own in the
// temporary directory, whatever SNAP_COMMON says; root's is the system's.
std::string ServerSocket()
{
    const char* slash = std::strrchr(g_program.c_str(), '/');
    const std::string base = slash ? slash + 1 : g_program;
    if (getuid() != 0) {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/" + base + std::to_string(getuid()) + ".sock";
    }
    if (const char* snap = std::getenv("SNAP_COMMON"))
        return std::string(snap) + "/" + base + ".sock";
    return "/run/" + base + ".sock";
}

// A text setting (function character, user commands), which the main
// loop's `modify -o` does not send: one Set-Printer-Attributes of its own.
bool SetTextDefault(const std::string& printer, const std::string& ipp, const std::string& value)
{
    http_t* http = httpConnect2(ServerSocket().c_str(), 0, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    const std::string uri = "ipp://localhost/ipp/print/" + printer;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, (ipp + "-default").c_str(), nullptr,
                 value.c_str());
    ippDelete(cupsDoRequest(http, request, "/ipp/print"));
    const bool taken = cupsLastError() < IPP_STATUS_REDIRECTION_OTHER_SITE;
    if (!taken)
        std::fprintf(stderr, "%s\n", cupsLastErrorString());
    httpClose(http);
    return taken;
}

// Every other setting, one at a time, so that one the application refuses
// is named and the rest still move.
int MoveSettings(const std::string& printer, const LabelSettings& local)
{
    int failures = 0;
    for (const Setting& setting : local.ListSettings()) {
        if (setting.unit == IppUnit::Media)
            continue;
        const std::string& value = setting.value;
        if (setting.unit == IppUnit::Text) {
            if (!SetTextDefault(printer, setting.ipp, value)) {
                std::fprintf(stderr, "Setting %s=%s was not moved.\n", setting.ipp.c_str(),
                             value.c_str());
                failures++;
            }
            continue;
        }
        if (!Modify(printer, setting.ipp + "='" + Quoted(value) + "'")) {
            std::fprintf(stderr, "Setting %s=%s was not moved.\n", setting.ipp.c_str(),
                         value.c_str());
            failures++;
        }
    }
    return failures;
}

} // namespace

static int Migrate(const char* base_name, const std::string& queue, const std::string& printer)
{
    QueueContent content;
    std::string error;
    if (!ReadQueue(queue, &content, &error)) {
        std::fprintf(stderr, "%s: %s.\n", base_name, error.c_str());
        return 1;
    }
    const Model* model = QueueModel(content);
    if (!model) {
        std::fprintf(stderr, "%s: no driver for the model \"%s\".\n", base_name,
                     content.nickName.c_str());
        return 1;
    }
    if (!RunSelf({"add", "-d", printer, "-v", content.deviceUri, "-m", model->driver}))
        return 1;
    LabelSettings local(*model);
    local.LoadCatalogue(content.catalogue);
    const int failures = MoveStocks(printer, content, local) + MoveSettings(printer, local);
    std::printf("Queue \"%s\" moved to printer \"%s\" (%s)%s.\n", queue.c_str(), printer.c_str(),
                model->driver.c_str(), failures ? ", with the exceptions above" : "");
    return failures ? 2 : 0;
}

int RunMigrateCommand(int argc, char* argv[])
{
    const char* slash = std::strrchr(argv[0], '/');
    const char* base = slash ? slash + 1 : argv[0];
    g_program = argv[0];
    std::string queue;
    std::string printer;
    for (int i = 2; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-d" && i + 1 < argc)
            printer = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && queue.empty())
            queue = arg;
        else
            return RunMigrate(base, 0, nullptr, 0, nullptr, nullptr);
    }
    if (queue.empty())
        return RunMigrate(base, 0, nullptr, 0, nullptr, nullptr);
    return Migrate(base, queue, printer.empty() ? queue : printer);
}

int RunMigrate(const char* base_name, int /*num_options*/, cups_option_t* /*options*/,
               int /*num_files*/, char** /*files*/, void* /*data*/)
{
    // PAPPL's main loop takes the queue for a file name; main() hands
    // "migrate" to RunMigrateCommand before it, so this only explains.
    std::fprintf(stderr, "Usage: %s migrate [-d PRINTER] QUEUE\n", base_name);
    return 1;
}
