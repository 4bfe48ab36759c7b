/*
 * Streams several devices at once into one view. run_devices gives each device its own state,
 * filters and session, and the sessions share the view through SharedSink. read_devices then
 * handles the streams' items: ends, returns after a reconnect, and arrivals. A newly ready device
 * is found on a tracking thread but only posted to the streams, so the lists of devices and
 * sessions grow in the reading loop alone. The view is ended once the tracking has stopped and the
 * sessions are finished.
 */
#include "devices_run.h"

#include <unistd.h>
#include <algorithm>
#include <functional>
#include <memory>

#include "cli/options.h"
#include "device/adb_servers.h"
#include "device/device_set.h"
#include "device/device_streams.h"
#include "device/live_mode.h"
#include "device/server_startup.h"
#include "device/server_watch.h"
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
    // A call not forwarded here falls to EventSink's own version, so an event added there reaches
    // the view only with a line here too.
    explicit SharedSink(EventSink& view) : view_(view) {}
    void record(const RecordEvent& event) override { view_.record(event); }
    void start(const ProcessStart& start) override { view_.start(start); }
    void death(const ProcessDeath& death) override { view_.death(death); }
    void pattern_gave_up() override { view_.pattern_gave_up(); }
    bool takes_empty_messages() const override { return view_.takes_empty_messages(); }

private:
    EventSink& view_;
};

/// One device's own state: the run's filters, its own packages and PIDs.
struct Device {
    DeviceAddress address;
    std::optional<std::size_t> server;  ///< among the watched servers
    std::string name;
    Command base_command;
    State state;
    std::unique_ptr<std::optional<QueryFilter>> query;  ///< -q, --since, --until: each device's own clock
    // Declared after `state` and `query`, which it is given, so it is destroyed before them.
    std::unique_ptr<Session> session;
    // Set when the stream's end is handled, so that an aborted run does not finish the session
    // twice.
    bool ended = false;
};

void settle_device(Device& device, const DevicesRun& run, bool current_app) {
    device.base_command = device.address.command();
    // A copy, so the apps visible on one device do not become filters of the others.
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
    // True only when PIDs are all that was asked for. The names are looked up in `state`, since
    // `lists` has been moved from.
    state.pids_only = !lists.pids.empty() && state.catchall_packages.empty() && state.named_processes.empty();
    // try_emplace leaves an entry that get_processes found as it is and adds a PID without details
    // only when it is missing.
    for (auto& pid : lists.pids) state.pids_map.try_emplace(std::move(pid));
}

/// The device's logcat command: the run's, addressed to it.
DeviceStreams::Stream device_stream(const Device& device, const DevicesRun& run, ServerWatch& watch) {
    DeviceStreams::Stream stream;
    stream.logcat_command = device.base_command;
    // The run's command must not be empty: its first word is skipped, because base_command already
    // begins the command line.
    stream.logcat_command.insert(stream.logcat_command.end(), run.logcat_command.begin() + 1, run.logcat_command.end());
    if (run.device.reconnect) {
        stream.reconnect = Reconnect{device.base_command,
                                     run.device.no_color,
                                     {},
                                     pause_unless_interrupted,
                                     visible_outside_text(device.name) + ": "};
        if (device.server) stream.reconnect->wait_for_server = watch.reconnect_hook(*device.server);
    }
    return stream;
}

/// What every device's session is made with.
struct SessionMaking {
    const CliArgs& args;
    const LogSettings& settings;
    EventSink& shared;
    ServerWatch& watch;
};

/// Makes a device ready to stream: its state, its session on the shared view, its stream.
DeviceStreams::Stream start_device(Device& device, const DevicesRun& run, const SessionMaking& making) {
    // The order matters: device_stream needs the server index and the base command, and the
    // session is built on a state that is already filled.
    device.server = making.watch.index_of(device.address.server);
    settle_device(device, run, making.args.current_app);
    device.session = std::make_unique<Session>(device.state, making.settings.follow, making.shared);
    device.session->set_device(device.name);
    device.session->set_server(device.address.server_spec());
    device.session->set_decoder(run.decoder);
    // The clock is read per device, so one that arrives later gets its filter from the time it
    // arrives.
    device.query =
        std::make_unique<std::optional<QueryFilter>>(make_query_filter(query_settings(making.args), true, local_now()));
    if (*device.query) device.session->use_query(**device.query);
    return device_stream(device, run, making.watch);
}

