// Generic helpers for tests of any program family: console capture, GLib
// warnings, regular expressions, shell commands and clicks in a window.
// Include this header explicitly; fixture.h does not.
#ifndef GRIDORA_TEST_CONSOLE_H
#define GRIDORA_TEST_CONSOLE_H

#include <glib.h>

#include <sstream>
#include <string>
#include <vector>

namespace gridora_test {

// Captures std::cout while it lives.
class CoutCapture {
public:
  CoutCapture();
  ~CoutCapture();
  std::string take(); // what was written since the last take()

private:
  std::ostringstream buf_;
  std::streambuf *old_;
};

// Collects the GLib critical warnings (no log domain) while it lives.
class CriticalLog {
public:
  CriticalLog();
  ~CriticalLog();
  std::vector<std::string> messages;

private:
  guint id_;
};

// Matches all of `text` against the ECMAScript regular expression `pattern`.
bool matches(const std::string &text, const std::string &pattern);
// The regular expression of a literal text.
std::string re(const std::string &literal);

// Standard output of a command line run through the shell.
std::string shell_output(const std::string &command);
// Size of a window's client area, from xwininfo.
bool window_size(const std::string &win, int *w, int *h);
// Clicks at a point of a window's client area.
bool click_at(const std::string &win, int x, int y);

} // namespace gridora_test

#endif
