// querygrid with unsaved edits: the title's mark, the question before the
// window closes, Quit, Bold and a reload, the information bar that tells
// what each load and save did, and how a NULL looks. In process and as the
// real program.
#include "test_qg_support.h"

#include "desktop.h"
#include "ui/outcome.h"
#include "proxy.h"
#include "ui/unsaved.h"

#include <gdk/gdkkeysyms.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

using namespace gridora_test;
using namespace qg_test;

namespace {

// The main window built in this process over the sample tables.
class ShellTest : public testing::Test {
protected:
  void SetUp() override {
    create_sample_tables(schema.db());
    open_session(session, schema.params());
    build_shell_window(querygrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  }
  void TearDown() override {
    if (window)
      gtk_widget_destroy(window);
    EXPECT_EQ(treeview, nullptr);
    reset_querygrid_state();
  }
  std::string load(const std::string &q1, const std::string &q2 = EXAMPLE_QUERY_2) {
    gtk_entry_set_text(GTK_ENTRY(entry1), q1.c_str());
    gtk_entry_set_text(GTK_ENTRY(entry2), q2.c_str());
    add_treeview();
    return cout.take();
  }
  std::string save() {
    save_items(NULL, NULL);
    return cout.take();
  }
  GtkInfoBar *bar() {
    GList *children = gtk_container_get_children(GTK_CONTAINER(vbox));
    GtkWidget *b = GTK_WIDGET(g_list_nth_data(children, 1));
    g_list_free(children);
    return GTK_INFO_BAR(b);
  }
  std::string bar_text() { return outcome_text_in(GTK_WIDGET(bar())); }
  GtkMessageType bar_type() { return gtk_info_bar_get_message_type(bar()); }
  std::string title() { return gtk_window_get_title(GTK_WINDOW(window)); }
  void shot(const std::string &name) { screenshot_of(window, name); }
  ScratchSchema schema;
  CoutCapture cout;
};

using GuiUnsavedShell = ShellTest;
using GuiOutcomeBar = ShellTest;
using GuiNullCells = ShellTest;

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";
const std::vector<TextRow> kSample = {{"Pen", "1", "5", "1"},
                                      {"Ink", "2", "3", "0"},
                                      {"Pad", "3", "12", "0"},
                                      {"Crème brûlée", "4", "7", "1"}};

GtkAction *action(const char *name) {
  GList *groups = gtk_ui_manager_get_action_groups(menu_ui_manager());
  return gtk_action_group_get_action(GTK_ACTION_GROUP(groups->data), name);
}

} // namespace

TEST_F(GuiUnsavedShell, EditsMarkTheTitleUntilASaveOrLoad) {
  EXPECT_EQ(title(), "Gridora");
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_FALSE(has_unsaved_edits());
  // An edit that leaves the cell as it was is no edit.
  edit_cell(2, "0", "5");
  EXPECT_EQ(title(), "Gridora");
  toggle_cell(3, "0");
  EXPECT_EQ(title(), "*Gridora");
  toggle_cell(3, "0");
  edit_cell(0, "0", "Ink");
  EXPECT_EQ(unsaved_row_count(), 1);
  add_item(NULL, NULL);
  EXPECT_EQ(unsaved_row_count(), 2);
  shot("querygrid-unsaved-title");
  ASSERT_TRUE(matches(save(), "(INSERT[^\n]*\n){5}\n#\t Records saved\n"));
  EXPECT_EQ(title(), "Gridora");
  EXPECT_FALSE(has_unsaved_edits());

  // A refused save keeps the mark; a load clears it.
  GtkTreePath *path = gtk_tree_path_new_from_string("1");
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview)), path);
  gtk_tree_path_free(path);
  remove_item(NULL, NULL);
  EXPECT_EQ(title(), "*Gridora");
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT products, no, price FROM test");
  EXPECT_NE(save().find("Not saved: "), std::string::npos);
  EXPECT_EQ(title(), "*Gridora");
  EXPECT_EQ(unsaved_row_count(), 1);
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_EQ(title(), "Gridora");
}

