// clx-update-queues: every CUPS queue of this driver takes the PPD of its
// model that the installed package ships, with the queue's settings and own
// stocks carried over. The package runs it on an upgrade; an administrator
// may run it after installing PPD files by hand.
//
//   clx-update-queues [--dry-run] [SHIPPED_PPD_DIR]
//
// Exit status: 0 when every queue of the driver is current, 1 when one
// could not be updated, 2 for a usage error.
#include "cupsbinding.h"
#include "ppdinstall.h"
#include "ppdquery.h"
#include "queueppd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef CLX_PPD_DIR
#error "CLX_PPD_DIR must name the directory of the shipped PPD files"
#endif

namespace {

struct Shipped {
    std::vector<std::string> names;
    std::vector<std::string> texts;
};

// The .ppd files of a directory, sorted by name.
std::vector<std::string> PpdFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".ppd") == 0)
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

Shipped ReadShipped(const std::string& dir)
{
    Shipped shipped;
    for (const std::string& name : PpdFilesIn(dir)) {
        std::string text;
        if (ReadWholeFile(dir + "/" + name, &text)) {
            shipped.names.push_back(name);
            shipped.texts.push_back(text);
        }
    }
    return shipped;
}

bool IsDriverPpd(CupsLibrary* lib, const std::string& path)
{
    PpdHandle ppd(lib, lib->ppdOpenFile(path.c_str()));
    return ppd && CheckIsMyPrinterFromPPD(ppd.get()) == 1;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file at `path` atomically with `text`, keeping its owner,
// group and mode: the scheduler (or a job's filter) sees the old file or the
// new one, never a part.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    struct stat old {};
    if (stat(path.c_str(), &old) != 0)
        return false;
    const size_t slash = path.rfind('/');
    std::string temp = path.substr(0, slash + 1) + ".clx-update-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text) && fchmod(fd, old.st_mode & 07777) == 0;
    if (ok && fchown(fd, old.st_uid, old.st_gid) != 0)
        ok = geteuid() != 0; // an ordinary user's own files stay that user's anyway
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

void Report(const std::string& queue, const std::string& model, const QueuePpdMerge& merge)
{
    std::printf("%s: now has the PPD of %s; kept %d default%s, %d stored setting line%s, "
                "%d own stock%s and %d edited stock%s\n",
                queue.c_str(), model.c_str(), merge.defaults, merge.defaults == 1 ? "" : "s",
                merge.attributeLines, merge.attributeLines == 1 ? "" : "s", merge.ownStocks,
                merge.ownStocks == 1 ? "" : "s", merge.keptStocks,
                merge.keptStocks == 1 ? "" : "s");
    for (const std::string& line : merge.dropped)
        std::printf("%s: the new PPD does not offer %s; it keeps the new default\n", queue.c_str(),
                    line.c_str());
}

// Updates one queue's PPD; false when it should have been and was not.
bool UpdateQueue(CupsLibrary* lib, const Shipped& shipped, const std::string& file, bool dryRun)
{
    const std::string queue = file.substr(0, file.size() - 4);
    const std::string path = GetPpdDirectory() + file;
    std::string text;
    if (!IsSafePrinterName(queue.c_str()) || !ReadWholeFile(path, &text) || !IsDriverPpd(lib, path))
        return true; // not one of this driver's queues
    const int model = FindShippedPpd(text, shipped.texts);
    if (model < 0) {
        std::printf("%s: no shipped PPD of its model; left as it is\n", queue.c_str());
        return true;
    }
    const QueuePpdMerge merge = MergeQueuePpd(text, shipped.texts[static_cast<size_t>(model)]);
    if (merge.text == text)
        return true;
    if (dryRun) {
        std::printf("%s: would take the PPD of %s\n", queue.c_str(), shipped.names[model].c_str());
        return true;
    }
    if (!ReplaceFile(path, merge.text)) {
        std::fprintf(stderr, "%s: cannot replace %s: %s\n", queue.c_str(), path.c_str(),
                     std::strerror(errno));
        return false;
    }
    Report(queue, shipped.names[static_cast<size_t>(model)], merge);
    if (!TakeUpInstalledPpd(lib, queue.c_str()))
        std::printf("%s: the scheduler takes up the new PPD when it starts\n", queue.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool dryRun = false;
    std::string shippedDir = CLX_PPD_DIR;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dry-run") == 0) {
            dryRun = true;
        } else if (argv[i][0] != '-' && i == argc - 1) {
            shippedDir = argv[i];
        } else {
            std::fprintf(stderr, "usage: clx-update-queues [--dry-run] [SHIPPED_PPD_DIR]\n");
            return 2;
        }
    }
    const Shipped shipped = ReadShipped(shippedDir);
    if (shipped.texts.empty())
        return 0; // no driver PPD installed: nothing to take
    // Kept for the life of the process, as the settings programs keep it:
    // libcups holds per-process state (its globals, the connection) that
    // unloading it would strand.
    static CupsLibrary lib = {};
    if (LoadCupsLibrary(&lib) != 0) {
        std::fprintf(stderr, "clx-update-queues: the CUPS library cannot be loaded\n");
        return 1;
    }
    InitializeCupsValue(&lib);
    bool ok = true;
    for (const std::string& file : PpdFilesIn(GetPpdDirectory()))
        ok = UpdateQueue(&lib, shipped, file, dryRun) && ok;
    return ok ? 0 : 1;
}
