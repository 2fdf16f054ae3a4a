// No text of any length and no byte sequence floods a grid's window: in
// this process, a grid of each kind of cell with the grid's keys and an
// outcome line, given very long texts, a refused paste of a megabyte, a
// clipboard that is not UTF-8 or holds no text; and the outcome line's
// colours under a dark theme.
#include "ui/grid_keys.h"
#include "ui/kept_values.h"
#include "ui/null_cells.h"
#include "ui/outcome.h"
#include "ui/question.h"

#include "clipboard.h"
#include "desktop.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>

// Last: the X headers define names (None, Status) the others use.
#include <gdk/gdkx.h>

using namespace gridora_test;

bool press(const std::string &keys);

namespace {

enum { TEXT, NUMBER, LIST, FLAG, N_COLUMNS };

// A window of the shape every program's window has: an outcome line above
// a grid of a text, a number, a drop-down without an entry (over `list`)
// and a check box, with the grid's keys.
struct Grid {
  GtkWidget *window = NULL, *bar = NULL, *label = NULL, *view = NULL;
  GtkListStore *store = NULL, *list = NULL;
  std::vector<GtkCellRenderer *> renderers;

  Grid() {
    const GType types[N_COLUMNS] = {G_TYPE_STRING, G_TYPE_INT, G_TYPE_STRING, G_TYPE_BOOLEAN};
    store = new_store_keeping_values(N_COLUMNS, types);
    list = gtk_list_store_new(1, G_TYPE_STRING);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Long texts");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 240);
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_container_add(GTK_CONTAINER(window), box);
    bar = gtk_info_bar_new();
    label = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label, FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    set_outcome_label(label, bar);
    GtkWidget *sw = gtk_scrolled_window_new(NULL, NULL);
    gtk_box_pack_start(GTK_BOX(box), sw, TRUE, TRUE, 0);
    view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    const char *titles[N_COLUMNS] = {"text", "number", "list", "flag"};
    for (int i = 0; i < N_COLUMNS; i++) {
      GtkCellRenderer *r;
      if (i == FLAG) {
        r = gtk_cell_renderer_toggle_new();
        g_signal_connect(r, "toggled", G_CALLBACK(toggled), store);
      } else {
        r = i == LIST ? gtk_cell_renderer_combo_new() : gtk_cell_renderer_text_new();
        if (i == LIST)
          g_object_set(r, "model", list, "text-column", 0, "has-entry", FALSE, NULL);
        g_object_set(r, "editable", TRUE, NULL);
        g_signal_connect(r, "edited", G_CALLBACK(edited), store);
      }
      set_grid_column(r, i);
      GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(
          titles[i], r, i == FLAG ? "active" : "text", i, NULL);
      show_null_cells(c, r, i);
      gtk_tree_view_append_column(GTK_TREE_VIEW(view), c);
      renderers.push_back(r);
    }
    g_object_unref(list);
    GridKeys keys = {NULL, NULL, NULL, NULL, NULL, NULL, false, cell_is_null, NULL};
    attach_grid_keys(view, keys);
    gtk_container_add(GTK_CONTAINER(sw), view);
    gtk_widget_show_all(window);
    wait_until([&] { return gtk_widget_get_mapped(view); });
  }
  ~Grid() {
    if (window)
      gtk_widget_destroy(window);
    while (gtk_events_pending())
      gtk_main_iteration();
    reset_outcome_state();
  }
  void add(const std::string &text, int number, const std::string &choice, bool flag) {
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store, &iter, -1, TEXT, text.c_str(), NUMBER, number, LIST,
                                      choice.c_str(), FLAG, flag, -1);
  }
  void list_add(const std::string &value) {
    gtk_list_store_insert_with_values(list, NULL, -1, 0, value.c_str(), -1);
  }
  std::string text(int row, int column) {
    GtkTreeIter iter;
    gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, NULL, row);
    return shown_text(GTK_TREE_MODEL(store), &iter, column);
  }
  void cursor(int row, int column) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path,
                             gtk_tree_view_get_column(GTK_TREE_VIEW(view), column), FALSE);
    gtk_tree_path_free(path);
  }
  // The widest window of this process now.
  static int widest_window() {
    int widest = 0;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
      GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(l->data));
      if (w && gdk_window_is_visible(w))
        widest = std::max(widest, gdk_window_get_width(w));
    }
    g_list_free(all);
    return widest;
  }

  static void edited(GtkCellRendererText *r, gchar *path, gchar *text, gpointer data) {
    GtkTreeModel *model = GTK_TREE_MODEL(data);
    GtkTreeIter iter;
    gint column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r), GRID_COLUMN_KEY)) - 1;
    if (!text || !gtk_tree_model_get_iter_from_string(model, &iter, path))
      return;
    if (column == NUMBER)
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, column, atoi(text), -1);
    else
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, column, text, -1);
  }
  static void toggled(GtkCellRendererToggle *, gchar *path, gpointer data) {
    GtkTreeModel *model = GTK_TREE_MODEL(data);
    GtkTreeIter iter;
    gboolean b = FALSE;
    if (!gtk_tree_model_get_iter_from_string(model, &iter, path))
      return;
    gtk_tree_model_get(model, &iter, FLAG, &b, -1);
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, FLAG, !b, -1);
  }
};

