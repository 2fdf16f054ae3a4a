/*
 * Counts the rows that differ from the last load or save and derives the title's mark and the
 * closing question from that count. Edits and removals arrive through note_row_changed and
 * note_row_removed, a load or save ends in forget_unsaved, and the undo history copies the state
 * out and back as an UnsavedState. Each of these refreshes the title if it alters the state.
 * may_discard_edits asks the user, runs the save handler if told to, and judges the outcome by the
 * count alone.
 */
#include "ui/unsaved.h"

#include "text/console.h"
#include "ui/question.h"

#include <string>

namespace {

GtkWidget *main_window = NULL;
std::string plain_title;
SaveHandler save_handler = NULL;
gpointer save_handler_data = NULL;

// The rows edited or added since the last load or save, by their place in
// the store (a list store's iterators stay valid while the row lives), and
// how many rows were removed.
GHashTable *changed_rows = NULL;
int removed_rows = 0;
// True while the question is shown: a second close must wait for it.
bool asking = false;
// Told when the rows are forgotten (set_unsaved_forget_hook).
void (*forget_hook)() = NULL;

void update_title() {
  if (!main_window)
    return;
  std::string title = has_unsaved_edits() ? "*" + plain_title : plain_title;
  if (title != gtk_window_get_title(GTK_WINDOW(main_window)))
    gtk_window_set_title(GTK_WINDOW(main_window), title.c_str());
}

// Without this update_title would write to a destroyed window. The rows and their count stay as
// they are.
void main_window_gone(GtkWidget *, gpointer) {
  main_window = NULL;
}

GHashTable *rows() {
  if (!changed_rows)
    changed_rows = g_hash_table_new(g_direct_hash, g_direct_equal);
  return changed_rows;
}

gint ask(DiscardReason reason) {
  int n = unsaved_row_count();
  bool reload = reason == DISCARD_BY_RELOADING;
  std::string primary = "Save the changes to " + row_count_text(n) + " before " +
                        (reload ? "loading the grid again" : "closing") + "?";
  std::string secondary = row_count_text(n) + " changed since the grid was last loaded or saved. " +
                          (reload ? "If you load it again without saving, the changes are lost."
                                  : "If you close without saving, the changes are lost.");
  // Return saves, as the default button says.
  return ask_question("Unsaved changes", primary, secondary,
                      {{reload ? "_Discard" : "Close _without Saving", UNSAVED_RESPONSE_DISCARD},
                       {"_Cancel", UNSAVED_RESPONSE_CANCEL},
                       {"_Save", UNSAVED_RESPONSE_SAVE}},
                      UNSAVED_RESPONSE_SAVE);
}

} // namespace

void watch_unsaved(GtkWidget *window, const char *title, SaveHandler save, gpointer save_data) {
  main_window = window;
  plain_title = title;
  save_handler = save;
  save_handler_data = save_data;
  g_signal_connect(window, "destroy", G_CALLBACK(main_window_gone), NULL);
  set_question_window(window);
  update_title();
}

void forget_unsaved() {
  if (changed_rows)
    g_hash_table_remove_all(changed_rows);
  removed_rows = 0;
  // The hook runs once the set and the count are empty, so it finds no unsaved rows if it asks for
  // them.
  if (forget_hook)
    forget_hook();
  update_title();
}

void set_unsaved_forget_hook(void (*hook)()) {
  forget_hook = hook;
}

UnsavedState unsaved_state() {
  UnsavedState state;
  if (changed_rows) {
    GHashTableIter it;
    gpointer key;
    g_hash_table_iter_init(&it, changed_rows);
    while (g_hash_table_iter_next(&it, &key, NULL))
      state.rows.push_back(key);
  }
  state.removed = removed_rows;
  return state;
}

// Replaces the whole state without calling the forget hook: with undo_clear as that hook, an undo
// putting its rows back would otherwise empty its own history.
void restore_unsaved_state(const UnsavedState &state) {
  g_hash_table_remove_all(rows());
  for (gpointer row : state.rows)
    g_hash_table_insert(rows(), row, row);
  removed_rows = state.removed;
  update_title();
}

// The set is keyed by row, so it counts rows, not edits: three edits of one row add 1.
void note_row_changed(GtkTreeModel *, GtkTreeIter *iter) {
  g_hash_table_insert(rows(), iter->user_data, iter->user_data);
  update_title();
}

// The row leaves the set before it is counted as removed, so it counts once: with two rows edited,
// removing one of them gives 1 + 1 = 2. It also keeps the key of a row that is gone out of the
// set.
void note_row_removed(GtkTreeModel *, GtkTreeIter *iter) {
  g_hash_table_remove(rows(), iter->user_data);
  removed_rows++;
  update_title();
}

int unsaved_row_count() {
  return (changed_rows ? (int)g_hash_table_size(changed_rows) : 0) + removed_rows;
}

void reset_unsaved_state() {
  // The window may outlive this reset. Left connected, its destruction would later set main_window
  // to null even if another window were being watched by then.
  if (main_window)
    g_signal_handlers_disconnect_by_func(main_window, (gpointer)main_window_gone, NULL);
  main_window = NULL;
  plain_title.clear();
  save_handler = NULL;
  save_handler_data = NULL;
  if (changed_rows)
    g_hash_table_destroy(changed_rows);
  changed_rows = NULL;
  removed_rows = 0;
  asking = false;
}

bool has_unsaved_edits() {
  return unsaved_row_count() > 0;
}

bool may_discard_edits(DiscardReason reason) {
  if (!has_unsaved_edits())
    return true;
  // Refuses while the first question is open, so a second close keeps the window.
  if (asking)
    return false;
  asking = true;
  gint response = ask(reason);
  asking = false;
  if (response == UNSAVED_RESPONSE_DISCARD)
    return true;
  if (response != UNSAVED_RESPONSE_SAVE || !save_handler)
    return false;
  // The handler returns nothing, so success shows only in the count: it must have reached
  // forget_unsaved before it returns.
  save_handler(NULL, save_handler_data);
  // A save that failed or was refused keeps the edits: the user stays.
  return !has_unsaved_edits();
}

// TRUE stops the "delete-event", and the window stays; FALSE lets GTK go on to destroy it.
gboolean main_window_delete(GtkWidget *, GdkEvent *, gpointer) {
  return may_discard_edits(DISCARD_BY_CLOSING) ? FALSE : TRUE;
}
