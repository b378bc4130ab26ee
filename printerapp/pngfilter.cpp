/*
 * Reads a PNG file with libpng into 8-bit grey rows and hands them to PAPPL's image filter. libpng
 * reports errors through OnPngError, which stores the message and longjmps back to the setjmp in
 * ReadPngGrey, so every failure returns false with a reason. Image size is bounded twice: each
 * side by png_set_user_limits, and the total dots before any pixel buffer is allocated.
 */
#include "pngfilter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

// Lets unique_ptr close the file on every return, including the one after a longjmp.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

void OnPngError(png_structp png, png_const_charp message)
{
    // The error pointer is the std::string handed to png_create_read_struct.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message ? message : "unreadable";
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end the read.
void OnPngWarning(png_structp, png_const_charp) {}

} // namespace

bool ReadPngGrey(const std::string& path, GreyImage* image, std::string* error)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "Unable to open the document.";
        return false;
    }
    std::string pngError;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "Out of memory.";
        return false;
    }
    // Everything below may jump back here; only plain data lives across it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "The PNG image is damaged: " + pngError + ".";
        return false;
    }
    png_init_io(png, file.get());
    // A side above kMaxImageSide makes png_read_info fail through OnPngError.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The product is taken in 64 bits, so 24000 × 24000 cannot overflow. For example, 20000 ×
    // 20000 = 400,000,000 is above the limit of 268,435,456 and is refused.
    if (static_cast<unsigned long long>(width) * height > kMaxImageDots) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "The PNG image is too large.";
        return false;
    }
    // After these transforms every pixel is one grey byte: palette and low-bit images are expanded
    // to 8 bits, 16-bit samples are cut to 8, alpha is dropped, and RGB is turned to grey without
    // a warning.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // Makes png_read_image fill in all passes of an interlaced image.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image->width = width;
    image->height = height;
    // Pre-filled with white (255), one byte per pixel, with rows laid end to end.
    image->pixels.assign(static_cast<size_t>(width) * height, 255);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image->pixels.data() + static_cast<size_t>(y) * width;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool FilterPng(pappl_job_t* job, pappl_device_t* device, void* /*data*/)
{
    GreyImage image;
    std::string error;
    if (!ReadPngGrey(papplJobGetFilename(job), &image, &error)) {
        papplJobSetMessage(job, "%s", error.c_str());
        return false;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    const bool ok = papplJobFilterImage(job, device, options, image.pixels.data(),
                                        static_cast<int>(image.width),
                                        static_cast<int>(image.height), 1, 0, false);
    papplJobDeletePrintOptions(options);
    return ok;
}
