// SkerryUi: the settings window of the CLX label printer driver.
#include "window.h"

#include <libintl.h>

#include <cstdio>
#include <cstring>

#ifndef CLX_VERSION
#define CLX_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
    // Progress lines go out as they happen, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Answered before GTK starts, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("SkerryUi %s\n", CLX_VERSION);
        return 0;
    }
    // No text is looked up through the message domain; the catalogue is
    // compiled in.
    bindtextdomain("gtk-show", "mo");
    bind_textdomain_codeset("gtk-show", "UTF-8");
    textdomain("gtk-show");

    std::printf("ui_init start\n");
    const int started = ui_init(&argc, &argv);
    std::printf("ui_init end\n");
    if (!started)
        return 1;
    std::printf("ui_start start\n");
    ui_start();
    ui_shutdown();
    std::printf("ui_start end\n");
    return 0;
}
