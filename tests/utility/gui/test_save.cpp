// Saving from the settings window in this process under Xvfb, against a
// private scheduler: Apply, OK, the questions on switching printers and the
// save that the copy helper refuses. Message boxes are answered from a timer
// while they run, as a user would.
#include "gui_support.h"
#include "ppd_test_support.h"
#include "window.h"

#include "cmdedit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using gui_test::CommandText;
using gui_test::Pump;
using gui_test::SelectCommand;
using gui_test::SelectPrinter;

// What the message boxes showed and how the next ones are answered.
struct BoxLog {
    // Each box's window title, in the order the timer met them.
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    // An empty queue answers DELETE_EVENT, as pressing Escape would.
    std::vector<gint> answers; // consumed in order; DELETE_EVENT once empty
} g_boxes;

// Timer callback that logs each visible message dialog's title and text, then answers it with the
// next queued response. Each dialog takes one answer from the front of the queue.
gboolean AnswerBox(gpointer)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_visible(window))
            continue;
        g_boxes.titles.push_back(gtk_window_get_title(GTK_WINDOW(window)));
        gchar* text = nullptr;
        g_object_get(window, "text", &text, nullptr);
        g_boxes.texts.push_back(text != nullptr ? text : "");
        g_free(text);
        // With no answer queued, the box is dismissed as if closed, which is how the Escape switch
        // case is driven.
        gint answer = GTK_RESPONSE_DELETE_EVENT;
        if (!g_boxes.answers.empty()) {
            answer = g_boxes.answers.front();
            g_boxes.answers.erase(g_boxes.answers.begin());
        }
        gtk_dialog_response(GTK_DIALOG(window), answer);
    }
    g_list_free(windows);
    return TRUE;
}

// The lines come from SplitTextLines with their line ends attached, which is why the has lambda
// below appends "\n". As a set, this ignores order and repeats.
std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    for (const std::string& line : SplitTextLines(text))
        lines.insert(line);
    return lines;
}

// A save rewrites only default choices and stored attributes.
bool IsSettingLine(const std::string& line)
{
    return line.rfind("*Default", 0) == 0 || line.rfind("*CorvanAttrData", 0) == 0;
}

// Lines of `a` that `b` lacks.
std::vector<std::string> Missing(const std::string& a, const std::string& b)
{
    // The comparison is by set membership, so a line that only moved, or was duplicated, counts as
    // neither missing nor added.
    const std::set<std::string> inB = Lines(b);
    std::vector<std::string> result;
    for (const std::string& line : Lines(a)) {
        if (inB.count(line) == 0)
            result.push_back(line);
    }
    return result;
}

class Saving : public ::testing::Test {
protected:
    // programPath lets a test point the window at a directory holding its own skerryut. The
    // refused-save test passes dir/SkerryUi next to its refusing helper.
    void Open(const std::string& programPath = ppd_test::ProgramPath())
    {
        ASSERT_EQ(gui_test::OpenWindow(locale_, true, "SkerryUi"), "");
        g_prgDirect = programPath;
        Pump();
        // Boxes are answered from this timer while their dialogs run. The log and the answer queue
        // are reset only after the window has been opened.
        g_timeout_add(50, AnswerBox, nullptr);
        g_boxes = BoxLog();
    }
    static std::string Installed(const char* queue)
    {
        return ppd_test::Scheduler::Get().Installed(queue);
    }
    // gtk_widget_get_sensitive returns a gboolean, which is compared with FALSE to give a bool.
    static bool ApplySensitive() { return gtk_widget_get_sensitive(Field(F_ApplyButton)) != FALSE; }
    // Clicks `button` inside the main loop and runs the loop until the
    // click's flow (and any box it shows) is over.
    static void Click(int button)
    {
        gtk_button_clicked(GTK_BUTTON(Field(button)));
        Pump();
    }
    static void ChangeDarkness(double value)
    {
        gtk_range_set_value(GTK_RANGE(Field(F_DarknessScale)), value);
        Pump();
    }

    // A test changes this before calling Open to run the window under another locale, as the
    // German test does.
    std::string locale_ = "en_US.UTF-8";
};

