#include "utils/metadata.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <toml++/toml.h>

namespace droidtail {

namespace {

std::string find_project_file() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path binary = fs::read_symlink("/proc/self/exe", error);
    const fs::path dir = error ? fs::current_path() : binary.parent_path();
    const fs::path beside = dir / "project.toml";
    const fs::path installed = dir.parent_path() / "share" / "droidtail" / "project.toml";
    if (!fs::exists(beside, error) && fs::exists(installed, error)) return installed.string();
    return beside.string();
}

/// The whole file as bytes; read with plain descriptors so that the reason of a
/// failure (no such file, a directory, no permission) can be told to the user.
std::string read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw MetadataError("cannot read project metadata file " + path + ": " + std::strerror(errno));
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw MetadataError("cannot read project metadata file " + path + ": " + std::strerror(error));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace

const std::string& project_file_path() {
    static const std::string path = find_project_file();
    return path;
}

Metadata read_metadata(const std::string& path) {
    const std::string content = read_whole_file(path);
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
    if (!name || (name->is_string() && name->value<std::string>()->empty())) {
        throw MetadataError("name not defined in " + path);
    }
    if (!name->is_string()) throw MetadataError("name in " + path + " is not a string");
    std::optional<std::string> version = (*project)["version"].value<std::string>();
    if (version && version->empty()) version.reset();
    return Metadata{*name->value<std::string>(), std::move(version)};
}

Metadata get_metadata() { return read_metadata(project_file_path()); }

}  // namespace droidtail