TEST_F(GuiUnsavedShell, TheQuestionAndItsThreeAnswers) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  toggle_cell(3, "0");
  edit_cell(2, "1", "9");
  {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_CANCEL);
    EXPECT_FALSE(may_discard_edits(DISCARD_BY_CLOSING));
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.parent, GTK_WINDOW(window));
    EXPECT_TRUE(answer.modal);
    EXPECT_EQ(answer.text, "Save the changes to 2 rows before closing?");
    EXPECT_EQ(answer.secondary, "2 rows changed since the grid was last loaded or saved. If you "
                                "close without saving, the changes are lost.");
    EXPECT_EQ(answer.buttons,
              (std::vector<std::string>{"Close _without Saving", "_Cancel", "_Save"}));
    EXPECT_EQ(answer.default_response, UNSAVED_RESPONSE_SAVE);
  }
  {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_DISCARD);
    EXPECT_TRUE(may_discard_edits(DISCARD_BY_RELOADING));
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.text, "Save the changes to 2 rows before loading the grid again?");
    EXPECT_EQ(answer.buttons, (std::vector<std::string>{"_Discard", "_Cancel", "_Save"}));
  }
  {
    DialogAnswer answer("Unsaved changes", DialogAnswer::kPressEscape);
    EXPECT_FALSE(may_discard_edits(DISCARD_BY_CLOSING));
    EXPECT_TRUE(answer.seen);
  }
  EXPECT_TRUE(has_unsaved_edits());
  EXPECT_EQ(table_rows(schema.db(), kAll), kSample);
  EXPECT_EQ(cout.take(), "");

  // Save goes on only when the save succeeded.
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT products, no, price FROM test");
  {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_SAVE);
    EXPECT_FALSE(may_discard_edits(DISCARD_BY_CLOSING));
    EXPECT_TRUE(answer.seen);
  }
  EXPECT_NE(cout.take().find("Not saved: "), std::string::npos);
  gtk_entry_set_text(GTK_ENTRY(entry1), EXAMPLE_QUERY_1);
  {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_SAVE);
    EXPECT_TRUE(may_discard_edits(DISCARD_BY_CLOSING));
    EXPECT_TRUE(answer.seen);
  }
  EXPECT_TRUE(matches(cout.take(), "(INSERT[^\n]*\n){4}\n#\t Records saved\n"));
  EXPECT_EQ(table_rows(schema.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "0"},
                                                                 {"Ink", "2", "9", "0"},
                                                                 {"Pad", "3", "12", "0"},
                                                                 {"Crème brûlée", "4", "7", "1"}}));
  // Nothing left to ask.
  DialogAnswer none("Unsaved changes", UNSAVED_RESPONSE_CANCEL);
  EXPECT_TRUE(may_discard_edits(DISCARD_BY_CLOSING));
  wait_until([] { return false; }, 0.1);
  EXPECT_FALSE(none.seen);
}

TEST_F(GuiUnsavedShell, CancelKeepsTheWindowAndBoldsCheckMark) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  toggle_cell(3, "1");
  for (const char *name : {"Quit", "Bold"}) {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_CANCEL);
    gtk_action_activate(action(name));
    EXPECT_TRUE(answer.seen) << name;
    ASSERT_NE(window, nullptr) << name;
    EXPECT_TRUE(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(action("Bold")))) << name;
  }
  // The title bar's close button asks too.
  {
    DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_CANCEL);
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    gtk_main_do_event(event);
    gdk_event_free(event);
    EXPECT_TRUE(answer.seen);
    ASSERT_NE(window, nullptr);
  }
  EXPECT_EQ(title(), "*Gridora");
  DialogAnswer answer("Unsaved changes", UNSAVED_RESPONSE_DISCARD);
  gtk_action_activate(action("Bold"));
  EXPECT_TRUE(answer.seen);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(table_rows(schema.db(), kAll), kSample);
}

