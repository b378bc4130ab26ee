// The six notebook pages: their widgets in the widget table, their layout
// and signals, and the page logic that follows the lists.
#include "window.h"

#include "pagelogic.h"
#include "ppdquery.h"
#include "stockdialog.h"

// The selected orientation, 1 to 4, as the "rb_type" of the radio buttons made in
// create_setup_page; its start value, 3, is the third button's. The radio handler and
// set_widget_value write it, and change_image_preview reads it.
int g_rbOrientionSel = 3;
// 1 while Mirror Image is checked, else 0; written by the check handler and by loading, and read
// by the preview.
int g_bCkbMirrorImage = 0;
// 1 while Negative is checked, else 0, kept the same way as the mirror flag.
int g_bCkbNegative = 0;
// The paper type list's last selected position, written by FollowPaperType.
int g_cmbTypeSel = 0;
// The selected stock's width and length from the PPD's size record, in points; CurrentFieldContext
// hands them to the field checks as the stock's bounds. Both stay 0.0 until a stock with a known
// size is selected.
float g_maxPaperWidth = 0.0f;
float g_maxPaperHeight = 0.0f;

namespace {

// Records the widget under its field index in the widget table and returns it, so a widget can be
// made, stored and packed in one expression.
GtkWidget* Keep(int field, GtkWidget* widget)
{
    corvanPropertyObj[field] = widget;
    return widget;
}

// A width or height of -1 leaves that side at its natural size, which is how TabLabel's defaults
// pass through.
GtkWidget* Sized(int field, GtkWidget* widget, int width, int height)
{
    gtk_widget_set_size_request(widget, width, height);
    return Keep(field, widget);
}

GtkWidget* Label(int field, const char* text, int width, int height)
{
    return Sized(field, gtk_label_new(text), width, height);
}

GtkWidget* List(int field, int width)
{
    // Every list is a text combo box 28 pixels high; its items and their keywords are filled later
    // from the PPD.
    return Sized(field, gtk_combo_box_text_new(), width, 28);
}

// A printer may carry hundreds of stocks. A list in menu form makes a menu
// item per stock, and with the accessibility bridge each one added costs an
// event that the bridge and every listener handle (1,000 stocks held the
// window back for 14 s); in list form the stocks are rows of a tree view,
// which adds no widget per row.
GtkWidget* StockList(int field, int width)
{
    // The style rule is parsed once per process, however many stock lists are made; it applies to
    // every widget named "clx-stock-list".
    static const bool styled = [] {
        gtk_rc_parse_string("style \"clx-stock-list\" { GtkComboBox::appears-as-list = 1 }\n"
                            "widget \"*.clx-stock-list\" style \"clx-stock-list\"\n");
        return true;
    }();
    (void)styled;
    GtkWidget* list = List(field, width);
    // Setting the name is what makes the rule above match this list.
    gtk_widget_set_name(list, "clx-stock-list");
    return list;
}

GtkWidget* LengthEntry(int field, int width)
{
    // Length fields are right-aligned and take at most 9 characters; what may be typed into them
    // is left to the field checks.
    GtkWidget* entry = Sized(field, gtk_entry_new(), width, 28);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0f);
    gtk_entry_set_max_length(GTK_ENTRY(entry), 9);
    return entry;
}

GtkWidget* Frame(int field, const char* title, int width, int height)
{
    return Sized(field, gtk_frame_new(title), width, height);
}

void Pack(GtkWidget* box, GtkWidget* child, gboolean expand, guint padding)
{
    // One flag sets both expand and fill, so an expanding child also fills the space it gets.
    gtk_box_pack_start(GTK_BOX(box), child, expand, expand, padding);
}

// `child` alone in a row of `page`, stretched across it.
void PackRow(GtkWidget* page, GtkWidget* child, guint padding = 5, guint rowPadding = 5)
{
    // The row lets the child stretch sideways while the page gives the row only its natural
    // height.
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    Pack(row, child, TRUE, padding);
    Pack(page, row, FALSE, rowPadding);
}

