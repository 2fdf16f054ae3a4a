// The journal: with the configuration key `journal` (a file path), every
// program appends one line to that file for each write or save it
// finishes, flushed as it is written, so that whoever runs programs
// against a cluster can compare afterwards what they said with what the
// tables hold. It never changes a console line or a window; without the
// key nothing is written and no statement changes.
//
// A line is seven fields separated by tabs, in this order:
//   time       UTC, to the microsecond: 2027-01-04T21:05:11.123456Z
//   program    querygrid, productgrid-lite, shoplist-live, ...
//   operation  add, edit, renumber, remove, save
//   row        the row's identity (its number), or what a save wrote
//   outcome    done (the program said it was written), failed (it said
//              nothing was), unknown (it could not tell)
//   node       the URL of the server the write went through
//   commit     the write's own commit identity on a cluster node
//              (WSREP_LAST_WRITTEN_GTID() read in the COMMIT's text), "-"
//              when there is none
// A tab, newline or backslash inside a field is written \t, \n or \\.
#ifndef GRIDORA_JOURNAL_H
#define GRIDORA_JOURNAL_H

#include <string>

enum class JournalOutcome { done, failed, unknown };

struct JournalEntry {
  std::string operation;
  std::string row;
  JournalOutcome outcome = JournalOutcome::unknown;
  std::string node;
  std::string commit; // "" when there is none
};

// The statement that gives the commit identity of the session's last
// write, to be sent after COMMIT in the same text.
#define JOURNAL_COMMIT_QUERY "SELECT WSREP_LAST_WRITTEN_GTID()"

// Whether this program keeps a journal (the key is set and not empty).
bool journal_on();
// `text` (a statement text ending in COMMIT) with the commit identity
// query after it, when the journal is on and the session's server is a
// cluster node (`galera`); otherwise `text` itself.
std::string with_commit_identity(const std::string &text, bool galera);

// One line of the journal, newline included. Pure.
std::string journal_line(const std::string &time, const std::string &program,
                         const JournalEntry &entry);
// A field as the journal writes it. Pure.
std::string journal_field(const std::string &value);
const char *journal_outcome_name(JournalOutcome outcome);

// The commit identity a save read in its COMMIT's text (the first column
// of `value`'s row), kept for its line: journal_write takes it when the
// entry has none, and forgets it.
void journal_commit_read(const std::string &value);

// Appends the line of `entry` for this program, at the time of the call.
// A journal that cannot be opened or written is said once on standard
// error; the program goes on.
void journal_write(const JournalEntry &entry);

#endif
