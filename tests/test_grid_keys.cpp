// What a paste needs, without the toolkit: the fields of a clipboard line,
// a whole number for a number cell, a check box's texts.
#include "ui/grid_keys.h"

#include <gtest/gtest.h>

#include <climits>

// Two tabs in a row keep an empty field between them, so later values stay in their columns. An
// empty text still gives one empty field, not an empty list.
TEST(PureGridKeys, PastedFieldsAreTheFirstLineCutAtTabs) {
  using V = std::vector<std::string>;
  EXPECT_EQ(pasted_fields("42"), V{"42"});
  // The "\r" of a CRLF line end must not stay in the last field.
  EXPECT_EQ(pasted_fields("42\r\nsecond"), V{"42"});
  EXPECT_EQ(pasted_fields("Cup\t7\t\t1"), (V{"Cup", "7", "", "1"}));
  EXPECT_EQ(pasted_fields(""), V{""});
  EXPECT_EQ(pasted_fields("\tx\n"), (V{"", "x"}));
}

// Blanks may surround the number but not split it, and the range is that of int: 2147483647
// passes, 2147483648 is refused.
TEST(PureGridKeys, NumberCellsTakeWholeNumbersOnly) {
  struct Case {
    const char *text;
    bool whole;
    int value;
  } cases[] = {
      {"42", true, 42},
      {" -5 ", true, -5},
      {"+7", true, 7},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0},
      {"12abc", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {"-", false, 0},
      {"1 2", false, 0},
  };
  for (const Case &c : cases) {
    int v = 0;
    EXPECT_EQ(whole_number_text(c.text, v), c.whole) << c.text;
    // What a refused text leaves in v is not checked.
    if (c.whole) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Letter case and surrounding blanks do not matter; an empty text is refused, not read as
// unchecked.
TEST(PureGridKeys, CheckBoxesTakeZeroOneTrueFalse) {
  struct Case {
    const char *text;
    bool ok, active;
  } cases[] = {{"1", true, true},      {"0", true, false},     {"true", true, true},
               {"FALSE", true, false}, {" True ", true, true}, {"yes", false, false},
               {"", false, false},     {"2", false, false}};
  for (const Case &c : cases) {
    bool active = false;
    EXPECT_EQ(check_box_text(c.text, active), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(active, c.active) << c.text;
    }
  }
}
