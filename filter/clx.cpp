#include "clx.h"

#include <cstdio>
#include <iterator>

#include "output.h"

// Number formats matter byte for byte: printers and existing setups depend on
// the exact digits, including the precision each length is computed in.
// Inches are computed in single precision, millimetres and the REFERENCE and
// SHIFT dots in double precision, the REVERSE area in single precision.

namespace {

float to_inches(float points)
{
    return points / 72.0f;
}

double to_millimetres(float points)
{
    return static_cast<double>(points) * 25.4 / 72.0;
}

double to_dots(float points, uint16_t dpi)
{
    return static_cast<double>(points) * dpi / 72.0;
}

// Sends "<name> a,b" in inches or millimetres after dmMetric.
void send_length_pair(OutputSink& out, const DEVMODE* dm, const char* name, float a, float b)
{
    if (dm->dmMetric == 0)
        out.Printf("%s %.3f,%.3f\r\n", name, static_cast<double>(to_inches(a)),
                   static_cast<double>(to_inches(b)));
    else
        out.Printf("%s %.1f mm,%.1f mm\r\n", name, to_millimetres(a), to_millimetres(b));
}

void send_speed(OutputSink& out, const DEVMODE* dm)
{
    const int s = dm->dmPrintSpeed;
    if (s % 10 != 0)
        out.Printf("SPEED %d.%d\r\n", s / 10, s % 10);
    else
        out.Printf("SPEED %d\r\n", s / 10);
}

// The cut count dmOccurrence chooses; any other value cuts every label.
unsigned long cut_count(const DEVMODE* dm)
{
    switch (dm->dmOccurrence) {
    case DM_CUT_AFTER_COPIES:
        return dm->dmCopies;
    case DM_CUT_AFTER_JOB: // dmCopies x dmPageCount can exceed an int
        return static_cast<unsigned long>(dm->dmCopies) * dm->dmPageCount;
    case DM_CUT_AT_INTERVAL:
        return dm->dmCutInterval;
    default:
        return 1;
    }
}

// The post-print settings in dmPostAction order (1 to 4); a counted one
// takes the cut count as its argument, the others "ON".
struct PostAction {
    const char* name;
    bool counted;
};
constexpr PostAction kPostActions[] = {
    {"TEAR", false},
    {"PEEL", false},
    {"CUTTER", true},
    {"PARTIAL_CUTTER", true},
};

void send_post_action(OutputSink& out, const DEVMODE* dm)
{
    const int count = static_cast<int>(std::size(kPostActions));
    const int chosen =
        dm->dmPostAction >= 1 && dm->dmPostAction <= count ? dm->dmPostAction - 1 : -1;
    // The printer keeps only one of these active; switching the others off
    // first makes sure the chosen one is the last word.
    for (int i = 0; i < count; ++i)
        if (i != chosen)
            out.Printf("SET %s OFF\r\n", kPostActions[i].name);
    if (chosen < 0)
        return;
    if (kPostActions[chosen].counted)
        out.Printf("SET %s %lu\r\n", kPostActions[chosen].name, cut_count(dm));
    else
        out.Printf("SET %s ON\r\n", kPostActions[chosen].name);
}

} // namespace

void CLX_SendUserCommand(OutputSink& out, const DEVMODE* dm, FieldBits which)
{
    if (dm == nullptr || (dm->dmFields & which) == 0)
        return;
    const UserCommand* command = FindUserCommand(which);
    if (command == nullptr)
        return;
    size_t length = 0;
    const unsigned char* bytes = UserCommandBytes(dm, *command, &length);
    if (length != 0)
        out.Write(bytes, length);
}

