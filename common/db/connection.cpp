#include "db/connection.h"

#include "db/auth_guard.h"
#include "db/config.h"
#include "db/examples.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

sql::Driver *driver = NULL;
sql::Connection *con = NULL;
sql::Statement *stmt = NULL;
sql::ResultSet *res = NULL;

namespace {

std::optional<ConnSettings> settings;

} // namespace

const ConnSettings &connection_settings() {
  if (!settings) {
    std::vector<std::string> problems;
    settings = read_conn_settings(config_value, problems);
    for (const std::string &p : problems)
      g_printerr("gridora: %s: %s\n", config_file_path().c_str(), p.c_str());
  }
  return *settings;
}

void set_connection_settings(const ConnSettings &s) {
  settings = s;
}

void forget_connection_settings() {
  settings.reset();
}

ConnParams read_conn_params(int argc, char **argv) {
  ConnParams p;
  p.url = argc > 1 ? argv[1] : EXAMPLE_HOST;
  p.user = argc > 2 ? argv[2] : EXAMPLE_USER;
  if (argc > 3) {
    p.pass = argv[3];
    // Keep the password out of the process list: one "*" and NUL bytes, so
    // that the list shows neither the password nor its length (the length
    // of the whole argument area still shows).
    std::size_t n = std::strlen(argv[3]);
    if (n) {
      std::memset(argv[3], '\0', n);
      argv[3][0] = '*';
    }
  } else {
    p.pass = configured_password();
  }
  p.database = argc > 4 ? argv[4] : configured_database(EXAMPLE_DB);
  return p;
}

std::vector<std::string> server_urls(const std::string &url) {
  if (url.find(',') == std::string::npos)
    return {url};
  std::vector<std::string> urls;
  gchar **items = g_strsplit(url.c_str(), ",", -1);
  for (gchar **item = items; *item; item++) {
    g_strstrip(*item);
    if (**item)
      urls.push_back(*item);
  }
  g_strfreev(items);
  if (urls.empty())
    urls.push_back(url);
  return urls;
}

bool same_running_server(const ConnIdentity &a, const ConnIdentity &b) {
  // The start is known to a second either way; a server numbers its
  // connections upward from its start, so a later one has a larger id.
  return a.id && b.id && a.url == b.url && std::llabs(a.started - b.started) <= 1 && b.id > a.id;
}

