// The shell completions and the man page, both made from the option table: every
// option of --help is in each of them, and each shell loads its script and
// completes options and their values with it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/completion.h"
#include "support/fake_adb.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::EnvChanges;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunResult;
using Words = std::vector<std::string>;

const std::string COMPLETIONS = DROIDTAIL_COMPLETION_DIR;
const std::string BASH_SCRIPT = COMPLETIONS + "/droidtail.bash";
const std::string ZSH_DIR = COMPLETIONS;  // holds _droidtail, as an fpath entry
const std::string FISH_SCRIPT = COMPLETIONS + "/droidtail.fish";
const std::string ZSH_COMPLETE = std::string(DROIDTAIL_SOURCE_DIR) + "/tests/support/zsh_complete.zsh";

/// The flags of the help's entries as the binary prints them: {"-t", "--tag"}, or
/// {"", "--json"} for an entry with a long flag only.
std::vector<std::pair<std::string, std::string>> help_flags() {
    const RunResult help = testing::run_droidtail({"--help"});
    EXPECT_EQ(help.status, 0);
    std::vector<std::pair<std::string, std::string>> flags;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // "  -t, --tag TAG   help text"; the continuation lines of help texts stand further in.
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos || start > 6 || line[start] != '-') continue;
        std::istringstream words(line.substr(start));
        std::string first, second;
        words >> first >> second;
        if (first.starts_with("--")) {
            flags.emplace_back("", first);
        } else if (first.size() == 3 && first.back() == ',') {
            flags.emplace_back(first.substr(0, 2), second);
        }
    }
    return flags;
}

/// The man page's source with roff's escapes of hyphens and fonts taken out.
std::string man_page_text() {
    std::string text = testing::read_file(DROIDTAIL_MAN_PAGE);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
        } else if (text[i + 1] == '-') {
            plain += '-';
            ++i;
        } else if (text[i + 1] == 'f') {
            i += 2;  // \fB, \fI, \fR
        } else if (text[i + 1] == ',' || text[i + 1] == '/') {
            ++i;  // italic corrections
        } else {
            plain += text[i];
        }
    }
    return plain;
}

/// The words after "compgen -W '" up to the closing quote, in the bash script.
std::set<std::string> bash_option_words(const std::string& script) {
    const std::string start = "compgen -W '-";
    const auto at = script.find(start);
    if (at == std::string::npos) return {};
    const auto begin = at + start.size() - 1;
    std::istringstream words(script.substr(begin, script.find('\'', begin) - begin));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

TEST(OptionTable, EveryHelpOptionIsInTheManPageAndInEachCompletion) {
    const auto flags = help_flags();
    // The table that the completions read is the table that the help shows.
    std::vector<std::pair<std::string, std::string>> table;
    for (const auto& option : cli_options()) {
        const bool has_short = std::isalnum(static_cast<unsigned char>(option.short_flag));
        table.emplace_back(has_short ? std::string("-") + option.short_flag : "", "--" + option.long_flag);
    }
    ASSERT_THAT(flags, ElementsAreArray(table));
    ASSERT_GE(flags.size(), 22u);

    const std::string man = man_page_text();
    const std::string bash = testing::read_file(BASH_SCRIPT);
    const std::string zsh = testing::read_file(ZSH_DIR + "/_droidtail");
    const std::string fish = testing::read_file(FISH_SCRIPT);
    const std::set<std::string> bash_words = bash_option_words(bash);
    std::size_t words = 0;
    for (const auto& [short_flag, long_flag] : flags) {
        SCOPED_TRACE(long_flag);
        EXPECT_THAT(man, HasSubstr("\n" + (short_flag.empty() ? "" : short_flag + ", ") + long_flag));
        EXPECT_TRUE(bash_words.contains(long_flag));
        EXPECT_THAT(zsh, HasSubstr("'*" + long_flag));
        const std::string fish_short = short_flag.empty() ? "" : " -s " + short_flag.substr(1);
        EXPECT_THAT(fish, HasSubstr("complete -c droidtail" + fish_short + " -l " + long_flag.substr(2) + " "));
        if (!short_flag.empty()) {
            EXPECT_TRUE(bash_words.contains(short_flag));
            EXPECT_THAT(zsh, HasSubstr("'*" + short_flag));
        }
        words += short_flag.empty() ? 1 : 2;
    }
    EXPECT_EQ(bash_words.size(), words);
}

TEST(CompletionFlag, PrintsTheInstalledScriptsAndIsNotInTheHelp) {
    for (const auto& [shell, file] :
         {std::pair{"bash", BASH_SCRIPT}, {"zsh", ZSH_DIR + "/_droidtail"}, {"fish", FISH_SCRIPT}}) {
        const RunResult run = testing::run_droidtail({std::string("--completion=") + shell});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, testing::read_file(file));
        EXPECT_EQ(run.out, completion_script(shell, "droidtail"));
    }
    const RunResult unknown = testing::run_droidtail({"--completion=tcsh"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_THAT(unknown.err, HasSubstr("droidtail: error: argument --completion: invalid choice: 'tcsh' "
                                       "(choose from bash, zsh, fish)\n"));
    // Only as the whole command line: among other words it is an unknown option.
    EXPECT_EQ(testing::run_droidtail({"-a", "--completion=bash"}).status, 2);
    EXPECT_THAT(testing::run_droidtail({"-h"}).out, Not(HasSubstr("completion")));
}

/// A shell run non-interactively: `words` after the shell's name.
RunResult run_shell(const Words& words, const EnvChanges& env = {}) {
    return testing::run_droidtail(words, "", env, "/usr/bin/env");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) lines.push_back(line.substr(0, line.find('\t')));  // fish: "word<TAB>description"
    }
    return lines;
}

