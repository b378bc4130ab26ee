// The status line of the settings window's status frame: what the scheduler
// knows of the selected queue, in words. No GTK here.
#pragma once

#include "cupsbinding.h"

#include <string>

// The status line while the scheduler does not answer.
extern const char* const kSchedulerSilentText;
// Added to it while the scheduler has not taken up the printer's last saved
// settings or stocks.
extern const char* const kNotTakenUpText;

// The status line for what the scheduler knows of a queue: its state
// ("3" idle, "4" processing, "5" stopped), state message and reasons, in the
// words lpstat -p uses. Empty for an unknown queue.
std::string StatusLineText(const char* printer, const char* state, const char* message,
                           const char* reasons);

// Asks the scheduler about `printer` alone, with a time limit, and returns
// its status line: StatusLineText of its answer, kSchedulerSilentText when
// it does not answer, empty for a queue it does not know.
std::string AskStatusLine(CupsLibrary* lib, const std::string& printer);

// The status line with a note on the loaded printer's settings after it
// (either may be empty).
std::string StatusLineWithNote(const std::string& status, const std::string& note);
