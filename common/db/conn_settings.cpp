/*
 * Turns configured text into checked connection settings, and builds the SQL that prepares and
 * identifies a session. read_conn_settings() draws each key through the caller's lookup, adds a
 * message to `problems` for each fault it finds, and still returns settings, with a fallback where
 * a value cannot be read. The lock wait times it settles then go into session_setup_statement().
 * session_opening_text() joins the identity query and that setup into one text, for use before it
 * is known whether the server is a cluster node.
 */
#include "db/conn_settings.h"

#include <glib.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The accepted spellings, with hyphens; the configuration file's parser checks keys against this
// table. A new key needs an entry here and a lookup in read_conn_settings().
const char *const conn_setting_keys[] = {
    "ssl-mode",
    "ssl-ca",
    "ssl-capath",
    "ssl-cert",
    "ssl-key",
    "ssl-crl",
    "ssl-crlpath",
    "ssl-cipher",
    "tls-version",
    "enable-cleartext-plugin",
    "connect-timeout",
    "read-timeout",
    "write-timeout",
    "lock-wait-timeout",
    "innodb-lock-wait-timeout",
};
const int n_conn_setting_keys = sizeof conn_setting_keys / sizeof conn_setting_keys[0];

namespace {

// Read in both directions: tls_mode_name() goes from mode to word, parse_tls_mode() from word to
// mode.
const struct {
  TlsMode mode;
  const char *name;
} tls_modes[] = {
    {TlsMode::disabled, "disabled"},
    {TlsMode::preferred, "preferred"},
    {TlsMode::required, "required"},
    {TlsMode::verify_ca, "verify-ca"},
    {TlsMode::verify_identity, "verify-identity"},
};

// A whole number of seconds from `low` to `high`, blanks around it allowed.
std::optional<int> parse_seconds(const std::string &text, int low, int high) {
  // g_strstrip() works in place, hence the copy.
  gchar *copy = g_strstrip(g_strdup(text.c_str()));
  char *end = NULL;
  errno = 0;
  long v = *copy ? std::strtol(copy, &end, 10) : 0;
  // The whole text must be the number: "10s" stops before the end, and "+5" fails the digit test
  // though strtol() takes it. The range is checked while the value is still a long, so the cast to
  // int cannot cut it.
  bool ok = *copy && end && *end == '\0' && errno == 0 && v >= low && v <= high &&
            g_ascii_isdigit(copy[0]);
  g_free(copy);
  if (!ok)
    return std::nullopt;
  return static_cast<int>(v);
}

} // namespace

bool ConnSettings::tls_configured() const {
  // The mode always has some value, so it counts only when ssl-mode was given; the other settings
  // count when they are not empty.
  return tls_mode_given || !ssl_ca.empty() || !ssl_capath.empty() || !ssl_cert.empty() ||
         !ssl_key.empty() || !ssl_crl.empty() || !ssl_crlpath.empty() || !ssl_cipher.empty() ||
         !tls_version.empty();
}

bool ConnSettings::has_ca() const {
  return !ssl_ca.empty() || !ssl_capath.empty();
}

bool tls_version_valid(const std::string &text) {
  if (text.empty())
    return false;
  // Each item must match exactly, blanks around it aside. "TLSv1.2, TLSv1.3" passes, while
  // "TLSv1.2," leaves an empty item after the comma and fails.
  gchar **items = g_strsplit(text.c_str(), ",", -1);
  bool ok = true;
  for (gchar **item = items; *item; item++) {
    g_strstrip(*item);
    ok = ok && (std::strcmp(*item, "TLSv1.2") == 0 || std::strcmp(*item, "TLSv1.3") == 0);
  }
  g_strfreev(items);
  return ok;
}

const char *tls_mode_name(TlsMode mode) {
  for (const auto &m : tls_modes)
    if (m.mode == mode)
      return m.name;
  return "?";
}

std::optional<TlsMode> parse_tls_mode(const std::string &text) {
  // Blanks around the word and its case are ignored, so " Verify-CA " is read as verify_ca.
  gchar *copy = g_strstrip(g_strdup(text.c_str()));
  std::optional<TlsMode> result;
  for (const auto &m : tls_modes)
    if (g_ascii_strcasecmp(copy, m.name) == 0)
      result = m.mode;
  g_free(copy);
  return result;
}

