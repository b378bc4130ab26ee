#include "pictures.h"

#include "pagelogic.h"

#include <cstdio>
#include <string>
#include <vector>

const int32_t g_pictureIds[picture_num] = {101, 102, 103, 104, 105, 106, 107, 108, 109,
                                           110, 111, 112, 113, 114, 115, 116, 200};

namespace {

// Preview palette, one character per pixel.
constexpr char kClear = ' ';
constexpr char kRed = 'r';
constexpr char kDarkRed = 'd';
constexpr char kBlack = 'k';
constexpr char kWhite = 'w';

using Canvas = std::vector<std::string>; // rows of palette characters

Canvas Blank(int size)
{
    return Canvas(static_cast<size_t>(size), std::string(static_cast<size_t>(size), kClear));
}

void Put(Canvas& c, int x, int y, char colour)
{
    if (y >= 0 && y < static_cast<int>(c.size()) && x >= 0 && x < static_cast<int>(c[y].size()))
        c[y][x] = colour;
}

void Fill(Canvas& c, int x0, int y0, int x1, int y1, char colour)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            Put(c, x, y, colour);
}

// Five-by-seven letters for the sample lettering "AB1".
const char* const kGlyphs[3][7] = {
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
};

// The label upright (portrait): an outlined white label with lettering and
// a bar pattern, and a red arrow beside it pointing the way the label feeds.
Canvas DrawPortrait(bool mirror)
{
    Canvas c = Blank(PREVIEW_SIZE);
    const int left = 10, top = 6, right = 49, bottom = 63;
    Fill(c, left, top, right, bottom, kBlack);
    Fill(c, left + 2, top + 2, right - 2, bottom - 2, kWhite);

    // Lettering, reversed as a whole in the mirror pictures.
    const int textLeft = 15, textTop = 12, textWidth = 3 * 6 - 1;
    for (int g = 0; g < 3; ++g) {
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (kGlyphs[g][row][col] != '#')
                    continue;
                int x = g * 6 + col;
                if (mirror)
                    x = textWidth - 1 - x;
                Put(c, textLeft + x, textTop + row, kBlack);
            }
        }
    }
    // A sample bar pattern of uneven bars.
    const int bars[] = {2, 1, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2};
    int x = 15;
    bool dark = true;
    for (int width : bars) {
        if (dark)
            Fill(c, x, 26, x + width - 1, 44, kBlack);
        x += width;
        dark = !dark;
    }
    // A thin rule under the bars.
    Fill(c, 15, 50, 43, 51, kBlack);

    // Arrow: shaft and head, dark red edge around a red body.
    Fill(c, 57, 20, 62, 56, kDarkRed);
    Fill(c, 58, 21, 61, 56, kRed);
    for (int i = 0; i < 8; ++i) {
        Fill(c, 59 - i - 1, 12 + i, 60 + i + 1, 12 + i, kDarkRed);
        Fill(c, 59 - i, 12 + i, 60 + i, 12 + i, kRed);
    }
    return c;
}

