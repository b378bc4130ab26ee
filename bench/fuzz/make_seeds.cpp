// Writes the seed corpora of the two fuzz targets.
//
//   fuzz_make_seeds RASTER_DIR ATTR_DIR [APP_RASTER_DIR]
//
// Raster seeds are small jobs written with the CUPS raster writer: label
// artwork of a few sizes (one with a width that is not a multiple of 8),
// copies with collation, a page beyond the PPD's largest custom size, a
// compressed stream, an empty stream, and one that breaks off inside a page.
// Attribute seeds are the *CorvanAttrData lines the settings save writes
// for realistic settings, in both input forms of fuzz_attr_data.
// The printer application's seeds are PWG raster as clients send it: 1-bit
// black and 8-bit grey labels, a page larger than the label, a page of no
// rows, and jobs of several pages with repeats and copies.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "devmode.h"
#include "labels.h"
#include "optionsave.h"
#include "raster_writer.h"

namespace {

using clx_test::RasterPage;

bool g_ok = true;

void Check(bool ok, const std::string& what, const std::string& error = "")
{
    if (!ok) {
        std::fprintf(stderr, "cannot write seed %s: %s\n", what.c_str(), error.c_str());
        g_ok = false;
    }
}

void WriteJob(const std::string& dir, const std::string& name, const std::vector<RasterPage>& pages)
{
    std::string error;
    Check(clx_test::WriteRaster(dir + "/" + name, pages, &error), name, error);
}

// The same label through the run-length compressed (version 2) writer.
void WriteCompressed(const std::string& path, const RasterPage& page)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* r = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED) : nullptr;
    bool ok = r != nullptr;
    if (ok) {
        cups_page_header2_t h;
        std::memset(&h, 0, sizeof h);
        h.HWResolution[0] = page.hwResX;
        h.HWResolution[1] = page.hwResY;
        h.PageSize[0] = page.pageWidthPts ? page.pageWidthPts : page.width * 72 / page.hwResX;
        h.PageSize[1] = page.pageHeightPts ? page.pageHeightPts : page.height * 72 / page.hwResY;
        h.NumCopies = page.numCopies;
        h.cupsWidth = page.width;
        h.cupsHeight = page.height;
        h.cupsBytesPerLine = page.RowBytes();
        h.cupsBitsPerColor = 1;
        h.cupsBitsPerPixel = 1;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = CUPS_CSPACE_K;
        h.cupsNumColors = 1;
        ok = cupsRasterWriteHeader2(r, &h) != 0;
        for (unsigned y = 0; ok && y < page.height; ++y) {
            std::vector<uint8_t> row = page.Row(y);
            ok = cupsRasterWritePixels(r, row.data(), static_cast<unsigned>(row.size())) ==
                 row.size();
        }
        cupsRasterClose(r);
    }
    if (fd >= 0)
        close(fd);
    Check(ok, path);
}