ConnSettings read_conn_settings(const ConfigLookup &lookup, std::vector<std::string> &problems) {
  ConnSettings s;
  // An absent key leaves the field at its initial value.
  auto text = [&](const char *key, std::string &into) {
    if (std::optional<std::string> v = lookup(key))
      into = *v;
  };
  text("ssl-ca", s.ssl_ca);
  text("ssl-capath", s.ssl_capath);
  text("ssl-cert", s.ssl_cert);
  text("ssl-key", s.ssl_key);
  text("ssl-crl", s.ssl_crl);
  text("ssl-crlpath", s.ssl_crlpath);
  text("ssl-cipher", s.ssl_cipher);
  text("tls-version", s.tls_version);
  // The default depends on the CA keys, so they must be read before this. With a CA the server's
  // identity is verified; without one TLS is only preferred.
  s.tls_mode = s.has_ca() ? TlsMode::verify_identity : TlsMode::preferred;
  if (std::optional<std::string> v = lookup("ssl-mode")) {
    if (std::optional<TlsMode> m = parse_tls_mode(*v)) {
      s.tls_mode = *m;
      s.tls_mode_given = true;
    } else {
      problems.push_back("ssl-mode must be one of disabled, preferred, required, verify-ca or "
                         "verify-identity");
      // What is unclear is taken as the strictest the other keys allow.
      s.tls_mode = s.has_ca() ? TlsMode::verify_identity : TlsMode::required;
      // An unreadable mode still counts as given, so tls_configured() is true for it.
      s.tls_mode_given = true;
    }
  }
  if (s.tls_mode == TlsMode::verify_ca && !s.has_ca())
    problems.push_back("ssl-mode=verify-ca needs ssl-ca (or ssl-capath), the CA certificates "
                       "that sign the server's certificate");
  if (!s.tls_version.empty() && !tls_version_valid(s.tls_version)) {
    problems.push_back("tls-version must be TLSv1.2, TLSv1.3 or both (\"TLSv1.2,TLSv1.3\")");
    // The bad text is replaced after it is reported, so the returned settings hold a valid list.
    s.tls_version = "TLSv1.2,TLSv1.3";
  }
  if ((!s.ssl_crl.empty() || !s.ssl_crlpath.empty()) && s.tls_mode != TlsMode::verify_ca &&
      s.tls_mode != TlsMode::verify_identity)
    problems.push_back("ssl-crl and ssl-crlpath are checked only under ssl-mode=verify-ca or "
                       "verify-identity");
  if (std::optional<std::string> v = lookup("enable-cleartext-plugin")) {
    gchar *word = g_strstrip(g_strdup(v->c_str()));
    const char *on[] = {"on", "1", "true", "yes"}, *off[] = {"off", "0", "false", "no"};
    // A word for off only marks the value as understood and leaves cleartext_allowed as it was; an
    // unknown word leaves it so too, but is reported.
    bool known = false;
    for (const char *w : on)
      if (g_ascii_strcasecmp(word, w) == 0)
        known = s.cleartext_allowed = true;
    for (const char *w : off)
      if (g_ascii_strcasecmp(word, w) == 0)
        known = true;
    g_free(word);
    if (!known)
      problems.push_back("enable-cleartext-plugin must be on or off");
  }
  // True when exactly one of the two is empty; both set or both missing is fine.
  if (s.ssl_cert.empty() != s.ssl_key.empty())
    problems.push_back("ssl-cert and ssl-key go together: the client certificate and its key");

  const struct {
    const char *key;
    // Points into `s`, so the loop below writes straight to the settings.
    int *value;
    int low, high;
  } numbers[] = {
      {"connect-timeout", &s.connect_timeout, 1, 3600},
      {"read-timeout", &s.read_timeout, 1, 86400},
      {"write-timeout", &s.write_timeout, 1, 86400},
      {"lock-wait-timeout", &s.lock_wait_timeout, 1, 86400},
      {"innodb-lock-wait-timeout", &s.innodb_lock_wait_timeout, 1, 86400},
  };
  for (const auto &n : numbers) {
    std::optional<std::string> v = lookup(n.key);
    if (!v)
      continue;
    // A value that is malformed or out of range is reported, and the field keeps its default.
    if (std::optional<int> secs = parse_seconds(*v, n.low, n.high))
      *n.value = *secs;
    else
      problems.push_back(std::string(n.key) + " must be a whole number of seconds from " +
                         std::to_string(n.low) + " to " + std::to_string(n.high));
  }
  // A lock wait should end on the server before the client stops waiting for the reply, or the
  // lock error would not arrive. With read-timeout 30, lock-wait-timeout 50 and
  // innodb-lock-wait-timeout 20, the bound is 29: the first becomes 29 and the second stays 20.
  // The bound does not go below 1, the least the keys accept.
  int bound = s.read_timeout > 1 ? s.read_timeout - 1 : 1;
  if (s.lock_wait_timeout >= s.read_timeout || s.innodb_lock_wait_timeout >= s.read_timeout) {
    problems.push_back("read-timeout (" + std::to_string(s.read_timeout) +
                       " s) must be longer than lock-wait-timeout and innodb-lock-wait-timeout; "
                       "they are taken as " +
                       std::to_string(bound) + " s");
    if (s.lock_wait_timeout > bound)
      s.lock_wait_timeout = bound;
    if (s.innodb_lock_wait_timeout > bound)
      s.innodb_lock_wait_timeout = bound;
  }
  return s;
}

