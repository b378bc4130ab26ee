/*
 * Decides without any widget what the number fields of the settings window and the stock editor
 * accept: which key presses pass and mark, what text a field is normalised to, and which value it
 * is clamped to on leaving. A key is matched against kKeyRanges by set, and a filter groups sets
 * through kFilterSets. Each field's filter, minus rule, point rule and option come from its row in
 * g_fieldRules, found with GetFieldRule. Limits come from the option's descriptor range and the
 * FieldContext, in inches, and CheckValidText compares them in the display unit.
 * KeepStoredValueInRange applies the same limits to stored points.
 */
#include "fieldcheck.h"

#include "devmode.h"
#include "numtext.h"

#include <cmath>

namespace {

// One inclusive range of GDK key values in a set; a set may span several rows (Movement has six,
// Minus two).
struct KeyRange {
    KeySet set;
    unsigned first;
    unsigned last;
};

// KeyInSet tests every row, so the order of the rows does not matter; no key value lies in two
// sets.
const KeyRange kKeyRanges[] = {
    {KeySet::Digits, 0x30, 0x39},       {KeySet::Point, 0x2E, 0x2E},
    {KeySet::Minus, 0x2D, 0x2D},        {KeySet::Minus, 0xFFAD, 0xFFAD},
    {KeySet::Movement, 0xFF50, 0xFF54}, {KeySet::Movement, 0xFF57, 0xFF57},
    {KeySet::Movement, 0xFE20, 0xFE20}, {KeySet::Movement, 0xFF08, 0xFF09},
    {KeySet::Movement, 0xFF0D, 0xFF0D}, {KeySet::Movement, 0xFFFF, 0xFFFF},
    {KeySet::Keypad, 0xFF80, 0xFF80},   {KeySet::Keypad, 0xFF8D, 0xFF8D},
    {KeySet::Keypad, 0xFFAE, 0xFFAE},   {KeySet::Keypad, 0xFFB0, 0xFFB9},
    {KeySet::Escape, 0xFF1B, 0xFF1B},   {KeySet::NameBlocked, 0x3A, 0x3A},
    {KeySet::NameBlocked, 0x28, 0x29},  {KeySet::NameBlocked, 0x5C, 0x5C},
};

// The sets each number filter lets through and marks; the minus keys are
// decided apart.
struct FilterSets {
    // The filter these sets belong to; Name has no row, because DecideKey decides it before any
    // set lookup.
    KeyFilter filter;
    // Only the first `count` entries are read.
    KeySet sets[5];
    int count;
};

// Number takes five sets; SignedNumber takes the same without Escape, and its minus keys are
// decided in DecideKey.
const FilterSets kFilterSets[] = {
    {KeyFilter::Number,
     {KeySet::Digits, KeySet::Point, KeySet::Movement, KeySet::Keypad, KeySet::Escape},
     5},
    {KeyFilter::SignedNumber, {KeySet::Digits, KeySet::Point, KeySet::Movement, KeySet::Keypad}, 4},
};

// True when `keyval` lies in any set listed for `filter`; a filter without a row, such as Name,
// always gives false.
bool InFilterSets(KeyFilter filter, unsigned keyval)
{
    for (const FilterSets& entry : kFilterSets) {
        if (entry.filter != filter)
            continue;
        for (int i = 0; i < entry.count; ++i) {
            if (KeyInSet(entry.sets[i], keyval))
                return true;
        }
    }
    return false;
}

} // namespace

