#include "globals.h"

GArray *articles = NULL;
std::unordered_map<gint, int> number_uses;
GtkWidget *window = NULL;

std::string url;
std::string user;
std::string pass;
std::string database;

Session session = {ConnParams(), ConnOptions(), "", &driver, &con, &stmt, &res, false};
std::stringstream sql_str;
int counter = 0;
bool list_unsure = false;

bool caption_tells_outcome = false;

void (*after_seeding)() = NULL;
