#include "ui/undo.h"

#include "ui/unsaved.h"

#include <unordered_map>
#include <vector>

namespace {

// A row's values, one per store column.
typedef std::vector<GValue> RowValues;

enum RowChangeKind { ROW_EDITED, ROW_ADDED, ROW_REMOVED };

// What one step did to one row. Rows are named by an id of the history's
// own, bound to the row while it is in the store, so that a row removed and
// put back is the same row to every step.
struct RowChange {
  RowChangeKind kind;
  long row;
  guint position; // where a removed row was, or an added one went
  // `before` is empty for an added row, `after` for a removed one. The GValues are copied bit by
  // bit with the struct, so only one of the copies may be unset.
  RowValues before, after;
};

// The unsaved rows by the history's ids.
struct SavedState {
  // Ids and not store pointers, because a row put back by an undo has a new place in the store.
  std::vector<long> rows;
  int removed = 0;
};

struct Step {
  GtkTreeModel *model = NULL; // a reference of the history's own
  std::vector<RowChange> changes;
  SavedState unsaved_before, unsaved_after;
  int counter_before = 0, counter_after = 0;
};

// The history lives as long as the process (it is never destroyed, so that
// what it holds stays reachable until the end).
const UndoHooks *hooks = NULL;
std::vector<Step> &done_steps = *new std::vector<Step>;
std::vector<Step> &undone_steps = *new std::vector<Step>;
int depth = 0;
Step &pending = *new Step;
// Where each row's change is in the step being recorded (a paste of many
// rows changes each row several times).
std::unordered_map<long, size_t> &pending_at = *new std::unordered_map<long, size_t>;

// The two maps mirror each other and must change together. The key is the iterator's user_data,
// which a list store keeps the same while the row lives.
std::unordered_map<gpointer, long> &id_of = *new std::unordered_map<gpointer, long>;
std::unordered_map<long, gpointer> &row_of = *new std::unordered_map<long, gpointer>;
// undo_clear leaves this running, so that an id is not given out twice.
long next_id = 1;

long row_id(gpointer key) {
  auto it = id_of.find(key);
  if (it != id_of.end())
    return it->second;
  long id = next_id++;
  id_of[key] = id;
  row_of[id] = key;
  return id;
}

void bind(long id, gpointer key) {
  id_of[key] = id;
  row_of[id] = key;
}

// Needed once a row is gone: the store may give a new row the same address, and it would pass for
// the old one.
void unbind(long id) {
  auto it = row_of.find(id);
  if (it == row_of.end())
    return;
  id_of.erase(it->second);
  row_of.erase(it);
}

SavedState saved_unsaved() {
  SavedState s;
  UnsavedState u = unsaved_state();
  for (gpointer key : u.rows)
    s.rows.push_back(row_id(key));
  s.removed = u.removed;
  return s;
}

// Call this after the step's rows are back in the store: an id with no row bound to it is left
// out.
void restore_unsaved(const SavedState &s) {
  UnsavedState u;
  for (long id : s.rows) {
    auto it = row_of.find(id);
    if (it != row_of.end())
      u.rows.push_back(it->second);
  }
  u.removed = s.removed;
  restore_unsaved_state(u);
}

RowValues row_values(GtkTreeModel *model, GtkTreeIter *iter) {
  gint n = gtk_tree_model_get_n_columns(model);
  RowValues values(n);
  for (gint i = 0; i < n; i++) {
    // gtk_tree_model_get_value wants a zeroed GValue and gives it its type. The caller releases
    // the contents with free_values.
    values[i] = G_VALUE_INIT;
    gtk_tree_model_get_value(model, iter, i, &values[i]);
  }
  return values;
}

void free_values(RowValues &values) {
  for (GValue &v : values)
    if (G_IS_VALUE(&v))
      g_value_unset(&v);
  values.clear();
}

void free_step(Step &step) {
  for (RowChange &c : step.changes) {
    free_values(c.before);
    free_values(c.after);
  }
  step.changes.clear();
  if (step.model)
    g_object_unref(step.model);
  step.model = NULL;
}

void clear_steps(std::vector<Step> &steps) {
  for (Step &s : steps)
    free_step(s);
  steps.clear();
}

guint position_of(GtkTreeModel *model, GtkTreeIter *iter) {
  GtkTreePath *path = gtk_tree_model_get_path(model, iter);
  guint i = path ? gtk_tree_path_get_indices(path)[0] : 0;
  if (path)
    gtk_tree_path_free(path);
  return i;
}

// Walks the store from the top, since the history keeps only the row's key and the store calls
// need a full iterator.
bool find_row(GtkTreeModel *model, long id, GtkTreeIter *iter) {
  auto it = row_of.find(id);
  if (it == row_of.end())
    return false;
  GtkTreeIter i;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &i); ok;
       ok = gtk_tree_model_iter_next(model, &i))
    if (i.user_data == it->second) {
      *iter = i;
      return true;
    }
  return false;
}