// The rows follow the Field enum, but GetFieldRule searches by field and not by index. The
// interval's point flag is false, so its normaliser drops every '.' ("1.5" becomes "15"). The
// stock editor's rows have widget -1, which KeepStoredValueInRange skips.
const FieldRule g_fieldRules[FIELD_RULE_COUNT] = {
    {Field::MarkHeight, 37, OPT_MarkHeight, ToRaw(OPT_MarkHeight), KeyFilter::Number,
     MinusRule::Never, true, "markheightunit", nullptr},
    {Field::MarkOffset, 40, OPT_MarkOffset, ToRaw(OPT_MarkOffset), KeyFilter::SignedNumber,
     MinusRule::WhenGaps, true, "markoffsetunit", "markmax"},
    {Field::FeedOffset, 51, OPT_FeedOffset, ToRaw(OPT_FeedOffset), KeyFilter::SignedNumber,
     MinusRule::Always, true, "feedoffsetunit", nullptr},
    {Field::StockVerticalOffset, 55, OPT_VerticalOffset, ToRaw(OPT_VerticalOffset),
     KeyFilter::SignedNumber, MinusRule::Always, true, "veroffsetunit", nullptr},
    {Field::AdjustHorizontal, 71, OPT_AdjustHorizontal, ToRaw(OPT_AdjustHorizontal),
     KeyFilter::Number, MinusRule::Never, true, "adjhoroffsetunit", "hormax"},
    {Field::AdjustVertical, 74, OPT_AdjustVertical, ToRaw(OPT_AdjustVertical), KeyFilter::Number,
     MinusRule::Never, true, "adjveroffsetunit", "vermax"},
    {Field::Interval, 49, OPT_Interval, ToRaw(OPT_Interval), KeyFilter::Number, MinusRule::Never,
     false, nullptr, nullptr},
    {Field::StockName, -1, OPT_NONE, STOCK_CHANGE_NAME, KeyFilter::Name, MinusRule::Always, true,
     nullptr, nullptr},
    {Field::StockWidth, -1, OPT_NONE, STOCK_CHANGE_WIDTH, KeyFilter::Number, MinusRule::Never, true,
     nullptr, nullptr},
    {Field::StockLength, -1, OPT_NONE, STOCK_CHANGE_LENGTH, KeyFilter::Number, MinusRule::Never,
     true, nullptr, nullptr},
    {Field::LinerLeft, -1, OPT_NONE, STOCK_CHANGE_LINER_LEFT, KeyFilter::Number, MinusRule::Never,
     true, nullptr, nullptr},
    {Field::LinerRight, -1, OPT_NONE, STOCK_CHANGE_LINER_RIGHT, KeyFilter::Number, MinusRule::Never,
     true, nullptr, nullptr},
};

// The first row whose set matches and whose bounds contain the key decides; for example 0xFFB3
// falls in the Keypad row 0xFFB0 to 0xFFB9.
bool KeyInSet(KeySet set, unsigned keyval)
{
    for (const KeyRange& range : kKeyRanges) {
        if (range.set == set && keyval >= range.first && keyval <= range.last)
            return true;
    }
    return false;
}

const FieldRule* GetFieldRule(Field field)
{
    for (const FieldRule& rule : g_fieldRules) {
        if (rule.field == field)
            return &rule;
    }
    // A value with no row falls back to the first row (MarkHeight), so the result is never null.
    return &g_fieldRules[0];
}

KeyDecision DecideKey(KeyFilter filter, unsigned keyval, std::string_view text, bool minusAllowed)
{
    // A name field swallows only the four blocked keys and marks every key press, the swallowed
    // ones included.
    if (filter == KeyFilter::Name)
        return {KeyInSet(KeySet::NameBlocked, keyval), true};
    if (InFilterSets(filter, keyval))
        return {false, true};
    // Only a signed filter gets here with a minus key; under Number the minus falls through and is
    // swallowed unmarked. For example, "-" typed into "-3" passes but marks nothing.
    if (filter == KeyFilter::SignedNumber && KeyInSet(KeySet::Minus, keyval)) {
        if (!minusAllowed)
            return {true, false};
        // The normaliser moves the minus to the front; a second one changes
        // nothing and so marks nothing.
        return {false, text.empty() || text.front() != '-'};
    }
    // Any key outside the filter's sets is swallowed and marks nothing.
    return {true, false};
}

