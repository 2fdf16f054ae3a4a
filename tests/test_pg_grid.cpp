// The product grid: its columns, its drop-downs and the editing handlers,
// over real stores loaded from the server.
#include "ui/combo.h"
#include "ui/grid_keys.h"
#include "ui/undo.h"
#include "productgrid.h"
#include "test_pg_support.h"

#include "desktop.h"
#include "ui/unsaved.h"
#include "proxy.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <cstdlib>
#include <memory>

using namespace gridora_test;
using namespace pg_test;

namespace {

GtkTreeViewColumn *view_column(GtkWidget *view, int i) {
  return gtk_tree_view_get_column(GTK_TREE_VIEW(view), i);
}

GtkCellRenderer *renderer_of(GtkWidget *view, int i) {
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(view_column(view, i)));
  GtkCellRenderer *cell = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
  g_list_free(cells);
  return cell;
}

void select_row(GtkWidget *view, const char *path_text) {
  GtkTreePath *path = gtk_tree_path_new_from_string(path_text);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
  gtk_tree_path_free(path);
}

// The grid view of one program over the sample tables.
class Grid : public ProgramTest {
protected:
  void build(const ProductProgram &p) {
    open(p);
    CoutCapture quiet;
    view = GTK_WIDGET(g_object_ref_sink(create_grid_view(&items, &list)));
  }
  void TearDown() override {
    if (view) {
      gtk_widget_destroy(view);
      g_object_unref(view);
    }
    ProgramTest::TearDown();
  }
  GtkWidget *view = nullptr;
  GtkTreeModel *items = nullptr;
  GtkTreeModel *list = nullptr;
};

using DbProductGrid = Grid;

const Line kNewRow2 = {0, 2, "Description here", 50};
const Line kNewRow3 = {0, 3, "Description here", 50};

struct AtoiCase {
  const char *text;
  int value;
};

} // namespace

TEST_F(DbProductGrid, LiteColumns) {
  build(productgrid_lite_program);
  const char *titles[] = {"Number", "Product", "Price", "Sold?"};
  ASSERT_EQ(gtk_tree_view_get_columns(GTK_TREE_VIEW(view)) ? 4u : 0u, 4u);
  EXPECT_EQ(view_column(view, 4), nullptr);
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(gtk_tree_view_column_get_title(view_column(view, i)), titles[i]);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer_of(view, i)), "column")), i + 1);
    EXPECT_EQ(gtk_tree_view_column_get_sort_column_id(view_column(view, i)), i + 1);
  }
  EXPECT_TRUE(GTK_IS_CELL_RENDERER_TEXT(renderer_of(view, 0)) &&
              !GTK_IS_CELL_RENDERER_COMBO(renderer_of(view, 0)));
  GtkCellRenderer *combo = renderer_of(view, 1);
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_COMBO(combo));
  GtkTreeModel *model = nullptr;
  gboolean has_entry = TRUE, editable = FALSE;
  gint text_column = -1;
  g_object_get(combo, "model", &model, "has-entry", &has_entry, "editable", &editable,
               "text-column", &text_column, NULL);
  EXPECT_EQ(model, list);
  EXPECT_EQ(list_texts(model), (std::vector<std::string>{"Ink", "Pad", "Pen"}));
  EXPECT_FALSE(has_entry);
  EXPECT_TRUE(editable);
  EXPECT_EQ(text_column, 0);
  g_object_unref(model);
  EXPECT_TRUE(g_signal_has_handler_pending(
      combo, g_signal_lookup("editing-started", GTK_TYPE_CELL_RENDERER), 0, FALSE));
  GtkTreeViewColumn *sold = view_column(view, 3);
  EXPECT_TRUE(GTK_IS_CELL_RENDERER_TOGGLE(renderer_of(view, 3)));
  EXPECT_EQ(gtk_tree_view_column_get_sizing(sold), GTK_TREE_VIEW_COLUMN_FIXED);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(sold), 50);
  EXPECT_EQ(gtk_tree_view_column_get_sort_column_id(sold), -1);
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view))),
            GTK_SELECTION_SINGLE);
  EXPECT_TRUE(gtk_tree_view_get_rules_hint(GTK_TREE_VIEW(view)));
  // The view owns the stores.
  EXPECT_EQ(G_OBJECT(items)->ref_count, 1u);
}

