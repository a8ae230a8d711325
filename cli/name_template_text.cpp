/*
 * Turns a refused name template's problem into one sentence in the user's language: each kind
 * picks its own translated pattern, and Fill puts the problem's `what` text into its {1}.
 */
#include "cli/name_template_text.h"

#include "cli/messages.h"

namespace gedan::cli {

std::string NameTemplateProblemText(const NameTemplateProblem& problem) {
  switch (problem.kind) {
    case NameTemplateProblem::kNone:
      break;
    case NameTemplateProblem::kEmpty:
      return Fill(_("the name template '{1}' has an empty part"), {problem.what});
    case NameTemplateProblem::kUnknownField:
      // The literal {artist}, {index:03} and the rest survive Fill, which replaces only a brace,
      // one digit from 1 to 9 and a closing brace.
      return Fill(_("unknown field {1} in the name template (known: {artist}, {title}, {name}, "
                    "{index}, {index:03}, {playlist}, {hash})"),
                  {problem.what});
    case NameTemplateProblem::kUnclosedField:
      return Fill(_("the field '{1}' of the name template has no closing }"), {problem.what});
    case NameTemplateProblem::kBadWidth:
      return Fill(_("{1}: the width of {index:NN} is one or two digits"), {problem.what});
    case NameTemplateProblem::kAbsolute:
      return Fill(_("the name template '{1}' names a place inside the folder, so it cannot "
                    "start with /"),
                  {problem.what});
    case NameTemplateProblem::kParentFolder:
      return Fill(_("the name template may not have a part '{1}'"), {problem.what});
  }
  // kNone, and any kind the switch does not list, ends here with an empty text.
  return {};
}

}  // namespace gedan::cli
