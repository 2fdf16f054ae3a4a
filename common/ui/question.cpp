#include "ui/question.h"

#include "ui/busy.h"
#include "ui/grid_keys.h"

#include <cstring>

namespace {

GtkWidget *question_window = NULL;

void question_window_gone(GtkWidget *, gpointer) {
  question_window = NULL;
}

} // namespace

void set_question_window(GtkWidget *window) {
  if (question_window == window)
    return;
  question_window = window;
  if (window)
    g_signal_connect(window, "destroy", G_CALLBACK(question_window_gone), NULL);
}

gint (*question_answerer)(const char *title, const std::string &primary,
                          const std::string &secondary) = NULL;

bool question_title_case(const char *title) {
  if (!title || !g_ascii_isupper(title[0]))
    return false;
  // Each word after the first: small letters, or capitals only.
  for (const char *w = strchr(title, ' '); w; w = strchr(w + 1, ' ')) {
    const char *start = w + 1;
    const char *end = strchr(start, ' ');
    if (!end)
      end = start + strlen(start);
    bool capitals = end - start > 1, small = true;
    for (const char *c = start; c < end; c++) {
      capitals = capitals && !g_ascii_islower(*c);
      small = small && !g_ascii_isupper(*c);
    }
    if (!small && !capitals)
      return false;
  }
  return true;
}

gint ask_question(const char *title, const std::string &primary, const std::string &secondary,
                  const std::vector<QuestionButton> &buttons, gint default_response) {
  g_warn_if_fail(question_title_case(title));
  if (question_answerer) {
    gint response = question_answerer(title, primary, secondary);
    for (const QuestionButton &b : buttons)
      if (b.response == response)
        return response;
    return GTK_RESPONSE_CANCEL;
  }
  GtkWidget *dialog =
      gtk_message_dialog_new(question_window ? GTK_WINDOW(question_window) : NULL,
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  if (!secondary.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  GtkWidget *chosen = NULL;
  for (const QuestionButton &b : buttons) {
    GtkWidget *button = gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.response);
    if (b.response == default_response)
      chosen = button;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
  // Return gives the default answer, as its button says.
  if (chosen)
    gtk_widget_grab_focus(chosen);
  // Asked during a load or a save: the normal cursor, and input taken, while
  // the question is shown.
  busy_pause();
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  busy_resume();
  // Gone from the screen before whatever the answer starts, however long
  // that keeps the main loop from running.
  gdk_flush();
  // The grid has the keyboard again (unless a cell is being edited).
  give_grid_keyboard(question_window);
  // Escape, the title bar's close button, or the window going away.
  if (response == GTK_RESPONSE_DELETE_EVENT || response == GTK_RESPONSE_NONE)
    return GTK_RESPONSE_CANCEL;
  return response;
}
