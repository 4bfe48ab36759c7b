/*
 * Lays out the usage line and the help screen as text, coloured or bare. Widths are measured on
 * unpainted text, because style codes add to a string's size without taking a column on the
 * screen. For that reason a usage item carries both of its forms, and the flags of a help entry
 * are rendered once plain and once painted. The help screen begins with the finished usage, then
 * lists the groups with their help texts aligned in one column shared by all groups.
 */
#include "cli/help.h"

#include <algorithm>

#include "utils/colored.h"

namespace droidtail {

namespace {

// One style per role of the help screen.
struct HelpStyle {
    Color color;
    bool bold;
};
constexpr HelpStyle PROG_STYLE{Color::Green, true};
constexpr HelpStyle GROUP_STYLE{Color::Yellow, true};
constexpr HelpStyle ARGUMENT_STYLE{Color::Green, true};
constexpr HelpStyle METAVAR_STYLE{Color::Cyan, true};
constexpr HelpStyle SYNTAX_STYLE{Color::Yellow, true};
// The default value inside a default mark shares the mark's style, so a mark
// is one styled run, brackets included.
constexpr HelpStyle MARK_STYLE{Color::Cyan, true};

constexpr std::size_t USAGE_WIDTH = 80;
constexpr std::size_t ENTRY_INDENT = 2;
constexpr std::size_t HELP_GAP = 2;

/// Text in a role's style, or bare when the help is not coloured.
class Painter {
public:
    explicit Painter(bool colored) : colored_(colored) {}
    // Empty text is returned as it is even in colour, so no style codes are put around nothing.
    std::string operator()(const std::string& text, const HelpStyle& style) const {
        return colored_ && !text.empty() ? styled(text, style.color, style.bold) : text;
    }

private:
    bool colored_;
};

/// A piece of the usage line, as plain text (for measuring) and as shown.
struct UsageItem {
    std::string plain;
    std::string shown;
};

bool is_positional(const HelpEntry& entry) { return !entry.long_flag.starts_with("--"); }

// Prefers the short flag to keep the usage compact: an option reads "[-s DEVICE_SERIAL]", a
// positional name "[package(s) ...]". Both strings must be extended in step, or the wrapping would
// measure something other than what is shown.
UsageItem usage_item(const HelpEntry& entry, const Painter& paint) {
    if (is_positional(entry)) {
        return {"[" + entry.long_flag + " ...]", "[" + paint(entry.long_flag, ARGUMENT_STYLE) + " ...]"};
    }
    const std::string& flag = entry.short_flag.empty() ? entry.long_flag : entry.short_flag;
    UsageItem item{"[" + flag, "[" + paint(flag, ARGUMENT_STYLE)};
    if (!entry.metavar.empty()) {
        item.plain += " " + entry.metavar;
        item.shown += " " + paint(entry.metavar, METAVAR_STYLE);
    }
    item.plain += "]";
    item.shown += "]";
    return item;
}

/// The flags of an entry as the help column shows them, plain or painted.
std::string invocation(const HelpEntry& entry, const Painter& paint) {
    if (is_positional(entry)) return paint(entry.long_flag, ARGUMENT_STYLE);
    // A long flag alone stands where it would after a short one, so the columns line up.
    std::string text = entry.short_flag.empty()
                           ? "    " + paint(entry.long_flag, ARGUMENT_STYLE)
                           : paint(entry.short_flag, ARGUMENT_STYLE) + ", " + paint(entry.long_flag, ARGUMENT_STYLE);
    if (!entry.metavar.empty()) text += " " + paint(entry.metavar, METAVAR_STYLE);
    return text;
}

// Paints each line of a piece separately, so a styled run ends before the line break and the
// indent after it stays unstyled. The caller has already brought the first line to `column`; only
// the lines after a break are indented here.
std::string help_text(const std::vector<HelpPiece>& pieces, const Painter& paint, std::size_t column) {
    const std::string indent(column, ' ');
    std::string out;
    for (const auto& piece : pieces) {
        std::string_view rest = piece.text;
        for (;;) {
            const auto line_break = rest.find('\n');
            const std::string part(rest.substr(0, line_break));
            switch (piece.role) {
                case HelpRole::Text: out += part; break;
                case HelpRole::Mark: out += paint(part, MARK_STYLE); break;
                case HelpRole::Syntax: out += paint(part, SYNTAX_STYLE); break;
            }
            if (line_break == std::string_view::npos) break;
            out += "\n" + indent;
            rest.remove_prefix(line_break + 1);
        }
    }
    return out;
}

}  // namespace

std::string format_usage(const HelpScreen& screen, bool colored) {
    const Painter paint(colored);
    const std::string lead = "usage: " + screen.prog + " ";
    std::vector<UsageItem> items;
    for (const auto& group : screen.groups) {
        for (const auto& entry : group.entries) {
            if (!is_positional(entry)) items.push_back(usage_item(entry, paint));
        }
    }
    // Positional names come after every option, as they are usually written.
    for (const auto& group : screen.groups) {
        for (const auto& entry : group.entries) {
            if (is_positional(entry)) items.push_back(usage_item(entry, paint));
        }
    }

    std::string out = "usage: " + paint(screen.prog, PROG_STYLE);
    // Every item brings its own leading space, so the space that ends `lead` is not counted. For a
    // program name of 9 characters, `lead` has 17 and the count starts at 16.
    std::size_t line_length = lead.size() - 1;
    bool line_has_item = false;
    for (const auto& item : items) {
        // The 1 is the space before the item. At a length of 37, an item of 42 characters ends
        // exactly at 80 and stays, one of 43 wraps. The first item stays beside the program name
        // whatever its width, and an item too wide for a line is written whole.
        if (line_has_item && line_length + 1 + item.plain.size() > USAGE_WIDTH) {
            // With the space the item adds, continued lines start under the first item.
            out += "\n" + std::string(lead.size() - 1, ' ');
            line_length = lead.size() - 1;
        }
        out += " " + item.shown;
        line_length += 1 + item.plain.size();
        line_has_item = true;
    }
    out += "\n";
    return out;
}

std::string format_help(const HelpScreen& screen, bool colored) {
    const Painter paint(colored);
    const Painter plain(false);
    std::size_t widest = 0;
    for (const auto& group : screen.groups) {
        for (const auto& entry : group.entries) widest = std::max(widest, invocation(entry, plain).size());
    }
    // The widest flags of any group set the column: a width of 26 puts the help texts at 2 + 26 +
    // 2 = 30.
    const std::size_t column = ENTRY_INDENT + widest + HELP_GAP;

    std::string out = format_usage(screen, colored);
    if (!screen.description.empty()) {
        out += "\n";
        for (const auto& line : screen.description) out += line + "\n";
    }
    for (const auto& group : screen.groups) {
        out += "\n" + paint(group.title + ":", GROUP_STYLE) + "\n";
        for (const auto& entry : group.entries) {
            // `length` is at most `widest`, so the padding below cannot underflow and is at least
            // HELP_GAP. With the column at 30, flags of 10 characters get 30 - 2 - 10 = 18 spaces.
            const std::size_t length = invocation(entry, plain).size();
            out += std::string(ENTRY_INDENT, ' ') + invocation(entry, paint) +
                   std::string(column - ENTRY_INDENT - length, ' ') + help_text(entry.help, paint, column) + "\n";
        }
    }
    return out;
}

}  // namespace droidtail
