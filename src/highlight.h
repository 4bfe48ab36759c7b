#pragma once

#include <string>
#include <string_view>

namespace droidtail {

/// Colours the telling parts of a StrictMode violation, and with `gc_color` of a
/// garbage-collector report. Returns true and fills `highlighted` when it applies.
bool highlight_message(std::string_view message, bool gc_color, std::string& highlighted);

}  // namespace droidtail
