/*
 * Lays out a preview of a label stock and paints it with cairo. The inputs are label width and
 * length, the liner margins on both sides, and minimum sizes. ComputeStockPreview only computes a
 * PreviewGeometry: a grey box for the whole stock centred in a square area, the white label
 * rectangles, background strips that cut the labels at the box edge, an outline, and an optional
 * dimension arrow. DrawStockPreview paints that geometry on any cairo context. RenderStockPreview
 * makes an RGB24 image surface and draws into it. Inputs are clamped first, so no NaN or overflow
 * reaches the pixel arithmetic.
 */
#include "stockpreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Beyond any real stock in inches or millimetres, and small enough that no
// product of the scaling can overflow a float.
constexpr float kLargestValue = 1.0e9f;
// Beyond any real preview; keeps every coordinate sum inside an int.
constexpr int kLargestArea = 100000;
// The smallest usable drawing side, and the smallest box or label side in pixels.
constexpr int kSmallestSide = 20;

// NaN, infinities and negatives become 0; huge values are cut to kLargestValue.
float Sane(float value)
{
    if (!std::isfinite(value) || value < 0.0f)
        return 0.0f;
    return std::min(value, kLargestValue);
}

// The pixel count a scaled value is cut to, within 0 and `largest`.
int Pixels(float value, int largest)
{
    // Written this way so that NaN also gives 0.
    if (!(value >= 0.0f))
        return 0;
    if (value >= static_cast<float>(largest))
        return largest;
    // Truncates, so 12.9 gives 12.
    return static_cast<int>(value);
}

// A dimension arrow about row ys-10 over the n pixels from xs. From 31 pixels up, the shaft lies
// inside the span with heads at both ends. Shorter spans get heads outside pointing inward, each
// with a 20-pixel tail. Dashed extension lines run from ys-20 to ys, and the second one only when
// n is positive.
void AddHorizontalArrow(PreviewGeometry& g, int xs, int ys, int n)
{
    g.arrowStart = xs;
    g.arrowSpan = n;
    g.arrowInside = n >= 31;
    if (g.arrowInside) {
        g.lines.push_back({xs + 1, ys - 10, xs + n - 1, ys - 10, false});
        g.triangles.push_back({{xs + 1, xs + 10, xs + 10}, {ys - 10, ys - 15, ys - 5}});
        g.triangles.push_back({{xs + n - 1, xs + n - 10, xs + n - 10}, {ys - 10, ys - 15, ys - 5}});
    } else {
        g.lines.push_back({xs, ys - 10, xs - 20, ys - 10, false});
        g.lines.push_back({xs + n + 1, ys - 10, xs + n + 21, ys - 10, false});
        g.triangles.push_back({{xs, xs - 10, xs - 10}, {ys - 10, ys - 15, ys - 5}});
        g.triangles.push_back({{xs + n + 1, xs + n + 11, xs + n + 11}, {ys - 10, ys - 15, ys - 5}});
    }
    g.lines.push_back({xs + 1, ys - 20, xs + 1, ys, true});
    if (n > 0)
        g.lines.push_back({xs + n - 1, ys - 20, xs + n - 1, ys, true});
}

// The same arrow turned upright, in column xs-10, spanning rows ys to ys+n.
void AddVerticalArrow(PreviewGeometry& g, int xs, int ys, int n)
{
    g.arrowStart = ys;
    g.arrowSpan = n;
    g.arrowInside = n >= 31;
    if (g.arrowInside) {
        g.lines.push_back({xs - 10, ys + 1, xs - 10, ys + n - 1, false});
        g.triangles.push_back({{xs - 10, xs - 15, xs - 5}, {ys + 1, ys + 11, ys + 11}});
        g.triangles.push_back({{xs - 10, xs - 15, xs - 5}, {ys + n - 1, ys + n - 11, ys + n - 11}});
    } else {
        g.lines.push_back({xs - 10, ys - 20, xs - 10, ys, false});
        g.lines.push_back({xs - 10, ys + n + 20, xs - 10, ys + n, false});
        g.triangles.push_back({{xs - 10, xs - 15, xs - 5}, {ys, ys - 10, ys - 10}});
        g.triangles.push_back({{xs - 10, xs - 15, xs - 5}, {ys + n, ys + n + 10, ys + n + 10}});
    }
    g.lines.push_back({xs - 20, ys, xs, ys, true});
    if (n > 0)
        g.lines.push_back({xs - 20, ys + n, xs, ys + n, true});
}

