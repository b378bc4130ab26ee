// The settings on the IPP side: vendor attributes for what IPP has no
// attribute for, the standard attributes mapped onto the same settings, the
// check of Set-Printer-Attributes with the window's rules, and a job's
// set-up from the printer's settings under the job's attributes.
#pragma once

#include "labelsettings.h"

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

// Adds the "-supported" and "-default" vendor attributes of every setting
// without a standard attribute, and their names, to the driver data.
void AddVendorAttributes(const Model& model, const LabelSettings* settings,
                         pappl_pr_driver_data_t* data, ipp_t** attrs);

// The settings a printer attribute group sets ("printer-darkness-configured",
// "print-speed-default", "media-col-default", "clx-...-default", ...), as
// setting names and values in the settings' IPP units. `unsupported`
// receives attributes this application does not take.
std::vector<std::pair<std::string, std::string>>
SettingsFromRequest(ipp_t* request, std::vector<ipp_attribute_t*>* unsupported);

// The settings a job's own attributes choose (media, media-col,
// print-darkness, print-speed, orientation-requested, clx-...).
std::vector<std::pair<std::string, std::string>> SettingsFromJob(pappl_job_t* job,
                                                                 const LabelSettings& settings);

// PAPPL's operation callback: checks Set-Printer-Attributes against the
// settings' rules; a refused value is answered with
// client-error-attributes-or-values-not-supported and changes nothing.
bool SettingsOperationCallback(pappl_client_t* client, void* data);

// The DEVMODE a job prints with.
DEVMODE JobDevmode(pappl_job_t* job, pappl_pr_options_t* options, const LabelSettings& settings);