GtkWidget* Row(std::initializer_list<std::pair<GtkWidget*, guint>> children, gint spacing = 0)
{
    // Children keep their natural size; each pair gives the child's own padding, and `spacing`
    // separates neighbours.
    GtkWidget* row = gtk_hbox_new(FALSE, spacing);
    for (const auto& child : children)
        Pack(row, child.first, FALSE, child.second);
    return row;
}

void AppendPage(GtkWidget* page, int tabField, bool insensitive)
{
    // The tab shows the label already kept under `tabField`, so TabLabel has to run before this
    // call.
    gtk_notebook_append_page(GTK_NOTEBOOK(Field(F_Notebook)), page, Field(tabField));
    if (insensitive)
        gtk_widget_set_sensitive(page, FALSE);
}

GtkWidget* TabLabel(int field, const char* text, int width = -1, int height = -1)
{
    GtkWidget* label = Label(field, text, width, height);
    gtk_misc_set_alignment(GTK_MISC(label), 0.5f, 0.5f);
    return label;
}

// The image keeps what it showed when the picture cannot be had.
void ShowPicture(GtkWidget* image, int id)
{
    // LoadPicture's reference is dropped once the image holds its own, so nothing leaks per
    // preview change.
    GdkPixbuf* picture = LoadPicture(id);
    if (picture == nullptr)
        return;
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), picture);
    g_object_unref(picture);
}

// The page logic of one list after its selection changed.
void FollowStockList(GtkComboBox* list)
{
    // With no selection, for example after the list is emptied, Edit and Delete are disabled.
    const int position = gtk_combo_box_get_active(list);
    if (position < 0) {
        gtk_widget_set_sensitive(Field(F_EditButton), FALSE);
        gtk_widget_set_sensitive(Field(F_DeleteButton), FALSE);
        return;
    }
    const char* keyword = GetItemKeyword(list, OPT_PageSize, position);
    // An item with no stored keyword leaves the bounds and the buttons as they were.
    if (keyword == nullptr)
        return;
    // When the PPD has no size for the keyword, the previous stock's bounds stay and are attached
    // again.
    if (ppd_size_t* size = GetPaperSize(&g_cups, keyword)) {
        g_maxPaperWidth = size->width;
        g_maxPaperHeight = size->length;
    }
    AttachStockBounds();
    // Only a stock that IsUserStock accepts can be edited or deleted; for any other stock both
    // buttons are disabled.
    const gboolean own = IsUserStock(keyword) ? TRUE : FALSE;
    gtk_widget_set_sensitive(Field(F_EditButton), own);
    gtk_widget_set_sensitive(Field(F_DeleteButton), own);
}

void FollowPaperType(int position)
{
    // The position is kept twice: in the global and on the offset entry, under "cmbtypeselect".
    g_cmbTypeSel = position;
    g_object_set_data(G_OBJECT(Field(F_MarkOffsetEntry)), "cmbtypeselect",
                      GINT_TO_POINTER(position));
    const MarkRowState state = PaperTypeMarkRow(position);
    if (state.action == MarkRowState::Keep)
        return;
    // Every field numbered from the height label to the offset unit is shown or hidden, so the six
    // widgets of the mark row must stay next to each other in the table's numbering.
    for (int field = F_MarkHeightLabel; field <= F_MarkOffsetUnit; ++field) {
        if (state.action == MarkRowState::Show)
            gtk_widget_show(Field(field));
        else
            gtk_widget_hide(Field(field));
    }
    // A hidden row keeps its label texts and entry values as they were.
    if (state.action == MarkRowState::Hide)
        return;
    WritePaperTypeLabel(state.heightTextId);
    WritePaperTypeLabel(state.offsetTextId);
    // When asked, a negative offset such as -0.5 is replaced by zero written with two decimals; a
    // zero or positive offset is left alone.
    if (state.clampNegativeOffset) {
        GtkEntry* offset = GTK_ENTRY(Field(F_MarkOffsetEntry));
        if (ReadNumber(gtk_entry_get_text(offset)) < 0.0)
            gtk_entry_set_text(offset, FormatFixed(0.0, 2).c_str());
    }
}

