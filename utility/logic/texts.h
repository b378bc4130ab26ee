// The interface text catalogue: three parallel tables (English, Simplified
// and Traditional Chinese) with the same rows in the same order, the choice
// of table after the user's language, and where each text is shown.
//
// No GTK here: the window code walks these tables and hands each text to the
// writer of its widget kind.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t TEXT_BUFFER_SIZE = 128; // a caller's buffer for one text

struct WidgetText {
    int32_t id;       // text identifier
    int32_t unitFlag; // 1 for the rows that name a length unit
    const char* text; // UTF-8, at most 127 bytes, "_" marks the mnemonic
};

constexpr int widget_num = 64;

extern const WidgetText wiget_string_en[widget_num];
extern const WidgetText wiget_string_cn[widget_num];
extern const WidgetText wiget_string_tw[widget_num];

// The table for a language name as the CUPS library gives it (case
// ignored): "zh_CN..." Simplified, "en..." English, "zh_TW..." Traditional,
// anything else (null and empty included) English.
const WidgetText* ChooseTextTable(const char* lang);

// Writes the text of row `id` of `table` into `buffer` (TEXT_BUFFER_SIZE
// bytes): for a unit row "mm" when `unit` is 1 and "in" otherwise, for every
// other row its text. Returns 1 when the row exists, 0 (buffer untouched)
// when not.
int corvan_load_widget_title(const WidgetText* table, int32_t id, char* buffer, int unit);

// How a catalogue row reaches its widget.
enum class TextWriter {
    Frame,        // frame title
    Label,        // plain label (tab labels, unit labels, notes)
    AccelLabel,   // label with mnemonic for `target`
    Button,       // button caption
    AccelButton,  // button caption with underline
    TreeColumn,   // title of column 0 of the printer list
    TreeItem,     // row `row` of a list model
    UsercmdNone,  // first item of the function character list
    PaperTypeRow, // written by the paper type logic, skipped by the refresh
};

struct TextPlacement {
    int32_t id;
    TextWriter writer;
    int field;  // widget table field that shows the text
    int target; // mnemonic target field, -1 for none
    bool leftAlign;
    int row; // list row for TreeItem
};

constexpr int text_placement_num = widget_num;
extern const TextPlacement g_textPlacements[text_placement_num];

// The placement of text `id`, or null.
const TextPlacement* FindTextPlacement(int32_t id);

// The six unit rows in the order the unit refresh writes them.
constexpr int unit_row_num = 6;
extern const int32_t g_unitRows[unit_row_num];

// `text` without its mnemonic underscores ("__" stays one "_"): the name a
// screen reader reads for a field captioned `text`.
void StripMnemonic(const char* text, char* out, size_t outSize);
