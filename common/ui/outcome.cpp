#include "ui/outcome.h"

#include "db/connection.h" // take_connection_note
#include "db/error_report.h"

namespace {

GtkWidget *outcome_label = NULL;
GtkWidget *outcome_bar = NULL;

void label_gone(GtkWidget *, gpointer) {
  outcome_label = NULL;
  outcome_bar = NULL;
}

void show_outcome(OutcomeKind kind, const std::string &shown) {
  if (!outcome_label)
    return;
  // What the connection layer has to tell (encryption, a move to another
  // node) goes with the next outcome, once, on the same line.
  std::string text = shown;
  std::string note = take_connection_note();
  if (!note.empty())
    text += "; " + note;
  if (gtk_label_get_ellipsize(GTK_LABEL(outcome_label)) == PANGO_ELLIPSIZE_NONE) {
    // A long text must not widen the window: it is cut short with an
    // ellipsis (and shown whole in the tooltip), in all the width there is.
    gtk_label_set_ellipsize(GTK_LABEL(outcome_label), PANGO_ELLIPSIZE_END);
    GtkWidget *box = gtk_widget_get_parent(outcome_label);
    if (outcome_bar && GTK_IS_BOX(box)) {
      gtk_box_set_child_packing(GTK_BOX(box), outcome_label, TRUE, TRUE, 0, GTK_PACK_START);
      gtk_misc_set_alignment(GTK_MISC(outcome_label), 0, 0.5);
    }
  }
  gtk_label_set_text(GTK_LABEL(outcome_label), text.c_str());
  gtk_widget_set_tooltip_text(outcome_label, text.c_str());
  if (outcome_bar) {
    GtkMessageType type = kind == OUTCOME_DONE      ? GTK_MESSAGE_INFO
                          : kind == OUTCOME_REFUSED ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_ERROR;
    gtk_info_bar_set_message_type(GTK_INFO_BAR(outcome_bar), type);
  }
}

} // namespace

void set_outcome_label(GtkWidget *label, GtkWidget *bar) {
  outcome_label = label;
  outcome_bar = bar;
  g_signal_connect(label, "destroy", G_CALLBACK(label_gone), NULL);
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
  outcome_label = NULL;
  outcome_bar = NULL;
}

void tell_outcome(const char *nl, const ActionOutcome &o) {
  if (!o.console.empty())
    say(nl, o.console);
  // A failure is always shown, even when its report had no words.
  if (!o.window.empty() || o.kind == OUTCOME_FAILED)
    show_outcome(o.kind, o.window);
}
