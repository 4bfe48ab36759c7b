#include "device/live_mode.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "device/device_set.h"
#include "device/server_startup.h"
#include "input/line_reader.h"
#include "input/log_format.h"
#include "output/interrupt.h"
#include "output/status.h"
#include "utils/text.h"

namespace droidtail {

namespace {

const char* const WAITING = "Waiting for the device\xE2\x80\xA6";

/// The device every command goes to, when the options and the list tell which:
/// the one of the serial given, or the only one listed when no switch picks one.
const AdbDevice* addressed_device(const std::vector<AdbDevice>& devices, const DeviceSettings& settings) {
    if (settings.device_serial && !settings.device_serial->empty()) {
        for (const auto& device : devices) {
            if (device.device_id == *settings.device_serial) return &device;
        }
        return nullptr;
    }
    if (!settings.use_device && !settings.use_emulator && devices.size() == 1) return &devices.front();
    return nullptr;
}

/// Stops the start-up on a device list that cannot be streamed from: several
/// devices and nothing to choose one, or the device unauthorized or offline.
std::optional<ExitStatus> check_devices(const std::vector<AdbDevice>& devices, const DeviceSettings& settings) {
    const bool chosen =
        (settings.device_serial && !settings.device_serial->empty()) || settings.use_device || settings.use_emulator;
    if (devices.size() > 1 && !chosen) {
        std::string serials;
        for (const auto& device : devices) {
            if (!serials.empty()) serials += ", ";
            serials += visible_outside_text(device.device_id);
        }
        print_status("ERROR: more than one device attached: " + serials, StatusStyle::Error, settings.no_color);
        print_status("Choose one with -s SERIAL and try again!", StatusStyle::Error, settings.no_color);
        return ExitStatus::Usage;
    }
    const AdbDevice* device = addressed_device(devices, settings);
    if (!device) return std::nullopt;
    if (device->device_state == AdbState::UnAuthorized) {
        print_status("ERROR: device " + visible_outside_text(device->device_id) + " is unauthorized",
                     StatusStyle::Error, settings.no_color);
        print_status("Allow USB debugging in the dialog on the device and try again!", StatusStyle::Error,
                     settings.no_color);
        return ExitStatus::Usage;
    }
    if (device->device_state == AdbState::Offline) {
        print_status("ERROR: device " + visible_outside_text(device->device_id) + " is offline", StatusStyle::Error,
                     settings.no_color);
        print_status("Reconnect the device (or restart adb with adb kill-server) and try again!", StatusStyle::Error,
                     settings.no_color);
        return ExitStatus::Usage;
    }
    return std::nullopt;
}

/// Prints what a failed command said, one status line each, after the line
/// with its status (begun with `prefix`).
void print_failure(const SourceEnd& end, std::string_view prefix, bool no_color) {
    print_status(std::string(prefix) + end.command + " ended with status " + std::to_string(end.exit_status),
                 StatusStyle::Error, no_color);
    const std::string said = decode_captured_text(end.error_output);
    std::string_view rest = said;
    while (!rest.empty()) {
        const auto line_end = rest.find('\n');
        if (const auto line = strip_unicode_space(rest.substr(0, line_end)); !line.empty()) {
            print_status(visible_outside_text(line), StatusStyle::Error, no_color);
        }
        if (line_end == std::string_view::npos) break;
        rest.remove_prefix(line_end + 1);
    }
}

/// Reports a failure that ends the run; returns the run's exit status.
ExitStatus report_failure(const SourceEnd& end, bool no_color) {
    print_failure(end, "ERROR: ", no_color);
    return ExitStatus::Failure;
}

/// Says that droidtail waits, pauses for `pause_for` (after attempts that
/// brought nothing), and waits until the device is attached and ready; the end
/// of a wait that failed, or nothing once the device is there.
std::optional<SourceEnd> wait_for_the_device(const Command& base_adb_command, bool no_color,
                                             std::chrono::milliseconds pause_for, const Pause& pause,
                                             const std::string& label = {}, bool said = false) {
    // A logcat that ended with the Ctrl-C that reached every process of the terminal is no unplug.
    throw_if_interrupted();
    if (!said) print_status(label + WAITING, StatusStyle::Info, no_color);
    if (pause_for.count() > 0) pause(pause_for);
    const FinishedCommand waited = wait_for_device(base_adb_command);
    if (waited.exit_status == 0) return std::nullopt;
    return SourceEnd{waited.exit_status, waited.stderr_text, "adb wait-for-device"};
}

/// With -R and no device listed at start-up: waits until the list holds one, or
/// until Backoff::MAX_ATTEMPTS waits in a row ended with the list still empty
/// (wait-for-device may return while "devices" lists none). The end of a wait
/// that failed, or nothing.
std::optional<SourceEnd> wait_for_a_listed_device(const Command& base_adb_command, bool no_color, const Pause& pause,
                                                  std::optional<std::vector<AdbDevice>>& devices) {
    Backoff backoff;
    while (!devices && !backoff.exhausted()) {
        if (auto failed = wait_for_the_device(base_adb_command, no_color, backoff.pause(), pause)) return failed;
        devices = get_adb_devices(base_adb_command);
        backoff.note_attempt(devices.has_value());
    }
    if (devices) print_status("Device connected", StatusStyle::Info, no_color);
    return std::nullopt;
}

/// The logcat child as the log source: its standard output, lines ending at LF,
/// read to its end; its standard error is kept for the report of a failure.
/// With a Reconnect, the end of the stream starts a child anew once the device
/// is back, and the records it sends again are dropped.
class LogcatSource : public LogSource {
public:
    LogcatSource(const Command& command, std::optional<Reconnect> reconnect)
        : command_(command), reconnect_(std::move(reconnect)) {
        if (reconnect_) boot_id_ = get_boot_id(reconnect_->base_adb_command);
        start(command_);
    }
    // The reader calls back into this object.
    LogcatSource(LogcatSource&&) = delete;

