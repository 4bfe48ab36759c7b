/*
 * Turns the words of the command line into a CliArgs, or into a CliExit holding a status and text
 * when the run ends here (help, version, a wrong option). The OPTIONS table feeds getopt_long's
 * option lists, the help screen, the ambiguity check and cli_options, while apply_option and
 * apply_long_option hold what each option does, so a new option needs an entry in the table and a
 * branch in one of them. The parse_args that takes words alone reads the metadata and the
 * environment, then calls the other, which loops over getopt_long and checks combinations of
 * options once all words are read. getopt keeps its state in globals (optind, optarg, optopt,
 * opterr), so two parses must not overlap.
 */
#include "cli/command_line.h"

#include <getopt.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "cli/device_options.h"
#include "cli/help.h"
#include "follow/query_parser.h"
#include "follow/time_window.h"
#include "model/adb_server.h"
#include "output/status.h"
#include "utils/metadata.h"
#include "utils/text.h"
#include "view/source_links.h"

namespace droidtail {

namespace {

// The values index both GROUP_TITLES and the groups of the help screen, so a new group has to take
// the same position here and in the titles.
enum class Group { Positional, Options, Device, Filtering, Formatting, Color, Output };

constexpr const char* GROUP_TITLES[] = {
    "Positional Arguments", "Options",       "Device Options", "Filtering Options",
    "Formatting Options",   "Color Options", "Output Options",
};

// What option_help appends to the help text: Default adds the default in brackets, Metavar the
// value's name, so "Save output to " becomes "Save output to [FILE_PATH]". Texts with a mark
// therefore end in a space.
enum class Mark { None, Default, Metavar };

/// One option of the command line, in the order that the help shows them.
struct OptionInfo {
    // '\0' for an option with a long flag only; option_code then derives its code from the entry's
    // position, and apply_option passes it on to apply_long_option.
    char short_flag;
    // Written without the dashes. apply_long_option compares this text, so an entry renamed here
    // alone would still be accepted by getopt but set nothing.
    const char* long_flag;
    const char* metavar;  ///< nullptr for a switch or an action
    Group group;
    const char* help;
    Mark mark;
};

// The help of -I and -l, which is more than one text and one mark, is completed in option_help.
const OptionInfo OPTIONS[] = {
    {'h', "help", nullptr, Group::Options, "Show this help message and exit.", Mark::None},
    {'v', "version", nullptr, Group::Options, "Print the version number and exit", Mark::None},
    {'f', "file", "FILE", Group::Options,
     "Read a captured log or an adb bugreport zip from FILE\ninstead of standard input or a device", Mark::None},
    {'d', "device", nullptr, Group::Device, "Use first device for log input, ", Mark::Default},
    {'e', "emulator", nullptr, Group::Device, "Use first emulator for log input, ", Mark::Default},
    {'s', "serial", "DEVICE_SERIAL", Group::Device,
     "Device serial number\nNeeded when more than one device is attached\nHOST:PORT/SERIAL: the device of that adb "
     "server",
     Mark::None},
    {'R', "reconnect", nullptr, Group::Device,
     "Wait for the device when it is not attached or goes away, then stream again, ", Mark::Default},
    {'\0', "all-devices", nullptr, Group::Device,
     "Stream every attached device at once (-s also takes several serials), ", Mark::Default},
    {'\0', "adb-server", "HOST:PORT", Group::Device,
     "Reach the adb server at HOST:PORT (adb -H HOST -P PORT) for its devices;\na remote one is never started\nThis "
     "can be specified multiple times",
     Mark::None},
    {'b', "buffer", "BUFFER", Group::Device,
     "Read logcat's BUFFER: main, system, crash, events, radio, kernel, stats,\nsecurity, all, default "
     "(the clear clears the same)\nThis can be specified multiple times, or as a comma separated list",
     Mark::None},
    {'L', "last", nullptr, Group::Device, "Read the log of the boot before the current one (logcat -L), not with -R, ",
     Mark::Default},
    {'a', "all", nullptr, Group::Filtering, "Print log messages from all packages, ", Mark::Default},
    {'k', "keep", nullptr, Group::Filtering, "Keep the entire log before running, ", Mark::Default},
    {'c', "current", nullptr, Group::Filtering, "Filter logcat by current running app(s), ", Mark::Default},
    {'I', "ignore-system-tags", nullptr, Group::Filtering, "Filter output by ignoring known system tags, ",
     Mark::Default},
    {'t', "tag", "TAG", Group::Filtering,
     "Filter output by specified tag(s)\nThis can be specified multiple times, or as a comma separated list",
     Mark::None},
    {'i', "ignore-tag", "IGNORED_TAG", Group::Filtering,
     "Filter output by ignoring specified tag(s)\nThis can be specified multiple times, or as a comma separated list",
     Mark::None},
    {'l', "log-level", "LEVEL", Group::Filtering, "Filter messages lower than minimum log level, ", Mark::Default},
    {'r', "regex", "REGEX", Group::Filtering, "Filter output messages using the specified ", Mark::Metavar},
    {'q', "query", "QUERY", Group::Filtering,
     "Show only the records that QUERY matches (Android Studio's Logcat query):\n"
     "keys tag, message, package (package:mine: the packages named), process, level (at least),\n"
     "pid, tid (the whole number), age (30s, 5m, 2h, 1d), is (crash, stacktrace);\n"
     "key:value a substring, key=:value the whole field, key~:regex a pattern, -term negated,\n"
     "a bare word message:word, \"quoted value\"; terms of one key side by side are ORed,\n"
     "all else ANDed; & | ( ) as written\n"
     "This can be specified multiple times: every query must match",
     Mark::None},
    {'\0', "since", "TIME", Group::Filtering,
     "Show only the records from TIME on: MM-DD HH:MM:SS[.mmm], [YYYY-]MM-DD HH:MM[:SS],\n"
     "HH:MM[:SS] (the log's day), or a duration before now or the capture's end (10m)",
     Mark::None},
    {'\0', "until", "TIME", Group::Filtering, "Show only the records up to TIME, written as for --since", Mark::None},
    {'P', "show-pid", nullptr, Group::Formatting, "Show PID in output, ", Mark::Default},
    {'p', "show-package", nullptr, Group::Formatting, "Show package name in output, ", Mark::Default},
    {'S', "always-show-tags", nullptr, Group::Formatting, "Always show the tag name, ", Mark::Default},
    {'T', "show-time", nullptr, Group::Formatting, "Show the time of each message (HH:MM:SS.mmm) first, ",
     Mark::Default},
    {'\0', "show-tid", nullptr, Group::Formatting, "Show the thread ID (TID) after the PID, ", Mark::Default},
    {'\0', "show-device", nullptr, Group::Formatting,
     "Show the device of each record first (on when several devices stream), ", Mark::Default},
    {'x', "pid-width", "WIDTH", Group::Formatting, "Width of PID column, ", Mark::Default},
    {'n', "package-width", "WIDTH", Group::Formatting, "Width of package/process name column, ", Mark::Default},
    {'m', "tag-width", "WIDTH", Group::Formatting, "Width of tag column, ", Mark::Default},
    {'\0', "device-width", "WIDTH", Group::Formatting, "Width of device column [default: the longest name, at most 20]",
     Mark::None},
    {'\0', "mapping", "FILE", Group::Formatting,
     "Retrace obfuscated Java frames and exception names with the\nProGuard/R8 mapping FILE (mapping.txt)\nThis can be "
     "specified multiple times",
     Mark::None},
    {'\0', "symbols", "DIR", Group::Formatting,
     "Symbolize native frames with the unstripped libraries under DIR,\nfound by build ID, then by file name (runs "
     "llvm-symbolizer)\nThis can be specified multiple times",
     Mark::None},
    {'\0', "symbolizer", "PATH", Group::Formatting,
     "The llvm-symbolizer that --symbols runs [default: llvm-symbolizer]", Mark::None},
    {'\0', "source-root", "DIR", Group::Formatting,
     "Link the app's frames on a colour terminal to their files under DIR\n(.java and .kt; native frames decoded by "
     "--symbols by their path)\nThis can be specified multiple times",
     Mark::None},
    {'\0', "link-format", "FORMAT", Group::Formatting,
     "The target of a frame's link, with {path}, {line} and {column}\n(vscode://file/{path}:{line}) [default: "
     "file://HOST{path}]",
     Mark::None},
    {'\0', "fold", nullptr, Group::Formatting,
     "Fold a run of repeated records into one line, and a run of more than 3\nframework frames into its first (on the "
     "console; -o and --json keep every line)",
     Mark::None},
    {'g', "gc-color", nullptr, Group::Color, "Enable garbage collector messages colors, ", Mark::Default},
    {'N', "no-color", nullptr, Group::Color, "Disable message colors, ", Mark::Default},
    {'H', "highlight", "PATTERN", Group::Color,
     "Highlight every match of PATTERN in messages\nThis can be specified multiple times", Mark::None},
    {'o', "output", "FILE_PATH", Group::Output, "Save output to ", Mark::Metavar},
    {'\0', "html", "FILE", Group::Output,
     "Also write the run to FILE as one self-contained HTML page, with a query\nbox that filters it as -q does "
     "(a link keeps the query: FILE#q=level:E)",
     Mark::None},
    {'\0', "json", nullptr, Group::Output,
     "Print one JSON object per line (JSON Lines) instead of columns,\nstatus messages on standard error", Mark::None},
    {'\0', "summary", nullptr, Group::Output,
     "Print a summary of the records when the input ends (or at Ctrl-C) instead of\nthe records: levels, a timeline, "
     "top processes and tags, crashes, starts and\ndeaths (with -o the records still go to the file; with --json one "
     "object)",
     Mark::None},
    {'\0', "interactive", nullptr, Group::Output,
     "A full-screen view on the terminal: pause, scroll, search, refilter, jump to\ncrashes, save (h in the view lists "
     "the keys; not with --json or --summary)",
     Mark::None},
    {'\0', "history", "N", Group::Output,
     "The records --interactive keeps, the oldest dropped past them [default: 1000000]", Mark::None},
};

constexpr const char* POSITIONAL_NAME = "package(s)";
constexpr const char* POSITIONAL_HELP =
    "Application package name(s), or the PID of a process\nThis can be specified multiple times";

// Declared ahead because find_option uses it before its definition, which needs OPTIONS to measure
// the entry's position.
int option_code(const OptionInfo& option);

/// The option that getopt_long answers `code` for.
const OptionInfo* find_option(int code) {
    // A linear search is enough for a table this short, and comparing through option_code covers
    // short flags and long-only options alike.
    for (const auto& option : OPTIONS) {
        if (option_code(option) == code) return &option;
    }
    // Null is an expected answer for an unknown short flag, which note_unknown_option tests for.
    // The other callers pass codes that getopt took from the table and dereference the result
    // directly.
    return nullptr;
}

/// Adds a server to those the run reaches, once.
void add_adb_server(CliArgs& args, const AdbServer& server) {
    // The text form is what is stored and compared, so a server named by both --adb-server and -s
    // is listed once when the two give the same spec.
    const std::string spec = server.spec();
    if (std::find(args.adb_servers.begin(), args.adb_servers.end(), spec) == args.adb_servers.end()) {
        args.adb_servers.push_back(spec);
    }
}

/// The text form of an option's default, taken from the record's own defaults.
std::string default_text(char short_flag) {
    // A default-constructed record is the single source of the defaults, so the help follows when
    // a default changes in CliArgs. Options without a case here read "False", which suits
    // switches; an option with a value and Mark::Default needs its own case.
    const CliArgs defaults;
    switch (short_flag) {
        case 'l': return std::string(1, log_level_letter(defaults.log_level));
        case 'x': return std::to_string(defaults.pid_width);
        case 'n': return std::to_string(defaults.package_width);
        case 'm': return std::to_string(defaults.tag_width);
        default: return "False";
    }
}

/// How a filter option reads as a query term, for its help.
const char* query_term_help(char short_flag) {
    // The text starts with a line break because option_help appends it after the default or
    // metavar mark. Null means that the option has no such form and adds no piece.
    switch (short_flag) {
        case 't': return "\nAs a query term: tag:TAG (an entry with a special character: tag~:^TAG)";
        case 'i': return "\nAs a query term: -tag:IGNORED_TAG";
        case 'l': return "\nAs a query term: level:LEVEL";
        case 'r': return "\nAs a query term: message~:REGEX";
        default: return nullptr;
    }
}

// The order of the pieces is the order on the screen: the table's text, its mark, the possible
// levels for -l, the query term, and last the closing sentence of -I. Each piece has a role of its
// own, so a mark or a flag can be styled apart from the text around it.
std::vector<HelpPiece> option_help(const OptionInfo& option) {
    std::vector<HelpPiece> pieces{{option.help, HelpRole::Text}};
    if (option.mark == Mark::Default) {
        pieces.push_back({"[default: " + default_text(option.short_flag) + "]", HelpRole::Mark});
    } else if (option.mark == Mark::Metavar) {
        pieces.push_back({"[" + std::string(option.metavar) + "]", HelpRole::Mark});
    }
    if (option.short_flag == 'l') {
        pieces.push_back({" ", HelpRole::Text});
        pieces.push_back({"[possible values: " + log_level_letters(", ") + "]", HelpRole::Mark});
    }
    if (const char* term = query_term_help(option.short_flag)) pieces.push_back({term, HelpRole::Text});
    if (option.short_flag == 'I') {
        pieces.push_back({"\nUse ", HelpRole::Text});
        pieces.push_back({"--ignore-tag", HelpRole::Syntax});
        pieces.push_back({" to ignore additional tags if needed", HelpRole::Text});
    }
    return pieces;
}

// All groups are created before any entry is added, because the entries are placed by indexing
// with Group. Within a group the entries keep the order of OPTIONS.
HelpScreen help_screen(const Metadata& metadata) {
    const std::string& prog = metadata.name;
    HelpScreen screen;
    screen.prog = prog;
    screen.description = {prog + " v" + metadata.version.value_or(""), metadata.description};
    for (const char* title : GROUP_TITLES) screen.groups.push_back(HelpGroup{title, {}});
    // The positional entry has no short flag and no metavar; its name stands where other entries
    // have their long flag.
    screen.groups[static_cast<int>(Group::Positional)].entries.push_back(
        HelpEntry{"", POSITIONAL_NAME, "", {{POSITIONAL_HELP, HelpRole::Text}}});
    for (const auto& option : OPTIONS) {
        screen.groups[static_cast<int>(option.group)].entries.push_back(
            HelpEntry{option.short_flag ? std::string("-") + option.short_flag : std::string(),
                      std::string("--") + option.long_flag, option.metavar ? option.metavar : "", option_help(option)});
    }
    return screen;
}

// Every message echoes the user's words (values, unknown options, patterns), which may hold controls.
CliExit usage_error(const HelpScreen& screen, const std::string& message) {
    // The requested text of help and version goes in the second field and error text in the third,
    // so that one stays empty here. The usage is formatted without colour whatever the help would
    // use, and the message is escaped at this point, so callers can pass the user's words as they
    // came.
    return CliExit{ExitStatus::Usage, "",
                   format_usage(screen, false) + screen.prog + ": error: " + visible_outside_text(message) + "\n"};
}

std::string option_name(const OptionInfo& option) {
    // Gives "argument --json" for a long-only option and "argument -s/--serial" for one with both
    // flags.
    if (!option.short_flag) return std::string("argument --") + option.long_flag;
    return std::string("argument -") + option.short_flag + "/--" + option.long_flag;
}

/// What getopt_long returns for an option: its short flag, or a code of its
/// own above every character for one with a long flag only.
int option_code(const OptionInfo& option) {
    // The entry's index is taken by pointer subtraction, so the argument has to be a reference
    // into OPTIONS itself and not a copy. --all-devices is the eighth entry, index 7, and gets 256
    // + 7 = 263, clear of the values 1, ':' and '?' that getopt returns for its own purposes.
    return option.short_flag ? option.short_flag : 256 + static_cast<int>(&option - OPTIONS);
}

/// A decimal integer with an optional sign, the whole word, within int.
std::optional<int> parse_width(std::string_view text) {
    // from_chars takes a minus sign but no plus sign; one sign at most either way.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would lose its plus sign and be read as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12px" yields 12 without an error but stops at the p, while an empty
    // word or a number beyond int sets the error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<LogLevel> parse_level(std::string text) {
    // Lower case is accepted by raising it first, so "e" is looked up as "E". The cast to unsigned
    // char matters because toupper is undefined for negative values, which a char outside ASCII
    // may have.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    try {
        return log_level_from_str(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;  // the conversion's own message is not what the user needs
    }
}

/// A separate word that reads as an option is not taken as a value; a minus sign
/// followed by a digit is a (negative) number, and "-" alone is a plain word.
bool looks_like_option(const char* word) {
    // "-s" and "--" read as options; "-5", "-" and "abc" do not.
    return word[0] == '-' && word[1] != '\0' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

/// The long flags that begin with `prefix`.
std::vector<std::string> long_flags_with_prefix(std::string_view prefix) {
    // getopt_long accepts an unambiguous abbreviation by itself; this list serves to explain one
    // that it refused. "show-t" gives --show-time and --show-tid.
    std::vector<std::string> flags;
    for (const auto& option : OPTIONS) {
        if (std::string_view(option.long_flag).starts_with(prefix))
            flags.push_back(std::string("--") + option.long_flag);
    }
    return flags;
}

}  // namespace

std::string format_cli_help(const Metadata& metadata, bool colored) {
    return format_help(help_screen(metadata), colored);
}

// Serves errors found outside parse_args, giving them the same usage text and wording as those of
// the parser.
CliExit command_line_error(const std::string& message) {
    // These values stand in when the metadata cannot be read, so the error still gets reported,
    // under a fixed program name and without a version.
    Metadata metadata{"droidtail", std::nullopt};
    try {
        metadata = get_metadata();
    } catch (const MetadataError&) {
        // It was readable when the command line was parsed; keep the usual name.
    }
    return usage_error(help_screen(metadata), message);
}

std::vector<CliOption> cli_options() {
    std::vector<CliOption> options;
    for (const auto& option : OPTIONS) {
        // Keeps the first line of the help only, since strcspn stops at the line break or at the
        // end of the text.
        std::string summary(option.help, std::strcspn(option.help, "\n"));
        // The metavar is added before the trailing spaces and commas are trimmed: "Save output to
        // " becomes "Save output to FILE_PATH", while "Show PID in output, ", which has no metavar
        // mark, is trimmed to "Show PID in output".
        if (option.mark == Mark::Metavar) summary += option.metavar;
        while (!summary.empty() && (summary.back() == ' ' || summary.back() == ',')) summary.pop_back();
        options.push_back({option.short_flag, option.long_flag, option.metavar ? option.metavar : "", summary});
    }
    return options;
}

std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words) {
    Metadata metadata;
    try {
        metadata = get_metadata();
    } catch (const MetadataError& error) {
        // Failure and not Usage, and no usage text, because the user's words are not at fault.
        return CliExit{ExitStatus::Failure, "", visible_outside_text(error.what()) + "\n"};
    }
    // Checked before any word is parsed, so a missing version stops every run and not just -v.
    if (!metadata.version) {
        return CliExit{ExitStatus::Failure, "",
                       "version not defined in " + visible_outside_text(project_file_path()) + "\n"};
    }
    // NO_COLOR with any value but the empty one asks for plain output, as -N does (and for a plain help).
    const char* no_color = std::getenv("NO_COLOR");
    // Tests the pointer first, then the first character, so an unset variable and an empty one
    // both leave colours on.
    const bool plain = no_color && *no_color;
    // Colours in the help need both a terminal on standard output and no NO_COLOR, so help sent to
    // a pipe or a file stays plain.
    auto parsed = parse_args(words, metadata, ::isatty(STDOUT_FILENO) == 1 && !plain);
    // Applied after the parse and only to a CliArgs; a CliExit already has its text, coloured or
    // not by the argument above.
    if (auto* args = std::get_if<CliArgs>(&parsed); args && plain) args->no_color = true;
    return parsed;
}

/// Notes an option that getopt did not take (`word` is where it stood): an
/// error to report at once, or a word kept for the "unrecognized" error.
std::optional<CliExit> note_unknown_option(const std::string& word, const HelpScreen& screen,
                                           std::vector<std::string>& unrecognized) {
    // optopt tells the cases apart: the option's code for a long switch given a value, the
    // character for an unknown short flag, and 0 for a long flag that is unknown or ambiguous.
    const OptionInfo* known = optopt ? find_option(optopt) : nullptr;
    if (known) {
        // Only a long switch given "=value" is a known option reported here.
        const auto equals = word.find('=');
        // For "--json=1" this is "1", which the message quotes back to the user.
        const std::string value(equals == std::string::npos ? "" : word.substr(equals + 1));
        return usage_error(screen, option_name(*known) + ": takes no value, got '" + value + "'");
    }
    if (optopt) {
        // Rebuilt from the character and not taken from the word, since short flags can be joined:
        // in "-PZ" only Z is unknown, and "-Z" is what gets reported.
        unrecognized.push_back(std::string("-") + static_cast<char>(optopt));
        return std::nullopt;
    }
    // A long flag that names no option, or more than one.
    const auto equals = word.find('=');
    // Cuts off the two dashes and any value: in "--show=1" the equals sign is at 6, so 4
    // characters from position 2 give "show".
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const auto candidates = long_flags_with_prefix(name);
    // Every entry has a code of its own, so getopt_long treats a prefix shared by two flags as
    // ambiguous. A prefix of exactly one flag would have been accepted, which leaves several
    // matches or none here.
    if (candidates.size() > 1) {
        return usage_error(screen, "ambiguous option: --" + name + " could match " + join(candidates, ", "));
    }
    // Kept as typed, value included, so that parse_args can name all unknown words in one error at
    // the end.
    unrecognized.push_back(word);
    return std::nullopt;
}

/// apply_option for an option with a long flag only.
std::optional<CliExit> apply_long_option(const OptionInfo& info, const std::string& value, CliArgs& args,
                                         const HelpScreen& screen) {
    // The tests are independent and none of them reports a name without a match. Options that may
    // be repeated append to a list, the others overwrite, so the last --html or --symbolizer given
    // counts.
    const std::string_view name = info.long_flag;
    if (name == "json") args.json = true;
    if (name == "html") args.html_path = value;
    if (name == "mapping") args.mappings.push_back(value);
    if (name == "symbols") args.symbols.push_back(value);
    if (name == "symbolizer") args.symbolizer = value;
    if (name == "source-root") args.source_roots.push_back(value);
    if (name == "link-format") {
        // The function returns the description of a problem, or nothing when the format is usable,
        // so the format is stored only after passing.
        if (const auto error = link_format_error(value)) {
            return usage_error(screen, option_name(info) + ": '" + visible_outside_text(value) + "': " + *error);
        }
        args.link_format = value;
    }
    if (name == "show-tid") args.show_tid = true;
    if (name == "summary") args.summary = true;
    if (name == "fold") args.fold = true;
    if (name == "all-devices") args.all_devices = true;
    if (name == "show-device") args.show_device = true;
    if (name == "adb-server") {
        const auto server = parse_adb_server(value);
        if (!server)
            return usage_error(screen, option_name(info) + ": invalid server '" + value + "': expected HOST:PORT");
        add_adb_server(args, *server);
    }
    if (name == "device-width") {
        const auto width = parse_width(value);
        // Two messages, because "abc" is no integer at all while "0" is one that is too small.
        if (!width) return usage_error(screen, option_name(info) + ": invalid integer value: '" + value + "'");
        if (*width < 1) return usage_error(screen, option_name(info) + ": must be at least 1, got '" + value + "'");
        args.device_column_width = *width;
    }
    if (name == "interactive") args.interactive = true;
    if (name == "history") {
        // Read as an int like the widths, so a count beyond int, such as 3000000000 where int has
        // 32 bits, gives no value and is refused along with 0 and negative counts.
        const auto count = parse_width(value);
        if (!count || *count <= 0) {
            return usage_error(screen,
                               option_name(info) + ": expected a positive number of records, got '" + value + "'");
        }
        args.history = *count;
    }
    if (name == "since" || name == "until") {
        // Asked before the general check, so that a duration that is well written but too large is
        // reported as out of range and not as an invalid time.
        if (read_duration(value).out_of_range) {
            return usage_error(screen, option_name(info) + ": duration '" + value + "' is out of range");
        }
        // Only validity matters here: the parsed time is dropped and the text itself is stored for
        // the option that was named.
        if (!parse_time_spec(value)) {
            return usage_error(screen, option_name(info) + ": invalid time '" + value +
                                           "': expected MM-DD HH:MM:SS[.mmm], [YYYY-]MM-DD HH:MM[:SS], "
                                           "HH:MM[:SS] or a duration such as 10m");
        }
        (name == "since" ? args.since : args.until) = value;
    }
    return std::nullopt;
}

/// Sets what one option given on the command line says; the exit when it ends
/// the run (help, version) or is wrong.
std::optional<CliExit> apply_option(const OptionInfo& info, const std::string& value, CliArgs& args,
                                    const HelpScreen& screen, const Metadata& metadata, bool colored_help) {
    const char code = info.short_flag;
    if (!code) return apply_long_option(info, value, args, screen);
    // There is no default case, so a short flag added to OPTIONS without a case here would be
    // accepted and have no effect.
    switch (code) {
        // Ends the parse at once: words after -h are not looked at, and unknown options before it,
        // which are reported only after the loop, do not keep the help from showing. A wrong value
        // before it does, because that error returns first.
        case 'h': return CliExit{ExitStatus::Success, format_help(screen, colored_help), ""};
        case 'v': return CliExit{ExitStatus::Success, metadata.version.value_or("") + "\n", ""};
        case 'd': args.use_device = true; break;
        case 'e': args.use_emulator = true; break;
        case 's':
            // A device of a named server names that server too.
            if (const auto chosen = parse_serial_choice(value); chosen.server) add_adb_server(args, *chosen.server);
            // The two fields differ when -s is repeated: device_serial holds the last value,
            // serials holds each distinct value in the order given.
            args.device_serial = value;
            if (std::find(args.serials.begin(), args.serials.end(), value) == args.serials.end()) {
                args.serials.push_back(value);
            }
            break;
        case 'b':
            // The problem text follows the option's name directly, so add_buffers has to supply
            // the separator that the other messages write themselves.
            if (auto problem = add_buffers(value, args.buffers))
                return usage_error(screen, option_name(info) + *problem);
            break;
        case 'L': args.last_boot = true; break;
        case 'R': args.reconnect = true; break;
        case 'a': args.all = true; break;
        case 'k': args.keep_logcat = true; break;
        case 'c': args.current_app = true; break;
        case 'I': args.ignore_system_tags = true; break;
        case 't':
            // The optional stays empty until the first -t, so "no tags asked for" can be told from
            // a list. The value is added whole, commas included.
            if (!args.tag) args.tag.emplace();
            args.tag->push_back(value);
            break;
        case 'i':
            if (!args.ignore_tag) args.ignore_tag.emplace();
            args.ignore_tag->push_back(value);
            break;
        case 'l': {
            const auto level = parse_level(value);
            if (!level) {
                return usage_error(screen, option_name(info) + ": invalid choice: '" + value + "' (choose from " +
                                               log_level_letters(", ") + ")");
            }
            args.log_level = *level;
            break;
        }
        case 'r': args.regex = value; break;
        case 'q':
            // Refused here, before anything runs, with the column that went wrong.
            try {
                // Called only for its exception; the result is dropped and the query's text is
                // stored below once it has parsed.
                parse_query(value);
            } catch (const QueryError& error) {
                // Built by hand and not through usage_error, so the message stands alone without
                // the usage text, and the escaping has to be done here as well.
                return CliExit{ExitStatus::Usage, "",
                               screen.prog + ": query: " + visible_outside_text(error.what()) + "\n"};
            }
            args.query.push_back(value);
            break;
        case 'P': args.show_pid = true; break;
        case 'p': args.show_package = true; break;
        case 'S': args.always_show_tags = true; break;
        case 'T': args.show_time = true; break;
        case 'x':
        case 'n':
        case 'm': {
            // Any int passes, zero and negative ones included: in "-x -5" the word -5 is not taken
            // for an option and arrives here as a number.
            const auto width = parse_width(value);
            if (!width) return usage_error(screen, option_name(info) + ": invalid integer value: '" + value + "'");
            (code == 'x' ? args.pid_width : code == 'n' ? args.package_width : args.tag_width) = *width;
            break;
        }
        case 'g': args.gc_color = true; break;
        case 'N': args.no_color = true; break;
        case 'H': args.highlight.push_back(value); break;
        case 'o': args.output_path = value; break;
        case 'f': args.file = value; break;
    }
    // An empty result tells the loop in parse_args to go on with the next word.
    return std::nullopt;
}

std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words, const Metadata& metadata,
                                          bool colored_help) {
    // Built before parsing starts because each error and the help text need it.
    const HelpScreen screen = help_screen(metadata);

    // "-": non-options come back in place, so package names keep their order
    // wherever they stand; ":": a missing value is told apart from an unknown option.
    std::string optstring = "-:";
    std::vector<option> long_options;
    for (const auto& info : OPTIONS) {
        // A colon after a flag says that it takes a value, so the string begins "-:hvf:des:Rb:L".
        // The metavar alone decides this, both here and in the long options, so the two forms of
        // an option cannot disagree.
        if (info.short_flag) {
            optstring += info.short_flag;
            if (info.metavar) optstring += ':';
        }
        // The null third member makes getopt_long return the code in the fourth, the same value
        // that the short flag gives, so both forms reach one branch.
        long_options.push_back(
            option{info.long_flag, info.metavar ? required_argument : no_argument, nullptr, option_code(info)});
    }
    // getopt_long finds the end of the list by this entry of zeros.
    long_options.push_back(option{nullptr, 0, nullptr, 0});

    // getopt takes writable words, so it works on copies.
    std::vector<std::string> storage;
    storage.reserve(words.size() + 1);
    // Takes the place of the program's name, which getopt skips as the first word.
    storage.push_back(metadata.name);
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // argv, and later optarg, point into the strings of storage, so storage must not change from
    // here until parsing is over.
    for (auto& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Counts the words without the null pointer that closes argv.
    const int argc = static_cast<int>(storage.size());

    optind = 0;  // a full reset, so the parser can be used more than once
    // Keeps getopt from printing messages of its own; errors are returned as a CliExit instead.
    opterr = 0;
    CliArgs args;
    std::vector<std::string> unrecognized;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), optstring.c_str(), long_options.data(), nullptr);
        if (code == -1) break;
        // With the leading "-" in optstring, 1 is the code for a word that is not an option, with
        // the word in optarg.
        if (code == 1) {
            args.package.emplace_back(optarg);
            continue;
        }
        if (code == ':') {
            // optopt holds the code of the option whose value is missing. It came from the table,
            // so the search cannot fail.
            return usage_error(screen, option_name(*find_option(optopt)) + ": expected one argument");
        }
        if (code == '?') {
            // optind has moved past the word by now for a long flag, so the one before it is the
            // word at fault.
            if (auto exit = note_unknown_option(argv[optind - 1], screen, unrecognized)) return *std::move(exit);
            continue;
        }

        // The end of the options, plain words and both error codes are handled above, so the code
        // left here belongs to an entry of the table.
        const OptionInfo& info = *find_option(code);
        // A query may well begin with a negated term ("-tag:Chatty"): its word is always its value.
        if (info.metavar && optarg == argv[optind - 1] && looks_like_option(optarg) && code != 'q') {
            // Comparing the pointers shows whether the value was a separate word. "-s -d" is
            // refused as a forgotten value, while "-s-d" and "--serial=-d" are taken, since optarg
            // then points inside the word.
            return usage_error(screen, option_name(info) + ": expected one argument");
        }
        // optarg is null for a switch, and a std::string must not be built from null, hence the
        // empty text.
        if (auto exit = apply_option(info, info.metavar ? optarg : "", args, screen, metadata, colored_help)) {
            return *std::move(exit);
        }
    }
    // getopt stops at "--" and leaves the words after it unread; they are all packages, even those
    // that begin with a dash.
    for (int i = optind; i < argc; ++i) args.package.emplace_back(argv[i]);
    // Reported together, so "-Z --nope" gives one error that names both.
    if (!unrecognized.empty()) return usage_error(screen, "unrecognized arguments: " + join(unrecognized, " "));
    // Conflicts are checked after the loop because options may come in any order and one seen
    // later can cause them.
    if (const auto problem = device_option_conflict(args)) return usage_error(screen, *problem);
    // When both --json and --summary are given, the message names --json.
    if (args.interactive && (args.json || args.summary)) {
        return usage_error(screen, std::string("argument --interactive: not allowed with argument ") +
                                       (args.json ? "--json" : "--summary"));
    }
    // "02420" is refused, while a lone "0" passes on its length and "0abc" passes because it holds
    // something other than digits.
    for (const auto& package : args.package) {
        // Digits are a PID, and logcat writes no PID with a leading zero: "02420" names nothing.
        if (package.size() > 1 && package[0] == '0' && package.find_first_not_of("0123456789") == std::string::npos) {
            return usage_error(screen, std::string("argument ") + POSITIONAL_NAME + ": '" + package +
                                           "' is neither a PID (a PID has no leading zero) nor a package name");
        }
    }
    return args;
}

}  // namespace droidtail
