#include "devicelink.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <atomic>
#include <map>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <mutex>
#include <unistd.h>

namespace {

// Device errors reported on this thread (PAPPL's devices report a failed
// write or flush only through their error callback), and the last one.
thread_local unsigned t_errors = 0;
thread_local std::string t_lastError;

// The error callback a device was opened with, still called after ours.
struct ErrorRelay {
    pappl_deverror_cb_t cb;
    void* data;
};

std::mutex g_relayMutex;
std::map<pappl_device_t*, ErrorRelay*> g_relays;

void RelayError(const char* message, void* data)
{
    ++t_errors;
    t_lastError = message ? message : "";
    const auto* relay = static_cast<const ErrorRelay*>(data);
    if (relay && relay->cb)
        relay->cb(message, relay->data);
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Devices that could not be opened or written to, by URI, with the error.
// Recorded on the thread that met the error; shown on the printer from the
// job's own callbacks, or after a failed open a moment later from a thread
// of its own (PAPPL holds its locks around a device open).
std::mutex g_downMutex;
std::map<std::string, std::string> g_down;

void NoteReachable(const char* uri, bool reachable)
{
    if (!uri)
        return;
    std::lock_guard<std::mutex> lock(g_downMutex);
    if (reachable)
        g_down.erase(uri);
    else
        g_down[uri] = t_lastError;
}

constexpr const char* kWaiting = "The printer cannot be reached (";
constexpr const char* kBack = "The printer is back; printing.";

std::string WaitingMessage(const std::string& error)
{
    return kWaiting + error + "); the job waits for it and prints when it is back.";
}

void SetProcessingJobMessage(pappl_printer_t* printer, const std::string& message)
{
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* text) {
            if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
                papplJobSetMessage(job, "%s", static_cast<const std::string*>(text)->c_str());
        },
        const_cast<std::string*>(&message), 1, 1);
}

// The printer shows whether its device can be reached: the "offline"
// reason and a message on the job that waits.
void ShowDeviceState(pappl_printer_t* printer)
{
    const char* uri = papplPrinterGetDeviceURI(printer);
    std::string error;
    bool down = false;
    if (uri) {
        std::lock_guard<std::mutex> lock(g_downMutex);
        if (auto it = g_down.find(uri); it != g_down.end()) {
            down = true;
            error = it->second;
        }
    }
    const bool shown = (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0;
    if (down == shown)
        return;
    if (!down) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
        SetProcessingJobMessage(printer, kBack);
        return;
    }
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    SetProcessingJobMessage(printer, WaitingMessage(error));
}

std::atomic<pappl_system_t*> g_system{nullptr};

// Shows the state of the printer of device `uri` a moment later, on a
// thread of its own: PAPPL holds its locks around opening a device and
// retries only after a pause.
void ShowDeviceStateSoon(const char* uri)
{
    pappl_system_t* system = g_system.load();
    if (!system || !uri)
        return;
    std::thread([system, where = std::string(uri)] {
        usleep(200000);
        if (papplSystemIsShutdown(system))
            return;
        if (pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, 0, where.c_str()))
            ShowDeviceState(printer);
    }).detach();
}

void LogDeviceError(const char* message, void* data)
{
    papplLogJob(static_cast<pappl_job_t*>(data), PAPPL_LOGLEVEL_ERROR, "[Device] %s",
                message ? message : "");
}

// A file for the job's bytes that no other process can open and that goes
// away with its descriptor.
int OpenCopy()
{
    const char* dir = papplGetTempDir();
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string path = std::string(dir) + "/clx-job-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

// Waits one retry period; false when the job was canceled or the server stops.
bool WaitToRetry(pappl_job_t* job)
{
    pappl_system_t* system = papplPrinterGetSystem(papplJobGetPrinter(job));
    for (int step = 0; step < 20; ++step) {
        if (papplJobIsCanceled(job) || (system && !papplSystemIsRunning(system)))
            return false;
        usleep(250000);
    }
    return !papplJobIsCanceled(job);
}

// Whether avahi-daemon answers on its socket: PAPPL 1.3.1 aborts the whole
// process when it browses for DNS-SD printers without it.
bool AvahiRunning()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/run/avahi-daemon/socket");
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return up;
}

} // namespace

extern "C" bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void* data,
                                pappl_deverror_cb_t err_cb, void* err_data)
{
    using Fn = bool (*)(pappl_devtype_t, pappl_device_cb_t, void*, pappl_deverror_cb_t, void*);
    static const Fn real = Real<Fn>("papplDeviceList");
    constexpr pappl_devtype_t kBrowsed = PAPPL_DEVTYPE_DNS_SD;
    if ((types & kBrowsed) && !AvahiRunning()) {
        types &= ~kBrowsed;
        if (err_cb)
            err_cb("Network printers are not looked for with DNS-SD: avahi-daemon is not running.",
                   err_data);
    }
    return real(types, cb, data, err_cb, err_data);
}

