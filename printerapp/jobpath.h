// A job's way to the printer: the job set-up (printer settings under the
// job's attributes), raster pages dithered and cropped into label bitmaps,
// and the CLX from the filter's writer on a sink on the job's device.
#pragma once

#include "devicelink.h"
#include "models.h"

#include <pappl/pappl.h>

#include <cstdint>
#include <vector>

// One label being built from raster lines: 1 bit per dot, a set bit white
// (the printer's BITMAP convention), cut to the label's size.
class LabelBitmap {
public:
    // A label of `widthDots` x `rows`; a page line longer or a page taller
    // is cut to it.
    void Start(uint32_t widthDots, uint32_t rows);
    // Dithers 8-bit grey line `y` (0 black, 255 white) of `pixels` dots.
    void AddGrayLine(uint32_t y, const unsigned char* line, uint32_t pixels,
                     const pappl_dither_t& dither);
    // Takes 1-bit line `y` (a set bit black) of `pixels` dots.
    void AddBlackLine(uint32_t y, const unsigned char* line, uint32_t pixels);
    uint32_t widthDots() const { return width_; }
    uint32_t rows() const { return rows_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    uint32_t width_ = 0;
    uint32_t rows_ = 0;
    uint32_t rowBytes_ = 0;
    std::vector<unsigned char> bytes_;
};

// The label size in dots for a stock of `points` at `dpi`.
uint32_t PointsToDots(float points, int dpi);

// PAPPL driver callbacks.
bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line);
bool EndRasterPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page);
bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool PrintRawFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool PrinterStatus(pappl_printer_t* printer);
