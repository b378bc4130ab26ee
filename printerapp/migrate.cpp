#include "migrate.h"

#include <cstdio>

const char* const kMigrateCommand = "migrate";

int RunMigrate(const char* base_name, int /*num_options*/, cups_option_t* /*options*/,
               int /*num_files*/, char** /*files*/, void* /*data*/)
{
    std::fprintf(stderr, "%s: migrate is not available yet.\n", base_name);
    return 1;
}