    bool read_line(std::string_view& line) override {
        for (;;) {
            std::string_view bytes;
            if (reader_->read_line(bytes)) {
                ++lines_;
                line = take_line(bytes, reader_->facts(), decoded_);
                if (!reconnect_ || note_record(line)) return true;
            } else if (!reconnect_ || !stream_again()) {
                return false;
            }
        }
    }

    // A record sent again after a restart is dropped, and the read goes on past it.
    bool has_line_buffered() const override { return reader_ && !skipping_ && reader_->holds_whole_line(); }
    bool wait_for_line(SteadyTime deadline) override { return !reader_ || reader_->wait_for_line(deadline); }

    SourceEnd finish() override {
        if (failed_wait_) return *failed_wait_;
        const int status = child_->wait();
        if (gave_up_ && status == 0) {
            throw std::runtime_error("adb logcat brought no new record in " + std::to_string(Backoff::MAX_ATTEMPTS) +
                                     " attempts in a row");
        }
        return {status, child_->error_output()};
    }

private:
    void start(const Command& command) {
        reader_.reset();
        child_.reset();
        child_.emplace(command, ChildProcess::Input::Inherit);
        reader_.emplace(std::make_unique<ChildOutput>(*child_), LineEnds::Lf);
        lines_ = 0;
        new_records_ = 0;
    }

    /// Keeps the time of the last record and the records shown at that time;
    /// false for a record sent again after a restart from that time.
    bool note_record(std::string_view line) {
        const std::string_view text = strip_unicode_space(line);
        const auto record = parse_log_line(text);
        if (!record || record->date.empty()) return true;  // a buffer's divider, or no record
        stamp_.assign(record->date).append(" ").append(record->time);
        if (skipping_) {
            if (stamp_ == last_stamp_) {
                const auto sent_before = std::find(unmatched_.begin(), unmatched_.end(), text);
                if (sent_before != unmatched_.end()) {
                    unmatched_.erase(sent_before);
                    return false;
                }
            } else if (stamp_ < last_stamp_ &&
                       last_stamp_.starts_with(std::string_view(stamp_).substr(0, record->date.size() + 1))) {
                // logd may begin with the record before the time asked for: shown already.
                return false;
            } else {
                skipping_ = false;
                unmatched_.clear();
            }
        }
        if (stamp_ != last_stamp_) {
            last_stamp_.swap(stamp_);
            shown_count_ = 0;
        }
        if (shown_count_ == shown_.size()) shown_.emplace_back();
        shown_[shown_count_++].assign(text);
        ++new_records_;
        return true;
    }

