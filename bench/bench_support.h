#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "follow/filters.h"
#include "output/writer.h"
#include "utils/text.h"

namespace droidtail::bench {

/// A writer that keeps nothing: measures rendering, not the output stream.
class NullWriter : public Writer {
public:
    NullWriter(std::optional<int> width, bool show_colors) : Writer(width, show_colors) {}
    void write(std::string_view text) override { bytes += text.size(); }
    std::size_t bytes = 0;
};

/// The ignore list that -I builds: every system tag anchored at both ends.
inline std::vector<std::string> anchored_system_tags() {
    std::vector<std::string> entries;
    for (const auto& pattern : SYSTEM_TAGS) {
        std::string entry = "^";
        entry += strip_unicode_space(pattern);
        entry += '$';
        entries.push_back(std::move(entry));
    }
    return entries;
}

/// A message of about `bytes` bytes of words, with a non-ASCII run now and then.
inline std::string long_message(std::size_t bytes) {
    static constexpr std::string_view WORDS[] = {"request", "surface",  "buffer", "frame", "binder", "looper",
                                                 "Grüße",   "загрузка", "日志",   "cache", "token",  "window"};
    std::string text;
    text.reserve(bytes + 16);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += WORDS[(i * 7 + i / 5) % std::size(WORDS)];
        text += ' ';
    }
    return text;
}

}  // namespace droidtail::bench
