/*
 * Tables that link each option id to its widget, kind and value form, each length entry to a key
 * string, and each change entry to its id, with look-ups that search them by id. InitChangeTable
 * seeds the change table from g_changeEntryIds. MarkChange, AnyChangePending and ClearChanges then
 * keep each entry's changed flag. DevmodeWidgetValue reads an option's stored value from the
 * device mode through member pointers.
 */
#include "widgettable.h"

#include <cstring>

// Four command options share F_CommandText, so a field can map to more than one option even though
// each id appears once.
const OptionWidget g_optionWidgets[option_widget_num] = {
    {OPT_PageSize, F_StockList, KIND_LIST, ValueForm::Position, true},
    {OPT_MirrorImage, F_MirrorImage, KIND_CHECK, ValueForm::Position, false},
    {OPT_NegativeImage, F_Negative, KIND_CHECK, ValueForm::Position, false},
    {OPT_Orientation, F_Portrait, KIND_RADIO, ValueForm::Position, false},
    {OPT_MediaMethod, F_MethodList, KIND_LIST, ValueForm::Position, true},
    {OPT_PaperType, F_TypeList, KIND_LIST, ValueForm::Position, true},
    {OPT_MarkHeight, F_MarkHeightEntry, KIND_ENTRY, ValueForm::Length, false},
    {OPT_MarkOffset, F_MarkOffsetEntry, KIND_ENTRY, ValueForm::Length, false},
    {OPT_PostAction, F_PostActionList, KIND_LIST, ValueForm::Position, true},
    {OPT_Occurrence, F_OccurrenceList, KIND_LIST, ValueForm::Position, true},
    {OPT_Interval, F_IntervalSpin, KIND_SPIN, ValueForm::Position, true},
    {OPT_FeedOffset, F_FeedOffsetEntry, KIND_ENTRY, ValueForm::Length, true},
    {OPT_VerticalOffset, F_VerOffsetEntry, KIND_ENTRY, ValueForm::Length, true},
    {OPT_PrintSpeed, F_SpeedList, KIND_LIST, ValueForm::PrintSpeed, true},
    {OPT_Darkness, F_DarknessScale, KIND_SCALE, ValueForm::Position, true},
    {OPT_DirectBuffer, F_DirectBufferList, KIND_LIST, ValueForm::Position, true},
    {OPT_StoredGraphics, F_StoredGraphicsList, KIND_LIST, ValueForm::Position, true},
    {OPT_AdjustHorizontal, F_HorOffsetEntry, KIND_ENTRY, ValueForm::Length, true},
    {OPT_AdjustVertical, F_AdjVerOffsetEntry, KIND_ENTRY, ValueForm::Length, true},
    {OPT_FunctionCharacter, F_FuncCharList, KIND_LIST, ValueForm::FunctionChar, false},
    {OPT_StartJob, F_CommandText, KIND_TEXTVIEW, ValueForm::Command, false},
    {OPT_StartLabel, F_CommandText, KIND_TEXTVIEW, ValueForm::Command, false},
    {OPT_EndLabel, F_CommandText, KIND_TEXTVIEW, ValueForm::Command, false},
    {OPT_EndJob, F_CommandText, KIND_TEXTVIEW, ValueForm::Command, false},
};

// The six entries are exactly the fields of the Length-form rows above.
const LengthUnitKey g_lengthUnitKeys[length_unit_key_num] = {
    {F_MarkHeightEntry, "markheightunit"},  {F_MarkOffsetEntry, "markoffsetunit"},
    {F_FeedOffsetEntry, "feedoffsetunit"},  {F_VerOffsetEntry, "veroffsetunit"},
    {F_HorOffsetEntry, "adjhoroffsetunit"}, {F_AdjVerOffsetEntry, "adjveroffsetunit"},
};

// Orientation buttons, the two effects, option 8 and 205 that no widget
// reports, the Stock page, the Options page, the positions, the function
// character and the command text.
const int32_t g_changeEntryIds[widget_changed_num] = {
    1,   2,   3,   4,   5,   6,   7,   8,   101, 102, 103, 104, 105,
    106, 107, 108, 109, 205, 201, 202, 203, 204, 301, 302, 403, 402,
};

