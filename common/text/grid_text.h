// Texts read from the database as the grids hold them: the locale's
// multibyte text widened with GetWC and written out with WChar_to_UTF8.
#ifndef GRIDORA_GRID_TEXT_H
#define GRIDORA_GRID_TEXT_H

#include <glib.h>

#include <string>

// True when every byte before the first zero byte is ASCII: the
// conversion then gives the text back unchanged.
bool ascii_text(const char *s);
// The grid form of `raw`, new[]-allocated (released with delete[]).
char *grid_text(const std::string &raw);
// The same, allocated with the GLib allocator (released with g_free).
gchar *grid_gtext(const std::string &raw);

#endif
