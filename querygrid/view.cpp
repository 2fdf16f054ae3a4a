// The grid in the main window: one view column per typed field.
#include "querygrid.h"
#include "ui/widgets.h"

#include "ui/combo.h"
#include "ui/null_cells.h"
#include "ui/outcome.h"
#include "ui/unsaved.h"
#include "ui/busy.h"
#include "ui/grid_keys.h"
#include "ui/undo.h"

#include "db/cancel.h"

#include <cstring>
#include <iostream>

namespace {

GtkTreeViewColumn *new_column(int i, GtkCellRenderer *renderer, const char *attribute) {
  g_object_set_data(G_OBJECT(renderer), "column", GINT_TO_POINTER(i));
  set_grid_column(renderer, i);
  GtkTreeViewColumn *column =
      gtk_tree_view_column_new_with_attributes(fld_arr[i].c_str(), renderer, attribute, i, NULL);
  show_null_cells(column, renderer, i);
  return column;
}

// Forgets the grid and its stores: the view that held them is gone.
void forget_grid() {
  treeview = NULL;
  items_model = NULL;
  products_model = NULL;
}

void grid_destroyed(GtkWidget *, gpointer) {
  forget_grid();
}

// The history of undo has nothing to keep in step beside the store.
const UndoHooks undo_hooks = {NULL, NULL, NULL, NULL};

const GridKeys grid_keys = {
    G_CALLBACK(add_item), NULL,          G_CALLBACK(remove_item), NULL, NULL, NULL, false,
    grid_cell_null,       set_cell_null,
};

} // namespace

void add_columns(GtkTreeView *treeview, GtkTreeModel *items_model, GtkTreeModel *products_model) {
  for (int i = 0; i <= fld_cnt; i++) {
    GtkCellRenderer *renderer;
    GtkTreeViewColumn *column;
    if (TypeArr[i] == G_TYPE_STRING) {
      renderer = gtk_cell_renderer_combo_new();
      g_object_set(renderer, "model", products_model, "text-column", COLUMN_PRODUCT_TEXT,
                   "has-entry", TRUE, "editable", TRUE, NULL);
      g_signal_connect(renderer, "edited", G_CALLBACK(cell_edited), items_model);
      g_signal_connect(renderer, "editing-started", G_CALLBACK(editing_started), NULL);
      column = new_column(i, renderer, "text");
      gtk_tree_view_column_set_sort_column_id(column, i);
      gtk_tree_view_column_set_resizable(column, TRUE);
    } else if (TypeArr[i] == G_TYPE_INT) {
      renderer = gtk_cell_renderer_text_new();
      // Numbers are right-aligned, as in every table.
      g_object_set(renderer, "editable", TRUE, "xalign", 1.0, NULL);
      g_signal_connect(renderer, "edited", G_CALLBACK(cell_edited), items_model);
      column = new_column(i, renderer, "text");
      gtk_tree_view_column_set_sort_column_id(column, i);
      gtk_tree_view_column_set_resizable(column, TRUE);
    } else if (TypeArr[i] == G_TYPE_BOOLEAN) {
      renderer = gtk_cell_renderer_toggle_new();
      g_signal_connect(renderer, "toggled", G_CALLBACK(fixed_toggled), items_model);
      column = new_column(i, renderer, "active");
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, 50);
    } else {
      continue;
    }
    gtk_tree_view_append_column(treeview, column);
  }
}

