#pragma once

namespace droidtail {

/// How the session follows, settled once start-up knows the packages.
struct FollowSettings {
    /// Every process is shown: -a, or no package named (then implied).
    bool all = false;

    bool operator==(const FollowSettings&) const = default;
};

}  // namespace droidtail