namespace {

// The notes of the last open_connection of each thread (a connection
// opened on a thread of its own leaves the main thread's as they were).
thread_local std::vector<std::string> notes;
std::vector<std::string> window_notes;
std::string transport_note;

// The settings' line prefix of the console.
const char note_prefix[] = "#\t ";

// How the mode is named in a line: with "(the default ...)" when the file
// does not set it.
std::string mode_named(const ConnSettings &cs) {
  std::string text = std::string("ssl-mode=") + tls_mode_name(cs.tls_mode);
  if (!cs.tls_mode_given)
    text += !cs.has_ca()        ? " (the default without ssl-ca)"
            : cs.ssl_ca.empty() ? " (the default with ssl-capath)"
                                : " (the default with ssl-ca)";
  return text;
}

bool contains(const sql::SQLException &e, const char *text) {
  return std::strstr(e.what(), text) != NULL;
}

// The server answered that it has no TLS.
bool server_without_tls(const sql::SQLException &e) {
  return e.getErrorCode() == 2026 && contains(e, "does not support");
}

// " on DATE" when the server's certificate could be read; "".
std::string expiry_of(const std::string &url, const ConnSettings &cs) {
  std::string date = server_certificate_end(url, cs.connect_timeout);
  return date.empty() ? "" : " on " + date;
}

// The line that names the setting that refused a server, or "".
// `empty_login_sent`: the login went without the guard, with an empty user
// name and password.
std::string refusal_line(const sql::SQLException &e, const std::string &url, const ConnSettings &cs,
                         bool empty_login_sent = false) {
  int code = e.getErrorCode();
  if (last_login().plain_over_tls)
    return "Refused by ssl-mode=" + std::string(tls_mode_name(cs.tls_mode)) + ": the server at " +
           url + " asks for the password as it is (" + last_login().plain_plugin +
           ") over TLS, which enable-cleartext-plugin=on in the configuration file would allow; "
           "the password was not sent";
  if (!last_login().plain_plugin.empty())
    return "Refused: the server at " + url + " asks for the password in clear (" +
           last_login().plain_plugin + ") over TCP without TLS; the password was not sent";
  if (cs.tls_mode == TlsMode::disabled) {
    // A server with require_secure_transport answers a plain login with
    // "Access denied" (MariaDB) or 3159 (MySQL).
    if (code == 1045 || code == 3159)
      return "The server may require TLS (require_secure_transport): ssl-mode=disabled in the "
             "configuration file keeps this connection plain";
    return "";
  }
  if (code == 1045 && cs.tls_configured() && cs.ssl_cert.empty())
    return "Access denied: if the account requires a client certificate (REQUIRE X509, ISSUER or "
           "SUBJECT), give it with ssl-cert and ssl-key, which are not set";
  // Under TLS 1.3 the server's alert about a client certificate may come
  // after the client has sent its login: the connection is then reset.
  if (code == 2013 && !cs.ssl_cert.empty() && contains(e, "authentication information"))
    return "The server at " + url +
           " ended the connection at the login: it may not take the client certificate that "
           "ssl-cert names";
  if (code != 2026)
    return "";
  // The server's alerts about the client's certificate.
  if (!cs.ssl_cert.empty() &&
      (contains(e, "alert unknown ca") || contains(e, "alert bad certificate") ||
       contains(e, "alert certificate") || contains(e, "alert access denied")))
    return std::string("Refused by the server at ") + url +
           ": it does not take the client certificate that ssl-cert names" +
           (contains(e, "unknown ca") ? " (not signed by a CA it trusts)" : "");
  if (contains(e, "certificate revoked"))
    return "Refused by " + mode_named(cs) +
           ": the server's certificate is revoked (the list that ssl-crl or ssl-crlpath names "
           "holds it)";
  if (contains(e, "certificate has expired"))
    return "Refused by " + mode_named(cs) + ": the server's certificate expired" +
           expiry_of(url, cs);
  if (contains(e, "certificate is not yet valid"))
    return "Refused by " + mode_named(cs) + ": the server's certificate is not valid yet";
  if (!cs.ssl_cipher.empty() && contains(e, "cipher"))
    return "No cipher that ssl-cipher names is one the client library and the server share" +
           (cs.tls_version.empty() ? std::string() : " under tls-version=" + cs.tls_version);
  if (server_without_tls(e))
    return "Refused by " + mode_named(cs) + ": the server at " + url + " offers no TLS; " +
           (empty_login_sent ? "neither user name nor password was sent" : "nothing was sent");
  if (contains(e, "No such file") || contains(e, "key values mismatch") || contains(e, "PEM") ||
      contains(e, "Permission denied"))
    return "A file that ssl-ca, ssl-cert or ssl-key names cannot be used: check the paths, that "
           "you may read them, and that the key belongs to the certificate";
  if (cs.tls_mode == TlsMode::verify_identity &&
      contains(e, "Validation of SSL server certificate"))
    return "Refused by " + mode_named(cs) +
           ": the server's certificate does not name the host of " + url +
           " (ssl-mode=verify-ca checks the CA alone)";
  if (cs.tls_mode == TlsMode::verify_ca || cs.tls_mode == TlsMode::verify_identity)
    return "Refused by " + mode_named(cs) + ": the server's certificate is not signed by " +
           (!cs.ssl_ca.empty()       ? std::string("a CA of the file ssl-ca names")
            : !cs.ssl_capath.empty() ? std::string("a CA of the directory ssl-capath names")
                                     : std::string("a CA this system trusts (no ssl-ca is given)"));
  return "TLS with the server failed under " + mode_named(cs) +
         "; a connection goes plain only when the server offers no TLS";
}

// Whether a login to `url` begins with the program's own method.
bool login_guarded(const std::string &url, const ConnSettings &cs) {
  return !url_is_socket(url) && (cs.tls_mode > TlsMode::preferred || cs.tls_configured());
}

// The connector's connect options for one server.
void connect_with(const std::string &url, const ConnParams &p, const ConnSettings &cs,
                  const ConnOptions &options, bool tls, sql::Driver *driver,
                  std::unique_ptr<sql::Connection> &con) {
  sql::ConnectOptionsMap map;
  map["hostName"] = sql::SQLString(url);
  // The schema goes with the login; an empty one is selected afterwards,
  // so that it is refused as an empty name.
  if (!p.database.empty())
    map["schema"] = sql::SQLString(p.database);
  // An UPDATE then counts the rows it found, also those it left as they
  // were, so that a count of 0 means that no row matched.
  map["CLIENT_FOUND_ROWS"] = true;
  if (options.multi_statements)
    map["CLIENT_MULTI_STATEMENTS"] = true;
  map["OPT_CONNECT_TIMEOUT"] = cs.connect_timeout;
  map["OPT_READ_TIMEOUT"] = cs.read_timeout;
  map["OPT_WRITE_TIMEOUT"] = cs.write_timeout;
  // Every login over TCP begins with the program's own method
  // (db/auth_guard): it refuses a connection without TLS where the
  // settings ask for TLS before anything of the login is written, and
  // records whether the session is encrypted.
  // It costs the login a round trip (the server then asks for its own
  // method), so a connection whose settings say nothing of TLS goes
  // without it; the methods that send the password as it is are guarded on
  // every TCP connection.
  // The plugins are registered before any connection (a Unix socket's too)
  // could have the library load the clear-text ones from their files.
  bool tcp = !url_is_socket(url);
  std::string why;
  if (!install_auth_guard(why))
    throw sql::SQLException(why, "HY000", 2059);
  if (login_guarded(url, cs))
    map["defaultAuth"] = sql::SQLString(AUTH_GUARD_PLUGIN);
  bool guarded = tcp && tls && cs.tls_mode != TlsMode::preferred;
  guard_next_login(guarded, p.user, p.pass, cs.cleartext_allowed);
  map["userName"] = sql::SQLString(guarded ? "" : p.user);
  map["password"] = sql::SQLString(guarded ? "" : p.pass);
  if (tls) {
    // The connector starts TLS when the server offers it; it checks the
    // chain against sslCA, and the host name with sslVerify. Without
    // sslVerify a server without TLS is taken plain: the caller checks.
    map["sslEnforce"] = true;
    const bool verify =
        cs.tls_mode == TlsMode::verify_ca || cs.tls_mode == TlsMode::verify_identity;
    if (verify && !cs.ssl_ca.empty())
      map["sslCA"] = sql::SQLString(cs.ssl_ca);
    if (verify && !cs.ssl_capath.empty())
      map["sslCAPath"] = sql::SQLString(cs.ssl_capath);
    if (verify && !cs.ssl_crl.empty())
      map["sslCRL"] = sql::SQLString(cs.ssl_crl);
    if (verify && !cs.ssl_crlpath.empty())
      map["sslCRLPath"] = sql::SQLString(cs.ssl_crlpath);
    if (!cs.ssl_cipher.empty())
      map["sslCipher"] = sql::SQLString(cs.ssl_cipher);
    if (!cs.tls_version.empty())
      map["OPT_TLS_VERSION"] = sql::SQLString(cs.tls_version);
    if (cs.tls_mode == TlsMode::verify_identity)
      map["sslVerify"] = true;
    if (!cs.ssl_cert.empty())
      map["sslCert"] = sql::SQLString(cs.ssl_cert);
    if (!cs.ssl_key.empty())
      map["sslKey"] = sql::SQLString(cs.ssl_key);
  }
  try {
    con.reset(driver->connect(map));
  } catch (...) {
    guard_login_done();
    throw;
  }
  guard_login_done();
}

// Reads the row of session_identity_query from `r`; `server_cipher`
// receives what the server answered of the session's cipher.
void read_identity(sql::ResultSet *r, ConnIdentity &id, std::string &server_cipher) {
  server_cipher.clear();
  if (!r->next())
    return;
  id.id = r->getInt64(1);
  id.galera = r->getInt(2) != 0;
  std::string ready = r->getString(3);
  id.cluster = id.galera ? std::string(r->getString(4)) : std::string();
  // Column 5 is the server's word on TLS: the session's cipher is what the
  // login's own record says (db/auth_guard), never what the server answers.
  // Only where there is no record is the server believed, and only that
  // the session is plain.
  server_cipher = r->getString(5);
  id.started = r->getInt64(6);
  id.ready = !id.galera || g_ascii_strcasecmp(ready.c_str(), "ON") == 0;
}

// After the login: the schema when it is empty (refused as a name), what
// the connection reached, the check of ssl-mode, the set-up. A connection
// that takes several statements in a text gets what it reached and its
// set-up in one round trip (session_opening_text), the set-up deciding
// itself whether the node is ready; any other one in two.
void finish_open(const ConnParams &p, const ConnSettings &cs, const ConnOptions &options, bool tls,
                 sql::Connection *con, sql::Statement *stmt, ConnIdentity &id) {
  std::string server_cipher;
  if (p.database.empty())
    con->setSchema(p.database);
  if (options.multi_statements) {
    // Every result of the text is read, so that the connection is ready
    // for the next; an error of the set-up comes with its own.
    if (stmt->execute(session_opening_text(cs))) {
      std::unique_ptr<sql::ResultSet> r(stmt->getResultSet());
      read_identity(r.get(), id, server_cipher);
    }
    for (int k = 1; k < session_opening_statements; k++)
      stmt->getMoreResults();
  } else {
    std::unique_ptr<sql::ResultSet> r(stmt->executeQuery(session_identity_query()));
    read_identity(r.get(), id, server_cipher);
  }
  if (tls && id.cipher.empty() && (login_guarded(id.url, cs) || server_cipher.empty()))
    id.plain_fallback = true;
  // A node not ready at the start would make every read wait in vain.
  if (!options.multi_statements)
    prepare_session(stmt, id.galera && id.ready);
}

// One server: connect, statement, what it reached, the set-up. The lines
// of a refusal go to `lines`.
void open_one(const std::string &url, const ConnParams &p, const ConnSettings &cs,
              const ConnOptions &options, sql::Driver *&driver,
              std::unique_ptr<sql::Connection> &con, std::unique_ptr<sql::Statement> &stmt,
              ConnIdentity &id, std::vector<std::string> &lines) {
  driver = get_driver_instance();
  id = ConnIdentity();
  id.url = url;
  id.socket = url_is_socket(url);
  bool tls = !id.socket && cs.tls_mode != TlsMode::disabled;
  // A login that must go over TLS and that the guard did not see (a
  // greeting without the plugin authentication) went with an empty user
  // name and password: whatever the server answered, it is not taken.
  const bool guarded = tls && cs.tls_mode != TlsMode::preferred;
  try {
    connect_with(url, p, cs, options, tls, driver, con);
    if (guarded && last_login().cipher.empty())
      throw sql::SQLException("", "HY000", 0);
  } catch (sql::SQLException &e) {
    if (guarded && !last_login().seen && e.getErrorCode() < 2000) {
      con.reset();
      sql::SQLException refused("TLS/SSL error: SSL is required, but the server does not support "
                                "it",
                                "HY000", 2026);
      lines.push_back(note_prefix + refusal_line(refused, url, cs, true));
      throw refused;
    }
    con.reset();
    // Should the connector ever refuse a server without TLS itself, the
    // preferred mode still goes plain there, and only there.
    if (!(tls && cs.tls_mode == TlsMode::preferred && server_without_tls(e))) {
      std::string line = refusal_line(e, url, cs);
      if (!line.empty())
        lines.push_back(note_prefix + line);
      throw;
    }
    connect_with(url, p, cs, options, false, driver, con);
  }
  id.cipher = last_login().cipher;
  stmt.reset(con->createStatement());
  finish_open(p, cs, options, tls, con.get(), stmt.get(), id);
}

} // namespace

