// skerryctl: the CLX label printer driver's settings from a shell.
#include "ctlapp.h"

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    // Values are read and written with a decimal point, as the filter reads them.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    CtlOptions options;
    bool done = false;
    std::string message;
    if (!ParseCtlOptions(argc, argv, &options, &done, &message)) {
        std::fprintf(stderr, "skerryctl: %s\n%s", message.c_str(), CtlUsage());
        return CTL_USAGE;
    }
    return done ? CTL_OK : RunCtl(options);
}
