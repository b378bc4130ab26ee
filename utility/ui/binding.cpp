// The loading half of the binding between the device mode and the widgets:
// lists filled from the printer's PPD, every stored value shown.
// Before window.h: its Field() look-up would hide the field checks' Field type.
#include "fieldcheck.h"

#include "window.h"

#include "defaultsave.h"
#include "options.h"
#include "pagelogic.h"
#include "ppdquery.h"
#include "settingread.h"
#include "utf8text.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kItemCountKey = "itemcount";

std::string ItemKey(OptionId id, int position)
{
    if (id == OPT_PageSize)
        return "item" + std::to_string(position);
    return std::to_string(ToRaw(id)) + "item" + std::to_string(position);
}

// The list keeps its own copy of each keyword: the PPD that supplied it is
// closed when the next printer loads.
int set_KeyWord_ForCmbItem(GtkComboBox* list, OptionId id, int position, const char* keyword)
{
    g_object_set_data_full(G_OBJECT(list), ItemKey(id, position).c_str(), g_strdup(keyword),
                           g_free);
    return 1;
}

int ItemCount(GtkComboBox* list)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(list), kItemCountKey));
}

void AppendItem(GtkComboBox* list, OptionId id, const std::string& text, const char* keyword)
{
    const int position = ItemCount(list);
    // The PPD's texts are whatever bytes it holds; the keyword stays as it is.
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(list), Utf8Shown(text).c_str());
    set_KeyWord_ForCmbItem(list, id, position, keyword);
    g_object_set_data(G_OBJECT(list), kItemCountKey, GINT_TO_POINTER(position + 1));
}

void sub_load_widget_option(GtkWidget* widget, OptionId id, int kind)
{
    if (widget == nullptr)
        return;
    gtk_widget_set_sensitive(widget, TRUE);
    if (kind != KIND_LIST && kind != KIND_SCALE)
        return;
    ppd_option_t* option = nullptr;
    GetOptionChoicesByID(id, &option, &g_cups);
    if (kind == KIND_SCALE) {
        if (option == nullptr || option->num_choices < 1)
            return;
        const int first = ReadInteger(option->choices[0].choice);
        const int last = ReadInteger(option->choices[option->num_choices - 1].choice);
        if (first < last)
            gtk_range_set_range(GTK_RANGE(widget), first, last);
        return;
    }
    GtkComboBox* list = GTK_COMBO_BOX(widget);
    remove_combobox_text(list);
    if (option == nullptr) {
        // Nothing of the previous printer may stay selectable.
        gtk_widget_set_sensitive(widget, FALSE);
        return;
    }
    for (const ChoiceItem& item : ListItems(&g_cups, option, id, g_devMode.dmMetric, g_sysMetric))
        AppendItem(list, id, item.text, item.keyword.c_str());
}

std::string ValueText(const OptionWidget& widget)
{
    const double value = DevmodeWidgetValue(g_devMode, widget.id);
    switch (FormOf(widget)) {
    case ValueForm::Length:
        return PointsToLengthText(static_cast<float>(value), g_devMode.dmMetric);
    case ValueForm::PrintSpeed:
        // The list holds every choice of the open PPD, in its order.
        return std::to_string(
            PrintSpeedPosition(ChoiceKeywords(widget.id), static_cast<int>(value)));
    case ValueForm::FunctionChar:
        return std::to_string(FunctionCharacterPosition(g_devMode.dmFunctionCharacter));
    case ValueForm::Command:
        return std::string();
    case ValueForm::Position:
    default:
        return std::to_string(static_cast<long>(value));
    }
}

