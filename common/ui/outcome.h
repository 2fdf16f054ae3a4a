// The line of the main window that tells the user what the last load, save
// or write-through did, in the words the console uses: the label of the
// information bar (querygrid, productgrid) or the caption above the grid.
#ifndef GRIDORA_OUTCOME_H
#define GRIDORA_OUTCOME_H

#include <gtk/gtk.h>

#include <string>

enum OutcomeKind { OUTCOME_DONE, OUTCOME_REFUSED, OUTCOME_FAILED };

// The label that shows the outcome and the information bar around it (null
// for a plain label). The label keeps its text until the first outcome.
void set_outcome_label(GtkWidget *label, GtkWidget *bar);
// Shows `text`; the bar's message type follows `kind` (information,
// warning, error).
void show_outcome(OutcomeKind kind, const std::string &text);

// "1 row" or "3 rows".
std::string row_count_text(long n);

// Shows the failure the console reported last: "Connection lost: " and
// `lost_consequence` when the connection is gone (with an empty one,
// "Connection lost" and a line with `consequence`), otherwise the server's
// message followed by a line with `consequence` (when not empty).
void show_reported_failure(const std::string &consequence, const std::string &lost_consequence);

#endif
