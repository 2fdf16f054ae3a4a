/*
 * Keeps the last encryption state told on the outcome label itself and shows it as a tooltip or a
 * padlock. show_transport_state stores a non-empty state, reads back whatever is kept, then goes
 * by where the label sits: outside an info bar the label takes the tooltip, inside one its box
 * gains, updates or loses the icon. The box holds the icon's pointer, which transport_icon reads.
 */
#include "ui/transport_icon.h"

namespace {

const char ICON_KEY[] = "gridora-transport-icon";
const char STATE_KEY[] = "gridora-transport-state";

// Clears the box's pointer however the icon is destroyed, so that transport_icon gives null and
// the next encrypted state makes a new icon.
void icon_gone(GtkWidget *, gpointer box) {
  g_object_set_data(G_OBJECT(box), ICON_KEY, NULL);
}

// The prefix has 17 characters: "session encrypted (TLS)" matches, while "session not encrypted:
// ..." already differs at its ninth, 'n' against 'e'.
bool is_encrypted(const std::string &state) {
  return state.compare(0, 17, "session encrypted") == 0;
}

} // namespace

GtkWidget *transport_icon(GtkWidget *label) {
  GtkWidget *box = label ? gtk_widget_get_parent(label) : NULL;
  return box ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(box), ICON_KEY)) : NULL;
}

void show_transport_state(GtkWidget *label, const std::string &state) {
  if (!label)
    return;
  if (!state.empty())
    g_object_set_data_full(G_OBJECT(label), STATE_KEY, g_strdup(state.c_str()), g_free);
  const char *told = static_cast<const char *>(g_object_get_data(G_OBJECT(label), STATE_KEY));
  if (!told)
    return;
  GtkWidget *box = gtk_widget_get_parent(label);
  if (!GTK_IS_BOX(box) || !gtk_widget_get_ancestor(label, GTK_TYPE_INFO_BAR)) {
    // A caption before its first outcome.
    gtk_widget_set_tooltip_text(label, told);
    return;
  }
  GtkWidget *icon = transport_icon(label);
  if (!is_encrypted(told)) {
    // No padlock for a plain session: it would only narrow the line.
    if (icon)
      gtk_widget_destroy(icon);
    return;
  }
  if (!icon) {
    icon = gtk_image_new_from_stock(GTK_STOCK_DIALOG_AUTHENTICATION, GTK_ICON_SIZE_MENU);
    gtk_widget_set_name(icon, TRANSPORT_ICON_NAME);
    gtk_misc_set_alignment(GTK_MISC(icon), 0.5, 0);
    gtk_box_pack_end(GTK_BOX(box), icon, FALSE, FALSE, 2);
    g_object_set_data(G_OBJECT(box), ICON_KEY, icon);
    g_signal_connect(icon, "destroy", G_CALLBACK(icon_gone), box);
    gtk_widget_show(icon);
  }
  gtk_widget_set_tooltip_text(icon, told);
  // Its name for a screen reader says the same.
  AtkObject *accessible = gtk_widget_get_accessible(icon);
  if (accessible)
    atk_object_set_name(accessible, told);
}
