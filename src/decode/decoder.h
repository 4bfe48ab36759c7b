#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/mapping_index.h"
#include "decode/retrace.h"

namespace droidtail {

class NativeSymbols;

/// Decodes the crash lines of a record's message: Java frames and exception
/// names through the mappings, native frames through the symbol folders.
/// Keeps the one thing it needs from record to record: whose Java crash has
/// just begun, so that the next line of that process names its exception.
class Decoder {
public:
    /// `mappings` may be empty (no --mapping), `symbols` null (no --symbols).
    Decoder(MappingIndex mappings, std::unique_ptr<NativeSymbols> symbols);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    /// The lines shown in place of `message`, a record of `pid`: empty when it
    /// stays as logged. `crash_header`: the record is a Java crash's first line
    /// or its "Process:" line. Valid until the next call.
    std::span<const std::string> decode(std::string_view pid, std::string_view message, bool crash_header);

private:
    /// The same for a message whose first character that is not blank may start a decoded line.
    std::span<const std::string> decode_text(std::string_view message, bool exception_line);

    MappingIndex mappings_;
    Retracer retracer_;
    std::unique_ptr<NativeSymbols> symbols_;
    bool has_mappings_ = false;
    std::vector<std::string> lines_;
    std::string crash_pid_;  ///< the PID whose Java crash began on the lines before
};

/// What decoding reads: the mappings, the symbol folders and the symbolizer.
struct DecodeSettings {
    std::vector<std::string> mappings;           ///< --mapping files
    std::vector<std::string> symbols;            ///< --symbols folders
    std::string symbolizer = "llvm-symbolizer";  ///< --symbolizer
    bool no_color = false;                       ///< status lines without colours

    bool operator==(const DecodeSettings&) const = default;
};

/// The decoder that --mapping and --symbols ask for, their files read; null
/// without either. Throws MappingError or SymbolsError for one that cannot be read.
std::unique_ptr<Decoder> make_decoder(const DecodeSettings& settings);

}  // namespace droidtail
