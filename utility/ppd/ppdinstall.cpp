#include "ppdinstall.h"

#include "ppddigest.h"
#include "schedconn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

extern char** environ;

const char* const kCopyHelperName = "skerryut";

namespace {

constexpr const char kSystemPpdDir[] = "/etc/cups/ppd/";
constexpr const char kReplyKey[] = "-filesizecount=";
constexpr const char kErrorKey[] = "ERROR: ";

// The helper's own account of its last refusal, for the user.
std::string g_lastHelperError;
bool g_lastHelperStale = false;

// The helper's error number for a PPD that changed since it was read.
constexpr int kStaleErrorNumber = ESTALE;

// Printer name to the digest of what this process last read of its PPD.
std::map<std::string, std::string> g_ppdReads;
// Whether the scheduler took up the last installed PPD.
bool g_lastTakenUp = true;

} // namespace

bool IsSafePrinterName(const char* printer)
{
    return printer != nullptr && printer[0] != '\0' && printer[0] != '.' &&
           std::strchr(printer, '/') == nullptr;
}

std::string GetPpdDirectory()
{
    // libcups ignores the variable in a set-ID process; so do we.
    const char* root = secure_getenv("CUPS_SERVERROOT");
    if (root != nullptr && root[0] != '\0') {
        std::string dir(root);
        if (dir.back() != '/')
            dir += '/';
        return dir + "ppd/";
    }
    return kSystemPpdDir;
}

std::string GetInstalledPpdPath(const char* printer)
{
    if (!IsSafePrinterName(printer))
        return std::string();
    return GetPpdDirectory() + printer + ".ppd";
}

std::string GetProgramDirectory(const char* programPath)
{
    if (programPath == nullptr)
        return std::string();
    const char* slash = std::strrchr(programPath, '/');
    if (slash == nullptr)
        return std::string();
    return std::string(programPath, static_cast<size_t>(slash - programPath) + 1);
}

namespace {

// The directory of the running program, from the kernel's own link to it.
std::string RunningProgramDirectory()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    return GetProgramDirectory(path);
}

bool HoldsHelper(const std::string& dir)
{
    struct stat st {};
    return !dir.empty() && stat((dir + kCopyHelperName).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access((dir + kCopyHelperName).c_str(), X_OK) == 0;
}

} // namespace

std::string CopyHelperDirectory(const char* programPath)
{
    std::string configured = CLX_HELPER_INSTALL_DIR;
    if (!configured.empty() && configured.back() != '/')
        configured += '/';
    for (const std::string& dir :
         {GetProgramDirectory(programPath), RunningProgramDirectory(), configured}) {
        if (HoldsHelper(dir))
            return dir;
    }
    return std::string();
}

long long GetFileSize(const std::string& path)
{
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

CupsFileHandle& CupsFileHandle::operator=(CupsFileHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        lib_ = other.lib_;
        fp_ = other.fp_;
        failed_ = other.failed_;
        other.fp_ = nullptr;
    }
    return *this;
}

