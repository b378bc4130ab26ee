#include "units.h"

float point_to_inch_show(const float& points)
{
    return points / 72.0f;
}

float point_to_mm_show(const float& points)
{
    return static_cast<float>(static_cast<double>(points) * 25.4 / 72.0);
}
