// The programs as a user runs them against a server on "another host" that
// takes only TLS: two lines in the configuration file (the password and
// ssl-ca) and querygrid, productgrid-lite and shoplist-live load and save;
// the wrong CA is refused with the line that names the setting.
#include "console.h"
#include "db/connection.h"
#include "fake_server.h"
#include "fixture.h"
#include "ui/outcome.h"
#include "ui/transport_icon.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace gridora_test;

namespace {

std::vector<std::string> rows(Db &db, const std::string &query) {
  std::vector<std::string> out;
  for (const Row &r : db.rows(query)) {
    std::string line;
    for (size_t i = 0; i < r.size(); i++)
      line += (i ? "|" : "") + r[i].value_or("NULL");
    out.push_back(line);
  }
  return out;
}

bool wait_after(Program &p, size_t mark, const std::string &text, double seconds = 30) {
  return wait_until([&] { return p.output().find(text, mark) != std::string::npos; }, seconds);
}

void front(const std::string &win) {
  xdo({"windowactivate", "--sync", win});
}

class TlsPrograms : public testing::Test {
protected:
  void SetUp() override {
    certs = make_temp_dir("gridora-certs");
    ASSERT_EQ(run_command({"bash", source_path("tests/support/make_certs.sh"), certs}), 0);
    server = std::make_unique<PrivateServer>(std::vector<std::string>{
        "--ssl-ca=" + certs + "/ca.pem", "--ssl-cert=" + certs + "/server-cert.pem",
        "--ssl-key=" + certs + "/server-key.pem", "--require-secure-transport=ON"});
    ASSERT_TRUE(server->started());
    config = make_temp_dir("gridora-tls-config");
  }
  void TearDown() override {
    server.reset();
    run_command({"rm", "-rf", certs, config});
  }
  // The user's configuration: the password and the CA, and a schema of
  // its own for two of the programs.
  void configure(const std::string &ca) {
    g_mkdir_with_parents((config + "/gridora").c_str(), 0700);
    const std::string file = config + "/gridora/gridora.conf";
    std::ofstream(file) << "[connection]\npassword=" << server->params("").pass
                        << "\nssl-ca=" << certs << "/" << ca
                        << "\n[productgrid-lite]\ndatabase=pg\n[shoplist-live]\ndatabase=sl\n";
    g_chmod(file.c_str(), 0600);
  }
  std::map<std::string, std::string> env() const { return {{"XDG_CONFIG_HOME", config}}; }
  // A schema made over the server's Unix socket, which counts as secure.
  std::unique_ptr<Db> schema(const std::string &name) {
    ConnParams admin{server->socket_url(), "root", server->params("").pass, ""};
    Db(admin).exec("CREATE DATABASE " + name);
    admin.database = name;
    return std::make_unique<Db>(admin);
  }
  // The program's parameters without the password and the schema: they
  // come from the file.
  std::vector<std::string> program_args() {
    ConnParams p = server->params("");
    return {p.url, p.user};
  }
  std::string certs, config;
  std::unique_ptr<PrivateServer> server;
};

using GuiTlsPrograms = TlsPrograms;

// A window whose box holds only `caption`, the outcome label, with nothing
// told yet; its box in `box`.
GtkWidget *caption_window(const char *caption, GtkWidget **label, GtkWidget **box = nullptr) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 80);
  GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
  *label = gtk_label_new(caption);
  gtk_container_add(GTK_CONTAINER(window), vbox);
  gtk_box_pack_start(GTK_BOX(vbox), *label, FALSE, FALSE, 0);
  gtk_widget_show_all(window);
  set_outcome_label(*label, NULL);
  take_connection_note();
  if (box)
    *box = vbox;
  return window;
}

} // namespace

