#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/writer.h"
#include "utils/colored.h"

namespace droidtail {

struct CliArgs;
struct State;

/// The output of one input line: one buffer per writer, handed out by flush_writers.
class LineOutput {
public:
    explicit LineOutput(Writers& writers);

    /// Appends plain text to every buffer (escape sequences in it reach every writer).
    void write_token(std::string_view text);
    /// Appends styled text: rendered for writers that show colours, raw for the others.
    void write_token(const ColoredString& text);
    /// Appends `raw` after the SGR sequence `opener` and before a reset, for writers
    /// that show colours (the raw text for the others): a style rendered once, ahead.
    void write_opened(std::string_view raw, std::string_view opener);
    /// Appends a wrap-enabled plain token: wrapped for each writer that has a width.
    void write_wrapped(std::string_view text, std::string_view continuation_char,
                       const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background);
    /// Hands every buffer to its writer in one write, then flushes it.
    void flush_writers();

    /// Characters before the message on the rendered line, read when a token is appended.
    int header_width = 0;

private:
    Writers& writers_;
    std::vector<std::string>& buffers_;  ///< one per writer, kept across lines for their memory
};

/// Renders one trimmed input line to every writer (or a banner, or nothing).
void write_log_line(std::string_view line, State& state, const CliArgs& args, Writers& writers);

/// The token colour of a PID, process name or tag, least recently used first.
Color get_token_color(std::string_view token);

/// Forgets every token colour and restores the initial palette (tests).
void reset_token_colors();

}  // namespace droidtail
