#include "cli/command_line.h"

#include <getopt.h>
#include <unistd.h>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "cli/help.h"
#include "utils/metadata.h"

namespace droidtail {

namespace {

enum class Group { Positional, Options, Device, Filtering, Formatting, Color, Output };

constexpr const char* GROUP_TITLES[] = {
    "Positional Arguments", "Options",       "Device Options", "Filtering Options",
    "Formatting Options",   "Color Options", "Output Options",
};

enum class Mark { None, Default, Metavar };

/// One option of the command line, in the order that the help shows them.
struct OptionInfo {
    char short_flag;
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
     "Device serial number\nNeeded when more than one device is attached", Mark::None},
    {'R', "reconnect", nullptr, Group::Device,
     "Wait for the device when it is not attached or goes away, then stream again, ", Mark::Default},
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
    {'P', "show-pid", nullptr, Group::Formatting, "Show PID in output, ", Mark::Default},
    {'p', "show-package", nullptr, Group::Formatting, "Show package name in output, ", Mark::Default},
    {'S', "always-show-tags", nullptr, Group::Formatting, "Always show the tag name, ", Mark::Default},
    {'T', "show-time", nullptr, Group::Formatting, "Show the time of each message (HH:MM:SS.mmm) first, ",
     Mark::Default},
    {'x', "pid-width", "WIDTH", Group::Formatting, "Width of PID column, ", Mark::Default},
    {'n', "package-width", "WIDTH", Group::Formatting, "Width of package/process name column, ", Mark::Default},
    {'m', "tag-width", "WIDTH", Group::Formatting, "Width of tag column, ", Mark::Default},
    {'\0', "fold", nullptr, Group::Formatting,
     "Fold a run of repeated records into one line, and a run of more than 3\nframework frames into its first (on the "
     "console; -o and --json keep every line)",
     Mark::None},
    {'g', "gc-color", nullptr, Group::Color, "Enable garbage collector messages colors, ", Mark::Default},
    {'N', "no-color", nullptr, Group::Color, "Disable message colors, ", Mark::Default},
    {'H', "highlight", "PATTERN", Group::Color,
     "Highlight every match of PATTERN in messages\nThis can be specified multiple times", Mark::None},
    {'o', "output", "FILE_PATH", Group::Output, "Save output to ", Mark::Metavar},
    {'\0', "json", nullptr, Group::Output,
     "Print one JSON object per line (JSON Lines) instead of columns,\nstatus messages on standard error", Mark::None},
    {'\0', "summary", nullptr, Group::Output,
     "Print a summary of the records when the input ends (or at Ctrl-C) instead of\nthe records: levels, a timeline, "
     "top processes and tags, crashes, starts and\ndeaths (with -o the records still go to the file; with --json one "
     "object)",
     Mark::None},
};

constexpr const char* POSITIONAL_NAME = "package(s)";
constexpr const char* POSITIONAL_HELP =
    "Application package name(s), or the PID of a process\nThis can be specified multiple times";
constexpr const char* DESCRIPTION = "A colorized Android logcat viewer with advanced filtering capabilities.";

int option_code(const OptionInfo& option);

/// The option that getopt_long answers `code` for.
const OptionInfo* find_option(int code) {
    for (const auto& option : OPTIONS) {
        if (option_code(option) == code) return &option;
    }
    return nullptr;
}

/// The text form of an option's default, taken from the record's own defaults.
std::string default_text(char short_flag) {
    const CliArgs defaults;
    switch (short_flag) {
        case 'l': return std::string(1, log_level_letter(defaults.log_level));
        case 'x': return std::to_string(defaults.pid_width);
        case 'n': return std::to_string(defaults.package_width);
        case 'm': return std::to_string(defaults.tag_width);
        default: return "False";
    }
}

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
    } else if (option.short_flag == 'I') {
        pieces.push_back({"\nUse ", HelpRole::Text});
        pieces.push_back({"--ignore-tag", HelpRole::Syntax});
        pieces.push_back({" to ignore additional tags if needed", HelpRole::Text});
    }
    return pieces;
}

HelpScreen help_screen(const std::string& prog, const std::string& version) {
    HelpScreen screen;
    screen.prog = prog;
    screen.description = {prog + " v" + version, DESCRIPTION};
    for (const char* title : GROUP_TITLES) screen.groups.push_back(HelpGroup{title, {}});
    screen.groups[static_cast<int>(Group::Positional)].entries.push_back(
        HelpEntry{"", POSITIONAL_NAME, "", {{POSITIONAL_HELP, HelpRole::Text}}});
    for (const auto& option : OPTIONS) {
        screen.groups[static_cast<int>(option.group)].entries.push_back(
            HelpEntry{option.short_flag ? std::string("-") + option.short_flag : std::string(),
                      std::string("--") + option.long_flag, option.metavar ? option.metavar : "", option_help(option)});
    }
    return screen;
}

CliExit usage_error(const HelpScreen& screen, const std::string& message) {
    return CliExit{ExitStatus::Usage, "", format_usage(screen, false) + screen.prog + ": error: " + message + "\n"};
}

std::string option_name(const OptionInfo& option) {
    if (!option.short_flag) return std::string("argument --") + option.long_flag;
    return std::string("argument -") + option.short_flag + "/--" + option.long_flag;
}

/// What getopt_long returns for an option: its short flag, or a code of its
/// own above every character for one with a long flag only.
int option_code(const OptionInfo& option) {
    return option.short_flag ? option.short_flag : 256 + static_cast<int>(&option - OPTIONS);
}

