// Logins that must not happen in the clear, against a fake server of the
// test's own (support/fake_server.h) that plays an attacker in the path:
// no TLS in its greeting, a switch to a method that sends the password as
// it is, OK to everything and a cipher name where one is asked for.
#include "console.h"
#include "db/connection.h"
#include "db/session.h"
#include "fake_server.h"
#include "fixture.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/statement.h>

#include <gtest/gtest.h>

using namespace gridora_test;

namespace {

const char user[] = "alice-of-the-guard";
const char password[] = "Secret-Password-4711";

ConnSettings with_mode(TlsMode mode) {
  ConnSettings s;
  s.tls_mode = mode;
  s.tls_mode_given = true;
  return s;
}

struct Opened {
  bool opened = false;
  std::string error; // code and message
  std::string notes; // the lines naming the setting
  ConnIdentity id;
};

Opened open_at(const std::string &url, const ConnSettings &s) {
  set_connection_settings(s);
  Opened o;
  sql::Driver *d = nullptr;
  sql::Connection *c = nullptr;
  sql::Statement *st = nullptr;
  try {
    open_connection(ConnParams{url, user, password, "test"}, d, c, st, ConnOptions(), &o.id);
    o.opened = true;
  } catch (sql::SQLException &e) {
    o.error = std::to_string(e.getErrorCode()) + " " + e.what();
  }
  for (const std::string &n : connection_notes())
    o.notes += n + "\n";
  clear_connection_notes();
  delete st;
  delete c;
  set_connection_settings(with_mode(TlsMode::disabled));
  return o;
}

} // namespace

TEST(PureTlsGuard, NoLoginWithoutTlsWhereTheSettingsAskForIt) {
  // The greeting of the last one does not even offer the plugin
  // authentication, so that the program's own method is not asked for.
  const FakeServerSetup setups[] = {
      {"", true}, {"mysql_clear_password", true}, {"dialog", true}, {"", false}};
  for (const FakeServerSetup &setup : setups) {
    for (TlsMode mode : {TlsMode::required, TlsMode::verify_ca, TlsMode::verify_identity}) {
      SCOPED_TRACE(std::string(tls_mode_name(mode)) + " " + setup.switch_to +
                   (setup.plugin_auth ? "" : " without the plugin authentication"));
      FakeServer fake(setup);
      ConnSettings s = with_mode(mode);
      if (mode != TlsMode::required)
        // A file nobody makes, in the build: the refusal comes before it is read.
        s.ssl_ca = std::string(GRIDORA_BIN_DIR) + "/no-such-ca.pem";
      Opened o = open_at(fake.url(), s);
      EXPECT_FALSE(o.opened);
      // Without the plugin authentication the library logs in without the
      // guard: with an empty user name and password, which are the guard's
      // to give.
      EXPECT_EQ(o.notes, "#\t Refused by ssl-mode=" + std::string(tls_mode_name(mode)) +
                             ": the server at " + fake.url() + " offers no TLS; " +
                             (setup.plugin_auth || mode == TlsMode::verify_identity
                                  ? "nothing was sent"
                                  : "neither user name nor password was sent") +
                             "\n")
          << o.error;
      EXPECT_EQ(o.error, "2026 TLS/SSL error: SSL is required, but the server does not support it");
      if (setup.plugin_auth || mode == TlsMode::verify_identity) {
        EXPECT_EQ(fake.logins(), 0);
      }
      EXPECT_EQ(fake.received().find(user), std::string::npos);
      EXPECT_EQ(fake.received().find(password), std::string::npos);
    }
  }
}

TEST(PureTlsGuard, NoPasswordInTheClearOverPlainTcp) {
  for (const char *method : {"mysql_clear_password", "dialog"}) {
    // Asked for by a switch after the login packet, or named by the
    // greeting itself; under a mode the file names, and with no file.
    for (int way = 0; way < 4; way++) {
      TlsMode mode = way % 2 ? TlsMode::preferred : TlsMode::disabled;
      const bool in_greeting = way >= 2;
      SCOPED_TRACE(std::string(tls_mode_name(mode)) + " " + method +
                   (in_greeting ? " in the greeting" : " by a switch"));
      FakeServerSetup setup;
      if (in_greeting)
        setup.greeting_plugin = method;
      else
        setup.switch_to = method;
      FakeServer fake(setup);
      ConnSettings s = with_mode(mode);
      s.tls_mode_given = !in_greeting; // with no file, preferred
      Opened o = open_at(fake.url(), s);
      EXPECT_FALSE(o.opened);
      EXPECT_EQ(o.notes, "#\t Refused: the server at " + fake.url() +
                             " asks for the password in clear (" + method +
                             ") over TCP without TLS; the password was not sent\n")
          << o.error;
      EXPECT_EQ(fake.received().find(password), std::string::npos);
    }
  }
}

