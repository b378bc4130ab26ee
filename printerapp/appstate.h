// The application's own state beside PAPPL's: each printer's label settings
// and stocks, found by printer, saved with PAPPL's state and restored after it.
#pragma once

#include "labelsettings.h"

#include <pappl/pappl.h>

#include <mutex>
#include <string>

// The settings of `printer`, made from its driver's model on first use;
// null for a printer of no known model. The object lives as long as the
// printer (jobs may hold it while the printer is deleted: it is kept).
LabelSettings* SettingsOf(pappl_printer_t* printer);

// Where the application keeps its state: PAPPL's state file and the label
// settings file sit in this directory.
struct StatePaths {
    std::string directory;
    std::string papplState; // PAPPL's own state file
    std::string labels;     // every printer's label settings
    std::string spool;      // job spool directory
};
StatePaths AppStatePaths();
void SetAppStateDirectory(const std::string& directory);

// Reads the label settings file (after PAPPL's state has created the printers).
void LoadLabelState(pappl_system_t* system);
// PAPPL's save callback: PAPPL's state, then the label settings.
bool SaveAppState(pappl_system_t* system, void* data);

// Pushes the printer's settings and stocks into its PAPPL driver data and
// attributes (media lists, defaults, vendor attributes), after a change.
void PublishSettings(pappl_printer_t* printer);

// Held across a change of label settings and its publication into PAPPL's
// copy (and across the save's comparison of the two): the save must never
// see the settings changed but PAPPL's copy not yet, or it takes PAPPL's
// stale copy for a change of its own and undoes the client's. Taken before
// any PAPPL lock; the holder may take it again.
std::unique_lock<std::recursive_mutex> LockSettingsChanges();

// A string that lives as long as the process, for PAPPL's driver data,
// which keeps pointers.
const char* Intern(const std::string& text);
