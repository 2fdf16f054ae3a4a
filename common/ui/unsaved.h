// What the grid holds that its table does not yet: the rows changed since
// the last load or save, the "*" that the main window's title carries while
// there are any, and the question a user answers before they would be lost.
//
// State kept here (unsaved.cpp): the watched main window (null once
// destroyed) and its title without the mark, the save handler and its data,
// the set of rows edited or added (a hash table made on first use) and the
// count of removed rows, whether the question is being shown, and the hook
// told when the rows are forgotten.
#ifndef GRIDORA_UNSAVED_H
#define GRIDORA_UNSAVED_H

#include <gtk/gtk.h>

#include <vector>

// The program's save handler and the data it is called with.
typedef void (*SaveHandler)(GtkWidget *button, gpointer data);

// The main window whose title shows the mark (`title` is its title without
// it), and the save that the question's "Save" runs.
void watch_unsaved(GtkWidget *window, const char *title, SaveHandler save, gpointer save_data);

// A load or a successful save: the grid and the table agree again.
void forget_unsaved();
// What forget_unsaved tells, once the rows are forgotten: the history of
// undo (undo.h) sets it, so that it empties itself too. Null: nothing. It
// stays set through reset_unsaved_state.
void set_unsaved_forget_hook(void (*hook)());
// A cell of the row at `iter` of the grid's store `model` was edited, or
// the row is new.
void note_row_changed(GtkTreeModel *model, GtkTreeIter *iter);
// The row at `iter` is about to be removed.
void note_row_removed(GtkTreeModel *model, GtkTreeIter *iter);

// The unsaved rows as a value, for the history of undo (undo.h): the rows
// changed or added, by their place in the store, and how many were removed.
struct UnsavedState {
  std::vector<gpointer> rows;
  int removed = 0;
};
UnsavedState unsaved_state();
// Puts it back; the title follows.
void restore_unsaved_state(const UnsavedState &state);

bool has_unsaved_edits();
// Forgets the window, the handler and the rows, and releases the set: as at
// start. For the tests and the end of the process.
void reset_unsaved_state();
// The rows changed, added or removed since the last load or save.
int unsaved_row_count();

// What the user is about to do when the question comes.
enum DiscardReason { DISCARD_BY_CLOSING, DISCARD_BY_RELOADING };
// With unsaved edits, asks whether to save them, go on without them or
// stay; true when the action may go on (after a successful save, or when
// there was nothing to ask). Without unsaved edits nothing is shown.
bool may_discard_edits(DiscardReason reason);
// The main window's "delete-event": keeps the window when the user stays.
gboolean main_window_delete(GtkWidget *widget, GdkEvent *event, gpointer data);

// Response ids of the question's buttons.
enum {
  UNSAVED_RESPONSE_DISCARD = GTK_RESPONSE_REJECT,
  UNSAVED_RESPONSE_CANCEL = GTK_RESPONSE_CANCEL,
  UNSAVED_RESPONSE_SAVE = GTK_RESPONSE_ACCEPT
};

#endif