void ApplyHandling(const HandlingState& state, bool occurrenceToo)
{
    // A state without changes leaves both widgets' sensitivity as it was.
    if (!state.changes)
        return;
    // Only a post-action change sets the occurrence list's sensitivity; an occurrence change sets
    // only the interval spin's, so the list is never disabled by its own choice.
    if (occurrenceToo)
        gtk_widget_set_sensitive(Field(F_OccurrenceList), state.occurrenceSensitive);
    gtk_widget_set_sensitive(Field(F_IntervalSpin), state.intervalSensitive);
}

int Active(int field)
{
    // -1 when the list has nothing selected.
    return gtk_combo_box_get_active(GTK_COMBO_BOX(Field(field)));
}

void FollowFunctionCharacter(GtkComboBox* list, int position)
{
    if (position < 0)
        return;
    // Position 0 is the "None" item appended first in create_usercmd_page: it disables Insert and
    // leaves the stored function character unchanged.
    if (position == 0) {
        gtk_widget_set_sensitive(Field(F_InsertButton), FALSE);
        return;
    }
    gtk_widget_set_sensitive(Field(F_InsertButton), TRUE);
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(list));
    // Any other item sets the function character to the first byte of its shown text; an empty
    // text changes nothing.
    if (text != nullptr && text[0] != '\0')
        g_devMode.dmFunctionCharacter = text[0];
    g_free(text);
}

void rb_toggled_type_change(GtkToggleButton* button, gpointer entry)
{
    // "toggled" fires on the button losing the choice as well; only the newly active button marks
    // a change and updates the orientation.
    if (!gtk_toggle_button_get_active(button))
        return;
    set_ChangeItem_by_Status(static_cast<ChangeItem*>(entry), g_InitValueFlg);
    g_rbOrientionSel = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "rb_type"));
    change_image_preview();
}

void ckb_toggled_type_change(GtkToggleButton* button, gpointer entry)
{
    set_ChangeItem_by_Status(static_cast<ChangeItem*>(entry), g_InitValueFlg);
    // The "ckb_type" set in create_setup_page tells the boxes apart: 1 is Mirror Image, anything
    // else Negative, and the flag follows the box's actual state.
    const int type = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ckb_type"));
    if (type == 1)
        g_bCkbMirrorImage =
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Field(F_MirrorImage))) ? 1 : 0;
    else
        g_bCkbNegative = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Field(F_Negative))) ? 1 : 0;
    change_image_preview();
}

void on_SpinBtn_Wrapped(GtkSpinButton*, gpointer entry)
{
    // The spin and the scale only mark their option as changed, handing over the loading flag with
    // the entry.
    set_ChangeItem_by_Status(static_cast<ChangeItem*>(entry), g_InitValueFlg);
}

void on_Scale_ValueChanged(GtkRange*, gpointer entry)
{
    set_ChangeItem_by_Status(static_cast<ChangeItem*>(entry), g_InitValueFlg);
}

void on_user_command_list_changed(GtkTreeSelection* selection, gpointer)
{
    // A new command row shows its stored text; refresh_textview_text keeps that from counting as
    // an edit.
    refresh_textview_text(selection);
}

// The signal each kind of option widget reports a change by; the handler
// gets the option's change entry.
struct ChangeSignal {
    WidgetKind kind;
    const char* signal;
    GCallback handler;
};
// init_event_for_widget connects each option widget to the row for its kind; entry, text view and
// radio widgets get nothing from this table.
const ChangeSignal kChangeSignals[] = {
    {KIND_LIST, "changed", G_CALLBACK(on_CmbItem_Changed)},
    {KIND_SPIN, "value-changed", G_CALLBACK(on_SpinBtn_Wrapped)},
    {KIND_SCALE, "value-changed", G_CALLBACK(on_Scale_ValueChanged)},
    {KIND_CHECK, "toggled", G_CALLBACK(ckb_toggled_type_change)},
};

} // namespace