void prepare_session(sql::Statement *stmt, bool galera) {
  stmt->execute(session_setup_statement(connection_settings(), galera));
}

const std::vector<std::string> &connection_notes() {
  return notes;
}

void clear_connection_notes() {
  notes.clear();
}

void print_connection_notes(const char *nl) {
  for (const std::string &n : notes)
    std::cout << nl << n << std::endl;
  notes.clear();
}

std::string take_connection_note(bool with_transport, std::string *transport) {
  std::string text;
  if (transport)
    transport->clear();
  for (const std::string &n : window_notes)
    text += (text.empty() ? "" : "; ") + n;
  window_notes.clear();
  if (with_transport && !transport_note.empty()) {
    text += (text.empty() ? "" : "; ") + transport_note;
    if (transport)
      *transport = transport_note;
    transport_note.clear();
  }
  return text;
}

std::string pending_transport_note() {
  return transport_note;
}

void set_transport_note(const std::string &text) {
  transport_note = text;
}

void add_connection_note(const std::string &text) {
  window_notes.push_back(text);
}

namespace {

// What the opening of one server of a list came to.
struct Opened {
  sql::Driver *driver = NULL;
  std::unique_ptr<sql::Connection> con;
  std::unique_ptr<sql::Statement> stmt;
  ConnIdentity id;
  std::vector<std::string> lines; // the refusal's, if any
  std::exception_ptr error;       // null when it opened
};

void open_into(const std::string &url, const ConnParams &p, const ConnSettings &cs,
               const ConnOptions &options, Opened &o) {
  try {
    open_one(url, p, cs, options, o.driver, o.con, o.stmt, o.id, o.lines);
  } catch (...) {
    o.error = std::current_exception();
  }
}

// Every server of `urls` at once, each on a thread of its own, so that
// those that do not answer cost one connect timeout together.
std::vector<Opened> open_all(const std::vector<std::string> &urls, const ConnParams &p,
                             const ConnSettings &cs, const ConnOptions &options) {
  // The driver and the login plugins are made here, before the threads.
  sql::Driver *d = get_driver_instance();
  std::string why;
  if (!install_auth_guard(why))
    throw sql::SQLException(why, "HY000", 2059);
  std::vector<Opened> all(urls.size());
  std::vector<std::thread> threads;
  auto join = [&threads] {
    for (std::thread &t : threads)
      t.join();
  };
  try {
    for (std::size_t i = 0; i < urls.size(); i++)
      threads.emplace_back([&, i] {
        d->threadInit();
        open_into(urls[i], p, cs, options, all[i]);
        d->threadEnd();
      });
  } catch (...) {
    // No thread more to be had: those started are waited for.
    join();
    throw;
  }
  join();
  return all;
}

// The first server of the list that is a ready node (of `cluster`, when
// given): its index, or the list's size when there is none, with the last
// one's error in `failure`. `opened(i)` opens server i, or gives it opened.
// Why a server was not used goes to the notes.
std::size_t first_node(const std::vector<std::string> &urls, const std::string &cluster,
                       const std::function<Opened &(std::size_t)> &opened,
                       std::optional<sql::SQLException> &failure) {
  for (std::size_t i = 0; i < urls.size(); i++) {
    const std::string &url = urls[i];
    Opened &o = opened(i);
    notes.insert(notes.end(), o.lines.begin(), o.lines.end());
    try {
      if (o.error)
        std::rethrow_exception(o.error);
      if (!o.id.ready)
        throw sql::SQLException(url + " is a cluster node that is not ready (wsrep_ready OFF)",
                                "08S01", 1047);
      std::string refusal;
      if (!o.id.galera)
        refusal = url + " is not a node of a Galera cluster (wsrep_on is OFF), and a URL list "
                        "is for the nodes of one cluster";
      else if (!cluster.empty() && o.id.cluster != cluster)
        refusal = url + " is a node of another cluster (wsrep_cluster_state_uuid " + o.id.cluster +
                  ", not " + cluster + ")";
      if (refusal.empty())
        return i;
      notes.push_back(note_prefix + ("Not used: " + refusal));
      failure.emplace(refusal, "08004", 0);
    } catch (sql::SQLException &e) {
      failure.emplace(e);
    }
    o.stmt.reset();
    o.con.reset();
  }
  return urls.size();
}

} // namespace

