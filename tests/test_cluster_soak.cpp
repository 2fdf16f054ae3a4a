// The soak: several real programs at once as several users of the test
// cluster (two shoplist-live windows through different nodes adding,
// editing and removing rows, productgrid-lite adding rows and saving
// through a third, two querygrid windows through two nodes editing rows of
// their own of one table, each saving while the other's change since its
// load is in the table, so that the saves merge, and two productgrid-lite
// windows through two nodes doing the same with rows of their own of one
// product table, each finding its row by its product), while a nemesis kills,
// pauses, cuts off and isolates
// one node at a time, healing the cluster to three synced nodes between
// faults. Every program keeps a journal (journal=PATH); at the end a
// checker compares what each program said with the table on every node:
// no acknowledged write missing, no failed write present, no number twice,
// the nodes identical. A failure prints the history that led to it.
//
// GRIDORA_SOAK_SECONDS sets how long faults go on (45 by default);
// scripts/soak.sh runs longer soaks and keeps their reports.
#include "cluster_fixture.h"
#include "console.h"
#include "desktop.h"
#include "text/console.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sstream>
#include <thread>

using namespace gridora_test;

namespace {

double now_s() {
  return double(g_get_real_time()) / G_USEC_PER_SEC;
}

void sleep_s(double s) {
  g_usleep(gulong(s * G_USEC_PER_SEC));
}

// One line of a journal (see common/db/journal.h), with who wrote it.
struct Entry {
  double time = 0;
  std::string who, program, operation, row, outcome, node, commit;
  std::string value; // an edit's text, as the driver typed it
};

double journal_time(const std::string &text) {
  GDateTime *d = g_date_time_new_from_iso8601(text.c_str(), NULL);
  if (!d)
    return 0;
  double t = double(g_date_time_to_unix(d)) + g_date_time_get_microsecond(d) / 1e6;
  g_date_time_unref(d);
  return t;
}

std::vector<Entry> read_journal(const std::string &path, const std::string &who) {
  std::vector<Entry> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
      fields.push_back(field);
    if (fields.size() != 7) {
      ADD_FAILURE() << "journal " << path << ": not seven fields: " << line;
      continue;
    }
    Entry e;
    e.time = journal_time(fields[0]);
    e.who = who;
    e.program = fields[1];
    e.operation = fields[2];
    e.row = fields[3];
    e.outcome = fields[4];
    e.node = fields[5];
    e.commit = fields[6];
    out.push_back(e);
  }
  return out;
}

// A fault the nemesis made.
struct Fault {
  double start = 0, healed = 0;
  std::string kind;
  int node = 0;
  bool made = false, whole = false;
};

// A program of the soak, as one user runs it.
struct User {
  std::string name, program, schema, urls;
  std::string journal;
  std::unique_ptr<Program> prog;
  std::string win;
  size_t lines = 0;               // journal lines seen so far
  std::vector<std::string> edits; // each edit's text, in the order of its journal line
  int own_rows = 0;               // rows it added minus rows it removed (done)
  // The questions it may ask, and the key that answers each.
  const std::vector<std::pair<std::string, std::string>> *questions = nullptr;
  // querygrid's user: its rows (no from `first_row`, kGridRows of them),
  // and the row and price of its edit since the last load ("" for none).
  int first_row = 0;
  std::string edit;
  // A merging productgrid-lite user: the prefix of its rows' products
  // ("pa" for pa1..pa5), and its edits the grid holds unsaved (no -> price).
  std::string own;
  std::map<int, std::string> unsaved;
};

const int kProduct = 1, kYummy = 2;

// The questions a save may ask, and the key that answers each so that the
// save goes on.
const std::vector<std::pair<std::string, std::string>> kQuestions = {{"Table changed", "alt+a"},
                                                                     {"Table changed", "alt+a"},
                                                                     {"Rebuild table", "alt+r"},
                                                                     {"Side effects", "alt+s"}};
// querygrid's users (and the merging productgrid-lite users) write nothing
// over the other's rows: a question about other clients' changes is
// cancelled (it would be a fault of the merge); the edits a failed save
// left are discarded by querygrid's next load, and written by
// productgrid-lite's next save.
const std::vector<std::pair<std::string, std::string>> kGridQuestions = {
    {"Table changed", "Escape"}, {"Rows changed by both", "Escape"}, {"Unsaved changes", "alt+d"}};
// The rows of each querygrid user, and the price column of its grid.
const int kGridRows = 5, kPrice = 2;

class ClusterGuiSoak : public testing::Test {
protected:
  void SetUp() override {
    GRIDORA_NEED_CLUSTER(cluster);
    std::string problem = cluster_faults_problem();
    if (!problem.empty())
      GTEST_SKIP() << "no test cluster: the faults cannot be made: " << problem;
    const char *s = getenv("GRIDORA_SOAK_SECONDS");
    seconds = s && *s ? std::atof(s) : 45;
    dir = make_temp_dir("gridora-soak");
  }

  std::string urls(int first) {
    std::string u;
    for (int k = 0; k < 3; k++)
      u += (k ? "," : "") + cluster_url((first - 1 + k) % 3 + 1);
    return u;
  }

