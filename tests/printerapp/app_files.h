// Documents for the running application: PWG raster written with the CUPS
// raster API, PNG written with zlib, and the standard ipptool runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clx_test {

struct PwgPage {
    unsigned width = 0;  // dots
    unsigned height = 0; // rows
    unsigned dpi = 203;
    bool grey = true; // sgray_8; black_1 otherwise
    // Whether dot (x, y) is black.
    std::function<bool(unsigned x, unsigned y)> black;
};

// Writes the pages as image/pwg-raster; false on failure.
bool WritePwg(const std::string& path, const std::vector<PwgPage>& pages);

// A bar-code-like test page: vertical bars every `period` dots.
PwgPage BarsPage(unsigned width, unsigned height, unsigned dpi, unsigned period);

// A PNG of width x height, 1 bit grey, all white, with an IDAT made by zlib.
std::string MakePng(unsigned width, unsigned height);

} // namespace clx_test