namespace {

// The statements and their analysis that the grid shown was loaded with: a
// cancelled load puts them back, so that a save writes where the grid came
// from.
struct LoadedFrom {
  std::string data, lookup;
  std::string fields[MAX_FIELDS];
  int field_last = -1;
  GType types[MAX_FIELDS];
  std::string table, where;
};
LoadedFrom loaded_from;

void note_loaded_from() {
  loaded_from.data = gtk_entry_get_text(GTK_ENTRY(entry1));
  loaded_from.lookup = gtk_entry_get_text(GTK_ENTRY(entry2));
  for (int i = 0; i < MAX_FIELDS; i++)
    loaded_from.fields[i] = fld_arr[i];
  loaded_from.field_last = fld_cnt;
  std::memcpy(loaded_from.types, TypeArr, sizeof loaded_from.types);
  loaded_from.table = tbl_name;
  loaded_from.where = where_clause;
}

void put_back_loaded_from() {
  gtk_entry_set_text(GTK_ENTRY(entry1), loaded_from.data.c_str());
  gtk_entry_set_text(GTK_ENTRY(entry2), loaded_from.lookup.c_str());
  for (int i = 0; i < MAX_FIELDS; i++)
    fld_arr[i] = loaded_from.fields[i];
  fld_cnt = loaded_from.field_last;
  std::memcpy(TypeArr, loaded_from.types, sizeof TypeArr);
  tbl_name = loaded_from.table;
  where_clause = loaded_from.where;
}

// The old grid goes, with its stores; its destroy handler forgets it.
void drop_old_grid() {
  if (treeview)
    gtk_widget_destroy(treeview);
  use_undo(&undo_hooks);
  forget_unsaved();
}

} // namespace

void add_treeview() {
  BusyScope busy;
  // No ping first: a server that cannot be reached loads nothing, and the
  // load's first statements (the type queries) find out while the grid is
  // still there, so that it stays as it is, with its edits.
  if (!session_open(session)) {
    tell_outcome(NL, outcome_connection_lost());
    return;
  }
  GtkWidget *old = treeview;
  // The grid shown stays until the rows are read, out of sight: a grid of
  // many rows would measure them all again at each change of the window's
  // layout (the progress line), holding the load up.
  if (old)
    gtk_widget_hide(old);
  // The lookup list is read while the grid shown still stands: a cancel
  // there keeps it too.
  ModelLoad items = load_items_model(drop_old_grid, read_lookup_ahead);
  if (old && treeview == old)
    gtk_widget_show(old);
  if (!items.model)
    forget_lookup_ahead();
  if (items.cancelled) {
    // The grid, its edits and what it was loaded from stay as they were.
    if (treeview)
      put_back_loaded_from();
    tell_outcome(NL, outcome_refused(treeview ? LOAD_CANCELLED_TEXT : FIRST_LOAD_CANCELLED_TEXT));
    return;
  }
  if (!items.model && treeview == old && session.lost && items.report) {
    std::cout << NL << SESSION_NOTHING_DONE << std::endl;
    tell_outcome(NL, outcome_connection_lost());
    return;
  }
  // A refused statement leaves the grid area empty, as a failed load does.
  if (treeview == old)
    drop_old_grid();
  items_model = items.model;
  if (!items_model) {
    // The grid area stays empty; New, Delete and Save find no grid.
    if (items.report)
      tell_outcome(NL, outcome_after_report(items.report, "", "nothing was loaded"));
    release_products();
    return;
  }
  note_loaded_from();
  // The rows are in: from here the load goes on to its end.
  CancelStageScope past(CANCEL_OVER);
  ModelLoad list = load_products_model();
  products_model = list.model;
  tell_outcome(NL, outcome_loaded(row_count_text(grid_table_rows) + " loaded from " + tbl_name,
                                  list.report));

  treeview = new_grid_view(items_model);
  g_signal_connect(treeview, "destroy", G_CALLBACK(grid_destroyed), NULL);
  attach_grid_keys(treeview, grid_keys);
  add_columns(GTK_TREE_VIEW(treeview), items_model, products_model);
  // The view keeps the lookup store too, also when no column shows it, so
  // that products_model stays valid as long as the grid.
  g_object_set_data_full(G_OBJECT(treeview), "products-model", products_model, g_object_unref);
  g_object_unref(items_model);

  gtk_container_add(GTK_CONTAINER(sw), treeview);
  if (window)
    gtk_widget_show_all(window);
}
