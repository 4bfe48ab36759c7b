#include "view/highlight.h"

#include "utils/colored.h"
#include "utils/pattern.h"

namespace droidtail {

namespace {

const Regex STRICT_MODE(R"(^(StrictMode policy violation)(; ~duration=)(\d+ ms))");
const Regex GC_COLOR(
    R"(^(GC_(?:CONCURRENT|FOR_M?ALLOC|EXTERNAL_ALLOC|EXPLICIT) )(freed <?\d+.)(, \d+\% free \d+./\d+., )(paused \d+ms(?:\+\d+ms)?))");

// The fixed beginnings of the two patterns: most messages fail on them at once.
constexpr std::string_view STRICT_MODE_PREFIX = "StrictMode policy violation; ~duration=";
constexpr std::string_view GC_PREFIX = "GC_";

}  // namespace

bool highlight_starting_message(std::string_view message, bool gc_color, std::string& highlighted) {
    bool changed = false;
    std::string strict;
    if (message.starts_with(STRICT_MODE_PREFIX)) {
        if (const auto m = STRICT_MODE.match(message)) {
            // What follows the duration (the violation's description) is left out.
            strict = std::string(m->group(1)) + styled(m->group(2), Color::BrightRed) +
                     styled(m->group(3), Color::BrightYellow);
            message = strict;
            changed = true;
        }
    }
    if (gc_color && message.starts_with(GC_PREFIX)) {
        if (const auto m = GC_COLOR.match(message)) {
            // Anything after the pause time (a total time, say) is left out.
            highlighted = std::string(m->group(1)) + styled(m->group(2), Color::BrightGreen) +
                          std::string(m->group(3)) + styled(m->group(4), Color::BrightYellow);
            return true;
        }
    }
    if (changed) highlighted = std::move(strict);
    return changed;
}

}  // namespace droidtail
