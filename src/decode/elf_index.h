#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/text.h"

namespace droidtail {

/// A symbols folder that could not be read; what() names it and says why.
class SymbolsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What an ELF file holds that matters to symbolizing it.
struct ElfFacts {
    std::string build_id;      ///< its GNU build ID in lower-case hexadecimal, empty when it has none
    bool has_symbols = false;  ///< it has a symbol table or debug information (it is not stripped)
};

/// The facts of the ELF file at `path`; nullopt when it is not one.
std::optional<ElfFacts> read_elf_facts(const std::string& path);

/// The ELF files under folders of native libraries, by GNU build ID and by file name.
class ElfIndex {
public:
    struct Library {
        std::string path;
        ElfFacts facts;
    };

    /// Indexes every ELF file under `folder`, all the way down. Throws SymbolsError.
    void add_folder(const std::string& folder);

    /// The library of build ID `build_id` (lower-case hexadecimal), or null.
    const Library* by_build_id(std::string_view build_id) const;
    /// The library named `file_name`, or null.
    const Library* by_name(std::string_view file_name) const;
    std::size_t size() const { return by_build_id_.size() + by_name_.size(); }

private:
    /// Keeps `library` in `map` under `key` unless a library with symbols is there already.
    static void keep(std::unordered_map<std::string, Library, TextHash, std::equal_to<>>& map, std::string key,
                     const Library& library);

    std::unordered_map<std::string, Library, TextHash, std::equal_to<>> by_build_id_;
    std::unordered_map<std::string, Library, TextHash, std::equal_to<>> by_name_;
};

}  // namespace droidtail
