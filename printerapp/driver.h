// The PAPPL drivers: one per model, each printing through the filter's CLX
// writer on a per-job output sink on the printer's device.
#pragma once

#include "models.h"

#include <pappl/pappl.h>

#include <vector>

// The MIME type of a raw CLX document, passed to the printer unchanged.
extern const char* const kClxMimeType;

// One PAPPL driver entry per model.
std::vector<pappl_pr_driver_t> DriverList();

// papplMainloop's driver callback.
bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* cbdata);

// Fills `data` and `attrs` from the model and, when given, the printer's
// settings (its stocks and defaults).
class LabelSettings;
void FillDriverData(const Model& model, const LabelSettings* settings, pappl_pr_driver_data_t* data,
                    ipp_t** attrs);
