#include "db/cancel.h"

#include "db/session.h"

#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/statement.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const CancelHooks *hooks = nullptr;
Session *target = nullptr;
CancelStage stage = CANCEL_OPEN;
bool too_late_told = false;
bool asked = false;
std::chrono::steady_clock::time_point last_poll;

// How often the window is asked at a cancel point, and how long the wait
// for connector work lasts between two looks at the window.
const std::chrono::milliseconds kPollEvery(10);
const std::chrono::milliseconds kWaitStep(5);

// The undoing that runs for each session (undo_in_background).
std::map<Session *, std::thread> undoing;
// Set on the threads of undo_in_background: what runs there never asks
// the window.
thread_local bool in_background = false;

bool watched() {
  return !in_background && hooks && hooks->watching && hooks->watching();
}

// Asks the window; tells it once when the cancel comes too late.
bool poll_window() {
  last_poll = std::chrono::steady_clock::now();
  if (!watched() || !hooks->poll())
    return false;
  if (stage == CANCEL_TOO_LATE && !too_late_told) {
    too_late_told = true;
    if (hooks->too_late)
      hooks->too_late();
  }
  if (stage != CANCEL_OPEN)
    return false;
  asked = true;
  return true;
}

} // namespace

void set_cancel_hooks(const CancelHooks *h) {
  hooks = h;
}

CancelTarget::CancelTarget(Session &s) : previous(target) {
  target = &s;
}

CancelTarget::~CancelTarget() {
  target = previous;
}

CancelStageScope::CancelStageScope(CancelStage s) : previous(stage) {
  stage = s;
}

CancelStageScope::~CancelStageScope() {
  stage = previous;
}

bool cancel_stops_now() {
  return stage == CANCEL_OPEN;
}

void reset_cancel() {
  asked = false;
  too_late_told = false;
  last_poll = std::chrono::steady_clock::time_point();
}

bool cancel_asked() {
  if (stage != CANCEL_OPEN)
    return false;
  if (!asked && std::chrono::steady_clock::now() - last_poll >= kPollEvery)
    poll_window();
  return asked;
}

void cancel_point() {
  if (cancel_asked())
    throw ActionCancelled();
}

std::string kill_query_statement(long long id) {
  return "KILL QUERY " + std::to_string(id);
}

std::string kill_running_query(const Session &s) {
  if (s.identity.id == 0)
    return "the connection's id is not known";
  ConnParams p = s.params;
  // The server of a URL list that the connection reached.
  if (!s.identity.url.empty())
    p.url = s.identity.url;
  sql::Driver *d = nullptr;
  sql::Connection *c = nullptr;
  sql::Statement *st = nullptr;
  try {
    open_connection(p, d, c, st);
    clear_connection_notes();
    std::unique_ptr<sql::Connection> con_owner(c);
    std::unique_ptr<sql::Statement> stmt_owner(st);
    stmt_owner->execute(kill_query_statement(s.identity.id));
    return "";
  } catch (sql::SQLException &e) {
    clear_connection_notes();
    // 1094: no such connection, which has nothing to stop.
    if (e.getErrorCode() == 1094)
      return "";
    return e.what();
  }
}

void run_cancellable(const std::function<void()> &call) {
  if (!watched() || !target) {
    call();
    return;
  }
  if (cancel_asked())
    throw ActionCancelled();
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::exception_ptr error;
  sql::Driver *d = target->driver ? *target->driver : nullptr;
  std::thread worker([&] {
    if (d)
      d->threadInit();
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    if (d)
      d->threadEnd();
    std::lock_guard<std::mutex> lock(m);
    finished = true;
    cv.notify_one();
  });
  bool killed = false;
  // The KILL goes over a connection of its own, opened on a thread of its
  // own too: a server slow to take it holds neither the window nor the
  // wait for the work.
  std::thread killer;
  std::atomic<bool> killer_done{false};
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m);
      if (cv.wait_for(lock, kWaitStep, [&] { return finished; }))
        break;
    }
    // The window goes on answering (repaints, the time taken) until the
    // work is over.
    if (poll_window() && !killed) {
      killed = true;
      // The statement goes on on the server until this arrives; what
      // cannot be sent leaves the action to end by itself.
      const Session running = *target;
      killer = std::thread([running, d, &killer_done] {
        in_background = true;
        if (d)
          d->threadInit();
        kill_running_query(running);
        if (d)
          d->threadEnd();
        killer_done = true;
      });
    }
  }
  worker.join();
  // The window answers until the KILL is over too.
  while (killer.joinable() && !killer_done) {
    std::this_thread::sleep_for(kWaitStep);
    poll_window();
  }
  if (killer.joinable())
    killer.join();
  if (killed || (asked && stage == CANCEL_OPEN)) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (sql::SQLException &e) {
        note_session_error(*target, e);
      } catch (...) {
      }
    }
    throw ActionCancelled();
  }
  if (error)
    std::rethrow_exception(error);
}

void undo_in_background(Session &s, const std::function<void()> &undo) {
  wait_undone(s);
  sql::Driver *d = s.driver ? *s.driver : nullptr;
  Session *session = &s;
  undoing[&s] = std::thread([undo, d, session] {
    in_background = true;
    if (d)
      d->threadInit();
    try {
      undo();
    } catch (sql::SQLException &e) {
      note_session_error(*session, e);
    } catch (...) {
    }
    if (d)
      d->threadEnd();
  });
}

void wait_undone(Session &s) {
  auto it = undoing.find(&s);
  if (it == undoing.end())
    return;
  it->second.join();
  undoing.erase(it);
}

std::string save_cancelled_text(const std::string &table) {
  return "Save cancelled: nothing saved, table " + table + " is as it was";
}