TEST_F(GuiOutcomeBar, LoadSaveRefusalAndFailures) {
  // The program's connection goes through a proxy the test can take down.
  Proxy proxy;
  reopen_through(session, proxy);
  EXPECT_EQ(bar_text(), "You may edit the cells below!");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_WARNING);

  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_EQ(bar_text(), "4 rows loaded from test");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_INFO);
  shot("querygrid-outcome-loaded");
  ASSERT_TRUE(matches(save(), "(INSERT[^\n]*\n){4}\n#\t Records saved\n"));
  EXPECT_EQ(bar_text(), "4 rows saved to test");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_INFO);
  shot("querygrid-outcome-saved");

  // A refusal: the console's reason.
  ASSERT_EQ(load("SELECT products, no, price FROM test WHERE no = 1"), "");
  EXPECT_EQ(bar_text(), "1 row loaded from test");
  std::string out = save();
  ASSERT_EQ(out.rfind("\n#\t Not saved: ", 0), 0u) << out;
  EXPECT_EQ(bar_text(), out.substr(4, out.size() - 5));
  EXPECT_EQ(bar_type(), GTK_MESSAGE_WARNING);
  shot("querygrid-outcome-refused");

  // A value the server refuses.
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  edit_cell(0, "0", std::string(60, 'x').c_str());
  out = save();
  EXPECT_NE(out.find("\n#\t Nothing saved: table test is as it was\n"), std::string::npos) << out;
  EXPECT_EQ(bar_text(),
            "Data too long for column 'products' at row 1\nNothing saved: table test is as it was");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_ERROR);

  // A server that cannot be reached.
  proxy.set_down(true);
  out = save();
  EXPECT_NE(out.find("not ok 1"), std::string::npos) << out;
  EXPECT_EQ(bar_text(), "Connection lost: nothing was done");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_ERROR);
  EXPECT_EQ(table_rows(schema.db(), kAll), kSample);
  proxy.set_down(false);

  // A failed load leaves no grid and says why.
  out = load("SELECT products, no FROM nowhere");
  EXPECT_NE(out.find("not ok 1"), std::string::npos) << out;
  EXPECT_EQ(items_model, nullptr);
  EXPECT_EQ(bar_text(), "Table '" + schema.name() + ".nowhere' doesn't exist");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_ERROR);
  shot("querygrid-outcome-load-failed");

  // A lookup statement that fails: the grid is loaded, with a warning.
  ASSERT_NE(load(EXAMPLE_QUERY_1, "SELECT product FROM nowhere").find("not ok 1"),
            std::string::npos);
  EXPECT_EQ(bar_text(), "4 rows loaded from test; the drop-down list could not be read: Table '" +
                            schema.name() + ".nowhere' doesn't exist");
  EXPECT_EQ(bar_type(), GTK_MESSAGE_WARNING);
}

// Information wraps in the bar as a warning does: a load from a table of a
// long name is told whole at the default width, the grid below it with
// its first rows in view. A text longer than four lines ends in an
// ellipsis on the fourth, whole in the tooltip and the label.
TEST_F(GuiOutcomeBar, ALongInformationWrapsAndAnOverlongTextEndsInAnEllipsis) {
  const std::string table = "products_of_the_corner_shop_in_the_long_street_by_the_old_mill";
  schema.db().exec("CREATE TABLE " + table + " LIKE test");
  schema.db().exec("INSERT INTO " + table + " SELECT * FROM test");
  ASSERT_EQ(load("SELECT products, no, price, flag FROM " + table), "");
  const std::string told = "4 rows loaded from " + table;
  EXPECT_EQ(bar_text(), told);
  EXPECT_EQ(bar_type(), GTK_MESSAGE_INFO);
  EXPECT_EQ(outcome_icon_in(GTK_WIDGET(bar())), GTK_STOCK_DIALOG_INFO);
  shot("querygrid-outcome-long-information");
  GtkAllocation a;
  gtk_widget_get_allocation(window, &a);
  EXPECT_EQ(a.width, 320);
  GtkLabel *label = outcome_label_in(GTK_WIDGET(bar()));
  ShownLines shown = shown_lines(label);
  EXPECT_GE(shown.lines.size(), 2u);
  EXPECT_LE(shown.lines.size(), 4u);
  EXPECT_FALSE(shown.ellipsized);
  EXPECT_TRUE(shown.inside);
  EXPECT_EQ(joined(shown), told);
  EXPECT_TRUE(row_shown_whole(GTK_TREE_VIEW(treeview), 0));
  EXPECT_TRUE(row_shown_whole(GTK_TREE_VIEW(treeview), 1));
  expect_grid_seen_where_allocated(GTK_TREE_VIEW(treeview));

  std::string overlong;
  for (int i = 1; overlong.size() < 600; i++)
    overlong += "reason " + std::to_string(i) + " of a failure told at length; ";
  show_outcome(OUTCOME_FAILED, overlong);
  shot("querygrid-outcome-overlong");
  EXPECT_EQ(bar_text(), overlong);
  EXPECT_EQ(bar_type(), GTK_MESSAGE_ERROR);
  EXPECT_EQ(outcome_icon_in(GTK_WIDGET(bar())), GTK_STOCK_DIALOG_ERROR);
  gchar *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(label));
  EXPECT_EQ(std::string(tip ? tip : ""), overlong);
  g_free(tip);
  shown = shown_lines(label);
  EXPECT_EQ(shown.lines.size(), 4u);
  EXPECT_TRUE(shown.ellipsized);
  EXPECT_TRUE(shown.inside);
  EXPECT_TRUE(row_shown_whole(GTK_TREE_VIEW(treeview), 0));
  expect_grid_seen_where_allocated(GTK_TREE_VIEW(treeview));
}

