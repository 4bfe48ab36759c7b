#pragma once

#include <array>
#include <string>
#include <string_view>

#include "controller/writer.h"
#include "line_output.h"
#include "model/log_level.h"
#include "token_colors.h"

namespace droidtail {

struct CliArgs;
struct State;

/// Renders log lines: the per-line stages, the columns and the message. Owns
/// what lives from line to line for speed and for the token colours.
class Renderer {
public:
    Renderer();

    /// Renders one trimmed input line to every writer (or a banner, or nothing).
    void write_log_line(std::string_view line, State& state, const CliArgs& args, Writers& writers);

    TokenColors& token_colors() { return colors_; }

private:
    TokenColors colors_;
    LineOutput out_;
    /// SGR openers rendered once: of each token colour (by its code) and of each level's badge.
    std::array<std::string, 128> token_openers_;
    std::array<std::string, 8> badge_openers_;
    std::string column_;   ///< a fitted column
    std::string visible_;  ///< a column or message with its controls made visible
    std::string highlighted_;
};

}  // namespace droidtail
