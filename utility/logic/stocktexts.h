// The stock editor's own texts: its dialog captions in three languages and
// the messages of the New, Edit and Delete flows. Kept apart from the main
// window's catalogue, as the dialog looks its texts up in its own tables only.
//
// How the window code calls it: on_SetWidgetTitle_SubStock picks the table
// with StockDialogTable(g_sysLang) and gives each widget
// StockDialogText(table, id, dmMetric) (null: the widget keeps its caption;
// the title falls back to "Stock"). The flows show StockChangeFailureText(mode)
// and kStockNotInPpdText through show_message_dlg, which shows texts as they
// are.
#pragma once

#include <cstdint>
#include <string>

struct StockDialogRow {
    int32_t id;
    int unitFlag; // 1: the row shows the display unit, "mm" or "in"
    const char* text;
};

constexpr int substock_widget_num = 17;

extern const StockDialogRow stock_subdlgwidgets_en[substock_widget_num];
extern const StockDialogRow stock_subdlgwidgets_cn[substock_widget_num];
extern const StockDialogRow stock_subdlgwidgets_tw[substock_widget_num];

// The table for a language name: "zh_TW..." Traditional Chinese, "zh_CN..."
// Simplified Chinese (case ignored), anything else English.
const StockDialogRow* StockDialogTable(const char* language);

// The text of row `id` in `table`: for a unit row "mm" when `unit` is 1 and
// "in" otherwise; null when the table has no such row.
const char* StockDialogText(const StockDialogRow* table, int32_t id, int unit);

// Shown when Edit finds no description of the selected stock in the PPD.
extern const char* const kStockNotInPpdText;

// Shown when the PPD change of a New, Edit or Delete failed:
// "New,", "Edit," or "Delete," before the common sentence.
std::string StockChangeFailureText(int mode);
