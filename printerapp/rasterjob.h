// A raster job's labels, apart from PAPPL: pages dithered and cropped into
// label bitmaps, each run of identical pages printed as one label, and the
// CLX from the filter's writer on the job's sink. The PAPPL callbacks
// (jobpath.h) drive it; so can anything that has raster lines.
#pragma once

#include "devmode.h"
#include "output.h"

#include <cstdint>
#include <memory>
#include <vector>

// A 16 x 16 threshold matrix, laid out as PAPPL's pappl_dither_t.
using DitherMatrix = unsigned char[16][16];

// One label being built from raster lines: 1 bit per dot, a set bit white
// (the printer's BITMAP convention), cut to the label's size.
class LabelBitmap {
public:
    // A label of `widthDots` x `rows`; a page line longer or a page taller
    // is cut to it.
    void Start(uint32_t widthDots, uint32_t rows);
    // Dithers 8-bit grey line `y` (0 black, 255 white) of `pixels` dots.
    void AddGrayLine(uint32_t y, const unsigned char* line, uint32_t pixels,
                     const DitherMatrix& dither);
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

// How a job's copies go out.
struct CopyPlan {
    // How many times each run of identical pages is printed beyond its own
    // length (a raster document's copies; 1 for documents whose copies
    // arrive as repeated pages).
    unsigned perRunCopies = 1;
    // Collated copies: the job's labels go out this many times over.
    unsigned passes = 1;
    // An empty file, open for reading and writing, where the labels wait for
    // the job's end (a cut after the job counts them all; passes repeat
    // them), or -1 when they go out at once. The job closes it.
    int waitingFd = -1;
};

// One raster job. The calls come in the order StartPage, WriteLine for each
// line, EndPage, for every page, then EndJob once. The functions that can
// refuse return null when all is well, else the reason the job ends; after
// a refusal only EndJob may follow (it then sends nothing).
class RasterJob {
public:
    // `dm`: the job's settings; `plan`: how its copies go out.
    RasterJob(OutputSink& sink, const DEVMODE& dm, const CopyPlan& plan = CopyPlan());
    ~RasterJob();
    RasterJob(const RasterJob&) = delete;
    RasterJob& operator=(const RasterJob&) = delete;

    // A page of `width` x `height` dots at `bitsPerPixel` 8 (grey, 0 black)
    // or 1 (a set bit black), whose lines are `bytesPerLine` long.
    const char* StartPage(uint32_t width, uint32_t height, unsigned bitsPerPixel,
                          uint32_t bytesPerLine);
    // Line `y` of the page: `bytesPerLine` bytes holding the page's dots.
    void WriteLine(uint32_t y, const unsigned char* line, const DitherMatrix& dither);
    const char* EndPage();
    // Sends what is held and the job's end; the job's set-up goes out even
    // for a job without pages.
    const char* EndJob();

private:
    void StartJob(unsigned copies);
    void SendHeld();
    void SendLabel(const LabelBitmap& label, unsigned count);
    bool SendWaitingLabels();
    OutputSink& LabelSink();

    OutputSink& sink_;
    DEVMODE dm_;
    unsigned perRunCopies_;
    unsigned passes_;
    std::unique_ptr<DescriptorSink> waiting_;
    unsigned pages_ = 0; // labels sent, each run counted once a page
    uint32_t pageWidth_ = 0;
    uint32_t pageHeight_ = 0;
    bool grey_ = true;
    uint32_t linesSeen_ = 0;
    bool started_ = false; // the job's set-up commands are out
    bool refused_ = false;
    LabelBitmap label_;
    LabelBitmap held_;
    unsigned heldCount_ = 0;
};
