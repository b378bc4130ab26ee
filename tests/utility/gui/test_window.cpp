// The settings window in this process under Xvfb, against a private
// scheduler with two driver queues and one queue of another driver. Each
// test runs in a process of its own (language and scheduler are per
// process).
#include "gui_support.h"
#include "window.h"

#include "ppdquery.h"

#include <atk/atk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gui_test::ActiveText;
using gui_test::CommandText;
using gui_test::Pump;
using gui_test::SelectPrinter;

// The unit captions beside the length fields.
const int kUnitLabels[] = {F_MarkHeightUnit, F_MarkOffsetUnit, F_FeedOffsetUnit,
                           F_VerOffsetUnit,  F_HorOffsetUnit,  F_AdjVerOffsetUnit};

class Window : public ::testing::Test {
protected:
    // Starts the scheduler and the window in `locale`, shown like ui_start
    // does, without entering the main loop for good.
    void Open(const std::string& locale, bool driverQueues = true)
    {
        locale_ = locale;
        ASSERT_EQ(gui_test::OpenWindow(locale, driverQueues, "SkerryUi"), "");
        // As ui_start does after showing all.
        ChangeItem* paperType = Entry(OPT_PaperType);
        const int32_t saved = paperType->changed;
        paperType->changed = 1;
        on_CmbItem_Changed(GTK_COMBO_BOX(Field(F_TypeList)), paperType);
        paperType->changed = saved;
        Pump();
    }

    static std::string Text(int field) { return gtk_entry_get_text(GTK_ENTRY(Field(field))); }
    static std::string LabelText(int field) { return gtk_label_get_text(GTK_LABEL(Field(field))); }
    static int Active(int field) { return gtk_combo_box_get_active(GTK_COMBO_BOX(Field(field))); }
    static bool Sensitive(GtkWidget* widget) { return gtk_widget_get_sensitive(widget) != FALSE; }
    static bool PageSensitive(int page)
    {
        return Sensitive(gtk_notebook_get_nth_page(GTK_NOTEBOOK(Field(F_Notebook)), page));
    }
    static std::vector<std::string> Printers()
    {
        std::vector<std::string> names;
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(Field(F_PrinterList)));
        GtkTreeIter iter;
        for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
             more = gtk_tree_model_iter_next(model, &iter)) {
            gchar* name = nullptr;
            gtk_tree_model_get(model, &iter, 0, &name, -1);
            names.push_back(name != nullptr ? name : "");
            g_free(name);
        }
        return names;
    }
    static std::string TabText(int page)
    {
        GtkNotebook* notebook = GTK_NOTEBOOK(Field(F_Notebook));
        return gtk_label_get_text(GTK_LABEL(
            gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page))));
    }
    static std::string AccessibleName(int field)
    {
        const char* name = atk_object_get_name(gtk_widget_get_accessible(Field(field)));
        return name != nullptr ? name : "";
    }
    // One picture of every page, 1-pagesetup.png to 6-support.png.
    void Screenshots()
    {
        static const char* const kPages[] = {"pagesetup", "stock",        "options",
                                             "position",  "usercommands", "support"};
        const std::string dir = gui_test::ScreenshotDir(locale_);
        GtkNotebook* notebook = GTK_NOTEBOOK(Field(F_Notebook));
        for (int page = 0; page < 6; ++page) {
            gtk_notebook_set_current_page(notebook, page);
            gui_test::PumpFor(300);
            EXPECT_EQ(gui_test::ClippedLabels(Field(F_MainWindow)), "") << kPages[page];
            const std::string path =
                dir + "/" + std::to_string(page + 1) + "-" + kPages[page] + ".png";
            EXPECT_TRUE(SaveWindowPicture(path.c_str())) << path;
        }
        gtk_notebook_set_current_page(notebook, 0);
        Pump();
    }

    std::string locale_;
};

TEST_F(Window, ListsTheDriverQueuesAndLoadsTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    EXPECT_EQ(Printers(), (std::vector<std::string>{gui_test::kFirst, gui_test::kSecond}));
    EXPECT_EQ(g_prnCurName, gui_test::kFirst);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(Field(F_MainWindow))),
                 "Bar Code Printer Setting - Alpha");
    for (int page = 0; page < 6; ++page)
        EXPECT_TRUE(PageSensitive(page)) << page;
    EXPECT_FALSE(Sensitive(Field(F_ApplyButton)));
    EXPECT_EQ(g_InitValueFlg, 0);
    EXPECT_FALSE(AnyChangePending(&g_changeTable));
    EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(Field(F_MainWindow))), nullptr);
    EXPECT_EQ(Text(F_StatusEntry), "printer Alpha is idle.");
}

