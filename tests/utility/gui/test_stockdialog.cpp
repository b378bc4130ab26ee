// The stock editor in the settings window under Xvfb, against the private
// scheduler: New, Edit and Delete through the dialog and the copy helper,
// the installed PPD read back line by line, a job printed on the new stock,
// a refused change, and the dialog's captions with screenshots. Each test
// runs in a process of its own.
#include "gui_support.h"
#include "stockdialog.h"
#include "window.h"

#include "pdf_writer.h"
#include "ppd_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using gui_test::Pump;
using ppd_test::Scheduler;

class StockEditor : public ::testing::Test {
protected:
    // The window in `locale`, started under `program` (the copy helper is
    // looked for beside it).
    void Open(const std::string& locale, const std::string& program = ppd_test::ProgramPath())
    {
        locale_ = locale;
        ASSERT_EQ(gui_test::OpenWindow(locale, true, program), "");
        Pump();
    }

    static std::string Installed() { return Scheduler::Get().Installed(gui_test::kFirst); }
    static int Active() { return gtk_combo_box_get_active(GTK_COMBO_BOX(Field(F_StockList))); }
    static std::string ActiveKeyword()
    {
        const char* keyword =
            GetItemKeyword(GTK_COMBO_BOX(Field(F_StockList)), OPT_PageSize, Active());
        return keyword != nullptr ? keyword : "";
    }
    static void SelectStock(const std::string& keyword)
    {
        GtkComboBox* list = GTK_COMBO_BOX(Field(F_StockList));
        const int count = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(list), nullptr);
        for (int i = 0; i < count; ++i) {
            const char* k = GetItemKeyword(list, OPT_PageSize, i);
            if (k != nullptr && keyword == k) {
                gtk_combo_box_set_active(list, i);
                Pump();
                return;
            }
        }
        ADD_FAILURE() << "no stock " << keyword;
    }

    // Leaving a field, as the focus moving away does.
    static void Leave(GtkWidget* entry)
    {
        GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
        event->focus_change.window = GDK_WINDOW(g_object_ref(entry->window));
        event->focus_change.send_event = TRUE;
        event->focus_change.in = FALSE;
        gtk_widget_send_focus_change(entry, event);
        gdk_event_free(event);
    }
    static void Type(GtkWidget* entry, const char* text)
    {
        gtk_entry_set_text(GTK_ENTRY(entry), text);
        Leave(entry);
    }

    // Runs `inDialog` once the dialog of the button is open (inside its
    // nested main loop), then clicks the button; returns after the flow.
    static void WithDialog(int button, std::function<void()> inDialog)
    {
        static std::function<void()> pending;
        pending = std::move(inDialog);
        g_timeout_add(
            50,
            [](gpointer) -> gboolean {
                if (g_stockDialog.window == nullptr || !gtk_widget_get_mapped(g_stockDialog.window))
                    return TRUE;
                gui_test::PumpFor(100);
                pending();
                return FALSE;
            },
            nullptr);
        gtk_button_clicked(GTK_BUTTON(Field(button)));
        Pump();
    }

    // Answers the next message box with its default button and keeps its
    // text.
    static void AnswerNextMessage(std::string* text)
    {
        static std::string* out;
        out = text;
        g_timeout_add(
            50,
            [](gpointer) -> gboolean {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w != nullptr; w = w->next) {
                    if (!GTK_IS_MESSAGE_DIALOG(w->data) ||
                        !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                        continue;
                    gchar* shown = nullptr;
                    g_object_get(w->data, "text", &shown, nullptr);
                    *out = std::string(gtk_window_get_title(GTK_WINDOW(w->data))) + "|" +
                           (shown != nullptr ? shown : "");
                    g_free(shown);
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
                    g_list_free(windows);
                    return FALSE;
                }
                g_list_free(windows);
                return TRUE;
            },
            nullptr);
    }

    // New "Box", 3 x 2 in (or the given sizes, in the dialog's unit).
    void NewBox(const char* name = "Box", const char* width = "3", const char* length = "2")
    {
        WithDialog(F_NewButton, [name, width, length] {
            gtk_entry_set_text(GTK_ENTRY(g_stockDialog.name), name);
            Type(g_stockDialog.width, width);
            Type(g_stockDialog.length, length);
            ASSERT_TRUE(gtk_widget_get_sensitive(g_stockDialog.ok));
            gtk_button_clicked(GTK_BUTTON(g_stockDialog.ok));
        });
    }

    std::string locale_;
};

// The lines a new 3 x 2 in stock "Box" adds.
std::string WithBox(const std::string& ppd, int id, const char* regionRight = "linerright")
{
    return ppd_test::WithBoxStock(ppd, "3.00 in x 2.00 in", "76.2 mm x 50.8 mm",
                                  "216.00000 144.00000", id, regionRight);
}

