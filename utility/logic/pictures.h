// The built-in pictures in XPM form: the window icon (200, 128 x 128) and
// the sixteen previews (101 to 116, 70 x 70, five colours) that show
// orientation, mirror and negative. They are drawn by this program's own
// code on first use, so no picture file has to be found at run time.
#pragma once

#include <cstdint>

constexpr int32_t ICON_PICTURE_ID = 200;
constexpr int PREVIEW_SIZE = 70;
constexpr int ICON_SIZE = 128;

// For a known identifier sets `*image` to the XPM line array and returns its
// size in bytes (positive); for any other returns 0 with a null `*image`.
int LoadImage(int32_t id, const char* const** image);

// Number of built-in pictures and their identifiers, in table order.
constexpr int picture_num = 17;
extern const int32_t g_pictureIds[picture_num];