// The methods that send the password as it is, asked for over TLS by a
// server with a certificate of its own: where the settings ask for TLS
// (required takes any certificate, verify-identity this one, signed by the
// CA the file names), the password is not sent unless
// enable-cleartext-plugin allows it; under preferred it goes, as over any
// TLS connection the program did not require.
TEST(PureTlsGuard, TheClearPasswordOverTlsOnlyWhereAllowed) {
  const std::string certs = make_temp_dir("gridora-certs");
  ASSERT_EQ(run_command({"bash", source_path("tests/support/make_certs.sh"), certs}), 0);
  struct Case {
    TlsMode mode;
    bool allowed;
    bool sent;
  } cases[] = {{TlsMode::required, false, false},
               {TlsMode::verify_identity, false, false},
               {TlsMode::required, true, true},
               {TlsMode::verify_identity, true, true},
               {TlsMode::preferred, false, true}};
  for (const char *method : {"mysql_clear_password", "dialog"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(tls_mode_name(c.mode)) + " " + method +
                   (c.allowed ? " allowed" : ""));
      FakeServerSetup setup;
      setup.switch_to = method;
      setup.tls_cert = certs + "/server-cert.pem";
      setup.tls_key = certs + "/server-key.pem";
      FakeServer fake(setup);
      ConnSettings s = with_mode(c.mode);
      s.cleartext_allowed = c.allowed;
      if (c.mode == TlsMode::verify_identity)
        s.ssl_ca = certs + "/ca.pem";
      Opened o = open_at(fake.url(), s);
      EXPECT_EQ(o.opened, c.sent) << o.error;
      EXPECT_EQ(fake.received().find(password) != std::string::npos, c.sent);
      if (c.sent) {
        EXPECT_NE(o.id.cipher, "");
        EXPECT_EQ(o.notes, "");
      } else {
        EXPECT_EQ(o.notes, "#\t Refused by ssl-mode=" + std::string(tls_mode_name(c.mode)) +
                               ": the server at " + fake.url() +
                               " asks for the password as it "
                               "is (" +
                               method +
                               ") over TLS, which enable-cleartext-plugin=on "
                               "in the configuration file would allow; the password was not "
                               "sent\n")
            << o.error;
      }
    }
  }
  run_command({"rm", "-rf", certs});
}

// Where a plain session is allowed, it opens, and the server's word on a
// cipher does not make it encrypted.
TEST(PureTlsGuard, TheServersWordIsNotEncryption) {
  for (TlsMode mode : {TlsMode::disabled, TlsMode::preferred}) {
    SCOPED_TRACE(tls_mode_name(mode));
    FakeServer fake;
    Opened o = open_at(fake.url(), with_mode(mode));
    EXPECT_TRUE(o.opened) << o.error;
    EXPECT_EQ(o.id.cipher, "");
    EXPECT_EQ(fake.received().find(password), std::string::npos);
  }
}

// Whether the session is encrypted waits for an outcome that succeeded: a
// failure never ends with it (it would read as the failure's cause); a move
// to another node is told with any outcome.
TEST(PureTlsGuard, TheEncryptionStateWaitsForASuccess) {
  take_connection_note();
  set_transport_note("session not encrypted: the server offers no TLS");
  add_connection_note("the connection moved to tcp://b:3306, another node of the cluster");
  EXPECT_EQ(take_connection_note(false),
            "the connection moved to tcp://b:3306, another node of the cluster");
  EXPECT_EQ(take_connection_note(false), "");
  EXPECT_EQ(take_connection_note(true), "session not encrypted: the server offers no TLS");
  EXPECT_EQ(take_connection_note(true), "");
}

// Every node of a URL list is guarded as one server is: the login goes to
// none of them, and the refusal names each.
TEST(PureTlsGuard, EveryNodeOfAUrlList) {
  FakeServer one(FakeServerSetup{"mysql_clear_password"}), two;
  Opened o = open_at(one.url() + "," + two.url(), with_mode(TlsMode::required));
  EXPECT_FALSE(o.opened);
  EXPECT_EQ(o.notes, "#\t Refused by ssl-mode=required: the server at " + one.url() +
                         " offers no TLS; nothing was sent\n#\t Refused by ssl-mode=required: the "
                         "server at " +
                         two.url() + " offers no TLS; nothing was sent\n");
  for (const FakeServer *f : {&one, &two}) {
    EXPECT_EQ(f->connections(), 1);
    EXPECT_EQ(f->logins(), 0);
  }
}