TEST_F(Window, ShowsEveryStoredValueOnItsWidget)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    // Lengths in inches with two decimals (display unit AUTO, English).
    EXPECT_EQ(Text(F_MarkHeightEntry), "0.12");
    EXPECT_EQ(Text(F_MarkOffsetEntry), "0.20");
    EXPECT_EQ(Text(F_FeedOffsetEntry), "0.10");
    EXPECT_EQ(Text(F_VerOffsetEntry), "-0.05");
    EXPECT_EQ(Text(F_HorOffsetEntry), "0.50");
    EXPECT_EQ(Text(F_AdjVerOffsetEntry), "0.25");
    for (int field : kUnitLabels)
        EXPECT_EQ(LabelText(field), "in") << field;
    EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(Field(F_IntervalSpin))), 7);
    EXPECT_EQ(static_cast<int>(gtk_range_get_value(GTK_RANGE(Field(F_DarknessScale)))), 12);

    // Lists filled from the PPD, their stored positions selected.
    // The blank before the PPD's own parenthesis stays.
    EXPECT_EQ(ActiveText(F_StockList), "4x6  (4.00 in x 6.00 in)");
    EXPECT_EQ(ActiveText(F_TypeList), "Labels with Black Marks");
    EXPECT_EQ(ActiveText(F_PostActionList), "Cut");
    EXPECT_EQ(ActiveText(F_OccurrenceList), "After the Set Interval");
    EXPECT_EQ(ActiveText(F_SpeedList), "4.00 in/sec");
    EXPECT_EQ(ActiveText(F_FuncCharList), "~");
    EXPECT_EQ(Active(F_FuncCharList), 2);

    // The page logic followed the loaded values.
    EXPECT_EQ(LabelText(F_MarkHeightLabel), "Mark Height");
    EXPECT_TRUE(gtk_widget_get_visible(Field(F_MarkHeightEntry)));
    EXPECT_TRUE(Sensitive(Field(F_OccurrenceList)));
    EXPECT_TRUE(Sensitive(Field(F_IntervalSpin)));
    EXPECT_TRUE(Sensitive(Field(F_InsertButton)));
    EXPECT_FALSE(Sensitive(Field(F_EditButton))) << "4x6 is not the user's own stock";

    // Orientation Landscape with mirror: preview 106.
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Field(F_Landscape))));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Field(F_MirrorImage))));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Field(F_Negative))));
    EXPECT_EQ(g_rbOrientionSel, 2);

    // The start-of-job command in its notation, selected first.
    EXPECT_EQ(CommandText(), gui_test::kStoredStartJob);

    // The second printer: millimetres.
    SelectPrinter(1);
    EXPECT_EQ(g_prnCurName, gui_test::kSecond);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(Field(F_MainWindow))),
                 "Bar Code Printer Setting - Beta");
    EXPECT_EQ(Text(F_MarkHeightEntry), "3.05");
    for (int field : kUnitLabels)
        EXPECT_EQ(LabelText(field), "mm") << field;
    EXPECT_NE(ActiveText(F_StockList).find(" mm)"), std::string::npos) << ActiveText(F_StockList);
    EXPECT_EQ(ActiveText(F_TypeList), "Labels with Gaps");
    EXPECT_EQ(LabelText(F_MarkHeightLabel), "Gap Height");
    EXPECT_FALSE(Sensitive(Field(F_OccurrenceList))) << "tear-off";
    EXPECT_EQ(Active(F_FuncCharList), 0);
    EXPECT_FALSE(Sensitive(Field(F_InsertButton)));
    EXPECT_EQ(CommandText(), "");
    EXPECT_FALSE(Sensitive(Field(F_ApplyButton)));
    // The option the second PPD lacks: nothing of the first printer stays.
    GtkComboBox* stored = GTK_COMBO_BOX(Field(F_StoredGraphicsList));
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(stored), nullptr), 0);
    EXPECT_EQ(GetItemKeyword(stored, OPT_StoredGraphics, 0), nullptr);
    EXPECT_FALSE(Sensitive(Field(F_StoredGraphicsList)));

    SelectPrinter(0);
    EXPECT_TRUE(Sensitive(Field(F_StoredGraphicsList)));
    EXPECT_GT(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(stored), nullptr), 0);
    EXPECT_EQ(Text(F_MarkHeightEntry), "0.12");
    EXPECT_EQ(LabelText(F_MarkHeightUnit), "in");
}

