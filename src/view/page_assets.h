#pragma once

#include <string_view>

namespace droidtail {

/// The page's own style and script (src/view/page/, embedded at build time),
/// and the hashes ("sha256-…") by which its Content-Security-Policy allows them.
extern const std::string_view PAGE_STYLE;
extern const std::string_view PAGE_SCRIPT;
extern const std::string_view PAGE_STYLE_HASH;
extern const std::string_view PAGE_SCRIPT_HASH;

}  // namespace droidtail
