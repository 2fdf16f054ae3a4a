#include "ui/busy.h"

#include "db/cancel.h"
#include "ui/outcome.h"

#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

GtkWidget *main_window = NULL;
int depth = 0;
// Whether the outermost action found the window shown: it shows the watch
// and keeps input out.
bool engaged = false;
bool paused = false;
// The press of a key or a pointer button that began the action (the click
// or key that ended a cell's edit, the press on the grid or on a button)
// was given before it: its release is kept aside and handled after the
// action, so that what the press began ends as it would have (the button
// clicked, the grid's press ended). 0: none awaited.
unsigned start_button = 0;
unsigned start_keycode = 0;
// That release, once it came: as the window system sent it, or as the
// toolkit had read it before the action.
bool release_held = false;
XEvent held_xevent;
GdkEvent *held_event = NULL;
bool filtering = false;
// The window manager asked to close the window during the action: it is
// asked again once the action is over.
bool close_asked = false;
std::chrono::steady_clock::time_point started;
// When the progress line last changed: it changes at most ten times a second.
std::chrono::steady_clock::time_point progress_shown;
// What the progress line says, without the time the action has taken.
std::string progress_base;
// The user pressed Escape or the Cancel button during the action.
bool cancel_wanted = false;
bool cancel_noted = false; // and the window said it is stopping
// The Cancel button beside the progress line, made at the first progress
// shown; the bar's box that holds it, and whether that box was shown
// before.
GtkWidget *cancel_button = NULL;
GtkWidget *cancel_area = NULL;
bool area_was_shown = false;
// The main window, built but not shown yet, is shown once the action has
// taken longer than BUSY_PROGRESS_AFTER (busy_show_when_slow).
bool show_pending = false;
// The button that loads again after a load at start was cancelled
// (offer_load_again), and what it runs.
GtkWidget *load_button = NULL;
void (*load_again)() = NULL;

void window_gone(GtkWidget *, gpointer) {
  main_window = NULL;
}

void button_gone(GtkWidget *, gpointer) {
  cancel_button = NULL;
  cancel_area = NULL;
}

void load_button_gone(GtkWidget *, gpointer) {
  load_button = NULL;
}