void on_CmbItem_Changed(GtkComboBox* list, gpointer data)
{
    if (list == nullptr)
        return;
    // set_widget_value also calls this handler after setting a list's position while loading, so
    // loaded values run through the same page logic as a user's choice.
    const int position = gtk_combo_box_get_active(list);
    auto* entry = static_cast<ChangeItem*>(data);
    if (entry == nullptr)
        return;
    // The change is marked before the page logic runs, for every list including ones without extra
    // logic.
    set_ChangeItem_by_Status(entry, g_InitValueFlg);
    switch (entry->id) {
    case ToRaw(OPT_PageSize):
        FollowStockList(list);
        break;
    case ToRaw(OPT_PaperType):
        FollowPaperType(position);
        break;
    case ToRaw(OPT_PostAction):
        // Each handling list is judged together with the other list's current position, read
        // straight from its widget.
        ApplyHandling(PostActionHandling(position, Active(F_OccurrenceList)), true);
        break;
    case ToRaw(OPT_Occurrence):
        ApplyHandling(OccurrenceHandling(Active(F_PostActionList), position), false);
        break;
    case ToRaw(OPT_FunctionCharacter):
        FollowFunctionCharacter(list, position);
        break;
    default:
        break;
    }
}

void change_image_preview()
{
    // The picture depends on orientation, mirror and negative together; each of their handlers
    // calls this after updating its global.
    ShowPicture(Field(F_PreviewImage),
                PreviewPictureId(g_rbOrientionSel, g_bCkbMirrorImage, g_bCkbNegative));
}

