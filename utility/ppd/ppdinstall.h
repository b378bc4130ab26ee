// What the stock rewrite and the settings write-back share: where a
// printer's installed PPD lives, which printer names may be turned into a
// path at all, owned CUPS files and temporary files, the line rewriter, and
// the start of the copy helper that installs a rewritten PPD.
#pragma once

#include "cupsbinding.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The line buffer of every PPD copy and rewrite; a longer line is read in
// pieces of at most PPD_LINE_BUFFER - 1 bytes.
constexpr size_t PPD_LINE_BUFFER = 8192;

// The name buffer handed to cupsTempFile2.
constexpr size_t PPD_TEMP_NAME_BUFFER = 1024;

// File name of the copy helper, started from the utility's own directory.
extern const char* const kCopyHelperName;

// A printer name may only name a file directly inside the PPD directory:
// null, empty, a name holding "/" and one that begins with "." are refused.
bool IsSafePrinterName(const char* printer);

// The directory of the installed PPD files, ending in "/": the "ppd"
// directory under CUPS_SERVERROOT when that is set (as libcups has it, and
// not for a set-ID process), "/etc/cups/ppd/" otherwise.
std::string GetPpdDirectory();

// The installed PPD of `printer`; empty for a name IsSafePrinterName refuses.
std::string GetInstalledPpdPath(const char* printer);

// The directory part of a program path, up to and including its last "/";
// empty when there is none.
std::string GetProgramDirectory(const char* programPath);

// The directory the copy helper is started from, ending in "/": the first
// of these that holds it: the directory of the path the program was started
// under, the directory of the running program itself (for a program started
// by its bare name along PATH), and the install directory the build was
// configured with. Never a directory of PATH: a stray helper there would be
// started with the caller's rights. Empty when none holds the helper.
std::string CopyHelperDirectory(const char* programPath);

// Size of a file in bytes, -1 when it cannot be told.
long long GetFileSize(const std::string& path);

// A cups_file_t opened through the binding, closed when the owner goes.
class CupsFileHandle {
public:
    CupsFileHandle() = default;
    CupsFileHandle(CupsLibrary* lib, cups_file_t* fp) : lib_(lib), fp_(fp) {}
    CupsFileHandle(const CupsFileHandle&) = delete;
    CupsFileHandle& operator=(const CupsFileHandle&) = delete;
    CupsFileHandle(CupsFileHandle&& other) noexcept
        : lib_(other.lib_), fp_(other.fp_), failed_(other.failed_)
    {
        other.fp_ = nullptr;
    }
    CupsFileHandle& operator=(CupsFileHandle&& other) noexcept;
    ~CupsFileHandle() { Close(); }

    cups_file_t* get() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }

    // Writes all of `size` bytes; false on a write error (remembered).
    bool Write(const char* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }

    // Closes the file; false when closing (the final flush) or an earlier
    // write failed.
    bool Close();

private:
    CupsLibrary* lib_ = nullptr;
    cups_file_t* fp_ = nullptr;
    bool failed_ = false;
};

// Reads a file line by line through an 8192-byte buffer; an over-long line
// arrives in several pieces.
class PpdLineReader {
public:
    explicit PpdLineReader(CupsLibrary* lib, cups_file_t* fp) : lib_(lib), fp_(fp) {}

    // The next piece, or false at the end of the input.
    bool Next();

    const char* data() const { return buffer_; }
    size_t size() const { return size_; }

private:
    CupsLibrary* lib_;
    cups_file_t* fp_;
    char buffer_[PPD_LINE_BUFFER] = {};
    size_t size_ = 0;
};

// ---- The PPD line rewriter ------------------------------------------------
//
// Stock edits and the settings write-back both copy a PPD line by line and
// decide for each input line whether it is kept, dropped or replaced, and
// what is inserted after it.

struct LineDecision {
    enum class Action { Keep, Drop, Replace };
    Action action = Action::Keep;
    std::string replacement; // Replace: the text written instead of the line
    std::string after;       // written after the line, whatever the action
};

// Decides on one whole input line (with its line end, if it has one);
// `next` is the line after it, null for the last line.
using LineRule = std::function<LineDecision(const std::string& line, const std::string* next)>;

// How a rewrite ended, and so what may be installed.
enum class PpdRewrite {
    kWritten, // the output holds the rewritten PPD
    kSkipped, // the output was not touched
    kDamaged, // the output was begun and then failed: it must not be installed
    kRefused, // the operation is not carried out
};

// Writes `outPath` from the PPD at `inPath` by `rule`. A kept input line
// that lacks its line end gets one, so whatever follows it starts a line of
// its own. kSkipped when the input is empty or the output cannot be opened.
PpdRewrite RewritePpdLines(CupsLibrary* lib, const std::string& inPath, const std::string& outPath,
                           const LineRule& rule);

// A temporary file that is removed when its owner goes, whatever happened.
class TempFilePath {
public:
    TempFilePath() = default;
    explicit TempFilePath(std::string path) : path_(std::move(path)) {}
    TempFilePath(const TempFilePath&) = delete;
    TempFilePath& operator=(const TempFilePath&) = delete;
    ~TempFilePath();

    const std::string& path() const { return path_; }
    void reset(std::string path);

private:
    std::string path_;
};

