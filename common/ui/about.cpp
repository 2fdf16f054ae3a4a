/*
 * Fills and shows the About box, and finds the data directory its logo comes from. about_cb asks
 * demo_find_file for the logo, which tries the current directory and then about_data_dir. A logo
 * that is missing or cannot be loaded does not stop the box from opening.
 */
#include "ui/about.h"

#ifndef GRIDORA_DEMO_DIR
#define GRIDORA_DEMO_DIR ""
#endif
#ifndef GRIDORA_DATA_FROM_BIN
// Relative to the directory of the executable, which lets an installed tree be moved as a whole.
#define GRIDORA_DATA_FROM_BIN "../share/gridora"
#endif
#ifndef GRIDORA_INSTALL_DATA_DIR
#define GRIDORA_INSTALL_DATA_DIR "/usr/local/share/gridora"
#endif

#ifndef GRIDORA_VERSION
#error "GRIDORA_VERSION must be defined by the build (the project's version)"
#endif

const char gridora_version[] = GRIDORA_VERSION;

namespace {

const gchar *const authors[] = {
    "The Gridora developers",
    "Query browser and window shell",
    "Product list editors",
    "Shopping list editors",
    "Text conversion and connection core",
    "Tests and benchmarks",
    NULL,
};

// The standard notice of the licence in COPYING.
const gchar license[] = "This library is free software; you can redistribute it and/or\n"
                        "modify it under the terms of the GNU Library General Public\n"
                        "License as published by the Free Software Foundation; either\n"
                        "version 2 of the License, or (at your option) any later version.\n"
                        "\n"
                        "This library is distributed in the hope that it will be useful,\n"
                        "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
                        "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU\n"
                        "Library General Public License for more details.\n"
                        "\n"
                        "You should have received a copy of the GNU Library General Public\n"
                        "License along with this library; if not, write to the\n"
                        "Free Software Foundation, Inc., 51 Franklin Street, Fifth Floor,\n"
                        "Boston, MA  02110-1301  USA\n";

} // namespace

// The caller frees the result with g_free. A non-empty GRIDORA_DEMO_DIR wins; otherwise the place
// is worked out from the running executable, and the install path serves when the link in /proc
// cannot be read.
gchar *about_data_dir() {
  if (GRIDORA_DEMO_DIR[0])
    return g_strdup(GRIDORA_DEMO_DIR);
  gchar *program = g_file_read_link("/proc/self/exe", NULL);
  if (!program)
    return g_strdup(GRIDORA_INSTALL_DATA_DIR);
  gchar *bin = g_path_get_dirname(program);
  // For /opt/g/bin/app the default gives /opt/g/bin/../share/gridora; the dots stay in the path
  // and are resolved when a file is opened.
  gchar *dir = g_build_filename(bin, GRIDORA_DATA_FROM_BIN, NULL);
  g_free(bin);
  g_free(program);
  return dir;
}

// The returned path is released with g_free. When the file is not found the result is NULL and
// `err`, if given, is set.
gchar *demo_find_file(const char *base, GError **err) {
  g_return_val_if_fail(err == NULL || *err == NULL, NULL);

  // The current directory counts only when the logo lies there too, so a stray file that merely
  // shares the name of `base` is not taken.
  if (g_file_test("gtk-logo-rgb.gif", G_FILE_TEST_EXISTS) && g_file_test(base, G_FILE_TEST_EXISTS))
    return g_strdup(base);

  gchar *dir = about_data_dir();
  gchar *filename = g_build_filename(dir, base, NULL);
  g_free(dir);
  if (!g_file_test(filename, G_FILE_TEST_EXISTS)) {
    g_set_error(err, G_FILE_ERROR, G_FILE_ERROR_NOENT, "Cannot find demo data file \"%s\"", base);
    g_free(filename);
    return NULL;
  }
  return filename;
}

void about_cb(GtkAction *, GtkWidget *window) {
  GdkPixbuf *transparent = NULL;
  gchar *filename = demo_find_file("gtk-logo-rgb.gif", NULL);
  if (filename) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(filename, NULL);
    g_free(filename);
    if (pixbuf) {
      // Pure white becomes transparent, so the logo blends with the dialog's background. The
      // result is a new pixbuf, hence the release of the loaded one.
      transparent = gdk_pixbuf_add_alpha(pixbuf, TRUE, 0xff, 0xff, 0xff);
      g_object_unref(pixbuf);
    }
  }

  // A fresh dialog for every opening, so each one shows the logo as found now.
  GtkWidget *dialog = gtk_about_dialog_new();
  if (window)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window));
  g_object_set(
      dialog, "program-name", "Gridora", "version", gridora_version, "copyright",
      "(C) 2026 The Gridora developers", "license", license, "website", "https://www.gtk.org/",
      "comments", "Program to demonstrate GTK+ integration with MySQL CPP connector", "authors",
      authors, "documenters", authors, "logo", transparent, "title", "About Gridora", NULL);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), NULL);
  gtk_widget_show(dialog);
  // The dialog keeps its own reference to the logo, so this one is dropped.
  if (transparent)
    g_object_unref(transparent);
}
