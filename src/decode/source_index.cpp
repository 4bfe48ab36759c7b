/*
 * Finds the source file on disk that a stack frame refers to. The constructor walks the roots once
 * and files every Java and Kotlin path under its file name; find_java() then chooses among the
 * paths of one name by the class's package, from the folders first and from the file's own package
 * line if need be. find_native() does without that table and probes the disk under the roots for
 * ever shorter endings of the path. Both are const yet remember what they read, so a file changed
 * later may go unnoticed.
 */
#include "decode/source_index.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace droidtail {

namespace fs = std::filesystem;

namespace {

bool is_source_file(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".java" || extension == ".kt";
}

/// A directory the index leaves out: a build's outputs (copies of the sources
/// among them) and hidden ones (.git, .gradle, .idea).
bool is_skipped_directory(const fs::path& path) {
    const std::string name = path.filename().string();
    return name == "build" || (!name.empty() && name.front() == '.');
}

/// Whether `path` climbs out of where it is put: a ".." part.
bool climbs(std::string_view path) {
    // Compares whole parts, so "a/../b" climbs and "a..b/c" does not. min() turns a missing '/'
    // into the end of the path, so that the last part is tested too.
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (path.substr(at, end - at) == "..") return true;
        at = end + 1;
    }
    return false;
}

bool is_regular(const std::string& path) {
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

}  // namespace

SourceIndex::SourceIndex(const std::vector<std::string>& roots, std::vector<std::string>* unreadable) {
    for (const std::string& given : roots) {
        std::error_code error;
        const fs::path root = fs::absolute(given, error).lexically_normal();
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
        if (error || !fs::is_directory(root, error)) {
            if (unreadable) unreadable->push_back(given);
            continue;
        }
        // A root given as "app/." normalizes to one ending in '/', which is cut because
        // find_native() adds its own; a lone "/" is kept.
        std::string root_text = root.string();
        while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();
        roots_.push_back(root_text);
        // Sorted within a root, so that the first of several files of one name is the same on every run.
        std::vector<fs::path> found;
        for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
            if (error) break;
            const fs::directory_entry& entry = *walk;
            if (entry.is_directory(error)) {
                // Only directories below the root are tested, so a root that is itself named
                // "build" is still indexed.
                if (is_skipped_directory(entry.path())) walk.disable_recursion_pending();
            } else if (is_source_file(entry.path()) && entry.is_regular_file(error)) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        // Roots are appended in the order given, so where two files fit equally well find_java()
        // returns the earlier root's.
        for (const fs::path& path : found) by_name_[path.filename().string()].push_back(path.string());
        files_ += found.size();
    }
}

const std::string* SourceIndex::find_java(std::string_view class_name, std::string_view file) const {
    const auto named = by_name_.find(file);
    if (named == by_name_.end()) return nullptr;
    const std::vector<std::string>& candidates = named->second;
    const std::size_t dot = class_name.rfind('.');
    const std::string_view package = dot == std::string_view::npos ? std::string_view() : class_name.substr(0, dot);
    if (!package.empty()) {
        // Class "com.a.Main" in "Main.java" gives "/com/a/Main.java"; the leading '/' keeps a
        // folder such as "xcom" from matching.
        std::string wanted = "/";
        for (const char c : package) wanted += c == '.' ? '/' : c;
        wanted += '/';
        wanted += file;
        for (const std::string& path : candidates) {
            if (path.ends_with(wanted)) return &path;
        }
    }
    if (candidates.size() == 1) return &candidates.front();
    // Several files share the name and no folder settled it, so their package lines decide. A
    // class without a package matches a file in which none was found.
    for (const std::string& path : candidates) {
        if (package_of(path) == package) return &path;
    }
    return nullptr;
}

const std::string& SourceIndex::package_of(const std::string& path) const {
    const auto known = packages_.find(path);
    if (known != packages_.end()) return known->second;
    std::string package;
    std::ifstream in(path);
    std::string line;
    // The package line comes first but for comments, annotations and a licence header.
    for (int read = 0; read < 200 && std::getline(in, line); ++read) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 8, "package ") != 0) continue;
        std::size_t at = line.find_first_not_of(" \t", first + 8);
        while (at != std::string::npos && at < line.size() && is_name_character(line[at])) package += line[at++];
        break;
    }
    // An empty result is remembered as well, so a file without a package line is not read again.
    return packages_.emplace(path, std::move(package)).first->second;
}

std::optional<std::string> SourceIndex::find_native(std::string_view path) const {
    if (const auto known = native_.find(path); known != native_.end()) return known->second;
    if (native_.size() >= 4096) native_.clear();  // a bound for a log of ever new paths
    std::optional<std::string> found;
    // Longest first: the whole path (less its leading '/'), then from each later '/' on.
    for (std::size_t at = path.starts_with('/') ? 1 : 0; at < path.size() && !found;) {
        const std::string_view suffix = path.substr(at);
        // "../src/a.cpp" is skipped whole, but its ending "src/a.cpp" is still tried. Without this
        // test a logged path could lead outside the roots.
        if (!climbs(suffix)) {
            for (const std::string& root : roots_) {
                std::string candidate = root + "/" + std::string(suffix);
                if (is_regular(candidate)) {
                    found = std::move(candidate);
                    break;
                }
            }
        }
        const std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    // Misses are stored too, which spares a repeated unknown path its probes of every ending under
    // every root.
    native_.emplace(std::string(path), found);
    return found;
}

}  // namespace droidtail
