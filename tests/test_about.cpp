// The About box and the search for its logo.
#include "fixture.h"
#include "ui/about.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace gridora_test;

namespace {

const char LOGO[] = "gtk-logo-rgb.gif";

std::vector<std::string> criticals;

void capture_critical(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
  criticals.push_back(message);
}

// Writes a picture of `width` by 4 pixels: white on the left half, opaque
// red on the right. gdk-pixbuf reads it by its content, whatever its name.
void write_picture(const std::string &path, int width) {
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, 4);
  int stride = gdk_pixbuf_get_rowstride(pb);
  guchar *px = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < width; x++) {
      guchar *p = px + y * stride + x * 3;
      bool white = x < width / 2;
      p[0] = 255;
      p[1] = white ? 255 : 0;
      p[2] = white ? 255 : 0;
    }
  ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", NULL, NULL));
  g_object_unref(pb);
}

// The words of `text`, each separated by one blank.
std::string words(const std::string &text) {
  std::istringstream in(text);
  std::string result, w;
  while (in >> w)
    result += (result.empty() ? "" : " ") + w;
  return result;
}

// The notice the licence file the project ships tells its users to attach:
// from "This library is free software" to the address that ends it.
std::string notice_in_copying() {
  gchar *text = NULL;
  bool read = g_file_get_contents(source_path("COPYING").c_str(), &text, NULL, NULL);
  if (!read)
    return "(no COPYING)";
  std::string all = text;
  g_free(text);
  size_t from = all.find("    This library is free software;");
  size_t to = all.find("USA", from);
  if (from == std::string::npos || to == std::string::npos)
    return "(no notice in COPYING)";
  return all.substr(from, to + 3 - from);
}

GtkAboutDialog *shown_about_dialog() {
  GtkAboutDialog *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (GTK_IS_ABOUT_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_ABOUT_DIALOG(l->data);
  g_list_free(tops);
  return found;
}

// Runs each test in an empty working directory, with an empty data
// directory (the one the test build names), restoring both afterwards.
class About : public testing::Test {
protected:
  void SetUp() override {
    cwd_ = make_temp_dir("gridora-about");
    ASSERT_FALSE(cwd_.empty());
    char *old = g_get_current_dir();
    old_cwd_ = old;
    g_free(old);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    gchar *dir = about_data_dir();
    g_mkdir_with_parents(dir, 0755);
    g_free(dir);
    // A logo the build placed there waits aside until the test is over.
    g_rename(demo_logo().c_str(), (demo_logo() + ".aside").c_str());
  }
  void TearDown() override {
    while (GtkAboutDialog *d = shown_about_dialog())
      gtk_widget_destroy(GTK_WIDGET(d));
    g_remove(demo_logo().c_str());
    g_rename((demo_logo() + ".aside").c_str(), demo_logo().c_str());
    g_remove((cwd_ + "/" + LOGO).c_str());
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    g_rmdir(cwd_.c_str());
  }
  static std::string demo_logo() {
    gchar *path = about_data_dir();
    std::string result = std::string(path) + "/" + LOGO;
    g_free(path);
    return result;
  }
  // Opens the About box and returns its logo (owned by the dialog).
  GdkPixbuf *open_about() {
    about_cb(NULL, NULL);
    GtkAboutDialog *d = shown_about_dialog();
    EXPECT_NE(d, nullptr);
    return d ? gtk_about_dialog_get_logo(d) : nullptr;
  }
  std::string cwd_, old_cwd_;
};

using GuiAbout = About;

} // namespace

