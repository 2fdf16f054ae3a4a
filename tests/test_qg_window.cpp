// querygrid's window and menus, in process and as the real program.
#include "db/examples.h"
#include "fixture.h"
#include "ui/widgets.h"
#include "globals.h"

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

// Shared by the log handler and the tests, and it outlives a single test, so whoever counts
// entries has to clear it first.
std::vector<std::string> logged;

// Keeps a message only when it has no log domain and the message level bit is set. The level is
// tested as a bit because GLib may pass further flags along with it. Messages with a domain, such
// as those of GTK itself, stay out of the list.
void capture_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  if (!domain && (level & G_LOG_LEVEL_MESSAGE))
    logged.push_back(message);
}

// Searches the first action group only and gives NULL for a name that group lacks. The list
// belongs to the UI manager, so it is not freed here.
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
    // Installed before the window is built, so messages logged while building are captured too.
    handler_ = g_log_set_handler(NULL, G_LOG_LEVEL_MESSAGE, capture_log, NULL);
    build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  }
  void TearDown() override {
    // A test may have closed the window itself, which leaves this pointer null.
    if (window)
      gtk_widget_destroy(window);
    // Removed after the window is destroyed, so that messages from its destruction still reach the
    // handler.
    g_log_remove_handler(NULL, handler_);
  }
  guint handler_ = 0;
};

using GuiWindow = Window;

} // namespace

// The menus of the built window as text: each item's label with its
// mnemonic and its accelerator, a submenu in brackets, "-" a separator.
std::string menu_text(GtkWidget *shell) {
  std::string out;
  GList *items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList *l = items; l; l = l->next) {
    GtkWidget *item = GTK_WIDGET(l->data);
    // Hidden items are passed over before the space is added, so they leave no gap in the text.
    if (!gtk_widget_get_visible(item))
      continue;
    if (!out.empty())
      out += " ";
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out += "-";
      continue;
    }
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
    // The label property keeps the underscore of the mnemonic, as in "_Quit", which the displayed
    // text would drop. An item whose child is no label shows as "?".
    out += GTK_IS_LABEL(label) ? gtk_label_get_label(GTK_LABEL(label)) : "?";
    GtkAction *a = gtk_activatable_get_related_action(GTK_ACTIVATABLE(item));
    GtkAccelKey key;
    // An accelerator is printed only if the item has an action, the action has a path and the map
    // holds a nonzero key for it. "_Edit" fails this and gets its label alone, while "_New"
    // becomes "_New <Primary>n".
    if (a && gtk_action_get_accel_path(a) &&
        gtk_accel_map_lookup_entry(gtk_action_get_accel_path(a), &key) && key.accel_key) {
      gchar *name = gtk_accelerator_name(key.accel_key, key.accel_mods);
      out += std::string(" ") + name;
      g_free(name);
    }
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (sub)
      out += " [" + menu_text(sub) + "]";
  }
  // Frees the list cells only; the menu items still belong to their menu.
  g_list_free(items);
  return out;
}

TEST_F(GuiWindow, MenusAsTheUserSeesThem) {
  GtkWidget *bar = gtk_ui_manager_get_widget(menu_ui_manager(), "/MenuBar");
  ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
  // Each accelerator is read through its own action's path, so two items can show the same one, as
  // "_Save" and "_Square" do with <Primary>s.
  EXPECT_EQ(menu_text(bar),
            "_Edit [_New <Primary>n _Open <Primary>o _Save <Primary>s _Delete <Primary>d - "
            "_Quit <Primary>q] "
            "_Preferences [_Color [_Red <Primary>r _Green <Primary>g _Blue <Primary>b] "
            "_Shape [_Square <Primary>s _Rectangle <Primary>r _Oval <Primary>o] "
            "_Bold <Primary>b] "
            "_Help [_About <Primary>a]");
}

TEST_F(GuiWindow, LayoutAndInitialStates) {
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Gridora");
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 5u);
  gint w, h;
  gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  GList *children = gtk_container_get_children(GTK_CONTAINER(vbox));
  // Stops the test here if the count differs, since the positions read below rely on exactly three
  // children.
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
  // The empty area draws the hint on how to load a grid.
  EXPECT_STREQ(empty_hint_of(sw), EMPTY_GRID_HINT);
  g_list_free(children);
  // The entries already hold their queries although entry1 is not placed in any container yet.
  EXPECT_EQ(gtk_widget_get_parent(entry1), nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry1)), EXAMPLE_QUERY_1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry2)), EXAMPLE_QUERY_2);

  EXPECT_TRUE(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(action("Bold"))));
  // The current value is that of the whole radio group, so asking "Red" tells which color is
  // selected, whichever member is asked.
  EXPECT_EQ(gtk_radio_action_get_current_value(GTK_RADIO_ACTION(action("Red"))), COLOR_RED);
  EXPECT_EQ(gtk_radio_action_get_current_value(GTK_RADIO_ACTION(action("Oval"))), SHAPE_OVAL);
  // Passes when the toolbar is either hidden or has no parent; it fails only if both visible and
  // placed.
  EXPECT_FALSE(gtk_widget_get_visible(gtk_ui_manager_get_widget(menu_ui_manager(), "/ToolBar")) &&
               gtk_widget_get_parent(gtk_ui_manager_get_widget(menu_ui_manager(), "/ToolBar")));
}

TEST_F(GuiWindow, RadioItemsLogAndKeepTheWindow) {
  // Red and Oval are selected at the start, so both activations are real changes, and each must
  // log exactly one line.
  gtk_action_activate(action("Green"));
  gtk_action_activate(action("Rectangle"));
  EXPECT_EQ(logged, (std::vector<std::string>{"Radio action \"Green\" selected",
                                              "Radio action \"Rectangle\" selected"}));
  EXPECT_NE(window, nullptr);
}

TEST_F(GuiWindow, QuitBoldAndLogCloseTheWindow) {
  for (const char *name : {"Quit", "Bold", "Logo"}) {
    if (!window)
      build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
    // Cleared after a possible rebuild, so that the single expected entry can come only from the
    // activation below.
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
    // Only the password is altered, so the address, user and database stay valid and the login
    // itself is what fails.
    Program p(prog, {sp.url, sp.user, sp.pass + "-wrong", "test"});
    EXPECT_EQ(p.wait_exit(), 1) << prog;
    std::string out = p.output();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The prefix stops after "../", leaving the rest of the source path open.
    EXPECT_TRUE(out.rfind("\n# ERR: SQLException in ../", 0) == 0) << out;
    EXPECT_NE(out.find("\n# ERR: Access denied for user 'root'@"), std::string::npos) << out;
    EXPECT_NE(out.find("(MySQL error code: 1045, SQLState: 28000 )\n"), std::string::npos) << out;
    // The expected last line is 32 characters with its newline. The size is checked first because
    // the subtraction is unsigned and would wrap around for shorter output.
    EXPECT_TRUE(out.size() > 32 &&
                out.compare(out.size() - 32, 32, "not ok 1 - examples/connect.php\n") == 0)
        << out;
    // The password sent was this one plus "-wrong", so searching for the shorter text also finds
    // the longer.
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
  // The key below is sent to no particular window, so it must wait until the menu is up. The menu
  // counts as one more visible window than before Alt+P.
  ASSERT_TRUE(wait_for("the Preferences menu", [&] { return visible_windows(p.pid()) > windows; }));
  xdo({"key", "b"});
  EXPECT_EQ(p.wait_exit(), 0);
}
