#pragma once

// Why a -o TEMPLATE was refused, in the user's language.

#include <string>

#include "download/name_template.h"

namespace gedan::cli {

std::string NameTemplateProblemText(const NameTemplateProblem& problem);

}  // namespace gedan::cli