bool CupsFileHandle::Write(const char* data, size_t size)
{
    if (fp_ == nullptr)
        return false;
    while (size > 0 && !failed_) {
        const ssize_t n = lib_->cupsFileWrite(fp_, data, size);
        if (n <= 0) {
            failed_ = true;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return !failed_;
}

bool CupsFileHandle::Close()
{
    if (fp_ == nullptr)
        return !failed_;
    if (lib_->cupsFileClose(fp_) != 0)
        failed_ = true;
    fp_ = nullptr;
    return !failed_;
}

bool PpdLineReader::Next()
{
    if (fp_ == nullptr)
        return false;
    size_ = lib_->cupsFileGetLine(fp_, buffer_, sizeof buffer_);
    if (size_ == 0)
        return false;
    if (size_ >= sizeof buffer_)
        size_ = sizeof buffer_ - 1;
    return true;
}

namespace {

bool EndsLine(const std::string& line)
{
    return !line.empty() && (line.back() == '\n' || line.back() == '\r');
}

// The whole lines of a file, each with its line end when it has one.
std::vector<std::string> ReadLines(CupsLibrary* lib, const std::string& path)
{
    std::vector<std::string> lines;
    CupsFileHandle in(lib, lib->cupsFileOpen(path.c_str(), "r"));
    PpdLineReader reader(lib, in.get());
    bool lineEnded = true;
    while (reader.Next()) {
        if (lineEnded)
            lines.emplace_back();
        lines.back().append(reader.data(), reader.size());
        lineEnded = EndsLine(lines.back());
    }
    return lines;
}

} // namespace

PpdRewrite RewritePpdLines(CupsLibrary* lib, const std::string& inPath, const std::string& outPath,
                           const LineRule& rule)
{
    const std::vector<std::string> lines = ReadLines(lib, inPath);
    if (lines.empty())
        return PpdRewrite::kSkipped;
    CupsFileHandle out(lib, lib->cupsFileOpen(outPath.c_str(), "w"));
    if (!out)
        return PpdRewrite::kSkipped;

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string* next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
        const LineDecision decision = rule(lines[i], next);
        switch (decision.action) {
        case LineDecision::Action::Keep:
            out.Write(lines[i]);
            if (!EndsLine(lines[i]))
                out.Write("\n", 1);
            break;
        case LineDecision::Action::Replace:
            out.Write(decision.replacement);
            break;
        case LineDecision::Action::Drop:
            break;
        }
        out.Write(decision.after);
    }
    return out.Close() ? PpdRewrite::kWritten : PpdRewrite::kDamaged;
}

TempFilePath::~TempFilePath()
{
    reset(std::string());
}

void TempFilePath::reset(std::string path)
{
    if (!path_.empty())
        unlink(path_.c_str());
    path_ = std::move(path);
}

bool MakeTempFile(CupsLibrary* lib, TempFilePath* tmp, const std::string& text)
{
    char name[PPD_TEMP_NAME_BUFFER] = {};
    CupsFileHandle out(lib, lib->cupsTempFile2(name, sizeof name));
    if (!out)
        return false;
    tmp->reset(name);
    if (out.Write(text) && out.Close())
        return true;
    tmp->reset(std::string());
    return false;
}

bool MakeTempCopyOfInstalledPpd(CupsLibrary* lib, const char* printer, TempFilePath* tmp)
{
    char name[PPD_TEMP_NAME_BUFFER] = {};
    CupsFileHandle out(lib, lib->cupsTempFile2(name, sizeof name));
    if (!out)
        return false;
    tmp->reset(name);

    const std::string installed = GetInstalledPpdPath(printer);
    if (!installed.empty()) {
        CupsFileHandle in(lib, lib->cupsFileOpen(installed.c_str(), "r"));
        PpdLineReader reader(lib, in.get());
        bool ok = true;
        while (ok && reader.Next())
            ok = out.Write(reader.data(), reader.size());
        if (!ok) {
            // A partial copy must not pass for the printer's PPD.
            out.Close();
            CupsFileHandle(lib, lib->cupsFileOpen(name, "w")).Close();
            return true;
        }
    }
    if (!out.Close()) {
        CupsFileHandle(lib, lib->cupsFileOpen(name, "w")).Close();
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

namespace {

// The scheduler's resource of a queue's PPD, the name percent-encoded.
std::string PpdResource(const char* printer)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string resource = "/printers/";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(printer); *p; ++p) {
        if (std::isalnum(*p) || std::strchr("-._~", *p) != nullptr) {
            resource += static_cast<char>(*p);
        } else {
            resource += '%';
            resource += kHex[*p >> 4];
            resource += kHex[*p & 15];
        }
    }
    return resource + ".ppd";
}

// Downloads the PPD into the file at `path` on `http`, whose time limit
// holds for every wait. libcups's cupsGetPPD2 is not used: for a caller
// other than root it opens a connection of its own without that limit.
PpdFetch Download(CupsLibrary* lib, http_t* http, const char* printer, const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return PpdFetch::kNone;
    const http_status_t status = lib->cupsGetFd(http, PpdResource(printer).c_str(), fd);
    const bool written = close(fd) == 0;
    if (status == HTTP_STATUS_OK)
        return written ? PpdFetch::kFetched : PpdFetch::kNone;
    // No answer within the limit (or none at all) is the scheduler's silence;
    // any answer but the file means it has no PPD for that name.
    return status == HTTP_STATUS_ERROR || status == HTTP_STATUS_NONE ? PpdFetch::kSilent
                                                                     : PpdFetch::kNone;
}

} // namespace

FetchedPpd::FetchedPpd(CupsLibrary* lib, const char* printer, http_t* http)
{
    if (lib == nullptr || printer == nullptr || printer[0] == '\0')
        return;
    std::unique_ptr<SchedulerConnection> own;
    if (http == nullptr) {
        own = std::make_unique<SchedulerConnection>(lib, kSchedulerDownloadSeconds);
        http = own->get();
    }
    // Never the default connection: that one waits for an answer for good.
    if (http == nullptr) {
        outcome_ = PpdFetch::kSilent;
        return;
    }
    if (!MakeTempFile(lib, &file_))
        return;
    std::string text;
    outcome_ = Download(lib, http, printer, file_.path());
    if (outcome_ == PpdFetch::kFetched && (!ReadWholeFile(file_.path(), &text) || text.empty()))
        outcome_ = PpdFetch::kNone;
    if (outcome_ != PpdFetch::kFetched) {
        file_.reset(std::string());
        return;
    }
    digest_ = PpdDigestOfText(text);
    text_ = std::move(text);
}

namespace {

// Owns a descriptor.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ready = false;
    SpawnActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnActions()
    {
        if (ready)
            posix_spawn_file_actions_destroy(&actions);
    }
};

int ParseReply(const std::string& reply)
{
    const size_t at = reply.rfind(kReplyKey);
    if (at == std::string::npos)
        return -1;
    const char* number = reply.c_str() + at + (sizeof kReplyKey - 1);
    if (!(*number >= '0' && *number <= '9') && *number != '-')
        return -1;
    return std::atoi(number);
}

// The last line of the reply that starts with "ERROR: ", without its line
// feed; "" when there is none.
std::string ErrorLineOf(const std::string& reply)
{
    std::string line;
    for (size_t start = 0; start < reply.size();) {
        size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            end = reply.size();
        if (reply.compare(start, sizeof kErrorKey - 1, kErrorKey) == 0)
            line = reply.substr(start, end - start);
        start = end + 1;
    }
    return line;
}

} // namespace