  // A schema of its own on the cluster for each program's table.
  std::string make_schema(const std::string &name, const std::vector<std::string> &statements) {
    std::string schema = cluster.name() + "_" + name;
    cluster.node(1).exec("CREATE DATABASE " + schema + " DEFAULT CHARACTER SET utf8mb4");
    schemas.push_back(schema);
    Db db(cluster_params(1, schema));
    for (const std::string &st : statements)
      db.exec(st);
    return schema;
  }

  // Starts `u`'s program with a configuration of its own: the password,
  // its journal and short timeouts, so that a node that stops answering
  // is left for the next within seconds.
  bool start(User &u, const std::string &title, const std::string &loaded) {
    std::string conf = dir + "/" + u.name;
    g_mkdir_with_parents((conf + "/gridora").c_str(), 0700);
    u.journal = dir + "/" + u.name + ".journal";
    ConnParams p = cluster.params(1);
    std::ofstream f(conf + "/gridora/gridora.conf");
    f << "[connection]\npassword=" << p.pass << "\njournal=" << u.journal
      << "\nconnect-timeout=3\nread-timeout=8\nwrite-timeout=8\nlock-wait-timeout=5\n"
         "innodb-lock-wait-timeout=5\n";
    f.close();
    chmod((conf + "/gridora/gridora.conf").c_str(), 0600);
    u.prog = std::make_unique<Program>(
        u.program, std::vector<std::string>{u.urls, p.user, p.pass, u.schema},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", conf}});
    if (!u.prog->wait_output(loaded, 30))
      return false;
    u.win = find_window(title, 30, u.prog->pid());
    if (u.win.empty())
      return false;
    // Apart on the display, so that no window covers another's cells: the
    // shopping lists and productgrid-lite one above the other at the left,
    // tall enough for a grid row below a caption of four lines; querygrid's
    // windows beside them, tall enough for their ten rows.
    // The merging productgrid-lite windows below querygrid's, over the
    // empty foot of their grids (they are driven by keys).
    int place = int(placed++);
    const bool tall = u.program == "querygrid", merging = !u.own.empty();
    const int x = tall      ? 344 + 332 * (place - 3)
                  : merging ? 344 + 332 * (place - 5)
                            : 0,
              y = tall      ? 0
                  : merging ? 520
                            : 256 * place;
    xdo({"windowsize", "--sync", u.win, tall || merging ? "320" : "336", tall ? "600" : "248"});
    xdo({"windowmove", "--sync", u.win, std::to_string(x), std::to_string(y)});
    return true;
  }

  // Answers a question the program asks, when it asks one.
  void answer_questions(User &u) {
    for (const auto &q : u.questions ? *u.questions : kQuestions)
      if (!window_gone(q.first, u.prog->pid()))
        answer_program_dialog(q.first, u.prog->pid(), q.second);
  }

  // Waits until `u`'s action has ended: its journal has a new line, or its
  // console has been quiet for a second after a full line and the window
  // no longer shows the watch (4 s without a cursor theme to tell it by),
  // at most 45 s. Returns the new journal lines.
  std::vector<Entry> settle(User &u, size_t out_before) {
    double until = now_s() + 45, quiet_since = now_s();
    size_t seen = u.prog->output().size();
    for (;;) {
      sleep_s(0.1);
      answer_questions(u);
      std::vector<Entry> all = read_journal(u.journal, u.name);
      if (all.size() > u.lines) {
        std::vector<Entry> fresh(all.begin() + long(u.lines), all.end());
        u.lines = all.size();
        return fresh;
      }
      const std::string &out = u.prog->output();
      if (out.size() != seen) {
        seen = out.size();
        quiet_since = now_s();
      }
      if (out.size() > out_before && !out.empty() && out.back() == '\n' &&
          now_s() - quiet_since > (watch_cursor_known() ? 1.0 : 4.0) && !watch_cursor_shown())
        return {};
      if (now_s() > until || !u.prog->running())
        return {};
    }
  }

  // The product text of the last UPDATE that `said` (console output)
  // echoes, else `typed`.
  static std::string written_product(const std::string &said, const std::string &typed) {
    size_t at = said.rfind("UPDATE test SET produs='");
    if (at == std::string::npos)
      return typed;
    at += 24;
    size_t end = said.find("' WHERE id=", at);
    return end == std::string::npos ? typed : said.substr(at, end - at);
  }

  // Whether the grid of `win` shows row `row` now (a list that could not
  // be read again shows none, a load that failed no grid).
  static bool row_shown(const std::string &win, int row = 0) {
    int w = 0, h = 0;
    GridPlaces g;
    std::string why;
    return window_size(win, &w, &h) && grid_places_in(window_pixels(win), w, h, &g, &why) &&
           g.row_in_view(row);
  }

  // (xdotool's --sync waits without end for a window the window manager
  // does not activate: 5 s at most here.)
  void activate(User &u) {
    run_command({"timeout", "5", "xdotool", "windowactivate", "--sync", u.win});
  }

  // One action of a shopping list's user: mostly adds, some edits of the
  // first row's product shown and removals of it once there are rows.
  void list_action(User &u, std::mt19937 &rng) {
    size_t before = u.prog->output().size();
    activate(u);
    int pick = int(rng() % 10);
    std::string value;
    if (u.own_rows < 3 || pick < 6 || !row_shown(u.win)) {
      note(u, "Add item");
      press_row_button(u.win, kShoplistButtons, "Add item");
    } else if (pick < 8) {
      value = "e" + std::to_string(++edit_seq);
      note(u, "edit the first product shown to " + value);
      click_cell(u.win, kProduct, 0);
      xdo({"key", "Return"});
      xdo({"type", "--delay", "5", value});
      xdo({"key", "Return"});
    } else {
      note(u, "Remove item of the first row shown");
      click_cell(u.win, kYummy, 0);
      press_row_button(u.win, kShoplistButtons, "Remove item");
    }
    std::vector<Entry> fresh = settle(u, before);
    for (Entry &e : fresh) {
      // The text an edit wrote is the one its statement on the console
      // holds; a line of an earlier action that had not ended is not
      // known.
      if (e.operation == "edit")
        e.value =
            &e == &fresh.back() ? written_product(u.prog->output().substr(before), value) : "?";
      if (e.outcome == "done")
        u.own_rows += e.operation == "add" ? 1 : e.operation == "remove" ? -1 : 0;
      record(e);
    }
  }

  // productgrid-lite's user adds a row and saves.
  void product_action(User &u) {
    size_t before = u.prog->output().size();
    activate(u);
    note(u, "Add item, Save");
    press_row_button(u.win, kProductButtons, "Add item");
    sleep_s(0.3);
    press_row_button(u.win, kProductButtons, "Save");
    for (Entry &e : settle(u, before))
      record(e);
  }

  // A querygrid user loads the grid again (Edit, Open), the edits of a
  // failed save discarded, and types a new price into one of its rows.
  void grid_edit(User &u, std::mt19937 &rng) {
    size_t before = u.prog->output().size();
    activate(u);
    note(u, "Edit, Open");
    u.edit.clear();
    std::string dialog = open_data_source(u.win, u.prog->pid());
    if (dialog.empty() || !answer_data_source(dialog, u.prog->pid(), "alt+y"))
      return;
    // A load prints nothing when it goes through: it has ended when the
    // title has no mark of unsaved edits and the watch has gone.
    double until = now_s() + 30, calm_since = now_s();
    while (now_s() < until) {
      sleep_s(0.1);
      answer_questions(u);
      if (window_title(u.win) != "Gridora" || watch_cursor_shown())
        calm_since = now_s();
      else if (now_s() - calm_since > 1.0)
        break;
    }
    if (u.prog->output().size() > before)
      note(u, "said: " + last_line(u.prog->output().substr(before)));
    const int row = int(rng() % kGridRows);
    const std::string price = std::to_string(1000 + ++edit_seq);
    note(u, "price of row " + std::to_string(u.first_row + row) + " to " + price);
    activate(u);
    if (!row_shown(u.win, u.first_row - 1 + row)) {
      note(u, "(no grid shown)");
      return;
    }
    click_cell(u.win, kPrice, u.first_row - 1 + row);
    xdo({"key", "Return"});
    xdo({"type", "--delay", "5", price});
    xdo({"key", "Return"});
    // Only an edit the grid took is one the next save writes.
    if (wait_until([&] { return window_title(u.win) == "*Gridora"; }, 3))
      u.edit = std::to_string(u.first_row + row) + "=" + price;
    else
      note(u, "(the edit did not take)");
  }

  // A merging productgrid-lite user types a new price into one of its rows,
  // found by its product (a merged save moves the rows another client
  // changed to the grid's end, so a row's place says nothing): the find bar
  // puts the cursor on the product's cell, Tab edits the price beside it.
  void merge_edit(User &u, std::mt19937 &rng) {
    activate(u);
    const int k = 1 + int(rng() % kGridRows);
    const int no = u.first_row + k - 1;
    const std::string product = u.own + std::to_string(k),
                      price = std::to_string(1000 + ++edit_seq);
    note(u, "price of " + product + " (no " + std::to_string(no) + ") to " + price);
    const bool marked = window_title(u.win) == "*Gridora";
    send_key(u.win, "ctrl+f");
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "5", product});
    xdo({"key", "Escape"});
    xdo({"key", "Tab"});
    xdo({"type", "--delay", "5", price});
    xdo({"key", "Return"});
    // Only an edit the grid took is one the next save writes. A grid that
    // kept a failed save's edits shows the mark already: whether this one
    // took is not known then ("?": the save may have written it or not).
    if (wait_until([&] { return window_title(u.win) == "*Gridora"; }, 3))
      u.unsaved[no] = price + (marked ? "?" : "");
    else
      note(u, "(the edit did not take)");
  }

  // The merging user saves (Ctrl+S) the edits its grid holds; its journal
  // line carries them ("no=price" each). The grid keeps them while its
  // title shows the mark of unsaved edits.
  void merge_save(User &u) {
    if (u.unsaved.empty())
      return;
    std::string edits, outcome;
    for (const auto &e : u.unsaved)
      edits += (edits.empty() ? "" : ",") + std::to_string(e.first) + "=" + e.second;
    const std::string said = key_save(u, edits, &outcome);
    if (!outcome.empty())
      merge_saves[outcome]++;
    if (outcome == "done" &&
        said.find("another client changed since the load") != std::string::npos)
      merge_saves["merging"]++;
    wait_until([&] { return !watch_cursor_shown(); }, 5);
    if (window_title(u.win) == "Gridora")
      u.unsaved.clear();
  }

  // The last line that `said` (console output) tells, without its prefix.
  static std::string last_line(const std::string &said) {
    size_t end = said.find_last_not_of('\n');
    if (end == std::string::npos)
      return "";
    size_t start = said.rfind('\n', end);
    std::string line = said.substr(start == std::string::npos ? 0 : start + 1, end - start);
    return line.rfind("#\t ", 0) == 0 ? line.substr(3) : line;
  }

  // The querygrid user saves (Ctrl+S) the edit it made since its load;
  // its journal line carries the edit.
  void grid_save(User &u) {
    if (!u.edit.empty())
      key_save(u, u.edit);
  }

  // `u` saves by Ctrl+S the edits `edits` ("no=price", separated by
  // commas); the save's journal line carries them. Returns the console's
  // text of the save, and the save's outcome in `outcome` ("" if no end of
  // it was seen). With `outcome` the save is known to end in a journal
  // line (productgrid-lite writes one for every save), and it is awaited
  // past a quiet console (a save through a node cut off can be quiet for
  // seconds), 90 s at most: else its line would be taken for the next
  // save's.
  std::string key_save(User &u, const std::string &edits, std::string *outcome = nullptr) {
    size_t before = u.prog->output().size();
    activate(u);
    note(u, "Save");
    send_key(u.win, "ctrl+s");
    std::vector<Entry> fresh = settle(u, before);
    for (double until = now_s() + 90;
         outcome && fresh.empty() && u.prog->running() && now_s() < until;)
      fresh = settle(u, u.prog->output().size());
    const std::string said = u.prog->output().substr(before);
    for (Entry &e : fresh) {
      // A line of an earlier save that had not ended wrote what is not
      // known here.
      e.value = &e == &fresh.back() ? edits : "?";
      record(e);
      if (e.outcome != "done")
        note(u, "said: " + last_line(said));
    }
    if (fresh.empty())
      note(u, "(no end of the save seen)");
    else if (outcome)
      *outcome = fresh.back().outcome;
    return said;
  }

  // The driver's own steps, for the history.
  void note(const User &u, const std::string &what) {
    Entry e;
    e.time = now_s();
    e.who = u.name;
    e.operation = "(" + what + ")";
    record(e);
  }

  void record(const Entry &e) {
    std::lock_guard<std::mutex> lock(mutex);
    history.push_back(e);
  }

  // The nemesis: one fault at a time, held a few seconds, then healed.
  void nemesis(double until, unsigned seed) {
    const char *kinds[] = {"kill", "pause", "cut", "isolate"};
    // Long enough for the others to leave a stopped or cut node out (about
    // 5 s, 2 s with the fast eviction of scripts/soak.sh), and a killed one
    // before it starts again.
    const char *fast = getenv("GRIDORA_CLUSTER_FAST_EVICTION");
    const double h = fast && std::string(fast) == "1" ? 2.0 : 6.0;
    const double hold[] = {h, h, h, h};
    std::mt19937 rng(seed);
    for (int i = 0; now_s() < until && !stop_nemesis; i++) {
      sleep_s(0.1 + (rng() % 200) / 1000.0);
      Fault f;
      int k = i % 4;
      f.kind = kinds[k];
      f.node = int(rng() % 3) + 1;
      f.start = now_s();
      f.made = cluster_fault(f.kind, f.node);
      sleep_s(hold[k]);
      f.whole = cluster_heal();
      f.healed = now_s();
      std::lock_guard<std::mutex> lock(mutex);
      faults.push_back(f);
      if (!f.whole)
        break;
    }
  }

  // The table of `schema` as text, one row a line, from node `n`.
  std::string table(int n, const std::string &schema, const std::string &columns,
                    const std::string &order) {
    Db &db = cluster.node(n);
    std::string text;
    for (const Row &r :
         db.rows("SELECT " + columns + " FROM " + schema + ".test ORDER BY " + order)) {
      for (const Cell &c : r)
        text += c.value_or("NULL") + "|";
      text += "\n";
    }
    return text;
  }

  std::string history_text() {
    std::vector<std::pair<double, std::string>> lines;
    for (const Entry &e : history)
      lines.push_back({e.time, e.program.empty() ? e.who + " " + e.operation
                                                 : e.who + " " + e.operation + " " + e.row + " " +
                                                       e.outcome + " " + e.node + " " + e.commit +
                                                       (e.value.empty() ? "" : " " + e.value)});
    for (const Fault &f : faults) {
      lines.push_back({f.start, "FAULT " + f.kind + " node " + std::to_string(f.node) +
                                    (f.made ? "" : " (not made)")});
      lines.push_back({f.healed, "HEALED" + std::string(f.whole ? "" : " (not whole)")});
    }
    std::sort(lines.begin(), lines.end());
    std::ostringstream out;
    for (const auto &l : lines) {
      gchar *t = g_strdup_printf("%.3f", l.first - started);
      out << t << " " << l.second << "\n";
      g_free(t);
    }
    return out.str();
  }

  ClusterSchema cluster;
  double seconds = 45, started = 0;
  std::string dir;
  std::vector<std::string> schemas;
  std::mutex mutex;
  std::vector<Entry> history;
  std::vector<Fault> faults;
  std::atomic<bool> stop_nemesis{false};
  int edit_seq = 0;
  size_t placed = 0;
  // The merging productgrid-lite saves by outcome, and those done that
  // merged another client's change ("merging").
  std::map<std::string, int> merge_saves;
};