std::string list_spans_clusters(const std::vector<ConnIdentity> &reached) {
  // Each cluster with its URLs, in the order of the list; a server that is
  // not a node is one of its own.
  std::vector<std::pair<std::string, std::vector<std::string>>> sources;
  for (const ConnIdentity &id : reached) {
    if (id.galera && !id.ready)
      continue;
    const std::string key = id.galera ? id.cluster : "";
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const auto &source) { return !key.empty() && source.first == key; });
    if (it == sources.end())
      sources.push_back({key, {id.url}});
    else
      it->second.push_back(id.url);
  }
  // Servers that are none of them a node are refused as they are (not
  // nodes of a cluster), each with its line.
  const bool any_node = std::any_of(sources.begin(), sources.end(),
                                    [](const auto &source) { return !source.first.empty(); });
  if (sources.size() < 2 || !any_node)
    return "";
  std::string text = "The URL list spans more than one cluster, and a list is for the nodes of "
                     "one:";
  for (std::size_t i = 0; i < sources.size(); i++) {
    text += i ? "; " : " ";
    if (sources[i].first.empty()) {
      text += sources[i].second[0] + ", a server that is not a node of a cluster";
      continue;
    }
    text += "cluster " + sources[i].first + " at ";
    for (std::size_t k = 0; k < sources[i].second.size(); k++)
      text += (k ? ", " : "") + sources[i].second[k];
  }
  return text + "; none of them is used";
}