const std::string& LastCopyHelperError()
{
    return g_lastHelperError;
}

void ClearCopyHelperError()
{
    g_lastHelperError.clear();
    g_lastHelperStale = false;
    g_lastTakenUp = true;
}

bool LastCopyHelperRefusedStale()
{
    return g_lastHelperStale;
}

std::string PpdDigestOfFile(const std::string& path)
{
    std::string text;
    return ReadWholeFile(path, &text) ? PpdDigestOfText(text) : std::string();
}

void RememberPpdRead(const char* printer, const std::string& digest)
{
    if (printer == nullptr)
        return;
    if (digest.empty())
        g_ppdReads.erase(printer);
    else
        g_ppdReads[printer] = digest;
}

std::string RememberedPpdRead(const char* printer)
{
    if (printer == nullptr)
        return std::string();
    const auto found = g_ppdReads.find(printer);
    return found != g_ppdReads.end() ? found->second : std::string();
}

int RunCopyHelper(const std::string& dir, const std::string& source, const std::string& destination,
                  const std::string& expected)
{
    ClearCopyHelperError();
    if (source.empty() || destination.empty())
        return -1;
    if (dir.empty()) {
        g_lastHelperError = std::string("the copy helper ") + kCopyHelperName +
                            " was not found beside the program nor in " CLX_HELPER_INSTALL_DIR;
        return -1;
    }

    std::string helper;
    try {
        helper = dir + kCopyHelperName;
    } catch (const std::bad_alloc&) {
        return -1;
    }

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    Fd readEnd;
    readEnd.fd = pipeFds[0];
    Fd writeEnd;
    writeEnd.fd = pipeFds[1];

    SpawnActions actions;
    if (!actions.ready || posix_spawn_file_actions_adddup2(&actions.actions, writeEnd.fd, 1) != 0) {
        return -1;
    }

    // Each argument is passed as it is, whatever characters it holds.
    const std::string expect = kExpectArgument + expected;
    std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(source.c_str()),
                               const_cast<char*>(destination.c_str())};
    if (!expected.empty())
        argv.push_back(const_cast<char*>(expect.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, helper.c_str(), &actions.actions, nullptr, argv.data(), environ);
    close(writeEnd.fd);
    writeEnd.fd = -1;
    if (rc != 0)
        return -1;

    std::string reply;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The reply is a few short lines; a runaway helper is not followed
        // further than the tail the count sits in.
        reply.append(buffer, static_cast<size_t>(n));
        if (reply.size() > 65536)
            reply.erase(0, reply.size() - 4096);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    try {
        g_lastHelperError = ErrorLineOf(reply);
        g_lastHelperStale =
            g_lastHelperError.compare(0, std::strlen(kErrorKey), kErrorKey) == 0 &&
            std::atoi(g_lastHelperError.c_str() + std::strlen(kErrorKey)) == kStaleErrorNumber;
    } catch (const std::bad_alloc&) {
        g_lastHelperError.clear();
    }
    return ParseReply(reply);
}