TEST_F(Saving, ApplyWritesOneWidgetOfEveryKindAndASecondApplyChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string before = Installed(gui_test::kFirst);
    ASSERT_FALSE(before.empty());

    // One widget of each kind follows: scale, entry, spin button, two toggles and a combo box.
    gtk_range_set_value(GTK_RANGE(Field(F_DarknessScale)), 9.4); // nearest choice 9
    gtk_entry_set_text(GTK_ENTRY(Field(F_HorOffsetEntry)), "0.25");
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(Field(F_IntervalSpin)), 3);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Field(F_MirrorImage)), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Field(F_Portrait180)), TRUE);
    gtk_combo_box_set_active(GTK_COMBO_BOX(Field(F_SpeedList)), 0);
    Pump();
    ASSERT_TRUE(ApplySensitive());
    Click(F_ApplyButton);
    EXPECT_TRUE(g_boxes.texts.empty()) << g_boxes.texts.front();
    EXPECT_FALSE(ApplySensitive());
    // After a successful save, g_devMode.dmFields is back to zero.
    EXPECT_EQ(g_devMode.dmFields, 0u);

    const std::string after = Installed(gui_test::kFirst);
    // Added lines are those in the new file but not the old one; removed lines are the reverse.
    // Both are logged through SCOPED_TRACE on any failure below.
    const std::vector<std::string> added = Missing(after, before);
    const std::vector<std::string> removed = Missing(before, after);
    std::string addedText;
    for (const std::string& line : added)
        addedText += line;
    for (const std::string& line : removed)
        addedText += "removed: " + line;
    SCOPED_TRACE("added:\n" + addedText);
    // Lines keep their "\n", so the expected text gets one appended before the search.
    auto has = [&](const std::string& line) {
        return std::find(added.begin(), added.end(), line + "\n") != added.end();
    };
    EXPECT_TRUE(has("*DefaultDarkness: 9"));
    EXPECT_TRUE(has("*DefaultMirrorImage: True"));
    EXPECT_TRUE(has("*CorvanAttrData Options: Interval=3"));
    EXPECT_TRUE(has("*CorvanAttrData Options: AdjustHoriaontal=18.00001"));
    EXPECT_TRUE(has("*CorvanAttrData Options: Orientation=3"));
    // This is searched in the whole file rather than among added lines, so it passes whether or
    // not the line was already stored before the save.
    EXPECT_NE(after.find("*CorvanAttrData Options: FunctionCharacter=~\n"), std::string::npos);
    EXPECT_TRUE(has("*DefaultPrintSpeed: 20"));
    // Only default and attribute lines moved.
    for (const std::string& line : added) {
        EXPECT_TRUE(IsSettingLine(line)) << line;
    }
    for (const std::string& line : removed) {
        EXPECT_TRUE(IsSettingLine(line)) << line;
    }
    // The stored start-of-job command survived the save, bytes and text.
    EXPECT_NE(after.find("*CorvanAttrData StartJob0:key=G0ExDQo\n"), std::string::npos);
    EXPECT_NE(after.find("*CorvanAttrData OriStartJob0:key="), std::string::npos);

    // The saved file must still pass the PPD conformance check.
    ppd_test::ExpectCupsTestPpdPasses(gui_test::kFirst);

    // With nothing pending, a second Apply must leave the file identical byte for byte.
    Click(F_ApplyButton);
    EXPECT_EQ(Installed(gui_test::kFirst), after) << "a second Apply changes nothing";
    ui_shutdown();
}