void CLX_SendJobStart(OutputSink& out, const DEVMODE* dm)
{
    if (dm == nullptr)
        return;
    CLX_SendUserCommand(out, dm, DM_CMDSTARTJOB);

    send_length_pair(out, dm, "SIZE", dm->dmPaperWidth, dm->dmPaperLength);

    switch (dm->dmMediaType) {
    case 0:
        send_length_pair(out, dm, "GAP", dm->dmGapHeight, dm->dmGapOffset);
        break;
    case 1:
        send_length_pair(out, dm, "BLINE", dm->dmGapHeight, dm->dmGapOffset);
        break;
    case 2:
        out.Puts("GAP 0,0\r\n");
        break;
    default:
        break;
    }

    if (dm->dmFields & DM_PRINTSPEED)
        send_speed(out, dm);
    if (dm->dmFields & DM_DARKNESS)
        out.Printf("DENSITY %d\r\n", dm->dmDarkness);

    if (dm->dmMediaMethod == 1)
        out.Puts("SET RIBBON OFF\r\n");
    else if (dm->dmMediaMethod == 2)
        out.Puts("SET RIBBON ON\r\n");

    out.Printf("DIRECTION %d,%d\r\n", 1, (dm->dmFields & DM_MIRRORIMAGE) ? dm->dmMirrorImage : 0);

    out.Printf("REFERENCE %.0f,%.0f\r\n", to_dots(dm->dmAdjustHorizontal, dm->dmPrintQuality),
               to_dots(dm->dmAdjustVertical, dm->dmYResolution));

    if (dm->dmMetric == 0)
        out.Printf("OFFSET %.3f\r\n", static_cast<double>(to_inches(dm->dmFeedOffset)));
    else
        out.Printf("OFFSET %.1f mm\r\n", to_millimetres(dm->dmFeedOffset));

    out.Printf("SHIFT %.0f\r\n", to_dots(dm->dmVerticalOffset, dm->dmYResolution));

    send_post_action(out, dm);
}

void CLX_SendPageStart(OutputSink& out, const DEVMODE* dm)
{
    if (dm == nullptr)
        return;
    out.Puts("CLS\r\n");
    CLX_SendUserCommand(out, dm, DM_CMDSTARTLABEL);
}

namespace {

void send_bitmap_header(OutputSink& out, uint32_t widthDots, uint32_t rows)
{
    const uint64_t rowBytes = (static_cast<uint64_t>(widthDots) + 7) / 8;
    out.Printf("BITMAP %d,%d,%d,%d,%d,", 0, 0, static_cast<int>(rowBytes), static_cast<int>(rows),
               1);
}

} // namespace

void CLX_SendBitmap(OutputSink& out, const DEVMODE* /*dm*/, uint32_t widthDots, uint32_t rows,
                    const unsigned char* bytes, size_t len)
{
    send_bitmap_header(out, widthDots, rows);
    // The whole label in one write: splitting it costs a system call per
    // piece on labels that run to megabytes at high resolution.
    out.Write(bytes, len);
    out.Puts("\r\n");
}

void CLX_SendBitmapFromFile(OutputSink& out, const DEVMODE* /*dm*/, uint32_t widthDots,
                            uint32_t rows, int fd, int64_t offset, uint64_t len)
{
    send_bitmap_header(out, widthDots, rows);
    out.SendFile(fd, offset, len);
    out.Puts("\r\n");
}

void CLX_SendPageEnd(OutputSink& out, const DEVMODE* dm)
{
    if (dm == nullptr)
        return;
    if ((dm->dmFields & DM_NEGATIVEIMAGE) && dm->dmNegativeImage != 0) {
        const float width = dm->dmPaperWidth * static_cast<float>(dm->dmPrintQuality) / 72.0f;
        const float length = dm->dmPaperLength * static_cast<float>(dm->dmYResolution) / 72.0f;
        out.Printf("REVERSE 0,0,%.0f,%.0f\r\n", static_cast<double>(width),
                   static_cast<double>(length));
    }
    out.Printf("PRINT %d,%d\r\n", 1, dm->dmCollate != 0 ? 1 : static_cast<int>(dm->dmCopies));
    CLX_SendUserCommand(out, dm, DM_CMDENDLABEL);
}

void CLX_SendJobEnd(OutputSink& out, const DEVMODE* dm)
{
    if (dm == nullptr)
        return;
    CLX_SendUserCommand(out, dm, DM_CMDENDJOB);
}
