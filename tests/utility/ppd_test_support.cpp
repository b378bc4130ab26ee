/*
 * Builds PPD variants from the shipped files by plain text edits, asks a private scheduler about
 * its queues through its command-line tools, and owns the single scheduler that all tests in the
 * process share. Scheduler::Get starts it on first use. Its constructor exports the scheduler's
 * environment and a private home before it loads the CUPS binding, so every later libcups call
 * reaches this scheduler. AddQueue writes the PPD text into the scratch directory before handing
 * it to the scheduler, and InstalledPath names the copy the scheduler keeps under its server root.
 * ScopedTmpDir swaps TMPDIR for one scope and then puts back the old value, or its absence.
 */
#include "ppd_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>

#ifndef CLX_FILTER_PATH
#error "CLX_FILTER_PATH must name the built filter"
#endif

namespace ppd_test {

std::string ShippedPpd(const char* name)
{
    return ReadFileBytes(std::string(CLX_PPD_SOURCE_DIR) + "/" + name);
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The first search both checks that `from` occurs and starts the loop. A missing `from` fails
    // the test, and the text comes back unchanged. Searching again from at + to.size() skips the
    // text just put in, so a `to` that contains `from` is not replaced again.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the PPD: " << from;
    while (at != std::string::npos) {
        text.replace(at, from.size(), to);
        at = text.find(from, at + to.size());
    }
    return text;
}

std::string InsertAfter(std::string text, const std::string& after, const std::string& lines)
{
    // Prefixing a newline makes only a match at the start of a line count, not one in the middle
    // of a line.
    size_t at = text.find("\n" + after);
    EXPECT_NE(at, std::string::npos) << "no line starts with: " << after;
    if (at == std::string::npos)
        return text;
    // `end` is the newline that closes the matched line; when that line is the last and has no
    // newline, the lines are appended at the end of the text.
    const size_t end = text.find('\n', at + 1);
    text.insert(end == std::string::npos ? text.size() : end + 1, lines);
    return text;
}

std::string WithBoxStock(std::string ppd, const std::string& inches, const std::string& mm,
                         const std::string& points, int id, const std::string& regionRight)
{
    // For example, inches "3.00 in x 2.00 in" gives the caption "user1/Box (3.00 in x 2.00 in): ",
    // shared by the four main groups.
    const std::string caption = "user1/Box (" + inches + "): ";
    const std::string code = "\"<</PageSize[" + points +
                             "]/ImagingBBox null>>setpagedevice % ID=" + std::to_string(id) +
                             " ll=0.00000 ";
    // The PageSize line always ends in "lr=", while PageRegion takes regionRight, so the default
    // gives "... ll=0.00000 linerright=0.00000". Each line goes right after the group's 60x40mm
    // entry.
    ppd = InsertAfter(ppd, "*PageSize 60x40mm/", "*PageSize " + caption + code + "lr=0.00000\"\n");
    ppd = InsertAfter(ppd, "*PageRegion 60x40mm/",
                      "*PageRegion " + caption + code + regionRight + "=0.00000\"\n");
    ppd = InsertAfter(ppd, "*ImageableArea 60x40mm/",
                      "*ImageableArea " + caption + "\"0 0 " + points + "\"\n");
    ppd = InsertAfter(ppd, "*PaperDimension 60x40mm/",
                      "*PaperDimension " + caption + "\"" + points + "\"\n");
    // The translated PageSize lines give the caption in millimetres and carry an empty code.
    for (const std::string language : {"zh_CN", "zh_TW"})
        ppd = InsertAfter(ppd, "*" + language + ".PageSize 60x40mm/",
                          "*" + language + ".PageSize user1/Box (" + mm + "): \"\"\n");
    return ppd;
}

void ExpectCupsTestPpdPasses(const std::string& queue)
{
    std::string out, err;
    // cupstestppd's "-W filters" turns missing filters into warnings, so only other failures give
    // a nonzero code; the tool's output goes into the failure message.
    const int rc = Scheduler::Get().cupsd().Run(
        {"cupstestppd", "-W", "filters", Scheduler::Get().InstalledPath(queue)}, &out, &err);
    EXPECT_EQ(rc, 0) << out << err;
}

SchedulerMedia AskSchedulerForMedia(const std::string& queue)
{
    clx_test::PrivateCupsd& cupsd = Scheduler::Get().cupsd();
    const std::string testFile = Scheduler::Get().scratch() + "/media.test";
    WriteFileBytes(testFile, "{\n"
                             "  NAME \"media\"\n"
                             "  OPERATION Get-Printer-Attributes\n"
                             "  GROUP operation-attributes-tag\n"
                             "  ATTR charset attributes-charset utf-8\n"
                             "  ATTR naturalLanguage attributes-natural-language en\n"
                             "  ATTR uri printer-uri $uri\n"
                             "  ATTR keyword requested-attributes media-default,media-supported\n"
                             "  DISPLAY media-default\n"
                             "  DISPLAY media-supported\n"
                             "}\n");
    std::string socket;
    // The socket path goes into the host part of the URI with every '/' written as %2F, so
    // "/tmp/c.sock" becomes "%2Ftmp%2Fc.sock" and ipptool connects through the local socket.
    for (char c : cupsd.socket())
        socket += c == '/' ? std::string("%2F") : std::string(1, c);
    std::string out, err;
    cupsd.Run({"ipptool", "-t", "ipp://" + socket + "/printers/" + queue, testFile}, &out, &err);
    // Lines of the form "        media-default (keyword) = na_index-4x6_4x6in".
    SchedulerMedia media;
    for (const std::string& line : SplitTextLines(out)) {
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            continue;
        // The value is everything after " = ", with trailing CR and LF removed.
        std::string value = line.substr(equals + 3);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        if (line.find("media-default (") != std::string::npos) {
            media.mediaDefault = value;
        } else if (line.find("media-supported (") != std::string::npos) {
            // Splits on commas. Looping while start <= size makes an empty value give one empty
            // entry. For "a,b": comma is 1 and "a" is kept; start becomes 2, comma becomes size 3
            // and "b" is kept; start becomes 4 and the loop ends.
            for (size_t start = 0; start <= value.size();) {
                const size_t comma = std::min(value.find(',', start), value.size());
                media.supported.push_back(value.substr(start, comma - start));
                start = comma + 1;
            }
        }
    }
    return media;
}

ScopedTmpDir::ScopedTmpDir(const std::string& path) : path_(path)
{
    std::filesystem::create_directories(path_);
    // had_ keeps whether TMPDIR was set at all, so the destructor can unset it again rather than
    // leave an empty value behind.
    if (const char* old = std::getenv("TMPDIR")) {
        saved_ = old;
        had_ = true;
    }
    setenv("TMPDIR", path_.c_str(), 1);
}

ScopedTmpDir::~ScopedTmpDir()
{
    if (had_)
        setenv("TMPDIR", saved_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

bool ScopedTmpDir::empty() const
{
    return std::filesystem::is_empty(path_);
}

Scheduler& Scheduler::Get()
{
    // A function-local static, so it is built on the first call only and destroyed at process
    // exit.
    static Scheduler scheduler;
    return scheduler;
}

Scheduler::Scheduler()
{
    // On failure cupsd_ stays null and error_ holds the reason, so ok() is false and
    // REQUIRE_SCHEDULER reports that reason in each test.
    cupsd_ = clx_test::PrivateCupsd::Start({CLX_FILTER_PATH}, &error_);
    if (!cupsd_)
        return;
    // Before the first libcups call: libcups keeps the server it first saw,
    // and the home directory whose lpoptions it reads. The home is the one
    // the scheduler's tools run with, so lpoptions written through them count
    // here, and the machine user's own do not.
    cupsd_->ExportEnv();
    const std::string home = cupsd_->dir() + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // loaded_ is set only once the binding has loaded, and ok() needs it as well as a running
    // scheduler.
    if (LoadCupsLibrary(&lib_) != 0) {
        error_ = "the CUPS library could not be loaded";
        return;
    }
    loaded_ = true;
    scratch_ = cupsd_->dir() + "/ppdtest";
    std::filesystem::create_directories(scratch_);
}

Scheduler::~Scheduler()
{
    // The binding stays loaded: static objects elsewhere may still hold it.
    cupsd_.reset();
}

bool Scheduler::AddQueue(const std::string& name, const std::string& ppdText, std::string* device)
{
    const std::string path = scratch_ + "/" + name + ".ppd";
    if (!WriteFileBytes(path, ppdText))
        return false;
    std::string unused;
    // When the caller passes no device, `unused` still gives the harness somewhere to write the
    // device path.
    return cupsd_->AddQueue(name, path, device != nullptr ? device : &unused);
}

std::string Scheduler::InstalledPath(const std::string& name) const
{
    return cupsd_->serverRoot() + "/ppd/" + name + ".ppd";
}

} // namespace ppd_test
