#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "view/source_links.h"
#include "view/wrap.h"

namespace droidtail {

/// Puts the hyperlink `link` into a drawn line: `line` holds, from `from` on,
/// the message `shown` (what the link's offsets count) as it was drawn, with
/// SGR sequences and the continuation `prefixes` of its cuts between its bytes
/// (drawn with colours: each of them starts with ESC).
/// Each wrapped piece of the linked bytes is linked on its own, so that neither
/// an indentation nor a wrap mark is. The line stays as it is when the drawn
/// bytes do not follow `shown`, or the link would be cut into more than 127 pieces.
void add_hyperlink(std::string& line, std::size_t from, std::string_view shown, const FrameLink& link,
                   const ContinuationPrefixes& prefixes);

}  // namespace droidtail
