#include "utils/metadata.h"

#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace

const std::string& project_file_path() {
    static const std::string path = find_project_file();
    return path;
}

Metadata get_metadata() {
    const std::string& path = project_file_path();
    std::ifstream file(path, std::ios::binary);
    if (!file) throw MetadataError("cannot read project metadata file " + path);
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) throw MetadataError("cannot read project metadata file " + path);

    toml::table document;
    try {
        document = toml::parse(content.str(), path);
    } catch (const toml::parse_error& error) {
        throw MetadataError("invalid project metadata file " + path + ": " + std::string(error.description()));
    }
    const toml::table* project = document["project"].as_table();
    if (!project) throw MetadataError("[project] table not defined in " + path);
    const auto name = (*project)["name"].value<std::string>();
    if (!name) throw MetadataError("name not defined in " + path);
    Metadata metadata{*name, (*project)["version"].value<std::string>()};
    return metadata;
}

}  // namespace droidtail
