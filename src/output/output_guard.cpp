/*
 * Compares an output path with everything a run reads and returns the message for the first clash,
 * or nullopt. Single files are matched by device and inode, so a symlink, a hard link or another
 * spelling of the path is still caught. Symbol folders are matched by real path instead, since any
 * file beneath them counts.
 */
#include "output/output_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "output/status.h"

namespace droidtail {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A path that cannot be stat'ed counts as a different file.
bool same_file(const struct stat& output, const std::string& path) {
    struct stat other {};
    return ::stat(path.c_str(), &other) == 0 && same_file(output, other);
}

/// The file `program` names as posix_spawnp finds it: itself with a slash, else the first on PATH.
std::optional<std::string> program_file(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (true) {
        // Empty entries mean the current directory: "/a::/b" tries /a, then ".", then /b. An unset
        // PATH is one empty entry. The last entry has no colon, so the end test must follow its
        // lookup.
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

/// Whether `file` lies under `folder`, both as their real paths.
bool is_under(const std::string& file, const std::string& folder) {
    std::error_code error;
    const auto real_file = std::filesystem::canonical(file, error);
    if (error) return false;
    const auto real_folder = std::filesystem::canonical(folder, error);
    if (error) return false;
    // Compares whole path components, not characters: /sym/lib does not contain /sym/library/x,
    // because "lib" differs from "library".
    const auto [end, unused] =
        std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
    return end == real_folder.end();
}

}  // namespace

std::optional<std::string> output_overwrites_input(const std::string& output, const FilesRead& read) {
    struct stat target {};
    // An output that does not exist yet has nothing to lose; past this point it can be resolved by
    // is_under.
    if (::stat(output.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
    const std::string named = "'" + visible_outside_text(output) + "' ";
    const std::string empties = ": writing it would empty it";
    struct stat input {};
    // A capture file takes precedence over standard input, which is checked through its descriptor
    // because a redirected file's name is not known here.
    const bool input_known = read.capture          ? ::stat(read.capture->c_str(), &input) == 0
                             : read.standard_input ? ::fstat(STDIN_FILENO, &input) == 0
                                                   : false;
    if (input_known && same_file(target, input)) return named + "is the log being read" + empties;
    for (const std::string& mapping : read.mappings) {
        if (same_file(target, mapping)) return named + "is a --mapping file" + empties;
    }
    for (const std::string& folder : read.symbol_folders) {
        if (is_under(output, folder)) {
            return named + "is under the --symbols folder '" + visible_outside_text(folder) + "'" + empties;
        }
    }
    if (!read.symbolizer.empty()) {
        if (const auto program = program_file(read.symbolizer); program && same_file(target, *program)) {
            return named + "is the symbolizer" + empties;
        }
    }
    return std::nullopt;
}

}  // namespace droidtail