// The product of the merging productgrid-lite users' row `no`.
std::string merge_product(int no) {
  return (no <= kGridRows ? "pa" : "pb") + std::to_string((no - 1) % kGridRows + 1);
}

// What the journals of the shopping lists say table test must hold, checked
// against what it holds (`rows`: number -> product texts, one per row).
// Returns the problems, each on a line.
std::string check_lists(const std::vector<Entry> &entries,
                        const std::map<int, std::vector<std::string>> &rows, int initial,
                        std::map<std::string, int> &counts) {
  std::ostringstream problems;
  // Per number: its writes in time order.
  std::map<int, std::vector<const Entry *>> by_number;
  for (const Entry &e : entries)
    by_number[std::atoi(e.row.c_str())].push_back(&e);
  for (const auto &r : rows)
    if (r.second.size() > 1) {
      problems << "number " << r.first << " is held by " << r.second.size() << " rows\n";
      counts["duplicated"]++;
    }
  std::set<int> numbers;
  for (const auto &b : by_number)
    numbers.insert(b.first);
  for (const auto &r : rows)
    numbers.insert(r.first);
  for (int n : numbers) {
    // Replays the number's writes: `present` is what the done writes leave,
    // `maybe` whether an unknown one since may have changed that.
    bool present = n >= 1 && n <= initial, maybe_present = false, maybe_absent = false;
    std::set<std::string> allowed = {present ? "Description here" : ""}, failed_values;
    if (present)
      allowed = {"initial"};
    for (const Entry *e : by_number[n]) {
      if (e->operation == "add") {
        if (e->outcome == "done") {
          if (present && !maybe_absent) {
            problems << "number " << n << " was acknowledged as added twice (" << e->who << " at "
                     << e->time << ") with no removal between\n";
            counts["missing"]++;
          }
          present = true;
          maybe_present = maybe_absent = false;
          allowed = {"Description here"};
        } else if (e->outcome == "unknown") {
          maybe_present = true;
          allowed.insert("Description here");
        }
      } else if (e->operation == "remove") {
        if (e->outcome == "done") {
          present = false;
          maybe_present = maybe_absent = false;
        } else if (e->outcome == "unknown") {
          maybe_absent = true;
        }
      } else if (e->operation == "edit") {
        if (e->value == "?")
          allowed.insert(e->outcome == "failed" ? "" : "initial");
        else if (e->outcome == "done")
          allowed = {e->value};
        else if (e->outcome == "unknown")
          allowed.insert(e->value);
        else
          failed_values.insert(e->value);
      }
    }
    auto it = rows.find(n);
    bool held = it != rows.end();
    if (present && !held && !maybe_absent) {
      problems << "number " << n << " was acknowledged and is not in the table\n";
      counts["missing"]++;
    }
    if (!present && held && !maybe_present) {
      problems << "number " << n << " is in the table, but its add failed or it was removed\n";
      counts["failed present"]++;
    }
    if (held && !allowed.count("initial") && !allowed.count(it->second[0]) &&
        !(maybe_present && it->second[0] == "Description here")) {
      bool failed = failed_values.count(it->second[0]) > 0;
      problems << "number " << n << " holds \"" << it->second[0] << "\""
               << (failed ? ", an edit that failed" : ", not the last acknowledged edit") << "\n";
      counts[failed ? "failed present" : "missing"]++;
    }
  }
  return problems.str();
}

