// The connection settings of the configuration file, and the texts of the
// session's set-up: pure.
#include "db/conn_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Stands in for the configuration file: the settings are read from a map, so these tests touch
// neither files nor the environment.
struct Given {
  std::map<std::string, std::string> keys;
  // A key that is not in the map gives std::nullopt, while a key with an empty text gives that
  // text. The difference matters: a missing timeout silently takes its default, an empty one is
  // reported as a problem.
  ConnSettings read(std::vector<std::string> &problems) const {
    return read_conn_settings(
        [this](const std::string &key) -> std::optional<std::string> {
          auto it = keys.find(key);
          if (it == keys.end())
            return std::nullopt;
          return it->second;
        },
        problems);
  }
};

} // namespace

TEST(PureConnSettings, ModesAndDefaults) {
  // Without ssl-mode the mode follows from the other keys: ssl-ca or ssl-capath gives
  // verify_identity, the rest leave it at preferred. A word that names no mode is reported and
  // does not weaken the connection: "yes" alone gives required, and "off" beside ssl-ca gives
  // verify_identity.
  const struct {
    std::map<std::string, std::string> keys;
    TlsMode mode;
    // False only in the row without keys. A single TLS key is enough to make it true, even when
    // the mode stays preferred.
    bool configured;
    // How many complaints are expected. A complaint does not stop the reading: the settings are
    // filled in all the same, as with a certificate given without its key.
    size_t problems;
  } cases[] = {
      {{}, TlsMode::preferred, false, 0},
      {{{"ssl-ca", "certs/ca.pem"}}, TlsMode::verify_identity, true, 0},
      {{{"ssl-mode", "DISABLED"}}, TlsMode::disabled, true, 0},
      {{{"ssl-mode", " Preferred "}}, TlsMode::preferred, true, 0},
      {{{"ssl-mode", "required"}}, TlsMode::required, true, 0},
      {{{"ssl-mode", "Verify-CA"}, {"ssl-ca", "certs/ca.pem"}}, TlsMode::verify_ca, true, 0},
      {{{"ssl-mode", "verify-identity"}}, TlsMode::verify_identity, true, 0},
      // verify-ca needs the CA file.
      {{{"ssl-mode", "verify-ca"}}, TlsMode::verify_ca, true, 1},
      // What names no mode is taken as the strictest the other keys allow.
      {{{"ssl-mode", "yes"}}, TlsMode::required, true, 1},
      {{{"ssl-mode", "off"}, {"ssl-ca", "certs/ca.pem"}}, TlsMode::verify_identity, true, 1},
      {{{"ssl-cert", "certs/c.pem"}}, TlsMode::preferred, true, 1},
      {{{"ssl-cert", "certs/c.pem"}, {"ssl-key", "certs/k.pem"}}, TlsMode::preferred, true, 0},
      // A directory of CAs counts as ssl-ca.
      {{{"ssl-capath", "certs/"}}, TlsMode::verify_identity, true, 0},
      {{{"ssl-mode", "verify-ca"}, {"ssl-capath", "certs/"}}, TlsMode::verify_ca, true, 0},
      {{{"ssl-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}}, TlsMode::preferred, true, 0},
      {{{"tls-version", "TLSv1.2,TLSv1.3"}}, TlsMode::preferred, true, 0},
      {{{"tls-version", "TLSv1.0"}}, TlsMode::preferred, true, 1},
      // A list of revoked certificates is read only where the chain is.
      {{{"ssl-ca", "ca.pem"}, {"ssl-crl", "crl.pem"}}, TlsMode::verify_identity, true, 0},
      {{{"ssl-mode", "required"}, {"ssl-crlpath", "crls/"}}, TlsMode::required, true, 1},
  };
  for (const auto &c : cases) {
    // A fresh list for each row, so the count belongs to that row alone.
    std::vector<std::string> problems;
    ConnSettings s = Given{c.keys}.read(problems);
    SCOPED_TRACE(testing::PrintToString(c.keys));
    EXPECT_EQ(s.tls_mode, c.mode);
    EXPECT_EQ(s.tls_configured(), c.configured);
    EXPECT_EQ(problems.size(), c.problems) << testing::PrintToString(problems);
  }
  std::vector<std::string> problems;
  // Only the complaint matters here, so the settings are dropped. The text lists the accepted
  // words and does not repeat the value, which might be something private put under the wrong key.
  Given{{{"ssl-mode", "s3cret-looking"}}}.read(problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "ssl-mode must be one of disabled, preferred, required, verify-ca or "
                         "verify-identity");
}

TEST(PureConnSettings, TimeoutsAndLockWaits) {
  std::vector<std::string> problems;
  // With no keys given, each timeout has its default in seconds, and the defaults agree among
  // themselves: the lock waits of 30 are shorter than the read timeout of 60.
  ConnSettings d = Given{}.read(problems);
  EXPECT_EQ(d.connect_timeout, 10);
  EXPECT_EQ(d.read_timeout, 60);
  EXPECT_EQ(d.write_timeout, 60);
  EXPECT_EQ(d.lock_wait_timeout, 30);
  EXPECT_EQ(d.innodb_lock_wait_timeout, 30);
  EXPECT_TRUE(problems.empty());

  // Each setting gets a different number, so two keys mixed up would show. The blanks around the 5
  // are dropped, and both lock waits, 2 and 4, stay below that read timeout.
  ConnSettings s = Given{
      {{"connect-timeout", "3"},
       {"read-timeout", " 5 "},
       {"write-timeout", "7"},
       {"lock-wait-timeout", "2"},
       {"innodb-lock-wait-timeout",
        "4"}}}.read(problems);
  EXPECT_EQ(s.connect_timeout, 3);
  EXPECT_EQ(s.read_timeout, 5);
  EXPECT_EQ(s.write_timeout, 7);
  EXPECT_EQ(s.lock_wait_timeout, 2);
  EXPECT_EQ(s.innodb_lock_wait_timeout, 4);
  EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);

  // The whole text must be a number in range: "5s" is not read as 5, nor "1e3" as 1. The last
  // value is too large for a 32-bit int as well as over the limit. In each case the default of 10
  // stays.
  for (const char *bad : {"", "0", "-5", "ten", "5s", "1e3", "99999999999"}) {
    // The list is shared by the rounds, so it is emptied to count the complaints of this value
    // alone.
    problems.clear();
    ConnSettings b = Given{{{"connect-timeout", bad}}}.read(problems);
    EXPECT_EQ(b.connect_timeout, 10) << bad;
    ASSERT_EQ(problems.size(), 1u) << bad;
    EXPECT_EQ(problems[0], "connect-timeout must be a whole number of seconds from 1 to 3600");
  }

  // A lock wait must end as a lock wait, before the read timeout.
  problems.clear();
  // Only the read timeout is given, so both lock waits start from their default of 30. As 30 is
  // not below 20, both are cut to 20 - 1 = 19, and one complaint covers the two.
  ConnSettings r = Given{{{"read-timeout", "20"}}}.read(problems);
  EXPECT_EQ(r.lock_wait_timeout, 19);
  EXPECT_EQ(r.innodb_lock_wait_timeout, 19);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "read-timeout (20 s) must be longer than lock-wait-timeout and "
                         "innodb-lock-wait-timeout; they are taken as 19 s");
}

TEST(PureConnSettings, SetUpAndIdentityTexts) {
  ConnSettings s;
  // The session's own sql_mode is edited, not replaced, so the server's other modes stay.
  // NO_BACKSLASH_ESCAPES has to go because under it a backslash is an ordinary character, and the
  // \' that sql_literal writes would end the string.
  EXPECT_EQ(session_setup_statement(s, false),
            "SET NAMES utf8mb4, SESSION sql_mode = CONCAT(REPLACE(@@SESSION.sql_mode, "
            "'NO_BACKSLASH_ESCAPES', ''), ',STRICT_ALL_TABLES'), SESSION lock_wait_timeout = 30, "
            "SESSION innodb_lock_wait_timeout = 30");
  // Only one of the two lock waits is changed, to show that each value reaches its own variable.
  s.lock_wait_timeout = 5;
  // The second argument adds the wsrep_sync_wait setting at the end; the rest of the text has the
  // same form.
  EXPECT_EQ(session_setup_statement(s, true),
            "SET NAMES utf8mb4, SESSION sql_mode = CONCAT(REPLACE(@@SESSION.sql_mode, "
            "'NO_BACKSLASH_ESCAPES', ''), ',STRICT_ALL_TABLES'), SESSION lock_wait_timeout = 5, "
            "SESSION innodb_lock_wait_timeout = 30, SESSION wsrep_sync_wait = 1");
  EXPECT_TRUE(url_is_socket("unix:///run/mysqld/mysqld.sock"));
  // The scheme is recognised in capitals too.
  EXPECT_TRUE(url_is_socket("UNIX:///tmp/s"));
  EXPECT_FALSE(url_is_socket("tcp://127.0.0.1:3306"));
  EXPECT_NE(session_identity_query().find("CONNECTION_ID()"), std::string::npos);
  // In one text: the identity, then the set-up, whose read wait the server
  // decides.
  EXPECT_EQ(session_opening_text(s),
            session_identity_query() + ";" + session_setup_statement(s, false) +
                ", SESSION wsrep_sync_wait = IF(@@GLOBAL.wsrep_on AND @@wsrep_provider <> 'none' "
                "AND (SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
                "VARIABLE_NAME = 'WSREP_READY') = 'ON', 1, @@SESSION.wsrep_sync_wait)");
  // The identity query and the set-up, joined by the semicolon above. Adding a statement to the
  // opening text means changing this number with it.
  EXPECT_EQ(session_opening_statements, 2);
}
