// The watch cursor recognised from outside: what the display shows at the
// pointer (XFixes) compared with the frames of the toolkit's GDK_WATCH
// cursor, which libXcursor loads from the cursor theme as the programs do.
#include "desktop.h"

#include <gdk/gdkx.h>

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace gridora_test {

namespace {

// The watch's frames at the size the programs get (their display and
// environment are the test's); null without a cursor theme.
XcursorImages *watch_frames() {
  static XcursorImages *frames = NULL;
  static bool loaded = false;
  Display *d = gdk_x11_get_default_xdisplay();
  if (!loaded && d) {
    loaded = true;
    frames = XcursorShapeLoadImages(XC_watch, XcursorGetTheme(d), XcursorGetDefaultSize(d));
  }
  return frames;
}

bool same_image(const XFixesCursorImage *shown, const XcursorImage *frame) {
  if ((int)frame->width != shown->width || (int)frame->height != shown->height)
    return false;
  for (int i = 0; i < shown->width * shown->height; i++)
    if ((XcursorPixel)(shown->pixels[i] & 0xffffffffUL) != frame->pixels[i])
      return false;
  return true;
}

} // namespace

bool watch_cursor_shown() {
  Display *d = gdk_x11_get_default_xdisplay();
  int event_base, error_base;
  XcursorImages *frames = watch_frames();
  if (!d || !frames || !XFixesQueryExtension(d, &event_base, &error_base))
    return false;
  XFixesCursorImage *image = XFixesGetCursorImage(d);
  if (!image)
    return false;
  bool found = false;
  for (int f = 0; f < frames->nimage && !found; f++)
    found = same_image(image, frames->images[f]);
  XFree(image);
  return found;
}

bool watch_cursor_known() {
  return watch_frames() != NULL;
}

} // namespace gridora_test
