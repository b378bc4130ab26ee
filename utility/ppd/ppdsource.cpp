/*
 * Keeps staged PPD texts for each printer in one process-wide map and lets PpdSource read from
 * them. A PpdSource for a printer with staged text writes that text to a temporary file of its own
 * and computes its digest itself. Without staged text, every accessor delegates to a FetchedPpd.
 */
#include "ppdsource.h"

#include "ppddigest.h"

#include <map>

namespace {

std::map<std::string, std::string> g_staged;

} // namespace

void StagePpdText(const std::string& printer, std::string text)
{
    g_staged[printer] = std::move(text);
}

const std::string* StagedPpdText(const std::string& printer)
{
    const auto found = g_staged.find(printer);
    return found != g_staged.end() ? &found->second : nullptr;
}

void UnstagePpdText(const std::string& printer)
{
    g_staged.erase(printer);
}

PpdSource::PpdSource(CupsLibrary* lib, const char* printer)
{
    const std::string* staged = printer != nullptr ? StagedPpdText(printer) : nullptr;
    if (staged == nullptr) {
        fetched_ = std::make_unique<FetchedPpd>(lib, printer);
        return;
    }
    if (!MakeTempFile(lib, &staged_, *staged))
        return;
    digest_ = PpdDigestOfText(*staged);
    text_ = *staged;
}

const std::string& PpdSource::path() const
{
    return fetched_ ? fetched_->path() : staged_.path();
}

const std::string& PpdSource::digest() const
{
    return fetched_ ? fetched_->digest() : digest_;
}

const std::string& PpdSource::text() const
{
    return fetched_ ? fetched_->text() : text_;
}

PpdFetch PpdSource::outcome() const
{
    if (fetched_)
        return fetched_->outcome();
    // A staged source whose temporary file could not be made has an empty path, so it reports
    // kNone and converts to false.
    return staged_.path().empty() ? PpdFetch::kNone : PpdFetch::kFetched;
}
