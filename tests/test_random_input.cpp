// Random input to each real program, as a hostile user gives it: keys of
// the grid, of its tools and of editing, typed text (and the start of a
// value, for the type-ahead find), clicks anywhere in the window, the
// "Data source" dialog and the questions, and pastes of clipboards of every
// kind (long texts, a megabyte, bytes that are not UTF-8, an image). The
// run is bounded by a time and made from a fixed seed; every action is
// written to a file before it is done, and such a file is done again
// action by action to replay a run. A run fails when the program ends or
// crashes, when a sanitizer reports (the exit status at the end), when
// the toolkit warns (Program's check) and when the window does not answer
// for a second (the window manager's ping, which the toolkit answers as
// soon as the program's main loop runs).
//
// GRIDORA_RANDOM_SECONDS  the time of each program's run (default 4)
// GRIDORA_RANDOM_SEED     the seed (default 31; each program adds its index)
// GRIDORA_RANDOM_REPLAY   a file of actions to do instead, for each program
//                         whose name it names in its first line
// The actions go to build-test/random/PROGRAM-SEED.txt.
#include "clipboard.h"
#include "console.h"
#include "desktop.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

using namespace gridora_test;

namespace {

struct RandomProgram {
  const char *program;
  bool args;
  const char *title;
  bool buttons; // a button row (else the menus of querygrid and productgrid)
  std::vector<std::string> tables;
};

const std::vector<RandomProgram> &random_programs() {
  static const std::vector<RandomProgram> all = {
      {"querygrid",
       true,
       "Gridora",
       false,
       {"CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)",
        "INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, NULL), (NULL, 3, 8, 0)",
        "CREATE TABLE products(product CHAR(50) PRIMARY KEY)",
        "INSERT INTO products VALUES ('Cup'), ('Ink'), ('Pen'), ('Box'), ('Mug'), ('Jar'), "
        "('Pad')"}},
      {"productgrid",
       true,
       "Gridora",
       false,
       {"CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
        "INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1), (3, NULL, 8, 1)",
        "CREATE TABLE products(product CHAR(50))",
        "INSERT INTO products VALUES ('Cup'), ('Ink'), ('Pen')"}},
      {"productgrid-lite",
       true,
       "Gridora",
       true,
       {"CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
        "INSERT INTO test VALUES (1, 'Ink', 3, 0), (2, 'Pen', 5, 1)",
        "CREATE TABLE products(product CHAR(50))",
        "INSERT INTO products VALUES ('Cup'), ('Ink'), ('Pen')"}},
      {"pricegrid",
       true,
       "Gridora",
       true,
       {"CREATE TABLE test(id INT, product CHAR(50), price INT)",
        "INSERT INTO test VALUES (1, 'Ink', 3), (2, 'Pen', 5)"}},
      {"shoplist-first", false, "Shopping list", true, {}},
      {"shoplist-seed", true, "Shopping list", true, {}},
      {"shoplist-live",
       true,
       "Shopping list",
       true,
       {"CREATE TABLE test(id INT, produs CHAR(50), yummy INT)",
        "INSERT INTO test VALUES (1, 'Milk', 30), (2, 'Tea', 40)"}},
  };
  return all;
}

// The window manager's ping (_NET_WM_PING) to a window of another
// process, over a display connection of the test's own: true when the
// answer comes within `seconds`. The test's main loop runs meanwhile, so
// that a program waiting for the test's clipboard gets it, and `meanwhile`
// (reading what the program prints, which would otherwise stop it once
// the pipe is full: querygrid prints each statement, a pasted megabyte
// too).
class Ping {
public:
  Ping() : display_(XOpenDisplay(NULL)) {
    if (!display_)
      return;
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~Ping() {
    if (display_)
      XCloseDisplay(display_);
  }
  bool answered(const std::string &win, double seconds, const std::function<void()> &meanwhile) {
    if (!display_)
      return false;
    Window w = (Window)std::stoul(win, nullptr, 0);
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)ping_;
    e.xclient.data.l[1] = (long)++stamp_;
    e.xclient.data.l[2] = (long)w;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
    bool pong = false;
    wait_until(
        [&] {
          meanwhile();
          while (!pong && XPending(display_)) {
            XEvent r;
            XNextEvent(display_, &r);
            pong = r.type == ClientMessage && r.xclient.message_type == protocols_ &&
                   (Atom)r.xclient.data.l[0] == ping_ &&
                   (unsigned long)r.xclient.data.l[1] == stamp_;
          }
          return pong;
        },
        seconds);
    return pong;
  }

private:
  Display *display_;
  Atom protocols_ = 0, ping_ = 0;
  unsigned long stamp_ = 1000;
};

// What the test offers on the clipboard for a paste, by kind.
std::string offered;
std::string offered_target;

void give(GtkClipboard *, GtkSelectionData *data, guint, gpointer) {
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar *>(offered.data()), (gint)offered.size());
}

void forget(GtkClipboard *, gpointer) {}

