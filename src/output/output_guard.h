#pragma once

#include <optional>
#include <string>
#include <vector>

namespace droidtail {

/// The files a run reads, which its output file must not be.
struct FilesRead {
    std::optional<std::string> capture;  ///< -f
    bool standard_input = false;         ///< the log comes from standard input
    std::vector<std::string> mappings;
    std::vector<std::string> symbol_folders;
    std::string symbolizer;  ///< as named: a path, or a name looked for on PATH; empty when none runs
};

/// Why `output` must not be opened for writing: it is one of the files `read`,
/// which opening it would empty ("'PATH' is the log being read: writing it
/// would empty it"); nullopt when it is none of them. Only a regular file is
/// emptied by opening it: /dev/null may be both.
std::optional<std::string> output_overwrites_input(const std::string& output, const FilesRead& read);

}  // namespace droidtail
