// querygrid's grid keys in the real program, pressed as a user presses
// them: the clipboard, pastes, undo and redo, Insert and Delete, the NULL
// key; the table checked after each save.
#include "test_qg_support.h"

#include "desktop.h"

using namespace gridora_test;
using namespace qg_test;

namespace {

std::vector<std::string> args(const ScratchSchema &s) {
  ConnParams p = s.params();
  return {p.url, p.user, p.pass, p.database};
}

// The grid's columns products, no and price (view columns).
const int kProducts = 0, kNo = 1, kPrice = 2;

const char *const kAll = "SELECT products, no, price, flag FROM test ORDER BY no";

// The real program with its grid loaded over the sample tables.
struct Loaded {
  explicit Loaded(ScratchSchema &s) : p("querygrid", args(s)) {
    win = find_window("Gridora", 30, p.pid());
    if (win.empty())
      return;
    std::string dialog = open_data_source(win, p.pid());
    loaded = !dialog.empty() && answer_data_source(dialog, p.pid(), "alt+y") &&
             wait_window_redrawn(win, "", "the loaded grid");
  }
  // Puts the cursor on a cell (the row is selected, nothing is edited),
  // found where the window shows it now.
  void cell(int column, int row) { click_cell(win, column, row); }
  bool key(const std::string &keys) { return send_key(win, keys); }
  bool title_is(const std::string &t) {
    return wait_until([&] { return window_title(win) == t; });
  }
  bool save() {
    size_t from = p.output().size();
    return key("ctrl+s") && wait_output_after(p, from, "\n#\t Records saved\n");
  }
  Program p;
  std::string win;
  bool loaded = false;
};

GtkClipboard *clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Waits until the clipboard, read from this process, holds `text`.
bool clipboard_holds(const std::string &text) {
  return wait_for("the clipboard holding \"" + text + "\"", [&] {
    gchar *t = gtk_clipboard_wait_for_text(clipboard());
    bool same = t && text == t;
    g_free(t);
    return same;
  });
}

// The text this process offers on the clipboard, and whether a program has
// taken it since it was offered.
std::string offered;
bool taken = false;

void give_text(GtkClipboard *, GtkSelectionData *data, guint, gpointer) {
  gtk_selection_data_set_text(data, offered.c_str(), (gint)offered.size());
  taken = true;
}

void clear_text(GtkClipboard *, gpointer) {}

// Puts `text` on the clipboard, owned by this process, which answers the
// program's request while it waits.
void offer(const std::string &text) {
  static const GtkTargetEntry targets[] = {
      {(gchar *)"UTF8_STRING", 0, 0}, {(gchar *)"STRING", 0, 0}, {(gchar *)"TEXT", 0, 0}};
  offered = text;
  taken = false;
  gtk_clipboard_set_with_data(clipboard(), targets, G_N_ELEMENTS(targets), give_text, clear_text,
                              NULL);
}

// Pastes with Ctrl+V and waits until the program has taken the text.
bool paste(const std::string &win) {
  return send_key(win, "ctrl+v") && wait_for("the paste taken", [] { return taken; });
}

} // namespace

TEST(GuiQuerygridKeys, CopyCellAndRowPasteValueAndRow) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Loaded q(s);
  ASSERT_TRUE(q.loaded) << q.p.output();

  q.cell(kPrice, 0);
  ASSERT_TRUE(q.key("ctrl+c"));
  EXPECT_TRUE(clipboard_holds("5"));
  ASSERT_TRUE(q.key("ctrl+shift+c"));
  EXPECT_TRUE(clipboard_holds("Pen\t1\t5\t1"));

  // A value into Ink's price (a line end after it is no second line); a
  // row of tabs over Pad from its first cell, the field past the last
  // column left out.
  offer("42\r\n");
  q.cell(kPrice, 1);
  ASSERT_TRUE(paste(q.win));
  ASSERT_TRUE(q.title_is("*Gridora"));
  offer("Cup\t7\t8\t1\tleft out");
  q.cell(kProducts, 2);
  ASSERT_TRUE(paste(q.win));
  // What a number cell does not take changes nothing, in any cell of the
  // row (last: the bar's line may move the grid).
  offer("Box\t12abc");
  q.cell(kProducts, 0);
  ASSERT_TRUE(paste(q.win));
  screenshot("querygrid-paste-refused");
  ASSERT_TRUE(q.save()) << q.p.output();
  EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Pen", "1", "5", "1"},
                                                            {"Ink", "2", "42", "0"},
                                                            {"Crème brûlée", "4", "7", "1"},
                                                            {"Cup", "7", "8", "1"}}));
  ASSERT_TRUE(q.key("ctrl+q"));
  EXPECT_EQ(q.p.wait_exit(), 0);
}

