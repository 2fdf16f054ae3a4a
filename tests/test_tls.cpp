// Connections over TLS, against servers the test starts with certificates
// it makes with openssl: every ssl-mode against a server that takes only
// secure transport, one whose certificate names another host, and one
// without TLS; a client certificate; a Unix socket.
#include "console.h"
#include "db/connection.h"
#include "db/session.h"
#include "fixture.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

using namespace gridora_test;

namespace {

// The test's certificates (tests/support/make_certs.sh), made once per
// process.
const std::string &cert_dir() {
  static std::string dir;
  if (dir.empty()) {
    dir = make_temp_dir("gridora-certs");
    if (run_command({"bash", source_path("tests/support/make_certs.sh"), dir}) != 0)
      ADD_FAILURE() << "openssl could not make the test's certificates";
  }
  return dir;
}
std::string cert(const std::string &name) {
  return cert_dir() + "/" + name;
}

// A server with TLS: the certificate `name` ("server" for 127.0.0.1,
// "otherhost" for another host name), both signed by the test's CA; with
// `secure_only` it takes no plain connection (require_secure_transport).
std::vector<std::string> tls_options(const std::string &name, bool secure_only) {
  std::vector<std::string> o = {"--ssl-ca=" + cert("ca.pem"),
                                "--ssl-cert=" + cert(name + "-cert.pem"),
                                "--ssl-key=" + cert(name + "-key.pem")};
  if (secure_only)
    o.push_back("--require-secure-transport=ON");
  return o;
}

// A schema "tls" on `server`, made over its Unix socket (which counts as
// secure), and the parameters of a TCP connection to it.
ConnParams tls_schema(PrivateServer &server) {
  Db(ConnParams{server.socket_url(), "root", server.params("").pass, ""})
      .exec("CREATE DATABASE IF NOT EXISTS tls");
  return server.params("tls");
}

ConnSettings settings(std::optional<TlsMode> mode, const std::string &ca = "") {
  ConnSettings s;
  s.ssl_ca = ca;
  s.tls_mode = ca.empty() ? TlsMode::preferred : TlsMode::verify_identity;
  if (mode) {
    s.tls_mode = *mode;
    s.tls_mode_given = true;
  }
  return s;
}

sql::Driver *t_driver = nullptr;
sql::Connection *t_con = nullptr;
sql::Statement *t_stmt = nullptr;

class TlsTest : public testing::Test {
protected:
  void TearDown() override {
    delete t_stmt;
    t_stmt = nullptr;
    delete t_con;
    t_con = nullptr;
    set_connection_settings(settings(TlsMode::disabled));
    take_connection_note();
  }
  // Opens the session with `s`; "" when it opened, else the error's code,
  // message and the lines naming the setting that refused it.
  std::string open_with(const ConnSettings &s, const ConnParams &p) {
    set_connection_settings(s);
    delete t_stmt;
    t_stmt = nullptr;
    delete t_con;
    t_con = nullptr;
    try {
      open_session(session, p);
      return "";
    } catch (sql::SQLException &e) {
      std::string text = std::to_string(e.getErrorCode()) + " " + e.what();
      for (const std::string &n : connection_notes())
        text += "\n" + n;
      return text;
    }
  }
  std::string cipher() {
    std::unique_ptr<sql::ResultSet> r(
        t_stmt->executeQuery("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    return r->next() ? std::string(r->getString(2)) : "?";
  }
  Session session = {ConnParams(), ConnOptions(), "\n", &t_driver, &t_con, &t_stmt, nullptr, false};
};

using DbTls = TlsTest;

struct Case {
  const char *what;
  std::optional<TlsMode> mode;
  const char *ca; // a certificate file of the test, or ""
  bool opens;
  const char *line; // a piece of the line that names the setting, when refused
};

} // namespace

// A server that takes only TLS: the right CA verifies it, the other CA is
// refused, preferred and required encrypt, disabled is refused with the
// line that the server may require TLS.
TEST_F(DbTls, AServerThatTakesOnlySecureTransport) {
  PrivateServer server(tls_options("server", true));
  ASSERT_TRUE(server.started());
  ConnParams p = tls_schema(server);
  const Case cases[] = {
      {"the right CA, verify-identity by default", std::nullopt, "ca.pem", true, ""},
      {"the right CA, verify-ca", TlsMode::verify_ca, "ca.pem", true, ""},
      {"preferred, no CA", std::nullopt, "", true, ""},
      {"required, no CA", TlsMode::required, "", true, ""},
      {"the other CA", std::nullopt, "other-ca.pem", false,
       "Refused by ssl-mode=verify-identity (the default with ssl-ca): the server's certificate "
       "is not signed by a CA of the file ssl-ca names"},
      {"the other CA, verify-ca", TlsMode::verify_ca, "other-ca.pem", false,
       "Refused by ssl-mode=verify-ca: the server's certificate is not signed by a CA"},
      {"verify-identity without a CA: the system's CAs do not know the test's",
       TlsMode::verify_identity, "", false,
       "Refused by ssl-mode=verify-identity: the server's certificate is not signed by a CA this "
       "system trusts (no ssl-ca is given)"},
      {"disabled", TlsMode::disabled, "", false,
       "The server may require TLS (require_secure_transport): ssl-mode=disabled"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string result = open_with(settings(c.mode, *c.ca ? cert(c.ca) : ""), p);
    if (c.opens) {
      ASSERT_EQ(result, "");
      EXPECT_NE(cipher(), "");
      // The session's cipher is the program's own knowledge: without a TLS
      // setting the login is not watched, and the server's word does not
      // count.
      EXPECT_EQ(session.identity.cipher.empty(), !c.mode && !*c.ca);
    } else {
      EXPECT_NE(result.find("\n#\t " + std::string(c.line)), std::string::npos) << result;
      EXPECT_EQ(t_con, nullptr);
    }
  }
  // The first line is the connector's own message, for a certificate too.
  EXPECT_EQ(open_with(settings(std::nullopt, cert("other-ca.pem")), p)
                .rfind("2026 TLS/SSL error: self-signed certificate in certificate chain", 0),
            0u);

  // preferred goes plain only where the server has no TLS, never after
  // another TLS error: a client certificate that cannot be read.
  ConnSettings unreadable = settings(std::nullopt);
  unreadable.ssl_cert = cert("no-such-cert.pem");
  unreadable.ssl_key = cert("client-key.pem");
  std::string refused = open_with(unreadable, p);
  EXPECT_EQ(refused.rfind("2026 TLS/SSL error: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("\n#\t A file that ssl-ca, ssl-cert or ssl-key names cannot be used"),
            std::string::npos)
      << refused;

  // The window is told once, with its next outcome.
  EXPECT_EQ(take_connection_note(), "session encrypted (TLS)");
  EXPECT_EQ(take_connection_note(), "");

  // A Unix socket counts as secure: required is met without TLS.
  ConnParams socket = p;
  socket.url = server.socket_url();
  ASSERT_EQ(open_with(settings(TlsMode::verify_identity, cert("ca.pem")), socket), "");
  EXPECT_EQ(cipher(), "");
  EXPECT_TRUE(session.identity.socket);
  EXPECT_EQ(take_connection_note(), "session not encrypted: a Unix socket, secure as it is");
}

// A certificate for another host name, signed by the right CA: refused
// where the host name is checked, taken where only the CA is.
TEST_F(DbTls, ACertificateForAnotherHost) {
  PrivateServer server(tls_options("otherhost", true));
  ASSERT_TRUE(server.started());
  ConnParams p = tls_schema(server);
  std::string refused = open_with(settings(TlsMode::verify_identity, cert("ca.pem")), p);
  EXPECT_EQ(refused.rfind("2026 TLS/SSL error: Validation of SSL server certificate failed", 0), 0u)
      << refused;
  EXPECT_NE(refused.find("\n#\t Refused by ssl-mode=verify-identity: the server's certificate does "
                         "not name the host of " +
                         p.url + " (ssl-mode=verify-ca checks the CA alone)"),
            std::string::npos)
      << refused;
  ASSERT_EQ(open_with(settings(TlsMode::verify_ca, cert("ca.pem")), p), "");
  EXPECT_NE(cipher(), "");
}

// A certificate that names its host by the common name alone (no
// subjectAltName): verify-ca takes it, verify-identity matches the common
// name with the host of the URL.
TEST_F(DbTls, ACertificateWithACommonNameOnly) {
  PrivateServer server(tls_options("cnonly", true));
  ASSERT_TRUE(server.started());
  ConnParams p = tls_schema(server);
  ASSERT_EQ(open_with(settings(TlsMode::verify_ca, cert("ca.pem")), p), "");
  EXPECT_NE(cipher(), "");
  ASSERT_EQ(open_with(settings(TlsMode::verify_identity, cert("ca.pem")), p), "");
  EXPECT_FALSE(session.identity.cipher.empty());
  ConnParams host = p;
  host.url = "tcp://localhost:" + p.url.substr(p.url.rfind(':') + 1);
  EXPECT_NE(
      open_with(settings(TlsMode::verify_identity, cert("ca.pem")), host)
          .find("\n#\t Refused by ssl-mode=verify-identity: the server's certificate does not "
                "name the host of " +
                host.url),
      std::string::npos);
}

// A server without TLS: preferred goes plain (and says so once in the
// window), every mode from required on refuses it.
TEST_F(DbTls, AServerWithoutTls) {
  PrivateServer server;
  ASSERT_TRUE(server.started());
  ConnParams p = tls_schema(server);
  take_connection_note();
  ASSERT_EQ(open_with(settings(std::nullopt), p), "");
  EXPECT_EQ(cipher(), "");
  EXPECT_TRUE(session.identity.plain_fallback);
  EXPECT_EQ(take_connection_note(), "session not encrypted: the server offers no TLS");
  // Told once: the same again is not news.
  ASSERT_EQ(open_with(settings(std::nullopt), p), "");
  EXPECT_EQ(take_connection_note(), "");
  const std::string no_tls = ": the server at " + p.url + " offers no TLS";
  const Case cases[] = {
      {"required", TlsMode::required, "", false, "Refused by ssl-mode=required"},
      {"verify-ca", TlsMode::verify_ca, "ca.pem", false, "Refused by ssl-mode=verify-ca"},
      {"verify-identity", std::nullopt, "ca.pem", false,
       "Refused by ssl-mode=verify-identity (the default with ssl-ca)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string result = open_with(settings(c.mode, *c.ca ? cert(c.ca) : ""), p);
    EXPECT_EQ(
        result.rfind("2026 TLS/SSL error: SSL is required, but the server does not support it", 0),
        0u)
        << result;
    EXPECT_NE(result.find("\n#\t " + std::string(c.line) + no_tls), std::string::npos) << result;
    EXPECT_EQ(t_con, nullptr);
  }
}

// Where TLS is asked for, a server without it sees no login: its general
// log shows none for the user, on a connection of one statement a text or
// of several (the connection of saves).
TEST_F(DbTls, AServerWithoutTlsSeesNoLogin) {
  const std::string logs = make_temp_dir("gridora-general-log");
  const std::string log = logs + "/general.log";
  {
    PrivateServer server({"--general-log=ON", "--general-log-file=" + log});
    ASSERT_TRUE(server.started());
    ConnParams p = tls_schema(server);
    p.user = "tls-watched-user";
    for (bool multi : {false, true}) {
      session.options.multi_statements = multi;
      for (TlsMode mode : {TlsMode::required, TlsMode::verify_ca, TlsMode::verify_identity}) {
        SCOPED_TRACE(tls_mode_name(mode));
        std::string result = open_with(settings(mode, cert("ca.pem")), p);
        EXPECT_NE(result.find("\n#\t Refused by ssl-mode=" + std::string(tls_mode_name(mode)) +
                              ": the server at " + p.url + " offers no TLS; nothing was sent"),
                  std::string::npos)
            << result;
      }
    }
    // The log is written as it goes; a login of the user would be there.
    Db(ConnParams{server.socket_url(), "root", server.params("").pass, ""}).exec("FLUSH LOGS");
  }
  std::string text;
  {
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(text.find("Connect"), std::string::npos) << text; // the log is kept
  EXPECT_EQ(text.find("tls-watched-user"), std::string::npos) << text;
  run_command({"rm", "-rf", logs});
}

// An account that REQUIRE X509 logs in with the client certificate, and
// not without it; a reopened session and one with several statements per
// text (the connection of saves) are encrypted too.
TEST_F(DbTls, AClientCertificateAndEveryReopening) {
  PrivateServer server(tls_options("server", true));
  ASSERT_TRUE(server.started());
  {
    Db admin(ConnParams{server.socket_url(), "root", server.params("").pass, ""});
    admin.exec("CREATE DATABASE tls_x");
    admin.exec("CREATE USER 'x509'@'127.0.0.1' IDENTIFIED BY 'pw-x509' REQUIRE X509");
    admin.exec("GRANT ALL ON tls_x.* TO 'x509'@'127.0.0.1'");
  }
  ConnParams p{server.params("").url, "x509", "pw-x509", "tls_x"};
  ConnSettings s = settings(std::nullopt, cert("ca.pem"));
  EXPECT_EQ(open_with(s, p).rfind("1045 ", 0), 0u);
  s.ssl_cert = cert("client-cert.pem");
  s.ssl_key = cert("client-key.pem");
  ASSERT_EQ(open_with(s, p), "");
  EXPECT_NE(cipher(), "");

  // Killed from the server's side: opened again, encrypted again.
  long long old_id = session.identity.id;
  {
    Db admin(ConnParams{server.socket_url(), "root", server.params("").pass, ""});
    admin.exec("KILL CONNECTION " + std::to_string(old_id));
  }
  session.lost = true;
  CoutCapture out;
  ASSERT_TRUE(session_open(session));
  EXPECT_EQ(out.take(), "");
  EXPECT_NE(session.identity.id, old_id);
  EXPECT_NE(cipher(), "");

  // The connection of saves.
  delete t_stmt;
  t_stmt = nullptr;
  delete t_con;
  t_con = nullptr;
  session.options.multi_statements = true;
  open_session(session, p);
  EXPECT_NE(cipher(), "");
  t_stmt->execute("CREATE TABLE t (i INT); INSERT INTO t VALUES (1)");
  while (t_stmt->getMoreResults() || t_stmt->getUpdateCount() != static_cast<uint64_t>(-1)) {
  }
  EXPECT_EQ(Db(ConnParams{server.socket_url(), "root", server.params("").pass, "tls_x"})
                .scalar("SELECT COUNT(*) FROM t"),
            "1");
}

// The keys a remote user needs beside the CA and the client certificate,
// each against a real server: a directory of CAs, the ciphers and TLS
// versions, lists of revoked certificates; and the refusal lines that name
// the real cause.
TEST_F(DbTls, TheOtherKeysAndTheRealCauses) {
  PrivateServer server(tls_options("server", true));
  ASSERT_TRUE(server.started());
  ConnParams p = tls_schema(server);
  auto status = [&](const char *name) {
    std::unique_ptr<sql::ResultSet> r(
        t_stmt->executeQuery(std::string("SHOW SESSION STATUS LIKE '") + name + "'"));
    return r->next() ? std::string(r->getString(2)) : "?";
  };
  ConnSettings s = settings(std::nullopt);
  s.ssl_capath = cert("capath");
  s.tls_mode = TlsMode::verify_identity;
  ASSERT_EQ(open_with(s, p), "");
  EXPECT_EQ(status("Ssl_version"), "TLSv1.3");
  s.ssl_capath = cert("crlpath"); // no CA there
  std::string no_ca = open_with(s, p);
  EXPECT_NE(no_ca.find("\n#\t Refused by ssl-mode=verify-identity (the default with ssl-capath): "
                       "the server's "
                       "certificate is not signed by a CA of the directory ssl-capath "
                       "names"),
            std::string::npos)
      << no_ca;

  s = settings(TlsMode::required);
  s.ssl_cipher = "ECDHE-RSA-AES128-GCM-SHA256";
  s.tls_version = "TLSv1.2";
  ASSERT_EQ(open_with(s, p), "");
  EXPECT_EQ(status("Ssl_cipher"), "ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_EQ(status("Ssl_version"), "TLSv1.2");
  s.ssl_cipher = "NULL-SHA";
  EXPECT_EQ(open_with(s, p),
            "2026 TLS/SSL error: no ciphers available\n#\t No cipher that ssl-cipher names is one "
            "the client library and the server share under tls-version=TLSv1.2");

  // An account that requires a client certificate.
  {
    Db admin(ConnParams{server.socket_url(), "root", server.params("").pass, ""});
    admin.exec("CREATE USER 'x509'@'127.0.0.1' IDENTIFIED BY 'pw-x509' REQUIRE X509");
    admin.exec("GRANT ALL ON tls.* TO 'x509'@'127.0.0.1'");
  }
  ConnParams x{p.url, "x509", "pw-x509", "tls"};
  s = settings(std::nullopt, cert("ca.pem"));
  EXPECT_EQ(open_with(s, x),
            "1045 Access denied for user 'x509'@'127.0.0.1' (using password: YES)\n#\t Access "
            "denied: if the account requires a client certificate (REQUIRE X509, ISSUER or "
            "SUBJECT), give it with ssl-cert and ssl-key, which are not set");
  s.ssl_cert = cert("other-client-cert.pem");
  s.ssl_key = cert("other-client-key.pem");
  // The server's alert, or (under TLS 1.3, where the alert may come after
  // the login went) the reset connection.
  std::string refused = open_with(s, x);
  EXPECT_TRUE(refused == "2026 TLS/SSL error: tlsv1 alert unknown ca\n#\t Refused by the server "
                         "at " +
                             p.url +
                             ": it does not take the client certificate that ssl-cert names "
                             "(not signed by a CA it trusts)" ||
              (refused.rfind("2013 ", 0) == 0 &&
               refused.find("\n#\t The server at " + p.url +
                            " ended the connection at the login: it may not take the client "
                            "certificate that ssl-cert names") != std::string::npos))
      << refused;

  // A revoked certificate and an expired one, under verify-ca.
  const struct {
    const char *server;
    const char *crl, *crlpath;
    const char *result; // "" when it opens
  } cases[] = {
      {"revoked", "", "", ""},
      {"revoked", "crl.pem", "",
       "2026 TLS/SSL error: certificate revoked\n#\t Refused by ssl-mode=verify-ca: the server's "
       "certificate is revoked (the list that ssl-crl or ssl-crlpath names holds it)"},
      {"revoked", "", "crlpath",
       "2026 TLS/SSL error: certificate revoked\n#\t Refused by ssl-mode=verify-ca: the server's "
       "certificate is revoked (the list that ssl-crl or ssl-crlpath names holds it)"},
      {"server", "crl.pem", "", ""},
      {"expired", "", "",
       "2026 TLS/SSL error: certificate has expired\n#\t Refused by ssl-mode=verify-ca: the "
       "server's certificate expired on 2020-02-01 00:00:00 UTC"},
  };
  std::string running;
  std::unique_ptr<PrivateServer> other;
  ConnParams q;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.crl + c.crlpath);
    if (running != c.server) {
      other.reset();
      other = std::make_unique<PrivateServer>(tls_options(c.server, true));
      ASSERT_TRUE(other->started());
      q = tls_schema(*other);
      running = c.server;
    }
    s = settings(TlsMode::verify_ca, cert("ca.pem"));
    s.ssl_crl = *c.crl ? cert(c.crl) : "";
    s.ssl_crlpath = *c.crlpath ? cert(c.crlpath) : "";
    EXPECT_EQ(open_with(s, q), c.result);
  }
}
