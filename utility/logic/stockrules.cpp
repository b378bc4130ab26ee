/*
 * Keeps the stock editor's sizes within the printer's limits and prepares what the editor hands
 * on. Limits are converted once from points to display units, and values start either from a
 * record or from the smallest size. On each focus-out, a size field's text is read and passed to
 * that field's rule, which returns a bit for every value it altered so the caller rewrites only
 * those fields. The width rule and both liner rules share one test, StockTooWide, and fall back to
 * WidestLabel. Names are cleaned and cut to a byte budget measured from the PPD rewrite's own
 * lines, and the list row and bounds after a change follow from the mode.
 */
#include "stockrules.h"

#include "fieldcheck.h"
#include "numtext.h"
#include "stockedit.h"
#include "units.h"
#include "utf8text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

float NotNegative(float value)
{
    // NaN, infinities, negatives and 0 all give 0, so later comparisons never meet a NaN.
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

float ToDisplay(float points, int unit)
{
    return point_to_unit_show(NotNegative(points), unit);
}

bool Limited(float upper)
{
    // An upper limit of 0 stands for no limit, so every comparison against a maximum is guarded by
    // this test.
    return upper > 0.0f;
}

// The width a too-wide stock is brought back to: the largest label width,
// but never more than the paper takes.
float WidestLabel(const StockLimits& limits)
{
    // Only reached once StockTooWide held, so paperMax is above 0 here. A widthMax of 0, or one
    // not below the paper, gives the paper width. Example: with paper 4, a widthMax of 3.5 gives
    // 3.5 and a widthMax of 5 gives 4.
    if (Limited(limits.widthMax) && limits.widthMax < limits.paperMax)
        return limits.widthMax;
    return limits.paperMax;
}

unsigned ZeroLiners(StockValues& values)
{
    // Liners already at 0 add no bit, so the caller does not rewrite fields that keep their value.
    unsigned changed = 0;
    if (values.linerLeft > 0.0f) {
        values.linerLeft = 0.0f;
        changed |= STOCK_VALUE_LINER_LEFT;
    }
    if (values.linerRight > 0.0f) {
        values.linerRight = 0.0f;
        changed |= STOCK_VALUE_LINER_RIGHT;
    }
    return changed;
}

unsigned SetValue(float& value, float to, unsigned bit)
{
    // Exact float comparison: the bit is returned only when the stored value really changes.
    if (value == to)
        return 0;
    value = to;
    return bit;
}

// The liner rule: the edited liner keeps what it can of the room the paper
// leaves beside the widest label; the other gets the rest.
unsigned ShareLiners(StockValues& values, const StockLimits& limits, float StockValues::*edited,
                     unsigned editedBit, float StockValues::*other, unsigned otherBit)
{
    // Nothing changes while label and liners together fit the paper.
    if (!StockTooWide(values, limits))
        return 0;
    const float widest = WidestLabel(limits);
    unsigned changed = 0;
    // A nonzero width becomes the widest label even when it was narrower; a width of 0 is left
    // alone.
    if (values.width > 0.0f)
        changed |= SetValue(values.width, widest, STOCK_VALUE_WIDTH);
    // The other liner is cut to what the edited one leaves of the room, and then the edited one to
    // what is left after that, so the edited liner keeps up to the whole room. Example: paper 4
    // and widest 3.5 give a room of 0.5. Editing left 0.4 with right 0.3 gives right 0.1 and left
    // 0.4; editing left 0.8 gives right 0 and left 0.5. An edited liner of 0 leaves both liners as
    // they are.
    if (values.*edited > 0.0f) {
        const float room = limits.paperMax - widest;
        changed |= SetValue(values.*other, std::max(0.0f, room - values.*edited), otherBit);
        changed |= SetValue(values.*edited, std::max(0.0f, room - values.*other), editedBit);
    }
    return changed;
}

} // namespace

StockLimits MakeStockLimits(float largestWidthPoints, float largestLengthPoints,
                            float smallestWidthPoints, float smallestLengthPoints,
                            float paperWidthPoints, int unit)
{
    StockLimits limits;
    // Every value passes NotNegative inside ToDisplay, so a missing or bad PPD number becomes 0,
    // which for the maxima means no limit.
    limits.widthMin = ToDisplay(smallestWidthPoints, unit);
    limits.widthMax = ToDisplay(largestWidthPoints, unit);
    limits.lengthMin = ToDisplay(smallestLengthPoints, unit);
    limits.lengthMax = ToDisplay(largestLengthPoints, unit);
    // The paper width is also kept in points, without unit conversion.
    limits.paperMaxPoints = NotNegative(paperWidthPoints);
    limits.paperMax = ToDisplay(paperWidthPoints, unit);
    return limits;
}

