// The page logic of the settings window as plain functions: which preview
// picture shows, what the paper type does to the mark row, what the post
// action and occurrence enable, how values read in their widgets, and the
// status line. The window code calls these and only moves the results into
// widgets.
//
// Numbers are always written and read with a decimal point, whatever the
// user's locale: the filter reads the stored values in the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdedit.h"
#include "numtext.h"
#include "units.h"

// Preview picture for an orientation (1 to 4) and the two effects.
int PreviewPictureId(int orientation, int mirror, int negative);
// The picture shown before any printer is loaded.
constexpr int PREVIEW_PLACEHOLDER_ID = 109;

// Paper type positions in the order of the vocabulary.
enum : int { PAPER_GAPS = 0, PAPER_MARK = 1, PAPER_CONTINUOUS = 2 };

// What selecting paper type position `position` does to the mark row.
struct MarkRowState {
    enum Action { Keep, Show, Hide } action;
    int32_t heightTextId; // catalogue rows of the two labels when shown
    int32_t offsetTextId;
    bool clampNegativeOffset; // a negative mark offset becomes 0.00
};
MarkRowState PaperTypeMarkRow(int position);

// Sensitivity of the occurrence list and the interval.
struct HandlingState {
    bool changes; // false: leave both as they are
    bool occurrenceSensitive;
    bool intervalSensitive;
};
// After a new post-print action position (0 None ... 4 PartialCut).
HandlingState PostActionHandling(int postAction, int occurrence);
// After a new occurrence position; only the interval is touched.
HandlingState OccurrenceHandling(int postAction, int occurrence);

// A stock the user made ("user..." in any letter case): Edit and Delete apply.
bool IsUserStock(const char* keyword);

// The fixed function character list is the command editor's (cmdedit.h).

// The item text of a print speed choice (keyword in tenths of a unit per
// second).
std::string PrintSpeedText(const char* keyword, int metric, int sysMetric);
// The list position whose keyword, read as an integer, equals `speed` (the
// last such); 0 when none does.
int PrintSpeedPosition(const std::vector<std::string>& keywords, int speed);

// A stock's display name: the choice text up to its first "(" and, when
// asked, the size in the display unit.
std::string StockDisplayName(const char* text, float widthPoints, float lengthPoints, int metric,
                             bool withSize);

// Locale-independent number reading for C strings from widgets.
double ReadNumber(const char* text); // as atof in the C locale
int ReadInteger(const char* text);   // as atoi

// The window title for a loaded printer.
std::string WindowTitle(bool hasModelName, const char* printer);
constexpr const char* kBaseTitle = "Bar Code Printer Setting";

// How the save steps ended. Only Saved lets Apply, OK and the questions go on
// as if the settings were stored.
enum class SaveOutcome {
    Saved,
    NotConverted,     // the printer is no CUPS destination: nothing was written
    NotInstalled,     // the rewritten PPD was not installed (helper refused or failed)
    ChangedElsewhere, // the helper refused: the PPD changed since the printer was loaded
    Unreachable,      // the scheduler did not answer: nothing was written
};
// Whether the copy helper's error line says permission was refused.
bool HelperRefusedPermission(const std::string& helperError);
// The warning shown when a save did not land; `helperError` is the copy
// helper's error line, if it gave one. It names the administrators' group
// only when the helper refused for want of permission; otherwise it leads
// with the helper's own reason.
std::string SaveFailureText(SaveOutcome outcome, const std::string& printer,
                            const std::string& helperError = std::string());