// A quarter turn clockwise.
Canvas Turn(const Canvas& in)
{
    const int n = static_cast<int>(in.size());
    Canvas out = Blank(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out[x][n - 1 - y] = in[y][x];
    return out;
}

void Negate(Canvas& c)
{
    for (std::string& row : c) {
        for (char& px : row) {
            if (px == kBlack)
                px = kWhite;
            else if (px == kWhite)
                px = kBlack;
        }
    }
}

// One built picture: its lines and the array of pointers XPM readers take.
struct Picture {
    int32_t id = 0;
    std::vector<std::string> lines;
    std::vector<const char*> pointers;
    int bytes = 0;

    void Seal()
    {
        pointers.clear();
        bytes = 0;
        for (const std::string& line : lines) {
            pointers.push_back(line.c_str());
            bytes += static_cast<int>(line.size() + 1);
        }
        bytes += static_cast<int>(pointers.size() * sizeof(const char*));
    }
};

Picture PreviewPicture(int32_t id, int quarterTurns, bool mirror, bool negative)
{
    Canvas c = DrawPortrait(mirror);
    for (int i = 0; i < quarterTurns; ++i)
        c = Turn(c);
    if (negative)
        Negate(c);
    Picture p;
    p.id = id;
    p.lines = {"70 70 5 1", "  c None", "r c #F00000", "d c #A00000", "k c #000000", "w c #FFFFFF"};
    p.lines.insert(p.lines.end(), c.begin(), c.end());
    return p;
}

// The icon: a label roll on a blue tile with a soft shade, two characters
// per pixel. Its palette has black, transparent, and each colour kind below
// in kIconShades shades.
constexpr int kIconShades = 32;
enum IconKind { ICON_TILE = 0, ICON_LABEL = 1, ICON_ARROW = 2 };

std::string IconCode(int kind, int shade)
{
    static const char* const digits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string{digits[kind], digits[shade]};
}

// The header line and the palette.
std::vector<std::string> IconPalette()
{
    std::vector<std::string> lines;
    const int colours = 3 * kIconShades + 2;
    lines.push_back("128 128 " + std::to_string(colours) + " 2");
    lines.push_back(".. c None");
    lines.push_back("## c #000000");
    char line[32];
    for (int s = 0; s < kIconShades; ++s) {
        const int t = s * 255 / (kIconShades - 1);
        std::snprintf(line, sizeof line, "%s c #%02X%02X%02X", IconCode(ICON_TILE, s).c_str(),
                      20 + t / 8, 60 + t / 4, 120 + t / 2);
        lines.push_back(line);
        std::snprintf(line, sizeof line, "%s c #%02X%02X%02X", IconCode(ICON_LABEL, s).c_str(),
                      200 + t / 5, 200 + t / 5, 200 + t / 5);
        lines.push_back(line);
        std::snprintf(line, sizeof line, "%s c #%02X%02X%02X", IconCode(ICON_ARROW, s).c_str(),
                      160 + t * 3 / 8, 0, 0);
        lines.push_back(line);
    }
    return lines;
}

// The tile's rounded-off corners are transparent.
bool InIconCorner(int x, int y)
{
    return (x < 8 || x > 119) && (y < 8 || y > 119);
}

bool OnIconLabel(int x, int y)
{
    return x >= 30 && x <= 86 && y >= 16 && y <= 112;
}

// What is printed black on the label: its outline, a bar code and a line of
// lettering.
bool IconLabelInk(int x, int y)
{
    const bool edge = x < 33 || x > 83 || y < 19 || y > 109;
    const bool bar = y >= 50 && y <= 90 && x >= 40 && x <= 76 && (x * 7 / 5) % 3 != 0;
    const bool letters = y >= 28 && y <= 36 && x >= 40 && x <= 70 && (x / 4) % 2 != 0;
    return edge || bar || letters;
}

// The feed arrow beside the label: a shaft and, above it, its head.
bool OnIconArrow(int x, int y)
{
    const bool shaft = x >= 96 && x <= 108 && y >= 44 && y <= 104;
    const bool head =
        y >= 24 && y < 44 && x >= 102 - (y - 24) / 2 - 6 && x <= 102 + (y - 24) / 2 + 6;
    return shaft || head;
}

std::string IconPixel(int x, int y)
{
    const int shade = (x + y) * (kIconShades - 1) / (2 * (ICON_SIZE - 1));
    if (InIconCorner(x, y))
        return "..";
    if (OnIconLabel(x, y))
        return IconLabelInk(x, y) ? "##" : IconCode(ICON_LABEL, kIconShades - 1 - shade / 2);
    if (OnIconArrow(x, y))
        return IconCode(ICON_ARROW, shade);
    return IconCode(ICON_TILE, shade);
}

Picture IconPicture()
{
    Picture p;
    p.id = ICON_PICTURE_ID;
    p.lines = IconPalette();
    for (int y = 0; y < ICON_SIZE; ++y) {
        std::string row;
        for (int x = 0; x < ICON_SIZE; ++x)
            row += IconPixel(x, y);
        p.lines.push_back(row);
    }
    return p;
}

const std::vector<Picture>& Pictures()
{
    static const std::vector<Picture> pictures = [] {
        // Orientation n is the upright picture turned n - 1 quarter turns.
        std::vector<Picture> all;
        for (int turns = 0; turns < 4; ++turns) {
            for (int effects = 0; effects < 4; ++effects) {
                const bool mirror = (effects & 1) != 0;
                const bool negative = (effects & 2) != 0;
                all.push_back(PreviewPicture(PreviewPictureId(turns + 1, mirror, negative), turns,
                                             mirror, negative));
            }
        }
        all.push_back(IconPicture());
        for (Picture& p : all)
            p.Seal(); // the strings moved with their vectors; point at them again
        return all;
    }();
    return pictures;
}

} // namespace

int LoadImage(int32_t id, const char* const** image)
{
    if (image == nullptr)
        return 0;
    *image = nullptr;
    for (const Picture& p : Pictures()) {
        if (p.id == id) {
            *image = p.pointers.data();
            return p.bytes;
        }
    }
    return 0;
}
