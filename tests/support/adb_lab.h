#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/run_droidtail.h"

namespace droidtail::testing {

/// A free TCP port on loopback, as the system hands one out.
int free_local_port();

/// Whether a program of that name is on PATH.
bool on_path(const std::string& program);

/// The folder of the shared fake Android device (fake_adbd.py) beside the tree,
/// found as shared_real_log finds the real logs; absent where it is not.
std::optional<std::string> fake_adbd_dir();

/// Private real adb servers (Debian's adb) on loopback ports, with fake devices
/// (fake_adbd.py) behind them, for the tests of several servers. Every process
/// it starts is its own child, ended and reaped when it goes, and a server is
/// always reached as 127.0.0.1, which adb never starts by itself.
class AdbLab {
public:
    /// Whether the lab can run here: adb, python3 and fake_adbd.py.
    static bool available();

    AdbLab();
    ~AdbLab();
    AdbLab(const AdbLab&) = delete;
    AdbLab& operator=(const AdbLab&) = delete;

    /// Starts a server on a free port and waits until it answers; its index.
    std::size_t start_server();
    /// Ends the server (kill-server, then its process reaped).
    void stop_server(std::size_t server);
    /// Starts the server again on its own port.
    void restart_server(std::size_t server);
    /// "127.0.0.1:PORT", as --adb-server takes it.
    std::string spec(std::size_t server) const;

    /// Starts a fake device with these fake_adbd.py options (a log, --ps, …);
    /// its model answers getprop. Returns its serial, "127.0.0.1:PORT".
    std::string start_device(const std::vector<std::string>& options, const std::string& model);
    /// Makes `server` reach the device (adb connect) and waits until it lists it as ready.
    void connect(std::size_t server, const std::string& serial);

    /// A file in the lab's own folder.
    std::string path(const std::string& name) const;
    /// Writes `text` to a file in the lab's folder; its path.
    std::string write(const std::string& name, const std::string& text) const;

    /// The environment for droidtail: no server port of adb's own to find.
    EnvChanges env() const;

    /// Processes whose command line names one of the lab's server ports, other
    /// than the servers themselves: what droidtail started and left behind.
    std::vector<std::string> adb_clients_left() const;

private:
    struct Server {
        std::string port;
        pid_t pid = -1;
    };
    pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log);
    void launch_server(Server& server);
    /// Runs `adb -H 127.0.0.1 -P PORT WORDS…` to its end; its output.
    std::string adb(const std::string& port, const std::vector<std::string>& words, int* status = nullptr) const;

    std::string dir_;
    std::string fake_;
    std::vector<Server> servers_;
    std::vector<pid_t> devices_;
};

}  // namespace droidtail::testing
