// The main window while a load, a save or a write-through talks to the
// server: the watch cursor from the start (drawn before the first statement
// goes), how far a long action is and how long it has taken in the outcome
// line (outcome.h), with a Cancel button beside it, and no input taken
// meanwhile but Escape and that button, which ask to stop the action
// (db/cancel.h: this module gives it its hooks). Between two steps of the
// action, and while connector work runs on a thread of its own, the window
// only repaints: no input event is dispatched, and what the user pressed or
// clicked during the action is thrown away at its end, not run afterwards
// (a second click on Save during a save does not save twice).
//
// Actions nest: only the outermost one's start and end count. Everything
// here does nothing without a main window (tests calling handlers) or
// outside an action.
//
// State kept here (busy.cpp): the watched main window; how deep actions nest,
// whether the outermost one engaged the window (the watch shown, input kept
// out) and whether a question paused it; the key or button press that began
// the action, its release once it came (as the window system sent it or as
// the toolkit had read it) and whether the event filter that holds it is on;
// a close the window manager asked for meanwhile; when the action started,
// when its progress line last changed and what that line says; whether a
// cancel was asked and whether the window said it is stopping; the Cancel
// button, the box that holds it and whether that box was shown before;
// whether the main window waits to be shown until the action is slow; the
// Load button and what it runs; and the hooks it gives db/cancel.h.
#ifndef GRIDORA_BUSY_H
#define GRIDORA_BUSY_H

#include <gtk/gtk.h>

#include <string>

// The main window that shows the watch cursor (new_main_window sets it).
void busy_watch_window(GtkWidget *window);

// The start and the end of an action (a load, a save, a write-through).
// When the action runs inside the handling of a key's or a pointer
// button's press (the Return or the click that ends a cell's edit, Insert
// in the grid), that press was given before the action: its release is
// handled after it, as the press's widget expects, and nothing else given
// meanwhile.
void busy_begin();
void busy_end();
// Whether an action runs.
bool busy_running();
// Just after the busy_begin of a load at start, while the main window is
// built but not shown yet: once the load has taken longer than
// BUSY_PROGRESS_AFTER, the window is shown, in the busy state (the watch,
// the progress line and its Cancel button), so that the load can be
// cancelled. A load done sooner shows nothing: the builder shows the
// window afterwards, as without it.
void busy_show_when_slow();

// The same as a scope: begins when made, ends when left (also by an
// exception).
struct BusyScope {
  BusyScope() { busy_begin(); }
  ~BusyScope() { busy_end(); }
  BusyScope(const BusyScope &) = delete;
  BusyScope &operator=(const BusyScope &) = delete;
};

// Around a question to the user during an action: the normal cursor while
// it is shown, the watch again afterwards.
void busy_pause();
void busy_resume();

// How long an action runs before its progress is shown, in seconds.
#define BUSY_PROGRESS_AFTER 0.5

// A save between two batches: `written` of `total` rows are written. Once
// the action has taken longer than BUSY_PROGRESS_AFTER, the outcome line
// says so; then the window repaints.
void busy_save_progress(long written, long total);
// Another long action (an export): `text` says how far it is.
void busy_progress(const std::string &text);
// A load: busy_reading_rows() before the server is asked (the line says
// "Reading rows ..." at once), busy_load_progress() while the rows enter
// the store (`total` < 0 when not known yet); the count is shown once the
// load has taken longer than BUSY_PROGRESS_AFTER.
void busy_reading_rows();
void busy_load_progress(long rows, long total);

// The texts of the progress line.
std::string save_progress_text(long written, long total);
std::string load_progress_text(long rows, long total);
#define READING_ROWS_TEXT "Reading rows ..."
// Before the action has said how far it is.
#define WAITING_TEXT "Waiting for the server ..."
// Once the user asked to stop.
#define CANCELLING_TEXT "Cancelling ..."
// The time an action has taken: "0.4 s", "12.0 s", "2 min 05 s".
std::string elapsed_text(double seconds);
// `text` with that time after it: "Reading rows ... 4096 (1.2 s)".
std::string progress_text_with_time(const std::string &text, double seconds);
// The button beside the progress line.
#define CANCEL_BUTTON_LABEL "Cancel"

// After a load at start that the user cancelled: a Load button beside the
// outcome line runs `load` (that load again) when clicked, and goes away
// then or at withdraw_load_again(). Whether it is offered now.
#define LOAD_AGAIN_LABEL "_Load"
void offer_load_again(void (*load)());
void withdraw_load_again();
bool load_again_offered();

// Repaints what is due and handles the window system's events that are not
// input; input events are thrown away.
void busy_repaint();

#endif