TEST_F(DbProductGrid, PricegridColumnsAndDigits) {
  build(pricegrid_program);
  const char *titles[] = {"Number", "Product", "Price"};
  EXPECT_EQ(view_column(view, 3), nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(gtk_tree_view_column_get_title(view_column(view, i)), titles[i]);
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(renderer_of(view, i)), "column")), i + 1);
  }
  GtkCellRenderer *combo = renderer_of(view, 0);
  ASSERT_TRUE(GTK_IS_CELL_RENDERER_COMBO(combo));
  EXPECT_FALSE(g_signal_has_handler_pending(
      combo, g_signal_lookup("editing-started", GTK_TYPE_CELL_RENDERER), 0, FALSE));
  EXPECT_EQ(list_texts(list),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  // Choosing 7 for the second row.
  g_signal_emit_by_name(combo, "edited", "1", "7");
  EXPECT_EQ(store_rows(items), (std::vector<Line>{{0, 1, "Ink", 3}, {0, 7, "Pen", 5}}));
  EXPECT_EQ(article_rows(), store_rows(items));
}

TEST_F(DbProductGrid, AddAndRemoveFollowTheCounter) {
  build(productgrid_lite_program);
  add_item(NULL, items);
  EXPECT_EQ(store_rows(items).back(), kNewRow2);
  add_item(NULL, items);
  EXPECT_EQ(store_rows(items),
            (std::vector<Line>{{0, 1, "Ink", 3}, {1, 2, "Pen", 5}, kNewRow2, kNewRow3}));
  EXPECT_EQ(article_rows(), store_rows(items));
  EXPECT_EQ(counter, 4);

  // Nothing selected: nothing removed.
  remove_item(NULL, view);
  EXPECT_EQ(store_rows(items).size(), 4u);
  EXPECT_EQ(counter, 4);

  select_row(view, "0"); // Number 1
  remove_item(NULL, view);
  EXPECT_EQ(counter, 3);
  add_item(NULL, items);
  EXPECT_EQ(store_rows(items), (std::vector<Line>{{1, 2, "Pen", 5}, kNewRow2, kNewRow3, kNewRow3}));
  EXPECT_EQ(article_rows(), store_rows(items));

  // Removing every row leaves an empty grid.
  for (int i = 0; i < 4; i++) {
    select_row(view, "0");
    remove_item(NULL, view);
  }
  EXPECT_TRUE(store_rows(items).empty());
  EXPECT_TRUE(article_rows().empty());
}

TEST_F(DbProductGrid, NumberAndPriceCellsReadLikeAtoi) {
  build(productgrid_lite_program);
  const AtoiCase cases[] = {{"12abc", 12}, {"abc", 0}, {" -5", -5},    {"+7", 7},
                            {"", 0},       {"3.9", 3}, {"\t 42x", 42}, {"-", 0}};
  for (int column : {0, 2}) {
    for (const auto &c : cases) {
      g_signal_emit_by_name(renderer_of(view, column), "edited", "0", c.text);
      Line row = store_rows(items)[0];
      int value = column == 0 ? std::get<1>(row) : std::get<3>(row);
      EXPECT_EQ(value, c.value) << "column " << column << " text '" << c.text << "'";
      EXPECT_EQ(article_rows()[0], row);
    }
  }
}

TEST_F(DbProductGrid, ProductTextAndSoldBox) {
  build(productgrid_lite_program);
  for (const char *text : {"O'Neil", "a\\b", "Crème brûlée", ""}) {
    g_signal_emit_by_name(renderer_of(view, 1), "edited", "1", text);
    EXPECT_EQ(std::get<2>(store_rows(items)[1]), text);
    EXPECT_EQ(article_rows()[1], store_rows(items)[1]);
  }
  // An unknown tag changes nothing.
  GtkCellRenderer *untagged = gtk_cell_renderer_text_new();
  g_object_ref_sink(untagged);
  auto before = store_rows(items);
  cell_edited(GTK_CELL_RENDERER_TEXT(untagged), "0", "99", items);
  EXPECT_EQ(store_rows(items), before);
  g_object_unref(untagged);

  GtkCellRenderer *toggle = renderer_of(view, 3);
  g_signal_emit_by_name(toggle, "toggled", "0");
  EXPECT_EQ(std::get<0>(store_rows(items)[0]), 1);
  EXPECT_EQ(std::get<0>(article_rows()[0]), 0); // the box changes the store only
  fixed_toggled(GTK_CELL_RENDERER_TOGGLE(toggle), "0", items);
  EXPECT_EQ(store_rows(items), before);
}

