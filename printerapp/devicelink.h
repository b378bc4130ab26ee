// A job's way to the printer's device, and what the printer shows when the
// device cannot be reached.
//
// PAPPL 1.3.1 retries a device it cannot open every few seconds and shows
// the printer stopped meanwhile, but gives no reason, and a write that fails
// during a job ends the job: the labels are lost. Here every device PAPPL or
// the application opens reports its errors to the job's thread, an
// unreachable printer carries the "offline" reason and a message on its job
// until the device opens again, and a job whose writes fail waits for the
// device and is sent again whole on a new connection.
#pragma once

#include "output.h"

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

// A sink on a PAPPL device: the job's own, never shared. With a job it
// keeps a copy of what it sent, so that a job whose device fails goes out
// again whole once the device is back; without one a failure is final.
class DeviceSink : public OutputSink {
public:
    explicit DeviceSink(pappl_device_t* device, pappl_job_t* job = nullptr);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    // Pushes out what the device holds back; false when that failed and the
    // job could not be sent again (it was canceled, or the server stops).
    bool Flush();

protected:
    bool WriteAll(const unsigned char* data, uint64_t size) override;

private:
    bool Send(pappl_device_t* device, const unsigned char* data, uint64_t size);
    bool SendAgain();
    bool Resend(pappl_device_t* device);

    pappl_job_t* job_;
    pappl_device_t* device_; // where the job goes now: PAPPL's, or own_
    pappl_device_t* own_ = nullptr;
    DescriptorSink copy_; // the job's bytes so far, for sending again (fd -1: none)
};

// The system whose printers show their devices' state; set once at start.
void WatchDevices(pappl_system_t* system);
