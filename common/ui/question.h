// A question to the user: a HIG alert over the main window with a primary
// text, a secondary text and the buttons of its answers. Escape and closing
// the alert mean cancel; Return gives the default answer. Every question of
// the programs is asked through here.
//
// State kept here (question.cpp): the window the questions stand over (null
// while there is none), and the test hook question_answerer.
#ifndef GRIDORA_QUESTION_H
#define GRIDORA_QUESTION_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct QuestionButton {
  const char *label; // with its mnemonic, e.g. "_Cancel"
  gint response;     // what ask_question returns when it is chosen
};

// The window the questions stand over (the main window watch_unsaved was
// given; null while there is none).
void set_question_window(GtkWidget *window);

// Whether `title` is written as every question's title is: in sentence
// case ("Table changed"), its first letter a capital and every other word
// in small letters, save a word in capitals only (a name such as SQL).
bool question_title_case(const char *title);

// Asks, modally, and returns the response of the chosen button; Escape and
// closing the alert give GTK_RESPONSE_CANCEL. The alert is titled `title`
// (a title in another case is a fault of the caller, warned of)
// and shows the warning icon; the buttons stand in the order given, the
// default one has the focus.
gint ask_question(const char *title, const std::string &primary, const std::string &secondary,
                  const std::vector<QuestionButton> &buttons, gint default_response);

// Test hook: when set, ask_question shows nothing and returns what this gives (as
// GTK_RESPONSE_CANCEL when it is none of the buttons' responses): the
// tests that run without a display answer the questions so.
extern gint (*question_answerer)(const char *title, const std::string &primary,
                                 const std::string &secondary);

#endif