std::string long_text(size_t chars) {
  // Wide letters, two bytes each, and a space now and then.
  std::string s;
  for (size_t i = 0; s.size() < 2 * chars; i++)
    s += i % 40 == 39 ? "  " : "\xc3\x9f";
  return s;
}

using GuiLongTexts = testing::Test;
using PureCutText = testing::Test;

} // namespace

TEST(PureCutText, AtMostTheCharactersThenAnEllipsis) {
  const std::string ellipsis = "\xe2\x80\xa6";
  struct Case {
    std::string text;
    long chars;
    std::string cut;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + ellipsis},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9" + ellipsis},
      // Not UTF-8: cut at the first byte that is not.
      {"ab\xff"
       "cd",
       10, "ab" + ellipsis},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cut_text(c.text.c_str(), c.chars), c.cut) << c.text;
}

// A text of 6,000 characters in a cell, and in the list of a drop-down: the
// cell shows 1,000 and "…", the list 200 and "…", no window is wider than
// the window system allows, and the store keeps the text whole, also after
// its cell's edit started and ended without a change.
TEST(GuiLongTexts, ACellAndAListRowShowAPartAndTheStoreKeepsTheWhole) {
  Grid g;
  const std::string huge = long_text(6000);
  gtk_list_store_insert_with_values(g.list, NULL, -1, 0, huge.c_str(), -1);
  gtk_list_store_insert_with_values(g.list, NULL, -1, 0, "Pen", -1);
  g.add(huge, 1, "Pen", false);
  g.add("Ink", 2, huge, true);
  draw_now(g.window);
  EXPECT_EQ(drawn_cell(GTK_TREE_VIEW(g.view), GTK_TREE_MODEL(g.store), TEXT, 0),
            cut_text(huge.c_str(), CELL_SHOWN_CHARS));
  EXPECT_EQ(drawn_cell(GTK_TREE_VIEW(g.view), GTK_TREE_MODEL(g.store), LIST, 1),
            cut_text(huge.c_str(), CELL_SHOWN_CHARS));
  EXPECT_LE(g.widest_window(), 32767);
  // The long cell's edit holds the whole text; Return changes nothing.
  g.cursor(0, TEXT);
  edit_cursor_cell(GTK_TREE_VIEW(g.view));
  ASSERT_TRUE(cell_being_edited(GTK_TREE_VIEW(g.view)));
  GtkWidget *entry = gtk_window_get_focus(GTK_WINDOW(g.window));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry)), huge);
  end_cell_edit(GTK_TREE_VIEW(g.view));
  EXPECT_EQ(g.text(0, TEXT), huge);
  // The drop-down of the other row opens: its rows are cut.
  g.cursor(1, LIST);
  edit_cursor_cell(GTK_TREE_VIEW(g.view));
  GtkWidget *combo = NULL;
  ASSERT_TRUE(wait_until([&] {
    combo = gtk_window_get_focus(GTK_WINDOW(g.window));
    while (combo && !GTK_IS_COMBO_BOX(combo))
      combo = gtk_widget_get_parent(combo);
    return combo != NULL;
  }));
  // The drop-down opens its list as its edit starts.
  ASSERT_TRUE(wait_until([&] {
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, NULL);
    return shown;
  }));
  draw_now(g.window);
  screenshot("long-texts-drop-down");
  EXPECT_LE(g.widest_window(), 32767);
  gtk_combo_box_popdown(GTK_COMBO_BOX(combo));
  end_cell_edit(GTK_TREE_VIEW(g.view));
  ASSERT_TRUE(wait_until([&] { return !cell_being_edited(GTK_TREE_VIEW(g.view)); }));
  draw_now(g.window);
  EXPECT_EQ(g.text(1, LIST), huge);
  // Copied whole.
  g.cursor(0, TEXT);
  copy_cursor_cell(GTK_TREE_VIEW(g.view));
  EXPECT_TRUE(clipboard_shows(huge));
}