/// Reads every device's lines into its session until every stream has ended.
/// A device that arrives (its server's index, its serial) is added to `devices` and `sessions` by `arrived`.
ExitStatus read_devices(std::vector<std::unique_ptr<Device>>& devices, const std::vector<Session*>& sessions,
                        DeviceStreams& streams, EventSink& view, QuietAlarm& alarm, Writers& writers,
                        const DevicesRun& run, const std::function<void(std::size_t, std::string_view)>& arrived,
                        ServerWatch& watch) {
    ExitStatus status = ExitStatus::Success;
    const auto on_stream_item = [&](const SourceItem& item) {
        // Comes first, since `device` is a server's index in an arrival and may lie outside
        // `devices`.
        if (item.kind == SourceItem::Kind::Arrived) {
            arrived(item.device, item.line);
            return;
        }
        Device& device = *devices[item.device];
        if (item.kind == SourceItem::Kind::Ended) {
            // Set before finish(), so a finish() that throws is not repeated by run_devices.
            device.ended = true;
            device.session->finish();
            // A server that went away ends its devices' streams: said once for it.
            if (device.server && !run.device.reconnect) watch.note_stream_end(*device.server);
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
    for (const auto& address : run.devices) models.push_back(get_device_model(address.command()));
    const std::vector<std::string> names = lab_device_names(run.devices, models);
    std::vector<std::unique_ptr<Device>> devices;
    std::string streaming;
    for (std::size_t i = 0; i < run.devices.size(); ++i) {
        // Each Device lives on the heap, so references to it stay good when an arrival makes the
        // vector grow.
        devices.push_back(std::make_unique<Device>());
        devices[i]->address = run.devices[i];
        devices[i]->name = names[i];
        if (!streaming.empty()) streaming += ", ";
        streaming += streamed_device_text(run.devices[i], names[i]);
    }
    print_status("Streaming " + std::to_string(devices.size()) + (devices.size() == 1 ? " device: " : " devices: ") +
                     visible_outside_text(streaming),
                 StatusStyle::Info, args.no_color);

    const LogSettings settings = settle_log_settings(args, Settled{run.all, names, run.packages});
    QuietAlarm alarm;
    const std::unique_ptr<EventSink> view = make_run_view(settings.view, writers, std::move(run.highlight_patterns),
                                                          alarm, std::move(run.page), run.screen, run.links);
    SharedSink shared(*view);
    ServerWatch watch(run.device.adb_servers, run.device.no_color);
    const SessionMaking making{args, settings, shared, watch};
    std::vector<DeviceStreams::Stream> streams;
    std::vector<Session*> sessions;
    // Devices and streams are filled in the same order, because read_devices uses an item's index
    // for both.
    for (auto& device : devices) {
        streams.push_back(start_device(*device, run, making));
        sessions.push_back(device->session.get());
    }
    DeviceStreams reading(std::move(streams));
    // A device that becomes ready on a named server is streamed from then on, with --all-devices.
    const auto arrived = [&](std::size_t server, std::string_view serial) {
        auto device = std::make_unique<Device>();
        device->address = {watch.server(server), std::string(serial)};
        std::vector<std::string> taken;
        for (const auto& other : devices) taken.push_back(other->name);
        device->name = arriving_device_name(device->address, get_device_model(device->address.command()), taken);
        print_status("Streaming " + visible_outside_text(streamed_device_text(device->address, device->name)),
                     StatusStyle::Info, args.no_color);
        // Before the stream starts, or the clear could remove records not yet read.
        clear_logs({device->address}, run.device);
        DeviceStreams::Stream stream = start_device(*device, run, making);
        sessions.push_back(device->session.get());
        devices.push_back(std::move(device));
        // Added last: by the time its first item comes, `devices` already has an entry at that
        // index.
        reading.add(std::move(stream));
    };
    // Declared after `watch` and `reading`, which its threads use, so it goes first on any way
    // out.
    std::optional<DeviceArrivals> arrivals;
    if (run.device.all_devices && watch.size() > 0) {
        // Devices already streaming are known from the start and not announced again. One that was
        // attached but not ready is left out, so it is told of once it becomes ready.
        std::vector<std::vector<std::string>> known(watch.size());
        for (const auto& device : devices) {
            if (device->server) known[*device->server].push_back(device->address.serial);
        }
        // The callback runs on a tracking thread, so it only posts; the rest of the work is done
        // by `arrived` in the reading loop.
        arrivals.emplace(
            watch, std::move(known), run.device.reconnect,
            [&reading](std::size_t server, const std::string& serial) { reading.post_arrival(server, serial); });
    }
    ExitStatus status = ExitStatus::Success;
    try {
        status = read_devices(devices, sessions, reading, *view, alarm, writers, run, arrived, watch);
    } catch (...) {
        // Joins the tracking threads first, so nothing is posted while the sessions are finished.
        arrivals.reset();
        // What each session held is shown before the run ends, as for one device.
        for (auto& device : devices) {
            // One try for each device: a session that fails to finish does not keep the others
            // from showing what they hold.
            try {
                if (!device->ended) device->session->finish();
            } catch (...) {}
        }
        view->end();
        tell_limited_records(sessions, args.no_color);
        throw;
    }
    arrivals.reset();
    view->end();
    tell_limited_records(sessions, args.no_color);
    return status;
}

}  // namespace droidtail