void offer(const std::string &target, const std::string &bytes) {
  offered = bytes;
  offered_target = target;
  std::vector<GtkTargetEntry> targets;
  if (target == "text")
    for (const char *t : {"UTF8_STRING", "STRING", "TEXT"})
      targets.push_back({(gchar *)t, 0, 0});
  else
    targets.push_back({(gchar *)target.c_str(), 0, 0});
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets.data(),
                              targets.size(), give, forget, NULL);
}

// The clipboard's contents of a kind, made from `n`.
std::string clip_bytes(const std::string &kind, unsigned n) {
  if (kind == "long")
    return std::string(6000 + n % 100, "Wß\t7 "[n % 5]);
  if (kind == "megabyte")
    return std::string(1 << 20, '8') + "x";
  if (kind == "bytes")
    return std::string("A\xff\xfe\x80") + std::to_string(n);
  if (kind == "fields")
    return "Cup\t" + std::to_string(n % 50) + "\t" + std::to_string(n % 2) + "\t1\tx";
  if (kind == "number")
    return std::to_string((int)(n % 200) - 20);
  return "Tea " + std::to_string(n);
}

// One action: a line of the record, done in window `win`.
bool act(const std::string &line, const std::string &win) {
  std::istringstream in(line);
  std::string what;
  in >> what;
  if (what == "key") {
    std::string key;
    in >> key;
    return xdo({"key", key});
  }
  if (what == "type") {
    std::string text;
    in >> text;
    return xdo({"type", "--delay", "2", "--", text});
  }
  if (what == "click") {
    int x = 0, y = 0;
    in >> x >> y;
    return click_at(win, x, y);
  }
  if (what == "clip") {
    std::string kind;
    unsigned n = 0;
    in >> kind >> n;
    std::string target = kind == "image" ? "image/png" : kind == "bytes" ? "UTF8_STRING" : "text";
    offer(target, kind == "image" ? std::string("\x89PNG\r\n\x1a\n", 8) : clip_bytes(kind, n));
    return xdo({"key", "ctrl+v"});
  }
  if (what == "front")
    return xdo({"windowactivate", "--sync", win});
  return false;
}

// A random action (never one that closes the window: Ctrl+Q, Ctrl+W and
// the menus' Quit are left out).
std::string random_action(std::mt19937 &rng, int width, int height, bool buttons) {
  static const char *const keys[] = {
      "Up",        "Down",         "Left",         "Right",  "Tab",          "shift+Tab",
      "ctrl+Tab",  "Return",       "Escape",       "F2",     "Insert",       "Delete",
      "ctrl+c",    "ctrl+shift+c", "ctrl+z",       "ctrl+y", "ctrl+shift+z", "ctrl+0",
      "ctrl+Home", "ctrl+End",     "Home",         "End",    "Page_Down",    "Page_Up",
      "alt+Down",  "space",        "BackSpace",    "ctrl+a", "ctrl+s",       "shift+F10",
      "Menu",      "ctrl+v",       "shift+Insert", "ctrl+f", "ctrl+shift+f", "F3",
      "shift+F3"};
  static const char *const menu_keys[] = {"ctrl+o", "ctrl+n", "alt+y", "alt+n"};
  static const char *const clips[] = {"text",   "long",   "bytes",   "image",
                                      "fields", "number", "megabyte"};
  std::uniform_int_distribution<int> pick(0, 99);
  int p = pick(rng);
  if (p < 55)
    return std::string("key ") + keys[rng() % G_N_ELEMENTS(keys)];
  if (p < 62 && !buttons)
    return std::string("key ") + menu_keys[rng() % G_N_ELEMENTS(menu_keys)];
  if (p < 70) {
    static const char *const words[] = {"7", "-3", "Pen", "12abc", "x", "0", "true", "Crème"};
    return std::string("type ") + words[rng() % G_N_ELEMENTS(words)];
  }
  // The start of a value of a grid, for its type-ahead find: the keys and
  // pastes after it go to the type-ahead's popup while it is open.
  if (p < 75) {
    static const char *const starts[] = {"p", "in", "c", "mi", "t", "ja", "asd", "d"};
    return std::string("type ") + starts[rng() % G_N_ELEMENTS(starts)];
  }
  if (p < 88)
    return "click " + std::to_string(int(rng() % std::max(width, 1))) + " " +
           std::to_string(int(rng() % std::max(height, 1)));
  if (p < 98)
    return std::string("clip ") + clips[rng() % G_N_ELEMENTS(clips)] + " " +
           std::to_string(rng() % 1000);
  return "front";
}

double setting(const char *name, double fallback) {
  const char *v = g_getenv(name);
  return v && *v ? g_ascii_strtod(v, NULL) : fallback;
}

class SerialRandomInput : public testing::TestWithParam<size_t> {};

} // namespace

