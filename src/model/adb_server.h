#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace droidtail {

/// An adb server named on the command line (--adb-server HOST:PORT), reached
/// with adb's own -H and -P.
struct AdbServer {
    std::string host;
    std::string port;

    /// "HOST:PORT", as the user names it.
    std::string spec() const;
    /// "adb -H HOST -P PORT".
    std::vector<std::string> command() const;
    bool operator==(const AdbServer&) const = default;
};

/// HOST:PORT (the port 1 to 65535; an IPv6 host in brackets); absent for anything else.
std::optional<AdbServer> parse_adb_server(std::string_view text);

/// A device to stream: its serial, and the named server it is attached to
/// (none: the server adb finds by itself).
struct DeviceAddress {
    std::optional<AdbServer> server;
    std::string serial;

    /// "adb [-H HOST -P PORT] -s SERIAL": the base of every command for the device.
    std::vector<std::string> command() const;
    /// The server's "HOST:PORT", empty for adb's own.
    std::string server_spec() const;
    bool operator==(const DeviceAddress&) const = default;
};

/// What -s names: "HOST:PORT/SERIAL" a device of that server, anything else a
/// serial on whichever server has it.
DeviceAddress parse_serial_choice(std::string_view text);

}  // namespace droidtail
