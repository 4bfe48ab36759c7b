/*
 * Finds the ELF files under the symbols folders and indexes them by build ID and by file name. The
 * folder walk reads the facts of each file from its section headers, then enters it under its
 * keys, where a library with symbols displaces one without. Files are read piece by piece, so a
 * large library is not loaded whole. A number that cannot be read counts as 0, so a cut-off file
 * yields fewer facts instead of an error.
 */
#include "decode/elf_index.h"

#include <elf.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "output/status.h"

namespace droidtail {

namespace {

/// An ELF file's bytes read on demand, in its own byte order and word size.
class ElfReader {
public:
    explicit ElfReader(const std::string& path) : file_(path, std::ios::binary) {}

    // Has to succeed before any number is read, since it sets the word size and byte order that
    // the other reads depend on. Only the 16 identification bytes are needed; a class other than
    // 32 or 64 bits is refused.
    bool open_header() {
        unsigned char ident[EI_NIDENT];
        if (!read_at(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
        wide_ = ident[EI_CLASS] == ELFCLASS64;
        swap_ = ident[EI_DATA] == ELFDATA2MSB;
        return ident[EI_CLASS] == ELFCLASS32 || wide_;
    }
    bool wide() const { return wide_; }

    /// An unsigned number of `size` bytes at `offset`, in the file's byte order (0 when it cannot be read).
    std::uint64_t number(std::uint64_t offset, std::size_t size) {
        unsigned char bytes[8] = {};
        if (size > sizeof bytes || !read_at(offset, bytes, size)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Picks the most significant byte first: the first byte in a big-endian file,
            // otherwise the last. The little-endian bytes 34 12 are taken as 0x12, then 0x34, and
            // give 0x1234.
            const std::size_t at = swap_ ? i : size - 1 - i;
            value = (value << 8) | bytes[at];
        }
        return value;
    }
    bool read_at(std::uint64_t offset, void* data, std::size_t size) {
        // A read past the end leaves the stream's error flags set, and every later read would fail
        // as well without this.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file_.read(static_cast<char*>(data), static_cast<std::streamsize>(size)));
    }

private:
    std::ifstream file_;
    bool wide_ = false;
    bool swap_ = false;
};

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

/// The GNU build ID among the notes of one SHT_NOTE section, or empty.
std::string build_id_of_notes(ElfReader& elf, std::uint64_t offset, std::uint64_t size) {
    // Caps the allocation below at 1 MiB, as the size comes from the file and may be damaged.
    if (size > (1u << 20)) return {};
    std::vector<unsigned char> notes(size);
    if (!elf.read_at(offset, notes.data(), notes.size())) return {};
    // Names and descriptors are padded to multiples of 4: a size of 5 takes 8 bytes, a size of 4
    // stays 4.
    const auto align = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
    // A note starts with three numbers of 4 bytes, so 12 bytes must be left. For a build ID of 20
    // bytes in the first note, the name is at 12, the descriptor at 16 and the next note at 36.
    for (std::uint64_t at = 0; at + 12 <= size;) {
        const std::uint64_t name_size = elf.number(offset + at, 4);
        const std::uint64_t desc_size = elf.number(offset + at + 4, 4);
        const std::uint64_t type = elf.number(offset + at + 8, 4);
        const std::uint64_t name_at = at + 12;
        const std::uint64_t desc_at = name_at + align(name_size);
        // Both sizes come from the file; this check keeps the comparison and the conversion below
        // inside `notes`.
        if (desc_at + desc_size > size) return {};
        if (type == NT_GNU_BUILD_ID && name_size == 4 && std::memcmp(&notes[name_at], "GNU", 4) == 0) {
            return hex(&notes[desc_at], desc_size);
        }
        at = desc_at + align(desc_size);
    }
    return {};
}

}  // namespace

std::optional<ElfFacts> read_elf_facts(const std::string& path) {
    ElfReader elf(path);
    if (!elf.open_header()) return std::nullopt;
    const bool wide = elf.wide();
    // The section headers: where they are, how many, and the one holding their names.
    const std::uint64_t table = elf.number(wide ? 0x28 : 0x20, wide ? 8 : 4);
    const std::uint64_t entry_size = elf.number(wide ? 0x3A : 0x2E, 2);
    const std::uint64_t count = elf.number(wide ? 0x3C : 0x30, 2);
    const std::uint64_t names_index = elf.number(wide ? 0x3E : 0x32, 2);
    ElfFacts facts;
    // The file still counts as an ELF file here, only without a build ID or symbols. Failed reads
    // give 0, so a file cut off after its identification ends here too.
    if (table == 0 || entry_size == 0 || count > 4096) return facts;
    // Reads one field of a section header. Address-sized fields take 8 bytes in a 64-bit file and
    // 4 in a 32-bit one; the others take 4 in both. With entries of 64 bytes, offset 0x18 of
    // section 3 is at `table` + 3 * 64 + 24 = `table` + 216.
    const auto field = [&](std::uint64_t section, std::size_t offset64, std::size_t offset32, bool address_sized) {
        return elf.number(table + section * entry_size + (wide ? offset64 : offset32), address_sized && wide ? 8 : 4);
    };
    const std::uint64_t names_offset = field(names_index, 0x18, 0x10, true);
    for (std::uint64_t section = 0; section < count; ++section) {
        const std::uint64_t type = field(section, 0x04, 0x04, false);
        const std::uint64_t offset = field(section, 0x18, 0x10, true);
        const std::uint64_t size = field(section, 0x20, 0x14, true);
        if (type == SHT_SYMTAB) facts.has_symbols = true;
        if (type == SHT_NOTE && facts.build_id.empty()) facts.build_id = build_id_of_notes(elf, offset, size);
        // The second test also keeps a later section with another name from turning a true
        // `has_symbols` back to false.
        if (type == SHT_PROGBITS && !facts.has_symbols) {
            // Room for the 11 characters of ".debug_info" and the zero that ends them.
            char name[12] = {};
            elf.read_at(names_offset + field(section, 0x00, 0x00, false), name, sizeof name - 1);
            facts.has_symbols = std::strcmp(name, ".debug_info") == 0;
        }
    }
    return facts;
}

void ElfIndex::keep(std::unordered_map<std::string, Library, TextHash, std::equal_to<>>& map, std::string key,
                    const Library& library) {
    // try_emplace leaves an existing entry alone, so the first library found stays unless it lacks
    // symbols and the new one has them. The walk's order is unspecified, so which of two equal
    // candidates wins is not fixed.
    const auto [at, added] = map.try_emplace(std::move(key), library);
    if (!added && !at->second.facts.has_symbols && library.facts.has_symbols) at->second = library;
}

void ElfIndex::add_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        const std::string why = error                ? error.message()
                                : fs::exists(folder) ? "Not a directory"
                                                     : "No such file or directory";
        throw SymbolsError("cannot read the symbols folder '" + visible_outside_text(folder) + "': " + why);
    }
    // Folders without read permission are passed over. Another error ends the walk and is reported
    // after the loop.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // Kept apart from `error`, so that trouble with one file does not end the whole walk.
        std::error_code kind_error;
        if (!walk->is_regular_file(kind_error) || walk->file_size(kind_error) < 64) continue;
        const std::string path = walk->path().string();
        const auto facts = read_elf_facts(path);
        if (!facts) continue;
        const Library library{path, *facts};
        // A library with a build ID is entered under both keys and counts twice in size(); one
        // without can be found by name only.
        if (!facts->build_id.empty()) keep(by_build_id_, facts->build_id, library);
        keep(by_name_, walk->path().filename().string(), library);
    }
    if (error) {
        throw SymbolsError("cannot read the symbols folder '" + visible_outside_text(folder) + "': " + error.message());
    }
}

// The pointer stays valid as the map grows, but adding another folder may replace the library it
// points to.
const ElfIndex::Library* ElfIndex::by_build_id(std::string_view build_id) const {
    const auto found = by_build_id_.find(build_id);
    return found == by_build_id_.end() ? nullptr : &found->second;
}

const ElfIndex::Library* ElfIndex::by_name(std::string_view file_name) const {
    const auto found = by_name_.find(file_name);
    return found == by_name_.end() ? nullptr : &found->second;
}

}  // namespace droidtail
