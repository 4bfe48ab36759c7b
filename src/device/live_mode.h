#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/adb_servers.h"
#include "device/backoff.h"
#include "device/bridge.h"
#include "device/device_settings.h"
#include "input/child_process.h"  // LaunchError: the log clear and the logcat child throw it
#include "model/exit_status.h"
#include "model/log_source.h"

namespace droidtail {

/// With -c: appends the packages of the applications visible on the device.
void merge_current_apps(const Command& base_adb_command, std::vector<std::string>& packages);

/// Server start, device list and log clear, with their messages. Returns the
/// exit status when the run must end (server failure, no device, several
/// devices and none chosen, the device unauthorized or offline). With -R a
/// missing device is waited for, with `pause` between attempts that found none.
/// With several devices (several -s, --all-devices) each named one is checked
/// instead, and cleared; `streamed` gets their serials.
/// With --adb-server each named server is reached instead of started, and one
/// that does not answer is an error that names it (with -R, a wait for it).
std::optional<ExitStatus> run_live_startup(const Command& base_adb_command, const DeviceSettings& settings,
                                           const Pause& pause = pause_unless_interrupted,
                                           std::vector<DeviceAddress>* streamed = nullptr);

/// The start-up once the server answers: the device list, the choice, the log clear.
std::optional<ExitStatus> start_on_devices(const Command& base_adb_command, const DeviceSettings& settings,
                                           const Pause& pause, std::vector<DeviceAddress>* streamed);

/// "logcat -c" for the device the command addresses, with the run's buffers.
void clear_log(Command base_adb_command, const DeviceSettings& settings);
/// The same for each device, unless -k.
void clear_logs(const std::vector<DeviceAddress>& devices, const DeviceSettings& settings);

/// What a started server said: its standard output, or its standard error when
/// that is empty, without empty lines; empty when there is nothing to show.
std::string server_output_block(const FinishedCommand& command);

/// What the log source needs to follow the device through unplugs, reboots and
/// adb server restarts (-R).
struct Reconnect {
    Command base_adb_command;
    bool no_color = false;
    /// Runs once the device is back, before the log streams again; `rebooted`
    /// when the device has booted since.
    std::function<void(bool rebooted)> on_reconnect;
    /// Waits between attempts that brought no new record.
    Pause pause = pause_unless_interrupted;
    /// Begins its status lines ("NAME: "): the device's name when several stream.
    std::string label = {};
    /// Runs when the stream has ended, before anything is said: the records
    /// read so far are shown first (several devices are read on threads).
    std::function<void()> on_stream_end = {};
    /// Runs before the device is waited for: waits while its adb server is
    /// gone, true when it was (the server's wait was said for the device then).
    std::function<bool()> wait_for_server = {};
};

/// Starts the logcat child as the log source; throws LaunchError. With
/// `reconnect` (the command then streams threadtime), the end of the stream
/// waits for the device and streams again from the last record's time, each
/// record once, or from the first record of a new boot. A stream that brought
/// no new record is a failed attempt: the next waits longer, and after
/// Backoff::MAX_ATTEMPTS of them in a row the log ends with the last one's failure.
std::unique_ptr<LogSource> start_logcat(const Command& logcat_command,
                                        std::optional<Reconnect> reconnect = std::nullopt);

/// The PID map once the device is back: its process table (every process's with `all`) read again and added
/// to what is known, or in place of it after a reboot, whose PIDs are all new.
void reread_processes(State& state, const Command& base_adb_command, bool all, bool rebooted);

/// How one of several devices' streams ended: Success, or Failure once its
/// failure is said, the device named ("ERROR: NAME: adb logcat ended with status 1").
ExitStatus report_device_end(const SourceEnd& end, std::string_view device, bool no_color);

/// After the end of the log: waits for the source's end and reports a logcat
/// child (or a wait for the device) that failed, with what it said. Returns the
/// run's exit status: Failure for such a failure, else Success. Throws
/// std::runtime_error when -R gave up on streams that ended well but brought nothing.
ExitStatus finish_log(LogSource& source, bool no_color);

}  // namespace droidtail