// What the journals of the querygrid users (or of the merging
// productgrid-lite users, `who`) say table test must hold (each save wrote
// the prices its user typed since its last save, "no=price" each,
// separated by commas; "no=price?" one that the save may have written or
// not), checked against `prices` (no -> price): the price of a row's last
// acknowledged save, or of one after it whose outcome was not known, and
// never one whose save failed. Each price typed is new.
std::string check_grid(const std::vector<Entry> &saves, const std::map<int, std::string> &prices,
                       std::map<std::string, int> &counts, const std::string &who = "querygrid") {
  std::ostringstream problems;
  std::map<int, std::set<std::string>> allowed, failed;
  for (const auto &p : prices)
    allowed[p.first] = {std::to_string(p.first * 10)};
  for (const Entry &e : saves) {
    if (e.value.find('=') == std::string::npos) {
      // A save whose rows are not known (its line came with a later one's):
      // any price may be its.
      if (e.value == "?" && e.outcome != "failed")
        for (auto &a : allowed)
          a.second.insert("*");
      continue;
    }
    std::istringstream edits(e.value);
    std::string edit;
    while (std::getline(edits, edit, ',')) {
      size_t eq = edit.find('=');
      int no = std::atoi(edit.c_str());
      std::string price = edit.substr(eq + 1);
      const bool maybe = !price.empty() && price.back() == '?';
      if (maybe)
        price.pop_back();
      if (e.outcome == "done" && !maybe)
        allowed[no] = {price};
      else if (e.outcome != "failed")
        allowed[no].insert(price);
      else
        failed[no].insert(price);
    }
  }
  for (const auto &p : prices)
    if (!allowed[p.first].count(p.second) && !allowed[p.first].count("*")) {
      bool was_failed = failed[p.first].count(p.second) > 0;
      problems << who << "'s row " << p.first << " holds price " << p.second
               << (was_failed ? ", of a save that failed" : ", not its last acknowledged save's")
               << "\n";
      counts[was_failed ? "failed present" : "missing"]++;
    }
  return problems.str();
}

