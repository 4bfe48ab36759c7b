#include "live_mode.h"

#include "line_reader.h"
#include "model/cli_args.h"
#include "status.h"
#include "utils/text.h"

namespace droidtail {

namespace {


/// The logcat child as the log source: its standard output, lines ending at LF,
/// read to its end; its standard error is kept for the report of a failure.
class LogcatSource : public LogSource {
public:
    explicit LogcatSource(const Command& command)
        : child_(command, ChildProcess::Input::Inherit),
          reader_(std::make_unique<ChildOutput>(child_), LineEnds::Lf) {}
    // The reader calls back into this object.
    LogcatSource(LogcatSource&&) = delete;

    bool read_line(std::string_view& line) override {
        std::string_view bytes;
        if (!reader_.read_line(bytes)) return false;
        line = take_line(bytes, decoded_);
        return true;
    }

    SourceEnd finish() override {
        const int status = child_.wait();
        return {status, child_.error_output()};
    }

private:
    ChildProcess child_;
    LineReader reader_;
    std::string decoded_;
};

/// Device text made safe for the terminal: every control character visible.
std::string visible(std::string_view text) {
    std::string shown;
    append_visible_controls(shown, text, false);
    return shown;
}

/// The device every command goes to, when the options and the list tell which:
/// the one of the serial given, or the only one listed when no switch picks one.
const AdbDevice* addressed_device(const std::vector<AdbDevice>& devices, const CliArgs& args) {
    if (args.device_serial && !args.device_serial->empty()) {
        for (const auto& device : devices) {
            if (device.device_id == *args.device_serial) return &device;
        }
        return nullptr;
    }
    if (!args.use_device && !args.use_emulator && devices.size() == 1) return &devices.front();
    return nullptr;
}

/// Stops the start-up on a device list that cannot be streamed from: several
/// devices and nothing to choose one, or the device unauthorized or offline.
std::optional<int> check_devices(const std::vector<AdbDevice>& devices, const CliArgs& args) {
    const bool chosen = (args.device_serial && !args.device_serial->empty()) || args.use_device || args.use_emulator;
    if (devices.size() > 1 && !chosen) {
        std::string serials;
        for (const auto& device : devices) {
            if (!serials.empty()) serials += ", ";
            serials += visible(device.device_id);
        }
        print_status("ERROR: more than one device attached: " + serials, StatusStyle::Error, args.no_color);
        print_status("Choose one with -s SERIAL and try again!", StatusStyle::Error, args.no_color);
        return 2;
    }
    const AdbDevice* device = addressed_device(devices, args);
    if (!device) return std::nullopt;
    if (device->device_state == AdbState::UnAuthorized) {
        print_status("ERROR: device " + visible(device->device_id) + " is unauthorized", StatusStyle::Error,
                     args.no_color);
        print_status("Allow USB debugging in the dialog on the device and try again!", StatusStyle::Error,
                     args.no_color);
        return 2;
    }
    if (device->device_state == AdbState::Offline) {
        print_status("ERROR: device " + visible(device->device_id) + " is offline", StatusStyle::Error, args.no_color);
        print_status("Reconnect the device (or restart adb with adb kill-server) and try again!", StatusStyle::Error,
                     args.no_color);
        return 2;
    }
    return std::nullopt;
}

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

    if (const auto status = check_devices(*devices, args)) return status;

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

int finish_log(LogSource& source, bool no_color) {
    const SourceEnd end = source.finish();
    if (end.exit_status == 0) return 0;
    print_status("ERROR: adb logcat ended with status " + std::to_string(end.exit_status), StatusStyle::Error,
                 no_color);
    const std::string said = decode_captured_text(end.error_output);
    std::string_view rest = said;
    while (!rest.empty()) {
        const auto line_end = rest.find('\n');
        if (const auto line = strip_unicode_space(rest.substr(0, line_end)); !line.empty()) {
            print_status(visible(line), StatusStyle::Error, no_color);
        }
        if (line_end == std::string_view::npos) break;
        rest.remove_prefix(line_end + 1);
    }
    return 1;
}

}  // namespace droidtail
