// The status line of the settings window's status frame: what the scheduler
// knows of the selected queue, in words. No GTK here.
#pragma once

#include <string>

// The status line for what the scheduler knows of a queue: its state
// ("3" idle, "4" processing, "5" stopped), state message and reasons, in the
// words lpstat -p uses. Empty for an unknown queue.
std::string StatusLineText(const char* printer, const char* state, const char* message,
                           const char* reasons);

// The status line with a note on the loaded printer's settings after it
// (either may be empty).
std::string StatusLineWithNote(const std::string& status, const std::string& note);