void open_connection(const ConnParams &p, sql::Driver *&driver, sql::Connection *&con,
                     sql::Statement *&stmt, const ConnOptions &options, ConnIdentity *identity,
                     const std::string &cluster) {
  notes.clear();
  const ConnSettings &cs = connection_settings();
  const std::vector<std::string> urls = server_urls(p.url);
  Opened one;
  std::vector<Opened> all;
  std::size_t kept = 0;
  Opened *o = &one;
  if (urls.size() == 1 && cluster.empty()) {
    open_one(urls[0], p, cs, options, one.driver, one.con, one.stmt, one.id, notes);
  } else if (cluster.empty()) {
    // The first opening of a list: every server is asked at once what it
    // is, and a list that reaches more than one cluster is refused whole.
    // A server that cannot be reached now is checked when a reopening
    // first comes to it (the cluster is given then).
    all = open_all(urls, p, cs, options);
    std::vector<ConnIdentity> reached;
    for (const Opened &each : all)
      if (!each.error)
        reached.push_back(each.id);
    const std::string spans = list_spans_clusters(reached);
    if (!spans.empty()) {
      for (const Opened &each : all)
        notes.insert(notes.end(), each.lines.begin(), each.lines.end());
      throw sql::SQLException(spans, "08004", 0);
    }
    std::optional<sql::SQLException> failure;
    kept = first_node(
        urls, cluster, [&](std::size_t i) -> Opened & { return all[i]; }, failure);
    if (kept == urls.size())
      throw *failure;
    o = &all[kept];
  } else {
    // A reopening: the servers in order, the first ready node of the
    // cluster kept.
    std::optional<sql::SQLException> failure;
    kept = first_node(
        urls, cluster,
        [&](std::size_t i) -> Opened & {
          one = Opened();
          open_into(urls[i], p, cs, options, one);
          return one;
        },
        failure);
    if (kept == urls.size())
      throw *failure;
  }
  driver = o->driver;
  con = o->con.release();
  stmt = o->stmt.release();
  if (identity)
    *identity = o->id;
}
