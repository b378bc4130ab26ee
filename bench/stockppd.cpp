/*
 * Builds a benchmark PPD by reading the shipped file and generating `count` user stocks in six
 * keyword families. Each family is spliced in after that keyword's 60x40mm entry, each splice
 * working on the previous result, and then one stored setting line is appended.
 */
#include "stockppd.h"

#include "test_files.h"

#include <cstdio>

namespace {

// `ppd` with `lines` inserted after the line that starts with `after`.
std::string InsertAfter(const std::string& ppd, const std::string& after, const std::string& lines)
{
    // The leading newline makes `after` match only at the start of a line. If there is no match,
    // the PPD comes back unchanged and that family is left out.
    const size_t at = ppd.find("\n" + after);
    if (at == std::string::npos)
        return ppd;
    const size_t end = ppd.find('\n', at + 1);
    return ppd.substr(0, end + 1) + lines + ppd.substr(end + 1);
}

} // namespace

std::string PpdWithStocks(const std::string& shippedPpd, int count)
{
    std::string sizes, regions, areas, dimensions, simplified, traditional;
    for (int n = 1; n <= count; ++n) {
        // Points cycle with n. For n=1 the size is 73 x 73, and for n=250 it is 122 x 322. The
        // width pair repeats every 200 stocks and the length every 300.
        const double width = 72.0 + n % 200;
        const double length = 72.0 + n % 300;
        char points[64];
        std::snprintf(points, sizeof points, "%.5f %.5f", width, length);
        char caption[128];
        std::snprintf(caption, sizeof caption, "user%d/Stock %d (%.2f in x %.2f in): ", n, n,
                      width / 72, length / 72);
        char mm[128];
        // 72 points make 25.4 mm, so 73 points prints as 25.8 mm.
        std::snprintf(mm, sizeof mm, "user%d/Stock %d (%.1f mm x %.1f mm): \"\"\n", n, n,
                      width * 25.4 / 72, length * 25.4 / 72);
        // IDs start at 101 for user1.
        const std::string code =
            std::string("\"<</PageSize[") + points +
            "]/ImagingBBox null>>setpagedevice % ID=" + std::to_string(100 + n) +
            " ll=0.00000 lr=0.00000\"\n";
        sizes += std::string("*PageSize ") + caption + code;
        regions += std::string("*PageRegion ") + caption + code;
        areas += std::string("*ImageableArea ") + caption + "\"0 0 " + points + "\"\n";
        dimensions += std::string("*PaperDimension ") + caption + "\"" + points + "\"\n";
        simplified += std::string("*zh_CN.PageSize ") + mm;
        traditional += std::string("*zh_TW.PageSize ") + mm;
    }
    std::string ppd = clx_test::ReadFileBytes(shippedPpd);
    ppd = InsertAfter(ppd, "*PageSize 60x40mm/", sizes);
    ppd = InsertAfter(ppd, "*PageRegion 60x40mm/", regions);
    ppd = InsertAfter(ppd, "*ImageableArea 60x40mm/", areas);
    ppd = InsertAfter(ppd, "*PaperDimension 60x40mm/", dimensions);
    ppd = InsertAfter(ppd, "*zh_CN.PageSize 60x40mm/", simplified);
    ppd = InsertAfter(ppd, "*zh_TW.PageSize 60x40mm/", traditional);
    // The setting line goes at the very end of the file.
    return ppd + "*CorvanAttrData Options: MarkHeight=8.64000\n";
}