TEST_F(Saving, ARefusedSaveSaysSoKeepsTheChangesAndOkDoesNotQuit)
{
    // A copy helper that reports nothing copied.
    ppd_test::ScopedTmpDir dir(ppd_test::Scheduler::Get().scratch() + "/refusing");
    const std::string helper = dir.path() + "/skerryut";
    {
        std::ofstream out(helper);
        out << "#!/bin/sh\necho 'ERROR: 13 - Permission denied'\necho -filesizecount=0\n";
    }
    // 0755 makes the script executable so the window can run it.
    ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(Open(dir.path() + "/SkerryUi"));
    const std::string before = Installed(gui_test::kFirst);

    ChangeDarkness(3);
    // A single OK is queued for the warning the refused save shows.
    g_boxes.answers = {GTK_RESPONSE_OK};
    Click(F_ApplyButton);
    ASSERT_EQ(g_boxes.titles.size(), 1u);
    EXPECT_EQ(g_boxes.titles[0], "Show Warnning");
    EXPECT_NE(g_boxes.texts[0].find("not saved"), std::string::npos) << g_boxes.texts[0];
    EXPECT_NE(g_boxes.texts[0].find("ERROR: 13 - Permission denied"), std::string::npos)
        << "the helper's own reason";
    // After the refusal, Apply stays enabled and the change table still has pending entries.
    EXPECT_TRUE(ApplySensitive());
    EXPECT_TRUE(AnyChangePending(&g_changeTable));

    g_boxes.answers = {GTK_RESPONSE_OK};
    // OK saves first. The refusal shows a second warning, and the window stays open.
    Click(F_OkButton);
    EXPECT_EQ(g_boxes.titles.size(), 2u);
    EXPECT_NE(Field(F_MainWindow), nullptr);
    EXPECT_EQ(gtk_main_level(), 0u) << "no quit was asked for";

    // Yes on Cancel's question, refused again: the window stays.
    g_boxes.answers = {GTK_RESPONSE_YES, GTK_RESPONSE_OK};
    Click(F_CancelButton);
    EXPECT_EQ(g_boxes.titles.size(), 4u);
    EXPECT_EQ(g_boxes.titles[2], "confirm to save");
    EXPECT_TRUE(AnyChangePending(&g_changeTable));

    EXPECT_EQ(Installed(gui_test::kFirst), before);
    ui_shutdown();
}

// One answer to the save question asked when switching printers. It records whether the first
// printer's PPD changed and whether the window moved to the second printer.
struct SwitchCase {
    const char* name;
    gint answer;
    bool firstSaved;
    bool switched;
};

class Switching : public Saving, public ::testing::WithParamInterface<SwitchCase> {};

