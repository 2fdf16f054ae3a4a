// The session's encryption state where the user can look at it any time: a
// small icon at the end of the outcome line's bar, shown from the first
// successful outcome that told the state, with the state in its tooltip in
// the words that outcome used: a padlock (the stock authentication icon)
// while the session is encrypted, none while it is not (a later success
// that tells a plain session takes it away). A caption that is not in its
// bar yet (a load that worked leaves the caption's text as it is) takes the
// state, either, as its tooltip until its first outcome puts it into the
// bar, with the padlock. Only a success tells a state: a failed reopening
// never adds or changes it.
//
// State kept here (transport_icon.cpp): none; the state and the icon hang
// on the outcome label and the box that holds it, and go with them.
#ifndef GRIDORA_TRANSPORT_ICON_H
#define GRIDORA_TRANSPORT_ICON_H

#include <gtk/gtk.h>

#include <string>

// The widget name of the icon, for the tests.
#define TRANSPORT_ICON_NAME "gridora-transport"

// Shows `state` ("session encrypted (TLS)", "session not encrypted: ...")
// by the outcome label `label`; an empty `state` shows the one told before,
// if any (the icon once the label is in its bar). The icon is made at the
// first call in a bar and updated at the next ones.
void show_transport_state(GtkWidget *label, const std::string &state);
// The icon by `label`, or null while there is none.
GtkWidget *transport_icon(GtkWidget *label);

#endif
