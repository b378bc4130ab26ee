// The stock preview: its geometry for the known cases and the drawing on an
// image surface, read back pixel by pixel.

#include "stockpreview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

PreviewInput Stock(float width, float length, float linerLeft = 0.0f, float linerRight = 0.0f)
{
    PreviewInput input;
    input.areaWidth = 300;
    input.areaHeight = 270;
    input.width = width;
    input.length = length;
    input.linerLeft = linerLeft;
    input.linerRight = linerRight;
    input.widthMin = 10.0f;
    input.lengthMin = 10.0f;
    return input;
}

void ExpectRect(const PixelRect& rect, int x, int y, int width, int height)
{
    EXPECT_EQ(rect.x, x);
    EXPECT_EQ(rect.y, y);
    EXPECT_EQ(rect.width, width);
    EXPECT_EQ(rect.height, height);
}

TEST(PreviewGeometry, PortraitStockFillsTheHeight)
{
    const PreviewGeometry g = ComputeStockPreview(Stock(100, 150));
    ASSERT_FALSE(g.empty);
    EXPECT_EQ(g.side, 200);
    EXPECT_EQ(g.centre, 160);
    ExpectRect(g.box, 94, 60, 133, 200);
    ExpectRect(g.outline, 93, 60, 134, 200);
    EXPECT_EQ(g.labelPixels, 133);
}

TEST(PreviewGeometry, LandscapeStockShowsThreeLabels)
{
    const PreviewGeometry g = ComputeStockPreview(Stock(150, 100));
    ExpectRect(g.box, 60, 94, 200, 133);
    ASSERT_EQ(g.labels.size(), 3u);
    ASSERT_EQ(g.middleLabel, 1);
    ExpectRect(g.labels[0], 65, 84, 190, 15);
    ExpectRect(g.labels[1], 65, 114, 190, 93);
    ExpectRect(g.labels[2], 65, 222, 190, 15);
    ASSERT_EQ(g.strips.size(), 2u);
    ExpectRect(g.strips[0], 55, 74, 210, 20);
    ExpectRect(g.strips[1], 55, 227, 210, 20);
}

TEST(PreviewGeometry, BoxHeightChoosesTheLabels)
{
    // 41 to 60 pixels high: three labels, the middle one closer to the edges.
    const PreviewGeometry mid = ComputeStockPreview(Stock(400, 100));
    ASSERT_EQ(mid.box.height, 50);
    ASSERT_EQ(mid.labels.size(), 3u);
    EXPECT_EQ(mid.labels[1].y, mid.box.y + 15);
    EXPECT_EQ(mid.labels[1].height, 20);

    // Under 41 pixels: the middle label alone, no neighbours to hide.
    const PreviewGeometry low = ComputeStockPreview(Stock(500, 100));
    ASSERT_EQ(low.box.height, 40);
    ASSERT_EQ(low.labels.size(), 1u);
    EXPECT_EQ(low.middleLabel, 0);
    ExpectRect(low.labels[0], low.box.x + 5, low.box.y + 6, low.box.width - 10, 29);
    EXPECT_TRUE(low.strips.empty());

    // A very low stock keeps a 20-pixel box.
    const PreviewGeometry flat = ComputeStockPreview(Stock(5000, 100));
    EXPECT_EQ(flat.box.height, 20);
    ASSERT_EQ(flat.labels.size(), 1u);
    EXPECT_EQ(flat.labels[0].height, 9);
}

TEST(PreviewGeometry, LabelGetsAtLeast20PixelsAndTheBoxGrows)
{
    const PreviewGeometry g = ComputeStockPreview(Stock(10, 50, 100, 100));
    EXPECT_EQ(g.linerLeftPixels, 95);
    EXPECT_EQ(g.linerRightPixels, 95);
    EXPECT_EQ(g.labelPixels, 20); // 200 x 10 / 210 is 9
    EXPECT_EQ(g.box.width, 210);
    EXPECT_EQ(g.box.x, 160 - 105);
    EXPECT_EQ(g.labels[0].x, g.box.x + 5 + 95);
    EXPECT_EQ(g.labels[0].width, 10);
}

TEST(PreviewGeometry, SmallestSizesStandInForZeroAndShortValues)
{
    PreviewInput input = Stock(0, 0);
    input.widthMin = 100.0f;
    input.lengthMin = 150.0f;
    const PreviewGeometry g = ComputeStockPreview(input);
    EXPECT_EQ(g.width, 100.0f);
    EXPECT_EQ(g.length, 150.0f);
    ExpectRect(g.box, 94, 60, 133, 200);

    // Landscape with a length below the smallest: the box takes the smallest.
    PreviewInput shortStock = Stock(150, 10);
    shortStock.lengthMin = 100.0f;
    EXPECT_EQ(ComputeStockPreview(shortStock).box.height, 133);
}

struct ArrowCase {
    float width;
    float liner;
    bool inside;
};