TEST_F(GuiTlsPrograms, LoadAndSaveOverVerifiedTls) {
  configure("ca.pem");
  auto qg_db = schema("test");
  qg_db->exec("CREATE TABLE test(products CHAR(50), no INT, price INT, flag BOOL)");
  qg_db->exec("INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0)");
  qg_db->exec("CREATE TABLE products(product CHAR(50))");
  qg_db->exec("INSERT INTO products VALUES ('Ink'), ('Pen')");

  // querygrid: load with the data source dialog, save.
  {
    Program qg("querygrid", program_args(), env());
    std::string win = find_window("Gridora", 30, qg.pid());
    ASSERT_FALSE(win.empty()) << qg.output();
    std::string empty = window_pixels(win);
    std::string dialog = open_data_source(win, qg.pid());
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(answer_data_source(dialog, qg.pid(), "alt+y"));
    ASSERT_TRUE(wait_window_redrawn(win, empty, "the loaded grid"));
    screenshot("tls-querygrid-loaded");
    size_t mark = qg.output().size();
    front(win);
    ASSERT_TRUE(send_key(win, "ctrl+s"));
    ASSERT_TRUE(wait_after(qg, mark, "\n#\t Records saved\n")) << qg.output();
    EXPECT_EQ(qg.output().find("ERR"), std::string::npos) << qg.output();
    shell_output("wmctrl -i -c " + win);
    EXPECT_EQ(qg.wait_exit(), 0);
  }
  EXPECT_EQ(rows(*qg_db, "SELECT products, no, price, flag FROM test ORDER BY no"),
            (std::vector<std::string>{"Pen|1|5|1", "Ink|2|3|0"}));

  // productgrid-lite: loads at start, Add item and Save.
  auto pg_db = schema("pg");
  pg_db->exec("CREATE TABLE test(id INT, product CHAR(50), price INT, flag BOOL)");
  pg_db->exec("INSERT INTO test VALUES (1, 'Ink', 3, 0)");
  pg_db->exec("CREATE TABLE products(product CHAR(50))");
  pg_db->exec("INSERT INTO products VALUES ('Ink')");
  {
    Program pg("productgrid-lite", program_args(), env());
    std::string win = find_window("Gridora", 30, pg.pid());
    ASSERT_FALSE(win.empty()) << pg.output();
    ASSERT_TRUE(wait_window_redrawn(win, "", "the window drawn"));
    size_t mark = pg.output().size();
    front(win);
    click_at(win, 55, 185);
    click_at(win, 55 + 2 * 105, 185);
    ASSERT_TRUE(wait_after(pg, mark, "\n#\t Records saved\n")) << pg.output();
    wait_window_redrawn(win, "", "the saved caption");
    screenshot("tls-productgrid-lite-saved");
    shell_output("wmctrl -i -c " + win);
    EXPECT_EQ(pg.wait_exit(), 0);
  }
  // The counter starts at the number of rows read.
  EXPECT_EQ(rows(*pg_db, "SELECT id, product FROM test ORDER BY id, product"),
            (std::vector<std::string>{"1|Description here", "1|Ink"}));

  // shoplist-live: loads at start, Add item writes through.
  auto sl_db = schema("sl");
  sl_db->exec("CREATE TABLE test(id INT, produs CHAR(50), yummy INT)");
  sl_db->exec("INSERT INTO test VALUES (3, 'three', 30)");
  {
    Program sl("shoplist-live", program_args(), env());
    ASSERT_TRUE(sl.wait_output("Fetching row 0\t")) << sl.output();
    std::string win = find_window("Shopping list", 30, sl.pid());
    ASSERT_FALSE(win.empty());
    front(win);
    click_at(win, 80, 185);
    ASSERT_TRUE(sl.wait_output("#\t New row created!\n")) << sl.output();
    shell_output("wmctrl -i -c " + win);
    EXPECT_EQ(sl.wait_exit(), 0);
  }
  EXPECT_EQ(rows(*sl_db, "SELECT id, produs FROM test ORDER BY id"),
            (std::vector<std::string>{"1|Description here", "3|three"}));
}

