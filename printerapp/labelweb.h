// The "Label settings" web page of a printer: what PAPPL's own pages have no
// place for (effects, ribbon, mark, cutting, offsets, graphics format, the
// function character and the four user commands) and the printer's own
// label stocks (new, edit, delete). Every value goes through the printer's
// LabelSettings, so the page takes exactly what the settings window and the
// IPP side take, and shows their refusal when it does not.
//
// Texts are the settings window's own captions and the PPD's choice texts,
// in the language the browser asks for (English, Simplified or Traditional
// Chinese), looked up by the page itself: strings registered with PAPPL
// 1.3.1 make every Get-Printer-Attributes without requested-attributes add
// printer-strings-languages-supported to the printer's attributes once more.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Adds the page and its link for `printer`; called once for each printer
// when it is created or restored.
void AttachLabelWebPage(pappl_printer_t* printer);

// The page's language for a request's Accept-Language header (null when
// none): the window's language name ("en", "zh_CN", "zh_TW") of the most
// preferred language it has texts in, English when there is none.
std::string PageLanguage(const char* acceptLanguage);

// Hundredths of a millimetre as the page shows them ("12.70") and back
// from what a user typed in millimetres. False when `text` is not a number.
std::string HundredthsAsMillimetres(int hundredths);
bool MillimetresToHundredths(const std::string& text, int* hundredths);