TEST(PreviewGeometry, WidthArrowInsideFrom31Pixels)
{
    // Liners leave the label 30 or 31 pixels of a 200-pixel box.
    const ArrowCase cases[] = {{30.0f, 85.0f, false}, {31.0f, 84.5f, true}};
    for (const ArrowCase& c : cases) {
        PreviewInput input = Stock(c.width, 50, c.liner, c.liner);
        input.arrows = true;
        input.arrowWidth = true;
        const PreviewGeometry g = ComputeStockPreview(input);
        ASSERT_EQ(g.labelPixels, static_cast<int>(c.width));
        EXPECT_EQ(g.arrow, PreviewArrow::Width);
        EXPECT_EQ(g.arrowInside, c.inside);
        const int xs = g.box.x + g.linerLeftPixels;
        const int ys = g.box.y;
        const int n = g.labelPixels;
        EXPECT_EQ(g.arrowStart, xs);
        EXPECT_EQ(g.arrowSpan, n);
        ASSERT_EQ(g.triangles.size(), 2u);
        if (c.inside) {
            ASSERT_EQ(g.lines.size(), 3u);
            EXPECT_EQ(g.lines[0].x1, xs + 1);
            EXPECT_EQ(g.lines[0].x2, xs + n - 1);
            EXPECT_EQ(g.lines[0].y1, ys - 10);
            EXPECT_EQ(g.triangles[0].x[1], xs + 10);
        } else {
            ASSERT_EQ(g.lines.size(), 4u);
            EXPECT_EQ(g.lines[0].x2, xs - 20);
            EXPECT_EQ(g.lines[1].x1, xs + n + 1);
            EXPECT_EQ(g.lines[1].x2, xs + n + 21);
            EXPECT_EQ(g.triangles[0].x[1], xs - 10); // pointing in
            EXPECT_EQ(g.triangles[1].x[1], xs + n + 11);
        }
        // Dashed extension lines at both ends.
        const PixelLine& first = g.lines[g.lines.size() - 2];
        const PixelLine& last = g.lines.back();
        EXPECT_TRUE(first.dashed);
        EXPECT_TRUE(last.dashed);
        EXPECT_EQ(first.x1, xs + 1);
        EXPECT_EQ(first.y1, ys - 20);
        EXPECT_EQ(last.x1, xs + n - 1);
    }
}

TEST(PreviewGeometry, OneArrowAtATime)
{
    PreviewInput input = Stock(150, 100, 20, 10);
    input.arrowWidth = true;
    input.arrowLength = true;
    EXPECT_EQ(ComputeStockPreview(input).arrow, PreviewArrow::None); // flags alone draw nothing

    input.arrows = true;
    EXPECT_EQ(ComputeStockPreview(input).arrow, PreviewArrow::Width);

    input.arrowWidth = false;
    input.arrowLinerRight = true;
    const PreviewGeometry right = ComputeStockPreview(input);
    EXPECT_EQ(right.arrow, PreviewArrow::LinerRight);
    EXPECT_EQ(right.arrowStart, right.box.x + right.box.width - right.linerRightPixels - 1);
    EXPECT_EQ(right.arrowSpan, right.linerRightPixels + 2);
    EXPECT_FALSE(right.arrowInside);

    input.arrowLinerRight = false;
    const PreviewGeometry length = ComputeStockPreview(input);
    EXPECT_EQ(length.arrow, PreviewArrow::Length);
    const PixelRect& middle = length.labels[static_cast<size_t>(length.middleLabel)];
    EXPECT_EQ(length.arrowStart, middle.y - 5);
    EXPECT_EQ(length.arrowSpan, middle.height + 10);
    EXPECT_TRUE(length.arrowInside);
    EXPECT_EQ(length.lines[0].x1, length.box.x - 10);
}

TEST(PreviewGeometry, DegenerateStocksDrawNothingOrAMinimalBox)
{
    // A total width of 0: no smallest width and no liners.
    PreviewInput zero = Stock(0, 0);
    zero.widthMin = 0.0f;
    zero.lengthMin = 0.0f;
    EXPECT_TRUE(ComputeStockPreview(zero).empty);

    // Values that are not finite or below 0 count as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PreviewInput junk = Stock(nan, inf, -5.0f, nan);
    junk.widthMin = nan;
    junk.lengthMin = -1.0f;
    EXPECT_TRUE(ComputeStockPreview(junk).empty);

    PreviewInput negativeLiners = Stock(100, 150, -60.0f, -60.0f);
    ExpectRect(ComputeStockPreview(negativeLiners).box, 94, 60, 133, 200);

    // No length at all: a 20-pixel box.
    PreviewInput noLength = Stock(100, 0);
    noLength.lengthMin = 0.0f;
    const PreviewGeometry flat = ComputeStockPreview(noLength);
    ASSERT_FALSE(flat.empty);
    EXPECT_EQ(flat.box.height, 20);

    // Huge values stay inside the box.
    const PreviewGeometry huge = ComputeStockPreview(Stock(3e38f, 1.0f, 3e38f, 3e38f));
    ASSERT_FALSE(huge.empty);
    EXPECT_LE(huge.box.width, 200 + 20);
    EXPECT_EQ(huge.box.height, 20);

    // An area too narrow for the smallest box.
    PreviewInput narrow = Stock(100, 150);
    narrow.areaWidth = 110;
    EXPECT_TRUE(ComputeStockPreview(narrow).empty);
    narrow.areaWidth = -5;
    EXPECT_TRUE(ComputeStockPreview(narrow).empty);
}

