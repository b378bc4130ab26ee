// PNG documents, read here instead of by PAPPL: PAPPL 1.3.1's PNG reader
// loops for ever on a truncated or damaged file (libpng reports the error
// and PAPPL carries on reading). This one ends the job with a reason.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

// Largest image taken, in dots: a label printer's longest label at 600 dpi.
constexpr unsigned kMaxImageSide = 24000;
constexpr unsigned long long kMaxImageDots = 16384ull * 16384ull;

struct GreyImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> pixels; // 8-bit grey, rows top first
};

// Reads a PNG file into 8-bit grey; false with the reason in *error for a
// damaged, truncated or oversized file.
bool ReadPngGrey(const std::string& path, GreyImage* image, std::string* error);

// PAPPL's MIME filter for image/png: reads the file and hands the pixels to
// PAPPL's image path (scaling, then the driver's raster callbacks).
bool FilterPng(pappl_job_t* job, pappl_device_t* device, void* data);