void set_widget_value(GtkWidget* widget, OptionId id, int kind, const std::string& text)
{
    if (widget == nullptr)
        return;
    switch (kind) {
    case KIND_LIST: {
        ChangeItem* entry = Entry(id);
        if (entry == nullptr)
            return;
        // A position the list does not have selects nothing, rather than
        // asking GTK for a row that is not there.
        GtkComboBox* list = GTK_COMBO_BOX(widget);
        const int position = ReadInteger(text.c_str());
        const int count = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(list), nullptr);
        gtk_combo_box_set_active(list, position >= 0 && position < count ? position : -1);
        on_CmbItem_Changed(GTK_COMBO_BOX(widget), entry);
        break;
    }
    case KIND_TEXTVIEW:
        refresh_textview_text(gtk_tree_view_get_selection(GTK_TREE_VIEW(Field(F_CommandList))));
        break;
    case KIND_ENTRY:
        gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
        break;
    case KIND_SPIN:
        if (!text.empty())
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), ReadInteger(text.c_str()));
        break;
    case KIND_SCALE:
        gtk_range_set_value(GTK_RANGE(widget), ReadInteger(text.c_str()));
        break;
    case KIND_CHECK:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget),
                                     ReadInteger(text.c_str()) != 0 ? TRUE : FALSE);
        change_image_preview();
        break;
    case KIND_RADIO: {
        const int value = ShownOrientation(ReadInteger(text.c_str()));
        if (value == 1)
            g_rbOrientionSel = 1;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Field(F_Portrait + value - 1)), TRUE);
        change_image_preview();
        break;
    }
    default:
        break;
    }
}

// A stored command whose lines do not read whole would show, and then save,
// a garbled text. It is shown empty, and its lines stay as they are until
// the user edits it; the status line says so.
void SetAsideUnreadableCommands()
{
    std::string names;
    for (const OptionId command :
         SetAsideUnreadableCommands(g_cupsPpdData.cups, g_cupsPpdData.ppd, &g_devMode)) {
        const CommandRow* row = FindCommandRow(command);
        names += std::string(names.empty() ? "" : ", ") + (row != nullptr ? row->title : "");
    }
    g_statusNote = names.empty() ? std::string()
                                 : "The stored command (" + names +
                                       ") is too long to read whole: it is shown empty and "
                                       "kept as it is unless you edit it.";
}

} // namespace

std::string g_statusNote;

std::vector<std::string> ChoiceKeywords(OptionId id)
{
    std::vector<std::string> keywords;
    ppd_option_t* option = nullptr;
    GetOptionChoicesByID(id, &option, &g_cups);
    for (int i = 0; option != nullptr && i < option->num_choices; ++i)
        keywords.emplace_back(option->choices[i].choice);
    return keywords;
}

const char* GetItemKeyword(GtkComboBox* list, OptionId id, int position)
{
    if (list == nullptr || position < 0)
        return nullptr;
    return static_cast<const char*>(
        g_object_get_data(G_OBJECT(list), ItemKey(id, position).c_str()));
}

void remove_combobox_text(GtkComboBox* list)
{
    if (list == nullptr)
        return;
    GtkTreeModel* model = gtk_combo_box_get_model(list);
    while (gtk_tree_model_iter_n_children(model, nullptr) > 0)
        gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(list), 0);
    // Forget the keywords of the removed items with them.
    for (const OptionWidget& widget : g_optionWidgets) {
        if (Field(widget.field) != GTK_WIDGET(list))
            continue;
        for (int i = 0; i < ItemCount(list); ++i)
            g_object_set_data(G_OBJECT(list), ItemKey(widget.id, i).c_str(), nullptr);
    }
    g_object_set_data(G_OBJECT(list), kItemCountKey, GINT_TO_POINTER(0));
}

void load_widget_option()
{
    for (const OptionWidget& widget : g_optionWidgets) {
        if (widget.fromPpd)
            sub_load_widget_option(Field(widget.field), widget.id, widget.kind);
    }
}

void set_widgets_value_by_devmode()
{
    SetAsideUnreadableCommands();
    g_bCkbMirrorImage = g_devMode.dmMirrorImage;
    g_bCkbNegative = g_devMode.dmNegativeImage;
    g_rbOrientionSel = g_devMode.dmOrientation;
    for (const OptionWidget& widget : g_optionWidgets) {
        // The stock list comes first, so the lengths after it are held to
        // the loaded stock's size.
        KeepStoredValueInRange(&g_devMode, widget.id, CurrentFieldContext());
        set_widget_value(Field(widget.field), widget.id, widget.kind, ValueText(widget));
    }
}

// The command list and the text shown for the selected command.
void initialize_user_command_list(GtkWidget* list)
{
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes("List Items", renderer, "text", 0, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list), column);
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    gtk_tree_view_set_model(GTK_TREE_VIEW(list), GTK_TREE_MODEL(store));
    g_object_unref(store);
}

void add_to_user_command_list(GtkWidget* list, const char* text)
{
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, text, -1);
}
