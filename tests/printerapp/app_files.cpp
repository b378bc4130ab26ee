/*
 * Builds test input files: a PWG raster file whose pixels come from a per-page callback, a page of
 * vertical bars, and a blank 1-bit grey PNG assembled by hand with zlib. WritePwg opens the file,
 * then writes each page's header followed by its rows; on 1-bit pages the rows are packed most
 * significant bit first. MakePng writes the signature and then the IHDR, IDAT and IEND chunks,
 * each framed with its length and CRC.
 */
#include "app_files.h"

#include <cups/raster.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace clx_test {

bool WritePwg(const std::string& path, const std::vector<PwgPage>& pages)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    bool ok = raster != nullptr;
    for (const PwgPage& page : pages) {
        if (!ok)
            break;
        cups_page_header2_t header;
        // Pixel counts become hundredths of a millimetre for the media lookup: 812 pixels at 203
        // dpi gives 812*2540/203 = 10160, so 101.6 mm.
        pwg_media_t* media = pwgMediaForSize(static_cast<int>(page.width * 2540 / page.dpi),
                                             static_cast<int>(page.height * 2540 / page.dpi));
        ok = cupsRasterInitPWGHeader(&header, media, page.grey ? "sgray_8" : "black_1",
                                     static_cast<int>(page.dpi), static_cast<int>(page.dpi),
                                     "one-sided", nullptr) != 0;
        // The page's own pixel counts replace those in the media-derived header, so the rows
        // written match page.width and page.height.
        header.cupsWidth = page.width;
        header.cupsHeight = page.height;
        header.cupsBytesPerLine = page.grey ? page.width : (page.width + 7) / 8;
        ok = ok && cupsRasterWriteHeader2(raster, &header);
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < page.height; ++y) {
            for (unsigned x = 0; x < page.width; ++x) {
                // Without a callback every pixel is white. Grey rows use 0 for black and 255 for
                // white. On 1-bit rows each byte is cleared at its first pixel and black sets bits
                // from 0x80 down, so x=9 sets 0x40 in byte 1.
                const bool black = page.black && page.black(x, y);
                if (page.grey)
                    line[x] = black ? 0 : 255;
                else if (x % 8 == 0)
                    line[x / 8] = 0;
                if (!page.grey && black)
                    line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
            // A short write sets ok to false, which ends this page and all later pages, and the
            // function then returns false.
            ok = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) ==
                 header.cupsBytesPerLine;
        }
    }
    if (raster)
        cupsRasterClose(raster);
    close(fd);
    return ok;
}

PwgPage BarsPage(unsigned width, unsigned height, unsigned dpi, unsigned period)
{
    PwgPage page;
    page.width = width;
    page.height = height;
    page.dpi = dpi;
    // With period 4, columns 0-3 are black, 4-7 white, and so on across the row.
    page.black = [period](unsigned x, unsigned) { return (x / period) % 2 == 0; };
    return page;
}

namespace {

void Put32(std::string* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string* png, const char* type, const std::string& data)
{
    Put32(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png->append(typed);
    // As PNG requires, the CRC covers the type and data but not the length.
    Put32(png, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

} // namespace

std::string MakePng(unsigned width, unsigned height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    Put32(&ihdr, width);
    Put32(&ihdr, height);
    ihdr += std::string("\x01\x00\x00\x00\x00", 5); // 1 bit grey
    Chunk(&png, "IHDR", ihdr);
    // Rows of filter byte 0 and white dots, compressed row by row.
    const size_t rowBytes = 1 + (width + 7) / 8;
    std::string row(rowBytes, '\xFF');
    row[0] = 0;
    z_stream z{};
    deflateInit(&z, 9);
    std::string idat;
    std::vector<unsigned char> buffer(1 << 16);
    // The extra pass at y == height supplies no input and calls deflate with Z_FINISH. The inner
    // loop repeats while deflate fills the whole buffer, since more output may still be pending.
    for (unsigned y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    Chunk(&png, "IDAT", idat);
    Chunk(&png, "IEND", "");
    return png;
}

} // namespace clx_test
