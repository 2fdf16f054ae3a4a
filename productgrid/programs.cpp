// The three product list editors, each as one table of constants.
#include "globals.h"

namespace {

// A null entry gives empty text; otherwise the text is copied, so the result outlives later edits
// of the entry.
std::string entry_text(GtkWidget *entry) {
  return entry ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
}

// productgrid: the statements the "Data source" dialog holds.
std::string dialog_data_statement() {
  // Read anew at each call, so the statement follows what the entry holds at that moment.
  return entry_text(entry1);
}
std::string dialog_lookup_statement() {
  return entry_text(entry2);
}

std::string lite_data_statement() {
  return "SELECT id, product, price, flag FROM test ORDER BY id ASC";
}
std::string lite_lookup_statement() {
  return "SELECT product FROM products ORDER BY product ASC";
}

// Selects no flag, in step with the column list of pricegrid_program; a change to one needs the
// other.
std::string price_data_statement() {
  return "SELECT id, product, price FROM test ORDER BY id ASC";
}

} // namespace

const ProductProgram productgrid_program = {
    dialog_data_statement,
    dialog_lookup_statement,
    false,
    true,
    "(id INT, product CHAR(50), price INT, flag BOOL)",
    ",",
};

const ProductProgram productgrid_lite_program = {
    lite_data_statement,
    lite_lookup_statement,
    true,
    true,
    "(id INT, product CHAR(50), price INT, flag BOOL)",
    ",",
};

// There is no lookup statement: the pointer is null and must be tested before a call.
const ProductProgram pricegrid_program = {
    price_data_statement, NULL, true, false, "(id INT, product CHAR(50), price INT)", " ,",
};
