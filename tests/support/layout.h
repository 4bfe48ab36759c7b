#pragma once

#include <string>

#include "support/sgr.h"

namespace droidtail::testing {

/// `text` `times` over.
inline std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

/// The bytes of a start or death banner as the views draw them, with colours
/// or without: the one place that the tests of each feature build them from.
struct BannerLayout {
    bool colors = true;
    int bar_width = 24;  ///< the full header width less the space after the bar
    int pid_width = 5;   ///< an empty field shows this many "-"

    std::string start_bar() const {
        return colors ? sgr("92;102", std::string(bar_width, ' ')) : repeat("\xE2\x96\x93", bar_width);  // ▓
    }
    std::string death_bar() const {
        return colors ? sgr("91;101", std::string(bar_width, ' ')) : repeat("\xE2\x96\x92", bar_width);  // ▒
    }
    /// A field of a start banner: yellow with colours; an empty one dashes.
    std::string field(const std::string& value) const {
        const std::string text = value.empty() ? std::string(pid_width, '-') : value;
        return colors ? sgr("93", text) : text;
    }
    std::string start(const std::string& package, const std::string& target, const std::string& pid,
                      const std::string& uid = "", const std::string& gids = "") const {
        const std::string bar = start_bar();
        return bar + "\n" + bar + " Process " + field(package) + " created for " + field(target) + "\n" + bar +
               " PID: " + field(pid) + "   UID: " + field(uid) + "   GIDs: " + field(gids) + "\n" + bar + "\n";
    }
    std::string death(const std::string& name, const std::string& pid) const {
        const std::string bar = death_bar();
        return bar + "\n" + bar + " Process " + field(name) + " (PID: " + field(pid) + ") ended\n" + bar + "\n";
    }
};

/// A record's level badge, the letter between spaces: in its colours (`params`) or plain.
inline std::string badge(bool colors, const std::string& params, char letter) {
    const std::string text = std::string(" ") + letter + " ";
    return colors ? sgr(params, text) : text;
}

}  // namespace droidtail::testing
