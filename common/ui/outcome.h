// The line of the main window that tells the user what the last load, save
// or write-through did, in the words the console uses: the label of the
// information bar (querygrid, productgrid) or the caption above the grid.
//
// State kept here (outcome.cpp): that label, its information bar and the
// icon before the label, all null before set_outcome_label and once the
// label is destroyed; whether an outcome was shown yet and the kind of the
// last; while a progress line is shown, what the line said before it (its
// text, kind and message type, and whether an outcome had been shown); and
// whether the caption bar's style was given (once per process).
#ifndef GRIDORA_OUTCOME_H
#define GRIDORA_OUTCOME_H

#include "db/error_report.h"
#include "text/console.h"

#include <gtk/gtk.h>

#include <string>

enum OutcomeKind { OUTCOME_DONE, OUTCOME_REFUSED, OUTCOME_FAILED };

// What an action (a load, a save, a write-through, a reopening) did, as the
// user is told it: the console's progress line and the window's text, and
// the error report the console printed on the way, if any (its message,
// code and whether the connection is gone). Built by the constructors
// below, told by tell_outcome.
struct ActionOutcome {
  OutcomeKind kind;
  std::string console; // the line after CONSOLE_PREFIX; empty: nothing is printed
  std::string window;  // the window's text; empty: left as it is, but for a failure
  ErrorReport report;  // the report the failure printed; none for the others
};

// A store a loader filled and what the loader reported (no report: every
// row was read).
struct ModelLoad {
  GtkTreeModel *model = NULL;
  ErrorReport report;
  bool cancelled = false; // the user cancelled it (db/cancel.h)
};

// It worked; it was refused (nothing was done, by the program's own
// choice); it failed. `console` is printed, `window` shown; with one text,
// both are the same.
ActionOutcome outcome_done(const std::string &console, const std::string &window);
ActionOutcome outcome_refused(const std::string &console, const std::string &window);
ActionOutcome outcome_refused(const std::string &line);
ActionOutcome outcome_failed(const std::string &line);
// The connection could not be opened again before the action (session_ready
// has printed its line): "Connection lost: nothing was done" in the window.
ActionOutcome outcome_connection_lost();
// A failure whose error report `r` the console has just printed; the
// console prints nothing more. The window tells "Connection lost: " and
// `lost_consequence` when the report said the connection is gone (with an
// empty one, "Connection lost" and a line with `consequence`), otherwise the
// report's message followed by a line with `consequence` (when not empty).
ActionOutcome outcome_after_report(const ErrorReport &r, const std::string &consequence,
                                   const std::string &lost_consequence);
// The same, with `line` also printed after the report and used as the
// window's consequence.
ActionOutcome outcome_after_report_saying(const ErrorReport &r, const std::string &line,
                                          const std::string &lost_consequence);
// A load that read its rows, told as `loaded` ("3 rows loaded ..."), when
// its drop-down list was read too (no report in `list`); otherwise refused,
// the window adding "; the drop-down list could not be read: " and the
// list's report.
ActionOutcome outcome_loaded(const std::string &loaded, const ErrorReport &list);

// Prints the outcome's console line with the program's newline prefix `nl`
// (see say) and shows its window text in the outcome label (show_outcome).
void tell_outcome(const char *nl, const ActionOutcome &o);

// The label that shows the outcome and the information bar around it (null
// for a plain label, the caption of a program without a bar). The label
// keeps its text and look until the first outcome.
void set_outcome_label(GtkWidget *label, GtkWidget *bar);
// Forgets the label and the bar, as at start. For the tests and the end of
// the process.
void reset_outcome_state();
// Shows `text` in the window only; the bar's message type and its icon
// follow `kind` (information, warning, error). A caption is put into a bar
// of its own at its first outcome, so that it shows the kind the same way.
// The text wraps to the width of the window, in the bar and in a caption
// alike, so that it can be read whole; a text longer than four lines at
// that width ends in an ellipsis on the fourth, and the tooltip holds all
// of it.
void show_outcome(OutcomeKind kind, const std::string &text);
// A success the window has no line for (a load at start that leaves the
// caption as it is): whether the session is encrypted, if that is still to
// be told, goes by the line at once (transport_icon.h); the line itself
// tells it with its next success, as it tells the other notes.
void tell_quiet_success();

// How far a long action is (busy.h): shown as information until the next
// outcome. end_progress() puts back what the line said before when no
// outcome came since.
void show_progress(const std::string &text);
void end_progress();
// The box of the line's bar that holds what acts on the action in
// progress (the Cancel button of busy.h), or null before the line is in a
// bar. A caption's bar keeps it hidden until it is shown.
GtkWidget *outcome_action_area();

#endif
