// The built-in pictures decode at their sizes, use the preview palette, and
// each negative is its base picture with black and white exchanged.
#include "pagelogic.h"
#include "pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Decodes the built-in XPM pictures through gdk-pixbuf and checks their sizes and the header and
// palette of the previews. It also checks that each negative preview swaps only the black and
// white of its base, and that no two previews of the same polarity have identical pixel rows.
// LoadImage hands back each picture's XPM line array. Decoded pixbufs are held in unique_ptr with
// a deleter that drops the GObject reference, so each is released when its test scope ends.
struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Returns null without decoding when LoadImage reports no lines, so callers can assert on the
// pointer.
Pixbuf Decode(int32_t id)
{
    const char* const* lines = nullptr;
    if (LoadImage(id, &lines) <= 0 || lines == nullptr)
        return nullptr;
    return Pixbuf(gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(lines)));
}

// RGBA of one pixel.
uint32_t Pixel(GdkPixbuf* p, int x, int y)
{
    // Steps down y rows by the rowstride, which may exceed width × channels because of padding,
    // then across x pixels of n channels. A picture without alpha counts as opaque.
    const guchar* row = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
    const int n = gdk_pixbuf_get_n_channels(p);
    const guchar* px = row + x * n;
    const uint32_t alpha = n == 4 ? px[3] : 255u;
    return (uint32_t{px[0]} << 24) | (uint32_t{px[1]} << 16) | (uint32_t{px[2]} << 8) | alpha;
}

// Opaque black and white in the RGBA packing that Pixel returns.
constexpr uint32_t kBlack = 0x000000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

TEST(Pictures, EveryPictureDecodesAtItsSize)
{
    for (int32_t id : g_pictureIds) {
        Pixbuf p = Decode(id);
        ASSERT_NE(p, nullptr) << id;
        // The icon has its own size; every other picture has the preview size.
        const int size = id == ICON_PICTURE_ID ? ICON_SIZE : PREVIEW_SIZE;
        EXPECT_EQ(gdk_pixbuf_get_width(p.get()), size) << id;
        EXPECT_EQ(gdk_pixbuf_get_height(p.get()), size) << id;
    }
    // The pointer starts non-null so the test can see LoadImage reset it. IDs 100 and 117 lie just
    // outside the preview range 101 to 116.
    const char* const* lines = reinterpret_cast<const char* const*>(1);
    EXPECT_EQ(LoadImage(100, &lines), 0);
    EXPECT_EQ(lines, nullptr);
    EXPECT_EQ(LoadImage(117, &lines), 0);
}

TEST(Pictures, PreviewsUseFiveColoursOneCharacterPerPixel)
{
    for (int32_t id = 101; id <= 116; ++id) {
        const char* const* lines = nullptr;
        ASSERT_GT(LoadImage(id, &lines), 0);
        // An XPM header gives width, height, colour count and characters per pixel, so each
        // preview is 70 × 70 with five colours, whose entries take the next five lines.
        EXPECT_STREQ(lines[0], "70 70 5 1") << id;
        const std::string palette =
            std::string(lines[1]) + lines[2] + lines[3] + lines[4] + lines[5];
        for (const char* colour : {"None", "#F00000", "#A00000", "#000000", "#FFFFFF"})
            EXPECT_NE(palette.find(colour), std::string::npos) << id << " " << colour;
    }
    const char* const* icon = nullptr;
    ASSERT_GT(LoadImage(ICON_PICTURE_ID, &icon), 0);
    EXPECT_EQ(std::string(icon[0]).substr(0, 8), "128 128 ");
    EXPECT_EQ(std::string(icon[0]).substr(std::string(icon[0]).size() - 2), " 2")
        << "two characters per pixel";
}

TEST(Pictures, NegativesExchangeBlackAndWhiteOfTheirBase)
{
    for (int orientation = 1; orientation <= 4; ++orientation) {
        for (int mirror = 0; mirror <= 1; ++mirror) {
            Pixbuf base = Decode(PreviewPictureId(orientation, mirror, 0));
            Pixbuf negative = Decode(PreviewPictureId(orientation, mirror, 1));
            ASSERT_TRUE(base && negative);
            int blackWhite = 0;
            for (int y = 0; y < PREVIEW_SIZE; ++y) {
                for (int x = 0; x < PREVIEW_SIZE; ++x) {
                    const uint32_t b = Pixel(base.get(), x, y);
                    const uint32_t n = Pixel(negative.get(), x, y);
                    // Only exact opaque black and white swap, and every other pixel must be
                    // identical. Requiring more than 100 swapped pixels rules out a pair that
                    // passes trivially.
                    if (b == kBlack || b == kWhite) {
                        ++blackWhite;
                        ASSERT_EQ(n, b == kBlack ? kWhite : kBlack)
                            << orientation << mirror << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(n, b) << orientation << mirror << " at " << x << "," << y;
                    }
                }
            }
            EXPECT_GT(blackWhite, 100);
        }
    }
}

TEST(Pictures, OrientationsAndMirrorsDiffer)
{
    for (int negative = 0; negative <= 1; ++negative) {
        for (int a = 1; a <= 4; ++a) {
            for (int b = 1; b <= 4; ++b) {
                for (int ma = 0; ma <= 1; ++ma) {
                    for (int mb = 0; mb <= 1; ++mb) {
                        if (a == b && ma == mb)
                            continue;
                        const char* const* la = nullptr;
                        const char* const* lb = nullptr;
                        LoadImage(PreviewPictureId(a, ma, negative), &la);
                        LoadImage(PreviewPictureId(b, mb, negative), &lb);
                        bool same = true;
                        for (int row = 6; row < 6 + PREVIEW_SIZE && same; ++row)
                            same = std::string(la[row]) == lb[row];
                        EXPECT_FALSE(same) << a << ma << " vs " << b << mb;
                    }
                }
            }
        }
    }
}

} // namespace