// Yes saves and then switches, No switches without saving, and Escape stays on the first printer
// with the change still pending.
TEST_P(Switching, APendingChangeIsAskedAbout)
{
    const SwitchCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string first = Installed(gui_test::kFirst);
    const std::string second = Installed(gui_test::kSecond);
    ChangeDarkness(4);
    g_boxes.answers = {c.answer};
    SelectPrinter(1);
    ASSERT_EQ(g_boxes.titles.size(), 1u);
    EXPECT_EQ(g_boxes.texts[0], "The value of the option is changed, do you want to save?");
    EXPECT_EQ(g_prnCurName, c.switched ? gui_test::kSecond : gui_test::kFirst);
    EXPECT_EQ(Installed(gui_test::kFirst) != first, c.firstSaved);
    if (c.firstSaved) {
        EXPECT_NE(Installed(gui_test::kFirst).find("*DefaultDarkness: 4\n"), std::string::npos);
    }
    // A change is still pending only when the window stayed on the first printer.
    EXPECT_EQ(AnyChangePending(&g_changeTable), !c.switched);

    // The second printer, saved now, never receives the first one's choices.
    if (c.switched) {
        // Apply on the second printer checks that the first printer's unsaved darkness did not
        // follow the switch into its settings.
        Click(F_ApplyButton);
        const std::string saved = Installed(gui_test::kSecond);
        EXPECT_EQ(saved.find("*DefaultDarkness: 4\n"), std::string::npos);
        // Compared with the second printer's file before the switch, only default and attribute
        // lines may differ.
        for (const std::string& line : Missing(saved, second)) {
            EXPECT_TRUE(IsSettingLine(line)) << line;
        }
    }
    ui_shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Switching,
    ::testing::Values(SwitchCase{"Yes", GTK_RESPONSE_YES, true, true},
                      SwitchCase{"No", GTK_RESPONSE_NO, false, true},
                      SwitchCase{"Escape", GTK_RESPONSE_DELETE_EVENT, false, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(Saving, AGermanLocaleStillWritesPoints)
{
    // This locale writes decimals with a comma. The PPD must still carry a point, and no
    // comma-written number may appear.
    locale_ = "de_DE.UTF-8";
    ASSERT_NO_FATAL_FAILURE(Open());
    gtk_entry_set_text(GTK_ENTRY(Field(F_HorOffsetEntry)), "0.12");
    ChangeDarkness(5);
    Click(F_ApplyButton);
    const std::string after = Installed(gui_test::kFirst);
    EXPECT_NE(after.find("=8.64000\n"), std::string::npos);
    EXPECT_EQ(after.find("=8,64"), std::string::npos);
    ui_shutdown();
}

// Inserts `text` at the cursor as typing or pasting does.
void Type(const std::string& text)
{
    // The cast is needed because Field returns a widget pointer. Inserting at the cursor runs the
    // buffer's insert handlers, just as typing or pasting does.
    gtk_text_buffer_insert_at_cursor(reinterpret_cast<GtkTextBuffer*>(Field(F_CommandBuffer)),
                                     text.data(), static_cast<gint>(text.size()));
    Pump();
}

TEST_F(Saving, EachCommandKeepsItsTextAcrossRowSwitchesReloadsAndSaves)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    SelectCommand(0);
    // Row 0 shows the start-of-job command stored in the PPD, and row 1 starts empty.
    EXPECT_EQ(CommandText(), gui_test::kStoredStartJob);
    SelectCommand(1);
    EXPECT_EQ(CommandText(), "");
    EXPECT_FALSE(AnyChangePending(&g_changeTable)) << "showing a command is no edit";
    Type("label");
    // Typing into row 1 marks CHANGE_USER_COMMAND as changed.
    EXPECT_TRUE(Entry(CHANGE_USER_COMMAND)->changed);
    SelectCommand(0);
    EXPECT_EQ(CommandText(), gui_test::kStoredStartJob);
    SelectCommand(1);
    EXPECT_EQ(CommandText(), "label");
    // The stored text of row 0 in g_devMode is untouched by the edit to row 1.
    EXPECT_EQ(ShownCommandText(g_devMode, 0), gui_test::kStoredStartJob);

    // The Insert menu's ESC entry with the tilde as function character.
    SelectCommand(3);
    // The menu is built for the tilde as function character. ref_sink takes the floating
    // reference, so the unref below destroys the menu.
    GtkWidget* menu = create_CtrlCharacter_PopupMenu('~');
    g_object_ref_sink(menu);
    GList* top = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(top), 9u);
    // The seventh top-level item's submenu holds the ESC entry as its fourth child.
    GtkWidget* group = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(top, 6)));
    GList* entries = gtk_container_get_children(GTK_CONTAINER(group));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(entries, 3)));
    g_list_free(entries);
    g_list_free(top);
    g_object_unref(menu);
    Pump();
    EXPECT_EQ(CommandText(), "~<ESC>");

    Click(F_ApplyButton);
    EXPECT_FALSE(ApplySensitive());
    // A reload shows every command as saved.
    g_boxes.answers = {};
    SelectPrinter(1);
    // Switching away and back reloads every command from the installed PPD.
    SelectPrinter(0);
    ASSERT_EQ(g_prnCurName, gui_test::kFirst);
    const std::vector<std::string> expected = {gui_test::kStoredStartJob, "label", "", "~<ESC>"};
    for (int row = 0; row < 4; ++row) {
        SelectCommand(row);
        EXPECT_EQ(CommandText(), expected[row]) << row;
    }
    EXPECT_NE(Installed(gui_test::kFirst).find("*CorvanAttrData EndJob0:key=Gw\n"),
              std::string::npos)
        << "~<ESC> is saved as the byte 0x1B";
    ui_shutdown();
}

TEST_F(Saving, PressingInsertAgainLeavesOneMenu)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    SelectCommand(0);
    // Each press emits button-press-event directly with a synthetic left-button event, then runs
    // the loop.
    auto press = [] {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        gboolean handled = FALSE;
        g_signal_emit_by_name(Field(F_InsertButton), "button-press-event", event, &handled);
        gdk_event_free(event);
        Pump();
    };
    auto toplevels = [] {
        GList* list = gtk_window_list_toplevels();
        const guint count = g_list_length(list);
        g_list_free(list);
        return count;
    };
    press();
    const guint afterFirst = toplevels();
    for (int i = 0; i < 5; ++i)
        press();
    // Every later press must replace the menu rather than add another top-level window.
    EXPECT_EQ(toplevels(), afterFirst) << "every press left a menu behind";
}