// The CA of another authority: no connection, the connector's message and
// the line that names the setting, and the program ends with status 1.
TEST_F(GuiTlsPrograms, TheWrongCaIsRefused) {
  configure("other-ca.pem");
  schema("test");
  Program qg("querygrid", program_args(), env());
  EXPECT_EQ(qg.wait_exit(), 1);
  EXPECT_TRUE(matches(
      qg.output(), "\n# ERR: SQLException in \\.\\./startup\\.cpp\\(\\(function n/a\\)\\) on line "
                   "[0-9]+\n\n# ERR: TLS/SSL error: self-signed certificate in certificate chain "
                   "\\(MySQL error code: 2026, SQLState: HY000 \\)\nnot ok 1 - "
                   "examples/connect\\.php\n\n#\t " +
                       re("Refused by ssl-mode=verify-identity (the default with ssl-ca): the "
                          "server's certificate is not signed by a CA of the file ssl-ca names") +
                       "\n"))
      << qg.output();
}

// Each family against a fake server that offers no TLS and asks for the
// password in clear (support/fake_server.h), as an attacker in the path
// would: where the settings ask for TLS, neither the user name nor the
// password arrives; where they allow a plain session, the password does
// not arrive in clear; and no program says it is encrypted.
TEST(GuiTlsFakeServer, NoLoginInTheClear) {
  const std::string dir = make_temp_dir("gridora-fake-config");
  const std::string password = "The-Configured-Password-Of-A-Victim";
  const std::string user = "victim-user";
  const std::string certs = make_temp_dir("gridora-certs");
  ASSERT_EQ(run_command({"bash", source_path("tests/support/make_certs.sh"), certs}), 0);
  const struct {
    const char *mode;
    const char *line; // after "#\t ", with URL for the fake's
  } modes[] = {
      {"required",
       "Refused by ssl-mode=required: the server at URL offers no TLS; nothing was sent"},
      {"verify-ca",
       "Refused by ssl-mode=verify-ca: the server at URL offers no TLS; nothing was sent"},
      {"verify-identity",
       "Refused by ssl-mode=verify-identity: the server at URL offers no TLS; nothing was sent"},
      {"preferred", "Refused: the server at URL asks for the password in clear "
                    "(mysql_clear_password) over TCP without TLS; the password was not sent"},
  };
  for (const char *program : {"querygrid", "productgrid-lite", "shoplist-live"}) {
    for (const auto &m : modes) {
      SCOPED_TRACE(std::string(program) + " " + m.mode);
      g_mkdir_with_parents((dir + "/gridora").c_str(), 0700);
      const std::string file = dir + "/gridora/gridora.conf";
      std::ofstream(file) << "[connection]\npassword=" << password << "\nssl-mode=" << m.mode
                          << "\nssl-ca=" << certs << "/ca.pem\n";
      g_chmod(file.c_str(), 0600);
      FakeServer fake(FakeServerSetup{"mysql_clear_password"});
      Program p(program, {fake.url(), user}, {{"XDG_CONFIG_HOME", dir}});
      p.wait_exit();
      std::string line = m.line;
      line.replace(line.find("URL"), 3, fake.url());
      EXPECT_NE(p.output().find("#\t " + line + "\n"), std::string::npos) << p.output();
      EXPECT_EQ(p.output().find("encrypted"), std::string::npos) << p.output();
      EXPECT_EQ(fake.received().find(password), std::string::npos);
      if (std::string(m.mode) != "preferred") {
        EXPECT_EQ(fake.logins(), 0);
        EXPECT_EQ(fake.received().find(user), std::string::npos);
      }
    }
  }
  run_command({"rm", "-rf", dir, certs});
}

// The encryption state is told with the first outcome that succeeded: a
// failure ("Unknown column ...") never ends with it, which would read as if
// TLS were the failure's cause.
TEST(GuiTlsOutcome, TheEncryptionStateGoesWithASuccess) {
  GtkWidget *label;
  GtkWidget *window = caption_window("", &label);
  set_transport_note("session not encrypted: the server offers no TLS");
  show_outcome(OUTCOME_FAILED, "Unknown column 'flag' in 'field list'");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Unknown column 'flag' in 'field list'");
  show_outcome(OUTCOME_REFUSED, "Not saved: table test changed");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Not saved: table test changed");
  show_outcome(OUTCOME_DONE, "2 rows loaded from test");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
               "2 rows loaded from test; session not encrypted: the server offers no TLS");
  show_outcome(OUTCOME_DONE, "2 rows loaded from test");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "2 rows loaded from test");
  gtk_widget_destroy(window);
}