void WatchDevices(pappl_system_t* system)
{
    g_system = system;
}

extern "C" pappl_device_t* papplDeviceOpen(const char* device_uri, const char* name,
                                           pappl_deverror_cb_t err_cb, void* err_data)
{
    using Fn = pappl_device_t* (*)(const char*, const char*, pappl_deverror_cb_t, void*);
    static const Fn real = Real<Fn>("papplDeviceOpen");
    auto* relay = new ErrorRelay{err_cb, err_data};
    pappl_device_t* device = real(device_uri, name, RelayError, relay);
    if (!device) {
        delete relay;
        NoteReachable(device_uri, false);
        ShowDeviceStateSoon(device_uri);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_relayMutex);
        g_relays[device] = relay;
    }
    NoteReachable(device_uri, true);
    return device;
}

extern "C" void papplDeviceClose(pappl_device_t* device)
{
    using Fn = void (*)(pappl_device_t*);
    static const Fn real = Real<Fn>("papplDeviceClose");
    real(device);
    std::lock_guard<std::mutex> lock(g_relayMutex);
    if (auto it = g_relays.find(device); it != g_relays.end()) {
        delete it->second;
        g_relays.erase(it);
    }
}

DeviceSink::DeviceSink(pappl_device_t* device, pappl_job_t* job)
    : job_(job), device_(device), copy_(job ? OpenCopy() : -1)
{
    // The device is open: a wait for it is over.
    if (job)
        ShowDeviceState(papplJobGetPrinter(job));
}

DeviceSink::~DeviceSink()
{
    if (own_)
        papplDeviceClose(own_);
    if (copy_.fd() >= 0)
        close(copy_.fd());
}

bool DeviceSink::Send(pappl_device_t* device, const unsigned char* data, uint64_t size)
{
    const unsigned before = t_errors;
    while (size > 0) {
        const size_t chunk = size > (1u << 20) ? (1u << 20) : static_cast<size_t>(size);
        const ssize_t n = papplDeviceWrite(device, data, chunk);
        if (n <= 0 && t_errors == before)
            t_lastError = std::string("Unable to write print data: ") + std::strerror(errno);
        if (n <= 0 || t_errors != before)
            return false;
        data += n;
        size -= static_cast<uint64_t>(n);
    }
    return t_errors == before;
}

bool DeviceSink::WriteAll(const unsigned char* data, uint64_t size)
{
    // Without a copy a failure cannot be mended by sending again.
    if (copy_.fd() >= 0 && copy_.Write(data, size) < 0)
        close(copy_.SetFd(-1));
    return Send(device_, data, size) || SendAgain();
}

bool DeviceSink::Flush()
{
    const unsigned before = t_errors;
    papplDeviceFlush(device_);
    if (t_errors != before && !SendAgain())
        return false;
    // PAPPL says a job is completed only when nothing else was said: a
    // message of a wait for the device must not outlive the job.
    const char* message = job_ ? papplJobGetMessage(job_) : nullptr;
    if (message && (std::strncmp(message, kWaiting, std::strlen(kWaiting)) == 0 ||
                    std::strcmp(message, kBack) == 0))
        papplJobSetMessage(job_, "Job completed.");
    return true;
}

bool DeviceSink::Resend(pappl_device_t* device)
{
    unsigned char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(copy_.fd(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!Send(device, buffer, static_cast<uint64_t>(n)))
            return false;
        at += n;
    }
    const unsigned before = t_errors;
    papplDeviceFlush(device);
    return t_errors == before;
}

// The device failed during the job: the printer shows it, and once its
// device opens again the job goes out again from its first byte, on a
// connection of its own (PAPPL's stays broken until the job ends).
bool DeviceSink::SendAgain()
{
    if (!job_ || copy_.fd() < 0)
        return false;
    pappl_printer_t* printer = papplJobGetPrinter(job_);
    const char* uri = papplPrinterGetDeviceURI(printer);
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "The device failed (%s); the job is sent again.",
                t_lastError.c_str());
    NoteReachable(uri, false);
    ShowDeviceState(printer);
    for (;;) {
        if (!WaitToRetry(job_))
            return false;
        pappl_device_t* device = papplDeviceOpen(uri, papplJobGetName(job_), LogDeviceError, job_);
        if (!device)
            continue;
        if (Resend(device)) {
            if (own_)
                papplDeviceClose(own_);
            own_ = device_ = device;
            ShowDeviceState(printer);
            return true;
        }
        papplDeviceClose(device);
        NoteReachable(uri, false);
        ShowDeviceState(printer);
    }
}
