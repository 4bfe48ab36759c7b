/*
 * Turns an option table into a completion script for bash, zsh or fish, returned as text.
 * completion_request recognises the request, completion_script picks the shell's generator, and
 * each generator walks the options, asking value_kind what may stand as the value and appending
 * the matching shell code. Nothing is run here: device serials come from a function written into
 * each script, which calls adb when the user completes. Texts pass through two layers of escaping
 * where a shell needs it, first for the completion syntax and then for the quotes around the word.
 */
#include "cli/completion.h"

#include <cctype>

#include "model/log_level.h"

namespace droidtail {

namespace {

/// What a shell can offer for an option's value. Known from the metavar alone,
/// so a new option needs nothing but its table entry to complete in every shell.
enum class ValueKind { None, Text, Level, File, Serial };

// Exact names are matched whole, FILE and PATH anywhere in the name: "LOG_FILE" gives File, while
// "DIRS" is not "DIR" and falls through to Text.
ValueKind value_kind(const CliOption& option) {
    const std::string& metavar = option.metavar;
    if (metavar.empty()) return ValueKind::None;
    if (metavar == "LEVEL") return ValueKind::Level;
    if (metavar == "DEVICE_SERIAL") return ValueKind::Serial;
    if (metavar.find("FILE") != std::string::npos || metavar.find("PATH") != std::string::npos || metavar == "DIR") {
        return ValueKind::File;
    }
    return ValueKind::Text;
}

/// The serials of the devices that `adb devices` lists, one a line; the lines
/// before the list header (server start notices) and empty lines are not devices.
constexpr const char* LIST_SERIALS =
    "adb devices 2>/dev/null | awk '/^List of devices/ { listed = 1; next } listed && NF >= 2 { print $1 }'";

/// `prog` as part of a shell function name.
std::string identifier(const std::string& prog) {
    std::string name;
    // The cast keeps a negative char out of isalnum, where it would be undefined behaviour.
    // "my-tool" becomes "my_tool"; callers put an underscore in front, so a name that begins with
    // a digit still makes a usable function name.
    for (const char c : prog) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

/// `text` as a single-quoted word of bash or zsh.
std::string quoted(const std::string& text) {
    std::string word = "'";
    // Nothing can be escaped between single quotes in these shells, so a quote closes the word,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

/// An option may come without a short flag (a long-only option).
bool has_short(const CliOption& option) { return std::isalnum(static_cast<unsigned char>(option.short_flag)) != 0; }

// Meaningful only when has_short holds; otherwise the dash would be followed by a character that
// is no flag.
std::string short_word(const CliOption& option) { return std::string("-") + option.short_flag; }
std::string long_word(const CliOption& option) { return "--" + option.long_flag; }

/// The option's words for the shell: "-t --tag", or "--json" alone.
std::vector<std::string> option_words(const CliOption& option) {
    if (!has_short(option)) return {long_word(option)};
    return {short_word(option), long_word(option)};
}

// The separator goes in front of a word once there is text, so none trails at the end: "-t" and
// "--tag" with "|" give "-t|--tag".
std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// The script is one case statement on the word before the cursor. Options that take a value add an
// arm to `cases`, which decides how that value completes; the words of every option go into
// `flags`, offered by the final arm when the current word starts with a dash.
std::string bash_script(const std::string& prog, const std::vector<CliOption>& options) {
    const std::string function = "_" + identifier(prog);
    std::vector<std::string> flags;
    std::vector<std::string> text_flags;
    std::string cases;
    for (const auto& option : options) {
        const std::vector<std::string> words = option_words(option);
        flags.insert(flags.end(), words.begin(), words.end());
        const std::string pattern = "        " + joined(words, "|") + ")";
        switch (value_kind(option)) {
            case ValueKind::None: break;
            case ValueKind::Text: text_flags.insert(text_flags.end(), words.begin(), words.end()); break;
            case ValueKind::Level:
                cases +=
                    pattern + " mapfile -t COMPREPLY < <(compgen -W '" + log_level_letters(" ") + "' -- \"$cur\") ;;\n";
                break;
            case ValueKind::File:
                // The filenames option makes readline treat the results as paths, for instance
                // adding a slash to a directory. mapfile splits at line ends only, so a name with
                // spaces stays one candidate.
                cases += pattern +
                         " compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n";
                break;
            case ValueKind::Serial:
                cases +=
                    pattern + " mapfile -t COMPREPLY < <(compgen -W \"$(" + function + "_serials)\" -- \"$cur\") ;;\n";
                break;
        }
    }
    // These options share one arm that does nothing. Without it their values would reach the final
    // arm, and a value starting with a dash would be completed as an option. The check for empty
    // matters too: an arm without a pattern is a syntax error in bash.
    if (!text_flags.empty()) cases += "        " + joined(text_flags, "|") + ") ;;  # a value of the user's own\n";
    // For "--level=W" bash passes three words, "--level", "=" and "W". With the cursor on "W" the
    // previous word is "=", so the script steps back one more to find "--level"; with the cursor
    // on "=" the previous word is already the option and only the current word is emptied.
    return "# bash completion for " + prog + ", made from its option table by `" + prog +
           " --completion=bash`.\n"
           "\n" +
           function +
           "_serials() {\n"
           "    " +
           LIST_SERIALS +
           "\n"
           "}\n"
           "\n" +
           function +
           "() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev= word\n"
           "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # bash splits --option=value at the \"=\": complete the value after it.\n"
           "    if [[ $cur == = ]]; then\n"
           "        cur=\n"
           "    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    # After \"--\" every word is a package name.\n"
           "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
           "        [[ $word == -- ]] && return 0\n"
           "    done\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n" +
           cases +
           "        *)\n"
           "            if [[ $cur == -* ]]; then\n"
           "                mapfile -t COMPREPLY < <(compgen -W " +
           quoted(joined(flags, " ")) +
           " -- \"$cur\")\n"
           "            fi\n"
           "            ;;\n"
           "    esac\n"
           "    return 0\n"
           "}\n"
           "\n"
           "complete -F " +
           function + " " + prog + "\n";
}

/// `text` inside the brackets of a zsh _arguments explanation.
std::string zsh_explanation(const std::string& text) {
    std::string escaped;
    // An unescaped "]" would end the explanation early, and the backslash is escaped so that it
    // stays literal: "[x]" becomes "\[x\]". Quoting for the shell is a separate step that
    // zsh_script does afterwards.
    for (const char c : text) {
        if (c == '\\' || c == '[' || c == ']') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

/// `text` as the message of a zsh _arguments action, which a colon would end.
std::string zsh_message(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == ':') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Each form of an option becomes its own _arguments spec, such as '*-t+[summary]:TAG: ' and
// '*--tag=[summary]:TAG: '. The "+" lets a value follow the short flag directly or as the next
// word; the "=" lets it follow the long flag after an equals sign or as the next word.
std::string zsh_script(const std::string& prog, const std::vector<CliOption>& options) {
    const std::string function = "_" + identifier(prog);
    std::string specs;
    for (const auto& option : options) {
        const std::string message = ":" + zsh_message(option.metavar) + ":";
        std::string action;
        switch (value_kind(option)) {
            case ValueKind::None: break;
            // An action of a single space makes zsh show the message without offering any matches.
            case ValueKind::Text: action = message + " "; break;
            case ValueKind::Level: action = message + "(" + log_level_letters(" ") + ")"; break;
            case ValueKind::File: action = message + "_files"; break;
            case ValueKind::Serial: action = message + function + "_serials"; break;
        }
        const bool takes_value = value_kind(option) != ValueKind::None;
        const std::string explanation = "[" + zsh_explanation(option.summary) + "]";
        // "*": the parser takes every option any number of times.
        if (has_short(option)) {
            specs +=
                "  " + quoted("*" + short_word(option) + (takes_value ? "+" : "") + explanation + action) + " \\\n";
        }
        specs += "  " + quoted("*" + long_word(option) + (takes_value ? "=" : "") + explanation + action) + " \\\n";
    }
    // Every spec line ends in a backslash, so the positional spec for package names has to come
    // last to finish the command. With -s single-letter flags may be stacked, and with -S no
    // options are completed after "--".
    return "#compdef " + prog +
           "\n"
           "# zsh completion for " +
           prog + ", made from its option table by `" + prog +
           " --completion=zsh`.\n"
           "\n" +
           function +
           "_serials() {\n"
           "  local -a serials\n"
           "  serials=(${(f)\"$(" +
           LIST_SERIALS +
           ")\"})\n"
           "  _wanted serials expl 'device serial' compadd -a serials\n"
           "}\n"
           "\n"
           "_arguments -s -S \\\n" +
           specs + "  '*:package name: '\n";
}

/// `text` as a single-quoted word of fish.
std::string fish_quoted(const std::string& text) {
    std::string word = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') word += '\\';
        word += c;
    }
    return word + "'";
}

std::string fish_script(const std::string& prog, const std::vector<CliOption>& options) {
    const std::string function = "__" + identifier(prog) + "_serials";
    std::string lines;
    for (const auto& option : options) {
        std::string value;
        // -x requires a value and offers no files; -r with -F requires one and brings files back,
        // which the script's general -f line would otherwise suppress. The serials command stands
        // in single quotes so that fish runs it at completion time, not when the script is loaded.
        switch (value_kind(option)) {
            case ValueKind::None: break;
            case ValueKind::Text: value = " -x"; break;
            case ValueKind::Level: value = " -x -a '" + log_level_letters(" ") + "'"; break;
            case ValueKind::File: value = " -r -F"; break;
            case ValueKind::Serial: value = " -x -a '(" + function + ")'"; break;
        }
        const std::string short_part = has_short(option) ? std::string(" -s ") + option.short_flag : "";
        lines += "complete -c " + prog + short_part + " -l " + option.long_flag + value + " -d " +
                 fish_quoted(option.summary) + "\n";
    }
    return "# fish completion for " + prog + ", made from its option table by `" + prog +
           " --completion=fish`.\n"
           "\n"
           "function " +
           function +
           "\n"
           "    " +
           LIST_SERIALS +
           "\n"
           "end\n"
           "\n"
           "# Package names are not files.\n"
           "complete -c " +
           prog + " -f\n" + lines;
}

// The braces hold two iterators, not two words: a pointer to a string_view does not convert to a
// string, so the vector's range constructor is chosen. The result is "bash, zsh, fish".
std::string shell_list() { return joined({std::begin(COMPLETION_SHELLS), std::end(COMPLETION_SHELLS)}, ", "); }

}  // namespace

// The match is exact, so "Bash" yields nothing. A new shell needs a branch here as well as an
// entry in COMPLETION_SHELLS, which by itself only changes the choices named in the error.
std::optional<std::string> completion_script(std::string_view shell, const std::string& prog,
                                             const std::vector<CliOption>& options) {
    if (shell == "bash") return bash_script(prog, options);
    if (shell == "zsh") return zsh_script(prog, options);
    if (shell == "fish") return fish_script(prog, options);
    return std::nullopt;
}

std::optional<std::string> completion_script(std::string_view shell, const std::string& prog) {
    return completion_script(shell, prog, cli_options());
}

std::optional<CliExit> completion_request(const std::vector<std::string>& words, const std::string& prog) {
    constexpr std::string_view flag = "--completion=";
    // A second word, or "--completion" without the equals sign, makes this an ordinary command
    // line and yields nothing.
    if (words.size() != 1 || !words.front().starts_with(flag)) return std::nullopt;
    const std::string shell = words.front().substr(flag.size());
    if (auto script = completion_script(shell, prog)) return CliExit{ExitStatus::Success, std::move(*script), ""};
    return command_line_error("argument --completion: invalid choice: '" + shell + "' (choose from " + shell_list() +
                              ")");
}

}  // namespace droidtail