void create_setup_page()
{
    GtkWidget* page = Keep(F_SetupPage, gtk_vbox_new(FALSE, 5));
    TabLabel(F_SetupTab, "Page Setup");
    Keep(F_SetupHBox, gtk_hbox_new(FALSE, 0));

    GtkWidget* stockFrame = Frame(F_StockFrame, "Stock", 600, 110);
    GtkWidget* stockBox = Keep(F_StockFrameBox, gtk_vbox_new(FALSE, 0));
    GtkWidget* nameRow = Keep(F_NameRow, gtk_hbox_new(FALSE, 0));
    Pack(nameRow, Label(F_NameLabel, "Name:", 70, 28), FALSE, 0);
    Pack(nameRow, StockList(F_StockList, 440), FALSE, 0);
    GtkWidget* buttonRow = Keep(F_ButtonRow, gtk_hbox_new(FALSE, 0));
    // The blank label indents the buttons by the same 70 pixels as the "Name:" label before the
    // list.
    Pack(buttonRow, Label(F_BlankLabel, "           ", 70, 28), FALSE, 0);
    Pack(buttonRow, Sized(F_NewButton, gtk_button_new_with_label("New"), 100, 30), FALSE, 5);
    Pack(buttonRow, Sized(F_EditButton, gtk_button_new_with_label("Edit"), 100, 30), FALSE, 60);
    Pack(buttonRow, Sized(F_DeleteButton, gtk_button_new_with_label("Delete"), 100, 30), FALSE, 5);
    Pack(stockBox, Row({{nameRow, 5}}), FALSE, 0);
    Pack(stockBox, buttonRow, FALSE, 10);
    gtk_container_add(GTK_CONTAINER(stockFrame), stockBox);
    PackRow(page, stockFrame);

    GtkWidget* previewFrame = Frame(F_PreviewFrame, "Preview", 150, 120);
    Keep(F_PreviewHBox, gtk_hbox_new(FALSE, 10));
    Keep(F_PreviewBox, gtk_vbox_new(FALSE, 0));
    // Until a printer is loaded the preview shows the upright label.
    GtkWidget* image = Sized(F_PreviewImage, gtk_image_new(), 100, 100);
    gtk_container_add(GTK_CONTAINER(previewFrame), image);
    // If the placeholder picture cannot be loaded, the image stays empty.
    ShowPicture(image, PREVIEW_PLACEHOLDER_ID);

    GtkWidget* orientFrame = Frame(F_OrientationFrame, "Oriention", 150, 120);
    GtkWidget* orientBox = Keep(F_OrientationBox, gtk_vbox_new(FALSE, 0));
    const char* orientations[] = {"Portrait", "Landscape", "Portrait 180", "Landscape 180"};
    GSList* group = nullptr;
    // Threading the group through makes the four buttons exclusive. Their fields have to be
    // consecutive from F_Portrait, since set_widget_value picks F_Portrait + value - 1 for the 1
    // to 4 stored as "rb_type".
    for (int i = 0; i < 4; ++i) {
        GtkWidget* button = gtk_radio_button_new_with_label(group, orientations[i]);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
        Sized(F_Portrait + i, button, 150, 25);
        g_object_set_data(G_OBJECT(button), "rb_type", GINT_TO_POINTER(i + 1));
        Pack(orientBox, button, FALSE, i == 0 ? 1 : 0);
    }
    gtk_container_add(GTK_CONTAINER(orientFrame), orientBox);

    GtkWidget* effectsFrame = Frame(F_EffectsFrame, "Effect", 150, 120);
    GtkWidget* effectsBox = Keep(F_EffectsBox, gtk_vbox_new(FALSE, 5));
    GtkWidget* mirror =
        Sized(F_MirrorImage, gtk_check_button_new_with_label("Mirror Image"), 150, 25);
    GtkWidget* negative = Sized(F_Negative, gtk_check_button_new_with_label("Negative"), 150, 25);
    // These values are what ckb_toggled_type_change reads to tell which flag to update.
    g_object_set_data(G_OBJECT(mirror), "ckb_type", GINT_TO_POINTER(1));
    g_object_set_data(G_OBJECT(negative), "ckb_type", GINT_TO_POINTER(2));
    Pack(effectsBox, mirror, FALSE, 1);
    Pack(effectsBox, negative, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(effectsFrame), effectsBox);

    GtkWidget* lower = gtk_hbox_new(FALSE, 0);
    // The preview and effects frames share the width left over; the orientation frame keeps its
    // requested size.
    Pack(lower, previewFrame, TRUE, 5);
    Pack(lower, orientFrame, FALSE, 10);
    Pack(lower, effectsFrame, TRUE, 5);
    Pack(page, lower, FALSE, 0);
    AppendPage(page, F_SetupTab, true);
}

