#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "device/adb_servers.h"
#include "device/bridge.h"
#include "device/device_settings.h"
#include "follow/events.h"
#include "model/cli_args.h"
#include "model/exit_status.h"
#include "model/state.h"
#include "output/writer.h"
#include "utils/pattern.h"
#include "view/page_view.h"
#include "view/run_view.h"

namespace droidtail {

class Decoder;
class SourceLinks;

/// What start-up settled for a run of several devices.
struct DevicesRun {
    std::vector<DeviceAddress> devices;  ///< checked and cleared
    std::vector<std::string> packages;   ///< as named (each device adds its own -c apps)
    const State& state;                  ///< the filters every device's state starts with
    const TagLists& tags;                ///< the tag lists that state's matchers were made of
    bool all = false;                    ///< every process shown
    const DeviceSettings& device;        ///< how the devices are treated
    Command logcat_command;              ///< "adb logcat …", addressed to each device in turn
    std::vector<Regex> highlight_patterns;
    Decoder* decoder = nullptr;
    std::unique_ptr<PageView> page = {};  ///< the view of --html, when asked for
    ScreenFactory screen;                 ///< --interactive's view
    const SourceLinks* links = nullptr;   ///< --source-root; null without it
};

/// Streams every device at once into one view: a session each (its own
/// process table, PID map, current apps, tombstones and reconnects), its
/// records tagged with the device's short name. Ends when every stream has
/// ended; Failure when one of them failed.
ExitStatus run_devices(const CliArgs& args, Writers& writers, DevicesRun run);

}  // namespace droidtail