// A data statement the analysis turns down reaches no server, and the bar
// says so instead of keeping the outcome of the load before.
TEST_F(GuiOutcomeBar, RejectedDataStatement) {
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_EQ(bar_text(), "4 rows loaded from test");
  const char *const rejected[] = {"DELETE FROM test WHERE no=1",
                                  "UPDATE test SET price=0 WHERE no IN (SELECT 1 FROM test)"};
  for (const char *q : rejected) {
    ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
    EXPECT_EQ(load(q), "Please insert a valid SQL statement!\n") << q;
    EXPECT_EQ(bar_text(), "Please insert a valid SQL statement!") << q;
    EXPECT_EQ(bar_type(), GTK_MESSAGE_WARNING) << q;
    EXPECT_EQ(table_rows(schema.db(), kAll), kSample) << q;
  }
  // A save over the grid of the statement before is turned down the same way.
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  gtk_entry_set_text(GTK_ENTRY(entry1), "DELETE FROM test");
  EXPECT_EQ(save(), "Please insert a valid SQL statement!\n");
  EXPECT_EQ(bar_text(), "Please insert a valid SQL statement!");
  EXPECT_EQ(table_rows(schema.db(), kAll), kSample);
  shot("querygrid-outcome-rejected");
}

namespace {

std::string drawn(int n, int row) {
  return drawn_cell(GTK_TREE_VIEW(treeview), items_model, n, row);
}

} // namespace

// A NULL differs at a glance from '', 0 and an unticked box, and an edit
// of it to '' or 0 is stored as typed; Escape and the mark typed again
// leave it.
TEST_F(GuiNullCells, DrawnApartAndEditedAsTyped) {
  schema.db().exec("INSERT INTO test VALUES (NULL, NULL, NULL, NULL), ('', 0, 0, 0)");
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  EXPECT_EQ(drawn_row(GTK_TREE_VIEW(treeview), items_model, 4),
            (std::vector<std::string>{"/NULL", "/NULL", "/NULL", "[?]"}));
  EXPECT_EQ(drawn_row(GTK_TREE_VIEW(treeview), items_model, 5),
            (std::vector<std::string>{"", "0", "0", "[ ]"}));
  EXPECT_EQ(drawn(1, 0), "1");
  GtkTreePath *path = gtk_tree_path_new_from_string("5");
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(treeview), path, NULL, FALSE, 0, 0);
  gtk_tree_path_free(path);
  shot("querygrid-null-cells");

  // Editing starts from the mark; Escape, or Return on the mark, keeps the
  // NULL.
  auto start_editing = [] {
    GtkTreePath *row = gtk_tree_path_new_from_string("4");
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(treeview), row,
                             gtk_tree_view_get_column(GTK_TREE_VIEW(treeview), 2), TRUE);
    gtk_tree_path_free(row);
    GtkWidget *entry = NULL;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(treeview));
    for (GList *l = kids; l; l = l->next)
      if (GTK_IS_ENTRY(l->data))
        entry = GTK_WIDGET(l->data);
    g_list_free(kids);
    return entry;
  };
  GtkWidget *entry = start_editing();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "NULL");
  GdkEvent *escape = gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  escape->key.keyval = GDK_Escape;
  gtk_widget_event(entry, escape);
  gdk_event_free(escape);
  // The edit has ended, with nothing sent.
  GList *kids = gtk_container_get_children(GTK_CONTAINER(treeview));
  EXPECT_EQ(kids, nullptr);
  g_list_free(kids);
  EXPECT_FALSE(has_unsaved_edits());
  entry = start_editing();
  ASSERT_NE(entry, nullptr);
  gtk_widget_activate(entry);
  edit_cell(0, "4", "NULL");
  EXPECT_FALSE(has_unsaved_edits());
  EXPECT_EQ(grid_nulls(items_model)[4], 15u);
  edit_cell(0, "4", "");
  edit_cell(1, "4", "0");
  EXPECT_EQ(drawn(0, 4), "");
  EXPECT_EQ(drawn(1, 4), "0");
  EXPECT_EQ(drawn(2, 4), "/NULL");
  EXPECT_TRUE(matches(save(), "(INSERT[^\n]*\n){6}\n#\t Records saved\n"));
  EXPECT_EQ(table_rows(schema.db(), "SELECT products, no, price, flag FROM test WHERE no = 0 "
                                    "ORDER BY price IS NULL"),
            (std::vector<TextRow>{{"", "0", "0", "0"}, {"", "0", "NULL", "NULL"}}));
}