// Only the first requested arrow is drawn, in this order: width, left liner, right liner, length.
// For example, a box 200 wide with lp 20 and rp 30 gives a width arrow from x0+20 spanning 150.
// Liner arrows reach one pixel past each side, and the length arrow spans the middle label plus 5
// pixels at each end.
void AddArrow(PreviewGeometry& g, const PreviewInput& input)
{
    const int x0 = g.box.x;
    const int y0 = g.box.y;
    const int lp = g.linerLeftPixels;
    const int rp = g.linerRightPixels;
    if (input.arrowWidth) {
        g.arrow = PreviewArrow::Width;
        AddHorizontalArrow(g, x0 + lp, y0, std::max(0, g.box.width - lp - rp));
    } else if (input.arrowLinerLeft) {
        g.arrow = PreviewArrow::LinerLeft;
        AddHorizontalArrow(g, x0 - 1, y0, lp + 2);
    } else if (input.arrowLinerRight) {
        g.arrow = PreviewArrow::LinerRight;
        AddHorizontalArrow(g, x0 + g.box.width - rp - 1, y0, rp + 2);
    } else if (input.arrowLength) {
        g.arrow = PreviewArrow::Length;
        const PixelRect& middle = g.labels[static_cast<size_t>(g.middleLabel)];
        AddVerticalArrow(g, x0, middle.y - 5, middle.height + 10);
    }
}

void Warn(const char* what, cairo_status_t status)
{
    std::fprintf(stderr, "WARNING: stock preview: %s: %s\n", what, cairo_status_to_string(status));
}

