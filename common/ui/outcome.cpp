#include "ui/outcome.h"

#include "db/connection.h" // take_connection_note
#include "ui/null_cells.h" // cut_text
#include "ui/transport_icon.h"

namespace {

GtkWidget *outcome_label = NULL;
GtkWidget *outcome_bar = NULL;
GtkWidget *outcome_icon = NULL;
bool outcome_shown = false;
OutcomeKind last_kind = OUTCOME_DONE;

// While a progress line is shown: what the line said before it.
bool in_progress = false;
bool saved_shown = false;
std::string saved_text;
OutcomeKind saved_kind = OUTCOME_DONE;
GtkMessageType saved_type = GTK_MESSAGE_INFO;

// Back to no outcome line: no widgets, nothing shown.
void forget_outcome_widgets() {
  outcome_label = NULL;
  outcome_bar = NULL;
  outcome_icon = NULL;
  outcome_shown = false;
  in_progress = false;
}

// Only the label in use takes the outcome line with it: an earlier one
// destroyed later leaves the current one alone.
void label_gone(GtkWidget *label, gpointer) {
  if (label == outcome_label)
    forget_outcome_widgets();
}

// An outcome's text wraps to the width the label is given, in at most
// OUTCOME_MAX_LINES lines: what does not fit ends in an ellipsis (the
// tooltip holds the whole text). The label is an ellipsizing one, whose
// request is as narrow as an ellipsis, so it never widens the window; its
// layout is given the wrapping and the bound on its height here, at each
// request and before each drawing, and asked again for its height when its
// width changes.
const int OUTCOME_MAX_LINES = 4;

void bound_layout(GtkWidget *label) {
  PangoLayout *layout = gtk_label_get_layout(GTK_LABEL(label));
  PangoContext *context = pango_layout_get_context(layout);
  PangoFontMetrics *metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(label)->font_desc, pango_context_get_language(context));
  const int line = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  // Half a line to spare, for a line a little taller than the font's (a
  // character from another font).
  const int height = OUTCOME_MAX_LINES * line + line / 2;
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (pango_layout_get_height(layout) != height)
    pango_layout_set_height(layout, height);
}

// The label's own layout has no width while its request is computed: the
// height is that of a copy laid out in the width the label was given.
void bounded_requisition(GtkWidget *label, GtkRequisition *requisition, gpointer) {
  bound_layout(label);
  gint xpad = 0, ypad = 0;
  gtk_misc_get_padding(GTK_MISC(label), &xpad, &ypad);
  GtkAllocation a;
  gtk_widget_get_allocation(label, &a);
  PangoLayout *layout = pango_layout_copy(gtk_label_get_layout(GTK_LABEL(label)));
  pango_layout_set_width(layout, MAX(a.width - 2 * xpad, 1) * PANGO_SCALE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, NULL, &logical);
  g_object_unref(layout);
  requisition->width = 1;
  requisition->height = logical.height + 2 * ypad;
}

gboolean bounded_expose(GtkWidget *label, GdkEventExpose *, gpointer) {
  bound_layout(label);
  return FALSE;
}

void bounded_allocation(GtkWidget *label, GtkAllocation *allocation, gpointer) {
  gpointer laid_out = g_object_get_data(G_OBJECT(label), "gridora-outcome-width");
  if (GPOINTER_TO_INT(laid_out) == allocation->width)
    return;
  g_object_set_data(G_OBJECT(label), "gridora-outcome-width", GINT_TO_POINTER(allocation->width));
  gtk_widget_queue_resize(label);
}

// A caption without a bar gets one at its place in the box.
void put_caption_into_bar() {
  GtkWidget *box = gtk_widget_get_parent(outcome_label);
  if (!GTK_IS_BOX(box))
    return;
  GValue position = G_VALUE_INIT;
  g_value_init(&position, G_TYPE_INT);
  gtk_container_child_get_property(GTK_CONTAINER(box), outcome_label, "position", &position);
  g_object_ref(outcome_label);
  gtk_container_remove(GTK_CONTAINER(box), outcome_label);
  // The bar takes no more height than the caption did, so that nothing
  // below it moves while its text fits one line.
  static bool styled = false;
  if (!styled) {
    styled = true;
    gtk_rc_parse_string("style \"gridora-caption-bar\" {\n"
                        "  GtkInfoBar::content-area-border = 0\n"
                        "  GtkInfoBar::content-area-spacing = 4\n"
                        "  GtkInfoBar::action-area-border = 0\n"
                        "  GtkInfoBar::button-spacing = 0\n"
                        "}\n"
                        "widget \"*.gridora-caption-bar\" style \"gridora-caption-bar\"\n");
  }
  outcome_bar = gtk_info_bar_new();
  gtk_widget_set_name(outcome_bar, "gridora-caption-bar");
  GtkWidget *actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(outcome_bar));
  gtk_widget_hide(actions);
  gtk_widget_set_no_show_all(actions, TRUE);
  gtk_box_pack_start(GTK_BOX(box), outcome_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), outcome_bar, g_value_get_int(&position));
  gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(outcome_bar))),
                     outcome_label, FALSE, FALSE, 0);
  g_object_unref(outcome_label);
  gtk_widget_show(outcome_bar);
}

