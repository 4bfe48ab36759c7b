// Feeds arbitrary bytes through the line pipeline as the read loop does:
// split into lines, decoded with U+FFFD, trimmed, then rendered to several
// writers under options taken from the first bytes of the input.
//
// Input: 10 control bytes, then text split at "\n": first the include-tag
// entries, the ignore-tag entries, the package names, the -r pattern and the
// -H patterns (as many as the control bytes ask for), then the log lines.
//   0  flags: show_pid, show_package, all, gc_color, no_color, always_show_tags,
//      ignore_system_tags, show_time
//   1-3  pid, package and tag width, as signed bytes
//   4  minimum level (mod 6) and writer count (1 to 3)
//   5-7  writer widths: 0 none, 1 zero, 2 minus one, n the width n - 3
//   8  bits 0-2: show_colors of each writer; bit 3 json; bits 4-5 -H patterns;
//      bit 6 a -r pattern
//   9  counts: include tags (bits 0-1), ignore tags (bits 2-3), packages (bits 4-5)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "follow/filters.h"
#include "follow/session.h"
#include "fuzz_support.h"
#include "model/cli_args.h"
#include "model/state.h"
#include "settings.h"
#include "support/wrap_oracles.h"
#include "utils/pattern.h"
#include "utils/text.h"
#include "view/columns_view.h"
#include "view/json_view.h"
#include "view/user_highlight.h"
#include "view/wrap.h"

namespace droidtail::fuzz {
namespace {

using testing::strip_ansi;

std::optional<int> writer_width(std::uint8_t code) {
    switch (code) {
        case 0: return std::nullopt;
        case 1: return 0;
        case 2: return -1;
        default: return code - 3;
    }
}

/// Takes the next "\n"-ended piece of `rest` (the whole rest when there is no line end).
std::string_view take_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return line;
}

/// A control character that a log line must not be able to send to the terminal:
/// any C0 control but tab and line end, DEL, a C1 control, or an ESC that does
/// not open an SGR sequence.
bool has_terminal_control(std::string_view text) {
    const std::string visible = strip_ansi(text);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const auto byte = static_cast<unsigned char>(visible[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) return true;
        // C1 controls are U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < visible.size() && static_cast<unsigned char>(visible[i + 1]) <= 0x9F) return true;
    }
    return false;
}

/// One JSON object, then the LF that ends its line.
bool is_json_line(std::string_view text) {
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) return false;
    try {
        return nlohmann::json::parse(text.substr(0, text.size() - 1)).is_object();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    ByteReader control(data, size);
    CliArgs args;
    const std::uint8_t flags = control.next();
    args.show_pid = flags & 1;
    args.show_package = flags & 2;
    args.all = flags & 4;
    args.gc_color = flags & 8;
    args.no_color = flags & 16;
    args.always_show_tags = flags & 32;
    args.ignore_system_tags = flags & 64;
    args.show_time = flags & 128;
    args.pid_width = static_cast<std::int8_t>(control.next());
    args.package_width = static_cast<std::int8_t>(control.next());
    args.tag_width = static_cast<std::int8_t>(control.next());
    const std::uint8_t level_and_count = control.next();
    args.log_level = static_cast<LogLevel>(1 + level_and_count % 6);
    const std::size_t writer_count = 1 + (level_and_count / 6) % 3;
    std::uint8_t width_codes[3] = {control.next(), control.next(), control.next()};
    const std::uint8_t colors = control.next();
    args.json = colors & 8;
    const std::uint8_t counts = control.next();

    std::string_view rest = control.rest();
    auto take_entries = [&](int count) {
        std::vector<std::string> entries;
        for (int i = 0; i < count && !rest.empty(); ++i) {
            std::string decoded;
            append_utf8_lossy(decoded, take_line(rest));
            entries.push_back(std::move(decoded));
        }
        return entries;
    };
    if (auto tags = take_entries(counts & 3); !tags.empty()) args.tag = std::move(tags);
    if (auto ignored = take_entries((counts >> 2) & 3); !ignored.empty()) args.ignore_tag = std::move(ignored);
    args.package = take_entries((counts >> 4) & 3);
    if (auto regex = take_entries((colors >> 6) & 1); !regex.empty()) args.regex = std::move(regex[0]);
    args.highlight = take_entries((colors >> 4) & 3);

    // The start-up steps that shape what the session sees.
    const TagLists tags = prepare_tag_lists(args);
    State state;
    std::vector<Regex> highlight_patterns;
    try {
        state.ignore_tags = TagMatcher(tags.ignore);
        state.include_tags = TagMatcher(tags.include);
        highlight_patterns = compile_highlight_patterns(args.highlight);
        if (args.regex && !args.regex->empty()) state.message_filter = compile_option_pattern(*args.regex, "regex");
    } catch (const TagPatternError&) {
        return 0;  // the run stops before reading any line
    } catch (const OptionPatternError&) {
        return 0;
    }
    const std::vector<std::string> packages = remove_duplicates(args.package);
    const LogSettings settings = settle_log_settings(args, Settled{args.all || packages.empty(), {}, packages});
    PackageLists lists = split_packages(packages);
    state.catchall_packages = std::move(lists.catchall_packages);
    state.named_processes = std::move(lists.named_processes);
    state.log_level = args.log_level;

    Writers writers;
    std::vector<CaptureWriter*> captures;
    for (std::size_t i = 0; i < writer_count; ++i) {
        auto writer = std::make_unique<CaptureWriter>(writer_width(width_codes[i]), (colors >> i) & 1);
        captures.push_back(writer.get());
        writers.push_back(std::move(writer));
    }
    ColumnsView columns(settings.view.columns, writers, std::move(highlight_patterns));
    JsonView json(writers);
    Session session(state, settings.follow, args.json ? static_cast<EventSink&>(json) : columns);

    std::string decoded;
    std::size_t lines_read = 0;
    // Every input line is written once at most: some are held and written later
    // (the lines of a followed app's tombstone until it names its process, a
    // Java crash's first line until its process line), never twice.
    const auto check_writes = [&](std::size_t before, std::string_view bytes) {
        require(captures[0]->writes.size() <= lines_read, "more lines written than read", bytes);
        for (const CaptureWriter* capture : captures) {
            require(capture->writes.size() == captures[0]->writes.size(), "writers received different line counts",
                    bytes);
            require(capture->flushes == capture->writes.size(), "a write without its flush", bytes);
            for (std::size_t i = before; i < capture->writes.size(); ++i) {
                const std::string& text = capture->writes[i];
                require(is_valid_utf8(text), "output is not valid UTF-8", text);
                require(!has_terminal_control(text), "a control character reaches the writer", text);
                if (args.json) require(is_json_line(text), "a JSON Lines write is not one object on one line", text);
            }
        }
    };
    while (!rest.empty()) {
        const std::string_view bytes = take_line(rest);
        decoded.clear();
        append_utf8_lossy(decoded, bytes);
        const std::size_t before = captures[0]->writes.size();
        ++lines_read;
        session.feed(strip_unicode_space(decoded));
        check_writes(before, bytes);
    }
    const std::size_t before = captures[0]->writes.size();
    session.finish();
    check_writes(before, "the end of the input");
    return 0;
}