void SetColour(cairo_t* cr, PreviewColour colour)
{
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

const PreviewColour kBlack{0.0, 0.0, 0.0};
const PreviewColour kWhite{1.0, 1.0, 1.0};
// A 16-bit colour channel scaled to cairo's 0 to 1 range.
const PreviewColour kLinerGrey{0x8888 / 65535.0, 0x8888 / 65535.0, 0x8888 / 65535.0};

// A line through the centres of its end pixels, lengthened by half a pixel
// at both ends so that both end pixels are covered whole.
void StrokeLine(cairo_t* cr, const PixelLine& line)
{
    // Half a pixel in the line's direction. A line from x 10 to x 20 on row 5 runs from 10.0 to
    // 21.0 at y 5.5, covering pixels 10 through 20 whole.
    const double dx = line.x2 > line.x1 ? 0.5 : (line.x2 < line.x1 ? -0.5 : 0.0);
    const double dy = line.y2 > line.y1 ? 0.5 : (line.y2 < line.y1 ? -0.5 : 0.0);
    cairo_move_to(cr, line.x1 + 0.5 - dx, line.y1 + 0.5 - dy);
    cairo_line_to(cr, line.x2 + 0.5 + dx, line.y2 + 0.5 + dy);
    if (line.dashed) {
        const double dashes[] = {4.0, 1.0};
        cairo_set_dash(cr, dashes, 2, 0.0);
    } else {
        // The dash state stays in the context, so solid lines must clear it.
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    cairo_stroke(cr);
}

void DrawLabel(cairo_t* cr, const PixelRect& label)
{
    // A wide black stroke with round joins, covered again by a white one
    // a pixel further in: a white label with a thin black edge and
    // rounded corners.
    cairo_set_line_width(cr, 10.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_rectangle(cr, label.x, label.y, label.width, label.height);
    SetColour(cr, kBlack);
    cairo_stroke_preserve(cr);
    SetColour(cr, kWhite);
    cairo_fill(cr);
    // Both strokes are 10 wide, so this white stroke one pixel further in covers all but the
    // outermost pixel of the black one.
    cairo_rectangle(cr, label.x + 1, label.y + 1, label.width - 2, label.height - 2);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
}

} // namespace

PreviewGeometry ComputeStockPreview(const PreviewInput& input)
{
    PreviewGeometry g;
    const float widthMin = Sane(input.widthMin);
    const float lengthMin = Sane(input.lengthMin);
    float w = Sane(input.width);
    float h = Sane(input.length);
    const float l = Sane(input.linerLeft);
    const float r = Sane(input.linerRight);
    // A zero (or clamped) width or length falls back to its minimum.
    if (w == 0.0f)
        w = widthMin;
    if (h == 0.0f)
        h = lengthMin;
    g.width = w;
    g.length = h;

    // The whole stock across, liners included.
    const float total = w + l + r;
    const int areaWidth = std::min(input.areaWidth, kLargestArea);
    // The area is square around `centre`. For example, areaWidth 300 gives side 200 and centre
    // 160.
    const int side = areaWidth - 100;
    // Returns before the geometry is marked non-empty, so only the background is drawn.
    if (!(total > 0.0f) || side < kSmallestSide)
        return g;
    g.side = side;
    g.centre = 60 + side / 2;

    const float a = static_cast<float>(side);
    int boxWidth = 0;
    int boxHeight = 0;
    // The longer dimension fills `side`. For example, total 4, length 2 and side 200 give a box
    // 200 wide and 100 high; a length below its minimum is drawn at the minimum.
    if (h <= total) {
        boxWidth = side;
        const float height = h < lengthMin ? a * lengthMin / total : a * h / total;
        boxHeight = std::max(Pixels(height, side), kSmallestSide);
    } else {
        boxHeight = side;
        const float width = w < widthMin ? a * widthMin / h : a * total / h;
        boxWidth = std::max(Pixels(width, side), kSmallestSide);
    }

    const float b = static_cast<float>(boxWidth);
    // The box width is split in proportion: b 200 with liners 0.5 each and width 3 (total 4) gives
    // 25, 150 and 25. The box width is then recomputed as the sum, which takes up truncation
    // losses and the 20-pixel minimum, even beyond `side`.
    const int lp = Pixels(b * l / total, boxWidth);
    const int rp = Pixels(b * r / total, boxWidth);
    const int wp = std::max(Pixels(b * w / total, boxWidth), kSmallestSide);
    boxWidth = lp + wp + rp;
    const int x0 = g.centre - boxWidth / 2;
    const int y0 = g.centre - boxHeight / 2;
    g.empty = false;
    g.box = {x0, y0, boxWidth, boxHeight};
    g.linerLeftPixels = lp;
    g.labelPixels = wp;
    g.linerRightPixels = rp;

    // Each label sits 5 pixels in from its liners on both sides.
    const int labelX = x0 + 5 + lp;
    const int labelWidth = wp - 10;
    const int H = boxHeight;
    // From 61 pixels high there are three labels: parts of the labels before and after overhang
    // the box by 10 pixels, with 15-pixel gaps to the middle one. From 41 pixels the gaps are 10.
    // Lower boxes show one label inset 6 at the top and 5 at the bottom.
    if (H >= 61) {
        g.labels = {{labelX, y0 - 10, labelWidth, 15},
                    {labelX, y0 + 20, labelWidth, H - 40},
                    {labelX, y0 + H - 5, labelWidth, 15}};
        g.middleLabel = 1;
    } else if (H >= 41) {
        g.labels = {{labelX, y0 - 10, labelWidth, 15},
                    {labelX, y0 + 15, labelWidth, H - 30},
                    {labelX, y0 + H - 5, labelWidth, 15}};
        g.middleLabel = 1;
    } else {
        g.labels = {{labelX, y0 + 6, labelWidth, H - 11}};
        g.middleLabel = 0;
    }
    // Background bands 20 pixels deep above and below the box, 10 pixels wider than the labels on
    // each side. They are painted after the labels, so the overhanging parts are cut at the box
    // edge.
    if (H >= 41) {
        g.strips = {{labelX - 10, y0 - 20, labelWidth + 20, 20},
                    {labelX - 10, y0 + H, labelWidth + 20, 20}};
    }
    g.outline = {x0 - 1, y0, boxWidth + 1, H};

    if (input.arrows)
        AddArrow(g, input);
    return g;
}

// Returns false for a null context or when cairo reports an error after drawing. The save/restore
// pair returns the caller's line width, dash and antialias settings to the caller.
bool DrawStockPreview(cairo_t* cr, const PreviewGeometry& g, PreviewColour background)
{
    if (cr == nullptr)
        return false;
    cairo_save(cr);
    SetColour(cr, background);
    // The whole clip is painted in the background first, even for an empty geometry.
    cairo_paint(cr);

    if (!g.empty) {
        cairo_rectangle(cr, g.box.x, g.box.y, g.box.width, g.box.height);
        SetColour(cr, kLinerGrey);
        cairo_fill(cr);

        for (const PixelRect& label : g.labels)
            DrawLabel(cr, label);

        SetColour(cr, background);
        for (const PixelRect& strip : g.strips)
            cairo_rectangle(cr, strip.x, strip.y, strip.width, strip.height);
        // A single fill covers all strip rectangles.
        cairo_fill(cr);

        // The thin lines are drawn on whole pixels, as the toolkit draws them.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        SetColour(cr, kBlack);
        // The half-pixel offset puts the one-pixel stroke on pixel centres.
        cairo_rectangle(cr, g.outline.x + 0.5, g.outline.y + 0.5, g.outline.width,
                        g.outline.height);
        cairo_stroke(cr);

        for (const PixelLine& line : g.lines)
            StrokeLine(cr, line);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        for (const PixelTriangle& triangle : g.triangles) {
            cairo_move_to(cr, triangle.x[0] + 0.5, triangle.y[0] + 0.5);
            cairo_line_to(cr, triangle.x[1] + 0.5, triangle.y[1] + 0.5);
            cairo_line_to(cr, triangle.x[2] + 0.5, triangle.y[2] + 0.5);
            cairo_close_path(cr);
            // Each triangle is outlined and then filled, so its edge pixels are covered too.
            cairo_stroke_preserve(cr);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);

    // The status is read after restore; cairo keeps any error raised during drawing.
    const cairo_status_t status = cairo_status(cr);
    if (status != CAIRO_STATUS_SUCCESS) {
        Warn("drawing failed", status);
        return false;
    }
    return true;
}

// Negative sizes become 0. Returns null, with a warning, when the surface cannot be made or
// drawing fails; otherwise the caller owns the surface through CairoSurfacePtr.
CairoSurfacePtr RenderStockPreview(const PreviewGeometry& geometry, int width, int height,
                                   PreviewColour background)
{
    CairoSurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 0), std::max(height, 0)));
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        Warn("no surface", status);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface.get());
    const bool drawn = DrawStockPreview(cr, geometry, background);
    cairo_destroy(cr);
    if (!drawn)
        return nullptr;
    // Flushed so the pixel data is complete before the surface is handed out.
    cairo_surface_flush(surface.get());
    return surface;
}