// At the first outcome: the bar around the label (with an icon before it),
// the label filling the bar's width, its text left-aligned and wrapped in
// at most OUTCOME_MAX_LINES lines.
void prepare_first_outcome() {
  if (outcome_shown)
    return;
  outcome_shown = true;
  bool caption = !outcome_bar;
  if (caption)
    put_caption_into_bar();
  GtkWidget *box = gtk_widget_get_parent(outcome_label);
  if (outcome_bar && GTK_IS_BOX(box)) {
    gtk_box_set_child_packing(GTK_BOX(box), outcome_label, TRUE, TRUE, 0, GTK_PACK_START);
    outcome_icon = gtk_image_new();
    gtk_box_pack_start(GTK_BOX(box), outcome_icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), outcome_icon, 0);
    gtk_misc_set_alignment(GTK_MISC(outcome_icon), 0.5, 0);
    gtk_widget_show(outcome_icon);
  }
  gtk_misc_set_alignment(GTK_MISC(outcome_label), 0, 0.5);
  gtk_label_set_line_wrap(GTK_LABEL(outcome_label), FALSE);
  gtk_label_set_ellipsize(GTK_LABEL(outcome_label), PANGO_ELLIPSIZE_END);
  g_signal_connect_after(outcome_label, "size-request", G_CALLBACK(bounded_requisition), NULL);
  g_signal_connect_after(outcome_label, "size-allocate", G_CALLBACK(bounded_allocation), NULL);
  g_signal_connect(outcome_label, "expose-event", G_CALLBACK(bounded_expose), NULL);
}

GtkMessageType message_type(OutcomeKind kind) {
  return kind == OUTCOME_DONE      ? GTK_MESSAGE_INFO
         : kind == OUTCOME_REFUSED ? GTK_MESSAGE_WARNING
                                   : GTK_MESSAGE_ERROR;
}

// The label's text takes the colour the bar gives its own text, which goes
// with the bar's background (the theme's colours of messages, or the
// toolkit's own pair): the theme's colour for labels, light in a dark
// theme, would stand on the bar's light yellow of a theme without them.
void take_bar_colours(GtkWidget *bar, GtkStyle *, gpointer) {
  if (!outcome_label || bar != outcome_bar)
    return;
  static const char *const names[][2] = {{"info_fg_color", "info_bg_color"},
                                         {"warning_fg_color", "warning_bg_color"},
                                         {"question_fg_color", "question_bg_color"},
                                         {"error_fg_color", "error_bg_color"}};
  GtkMessageType type = gtk_info_bar_get_message_type(GTK_INFO_BAR(bar));
  int n = type == GTK_MESSAGE_WARNING    ? 1
          : type == GTK_MESSAGE_QUESTION ? 2
          : type == GTK_MESSAGE_ERROR    ? 3
                                         : 0;
  GtkStyle *style = gtk_widget_get_style(bar);
  GdkColor fg, bg;
  // A theme that names the colours of messages gives both; the bar draws
  // its background in the second. Without them the bar draws the toolkit's
  // own light or strong colour, and the text is black or white, whichever
  // stands out from it.
  if (!gtk_style_lookup_color(style, names[n][0], &fg) ||
      !gtk_style_lookup_color(style, names[n][1], &bg)) {
    const GdkColor &fill = style->bg[GTK_STATE_NORMAL];
    double light = (0.2126 * fill.red + 0.7152 * fill.green + 0.0722 * fill.blue) / 65535.0;
    gdk_color_parse(light > 0.5 ? "#000000" : "#ffffff", &fg);
  }
  gtk_widget_modify_fg(outcome_label, GTK_STATE_NORMAL, &fg);
}

// At most this many characters of an outcome are shown, in the line and
// in its tooltip: a text of any length lays out at once.
const long OUTCOME_SHOWN_CHARS = 2000;

void set_line(GtkMessageType type, const std::string &whole) {
  prepare_first_outcome();
  const std::string text = cut_text(whole.c_str(), OUTCOME_SHOWN_CHARS);
  gtk_label_set_text(GTK_LABEL(outcome_label), text.c_str());
  gtk_widget_set_tooltip_text(outcome_label, text.c_str());
  if (outcome_bar) {
    gtk_info_bar_set_message_type(GTK_INFO_BAR(outcome_bar), type);
    if (!g_object_get_data(G_OBJECT(outcome_bar), "gridora-bar-colours")) {
      g_object_set_data(G_OBJECT(outcome_bar), "gridora-bar-colours", GINT_TO_POINTER(1));
      g_signal_connect_after(outcome_bar, "style-set", G_CALLBACK(take_bar_colours), NULL);
    }
    take_bar_colours(outcome_bar, NULL, NULL);
  }
  if (outcome_icon) {
    const char *stock = type == GTK_MESSAGE_INFO      ? GTK_STOCK_DIALOG_INFO
                        : type == GTK_MESSAGE_WARNING ? GTK_STOCK_DIALOG_WARNING
                                                      : GTK_STOCK_DIALOG_ERROR;
    gtk_image_set_from_stock(GTK_IMAGE(outcome_icon), stock, GTK_ICON_SIZE_MENU);
    gtk_widget_show(outcome_icon);
  }
}

} // namespace