/// A decimal integer with an optional sign, the whole word, within int.
std::optional<int> parse_width(std::string_view text) {
    // from_chars takes a minus sign but no plus sign; one sign at most either way.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<LogLevel> parse_level(std::string text) {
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
    return word[0] == '-' && word[1] != '\0' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

/// The long flags that begin with `prefix`.
std::vector<std::string> long_flags_with_prefix(std::string_view prefix) {
    std::vector<std::string> flags;
    for (const auto& option : OPTIONS) {
        if (std::string_view(option.long_flag).starts_with(prefix))
            flags.push_back(std::string("--") + option.long_flag);
    }
    return flags;
}

std::string join(const std::vector<std::string>& words, const char* separator) {
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty()) joined += separator;
        joined += word;
    }
    return joined;
}

}  // namespace

std::string format_cli_help(const Metadata& metadata, bool colored) {
    return format_help(help_screen(metadata.name, metadata.version.value_or("")), colored);
}

CliExit command_line_error(const std::string& message) {
    std::string prog = "droidtail";
    std::string version;
    try {
        const Metadata metadata = get_metadata();
        prog = metadata.name;
        version = metadata.version.value_or("");
    } catch (const MetadataError&) {
        // It was readable when the command line was parsed; keep the usual name.
    }
    return usage_error(help_screen(prog, version), message);
}

std::vector<CliOption> cli_options() {
    std::vector<CliOption> options;
    for (const auto& option : OPTIONS) {
        std::string summary(option.help, std::strcspn(option.help, "\n"));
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
        return CliExit{ExitStatus::Failure, "", std::string(error.what()) + "\n"};
    }
    if (!metadata.version) {
        return CliExit{ExitStatus::Failure, "", "version not defined in " + project_file_path() + "\n"};
    }
    // NO_COLOR with any value but the empty one asks for plain output, as -N does (and for a plain help).
    const char* no_color = std::getenv("NO_COLOR");
    const bool plain = no_color && *no_color;
    auto parsed = parse_args(words, metadata, ::isatty(STDOUT_FILENO) == 1 && !plain);
    if (auto* args = std::get_if<CliArgs>(&parsed); args && plain) args->no_color = true;
    return parsed;
}

std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words, const Metadata& metadata,
                                          bool colored_help) {
    const HelpScreen screen = help_screen(metadata.name, metadata.version.value_or(""));

    // "-": non-options come back in place, so package names keep their order
    // wherever they stand; ":": a missing value is told apart from an unknown option.
    std::string optstring = "-:";
    std::vector<option> long_options;
    for (const auto& info : OPTIONS) {
        if (info.short_flag) {
            optstring += info.short_flag;
            if (info.metavar) optstring += ':';
        }
        long_options.push_back(
            option{info.long_flag, info.metavar ? required_argument : no_argument, nullptr, option_code(info)});
    }
    long_options.push_back(option{nullptr, 0, nullptr, 0});

    // getopt takes writable words, so it works on copies.
    std::vector<std::string> storage;
    storage.reserve(words.size() + 1);
    storage.push_back(metadata.name);
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    optind = 0;  // a full reset, so the parser can be used more than once
    opterr = 0;
    CliArgs args;
    std::vector<std::string> unrecognized;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), optstring.c_str(), long_options.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {
            args.package.emplace_back(optarg);
            continue;
        }
        if (code == ':') {
            return usage_error(screen, option_name(*find_option(optopt)) + ": expected one argument");
        }
        if (code == '?') {
            const OptionInfo* known = optopt ? find_option(optopt) : nullptr;
            if (known) {
                // Only a long switch given "=value" is a known option reported here.
                const std::string_view word = argv[optind - 1];
                const auto equals = word.find('=');
                const std::string value(equals == std::string_view::npos ? "" : word.substr(equals + 1));
                return usage_error(screen, option_name(*known) + ": takes no value, got '" + value + "'");
            }
            if (optopt) {
                unrecognized.push_back(std::string("-") + static_cast<char>(optopt));
                continue;
            }
            // A long flag that names no option, or more than one.
            const std::string word = argv[optind - 1];
            const auto equals = word.find('=');
            const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const auto candidates = long_flags_with_prefix(name);
            if (candidates.size() > 1) {
                return usage_error(screen, "ambiguous option: --" + name + " could match " + join(candidates, ", "));
            }
            unrecognized.push_back(word);
            continue;
        }

        const OptionInfo& info = *find_option(code);
        if (info.metavar && optarg == argv[optind - 1] && looks_like_option(optarg)) {
            return usage_error(screen, option_name(info) + ": expected one argument");
        }
        const std::string value = info.metavar ? optarg : "";
        if (!info.short_flag) {
            if (std::string_view(info.long_flag) == "json") args.json = true;
            if (std::string_view(info.long_flag) == "summary") args.summary = true;
            if (std::string_view(info.long_flag) == "fold") args.fold = true;
            continue;
        }
        switch (code) {
            case 'h': return CliExit{ExitStatus::Success, format_help(screen, colored_help), ""};
            case 'v': return CliExit{ExitStatus::Success, metadata.version.value_or("") + "\n", ""};
            case 'd': args.use_device = true; break;
            case 'e': args.use_emulator = true; break;
            case 's': args.device_serial = value; break;
            case 'R': args.reconnect = true; break;
            case 'a': args.all = true; break;
            case 'k': args.keep_logcat = true; break;
            case 'c': args.current_app = true; break;
            case 'I': args.ignore_system_tags = true; break;
            case 't':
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
            case 'P': args.show_pid = true; break;
            case 'p': args.show_package = true; break;
            case 'S': args.always_show_tags = true; break;
            case 'T': args.show_time = true; break;
            case 'x':
            case 'n':
            case 'm': {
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
    }
    for (int i = optind; i < argc; ++i) args.package.emplace_back(argv[i]);
    if (!unrecognized.empty()) return usage_error(screen, "unrecognized arguments: " + join(unrecognized, " "));
    return args;
}

}  // namespace droidtail
