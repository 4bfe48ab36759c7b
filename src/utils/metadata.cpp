/*
 * Finds the project metadata file once per process and parses its [project] table as TOML each
 * time it is asked. A failure to read or parse, and a missing table or name, leave read_metadata
 * as a MetadataError with the path in its message, while an unusable version or description is
 * tolerated.
 */
#include "utils/metadata.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <toml++/toml.h>

#include "utils/whole_file.h"

namespace droidtail {

namespace {

// The build sets it to the data directory of the configured installation.
constexpr const char* INSTALLED_DATA_DIR = DROIDTAIL_DATA_DIR;

std::string find_project_file() {
    namespace fs = std::filesystem;
    std::error_code error;
    // The link gives the real location of the running binary, so a symlink used to start it does
    // not change the search; if it cannot be read, the working directory stands in.
    const fs::path binary = fs::read_symlink("/proc/self/exe", error);
    const fs::path dir = error ? fs::current_path() : binary.parent_path();
    const std::vector<std::string> candidates = project_file_candidates(dir.string());
    for (const auto& candidate : candidates) {
        // Passing `error` keeps exists from throwing, so a candidate that cannot be checked is
        // passed over.
        if (fs::exists(candidate, error)) return candidate;
    }
    return candidates.front();  // the one that the error names
}

}  // namespace

std::vector<std::string> project_file_candidates(const std::string& binary_dir) {
    const std::filesystem::path dir(binary_dir);
    return {(dir / "project.toml").string(), (dir.parent_path() / "share" / "droidtail" / "project.toml").string(),
            std::string(INSTALLED_DATA_DIR) + "/project.toml"};
}

const std::string& project_file_path() {
    static const std::string path = find_project_file();
    return path;
}

Metadata read_metadata(const std::string& path) {
    std::string content;
    try {
        content = read_whole_file(path);
    } catch (const std::system_error& error) {
        throw MetadataError("cannot read project metadata file " + path + ": " + error.code().message());
    }
    toml::table document;
    try {
        document = toml::parse(content, path);
    } catch (const toml::parse_error& error) {
        const auto& where = error.source().begin;
        throw MetadataError("invalid project metadata file " + path + " (line " + std::to_string(where.line) +
                            "): " + std::string(error.description()));
    }
    const toml::table* project = document["project"].as_table();
    if (!project) throw MetadataError("[project] table not defined in " + path);
    // An empty name or version names nothing: it counts as a missing one.
    const toml::node* name = project->get("name");
    // Only a string is tested for emptiness, so a number as the name gets past here to the type
    // message below.
    if (!name || (name->is_string() && name->value<std::string>()->empty())) {
        throw MetadataError("name not defined in " + path);
    }
    if (!name->is_string()) throw MetadataError("name in " + path + " is not a string");
    std::optional<std::string> version = (*project)["version"].value<std::string>();
    if (version && version->empty()) version.reset();
    return Metadata{*name->value<std::string>(), std::move(version),
                    (*project)["description"].value<std::string>().value_or("")};
}

// The path is cached but the content is not: an edit shows at the next call, a file newly put at
// an earlier candidate does not.
Metadata get_metadata() { return read_metadata(project_file_path()); }

}  // namespace droidtail
