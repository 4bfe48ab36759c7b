#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace droidtail {

/// Literals one of which every match of `pattern` holds (a pattern that
/// compiles, with no options of its own beyond UTF and Unicode classes): the
/// longest run of plain characters each top-level alternative must match.
/// Empty when no such run can be read safely: a pattern that sets options
/// (case, spacing), quotes, uses verbs or escapes of characters, or has an
/// alternative with no plain character it must match.
std::vector<std::string> required_literals(std::string_view pattern);

}  // namespace droidtail
