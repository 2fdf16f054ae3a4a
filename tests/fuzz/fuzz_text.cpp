// Fuzzes the text conversion. Wide text: getUTF8size agrees with what
// WChar_to_UTF8 writes, and text of the Basic Multilingual Plane comes back
// unchanged from UTF-8. Bytes: UTF8_to_WChar and GetWC read only up to the
// terminator and give at most one character per byte, GetWC none above
// U+FFFF.
#include "text/uf8.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// The first byte picks how the rest is read: as 16-bit characters (BMP
// text), as 32-bit ones (any value), or as bytes.
enum { BMP, WIDE, BYTES, N_MODES };

void wide(const std::vector<wchar_t> &w, bool bmp) {
  char *utf8 = WChar_to_UTF8(w.data());
  if (getUTF8size(w.data()) != static_cast<long>(std::strlen(utf8)))
    abort();
  if (bmp) {
    wchar_t *back = UTF8_to_WChar(utf8);
    if (std::wcscmp(back, w.data()) != 0)
      abort();
    delete[] back;
  }
  delete[] utf8;
}

void bytes(const uint8_t *data, size_t size) {
  // An exact copy ends at its terminator: a read past it is caught.
  char *text = new char[size + 1];
  std::memcpy(text, data, size);
  text[size] = 0;
  size_t len = std::strlen(text);
  wchar_t *w = UTF8_to_WChar(text);
  if (std::wcslen(w) > len)
    abort();
  delete[] w;
  const wchar_t *c = GetWC(text);
  if (std::wcslen(c) > len)
    abort();
  for (const wchar_t *p = c; *p; p++)
    if (static_cast<unsigned long>(*p) > 0xFFFF)
      abort();
  delete[] c;
  delete[] text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  int mode = data[0] % N_MODES;
  data++;
  size--;
  if (mode == BYTES) {
    bytes(data, size);
    return 0;
  }
  std::vector<wchar_t> w;
  size_t unit = mode == BMP ? 2 : 4;
  for (size_t k = 0; k + unit <= size; k += unit) {
    uint32_t v = 0;
    std::memcpy(&v, data + k, unit);
    if (v == 0)
      break;
    w.push_back(static_cast<wchar_t>(v));
  }
  w.push_back(0);
  wide(w, mode == BMP);
  return 0;
}
