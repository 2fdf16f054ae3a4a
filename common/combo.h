// Drop-down handlers shared by every grid: the sixth entry is a separator.
#ifndef GRIDORA_COMBO_H
#define GRIDORA_COMBO_H

#include <gtk/gtk.h>

// "editing-started" of a combo renderer: installs separator_row on the new
// combo box.
void editing_started(GtkCellRenderer *cell, GtkCellEditable *editable, const gchar *path,
                     gpointer data);
// TRUE for the row at position 5.
gboolean separator_row(GtkTreeModel *model, GtkTreeIter *iter, gpointer data);

#endif
