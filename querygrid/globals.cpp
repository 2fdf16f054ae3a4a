#include "globals.h"
#include "querygrid.h"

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
Session session = {ConnParams(), ConnOptions(), NL, &driver, &con, &stmt, &res, false};
sql::Connection *save_con = NULL;
sql::Statement *save_stmt = NULL;
Session save_session = {ConnParams(), ConnOptions(), NL,   &driver,
                        &save_con,    &save_stmt,    NULL, false};
