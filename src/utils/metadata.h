#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace droidtail {

/// The program name, version and description, read at run time from the project metadata file.
struct Metadata {
    std::string name;
    std::optional<std::string> version;
    std::string description = {};  ///< one line, for the help; empty when the file gives none
};

/// The metadata file is missing, unreadable, malformed, or lacks [project] or its name.
class MetadataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where the metadata file of a binary in `binary_dir` is looked for, in order:
/// beside it (a build tree or a copy), in ../share/droidtail (an installed tree,
/// wherever it was moved), and in the data directory configured for installation.
std::vector<std::string> project_file_candidates(const std::string& binary_dir);

/// The first of the candidates that exists, else the first; fixed at the first call.
const std::string& project_file_path();

/// Reads the metadata file at `path`; throws MetadataError naming the problem.
/// A missing or non-text version is left absent for the caller to judge.
Metadata read_metadata(const std::string& path);

/// Reads the project metadata file anew on every call.
Metadata get_metadata();

}  // namespace droidtail
