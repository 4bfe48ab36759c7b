#pragma once

#include <string>
#include <vector>

namespace droidtail {

/// What the columns view draws, settled once start-up has named the devices.
struct ColumnSettings {
    bool show_pid = false;
    bool show_package = false;
    bool always_show_tags = false;
    bool show_time = false;
    bool show_tid = false;
    bool show_device = false;  ///< a device column: --show-device with a name to show, or several devices
    int device_width = 0;      ///< the longest device name's
    int pid_width = 5;
    int package_width = 20;
    int tag_width = 20;
    bool gc_color = false;  ///< -g: garbage collector lines coloured
    /// The packages followed: a frame under one is the app's own, whatever namespace it is in.
    std::vector<std::string> own_packages;

    bool operator==(const ColumnSettings&) const = default;
};

/// Which views a run draws, and the columns view's settings.
struct ViewSettings {
    ColumnSettings columns;
    bool json = false;
    bool summary = false;
    bool fold = false;

    bool operator==(const ViewSettings&) const = default;
};

}  // namespace droidtail
