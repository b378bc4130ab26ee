// The number fields of the settings window and of the stock editor are
// guarded in three layers, all decided here without a window:
//
//   1. "key-press-event": DecideFieldKey says whether a key is swallowed and
//      whether the field's change entry is marked. key_filter,
//      key_filter_pos and key_filter_all are one-line handlers over it
//      (swallow -> return TRUE; mark -> set_ChangeItem on the entry).
//   2. "changed": NormaliseField gives the text the field must hold; when it
//      differs, on_Changed_Entry sets it (the second "changed" then finds
//      nothing to do). A text the user changed, pasted text included, marks
//      the field's entry; the normaliser's own rewrite does not.
//   3. "focus_out_event": CheckFieldOnLeave clamps the value to the field's
//      limits; the on_FocusOut_* handlers write back the corrected text when
//      there is one and mark nothing.
//
// g_fieldRules holds, per field, the widget it guards, its change entry, its
// key filter, its minus and point rules, the object data keys the window
// attaches to it and its limits. The window code walks it to connect the
// handlers rather than restating it.
//
// Units: 1 is millimetres, every other value inches (the display unit
// dmMetric, attached to each length entry as object data).
#pragma once

#include "devmode.h"
#include "units.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// GDK key values (gdkkeysyms.h) the filters sort keys by.
enum class KeySet {
    Digits,      // "0" to "9"
    Point,       // "."
    Minus,       // "-", KP_Subtract
    Movement,    // Home, arrows, End, ISO_Left_Tab, BackSpace, Tab, Return, Delete
    Keypad,      // KP_Space, KP_Enter, KP_Decimal, KP_0 to KP_9
    Escape,      // Escape
    NameBlocked, // ":", "(", ")", backslash: they would break a stock's PPD lines
};

// True when GDK key value `keyval` belongs to `set`.
bool KeyInSet(KeySet set, unsigned keyval);

enum class KeyFilter {
    Number,       // key_filter: digits, point, movement, Escape, keypad
    SignedNumber, // key_filter_pos: the same without Escape, with the minus keys
    Name,         // key_filter_all: every key but the blocked four
};

// How a field treats a minus sign.
enum class MinusRule {
    Never,
    Always,
    WhenGaps, // only while the paper type list is at position 0 (gaps)
};

enum class Field {
    MarkHeight,
    MarkOffset,
    FeedOffset,
    StockVerticalOffset, // Stock page
    AdjustHorizontal,    // Printing Position page
    AdjustVertical,      // Printing Position page
    Interval,
    StockName, // the stock editor's fields
    StockWidth,
    StockLength,
    LinerLeft,
    LinerRight,
};

// The limits a field is checked against on leaving it are those its option
// is kept in (the descriptor table's range, in points), shown in the display
// unit; the mark offset's lower limit is 0 except on gaps. The stock
// editor's fields have no option: their rules are the stock editor's.
struct FieldRule {
    Field field;
    int widget;       // its field in the widget table, -1 for the stock editor's own
    OptionId option;  // the option it edits, OPT_NONE for the stock editor's fields
    int32_t changeId; // the change entry its key filter marks
    KeyFilter filter;
    MinusRule minus;
    bool point;          // a decimal point may be typed
    const char* unitKey; // object data holding the display unit; null when none
    const char* maxKey;  // object data holding the stock size bound; null when none
};

constexpr int FIELD_RULE_COUNT = 12;
extern const FieldRule g_fieldRules[FIELD_RULE_COUNT];

// The rule of `field`; never null for a Field value.
const FieldRule* GetFieldRule(Field field);

// The stock editor's change entries (its own list, not the main window's).
enum : int32_t {
    STOCK_CHANGE_NAME = 501,
    STOCK_CHANGE_WIDTH = 502,
    STOCK_CHANGE_LENGTH = 503,
    STOCK_CHANGE_LINER_LEFT = 504,
    STOCK_CHANGE_LINER_RIGHT = 505,
};

// What a key filter does with a key press.
struct KeyDecision {
    bool swallow; // the handler returns TRUE
    bool mark;    // set_ChangeItem on the field's change entry
};

