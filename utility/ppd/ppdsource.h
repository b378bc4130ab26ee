// The PPD that a load or a rewrite of a printer reads. Normally that is the
// printer's PPD as the scheduler hands it out; while a change of several
// steps is being prepared (an import: stocks, then settings), it is the text
// the steps so far have made, so that each step builds on the last and the
// whole change can be shown, refused or installed as one.
#pragma once

#include "ppdinstall.h"

#include <memory>
#include <string>

// From now on every PpdSource of `printer` reads `text` instead of the
// scheduler's PPD. Staging again replaces the text.
void StagePpdText(const std::string& printer, std::string text);
// The staged text of `printer`; null when none is staged.
const std::string* StagedPpdText(const std::string& printer);
void UnstagePpdText(const std::string& printer);

// The printer's PPD in a temporary file (removed when the object goes): the
// staged text, or else the fetched one (FetchedPpd).
class PpdSource {
public:
    PpdSource(CupsLibrary* lib, const char* printer);
    PpdSource(const PpdSource&) = delete;
    PpdSource& operator=(const PpdSource&) = delete;

    explicit operator bool() const { return !path().empty(); }
    const std::string& path() const;
    const std::string& digest() const;
    const std::string& text() const;
    // Staged text counts as fetched.
    PpdFetch outcome() const;

private:
    std::unique_ptr<FetchedPpd> fetched_;
    TempFilePath staged_;
    std::string digest_;
    std::string text_;
};