void expect_shell(const std::string& shell) {
    ASSERT_EQ(run_shell({"sh", "-c", "command -v " + shell}).status, 0)
        << shell << " is not installed: scripts/install-deps.sh installs it";
}

/// A device list with the server's start notices before it, as adb prints it
/// when it has to start the server first.
testing::FakeAdb& two_devices(testing::FakeAdb& fake) {
    fake.out("devices",
             "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
             "List of devices attached\nemulator-5554\tdevice\nR58M0ABC\tunauthorized\n\n");
    return fake;
}

/// A folder with two files and a folder whose names begin with "al", and one that does not.
std::string files_dir() {
    const std::string dir = fs::canonical(testing::make_temp_dir()).string();
    std::ofstream(dir + "/alpha.log");
    std::ofstream(dir + "/alpine.txt");
    std::ofstream(dir + "/beta.log");
    fs::create_directory(dir + "/also");
    return dir;
}

struct Case {
    std::string line;  ///< the command line up to the cursor
    std::vector<std::string> offered;
};

/// The cases that every shell must complete alike; `dir` holds the files of files_dir().
std::vector<Case> common_cases() {
    const std::vector<std::string> levels{"V", "D", "I", "W", "E", "F"};
    return {
        {"droidtail --log-l", {"--log-level"}},
        {"droidtail --ignore-", {"--ignore-system-tags", "--ignore-tag"}},
        {"droidtail -l ", levels},
        {"droidtail --log-level ", levels},
        {"droidtail --log-level W", {"W"}},
        {"droidtail -s ", {"emulator-5554", "R58M0ABC"}},
        {"droidtail --serial emu", {"emulator-5554"}},
        {"droidtail -t ", {}},  // a tag of the user's own
        {"droidtail -x ", {}},
        {"droidtail --adb-server ", {}},  // a value named with a colon, HOST:PORT
    };
}

std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

