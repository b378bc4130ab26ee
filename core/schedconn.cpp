#include "schedconn.h"

#include <sys/socket.h>

namespace {

// Called when a read or write has waited the whole time limit: 0 gives up.
int GiveUp(http_t*, void*)
{
    return 0;
}

} // namespace

SchedulerConnection::SchedulerConnection(CupsLibrary* lib, double seconds) : lib_(lib)
{
    if (lib_ == nullptr || lib_->httpConnect2 == nullptr)
        return;
    const int ms = static_cast<int>(seconds * 1000.0);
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