void RasterSeeds(const std::string& dir)
{
    auto label = [](unsigned n, unsigned w, unsigned h) {
        return clx_bench::ShippingLabel(n, w, h, 203);
    };
    WriteJob(dir, "one-label.ras", {label(1, 64, 40)});
    WriteJob(dir, "three-sizes.ras", {label(1, 40, 24), label(2, 72, 30), label(3, 13, 9)});

    RasterPage copies = label(4, 48, 16);
    copies.numCopies = 2;
    copies.collate = true;
    WriteJob(dir, "collated-copies.ras", {copies, copies, copies});

    RasterPage first = label(5, 32, 12);
    first.numCopies = 3;
    RasterPage second = label(6, 32, 12);
    second.numCopies = 5;
    second.collate = true;
    WriteJob(dir, "copies-first-page-wins.ras", {first, second});

    // Larger than the 294.5 x 2880 points the PPD allows: the page takes
    // the PPD's first stock size and is cropped or padded to it.
    RasterPage oversize = label(7, 24, 16);
    oversize.hwResX = oversize.hwResY = 8;
    oversize.pageWidthPts = 400;
    oversize.pageHeightPts = 3000;
    WriteJob(dir, "oversize.ras", {oversize});

    RasterPage wideRows = label(8, 20, 6);
    wideRows.bytesPerLine = 6; // padding bytes after the dots of each row
    WriteJob(dir, "padded-rows.ras", {wideRows});

    WriteJob(dir, "empty.ras", {});
    std::string error;
    Check(clx_test::WriteBrokenRaster(dir + "/broken.ras", {label(9, 40, 20), label(10, 40, 20)}, 7,
                                      &error),
          "broken.ras", error);
    WriteCompressed(dir + "/compressed.ras", label(11, 56, 24));

    // Hostile shapes: a header whose resolution the printer lacks turns a
    // few compressed rows into a huge page; more rows or dots than any label;
    // copies past 16 bits; a good page followed by junk or by a header
    // libcups refuses.
    RasterPage tall;
    tall.width = 812;
    tall.height = 432 * 80000 / 72;
    tall.hwResX = 203;
    tall.hwResY = 80000;
    tall.pageWidthPts = 300;
    tall.pageHeightPts = 432;
    tall.fillRow = [](unsigned, uint8_t* line, size_t bytes) { std::memset(line, 0x81, bytes); };
    WriteCompressed(dir + "/absurd-resolution.ras", tall);
    RasterPage rows = tall;
    rows.hwResY = 203;
    rows.height = 20000;
    rows.pageHeightPts = 72;
    WriteCompressed(dir + "/more-rows-than-a-label.ras", rows);
    RasterPage wide = label(12, 24, 8);
    wide.width = 4000;
    wide.data.clear();
    wide.fillRow = [](unsigned row, uint8_t* line, size_t bytes) { std::memset(line, row, bytes); };
    WriteCompressed(dir + "/wider-than-a-label.ras", wide);

    RasterPage many = label(13, 24, 8);
    many.numCopies = 65536;
    many.collate = true;
    WriteJob(dir, "copies-past-16-bits.ras", {many, many});

    const std::string good = dir + "/junk-after-page.ras";
    WriteJob(dir, "junk-after-page.ras", {label(14, 24, 8)});
    std::ofstream(good, std::ios::binary | std::ios::app) << std::string(3000, '\x5a');

    const RasterPage small = label(15, 24, 8);
    const std::string refused = dir + "/refused-second-header.ras";
    WriteJob(dir, "refused-second-header.ras", {small, small});
    std::fstream patch(refused, std::ios::binary | std::ios::in | std::ios::out);
    const uint32_t bytesPerLine = 1; // not the width of its rows
    patch.seekp(static_cast<std::streamoff>(4 + sizeof(cups_page_header2_t) +
                                            size_t{small.RowBytes()} * small.height +
                                            offsetof(cups_page_header2_t, cupsBytesPerLine)));
    patch.write(reinterpret_cast<const char*>(&bytesPerLine), sizeof bytesPerLine);
}

// `page` (1 bit, a set bit black) as a PWG raster page of `bits` 1 or 8.
bool WritePwgPage(cups_raster_t* r, const RasterPage& page, unsigned bits)
{
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    std::strcpy(h.MediaClass, "PwgRaster");
    h.HWResolution[0] = page.hwResX;
    h.HWResolution[1] = page.hwResY;
    h.PageSize[0] = page.width * 72 / page.hwResX;
    h.PageSize[1] = page.height * 72 / page.hwResY;
    h.NumCopies = page.numCopies ? page.numCopies : 1;
    h.cupsWidth = page.width;
    h.cupsHeight = page.height;
    h.cupsBitsPerColor = h.cupsBitsPerPixel = bits;
    h.cupsBytesPerLine = bits == 8 ? page.width : (page.width + 7) / 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = bits == 8 ? CUPS_CSPACE_SW : CUPS_CSPACE_K;
    h.cupsNumColors = 1;
    if (!cupsRasterWriteHeader2(r, &h))
        return false;
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (unsigned y = 0; y < page.height; ++y) {
        const std::vector<uint8_t> row = page.Row(y);
        for (unsigned x = 0; bits == 8 && x < page.width; ++x)
            line[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        if (bits == 1)
            std::memcpy(line.data(), row.data(), line.size());
        if (cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine)
            return false;
    }
    return true;
}

void WritePwg(const std::string& path, const std::vector<RasterPage>& pages, unsigned bits)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* r = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG) : nullptr;
    bool ok = r != nullptr;
    for (const RasterPage& page : pages)
        ok = ok && WritePwgPage(r, page, bits);
    if (r)
        cupsRasterClose(r);
    if (fd >= 0)
        close(fd);
    Check(ok, path);
}

