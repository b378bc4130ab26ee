// The "Label settings" web page of a printer: what PAPPL's own pages have no
// place for (effects, ribbon, mark, cutting, offsets, graphics format, the
// function character and the four user commands) and the printer's own
// label stocks (new, edit, delete). Every value goes through the printer's
// LabelSettings, so the page takes exactly what the settings window and the
// IPP side take, and shows their refusal when it does not.
//
// Texts are the settings window's own captions; Simplified and Traditional
// Chinese come from its catalogue through PAPPL's localisation.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Adds the page and its link for `printer`; called once for each printer
// when it is created or restored.
void AttachLabelWebPage(pappl_printer_t* printer);

// Adds the page's texts in Simplified and Traditional Chinese to the
// system's localisation; called once when the system is made.
void AddLabelWebStrings(pappl_system_t* system);

// The ".strings" text of `language` ("zh-CN" or "zh-TW"): every text of
// the page, keyed by its English form. Empty for any other language.
std::string LabelWebStrings(const std::string& language);

// Hundredths of a millimetre as the page shows them ("12.70") and back
// from what a user typed in millimetres. False when `text` is not a number.
std::string HundredthsAsMillimetres(int hundredths);
bool MillimetresToHundredths(const std::string& text, int* hundredths);