void create_stock_page()
{
    TabLabel(F_StockTab, "Stock", 50, 15);
    GtkWidget* page = Keep(F_StockPage, gtk_vbox_new(FALSE, 0));

    GtkWidget* media = Frame(F_MediaFrame, "Media Setting: ", 600, 140);
    GtkWidget* mediaBox = gtk_vbox_new(FALSE, 0);
    Pack(mediaBox,
         Row({{Label(F_MethodLabel, "Method:", 96, 28), 0}, {List(F_MethodList, 300), 0}}, 5),
         FALSE, 5);
    Pack(mediaBox, Row({{Label(F_TypeLabel, "Type:", 96, 28), 0}, {List(F_TypeList, 300), 0}}, 5),
         FALSE, 5);
    // The mark row's six widgets are the field range FollowPaperType shows or hides for each paper
    // type.
    GtkWidget* markRow = Keep(F_MarkRow, gtk_hbox_new(FALSE, 0));
    Pack(markRow,
         Row({{Label(F_MarkHeightLabel, "Mark Height: ", 100, 28), 0},
              {LengthEntry(F_MarkHeightEntry, 100), 1},
              {Label(F_MarkHeightUnit, " in", 30, 28), 5}}),
         FALSE, 0);
    GtkWidget* offsetLabel = Label(F_MarkOffsetLabel, "Mark Offset: ", 100, 28);
    gtk_misc_set_alignment(GTK_MISC(offsetLabel), 1.0f, 0.5f);
    Pack(markRow,
         Row({{offsetLabel, 0},
              {LengthEntry(F_MarkOffsetEntry, 100), 5},
              {Label(F_MarkOffsetUnit, " in", 30, 28), 0}}),
         FALSE, 30);
    Pack(mediaBox, markRow, FALSE, 5);
    gtk_container_add(GTK_CONTAINER(media), mediaBox);

    GtkWidget* handling = Frame(F_HandlingFrame, "Media Handling", 600, 140);
    GtkWidget* handlingBox = gtk_vbox_new(FALSE, 0);
    Pack(handlingBox,
         Row({{Label(F_PostActionLabel, "Post-script Action:", 140, 28), 0},
              {List(F_PostActionList, 300), 0}}),
         FALSE, 5);
    Pack(handlingBox,
         Row({{Label(F_OccurrenceLabel, "Occurrence:", 140, 28), 0},
              {List(F_OccurrenceList, 300), 0}}),
         FALSE, 5);
    // The interval runs from 1 to 65535 in steps of 1; at most five characters can be typed, the
    // digit count of 65535, and numeric mode refuses anything but digits.
    GtkObject* adjustment = gtk_adjustment_new(1, 1, 65535, 1, 1, 0);
    GtkWidget* spin =
        Sized(F_IntervalSpin, gtk_spin_button_new(GTK_ADJUSTMENT(adjustment), 1, 0), 100, 28);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    gtk_entry_set_max_length(GTK_ENTRY(spin), 5);
    gtk_entry_set_alignment(GTK_ENTRY(spin), 1.0f);
    GtkWidget* feedLabel = Label(F_FeedOffsetLabel, "Feed Offset: ", 100, 28);
    gtk_misc_set_alignment(GTK_MISC(feedLabel), 1.0f, 0.5f);
    GtkWidget* intervalRow = gtk_hbox_new(FALSE, 0);
    Pack(intervalRow, Row({{Label(F_IntervalLabel, "Interval:", 140, 28), 0}, {spin, 0}}), FALSE,
         0);
    Pack(intervalRow,
         Row({{feedLabel, 0},
              {LengthEntry(F_FeedOffsetEntry, 100), 5},
              {Label(F_FeedOffsetUnit, " in", 30, 28), 0}}),
         FALSE, 28);
    Pack(handlingBox, intervalRow, FALSE, 5);
    gtk_container_add(GTK_CONTAINER(handling), handlingBox);

    GtkWidget* adjust = Frame(F_AdjustFrame, "Position Adjustment", 600, 70);
    gtk_container_add(GTK_CONTAINER(adjust),
                      Row({{Label(F_VerOffsetLabel, "Vertical Offset:", 140, 28), 0},
                           {LengthEntry(F_VerOffsetEntry, 100), 0},
                           {Label(F_VerOffsetUnit, " in", 30, 28), 5}}));

    // Each frame goes into a row of its own, stretched across the page.
    for (GtkWidget* frame : {media, handling, adjust})
        PackRow(page, frame);
    AppendPage(page, F_StockTab, true);
}

