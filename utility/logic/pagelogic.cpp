/*
 * Turns plain values from the settings pages into what the window shows. It gives the preview
 * picture for an orientation and its effects, the mark row's and the handling widgets' states, PPD
 * numbers read as values, print speed and stock names as texts, the window title and the message
 * for a failed save. Every function works only on its arguments and the constant picture table.
 */
#include "pagelogic.h"

#include "utf8text.h"

#include <strings.h>

#include <cctype>
#include <cerrno>

namespace {

// Pictures by orientation (rows 1 to 4) and effects (neither, mirror,
// negative, both).
const int kPreviewPictures[4][4] = {
    {116, 113, 115, 114},
    {105, 106, 108, 107},
    {109, 110, 112, 111},
    {101, 102, 104, 103},
};

} // namespace

int PreviewPictureId(int orientation, int mirror, int negative)
{
    // An orientation outside 1 to 4 gives the plain picture of the first row.
    if (orientation < 1 || orientation > 4)
        return 116;
    // Column 0 is neither, 1 mirror, 2 negative and 3 both; orientation 2 with mirror and negative
    // gives 107.
    const int column = (mirror != 0 ? 1 : 0) + (negative != 0 ? 2 : 0);
    return kPreviewPictures[orientation - 1][column];
}

MarkRowState PaperTypeMarkRow(int position)
{
    switch (position) {
    case PAPER_MARK:
        return {MarkRowState::Show, 54, 55, true};
    case PAPER_GAPS:
        return {MarkRowState::Show, 63, 64, false};
    case PAPER_CONTINUOUS:
        return {MarkRowState::Hide, 0, 0, false};
    // Any other position, -1 included, keeps the row as it is.
    default:
        return {MarkRowState::Keep, 0, 0, false};
    }
}

HandlingState PostActionHandling(int postAction, int occurrence)
{
    // Outside 0 to 4 all three flags are false; 0 to 2 set only the first; 3 and 4 set the first
    // two, and the third only when the occurrence is 3.
    if (postAction < 0 || postAction > 4)
        return {false, false, false};
    if (postAction <= 2)
        return {true, false, false};
    return {true, true, occurrence == 3};
}

HandlingState OccurrenceHandling(int postAction, int occurrence)
{
    // The same as PostActionHandling for 3 and 4, but 0 to 2 give all three flags false here.
    if (postAction != 3 && postAction != 4)
        return {false, false, false};
    return {true, true, occurrence == 3};
}

bool IsUserStock(const char* keyword)
{
    // A case-insensitive prefix, so "UserStock1" and "USER" both match; null gives false.
    return keyword != nullptr && strncasecmp(keyword, "user", 4) == 0;
}

double ReadNumber(const char* text)
{
    return text == nullptr ? 0.0 : ReadFieldNumber(text);
}

int ReadInteger(const char* text)
{
    if (text == nullptr)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    // Digits stop being read once the value reaches 10^10, so the long long cannot overflow:
    // "99999999999" stops at 99999999999 and is clamped to INT32_MAX.
    while (std::isdigit(static_cast<unsigned char>(*text)) && value < 10000000000LL)
        value = value * 10 + (*text++ - '0');
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

std::string PrintSpeedText(const char* keyword, int metric, int sysMetric)
{
    // The keyword counts tenths of an inch per second: "40" gives "4.00 in/sec", or "101.60
    // mm/sec" when metric is 1.
    const float tenths = static_cast<float>(ReadNumber(keyword));
    double speed;
    const char* unit;
    if (metric == 1) {
        speed = tenths * 25.4 / 10.0;
        // A sysMetric of 1 chooses the unit labels written with 秒.
        unit = sysMetric == 1 ? "mm/秒" : "mm/sec";
    } else {
        speed = tenths / 10.0f;
        unit = sysMetric == 1 ? "in/秒" : "in/sec";
    }
    return FormatFixed(speed, 2) + " " + unit;
}

int PrintSpeedPosition(const std::vector<std::string>& keywords, int speed)
{
    int position = 0;
    // The last keyword equal to `speed` wins; no match gives 0, the same as a match at position 0.
    for (size_t i = 0; i < keywords.size(); ++i) {
        if (ReadInteger(keywords[i].c_str()) == speed)
            position = static_cast<int>(i);
    }
    return position;
}

std::string StockDisplayName(const char* text, float widthPoints, float lengthPoints, int metric,
                             bool withSize)
{
    std::string name = text != nullptr ? text : "";
    // Everything from the first '(' on is dropped before the size is appended.
    const size_t paren = name.find('(');
    if (paren != std::string::npos)
        name.resize(paren);
    if (!withSize)
        return name;
    // Millimetres get one decimal and inches two.
    if (metric == 1)
        return name + " (" + FormatFixed(point_to_mm_show(widthPoints), 1) + " mm x " +
               FormatFixed(point_to_mm_show(lengthPoints), 1) + " mm)";
    return name + " (" + FormatFixed(point_to_inch_show(widthPoints), 2) + " in x " +
           FormatFixed(point_to_inch_show(lengthPoints), 2) + " in)";
}

std::string WindowTitle(bool hasModelName, const char* printer)
{
    if (!hasModelName || printer == nullptr)
        return kBaseTitle;
    return std::string(kBaseTitle) + " - " + Utf8Shown(printer);
}

bool HelperRefusedPermission(const std::string& helperError)
{
    // The copy helper reports "ERROR: <errno> - <text>".
    const std::string prefix = "ERROR: ";
    // A text without the prefix, or without a number after it, reads as 0 and so is no permission
    // refusal.
    if (helperError.compare(0, prefix.size(), prefix) != 0)
        return false;
    const int error = ReadInteger(helperError.c_str() + prefix.size());
    return error == EPERM || error == EACCES;
}

constexpr char kChangesKept[] = "\nThe changes are kept in the window.";

std::string SaveFailureText(SaveOutcome outcome, const std::string& printer,
                            const std::string& helperError)
{
    std::string text = "The settings of \"" + printer + "\" were not saved: ";
    switch (outcome) {
    case SaveOutcome::NotConverted:
        text += "the printer is not known to the print system.";
        break;
    case SaveOutcome::NotInstalled:
        // A helper error other than a permission refusal becomes the reason itself, and the
        // general sentence is left out.
        if (!helperError.empty() && !HelperRefusedPermission(helperError)) {
            // Any other refusal (a file too large, a full disk) is its own reason.
            return text + helperError + "\nIts PPD file could not be replaced." + kChangesKept;
        }
        text += "its PPD file could not be replaced.";
        if (HelperRefusedPermission(helperError))
            text += " Only members of the printer administrators' group may change printer "
                    "settings.";
        break;
    case SaveOutcome::ChangedElsewhere:
        text += "its PPD file was changed elsewhere since the printer was loaded. Select the "
                "printer again to see those changes.";
        break;
    case SaveOutcome::Unreachable:
        text += "the scheduler did not answer.";
        break;
    case SaveOutcome::Saved:
    default:
        // Saved and any unlisted outcome give an empty text.
        return std::string();
    }
    // The helper's own reason, when it gave one.
    if (outcome != SaveOutcome::NotConverted && !helperError.empty())
        text += "\n" + helperError;
    return text + kChangesKept;
}
