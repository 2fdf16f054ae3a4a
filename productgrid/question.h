// A question to the user before a save does something they may not want: a
// HIG alert over the main window, with a primary and a secondary text and
// the buttons given; Escape and closing it mean cancel.
#ifndef PRODUCTGRID_QUESTION_H
#define PRODUCTGRID_QUESTION_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct QuestionButton {
  const char *label; // with a mnemonic
  gint response;
};

// Shows the alert titled `title` over the main window and returns the
// response of the button pressed: GTK_RESPONSE_CANCEL for Escape, for
// closing it, and for a button whose response it is. Return presses the
// button of `default_response`.
gint ask_question(const char *title, const std::string &primary, const std::string &secondary,
                  const std::vector<QuestionButton> &buttons, gint default_response);

// When set, ask_question shows nothing and returns what this gives: the
// tests that run without a display answer the questions so.
extern gint (*question_answerer)(const char *title, const std::string &primary,
                                 const std::string &secondary);

#endif
