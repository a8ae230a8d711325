#pragma once

// A failure reason from the core (English, UTF-8) as the window shows it: in the window's
// language, Chinese unless the English translation is loaded, with its control characters made
// spaces.

#include <QString>
#include <string_view>

namespace gedan {

QString ReasonText(std::string_view english);

}  // namespace gedan