void create_option_page()
{
    TabLabel(F_OptionsTab, "Options", 50, 15);
    GtkWidget* page = gtk_vbox_new(FALSE, 0);
    GtkWidget* options = Frame(F_PrinterOptionsFrame, "Printer Options", 600, 127);
    GtkWidget* optionsBox = gtk_vbox_new(FALSE, 0);
    Pack(optionsBox, gtk_hbox_new(FALSE, 0), FALSE, 5);
    Pack(optionsBox,
         Row({{Label(F_SpeedLabel, "Printer Speed:", 122, 28), 0}, {List(F_SpeedList, 300), 5}}),
         FALSE, 5);
    // The 0 to 20 range holds until sub_load_widget_option sets the PPD's first and last choices,
    // which it does only when the first is lower than the last.
    GtkWidget* scale = Sized(F_DarknessScale, gtk_hscale_new_with_range(0, 20, 1), 400, 60);
    gtk_scale_set_digits(GTK_SCALE(scale), 0);
    Pack(optionsBox, Row({{Label(F_DarknessLabel, "Darkness:", 120, 60), 0}, {scale, 5}}), FALSE,
         0);
    gtk_container_add(GTK_CONTAINER(options), optionsBox);

    GtkWidget* graphics = Frame(F_GraphicsFrame, "Graphics Format", 600, 105);
    GtkWidget* graphicsBox = gtk_vbox_new(FALSE, 0);
    Pack(graphicsBox,
         Row({{Label(F_DirectBufferLabel, "Direct to Buffer: ", 120, 28), 0},
              {List(F_DirectBufferList, 300), 5}}),
         FALSE, 5);
    Pack(graphicsBox,
         Row({{Label(F_StoredGraphicsLabel, "Stored Graphics: ", 120, 28), 0},
              {List(F_StoredGraphicsList, 300), 5}}),
         FALSE, 5);
    gtk_container_add(GTK_CONTAINER(graphics), graphicsBox);
    for (GtkWidget* frame : {options, graphics})
        PackRow(page, frame);
    AppendPage(page, F_OptionsTab, true);
}

void create_prnposition_page()
{
    TabLabel(F_PositionTab, "Printing Postion");
    GtkWidget* page = gtk_vbox_new(FALSE, 0);
    GtkWidget* frame = Frame(F_PositionFrame, "Position Adjustment", 500, 110);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    Pack(box,
         Row({{Label(F_HorOffsetLabel, "Horizontal Offset:    ", 140, 28), 0},
              {LengthEntry(F_HorOffsetEntry, 150), 1},
              {Label(F_HorOffsetUnit, "in", 30, 28), 5}}),
         FALSE, 5);
    Pack(box,
         Row({{Label(F_AdjVerOffsetLabel, "Vertical Offset:        ", 140, 28), 0},
              {LengthEntry(F_AdjVerOffsetEntry, 150), 1},
              {Label(F_AdjVerOffsetUnit, "in", 30, 28), 5}}),
         FALSE, 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    PackRow(page, frame);
    AppendPage(page, F_PositionTab, true);
}

void create_usercmd_page()
{
    TabLabel(F_UserCmdTab, "User Commands");
    GtkWidget* page = gtk_vbox_new(FALSE, 0);
    GtkWidget* frame = Frame(F_UserCmdFrame, "User Commands", 600, 300);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);

    // The rows' order gives each command its row index, which the editor uses to pick the command
    // text to show and store.
    GtkWidget* commands = Sized(F_CommandList, gtk_tree_view_new(), 140, 160);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(commands), FALSE);
    initialize_user_command_list(commands);
    for (const char* text : {"Start of Job", "Start of Label", "End of Label", "End of Job"})
        add_to_user_command_list(commands, text);
    GtkWidget* text = Sized(F_CommandText, gtk_text_view_new(), 356, 160);
    // The buffer is kept in the table beside the widgets, though it is none.
    Keep(F_CommandBuffer,
         reinterpret_cast<GtkWidget*>(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text))));
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scrolled), text);
    Pack(box, Row({{commands, 5}, {scrolled, 10}}), FALSE, 5);

    // "None" sits at position 0, where FollowFunctionCharacter treats it as no function character;
    // positions 1 up to FUNCTION_CHARACTER_COUNT - 1 take their texts from
    // FunctionCharacterItemText.
    GtkWidget* funcList = List(F_FuncCharList, 200);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(funcList), "None");
    for (int position = 1; position < FUNCTION_CHARACTER_COUNT; ++position)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(funcList),
                                       FunctionCharacterItemText(position).c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(funcList), 0);
    // The button holds a label and a right arrow, and stays insensitive until a function character
    // other than "None" is chosen.
    GtkWidget* insert = Sized(F_InsertButton, gtk_button_new(), 60, 28);
    GtkWidget* insertLabel = Keep(F_InsertLabel, gtk_label_new("插入"));
    gtk_misc_set_alignment(GTK_MISC(insertLabel), 0.5f, 0.5f);
    GtkWidget* arrow = gtk_arrow_new(GTK_ARROW_RIGHT, GTK_SHADOW_OUT);
    gtk_misc_set_alignment(GTK_MISC(arrow), 0.5f, 0.6f);
    gtk_container_add(GTK_CONTAINER(insert), Row({{insertLabel, 0}, {arrow, 0}}));
    gtk_widget_set_sensitive(insert, FALSE);
    Pack(box,
         Row({{Label(F_FuncCharLabel, "Function Character:     ", 155, 28), 0},
              {funcList, 0},
              {insert, 113}}),
         FALSE, 10);
    // The note is longer than its row in English: it wraps rather than
    // being cut off.
    GtkWidget* note = Label(F_NoteLabel,
                            "The function character is to insert control chararcters in both "
                            "user commands\n and barcode fonts.",
                            520, 56);
    gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
    Pack(box, note, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);

    GtkWidget* status = Frame(F_StatusFrame, "Printer Status", 600, 60);
    GtkWidget* statusBox = gtk_vbox_new(FALSE, 0);
    GtkWidget* statusEntry = Sized(F_StatusEntry, gtk_entry_new(), 155, 28);
    // The status entry is read-only: only the program writes the status line into it.
    gtk_editable_set_editable(GTK_EDITABLE(statusEntry), FALSE);
    GtkWidget* refresh = Sized(F_RefreshButton, gtk_button_new_with_label("Refresh"), 100, 30);
    GtkWidget* statusRow = gtk_hbox_new(FALSE, 0);
    Pack(statusRow, statusEntry, TRUE, 5);
    Pack(statusRow, refresh, FALSE, 10);
    Pack(statusBox, statusRow, FALSE, 5);
    gtk_container_add(GTK_CONTAINER(status), statusBox);

    PackRow(page, frame);
    PackRow(page, status, 10);

    // The command list reports a new selection through its selection object, not through the tree
    // view.
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(commands));
    g_signal_connect(selection, "changed", G_CALLBACK(on_user_command_list_changed), nullptr);
    AppendPage(page, F_UserCmdTab, true);
}

