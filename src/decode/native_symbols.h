#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decode/elf_index.h"
#include "decode/symbolizer.h"

namespace droidtail {

/// Symbolizes native frames with the unstripped libraries of the symbol
/// folders: the library found by the frame's build ID, else by its file name
/// (said once when the IDs differ), its answer written after the frame. Every
/// trouble is said once on standard error and leaves the frames as logged.
class NativeSymbols {
public:
    /// How long a frame waits for the symbolizer's answer.
    static constexpr int ANSWER_TIMEOUT_MS = 1000;

    NativeSymbols(ElfIndex index, std::string symbolizer, bool no_color, int timeout_ms = ANSWER_TIMEOUT_MS)
        : index_(std::move(index)), symbolizer_(std::move(symbolizer), timeout_ms), no_color_(no_color) {}

    /// When `message` is a native frame of a library found: the frame, then a
    /// line "→ FUNCTION FILE:LINE:COLUMN" for it and each frame inlined there,
    /// innermost first, at most SymbolizedAddress::MAX_FRAMES of them, then
    /// "… N more inlined frames" for the rest. `lines` stays empty otherwise.
    void decode(std::string_view message, std::vector<std::string>& lines);

private:
    /// The library that `build_id` or else `file_name` names, or null.
    const ElfIndex::Library* find(std::string_view build_id, std::string_view file_name);
    void warn(const std::string& text) const;
    void say_failure();

    ElfIndex index_;
    Symbolizer symbolizer_;
    bool no_color_;
    std::set<std::string, std::less<>> warned_names_;  ///< libraries found by name with another build ID
};

}  // namespace droidtail