TEST_F(DbProductGrid, SortedGridEditsTheShownRow) {
  build(productgrid_lite_program);
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(items), COLUMN_ITEM_PRICE,
                                       GTK_SORT_DESCENDING);
  g_signal_emit_by_name(renderer_of(view, 1), "edited", "0", "Pad");
  EXPECT_EQ(store_rows(items), (std::vector<Line>{{1, 2, "Pad", 5}, {0, 1, "Ink", 3}}));
}

TEST_F(DbProductGrid, ProductgridBeforeTheFirstLoad) {
  open(productgrid_program);
  CriticalLog log;
  CoutCapture out;
  auto questions = [] {
    std::unique_ptr<sql::ResultSet> r(stmt->executeQuery("SHOW SESSION STATUS LIKE 'Questions'"));
    return r->next() ? std::stoi(r->getString(2)) : -1;
  };
  int before = questions();
  add_item(NULL, NULL);
  remove_item(NULL, NULL);
  save_items(NULL, NULL);
  // Only the second status query reached the server; the save says why it
  // wrote nothing.
  EXPECT_EQ(questions(), before + 1);
  EXPECT_EQ(out.take(), "\n#\t Not saved: no rows of table test are loaded yet; load them first\n");
  EXPECT_EQ(log.messages, (std::vector<std::string>{
                              "void add_item(GtkWidget*, gpointer): assertion 'articles != NULL' "
                              "failed"}));
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));
}

// The button programs' window in this process, and the drop-down editors.
class GuiButtonWindow : public ProgramTest, protected InProcessWindow {
protected:
  GuiButtonWindow() : InProcessWindow(&window) {}
  void build(const ProductProgram &p) {
    schema.db().exec("INSERT INTO products VALUES ('Pencil'), ('Ruler'), ('Eraser'), ('Crème')");
    open(p);
    CoutCapture quiet;
    build_button_window();
    ASSERT_TRUE(wait_shown());
  }
  void TearDown() override {
    close();
    ProgramTest::TearDown();
  }
  // Starts editing the cell of row 0 in view column `column`; returns the
  // combo box the renderer made.
  GtkComboBox *edit_combo(int column) {
    GtkTreePath *path = gtk_tree_path_new_from_string("0");
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(grid()), path, view_column(grid(), column), TRUE);
    gtk_tree_path_free(path);
    GtkComboBox *combo = nullptr;
    wait_until(
        [&] {
          GList *kids = gtk_container_get_children(GTK_CONTAINER(grid()));
          for (GList *l = kids; l; l = l->next)
            if (GTK_IS_COMBO_BOX(l->data))
              combo = GTK_COMBO_BOX(l->data);
          g_list_free(kids);
          return combo != nullptr;
        },
        5);
    return combo;
  }
};

