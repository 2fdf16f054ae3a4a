/*
 * Offers and reads the CLIPBOARD selection through GTK. An offer stores its data in `offered`,
 * clears `taken` and claims the selection; the data is handed over later, when a requester asks
 * and a give callback runs and sets `taken`. One pair of variables serves every offer, so a new
 * one replaces the last, and it must be made before paste_by_keys waits on the flag.
 */
#include "clipboard.h"

#include "console.h"
#include "fixture.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace gridora_test {

namespace {

std::string offered;
bool taken = false;

GtkClipboard *clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void give_text(GtkClipboard *, GtkSelectionData *data, guint, gpointer) {
  gtk_selection_data_set_text(data, offered.c_str(), (gint)offered.size());
  taken = true;
}

// GTK calls this when the offer is replaced; `offered` is static, so there is nothing to free.
void forget_text(GtkClipboard *, gpointer) {}

void give_bytes(GtkClipboard *, GtkSelectionData *data, guint, gpointer) {
  // Format 8 means single bytes, passed on without the text conversion of
  // gtk_selection_data_set_text.
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar *>(offered.data()), (gint)offered.size());
  taken = true;
}

} // namespace

bool clipboard_shows(const std::string &text) {
  std::string held;
  bool same = wait_until([&] {
    gchar *t = gtk_clipboard_wait_for_text(clipboard());
    // GTK returns null when the clipboard has no text.
    held = t ? t : "(no text)";
    g_free(t);
    return held == text;
  });
  if (!same)
    ADD_FAILURE() << "the clipboard holds \"" << held << "\", not \"" << text << "\"";
  return same;
}

void offer_clipboard_text(const std::string &text) {
  static const GtkTargetEntry targets[] = {
      {(gchar *)"UTF8_STRING", 0, 0}, {(gchar *)"STRING", 0, 0}, {(gchar *)"TEXT", 0, 0}};
  offered = text;
  taken = false;
  gtk_clipboard_set_with_data(clipboard(), targets, G_N_ELEMENTS(targets), give_text, forget_text,
                              NULL);
}

void offer_clipboard_bytes(const std::string &target, const std::string &bytes) {
  GtkTargetEntry entry = {(gchar *)target.c_str(), 0, 0};
  offered = bytes;
  taken = false;
  gtk_clipboard_set_with_data(clipboard(), &entry, 1, give_bytes, forget_text, NULL);
}

bool clipboard_text_taken() {
  return taken;
}

bool paste_by_keys(const std::string &win) {
  return send_key(win, "ctrl+v") && wait_for("the paste taken", [] { return taken; });
}

} // namespace gridora_test
