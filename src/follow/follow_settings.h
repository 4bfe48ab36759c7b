#pragma once

namespace droidtail {

/// How the session follows, settled once start-up knows the packages.
struct FollowSettings {
    /// Every process is shown: -a, or no package named (then implied).
    bool all = false;
    /// The run has patterns of the user's (-q, -r, -t, -i, -H): each record is
    /// watched for one that meets PCRE2's match limit, to be counted.
    bool counts_pattern_limits = false;

    bool operator==(const FollowSettings&) const = default;
};

}  // namespace droidtail
