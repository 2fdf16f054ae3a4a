/*
 * Tests use this to act on a program while the proxy withholds a server reply. Both output-reading
 * waits poll in short slices, and the process list shows what still runs.
 */
#include "held_answer.h"

namespace gridora_test {

// The proxy is declared before the program, so it is listening when its URL is read and outlives
// the child.
HeldAnswer::HeldAnswer(const std::string &name, const ConnParams &p)
    : program(name, {proxy.url(), p.user, p.pass, p.database}) {}

void HeldAnswer::hold(const std::string &text, int nth, long round_trip_us) {
  proxy.set_round_trip_us(round_trip_us);
  proxy.hold_reply(text, nth);
}

bool HeldAnswer::wait_held(double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.1) {
    if (proxy.wait_held(0.05))
      return true;
    // Waiting for a byte the program is not expected to print just drains its output for 0.05 s;
    // with the 0.05 s above, a turn accounts for 0.1.
    program.wait_output("\001", 0.05);
  }
  return false;
}

bool HeldAnswer::progress_going_on(const std::string &win, const std::string &shot) {
  const std::string held = window_pixels(win);
  bool redrawn = wait_window_redrawn(win, held, "the progress line's time going on");
  screenshot(shot);
  return redrawn;
}

void HeldAnswer::release() {
  proxy.set_round_trip_us(0);
  proxy.release();
}

bool HeldAnswer::wait_output_after(size_t mark, const std::string &text, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    if (program.output().find(text, mark) != std::string::npos)
      return true;
    program.wait_output("\001", 0.05);
  }
  // Text read by the last turn's pump still counts.
  return program.output().find(text, mark) != std::string::npos;
}

std::string statements_running(Db &db, int other) {
  // CONNECTION_ID() leaves out this counting query itself.
  return db.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' "
                   "AND INFO IS NOT NULL AND ID NOT IN (CONNECTION_ID(), " +
                   std::to_string(other) + ")");
}

bool no_statement_running(Db &db, int other, double seconds) {
  return wait_until([&] { return statements_running(db, other) == "0"; }, seconds);
}

} // namespace gridora_test
