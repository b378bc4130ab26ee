// Runs the README's "lpadmin ... -m NAME" command against a private
// scheduler whose driver lister (cups-driverd) sees the driver's PPD files
// where the package installs them, and prints the sample label on the queue
// it makes. The caller arranges that view of the file system (see
// run_readme_queue.sh); this program only talks to the scheduler.
//
//   clx_readme_queue FILTER README DOCUMENT MODEL...
//
// Every MODEL must be listed by lpinfo -m. The README's command is run as
// written, but for its "-v" device, which becomes a file device here.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cupsd_harness.h"

namespace {

// The words of the README's first "lpadmin -p" command line.
std::vector<std::string> ReadmeCommand(const std::string& readme)
{
    std::ifstream in(readme);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> argv;
        for (std::string w; words >> w;)
            argv.push_back(w);
        if (argv.size() > 2 && argv[0] == "lpadmin" && argv[1] == "-p")
            return argv;
    }
    return {};
}

// The value after `option`, or "".
std::string ValueOf(const std::vector<std::string>& argv, const std::string& option)
{
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == option)
            return argv[i + 1];
    }
    return "";
}

bool ListsEveryModel(const clx_test::PrivateCupsd& cupsd, const std::vector<std::string>& models)
{
    std::string out, err;
    if (cupsd.Run({"lpinfo", "-m"}, &out, &err, 120) != 0) {
        std::cerr << "lpinfo -m failed: " << err << "\n";
        return false;
    }
    bool all = true;
    for (const auto& model : models) {
        const std::size_t at = ("\n" + out).find("\n" + model + " ");
        if (at == std::string::npos) {
            std::cerr << "lpinfo -m does not list " << model << "\n";
            all = false;
        } else {
            std::cout << "lpinfo -m: " << out.substr(at, out.find('\n', at) - at) << "\n";
        }
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: " << argv[0] << " FILTER README DOCUMENT MODEL...\n";
        return 2;
    }
    const std::vector<std::string> models(argv + 4, argv + argc);
    std::vector<std::string> command = ReadmeCommand(argv[2]);
    const std::string queue = ValueOf(command, "-p");
    if (queue.empty() || ValueOf(command, "-m").empty() || ValueOf(command, "-v").empty()) {
        std::cerr << argv[2] << " shows no \"lpadmin -p QUEUE ... -v URI ... -m NAME\" command\n";
        return 1;
    }
    std::string error;
    auto cupsd = clx_test::PrivateCupsd::Start({argv[1]}, &error);
    if (!cupsd) {
        std::cerr << "Could not start a private CUPS scheduler:\n" << error << "\n";
        return 1;
    }
    if (!ListsEveryModel(*cupsd, models))
        return 1;

    const std::string device = cupsd->dir() + "/out/" + queue;
    std::ofstream(device).close();
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
        if (command[i] == "-v")
            command[i + 1] = "file://" + device;
    }
    std::string out, err;
    if (cupsd->Run(command, &out, &err) != 0) {
        std::cerr << "The README's command failed: " << err << cupsd->LastError() << "\n";
        return 1;
    }
    const int job = cupsd->Print(queue, argv[3]);
    const std::string state = job > 0 ? cupsd->WaitJob(job, 120) : "not queued";
    const std::string clx = cupsd->ReadFile(device);
    if (state != "completed" || clx.find("BITMAP ") == std::string::npos ||
        clx.find("PRINT") == std::string::npos) {
        std::cerr << "The sample label did not print on " << queue << ": " << state << ", "
                  << clx.size() << " bytes\n"
                  << cupsd->LastError() << (job > 0 ? cupsd->JobLog(job) : "") << "\n";
        return 1;
    }
    std::cout << "The README's queue " << queue << " printed the sample label: " << clx.size()
              << " bytes of CLX\n";
    return 0;
}
