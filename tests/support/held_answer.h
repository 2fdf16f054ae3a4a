// A real program whose connections go through the test proxy, so that a
// test can hold the server's answer to one of its statements while the
// program waits for it: the window then shows its progress line with the
// Cancel button, and the test cancels the action (Escape, the button) or
// lets it go on.
#ifndef GRIDORA_TEST_HELD_ANSWER_H
#define GRIDORA_TEST_HELD_ANSWER_H

#include "fixture.h"
#include "proxy.h"

#include <string>
#include <vector>

namespace gridora_test {

class HeldAnswer {
public:
  // Starts `program` with the parameters `p` (URL, user, password,
  // schema), the proxy's URL in place of the server's.
  HeldAnswer(const std::string &program, const ConnParams &p);
  // The answer to the `nth` statement from now whose text contains `text`
  // is held; until release() every round trip takes `round_trip_us` more,
  // so that an action outlasts the moment its progress line is shown.
  void hold(const std::string &text, int nth = 1, long round_trip_us = 200000);
  // Waits until the answer is held, reading what the program prints
  // meanwhile (a pipe left unread would hold it up).
  bool wait_held(double seconds = 30);
  // Waits until window `win` is drawn again (the progress line's time goes
  // on), then takes the screenshot `shot`.
  bool progress_going_on(const std::string &win, const std::string &shot);
  // Round trips as fast as before, and the held answer goes on.
  void release();
  // Waits until the program has printed `text` after the first `mark`
  // bytes of its output.
  bool wait_output_after(size_t mark, const std::string &text, double seconds = 30);

  Proxy proxy;
  Program program;
};

// The statements that clients other than `db` and the connection `other`
// (0: none) run on the server now, as a count: "0" once a cancel ended
// the program's.
std::string statements_running(Db &db, int other = 0);
// Waits until there are none (the server's thread may list a statement
// for a moment after KILL QUERY).
bool no_statement_running(Db &db, int other = 0, double seconds = 5);

} // namespace gridora_test

#endif
