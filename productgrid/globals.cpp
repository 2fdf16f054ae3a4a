/*
 * Holds the state that the loaders, the grid handlers and the save share, and takes it back to its
 * start values in one ordered teardown.
 */
#include "globals.h"
#include "productgrid.h"
#include "statements.h"

#include "ui/outcome.h"
#include "ui/unsaved.h"

#include <cppconn/resultset.h>

const ProductProgram *program = NULL;

Session session = {ConnParams(), ConnOptions(), NL, &driver, &con, &stmt, &res, false};
sql::Connection *save_con = NULL;
sql::Statement *save_stmt = NULL;
// Shares `driver` with `session` but has its own connection and statement; the null stands where
// `session` has the address of `res`.
Session save_session = {ConnParams(), ConnOptions(), NL,   &driver,
                        &save_con,    &save_stmt,    NULL, false};
std::stringstream sql_str;
int counter = 0;
GArray *articles = NULL;
GArray *products = NULL;
GtkWidget *treeview = NULL;
GtkTreeModel *items_model = NULL;
GtkTreeModel *products_model = NULL;
std::string grid_load_problem = no_load_problem();
RowDigest loaded_rows;
std::string accepted_losses;
bool accepted_partial_statement = false;
bool grid_saved_whole = false;
std::vector<unsigned long long> loaded_hashes;
bool loaded_hashes_known = false;
GtkWidget *window = NULL;
GtkWidget *vbox = NULL;
GtkWidget *sw = NULL;
GtkWidget *entry1 = NULL;
GtkWidget *entry2 = NULL;
const ShellProgram productgrid_shell = {add_item, remove_item, save_items, add_treeview, &window,
                                        &vbox,    &entry1,     &entry2,    &sw};

void reset_productgrid_state() {
  // For a grid put in by add_treeview, this runs grid_view_destroyed, which nulls `treeview` and
  // both models, so they are not reset below.
  if (window)
    gtk_widget_destroy(window);
  release_articles();
  release_products();
  // Deletes a result sent ahead but never read, while the connection it came from is still open.
  forget_sent_data();
  close_session(session);
  close_session(save_session);
  sql_str.str("");
  // str("") empties only the text; clear() resets the stream's error flags, which would make later
  // writes fail.
  sql_str.clear();
  counter = 0;
  program = NULL;
  grid_load_problem = no_load_problem();
  loaded_rows = RowDigest();
  accepted_losses.clear();
  accepted_partial_statement = false;
  grid_saved_whole = false;
  loaded_hashes.clear();
  loaded_hashes_known = false;
  reset_unsaved_state();
  reset_outcome_state();
}
