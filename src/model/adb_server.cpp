/*
 * Reads server and device choices from text and builds the adb argument lists for them.
 * parse_serial_choice asks parse_adb_server whether the part before a slash is a server, and
 * DeviceAddress::command extends AdbServer::command with the serial. A parsed host is held without
 * its brackets, which spec puts back when the host contains a colon.
 */
#include "model/adb_server.h"

#include <algorithm>
#include <charconv>

namespace droidtail {

std::string AdbServer::spec() const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

std::vector<std::string> AdbServer::command() const { return {"adb", "-H", host, "-P", port}; }

std::optional<AdbServer> parse_adb_server(std::string_view text) {
    // The last colon splits the text, so "[::1]:5037" gives the host "[::1]" and the port "5037".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address takes brackets, so its port is told apart
    }
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || port.empty() || port.front() == '+' || error != std::errc() ||
        end != port.data() + port.size() || number < 1 || number > 65535) {
        return std::nullopt;
    }
    // Neither part may pass for one of adb's own options, nor hold what no host name holds.
    const auto unsafe = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '/'; };
    if (host.front() == '-' || std::any_of(host.begin(), host.end(), unsafe)) return std::nullopt;
    // The port is written anew from its number, so "host:05037" and "host:5037" compare equal.
    return AdbServer{std::string(host), std::to_string(number)};
}

std::vector<std::string> DeviceAddress::command() const {
    std::vector<std::string> command = server ? server->command() : std::vector<std::string>{"adb"};
    command.insert(command.end(), {"-s", serial});
    return command;
}

std::string DeviceAddress::server_spec() const { return server ? server->spec() : std::string(); }

DeviceAddress parse_serial_choice(std::string_view text) {
    const auto slash = text.find('/');
    // A slash alone does not make a server: "a/b" has no port before it, so the whole text stays
    // the serial.
    if (slash != std::string_view::npos && slash + 1 < text.size()) {
        if (auto server = parse_adb_server(text.substr(0, slash))) {
            return {std::move(server), std::string(text.substr(slash + 1))};
        }
    }
    return {std::nullopt, std::string(text)};
}

}  // namespace droidtail
