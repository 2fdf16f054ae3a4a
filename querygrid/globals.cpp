/*
 * Defines the state that querygrid's loading, editing and saving share, and puts it back for the
 * tests and the end of the process. The sessions and the shell record hold the addresses of these
 * globals, not copies, so both sides see the same pointers.
 */
#include "globals.h"
#include "querygrid.h"
#include "save.h"

#include "ui/outcome.h"
#include "ui/unsaved.h"

#include <cppconn/resultset.h>

std::stringstream sql_str;
std::string fld_arr[MAX_FIELDS];
std::string tbl_name;
int fld_cnt = 0;
GType TypeArr[MAX_FIELDS] = {0};
GtkWidget *treeview = NULL;
GtkTreeModel *items_model = NULL;
GtkTreeModel *products_model = NULL;
GArray *products = NULL;
GtkWidget *window = NULL;
GtkWidget *vbox = NULL;
GtkWidget *sw = NULL;
GtkWidget *entry1 = NULL;
GtkWidget *entry2 = NULL;
const ShellProgram querygrid_shell = {add_item, remove_item, save_items, add_treeview, &window,
                                      &vbox,    &entry1,     &entry2,    &sw};
std::string where_clause;
int grid_fld_cnt = 0;
GType grid_types[MAX_FIELDS] = {0};
long grid_table_rows = 0;
LoadedRows grid_loaded_rows;
bool grid_rewrite_agreed = false;
bool grid_takes_null[MAX_FIELDS] = {false};
Session session = {ConnParams(), ConnOptions(), NL, &driver, &con, &stmt, &res, false};
sql::Connection *save_con = NULL;
sql::Statement *save_stmt = NULL;
// Shares the driver with the main session but has its own connection and statement, and no result
// slot.
Session save_session = {ConnParams(), ConnOptions(), NL,   &driver,
                        &save_con,    &save_stmt,    NULL, false};

void reset_querygrid_state() {
  if (window)
    gtk_widget_destroy(window);
  else if (treeview)
    gtk_widget_destroy(treeview);
  release_products();
  for (GtkWidget **entry : {&entry1, &entry2}) {
    if (!*entry)
      continue;
    // Destroying the entry does not drop the reference the program holds itself; the unref does.
    gtk_widget_destroy(*entry);
    g_object_unref(*entry);
    *entry = NULL;
  }
  vbox = NULL;
  sw = NULL;
  close_session(session);
  close_session(save_session);
  forget_save_statements();
  // str("") empties the text only; clear() resets the stream's error flags, which would otherwise
  // block later writes.
  sql_str.str("");
  sql_str.clear();
  tbl_name.clear();
  where_clause.clear();
  fld_cnt = 0;
  grid_fld_cnt = 0;
  grid_table_rows = 0;
  forget_loaded_rows(grid_loaded_rows);
  grid_rewrite_agreed = false;
  reset_unsaved_state();
  reset_outcome_state();
}
