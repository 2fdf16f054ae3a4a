// querygrid's window and menus, in process and as the real program.
#include "examples.h"
#include "fixture.h"
#include "globals.h"

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

std::vector<std::string> logged;

void capture_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  if (!domain && (level & G_LOG_LEVEL_MESSAGE))
    logged.push_back(message);
}

GtkAction *action(const char *name) {
  GtkUIManager *ui = menu_ui_manager();
  GList *groups = gtk_ui_manager_get_action_groups(ui);
  return gtk_action_group_get_action(GTK_ACTION_GROUP(groups->data), name);
}

// Builds the main window in this process for one test.
class Window : public testing::Test {
protected:
  void SetUp() override {
    logged.clear();
    handler_ = g_log_set_handler(NULL, G_LOG_LEVEL_MESSAGE, capture_log, NULL);
    build_shell_window(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  }
  void TearDown() override {
    if (window)
      gtk_widget_destroy(window);
    g_log_remove_handler(NULL, handler_);
  }
  guint handler_ = 0;
};

using GuiWindow = Window;

} // namespace

TEST(PureMenus, UiDescriptionAndTables) {
  EXPECT_EQ(strlen(ui_info), 836u);
  EXPECT_EQ(n_entries, 12u);
  EXPECT_EQ(n_toggle_entries, 1u);
  EXPECT_EQ(n_color_entries, 3u);
  EXPECT_EQ(n_shape_entries, 3u);
  EXPECT_STREQ(entries[6].name, "Open");
  EXPECT_STREQ(entries[6].accelerator, "<control>O");
  EXPECT_STREQ(entries[10].label, "_About");
}

TEST_F(GuiWindow, LayoutAndInitialStates) {
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Gridora");
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 5u);
  gint w, h;
  gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  GList *children = gtk_container_get_children(GTK_CONTAINER(vbox));
  ASSERT_EQ(g_list_length(children), 3u);
  EXPECT_TRUE(GTK_IS_MENU_BAR(g_list_nth_data(children, 0)));
  GtkWidget *bar = GTK_WIDGET(g_list_nth_data(children, 1));
  ASSERT_TRUE(GTK_IS_INFO_BAR(bar));
  EXPECT_EQ(gtk_info_bar_get_message_type(GTK_INFO_BAR(bar)), GTK_MESSAGE_WARNING);
  GList *content =
      gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))));
  ASSERT_TRUE(content && GTK_IS_LABEL(content->data));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(content->data)), "You may edit the cells below!");
  g_list_free(content);
  EXPECT_EQ(g_list_nth_data(children, 2), sw);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(sw)), nullptr);
  g_list_free(children);
  EXPECT_EQ(gtk_widget_get_parent(entry1), nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry1)), EXAMPLE_QUERY_1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry2)), EXAMPLE_QUERY_2);

  EXPECT_TRUE(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(action("Bold"))));
  EXPECT_EQ(gtk_radio_action_get_current_value(GTK_RADIO_ACTION(action("Red"))), COLOR_RED);
  EXPECT_EQ(gtk_radio_action_get_current_value(GTK_RADIO_ACTION(action("Oval"))), SHAPE_OVAL);
  EXPECT_FALSE(gtk_widget_get_visible(gtk_ui_manager_get_widget(menu_ui_manager(), "/ToolBar")) &&
               gtk_widget_get_parent(gtk_ui_manager_get_widget(menu_ui_manager(), "/ToolBar")));
}

TEST_F(GuiWindow, RadioItemsLogAndKeepTheWindow) {
  gtk_action_activate(action("Green"));
  gtk_action_activate(action("Rectangle"));
  EXPECT_EQ(logged, (std::vector<std::string>{"Radio action \"Green\" selected",
                                              "Radio action \"Rectangle\" selected"}));
  EXPECT_NE(window, nullptr);
}

TEST_F(GuiWindow, QuitBoldAndLogCloseTheWindow) {
  for (const char *name : {"Quit", "Bold", "Logo"}) {
    if (!window)
      build_shell_window(EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
    logged.clear();
    gtk_action_activate(action(name));
    EXPECT_EQ(window, nullptr) << name;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::string("Action \"") + name + "\" activated");
  }
}

// The real program.
TEST(SerialQuerygrid, StartsWithDefaultsAndQuitsOnCtrlQ) {
  Program p("querygrid", {});
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  screenshot("querygrid-start");
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output(), "");
}

TEST(GuiQuerygrid, WrongPasswordReportsAndExits) {
  for (const char *prog : {"querygrid", "querygrid-debug"}) {
    ConnParams sp = server_params("test");
    Program p(prog, {sp.url, sp.user, sp.pass + "-wrong", "test"});
    EXPECT_EQ(p.wait_exit(), 1) << prog;
    std::string out = p.output();
    EXPECT_TRUE(out.rfind("\n# ERR: SQLException in ../", 0) == 0) << out;
    EXPECT_NE(out.find("\n# ERR: Access denied for user 'root'@"), std::string::npos) << out;
    EXPECT_NE(out.find("(MySQL error code: 1045, SQLState: 28000 )\n"), std::string::npos) << out;
    EXPECT_TRUE(out.size() > 32 &&
                out.compare(out.size() - 32, 32, "not ok 1 - examples/connect.php\n") == 0)
        << out;
    EXPECT_EQ(out.find(sp.pass), std::string::npos) << "password printed";
  }
}

TEST(GuiQuerygrid, BoldFromTheMenuEndsTheProgram) {
  ConnParams sp = server_params("test");
  Program p("querygrid", {sp.url, sp.user, sp.pass, "test"});
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  // Alt+P opens Preferences; B is Bold's mnemonic.
  const int windows = visible_windows(p.pid());
  ASSERT_TRUE(send_key(win, "alt+p"));
  ASSERT_TRUE(wait_for("the Preferences menu", [&] { return visible_windows(p.pid()) > windows; }));
  xdo({"key", "b"});
  EXPECT_EQ(p.wait_exit(), 0);
}
