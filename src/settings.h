#pragma once

#include <string>
#include <vector>

#include "decode/decoder.h"
#include "device/device_settings.h"
#include "follow/follow_settings.h"
#include "follow/query_setup.h"
#include "model/cli_args.h"
#include "view/source_links.h"
#include "view/view_settings.h"

namespace droidtail {

/// The devices stage's settings: which devices, and whether their log is kept.
/// `live`: a device's log is read, not a capture.
DeviceSettings device_settings(const CliArgs& args, bool live);

/// The decoding stage's settings (--mapping, --symbols, --symbolizer).
DecodeSettings decode_settings(const CliArgs& args);

/// The links' settings (--source-root, --link-format).
LinkSettings link_settings(const CliArgs& args);

/// The record filter's settings (-q, --since, --until); with --interactive the view applies -q.
QuerySettings query_settings(const CliArgs& args);

/// What start-up found that the options leave open.
struct Settled {
    bool all = false;                       ///< every process shown: -a, or no package named
    std::vector<std::string> device_names;  ///< the names a device column shows: none, one or several
    std::vector<std::string> packages;      ///< the packages followed, as named
};

/// The settings of the stages that read the log, fixed once start-up has
/// settled: the same step for one device and for several.
struct LogSettings {
    FollowSettings follow;
    ViewSettings view;
};

LogSettings settle_log_settings(const CliArgs& args, const Settled& settled);

}  // namespace droidtail
