/*
 * Converts database text to the UTF-8 the grids hold, with a plain copy when it is pure ASCII.
 * Both forms stop at the first zero byte of `raw`.
 */
#include "text/grid_text.h"

#include "text/uf8.h"

#include <cstring>

bool ascii_text(const char *s) {
  for (; *s; s++)
    if ((unsigned char)*s >= 0x80)
      return false;
  return true;
}

char *grid_text(const std::string &raw) {
  if (ascii_text(raw.c_str())) {
    size_t n = std::strlen(raw.c_str());
    char *copy = new char[n + 1];
    std::memcpy(copy, raw.c_str(), n + 1);
    return copy;
  }
  const wchar_t *wide = GetWC(raw.c_str());
  char *utf8 = WChar_to_UTF8(wide);
  delete[] wide;
  return utf8;
}

gchar *grid_gtext(const std::string &raw) {
  if (ascii_text(raw.c_str()))
    return g_strdup(raw.c_str());
  char *utf8 = grid_text(raw);
  // Copied again because memory from new[] must not be released with g_free.
  gchar *copy = g_strdup(utf8);
  delete[] utf8;
  return copy;
}
