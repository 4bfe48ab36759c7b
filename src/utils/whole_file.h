#pragma once

#include <string>

namespace droidtail {

/// The bytes of the file at `path`, read to its end: a regular file at its
/// size, a pipe (a process substitution) as long as it gives. Throws
/// std::system_error with the errno of what failed (a directory: EISDIR), so
/// that the reason can be told to the user.
std::string read_whole_file(const std::string& path);

}  // namespace droidtail
