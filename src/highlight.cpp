/*
 * Reports no highlight for any message and leaves the string untouched.
 */
#include "highlight.h"

namespace droidtail {

bool highlight_message(std::string_view, bool, std::string&) { return false; }

}  // namespace droidtail
