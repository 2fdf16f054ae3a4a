// What a user sees and answers: dialogs that a handler runs modally,
// answered from the test (in this process by a poll of the toplevel
// windows, for a real program by keys), window titles, drawn cells and
// screenshots.
#ifndef GRIDORA_TEST_DESKTOP_H
#define GRIDORA_TEST_DESKTOP_H

#include <gtk/gtk.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace gridora_test {

// While it lives, answers the first shown dialog titled `title` of this
// process with `response` and notes what the dialog showed. A response of
// kPressEscape presses Escape in the dialog instead.
class DialogAnswer {
public:
  static const gint kPressEscape = G_MININT;
  DialogAnswer(const std::string &title, gint response);
  ~DialogAnswer();
  bool seen = false;
  std::string text, secondary;      // a message dialog's two texts
  std::vector<std::string> buttons; // labels, in order
  gint default_response = 0;        // the response of the default button
  GtkWindow *parent = NULL;         // the window it is transient for
  bool modal = false;

private:
  static gboolean poll(gpointer self);
  std::string title_;
  gint response_;
  guint source_ = 0;
};

// Every dialog of this process ends within `seconds` of being shown: one
// still open then (a question no DialogAnswer expects, or a second one of
// the same title) fails the test that runs, naming its title and its texts,
// and is closed as Escape closes it, so that the test goes on to its end
// instead of waiting for CTest's timeout. The test main of the display
// watches so from the start (kDialogDeadline).
void watch_dialogs(double seconds);
constexpr double kDialogDeadline = 5;

// The button below `top` (in any container under it) whose label reads
// `label`, or null.
GtkWidget *find_button(GtkWidget *top, const std::string &label);
// Presses that button as a user does: only when it is shown and sensitive;
// false when there is none such.
bool press_button(GtkWidget *top, const std::string &label);

// The button row of a real program's button window, left to right: the
// window ends in one row of buttons of equal width (each family's layout
// test checks the labels in this order and the widths).
extern const std::vector<std::string> kProductButtons;  // productgrid-lite, pricegrid
extern const std::vector<std::string> kShoplistButtons; // the shopping lists
// Presses the button labelled `label` of `row` in window `win` of another
// process, by a click at its middle; false when `row` has no such label.
bool press_row_button(const std::string &win, const std::vector<std::string> &row,
                      const std::string &label);
// The same, again until the window's title reads `title` (a click that
// comes before the window has drawn itself is lost).
bool press_row_button_until_title(const std::string &win, const std::vector<std::string> &row,
                                  const std::string &label, const std::string &title);

class Program;

// A real program's main window, driven as its user drives it: the keys of
// the Edit menu in querygrid and productgrid, the button row (`buttons`,
// e.g. kProductButtons) in the button programs, the window manager's close
// button. Each action returns whether it could be done.
class UserWindow {
public:
  // Finds the main window titled `title` of `p` (found() says whether).
  UserWindow(Program &p, const std::string &title, const std::vector<std::string> &buttons = {});
  bool found() const { return !win.empty(); }
  // Edit, Open, then Yes in the "Data source" dialog.
  bool load();
  // Edit, New (Ctrl+N), or Add item.
  bool add_row();
  // Edit, Save (Ctrl+S), or Save.
  bool save();
  // Edit, Quit (Ctrl+Q).
  bool quit();
  // The window manager's close button.
  bool close();
  std::string win;

private:
  Program &program_;
  std::vector<std::string> buttons_;
};
// A button window built in this process (productgrid-lite, pricegrid, the
// shopping lists): a box of caption (or the information bar around it),
// scrolled grid and button row. It reads the program's window through the
// address of the family's `window` global, so that one helper serves every
// family; a fixture makes one over it (as a base or a member).
class InProcessWindow {
public:
  explicit InProcessWindow(GtkWidget *const *window) : window_(window) {}
  // Waits until the window is on the screen.
  bool wait_shown() const;
  // The children of its box, in order, and child `n` of them.
  std::vector<GtkWidget *> parts() const;
  GtkWidget *part(int n) const;
  // The caption's text, the grid's view and its store, the button row.
  std::string caption() const;
  GtkWidget *grid() const;
  GtkTreeModel *store() const;
  std::vector<GtkWidget *> buttons() const;
  // Presses the button labelled `label` (press_button).
  bool click(const std::string &label) const;
  std::string title() const;
  void shot(const std::string &name) const;
  // Ends a cell's edit the test left open, lets the toolkit deliver what
  // it has queued while every widget still stands, and destroys the window;
  // then delivers what the destruction queued. For the fixture's TearDown.
  void close() const;

private:
  GtkWidget *const *window_;
};

// The outcome line in the window's first line `w`, which holds it with the
// row count beside it (find_bar.h): the caption's label, or the
// information bar it is put into at its first outcome.
GtkWidget *outcome_widget_in(GtkWidget *w);
// The row count shown beside it ("" for none).
std::string row_count_beside(GtkWidget *w);
// The label of an outcome line: `w` itself when it is a label, else the
// label inside it (an information bar, whose icon comes before the label).
GtkLabel *outcome_label_in(GtkWidget *w);
// Its text.
std::string outcome_text_in(GtkWidget *w);
// The stock id of the icon before the outcome label in `w`, "" for none.
std::string outcome_icon_in(GtkWidget *w);

