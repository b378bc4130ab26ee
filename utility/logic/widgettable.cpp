/*
 * Holds the rows that tie options to widgets and the numbers of the change entries, and the
 * functions over them. InitChangeTable fills a window's ChangeTable with every entry unmarked and
 * no button. MarkChange marks one entry once, get_WidgetChange_status finds an entry by raw
 * number, and AnyChangePending and ClearChanges read and reset all entries. FormOf and
 * DevmodeWidgetValue look up an option's descriptor row: the first to decide how its widget shows
 * the value, the second to read that value from a DEVMODE.
 */
#include "widgettable.h"

// The four command options all name F_CommandText, so a field can appear in more than one row.
const OptionWidget g_optionWidgets[option_widget_num] = {
    {OPT_PageSize, F_StockList, KIND_LIST, true},
    {OPT_MirrorImage, F_MirrorImage, KIND_CHECK, false},
    {OPT_NegativeImage, F_Negative, KIND_CHECK, false},
    {OPT_Orientation, F_Portrait, KIND_RADIO, false},
    {OPT_MediaMethod, F_MethodList, KIND_LIST, true},
    {OPT_PaperType, F_TypeList, KIND_LIST, true},
    {OPT_MarkHeight, F_MarkHeightEntry, KIND_ENTRY, false},
    {OPT_MarkOffset, F_MarkOffsetEntry, KIND_ENTRY, false},
    {OPT_PostAction, F_PostActionList, KIND_LIST, true},
    {OPT_Occurrence, F_OccurrenceList, KIND_LIST, true},
    {OPT_Interval, F_IntervalSpin, KIND_SPIN, true},
    {OPT_FeedOffset, F_FeedOffsetEntry, KIND_ENTRY, true},
    {OPT_VerticalOffset, F_VerOffsetEntry, KIND_ENTRY, true},
    {OPT_PrintSpeed, F_SpeedList, KIND_LIST, true},
    {OPT_Darkness, F_DarknessScale, KIND_SCALE, true},
    {OPT_DirectBuffer, F_DirectBufferList, KIND_LIST, true},
    {OPT_StoredGraphics, F_StoredGraphicsList, KIND_LIST, true},
    {OPT_AdjustHorizontal, F_HorOffsetEntry, KIND_ENTRY, true},
    {OPT_AdjustVertical, F_AdjVerOffsetEntry, KIND_ENTRY, true},
    {OPT_FunctionCharacter, F_FuncCharList, KIND_LIST, false},
    {OPT_StartJob, F_CommandText, KIND_TEXTVIEW, false},
    {OPT_StartLabel, F_CommandText, KIND_TEXTVIEW, false},
    {OPT_EndLabel, F_CommandText, KIND_TEXTVIEW, false},
    {OPT_EndJob, F_CommandText, KIND_TEXTVIEW, false},
};

// Orientation buttons, the two effects, option 8 and 205 that no widget
// reports, the Stock page, the Options page, the positions, the function
// character and the command text.
const int32_t g_changeEntryIds[widget_changed_num] = {
    1,   2,   3,   4,   5,   6,   7,   8,   101, 102, 103, 104, 105,
    106, 107, 108, 109, 205, 201, 202, 203, 204, 301, 302, 403, 402,
};

// Expects a non-null table; entries follow g_changeEntryIds in order.
void InitChangeTable(ChangeTable* table)
{
    for (int i = 0; i < widget_changed_num; ++i)
        table->items[i] = ChangeItem{g_changeEntryIds[i], 0, nullptr};
}

// The 26 numbers are distinct, so at most one entry matches.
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

// Expects a non-null table.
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

// Returns true only when the entry goes from unmarked to marked, so Apply is enabled once per
// entry until ClearChanges.
bool MarkChange(ChangeItem* item, int loading)
{
    if (loading != 0 || item == nullptr || item->changed != 0)
        return false;
    item->changed = 1;
    return true;
}

// An option without a descriptor row falls back to Position. A Float field gives Length, whatever
// the widget kind.
ValueForm FormOf(const OptionWidget& widget)
{
    const OptionType* option = FindOption(widget.id);
    if (option == nullptr)
        return ValueForm::Position;
    switch (option->field.type) {
    case FieldType::Float:
        return ValueForm::Length;
    case FieldType::Char:
        return ValueForm::FunctionChar;
    case FieldType::Buffer:
        return ValueForm::Command;
    default:
        break;
    }
    // A list over a numeric vocabulary holds keywords that are the values.
    if (widget.kind == KIND_LIST && option->vocabulary != nullptr && option->vocabulary->numeric)
        return ValueForm::PrintSpeed;
    return ValueForm::Position;
}

double DevmodeWidgetValue(const DEVMODE& dm, OptionId id)
{
    const OptionType* option = FindOption(id);
    if (option == nullptr)
        return 0.0;
    // The accessors hand out writable fields; this only reads.
    DEVMODE* record = const_cast<DEVMODE*>(&dm);
    // The first accessor that hands out a field decides, the 16-bit one before the float one.
    if (const uint16_t* number = OptionU16(record, *option))
        return *number;
    if (const float* points = OptionFloat(record, *option))
        return *points;
    return 0.0;
}
