// Text conversion between UTF-8, 16-bit wide text and locale multibyte text.
// Every returned array is new[]-allocated and released by the caller with
// delete[].
#ifndef GRIDORA_UF8_H
#define GRIDORA_UF8_H

#include <cwchar>

// UTF-8 to wide text. Four-byte sequences become '?'.
wchar_t *UTF8_to_WChar(const char *string);
// Number of UTF-8 bytes WChar_to_UTF8 writes for `string` (terminator not
// counted); 0 for a null pointer.
long getUTF8size(const wchar_t *string);
// Wide text to UTF-8; a null pointer gives an empty text.
char *WChar_to_UTF8(const wchar_t *string);
// Locale multibyte text to wide text. Never fails: a byte the locale cannot
// convert, and a character above U+FFFF, give U+FFFD.
const wchar_t *GetWC(const char *c);

#endif
