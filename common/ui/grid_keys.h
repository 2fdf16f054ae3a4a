// The keys of a grid, as users of table editors know them.
//
// In the tree view, while it has the focus and no cell is being edited (the
// cell's entry keeps its own keys):
//   Ctrl+C        copies the cursor cell as it is shown (a check box as 1 or
//                 0, SQL NULL as an empty text)
//   Ctrl+Shift+C  copies the selected row: its fields in the grid's column
//                 order, separated by tabs
//   Ctrl+V        pastes the first line of the clipboard into the cursor
//                 cell as an edit, through the cell's own handler; tabs in
//                 it fill the row from the cursor column rightwards (a
//                 field that its cell's handler does not take, as a
//                 write-through the table refused, ends the paste there)
//   Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y   undo and redo (undo.h), where it is on
//   Ctrl+0        sets the cursor cell to SQL NULL, or says why not
//   F2, Return    start editing the cursor cell (a check box toggles)
//   Tab, Shift+Tab  the next or previous cell (on to the next or previous
//                 row), whose edit starts as F2 starts it (a check box is
//                 not toggled); at the grid's last or first cell the cursor
//                 stays. Ctrl+Tab leaves the grid.
//   Ctrl+Home, Ctrl+End  select the first or last row
//   Insert        the program's New / Add item
//   Delete        the program's Delete / Remove item
// While a cell is being edited, Tab and Shift+Tab end its edit as Return
// does and go on as above; Ctrl+Tab ends it and leaves the grid. Escape
// ends the edit (dropping what was typed) or closes the open drop-down;
// only when no edit is open does the window's grid_escape_hook run.
//
// The grid has the keyboard whenever its window has it and no cell is
// being edited: when it is first shown (at start, after a load: the cursor
// on its first row unless a row has the cursor already), when the edit of
// a cell ends however it ends, when the window's focus went to no widget,
// after a question (question.h) and after its cursor row was removed (the
// row in its place, or the last, has the cursor then). A click on the row
// of such a given cursor puts the cursor in the clicked cell, as a click on
// another row does, and does not start an edit as a click on the cursor's
// row otherwise does.
//
// In the main window, also while a cell is being edited: a command key (one
// of the window's accelerators, and the window keys below) first ends the
// edit as Return does, so that what was typed is kept, then acts:
//   Ctrl+S        the save of a window without menus
//   Ctrl+Q, Ctrl+W  close the window as its close button does (asking about
//                 unsaved changes first)
// The same ending comes first when a menu of the window's menu bar opens by
// its key (Alt+E), when a column title of the grid is clicked (as for a
// button or the menu bar: end_cell_edit_on_press below), and when another
// window takes the keyboard from the main window.
//
// State kept here (grid_keys.cpp): the grids the keys are attached to, while
// they live, so that a new row finds the view of its store.
#ifndef GRIDORA_GRID_KEYS_H
#define GRIDORA_GRID_KEYS_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

// What the keys of one grid run. Handlers have the record handlers' shape
// and are called with their data; a null handler means the key does
// nothing.
struct GridKeys {
  GCallback add;
  gpointer add_data;
  GCallback remove;
  gpointer remove_data;
  // Ctrl+S in a window without menus (querygrid and productgrid save by
  // their menu's accelerator).
  GCallback save;
  gpointer save_data;
  // Whether Ctrl+Q and Ctrl+W close the window.
  bool close_keys;
  // Whether store column `column` of the row holds SQL NULL (null: no cell
  // does).
  bool (*cell_null)(GtkTreeModel *model, GtkTreeIter *iter, gint column);
  // Ctrl+0 on store column `column` of the row (null: the program cannot
  // set NULL, and says so).
  void (*set_null)(GtkTreeModel *model, GtkTreeIter *iter, gint column, const char *title);
};

// The object data key, on every cell renderer of a grid, of the store
// column it shows (an integer in the pointer, as the "column" tag).
#define GRID_COLUMN_KEY "grid-column"
void set_grid_column(GtkCellRenderer *renderer, gint column);

// Gives the grid `view` these keys, and its main window (once it has one)
// the command keys.
void attach_grid_keys(GtkWidget *view, const GridKeys &keys);

// Escape in a window with a grid, when no cell is being edited and no
// drop-down is open: what the window does then, in order (closing a bar of
// the window's tools, say). Returns whether it did something (the key is
// then used up). Null: Escape does nothing more.
extern bool (*grid_escape_hook)(GtkWidget *window);
// The keys of the window's tools (find_bar.h), tried first by a grid with
// the keyboard and no cell being edited; true when the key was theirs.
extern bool (*grid_tools_key_hook)(GtkTreeView *view, GdkEventKey *event);
// The keys given to `view` (null: none).
const GridKeys *grid_keys_of(GtkWidget *view);

