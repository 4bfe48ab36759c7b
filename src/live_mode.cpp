#include "live_mode.h"

#include "model/cli_args.h"

namespace droidtail {

void merge_current_apps(const Command&, std::vector<std::string>&) {}

std::optional<int> run_live_startup(const Command&, const CliArgs&) { return std::nullopt; }

std::unique_ptr<LogSource> start_logcat(const Command&) { throw LaunchError("cannot start adb logcat: not built yet"); }

}  // namespace droidtail