namespace {

// The PpdDigest of the printer's PPD as it is now: read where it lies when
// this process may (root, or a server root of the caller's own), else asked
// of the scheduler; "" when neither can be had.
std::string CurrentPpdDigest(CupsLibrary* lib, const char* printer)
{
    const std::string installed = GetInstalledPpdPath(printer);
    if (!installed.empty() && access(installed.c_str(), R_OK) == 0) {
        const std::string digest = PpdDigestOfFile(installed);
        if (!digest.empty())
            return digest;
    }
    const FetchedPpd fetched(lib, printer);
    return fetched.digest();
}

} // namespace

int InstallPpd(CupsLibrary* lib, const char* printer, const std::string& dir,
               const std::string& source, const std::string& expected)
{
    const int count = RunCopyHelper(dir, source, GetInstalledPpdPath(printer), expected);
    if (count <= 0)
        return count;
    // The helper's word alone is not enough: a stray program of that name
    // may report a count and install nothing.
    const std::string now = CurrentPpdDigest(lib, printer);
    const std::string ours = PpdDigestOfFile(source);
    // A third content is a later install that went over ours: only one made
    // from what ours installed gets past the helper's check.
    const bool landed = !now.empty() && (now == ours || (!expected.empty() && now != expected));
    if (!landed) {
        g_lastHelperError = now.empty() ? "the printer's PPD could not be read back to check "
                                          "the install"
                                        : "the copy helper reported an install, but the "
                                          "printer's PPD did not change";
        return 0;
    }
    TakeUpInstalledPpd(lib, printer);
    return count;
}

bool TakeUpInstalledPpd(CupsLibrary* lib, const char* printer)
{
    g_lastTakenUp = false;
    if (lib == nullptr || !IsSafePrinterName(printer))
        return false;
    SchedulerConnection http(lib);
    if (!http)
        return false;
    const std::string uri = PrinterUri(lib, printer);
    ipp_t* request = uri.empty() ? nullptr : lib->ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    if (request == nullptr)
        return false;
    lib->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    // cupsDoRequest frees the request.
    ipp_t* response = lib->cupsDoRequest(http.get(), request, "/admin/");
    g_lastTakenUp = response != nullptr && lib->cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    if (response != nullptr)
        lib->ippDelete(response);
    return g_lastTakenUp;
}

bool LastInstallTakenUp()
{
    return g_lastTakenUp;
}