void set_outcome_label(GtkWidget *label, GtkWidget *bar) {
  forget_outcome_widgets();
  last_kind = OUTCOME_DONE;
  outcome_label = label;
  outcome_bar = bar;
  g_signal_connect(label, "destroy", G_CALLBACK(label_gone), NULL);
}

void show_outcome(OutcomeKind kind, const std::string &shown) {
  in_progress = false;
  last_kind = kind;
  if (!outcome_label)
    return;
  // What the connection layer has to tell (a move to another node, and
  // with a success whether the session is encrypted) goes with the next
  // outcome, once, on the same line.
  std::string text = shown;
  std::string transport;
  std::string note = take_connection_note(kind == OUTCOME_DONE, &transport);
  if (!note.empty())
    text += "; " + note;
  set_line(message_type(kind), text);
  // The encryption state stays on view after the line has moved on.
  show_transport_state(outcome_label, transport);
}

void show_progress(const std::string &text) {
  if (!outcome_label)
    return;
  if (!in_progress) {
    in_progress = true;
    saved_shown = outcome_shown;
    saved_text = gtk_label_get_text(GTK_LABEL(outcome_label));
    saved_kind = last_kind;
    saved_type =
        outcome_bar ? gtk_info_bar_get_message_type(GTK_INFO_BAR(outcome_bar)) : GTK_MESSAGE_INFO;
  }
  set_line(GTK_MESSAGE_INFO, text);
}

GtkWidget *outcome_action_area() {
  if (!outcome_label || !outcome_bar)
    return NULL;
  return gtk_info_bar_get_action_area(GTK_INFO_BAR(outcome_bar));
}

void end_progress() {
  if (!in_progress || !outcome_label)
    return;
  in_progress = false;
  last_kind = saved_kind;
  set_line(saved_type, saved_text);
  if (!saved_shown && outcome_icon)
    gtk_widget_hide(outcome_icon);
}

ActionOutcome outcome_done(const std::string &console, const std::string &window) {
  return {OUTCOME_DONE, console, window, ErrorReport()};
}

ActionOutcome outcome_refused(const std::string &console, const std::string &window) {
  return {OUTCOME_REFUSED, console, window, ErrorReport()};
}

ActionOutcome outcome_refused(const std::string &line) {
  return {OUTCOME_REFUSED, line, line, ErrorReport()};
}

ActionOutcome outcome_failed(const std::string &line) {
  return {OUTCOME_FAILED, line, line, ErrorReport()};
}

ActionOutcome outcome_connection_lost() {
  return {OUTCOME_FAILED, "", "Connection lost: nothing was done", ErrorReport()};
}

ActionOutcome outcome_after_report(const ErrorReport &r, const std::string &consequence,
                                   const std::string &lost_consequence) {
  if (r.lost)
    return {OUTCOME_FAILED, "",
            lost_consequence.empty() ? "Connection lost\n" + consequence
                                     : "Connection lost: " + lost_consequence,
            r};
  std::string text = r.message;
  if (!consequence.empty())
    text += "\n" + consequence;
  return {OUTCOME_FAILED, "", text, r};
}

ActionOutcome outcome_loaded(const std::string &loaded, const ErrorReport &list) {
  if (!list)
    return outcome_done("", loaded);
  ActionOutcome o =
      outcome_refused("", loaded + "; the drop-down list could not be read: " + list.message);
  o.report = list;
  return o;
}

ActionOutcome outcome_after_report_saying(const ErrorReport &r, const std::string &line,
                                          const std::string &lost_consequence) {
  ActionOutcome o = outcome_after_report(r, line, lost_consequence);
  o.console = line;
  return o;
}

void reset_outcome_state() {
  if (outcome_label)
    g_signal_handlers_disconnect_by_func(outcome_label, (gpointer)label_gone, NULL);
  forget_outcome_widgets();
  last_kind = OUTCOME_DONE;
}

void tell_outcome(const char *nl, const ActionOutcome &o) {
  if (!o.console.empty())
    say(nl, o.console);
  // A failure is always shown, even when its report had no words.
  if (!o.window.empty() || o.kind == OUTCOME_FAILED)
    show_outcome(o.kind, o.window);
  else if (o.kind == OUTCOME_DONE)
    tell_quiet_success();
}

void tell_quiet_success() {
  if (outcome_label)
    show_transport_state(outcome_label, pending_transport_note());
}
