/*
 * Finds, checks and parses gridora.conf, and answers lookups of single keys from a cached copy. A
 * lookup goes from config_value() through configuration(), which compares the file's identity with
 * the cached one and calls read_config_file() only when they differ. That function checks the
 * file's type, permissions and size before parse_config_text() sees the text, and a fault at
 * either stage gives an empty, refused configuration. The program name and the cache are the state
 * shared between calls; the name decides which group is searched before [connection].
 */
#include "db/config.h"

#include "db/conn_settings.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char CONNECTION_GROUP[] = "connection";

bool blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string at_line(int line) {
  return "line " + std::to_string(line);
}

// The value between the quotes of `s`, which begins with one. Only blanks
// may follow the closing quote.
bool unquote(std::string_view s, int line, std::string &value, std::string &why) {
  value.clear();
  // Starts at 1, past the opening quote. The text "a\"b" with its quotes gives a"b: the backslash
  // is dropped and the quote after it is kept.
  for (std::size_t i = 1; i < s.size(); i++) {
    char c = s[i];
    if (c == '"') {
      if (!trim_left(s.substr(i + 1)).empty()) {
        why = at_line(line) + ": only blanks may follow the closing quote of a value";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      // The end of the text is tested first, so that s[i + 1] is not read past it.
      if (i + 1 == s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) {
        why = at_line(line) + ": in a quoted value a backslash may stand only before \" or \\";
        return false;
      }
      // Steps over the escaped character, so that an escaped quote is not taken for the closing
      // one.
      c = s[++i];
    }
    value += c;
  }
  why = at_line(line) + ": a quoted value has no closing quote";
  return false;
}

// Empty until set_config_program() is called; config_lookup() skips an empty group name and then
// looks in [connection] alone.
std::string program_name;

// The groups a file may hold: [connection] and one per program.
const char *const known_groups[] = {
    CONNECTION_GROUP, "querygrid",      "querygrid-debug", "productgrid",   "productgrid-lite",
    "pricegrid",      "shoplist-first", "shoplist-seed",   "shoplist-live",
};

bool known_group(const std::string &name) {
  for (const char *g : known_groups)
    if (name == g)
      return true;
  return false;
}

bool known_key(const std::string &key) {
  if (key == "password" || key == "database" || key == "journal")
    return true;
  // The connection keys come from the table in conn_settings.cpp, so a key added there is accepted
  // here too.
  for (int i = 0; i < n_conn_setting_keys; i++)
    if (key == conn_setting_keys[i])
      return true;
  return false;
}

// A TLS key: its value is never empty.
bool tls_key(const std::string &key) {
  // rfind() from position 0 can match only at the start, which makes it a prefix test.
  return key.rfind("ssl-", 0) == 0 || key.rfind("tls-", 0) == 0;
}

// A name as a message may quote it: a key or a group name, never a value;
// a long or unprintable one is not quoted.
std::string named(const std::string &name, const char *what) {
  // The limit and the printable test keep long text and control characters from the file out of
  // the message. For a group the 64 characters include its brackets.
  bool plain = name.size() <= 64;
  for (char c : name)
    plain = plain && g_ascii_isprint(c);
  return plain ? std::string(what) + " " + name : std::string("an unknown ") + what;
}

} // namespace

const char *const *config_group_names(int &count) {
  count = sizeof known_groups / sizeof known_groups[0];
  return known_groups;
}

std::string config_file_path() {
  // Read the variable each time rather than GLib's cached value.
  const char *xdg = g_getenv("XDG_CONFIG_HOME");
  // A relative or unset XDG_CONFIG_HOME falls back to ~/.config. Both branches allocate, so the
  // one g_free() fits either.
  gchar *base = xdg && g_path_is_absolute(xdg)
                    ? g_strdup(xdg)
                    : g_build_filename(g_get_home_dir(), ".config", NULL);
  gchar *path = g_build_filename(base, "gridora", "gridora.conf", NULL);
  g_free(base);
  std::string result(path);
  g_free(path);
  return result;
}