// Whether the window system's pointer event `xev` is a press of the first
// button on the Cancel button. The toolkit draws the window's widgets in
// windows of its own inside the main window: the press is placed by where
// it was on the screen.
bool on_cancel_button(const XEvent *xev) {
  if (!cancel_button || !gtk_widget_get_visible(cancel_button) ||
      !gtk_widget_is_sensitive(cancel_button) || xev->xbutton.button != 1)
    return false;
  GdkWindow *w = gtk_widget_get_window(cancel_button);
  if (!w)
    return false;
  gint x = 0, y = 0;
  gdk_window_get_origin(w, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(cancel_button, &a);
  x += a.x;
  y += a.y;
  return xev->xbutton.x_root >= x && xev->xbutton.x_root < x + a.width &&
         xev->xbutton.y_root >= y && xev->xbutton.y_root < y + a.height;
}

GdkDisplay *display() {
  return main_window ? gtk_widget_get_display(main_window) : NULL;
}

// Input of the window system, taken away before the toolkit sees it: keys,
// pointer buttons and motion. The window manager's request to close waits
// until the action is over.
GdkFilterReturn drop_input(GdkXEvent *xevent, GdkEvent *, gpointer) {
  XEvent *xev = static_cast<XEvent *>(xevent);
  switch (xev->type) {
  case ButtonRelease:
  case KeyRelease:
    if ((xev->type == ButtonRelease && start_button && xev->xbutton.button == start_button) ||
        (xev->type == KeyRelease && start_keycode && xev->xkey.keycode == start_keycode)) {
      start_button = start_keycode = 0;
      held_xevent = *xev;
      release_held = true;
    }
    return GDK_FILTER_REMOVE;
  case KeyPress:
    // Escape asks to stop the action; every other key is thrown away.
    if (XLookupKeysym(&xev->xkey, 0) == XK_Escape)
      cancel_wanted = true;
    return GDK_FILTER_REMOVE;
  case ButtonPress:
    if (on_cancel_button(xev))
      cancel_wanted = true;
    return GDK_FILTER_REMOVE;
  case MotionNotify:
    return GDK_FILTER_REMOVE;
  case ClientMessage: {
    GdkDisplay *d = display();
    if (d && (Atom)xev->xclient.data.l[0] ==
                 gdk_x11_get_xatom_by_name_for_display(d, "WM_DELETE_WINDOW")) {
      close_asked = true;
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
  default:
    return GDK_FILTER_CONTINUE;
  }
}

bool input_event(const GdkEvent *event) {
  switch (event->type) {
  case GDK_MOTION_NOTIFY:
  case GDK_BUTTON_PRESS:
  case GDK_2BUTTON_PRESS:
  case GDK_3BUTTON_PRESS:
  case GDK_BUTTON_RELEASE:
  case GDK_KEY_PRESS:
  case GDK_KEY_RELEASE:
  case GDK_SCROLL:
  case GDK_PROXIMITY_IN:
  case GDK_PROXIMITY_OUT:
    return true;
  default:
    return false;
  }
}

// Whether `event` is the release that the press which began the action
// awaits; it is awaited no more then.
bool ends_start_press(const GdkEvent *event) {
  if ((event->type == GDK_BUTTON_RELEASE && start_button && event->button.button == start_button) ||
      (event->type == GDK_KEY_RELEASE && start_keycode &&
       event->key.hardware_keycode == start_keycode)) {
    start_button = start_keycode = 0;
    return true;
  }
  return false;
}

// After the action: the release of the press that began it is handled
// now, before anything given later.
void put_back_release() {
  start_button = start_keycode = 0;
  if (held_event) {
    gdk_event_put(held_event);
    gdk_event_free(held_event);
    held_event = NULL;
  } else if (release_held && display()) {
    XPutBackEvent(GDK_DISPLAY_XDISPLAY(display()), &held_xevent);
  }
  release_held = false;
}

// Notes the press that the toolkit is handling now, when there is one: the
// action runs inside its handling.
void note_start_press() {
  start_button = start_keycode = 0;
  release_held = false;
  GdkEvent *event = gtk_get_current_event();
  if (!event)
    return;
  switch (event->type) {
  case GDK_BUTTON_PRESS:
  case GDK_2BUTTON_PRESS:
  case GDK_3BUTTON_PRESS:
    start_button = event->button.button;
    break;
  case GDK_KEY_PRESS:
    start_keycode = event->key.hardware_keycode;
    break;
  default:
    break;
  }
  gdk_event_free(event);
}

// Throws away the input the toolkit has read from the window system and
// not yet handled; the other events stay queued in their order. With the
// filter on, what is still to be read is filtered as it comes.
void drop_queued_input() {
  GList *kept = NULL;
  GdkEvent *event;
  while ((event = gdk_event_get()) != NULL) {
    if (event->type == GDK_DELETE)
      close_asked = true;
    if (input_event(event) && ends_start_press(event))
      held_event = event;
    else if (input_event(event) || event->type == GDK_DELETE)
      gdk_event_free(event);
    else
      kept = g_list_prepend(kept, event);
  }
  kept = g_list_reverse(kept);
  for (GList *l = kept; l; l = l->next) {
    gdk_event_put(static_cast<GdkEvent *>(l->data));
    gdk_event_free(static_cast<GdkEvent *>(l->data));
  }
  g_list_free(kept);
}

void set_filter(bool on) {
  if (on == filtering)
    return;
  filtering = on;
  if (on) {
    gdk_window_add_filter(NULL, drop_input, NULL);
    return;
  }
  gdk_window_remove_filter(NULL, drop_input, NULL);
  GdkWindow *w = main_window ? gtk_widget_get_window(main_window) : NULL;
  if (close_asked && w) {
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(w));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
  }
  close_asked = false;
}

void set_cursor(bool watch) {
  GdkWindow *w = main_window ? gtk_widget_get_window(main_window) : NULL;
  if (!w)
    return;
  if (watch) {
    GdkCursor *cursor = gdk_cursor_new_for_display(display(), GDK_WATCH);
    gdk_window_set_cursor(w, cursor);
    gdk_cursor_unref(cursor);
  } else {
    gdk_window_set_cursor(w, NULL);
  }
}

// The window system has taken every request made so far (the cursor, what
// was drawn) and sent every event it made before.
void sync_display() {
  if (display())
    gdk_display_sync(display());
}

bool active() {
  return depth > 0 && engaged && !paused && main_window;
}

double seconds_running() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Whether a progress line is due now.
bool progress_due() {
  if (!active() || seconds_running() < BUSY_PROGRESS_AFTER)
    return false;
  auto now = std::chrono::steady_clock::now();
  if (progress_shown != std::chrono::steady_clock::time_point() &&
      now - progress_shown < std::chrono::milliseconds(100))
    return false;
  progress_shown = now;
  return true;
}

void cancel_clicked(GtkButton *, gpointer) {
  // A click that reaches the button outside the filter (a test calling
  // it): the same as a press during the action.
  if (busy_running())
    cancel_wanted = true;
}

// Makes `*button` a button of the outcome line's action area `area`,
// labelled `label` (with its mnemonic), unless it is one already.
void make_area_button(GtkWidget **button, GtkWidget *area, const char *label, const char *tip,
                      GCallback clicked, GCallback gone) {
  if (*button && gtk_widget_get_parent(*button) == area)
    return;
  if (*button)
    gtk_widget_destroy(*button);
  *button = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_tooltip_text(*button, tip);
  g_signal_connect(*button, "clicked", clicked, NULL);
  g_signal_connect(*button, "destroy", gone, NULL);
  gtk_box_pack_end(GTK_BOX(area), *button, FALSE, FALSE, 0);
}

// The Cancel button beside the progress line, shown while it is.
void show_cancel_button() {
  GtkWidget *area = outcome_action_area();
  if (!area)
    return;
  make_area_button(&cancel_button, area, CANCEL_BUTTON_LABEL, "Stop the action (Escape)",
                   G_CALLBACK(cancel_clicked), G_CALLBACK(button_gone));
  cancel_area = area;
  if (gtk_widget_get_visible(cancel_button))
    return;
  area_was_shown = gtk_widget_get_visible(area);
  gtk_widget_set_sensitive(cancel_button, !cancel_wanted);
  gtk_widget_show(cancel_button);
  gtk_widget_show(area);
}

void hide_cancel_button() {
  if (!cancel_button || !gtk_widget_get_visible(cancel_button))
    return;
  gtk_widget_hide(cancel_button);
  if (cancel_area && !area_was_shown)
    gtk_widget_hide(cancel_area);
}

// The progress line as it is now: its text, the time the action has
// taken, and the Cancel button.
void show_progress_line() {
  show_progress(progress_text_with_time(progress_base, seconds_running()));
  show_cancel_button();
}

// The window takes input as it does during an action: it shows the watch
// and keeps input out but Escape and the Cancel button.
void engage() {
  engaged = true;
  note_start_press();
  set_filter(true);
  drop_queued_input();
  set_cursor(true);
  sync_display();
}

// Shows the main window that waits for a slow action (busy_show_when_slow).
void show_window_when_due() {
  if (!show_pending || !main_window || seconds_running() < BUSY_PROGRESS_AFTER)
    return;
  show_pending = false;
  gtk_widget_show_all(main_window);
  if (!gtk_widget_get_mapped(main_window))
    return;
  engage();
  busy_repaint();
}

// What the window does for db/cancel.h.
bool cancel_watching() {
  return active() || show_pending;
}

bool cancel_poll() {
  show_window_when_due();
  if (!active())
    return false;
  busy_repaint();
  if (cancel_wanted && cancel_button && gtk_widget_is_sensitive(cancel_button))
    gtk_widget_set_sensitive(cancel_button, FALSE);
  if (cancel_wanted && !cancel_noted && cancel_stops_now()) {
    cancel_noted = true;
    progress_base = CANCELLING_TEXT;
    show_progress_line();
    busy_repaint();
  }
  if (progress_due()) {
    if (progress_base.empty())
      progress_base = WAITING_TEXT;
    show_progress_line();
    busy_repaint();
  }
  return cancel_wanted;
}

void cancel_too_late() {
  // That Escape is answered: it stops nothing later in the action.
  cancel_wanted = false;
  if (!active())
    return;
  progress_base = CANCEL_TOO_LATE_TEXT;
  show_progress_line();
  busy_repaint();
}

const CancelHooks cancel_hooks = {cancel_watching, cancel_poll, cancel_too_late};

} // namespace

void busy_watch_window(GtkWidget *window) {
  main_window = window;
  set_cancel_hooks(&cancel_hooks);
  g_signal_connect(window, "destroy", G_CALLBACK(window_gone), NULL);
}

bool busy_running() {
  return depth > 0;
}

void busy_begin() {
  if (depth++ > 0)
    return;
  started = std::chrono::steady_clock::now();
  progress_shown = std::chrono::steady_clock::time_point();
  progress_base.clear();
  cancel_wanted = false;
  cancel_noted = false;
  reset_cancel();
  paused = false;
  show_pending = false;
  engaged = false;
  if (main_window && gtk_widget_get_mapped(main_window))
    engage();
}

void busy_show_when_slow() {
  if (depth == 1 && !engaged && main_window && !gtk_widget_get_visible(main_window))
    show_pending = true;
}

void busy_end() {
  if (depth <= 0 || --depth > 0)
    return;
  show_pending = false;
  hide_cancel_button();
  end_progress();
  bool was_paused = paused;
  paused = false;
  if (!engaged || !main_window || was_paused) {
    engaged = false;
    set_filter(false);
    put_back_release();
    return;
  }
  // What came during the action is read now and thrown away. The window
  // shows what the action did only once input is taken again (the main
  // loop repaints it after the handler), so that what a user sees done can
  // be clicked at once.
  sync_display();
  drop_queued_input();
  engaged = false;
  set_filter(false);
  put_back_release();
  set_cursor(false);
  gdk_display_flush(display());
}

void busy_pause() {
  if (!active())
    return;
  paused = true;
  // A release that comes while the question is shown goes where it goes.
  start_button = start_keycode = 0;
  sync_display();
  drop_queued_input();
  set_filter(false);
  set_cursor(false);
  gdk_display_flush(display());
}

void busy_resume() {
  if (depth <= 0 || !paused)
    return;
  paused = false;
  if (!engaged || !main_window)
    return;
  set_filter(true);
  drop_queued_input();
  set_cursor(true);
  sync_display();
}

namespace {

// One pass of the main loop that dispatches only what is due at the
// priority of repainting or above: the window system's events, timers,
// resizing and repainting, not the idle work of lower priority (a grid
// shown during a load goes on measuring its rows out of sight there, for
// seconds with many rows). Returns whether anything was dispatched.
bool iterate_up_to_repaint() {
  GMainContext *context = g_main_context_default();
  if (!g_main_context_acquire(context))
    return false;
  gint ready_priority = 0;
  g_main_context_prepare(context, &ready_priority);
  const gint limit = GDK_PRIORITY_REDRAW;
  gint timeout = 0;
  std::vector<GPollFD> fds(8);
  gint n = g_main_context_query(context, limit, &timeout, fds.data(), (gint)fds.size());
  if (n > (gint)fds.size()) {
    fds.resize(n);
    n = g_main_context_query(context, limit, &timeout, fds.data(), n);
  }
  g_poll(fds.data(), (guint)n, 0);
  bool due = g_main_context_check(context, limit, fds.data(), n);
  if (due)
    g_main_context_dispatch(context);
  g_main_context_release(context);
  return due;
}

} // namespace

void busy_repaint() {
  // Without the filter, the main loop would take input here.
  if (!active())
    return;
  // The filter keeps input out; what runs is repainting, resizing and the
  // window system's other events. A bound keeps a source that never ends
  // from holding the action up.
  for (int i = 0; i < 200 && iterate_up_to_repaint(); i++)
    ;
  sync_display();
}

std::string save_progress_text(long written, long total) {
  return "Saving ... " + std::to_string(written) + " of " + row_count_text(total) + " written";
}

std::string load_progress_text(long rows, long total) {
  if (total < 0)
    return std::string(READING_ROWS_TEXT) + " " + std::to_string(rows);
  return std::string(READING_ROWS_TEXT) + " " + std::to_string(rows) + " of " +
         std::to_string(total);
}

std::string elapsed_text(double seconds) {
  char text[32];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%.1f s", seconds < 0 ? 0.0 : seconds);
  else
    std::snprintf(text, sizeof text, "%ld min %02ld s", (long)seconds / 60, (long)seconds % 60);
  return text;
}

std::string progress_text_with_time(const std::string &text, double seconds) {
  return text + " (" + elapsed_text(seconds) + ")";
}

void busy_save_progress(long written, long total) {
  if (!busy_running())
    return;
  show_window_when_due();
  progress_base = save_progress_text(written, total);
  if (!progress_due())
    return;
  show_progress_line();
  busy_repaint();
}

void busy_progress(const std::string &text) {
  if (!busy_running())
    return;
  show_window_when_due();
  progress_base = text;
  if (!progress_due())
    return;
  show_progress_line();
  busy_repaint();
}

void busy_reading_rows() {
  if (!busy_running())
    return;
  progress_base = READING_ROWS_TEXT;
  if (!active())
    return;
  show_progress(READING_ROWS_TEXT);
  busy_repaint();
}

void busy_load_progress(long rows, long total) {
  if (!busy_running())
    return;
  show_window_when_due();
  progress_base = load_progress_text(rows, total);
  if (!progress_due())
    return;
  show_progress_line();
  busy_repaint();
}

namespace {

void load_clicked(GtkButton *, gpointer) {
  void (*load)() = load_again;
  withdraw_load_again();
  if (load)
    load();
}

} // namespace

void offer_load_again(void (*load)()) {
  GtkWidget *area = outcome_action_area();
  if (!area || !load)
    return;
  load_again = load;
  make_area_button(&load_button, area, LOAD_AGAIN_LABEL, "Load the rows again (Alt+L)",
                   G_CALLBACK(load_clicked), G_CALLBACK(load_button_gone));
  gtk_widget_show(load_button);
  gtk_widget_show(area);
}

void withdraw_load_again() {
  load_again = NULL;
  if (!load_button || !gtk_widget_get_visible(load_button))
    return;
  gtk_widget_hide(load_button);
  GtkWidget *area = gtk_widget_get_parent(load_button);
  if (area && !(cancel_button && gtk_widget_get_visible(cancel_button)))
    gtk_widget_hide(area);
}

bool load_again_offered() {
  return load_button && gtk_widget_get_visible(load_button);
}
