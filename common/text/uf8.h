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
// Multibyte text to wide text. The text is read as UTF-8: in the current
// locale when that uses UTF-8, else under a UTF-8 character type of its
// own. Never fails: a byte that is not UTF-8, and a character above
// U+FFFF, give U+FFFD.
const wchar_t *GetWC(const char *c);

#endif