namespace {

std::vector<std::string> args(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

// The real program with its grid loaded over the sample tables.
struct Running {
  explicit Running(ScratchSchema &s) : p("querygrid", args(s)) {
    win = find_window("Gridora", 30, p.pid());
    if (win.empty())
      return;
    std::string dialog = open_data_source(win, p.pid());
    loaded = !dialog.empty() && answer_data_source(dialog, p.pid(), "alt+y");
  }
  // Toggles Pen's box (flag, view column 3) until the title shows the mark.
  bool toggle() {
    GridPlaces g;
    return grid_places(win, &g) && click_until_title(win, g.column_x(3), g.row_y(0), "*Gridora");
  }
  // Starts the question with `keys` in the main window; false when no
  // question came.
  bool ask(const std::string &keys) {
    if (keys == "close")
      shell_output("wmctrl -i -c " + win);
    else if (keys == "bold") {
      // Preferences, Bold by its mnemonic, once the menu is on the screen.
      const int before = visible_windows(p.pid());
      send_key(win, "alt+p");
      if (!wait_until([&] { return visible_windows(p.pid()) > before; }, 10))
        return false;
      xdo({"key", "b"});
    } else
      send_key(win, keys);
    return !find_window("Unsaved changes", 20, p.pid()).empty();
  }
  bool answer(const std::string &keys) {
    return answer_program_dialog("Unsaved changes", p.pid(), keys);
  }
  Program p;
  std::string win;
  bool loaded = false;
};

const std::vector<TextRow> kPenUnticked = {{"Pen", "1", "5", "0"},
                                           {"Ink", "2", "3", "0"},
                                           {"Pad", "3", "12", "0"},
                                           {"Crème brûlée", "4", "7", "1"}};

} // namespace

TEST(GuiQuerygridUnsaved, WithoutEditsClosingEndsAtOnce) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Running r(s);
  ASSERT_TRUE(r.loaded) << r.p.output();
  EXPECT_EQ(window_title(r.win), "Gridora");
  shell_output("wmctrl -i -c " + r.win);
  EXPECT_EQ(r.p.wait_exit(), 0);
  EXPECT_EQ(r.p.output(), "");
}

// Each way out with an edit: Cancel (or Escape) keeps the program and the
// edit, leaving without saving keeps the table, Save writes and ends.
TEST(GuiQuerygridUnsaved, CloseQuitAndBoldAsk) {
  struct Case {
    const char *how, *stay, *leave;
    bool saves;
  } cases[] = {
      {"close", "alt+c", "alt+w", false},  {"close", "Escape", "Return", true},
      {"ctrl+q", "Escape", "alt+s", true}, {"ctrl+q", "alt+c", "alt+w", false},
      {"bold", "alt+c", "alt+w", false},   {"bold", "Escape", "alt+s", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.stay + " " + c.leave);
    ScratchSchema s;
    create_sample_tables(s.db());
    Running r(s);
    ASSERT_TRUE(r.loaded) << r.p.output();
    ASSERT_TRUE(r.toggle());
    ASSERT_TRUE(r.ask(c.how));
    if (c.saves)
      screenshot(std::string("querygrid-unsaved-") + c.how);
    ASSERT_TRUE(r.answer(c.stay));
    EXPECT_TRUE(r.p.running());
    EXPECT_EQ(window_title(r.win), "*Gridora");
    EXPECT_EQ(table_rows(s.db(), kAll), kSample);
    ASSERT_TRUE(r.ask(c.how));
    ASSERT_TRUE(r.answer(c.leave));
    EXPECT_EQ(r.p.wait_exit(), 0);
    EXPECT_EQ(table_rows(s.db(), kAll), c.saves ? kPenUnticked : kSample);
    if (c.saves)
      EXPECT_TRUE(matches(r.p.output(), "(INSERT[^\n]*\n){4}\n#\t Records saved\n"))
          << r.p.output();
    else
      EXPECT_EQ(r.p.output(), "");
  }
}

