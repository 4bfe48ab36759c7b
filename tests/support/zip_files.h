#pragma once

#include <string>
#include <utility>
#include <vector>

namespace droidtail::testing {

/// Entry name and content.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

/// Writes a zip archive at `path` with `entries`, deflated, in order.
void write_zip(const std::string& path, const ZipEntries& entries);

/// Writes `bytes` to `path` as they are.
void write_bytes(const std::string& path, const std::string& bytes);

}  // namespace droidtail::testing