// Sets every column in one call. The store copies the values, so the step still holds its own for
// the next undo or redo.
void set_values(GtkTreeModel *model, GtkTreeIter *iter, RowValues &values) {
  std::vector<gint> columns(values.size());
  for (size_t i = 0; i < values.size(); i++)
    columns[i] = (gint)i;
  gtk_list_store_set_valuesv(GTK_LIST_STORE(model), iter, columns.data(), values.data(),
                             (gint)values.size());
}

void put_row(GtkTreeModel *model, long id, guint position, RowValues &values) {
  GtkTreeIter iter;
  gint n = gtk_tree_model_iter_n_children(model, NULL);
  // A position past the end appends: 5 in a store of 3 rows becomes 3.
  gint at = (gint)position <= n ? (gint)position : n;
  gtk_list_store_insert(GTK_LIST_STORE(model), &iter, at);
  set_values(model, &iter, values);
  bind(id, iter.user_data);
  if (hooks && hooks->row_inserted)
    hooks->row_inserted(model, &iter, position_of(model, &iter));
}

void take_row(GtkTreeModel *model, long id) {
  GtkTreeIter iter;
  if (!find_row(model, id, &iter))
    return;
  // The hook runs while the row can still be read and its position still counts.
  if (hooks && hooks->row_removing)
    hooks->row_removing(model, &iter, position_of(model, &iter));
  gtk_list_store_remove(GTK_LIST_STORE(model), &iter);
  unbind(id);
}

void set_row(GtkTreeModel *model, long id, RowValues &values) {
  GtkTreeIter iter;
  if (!find_row(model, id, &iter))
    return;
  set_values(model, &iter, values);
  if (hooks && hooks->row_set)
    hooks->row_set(model, &iter, position_of(model, &iter));
}

// The change of one row, found (or started) in the pending step.
RowChange *pending_change(long id) {
  auto at = pending_at.find(id);
  return at == pending_at.end() ? NULL : &pending.changes[at->second];
}

void add_pending(const RowChange &c) {
  pending_at[c.row] = pending.changes.size();
  pending.changes.push_back(c);
}

} // namespace

void use_undo(const UndoHooks *h) {
  hooks = h;
  // A load or a save forgets the unsaved rows: the history goes with them.
  set_unsaved_forget_hook(undo_clear);
  undo_clear();
}

bool undo_enabled() {
  return hooks != NULL;
}

void undo_begin() {
  if (!hooks || depth++ > 0)
    return;
  pending = Step();
  pending_at.clear();
  pending.unsaved_before = saved_unsaved();
  pending.counter_before = hooks->counter ? *hooks->counter : 0;
}

namespace {

RowChange *note_before(GtkTreeModel *model, GtkTreeIter *iter) {
  if (!pending.model) {
    pending.model = model;
    g_object_ref(model);
  }
  long id = row_id(iter->user_data);
  if (RowChange *c = pending_change(id))
    return c;
  RowChange c;
  c.kind = ROW_EDITED;
  c.row = id;
  c.position = position_of(model, iter);
  c.before = row_values(model, iter);
  add_pending(c);
  return &pending.changes.back();
}

} // namespace

void undo_row_before(GtkTreeModel *model, GtkTreeIter *iter) {
  if (hooks && depth > 0)
    note_before(model, iter);
}

