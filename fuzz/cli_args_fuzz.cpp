// Parses arbitrary argument vectors (the input split at NUL bytes) and takes
// the result through the start-up steps that read it: the tag lists are
// prepared and compiled as the driver does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"
#include "follow/filters.h"
#include "fuzz_support.h"
#include "utils/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    if (!input.empty()) {
        std::size_t start = 0;
        while (true) {
            const auto end = input.find('\0', start);
            words.emplace_back(input.substr(start, end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    // Colour of the help from the input's length, so both forms are covered.
    static const Metadata metadata{"droidtail", "1.2.3"};
    const auto result = parse_args(words, metadata, size % 2 == 1);

    if (const auto* exit = std::get_if<CliExit>(&result)) {
        if (exit->status == ExitStatus::Success) {
            require(!exit->stdout_text.empty() && exit->stderr_text.empty(), "help or version printed badly",
                    exit->stderr_text);
        } else {
            require(exit->status == ExitStatus::Usage, "a command-line exit with an unexpected status",
                    exit->stderr_text);
            // A query's error names the column it stopped at, on a line of its own.
            const bool message = exit->stderr_text.find("droidtail: error: ") != std::string::npos ||
                                 exit->stderr_text.starts_with("droidtail: query: at ");
            require(exit->stdout_text.empty() && message, "a command-line error without its message",
                    exit->stderr_text);
        }
        return 0;
    }

    CliArgs args = std::get<CliArgs>(result);
    require(parse_args(words, metadata, false) == result, "the same words parsed differently");
    const TagLists tags = prepare_tag_lists(args);
    try {
        TagMatcher ignore_tags(tags.ignore);
        TagMatcher include_tags(tags.include);
        for (std::string_view tag : {"ActivityManager", "", "dalvikvm-heap", "a(b)c"}) {
            ignore_tags.matches(tag);
            include_tags.matches(tag);
        }
    } catch (const TagPatternError& error) {
        require(std::string_view(error.what()).size() > 0, "a bad tag pattern without a message");
    }
    return 0;
}