bool MinusAllowed(Field field, const FieldContext& context)
{
    switch (GetFieldRule(field)->minus) {
    case MinusRule::Always:
        return true;
    case MinusRule::WhenGaps:
        // Position -1 (no paper type selected) does not count as gaps, so it refuses the minus.
        return context.paperTypePosition == 0;
    case MinusRule::Never:
        // Never, and any value not listed here, reach the final false.
        break;
    }
    return false;
}

KeyDecision DecideFieldKey(Field field, unsigned keyval, std::string_view text,
                           const FieldContext& context)
{
    return DecideKey(GetFieldRule(field)->filter, keyval, text, MinusAllowed(field, context));
}

std::string NormaliseFieldText(std::string_view text, bool minusAllowed, bool pointAllowed)
{
    std::string kept;
    bool minus = false;
    bool point = false;
    // A minus anywhere only sets the flag and is dropped from its place: "-1.5-2" gives "-1.52"
    // when both signs are allowed.
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            kept += c;
        } else if (c == '.' && pointAllowed && !point) {
            point = true;
            kept += c;
        } else if (c == '-') {
            minus = true;
        }
    }
    // A text holding only a minus gives "-" alone when the minus is allowed.
    return minus && minusAllowed ? "-" + kept : kept;
}

std::string NormaliseField(Field field, std::string_view text, const FieldContext& context)
{
    const FieldRule* rule = GetFieldRule(field);
    if (rule->filter == KeyFilter::Name)
        return std::string(text);
    // A field checked on leaving keeps its minus: dropping it here would
    // turn -7.2 into 7.2, a value the check would then find in range.
    FieldLimits limits{};
    // The limits themselves are not used here; the call only tells whether the field is checked on
    // leaving.
    const bool checked = GetFieldLimits(field, context, &limits);
    return NormaliseFieldText(text, checked || MinusAllowed(field, context), rule->point);
}

bool GetFieldLimits(Field field, const FieldContext& context, FieldLimits* limits)
{
    const OptionType* option = FindOption(GetFieldRule(field)->option);
    // A null option, a null `limits` and a RangeKind::None range all give false, leaving `limits`
    // untouched.
    if (option == nullptr || limits == nullptr)
        return false;
    const OptionRange& range = option->range;
    // Computed before the switch because two cases use it.
    const float stockLength = point_to_inch_show(context.stockLengthPoints);
    switch (range.kind) {
    case RangeKind::Fixed:
        *limits = {point_to_inch_show(range.min), point_to_inch_show(range.max)};
        return true;
    case RangeKind::PaperWidth:
        *limits = {point_to_inch_show(range.min), point_to_inch_show(context.stockWidthPoints)};
        return true;
    case RangeKind::PaperLength:
        *limits = {point_to_inch_show(range.min), stockLength};
        return true;
    case RangeKind::GapOffset:
        // Only a gap offset reaches back before the label; a field always
        // has an upper limit, even on paper types the printer does not bound.
        *limits = {context.paperTypePosition == 0 ? -stockLength : 0.0f, stockLength};
        // With a stock length shown as 4 in, gaps give -4 to 4 and any other position, -1
        // included, gives 0 to 4.
        return true;
    case RangeKind::None:
        break;
    }
    return false;
}

RangeCheck CheckValidText(std::string_view text, float lower, float upper, int unit)
{
    // An unreadable text reads as 0 and is checked as 0.
    const float typed = static_cast<float>(ReadFieldNumber(text));
    // The limits in the display unit, in double precision: times 1 they are
    // the inch limits exactly.
    const double scale = IsMillimetres(unit) ? 25.4 : 1.0;
    const double upperShown = static_cast<double>(upper) * scale;
    const double lowerShown = static_cast<double>(lower) * scale;
    float value = typed;
    // In millimetres an upper limit of 4 in becomes 101.6, so "120" gives inside false and the
    // text "101.60".
    if (value > upperShown)
        value = static_cast<float>(upperShown);
    else if (value < lowerShown)
        value = static_cast<float>(lowerShown);
    // Unchanged means no clamping happened, so the user's own text stays, for example "3.5000".
    if (value == typed)
        return {true, std::string()};
    return {false, FormatFixed(value, 2)};
}

