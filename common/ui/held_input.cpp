#include "ui/held_input.h"

#include <gtk/gtk.h>

namespace {

int hold_depth = 0;
GQueue held_events = G_QUEUE_INIT;

bool held_kind(const GdkEvent *event) {
  switch (event->type) {
  case GDK_BUTTON_PRESS:
  case GDK_2BUTTON_PRESS:
  case GDK_3BUTTON_PRESS:
  case GDK_BUTTON_RELEASE:
  case GDK_KEY_PRESS:
  case GDK_KEY_RELEASE:
  case GDK_SCROLL:
  case GDK_DELETE:
    return true;
  default:
    return false;
  }
}

// The toolkit's own handling of every event, as gtk_init set it.
void handle(GdkEvent *event, gpointer) {
  gtk_main_do_event(event);
}

// The toolkit's event handler while input is held.
void hold_or_handle(GdkEvent *event, gpointer) {
  if (held_kind(event))
    g_queue_push_tail(&held_events, gdk_event_copy(event));
  else
    gtk_main_do_event(event);
}

} // namespace

void hold_input_begin() {
  if (hold_depth++ == 0)
    gdk_event_handler_set(hold_or_handle, NULL, NULL);
}

void hold_input_end() {
  if (hold_depth == 0 || --hold_depth > 0)
    return;
  gdk_event_handler_set(handle, NULL, NULL);
  // What the toolkit has read and not yet handled came after the held
  // events: they go first, then it, each in its order.
  GdkEvent *event;
  while ((event = gdk_event_get()) != NULL)
    g_queue_push_tail(&held_events, event);
  while ((event = static_cast<GdkEvent *>(g_queue_pop_head(&held_events))) != NULL) {
    gdk_event_put(event);
    gdk_event_free(event);
  }
}