TEST_F(Saving, ACommandHoldsAtMost1023Bytes)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    SelectCommand(2);
    // 1021 bytes leave room for 2 more. Of the two 2-byte characters, only the first fits, giving
    // 1023 bytes, and no character is split.
    Type(std::string(1021, 'a'));
    Type("\xc3\xa9\xc3\xa9"); // two e-acute, four bytes: one fits
    EXPECT_EQ(CommandText(), std::string(1021, 'a') + "\xc3\xa9");
    // At the limit, a single ASCII byte is refused as well.
    Type("b"); // the 1024th byte
    EXPECT_EQ(CommandText().size(), 1023u);
    EXPECT_EQ(ShownCommandText(g_devMode, 2).size(), 1023u);
    // The stored length of row 2 matches the 1023 bytes shown.
    EXPECT_EQ(g_devMode.dmCmdEndLabelLength, 1023);
    ui_shutdown();
}

// Pasted text goes through the same normalising as typing, and marks the
// field; leaving a field brings its value into range without marking.
TEST_F(Saving, PastedJunkIsNormalisedAndMarkedAndLeavingAFieldCorrectsIt)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct PasteCase {
        int field;
        const char* pasted;
        const char* kept;
    };
    // Traced cases: "1e9" keeps "19", dropping the letter. "1.2.3" keeps only the first point.
    // "5-" has its minus moved to the front. "nan" and "inf" leave nothing. A minus in the mark
    // height is kept for now.
    const PasteCase cases[] = {
        {F_HorOffsetEntry, "nan", ""},       {F_HorOffsetEntry, "1e9", "19"},
        {F_HorOffsetEntry, "1.2.3", "1.23"}, {F_FeedOffsetEntry, "5-", "-5"},
        {F_FeedOffsetEntry, "inf", ""},      {F_MarkHeightEntry, "-0.5", "-0.5"},
    };
    for (const PasteCase& c : cases) {
        // The table is cleared before each paste, so the pending check reflects only that paste.
        ClearChanges(&g_changeTable);
        GtkEditable* editable = GTK_EDITABLE(Field(c.field));
        gtk_editable_delete_text(editable, 0, -1);
        gint position = 0;
        // Inserting through GtkEditable goes through the entry's insert handler, just as a paste
        // does.
        gtk_editable_insert_text(editable, c.pasted, -1, &position);
        Pump();
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(Field(c.field)))), c.kept) << c.pasted;
        EXPECT_TRUE(AnyChangePending(&g_changeTable)) << c.pasted;
    }
    const auto leave = [](int field) {
        GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
        // The window is referenced because gdk_event_free drops the event's window reference. The
        // event is sent as a focus-out.
        event->focus_change.window = GDK_WINDOW(g_object_ref(Field(F_MainWindow)->window));
        event->focus_change.in = FALSE;
        gtk_widget_send_focus_change(Field(field), event);
        gdk_event_free(event);
        Pump();
        return std::string(gtk_entry_get_text(GTK_ENTRY(Field(field))));
    };
    // The minus stays for the check on leaving, which clamps it.
    EXPECT_EQ(leave(F_MarkHeightEntry), "0.00");
    // Far beyond the limit: leaving the field brings it back, marking nothing.
    ClearChanges(&g_changeTable);
    // The flag is raised only around this set_text and lowered before the focus-out, so the check
    // on leaving runs with it at 0.
    g_InitValueFlg = 1;
    gtk_entry_set_text(GTK_ENTRY(Field(F_HorOffsetEntry)), "9999");
    g_InitValueFlg = 0;
    const std::string corrected = leave(F_HorOffsetEntry);
    EXPECT_NE(corrected, "9999");
    EXPECT_LT(std::stod(corrected), 9999.0);
    // Bringing the value back into range on leaving marks no change.
    EXPECT_FALSE(AnyChangePending(&g_changeTable));
    ui_shutdown();
}

