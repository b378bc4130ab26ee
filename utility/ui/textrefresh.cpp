// Puts the catalogue texts into the widgets, and gives every field its
// caption as accessible name with a labelled-by relation to its label.
#include "window.h"

#include <atk/atk.h>

#include <algorithm>

// Gives the field the caption, with its mnemonic stripped, as accessible name. A null field or a
// field without an accessible object is left alone. A null label, or one without an accessible
// object, sets the name only and adds no relation.
void NameForScreenReaders(GtkWidget* field, GtkWidget* label, const char* caption)
{
    if (field == nullptr)
        return;
    char name[TEXT_BUFFER_SIZE];
    StripMnemonic(caption, name, sizeof name);
    AtkObject* accessible = gtk_widget_get_accessible(field);
    if (accessible == nullptr)
        return;
    atk_object_set_name(accessible, name);
    if (label == nullptr)
        return;
    AtkObject* labelAccessible = gtk_widget_get_accessible(label);
    if (labelAccessible == nullptr)
        return;
    // The relation pair is added only when the labelled-by link is missing, so repeated text
    // refreshes do not stack duplicate relations. The referenced relation set is released before
    // the pair is added.
    AtkRelationSet* relations = atk_object_ref_relation_set(accessible);
    if (relations != nullptr) {
        const bool has = atk_relation_set_contains_target(relations, ATK_RELATION_LABELLED_BY,
                                                          labelAccessible) != FALSE;
        g_object_unref(relations);
        if (!has) {
            atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, labelAccessible);
            atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, accessible);
        }
    }
}

namespace {

// Sets the text and refits the label's width. Left alignment also keeps the text vertically
// centred.
void refresh_label_text(GtkWidget* label, const char* text, bool leftAlign)
{
    gtk_label_set_text(GTK_LABEL(label), text);
    FitLabelToText(label);
    if (leftAlign)
        gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
}

// Parses the underscore mnemonic, binds it to the target when there is one, and names the target
// for screen readers. A null target still gets its text and width refreshed.
void refresh_accel_label_text(GtkWidget* label, const char* text, GtkWidget* target, bool leftAlign)
{
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text);
    FitLabelToText(label);
    if (target != nullptr)
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), target);
    if (leftAlign)
        gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
    NameForScreenReaders(target, label, text);
}

// A row past the end of the model is ignored. Rewriting row 0 also selects it, so that row stays
// the list's selection after a language change.
void refresh_tree_item_text(GtkWidget* list, int row, const char* text)
{
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, row))
        return;
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, 0, text, -1);
    if (row == 0)
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &iter);
}

// Picks the GTK call by the placement's writer. A missing widget writes nothing. TreeColumn always
// titles column 0 of the printer list, whatever the placement's field. PaperTypeRow is written
// like AccelLabel.
void WriteText(const TextPlacement& placement, const char* text)
{
    GtkWidget* widget = Field(placement.field);
    if (widget == nullptr)
        return;
    switch (placement.writer) {
    case TextWriter::Frame:
        gtk_frame_set_label(GTK_FRAME(widget), text);
        break;
    case TextWriter::Label:
        refresh_label_text(widget, text, placement.leftAlign);
        break;
    case TextWriter::AccelLabel:
    case TextWriter::PaperTypeRow:
        refresh_accel_label_text(widget, text,
                                 placement.target >= 0 ? Field(placement.target) : nullptr,
                                 placement.leftAlign);
        break;
    case TextWriter::Button:
        gtk_button_set_label(GTK_BUTTON(widget), text);
        break;
    case TextWriter::AccelButton:
        gtk_button_set_label(GTK_BUTTON(widget), text);
        gtk_button_set_use_underline(GTK_BUTTON(widget), TRUE);
        break;
    case TextWriter::TreeColumn:
        gtk_tree_view_column_set_title(
            gtk_tree_view_get_column(GTK_TREE_VIEW(Field(F_PrinterList)), 0), text);
        break;
    case TextWriter::TreeItem:
        refresh_tree_item_text(widget, placement.row, text);
        break;
    case TextWriter::UsercmdNone:
        refresh_usercmd_option(GTK_COMBO_BOX(widget), text);
        break;
    }
}