// Pixels of a drawn preview.
class Drawn {
public:
    explicit Drawn(const PreviewInput& input)
        : geometry_(ComputeStockPreview(input)),
          surface_(RenderStockPreview(geometry_, input.areaWidth, input.areaHeight, kBackground))
    {
    }
    const PreviewGeometry& geometry() const { return geometry_; }
    bool ok() const { return surface_ != nullptr; }

    // 0xRRGGBB of pixel (x, y).
    uint32_t At(int x, int y) const
    {
        cairo_surface_t* s = surface_.get();
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        return row[x] & 0xFFFFFF;
    }

    static constexpr PreviewColour kBackground{0xDC / 255.0, 0xDA / 255.0, 0xD5 / 255.0};

private:
    PreviewGeometry geometry_;
    CairoSurfacePtr surface_;
};

constexpr uint32_t kBackgroundPixel = 0xDCDAD5;
constexpr uint32_t kGrey = 0x888888;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

TEST(PreviewDrawing, PaintsLinerLabelsOutlineAndHiddenNeighbours)
{
    const Drawn d(Stock(150, 100));
    ASSERT_TRUE(d.ok());
    // Box (60, 94, 200, 133); labels at x 65, width 190; middle from y 114, 93 high.
    EXPECT_EQ(d.At(5, 5), kBackgroundPixel);
    EXPECT_EQ(d.At(160, 250), kBackgroundPixel); // below the box
    EXPECT_EQ(d.At(59, 160), kBlack);            // the outline, one pixel left of the box
    EXPECT_EQ(d.At(260, 160), kBlack);           // and at its right end
    EXPECT_EQ(d.At(160, 160), kWhite);           // inside the middle label
    EXPECT_EQ(d.At(60, 160), kBlack);            // the label's one-pixel edge
    EXPECT_EQ(d.At(61, 160), kWhite);
    EXPECT_EQ(d.At(160, 106), kGrey);           // liner between two labels
    EXPECT_EQ(d.At(160, 109), kBlack);          // the middle label's top edge
    EXPECT_EQ(d.At(160, 85), kBackgroundPixel); // the top neighbour outside the box is hidden
    EXPECT_EQ(d.At(160, 97), kWhite);           // and shows inside it
    EXPECT_NE(d.At(60, 109), kBlack);           // rounded corner
}

TEST(PreviewDrawing, LinersAreGreyAndTheArrowBlack)
{
    PreviewInput input = Stock(100, 100, 25, 25);
    input.arrows = true;
    input.arrowWidth = true;
    const Drawn d(input);
    ASSERT_TRUE(d.ok());
    const PreviewGeometry& g = d.geometry();
    ASSERT_EQ(g.linerLeftPixels, 33);
    const int midY = g.box.y + g.box.height / 2;
    EXPECT_EQ(d.At(g.box.x + 10, midY), kGrey);
    EXPECT_EQ(d.At(g.box.x + g.box.width - 10, midY), kGrey);
    // The dimension line over the label, and an arrow head at its left end.
    const int lineY = g.box.y - 10;
    EXPECT_EQ(d.At(g.arrowStart + g.arrowSpan / 2, lineY), kBlack);
    EXPECT_EQ(d.At(g.arrowStart + 5, lineY - 1), kBlack);
    // A dashed extension line: on for four pixels, off for one.
    const int dashX = g.arrowStart + 1;
    int on = 0;
    for (int y = g.box.y - 20; y < g.box.y; ++y)
        on += d.At(dashX, y) == kBlack ? 1 : 0;
    EXPECT_EQ(on, 16);
}

TEST(PreviewDrawing, AnEmptyGeometryIsPlainBackground)
{
    PreviewInput zero = Stock(0, 0);
    zero.widthMin = 0.0f;
    zero.lengthMin = 0.0f;
    const Drawn d(zero);
    ASSERT_TRUE(d.ok());
    for (int y = 0; y < 270; y += 13) {
        for (int x = 0; x < 300; x += 17)
            ASSERT_EQ(d.At(x, y), kBackgroundPixel) << x << "," << y;
    }
}

TEST(PreviewDrawing, AFailedDrawingIsReportedNotFatal)
{
    // A context in an error state: the drawing reports failure and returns.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t* cr = cairo_create(surface);
    cairo_restore(cr); // unbalanced: CAIRO_STATUS_INVALID_RESTORE
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DrawStockPreview(cr, ComputeStockPreview(Stock(150, 100)), Drawn::kBackground));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING"), std::string::npos);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    EXPECT_FALSE(DrawStockPreview(nullptr, PreviewGeometry(), Drawn::kBackground));
    testing::internal::CaptureStderr();
    EXPECT_EQ(RenderStockPreview(PreviewGeometry(), -1, 1 << 30, Drawn::kBackground), nullptr);
    testing::internal::GetCapturedStderr();
}

} // namespace