// A stored command whose lines are longer than the program reads is shown
// empty with a note in the status line, and an unrelated Apply leaves its
// lines as they were; once the user edits it, the edit is saved.
TEST_F(Saving, ACommandThatCannotBeReadWholeIsKeptUntilTheUserEditsIt)
{
    // The LenStartJob value and the two key lines are stored with lengths longer than the program
    // reads whole.
    const std::string stored = "*CorvanAttrData Options: LenStartJob=75\n"
                               "*CorvanAttrData StartJob0:key=" +
                               std::string(100, 'Q') +
                               "\n"
                               "*CorvanAttrData OriStartJob0:key=" +
                               std::string(96, 'Q') + "\n";
    // Sorted before the others, so the window loads it first.
    const char* queue = "A0long";
    ASSERT_TRUE(ppd_test::Scheduler::Get().AddQueue(
        queue, ppd_test::ShippedPpd("corvan-clx203.ppd") + stored))
        << ppd_test::Scheduler::Get().cupsd().LastError();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(g_prnCurName, queue);
    SelectCommand(0);
    // The command that could not be read whole is shown empty, and the status line names it and
    // says it is kept.
    EXPECT_EQ(CommandText(), "");
    RefreshStatusLine();
    const std::string status = gtk_entry_get_text(GTK_ENTRY(Field(F_StatusEntry)));
    EXPECT_NE(status.find("Start of Job"), std::string::npos) << status;
    EXPECT_NE(status.find("kept as it is"), std::string::npos) << status;

    ChangeDarkness(5);
    Click(F_ApplyButton);
    ASSERT_TRUE(g_boxes.texts.empty()) << g_boxes.texts[0];
    std::string installed = Installed(queue);
    ASSERT_NE(installed.find("*DefaultDarkness: 5\n"), std::string::npos);
    // After an unrelated Apply, every stored line survives unchanged.
    for (const std::string& line : SplitTextLines(stored))
        EXPECT_NE(installed.find(line), std::string::npos) << line;

    // Replacing the command text is a user edit. After Apply the long lines are gone and
    // LenStartJob becomes 3, the length of "NEW".
    gtk_text_buffer_set_text(reinterpret_cast<GtkTextBuffer*>(Field(F_CommandBuffer)), "NEW", -1);
    Pump();
    Click(F_ApplyButton);
    installed = Installed(queue);
    EXPECT_EQ(installed.find(std::string(96, 'Q')), std::string::npos);
    EXPECT_NE(installed.find("*CorvanAttrData Options: LenStartJob=3\n"), std::string::npos);
    ui_shutdown();
}

// What the next label printed on the queue carries after Apply.
TEST_F(Saving, AJobPrintedAfterApplyCarriesTheNewSettings)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ChangeDarkness(5);
    gtk_combo_box_set_active(GTK_COMBO_BOX(Field(F_SpeedList)), 0);       // 2 in/sec
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(Field(F_IntervalSpin)), 3); // cut every 3
    gtk_entry_set_text(GTK_ENTRY(Field(F_HorOffsetEntry)), "0.25");       // 50.75 dots
    gtk_entry_set_text(GTK_ENTRY(Field(F_FeedOffsetEntry)), "0.30");      // in inches
    gtk_entry_set_text(GTK_ENTRY(Field(F_VerOffsetEntry)), "-0.10");      // -20.3 dots
    Pump();
    SelectCommand(0);
    GtkTextBuffer* buffer = reinterpret_cast<GtkTextBuffer*>(Field(F_CommandBuffer));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_delete(buffer, &start, &end);
    // With the tilde as function character, this text must reach the job as the ESC byte, "GUI"
    // and a carriage return, as the check on the job output below expects.
    Type("~<ESC>GUI~<CR>");
    Click(F_ApplyButton);
    ASSERT_FALSE(ApplySensitive()) << (g_boxes.texts.empty() ? "" : g_boxes.texts[0]);

    std::string clx;
    // PrintOneLabel returns an empty string on success and places the job's printer output in clx.
    ASSERT_EQ(gui_test::PrintOneLabel(&clx), "");
    EXPECT_NE(clx.find("DENSITY 5\r\n"), std::string::npos) << clx.substr(0, 400);
    EXPECT_NE(clx.find("SPEED 2\r\n"), std::string::npos) << clx.substr(0, 400);
    EXPECT_NE(clx.find("SET CUTTER 3\r\n"), std::string::npos) << clx.substr(0, 400);
    // 50.75 dots is sent rounded to 51.
    EXPECT_NE(clx.find("REFERENCE 51,"), std::string::npos) << clx.substr(0, 400);
    EXPECT_NE(clx.find("OFFSET 0.300\r\n"), std::string::npos) << clx.substr(0, 400);
    // -20.3 dots is sent as -20.
    EXPECT_NE(clx.find("SHIFT -20\r\n"), std::string::npos) << clx.substr(0, 400);
    EXPECT_NE(clx.find("\x1bGUI\r"), std::string::npos) << clx.substr(0, 400);
    ui_shutdown();
}

