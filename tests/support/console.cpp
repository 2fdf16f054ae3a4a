/*
 * Gathers what programs print and drives their windows through command line tools. CoutCapture
 * puts the previous buffer back when it dies, so nested captures must end in reverse order.
 */
#include "console.h"

#include "fixture.h"

#include <cstdio>
#include <iostream>
#include <regex>

namespace gridora_test {

// rdbuf() returns the buffer it replaces, so one call both redirects and remembers.
CoutCapture::CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}

CoutCapture::~CoutCapture() {
  std::cout.rdbuf(old_);
}

std::string CoutCapture::take() {
  std::string s = buf_.str();
  buf_.str("");
  return s;
}

namespace {
void collect(const gchar *, GLogLevelFlags, const gchar *message, gpointer data) {
  static_cast<std::vector<std::string> *>(data)->push_back(message);
}
} // namespace

CriticalLog::CriticalLog() {
  // GLib keeps the address of messages until the handler is removed, so this object must not be
  // moved or copied.
  id_ = g_log_set_handler(NULL, G_LOG_LEVEL_CRITICAL, collect, &messages);
}

CriticalLog::~CriticalLog() {
  g_log_remove_handler(NULL, id_);
}

bool matches(const std::string &text, const std::string &pattern) {
  return std::regex_match(text, std::regex(pattern));
}

std::string re(const std::string &literal) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // $& is the matched character: a.b becomes a\.b.
  return std::regex_replace(literal, special, R"(\$&)");
}

std::string shell_output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  // A failed start looks like a command without output.
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

bool window_size(const std::string &win, int *w, int *h) {
  std::string out = shell_output("xwininfo -id " + win);
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Width: (\\d+)")))
    return false;
  *w = std::stoi(m[1]);
  // *w is already written when this returns false.
  if (!std::regex_search(out, m, std::regex("Height: (\\d+)")))
    return false;
  *h = std::stoi(m[1]);
  return true;
}

bool click_at(const std::string &win, int x, int y) {
  // The click lands wherever the pointer is, so it is sent only after the move succeeded.
  return xdo({"mousemove", "--window", win, std::to_string(x), std::to_string(y)}) &&
         xdo({"click", "1"});
}

} // namespace gridora_test
