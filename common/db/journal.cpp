/*
 * Each journal line is built in memory and appended to the configured file through a descriptor
 * that is opened on the first write and then kept. The path, the descriptor and a pending commit
 * identity live in one file-wide struct without a lock. A save on a cluster node sends the text
 * from with_commit_identity, hands the value it read to journal_commit_read, and then calls
 * journal_write, which consumes it.
 */
#include "db/journal.h"

#include "db/config.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct {
  bool opened = false; // the key was looked at
  std::string path;
  int fd = -1;
  bool complained = false;
  std::string commit; // read by the save that ends next

} journal;

const std::string &journal_path() {
  // The key is looked up once, so a later change of the configuration has no effect on a running
  // program.
  if (!journal.opened) {
    journal.opened = true;
    journal.path = config_value("journal").value_or("");
  }
  return journal.path;
}

void complain(const std::string &what) {
  if (journal.complained)
    return;
  journal.complained = true;
  g_printerr("gridora: journal %s: %s\n", journal.path.c_str(), what.c_str());
}

std::string now_utc() {
  gint64 us = g_get_real_time();
  GDateTime *t = g_date_time_new_from_unix_utc(us / G_USEC_PER_SEC);
  gchar *head = g_date_time_format(t, "%Y-%m-%dT%H:%M:%S");
  // Seconds and fraction come from the same reading: 1500000 microseconds give second 1 and
  // ".500000".
  gchar *text = g_strdup_printf("%s.%06dZ", head, (int)(us % G_USEC_PER_SEC));
  std::string s = text;
  g_free(text);
  g_free(head);
  g_date_time_unref(t);
  return s;
}

} // namespace

bool journal_on() {
  return !journal_path().empty();
}

std::string with_commit_identity(const std::string &text, bool galera) {
  if (!galera || !journal_on())
    return text;
  return text + ";" JOURNAL_COMMIT_QUERY;
}

std::string journal_field(const std::string &value) {
  std::string out;
  // The backslash is escaped too, so a real tab and a backslash followed by "t" stay distinct.
  for (char c : value) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

const char *journal_outcome_name(JournalOutcome outcome) {
  switch (outcome) {
  case JournalOutcome::done:
    return "done";
  case JournalOutcome::failed:
    return "failed";
  case JournalOutcome::unknown:
    break;
  }
  return "unknown";
}

std::string journal_line(const std::string &time, const std::string &program,
                         const JournalEntry &entry) {
  std::string line;
  // The tab depends on the line being non-empty, so `time` must not be empty or its separator is
  // dropped.
  for (const std::string &f :
       {time, program, entry.operation, entry.row, std::string(journal_outcome_name(entry.outcome)),
        entry.node, entry.commit.empty() ? std::string("-") : entry.commit})
    line += (line.empty() ? "" : "\t") + journal_field(f);
  return line + "\n";
}

void journal_commit_read(const std::string &value) {
  journal.commit = value;
}

void journal_write(const JournalEntry &given) {
  if (!journal_on())
    return;
  JournalEntry entry = given;
  if (entry.commit.empty())
    entry.commit = journal.commit;
  // Cleared before the file is opened, even when the entry brought its own identity, so that a
  // failed write cannot pass it to the next line.
  journal.commit.clear();
  if (journal.fd < 0) {
    journal.fd = open(journal.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (journal.fd < 0) {
      complain(std::string("cannot be opened: ") + std::strerror(errno));
      return;
    }
  }
  // One write per line, appended: lines of several programs sharing the
  // file never mix.
  std::string line = journal_line(now_utc(), config_program(), entry);
  ssize_t n = write(journal.fd, line.data(), line.size());
  if (n != (ssize_t)line.size())
    complain(n < 0 ? std::string("cannot be written: ") + std::strerror(errno)
                   : std::string("a line was written in part"));
}