// The cursor the display shows at the pointer now, as its size and pixels
// (read with XFixes), to compare two moments; "" when it cannot be read.
std::string cursor_image();
// Whether that cursor is the toolkit's watch (GDK_WATCH), one of the
// frames of the cursor theme's animated watch (cursor.cpp); false when
// watch_cursor_known() is not, without a cursor theme to load it from.
bool watch_cursor_shown();
bool watch_cursor_known();

// The title of a window of the display.
std::string window_title(const std::string &win);
// Clicks at a point of `win` until its title reads `title` (a click that
// comes before the window has drawn itself is lost).
bool click_until_title(const std::string &win, int x, int y, const std::string &title);
// How view column `n` of `view` draws row `row` of `model`: the text of a
// text cell, "/" before it when it is slanted and coloured (the NULL mark's
// look), and "[x]", "[ ]" or "[?]" (in between) for a check box.
std::string drawn_cell(GtkTreeView *view, GtkTreeModel *model, int n, int row);
// The same for every view column of the row.
std::vector<std::string> drawn_row(GtkTreeView *view, GtkTreeModel *model, int row);
// A screenshot once `window` of this process shows itself as it is.
std::string screenshot_of(GtkWidget *window, const std::string &name);
// Presses `keys` in the program's dialog titled `title` until it has gone
// (a key pressed before the window manager focused the dialog is lost);
// false, with a failure, when it stays or never came.
bool answer_program_dialog(const std::string &title, pid_t pid, const std::string &keys);

// How `label` shows its text now, as its layout is drawn: the lines (each
// the piece of the text it shows), whether pango left out a part of the text
// (an ellipsis), and whether the label's allocation holds the laid-out text.
struct ShownLines {
  std::vector<std::string> lines;
  bool ellipsized = false;
  bool inside = false;
};
ShownLines shown_lines(GtkLabel *label);
// The text of the lines one after the other: `label`'s whole text, with the
// line ends removed, when nothing is left out.
std::string joined(const ShownLines &shown);
// Whether grid row `row` of `view` is drawn whole in the view's part of the
// window (below the titles, above the view's lower edge), as it is at the
// scroll position of now.
bool row_shown_whole(GtkTreeView *view, int row);

// Where the grid of a real program's window is, as a user sees it: found
// in the window's pixels, so that a test clicks a cell or a column title
// wherever the outcome line above has moved the grid. The column titles
// are a row of buttons that ends in a dark line across the grid; each
// title ends in a dark line from top to bottom; the rows below them are
// drawn in two alternating colours (the selected row in a third), all of
// one height, and a row's cells draw in its middle (which tells the height
// of the only row). Client coordinates of the window.
struct GridPlaces {
  int title_top = 0, title_bottom = 0; // the titles' first and last pixel rows
  std::vector<int> edges; // the left edge of each column, then the right edge of the last
  int rows_top = 0;       // the first pixel row of grid row 0
  int row_height = 0;
  int rows_bottom = 0; // the last pixel row the grid's rows are drawn in (above its frame)
  int columns() const { return int(edges.size()) - 1; }
  int column_x(int column) const { return (edges[column] + edges[column + 1]) / 2; }
  int title_y() const { return (title_top + title_bottom) / 2; }
  int row_y(int row) const { return rows_top + row * row_height + row_height / 2; }
  // Whether the middle of row `row` is drawn, above the grid's lower edge
  // (a click there selects the row, which the grid then scrolls into view).
  bool row_in_view(int row) const { return row_y(row) + 3 <= rows_bottom; }
};
// Finds the places in an image of `width` x `height` pixels, each its red,
// green and blue in one or two bytes as window_pixels gives them; false,
// with `why`, when the image shows no grid with a row.
bool grid_places_in(const std::string &rgb, int width, int height, GridPlaces *places,
                    std::string *why);
// The same in the window `win` of the display as it shows now (waiting a
// few seconds for a grid to be drawn); a failure of the test when it shows
// none.
bool grid_places(const std::string &win, GridPlaces *places);
// A click in the middle of the cell of view column `column` in grid row
// `row`, or of the title of `column`, at the places the window shows now;
// a failure of the test, and no click, when the row's middle is not drawn.
bool click_cell(const std::string &win, int column, int row);
bool click_title(const std::string &win, int column);
// The places of `view`'s grid in its toplevel window of this process, from
// the widgets' allocations: what grid_places should find in its pixels.
GridPlaces allocated_places(GtkTreeView *view);
// The X window of a toplevel window of this process, for grid_places.
std::string x_window_of(GtkWidget *window);
// Checks (as test expectations) that grid_places finds `view`'s grid in
// the pixels of its window where the allocations put it.
void expect_grid_seen_where_allocated(GtkTreeView *view);

} // namespace gridora_test

#endif
