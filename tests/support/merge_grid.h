// The rows of a grid's list store as a save writes them, for the random
// merge tests (merge_model.h): a cell marked NULL is none, a cell with a
// kept value is that value's bytes, any other cell its own value.
#ifndef GRIDORA_TEST_MERGE_GRID_H
#define GRIDORA_TEST_MERGE_GRID_H

#include "merge_model.h"

#include "db/sql_text.h"
#include "ui/kept_values.h"

#include <gtk/gtk.h>

namespace merge_model {

// `columns`: the store column of each column of the table, in its order.
inline Rows grid_as_written(GtkTreeModel *model, const std::vector<gint> &columns) {
  Rows rows;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    guint nulls = 0;
    gchar **kept = NULL;
    gtk_tree_model_get(model, &iter, null_column(model), &nulls, original_column(model), &kept, -1);
    Row row;
    for (gint i : columns) {
      Cell c;
      if (nulls & (1u << i)) {
        c = Cell();
      } else if (kept && kept[i][0]) {
        c = raw_of_original(kept[i]);
      } else {
        GType t = gtk_tree_model_get_column_type(model, i);
        if (t == G_TYPE_STRING) {
          gchar *s = NULL;
          gtk_tree_model_get(model, &iter, i, &s, -1);
          c = s ? s : "";
          g_free(s);
        } else if (t == G_TYPE_INT) {
          gint v = 0;
          gtk_tree_model_get(model, &iter, i, &v, -1);
          c = std::to_string(v);
        } else {
          gboolean b = FALSE;
          gtk_tree_model_get(model, &iter, i, &b, -1);
          c = b ? "1" : "0";
        }
      }
      row.push_back(c);
    }
    g_strfreev(kept);
    rows.push_back(row);
  }
  return rows;
}

} // namespace merge_model

#endif