// `out` is filled line by line, so after a fault it may hold the groups read before it; the caller
// must drop them. Only the groups are cleared here, not `refused`.
bool parse_config_text(const std::string &text, ConfigFile &out, std::string &why) {
  out.groups.clear();
  std::map<std::string, std::map<std::string, int>> lines; // where each key was given
  std::string group;
  bool in_group = false;
  int line = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string_view l(text.data() + pos, end - pos);
    // Without a final newline `end` is the text's size and `pos` goes one past it, which ends the
    // loop. A text that ends in a newline gets no extra empty line.
    pos = end + 1;
    line++;
    // Takes files with CRLF line ends; otherwise the CR would become part of an unquoted value.
    if (!l.empty() && l.back() == '\r')
      l.remove_suffix(1);
    if (l.find('\0') != std::string_view::npos) {
      why = at_line(line) + " holds a NUL byte";
      return false;
    }
    l = trim_left(l);
    if (l.empty() || l.front() == '#')
      continue;
    if (l.front() == '[') {
      std::string_view rest = trim_right(l);
      std::string_view name;
      // Three characters are the least that leave a name between the brackets; "[]" keeps the name
      // empty and fails the next test.
      if (rest.size() >= 3 && rest.back() == ']')
        name = rest.substr(1, rest.size() - 2);
      if (name.empty() || name.find_first_of("[]") != std::string_view::npos) {
        why = at_line(line) + " is not a group line such as [connection]";
        return false;
      }
      group.assign(name);
      if (!known_group(group)) {
        why = at_line(line) + " names an unknown " + named("[" + group + "]", "group") +
              "; the groups are [connection] and one per program, such as [querygrid]";
        return false;
      }
      in_group = true;
      // Creates the group even when no key follows. A group named again later is continued, not
      // replaced.
      out.groups[group];
      continue;
    }
    // Splits at the first "=", so a value may hold more of them: "database=a=b" gives the value
    // a=b.
    std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) {
      why = at_line(line) + " is not a [group], a key=value line or a comment";
      return false;
    }
    std::string key(trim_right(l.substr(0, eq)));
    // Other clients' option files write ssl_ca for ssl-ca.
    std::replace(key.begin(), key.end(), '_', '-');
    if (key.empty()) {
      why = at_line(line) + " has no key before its \"=\"";
      return false;
    }
    if (!in_group) {
      why = at_line(line) + " holds a key before the first group (such as [connection])";
      return false;
    }
    // Only leading blanks go. An unquoted value keeps its trailing ones, as they may belong to a
    // password.
    std::string_view raw = trim_left(l.substr(eq + 1));
    std::string value;
    if (!raw.empty() && raw.front() == '"') {
      if (!unquote(raw, line, value, why))
        return false;
    } else {
      value.assign(raw);
    }
    if (!known_key(key)) {
      why = at_line(line) + " gives an unknown " + named(key, "key") + " in group [" + group + "]";
      return false;
    }
    if (tls_key(key) && value.empty()) {
      why = at_line(line) + " gives key " + key +
            " an empty value: leave the key out to have its default";
      return false;
    }
    // emplace() leaves an existing entry alone, so on a repeat seen.first still holds the line
    // that gave the key first. Underscores were replaced above, so ssl_ca after ssl-ca is a repeat
    // as well.
    auto seen = lines[group].emplace(key, line);
    if (!seen.second) {
      why = at_line(line) + " gives key " + key + " of group [" + group + "] a second time (" +
            at_line(seen.first->second) + " gave it first)";
      return false;
    }
    out.groups[group][key] = value;
  }
  return true;
}

namespace {

const char *file_kind(mode_t mode) {
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  return "not a regular file";
}

ConfigFile refused(const std::string &path, const std::string &why) {
  g_printerr("gridora: ignoring %s: %s\n", path.c_str(), why.c_str());
  ConfigFile f;
  f.refused = true;
  return f;
}

} // namespace