/// What bash's completion function offers for `line`. bash splits words at "=" itself,
/// so "--log-level=W" reaches the function as the three words "--log-level", "=", "W".
std::vector<std::string> bash_offers(const std::string& script, const std::string& line, const EnvChanges& env) {
    const std::string complete =
        "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); _droidtail; printf '%s\\n' \"${COMPREPLY[@]}\"";
    Words words{"bash", "--norc", "--noprofile", "-c", complete, script};
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    if (line.back() == ' ') words.push_back("");
    const RunResult run = run_shell(words, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return sorted(lines_of(run.out));
}

/// What zsh's completion system offers for `line`, with `dir` (holding _droidtail) in fpath.
std::vector<std::string> zsh_offers(const std::string& dir, const std::string& line, const EnvChanges& env) {
    const RunResult run = run_shell({"zsh", "-f", ZSH_COMPLETE, dir, line}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    return sorted(lines_of(run.out));
}

std::vector<std::string> fish_offers(const std::string& script, const std::string& line, const EnvChanges& env) {
    const RunResult run =
        run_shell({"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", script, line}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return sorted(lines_of(run.out));
}

TEST(CompletionScripts, BashLoadsAndCompletes) {
    expect_shell("bash");
    const RunResult load =
        run_shell({"bash", "--norc", "--noprofile", "-c", "source \"$0\" && complete -p droidtail", BASH_SCRIPT});
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.err, "");
    EXPECT_EQ(load.out, "complete -F _droidtail droidtail\n");

    testing::FakeAdb fake;
    two_devices(fake);
    const std::string dir = files_dir();
    std::vector<Case> cases = common_cases();
    cases.push_back({"droidtail --log-level = ", {"V", "D", "I", "W", "E", "F"}});
    cases.push_back({"droidtail --log-level =", {"V", "D", "I", "W", "E", "F"}});
    cases.push_back({"droidtail -o " + dir + "/al", {dir + "/alpha.log", dir + "/alpine.txt", dir + "/also"}});
    cases.push_back({"droidtail -- -", {}});  // after "--" only package names
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(bash_offers(BASH_SCRIPT, c.line, fake.env()), sorted(c.offered));
    }
}

TEST(CompletionScripts, ZshLoadsAndCompletes) {
    expect_shell("zsh");
    EXPECT_EQ(run_shell({"zsh", "-n", ZSH_DIR + "/_droidtail"}).status, 0);
    // compinit finds the function in fpath and binds it to the command.
    const RunResult load =
        run_shell({"zsh", "-f", "-c",
                   "fpath=(\"$1\" $fpath); autoload -Uz compinit && compinit -u -D && autoload +X _droidtail && "
                   "print -r -- $_comps[droidtail]",
                   "zsh", ZSH_DIR});
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.err, "");
    EXPECT_EQ(load.out, "_droidtail\n");

    testing::FakeAdb fake;
    two_devices(fake);
    const std::string dir = files_dir();
    std::vector<Case> cases = common_cases();
    cases.push_back({"droidtail --log-level=", {"V", "D", "I", "W", "E", "F"}});
    cases.push_back({"droidtail -o " + dir + "/al", {"alpha.log", "alpine.txt", "also"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zsh_offers(ZSH_DIR, c.line, fake.env()), sorted(c.offered));
    }
}

TEST(CompletionScripts, FishLoadsAndCompletes) {
    expect_shell("fish");
    EXPECT_EQ(run_shell({"fish", "--no-config", "-n", FISH_SCRIPT}).status, 0);
    const RunResult load = run_shell({"fish", "--no-config", "-c", "source $argv[1]", FISH_SCRIPT});
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.err, "");

    testing::FakeAdb fake;
    two_devices(fake);
    const std::string dir = files_dir();
    std::vector<Case> cases = common_cases();
    cases.push_back(
        {"droidtail --log-level=",
         {"--log-level=V", "--log-level=D", "--log-level=I", "--log-level=W", "--log-level=E", "--log-level=F"}});
    cases.push_back({"droidtail -o " + dir + "/al", {dir + "/alpha.log", dir + "/alpine.txt", dir + "/also/"}});
    cases.push_back({"droidtail com.exa", {}});  // package names are not files
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(fish_offers(FISH_SCRIPT, c.line, fake.env()), sorted(c.offered));
    }
}

TEST(CompletionScripts, ANewOptionNeedsNothingButItsTableEntry) {
    expect_shell("bash");
    expect_shell("zsh");
    expect_shell("fish");
    std::vector<CliOption> options = cli_options();
    // Made-up options of each kind: a switch, a file, a pattern, a long flag only.
    options.push_back({'Y', "example-switch", "", "Turn the example on"});
    options.push_back({'Z', "example-file", "FILE", "Read the example from FILE"});
    options.push_back({'W', "example-pattern", "PATTERN", "Match the example PATTERN"});
    options.push_back({'\0', "example-long-only", "", "An example without a short flag"});
    const std::string scripts = testing::make_temp_dir();
    std::ofstream(scripts + "/droidtail.bash") << *completion_script("bash", "droidtail", options);
    std::ofstream(scripts + "/_droidtail") << *completion_script("zsh", "droidtail", options);
    std::ofstream(scripts + "/droidtail.fish") << *completion_script("fish", "droidtail", options);

    const std::string dir = files_dir();
    const std::vector<Case> cases{
        {"droidtail --example-s", {"--example-switch"}},
        {"droidtail --example-l", {"--example-long-only"}},
        {"droidtail -W ", {}},
        {"droidtail --example-file " + dir + "/be", {dir + "/beta.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(bash_offers(scripts + "/droidtail.bash", c.line, {}), c.offered);
        EXPECT_EQ(fish_offers(scripts + "/droidtail.fish", c.line, {}), c.offered);
        std::vector<std::string> zsh_offered = c.offered;  // zsh offers file names without their folder
        for (auto& word : zsh_offered) word = word.substr(word.rfind('/') + 1);
        EXPECT_EQ(zsh_offers(scripts, c.line, {}), zsh_offered);
    }
}

}  // namespace
}  // namespace droidtail
