// `clx-printer-app migrate QUEUE`: an existing CUPS queue's settings and
// stocks into a new printer of the application.
#pragma once

#include <pappl/pappl.h>

// `clx-printer-app migrate [-d PRINTER] QUEUE`, run by main()
// itself: PAPPL's main loop would take QUEUE for a file to print.
int RunMigrateCommand(int argc, char* argv[]);

// The sub-command name papplMainloop lists, and its callback (usage only).
extern const char* const kMigrateCommand;
int RunMigrate(const char* base_name, int num_options, cups_option_t* options, int num_files,
               char** files, void* data);
