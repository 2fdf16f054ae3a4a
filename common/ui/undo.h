// Undo and redo of the changes to a grid in the programs that save: a cell
// edit, a paste, an added row, a removed row (back in its place with its
// values as read and NULL marks), a cell set to NULL. Each step keeps the
// rows it changed as they were before and after (every store column,
// hidden ones included), the unsaved rows (unsaved.h) and the program's row
// counter, so that an undo gives all of them back: undoing to the rows as
// loaded takes the "*" from the title. A load or a completed save empties
// the history (forget_unsaved does); a refused, failed or cancelled save
// keeps it.
//
// A handler that changes the grid records what it does:
//   undo_begin();
//   undo_row_before(model, &iter);  // a row about to change or go
//   ... the change ...
//   undo_row_after(model, &iter);   // a row changed or added
//   undo_end();
// and undo_row_removing(model, &iter) before a row is removed.
// Steps nest: what the outermost begin and end enclose is one step (a paste
// of several fields is taken back at once). A step that changed no row is
// not kept.
//
// The history tells the unsaved rows what it puts back (unsaved_state,
// restore_unsaved_state); the unsaved rows tell it when they are forgotten
// through the hook use_undo gives them (set_unsaved_forget_hook).
//
// State kept here (undo.cpp), for the process's life: the hooks of the
// program (null: no history), the steps done and the steps taken back, the
// step being recorded (with where each row's change is in it) and how deep
// begin and end nest, and the ids that
// name the rows of the store across steps (both ways, and the next one).
#ifndef GRIDORA_UNDO_H
#define GRIDORA_UNDO_H

#include <gtk/gtk.h>

// What a program keeps beside the store and must follow an undo or a redo.
// Each function may be null.
struct UndoHooks {
  // The row at position `i` got the values of the history.
  void (*row_set)(GtkTreeModel *model, GtkTreeIter *iter, guint i);
  // The history put a row at position `i`.
  void (*row_inserted)(GtkTreeModel *model, GtkTreeIter *iter, guint i);
  // The history is about to remove the row at position `i`.
  void (*row_removing)(GtkTreeModel *model, GtkTreeIter *iter, guint i);
  // The row counter, put back with every step (null: none).
  int *counter;
};

// Turns the history on for the program (null: off, the history stays
// empty), empty.
void use_undo(const UndoHooks *hooks);
// Whether it is on: in the programs that save (a paste of many rows is
// theirs, grid_paste.h).
bool undo_enabled();

void undo_begin();
void undo_row_before(GtkTreeModel *model, GtkTreeIter *iter);
void undo_row_after(GtkTreeModel *model, GtkTreeIter *iter);
// A row about to be removed.
void undo_row_removing(GtkTreeModel *model, GtkTreeIter *iter);
void undo_end();

// Takes back the last step, or makes the last step taken back again; false
// when there is none.
bool undo_last();
bool redo_last();
// Forgets the steps taken back, which can then not be made again (a paste
// that was stopped and taken back).
void undo_forget_undone();

// Empties the history.
void undo_clear();

#endif