TEST_F(GuiAbout, FindFileLooksInTheCurrentDirectoryThenTheDataDirectory) {
  GError *err = NULL;
  EXPECT_EQ(demo_find_file(LOGO, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, G_FILE_ERROR);
  EXPECT_EQ(err->code, G_FILE_ERROR_NOENT);
  EXPECT_STREQ(err->message, "Cannot find demo data file \"gtk-logo-rgb.gif\"");

  // An error slot that is not empty is refused with a precondition warning.
  criticals.clear();
  guint h = g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, capture_critical, NULL);
  guint h2 = g_log_set_handler(NULL, G_LOG_LEVEL_CRITICAL, capture_critical, NULL);
  EXPECT_EQ(demo_find_file(LOGO, &err), nullptr);
  g_log_remove_handler("Gtk", h);
  g_log_remove_handler(NULL, h2);
  ASSERT_EQ(criticals.size(), 1u);
  EXPECT_EQ(criticals[0], "gchar* demo_find_file(const char*, GError**): assertion "
                          "'err == NULL || *err == NULL' failed");
  g_clear_error(&err);

  write_picture(demo_logo(), 20);
  gchar *found = demo_find_file(LOGO, NULL);
  EXPECT_EQ(std::string(found ? found : ""), demo_logo());
  g_free(found);

  write_picture(LOGO, 10);
  found = demo_find_file(LOGO, NULL);
  EXPECT_STREQ(found, LOGO);
  g_free(found);
}

TEST_F(GuiAbout, LogoFromTheCurrentDirectoryWins) {
  write_picture(demo_logo(), 20);
  write_picture(LOGO, 10);
  GdkPixbuf *logo = open_about();
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(logo), 10);
}

TEST_F(GuiAbout, LogoFromTheDataDirectoryHasItsWhiteMadeTransparent) {
  write_picture(demo_logo(), 20);
  GdkPixbuf *logo = open_about();
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(logo), 20);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(logo));
  guchar *px = gdk_pixbuf_get_pixels(logo);
  guchar *white = px;                  // (0, 0)
  guchar *red = px + (20 / 2 + 1) * 4; // (11, 0)
  EXPECT_EQ(white[3], 0);
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[3], 255);
}

TEST_F(GuiAbout, WithoutLogoTheBoxOpensSilently) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  GdkPixbuf *logo = open_about();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logo, nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST_F(GuiAbout, PropertiesAndLicence) {
  std::string src = source_path(std::string("data/") + LOGO);
  gchar *bytes = NULL;
  gsize len = 0;
  ASSERT_TRUE(g_file_get_contents(src.c_str(), &bytes, &len, NULL));
  ASSERT_TRUE(g_file_set_contents(LOGO, bytes, len, NULL));
  g_free(bytes);
  open_about();
  GtkAboutDialog *d = shown_about_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "About Gridora");
  EXPECT_STREQ(gtk_about_dialog_get_program_name(d), "Gridora");
  EXPECT_STREQ(gtk_about_dialog_get_version(d), GRIDORA_BUILD_VERSION);
  EXPECT_STREQ(gtk_about_dialog_get_comments(d),
               "Program to demonstrate GTK+ integration with MySQL CPP connector");
  const gchar *const *authors = gtk_about_dialog_get_authors(d);
  const gchar *const *documenters = gtk_about_dialog_get_documenters(d);
  ASSERT_EQ(g_strv_length(const_cast<gchar **>(authors)), 6u);
  for (int i = 0; i < 6; i++)
    EXPECT_STREQ(authors[i], documenters[i]);
  std::string licence = gtk_about_dialog_get_license(d);
  EXPECT_EQ(words(licence), words(notice_in_copying()));
  EXPECT_EQ(licence.find("COPYING.LIB"), std::string::npos);
  gchar **paragraphs = g_strsplit(licence.c_str(), "\n\n", -1);
  ASSERT_EQ(g_strv_length(paragraphs), 3u);
  for (int i = 0; i < 3; i++) {
    std::string p = paragraphs[i];
    if (i < 2)
      p += "\n";
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 4) << "paragraph " << i;
  }
  g_strfreev(paragraphs);
  EXPECT_EQ(licence.back(), '\n');
  draw_now(GTK_WIDGET(d));
  screenshot("about-box");
}

// The version is defined once, by the build; the About box quotes 3.2.
TEST(PureVersion, TheBuildDefinesVersion32) {
  EXPECT_STREQ(GRIDORA_BUILD_VERSION, "3.2");
  EXPECT_STREQ(gridora_version, GRIDORA_BUILD_VERSION);
}
