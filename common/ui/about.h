// The About box of the programs with menus.
#ifndef GRIDORA_ABOUT_H
#define GRIDORA_ABOUT_H

#include <gtk/gtk.h>

// The fixed data directory of the logo: the one the build names, or else
// the data directory beside the program's own bin directory, so that it
// follows the programs wherever they are installed. Release with g_free.
gchar *about_data_dir();
// The version the build defines (the project's version in CMake), which the
// About box and --version show.
extern const char gridora_version[];
gchar *demo_find_file(const char *base, GError **err);
void about_cb(GtkAction *action, GtkWidget *window);

#endif