TEST_F(Window, PaperTypeAndPostActionDriveTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    GtkComboBox* type = GTK_COMBO_BOX(Field(F_TypeList));
    gtk_combo_box_set_active(type, 2);
    Pump();
    for (int field = F_MarkHeightLabel; field <= F_MarkOffsetUnit; ++field)
        EXPECT_FALSE(gtk_widget_get_visible(Field(field))) << field;
    EXPECT_TRUE(Sensitive(Field(F_ApplyButton))) << "a user's selection is a change";
    gtk_combo_box_set_active(type, 0);
    Pump();
    EXPECT_TRUE(gtk_widget_get_visible(Field(F_MarkHeightEntry)));
    EXPECT_EQ(LabelText(F_MarkHeightLabel), "Gap Height");
    EXPECT_EQ(LabelText(F_MarkOffsetLabel), "Gap Offset");
    gtk_entry_set_text(GTK_ENTRY(Field(F_MarkOffsetEntry)), "-0.5");
    gtk_combo_box_set_active(type, 1);
    Pump();
    EXPECT_EQ(LabelText(F_MarkHeightLabel), "Mark Height");
    EXPECT_EQ(Text(F_MarkOffsetEntry), "0.00");

    GtkComboBox* post = GTK_COMBO_BOX(Field(F_PostActionList));
    GtkComboBox* occurrence = GTK_COMBO_BOX(Field(F_OccurrenceList));
    gtk_combo_box_set_active(post, 1);
    Pump();
    EXPECT_FALSE(Sensitive(Field(F_OccurrenceList)));
    EXPECT_FALSE(Sensitive(Field(F_IntervalSpin)));
    gtk_combo_box_set_active(post, 3);
    gtk_combo_box_set_active(occurrence, 0);
    Pump();
    EXPECT_TRUE(Sensitive(Field(F_OccurrenceList)));
    EXPECT_FALSE(Sensitive(Field(F_IntervalSpin)));
    gtk_combo_box_set_active(occurrence, 3);
    Pump();
    EXPECT_TRUE(Sensitive(Field(F_IntervalSpin)));

    // With a copy helper that installs nothing, nothing is saved, so Apply
    // must not look as if it had saved; the warning box it shows is
    // answered. The helper beside the program is found before an installed
    // one, which a machine with the packages has and root may run.
    char helperDir[] = "/tmp/clx-nohelper-XXXXXX";
    ASSERT_NE(mkdtemp(helperDir), nullptr);
    const std::string helper = std::string(helperDir) + "/skerryut";
    std::FILE* script = std::fopen(helper.c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fputs("#!/bin/sh\necho 'ERROR: 2 - No such file or directory'\n"
               "echo -filesizecount=0\n",
               script);
    std::fclose(script);
    chmod(helper.c_str(), 0755);
    g_prgDirect = std::string(helperDir) + "/SkerryUi";
    const guint answer = g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                if (GTK_IS_MESSAGE_DIALOG(item->data))
                    gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
            }
            g_list_free(windows);
            return TRUE;
        },
        nullptr);
    gtk_button_clicked(GTK_BUTTON(Field(F_ApplyButton)));
    Pump();
    g_source_remove(answer);
    unlink(helper.c_str());
    rmdir(helperDir);
    EXPECT_TRUE(Sensitive(Field(F_ApplyButton)));
    EXPECT_TRUE(AnyChangePending(&g_changeTable));

    // Portrait with mirror and negative, then Landscape 180.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Field(F_Portrait)), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Field(F_Negative)), TRUE);
    Pump();
    EXPECT_EQ(g_rbOrientionSel, 1);
    EXPECT_EQ(g_bCkbMirrorImage, 1);
    EXPECT_EQ(g_bCkbNegative, 1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Field(F_Landscape180)), TRUE);
    Pump();
    EXPECT_EQ(g_rbOrientionSel, 4);
}

// Captions in the language CUPS reports, and the accessible names with them.
struct LanguageCase {
    const char* locale;
    const char* pageSetupTab;
    const char* markHeightName; // accessible name of the mark height entry
    const char* unit;           // the first printer's unit (AUTO follows the language)
    const char* noneItem;       // first item of the function character list
};

void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.locale;
}

