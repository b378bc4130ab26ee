// Lengths are kept in points (1/72 inch) and shown in inches or millimetres
// after the printer's display unit. These are the display conversions; the
// pages and the stock editor show lengths through them as well.
#pragma once

// Points to inches, in single precision.
float point_to_inch_show(const float& points);

// Points to millimetres, computed in double precision and then narrowed.
float point_to_mm_show(const float& points);