TEST_F(GuiButtonWindow, LiteLayoutAndProductDropDown) {
  build(productgrid_lite_program);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Gridora");
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 5u);
  gint w, h;
  gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  auto p = parts();
  ASSERT_EQ(p.size(), 3u);
  // The caption, with the row count beside it.
  GtkWidget *caption = outcome_widget_in(p[0]);
  ASSERT_TRUE(GTK_IS_LABEL(caption));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(caption)), "Gridora (you can edit the cells!)");
  EXPECT_EQ(row_count_beside(p[0]), "2 rows");
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(p[1]));
  EXPECT_EQ(gtk_scrolled_window_get_shadow_type(GTK_SCROLLED_WINDOW(p[1])), GTK_SHADOW_ETCHED_IN);
  ASSERT_TRUE(GTK_IS_TREE_VIEW(grid()));
  ASSERT_TRUE(GTK_IS_HBOX(p[2]));
  EXPECT_TRUE(gtk_box_get_homogeneous(GTK_BOX(p[2])));
  GList *kids = gtk_container_get_children(GTK_CONTAINER(p[2]));
  std::vector<GtkWidget *> buttons;
  for (GList *l = kids; l; l = l->next)
    buttons.push_back(GTK_WIDGET(l->data));
  g_list_free(kids);
  ASSERT_EQ(buttons.size(), 3u);
  const char *labels[] = {"Add item", "Remove item", "Save"};
  GtkAllocation first;
  gtk_widget_get_allocation(buttons[0], &first);
  EXPECT_GT(first.width, 50);
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[i])), labels[i]);
    GtkAllocation a;
    gtk_widget_get_allocation(buttons[i], &a);
    // Equal shares; the last button takes the pixels the division leaves.
    EXPECT_LE(std::abs(a.width - first.width), 2) << labels[i];
    EXPECT_EQ(a.y, first.y) << labels[i];
  }

  // The buttons work on this grid.
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(grid()));
  press_button(window, "Add item");
  EXPECT_EQ(store_rows(model).back(), kNewRow2);
  select_row(grid(), "0");
  press_button(window, "Remove item");
  EXPECT_EQ(store_rows(model).size(), 2u);
  EXPECT_EQ(counter, 2);

  // The Product drop-down draws its sixth row as a separator, a row of its
  // own: all seven names stay choosable.
  GtkComboBox *combo = edit_combo(1);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(gtk_combo_box_get_row_separator_func(combo), separator_row);
  GtkTreeModel *names = gtk_combo_box_get_model(combo);
  std::vector<std::string> all = product_names();
  ASSERT_EQ(all.size(), 7u);
  std::vector<std::string> shown(all.begin(), all.begin() + 5);
  shown.push_back("<NULL>");
  shown.insert(shown.end(), all.begin() + 5, all.end());
  EXPECT_EQ(list_texts(names), shown);
  std::vector<bool> separators;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(names, &iter); ok;
       ok = gtk_tree_model_iter_next(names, &iter))
    separators.push_back(separator_row(names, &iter, NULL));
  EXPECT_EQ(separators, (std::vector<bool>{false, false, false, false, false, true, false, false}));
  // The open list, as the user sees it.
  g_object_ref(combo);
  gtk_combo_box_popup(combo);
  draw_now();
  screenshot("productgrid-lite-dropdown");
  // The list takes the keyboard from the window; the edit goes on, so a
  // name can be chosen in it.
  gboolean open = FALSE;
  g_object_get(combo, "popup-shown", &open, NULL);
  EXPECT_TRUE(open);
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(combo)), grid());
  gtk_combo_box_popdown(combo);
  gdk_flush(); // releases the list's grab now
  g_object_unref(combo);
}

// The menu of a cell's entry (right button, or the Menu key) takes the
// keyboard from the window too: the edit goes on under it.
TEST_F(GuiButtonWindow, TheMenuOfACellsEntryKeepsTheEdit) {
  build(productgrid_lite_program);
  GtkTreePath *path = gtk_tree_path_new_from_string("0");
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(grid()), path, view_column(grid(), 2), TRUE);
  gtk_tree_path_free(path);
  GtkWidget *entry = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        entry = gtk_container_get_focus_child(GTK_CONTAINER(grid()));
        return entry && GTK_IS_ENTRY(entry);
      },
      5));
  gboolean handled = FALSE;
  g_signal_emit_by_name(entry, "popup-menu", &handled);
  GtkWidget *menu = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        menu = gtk_grab_get_current();
        return menu && GTK_IS_MENU(menu) && gtk_widget_get_visible(menu);
      },
      5));
  EXPECT_EQ(gtk_menu_get_attach_widget(GTK_MENU(menu)), entry);
  draw_now();
  EXPECT_TRUE(cell_being_edited(GTK_TREE_VIEW(grid())));
  gtk_menu_popdown(GTK_MENU(menu));
  gdk_flush();
  draw_now();
  EXPECT_TRUE(cell_being_edited(GTK_TREE_VIEW(grid())));
}

