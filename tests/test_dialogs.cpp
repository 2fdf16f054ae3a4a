// The deadline of the test main on dialogs: a question that no test
// answers ends within seconds, with a failure that names it, instead of
// holding the test until CTest's timeout.
#include "desktop.h"
#include "ui/question.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace gridora_test {
namespace {

gint answer = 0;

void ask(const char *title) {
  answer = ask_question(title, "Nobody answers this", "Its secondary text",
                        {{"_Cancel", GTK_RESPONSE_CANCEL}, {"_Go On", GTK_RESPONSE_ACCEPT}},
                        GTK_RESPONSE_ACCEPT);
}

class GuiDialogDeadline : public testing::Test {
protected:
  void SetUp() override { watch_dialogs(1); }
  void TearDown() override { watch_dialogs(kDialogDeadline); }
};

TEST_F(GuiDialogDeadline, AnUnexpectedQuestionFailsNamingItAndIsCancelled) {
  gint64 started = g_get_monotonic_time();
  EXPECT_NONFATAL_FAILURE(ask("Unexpected"), "dialog \"Unexpected\": \"Nobody answers this\" / "
                                             "\"Its secondary text\" was still open after 1 s");
  EXPECT_EQ(answer, GTK_RESPONSE_CANCEL);
  EXPECT_LT(g_get_monotonic_time() - started, 4 * G_USEC_PER_SEC);
}

// An answer is given once: the same question asked again is not expected.
TEST_F(GuiDialogDeadline, ASecondQuestionOfTheTitleAnsweredOnceFails) {
  DialogAnswer once("Twice", GTK_RESPONSE_ACCEPT);
  ask("Twice");
  EXPECT_TRUE(once.seen);
  EXPECT_EQ(answer, GTK_RESPONSE_ACCEPT);
  EXPECT_NONFATAL_FAILURE(ask("Twice"), "dialog \"Twice\"");
  EXPECT_EQ(answer, GTK_RESPONSE_CANCEL);
}

} // namespace
} // namespace gridora_test
