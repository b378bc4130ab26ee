// Before window.h: its Field() look-up would hide the field checks' Field type.
#include "fieldcheck.h"

#include "window.h"

#include "defaultsave.h"
#include "messagebox.h"
#include "options.h"
#include "pagelogic.h"
#include "pictures.h"
#include "ppdquery.h"
#include "stockdialog.h"
#include "utf8text.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

CupsLibrary g_cups;
DEVMODE g_devMode;
std::string g_prnCurName;
std::string g_prgDirect;
char g_sysLang[LANG_BUFFER_SIZE];
int g_sysMetric = 0;
int g_InitValueFlg = 1;
GtkWidget** corvanPropertyObj = nullptr;
ChangeTable g_changeTable;

namespace {

bool g_quitting = false;

void set_metric_by_system()
{
    g_sysMetric = SetMetricString(g_sysLang, &g_cups);
}

// The window icon from the built-in picture; no icon when it cannot be had.
void SetWindowIcon(GtkWidget* window)
{
    GdkPixbuf* icon = LoadPicture(ICON_PICTURE_ID);
    if (icon == nullptr)
        return;
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
}

void EndPendingChanges()
{
    g_devMode.dmFields = 0;
    ClearChanges(&g_changeTable);
    if (Field(F_ApplyButton) != nullptr)
        gtk_widget_set_sensitive(Field(F_ApplyButton), FALSE);
}

gboolean corvan_window_quit(GtkWidget*, GdkEvent*, gpointer)
{
    if (HoldingInput())
        return TRUE;
    // Returning TRUE keeps the window: the user went back or the save failed.
    if (!AskToSavePending())
        return TRUE;
    corvan_quit();
    return FALSE;
}

void corvan_window_button_cancel_clicked(GtkButton*, gpointer)
{
    if (HoldingInput())
        return;
    if (AskToSavePending())
        corvan_quit();
}

void corvan_window_button_ok_clicked(GtkButton*, gpointer)
{
    if (HoldingInput())
        return;
    if (AnyChangePending(&g_changeTable) && !SaveAndReport())
        return;
    corvan_quit();
}

void corvan_window_button_apply_clicked(GtkButton*, gpointer)
{
    if (HoldingInput())
        return;
    // A save that did not land leaves the changes pending and Apply usable.
    if (!SaveAndReport())
        return;
    EndPendingChanges();
}

void on_main_window_destroyed(GtkWidget*, gpointer)
{
    if (corvanPropertyObj != nullptr)
        corvanPropertyObj[F_MainWindow] = nullptr;
}

GtkWidget* NewSizedButton(const char* caption, int field)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    gtk_widget_set_size_request(button, 100, 30);
    corvanPropertyObj[field] = button;
    return button;
}

// The field checks read each length entry's display unit under its rule's key.
void AttachLengthUnits()
{
    for (const FieldRule& rule : g_fieldRules) {
        if (rule.widget >= 0 && rule.unitKey != nullptr && Field(rule.widget) != nullptr)
            g_object_set_data(G_OBJECT(Field(rule.widget)), rule.unitKey,
                              GINT_TO_POINTER(static_cast<int>(g_devMode.dmMetric)));
    }
}

} // namespace

GdkPixbuf* LoadPicture(int id)
{
    const char* const* lines = nullptr;
    if (LoadImage(id, &lines) <= 0 || lines == nullptr)
        return nullptr;
    return gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(lines));
}

void AttachStockBounds()
{
    for (const FieldRule& rule : g_fieldRules) {
        const OptionType* option = FindOption(rule.option);
        if (rule.maxKey == nullptr || rule.widget < 0 || option == nullptr ||
            Field(rule.widget) == nullptr)
            continue;
        float* bound =
            option->range.kind == RangeKind::PaperWidth ? &g_maxPaperWidth : &g_maxPaperHeight;
        g_object_set_data(G_OBJECT(Field(rule.widget)), rule.maxKey, bound);
    }
}

void set_ChangeItem_by_Status(ChangeItem* item, int loading)
{
    if (MarkChange(item, loading) && item->button != nullptr)
        gtk_widget_set_sensitive(GTK_WIDGET(item->button), TRUE);
}

void set_ChangeItem(ChangeItem* item)
{
    set_ChangeItem_by_Status(item, 0);
}