// Each of the seven names, chosen in the open drop-down, reaches the cell.
TEST_F(GuiButtonWindow, EveryProductCanBeChosen) {
  build(productgrid_lite_program);
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(grid()));
  std::vector<std::string> chosen;
  for (int row = 0; row < 8; row++) {
    if (row == 5)
      continue; // the separator
    GtkComboBox *combo = edit_combo(1);
    ASSERT_NE(combo, nullptr);
    gtk_combo_box_set_active(combo, row);
    gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(combo));
    chosen.push_back(std::get<2>(store_rows(model)[0]));
  }
  EXPECT_EQ(chosen, product_names());
}

TEST_F(GuiButtonWindow, PricegridNumberDropDownHasNoSeparator) {
  build(pricegrid_program);
  EXPECT_EQ(gtk_tree_view_get_column(GTK_TREE_VIEW(grid()), 3), nullptr);
  GtkComboBox *combo = edit_combo(0);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(gtk_combo_box_get_row_separator_func(combo), nullptr);
  EXPECT_EQ(list_texts(gtk_combo_box_get_model(combo)).size(), 10u);
}

namespace {

GtkAction *shell_action(const char *name) {
  GList *groups = gtk_ui_manager_get_action_groups(menu_ui_manager());
  return gtk_action_group_get_action(GTK_ACTION_GROUP(groups->data), name);
}

// productgrid's window in this process, loaded as an accepted "Data
// source" dialog loads it.
class GuiProductgridShell : public ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    open(productgrid_program);
    build_shell_window(productgrid_shell, EXAMPLE_QUERY_1, EXAMPLE_QUERY_2);
  }
  void TearDown() override {
    if (window)
      gtk_widget_destroy(window);
    g_object_unref(entry1);
    g_object_unref(entry2);
    entry1 = entry2 = NULL;
    gdk_flush();
    ProgramTest::TearDown();
  }
  void accept() {
    CoutCapture quiet;
    add_treeview();
  }
};

} // namespace

TEST_F(GuiProductgridShell, EachAcceptanceRebuildsTheGridAndSaveWritesTest) {
  accept();
  ASSERT_NE(treeview, nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(sw)), treeview);
  EXPECT_EQ(gtk_tree_view_get_model(GTK_TREE_VIEW(treeview)), items_model);
  EXPECT_EQ(list_texts(products_model), (std::vector<std::string>{"Ink", "Pad", "Pen"}));
  gtk_action_activate(shell_action("New"));
  EXPECT_EQ(store_rows(items_model).size(), 3u);

  // Another table with the same columns: its rows replace the grid and the
  // unsaved row is gone.
  schema.db().exec("CREATE TABLE other(id INT, product CHAR(50), price INT, flag BOOL)");
  schema.db().exec("INSERT INTO other VALUES (7, 'Ruler', 4, 1)");
  gtk_entry_set_text(GTK_ENTRY(entry1), "SELECT id, product, price, flag FROM other");
  accept();
  EXPECT_EQ(store_rows(items_model), (std::vector<Line>{{1, 7, "Ruler", 4}}));
  EXPECT_EQ(article_rows(), store_rows(items_model));
  EXPECT_EQ(counter, 1);
  GList *kids = gtk_container_get_children(GTK_CONTAINER(sw));
  EXPECT_EQ(g_list_length(kids), 1u);
  g_list_free(kids);

  gtk_action_activate(shell_action("New"));
  select_row(treeview, "0");
  gtk_action_activate(shell_action("Delete"));
  EXPECT_EQ(store_rows(items_model), (std::vector<Line>{{0, 1, "Description here", 50}}));

  // Save still rebuilds table test, with the flag, once the user agrees
  // that the grid's rows replace all of it.
  CoutCapture out;
  {
    DialogAnswer cancel("Replace table", GTK_RESPONSE_CANCEL);
    gtk_action_activate(shell_action("Save"));
    EXPECT_TRUE(cancel.seen);
    EXPECT_EQ(cancel.text, "Saving replaces all of table test by the grid's rows");
    EXPECT_EQ(cancel.secondary,
              "The data statement reads another table (other), so the grid need not hold the "
              "rows of table test: the rows it does not hold are lost, and what other clients "
              "changed since the load is not checked.");
    EXPECT_EQ(cancel.buttons, (std::vector<std::string>{"_Cancel", "_Replace table"}));
    EXPECT_EQ(cancel.default_response, GTK_RESPONSE_CANCEL);
    EXPECT_EQ(cancel.parent, GTK_WINDOW(window));
  }
  EXPECT_EQ(out.take(), "\n#\t Not saved: the save was cancelled; table test is as it was\n");
  EXPECT_EQ(table_rows(schema.db()).size(), 2u);
  {
    DialogAnswer yes("Replace table", GTK_RESPONSE_YES);
    gtk_action_activate(shell_action("Save"));
    EXPECT_TRUE(yes.seen);
  }
  EXPECT_EQ(out.take(), "\n#\t Records saved\n");
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{0, 1, "Description here", 50}}));
  EXPECT_EQ(table_columns(schema.db()),
            (std::vector<std::string>{"id int(11)", "product char(50)", "price int(11)",
                                      "flag tinyint(1)"}));
  EXPECT_EQ(schema.db().rows("SELECT * FROM other").size(), 1u);

  // Closing the window takes the grid with it.
  gtk_widget_destroy(window);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(treeview, nullptr);
  EXPECT_EQ(items_model, nullptr);
  EXPECT_EQ(products_model, nullptr);
}

