#include "settings.h"

#include <algorithm>

#include "device/adb_servers.h"
#include "utils/text.h"

namespace droidtail {

DeviceSettings device_settings(const CliArgs& args, bool live) {
    DeviceSettings settings;
    settings.device_serial = args.device_serial;
    settings.serials = args.serials;
    settings.all_devices = args.all_devices;
    for (const auto& spec : args.adb_servers) {
        if (auto server = parse_adb_server(spec)) settings.adb_servers.push_back(std::move(*server));
    }
    settings.use_device = args.use_device;
    settings.use_emulator = args.use_emulator;
    settings.reconnect = args.reconnect;
    // The boot before is only read: clearing would lose the current boot's log for nothing.
    // From --since on, the device sends the records it holds, so they are kept.
    settings.keep_logcat =
        args.keep_logcat || args.last_boot || (live && logcat_since(query_settings(args), local_now()).has_value());
    settings.buffers = args.buffers;
    settings.no_color = args.no_color;
    return settings;
}

DecodeSettings decode_settings(const CliArgs& args) {
    return DecodeSettings{args.mappings, args.symbols, args.symbolizer, args.no_color};
}

LinkSettings link_settings(const CliArgs& args) {
    return LinkSettings{args.source_roots, args.link_format, args.no_color};
}

QuerySettings query_settings(const CliArgs& args) {
    // The full-screen view applies the queries itself, to everything it keeps, so that a new one can replace them.
    return QuerySettings{args.interactive ? std::vector<std::string>{} : args.query, args.since, args.until, args.file};
}

LogSettings settle_log_settings(const CliArgs& args, const Settled& settled) {
    LogSettings settings;
    settings.follow.all = settled.all;
    settings.follow.counts_pattern_limits =
        !args.query.empty() || args.regex || args.tag || args.ignore_tag || !args.highlight.empty();
    ColumnSettings& columns = settings.view.columns;
    columns.show_pid = args.show_pid;
    columns.show_package = args.show_package;
    columns.always_show_tags = args.always_show_tags;
    columns.show_time = args.show_time;
    columns.show_tid = args.show_tid;
    // Without a name to show there is no empty column either.
    columns.show_device = !settled.device_names.empty();
    int longest = 0;
    for (const auto& name : settled.device_names) longest = std::max(longest, static_cast<int>(display_width(name)));
    columns.device_width = device_column_width(longest, args.device_column_width);
    columns.pid_width = args.pid_width;
    columns.package_width = args.package_width;
    columns.tag_width = args.tag_width;
    columns.gc_color = args.gc_color;
    columns.own_packages = settled.packages;
    settings.view.json = args.json;
    settings.view.summary = args.summary;
    settings.view.fold = args.fold;
    return settings;
}

}  // namespace droidtail