TEST_P(SerialRandomInput, NoCrashNoReportNoWarningAndTheWindowAnswers) {
  const RandomProgram &c = random_programs()[GetParam()];
  const unsigned seed = unsigned(setting("GRIDORA_RANDOM_SEED", 31)) + unsigned(GetParam());
  const double seconds = setting("GRIDORA_RANDOM_SECONDS", 4);
  // A replay: the actions of a record whose first line names the program.
  std::vector<std::string> replay;
  if (const char *file = g_getenv("GRIDORA_RANDOM_REPLAY")) {
    std::ifstream in(file);
    std::string first, line;
    std::getline(in, first);
    if (first != std::string("program ") + c.program)
      GTEST_SKIP() << file << " is a record of another program";
    while (std::getline(in, line))
      if (line.rfind("action ", 0) == 0)
        replay.push_back(line.substr(7));
  }
  const std::string dir = std::string(GRIDORA_BIN_DIR) + "/../random";
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string record_path = dir + "/" + c.program + "-" + std::to_string(seed) + ".txt";
  std::ofstream record(record_path);
  record << "program " << c.program << "\nseed " << seed << "\n";

  ScratchSchema s;
  for (const std::string &t : c.tables)
    s.db().exec(t);
  ConnParams params = s.params();
  std::vector<std::string> args;
  if (c.args)
    args = {params.url, params.user, params.pass, params.database};
  // The megabyte pastes and the file choosers of the grid's menu; a
  // chooser's Return writes or reads in the folder the program starts in.
  const std::string folder = make_temp_dir("gridora-random");
  Program p(c.program, args, whole_stacks_env(), folder);
  std::string win = find_window(c.title, 30, p.pid());
  ASSERT_FALSE(win.empty()) << p.output();
  ASSERT_TRUE(wait_window_redrawn(win, "", "the window drawn"));
  if (!c.buttons) {
    std::string dialog = open_data_source(win, p.pid());
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(answer_data_source(dialog, p.pid(), "alt+y"));
  }
  ASSERT_TRUE(xdo({"windowactivate", "--sync", win}));
  int width = 0, height = 0;
  ASSERT_TRUE(window_size(win, &width, &height));

  Ping ping;
  auto read_output = [&] { p.output(); };
  ASSERT_TRUE(ping.answered(win, 5, read_output))
      << "the window does not answer the window manager's ping";
  std::mt19937 rng(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int n = 0, chooser_actions = 0;
  for (;; n++) {
    std::string action;
    if (!replay.empty()) {
      if (size_t(n) >= replay.size())
        break;
      action = replay[n];
    } else {
      if (std::chrono::steady_clock::now() >= end)
        break;
      action = random_action(rng, width, height, c.buttons);
    }
    record << "action " << action << std::endl;
    act(action, win);
    // A file chooser of the grid's menu takes the next few actions (keys,
    // typing, pastes into its entries), then is closed, as a user who
    // opened one by mistake would.
    bool chooser_open = false;
    for (const char *chooser : {"Import CSV", "Export as CSV"})
      if (!window_gone(chooser, p.pid())) {
        chooser_open = true;
        if (chooser_actions >= 6)
          answer_program_dialog(chooser, p.pid(), "Escape");
      }
    chooser_actions = chooser_open && chooser_actions < 6 ? chooser_actions + 1 : 0;
    ASSERT_TRUE(p.running()) << "the program ended after action " << n + 1 << " (" << action
                             << "), record " << record_path << "\n"
                             << p.error_output();
    // The window of the program, or a dialog of it over the window, answers
    // (what it shows when it does not, in a screenshot).
    const bool answered = ping.answered(win, 1.0, read_output);
    if (!answered)
      screenshot(std::string("random-") + c.program + "-not-answering");
    ASSERT_TRUE(answered) << "the window did not answer for a second after action " << n + 1 << " ("
                          << action << "), record " << record_path;
  }
  screenshot(std::string("random-") + c.program);
  // Closing: every question answered by closing without saving (or by
  // Escape, for any other), then the exit status tells of a sanitizer's
  // report.
  for (int attempt = 0; attempt < 20 && p.running(); attempt++) {
    xdo({"key", "Escape"});
    xdo({"key", "Escape"});
    shell_output("wmctrl -i -c " + win);
    if (wait_until(
            [&] {
              read_output();
              return !window_gone("Unsaved changes", p.pid());
            },
            1))
      answer_program_dialog("Unsaved changes", p.pid(), "alt+w");
    wait_until(
        [&] {
          read_output();
          return !p.running();
        },
        1);
  }
  EXPECT_EQ(p.wait_exit(), 0) << "record " << record_path << "\n" << p.error_output();
  record << "actions " << n << "\n";
  shell_output("rm -rf '" + folder + "'");
}

INSTANTIATE_TEST_SUITE_P(Programs, SerialRandomInput,
                         testing::Range(size_t(0), random_programs().size()),
                         [](const testing::TestParamInfo<size_t> &i) {
                           std::string n;
                           for (const char *t = random_programs()[i.param].program; *t; t++)
                             if (g_ascii_isalnum(*t))
                               n += *t;
                           return n;
                         });