TEST(GuiQuerygridUnsaved, AReloadAsksToo) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Running r(s);
  ASSERT_TRUE(r.loaded) << r.p.output();
  auto reload = [&] {
    std::string dialog = open_data_source(r.win, r.p.pid());
    return !dialog.empty() && answer_data_source(dialog, r.p.pid(), "alt+y") &&
           !find_window("Unsaved changes", 20, r.p.pid()).empty();
  };
  // Cancel keeps the grid with its edit.
  ASSERT_TRUE(r.toggle());
  ASSERT_TRUE(reload());
  screenshot("querygrid-unsaved-reload");
  ASSERT_TRUE(r.answer("alt+c"));
  EXPECT_EQ(window_title(r.win), "*Gridora");
  // Discard loads the table again: no edit is left to ask about.
  ASSERT_TRUE(reload());
  ASSERT_TRUE(r.answer("alt+d"));
  EXPECT_TRUE(wait_until([&] { return window_title(r.win) == "Gridora"; }, 5));
  EXPECT_EQ(table_rows(s.db(), kAll), kSample);
  EXPECT_EQ(r.p.output(), "");
  // Save writes the edit, then loads.
  ASSERT_TRUE(r.toggle());
  ASSERT_TRUE(reload());
  ASSERT_TRUE(r.answer("alt+s"));
  ASSERT_TRUE(r.p.wait_output("\n#\t Records saved\n")) << r.p.output();
  EXPECT_TRUE(wait_until([&] { return window_title(r.win) == "Gridora"; }, 5));
  EXPECT_EQ(table_rows(s.db(), kAll), kPenUnticked);
  shell_output("wmctrl -i -c " + r.win);
  EXPECT_EQ(r.p.wait_exit(), 0);
}

// A save of many rows that the test proxy holds between two of its batches:
// meanwhile the outcome line says how many rows are written of how many;
// once the save is through it says what the save did, and the console's
// lines are those of any save.
TEST_F(GuiOutcomeBar, ALongSaveShowsHowFarItIsBetweenBatches) {
  std::string values;
  for (int i = 5; i <= 2500; i++)
    values += (values.empty() ? "" : ", ") + ("('Row', " + std::to_string(i) + ", 1, 0)");
  schema.db().exec("INSERT INTO test VALUES " + values);
  Proxy proxy;
  reopen_through(session, proxy);
  ASSERT_EQ(load(EXAMPLE_QUERY_1), "");
  shot("querygrid-long-save-loaded");
  // Every round trip takes a while, so that the save has run longer than
  // the half second after which it shows its progress; the reply to the
  // second batch of rows is held.
  proxy.set_round_trip_us(300000);
  proxy.hold_reply("INSERT INTO", 2);
  bool held = false;
  std::string during;
  // The window answers while the save waits for the held reply: what the
  // bar says is read there, by a timer of the main loop.
  std::atomic<bool> seen{false};
  struct Look {
    Proxy *proxy;
    std::string *during;
    std::atomic<bool> *seen;
    std::function<std::string()> text;
  } look = {&proxy, &during, &seen, [this] { return bar_text(); }};
  guint timer = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        Look *l = static_cast<Look *>(data);
        if (!l->proxy->wait_held(0))
          return TRUE;
        // The line of the batch held, once the window shows it.
        *l->during = l->text();
        if (l->during->compare(0, 14, "Saving ... 0 o") == 0)
          return TRUE;
        screenshot("querygrid-long-save-progress");
        *l->seen = true;
        return FALSE;
      },
      &look);
  std::thread watcher([&] {
    held = proxy.wait_held(60);
    for (int i = 0; held && !seen && i < 1000; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    proxy.set_round_trip_us(0);
    proxy.release();
  });
  std::string out = save();
  watcher.join();
  if (!seen)
    g_source_remove(timer);
  ASSERT_TRUE(held);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      during, m,
      std::regex("Saving \\.\\.\\. ([0-9]+) of 2500 rows written \\([0-9]+\\.[0-9] s\\)")))
      << during;
  EXPECT_GT(std::stol(m[1]), 0);
  EXPECT_LT(std::stol(m[1]), 2500);
  // One INSERT line per grid row, then the outcome.
  const std::string head = "INSERT INTO test(products, no, price, flag) VALUES ";
  size_t lines = 0, at = 0;
  for (; out.compare(at, head.size(), head) == 0; lines++)
    at = out.find('\n', at) + 1;
  EXPECT_EQ(lines, 2500u) << out.substr(0, 300);
  EXPECT_EQ(out.substr(at), "\n#\t Records saved\n");
  EXPECT_EQ(bar_text(), "2500 rows saved to test");
  shot("querygrid-long-save-done");
  EXPECT_EQ(schema.db().scalar("SELECT COUNT(*) FROM test"), "2500");
}
