// A connection to the CUPS scheduler on which no request waits without end.
//
// libcups's own default connection waits for an answer as long as it takes;
// a scheduler that is stopped or a socket that accepts and never answers
// would hold the caller for good. Every request the utility makes goes
// through one of these instead.
#pragma once

#include "cupsbinding.h"

#include <string>
#include <vector>

// How long one request may wait for the scheduler, in seconds.
constexpr double kSchedulerRequestSeconds = 10.0;
// The same for a connection that downloads files: libcups's download waits
// twice for a silent scheduler (for the answer, then once more), so each
// wait gets half.
constexpr double kSchedulerDownloadSeconds = kSchedulerRequestSeconds / 2;

class SchedulerConnection {
public:
    // Connects to the server libcups would use (CUPS_SERVER, client.conf,
    // the local socket); a failed connection is empty.
    explicit SchedulerConnection(CupsLibrary* lib, double seconds = kSchedulerRequestSeconds);
    ~SchedulerConnection();
    SchedulerConnection(const SchedulerConnection&) = delete;
    SchedulerConnection& operator=(const SchedulerConnection&) = delete;

    http_t* get() const { return http_; }
    explicit operator bool() const { return http_ != nullptr; }

private:
    CupsLibrary* lib_;
    http_t* http_ = nullptr;
};

// The scheduler's URI of a local queue ("ipp://localhost/printers/NAME",
// the name encoded); empty when it cannot be made.
std::string PrinterUri(CupsLibrary* lib, const char* printer);

// The scheduler's attributes of one printer (Get-Printer-Attributes on
// `http`), owned by the holder; empty when the scheduler did not answer or
// does not know the printer (cupsLastError of this thread tells which).
// libcups's own cupsGetNamedDest is not used: it goes on to other requests
// and waits far longer than the connection's time limit.
class PrinterAttributes {
public:
    PrinterAttributes(CupsLibrary* lib, http_t* http, const char* printer);
    ~PrinterAttributes();
    PrinterAttributes(const PrinterAttributes&) = delete;
    PrinterAttributes& operator=(const PrinterAttributes&) = delete;

    explicit operator bool() const { return response_ != nullptr; }
    // The values of attribute `name` (integers in decimal), joined by ",";
    // empty when the printer has none.
    std::string Text(const char* name) const;

private:
    CupsLibrary* lib_;
    ipp_t* response_ = nullptr;
};

// One queue as the scheduler lists it.
struct SchedulerQueue {
    std::string name;
    std::string model; // printer-make-and-model, empty when it has none
    int state = 0;     // printer-state: 3 idle, 4 processing, 5 stopped; 0 unknown
};

// Every queue of the scheduler with its model and state, from one CUPS-Get-Printers
// request that asks for nothing else. *answered tells whether the
// scheduler answered (an empty list included).
std::vector<SchedulerQueue> ListSchedulerQueues(CupsLibrary* lib, http_t* http, bool* answered);
