// Numbers in field texts, written and read with a point whatever the
// process locale: GTK sets the locale from the environment at start-up, and
// a comma must never reach a field the checks read back or a PPD line.
//
// The window code formats every value it puts into a number field with
// FormatFixed(value, 2) and reads every field with ReadFieldNumber.
#pragma once

#include <string>
#include <string_view>

// Reads the number a field text begins with, as atof would in the C locale
// but without exponents, hexadecimal, "inf" or "nan": optional blanks, an
// optional sign, digits with at most one point. A text that does not begin
// like a number, and a value that is not finite, give 0.
double ReadFieldNumber(std::string_view text);

// The value with `decimals` digits after a point, rounded as "%.*f" rounds.
// A value that is not finite is written as 0.
std::string FormatFixed(double value, int decimals);

// The value with at most `decimals` digits after the point and without the
// zeros that end them ("5", "0.19685", "-2.5"), for texts that must carry
// a stored value back unchanged but stay readable.
std::string FormatShortest(double value, int decimals);