namespace {

// Where each shown value lives in the device mode.
struct DevmodeField {
    // In every row exactly one of the two member pointers is set; the numeric one is tried first.
    int32_t id;
    uint16_t DEVMODE::*number;
    float DEVMODE::*length;
};

// Options absent here, such as the function character and the commands, read as 0.0.
const DevmodeField kDevmodeFields[] = {
    {OPT_PageSize, &DEVMODE::dmPaperSize, nullptr},
    {OPT_MirrorImage, &DEVMODE::dmMirrorImage, nullptr},
    {OPT_NegativeImage, &DEVMODE::dmNegativeImage, nullptr},
    {OPT_Orientation, &DEVMODE::dmOrientation, nullptr},
    {OPT_MediaMethod, &DEVMODE::dmMediaMethod, nullptr},
    {OPT_PaperType, &DEVMODE::dmMediaType, nullptr},
    {OPT_MarkHeight, nullptr, &DEVMODE::dmGapHeight},
    {OPT_MarkOffset, nullptr, &DEVMODE::dmGapOffset},
    {OPT_PostAction, &DEVMODE::dmPostAction, nullptr},
    {OPT_Occurrence, &DEVMODE::dmOccurrence, nullptr},
    {OPT_Interval, &DEVMODE::dmCutInterval, nullptr},
    {OPT_FeedOffset, nullptr, &DEVMODE::dmFeedOffset},
    {OPT_VerticalOffset, nullptr, &DEVMODE::dmVerticalOffset},
    {OPT_PrintSpeed, &DEVMODE::dmPrintSpeed, nullptr},
    {OPT_Darkness, &DEVMODE::dmDarkness, nullptr},
    {OPT_DirectBuffer, &DEVMODE::dmDirectBuffer, nullptr},
    {OPT_StoredGraphics, &DEVMODE::dmStoredGriphics, nullptr},
    {OPT_AdjustHorizontal, nullptr, &DEVMODE::dmAdjustHorizontal},
    {OPT_AdjustVertical, nullptr, &DEVMODE::dmAdjustVertical},
};

} // namespace

// Linear search returning the first row with the id, or null for an unknown id.
const OptionWidget* FindOptionWidget(int32_t id)
{
    for (const OptionWidget& widget : g_optionWidgets) {
        if (widget.id == id)
            return &widget;
    }
    return nullptr;
}

// Every entry starts unchanged and without a button, so the caller must attach the button before
// marking changes.
void InitChangeTable(ChangeTable* table)
{
    for (int i = 0; i < widget_changed_num; ++i)
        table->items[i] = ChangeItem{g_changeEntryIds[i], 0, nullptr};
}

// A null table or an unknown id gives null.
ChangeItem* get_WidgetChange_status(ChangeTable* table, int32_t id)
{
    if (table == nullptr)
        return nullptr;
    for (ChangeItem& item : table->items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// Returns on the first entry whose flag is set.
bool AnyChangePending(const ChangeTable* table)
{
    for (const ChangeItem& item : table->items) {
        if (item.changed != 0)
            return true;
    }
    return false;
}

void ClearChanges(ChangeTable* table)
{
    for (ChangeItem& item : table->items)
        item.changed = 0;
}

// True only on an entry's first change outside loading. A null entry, a load in progress or an
// entry already marked gives false, so the caller enables the entry's button once.
bool MarkChange(ChangeItem* item, int loading)
{
    if (loading != 0 || item == nullptr || item->changed != 0)
        return false;
    item->changed = 1;
    return true;
}

// The uint16_t or float member widens to double. An id without a row gives 0.0, which cannot be
// told apart from a stored zero.
double DevmodeWidgetValue(const DEVMODE& dm, int32_t id)
{
    for (const DevmodeField& field : kDevmodeFields) {
        if (field.id != id)
            continue;
        if (field.number != nullptr)
            return dm.*field.number;
        return dm.*field.length;
    }
    return 0.0;
}
