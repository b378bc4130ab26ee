// The stock editor's preview: a scaled picture of the label roll (a grey
// liner strip, the current label in white with rounded corners, the ends of
// the neighbouring labels) with, while a size field has the focus, the
// dimension arrow of that size.
//
// The geometry is a pure function of the area's width and the editor values;
// the drawing paints a geometry onto any cairo context. How the window code
// calls it:
//   - on_Refresh_PreviewDrawable(widget, arrows): geometry =
//     ComputeStockPreview(input made from the allocation, w, h, l, r, the
//     smallest sizes and the arrow flags); store geometry.width/length back
//     into w and h; preview = RenderStockPreview(geometry, allocation, the
//     style's background); then gtk_widget_queue_draw.
//   - on_ExposeEvent_PreviewDrawable: paint the stored surface onto the
//     window clipped to the exposed area; nothing is drawn there.
// A drawing that fails logs a warning on standard error; the program goes on.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

struct PreviewInput {
    int areaWidth = 0; // the allocation; the scale is taken from the width alone
    int areaHeight = 0;
    float width = 0.0f; // editor values w, h, l, r in display units
    float length = 0.0f;
    float linerLeft = 0.0f;
    float linerRight = 0.0f;
    float widthMin = 0.0f; // smallest label width and length
    float lengthMin = 0.0f;
    bool arrows = false; // draw the arrow of the field whose flag is set
    bool arrowWidth = false;
    bool arrowLinerLeft = false;
    bool arrowLinerRight = false;
    bool arrowLength = false;
};

struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

// A one-pixel line from one pixel to another, both drawn.
struct PixelLine {
    int x1;
    int y1;
    int x2;
    int y2;
    bool dashed; // 4 pixels on, 1 off
};

struct PixelTriangle {
    int x[3];
    int y[3];
};

enum class PreviewArrow { None, Width, LinerLeft, LinerRight, Length };

struct PreviewGeometry {
    bool empty = true; // nothing to draw but the background
    // The editor values after a zero width or length took the smallest size;
    // the caller stores them back.
    float width = 0.0f;
    float length = 0.0f;
    int side = 0;   // A: the largest box side
    int centre = 0; // C: the drawing's centre, in both directions
    PixelRect box{0, 0, 0, 0};
    int linerLeftPixels = 0;
    int labelPixels = 0;
    int linerRightPixels = 0;
    std::vector<PixelRect> labels; // top, middle, bottom; or the middle one alone
    int middleLabel = 0;           // index of the middle label
    std::vector<PixelRect> strips; // background strips hiding the neighbours' outer ends
    PixelRect outline{0, 0, 0, 0}; // unfilled, from (x, y) to (x + width, y + height)
    PreviewArrow arrow = PreviewArrow::None;
    int arrowStart = 0; // xs or ys
    int arrowSpan = 0;  // n
    bool arrowInside = false;
    std::vector<PixelLine> lines;
    std::vector<PixelTriangle> triangles;
};

// Values that are not finite or below 0 count as 0 (and very large ones are
// capped) before any arithmetic; a total width of 0 or an area too narrow for
// the smallest box gives an empty geometry.
PreviewGeometry ComputeStockPreview(const PreviewInput& input);

struct PreviewColour {
    double red; // 0 to 1
    double green;
    double blue;
};

// Paints `geometry` onto `cr`, the background first over the whole clip.
// Returns false, after logging a warning, when cairo reports an error.
bool DrawStockPreview(cairo_t* cr, const PreviewGeometry& geometry, PreviewColour background);

struct CairoSurfaceDelete {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDelete>;

// An image surface of `width` x `height` pixels holding the drawing; null,
// after a warning, when it cannot be made or drawn.
CairoSurfacePtr RenderStockPreview(const PreviewGeometry& geometry, int width, int height,
                                   PreviewColour background);
