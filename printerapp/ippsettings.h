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

// The media-tracking word of PAPPL's value and back; "gap" for any other.
const char* TrackingWord(pappl_media_tracking_t tracking);
pappl_media_tracking_t TrackingOf(const std::string& word);

// Adds the "-supported" and "-default" vendor attributes of every setting
// without a standard attribute, with their values in `settings`, and their
// names, to the driver data.
void AddVendorAttributes(const LabelSettings& settings, pappl_pr_driver_data_t* data,
                         ipp_t** attrs);

// The settings PAPPL is about to store as a printer's defaults (from
// Set-Printer-Attributes or its web forms) that differ from `settings`, as
// setting names and values in the settings' IPP units.
std::vector<std::pair<std::string, std::string>> ChangedDefaults(const LabelSettings& settings,
                                                                 const pappl_pr_driver_data_t& data,
                                                                 int numVendor,
                                                                 const cups_option_t* vendor);

// The settings a media collection (media-default, media-col-default) sets
// that differ from `settings`.
std::vector<std::pair<std::string, std::string>> ChangedMedia(const LabelSettings& settings,
                                                              const pappl_media_col_t& media);

// The same for the ready media (media-ready, media-col-ready). A custom PWG
// size the printer has no stock for becomes a new stock through the stock
// rules first; a refusal of that is returned in *refusal.
std::vector<std::pair<std::string, std::string>>
ChangedReadyMedia(LabelSettings& settings, const pappl_media_col_t& media, std::string* refusal);

// The settings a job's own attributes choose (media, media-col,
// print-darkness, print-speed, orientation-requested, clx-...).
std::vector<std::pair<std::string, std::string>> SettingsFromJob(pappl_job_t* job,
                                                                 const LabelSettings& settings);

// The DEVMODE a job prints with.
DEVMODE JobDevmode(pappl_job_t* job, pappl_pr_options_t* options, const LabelSettings& settings);