// skerryctl beside the copy helper, as installed.
int Skerryctl(std::vector<std::string> args, std::string* err)
{
    const std::string dir = ppd_test::Scheduler::Get().scratch() + "/ctlbin";
    if (!std::filesystem::exists(dir + "/skerryctl")) {
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(SKERRYCTL_PATH, dir + "/skerryctl");
        std::filesystem::create_symlink(std::string(SKERRYUT_DIR) + "/skerryut", dir + "/skerryut");
    }
    // With this test's generated locales, libp11-kit (loaded with libcups)
    // keeps a locale from newlocale in a place the leak checker of a
    // sanitizer build cannot see; its short stack ends in the C library's
    // argz_add_sep. A suppression matches anywhere in a frame's name, and
    // that frame is "__argz_add_sep" with the C library's debug symbols
    // installed and "argz_add_sep" without them: the pattern fits both.
    const std::string suppressions = dir + "/lsan.supp";
    // The suppression file is rewritten on every call. Both patterns must be present for the leak
    // report to be suppressed.
    ppd_test::WriteFileBytes(suppressions, "leak:libp11-kit\nleak:argz_add_sep\n");
    // Running through env sets LSAN_OPTIONS for skerryctl alone, not for this test process.
    args.insert(args.begin(),
                {"env", "LSAN_OPTIONS=suppressions=" + suppressions, dir + "/skerryctl"});
    std::string out;
    return ppd_test::Scheduler::Get().cupsd().Run(args, &out, err);
}

TEST_F(Saving, SkerryctlWritesWhatApplyWritesForTheSameChange)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string original = Installed(gui_test::kFirst);
    ChangeDarkness(12);
    gtk_entry_set_text(GTK_ENTRY(Field(F_MarkHeightEntry)), "0.20");
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(Field(F_IntervalSpin)), 4);
    gtk_combo_box_set_active(GTK_COMBO_BOX(Field(F_PostActionList)), 3);
    Pump();
    Click(F_ApplyButton);
    ASSERT_TRUE(g_boxes.texts.empty()) << g_boxes.texts.front();
    const std::string window = Installed(gui_test::kFirst);
    ASSERT_NE(window, original);

    // The original PPD is put back so that skerryctl starts from the same file the window started
    // from.
    ASSERT_TRUE(ppd_test::Scheduler::Get().AddQueue(gui_test::kFirst, original));
    std::string err;
    ASSERT_EQ(Skerryctl({"-p", gui_test::kFirst, "-o", "Darkness=12", "-o", "MarkHeight=0.20", "-o",
                         "Interval=4", "-o", "PostAction=Cut"},
                        &err),
              0)
        << err;
    EXPECT_EQ(Installed(gui_test::kFirst), window);
    ui_shutdown();
}

TEST_F(Saving, ApplyOverAChangeMadeSinceLoadingIsRefusedAndTheEditsKept)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ChangeDarkness(3);
    std::string err;
    // This change lands after the window loaded the PPD, on an option the window left alone.
    ASSERT_EQ(Skerryctl({"-p", gui_test::kFirst, "-o", "FeedOffset=0.20in"}, &err), 0) << err;
    const std::string theirs = Installed(gui_test::kFirst);

    g_boxes.answers = {GTK_RESPONSE_OK};
    Click(F_ApplyButton);
    // The refusal box must appear. It was answered with the queued OK.
    ASSERT_FALSE(g_boxes.texts.empty());
    EXPECT_NE(g_boxes.texts[0].find("changed elsewhere"), std::string::npos) << g_boxes.texts[0];
    EXPECT_NE(g_boxes.texts[0].find("ERROR: 116 - PPD changed since it was read"),
              std::string::npos)
        << g_boxes.texts[0];
    EXPECT_TRUE(ApplySensitive()) << "the edits are kept";
    // The refused Apply did not overwrite skerryctl's version.
    EXPECT_EQ(Installed(gui_test::kFirst), theirs);
    ui_shutdown();
}

} // namespace
