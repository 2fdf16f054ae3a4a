// Column typing: the grid type of every field, from the catalogue.
#include "querygrid.h"
#include "statements.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstring>

// Prefixes are compared from the first letter, so "varchar" and "bigint" match nothing and get 0,
// for which add_columns makes no column.
GType grid_type(const std::string &data_type) {
  const char *t = data_type.c_str();
  if (std::strncmp(t, "char", 4) == 0)
    return G_TYPE_STRING;
  if (std::strncmp(t, "int", 3) == 0)
    return G_TYPE_INT;
  if (std::strncmp(t, "tinyint", 7) == 0)
    return G_TYPE_BOOLEAN;
  return 0;
}

void types_extract() {
  for (int i = 0; i <= fld_cnt; i++)
    TypeArr[i] = 0;
  for (int i = 0; i <= fld_cnt; i++) {
    sql::ResultSet *result = stmt->executeQuery(type_query(tbl_name, fld_arr[i]));
    // The old result goes only once the new query has succeeded, so a throwing query leaves res
    // valid.
    delete res;
    res = result;
    if (res->next())
      TypeArr[i] = grid_type(res->getString(1));
  }
}
