// A connection to the CUPS scheduler on which no request waits without end.
//
// libcups's own default connection waits for an answer as long as it takes;
// a scheduler that is stopped or a socket that accepts and never answers
// would hold the caller for good. Every request the utility makes goes
// through one of these instead.
#pragma once

#include "cupsbinding.h"

// How long one request may wait for the scheduler, in seconds.
constexpr double kSchedulerRequestSeconds = 10.0;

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