TEST_F(StockEditor, NewStockIsInstalledSelectedAndPrintedOn)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    const std::string before = Installed();
    NewBox();
    EXPECT_EQ(Installed(), WithBox(before, 457));
    ppd_test::ExpectCupsTestPpdPasses(gui_test::kFirst);
    EXPECT_EQ(ActiveKeyword(), "user1");
    EXPECT_EQ(gui_test::ActiveText(F_StockList), "Box  (3.00 in x 2.00 in)");
    EXPECT_TRUE(gtk_widget_get_sensitive(Field(F_EditButton)));
    EXPECT_FLOAT_EQ(g_maxPaperWidth, 216.0f);
    EXPECT_FLOAT_EQ(g_maxPaperHeight, 144.0f);

    // A job on the new stock announces its size to the printer.
    gtk_button_clicked(GTK_BUTTON(Field(F_ApplyButton)));
    Pump();
    const std::string pdf = Scheduler::Get().scratch() + "/box.pdf";
    ppd_test::WriteFileBytes(pdf, clx_test::MakePdf({{216, 144, "0 g\n10 10 100 50 re f\n"}}));
    EXPECT_NE(Installed().find("*DefaultPageSize: user1\n"), std::string::npos)
        << "Apply saves the selected stock as the default";
    const int job = Scheduler::Get().cupsd().Print(gui_test::kFirst, pdf);
    ASSERT_GT(job, 0);
    ASSERT_EQ(Scheduler::Get().cupsd().WaitJob(job), "completed")
        << Scheduler::Get().cupsd().JobLog(job);
    const std::string clx = Scheduler::Get().cupsd().ReadFile(Scheduler::Get().cupsd().dir() +
                                                              "/out/" + gui_test::kFirst);
    // The stored start-of-job command comes first, then the set-up lines.
    const size_t size = clx.find("SIZE ");
    ASSERT_NE(size, std::string::npos) << clx.substr(0, 80);
    EXPECT_EQ(clx.substr(size, clx.find('\r', size) - size), "SIZE 3.000,2.000");
}

TEST_F(StockEditor, EditKeepsNameAndIdentifierAndDeleteRemovesEveryLine)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    const std::string before = Installed();
    NewBox();
    ASSERT_EQ(ActiveKeyword(), "user1");

    // Twice: a name taken from the list must not grow a blank each time.
    for (const char* width : {"2.5", "3"}) {
        WithDialog(F_EditButton, [width] {
            EXPECT_FALSE(gtk_widget_get_sensitive(g_stockDialog.name));
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.name)), "Box");
            Type(g_stockDialog.width, width);
            ASSERT_TRUE(gtk_widget_get_sensitive(g_stockDialog.ok));
            gtk_button_clicked(GTK_BUTTON(g_stockDialog.ok));
        });
        EXPECT_EQ(ActiveKeyword(), "user1") << width;
        EXPECT_NE(Installed().find("*PageSize user1/Box ("), std::string::npos) << width;
        EXPECT_NE(Installed().find("% ID=457 "), std::string::npos) << width;
    }
    EXPECT_EQ(Installed(), WithBox(before, 457, "lr"));

    gtk_button_clicked(GTK_BUTTON(Field(F_DeleteButton)));
    Pump();
    EXPECT_EQ(Installed(), before);
    EXPECT_EQ(Active(), 0);
    EXPECT_EQ(ActiveKeyword(), "4x6");
    // The offset bounds follow the newly selected stock.
    EXPECT_FLOAT_EQ(g_maxPaperWidth, 288.0f);
    EXPECT_FLOAT_EQ(g_maxPaperHeight, 432.0f);
}

TEST_F(StockEditor, DeletingTheDefaultStockMovesTheDefault)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    NewBox();
    // Make the new stock the default the way the scheduler stores it.
    const std::string path = Scheduler::Get().InstalledPath(gui_test::kFirst);
    std::string ppd = Installed();
    for (const char* key : {"*DefaultPageSize: ", "*DefaultPageRegion: ", "*DefaultImageableArea: ",
                            "*DefaultPaperDimension: "}) {
        const size_t at = ppd.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = ppd.find('\n', at);
        ppd.replace(at, end - at, std::string(key) + "user1");
    }
    ppd_test::WriteFileBytes(path, ppd);
    LoadPrinter(gui_test::kFirst);
    Pump();
    ASSERT_EQ(ActiveKeyword(), "user1");

    gtk_button_clicked(GTK_BUTTON(Field(F_DeleteButton)));
    Pump();
    const std::string after = Installed();
    EXPECT_EQ(after.find("user1"), std::string::npos);
    EXPECT_NE(after.find("*DefaultPageSize: 4x3\n"), std::string::npos) << "the second choice";
    EXPECT_NE(after.find("*DefaultPageRegion: 4x3\n"), std::string::npos);
    EXPECT_EQ(Active(), 0);
}

