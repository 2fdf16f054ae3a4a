// The text conversion helpers, case by case.
#include "text/uf8.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Reads up to the terminating zero and leaves it out, so an empty string gives an empty vector.
// The pointer must not be null.
std::vector<unsigned> units_of(const wchar_t *w) {
  std::vector<unsigned> v;
  for (; *w; w++)
    v.push_back(static_cast<unsigned>(*w));
  return v;
}

// The converter hands back a new[] array that the caller owns, so the units are copied out before
// it is freed.
std::vector<unsigned> utf8_to_units(const std::string &bytes) {
  wchar_t *w = UTF8_to_WChar(bytes.c_str());
  std::vector<unsigned> v = units_of(w);
  delete[] w;
  return v;
}

// Each conversion also checks getUTF8size: it must equal the byte count without the terminating
// zero.
std::string units_to_utf8(const std::vector<unsigned> &units) {
  std::vector<wchar_t> w;
  for (unsigned u : units)
    w.push_back(static_cast<wchar_t>(u));
  // The terminator also gives an empty vector one element, so data() points at a valid empty
  // string.
  w.push_back(0);
  char *s = WChar_to_UTF8(w.data());
  std::string out(s);
  EXPECT_EQ(static_cast<long>(out.size()), getUTF8size(w.data()));
  delete[] s;
  return out;
}

std::vector<unsigned> getwc_units(const std::string &bytes) {
  const wchar_t *w = GetWC(bytes.c_str());
  std::vector<unsigned> v = units_of(w);
  delete[] w;
  return v;
}

struct Utf8Case {
  const char *what;
  std::string bytes;
  std::vector<unsigned> units;
};

} // namespace

TEST(PureUtf8ToWide, Cases) {
  // Broken input follows fixed rules here. A lead byte takes the low six bits of the next byte
  // unchecked, and a byte that is no continuation is then read again: C3 41 gives 3 << 6 | 1 =
  // 0xC1, then 0x41. Missing bytes count as zero bits, so E2 82 at the end gives 0x2000 | 0x80 =
  // 0x2080. Literals are split before "b" because a hex escape would swallow that letter as
  // another digit.
  const Utf8Case cases[] = {
      {"empty", "", {}},
      {"ascii", "Ink", {'I', 'n', 'k'}},
      {"two-byte", "\xC3\xA9", {0x00E9}},
      {"three-byte", "\xE2\x82\xAC", {0x20AC}},
      {"four-byte becomes ?", "\xF0\x9F\x98\x80", {0x003F}},
      {"lone continuation", "\x80", {}},
      {"lead then ascii", "\xC3\x41", {0x00C1, 0x0041}},
      {"two-byte lead at end", "a\xC3", {'a', 0x00C0}},
      {"three-byte lead at end", "\xE2", {0x2000}},
      {"three-byte lead, one byte then end", "\xE2\x82", {0x2080}},
      {"byte F8 to FF", "\xF8x\xFF", {0x003F, 'x', 0x003F}},
      {"mixed",
       "a\xC3\xA9\xE2\x82\xAC"
       "b",
       {'a', 0xE9, 0x20AC, 'b'}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(utf8_to_units(c.bytes), c.units) << c.what;
}

TEST(PureWideToUtf8, Cases) {
  // The values sit on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800. A lone
  // surrogate such as 0xD800 is encoded as three bytes like its neighbours.
  struct {
    std::vector<unsigned> units;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{0x41}, "A"},
      {{0x7F}, "\x7F"},
      {{0x80}, "\xC2\x80"},
      {{0x7FF}, "\xDF\xBF"},
      {{0x800}, "\xE0\xA0\x80"},
      {{0xFFFF}, "\xEF\xBF\xBF"},
      {{0xD800}, "\xED\xA0\x80"},
      {{0xE9, 0x20AC, 0x65E5}, "\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(units_to_utf8(c.units), c.bytes);
}

// Null counts as empty text, yet the result is still an allocated string that the caller must
// free.
TEST(PureWideToUtf8, NullPointer) {
  EXPECT_EQ(getUTF8size(nullptr), 0);
  char *s = WChar_to_UTF8(nullptr);
  EXPECT_EQ(s[0], '\0');
  delete[] s;
}

// The session's texts are UTF-8, so GetWC reads UTF-8 in every locale: the
// same units under C.UTF-8, C and POSIX, and the locale stays as it was.
TEST(PureGetWC, ReadsUtf8InEveryLocale) {
  // Unlike UTF8_to_WChar, GetWC marks what it can't represent with 0xFFFD: one for a whole
  // four-byte sequence, but one for each byte of a truncated sequence, so E2 82 gives two.
  const Utf8Case cases[] = {
      {"ascii", "Pen 5", {'P', 'e', 'n', ' ', '5'}},
      {"bmp", "\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5", {0xE9, 0x20AC, 0x65E5}},
      {"above U+FFFF",
       "a\xF0\x9F\x98\x80"
       "b",
       {'a', 0xFFFD, 'b'}},
      {"invalid byte",
       "a\xFF"
       "b",
       {'a', 0xFFFD, 'b'}},
      {"truncated sequence", "a\xE2\x82", {'a', 0xFFFD, 0xFFFD}},
      {"lone continuation",
       "\x80"
       "x",
       {0xFFFD, 'x'}},
  };
  for (const char *locale : {"C.UTF-8", "C", "POSIX"}) {
    // A locale that isn't installed returns null and leaves the old one active, so the cases would
    // run under the wrong locale.
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr);
    // Copied into strings because later locale calls may overwrite the returned storage.
    std::string codeset = nl_langinfo(CODESET), ctype = setlocale(LC_CTYPE, NULL);
    for (const auto &c : cases)
      EXPECT_EQ(getwc_units(c.bytes), c.units) << locale << ": " << c.what;
    EXPECT_EQ(getwc_units(""), std::vector<unsigned>{});
    EXPECT_EQ(setlocale(LC_CTYPE, NULL), ctype);
    EXPECT_EQ(nl_langinfo(CODESET), codeset) << locale;
  }
  // The locale belongs to the whole process, so the last one of the loop would otherwise carry
  // over into later tests.
  setlocale(LC_ALL, "");
}

TEST(PureRoundTrip, SessionTextToUtf8InEveryLocale) {
  // Only valid text up to U+FFFF can survive the trip, as GetWC replaces anything else.
  const std::string texts[] = {"",
                               "O'Neil",
                               "back\\slash",
                               "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                               "e",
                               "\xE6\x97\xA5\xE6\x9C\xAC",
                               "\xE2\x82\xAC 5"};
  for (const char *locale : {"C.UTF-8", "C"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr);
    for (const auto &t : texts) {
      const wchar_t *w = GetWC(t.c_str());
      char *u = WChar_to_UTF8(w);
      EXPECT_EQ(std::string(u), t) << locale;
      delete[] u;
      delete[] w;
    }
  }
  setlocale(LC_ALL, "");
}
