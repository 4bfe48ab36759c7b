/*
 * Turns one logged native frame into that frame plus the lines the symbolizer gives for it.
 * decode() parses the message, has find() pick a library, and passes that library's path and the
 * frame's address to the symbolizer. When any of these steps yields nothing, `lines` stays empty.
 * say_failure() follows each request and takes the symbolizer's failure, if there is one, to print
 * it on the status output.
 */
#include "decode/native_symbols.h"

#include "output/status.h"
#include "utils/frame_text.h"

namespace droidtail {

void NativeSymbols::warn(const std::string& text) const {
    print_status("--symbols: " + text, StatusStyle::Error, no_color_);
}

const ElfIndex::Library* NativeSymbols::find(std::string_view build_id, std::string_view file_name) {
    if (!build_id.empty()) {
        if (const auto* library = index_.by_build_id(build_id)) return library;
    }
    const auto* library = index_.by_name(file_name);
    // A match by name passes without a warning when either side has no build ID, since there is
    // nothing to compare. The null test stands first because the later ones read the library's
    // facts.
    if (!library || build_id.empty() || library->facts.build_id.empty() || library->facts.build_id == build_id) {
        return library;
    }
    // insert() succeeds once per file name, so a later frame with that name is not warned about
    // again, even if it carries yet another build ID.
    if (warned_names_.insert(std::string(file_name)).second) {
        warn("'" + visible_outside_text(library->path) + "' has build ID " + library->facts.build_id + ", the log's " +
             visible_outside_text(file_name) + " has " + visible_outside_text(build_id) +
             ": symbolized by its name, the lines may be wrong");
    }
    return library;
}

void NativeSymbols::say_failure() {
    switch (symbolizer_.take_failure()) {
        case Symbolizer::Failure::None: return;
        case Symbolizer::Failure::CannotStart:
            warn(visible_outside_text(symbolizer_.launch_error()) +
                 " (install llvm, or name one with --symbolizer)"
                 ": native frames are shown as logged");
            return;
        case Symbolizer::Failure::NoAnswer:
            warn("the symbolizer did not answer within a second: native frames are shown as logged from here on");
            return;
        case Symbolizer::Failure::Ended:
            warn("the symbolizer ended without answering: native frames are shown as logged from here on");
            return;
    }
}

void NativeSymbols::decode(std::string_view message, std::vector<std::string>& lines) {
    lines.clear();
    const auto frame = parse_native_frame(message);
    if (!frame) return;
    const ElfIndex::Library* library = find(frame->build_id, frame->file_name());
    if (!library) return;
    const SymbolizedAddress& answer = symbolizer_.symbolize(library->path, frame->address);
    // Comes before the test for an empty answer, whose early return would leave a failure unsaid.
    say_failure();
    if (answer.frames.empty()) return;
    lines.emplace_back(message);
    const std::string arrow = std::string(frame->indent) + "    " + std::string(SYMBOLIZED_ARROW);
    for (const SymbolizedFrame& symbolized : answer.frames) {
        lines.push_back(visible_outside_text(arrow + symbolized.function + ' ' + symbolized.location));
    }
    if (answer.more > 0) {
        // Under the frames' text, with no arrow of its own: it names no frame.
        lines.push_back(std::string(frame->indent) + "      \xE2\x80\xA6 " + std::to_string(answer.more) +
                        (answer.more == 1 ? " more inlined frame" : " more inlined frames"));
    }
}

}  // namespace droidtail