// The dialog's load after the connection was killed opens it again and
// loads; while the server cannot be reached it says so and leaves the
// grid as it was; the first load after the server is back works.
TEST_F(GuiProductgridShell, ALoadOpensTheLostConnectionAgain) {
  accept();
  ASSERT_NE(treeview, nullptr);
  ASSERT_EQ(kill_connections_on(schema.name(), schema.db().connection_id()), 1);
  schema.db().exec("INSERT INTO test VALUES (3, 'Pad', 12, 0)");
  accept();
  EXPECT_EQ(store_rows(items_model).size(), 3u);

  Proxy proxy;
  reopen_through(session, proxy);
  accept();
  GtkWidget *loaded = treeview;
  proxy.set_down(true);
  CoutCapture out;
  add_treeview();
  std::string text = out.take();
  EXPECT_TRUE(matches(text, R"(\n# ERR: SQLException in \.\./session\.cpp.*\n\n# ERR: .*\n)"
                            R"(not ok 1 - examples/connect\.php\n)"
                            "\n" SESSION_NOTHING_DONE "\n"))
      << text;
  EXPECT_EQ(treeview, loaded);
  EXPECT_EQ(store_rows(items_model).size(), 3u);
  proxy.set_down(false);
  schema.db().exec("DELETE FROM test WHERE id = 3");
  accept();
  EXPECT_EQ(store_rows(items_model).size(), 2u);
}

// productgrid refuses a data statement that is not a SELECT with a FROM as
// querygrid does, before anything is sent: DELETE, UPDATE and DROP typed
// in the dialog never run. The grid, its edits and the table stay, and the
// information bar says why. A SELECT followed by another statement is sent
// and refused by the server, which runs nothing of it.
TEST_F(GuiProductgridShell, AStatementThatIsNoSelectIsRefusedBeforeItIsSent) {
  accept();
  GtkWidget *loaded = treeview;
  gtk_action_activate(shell_action("New"));
  auto bar_text = [] {
    GList *children = gtk_container_get_children(GTK_CONTAINER(vbox));
    GtkWidget *bar = GTK_WIDGET(g_list_nth_data(children, 1));
    g_list_free(children);
    return outcome_text_in(bar);
  };
  const std::string line = "Please insert a valid SQL statement!\n";
  struct Case {
    const char *statement;
    int lines; // how often the analysis prints its line
  } cases[] = {
      {"DELETE FROM test", 1},
      {"UPDATE test SET price = 0", 2},
      {"DROP TABLE test", 2},
      {"SELECT 1", 1},
      {"DELETE FROM test WHERE id IN (SELECT id FROM test)", 1},
      {"", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    gtk_entry_set_text(GTK_ENTRY(entry1), c.statement);
    CoutCapture out;
    add_treeview();
    std::string expected;
    for (int i = 0; i < c.lines; i++)
      expected += line;
    EXPECT_EQ(out.take(), expected);
    EXPECT_EQ(treeview, loaded);
    EXPECT_EQ(store_rows(items_model).size(), 3u);
    EXPECT_EQ(bar_text(), "Please insert a valid SQL statement!");
    EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));
  }
  gtk_entry_set_text(GTK_ENTRY(entry1),
                     "SELECT id, product, price, flag FROM test; DROP TABLE test");
  {
    CoutCapture out;
    add_treeview();
    EXPECT_NE(out.take().find("You have an error in your SQL syntax"), std::string::npos);
  }
  EXPECT_NE(bar_text().find("You have an error in your SQL syntax"), std::string::npos);
  EXPECT_EQ(table_rows(schema.db()), (std::vector<Line>{{1, 2, "Pen", 5}, {0, 1, "Ink", 3}}));
}

