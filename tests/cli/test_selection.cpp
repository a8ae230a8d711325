/*
 * ParseSelection turns text such as "0,2,5-9" into row indexes below a row count, sorted and
 * without repeats. It returns false with a message on bad text, and then leaves the caller's
 * vector as it was.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/selection.h"

namespace gedan::cli {
namespace {

TEST(ParseSelectionTest, IndexesAndRangesInOrderWithoutRepeats) {
  const struct {
    const char* text;
    std::vector<int> rows;
  } cases[] = {
      {"0", {0}},   {"0,2,5-9", {0, 2, 5, 6, 7, 8, 9}}, {"9,1,1,0-2", {0, 1, 2, 9}}, {"11", {11}},
      {"3-3", {3}},
  };
  for (const auto& c : cases) {
    std::vector<int> rows;
    std::string error;
    // With 12 rows, index 11 is the last valid one.
    EXPECT_TRUE(ParseSelection(c.text, 12, rows, error)) << c.text << ": " << error;
    EXPECT_EQ(rows, c.rows) << c.text;
  }
}

TEST(ParseSelectionTest, RefusesMalformedAndOutOfRangeSelections) {
  for (const char* text : {"", ",", "1,", ",1", "a", "1-", "-1", "3-1", "1--2", " 1", "1 ", "+1",
                           "12", "0-12", "99999999999999999999", "1.5"}) {
    std::vector<int> rows = {42};
    std::string error;
    EXPECT_FALSE(ParseSelection(text, 12, rows, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    // The vector was filled with 42 beforehand, and a refused text must leave it unchanged.
    EXPECT_EQ(rows, std::vector<int>{42}) << text;
  }
  std::vector<int> rows;
  std::string error;
  // With no rows at all, even "0" is out of range.
  EXPECT_FALSE(ParseSelection("0", 0, rows, error));
}

}  // namespace
}  // namespace gedan::cli