StockValues InitialStockValues(int mode, const StockLimits& limits, const StockInfo& record)
{
    StockValues values;
    // Edit copies the record without unit conversion, so the record given must already hold
    // display units. Any other mode starts at the smallest size, with the liners left at their
    // default of 0.
    if (mode == STOCK_MODE_EDIT) {
        values.width = NotNegative(record.width);
        values.length = NotNegative(record.length);
        values.linerLeft = NotNegative(record.linerleft);
        values.linerRight = NotNegative(record.linerright);
    } else {
        values.width = limits.widthMin;
        values.length = limits.lengthMin;
    }
    return values;
}

bool StockTooWide(const StockValues& values, const StockLimits& limits)
{
    // A stock that exactly fills the paper is allowed, and with no paper limit nothing is too
    // wide.
    return Limited(limits.paperMax) &&
           values.width + values.linerLeft + values.linerRight > limits.paperMax;
}

unsigned CheckStockWidth(StockValues& values, const StockLimits& limits)
{
    unsigned changed = 0;
    // A width above its own maximum is clamped and both liners are dropped. A width below the
    // minimum is raised, and the liners are dropped only if that made the stock too wide.
    if (Limited(limits.widthMax) && values.width > limits.widthMax) {
        changed |= SetValue(values.width, limits.widthMax, STOCK_VALUE_WIDTH);
        changed |= ZeroLiners(values);
    } else if (values.width < limits.widthMin) {
        changed |= SetValue(values.width, limits.widthMin, STOCK_VALUE_WIDTH);
        if (StockTooWide(values, limits))
            changed |= ZeroLiners(values);
    }
    // Last, whichever branch ran, a stock still wider than the paper gets the widest label and no
    // liners. Example: paper 4, widthMax 5, width 3.8 and left liner 0.5 add up to 4.3, which
    // exceeds 4, so the width becomes 4 and the liner 0.
    if (StockTooWide(values, limits)) {
        changed |= SetValue(values.width, WidestLabel(limits), STOCK_VALUE_WIDTH);
        changed |= ZeroLiners(values);
    }
    return changed;
}

unsigned CheckStockLength(StockValues& values, const StockLimits& limits)
{
    // The minimum is tested first and returns at once, so it wins when it lies above a set
    // maximum.
    if (values.length < limits.lengthMin)
        return SetValue(values.length, limits.lengthMin, STOCK_VALUE_LENGTH);
    if (Limited(limits.lengthMax) && values.length > limits.lengthMax)
        return SetValue(values.length, limits.lengthMax, STOCK_VALUE_LENGTH);
    return 0;
}

unsigned CheckLinerLeft(StockValues& values, const StockLimits& limits)
{
    // Left is the edited liner and right its partner; CheckLinerRight swaps the two.
    return ShareLiners(values, limits, &StockValues::linerLeft, STOCK_VALUE_LINER_LEFT,
                       &StockValues::linerRight, STOCK_VALUE_LINER_RIGHT);
}

unsigned CheckLinerRight(StockValues& values, const StockLimits& limits)
{
    return ShareLiners(values, limits, &StockValues::linerRight, STOCK_VALUE_LINER_RIGHT,
                       &StockValues::linerLeft, STOCK_VALUE_LINER_LEFT);
}

unsigned CheckStockField(StockField field, std::string_view text, StockValues& values,
                         const StockLimits& limits)
{
    struct FieldEntry {
        StockField field;
        float StockValues::*value;
        unsigned bit;
        unsigned (*rule)(StockValues&, const StockLimits&);
    };
    // One row per field: the member the text goes into, its change bit and its rule.
    static const FieldEntry kFields[] = {
        {StockField::Width, &StockValues::width, STOCK_VALUE_WIDTH, CheckStockWidth},
        {StockField::Length, &StockValues::length, STOCK_VALUE_LENGTH, CheckStockLength},
        {StockField::LinerLeft, &StockValues::linerLeft, STOCK_VALUE_LINER_LEFT, CheckLinerLeft},
        {StockField::LinerRight, &StockValues::linerRight, STOCK_VALUE_LINER_RIGHT,
         CheckLinerRight},
    };
    for (const FieldEntry& entry : kFields) {
        if (entry.field != field)
            continue;
        const float typed = static_cast<float>(ReadFieldNumber(text));
        unsigned changed = 0;
        // A negative number is stored as 0 and flagged so the field shows 0. A non-negative one is
        // stored as typed without a bit, and only the rule's own corrections add more bits.
        if (typed < 0.0f) {
            values.*entry.value = 0.0f;
            changed |= entry.bit;
        } else {
            values.*entry.value = typed;
        }
        return changed | entry.rule(values, limits);
    }
    // A field with no row changes nothing.
    return 0;
}

void StockValuesToPoints(const StockValues& values, int unit, StockInfo* record)
{
    // A null record is ignored.
    if (record == nullptr)
        return;
    record->width = unit_to_point_save(values.width, unit);
    record->length = unit_to_point_save(values.length, unit);
    record->linerleft = unit_to_point_save(values.linerLeft, unit);
    record->linerright = unit_to_point_save(values.linerRight, unit);
}

