// `clx-printer-app migrate QUEUE`: an existing CUPS queue's settings and
// stocks into a new printer of the application.
#pragma once

#include <pappl/pappl.h>

// The sub-command name papplMainloop offers, and its callback.
extern const char* const kMigrateCommand;
int RunMigrate(const char* base_name, int num_options, cups_option_t* options, int num_files,
               char** files, void* data);