    /// At the end of the stream: waits for the device and starts the child
    /// again; false when the run ends here.
    bool stream_again() {
        const Reconnect& reconnect = *reconnect_;
        const bool no_color = reconnect.no_color;
        if (reconnect.on_stream_end) reconnect.on_stream_end();
        const int status = child_->wait();
        // A logcat ended by the Ctrl-C that reached every process of the terminal
        // is no unplug; the stop notice may not have been noted here yet.
        if (status == to_int(ExitStatus::SignalBase) + SIGINT) throw Interrupted();
        backoff_.note_attempt(new_records_ > 0);
        // A child that ends before its first line while its device is there lost
        // nothing: it failed, and would fail again at once.
        if (lines_ == 0 && get_device_state(reconnect.base_adb_command) == AdbState::Device) return false;
        if (backoff_.exhausted()) {
            gave_up_ = true;
            return false;
        }
        // The device going away explains the end of a stream that brought records,
        // or of the first one; a stream started once the device was back that
        // brought nothing says why.
        if (restarted_ && backoff_.failures() > 0 && status != 0) {
            print_failure({status, child_->error_output()}, reconnect.label, no_color);
        }
        const auto pause_for = backoff_.pause();
        // A server that went away is waited for first, and said once for all its devices.
        const bool server_was_gone = reconnect.wait_for_server && reconnect.wait_for_server();
        if ((failed_wait_ = wait_for_the_device(reconnect.base_adb_command, no_color, pause_for, reconnect.pause,
                                                reconnect.label, server_was_gone))) {
            return false;
        }

        const auto boot_id = get_boot_id(reconnect.base_adb_command);
        const bool rebooted = boot_id && boot_id_ && *boot_id != *boot_id_;
        if (boot_id) boot_id_ = boot_id;
        print_status(
            reconnect.label + (rebooted ? "Device rebooted: following the new boot" : "Device connected again"),
            StatusStyle::Info, no_color);
        reconnect.on_reconnect(rebooted);

        Command command = command_;
        skipping_ = false;
        if (rebooted) {
            last_stamp_.clear();  // the new boot's log starts at its first record
            shown_count_ = 0;
        } else if (!last_stamp_.empty()) {
            // logcat sends the records of that time again; those shown are dropped.
            command.insert(command.end(), {"-T", last_stamp_});
            unmatched_.assign(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(shown_count_));
            skipping_ = true;
        }
        start(command);
        restarted_ = true;
        return true;
    }

    Command command_;
    std::optional<Reconnect> reconnect_;
    std::optional<ChildProcess> child_;
    std::optional<LineReader> reader_;
    std::string decoded_;
    std::size_t lines_ = 0;        ///< lines read from the current child
    std::size_t new_records_ = 0;  ///< records of the current child not shown before
    bool restarted_ = false;       ///< the current child was started once the device was back
    Backoff backoff_;
    bool gave_up_ = false;  ///< the log ended after too many streams that brought nothing
    std::optional<std::string> boot_id_;
    std::optional<SourceEnd> failed_wait_;