std::string StockNameFromListText(std::string_view text)
{
    // Example: "Shipping (2.00 x 1.00)" gives "Shipping"; text without "(" is only trimmed of
    // spaces and tabs.
    const size_t open = text.find('(');
    if (open != std::string_view::npos)
        text = text.substr(0, open);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

size_t StockNameByteLimit(float widthPoints, float lengthPoints)
{
    // Measure the labels the rewrite itself makes for an unnamed stock of
    // this size, so the budget follows its formats.
    StockEditArgs args;
    args.width = NotNegative(widthPoints);
    args.length = NotNegative(lengthPoints);
    // Only the text after the "*keyword page/" prefix is measured, so the length of this page name
    // does not affect the result.
    const std::string page = "user1";
    size_t longest = 0;
    for (int keyword = 0; keyword < STOCK_KEYWORD_COUNT; ++keyword) {
        for (const bool newStock : {false, true}) {
            const std::string line = FormatStockLine(keyword, newStock, page, args);
            const std::string prefix =
                std::string("*") + g_stockKeywords[keyword] + " " + page + "/";
            // Lines that do not start with the expected prefix, or have no colon after it, are
            // left out of the measure.
            if (line.compare(0, prefix.size(), prefix) != 0)
                continue;
            const size_t colon = line.find(':', prefix.size());
            if (colon != std::string::npos)
                longest = std::max(longest, colon - prefix.size());
        }
    }
    // Example: a longest label of 30 bytes leaves 50 for the name, and 80 or more leaves 0. The
    // second bound keeps the name within the record's text field with one byte to spare.
    const size_t budget = longest < STOCK_LABEL_MAX ? STOCK_LABEL_MAX - longest : 0;
    return std::min(budget, STOCK_TEXT_SIZE - 1);
}

std::string CleanStockName(std::string_view text, float widthPoints, float lengthPoints)
{
    std::string name;
    for (const char c : Utf8Valid(text)) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes are tested one at a time: control bytes and DEL are dropped, and any byte in the
        // blocked set is dropped too, whatever its value.
        if (byte < 0x20 || byte == 0x7F || KeyInSet(KeySet::NameBlocked, byte))
            continue;
        // The PPD reader decodes "<" and hex digits as bytes ("<0A>" is a
        // line feed): such a "<" would not read back as it was typed.
        while (std::isxdigit(byte) && !name.empty() && name.back() == '<')
            name.pop_back();
        // The loop above tests the name as kept so far, so a "<" is also dropped when a removed
        // control byte stood between it and the digit, and several "<" in a row all go. Example:
        // "a<0A" becomes "a0A".
        name += c;
    }
    std::string_view kept = name;
    // Leading blanks are removed before the cut so they do not use up the byte budget. Tabs and
    // other control bytes are already gone, so only spaces need trimming.
    while (!kept.empty() && kept.front() == ' ')
        kept.remove_prefix(1);
    kept = kept.substr(0, Utf8CutLength(kept, StockNameByteLimit(widthPoints, lengthPoints)));
    // Trailing spaces are trimmed after the cut, since the cut can end on a space; the result may
    // be empty.
    while (!kept.empty() && kept.back() == ' ')
        kept.remove_suffix(1);
    return std::string(kept);
}

int StockListPositionAfterModify(const std::vector<std::string>& pageSizeKeywords,
                                 std::string_view pageKey, int mode)
{
    // After a deletion, or with any other mode, the row is 0.
    if (mode != STOCK_MODE_NEW && mode != STOCK_MODE_EDIT)
        return 0;
    int position = 0;
    // "Custom" has no list row, so it is skipped without counting. Example: {"Custom", "A", "B"}
    // with key "B" gives 1.
    for (const std::string& keyword : pageSizeKeywords) {
        if (keyword == "Custom")
            continue;
        if (keyword == pageKey)
            return position;
        ++position;
    }
    return 0;
}

StockBounds StockBoundsAfterModify(int mode, const StockInfo& record, const StockInfo* selected)
{
    if (mode == STOCK_MODE_NEW || mode == STOCK_MODE_EDIT)
        return {NotNegative(record.width), NotNegative(record.length)};
    // Outside New and Edit, a missing selected stock gives bounds of 0 by 0.
    if (selected == nullptr)
        return {0.0f, 0.0f};
    return {NotNegative(selected->width), NotNegative(selected->length)};
}

StockLimits StockLimitsOfPpd(ppd_file_t* ppd, int unit)
{
    // No PPD gives all-zero limits: no minima and no maxima.
    if (ppd == nullptr)
        return StockLimits{};
    // custom_max and custom_min hold the PPD's custom page size range in points, width first and
    // length second.
    return MakeStockLimits(ppd->custom_max[0], ppd->custom_max[1], ppd->custom_min[0],
                           ppd->custom_min[1], GetPrinterMaxWidth("MaxPaperWidth"), unit);
}
