#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace droidtail::testing {

/// True when some entry of `tags` matches `tag`, each entry tried on its own:
/// the plain reading of a tag list that the TagMatcher built at start-up must
/// agree with. Each distinct pattern entry is compiled on its first use and
/// kept (one that does not compile counts by its text alone).
bool is_matching_tag(std::string_view tag, const std::vector<std::string>& tags);

}  // namespace droidtail::testing