    std::string stamp_;               ///< the current record's "MM-DD HH:MM:SS.mmm"
    std::string last_stamp_;          ///< the last record's
    std::vector<std::string> shown_;  ///< the records shown at last_stamp_: the first shown_count_
    std::size_t shown_count_ = 0;
    bool skipping_ = false;               ///< after a restart, until a later time
    std::vector<std::string> unmatched_;  ///< records shown at last_stamp_ not yet sent again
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

std::optional<ExitStatus> run_live_startup(const Command& base_adb_command, const DeviceSettings& settings,
                                           const Pause& pause, std::vector<DeviceAddress>* streamed) {
    print_status("Starting ADB Server\xE2\x80\xA6", StatusStyle::Notice, settings.no_color);
    if (!settings.adb_servers.empty()) {
        if (const auto status = reach_adb_servers(settings, pause)) return status;
        if (streamed && settings.several()) {
            if (const auto status = choose_server_devices(settings, *streamed)) return status;
            clear_logs(*streamed, settings);
            return std::nullopt;
        }
        return start_on_devices(base_adb_command, settings, pause, streamed);
    }
    const ServerStartOutcome server = start_adb_server(base_adb_command);
    if (!server.success) {
        print_status("ERROR: " + visible_outside_text(strip_unicode_space(server.command.stderr_text)),
                     StatusStyle::Error, settings.no_color);
        print_status("Could not start ADB server, check that ADB is added to env PATH and try again!",
                     StatusStyle::Error, settings.no_color);
        // A launch failure or a server ended by a signal must still fail the run.
        const int status = server.command.exit_status;
        return status != 0 ? child_status(status) : ExitStatus::Failure;
    }
    if (const std::string block = server_output_block(server.command); !block.empty()) {
        print_status(visible_outside_text(block), StatusStyle::Info, settings.no_color);
    }
    return start_on_devices(base_adb_command, settings, pause, streamed);
}

std::optional<ExitStatus> start_on_devices(const Command& base_adb_command, const DeviceSettings& settings,
                                           const Pause& pause, std::vector<DeviceAddress>* streamed) {
    auto devices = get_adb_devices(base_adb_command);
    if (!devices && settings.reconnect) {
        if (const auto failed = wait_for_a_listed_device(base_adb_command, settings.no_color, pause, devices)) {
            return report_failure(*failed, settings.no_color);
        }
    }
    if (!devices) {
        print_status("ERROR: not connected", StatusStyle::Error, settings.no_color);
        print_status("ADB cannot find any attached devices, attach a device and try again!", StatusStyle::Error,
                     settings.no_color);
        return ExitStatus::Usage;
    }
    for (std::size_t index = 0; index < devices->size(); ++index) {
        // A USB device chooses its own serial: it is outside text like any other.
        print_status(
            "Found Device #" + std::to_string(index) + ": " + visible_outside_text(to_string((*devices)[index])),
            StatusStyle::Info, settings.no_color);
    }

    if (streamed && settings.several()) {
        if (const auto status = choose_listed_devices({{std::nullopt, std::move(*devices)}}, settings, *streamed)) {
            return status;
        }
        clear_logs(*streamed, settings);
        return std::nullopt;
    }
    if (const auto status = check_devices(*devices, settings)) return status;
    if (!settings.keep_logcat) clear_log(base_adb_command, settings);
    return std::nullopt;
}

void clear_log(Command base_adb_command, const DeviceSettings& settings) {
    base_adb_command.insert(base_adb_command.end(), {"logcat", "-c"});
    for (const auto& buffer : settings.buffers) base_adb_command.insert(base_adb_command.end(), {"-b", buffer});
    run_uncaptured(base_adb_command);
}

void clear_logs(const std::vector<DeviceAddress>& devices, const DeviceSettings& settings) {
    if (settings.keep_logcat) return;
    for (const auto& device : devices) clear_log(device.command(), settings);
}

std::unique_ptr<LogSource> start_logcat(const Command& logcat_command, std::optional<Reconnect> reconnect) {
    return std::make_unique<LogcatSource>(logcat_command, std::move(reconnect));
}

void reread_processes(State& state, const Command& base_adb_command, bool all, bool rebooted) {
    PidMap table = get_processes(base_adb_command, state.catchall_packages, all);
    if (rebooted) {
        // The old boot's PIDs, those of the command line too, name other processes now.
        state.pids_map = std::move(table);
        state.app_pid.reset();
        return;
    }
    for (auto& [pid, name] : table) state.pids_map.insert_or_assign(pid, std::move(name));
}

ExitStatus report_device_end(const SourceEnd& end, std::string_view device, bool no_color) {
    if (end.exit_status == 0) return ExitStatus::Success;
    print_failure(end, "ERROR: " + visible_outside_text(device) + ": ", no_color);
    return ExitStatus::Failure;
}

ExitStatus finish_log(LogSource& source, bool no_color) {
    const SourceEnd end = source.finish();
    return end.exit_status == 0 ? ExitStatus::Success : report_failure(end, no_color);
}

}  // namespace droidtail
