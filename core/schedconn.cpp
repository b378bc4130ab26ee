/*
 * Talks to the CUPS scheduler through the function pointers of a CupsLibrary binding.
 * SchedulerConnection opens a connection whose connect, reads and writes share one time limit, and
 * closes it when destroyed. PrinterAttributes sends one Get-Printer-Attributes request on a given
 * connection and owns the reply until it is destroyed. ListSchedulerQueues gathers name, model and
 * state of every queue from one CUPS-Get-Printers reply.
 */
#include "schedconn.h"

#include <sys/socket.h>

#include <cstring>

namespace {

// Called when a read or write has waited the whole time limit: 0 gives up.
int GiveUp(http_t*, void*)
{
    // Returning 0 makes CUPS fail the read or write instead of waiting another period.
    return 0;
}

} // namespace

SchedulerConnection::SchedulerConnection(CupsLibrary* lib, double seconds) : lib_(lib)
{
    if (lib_ == nullptr || lib_->httpConnect2 == nullptr)
        return;
    // The connect limit is in milliseconds, e.g. 2.5 seconds give 2500.
    const int ms = static_cast<int>(seconds * 1000.0);
    // A blocking connection to the configured server and IPP port, any address family; on failure
    // http_ stays null and the destructor closes nothing.
    http_ = lib_->httpConnect2(lib_->cupsServer(), lib_->ippPort(), nullptr, AF_UNSPEC,
                               lib_->cupsEncryption(), 1, ms, nullptr);
    if (http_ != nullptr)
        lib_->httpSetTimeout(http_, seconds, GiveUp, nullptr);
}

SchedulerConnection::~SchedulerConnection()
{
    if (http_ != nullptr)
        lib_->httpClose(http_);
}

std::string PrinterUri(CupsLibrary* lib, const char* printer)
{
    if (lib == nullptr || printer == nullptr)
        return std::string();
    char uri[HTTP_MAX_URI];
    const std::string resource = std::string("/printers/") + printer;
    if (lib->httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                             lib->ippPort(), resource.c_str()) < HTTP_URI_STATUS_OK)
        return std::string();
    return uri;
}

PrinterAttributes::PrinterAttributes(CupsLibrary* lib, http_t* http, const char* printer)
    : lib_(lib)
{
    const std::string uri = PrinterUri(lib, printer);
    if (uri.empty() || http == nullptr)
        return;
    ipp_t* request = lib_->ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    if (request == nullptr)
        return;
    lib_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                       uri.c_str());
    // cupsDoRequest frees the request.
    response_ = lib_->cupsDoRequest(http, request, "/");
    // Only statuses up to successful-ok-conflicting-attributes count as success; on any error the
    // reply is freed and response_ stays null, so Text then gives empty strings.
    if (response_ != nullptr && lib_->cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        lib_->ippDelete(response_);
        response_ = nullptr;
    }
}

PrinterAttributes::~PrinterAttributes()
{
    if (response_ != nullptr)
        lib_->ippDelete(response_);
}

std::string PrinterAttributes::Text(const char* name) const
{
    std::string text;
    ipp_attribute_t* attr =
        response_ != nullptr ? lib_->ippFindAttribute(response_, name, IPP_TAG_ZERO) : nullptr;
    if (attr == nullptr)
        return text;
    // Values are joined with commas, and a value without a string form is read as an integer, e.g.
    // keywords a and b give "a,b" and a state of 3 gives "3".
    for (int i = 0; i < lib_->ippGetCount(attr); ++i) {
        if (i > 0)
            text += ",";
        const char* value = lib_->ippGetString(attr, i, nullptr);
        text +=
            value != nullptr ? std::string(value) : std::to_string(lib_->ippGetInteger(attr, i));
    }
    return text;
}

std::vector<SchedulerQueue> ListSchedulerQueues(CupsLibrary* lib, http_t* http, bool* answered)
{
    std::vector<SchedulerQueue> queues;
    *answered = false;
    ipp_t* request = http != nullptr ? lib->ippNewRequest(IPP_OP_CUPS_GET_PRINTERS) : nullptr;
    if (request == nullptr)
        return queues;
    static const char* const kWanted[] = {"printer-name", "printer-make-and-model",
                                          "printer-state"};
    // Only the three attributes the loop reads are requested.
    lib->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                       nullptr, kWanted);
    ipp_t* response = lib->cupsDoRequest(http, request, "/");
    const ipp_status_t status = lib->cupsLastError();
    *answered = status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_FOUND;
    if (response == nullptr)
        return queues;
    // One group of printer attributes per queue, the groups apart.
    SchedulerQueue queue;
    for (ipp_attribute_t* attr = lib->ippFirstAttribute(response);;) {
        // Any attribute outside a printer group, a separator included, and the end of the list
        // close the current queue: one with a name is kept and the working queue is reset, so a
        // group without printer-name is dropped.
        const bool end = attr == nullptr || lib->ippGetGroupTag(attr) != IPP_TAG_PRINTER;
        if (end && !queue.name.empty())
            queues.push_back(queue);
        if (end)
            queue = SchedulerQueue{};
        if (attr == nullptr)
            break;
        const char* name = lib->ippGetName(attr);
        const char* value = lib->ippGetString(attr, 0, nullptr);
        // printer-state is an enum with no string value, so it is read ahead of the string test
        // that would skip it.
        if (!end && name != nullptr && std::strcmp(name, "printer-state") == 0)
            queue.state = lib->ippGetInteger(attr, 0);
        if (!end && name != nullptr && value != nullptr) {
            if (std::strcmp(name, "printer-name") == 0)
                queue.name = value;
            else if (std::strcmp(name, "printer-make-and-model") == 0)
                queue.model = value;
        }
        attr = lib->ippNextAttribute(response);
    }
    // The reply is freed here; the queues hold their own copies of the strings.
    lib->ippDelete(response);
    return queues;
}
