#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace droidtail::testing {

/// A PID, TID or UID of a JSON record as the log wrote it: a number's digits, or the text.
inline std::string id_text(const nlohmann::json& value) {
    return value.is_number() ? std::to_string(value.get<long long>()) : value.get<std::string>();
}

}  // namespace droidtail::testing
