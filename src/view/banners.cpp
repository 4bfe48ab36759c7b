#include "view/banners.h"

#include <algorithm>
#include <string>

#include "utils/colored.h"
#include "utils/text.h"
#include "view/wrap.h"

namespace droidtail {

namespace {

constexpr std::string_view START_BAR = "\xE2\x96\x93";  // ▓
constexpr std::string_view DEATH_BAR = "\xE2\x96\x92";  // ▒
constexpr std::string_view RESET = "\x1b[0m";

std::string repeat(std::string_view text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(std::max(times, 0)));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

/// The bar across the header: one character short of it, so the space after it fills it.
std::string make_bar(int full_header_width, bool no_color, std::string_view bar_character, Color color) {
    const int length = std::max(full_header_width - 1, 0);
    if (no_color) return repeat(bar_character, length);
    // Rendered straight from its style: a banner is drawn at every start and death.
    Style style;
    style.foreground = color;
    style.background = color;
    std::string bar;
    append_rendered(bar, std::string(static_cast<std::size_t>(length), ' '), style);
    return bar;
}

/// A field of a banner as it may be shown: it comes from the log, so its
/// control characters are made visible like a message's.
std::string visible(std::string_view value) {
    if (!has_unsafe_controls(value)) return std::string(value);
    std::string text;
    append_visible_controls(text, value);
    return text;
}

/// `text` closed by a reset when its own SGR sequences leave a style open, as
/// a message is at its line end: the rest of the banner, and what follows it,
/// must not take the field's style.
std::string closed(std::string text) {
    if (leaves_style_open(text)) text += RESET;
    return text;
}

std::string field_text(std::string_view value, int pid_width, bool colors) {
    std::string text = value.empty() ? repeat("-", pid_width) : visible(value);
    if (!colors) return closed(std::move(text));
    return closed(styled(text, Color::BrightYellow));
}

}  // namespace

void write_start_banner(LineOutput& out, const ProcessStart& start, const ColumnSettings& settings,
                        int full_header_width) {
    out.header_width = full_header_width;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each writer's colours decide its banner.
        const bool colors = out.writer(i).banner_colors;
        const std::string bar = make_bar(full_header_width, !colors, START_BAR, Color::BrightGreen);
        const auto field = [&](std::string_view value) { return field_text(value, settings.pid_width, colors); };
        out.buffer(i) += bar + "\n" + bar + " ";
        out.write_wrapped(
            i, "Process " + field(start.started_package) + " created for " + field(start.started_target) + "\n",
            START_BAR, Color::BrightGreen, Color::BrightGreen);
        out.buffer(i) += bar + " ";
        out.write_wrapped(i,
                          "PID: " + field(start.started_pid) + "   UID: " + field(start.started_uid) +
                              "   GIDs: " + field(start.started_gids) + "\n",
                          // A blank on green is the bar in colour; without colours the bar's own character.
                          colors ? std::string_view(" ") : START_BAR, Color::BrightGreen, Color::BrightGreen);
        out.buffer(i) += bar + "\n";
    }
}

void write_death_banner(LineOutput& out, const ProcessDeath& death, int full_header_width) {
    out.header_width = full_header_width;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool colors = out.writer(i).banner_colors;
        const std::string bar = make_bar(full_header_width, !colors, DEATH_BAR, Color::BrightRed);
        std::string pid = visible(death.dead_pid.value_or(""));
        std::string name = visible(death.dead_process_name.value_or(""));
        if (colors) {
            pid = styled(pid, Color::BrightYellow);
            name = styled(name, Color::BrightYellow);
        }
        out.buffer(i) += bar + "\n" + bar + " ";
        out.write_wrapped(i, "Process " + closed(std::move(name)) + " (PID: " + closed(std::move(pid)) + ") ended\n",
                          DEATH_BAR, Color::BrightRed, Color::BrightRed);
        out.buffer(i) += bar + "\n";
    }
}

}  // namespace droidtail
