#include "devices_run.h"

#include <unistd.h>
#include <algorithm>
#include <functional>
#include <memory>

#include "cli/options.h"
#include "device/device_set.h"
#include "device/device_streams.h"
#include "device/live_mode.h"
#include "follow/log_clock.h"
#include "follow/query_setup.h"
#include "follow/session.h"
#include "output/interrupt.h"
#include "output/status.h"
#include "read_loop.h"
#include "settings.h"
#include "utils/text.h"
#include "view/run_view.h"

namespace droidtail {

namespace {

/// Hands the sessions' events to the one view, all but their end: the view ends once, after the last session.
class SharedSink : public EventSink {
public:
    explicit SharedSink(EventSink& view) : view_(view) {}
    void record(const RecordEvent& event) override { view_.record(event); }
    void start(const StartRecord& start) override { view_.start(start); }
    void death(const DeathPair& death) override { view_.death(death); }
    bool takes_empty_messages() const override { return view_.takes_empty_messages(); }

private:
    EventSink& view_;
};

/// One device's own state: the run's filters, its own packages and PIDs.
struct Device {
    std::string serial;
    std::string name;
    Command base_command;
    State state;
    std::unique_ptr<std::optional<QueryFilter>> query;  ///< -q, --since, --until: each device's own clock
    std::unique_ptr<Session> session;
    bool ended = false;
};

void settle_device(Device& device, const DevicesRun& run, bool current_app) {
    device.base_command = device_command(device.serial);
    std::vector<std::string> packages = run.packages;
    if (current_app) merge_current_apps(device.base_command, packages);
    PackageLists lists = split_packages(remove_duplicates(packages));
    State& state = device.state;
    // The tag lists as start-up prepared them (compiled there once already, so they compile).
    state.ignore_tags = TagMatcher(run.tags.ignore);
    state.include_tags = TagMatcher(run.tags.include);
    state.log_level = run.state.log_level;
    state.catchall_packages = std::move(lists.catchall_packages);
    state.named_processes = std::move(lists.named_processes);
    state.pids_map = get_processes(device.base_command, state.catchall_packages, run.all);
    state.pids_only = !lists.pids.empty() && state.catchall_packages.empty() && state.named_processes.empty();
    for (auto& pid : lists.pids) state.pids_map.try_emplace(std::move(pid));
}

/// The device's logcat command: the run's, addressed to it.
DeviceStreams::Stream device_stream(const Device& device, const DevicesRun& run) {
    DeviceStreams::Stream stream;
    stream.logcat_command = device.base_command;
    stream.logcat_command.insert(stream.logcat_command.end(), run.logcat_command.begin() + 1, run.logcat_command.end());
    if (run.device.reconnect) {
        stream.reconnect = Reconnect{device.base_command,
                                     run.device.no_color,
                                     {},
                                     pause_unless_interrupted,
                                     visible_outside_text(device.name) + ": "};
    }
    return stream;
}

/// Reads every device's lines into its session until every stream has ended.
ExitStatus read_devices(std::vector<Device>& devices, DeviceStreams& streams, EventSink& view, QuietAlarm& alarm,
                        Writers& writers, const DevicesRun& run) {
    ExitStatus status = ExitStatus::Success;
    std::vector<Session*> sessions;
    for (Device& device : devices) sessions.push_back(device.session.get());
    const auto on_stream_item = [&](const SourceItem& item) {
        Device& device = devices[item.device];
        if (item.kind == SourceItem::Kind::Ended) {
            device.ended = true;
            device.session->finish();
            if (report_device_end(streams.finish(item.device), device.name, run.device.no_color) !=
                ExitStatus::Success) {
                status = ExitStatus::Failure;
            }
            return;
        }
        reread_processes(device.state, device.base_command, run.all, item.kind == SourceItem::Kind::Rebooted);
    };
    read_items(streams, ReadTargets{sessions, view, alarm, writers, on_stream_item});
    return status;
}

}  // namespace

ExitStatus run_devices(const CliArgs& args, Writers& writers, DevicesRun run) {
    std::vector<std::string> models;
    for (const auto& serial : run.serials) models.push_back(get_device_model(serial));
    const std::vector<std::string> names = short_device_names(run.serials, models);
    std::vector<Device> devices(run.serials.size());
    std::string streaming;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices[i].serial = run.serials[i];
        devices[i].name = names[i];
        if (!streaming.empty()) streaming += ", ";
        streaming += names[i] == run.serials[i] ? names[i] : names[i] + " (" + run.serials[i] + ")";
    }
    print_status("Streaming " + std::to_string(devices.size()) + " devices: " + visible_outside_text(streaming),
                 StatusStyle::Info, args.no_color);

    const LogSettings settings = settle_log_settings(args, Settled{run.all, names});
    QuietAlarm alarm;
    const std::unique_ptr<EventSink> view =
        make_run_view(settings.view, writers, std::move(run.highlight_patterns), alarm, run.links);
    SharedSink shared(*view);
    std::vector<DeviceStreams::Stream> streams;
    for (Device& device : devices) {
        settle_device(device, run, args.current_app);
        device.session = std::make_unique<Session>(device.state, settings.follow, shared);
        device.session->set_device(device.name);
        device.session->set_decoder(run.decoder);
        device.query =
            std::make_unique<std::optional<QueryFilter>>(make_query_filter(query_settings(args), true, local_now()));
        if (*device.query) device.session->use_query(**device.query);
        streams.push_back(device_stream(device, run));
    }
    DeviceStreams reading(std::move(streams));
    ExitStatus status = ExitStatus::Success;
    try {
        status = read_devices(devices, reading, *view, alarm, writers, run);
    } catch (...) {
        // What each session held is shown before the run ends, as for one device.
        for (Device& device : devices) {
            try {
                if (!device.ended) device.session->finish();
            } catch (...) {}
        }
        view->end();
        throw;
    }
    view->end();
    return status;
}

}  // namespace droidtail
