#include "ui/outcome.h"

#include "db/connection.h" // take_connection_note
#include "db/error_report.h"

namespace {

GtkWidget *outcome_label = NULL;
GtkWidget *outcome_bar = NULL;
GtkWidget *outcome_icon = NULL;
bool outcome_shown = false;
// Whether the label is the information bar's, which wraps (set_wrapping).
bool wrapping_bar = false;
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
  wrapping_bar = false;
  in_progress = false;
}

// Only the label in use takes the outcome line with it: an earlier one
// destroyed later leaves the current one alone.
void label_gone(GtkWidget *label, gpointer) {
  if (label == outcome_label)
    forget_outcome_widgets();
}

// A wrapped label asks for the width of the text laid out in the width it
// was given, so it never widens the window, and lays its text out again
// whenever that width changes.
void wrap_requisition(GtkWidget *, GtkRequisition *requisition, gpointer) {
  requisition->width = 1;
}

void wrap_allocation(GtkWidget *label, GtkAllocation *allocation, gpointer) {
  gint width = -1;
  gtk_widget_get_size_request(label, &width, NULL);
  if (allocation->width > 1 && allocation->width != width)
    gtk_widget_set_size_request(label, allocation->width, -1);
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
  gtk_label_set_justify(GTK_LABEL(outcome_label), GTK_JUSTIFY_CENTER);
  gtk_widget_show(outcome_bar);
}

// At the first outcome: the bar around the label (with an icon before it),
// the label filling the bar's width and wrapping its text.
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
  if (caption) {
    // A caption keeps its one line, so that the grid below never moves: a
    // long text is cut short there, and shown whole in the tooltip.
    gtk_label_set_ellipsize(GTK_LABEL(outcome_label), PANGO_ELLIPSIZE_END);
    return;
  }
  wrapping_bar = true;
  gtk_label_set_line_wrap_mode(GTK_LABEL(outcome_label), PANGO_WRAP_WORD_CHAR);
  g_signal_connect_after(outcome_label, "size-request", G_CALLBACK(wrap_requisition), NULL);
  g_signal_connect(outcome_label, "size-allocate", G_CALLBACK(wrap_allocation), NULL);
}

// In the information bar a warning or an error wraps, so that its reason
// can be read whole in any width; information keeps one line (a long one
// is cut short, and shown whole in the tooltip), so that the grid below
// stays where it was.
void set_wrapping(GtkMessageType type) {
  if (!wrapping_bar)
    return;
  bool wrap = type != GTK_MESSAGE_INFO;
  gtk_label_set_line_wrap(GTK_LABEL(outcome_label), wrap);
  gtk_label_set_ellipsize(GTK_LABEL(outcome_label),
                          wrap ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
  gtk_widget_queue_resize(outcome_label);
}

GtkMessageType message_type(OutcomeKind kind) {
  return kind == OUTCOME_DONE      ? GTK_MESSAGE_INFO
         : kind == OUTCOME_REFUSED ? GTK_MESSAGE_WARNING
                                   : GTK_MESSAGE_ERROR;
}

void set_line(GtkMessageType type, const std::string &text) {
  prepare_first_outcome();
  set_wrapping(type);
  gtk_label_set_text(GTK_LABEL(outcome_label), text.c_str());
  gtk_widget_set_tooltip_text(outcome_label, text.c_str());
  if (outcome_bar)
    gtk_info_bar_set_message_type(GTK_INFO_BAR(outcome_bar), type);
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
  // What the connection layer has to tell (encryption, a move to another
  // node) goes with the next outcome, once, on the same line.
  std::string text = shown;
  std::string note = take_connection_note();
  if (!note.empty())
    text += "; " + note;
  set_line(message_type(kind), text);
}

OutcomeKind last_outcome_kind() {
  return last_kind;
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
  return {OUTCOME_DONE, console, window};
}

ActionOutcome outcome_refused(const std::string &console, const std::string &window) {
  return {OUTCOME_REFUSED, console, window};
}

ActionOutcome outcome_refused(const std::string &line) {
  return {OUTCOME_REFUSED, line, line};
}

ActionOutcome outcome_failed(const std::string &line) {
  return {OUTCOME_FAILED, line, line};
}

ActionOutcome outcome_connection_lost() {
  return {OUTCOME_FAILED, "", "Connection lost: nothing was done"};
}

ActionOutcome outcome_after_report(const std::string &consequence,
                                   const std::string &lost_consequence) {
  if (last_report_lost_connection())
    return {OUTCOME_FAILED, "",
            lost_consequence.empty() ? "Connection lost\n" + consequence
                                     : "Connection lost: " + lost_consequence};
  std::string text = last_report_message();
  if (!consequence.empty())
    text += "\n" + consequence;
  return {OUTCOME_FAILED, "", text};
}

ActionOutcome outcome_after_report_saying(const std::string &line,
                                          const std::string &lost_consequence) {
  ActionOutcome o = outcome_after_report(line, lost_consequence);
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
}
