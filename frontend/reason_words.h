#pragma once

// The reasons the core gives for a failure are English sentences (they are also what machine-read
// output and logs carry). A person reading the program in Chinese gets them in Chinese:
//
//   ReasonInChinese("cannot create /m/a.mp3.part: No space left on device")
//     == "无法创建 /m/a.mp3.part：设备上没有空间"
//
// Each known sentence is a pattern whose variable parts are kept as they are (paths, hosts,
// numbers, a library's own words) or are reasons in turn (an errno text, a step's failure). A
// sentence no pattern knows, or a part of one, stays as it came: a translation never drops a
// word of what went wrong. Texts are UTF-8.

#include <string>
#include <string_view>

namespace gedan {

std::string ReasonInChinese(std::string_view english);

}  // namespace gedan