// After the line has moved on, the state stays on view: a padlock at the
// end of the outcome's bar whose tooltip says it in the outcome's words,
// taken away when a later success tells a plain session. Only a success
// puts it there or changes it: a failed reopening that found another
// transport leaves it.
TEST(GuiTlsOutcome, TheEncryptionStateStaysOnView) {
  GtkWidget *label;
  GtkWidget *window = caption_window("Gridora (you can edit the cells!)", &label);
  auto tooltip = [&]() -> std::string {
    GtkWidget *icon = transport_icon(label);
    if (!icon)
      return "(none)";
    gchar *text = gtk_widget_get_tooltip_text(icon);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };

  set_transport_note("session encrypted (TLS)");
  show_outcome(OUTCOME_FAILED, "Lost connection to server during query");
  EXPECT_EQ(tooltip(), "(none)");
  show_outcome(OUTCOME_DONE, "2 rows loaded from test");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
               "2 rows loaded from test; session encrypted (TLS)");
  ASSERT_EQ(tooltip(), "session encrypted (TLS)");
  GtkWidget *icon = transport_icon(label);
  EXPECT_STREQ(gtk_widget_get_name(icon), TRANSPORT_ICON_NAME);
  EXPECT_TRUE(gtk_widget_get_visible(icon));
  EXPECT_EQ(gtk_widget_get_toplevel(icon), window);
  show_outcome(OUTCOME_DONE, "Records saved");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Records saved");
  EXPECT_EQ(tooltip(), "session encrypted (TLS)");
  draw_now();
  screenshot("tls-outcome-encrypted-icon");

  // A reopening went to a server without TLS (ssl-mode=preferred), and the
  // action failed: the icon still tells the state the last success had.
  set_transport_note("session not encrypted: the server offers no TLS");
  show_outcome(OUTCOME_FAILED, "Unknown column 'flag' in 'field list'");
  show_outcome(OUTCOME_REFUSED, "Not saved: table test changed");
  EXPECT_EQ(tooltip(), "session encrypted (TLS)");
  show_outcome(OUTCOME_DONE, "2 rows loaded from test");
  EXPECT_EQ(tooltip(), "(none)");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
               "2 rows loaded from test; session not encrypted: the server offers no TLS");
  draw_now();
  screenshot("tls-outcome-not-encrypted-icon");
  gtk_widget_destroy(window);
  EXPECT_EQ(transport_icon(NULL), nullptr);
}

// A load at start that leaves the caption's text as it is (productgrid-lite,
// pricegrid, shoplist-live) puts the state in the caption's tooltip at once;
// the caption's first outcome puts it into its bar with the padlock, and its
// first success tells it on the line too, once.
TEST(GuiTlsOutcome, AQuietLoadPutsTheStateByTheCaption) {
  GtkWidget *label, *box;
  GtkWidget *window = caption_window("Shopping list (you can edit the cells!)", &label, &box);
  set_transport_note("session encrypted (TLS)");
  tell_quiet_success();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Shopping list (you can edit the cells!)");
  gchar *tip = gtk_widget_get_tooltip_text(label);
  EXPECT_STREQ(tip, "session encrypted (TLS)");
  g_free(tip);
  EXPECT_EQ(transport_icon(label), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(label), box);

  // A write-through that failed: the caption's bar, with the padlock of the
  // load that worked; the failure's text alone.
  show_outcome(OUTCOME_FAILED, "Lost connection to server during query");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Lost connection to server during query");
  ASSERT_NE(transport_icon(label), nullptr);
  show_outcome(OUTCOME_DONE, "Row 5 added to test");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
               "Row 5 added to test; session encrypted (TLS)");
  show_outcome(OUTCOME_DONE, "Row 6 added to test");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Row 6 added to test");
  tip = gtk_widget_get_tooltip_text(transport_icon(label));
  EXPECT_STREQ(tip, "session encrypted (TLS)");
  g_free(tip);
  gtk_widget_destroy(window);
}
