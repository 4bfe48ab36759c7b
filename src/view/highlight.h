#pragma once

#include <string>
#include <string_view>

namespace droidtail {

/// Colours the telling parts of a StrictMode violation, and with `gc_color` of a
/// garbage-collector report. Returns true and fills `highlighted` when it applies.
inline bool highlight_message(std::string_view message, bool gc_color, std::string& highlighted);

/// highlight_message for a message that starts as a StrictMode or GC report may.
bool highlight_starting_message(std::string_view message, bool gc_color, std::string& highlighted);

inline bool highlight_message(std::string_view message, bool gc_color, std::string& highlighted) {
    // "StrictMode…" or "GC_…": nearly every message fails on its first character.
    const char first = message.empty() ? '\0' : message.front();
    if (first != 'S' && (!gc_color || first != 'G')) return false;
    return highlight_starting_message(message, gc_color, highlighted);
}

}  // namespace droidtail