namespace {

// The PPD start-up fetched while it listed the printers, for the first of
// them, so that loading it costs no second fetch.
struct PrefetchedPpd {
    std::string printer;
    ppd_file_t* ppd = nullptr;
    std::string digest;
} g_prefetched;

ppd_file_t* TakePrefetchedPpd(const std::string& printer)
{
    ppd_file_t* ppd = nullptr;
    if (g_prefetched.ppd != nullptr && g_prefetched.printer == printer) {
        std::swap(ppd, g_prefetched.ppd);
        NoteOpenPpdRead(printer.c_str(), g_prefetched.digest);
    }
    if (g_prefetched.ppd != nullptr)
        g_cups.ppdClose(g_prefetched.ppd);
    g_prefetched = PrefetchedPpd{};
    return ppd;
}

// The printer's PPD, opened for the pages, fetched off the main loop.
ppd_file_t* FetchPpdForPages(const std::string& printer)
{
    ppd_file_t* ppd = TakePrefetchedPpd(printer);
    if (ppd == nullptr)
        RunAndWait([&ppd, &printer] { ppd = OpenPpdFile(printer.c_str()); });
    return ppd;
}

// Showing everything also shows the mark row the paper type may hide: the
// paper type's handler puts it right, recording no change.
void RefreshPaperTypeRows()
{
    ChangeItem* paperType = Entry(OPT_PaperType);
    if (paperType == nullptr || Field(F_TypeList) == nullptr)
        return;
    const int32_t saved = paperType->changed;
    paperType->changed = 1;
    on_CmbItem_Changed(GTK_COMBO_BOX(Field(F_TypeList)), paperType);
    paperType->changed = saved;
}

} // namespace

void LoadPrinter(const char* name)
{
    g_InitValueFlg = 1;
    g_prnCurName = name;

    // One fetch of the PPD serves the pages, the stored settings, the title
    // and the stock editor's limits.
    AdoptOpenPpd(FetchPpdForPages(g_prnCurName));
    // Another printer's choices and edits must never reach this one's PPD.
    ClearDefChoices();
    EndPendingChanges();
    std::memset(&g_devMode, 0, sizeof g_devMode);
    PrinterSelectedChangedFromOpenPpd(name, &g_devMode, &g_cups);
    AttachLengthUnits();

    ppd_file_t* ppd = g_cupsPpdData.ppd;
    SetStockLimitsFromPpd(ppd, g_devMode.dmMetric);
    if (ppd != nullptr) {
        const std::string title = WindowTitle(ppd->modelname != nullptr, name);
        gtk_window_set_title(GTK_WINDOW(Field(F_MainWindow)), title.c_str());
    }

    load_widget_option();
    set_widgets_value_by_devmode();
    refresh_title_by_unit();
    g_InitValueFlg = 0;
    // Loaded: the pages that waited for a printer become usable.
    GtkNotebook* notebook = GTK_NOTEBOOK(Field(F_Notebook));
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
        gtk_widget_set_sensitive(gtk_notebook_get_nth_page(notebook, i), TRUE);
    if (gtk_widget_get_visible(Field(F_MainWindow)))
        RefreshPaperTypeRows();
    // The status line follows as soon as the window is idle, so that it does
    // not hold up showing the printer's settings.
    g_idle_add(
        [](gpointer) -> gboolean {
            RefreshStatusLine();
            return FALSE;
        },
        nullptr);
}

bool AskToSavePending()
{
    if (!AnyChangePending(&g_changeTable))
        return true;
    const gint answer =
        show_message_dlg(Field(F_MainWindow), MESSAGE_QUESTION,
                         "The value of the option is changed, do you want to save?");
    if (answer == GTK_RESPONSE_NO)
        return true;
    if (answer != GTK_RESPONSE_YES)
        return false;
    if (!SaveAndReport())
        return false;
    EndPendingChanges();
    return true;
}

namespace {

// The row of printer `name` in the printer list, selected without loading.
void ReselectPrinter(GtkTreeSelection* selection, const std::string& name)
{
    GtkTreeModel* model = gtk_tree_view_get_model(gtk_tree_selection_get_tree_view(selection));
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* rowName = nullptr;
        gtk_tree_model_get(model, &iter, 0, &rowName, -1);
        const bool found = rowName != nullptr && name == rowName;
        g_free(rowName);
        if (found) {
            g_signal_handlers_block_by_func(selection, (gpointer)on_printer_list_changed, nullptr);
            gtk_tree_selection_select_iter(selection, &iter);
            g_signal_handlers_unblock_by_func(selection, (gpointer)on_printer_list_changed,
                                              nullptr);
            return;
        }
    }
}

} // namespace

