// The window shell's widgets as a program's globals: each program that uses
// the shell defines them beside its other globals (querygrid/globals.cpp,
// productgrid/globals.cpp) and hands their addresses to build_shell_window
// in its ShellProgram (shell.h), which fills them. The shell's own sources
// do not include this header: they reach the widgets through the
// ShellProgram only.
#ifndef GRIDORA_SHELL_GLOBALS_H
#define GRIDORA_SHELL_GLOBALS_H

#include <gtk/gtk.h>

extern GtkWidget *window; // the main window, null once destroyed
extern GtkWidget *vbox;   // its box: menu bar, information bar, sw
extern GtkWidget *entry1; // the data statement (hidden entry)
extern GtkWidget *entry2; // the lookup statement (hidden entry)
extern GtkWidget *sw;     // the scrolled area the grid goes into

#endif
