/*
 * Builds adb command lines, runs them to their end and turns what they print into devices, states,
 * packages and processes. get_adb_command gives the base words, and the queries add their own
 * through with_words. Most then go through run_to_end, which turns a failed launch into an
 * ordinary result with a non-zero status; the process table is captured directly, as its parser
 * takes the raw bytes. Absent results stand for both a failed command and an answer of no use.
 */
#include "device/bridge.h"

#include <algorithm>
#include <stdexcept>

#include "input/child_process.h"
#include "input/device_tables.h"
#include "model/adb_server.h"
#include "utils/text.h"

namespace droidtail {

namespace {

const Regex WHITESPACE_RUN(R"(\s+)");

// Works on a copy, so one base serves many queries. The words go last because adb takes its own
// switches, such as -s, ahead of the subcommand.
Command with_words(const Command& base, std::initializer_list<const char*> words) {
    Command command = base;
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

/// Runs `command` to its end; a launch failure leaves its description as the
/// standard error and a non-zero status, with `launched` false.
FinishedCommand run_to_end(const Command& command, bool* launched = nullptr) {
    FinishedCommand finished{command, 0, {}, {}};
    // Only LaunchError is turned into a result here. Any other exception passes to the caller,
    // which wait_for_device needs for its Interrupted.
    try {
        const CapturedRun run = run_captured(command);
        finished.exit_status = run.exit_status;
        finished.stdout_text = decode_captured_text(run.out);
        finished.stderr_text = decode_captured_text(run.err);
        if (launched) *launched = true;
    } catch (const LaunchError& error) {
        finished.exit_status = error.exit_status();
        finished.stderr_text = error.what();
        if (launched) *launched = false;
    }
    return finished;
}

/// The fields of `line` between runs of white space; a leading run gives an empty first field.
std::vector<std::string_view> split_at_whitespace(std::string_view line) {
    // The fields are views into `line` and live no longer than its text. There is at least one: "a
    // b" gives "a" and "b", " a" gives "" and "a", and an empty line gives one empty field.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (const auto& run : WHITESPACE_RUN.find_all(line)) {
        fields.push_back(line.substr(start, run.begin() - start));
        start = run.end();
    }
    fields.push_back(line.substr(start));
    return fields;
}

/// The process-table output of `command`, or absent when the command fails or
/// gives nothing but a header (an old ps that took "-A" for a name to look for).
std::optional<std::string> process_table_with_rows(const Command& command) {
    bool launched = false;
    CapturedRun run;
    try {
        run = run_captured(command);
        launched = true;
    } catch (const LaunchError&) {}
    if (!launched || run.exit_status != 0) return std::nullopt;
    int lines = 0;
    std::string first;
    for_each_line(run.out, [&](std::string_view line) {
        std::string decoded = decode_utf8_lossy(line);
        if (strip_unicode_space(decoded).empty()) return false;
        if (++lines == 1) first = std::move(decoded);
        return lines < 2;
    });
    // A single line is enough when it is itself a process row; a lone header is not, and sends
    // get_processes on to plain "ps".
    if (lines == 0 || (lines == 1 && !is_process_row(strip_unicode_space(first)))) return std::nullopt;
    // A member of a local is not moved implicitly on return; without std::move the whole table
    // would be copied.
    return std::move(run.out);
}

}  // namespace

std::string decode_captured_text(std::string_view bytes) {
    const std::string decoded = decode_utf8_lossy(bytes);
    std::string text;
    text.reserve(decoded.size());
    // Runs after the decoding, byte by byte, which is sound because a CR byte is never part of a
    // longer UTF-8 sequence. "a\r\nb\rc" becomes "a\nb\nc": the LF after a CR is skipped, or each
    // CR LF would give an extra empty line.
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == '\r') {
            text += '\n';
            if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
        } else {
            text += decoded[i];
        }
    }
    return text;
}

Command get_adb_command(const DeviceSettings& settings) {
    // Several devices are addressed one by one, each with its own server and -s.
    if (settings.several()) {
        Command command{"adb"};
        if (settings.use_device) command.push_back("-d");
        if (settings.use_emulator) command.push_back("-e");
        return command;
    }
    Command command{"adb"};
    // The server's command replaces the plain "adb" whole, so this must come before any switch is
    // added.
    if (!settings.adb_servers.empty()) command = settings.adb_servers.front().command();
    // An empty serial counts as none given: "-s" with an empty word after it would name no device.
    if (settings.device_serial && !settings.device_serial->empty()) {
        command.push_back("-s");
        command.push_back(parse_serial_choice(*settings.device_serial).serial);
    }
    if (settings.use_device) command.push_back("-d");
    if (settings.use_emulator) command.push_back("-e");
    return command;
}

