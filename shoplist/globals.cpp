/*
 * Holds the state the shopping list editors share. One function takes the window, the rows and the
 * session down again, in that order, so that no grid outlives the records it shows.
 */
#include "globals.h"
#include "shoplist.h"

#include "ui/outcome.h"
#include "ui/unsaved.h"

GArray *articles = NULL;
std::unordered_map<gint, int> number_uses;
GtkWidget *window = NULL;

std::string url;
std::string user;
std::string pass;
std::string database;

namespace {

// A write-through sends its check and its write as program-built texts of
// several statements each.
ConnOptions live_options() {
  ConnOptions options;
  options.multi_statements = true;
  return options;
}

} // namespace

Session session = {ConnParams(), live_options(), "", &driver, &con, &stmt, &res, false};
std::stringstream sql_str;
int counter = 0;
bool list_unsure = false;

bool caption_tells_outcome = false;

void (*after_seeding)() = NULL;

void reset_shoplist_state() {
  if (window)
    gtk_widget_destroy(window);
  // g_array_free releases the array's own memory only, so the product strings have to be freed
  // first.
  clear_items();
  if (articles)
    g_array_free(articles, TRUE);
  articles = NULL;
  close_session(session);
  sql_str.str("");
  sql_str.clear();
  counter = 0;
  list_unsure = false;
  caption_tells_outcome = false;
  reset_unsaved_state();
  reset_outcome_state();
}
