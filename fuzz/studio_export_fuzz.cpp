// Reads the input as an Android Studio .logcat export and checks it against
// nlohmann's own parser: the reader refuses as "not valid JSON" exactly the
// documents that the parser does not accept, and for a document it reads, every
// line it gives is valid UTF-8, at least one for each message of the document's
// "logcatMessages"; one it refuses as no export has no such messages.
//
// Input: the document's bytes.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "input/byte_source.h"
#include "input/capture_file.h"
#include "input/studio_export.h"

namespace droidtail::fuzz {
namespace {

/// The messages of the document's "logcatMessages", as nlohmann reads it: at least this many are read.
std::size_t messages_in(const nlohmann::json& document) {
    if (!document.is_object()) return 0;
    const auto messages = document.find("logcatMessages");
    if (messages == document.end() || !messages->is_array()) return 0;
    std::size_t count = 0;
    for (const auto& message : *messages) count += message.is_object();
    return count;
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool accepted = nlohmann::json::accept(text);
    SizedReads bytes(text, {7});  // the document crosses the reader's buffers
    std::unique_ptr<LogSource> lines;
    try {
        lines = read_studio_export(bytes, "fuzz.logcat");
    } catch (const CaptureError& error) {
        const std::string_view what = error.what();
        const bool invalid = what.find("is not valid JSON at byte") != std::string_view::npos;
        require(invalid != accepted,
                accepted ? "a document nlohmann accepts is refused as invalid JSON"
                         : "a document nlohmann refuses is not said to be invalid JSON",
                what);
        if (!invalid) {
            require(what.find("no \"logcatMessages\"") != std::string_view::npos, "an unexpected refusal", what);
            require(messages_in(nlohmann::json::parse(text)) == 0, "an export with messages is refused", what);
        }
        return 0;
    }
    require(accepted, "a document nlohmann refuses is read");
    const std::size_t messages = messages_in(nlohmann::json::parse(text));
    std::size_t count = 0;
    std::string_view line;
    while (lines->read_line(line)) {
        ++count;
        require(is_valid_utf8(line), "a line of the export is not valid UTF-8", line);
    }
    require(count >= messages, "fewer lines than the export has messages", std::to_string(count));
    return 0;
}