ServerStartOutcome start_adb_server(const Command& base_adb_command) {
    bool launched = false;
    FinishedCommand finished = run_to_end(with_words(base_adb_command, {"start-server"}), &launched);
    const bool success = launched && finished.exit_status == 0;
    return {success, std::move(finished)};
}

std::optional<std::vector<AdbDevice>> parse_adb_devices(std::string_view stdout_text, std::string_view stderr_text) {
    // One stream is read, never both joined: a warning on standard error is ignored as soon as
    // standard output holds anything.
    const std::string_view text = stdout_text.empty() ? stderr_text : stdout_text;
    std::vector<AdbDevice> devices;
    bool header_seen = false;
    for_each_line(text, [&](std::string_view line) {
        if (line.empty()) return true;
        // The first line that is not empty is taken for the header whatever it says. If a notice
        // comes ahead of it, "List of devices attached" is read as a row, and dropped for having
        // four fields and no tab.
        if (!header_seen) {
            header_seen = true;
            return true;
        }
        // adb puts a tab between the serial and the state, and a serial may hold spaces.
        const auto tab = line.find('\t');
        auto fields = split_at_whitespace(line);
        // With a tab the split at white space is thrown away: "my phone\tdevice" gives "my phone"
        // and "device", where the split would give three fields and lose the device.
        if (tab != std::string_view::npos) fields = {line.substr(0, tab), strip_unicode_space(line.substr(tab + 1))};
        // The empty first field comes from a line that begins with white space or a tab, and so
        // has no serial.
        if (fields.size() != 2 || fields[0].empty()) return true;
        try {
            devices.push_back({std::string(fields[0]), adb_state_from_str(fields[1])});
        } catch (const std::invalid_argument&) {
            // A state this program does not know (such as "authorizing") is not a usable device.
        }
        return true;
    });
    // Rows that were all left out give the same answer as no rows, so a caller that gets a list
    // can rely on a first element.
    if (devices.empty()) return std::nullopt;
    return devices;
}

std::optional<std::vector<AdbDevice>> get_adb_devices(const Command& base_adb_command) {
    const FinishedCommand finished = run_to_end(with_words(base_adb_command, {"devices"}));
    // Covers a failed launch too, since run_to_end gives that a non-zero status.
    if (finished.exit_status != 0) return std::nullopt;
    return parse_adb_devices(finished.stdout_text, finished.stderr_text);
}

std::optional<std::vector<std::string>> get_current_app_package(const Command& base_adb_command) {
    bool launched = false;
    const FinishedCommand finished =
        run_to_end(with_words(base_adb_command, {"shell", "dumpsys", "activity", "activities"}), &launched);
    // The exit status is not looked at: once adb has run, the dump's text alone decides whether
    // there is an answer.
    if (!launched) return std::nullopt;
    return parse_visible_packages(finished.stdout_text);
}

FinishedCommand wait_for_device(const Command& base_adb_command) {
    return run_to_end(with_words(base_adb_command, {"wait-for-device"}));
}

std::optional<AdbState> get_device_state(const Command& base_adb_command) {
    const FinishedCommand finished = run_to_end(with_words(base_adb_command, {"get-state"}));
    if (finished.exit_status != 0) return std::nullopt;
    try {
        return adb_state_from_str(strip_unicode_space(finished.stdout_text));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::optional<std::string> get_boot_id(const Command& base_adb_command) {
    const FinishedCommand finished =
        run_to_end(with_words(base_adb_command, {"shell", "cat", "/proc/sys/kernel/random/boot_id"}));
    // A view into `finished`, hence the copy into a string on return. Stripping drops the line
    // end, so that ids of two reads compare equal within one boot.
    const std::string_view id = strip_unicode_space(finished.stdout_text);
    if (finished.exit_status != 0 || id.empty()) return std::nullopt;
    return std::string(id);
}

PidMap get_processes(const Command& base_adb_command, const std::vector<std::string>& catchall_packages, bool all) {
    auto table = process_table_with_rows(with_words(base_adb_command, {"shell", "ps", "-A"}));
    if (!table) {
        try {
            // Here the exit status is not checked, and whatever was printed is parsed. A failed
            // launch gives an empty map, which a caller cannot tell from a table without matching
            // processes.
            table = run_captured(with_words(base_adb_command, {"shell", "ps"})).out;
        } catch (const LaunchError&) {
            return {};
        }
    }
    return parse_process_table(*table, catchall_packages, all);
}

}  // namespace droidtail
