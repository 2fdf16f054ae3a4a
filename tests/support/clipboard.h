// The display's clipboard as the tests read and fill it, from this process:
// what a program copied, and a text offered for a program to paste.
#ifndef GRIDORA_TEST_CLIPBOARD_H
#define GRIDORA_TEST_CLIPBOARD_H

#include <string>

namespace gridora_test {

// Waits until the clipboard holds exactly `text` (read through the
// toolkit); a failure says what it held when it does not come.
bool clipboard_shows(const std::string &text);
// Puts `text` on the clipboard, owned by this process, which gives it to
// a program that asks while the test waits (wait_until pumps the loop).
void offer_clipboard_text(const std::string &text);
// Puts `bytes` on the clipboard as `target` only ("UTF8_STRING" with
// bytes that are not UTF-8, "image/png"), as offer_clipboard_text does.
void offer_clipboard_bytes(const std::string &target, const std::string &bytes);
// Whether a program has asked for the offered text since it was offered.
bool clipboard_text_taken();
// Ctrl+V in `win` of another process, then waits until it has taken the
// offered text.
bool paste_by_keys(const std::string &win);

} // namespace gridora_test

#endif