// The decision of `filter` for `keyval`, given the field's current text
// (a minus already in front marks nothing) and whether a minus may be
// typed now.
KeyDecision DecideKey(KeyFilter filter, unsigned keyval, std::string_view text, bool minusAllowed);

// Facts about the window the rules depend on.
struct FieldContext {
    float stockWidthPoints = 0.0f;  // g_maxPaperWidth: 0 until a stock of known size is selected
    float stockLengthPoints = 0.0f; // g_maxPaperHeight
    int paperTypePosition = 0;      // active position of the paper type list, -1 for none
};

// Whether `field` takes a minus sign in `context`.
bool MinusAllowed(Field field, const FieldContext& context);

// DecideKey with the field's own filter and minus rule.
KeyDecision DecideFieldKey(Field field, unsigned keyval, std::string_view text,
                           const FieldContext& context);

// Keeps the digits, the first point (when `pointAllowed`) and, when
// `minusAllowed` and the text holds a minus anywhere, one minus in front;
// everything else is dropped. "1.2.3" gives "1.23", "5-" gives "-5",
// "nan", "inf" give "", "1e9" gives "19", "12,5" gives "125".
std::string NormaliseFieldText(std::string_view text, bool minusAllowed, bool pointAllowed);

// NormaliseFieldText with the field's rules: a field checked on leaving
// (GetFieldLimits) always keeps a minus, moved to the front, and leaves the
// clamping to that check; the others keep it only where MinusAllowed. The
// stock name field is not a number field: its text comes back unchanged.
std::string NormaliseField(Field field, std::string_view text, const FieldContext& context);

struct FieldLimits {
    float lower; // inches
    float upper;
};

// The limits of `field` in inches; false for a field without a range check
// on leaving it (the interval, whose spin button keeps its own range, and
// the stock editor's fields).
bool GetFieldLimits(Field field, const FieldContext& context, FieldLimits* limits);

struct RangeCheck {
    bool inside;      // on_CheckValid_Entry's 1
    std::string text; // the corrected text ("%.2f") when not inside
};

// The common range check (on_CheckValid_Entry without the entry): reads the
// text, compares it with the limits in the display unit (millimetres are
// inches x 25.4) testing the upper limit first, and gives the corrected text
// when the value was outside. A value inside leaves the text as typed.
RangeCheck CheckValidText(std::string_view text, float lower, float upper, int unit);

// CheckValidText with the limits of `field`; a field without limits is
// always inside.
RangeCheck CheckFieldOnLeave(Field field, std::string_view text, int unit,
                             const FieldContext& context);

// A length field's text to points with the save conversions, and points to
// the text the field shows ("%.2f" in the display unit).
float LengthTextToPoints(std::string_view text, int unit);
std::string PointsToLengthText(float points, int unit);

// The points to save for a length field showing `text`, whose stored value
// is `stored`: a text the field would show for `stored` keeps it exactly,
// any other text is converted with LengthTextToPoints.
float ReadBackLength(std::string_view text, int unit, float stored);

// Brings the stored value of option `id` in `dm` into the range its field
// shows, once, when a printer is loaded: a length into its field's limits
// (the mark offset into the widest, those of gaps) in points, the interval
// into 1 to 65535. Options without such a field are left alone.
void KeepStoredValueInRange(DEVMODE* dm, OptionId id, const FieldContext& context);

// The interval is an integer from 1 to 65535. IntervalFromValue takes the
// committed spin button's value (rounded as the spin button rounds);
// anything outside the range is brought to its nearer end, and a value that
// is not finite gives 1.
constexpr int INTERVAL_MIN = 1;
constexpr int INTERVAL_MAX = 65535;
uint16_t IntervalFromValue(double value);

// The position of the PPD darkness choice whose keyword, read as a number,
// is nearest to the scale's value (the earlier one on a tie); -1 when no
// keyword is a number. The scale may stop between choices; the saved
// default must name one.
int NearestChoicePosition(double value, const std::vector<std::string>& keywords);