void AppRasterSeeds(const std::string& dir)
{
    auto label = [](unsigned n, unsigned w, unsigned h) {
        return clx_bench::ShippingLabel(n, w, h, 203);
    };
    WritePwg(dir + "/one-label-1bit.pwg", {label(1, 150, 120)}, 1);
    WritePwg(dir + "/one-label-8bit.pwg", {label(2, 150, 120)}, 8);
    // The fuzz target's label is 203 dots square: this one is cut both ways.
    WritePwg(dir + "/oversize-8bit.pwg", {label(3, 420, 300)}, 8);
    WritePwg(dir + "/oversize-1bit.pwg", {label(4, 420, 300)}, 1);
    // Runs of identical pages become one label; copies multiply the run.
    RasterPage a = label(5, 61, 40);
    RasterPage b = label(6, 61, 40);
    a.numCopies = b.numCopies = 3;
    WritePwg(dir + "/runs-and-copies-1bit.pwg", {a, a, b, a}, 1);
    WritePwg(dir + "/runs-and-copies-8bit.pwg", {a, b, b}, 8);
    WritePwg(dir + "/no-pages.pwg", {}, 8);
    // A page of no rows after a good one: the header patched to height 0.
    const std::string empty = dir + "/zero-height-second-page.pwg";
    const RasterPage c = label(7, 40, 16);
    WritePwg(empty, {c, c}, 8);
    std::fstream patch(empty, std::ios::binary | std::ios::in | std::ios::out);
    const uint32_t zero = 0;
    // Header 1796 bytes after the 4-byte sync word; the first page's rows
    // compress to some length, so find the second header by its class.
    std::string text((std::istreambuf_iterator<char>(patch)), std::istreambuf_iterator<char>());
    const size_t second = text.find("PwgRaster", 5);
    Check(second != std::string::npos, empty, "no second header");
    if (second != std::string::npos) {
        patch.clear();
        patch.seekp(static_cast<std::streamoff>(second + offsetof(cups_page_header2_t, cupsHeight) -
                                                offsetof(cups_page_header2_t, MediaClass)));
        patch.write(reinterpret_cast<const char*>(&zero), sizeof zero);
    }
}

void SetCommand(unsigned char* buffer, uint16_t* length, const std::string& bytes)
{
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    *length = static_cast<uint16_t>(bytes.size());
}

// The attribute lines the settings save writes for `dm`.
std::string SavedLines(const DEVMODE& dm)
{
    SetOptionsValueByDevmode(nullptr, nullptr, &dm, nullptr);
    return FormatArgOptionTable();
}

void WriteAttrSeed(const std::string& dir, const std::string& name, const std::string& lines)
{
    // Even first byte: each line without its keyword; odd: the lines as they are.
    std::string bare;
    std::istringstream in(lines);
    std::string line;
    const std::string keyword = "*CorvanAttrData ";
    while (std::getline(in, line)) {
        if (line.compare(0, keyword.size(), keyword) == 0)
            line.erase(0, keyword.size());
        bare += line + "\n";
    }
    std::ofstream(dir + "/" + name + "-lines", std::ios::binary) << '\0' << bare;
    std::ofstream(dir + "/" + name + "-raw", std::ios::binary) << '\1' << lines;
}