// Makes a temporary file with cupsTempFile2 that holds `text`; *tmp receives
// its path (and removes it later). False, with nothing left behind, when the
// file cannot be made or written.
bool MakeTempFile(CupsLibrary* lib, TempFilePath* tmp, const std::string& text = std::string());

// Makes a temporary file with cupsTempFile2 and copies the printer's
// installed PPD into it (the copy the helper installs when a rewrite cannot
// be made). The file stays empty when the installed PPD cannot be read.
// `tmp` receives the path (and removes it later); returns false when no
// temporary file could be made.
bool MakeTempCopyOfInstalledPpd(CupsLibrary* lib, const char* printer, TempFilePath* tmp);

// The whole contents of the file at `path`, read through one descriptor,
// appended to *text; false when it cannot be read to its end.
bool ReadWholeFile(const std::string& path, std::string* text);

// The lines of `text`, each with its line end (a last line without one as
// it is).
std::vector<std::string> SplitTextLines(const std::string& text);

// How a PPD download ended.
enum class PpdFetch {
    kFetched, // the file is here
    kNone,    // the scheduler answered without it: no such queue, or no PPD
    kSilent,  // the scheduler could not be reached or did not answer in time
};

// Downloads the printer's PPD from the CUPS server into a temporary file
// that is removed when the object goes; digest() is the PpdDigest of
// exactly what path() holds. Without a connection of the caller's, it makes
// one of its own; either way every wait of the download, for root and for
// any other user, has the connection's time limit.
class FetchedPpd {
public:
    FetchedPpd(CupsLibrary* lib, const char* printer, http_t* http = nullptr);
    FetchedPpd(const FetchedPpd&) = delete;
    FetchedPpd& operator=(const FetchedPpd&) = delete;

    explicit operator bool() const { return !file_.path().empty(); }
    const std::string& path() const { return file_.path(); }
    const std::string& digest() const { return digest_; }
    // The bytes path() holds.
    const std::string& text() const { return text_; }
    PpdFetch outcome() const { return outcome_; }

private:
    TempFilePath file_;
    PpdFetch outcome_ = PpdFetch::kNone;
    std::string digest_;
    std::string text_;
};

// An opened PPD, closed through the binding when the owner goes.
class PpdHandle {
public:
    PpdHandle(CupsLibrary* lib, ppd_file_t* ppd) : lib_(lib), ppd_(ppd) {}
    PpdHandle(const PpdHandle&) = delete;
    PpdHandle& operator=(const PpdHandle&) = delete;
    ~PpdHandle()
    {
        if (ppd_ != nullptr)
            lib_->ppdClose(ppd_);
    }
    ppd_file_t* get() const { return ppd_; }
    explicit operator bool() const { return ppd_ != nullptr; }

private:
    CupsLibrary* lib_;
    ppd_file_t* ppd_;
};

// Starts the copy helper (`dir` followed by its file name; nothing is
// started when `dir` is empty) with `source` and `destination`
// as its two arguments, no shell in between, reads its standard output to
// the end and waits for it. With `expected` (a PpdDigest text of what the
// caller's change was based on) the helper gets it as a third argument and
// installs only over a PPD that still holds exactly that. Returns the byte
// count of its "-filesizecount=" reply (the last one, should the text appear
// more than once), or -1 when the helper could not be started or gave no count.
int RunCopyHelper(const std::string& dir, const std::string& source, const std::string& destination,
                  const std::string& expected = std::string());

// The whole install of a rewritten PPD: RunCopyHelper with the helper in
// `dir`, then a check that the printer's PPD now holds `source` (read where
// it lies when this process may, asked of the scheduler otherwise), then the
// scheduler's take-up. A count the helper reported for a PPD that did not
// change, or that cannot be checked, is no install: 0, with
// LastCopyHelperError saying why. Returns the count otherwise.
int InstallPpd(CupsLibrary* lib, const char* printer, const std::string& dir,
               const std::string& source, const std::string& expected);

// Whether the last RunCopyHelper was refused because the PPD had changed
// since it was read.
bool LastCopyHelperRefusedStale();

// The PpdDigest text of a file's contents; "" when it cannot be read.
std::string PpdDigestOfFile(const std::string& path);

// What this process last read of a printer's PPD, so that a later save
// installs only over those contents. Loading a printer records it; a save
// that installs records what it installed. "" when nothing is recorded.
void RememberPpdRead(const char* printer, const std::string& digest);
std::string RememberedPpdRead(const char* printer);

// The "ERROR: " line of the copy helper's reply in the last RunCopyHelper
// call ("ERROR: 13 - Permission denied"), "" when it gave none.
const std::string& LastCopyHelperError();
// Forgets it, for a save or stock change that fails before the helper runs.
void ClearCopyHelperError();

// Has the scheduler take up the printer's newly installed PPD: it keeps its
// own view of a printer (the default media, the sizes it offers to clients)
// until the printer is modified, and the copy helper replaces the file
// behind its back. A CUPS-Add-Modify-Printer request that changes nothing
// is enough. True when the scheduler accepted it; the answer is kept for
// LastInstallTakenUp.
bool TakeUpInstalledPpd(CupsLibrary* lib, const char* printer);
// Whether the scheduler took up the PPD of the last successful install;
// true when no install was tried since the last ClearCopyHelperError.
bool LastInstallTakenUp();
