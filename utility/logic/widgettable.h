// The utility's widget table and change entries as data: the 97 fields every
// part of the window reaches its widgets through, the option each field shows
// and how, and the 26 tracked options behind the Apply button.
//
// No GTK here; the window keeps one widget reference per field.
#pragma once

#include "devmode.h"

#include <cstdint>

enum WidgetField : int {
    F_MainWindow = 0,
    F_Notebook,
    // Page Setup
    F_SetupPage, // 2
    F_SetupTab,
    F_SetupHBox,
    F_StockFrameBox,
    F_NameRow,
    F_ButtonRow,
    F_BlankLabel,
    F_StockFrame,
    F_NameLabel,
    F_StockList, // 11
    F_NewButton,
    F_EditButton,
    F_DeleteButton,
    F_PreviewHBox,
    F_PreviewFrame,
    F_PreviewBox,
    F_PreviewImage, // 18
    F_OrientationFrame,
    F_OrientationBox,
    F_Portrait, // 21
    F_Landscape,
    F_Portrait180,
    F_Landscape180,
    F_EffectsFrame,
    F_EffectsBox,
    F_MirrorImage, // 27
    F_Negative,
    // Stock
    F_StockTab, // 29
    F_StockPage,
    F_MediaFrame,
    F_MethodLabel,
    F_MethodList, // 33
    F_TypeLabel,
    F_TypeList, // 35
    F_MarkHeightLabel,
    F_MarkHeightEntry, // 37
    F_MarkHeightUnit,
    F_MarkOffsetLabel,
    F_MarkOffsetEntry, // 40
    F_MarkOffsetUnit,
    F_MarkRow,
    F_HandlingFrame,
    F_PostActionLabel,
    F_PostActionList, // 45
    F_OccurrenceLabel,
    F_OccurrenceList, // 47
    F_IntervalLabel,
    F_IntervalSpin, // 49
    F_FeedOffsetLabel,
    F_FeedOffsetEntry, // 51
    F_FeedOffsetUnit,
    F_AdjustFrame,
    F_VerOffsetLabel,
    F_VerOffsetEntry, // 55
    F_VerOffsetUnit,
    // Options
    F_OptionsTab, // 57
    F_PrinterOptionsFrame,
    F_SpeedLabel,
    F_SpeedList, // 60
    F_DarknessLabel,
    F_DarknessScale, // 62
    F_GraphicsFrame,
    F_DirectBufferLabel,
    F_DirectBufferList, // 65
    F_StoredGraphicsLabel,
    F_StoredGraphicsList, // 67
    // Printing Position
    F_PositionTab, // 68
    F_PositionFrame,
    F_HorOffsetLabel,
    F_HorOffsetEntry, // 71
    F_HorOffsetUnit,
    F_AdjVerOffsetLabel,
    F_AdjVerOffsetEntry, // 74
    F_AdjVerOffsetUnit,
    // User Commands
    F_UserCmdTab, // 76
    F_UserCmdFrame,
    F_CommandList, // 78
    F_CommandText,
    F_CommandBuffer,
    F_FuncCharLabel,
    F_FuncCharList, // 82
    F_NoteLabel,
    F_InsertButton,
    F_InsertLabel,
    F_StatusFrame, // 86
    F_StatusEntry,
    F_RefreshButton,
    // Support
    F_SupportTab, // 89
    F_AboutLabel,
    // Window
    F_PrinterList, // 91
    F_Unused,
    F_CtrlMenu,
    F_ApplyButton, // 94
    F_OkButton,
    F_CancelButton,
    WIDGET_FIELD_NUM // 97
};

// How a widget shows an option; the numbers are the kind codes the binding
// passes around.
enum WidgetKind : int {
    KIND_LIST = 5,
    KIND_TEXTVIEW = 6,
    KIND_ENTRY = 7,
    KIND_SPIN = 8,
    KIND_SCALE = 9,
    KIND_CHECK = 10,
    KIND_RADIO = 11,
};

// What a value looks like in its widget; follows from the option's row in
// the descriptor table (its field type and vocabulary) and the widget kind.
enum class ValueForm {
    Position,     // list position or plain number, from a 16-bit field
    Length,       // points shown in inches or millimetres, two decimals
    PrintSpeed,   // position of the choice whose keyword, read as a number, equals the value
    FunctionChar, // position in the fixed function character list
    Command,      // shown by the command editor
};

// One option that has a widget, in catalogue order. Everything else about
// the option (its field, its vocabulary) is in its descriptor row.
struct OptionWidget {
    OptionId id;
    int field;
    WidgetKind kind;
    bool fromPpd; // filled from the printer's PPD on every load
};

constexpr int option_widget_num = 24;
extern const OptionWidget g_optionWidgets[option_widget_num];

// How the widget shows its option's value.
ValueForm FormOf(const OptionWidget& widget);

// Change tracking: one entry per tracked option, in table order.
struct ChangeItem {
    int32_t id;
    int32_t changed;
    void* button; // the Apply button, made sensitive on the first change
};

constexpr int widget_changed_num = 26;
extern const int32_t g_changeEntryIds[widget_changed_num];

// Entries are kept by raw number: four of them (2 to 5, the orientation
// buttons) and 402 (the command text) stand for no catalogue option.
inline int32_t EntryId(OptionId id)
{
    return ToRaw(id);
}

// The change table of a running window.
struct ChangeTable {
    ChangeItem items[widget_changed_num];
};

void InitChangeTable(ChangeTable* table);
// The entry of option `id`, or null.
ChangeItem* get_WidgetChange_status(ChangeTable* table, int32_t id);
// True when any entry is marked.
bool AnyChangePending(const ChangeTable* table);
void ClearChanges(ChangeTable* table);

// An option's DEVMODE value as a number (a 16-bit field, or points for a
// length); 0 for an option with neither.
double DevmodeWidgetValue(const DEVMODE& dm, OptionId id);

// Marks `item` changed unless `loading` is non-zero, it is null or already
// marked; true when this call marked it (the caller then enables Apply).
bool MarkChange(ChangeItem* item, int loading);