void AttrSeeds(const std::string& dir)
{
    DEVMODE dm{};
    dm.dmFields = DM_GAPHEIGHT | DM_GAPOFFSET | DM_FEEDOFFSET | DM_CMDSTARTJOB | DM_CMDENDLABEL;
    dm.dmGapHeight = 14.4f;
    dm.dmGapOffset = -3.6f;
    dm.dmFeedOffset = 7.2f;
    dm.dmCutInterval = 2;
    dm.dmFunctionCharacter = '~';
    const std::string startJob = std::string("SET COUNTER @0 +1\r\n") + '\0' +
                                 "\x1b!R\r\nDOWNLOAD \"LABEL.BAS\",12,\x01\x02\r\nEOP\r\n";
    SetCommand(dm.dmCmdStartJob, &dm.dmCmdStartJobLength, startJob);
    SetCommand(dm.dmCmdEndLabel, &dm.dmCmdEndLabelLength, "\x1b!C");
    std::strcpy(dm.dmOriStartJob, "SET COUNTER @0 +1<CR><LF><NUL><ESC>!R<CR><LF>");
    std::strcpy(dm.dmOriEndLabel, "<ESC>!C");
    WriteAttrSeed(dir, "settings", SavedLines(dm));

    // The longest commands the DEVMODE holds: many chunks each.
    DEVMODE full{};
    full.dmFields = DM_CMDSTARTJOB | DM_CMDSTARTLABEL | DM_CMDENDLABEL | DM_CMDENDJOB;
    std::string big;
    for (int i = 0; big.size() < DM_CMD_BUFFER - 1; ++i)
        big += static_cast<char>("ABCDEFGH\r\n\x1b\x00\xff"[i % 13]);
    SetCommand(full.dmCmdStartJob, &full.dmCmdStartJobLength, big);
    SetCommand(full.dmCmdStartLabel, &full.dmCmdStartLabelLength, big.substr(0, 300));
    SetCommand(full.dmCmdEndLabel, &full.dmCmdEndLabelLength, "PRINT 1\r\n");
    SetCommand(full.dmCmdEndJob, &full.dmCmdEndJobLength, big.substr(0, 61));
    WriteAttrSeed(dir, "long-commands", SavedLines(full));

    // Hand-made cases the save never writes: a missing chunk, a chunk text
    // without "=", an Options text without "=", values out of range, and
    // options the PPD also defines.
    WriteAttrSeed(dir, "odd-stored",
                  "*CorvanAttrData Options: MarkHeight=100\n"
                  "*CorvanAttrData Options: MarkOffset=-200\n"
                  "*CorvanAttrData Options: PaperType=BlackMark\n"
                  "*CorvanAttrData Options: Interval=\n"
                  "*CorvanAttrData Options: NoValueHere\n"
                  "*CorvanAttrData Options: Resolution=300dpi\n"
                  "*CorvanAttrData Options: PageSize=4x3\n"
                  "*CorvanAttrData Options: OptionDisplayUnit=AUTO\n"
                  "*CorvanAttrData Options: FunctionCharacter=\n"
                  "*CorvanAttrData StartJob0:key=U0VUIENPVU5URVI\n"
                  "*CorvanAttrData StartJob2:key=QUJD\n"
                  "*CorvanAttrData EndJob0:nokeyhere\n"
                  "*CorvanAttrData EndJob1:key=RU9Q\n"
                  "*CorvanAttrData OriEndJob0:key===\n");

    // Past the readers' working limits: a chunk text longer than one
    // attribute may be, an Options text longer than its limit, and more
    // chunks than one joined value may hold.
    std::string over = "*CorvanAttrData Options: StartLabel=" + std::string(120, 'Q') + "\n";
    over += "*CorvanAttrData StartLabel0:key=" + std::string(200, 'A') + "\n";
    for (int k = 0; k < 130; ++k)
        over +=
            "*CorvanAttrData EndJob" + std::to_string(k) + ":key=" + std::string(70, 'w') + "\n";
    WriteAttrSeed(dir, "over-limits", over);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s RASTER_DIR ATTR_DIR [APP_RASTER_DIR]\n", argv[0]);
        return 2;
    }
    RasterSeeds(argv[1]);
    AttrSeeds(argv[2]);
    if (argc == 4)
        AppRasterSeeds(argv[3]);
    return g_ok ? 0 : 1;
}
