#pragma once

// Expected internal texts are written in UTF-8 in the test sources and converted, so a source
// file's own encoding never matters.
//
//   EXPECT_EQ(table.GetItemText(0, kColumnName), G("晴天"));

#include <string_view>

#include "text/encoding.h"

namespace gedan::testing {

inline Text G(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

}  // namespace gedan::testing
