/*
 * Builds shipping-label pages whose rows are drawn only when asked for. Compose lays a label out
 * once as a LabelArt of frame, divider rules, text lines and bar codes, with stroke sizes scaled
 * from the width and positions taken as fractions of the height. ShippingLabel wraps that layout
 * in a RasterPage whose fillRow calls DrawRow for each requested row. DrawRow only sets black dots
 * through SetSpan and never clears the line, so bits already in it stay. Mix turns the label
 * number into the seed behind glyph shapes, numbers and bar widths, so one number always gives the
 * same bytes.
 */
#include "labels.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clx_bench {
namespace {

// Adds a constant, then runs two xor-shift-multiply rounds and a final xor-shift, so neighbouring
// inputs such as consecutive label numbers give unrelated outputs.
uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Black dots x0 .. x1-1 of one row, clipped to the row.
void SetSpan(uint8_t* line, size_t bytes, long x0, long x1)
{
    // Clipping to the line's bytes keeps every write in bounds: with 3 bytes the limit is 24, so a
    // span 20..30 sets only dots 20..23, and a negative start begins at 0.
    const long limit = static_cast<long>(bytes * 8);
    x0 = std::max(x0, 0L);
    x1 = std::min(x1, limit);
    for (long x = x0; x < x1;) {
        // Whole aligned bytes are filled at once, other dots bit by bit with dot 0 at 0x80; span
        // 5..17 sets dots 5..7 of byte 0, all of byte 1, then dot 16 alone.
        if (x % 8 == 0 && x + 8 <= x1) {
            line[x / 8] = 0xFF;
            x += 8;
        } else {
            line[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            ++x;
        }
    }
}

// A 5 x 7 cell per character: not a font, but strokes of about the density
// and rhythm of printed text, which is what matters to the bytes.
uint64_t GlyphBits(char c)
{
    if (c == ' ')
        return 0;
    // 35 bits are 5 columns by 7 rows, bit row*5+col as DrawRow reads them; bit 17 is row 3,
    // column 2, the cell's centre.
    uint64_t bits = Mix(static_cast<unsigned char>(c)) & ((1ull << 35) - 1);
    return bits | 1ull << 17; // never an empty cell
}

struct TextLine {
    long y;
    long x;
    long scale;
    std::string text;
};

struct BarCode {
    long y0;
    long y1;
    std::vector<std::pair<long, long>> bars; // [x0, x1) of each bar
};

struct LabelArt {
    long width = 0;
    long height = 0;
    long frameMargin = 0;
    long frameThickness = 0;
    std::vector<long> dividers; // rows where a full-width rule starts
    std::vector<TextLine> text;
    std::vector<BarCode> codes;

    void DrawRow(unsigned row, uint8_t* line, size_t bytes) const
    {
        const long y = row;
        const long m = frameMargin;
        const long t = frameThickness;
        const long right = width - m;
        const long bottom = height - m;
        // Between the margins the top and bottom `t` rows are solid across the frame; the rows
        // between get only the left and right edges.
        if (y >= m && y < bottom) {
            if (y < m + t || y >= bottom - t) {
                SetSpan(line, bytes, m, right);
            } else {
                SetSpan(line, bytes, m, m + t);
                SetSpan(line, bytes, right - t, right);
            }
        }
        for (long d : dividers) {
            if (y >= d && y < d + t)
                SetSpan(line, bytes, m, right);
        }
        for (const TextLine& tl : text) {
            if (y < tl.y || y >= tl.y + 7 * tl.scale)
                continue;
            // Each glyph row repeats for `scale` rows and each column is `scale` dots wide, with
            // one blank column between characters; at scale 2, row tl.y+5 draws glyph row 2.
            const long glyphRow = (y - tl.y) / tl.scale;
            long x = tl.x;
            for (char c : tl.text) {
                const uint64_t bits = GlyphBits(c);
                for (long col = 0; col < 5; ++col) {
                    if (bits >> (glyphRow * 5 + col) & 1)
                        SetSpan(line, bytes, x + col * tl.scale, x + (col + 1) * tl.scale);
                }
                x += 6 * tl.scale;
            }
        }
        for (const BarCode& code : codes) {
            if (y < code.y0 || y >= code.y1)
                continue;
            for (const auto& bar : code.bars)
                SetSpan(line, bytes, bar.first, bar.second);
        }
    }
};

// Bars and spaces of 1 to 4 modules, like the elements of a Code 128
// symbol, between the quiet zones at x0 and x1.
BarCode MakeBarCode(uint64_t seed, long y0, long y1, long x0, long x1, long module)
{
    BarCode code{y0, y1, {}};
    // Ten modules of quiet zone are left inside x0 and x1.
    long x = x0 + 10 * module;
    const long end = x1 - 10 * module;
    // Start pattern: a wide bar, a thin space, a thin bar.
    code.bars.push_back({x, x + 2 * module});
    x += 3 * module;
    code.bars.push_back({x, x + module});
    x += 2 * module;
    uint64_t state = seed;
    while (true) {
        state = Mix(state);
        // The state's low two bits give a bar of 1 to 4 modules and the next two a space of 1 to
        // 4; each accepted bar leaves at least 3 modules before `end`, room for the 2-module stop
        // bar.
        const long bar = (1 + static_cast<long>(state & 3)) * module;
        const long space = (1 + static_cast<long>(state >> 2 & 3)) * module;
        if (x + bar + space + 3 * module > end)
            break;
        code.bars.push_back({x, x + bar});
        x += bar + space;
    }
    code.bars.push_back({x, x + 2 * module});
    return code;
}

std::string Number(unsigned value, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*u", digits, value);
    return buf;
}

std::shared_ptr<LabelArt> Compose(unsigned number, long w, long h)
{
    auto art = std::make_shared<LabelArt>();
    art->width = w;
    art->height = h;
    // For an 812-dot width this gives margin 8, thickness 4, big 3, small 2 and left 18; the max
    // floors keep a 40-dot label at margin 2 and the rest at 1.
    art->frameMargin = std::max(2L, w / 100);
    art->frameThickness = std::max(1L, w / 200);
    const long big = std::max(1L, w / 270);
    const long small = std::max(1L, w / 400);
    const long left = art->frameMargin + art->frameThickness + 2 * big;
    // Fractions are truncated: with a height of 40, at(0.16) is row 6.
    auto at = [h](double f) { return static_cast<long>(f * static_cast<double>(h)); };
    auto across = [w](double f) { return static_cast<long>(f * static_cast<double>(w)); };
    const uint64_t seed = Mix(number);

    art->text.push_back({at(0.03), left, big, "FROM: NORTHGATE SUPPLY CO"});
    art->text.push_back({at(0.07), left, big, "UNIT 4 HARBOUR ROAD"});
    art->text.push_back({at(0.11), left, big, "DOCK " + Number(number % 40 + 1, 2)});
    art->dividers.push_back(at(0.16));
    art->text.push_back({at(0.19), left, small * 2, "SHIP TO:"});
    art->text.push_back({at(0.23), left, small * 2, "CUSTOMER " + Number(seed % 100000, 5)});
    art->text.push_back(
        {at(0.27), left, small * 2, Number(number * 7 % 900 + 100, 3) + " MAIN STREET"});
    art->text.push_back(
        {at(0.31), left, small * 2, "LAKEVIEW  " + Number(seed % 90000 + 10000, 5)});
    art->dividers.push_back(at(0.35));
    art->codes.push_back(MakeBarCode(seed, at(0.38), at(0.62), across(0.06), across(0.94), big));
    art->text.push_back(
        {at(0.64), across(0.25), small * 2, "(00) " + Number(seed % 1000000000, 9)});
    art->dividers.push_back(at(0.69));
    // An xor of the seed gives the small code its own run of widths, and its module is one less
    // than the large code's, never below 1.
    art->codes.push_back(MakeBarCode(seed ^ 0x5a5a, at(0.72), at(0.82), across(0.04), across(0.55),
                                     std::max(1L, big - 1)));
    art->text.push_back({at(0.73), across(0.60), small, "ORDER " + Number(number, 6)});
    art->text.push_back({at(0.76), across(0.60), small, "WEIGHT 2.4 KG"});
    art->text.push_back({at(0.79), across(0.60), small, "PARCEL 1 OF 1"});
    art->text.push_back({at(0.86), left, big + 1, "SN " + Number(number, 8)});
    art->text.push_back({at(0.94), left, small, "HANDLE WITH CARE - KEEP DRY"});
    return art;
}

} // namespace

clx_test::RasterPage ShippingLabel(unsigned number, unsigned widthDots, unsigned heightDots,
                                   unsigned dpi)
{
    clx_test::RasterPage page;
    page.width = widthDots;
    page.height = heightDots;
    page.hwResX = dpi;
    page.hwResY = dpi;
    std::shared_ptr<LabelArt> art = Compose(number, widthDots, heightDots);
    // The closure holds the shared layout, so every copy of the page draws from the same LabelArt.
    page.fillRow = [art](unsigned row, uint8_t* line, size_t bytes) {
        art->DrawRow(row, line, bytes);
    };
    return page;
}

} // namespace clx_bench
