/*
 * Renders a device as one line of text, escaping the serial so that its closing quote stays
 * unambiguous: a'b is written as 'a\'b'.
 */
#include "model/adb_device.h"

namespace droidtail {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

std::string to_string(const AdbDevice& device) {
    return "AdbDevice { device_id = " + quoted(device.device_id) +
           ", device_state = " + std::string(adb_state_name(device.device_state)) + " }";
}

}  // namespace droidtail
