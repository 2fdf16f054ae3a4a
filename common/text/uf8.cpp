#include "text/uf8.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <initializer_list>

namespace {

const wchar_t REPLACEMENT = 0xFFFD;

// A locale whose character type is UTF-8 (its other categories those of
// "C"), made once; 0 where the C library has none.
locale_t utf8_ctype() {
  static const locale_t loc = [] {
    locale_t found = (locale_t)0;
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (!found)
        found = newlocale(LC_CTYPE_MASK, name, (locale_t)0);
    return found;
  }();
  return loc;
}

// While it lives, the calling thread converts multibyte text as UTF-8: the
// session's texts are UTF-8 whatever the user's locale. A locale that uses
// UTF-8 already is left alone, and so is every other category.
class Utf8Ctype {
public:
  Utf8Ctype() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && utf8_ctype())
      previous_ = uselocale(utf8_ctype());
  }
  ~Utf8Ctype() {
    if (previous_)
      uselocale(previous_);
  }
  Utf8Ctype(const Utf8Ctype &) = delete;
  Utf8Ctype &operator=(const Utf8Ctype &) = delete;

private:
  locale_t previous_ = (locale_t)0;
};

// The bits byte `s[k]` contributes to a sequence, or 0 once the terminator
// has been reached (nothing after it is read).
unsigned int low_bits(const unsigned char *s, long k, bool &ended) {
  if (ended || s[k] == 0) {
    ended = true;
    return 0;
  }
  return s[k] & 0x3F;
}

} // namespace

wchar_t *UTF8_to_WChar(const char *string) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(string);
  long n = 0;
  for (long k = 0; s[k]; k++)
    if (s[k] < 0x80 || (s[k] & 0xC0) == 0xC0)
      n++;
  wchar_t *out = new wchar_t[n + 1];
  out[n] = 0;
  long o = 0;
  for (long k = 0; s[k]; k++) {
    unsigned int b = s[k];
    bool ended = false;
    if (b < 0x80) {
      out[o++] = static_cast<wchar_t>(b);
    } else if ((b & 0xC0) == 0x80) {
      // continuation byte: belongs to the sequence before it
    } else if ((b & 0xE0) == 0xC0) {
      unsigned int b1 = low_bits(s, k + 1, ended);
      out[o++] = static_cast<wchar_t>(((b & 0x1F) << 6) | b1);
    } else if ((b & 0xF0) == 0xE0) {
      unsigned int b1 = low_bits(s, k + 1, ended);
      unsigned int b2 = low_bits(s, k + 2, ended);
      out[o++] = static_cast<wchar_t>(((b & 0x0F) << 12) | (b1 << 6) | b2);
    } else if ((b & 0xF8) == 0xF0) {
      out[o++] = 0x003F;
    } else {
      out[o++] = 0x003F;
    }
  }
  return out;
}

long getUTF8size(const wchar_t *string) {
  if (!string)
    return 0;
  long n = 0;
  for (const wchar_t *p = string; *p; p++) {
    unsigned long u = static_cast<unsigned long>(*p);
    n += u <= 0x7F ? 1 : u <= 0x7FF ? 2 : 3;
  }
  return n;
}

char *WChar_to_UTF8(const wchar_t *string) {
  long n = getUTF8size(string);
  char *out = new char[n + 1];
  out[n] = 0;
  if (!string)
    return out;
  unsigned char *o = reinterpret_cast<unsigned char *>(out);
  for (const wchar_t *p = string; *p; p++) {
    unsigned long u = static_cast<unsigned long>(*p);
    if (u <= 0x7F) {
      *o++ = static_cast<unsigned char>(u);
    } else if (u <= 0x7FF) {
      *o++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xE0 | ((u >> 12) & 0x0F));
      *o++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

const wchar_t *GetWC(const char *c) {
  size_t len = std::strlen(c);
  wchar_t *out = new wchar_t[len + 1];
  size_t o = 0;
  size_t k = 0;
  std::mbstate_t state{};
  Utf8Ctype utf8;
  while (k < len) {
    unsigned char b = static_cast<unsigned char>(c[k]);
    if (b < 0x80) {
      // ASCII is the same in every locale the programs run under.
      out[o++] = static_cast<wchar_t>(b);
      k++;
      continue;
    }
    wchar_t wc = 0;
    size_t r = std::mbrtowc(&wc, c + k, len - k, &state);
    if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2) || r == 0) {
      out[o++] = REPLACEMENT;
      state = std::mbstate_t{};
      k++;
      continue;
    }
    unsigned long u = static_cast<unsigned long>(wc);
    out[o++] = u > 0xFFFF ? REPLACEMENT : wc;
    k += r;
  }
  out[o] = 0;
  return out;
}
