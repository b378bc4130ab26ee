// The number fields of the main window: key filters, the normalising of
// what reaches the text (pasted text included) and the range check on
// leaving a field. The decisions are the field checks'; these handlers only
// move texts in and out of the entries.
// Before window.h: its Field() look-up would hide the field checks' Field type.
#include "fieldcheck.h"

#include "window.h"

#include <algorithm>
#include <string>

namespace {

// True while a handler here rewrites a text: that is no user change.
bool g_rewriting = false;

const FieldRule* RuleOf(gpointer data)
{
    return static_cast<const FieldRule*>(data);
}

int UnitOf(GtkWidget* entry, const FieldRule& rule)
{
    if (rule.unitKey == nullptr)
        return g_devMode.dmMetric;
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), rule.unitKey));
}

void Rewrite(GtkEntry* entry, const std::string& text)
{
    g_rewriting = true;
    const gint position = gtk_editable_get_position(GTK_EDITABLE(entry));
    gtk_entry_set_text(entry, text.c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry),
                              std::min<gint>(position, static_cast<gint>(text.size())));
    g_rewriting = false;
}

gboolean on_Field_KeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    const FieldRule& rule = *RuleOf(data);
    const KeyDecision decision = DecideFieldKey(
        rule.field, event->keyval, gtk_entry_get_text(GTK_ENTRY(widget)), CurrentFieldContext());
    if (decision.mark)
        set_ChangeItem(Entry(rule.changeId));
    return decision.swallow ? TRUE : FALSE;
}

void on_Changed_Entry(GtkEditable* editable, gpointer data)
{
    // What the program shows while loading is the stored value: it is kept
    // as it is, and only what the user types is normalised.
    if (g_rewriting || g_InitValueFlg != 0)
        return;
    const FieldRule& rule = *RuleOf(data);
    GtkEntry* entry = GTK_ENTRY(editable);
    const std::string text = gtk_entry_get_text(entry);
    const std::string normal = NormaliseField(rule.field, text, CurrentFieldContext());
    if (normal != text)
        Rewrite(entry, normal);
    // What the user put there, typed or pasted, is a change.
    set_ChangeItem_by_Status(Entry(rule.changeId), g_InitValueFlg);
}

gboolean on_FocusOut_Entry(GtkWidget* widget, GdkEventFocus*, gpointer data)
{
    const FieldRule& rule = *RuleOf(data);
    GtkEntry* entry = GTK_ENTRY(widget);
    const RangeCheck check = CheckFieldOnLeave(rule.field, gtk_entry_get_text(entry),
                                               UnitOf(widget, rule), CurrentFieldContext());
    if (!check.inside)
        Rewrite(entry, check.text);
    return FALSE;
}

} // namespace

FieldContext CurrentFieldContext()
{
    FieldContext context;
    context.stockWidthPoints = g_maxPaperWidth;
    context.stockLengthPoints = g_maxPaperHeight;
    GtkWidget* type = Field(F_TypeList);
    context.paperTypePosition = type != nullptr ? gtk_combo_box_get_active(GTK_COMBO_BOX(type)) : 0;
    return context;
}

void init_field_check_events()
{
    for (const FieldRule& rule : g_fieldRules) {
        if (rule.widget < 0 || Field(rule.widget) == nullptr)
            continue;
        GtkWidget* widget = Field(rule.widget);
        gpointer data = const_cast<FieldRule*>(&rule);
        g_signal_connect(widget, "key-press-event", G_CALLBACK(on_Field_KeyPress), data);
        g_signal_connect(widget, "changed", G_CALLBACK(on_Changed_Entry), data);
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_FocusOut_Entry), data);
    }
}
