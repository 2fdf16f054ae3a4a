// Stopping a load, a save or a write-through that the user no longer
// wants. The window (ui/busy.h) takes Escape and its Cancel button while an
// action runs and tells this module through hooks; the action stops at its
// next cancel point (cancel_point) or, when a statement of its own is
// running on the server, that statement is ended there: the connector work
// runs on a thread of its own (run_cancellable) while the window answers,
// and a cancel sends "KILL QUERY <id>" over another connection, opened as
// every connection is (open_connection), to the server of the one whose
// statement runs (CancelTarget). Once the COMMIT of a save has been sent
// (CancelTooLate), a cancel cannot stop it: the window says so and the
// action goes on to its end.
//
// State kept here (cancel.cpp): the hooks, the target, the stage of the
// action (open, too late, over) and whether a cancel that came too late was
// told, whether a cancel was asked, when the window was last asked, the
// undoing that runs for each session (a thread each), and on those threads
// that nothing there asks the window.
#ifndef GRIDORA_CANCEL_H
#define GRIDORA_CANCEL_H

#include <functional>
#include <string>

struct Session;

// Thrown at a cancel point when the user asked to stop. Not a
// std::exception: no handler of a connector's or runtime error takes it.
struct ActionCancelled {};

// What the window does for this module (set by ui/busy.cpp).
struct CancelHooks {
  // Whether the window takes a cancel now (an action runs in a shown window).
  bool (*watching)();
  // Handles the window's events that are due (repaints, Escape, Cancel);
  // returns whether the user has asked to stop the action.
  bool (*poll)();
  // The user asked to stop after the COMMIT was sent: the window says so.
  void (*too_late)();
};
void set_cancel_hooks(const CancelHooks *hooks);

// The session whose running statement a cancel ends, while this lives
// (the innermost one counts).
struct CancelTarget {
  explicit CancelTarget(Session &s);
  ~CancelTarget();
  CancelTarget(const CancelTarget &) = delete;
  CancelTarget &operator=(const CancelTarget &) = delete;
  Session *previous;
};

// Where the action is: a cancel stops it (open); it comes too late, since
// the COMMIT (or a swap that cannot be taken back) is on its way, and the
// window says so; or it is over, since the action was cancelled and is
// undoing what it began (a later Escape changes nothing).
enum CancelStage { CANCEL_OPEN, CANCEL_TOO_LATE, CANCEL_OVER };
// The stage from when this is made until it is left.
struct CancelStageScope {
  explicit CancelStageScope(CancelStage stage);
  ~CancelStageScope();
  CancelStageScope(const CancelStageScope &) = delete;
  CancelStageScope &operator=(const CancelStageScope &) = delete;
  CancelStage previous;
};

// Whether a cancel would stop the action now (the stage is open).
bool cancel_stops_now();

// Whether the user has asked to stop the action that runs (the window is
// asked first, at most every few milliseconds). Only in the open stage.
bool cancel_asked();
// Throws ActionCancelled when cancel_asked().
void cancel_point();

// Runs `call`, connector work on the target's connection that touches no
// window and no store. While a window watches, it runs on a thread of its
// own and the window answers meanwhile; when the user asks to stop, the
// target's running statement is ended on the server (kill_running_query)
// and, once `call` has returned or thrown, ActionCancelled is thrown
// (a connector error it threw marks the target lost when it says so).
// Past the open stage `call` runs to its end and its error passes
// through; without a window or a target it runs as it is.
void run_cancellable(const std::function<void()> &call);

// After a cancel, what undoes the action on the connection of `s` (its
// ROLLBACK, the removal of what it made) may take the server a while: it
// runs on a thread of its own, `undo` touching no window, and the window
// takes input again at once. The next use of that connection waits for it
// (wait_undone: the opening of the connection of saves for the next save,
// closing the session); a failure there marks `s` lost when it says so.
void undo_in_background(Session &s, const std::function<void()> &undo);
void wait_undone(Session &s);

// Ends the statement that the connection of `s` runs now, if any: "KILL
// QUERY <its id>" over a connection of its own to the same server, closed
// afterwards. Returns "" or why it could not be sent.
std::string kill_running_query(const Session &s);
// The text that ends the statement connection `id` runs.
std::string kill_query_statement(long long id);

// Forgets an earlier cancel: at the start of every action.
void reset_cancel();

// The console's line (after CONSOLE_PREFIX) and the window's text for a
// load, a save and a write-through change the user stopped, and the
// window's text for a cancel that comes too late.
#define LOAD_CANCELLED_TEXT "Load cancelled: the grid is as it was"
#define FIRST_LOAD_CANCELLED_TEXT "Load cancelled: nothing was loaded"
// The window's text for a load at start that was cancelled: there is no
// grid then, and a Load button beside the line (ui/busy.h).
#define START_LOAD_CANCELLED_WINDOW_TEXT FIRST_LOAD_CANCELLED_TEXT "; click Load to load again"
std::string save_cancelled_text(const std::string &table);
#define CHANGE_CANCELLED_TEXT "Change cancelled: nothing was changed"
#define CANCEL_TOO_LATE_TEXT                                                                       \
  "Too late to cancel: the COMMIT was sent; waiting for the server's answer"

#endif
