#pragma once

#include "model/exit_status.h"

namespace droidtail {

/// The whole program: parses the command line, runs start-up and the read loop,
/// shuts the writers down however the run ends, and returns the exit status.
ExitStatus run(int argc, char** argv);

}  // namespace droidtail
