// The label stock editor: the New, Edit and Delete buttons of the Page
// Setup page, the modal dialog with its preview, and the refresh of the
// pages from the rewritten PPD. The rules, texts and drawing are the
// window-free ones in stockrules.h, stocktexts.h and stockpreview.h; this
// file only moves values between them and the widgets.
#pragma once

#include "ppdquery.h"
#include "stockpreview.h"
#include "stockrules.h"
#include "stocktexts.h"
#include "widgettable.h"

#include <gtk/gtk.h>

#include <cstdint>

// The editor's limits, set on every printer load (display units); all zero
// when the printer's PPD could not be opened.
extern StockLimits g_stockLimits;
// The editor values w, h, l, r, shared with the preview.
extern StockValues g_stockValues;
// The values OK stored: the name and the four sizes in points.
extern StockInfo g_tStockInfo;
// Arrow flags: 1 while their field has the focus.
extern int32_t drawWArrowFlg;
extern int32_t drawLArrowFlg;
extern int32_t drawRArrowFlg;
extern int32_t drawHArrowFlg;

// The dialog's own change list: STOCK_CHANGE_NAME ... STOCK_CHANGE_LINER_RIGHT,
// each making the OK button sensitive on its first change.
constexpr int editStock_changed_num = 5;
extern ChangeItem editstock_ChangeStatus_list[editStock_changed_num];

// The widgets of the open dialog; the window is null while none is open.
struct StockDialogWidgets {
    GtkWidget* window;
    GtkWidget* name;
    GtkWidget* width;
    GtkWidget* length;
    GtkWidget* linerLeft;
    GtkWidget* linerRight;
    GtkWidget* preview;
    GtkWidget* ok;
    GtkWidget* cancel;
    GtkWidget* captions[substock_widget_num]; // by row of the text table
};
extern StockDialogWidgets g_stockDialog;
// The last drawing of the preview, painted by the expose handler.
extern CairoSurfacePtr papersizePixmapPreview;

// The three buttons of the Page Setup page.
void on_NewPaperButton_clicked(GtkButton* button, gpointer data);
void on_EditPaperButton_clicked(GtkButton* button, gpointer data);
void on_DelPaperButton_clicked(GtkButton* button, gpointer data);

void on_InitStockInfo_BeforeModify(StockInfo* record);
int on_paperSizeBtn(StockInfo* record);
GtkWidget* show_Stock_PaperSize_dlg(StockInfo* record, int unit, const char* language,
                                    int32_t* result);
void on_SetWidgetTitle_SubStock(int unit, const char* language, int mode);
void on_AddEventForWidget_EditStock();
void on_SaveEidtStock_Info();
int get_StockInfo(StockInfo* record);
int on_RefreshPaperSize_AfterModify(StockInfo* record);
void on_Refresh_PreviewDrawable(GtkWidget* widget, int arrows);

// Sets the limits from the open PPD of the loaded printer (zero limits
// without one) and the New button's sensitivity with them.
void SetStockLimitsFromPpd(ppd_file_t* ppd, int unit);
