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

std::string field_text(std::string_view value, const ColumnSettings& settings) {
    std::string text = value.empty() ? repeat("-", settings.pid_width) : visible(value);
    if (settings.no_color) return closed(std::move(text));
    return closed(styled(text, Color::BrightYellow));
}

}  // namespace

void write_start_banner(LineOutput& out, const StartRecord& start, const ColumnSettings& settings,
                        int full_header_width) {
    const std::string bar = make_bar(full_header_width, settings.no_color, START_BAR, Color::BrightGreen);
    const std::string pid = field_text(start.started_pid, settings);
    const std::string uid = field_text(start.started_uid, settings);
    const std::string gids = field_text(start.started_gids, settings);
    const std::string package = field_text(start.started_package, settings);
    const std::string target = field_text(start.started_target, settings);

    out.header_width = full_header_width;
    out.write_token(bar + "\n" + bar);
    out.write_token(" ");
    out.write_wrapped("Process " + package + " created for " + target + "\n", START_BAR, Color::BrightGreen,
                      Color::BrightGreen);
    out.write_token(bar);
    out.write_token(" ");
    out.write_wrapped("PID: " + pid + "   UID: " + uid + "   GIDs: " + gids + "\n", " ", Color::BrightGreen,
                      Color::BrightGreen);
    out.write_token(bar + "\n");
}

void write_death_banner(LineOutput& out, const DeathPair& death, const ColumnSettings& settings,
                        int full_header_width) {
    const std::string bar = make_bar(full_header_width, settings.no_color, DEATH_BAR, Color::BrightRed);
    std::string pid = visible(death.dead_pid.value_or(""));
    std::string name = visible(death.dead_process_name.value_or(""));
    if (!settings.no_color) {
        pid = styled(pid, Color::BrightYellow);
        name = styled(name, Color::BrightYellow);
    }
    pid = closed(std::move(pid));
    name = closed(std::move(name));

    out.header_width = full_header_width;
    out.write_token(bar + "\n" + bar);
    out.write_token(" ");
    out.write_wrapped("Process " + name + " (PID: " + pid + ") ended\n", DEATH_BAR, Color::BrightRed, Color::BrightRed);
    out.write_token(bar + "\n");
}

}  // namespace droidtail
