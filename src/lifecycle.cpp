#include "lifecycle.h"

#include "model/cli_args.h"
#include "model/state.h"
#include "render.h"

namespace droidtail {

std::optional<StartRecord> get_started_processes(std::string_view) { return std::nullopt; }

DeathPair get_dead_processes(std::string_view) { return {}; }

bool handle_process_start(std::string_view, State&, const CliArgs&, LineOutput&, int) { return false; }

bool handle_process_death(std::string_view, State&, const CliArgs&, LineOutput&, int) { return false; }

}  // namespace droidtail