RangeCheck CheckFieldOnLeave(Field field, std::string_view text, int unit,
                             const FieldContext& context)
{
    FieldLimits limits{};
    // A field without limits is reported inside with an empty text.
    if (!GetFieldLimits(field, context, &limits))
        return {true, std::string()};
    return CheckValidText(text, limits.lower, limits.upper, unit);
}

float LengthTextToPoints(std::string_view text, int unit)
{
    return unit_to_point_save(static_cast<float>(ReadFieldNumber(text)), unit);
}

std::string PointsToLengthText(float points, int unit)
{
    return FormatFixed(point_to_unit_show(points, unit), 2);
}

float ReadBackLength(std::string_view text, int unit, float stored)
{
    // Converting the shown text back would round the stored value to the
    // display grid (1.00000 points shown as 0.01 in comes back as 0.72001).
    if (text == PointsToLengthText(stored, unit))
        return stored;
    return LengthTextToPoints(text, unit);
}

void KeepStoredValueInRange(DEVMODE* dm, OptionId id, const FieldContext& context)
{
    const OptionType* option = FindOption(id);
    if (dm == nullptr || option == nullptr)
        return;
    if (id == OPT_Interval) {
        // The stored interval goes through the same rounding and clamping: 0 becomes 1, and 1 to
        // 65535 is kept.
        dm->dmCutInterval = IntervalFromValue(dm->dmCutInterval);
        return;
    }
    float* points = OptionFloat(dm, *option);
    const FieldRule* rule = nullptr;
    // The last matching row with a window field wins; the stock editor's rows (widget -1) never
    // match, so an option with no window field leaves `rule` null and returns.
    for (const FieldRule& candidate : g_fieldRules) {
        if (candidate.option == id && candidate.widget >= 0)
            rule = &candidate;
    }
    // The mark offset is held at the widest its field allows, the gaps'
    // range: the paper type may still change, and the check on leaving the
    // field narrows it when the user edits it.
    FieldContext widest = context;
    widest.paperTypePosition = 0;
    FieldLimits limits{};
    if (points == nullptr || rule == nullptr || !GetFieldLimits(rule->field, widest, &limits))
        return;
    *points = OnValidValue(*points, limits.lower * 72.0f, limits.upper * 72.0f);
}

uint16_t IntervalFromValue(double value)
{
    // NaN and the infinities give 1.
    if (!std::isfinite(value))
        return INTERVAL_MIN;
    // gtk_spin_button_get_value_as_int rounds half up.
    const double rounded = std::floor(value + 0.5);
    if (rounded < INTERVAL_MIN)
        return INTERVAL_MIN;
    if (rounded > INTERVAL_MAX)
        return INTERVAL_MAX;
    return static_cast<uint16_t>(rounded);
}

int NearestChoicePosition(double value, const std::vector<std::string>& keywords)
{
    // A non-finite scale value is measured from 0.
    if (!std::isfinite(value))
        value = 0.0;
    int best = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < keywords.size(); ++i) {
        const std::string& keyword = keywords[i];
        // Only keywords beginning with '-' or a digit count; "None", "+5", " 5" and ".5" are
        // skipped.
        if (keyword.empty() || !(keyword[0] == '-' || (keyword[0] >= '0' && keyword[0] <= '9')))
            continue;
        const double distance = std::fabs(ReadFieldNumber(keyword) - value);
        // The strict comparison keeps the earlier choice on a tie: for "None", "10", "20" and the
        // value 15 the result is position 1.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}