class Languages : public Window, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(Languages, CaptionsFollowTheLanguage)
{
    const LanguageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c.locale));
    EXPECT_EQ(TabText(0), c.pageSetupTab);
    EXPECT_EQ(AccessibleName(F_MarkHeightEntry), c.markHeightName);
    EXPECT_EQ(LabelText(F_MarkHeightUnit), c.unit);
    // Numbers keep their point in every locale.
    EXPECT_EQ(Text(F_MarkHeightEntry), std::string(c.unit) == "mm" ? "3.05" : "0.12");
    // The function character list keeps the loaded "~" while its first item
    // is relabelled, and that records no change.
    EXPECT_EQ(Active(F_FuncCharList), 2);
    GtkTreeModel* items = gtk_combo_box_get_model(GTK_COMBO_BOX(Field(F_FuncCharList)));
    GtkTreeIter first;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(items, &first));
    gchar* none = nullptr;
    gtk_tree_model_get(items, &first, 0, &none, -1);
    EXPECT_STREQ(none, c.noneItem);
    g_free(none);
    EXPECT_FALSE(AnyChangePending(&g_changeTable));
    // Not in the catalogue: the same in every language.
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(Field(F_StatusFrame))), "Printer Status");
    // Every field with a caption is named after it and labelled by it.
    for (int i = 0; i < text_placement_num; ++i) {
        const TextPlacement& p = g_textPlacements[i];
        if (p.writer != TextWriter::AccelLabel)
            continue;
        AtkObject* field = gtk_widget_get_accessible(Field(p.target));
        char caption[TEXT_BUFFER_SIZE];
        ASSERT_EQ(corvan_load_widget_title(CurrentTextTable(), p.id, caption, 0), 1);
        char name[TEXT_BUFFER_SIZE];
        StripMnemonic(caption, name, sizeof name);
        EXPECT_STREQ(atk_object_get_name(field), name) << p.id;
        AtkRelationSet* relations = atk_object_ref_relation_set(field);
        EXPECT_TRUE(atk_relation_set_contains_target(relations, ATK_RELATION_LABELLED_BY,
                                                     gtk_widget_get_accessible(Field(p.field))))
            << p.id;
        g_object_unref(relations);
    }
    Screenshots();
}

INSTANTIATE_TEST_SUITE_P(
    Window, Languages,
    ::testing::Values(LanguageCase{"en_US.UTF-8", "Page SetUp", "Mark Height", "in", "None"},
                      LanguageCase{"zh_CN.UTF-8", "页面设置", "标记高度(H)", "mm", "无"},
                      LanguageCase{"zh_TW.UTF-8", "頁面設定", "黑標高度(H)", "mm", "無"},
                      LanguageCase{"de_DE.UTF-8", "Page SetUp", "Mark Height", "in", "None"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        std::string name = info.param.locale;
        return name.substr(0, name.find('.'));
    });

TEST_F(Window, WithoutDriverQueuesOnlySupportIsSensitiveAndCancelQuits)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8", false));
    EXPECT_TRUE(Printers().empty());
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(Field(F_MainWindow))), "Bar Code Printer Setting");
    for (int page = 0; page < 5; ++page)
        EXPECT_FALSE(PageSensitive(page)) << page;
    EXPECT_TRUE(PageSensitive(5));
    EXPECT_EQ(Text(F_StatusEntry), "");
    // The upright label stands in the preview until a printer is loaded.
    GdkPixbuf* preview = gtk_image_get_pixbuf(GTK_IMAGE(Field(F_PreviewImage)));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(preview), 70);
    // Closing the window from inside the main loop ends it without a question.
    g_idle_add(
        [](gpointer) -> gboolean {
            GdkEvent* close = gdk_event_new(GDK_DELETE);
            close->any.window = GDK_WINDOW(g_object_ref(Field(F_MainWindow)->window));
            gtk_main_do_event(close);
            gdk_event_free(close);
            return FALSE;
        },
        nullptr);
    gtk_main();
    EXPECT_EQ(Field(F_MainWindow), nullptr) << "the window is gone";
    ui_shutdown();
}

TEST_F(Window, CancelQuitsTheMainLoop)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_button_clicked(GTK_BUTTON(Field(F_CancelButton)));
            return FALSE;
        },
        nullptr);
    gtk_main();
    ui_shutdown();
    EXPECT_EQ(corvanPropertyObj, nullptr);
}

TEST_F(Window, SwitchingPrintersTwentyTimesKeepsEveryListItsOwnKeywords)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    for (int i = 0; i < 20; ++i) {
        SelectPrinter((i + 1) % 2);
        ASSERT_EQ(g_prnCurName, (i % 2 == 0) ? gui_test::kSecond : gui_test::kFirst);
        // Every list item's keyword is readable after the previous PPD closed.
        for (int field : {F_StockList, F_MethodList, F_TypeList, F_SpeedList}) {
            GtkComboBox* list = GTK_COMBO_BOX(Field(field));
            OptionId id = OPT_NONE;
            for (const OptionWidget& w : g_optionWidgets) {
                if (w.field == field)
                    id = w.id;
            }
            const int count =
                gtk_tree_model_iter_n_children(gtk_combo_box_get_model(list), nullptr);
            ASSERT_GT(count, 0) << field;
            for (int item = 0; item < count; ++item) {
                const char* keyword = GetItemKeyword(list, id, item);
                ASSERT_NE(keyword, nullptr) << field << " item " << item;
                EXPECT_GT(std::string(keyword).size(), 0u);
            }
        }
    }
    EXPECT_FALSE(Sensitive(Field(F_ApplyButton)));
}

} // namespace