bool url_is_socket(const std::string &url) {
  return g_ascii_strncasecmp(url.c_str(), "unix://", 7) == 0;
}

std::string session_setup_statement(const ConnSettings &s, bool galera) {
  // Dropping NO_BACKSLASH_ESCAPES makes a backslash an escape in string literals whatever the
  // server's default, and STRICT_ALL_TABLES makes a bad value an error instead of a silently
  // adjusted one.
  std::string text = "SET NAMES utf8mb4, SESSION sql_mode = "
                     "CONCAT(REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', ''), "
                     "',STRICT_ALL_TABLES'), SESSION lock_wait_timeout = " +
                     std::to_string(s.lock_wait_timeout) + ", SESSION innodb_lock_wait_timeout = " +
                     std::to_string(s.innodb_lock_wait_timeout);
  // Makes reads wait until the node has applied the cluster's earlier changes, so they do not show
  // old rows.
  if (galera)
    text += ", SESSION wsrep_sync_wait = 1";
  return text;
}

std::string old_connection_query(long long id) {
  // Gives 1 while the connection is listed and 0 once it is not.
  return "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id);
}

// Gives one row whose columns have a fixed order, so code that reads them by position must change
// with it. The last one is the server's start time, the current time less the uptime: 1000000 -
// 400 = 999600.
std::string session_identity_query() {
  // Each status variable is a row of its own. MAX() ignores NULL, so this lifts one variable's
  // value into a column and gives NULL when the variable is absent.
  auto status = [](const char *name) {
    return std::string("MAX(IF(VARIABLE_NAME = '") + name + "', VARIABLE_VALUE, NULL))";
  };
  // The session's own wsrep_on reads OFF while information_schema is read:
  // the node's setting, and its provider, say whether it is a node.
  return "SELECT CONNECTION_ID(), @@GLOBAL.wsrep_on AND @@wsrep_provider <> 'none', " +
         status("WSREP_READY") + ", " + status("WSREP_CLUSTER_STATE_UUID") + ", " +
         status("SSL_CIPHER") + ", UNIX_TIMESTAMP() - " + status("UPTIME") +
         " FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN ('WSREP_READY', "
         "'WSREP_CLUSTER_STATE_UUID', 'SSL_CIPHER', 'UPTIME')";
}

// The number of statements that session_opening_text() joins with ";"; the two must change
// together.
const int session_opening_statements = 2;

// The setup is built with galera false because the answer is not known yet; the server decides it
// in the IF instead. On a server that is not a ready node the session's wsrep_sync_wait is set to
// the value it already has.
std::string session_opening_text(const ConnSettings &s) {
  // As in the identity: the node's wsrep_on and its provider say whether
  // it is a node of a cluster.
  return session_identity_query() + ";" + session_setup_statement(s, false) +
         ", SESSION wsrep_sync_wait = IF(@@GLOBAL.wsrep_on AND @@wsrep_provider <> 'none' AND "
         "(SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
         "'WSREP_READY') = 'ON', 1, @@SESSION.wsrep_sync_wait)";
}