void on_printer_list_changed(GtkTreeSelection* selection, gpointer)
{
    if (HoldingInput()) {
        ReselectPrinter(selection, g_prnCurName);
        return;
    }
    // Going back from the question (or a save that did not land) keeps the
    // previous printer and its edits.
    if (!AskToSavePending()) {
        ReselectPrinter(selection, g_prnCurName);
        return;
    }
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    gchar* name = nullptr;
    gtk_tree_model_get(model, &iter, 0, &name, -1);
    if (name != nullptr)
        LoadPrinter(name);
    g_free(name);
}

namespace {

// The list keeps each printer's name as the scheduler gave it, for loading
// it; only what is drawn (and read out) is made valid UTF-8.
void ShowPrinterName(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model,
                     GtkTreeIter* iter, gpointer)
{
    gchar* name = nullptr;
    gchar* note = nullptr;
    gtk_tree_model_get(model, iter, 0, &name, 1, &note, -1);
    std::string text = Utf8Shown(name != nullptr ? name : "");
    if (note != nullptr && *note != '\0')
        text += std::string(" (") + note + ")";
    g_object_set(renderer, "text", text.c_str(), nullptr);
    g_free(name);
    g_free(note);
}

bool g_printersListed = false;
bool g_listingPrinters = false;

// Fills the printer list from what start-up learnt and loads the first.
void ListPrinters(PrinterDiscovery& found)
{
    g_listingPrinters = false;
    if (g_quitting || Field(F_PrinterList) == nullptr) {
        if (found.firstPpd != nullptr)
            g_cups.ppdClose(found.firstPpd);
        return;
    }
    g_printersListed = found.reached;
    if (!found.reached) {
        ShowSchedulerSilent();
        return;
    }
    if (!found.names.empty())
        g_prefetched = PrefetchedPpd{found.names.front(), found.firstPpd, found.firstDigest};
    GtkTreeView* view = GTK_TREE_VIEW(Field(F_PrinterList));
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(view));
    for (const std::string& name : found.names) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, name.c_str(), 1, "", -1);
    }
    // A printer whose PPD did not come in time is listed, not dropped.
    for (const std::string& name : found.unchecked) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, name.c_str(), 1, kUncheckedPrinterNote, -1);
    }
    GtkTreeIter first;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &first))
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view), &first);
    std::printf("printers listed: %zu\n", found.names.size());
    std::fflush(stdout);
}

} // namespace

void StartPrinterListing()
{
    if (g_printersListed || g_listingPrinters)
        return;
    g_listingPrinters = true;
    auto found = std::make_shared<PrinterDiscovery>();
    RunInBackground([found] { *found = DiscoverPrinters(&g_cups, true); },
                    [found] { ListPrinters(*found); });
}

bool PrintersListed()
{
    return g_printersListed;
}

GtkWidget* create_print_type()
{
    // The list fills in when the scheduler answers (StartPrinterListing):
    // the window does not wait for it.
    // The printer's name, and a note on it (empty for most).
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, "My Printer");
    gtk_tree_view_column_pack_start(column, renderer, TRUE);
    gtk_tree_view_column_set_cell_data_func(column, renderer, ShowPrinterName, nullptr, nullptr);
    gtk_tree_view_column_set_alignment(column, 0.5f);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    corvanPropertyObj[F_PrinterList] = view;

    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    g_signal_connect(selection, "changed", G_CALLBACK(on_printer_list_changed), nullptr);
    return view;
}

