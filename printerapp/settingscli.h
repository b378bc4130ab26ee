// The label settings from the command line: `options` lists them after
// PAPPL's own list, and `modify -o NAME=VALUE` sets them. PAPPL 1.3.1's
// sub-commands know nothing of the vendor settings and send nothing for
// text values, `printer-darkness`, `print-darkness` or `label-mode`; those
// go to the server here in one Set-Printer-Attributes request, checked there
// by the printer's rules like every other change. The option catalogue's IPP
// names and units say which settings these are and how their values travel.
#pragma once

#include <string>

// The main loop of PAPPL, called for the rest of a command line.
using MainloopFn = int (*)(int argc, char* argv[]);

// Runs `options` or `modify` with the label settings; any other command
// goes to `mainloop` unchanged. The exit status.
int RunWithLabelSettings(int argc, char* argv[], MainloopFn mainloop);

// The domain socket PAPPL 1.3.1's main loop listens on for a program
// started as `program`.
std::string ServerSocket(const char* program);
