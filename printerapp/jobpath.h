// A job's way to the printer: the job set-up (printer settings under the
// job's attributes), then the raster job (rasterjob.h) on a sink on the
// job's device.
#pragma once

#include "devicelink.h"
#include "models.h"
#include "output.h"
#include "rasterjob.h"

#include <pappl/pappl.h>

#include <cstdint>

// PAPPL driver callbacks.
bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line);
bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page);
bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool PrintRawFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool PrinterStatus(pappl_printer_t* printer);