void undo_row_removing(GtkTreeModel *model, GtkTreeIter *iter) {
  if (!hooks || depth == 0)
    return;
  RowChange *c = note_before(model, iter);
  if (c->kind == ROW_ADDED) {
    // Added and removed in one step: nothing to keep of it.
    c->kind = ROW_REMOVED;
    free_values(c->after);
    // An empty `before` on a removed row is the sign by which undo_end drops the change.
    c->before.clear();
    return;
  }
  c->kind = ROW_REMOVED;
  c->position = position_of(model, iter);
  free_values(c->after);
}

void undo_row_after(GtkTreeModel *model, GtkTreeIter *iter) {
  if (!hooks || depth == 0)
    return;
  if (!pending.model) {
    pending.model = model;
    g_object_ref(model);
  }
  long id = row_id(iter->user_data);
  RowChange *c = pending_change(id);
  if (!c) {
    RowChange added;
    added.kind = ROW_ADDED;
    added.row = id;
    added.position = position_of(model, iter);
    add_pending(added);
    c = &pending.changes.back();
  }
  free_values(c->after);
  c->after = row_values(model, iter);
}

void undo_end() {
  if (!hooks || depth == 0 || --depth > 0)
    return;
  // An edit noted but not made, and a row added and removed again, are no
  // change. A removed row's id stays with the history; the row is gone.
  std::vector<RowChange> kept;
  for (RowChange &c : pending.changes) {
    if (c.kind == ROW_REMOVED)
      unbind(c.row);
    if ((c.kind == ROW_EDITED && c.after.empty()) || (c.kind == ROW_REMOVED && c.before.empty())) {
      free_values(c.before);
      free_values(c.after);
    } else {
      kept.push_back(c);
    }
  }
  pending.changes = kept;
  // Undone steps are kept here, so an edit begun and given up does not cost the user the redo.
  if (pending.changes.empty()) {
    free_step(pending);
    return;
  }
  pending.unsaved_after = saved_unsaved();
  pending.counter_after = hooks->counter ? *hooks->counter : 0;
  // The values and the model reference pass to the copy on the stack; `pending` is then
  // overwritten, not freed, as both share them.
  done_steps.push_back(pending);
  pending = Step();
  clear_steps(undone_steps);
}

bool undo_last() {
  if (!hooks || depth > 0 || done_steps.empty())
    return false;
  Step step = done_steps.back();
  done_steps.pop_back();
  // Backwards, so that each position fits the store as it was then. Rows B and C of A, B, C
  // removed in turn were both at 1: C goes back to 1 first, then B to 1, which moves C to 2.
  for (auto c = step.changes.rbegin(); c != step.changes.rend(); ++c) {
    if (c->kind == ROW_EDITED)
      set_row(step.model, c->row, c->before);
    else if (c->kind == ROW_ADDED)
      take_row(step.model, c->row);
    else
      put_row(step.model, c->row, c->position, c->before);
  }
  // After the hooks have run, so that the recorded count stands whatever they did to it.
  if (hooks->counter)
    *hooks->counter = step.counter_before;
  restore_unsaved(step.unsaved_before);
  undone_steps.push_back(step);
  return true;
}

bool redo_last() {
  if (!hooks || depth > 0 || undone_steps.empty())
    return false;
  Step step = undone_steps.back();
  undone_steps.pop_back();
  // In the order of recording, for the same reason that an undo goes backwards.
  for (RowChange &c : step.changes) {
    if (c.kind == ROW_EDITED)
      set_row(step.model, c.row, c.after);
    else if (c.kind == ROW_ADDED)
      put_row(step.model, c.row, c.position, c.after);
    else
      take_row(step.model, c.row);
  }
  if (hooks->counter)
    *hooks->counter = step.counter_after;
  restore_unsaved(step.unsaved_after);
  done_steps.push_back(step);
  return true;
}

void undo_forget_undone() {
  clear_steps(undone_steps);
}

void undo_clear() {
  clear_steps(done_steps);
  clear_steps(undone_steps);
  if (depth == 0)
    free_step(pending);
  id_of.clear();
  row_of.clear();
}
