// skerryctl beside the settings window, in this process under Xvfb: the
// same change gives the same PPD from both, and a window whose printer was
// changed by skerryctl after loading refuses to undo that change.
#include "gui_support.h"
#include "ppd_test_support.h"
#include "window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef SKERRYCTL_PATH
#error "SKERRYCTL_PATH must name the built skerryctl"
#endif

namespace {

using gui_test::Pump;

// Texts of the message boxes AnswerBox answered, in order. SetUp empties it, so a test that
// expects no box can check that it is still empty after Apply.
std::vector<std::string> g_boxTexts;

// Timer callback that answers every visible message dialog with OK while the dialog's own loop
// runs, logging its text first. Returning TRUE keeps the source firing every 50 ms.
gboolean AnswerBox(gpointer)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_visible(window))
            continue;
        gchar* text = nullptr;
        // The "text" property comes back as a newly allocated copy or null. It is copied into the
        // log and then freed.
        g_object_get(window, "text", &text, nullptr);
        g_boxTexts.push_back(text != nullptr ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
    return TRUE;
}

// skerryctl beside the copy helper, as installed.
int Ctl(std::vector<std::string> args, std::string* err)
{
    const std::string dir = ppd_test::Scheduler::Get().scratch() + "/ctlbin";
    // The links are made on the first call only, and the check looks at skerryctl alone. Putting
    // skerryut in the same directory places the copy helper beside skerryctl.
    if (!std::filesystem::exists(dir + "/skerryctl")) {
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(SKERRYCTL_PATH, dir + "/skerryctl");
        std::filesystem::create_symlink(std::string(SKERRYUT_DIR) + "/skerryut", dir + "/skerryut");
    }
    // The program path goes first so that args becomes a full argv. Standard output is discarded
    // and the exit status is returned.
    args.insert(args.begin(), dir + "/skerryctl");
    std::string out;
    return ppd_test::Scheduler::Get().cupsd().Run(args, &out, err);
}

class CtlBesideWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(gui_test::OpenWindow("en_US.UTF-8", true, "SkerryUi"), "");
        g_prgDirect = ppd_test::ProgramPath();
        Pump();
        // The timer is registered once the window is open. The log is cleared afterwards, which is
        // safe because the timer cannot fire until the loop runs again.
        g_timeout_add(50, AnswerBox, nullptr);
        g_boxTexts.clear();
    }
    void TearDown() override { ui_shutdown(); }
    static std::string Installed()
    {
        return ppd_test::Scheduler::Get().Installed(gui_test::kFirst);
    }
    static void Apply()
    {
        gtk_button_clicked(GTK_BUTTON(Field(F_ApplyButton)));
        Pump();
    }
};

TEST_F(CtlBesideWindow, TheSameChangeGivesTheSamePpd)
{
    const std::string original = Installed();
    // These four edits mirror the four -o options given to skerryctl below. Combo entry 3 has to
    // be PostAction=Cut for the two PPDs to come out equal.
    gtk_range_set_value(GTK_RANGE(Field(F_DarknessScale)), 12);
    gtk_entry_set_text(GTK_ENTRY(Field(F_MarkHeightEntry)), "0.20");
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(Field(F_IntervalSpin)), 4);
    gtk_combo_box_set_active(GTK_COMBO_BOX(Field(F_PostActionList)), 3);
    Pump();
    Apply();
    // The streamed front() is evaluated only when the assertion fails, that is, only when the log
    // is non-empty.
    ASSERT_TRUE(g_boxTexts.empty()) << g_boxTexts.front();
    const std::string window = Installed();
    ASSERT_NE(window, original);

    // Reinstalling the untouched PPD gives skerryctl the same starting file that the window had.
    ASSERT_TRUE(ppd_test::Scheduler::Get().AddQueue(gui_test::kFirst, original));
    std::string err;
    ASSERT_EQ(Ctl({"-p", gui_test::kFirst, "-o", "Darkness=12", "-o", "MarkHeight=0.20", "-o",
                   "Interval=4", "-o", "PostAction=Cut"},
                  &err),
              0)
        << err;
    EXPECT_EQ(Installed(), window);
}

TEST_F(CtlBesideWindow, ASaveOverAChangeMadeSinceLoadingIsRefusedAndKept)
{
    gtk_range_set_value(GTK_RANGE(Field(F_DarknessScale)), 3);
    Pump();
    std::string err;
    // skerryctl rewrites the PPD after the window has read it, using an option the window did not
    // touch.
    ASSERT_EQ(Ctl({"-p", gui_test::kFirst, "-o", "FeedOffset=0.20in"}, &err), 0) << err;
    const std::string theirs = Installed();

    Apply();
    // Exactly one box is expected: the refusal, which the timer answers with OK.
    ASSERT_EQ(g_boxTexts.size(), 1u);
    EXPECT_NE(g_boxTexts[0].find("changed elsewhere"), std::string::npos) << g_boxTexts[0];
    EXPECT_NE(g_boxTexts[0].find("ERROR: 116 - PPD changed since it was read"), std::string::npos)
        << g_boxTexts[0];
    EXPECT_TRUE(gtk_widget_get_sensitive(Field(F_ApplyButton))) << "the edits are kept";
    // The refused save left skerryctl's version of the PPD in place.
    EXPECT_EQ(Installed(), theirs);
}

} // namespace
