// The "Label settings" web page of a printer (PAPPL resource callbacks).
#pragma once

#include <pappl/pappl.h>

// Adds the page and its link for `printer`; called once for each printer
// when it is created or restored.
void AttachLabelWebPage(pappl_printer_t* printer);