// A paste of a megabyte that a number cell refuses names at most 80
// characters of it, in the line and its tooltip, and the window has drawn
// it at once; one that a text cell takes is shown cut and kept whole.
TEST(GuiLongTexts, AMegabytePasteIsQuotedShortAndKeptWhole) {
  Grid g;
  g.add("Pen", 1, "Pen", false);
  draw_now(g.window);
  std::string megabyte(1 << 20, '7');
  megabyte[10] = 'x';
  g.cursor(0, NUMBER);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(paste_at_cursor(GTK_TREE_VIEW(g.view), megabyte));
  draw_now(g.window);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string shown = outcome_text_in(g.bar);
  EXPECT_EQ(shown, "Not pasted: column number takes whole numbers only, not \"" +
                       megabyte.substr(0, 80) + "\xe2\x80\xa6\"");
  gchar *tip = gtk_widget_get_tooltip_text(g.label);
  EXPECT_EQ(tip ? std::string(tip) : "", shown);
  g_free(tip);
  EXPECT_EQ(g.text(0, NUMBER), "1");
  // The time is measured by the benchmark; this only names a window that
  // hangs.
  EXPECT_LT(seconds, 5.0);
  screenshot_of(g.window, "megabyte-paste-refused");

  g.cursor(0, TEXT);
  EXPECT_TRUE(paste_at_cursor(GTK_TREE_VIEW(g.view), megabyte));
  draw_now(g.window);
  EXPECT_EQ(g.text(0, TEXT), megabyte);
  EXPECT_LE(g.widest_window(), 32767);
  EXPECT_EQ(drawn_cell(GTK_TREE_VIEW(g.view), GTK_TREE_MODEL(g.store), TEXT, 0),
            cut_text(megabyte.c_str(), CELL_SHOWN_CHARS));
}

// An edit ended by the program while its drop-down's list is open (a filter
// that comes in, a command key): the list closes with it. It stayed open,
// holding the toolkit's grab for a combo box taken out of the grid, and
// every event after it made the toolkit warn.
TEST(GuiLongTexts, AnEditEndedWithItsListOpenLeavesNoGrab) {
  Grid g;
  g.list_add("Ink");
  g.list_add("Pen");
  g.add("Pen", 1, "Pen", false);
  GtkTreePath *path = gtk_tree_path_new_first();
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(g.view), path,
                           gtk_tree_view_get_column(GTK_TREE_VIEW(g.view), LIST), TRUE);
  gtk_tree_path_free(path);
  ASSERT_TRUE(cell_being_edited(GTK_TREE_VIEW(g.view)));
  // The combo box, around the widget of it that has the keyboard.
  GtkWidget *combo = gtk_window_get_focus(GTK_WINDOW(g.window));
  while (combo && !GTK_IS_COMBO_BOX(combo))
    combo = gtk_widget_get_parent(combo);
  ASSERT_TRUE(combo);
  gtk_combo_box_popup(GTK_COMBO_BOX(combo));
  ASSERT_TRUE(wait_until([&] { return gtk_grab_get_current() != NULL; }, 5));
  end_cell_edit(GTK_TREE_VIEW(g.view));
  while (gtk_events_pending())
    gtk_main_iteration();
  EXPECT_FALSE(cell_being_edited(GTK_TREE_VIEW(g.view)));
  EXPECT_EQ(gtk_grab_get_current(), nullptr);
  EXPECT_EQ(g.text(0, LIST), "Pen");
}

