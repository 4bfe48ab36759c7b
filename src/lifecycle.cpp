/*
 * Recognises process starts and deaths in log text, keeps the PID map in step with them and writes
 * a banner for each one handled. Starts are matched against the whole line, deaths against the
 * message alone, and cheap text tests come before the patterns in both cases. The two handlers
 * update the PID map first, then write and flush the banner, then clear the last tag. When a
 * handler returns false, it has changed no state and written nothing.
 */
#include "lifecycle.h"

#include <algorithm>

#include "filters.h"
#include "model/cli_args.h"
#include "model/state.h"
#include "regex.h"
#include "render.h"
#include "utils/colored.h"

namespace droidtail {

namespace {

// Starts, tried on the whole line in this order.
const Regex PID_START(R"(^.*: Start proc (\d+):([a-zA-Z0-9._:]+)/[a-z0-9]+ for .*? \{(.*?)\}$)");
// The groups come in another order than in PID_START: package, target, PID, UID, GIDs. The target
// holds no colon, so ": pid=" ends it.
const Regex PID_START_UGID(R"(^.*: Start proc ([a-zA-Z0-9._:]+) for ([a-z]+ [^:]+): pid=(\d+) uid=(\d+) gids=(.*)$)");
// The PID comes from the line's own header, and the appId takes the place of the UID. Only lines
// with userId:0 match.
const Regex PID_START_DALVIK(R"(^E/dalvikvm\(\s*(\d+)\): >>>>> ([a-zA-Z0-9._:]+) \[ userId:0 \| appId:(\d+) \]$)");

// Deaths, tried on the message in this order.
const Regex PID_KILL(R"(^Killing (\d+):([a-zA-Z0-9._:]+)/[^:]+: (.*)$)");
// Here and in PID_DEATH the name comes before the PID, the reverse of PID_KILL, so the group
// numbers swap where the pair is built.
const Regex PID_LEAVE(R"(^No longer want ([a-zA-Z0-9._:]+) \(pid (\d+)\): .*$)");
const Regex PID_DEATH(R"(^Process ([a-zA-Z0-9._:]+) \(pid (\d+)\) has died.*$)");

// Fixed text that each pattern needs: nearly every line lacks all of it, and a
// substring test is far cheaper than running the patterns.
constexpr std::string_view START_PROC_TEXT = ": Start proc ";
// Tested as a prefix, not anywhere in the line, because PID_START_DALVIK is anchored to the same
// text.
constexpr std::string_view DALVIK_PREFIX = "E/dalvikvm(";
constexpr std::string_view DALVIK_TEXT = "): >>>>> ";

// One character of three bytes: a bar's length counts copies of this text, not bytes.
constexpr std::string_view START_BAR = "\xE2\x96\x93";  // ▓
constexpr std::string_view DEATH_BAR = "\xE2\x96\x92";  // ▒

// A count of zero or less gives an empty string.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

/// The bar across the header: one character short of it, so the space after it fills it.
std::string make_bar(int full_header_width, bool no_color, std::string_view bar_character, Color color) {
    // A width of 0 would give -1, so the length is held at 0; a width of 23 gives 22.
    const int length = std::max(full_header_width - 1, 0);
    if (no_color) return repeat(bar_character, length);
    // In colour the bar is made of spaces whose background is painted, so the bar character is
    // used only without colour.
    return ColoredString(repeat(" ", length)).color(color).on_color(color).str();
}

// A field the pattern did not supply shows as pid_width dashes, so with a width of 5 a missing UID
// reads "-----".
std::string field_text(std::string_view value, const CliArgs& args) {
    std::string text = value.empty() ? repeat("-", args.pid_width) : std::string(value);
    if (args.no_color) return text;
    return ColoredString(std::move(text)).color(Color::BrightYellow).str();
}

}  // namespace

// Fields a format lacks stay empty. For example, "I/ActivityManager( 585): Start proc
// 7192:com.a/u0a1 for activity {com.a/.Main}" gives PID 7192, package com.a and target
// com.a/.Main, with no UID or GIDs.
std::optional<StartRecord> get_started_processes(std::string_view line) {
    if (line.find(START_PROC_TEXT) != std::string_view::npos) {
        if (const auto m = PID_START.match(line)) {
            return StartRecord{std::string(m->group(1)), "", "", std::string(m->group(2)), std::string(m->group(3))};
        }
        if (const auto m = PID_START_UGID.match(line)) {
            return StartRecord{std::string(m->group(3)), std::string(m->group(4)), std::string(m->group(5)),
                               std::string(m->group(1)), std::string(m->group(2))};
        }
    }
    if (line.starts_with(DALVIK_PREFIX) && line.find(DALVIK_TEXT) != std::string_view::npos) {
        if (const auto m = PID_START_DALVIK.match(line)) {
            return StartRecord{std::string(m->group(1)), std::string(m->group(3)), "", std::string(m->group(2)), ""};
        }
    }
    return std::nullopt;
}

// The prefix test comes first in each condition, so a pattern runs only on a likely message. Both
// members are set together or not at all, which lets the caller test the PID alone before it reads
// the name.
DeathPair get_dead_processes(std::string_view message) {
    std::optional<RegexMatch> m;
    if (message.starts_with("Killing ") && (m = PID_KILL.match(message))) {
        return {std::string(m->group(1)), std::string(m->group(2))};
    }
    if (message.starts_with("No longer want ") && (m = PID_LEAVE.match(message))) {
        return {std::string(m->group(2)), std::string(m->group(1))};
    }
    if (message.starts_with("Process ") && (m = PID_DEATH.match(message))) {
        return {std::string(m->group(2)), std::string(m->group(1))};
    }
    return {};
}

bool handle_process_start(std::string_view line, State& state, const CliArgs& args, LineOutput& out,
                          int full_header_width) {
    const auto started = get_started_processes(line);
    // The test for a missing start must stay first, since the package check dereferences it.
    if (!started || !is_matching_package(started->started_package, state.named_processes, state.catchall_packages)) {
        return false;
    }
    // Overwrites an existing entry, because a PID can be reused by a different package.
    state.pids_map.insert_or_assign(started->started_pid, started->started_package);

    const std::string bar = make_bar(full_header_width, args.no_color, START_BAR, Color::BrightGreen);
    const std::string pid = field_text(started->started_pid, args);
    const std::string uid = field_text(started->started_uid, args);
    const std::string gids = field_text(started->started_gids, args);
    const std::string package = field_text(started->started_package, args);
    const std::string target = field_text(started->started_target, args);

    out.header_width = full_header_width;
    // The first bar is a line of its own; the second opens the text line that follows.
    out.write_token(bar + "\n" + bar);
    out.write_token(" ");
    out.write_wrapped("Process " + package + " created for " + target + "\n", START_BAR, Color::BrightGreen,
                      Color::BrightGreen);
    out.write_token(bar);
    out.write_token(" ");
    out.write_wrapped("PID: " + pid + "   UID: " + uid + "   GIDs: " + gids + "\n", " ", Color::BrightGreen,
                      Color::BrightGreen);
    out.write_token(bar + "\n");
    out.flush_writers();

    // The new process becomes the current one, and no tag from before the banner carries past it.
    state.app_pid = started->started_pid;
    state.last_tag.reset();
    return true;
}

bool handle_process_death(std::string_view message, State& state, const CliArgs& args, LineOutput& out,
                          int full_header_width) {
    const DeathPair dead = get_dead_processes(message);
    if (!dead.dead_pid) return false;
    // Erasing a PID that is not in the map does nothing.
    state.pids_map.erase(*dead.dead_pid);

    const std::string bar = make_bar(full_header_width, args.no_color, DEATH_BAR, Color::BrightRed);
    // These are copies because colouring moves the strings away, while the pair itself is const.
    std::string pid = *dead.dead_pid;
    std::string name = *dead.dead_process_name;
    if (!args.no_color) {
        pid = ColoredString(std::move(pid)).color(Color::BrightYellow).str();
        name = ColoredString(std::move(name)).color(Color::BrightYellow).str();
    }

    out.header_width = full_header_width;
    out.write_token(bar + "\n" + bar);
    out.write_token(" ");
    out.write_wrapped("Process " + name + " (PID: " + pid + ") ended\n", DEATH_BAR, Color::BrightRed,
                      Color::BrightRed);
    out.write_token(bar + "\n");
    out.flush_writers();

    state.last_tag.reset();
    return true;
}

}  // namespace droidtail
