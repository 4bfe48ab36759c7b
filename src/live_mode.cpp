#include "live_mode.h"

#include "line_reader.h"
#include "model/cli_args.h"
#include "status.h"
#include "text.h"

namespace droidtail {

namespace {

/// The logcat child as the log source: its standard output, lines ending at LF.
class LogcatSource : public LogSource {
public:
    explicit LogcatSource(const Command& command)
        : child_(command, ChildProcess::Input::Inherit), reader_(child_.stdout_fd(), LineEnds::Lf) {}

    std::optional<int> poll() override { return child_.try_wait(); }

    bool read_line(std::string_view& line) override {
        std::string_view bytes;
        if (!reader_.read_line(bytes)) return false;
        line = decode_utf8_view(bytes, decoded_);
        return true;
    }

private:
    ChildProcess child_;
    LineReader reader_;
    std::string decoded_;
};

}  // namespace

void merge_current_apps(const Command& base_adb_command, std::vector<std::string>& packages) {
    if (const auto visible = get_current_app_package(base_adb_command)) {
        packages.insert(packages.end(), visible->begin(), visible->end());
    }
}

std::string server_output_block(const FinishedCommand& command) {
    const std::string& text = command.stdout_text.empty() ? command.stderr_text : command.stdout_text;
    std::string block;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) {
            if (!block.empty()) block += '\n';
            block += line;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return block;
}

std::optional<int> run_live_startup(const Command& base_adb_command, const CliArgs& args) {
    print_status("Starting ADB Server\xE2\x80\xA6", StatusStyle::Notice, args.no_color);
    const ServerStartOutcome server = start_adb_server(base_adb_command);
    if (!server.success) {
        print_status("ERROR: " + visible_outside_text(strip_unicode_space(server.command.stderr_text)),
                     StatusStyle::Error, args.no_color);
        print_status("Could not start ADB server, check that ADB is added to env PATH and try again!",
                     StatusStyle::Error, args.no_color);
        // A launch failure or a server ended by a signal must still fail the run.
        return server.command.exit_status != 0 ? server.command.exit_status : 1;
    }
    if (const std::string block = server_output_block(server.command); !block.empty()) {
        print_status(visible_outside_text(block), StatusStyle::Info, args.no_color);
    }

    const auto devices = get_adb_devices(base_adb_command);
    if (!devices) {
        print_status("ERROR: not connected", StatusStyle::Error, args.no_color);
        print_status("ADB cannot find any attached devices, attach a device and try again!", StatusStyle::Error,
                     args.no_color);
        return 2;
    }
    for (std::size_t index = 0; index < devices->size(); ++index) {
        // A USB device chooses its own serial: it is outside text like any other.
        print_status("Found Device #" + std::to_string(index) + ": " + visible_outside_text(to_string((*devices)[index])),
                     StatusStyle::Info, args.no_color);
    }

    if (!args.keep_logcat) {
        Command clear = base_adb_command;
        clear.insert(clear.end(), {"logcat", "-c"});
        run_uncaptured(clear);
    }
    return std::nullopt;
}

std::unique_ptr<LogSource> start_logcat(const Command& logcat_command) {
    return std::make_unique<LogcatSource>(logcat_command);
}

}  // namespace droidtail