// A cell edit, an added row (Insert, its text typed at once) and a removed
// row (Delete) are taken back one by one, to the rows as loaded, and made
// again; the save writes what the grid then shows.
TEST(GuiQuerygridKeys, UndoAndRedoThenSave) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Loaded q(s);
  ASSERT_TRUE(q.loaded) << q.p.output();

  q.cell(kPrice, 0);
  xdo({"key", "Return"});
  xdo({"type", "--delay", "5", "9"});
  xdo({"key", "Return"});
  ASSERT_TRUE(q.title_is("*Gridora"));
  // Insert adds a row whose first cell is being edited: "Mug" replaces "***".
  ASSERT_TRUE(q.key("Insert"));
  xdo({"type", "--delay", "5", "Mug"});
  xdo({"key", "Return"});
  q.cell(kProducts, 1);
  ASSERT_TRUE(q.key("Delete"));
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(q.key("ctrl+z"));
  ASSERT_TRUE(q.title_is("Gridora"));
  ASSERT_TRUE(q.key("ctrl+y"));
  ASSERT_TRUE(q.key("ctrl+shift+z"));
  ASSERT_TRUE(q.key("ctrl+y"));
  ASSERT_TRUE(q.save()) << q.p.output();
  EXPECT_EQ(table_rows(s.db(), kAll), (std::vector<TextRow>{{"Mug", "0", "0", "0"},
                                                            {"Pen", "1", "9", "1"},
                                                            {"Ink", "2", "3", "0"},
                                                            {"Pad", "3", "12", "0"},
                                                            {"Crème brûlée", "4", "7", "1"}}));
  // A completed save empties the history: Ctrl+Z changes nothing now.
  ASSERT_TRUE(q.key("ctrl+z"));
  ASSERT_TRUE(q.save()) << q.p.output();
  EXPECT_EQ(table_rows(s.db(), kAll).size(), 5u);
  ASSERT_TRUE(q.key("ctrl+q"));
  EXPECT_EQ(q.p.wait_exit(), 0);
}

// Ctrl+0 sets a cell to SQL NULL where its column takes NULL, and leaves a
// NOT NULL column as it is.
TEST(GuiQuerygridKeys, NullKeyThenSave) {
  ScratchSchema s;
  create_sample_tables(s.db());
  s.db().exec("ALTER TABLE test MODIFY no INT NOT NULL");
  Loaded q(s);
  ASSERT_TRUE(q.loaded) << q.p.output();
  q.cell(kPrice, 1);
  ASSERT_TRUE(q.key("ctrl+0"));
  ASSERT_TRUE(q.title_is("*Gridora"));
  // The refusal comes last: its line in the bar may take two lines and
  // move the grid down.
  q.cell(kNo, 0);
  ASSERT_TRUE(q.key("ctrl+0"));
  screenshot("querygrid-null-key");
  ASSERT_TRUE(q.save()) << q.p.output();
  EXPECT_EQ(table_rows(s.db(), "SELECT HEX(products), no IS NULL, price IS NULL FROM test "
                               "ORDER BY no"),
            (std::vector<TextRow>{{"50656E", "0", "0"},
                                  {"496E6B", "0", "1"},
                                  {"506164", "0", "0"},
                                  {"4372C3A86D65206272C3BB6CC3A965", "0", "0"}}));
  ASSERT_TRUE(q.key("ctrl+q"));
  EXPECT_EQ(q.p.wait_exit(), 0);
}

// Before the first load the empty area tells how to load a grid; Return in
// either entry of the "Data source" dialog accepts it, as Yes does.
TEST(GuiQuerygridKeys, HintThenReturnInTheDialogLoads) {
  ScratchSchema s;
  create_sample_tables(s.db());
  Program p("querygrid", args(s));
  std::string win = find_window("Gridora", 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the empty window"));
  const std::string empty = window_pixels(win);
  screenshot("querygrid-empty-hint");
  std::string dialog = open_data_source(win, p.pid());
  ASSERT_FALSE(dialog.empty());
  screenshot("querygrid-dialog-wide");
  ASSERT_TRUE(answer_data_source(dialog, p.pid(), "Return"));
  ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
  // Save writes only a loaded grid.
  ASSERT_TRUE(send_key(win, "ctrl+s"));
  ASSERT_TRUE(p.wait_output("\n#\t Records saved\n")) << p.output();
  ASSERT_TRUE(send_key(win, "ctrl+q"));
  EXPECT_EQ(p.wait_exit(), 0);
}
