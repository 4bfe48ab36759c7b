#pragma once

#include "model/exit_status.h"
#include "view/screen_settings.h"

namespace droidtail {

/// The whole program: parses the command line, runs start-up and the read loop,
/// shuts the writers down however the run ends, and returns the exit status.
/// `make_screen`: the full-screen view, for --interactive (none: refused).
ExitStatus run(int argc, char** argv, MakeScreenView make_screen = nullptr);

}  // namespace droidtail