TEST_F(ClusterGuiSoak, AcknowledgedWritesSurviveNodeFaults) {
  const std::string list_schema = make_schema(
      "list", {"CREATE TABLE test(id INT, produs CHAR(50), yummy INT)",
               "INSERT INTO test VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)"});
  const std::string product_schema =
      make_schema("products", {"CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
                               "INSERT INTO test VALUES (1, 'Ink', 3, 0)",
                               "CREATE TABLE products(product CHAR(50))",
                               "INSERT INTO products VALUES ('Ink'), ('Pen')"});
  std::vector<std::string> grid_tables = {
      "CREATE TABLE test(products CHAR(50), no INT PRIMARY KEY, price INT, flag BOOL)",
      "CREATE TABLE products(product CHAR(50) PRIMARY KEY)",
      "INSERT INTO products VALUES ('Ink'), ('Pen')"};
  for (int no = 1; no <= 2 * kGridRows; no++)
    grid_tables.push_back("INSERT INTO test VALUES ('Ink', " + std::to_string(no) + ", " +
                          std::to_string(no * 10) + ", 0)");
  const std::string grid_schema = make_schema("grid", grid_tables);
  // The merging productgrid-lite users' table: products pa1..pa5 (no 1 to
  // 5) of the first, pb1..pb5 of the second.
  std::vector<std::string> merge_tables = {
      "CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)",
      "CREATE TABLE products(product CHAR(50))", "INSERT INTO products VALUES ('Ink'), ('Pen')"};
  for (int no = 1; no <= 2 * kGridRows; no++)
    merge_tables.push_back("INSERT INTO test VALUES (" + std::to_string(no) + ", '" +
                           merge_product(no) + "', " + std::to_string(no * 10) + ", 0)");
  const std::string merge_schema = make_schema("merge", merge_tables);
  cluster.sync();
  for (int n : {2, 3}) {
    cluster.node(n).rows("SELECT COUNT(*) FROM " + product_schema + ".products");
    cluster.node(n).rows("SELECT COUNT(*) FROM " + grid_schema + ".products");
    cluster.node(n).rows("SELECT COUNT(*) FROM " + merge_schema + ".products");
  }

  std::vector<std::unique_ptr<User>> users;
  for (int k = 0; k < 2; k++) {
    auto u = std::make_unique<User>();
    u->name = "list" + std::to_string(k + 1);
    u->program = "shoplist-live";
    u->schema = list_schema;
    u->urls = urls(k + 1);
    ASSERT_TRUE(start(*u, "Shopping list", "Fetching row 2\t")) << u->prog->output();
    users.push_back(std::move(u));
  }
  auto pg = std::make_unique<User>();
  pg->name = "productgrid-lite";
  pg->program = "productgrid-lite";
  pg->schema = product_schema;
  pg->urls = urls(3);
  ASSERT_TRUE(start(*pg, "Gridora", "Fetching row 0\t")) << pg->prog->output();
  int pg_rows = 1;
  // Two querygrid users, through nodes 2 and 3 first.
  std::vector<std::unique_ptr<User>> grids;
  for (int k = 0; k < 2; k++) {
    auto g = std::make_unique<User>();
    g->name = "querygrid" + std::to_string(k + 1);
    g->program = "querygrid";
    g->schema = grid_schema;
    g->urls = urls(k + 2);
    g->questions = &kGridQuestions;
    g->first_row = 1 + k * kGridRows;
    ASSERT_TRUE(start(*g, "Gridora", "")) << g->prog->output();
    grids.push_back(std::move(g));
  }
  // Two merging productgrid-lite users, through nodes 1 and 3 first.
  std::vector<std::unique_ptr<User>> mergers;
  for (int k = 0; k < 2; k++) {
    auto m = std::make_unique<User>();
    m->name = "merge" + std::to_string(k + 1);
    m->program = "productgrid-lite";
    m->schema = merge_schema;
    m->urls = urls(1 + 2 * k);
    m->questions = &kGridQuestions;
    m->first_row = 1 + k * kGridRows;
    m->own = k ? "pb" : "pa";
    ASSERT_TRUE(start(*m, "Gridora", "Fetching row 9\t")) << m->prog->output();
    mergers.push_back(std::move(m));
  }

  unsigned seed = unsigned(g_get_real_time() & 0xffff);
  std::cout << "soak: " << seconds << " s of faults, seed " << seed << std::endl;
  started = now_s();
  const double until = started + seconds;
  std::thread faulting([&] { nemesis(until, seed); });
  std::mt19937 rng(seed + 1);
  // Each of the two querygrid users saves in turn while the other's save
  // since its load is in the table: its save merges that change.
  auto grid_round = [&](int round) {
    User &a = *grids[round % 2], &b = *grids[(round + 1) % 2];
    grid_edit(a, rng);
    grid_edit(b, rng);
    grid_save(b);
    grid_save(a);
  };
  // The same for the merging productgrid-lite users.
  auto merge_round = [&](int round) {
    User &a = *mergers[round % 2], &b = *mergers[(round + 1) % 2];
    merge_edit(a, rng);
    merge_edit(b, rng);
    merge_save(b);
    merge_save(a);
  };
  for (int round = 0; now_s() < until; round++) {
    list_action(*users[round % 2], rng);
    if (round % 3 == 2)
      product_action(*pg);
    if (round % 4 == 3)
      grid_round(round / 4);
    if (round % 4 == 1)
      merge_round(round / 4);
  }
  faulting.join();
  ASSERT_FALSE(faults.empty());
  ASSERT_TRUE(faults.back().whole) << history_text();
  // A last write of each after the faults, on the whole cluster.
  for (auto &u : users)
    list_action(*u, rng);
  product_action(*pg);
  grid_round(0);
  merge_round(0);
  users.push_back(std::move(pg));
  for (auto &g : grids)
    users.push_back(std::move(g));
  for (auto &m : mergers)
    users.push_back(std::move(m));
  const char *keep = getenv("GRIDORA_SOAK_REPORT");
  for (auto &u : users) {
    ASSERT_TRUE(u->prog->running()) << u->name << " ended: " << u->prog->output();
    // Each program's console, beside the figures.
    if (keep && *keep) {
      std::ofstream out(std::string(keep) + "." + u->name + ".out", std::ios::app);
      out << "=== seed " << seed << "\n" << u->prog->output() << "\n";
    }
    u->prog.reset();
  }

  // What every node holds.
  for (int n = 1; n <= 3; n++)
    cluster.forget(n);
  cluster.sync();
  std::string lists = table(1, list_schema, "id, produs, yummy", "id, produs, yummy");
  std::string products = table(1, product_schema, "id, product, price, flag", "id, product");
  for (int n : {2, 3}) {
    EXPECT_EQ(table(n, list_schema, "id, produs, yummy", "id, produs, yummy"), lists)
        << "node " << n << " differs from node 1\n"
        << history_text();
    EXPECT_EQ(table(n, product_schema, "id, product, price, flag", "id, product"), products)
        << "node " << n << " differs from node 1\n"
        << history_text();
  }
  std::map<int, std::vector<std::string>> rows;
  for (const Row &r : cluster.node(1).rows("SELECT id, produs FROM " + list_schema + ".test"))
    rows[std::atoi(r[0].value_or("0").c_str())].push_back(r[1].value_or("NULL"));

  std::vector<Entry> list_entries, save_entries, grid_entries, merge_entries;
  for (const Entry &e : history)
    if (!e.program.empty())
      (e.program == "shoplist-live"   ? list_entries
       : e.program == "querygrid"     ? grid_entries
       : e.who.rfind("merge", 0) == 0 ? merge_entries
                                      : save_entries)
          .push_back(e);
  std::sort(list_entries.begin(), list_entries.end(),
            [](const Entry &a, const Entry &b) { return a.time < b.time; });
  std::map<std::string, int> counts = {{"missing", 0}, {"failed present", 0}, {"duplicated", 0}};
  std::string problems = check_lists(list_entries, rows, 3, counts);

  // productgrid-lite's table holds the rows of its last acknowledged save,
  // or of a save after it whose outcome was not known.
  std::set<std::string> allowed = {"test " + row_count_text(pg_rows)}, failed_saves;
  for (const Entry &e : save_entries) {
    if (e.outcome == "done")
      allowed = {e.row};
    else if (e.outcome == "unknown")
      allowed.insert(e.row);
    else
      failed_saves.insert(e.row);
  }
  std::string grid_table = table(1, grid_schema, "products, no, price, flag", "no");
  for (int n : {2, 3})
    EXPECT_EQ(table(n, grid_schema, "products, no, price, flag", "no"), grid_table)
        << "node " << n << " differs from node 1\n"
        << history_text();
  std::map<int, std::string> prices;
  for (const Row &r : cluster.node(1).rows("SELECT no, price FROM " + grid_schema + ".test"))
    prices[std::atoi(r[0].value_or("0").c_str())] = r[1].value_or("NULL");
  if (prices.size() != size_t(2 * kGridRows)) {
    problems += "querygrid's table holds " + std::to_string(prices.size()) + " rows, not " +
                std::to_string(2 * kGridRows) + "\n";
    counts["missing"]++;
  }
  std::sort(grid_entries.begin(), grid_entries.end(),
            [](const Entry &a, const Entry &b) { return a.time < b.time; });
  problems += check_grid(grid_entries, prices, counts);

  // The merging productgrid-lite users' table: each product once, in the
  // row of its number, at the price its last acknowledged save wrote.
  std::string merge_table = table(1, merge_schema, "id, product, price, flag", "id, product");
  for (int n : {2, 3})
    EXPECT_EQ(table(n, merge_schema, "id, product, price, flag", "id, product"), merge_table)
        << "node " << n << " differs from node 1\n"
        << history_text();
  std::map<int, std::string> merge_prices;
  for (const Row &r :
       cluster.node(1).rows("SELECT id, product, price FROM " + merge_schema + ".test")) {
    const int no = std::atoi(r[0].value_or("0").c_str());
    if (merge_prices.count(no) || r[1].value_or("NULL") != merge_product(no)) {
      problems += "productgrid-lite's merged table holds row " + std::to_string(no) + " " +
                  r[1].value_or("NULL") + (merge_prices.count(no) ? " twice" : "") + "\n";
      counts[merge_prices.count(no) ? "duplicated" : "missing"]++;
    }
    merge_prices[no] = r[2].value_or("NULL");
  }
  if (merge_prices.size() != size_t(2 * kGridRows)) {
    problems += "productgrid-lite's merged table holds " + std::to_string(merge_prices.size()) +
                " numbers, not " + std::to_string(2 * kGridRows) + "\n";
    counts["missing"]++;
  }
  std::sort(merge_entries.begin(), merge_entries.end(),
            [](const Entry &a, const Entry &b) { return a.time < b.time; });
  problems += check_grid(merge_entries, merge_prices, counts, "productgrid-lite");

  std::string held = "test " + row_count_text(std::count(products.begin(), products.end(), '\n'));
  if (!allowed.count(held)) {
    problems += "productgrid-lite's table holds " + held.substr(5) + ", not what it saved last\n";
    counts[failed_saves.count(held) ? "failed present" : "missing"]++;
  }

  // The figures.
  // A write that changed rows and was acknowledged has a commit identity
  // of its own; one without would be a COMMIT answered that committed
  // nothing new (a shopping list's add, renumbering or removal always
  // writes a row).
  std::map<std::string, int> outcomes, kinds;
  int without_identity = 0;
  for (const Entry &e : history)
    if (!e.program.empty()) {
      outcomes[e.outcome]++;
      if (e.outcome == "done" && e.commit == "-" && e.operation != "edit" &&
          e.operation != "save") {
        without_identity++;
        problems += e.who + "'s " + e.operation + " " + e.row +
                    " was acknowledged without a commit identity of its own\n";
      }
    }
  for (const Fault &f : faults)
    kinds[f.kind]++;
  std::vector<double> recovery;
  for (const Fault &f : faults) {
    double next = 0;
    for (const Entry &e : history)
      if (e.outcome == "done" && e.time > f.start && (next == 0 || e.time < next))
        next = e.time;
    if (next > 0)
      recovery.push_back(next - f.start);
  }
  std::sort(recovery.begin(), recovery.end());
  std::ostringstream report;
  report << "soak: " << seconds << " s, seed " << seed << ": acknowledged " << outcomes["done"]
         << ", failed " << outcomes["failed"] << ", unknown " << outcomes["unknown"] << "; faults "
         << faults.size() << " (";
  for (const auto &k : kinds)
    report << k.first << " " << k.second << " ";
  report << "); missing " << counts["missing"] << ", failed present " << counts["failed present"]
         << ", duplicated " << counts["duplicated"] << ", acknowledged without identity "
         << without_identity << "; productgrid-lite's merging saves "
         << merge_saves["done"] + merge_saves["failed"] + merge_saves["unknown"] << " ("
         << merge_saves["done"] << " acknowledged, " << merge_saves["merging"] << " merging)";
  if (!recovery.empty()) {
    gchar *t = g_strdup_printf("; fault to next acknowledged write: median %.2f s, max %.2f s",
                               recovery[recovery.size() / 2], recovery.back());
    report << t;
    g_free(t);
  }
  std::cout << report.str() << std::endl;
  if (keep && *keep) {
    std::ofstream f(keep, std::ios::app);
    f << report.str() << "\n";
    std::ofstream h(std::string(keep) + ".history", std::ios::app);
    h << history_text() << "\n";
  }
  EXPECT_EQ(problems, "") << "\nhistory (seconds from the start):\n" << history_text() << lists;
  EXPECT_GT(outcomes["done"], 0) << history_text();
  for (const std::string &s : schemas)
    cluster.node(1).exec("DROP DATABASE IF EXISTS " + s);
}

} // namespace