void create_support_page()
{
    TabLabel(F_SupportTab, "Support", 50, 15);
    GtkWidget* page = gtk_vbox_new(FALSE, 0);
    // Support is the only page appended sensitive, so it can be read before any printer is loaded.
    PackRow(page, Label(F_AboutLabel, "the version is 1.0", 500, 60), 5, 10);
    AppendPage(page, F_SupportTab, false);
}

void init_event_for_widget()
{
    // Every widget is looked up through the table, so all pages must be created before this runs;
    // the command editor and field checks connect their own handlers first.
    init_command_editor_events();
    init_field_check_events();
    for (const OptionWidget& widget : g_optionWidgets) {
        for (const ChangeSignal& change : kChangeSignals) {
            // Each option widget gets the signal for its kind, with its option's change entry as
            // the handler's data.
            if (change.kind == widget.kind)
                g_signal_connect(Field(widget.field), change.signal, change.handler,
                                 Entry(widget.id));
        }
    }
    // Each orientation button reports to an entry of its own, 2 to 5.
    for (int i = 0; i < 4; ++i)
        g_signal_connect(Field(F_Portrait + i), "toggled", G_CALLBACK(rb_toggled_type_change),
                         Entry(2 + i));
    // The stock buttons' handlers take no data.
    g_signal_connect(Field(F_NewButton), "clicked", G_CALLBACK(on_NewPaperButton_clicked), nullptr);
    g_signal_connect(Field(F_EditButton), "clicked", G_CALLBACK(on_EditPaperButton_clicked),
                     nullptr);
    g_signal_connect(Field(F_DeleteButton), "clicked", G_CALLBACK(on_DelPaperButton_clicked),
                     nullptr);
    g_signal_connect(Field(F_RefreshButton), "clicked", G_CALLBACK(on_RefreshStatus_clicked),
                     nullptr);
    // The status refresh timer starts only once every handler is connected.
    setTimertoRefreshStatus();
}