// productgrid's answer Reload to a table another client changed: the
// unsaved edits are asked about first, then the grid shows the table as
// the other client left it; nothing is written. The same on a MyISAM
// table, which the save rebuilds (after its own question).
TEST_F(GuiProductgridShell, ReloadAfterAnotherClientsChange) {
  for (bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt" : "in place");
    Db &db = schema.db();
    db.exec("DROP TABLE test");
    db.exec(std::string("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)") +
            (rebuilt ? " ENGINE=MyISAM" : ""));
    db.exec("INSERT INTO test VALUES (2, 'Pen', 5, 1), (1, 'Ink', 3, 0)");
    accept();
    gtk_action_activate(shell_action("New"));
    // Another client changes a row and adds the row the user added.
    schema.db().exec("UPDATE test SET price = 222 WHERE id = 1");
    schema.db().exec("INSERT INTO test VALUES (2, 'Description here', 50, 0)");
    const std::vector<Line> theirs = table_rows(schema.db());
    CoutCapture out;
    {
      std::optional<DialogAnswer> rebuild;
      if (rebuilt)
        rebuild.emplace("Rebuild table", GTK_RESPONSE_YES);
      DialogAnswer reload("Rows changed by both", 1);
      DialogAnswer discard("Unsaved changes", UNSAVED_RESPONSE_DISCARD);
      gtk_action_activate(shell_action("Save"));
      EXPECT_TRUE(!rebuilt || rebuild->seen);
      EXPECT_TRUE(reload.seen);
      EXPECT_EQ(reload.buttons, (std::vector<std::string>{"_Reload", "_Cancel", "Save _Mine"}));
      EXPECT_EQ(reload.default_response, GTK_RESPONSE_CANCEL);
      EXPECT_TRUE(discard.seen);
    }
    std::string text = out.take();
    const std::string told = "\n#\t Not saved: 1 row you changed was changed by another client "
                             "too; table test is as the other left it\n1..1\n";
    EXPECT_EQ(text.compare(0, told.size(), told), 0) << text;
    auto in_order = [](std::vector<Line> rows) {
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_EQ(in_order(store_rows(items_model)), in_order(theirs));
    EXPECT_EQ(table_rows(schema.db()), theirs);
    EXPECT_EQ(table_names(schema.db()), (std::vector<std::string>{"products", "test"}));
    EXPECT_EQ(table_definition(schema.db(), "test").find("ENGINE=MyISAM") != std::string::npos,
              rebuilt);
  }
}

// A paste at the cursor of productgrid-lite's grid keeps every limit of
// editing; one that does not fit changes nothing and the caption says why.
TEST_F(GuiButtonWindow, PastesKeepTheLimitsOfEditing) {
  build(productgrid_lite_program);
  GtkTreeView *view = GTK_TREE_VIEW(grid());
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  struct Case {
    int column; // view column of the cursor: Number, Product, Price, Sold?
    const char *text;
    bool pasted;
    const char *row; // row 0 afterwards (Ink, id 1), as drawn
    const char *why; // the caption after a refusal
  } cases[] = {
      {0, "7", true, "7|Ink|3|[ ]", ""},
      {0, "7.5", false, "7|Ink|3|[ ]",
       "Not pasted: column Number takes whole numbers only, not \"7.5\""},
      {1, "Pad", true, "7|Pad|3|[ ]", ""},
      {1, "Cup", false, "7|Pad|3|[ ]",
       "Not pasted: column Product takes only a value of its list, not \"Cup\""},
      {1, "", false, "7|Pad|3|[ ]",
       "Not pasted: column Product takes only a value of its list, not \"\""},
      {3, "true", true, "7|Pad|3|[x]", ""},
      {3, "0", true, "7|Pad|3|[ ]", ""},
      {3, "yes", false, "7|Pad|3|[ ]",
       "Not pasted: column Sold? takes 0, 1, true or false, not \"yes\""},
      {1, "Ink\t12\t1\tleft out", true, "7|Ink|12|[x]", ""},
      {0, "8\tPen\tabc", false, "7|Ink|12|[x]",
       "Not pasted: column Price takes whole numbers only, not \"abc\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at column " + std::to_string(c.column));
    GtkTreePath *path = gtk_tree_path_new_from_string("0");
    gtk_tree_view_set_cursor(view, path, view_column(grid(), c.column), FALSE);
    gtk_tree_path_free(path);
    EXPECT_EQ(paste_at_cursor(view, c.text), c.pasted);
    std::vector<std::string> drawn = drawn_row(view, model, 0);
    std::string row;
    for (const std::string &d : drawn)
      row += (row.empty() ? "" : "|") + d;
    EXPECT_EQ(row, c.row);
    if (!c.pasted) {
      EXPECT_EQ(outcome_text_in(parts()[0]), c.why);
    }
  }
  // Each paste is one step of undo: the last pasted row goes back at once.
  ASSERT_TRUE(undo_last());
  EXPECT_EQ(drawn_row(view, model, 0), (std::vector<std::string>{"7", "Pad", "3", "[ ]"}));
}

// The Product column is made wider by dragging the border of its title,
// found from the column's allocation; the check-box column stays 50 wide.
TEST_F(GuiButtonWindow, TextColumnsResizeByTheirBorder) {
  build(productgrid_lite_program);
  GtkTreeViewColumn *product = view_column(grid(), 1);
  GtkTreeViewColumn *sold = view_column(grid(), 3);
  EXPECT_TRUE(gtk_tree_view_column_get_resizable(product));
  EXPECT_TRUE(gtk_tree_view_column_get_resizable(view_column(grid(), 0)));
  EXPECT_FALSE(gtk_tree_view_column_get_resizable(sold));
  EXPECT_EQ(gtk_tree_view_column_get_sizing(sold), GTK_TREE_VIEW_COLUMN_FIXED);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(sold), 50);
  // Numbers are right-aligned.
  gfloat xalign = 0;
  g_object_get(renderer_of(grid(), 2), "xalign", &xalign, NULL);
  EXPECT_EQ(xalign, 1.0f);
  draw_now(window);
  // The border: the right edge of the title button, in the window's
  // coordinates.
  GtkWidget *button = product->button;
  ASSERT_TRUE(GTK_IS_BUTTON(button));
  GtkAllocation a;
  gtk_widget_get_allocation(button, &a);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(button, window, a.width - 1, a.height / 2, &x, &y);
  const int before = gtk_tree_view_column_get_width(product);
  std::string win = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window)));
  // Each step is taken before the next comes: the pointer on the border,
  // the press that starts the drag (the view grabs the pointer), the move.
  xdo({"mousemove", "--sync", "--window", win, std::to_string(x), std::to_string(y)});
  EXPECT_TRUE(wait_for("the pointer on the border", [&] {
    int px = -1, py = -1;
    gtk_widget_get_pointer(window, &px, &py);
    return px == x && py == y;
  }));
  xdo({"mousedown", "1"});
  EXPECT_TRUE(wait_for("the drag", [] { return gdk_pointer_is_grabbed(); }));
  // The view follows the pointer move by move (the first starts the drag).
  for (int dx = 10; dx <= 50 && gtk_tree_view_column_get_width(product) < before + 30; dx += 10) {
    const int now = gtk_tree_view_column_get_width(product);
    xdo({"mousemove", "--window", win, std::to_string(x + dx), std::to_string(y)});
    wait_until([&] { return gtk_tree_view_column_get_width(product) > now; }, 2);
  }
  EXPECT_GE(gtk_tree_view_column_get_width(product), before + 30);
  xdo({"mouseup", "1"});
  EXPECT_TRUE(wait_for("the end of the drag", [] { return !gdk_pointer_is_grabbed(); }));
  screenshot_of(window, "productgrid-lite-resized");
}