TEST_F(StockEditor, PastedSeparatorsInTheNameNeverReachThePpd)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    const std::string before = Installed();
    // Set as a paste would: the key filter never sees these characters.
    NewBox("B:o\nx(\\)");
    EXPECT_EQ(Installed(), WithBox(before, 457));
    ppd_test::ExpectCupsTestPpdPasses(gui_test::kFirst);
}

TEST_F(StockEditor, RefusedChangeShowsTheBoxAndLeavesThePpd)
{
    // A copy helper that installs nothing and replies with a count of 0.
    const std::string dir = Scheduler::Get().scratch() + "/refusing";
    std::filesystem::create_directories(dir);
    ppd_test::WriteFileBytes(dir + "/skerryut", "#!/bin/sh\necho 'ERROR: 13 - Permission denied'\n"
                                                "printf '%s\\n' '-filesizecount=0'\n");
    chmod((dir + "/skerryut").c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8", dir + "/SkerryUi"));
    const std::string before = Installed();
    const int selected = Active();

    std::string shown;
    AnswerNextMessage(&shown);
    NewBox();
    EXPECT_EQ(shown, "Show Info|New,Fail to change of the current ppd file.Please check.\n"
                     "ERROR: 13 - Permission denied");
    EXPECT_EQ(Installed(), before);
    EXPECT_EQ(Active(), selected);
}

TEST_F(StockEditor, CancelChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    const std::string before = Installed();
    WithDialog(F_NewButton, [] {
        gtk_entry_set_text(GTK_ENTRY(g_stockDialog.name), "Box");
        gtk_button_clicked(GTK_BUTTON(g_stockDialog.cancel));
    });
    EXPECT_EQ(Installed(), before);
}

TEST_F(StockEditor, FieldsAreCorrectedOnLeavingAndThePreviewIsDrawn)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    WithDialog(F_NewButton, [] {
        // Opens at the smallest size (36 x 18 points) without liners.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.width)), "0.50");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.length)), "0.25");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.linerLeft)), "0.00");
        EXPECT_FALSE(gtk_widget_get_sensitive(g_stockDialog.ok));
        ASSERT_TRUE(papersizePixmapPreview) << "drawn when the area was first configured";
        // A pasted text keeps its digits and first point only.
        gtk_entry_set_text(GTK_ENTRY(g_stockDialog.linerLeft), "0.3x.1");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.linerLeft)), "0.31");
        EXPECT_TRUE(gtk_widget_get_sensitive(g_stockDialog.ok)) << "a paste is a change";
        Leave(g_stockDialog.linerLeft);
        // Wider than the largest label (294.5 points): the largest, no liners.
        Type(g_stockDialog.width, "10");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.width)), "4.09");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.linerLeft)), "0.00");
        EXPECT_FLOAT_EQ(g_stockValues.linerLeft, 0.0f);
        // A length inside the range keeps its text as typed.
        Type(g_stockDialog.length, "1.5");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.length)), "1.5");
        Type(g_stockDialog.length, "0.1");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(g_stockDialog.length)), "0.25");
        // The preview shows the stock: the label is white at the drawing's
        // centre, which follows the area's width.
        cairo_surface_t* picture = papersizePixmapPreview.get();
        ASSERT_EQ(cairo_image_surface_get_format(picture), CAIRO_FORMAT_RGB24);
        cairo_surface_flush(picture);
        const int centre = 60 + (g_stockDialog.preview->allocation.width - 100) / 2;
        const unsigned char* data = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        const uint32_t middle =
            *reinterpret_cast<const uint32_t*>(data + centre * stride + centre * 4) & 0xFFFFFF;
        EXPECT_EQ(middle, 0xFFFFFFu);
        gtk_button_clicked(GTK_BUTTON(g_stockDialog.cancel));
    });
}

TEST_F(StockEditor, APrinterWithoutPpdLeavesNoLimitsAndNoNewButton)
{
    ASSERT_NO_FATAL_FAILURE(Open("en_US.UTF-8"));
    EXPECT_GT(g_stockLimits.widthMax, 0.0f);
    EXPECT_TRUE(gtk_widget_get_sensitive(Field(F_NewButton)));
    // The scheduler can no longer serve the first printer's PPD.
    std::filesystem::remove(Scheduler::Get().InstalledPath(gui_test::kFirst));
    LoadPrinter(gui_test::kFirst);
    Pump();
    EXPECT_EQ(g_stockLimits.widthMax, 0.0f);
    EXPECT_EQ(g_stockLimits.paperMax, 0.0f);
    EXPECT_FALSE(gtk_widget_get_sensitive(Field(F_NewButton)));
    EXPECT_FALSE(gtk_widget_get_sensitive(Field(F_EditButton)));
    LoadPrinter(gui_test::kSecond);
    Pump();
    EXPECT_GT(g_stockLimits.widthMax, 0.0f);
    EXPECT_TRUE(gtk_widget_get_sensitive(Field(F_NewButton)));
}