// The grid of `window` takes the keyboard, when it is shown, no cell of it
// is being edited and no other window holds the keyboard; the cursor goes
// to its first row when it is on none.
void give_grid_keyboard(GtkWidget *window);

// After New or Add item: the new row at `iter` of the grid over `model` is
// selected, scrolled into view and its first cell that takes typing is
// being edited (a drop-down without an entry is passed over: it would open
// its list over the grid).
void show_new_row(GtkTreeModel *model, GtkTreeIter *iter);
// While set, show_new_row leaves the cursor and the view alone: a paste of
// many rows adds its rows so, then shows where it went.
extern bool new_rows_unshown;

// What the keys do, callable directly (tests, menus). Each works on the
// grid `view` given.
void copy_cursor_cell(GtkTreeView *view);
void copy_selected_row(GtkTreeView *view);
// Pastes `text` (its first line) at the cursor cell; false when nothing
// was changed, and the outcome line says why.
bool paste_at_cursor(GtkTreeView *view, const std::string &text);
// Ctrl+V: the clipboard's text; several lines fill a row each in the
// programs that save (grid_paste.h).
void paste_clipboard(GtkTreeView *view);
// The text of `clipboard`: its UTF-8 text, checked (or its Latin-1 text,
// converted); false, with why not in `why`, for a clipboard that holds no
// text or a text that is not UTF-8.
bool clipboard_text(GtkClipboard *clipboard, std::string &text, std::string &why);
// A paste into `entry` (Ctrl+V, Shift+Insert, its menu's Paste, the middle
// button) takes the clipboard's text as clipboard_text gives it, or shows
// "Not pasted" and why: the toolkit's own paste warns on the console at
// every text that is not UTF-8. Every cell's entry has it, and the entries
// of the "Data source" dialog.
void guard_entry_paste(GtkEntry *entry);

// Typing in `view` while no cell is being edited (and the window's find
// bar is closed) finds as the toolkit finds: a popup opens below the grid
// with what was typed, and the cursor goes to the first row whose first
// text column (in a grid without text, its first column that is not a
// check box) begins with it, whatever the case; Up and Down go to the
// match before and after. Escape, Tab, Return, a click or five seconds
// without typing close it, and the grid has the keyboard again; Ctrl+F in
// it opens the find bar with what was typed. Its entry pastes as
// guard_entry_paste pastes; Shift+Insert in the grid pastes as Ctrl+V.
void use_type_ahead(GtkTreeView *view);
// What a find's entry takes at most, in characters (the type-ahead's and
// the find bar's): no cell shows more, and an entry slows down with every
// character it holds (tens of thousands held the window for seconds).
#define FIND_TEXT_CHARS 1000

// For a paste of many rows: why `field` cannot go into view column
// `column` ("" when it can), and the field put into that cell of the row
// `row` follows, as a paste puts it (false when the cell did not take it).
std::string paste_refusal(GtkTreeView *view, GtkTreeViewColumn *column, const std::string &field);
bool paste_into_cell(GtkTreeView *view, GtkTreeRowReference *row, GtkTreeViewColumn *column,
                     const std::string &field);
void null_cursor_cell(GtkTreeView *view);
void edit_cursor_cell(GtkTreeView *view);
// Ends the edit of a cell of `view` as Return does, when one is edited.
void end_cell_edit(GtkTreeView *view);
// Whether a cell of `view` is being edited.
bool cell_being_edited(GtkTreeView *view);
// Ends the edit of a cell of the grid in `widget`'s window as Return does,
// when one is edited.
void end_window_cell_edit(GtkWidget *widget);
// A press of a pointer button on `widget` (a button, the menu bar) first
// ends the edit of a cell of the grid in its window as Return does, then
// the widget handles it: the cell's entry would otherwise lose the focus
// to it and drop what was typed.
void end_cell_edit_on_press(GtkWidget *widget);

// What a paste into a cell needs, without the toolkit: a whole number for
// a number cell (with `value` set), a check box's 0, 1, true or false
// (with `active` set).
bool whole_number_text(const std::string &text, int &value);
bool check_box_text(const std::string &text, bool &active);
// The line of tab-separated fields `line` (its first line) as fields.
std::vector<std::string> pasted_fields(const std::string &text);

#endif
