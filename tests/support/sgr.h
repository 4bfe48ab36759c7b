#pragma once

#include <string>

namespace droidtail::testing {

/// The reset that ends every styled piece.
inline const std::string RESET = "\x1b[0m";

/// The SGR sequence of `params`, such as "1;96".
inline std::string sgr(const std::string& params) { return "\x1b[" + params + "m"; }

/// `text` inside the SGR sequence of `params` and a reset, as the styled pieces are written.
inline std::string sgr(const std::string& params, const std::string& text) { return sgr(params) + text + RESET; }

}  // namespace droidtail::testing