// The Page Setup page after a new stock, in English and Chinese: the list
// shows the new stock and no caption is cut off; with a screenshot.
struct AfterNewCase {
    const char* locale;
    const char* width;  // in the dialog's unit
    const char* length; // in the dialog's unit
    const char* shown;
};

class PageSetupAfterNew : public StockEditor, public ::testing::WithParamInterface<AfterNewCase> {};

TEST_P(PageSetupAfterNew, ShowsAndNamesTheNewStock)
{
    const AfterNewCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c.locale));
    NewBox("Box", c.width, c.length);
    gui_test::PumpFor(300);
    EXPECT_EQ(gui_test::ActiveText(F_StockList), c.shown);
    EXPECT_EQ(gui_test::ClippedLabels(Field(F_MainWindow)), "");
    const std::string path = gui_test::ScreenshotDir(c.locale) + "/1-pagesetup-after-new.png";
    EXPECT_TRUE(SaveWindowPicture(path.c_str())) << path;
}

INSTANTIATE_TEST_SUITE_P(
    StockEditor, PageSetupAfterNew,
    ::testing::Values(AfterNewCase{"en_US.UTF-8", "3", "2", "Box  (3.00 in x 2.00 in)"},
                      AfterNewCase{"zh_CN.UTF-8", "76.2", "50.8", "Box  (76.2 mm x 50.8 mm)"}),
    [](const ::testing::TestParamInfo<AfterNewCase>& info) {
        const std::string name = info.param.locale;
        return name.substr(0, name.find('.'));
    });

// The dialog's captions in each language and unit, with a screenshot.
struct DialogCase {
    const char* locale;
    int printer; // 0: the first queue (unit AUTO), 1: the second (millimetres)
    const char* title;
    const char* widthLabel;
    const char* unit;
    const char* ok;
};

void PrintTo(const DialogCase& c, std::ostream* out)
{
    *out << c.locale << " printer " << c.printer;
}

class DialogTexts : public StockEditor, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTexts, FollowLanguageAndUnit)
{
    const DialogCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c.locale));
    if (c.printer == 1)
        gui_test::SelectPrinter(1);
    static const DialogCase* current;
    static std::string dir;
    current = &c;
    dir = gui_test::ScreenshotDir(c.locale);
    WithDialog(F_NewButton, [] {
        const DialogCase& d = *current;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(g_stockDialog.window)), d.title);
        EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(g_stockDialog.captions[5])), d.widthLabel);
        for (int row : {6, 8, 11, 13})
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(g_stockDialog.captions[row])), d.unit);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(g_stockDialog.ok)), d.ok);
        // No caption is clipped, whatever its language or unit.
        EXPECT_EQ(gui_test::ClippedLabels(g_stockDialog.window), "");
        EXPECT_FALSE(gtk_widget_get_sensitive(g_stockDialog.ok)) << "nothing changed yet";
        // The width arrow shows while the width field has the focus.
        drawWArrowFlg = 1;
        on_Refresh_PreviewDrawable(g_stockDialog.preview, 1);
        gui_test::PumpFor(200);
        GdkWindow* window = g_stockDialog.window->window;
        int width = 0, height = 0;
        gdk_drawable_get_size(window, &width, &height);
        GdkPixbuf* picture =
            gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, 0, 0, 0, 0, width, height);
        ASSERT_NE(picture, nullptr);
        const std::string path = dir + "/stock-new-" + (d.printer == 1 ? "mm" : "default") + ".png";
        EXPECT_TRUE(gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) << path;
        g_object_unref(picture);
        drawWArrowFlg = 0;
        gtk_button_clicked(GTK_BUTTON(g_stockDialog.cancel));
    });
}

INSTANTIATE_TEST_SUITE_P(
    StockEditor, DialogTexts,
    ::testing::Values(DialogCase{"en_US.UTF-8", 0, "New Stock", "_Width", "in", "OK"},
                      DialogCase{"en_US.UTF-8", 1, "New Stock", "_Width", "mm", "OK"},
                      DialogCase{"zh_CN.UTF-8", 0, "新建卷", "宽度(_W)", "mm", "确认"},
                      DialogCase{"zh_TW.UTF-8", 0, "新增標籤樣式", "寬度(_W)", "mm", "确认"},
                      DialogCase{"fr_FR.UTF-8", 0, "New Stock", "_Width", "in", "OK"}),
    [](const ::testing::TestParamInfo<DialogCase>& info) {
        std::string name = info.param.locale;
        return name.substr(0, name.find('.')) + (info.param.printer == 1 ? "_mm" : "");
    });

} // namespace
