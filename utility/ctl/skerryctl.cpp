// skerryctl: the CLX label printer driver's settings from a shell.
#include "ctlapp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // No setlocale: the "C" locale keeps every number read and written
    // with a decimal point, as the filter reads them.
    CtlOptions options;
    bool done = false;
    std::string message;
    if (!ParseCtlOptions(argc, argv, &options, &done, &message)) {
        std::fprintf(stderr, "skerryctl: %s\n%s", message.c_str(), CtlUsage());
        return CTL_USAGE;
    }
    return done ? CTL_OK : RunCtl(options);
}