int gtk_widget_init()
{
    std::printf("gtk_widget_init start \n");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    corvanPropertyObj[F_MainWindow] = window;
    std::printf("corvanMainWindow end\n");
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(window), 690, 400);
    gtk_window_set_title(GTK_WINDOW(window), kBaseTitle);
    g_signal_connect(window, "delete-event", G_CALLBACK(corvan_window_quit), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_main_window_destroyed), nullptr);

    GtkWidget* notebook = gtk_notebook_new();
    corvanPropertyObj[F_Notebook] = notebook;
    gtk_widget_set_size_request(notebook, 560, 450);
    std::printf("create_setup_page start\n");
    create_setup_page();
    create_stock_page();
    create_option_page();
    create_prnposition_page();
    create_usercmd_page();
    create_support_page();

    init_event_for_widget();
    GtkWidget* printers = create_print_type();
    gtk_widget_set_size_request(printers, 200, 450);

    GtkWidget* apply = NewSizedButton("Apply", F_ApplyButton);
    GtkWidget* ok = NewSizedButton("OK", F_OkButton);
    GtkWidget* cancel = NewSizedButton("Cancel", F_CancelButton);
    for (ChangeItem& item : g_changeTable.items) {
        item.button = apply;
        item.changed = 0;
    }
    gtk_widget_set_sensitive(apply, FALSE);

    GtkWidget* outer = gtk_hbox_new(FALSE, 0);
    GtkWidget* column = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(outer), column, TRUE, TRUE, 5);
    GtkWidget* upper = gtk_hbox_new(FALSE, 0);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scrolled), printers);
    gtk_box_pack_start(GTK_BOX(upper), scrolled, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(upper), notebook, FALSE, FALSE, 10);
    gtk_box_pack_start(GTK_BOX(column), upper, FALSE, FALSE, 5);
    GtkWidget* lower = gtk_hbox_new(FALSE, 10);
    GtkWidget* spacerBox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(spacerBox), gtk_label_new("          "), FALSE, FALSE, 201);
    gtk_box_pack_start(GTK_BOX(lower), spacerBox, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lower), ok, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lower), cancel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lower), apply, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), lower, FALSE, FALSE, 5);
    gtk_container_add(GTK_CONTAINER(window), outer);

    g_signal_connect(cancel, "clicked", G_CALLBACK(corvan_window_button_cancel_clicked), nullptr);
    g_signal_connect(ok, "clicked", G_CALLBACK(corvan_window_button_ok_clicked), nullptr);
    g_signal_connect(apply, "clicked", G_CALLBACK(corvan_window_button_apply_clicked), nullptr);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    refresh_title_by_system_lang();
    SetWindowIcon(window);
    StartPrinterListing();
    return 1;
}

int ui_init(int* argc, char*** argv)
{
    std::printf("ui_init start\n");
    std::fflush(stdout);
    gtk_init(argc, argv);
    // GTK took the whole locale from the environment. Texts follow the
    // user's language, but numbers stored in the PPD are read and written by
    // the filter in the C locale, so they always use a decimal point here.
    std::setlocale(LC_NUMERIC, "C");

    g_prgDirect = (*argc > 0 && (*argv)[0] != nullptr) ? (*argv)[0] : "";
    g_prnCurName.clear();
    std::memset(g_sysLang, 0, sizeof g_sysLang);
    std::memset(&g_devMode, 0, sizeof g_devMode);

    if (LoadCupsLibrary(&g_cups) != 0) {
        std::printf("ERROR: Cannot load libcups or libcups version too old then 1.2\n");
        return 0;
    }
    std::printf("gtk_widget_init start\n");
    InitializeCupsValue(&g_cups);
    corvanPropertyObj = new GtkWidget*[WIDGET_FIELD_NUM]();
    InitChangeTable(&g_changeTable);
    set_metric_by_system();
    gtk_widget_init();
    return 1;
}

int ui_start()
{
    std::printf("gtk_widget_show_all start\n");
    gtk_widget_show_all(Field(F_MainWindow));
    RefreshPaperTypeRows();
    std::printf("gtk_main start\n");
    std::fflush(stdout);
    if (!g_quitting)
        gtk_main();
    return 1;
}

void corvan_quit()
{
    if (g_quitting)
        return;
    g_quitting = true;
    if (gtk_main_level() > 0)
        gtk_main_quit();
    ClosePpdFile(&g_cups);
}

void ui_shutdown()
{
    if (corvanPropertyObj == nullptr)
        return;
    if (Field(F_MainWindow) != nullptr)
        gtk_widget_destroy(Field(F_MainWindow));
    delete[] corvanPropertyObj;
    corvanPropertyObj = nullptr;
}

bool SaveWindowPicture(const char* path)
{
    GtkWidget* window = Field(F_MainWindow);
    if (window == nullptr || window->window == nullptr)
        return false;
    int width = 0, height = 0;
    gdk_drawable_get_size(window->window, &width, &height);
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_drawable(nullptr, window->window, nullptr, 0, 0, 0, 0, width, height);
    if (picture == nullptr)
        return false;
    const gboolean saved = gdk_pixbuf_save(picture, path, "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved != FALSE;
}