ConfigFile read_config_file(const std::string &path) {
  struct stat link;
  // lstat() looks at the name itself, which tells a missing file, a normal and silent case, from a
  // link whose target is missing, which is refused.
  if (lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return ConfigFile();
    return refused(path, std::strerror(errno));
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (S_ISLNK(link.st_mode) && errno == ENOENT)
      return refused(path, "it is a symbolic link to a file that does not exist");
    return refused(path, std::strerror(errno));
  }
  // Tested before open(), since opening a device can have effects of its own.
  if (!S_ISREG(st.st_mode))
    return refused(path, std::string("it is ") + file_kind(st.st_mode) + ", not a regular file");
  // Without blocking, should it have been replaced by a FIFO since.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return refused(path, std::strerror(errno));
  std::string text;
  std::string why;
  // The path may lead to another file by now, so type, permissions and size are checked again on
  // the descriptor that is read.
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = std::string("it is ") + file_kind(st.st_mode) + ", not a regular file";
  } else if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    // Any permission bit for group or others refuses the file: mode 0640 leaves 0040 under the
    // mask, while 0600 leaves 0.
    why = "other users can read it; make it private with 'chmod 600 " + path + "'";
  } else if (static_cast<unsigned long long>(st.st_size) > CONFIG_MAX_BYTES) {
    why = "it is larger than 64 KiB";
  } else {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        why = std::strerror(errno);
        break;
      }
      if (n == 0)
        break;
      text.append(buf, static_cast<std::size_t>(n));
      // The file may grow after fstat(), so the limit is also kept on what was really read.
      if (text.size() > CONFIG_MAX_BYTES) {
        why = "it is larger than 64 KiB";
        break;
      }
    }
  }
  close(fd);
  ConfigFile f;
  if (why.empty() && !parse_config_text(text, f, why))
    f = ConfigFile();
  if (!why.empty())
    return refused(path, why);
  return f;
}

void set_config_program(const std::string &name) {
  program_name = name;
}

const std::string &config_program() {
  return program_name;
}

namespace {

// What tells a changed file from the one read: the path and what the
// system says of the link and the file, or that there is none.
std::string file_identity(const std::string &path) {
  std::string id = path;
  struct stat st;
  // The first pass describes the link, the second its target, so pointing the link elsewhere and
  // editing the target both change the identity. A failure adds its errno instead, so a missing
  // file has an identity too.
  for (int follow = 0; follow < 2; follow++) {
    int r = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (r != 0) {
      id += "|none " + std::to_string(errno);
      continue;
    }
    id += "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
          std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  }
  return id;
}

// configuration() returns a reference into this, so what a caller holds changes when a later call
// reads the file again.
struct {
  bool read = false;
  std::string identity;
  ConfigFile file;
} cache;

} // namespace

const ConfigFile &configuration() {
  const std::string path = config_file_path();
  // Taken before the file is read: if the file changes in between, the stored identity is the
  // older one and the next call reads again.
  std::string identity = file_identity(path);
  if (!cache.read || identity != cache.identity) {
    cache.file = read_config_file(path);
    cache.identity = identity;
    cache.read = true;
  }
  return cache.file;
}

std::optional<std::string> config_lookup(const ConfigFile &file, const std::string &program,
                                         const std::string &key) {
  // The order is the precedence: a database key in [querygrid] wins over one in [connection] when
  // that program runs.
  for (const std::string &group : {program, std::string(CONNECTION_GROUP)}) {
    if (group.empty())
      continue;
    auto g = file.groups.find(group);
    if (g == file.groups.end())
      continue;
    auto k = g->second.find(key);
    // A key that is present with an empty value counts as found, so it hides the value in
    // [connection].
    if (k != g->second.end())
      return k->second;
  }
  return std::nullopt;
}

std::optional<std::string> config_value(const std::string &key) {
  return config_lookup(configuration(), program_name, key);
}

std::string configured_password() {
  return config_value("password").value_or("");
}

std::string configured_database(const std::string &fallback) {
  // The fallback stands in for an absent key only; "database=" gives an empty name.
  return config_value("database").value_or(fallback);
}