// Object-data key that holds the width the layout first requested for a label.
constexpr const char* kLaidOutWidth = "clx-laid-out-width";

} // namespace

// The layout's widths fit the English captions; a unit such as "mm", a tab
// such as "Options" or a longer translation would be clipped.
void FitLabelToText(GtkWidget* label)
{
    // Wrapping labels keep whatever size they were given.
    if (gtk_label_get_line_wrap(GTK_LABEL(label)))
        return;
    GObject* object = G_OBJECT(label);
    // Zero means no width is stored yet. Only positive widths are ever stored, so the first call
    // records one.
    int laidOut = GPOINTER_TO_INT(g_object_get_data(object, kLaidOutWidth));
    int height = -1;
    if (laidOut == 0) {
        gtk_widget_get_size_request(label, &laidOut, &height);
        // A label without a width of its own already gets its text's.
        if (laidOut <= 0)
            return;
        g_object_set_data(object, kLaidOutWidth, GINT_TO_POINTER(laidOut));
    } else {
        // Later calls start again from the stored width, so a short text after a long one shrinks
        // the label back instead of keeping the wider size.
        gtk_widget_get_size_request(label, nullptr, &height);
    }
    // Dropping the width request to -1 lets the size request report the text's natural width while
    // the height stays.
    gtk_widget_set_size_request(label, -1, height);
    GtkRequisition natural = {};
    gtk_widget_size_request(label, &natural);
    // The width never falls below the laid-out one. With a laid-out width of 60 and text needing
    // 85, the label gets 85; text needing 40 gets 60.
    gtk_widget_set_size_request(label, std::max(laidOut, natural.width), height);
}

// Replaces item 0 and restores the previous selection, which removing the active item would clear.
// The flag is raised for the swap, then restored to its previous value, not to zero.
void refresh_usercmd_option(GtkComboBox* list, const char* text)
{
    const int savedFlag = g_InitValueFlg;
    const int active = gtk_combo_box_get_active(list);
    g_InitValueFlg = 1;
    gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(list), 0);
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(list), 0, text);
    gtk_combo_box_set_active(list, active);
    g_InitValueFlg = savedFlag;
}

// An entry with no placement, or whose text fails to load, keeps its current text. Paper-type rows
// are skipped here and written by WritePaperTypeLabel.
void refresh_title_by_system_lang()
{
    const WidgetText* table = CurrentTextTable();
    char text[TEXT_BUFFER_SIZE];
    for (int i = 0; i < widget_num; ++i) {
        const TextPlacement* placement = FindTextPlacement(table[i].id);
        if (placement == nullptr || placement->writer == TextWriter::PaperTypeRow)
            continue;
        if (corvan_load_widget_title(table, table[i].id, text, g_devMode.dmMetric) == 0)
            continue;
        WriteText(*placement, text);
    }
    // The status line has no label of its own; its frame names it.
    NameForScreenReaders(Field(F_StatusEntry), nullptr, "Printer Status");
}

// Only the rows in g_unitRows are rewritten, as plain labels for the current dmMetric, and their
// alignment is left unchanged.
void refresh_title_by_unit()
{
    char text[TEXT_BUFFER_SIZE];
    for (int32_t id : g_unitRows) {
        const TextPlacement* placement = FindTextPlacement(id);
        if (placement == nullptr ||
            corvan_load_widget_title(wiget_string_en, id, text, g_devMode.dmMetric) == 0)
            continue;
        refresh_label_text(Field(placement->field), text, false);
    }
}

// A text that fails to load clears the label instead of leaving the previous one.
void WritePaperTypeLabel(int32_t id)
{
    const TextPlacement* placement = FindTextPlacement(id);
    if (placement == nullptr)
        return;
    char text[TEXT_BUFFER_SIZE] = "";
    if (corvan_load_widget_title(CurrentTextTable(), id, text, g_devMode.dmMetric) == 0)
        text[0] = '\0';
    WriteText(*placement, text);
}
