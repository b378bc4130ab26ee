/*
 * Converts lengths between points and the display units: the show conversions divide points
 * straight through, while the save conversions multiply into points, add 0.000005 and pass the sum
 * through KeepFiveDecimals so stored values carry at most five decimals. The unit-taking pair
 * picks the inch or millimetre form with IsMillimetres.
 */
#include "units.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

// The value as "%.5f" would write it, read back in single precision. Done
// with to_chars and from_chars, which ignore the locale.
float KeepFiveDecimals(float value)
{
    // Infinity and NaN become 0 up front, so no non-finite value is ever stored.
    if (!std::isfinite(value))
        return 0.0f;
    // 64 characters hold any finite float: the largest, about 3.4e38, needs 39 integer digits, the
    // point and five decimals.
    std::array<char, 64> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(),
                                       static_cast<double>(value), std::chars_format::fixed, 5);
    if (written.ec != std::errc())
        return 0.0f;
    double back = 0.0;
    const auto read = std::from_chars(text.data(), written.ptr, back, std::chars_format::fixed);
    if (read.ec != std::errc())
        return 0.0f;
    const float result = static_cast<float>(back);
    return std::isfinite(result) ? result : 0.0f;
}

} // namespace

float point_to_inch_show(const float& points)
{
    return points / 72.0f;
}

float point_to_mm_show(const float& points)
{
    return static_cast<float>(static_cast<double>(points) * 25.4 / 72.0);
}

float point_to_unit_show(float points, int unit)
{
    return IsMillimetres(unit) ? point_to_mm_show(points) : point_to_inch_show(points);
}

float inch_to_point_save(float inches)
{
    const float points = inches * 72.0f;
    // Example: 1 inch gives 72, then 72.000005, whose nearest float is about 72.0000076, written
    // as 72.00001.
    return KeepFiveDecimals(static_cast<float>(static_cast<double>(points) + 0.000005));
}

float mm_to_point_save(float millimetres)
{
    const float product = millimetres * 72.0f;
    return KeepFiveDecimals(static_cast<float>(static_cast<double>(product) / 25.4 + 0.000005));
}

float unit_to_point_save(float value, int unit)
{
    return IsMillimetres(unit) ? mm_to_point_save(value) : inch_to_point_save(value);
}