// A clipboard whose text is not UTF-8, or that holds no text: the window
// says "Not pasted" and the toolkit warns of nothing (a warning fails the
// test); a Latin-1 text is pasted as what it reads.
TEST(GuiLongTexts, AClipboardThatIsNoUtf8TextIsNotPasted) {
  Grid g;
  g.add("Pen", 1, "Pen", false);
  g.cursor(0, TEXT);
  struct Case {
    const char *target;
    std::string bytes;
    std::string line; // the outcome line; "" when pasted
    std::string cell;
  } cases[] = {
      {"UTF8_STRING", "Ca\xff\xfe", "Not pasted: the clipboard's text is not UTF-8", "Pen"},
      {"image/png", "\x89PNG\r\n", "Not pasted: the clipboard holds no text", "Pen"},
      {"STRING", "Cr\xe8me", "", "Cr\xc3\xa8me"},
      {"UTF8_STRING",
       "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
       "e",
       "",
       "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
       "e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    show_outcome(OUTCOME_DONE, "");
    offer_clipboard_bytes(c.target, c.bytes);
    paste_clipboard(GTK_TREE_VIEW(g.view));
    EXPECT_EQ(outcome_text_in(g.bar), c.line);
    EXPECT_EQ(g.text(0, TEXT), c.cell);
  }
}

namespace {

// The luminance of a colour, 0 to 1.
double luminance(const GdkColor &c) {
  return (0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue) / 65535.0;
}

} // namespace

// Under a dark theme (light text on dark windows, and no colours of its own
// for messages) the outcome line's text stands out from its bar's
// background, for each kind of outcome.
TEST(GuiLongTexts, TheOutcomeLineIsReadableUnderADarkTheme) {
  gtk_rc_parse_string("style \"gridora-test-dark\" {\n"
                      "  fg[NORMAL] = \"#eeeeee\"\n"
                      "  text[NORMAL] = \"#eeeeee\"\n"
                      "  bg[NORMAL] = \"#202020\"\n"
                      "  base[NORMAL] = \"#202020\"\n"
                      "}\n"
                      "widget \"gridora-dark*\" style \"gridora-test-dark\"\n");
  for (OutcomeKind kind : {OUTCOME_DONE, OUTCOME_REFUSED, OUTCOME_FAILED}) {
    Grid g;
    gtk_widget_set_name(g.window, "gridora-dark");
    gtk_widget_reset_rc_styles(g.window);
    show_outcome(kind, "3 rows loaded from test");
    draw_now(g.window);
    GtkStyle *label = gtk_widget_get_style(g.label), *bar = gtk_widget_get_style(g.bar);
    EXPECT_GT(
        std::abs(luminance(label->fg[GTK_STATE_NORMAL]) - luminance(bar->bg[GTK_STATE_NORMAL])),
        0.4)
        << kind;
    if (kind == OUTCOME_REFUSED)
      screenshot_of(g.window, "outcome-dark-theme");
  }
}

namespace {

// The keys, as test_grid_keyboard.cpp presses them.
bool keys(const std::string &names) {
  return press(names);
}

std::vector<std::string> program_args(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

using GuiFloodedPrograms = testing::Test;

// The tables querygrid's first query reads: two rows, and their products.
void make_tables(ScratchSchema &s) {
  for (const char *t :
       {"CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)",
        "INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0)",
        "CREATE TABLE products(product CHAR(50) PRIMARY KEY)",
        "INSERT INTO products VALUES ('Ink'), ('Pen')"})
    s.db().exec(t);
}

} // namespace

// In the real querygrid: a products cell given 6,000 characters by a paste,
// then the drop-down of another products cell opened (its window was wider
// than the window system allows, and the program ended); a paste of a
// megabyte refused by a number cell; a clipboard that is not UTF-8, and one
// that holds an image only. The program goes on, warns of nothing (a
// warning fails the test), keeps the long text whole and takes it back.
TEST(GuiFloodedPrograms, QuerygridTakesLongTextsAndStrangeClipboards) {
  ScratchSchema s;
  make_tables(s);
  // The toolkit's byte lost at the megabyte's paste is told apart.
  Program p("querygrid", program_args(s), whole_stacks_env());
  UserWindow w(p, "Gridora");
  ASSERT_TRUE(w.found()) << p.output();
  ASSERT_TRUE(w.load()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(w.win, "", "the loaded grid"));
  ASSERT_TRUE(xdo({"windowactivate", "--sync", w.win}));
  const std::string huge = long_text(6000);
  offer_clipboard_text(huge);
  ASSERT_TRUE(paste_by_keys(w.win));
  ASSERT_TRUE(wait_until([&] { return window_title(w.win) == "*Gridora"; }));
  ASSERT_TRUE(keys("ctrl+z"));
  EXPECT_TRUE(wait_until([&] { return window_title(w.win) == "Gridora"; })) << "A";
  ASSERT_TRUE(keys("ctrl+y"));
  EXPECT_TRUE(wait_until([&] { return window_title(w.win) == "*Gridora"; })) << "B";
  // The drop-down of the second row's products cell, opened and closed.
  ASSERT_TRUE(keys("Down F2 alt+Down"));
  ASSERT_TRUE(wait_until([&] { return visible_windows(p.pid()) >= 2; }, 5));
  screenshot("querygrid-long-products-drop-down");
  ASSERT_TRUE(keys("Escape Escape"));
  ASSERT_TRUE(p.running()) << p.output();
  ASSERT_TRUE(keys("ctrl+z"));
  EXPECT_TRUE(wait_until([&] { return window_title(w.win) == "Gridora"; })) << "C";
  ASSERT_TRUE(keys("ctrl+y"));
  EXPECT_TRUE(wait_until([&] { return window_title(w.win) == "*Gridora"; })) << "D";
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(keys("ctrl+Home ctrl+c"));
  EXPECT_TRUE(clipboard_shows(huge));
  // A number cell refuses a megabyte; the window answers at once.
  offer_clipboard_text(std::string(1 << 20, '9') + "x");
  ASSERT_TRUE(keys("Tab Escape"));
  ASSERT_TRUE(paste_by_keys(w.win));
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(keys("ctrl+c"));
  EXPECT_TRUE(clipboard_shows("1"));
  screenshot("querygrid-long-number-refused");
  // Bytes that are not UTF-8, then an image: nothing pasted, no warning.
  // Each is asked for while the test answers, until the window shows the
  // refusal; the bytes are taken before the image replaces them.
  ASSERT_TRUE(keys("shift+Tab Escape"));
  offer_clipboard_bytes("UTF8_STRING", "Ca\xff\xfe");
  std::string before = window_pixels(w.win);
  ASSERT_TRUE(paste_by_keys(w.win));
  ASSERT_TRUE(wait_window_redrawn(w.win, before, "the refusal of bytes that are not UTF-8"));

  offer_clipboard_bytes("image/png", "\x89PNG\r\n");
  before = window_pixels(w.win);
  ASSERT_TRUE(keys("ctrl+v"));
  ASSERT_TRUE(wait_window_redrawn(w.win, before, "the refusal of an image"));
  screenshot("querygrid-image-not-pasted");

  // The image stays offered until the copy replaces it: the window may
  // still be asking it for text, and another text offered now would be
  // pasted.
  ASSERT_TRUE(keys("ctrl+c"));
  EXPECT_TRUE(clipboard_shows(huge));
  // The paste taken back (as many Ctrl+Z as it takes, one step each):
  // nothing left to save.
  for (int i = 0; i < 3 && window_title(w.win) != "Gridora"; i++) {
    ASSERT_TRUE(keys("ctrl+z"));
    wait_until([&] { return window_title(w.win) == "Gridora"; }, 2);
  }
  EXPECT_EQ(window_title(w.win), "Gridora");
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(keys("ctrl+c"));
  EXPECT_TRUE(clipboard_shows("Pen"));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(p.wait_exit(), 0) << p.output();
}

namespace {

// The close the window manager sends, sent by the test itself: it is
// then in the window's queue before anything the test sends afterwards.
void send_close(const std::string &win) {
  Display *d = gdk_x11_get_default_xdisplay();
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(win);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XSync(d, False);
}

} // namespace

// Keys pressed while a paste still waits for the clipboard act after it:
// the text goes into the cell the Ctrl+V was pressed in, then the cursor
// moves on; a close asks about the edits with the paste among them. The
// test answers for the clipboard only when it looks at its own events
// again, after the keys and the close: the window reads them before the
// answer.
TEST(GuiFloodedPrograms, KeysGivenWhileAPasteWaitsActAfterIt) {
  ScratchSchema s;
  make_tables(s);
  Program p("querygrid", program_args(s));
  UserWindow w(p, "Gridora");
  ASSERT_TRUE(w.found()) << p.output();
  ASSERT_TRUE(w.load()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(w.win, "", "the loaded grid"));
  ASSERT_TRUE(xdo({"windowactivate", "--sync", w.win}));
  offer_clipboard_text("Quill");
  ASSERT_TRUE(send_key(w.win, "ctrl+v"));
  ASSERT_TRUE(keys("Down"));
  ASSERT_TRUE(wait_for("the paste taken", clipboard_text_taken));
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(keys("ctrl+c"));
  EXPECT_TRUE(clipboard_shows("Ink"));
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(keys("Up ctrl+c"));
  EXPECT_TRUE(clipboard_shows("Quill"));

  offer_clipboard_text("Nib");
  ASSERT_TRUE(send_key(w.win, "ctrl+v"));
  send_close(w.win);
  ASSERT_TRUE(wait_for("the paste taken", clipboard_text_taken));
  ASSERT_FALSE(find_window("Unsaved changes", 20, p.pid()).empty());
  // Cancelled, the close leaves the window as the paste left it.
  ASSERT_TRUE(keys("Escape"));
  ASSERT_TRUE(wait_window_gone("Unsaved changes", p.pid()));
  offer_clipboard_text("(not copied)");
  ASSERT_TRUE(keys("ctrl+c"));
  EXPECT_TRUE(clipboard_shows("Nib"));
  ASSERT_TRUE(keys("ctrl+z ctrl+z"));
  EXPECT_TRUE(wait_until([&] { return window_title(w.win) == "Gridora"; }));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(p.wait_exit(), 0) << p.output();
}

namespace {

using PureQuestionTitles = testing::Test;

} // namespace

// Every question's title in one case: sentence case.
TEST(PureQuestionTitles, SentenceCaseOnly) {
  for (const char *t : {"Unsaved changes", "Side effects", "Table changed", "Rebuild table",
                        "Replace table", "Rows changed by both", "Data source", "SQL settings"})
    EXPECT_TRUE(question_title_case(t)) << t;
  for (const char *t : {"Table Changed", "Rebuild Table", "Rows Changed by Both", "table changed",
                        "", "Replace TAble"})
    EXPECT_FALSE(question_title_case(t)) << t;
}
