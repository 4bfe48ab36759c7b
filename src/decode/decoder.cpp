/*
 * Translates logged stack trace lines back to readable ones using class mappings and native
 * symbols. make_decoder loads both sources and builds the Decoder; decode then filters each
 * message cheaply and hands likely ones to decode_text, which tries the mappings first and the
 * symbols after. Messages must arrive in log order, because a crash header changes how the next
 * line of the same PID is read.
 */
#include "decode/decoder.h"

#include "decode/native_symbols.h"
#include "output/status.h"

namespace droidtail {

// The retracer is given the member, as the parameter has already been moved from.
Decoder::Decoder(MappingIndex mappings, std::unique_ptr<NativeSymbols> symbols)
    : mappings_(std::move(mappings)), retracer_(mappings_), symbols_(std::move(symbols)) {
    has_mappings_ = !mappings_.empty();
}

Decoder::~Decoder() = default;

std::span<const std::string> Decoder::decode(std::string_view pid, std::string_view message, bool crash_header) {
    if (crash_header) {
        crash_pid_.assign(pid);
        return {};
    }
    // The line after a crash's first lines names its exception.
    const bool exception_line = !crash_pid_.empty() && crash_pid_ == pid;
    // The mark lasts for one line of that PID, even a blank one; lines of other processes in
    // between leave it set.
    if (exception_line) crash_pid_.clear();
    std::size_t first = 0;
    while (first < message.size() && (message[first] == ' ' || message[first] == '\t')) ++first;
    if (first == message.size()) return {};
    const char lead = message[first];
    // A first-character test spares most messages the full parse; it lets through starts such as
    // "at", "#00" and "Caused by".
    if (!exception_line && lead != 'a' && lead != '#' && lead != 'C' && lead != 'S') return {};
    return decode_text(message, exception_line);
}

std::span<const std::string> Decoder::decode_text(std::string_view message, bool exception_line) {
    // The buffer is reused, so a returned span holds only until the next call.
    lines_.clear();
    if (has_mappings_) {
        if (retracer_.frame(message, lines_)) {
            // A frame that comes out unchanged counts as nothing to show.
            if (lines_.size() == 1 && lines_.front() == message) lines_.clear();
            return lines_;
        }
        std::string retraced;
        if (retracer_.exception(message, exception_line, retraced)) {
            lines_.push_back(std::move(retraced));
            return lines_;
        }
    }
    if (symbols_ && lines_.empty()) symbols_->decode(message, lines_);
    return lines_;
}

std::unique_ptr<Decoder> make_decoder(const DecodeSettings& settings) {
    // With neither source given there is no decoder, so callers must expect null.
    if (settings.mappings.empty() && settings.symbols.empty()) return nullptr;
    MappingIndex mappings;
    for (const std::string& path : settings.mappings) {
        // A file of another kind given by mistake would otherwise decode nothing, silently.
        if (mappings.add_file(path) == 0) {
            print_status("--mapping: '" + visible_outside_text(path) +
                             "' holds no class mapping (ORIGINAL -> OBFUSCATED:): its frames stay as logged",
                         StatusStyle::Error, settings.no_color);
        }
    }
    std::unique_ptr<NativeSymbols> symbols;
    if (!settings.symbols.empty()) {
        ElfIndex index;
        for (const std::string& folder : settings.symbols) index.add_folder(folder);
        if (index.size() == 0) {
            print_status("--symbols: no ELF file under the symbols folders: native frames stay as logged",
                         StatusStyle::Error, settings.no_color);
        }
        symbols = std::make_unique<NativeSymbols>(std::move(index), settings.symbolizer, settings.no_color);
    }
    return std::make_unique<Decoder>(std::move(mappings), std::move(symbols));
}

}  // namespace droidtail
