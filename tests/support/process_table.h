#pragma once

#include <string>

namespace droidtail::testing {

/// The header of a device's `ps -A` (toybox), for a fake device's process table.
inline const std::string PS_HEADER = "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n";

/// A process-table row of `name` with `pid`, under PS_HEADER.
inline std::string ps_row(const std::string& pid, const std::string& name) {
    return "u0_a81         " + pid + "   428 1512190 206420 do_epoll_wait       0 S " + name + "\n";
}

}  // namespace droidtail::testing
