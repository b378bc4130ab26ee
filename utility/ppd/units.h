// Lengths are kept in points (1/72 inch) and shown in inches or millimetres
// after the printer's display unit. These are the display conversions and
// the save conversions back to points; the pages and the stock editor use
// them both.
#pragma once

// Whether a display unit code means millimetres; every other code means inches.
inline bool IsMillimetres(int unit)
{
    return unit == 1;
}

// The caption of the display unit `unit`.
inline const char* UnitName(int unit)
{
    return IsMillimetres(unit) ? "mm" : "in";
}

// Points to inches, in single precision.
float point_to_inch_show(const float& points);

// Points to millimetres, computed in double precision and then narrowed.
float point_to_mm_show(const float& points);

// Points to the display unit `unit`.
float point_to_unit_show(float points, int unit);

// Inches to points as the settings store them: the product in single
// precision, nudged up by 0.000005 and kept to five decimals, so a stored
// value never carries more. 0.12 gives 8.64, 1 gives 72.00001. The rounding
// does not depend on the process locale. A value that is not finite gives 0.
float inch_to_point_save(float inches);

// Millimetres to points the same way: 3.05 gives 8.64567, 25.4 gives 72.
float mm_to_point_save(float millimetres);

// A value in the display unit `unit` to points, with the conversions above.
float unit_to_point_save(float value, int unit);
