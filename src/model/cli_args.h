#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/log_level.h"

namespace droidtail {

/// Every setting of the run, with its effective default.
struct CliArgs {
    std::vector<std::string> package;
    bool use_device = false;
    bool use_emulator = false;
    std::optional<std::string> device_serial;
    bool reconnect = false;
    std::vector<std::string> serials;  ///< every -s in order: more than one streams each device
    bool all_devices = false;          ///< --all-devices: every device in state "device"
    /// --adb-server, and the servers of -s HOST:PORT/SERIAL, as HOST:PORT, in order: empty for adb's own
    std::vector<std::string> adb_servers;
    std::vector<std::string> buffers;  ///< -b: logcat's buffers, comma lists split
    bool last_boot = false;            ///< -L: the log of the boot before the current one
    bool all = false;
    bool keep_logcat = false;
    bool current_app = false;
    bool ignore_system_tags = false;
    std::optional<std::vector<std::string>> tag;
    std::optional<std::vector<std::string>> ignore_tag;
    LogLevel log_level = LogLevel::Verbose;
    std::optional<std::string> regex;
    std::vector<std::string> query;  ///< -q: every one must match
    std::optional<std::string> since;
    std::optional<std::string> until;
    bool show_pid = false;
    bool show_package = false;
    bool always_show_tags = false;
    bool show_time = false;
    bool show_tid = false;
    bool show_device = false;                ///< --show-device (on by itself when several devices stream)
    int device_width = 0;                    ///< the device column's: the longest device name, settled at start-up
    std::optional<int> device_column_width;  ///< --device-width
    int pid_width = 5;
    int package_width = 20;
    int tag_width = 20;
    bool gc_color = false;
    bool no_color = false;
    std::vector<std::string> highlight;
    std::string output_path;
    std::string html_path;            ///< --html: the run as one HTML page too
    std::optional<std::string> file;  ///< a capture or bug report to read instead of standard input
    bool json = false;
    std::vector<std::string> mappings;           ///< --mapping files
    std::vector<std::string> symbols;            ///< --symbols folders
    std::string symbolizer = "llvm-symbolizer";  ///< --symbolizer
    std::vector<std::string> source_roots;       ///< --source-root folders
    std::string link_format;                     ///< --link-format, empty: file://HOST/PATH
    bool summary = false;                        ///< a summary of the records at the end, instead of the records
    bool fold = false;                           ///< repeats and runs of framework frames folded on the console
    bool interactive = false;                    ///< --interactive: the full-screen view
    int history = 1'000'000;                     ///< --history: the records the full-screen view keeps

    bool operator==(const CliArgs&) const = default;
};

}  // namespace droidtail
