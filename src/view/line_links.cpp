#include "view/line_links.h"

#include <utility>
#include <vector>

namespace droidtail {

void add_hyperlink(std::string& line, std::size_t from, std::string_view shown, const FrameLink& link,
                   const ContinuationPrefixes& prefixes) {
    const std::string opener = hyperlink_opener(link.url);
    const std::size_t end = link.begin + link.size;
    // Where each sequence goes, found first: the line is rebuilt once, or not at all.
    std::vector<std::pair<std::size_t, std::string_view>> marks;
    bool cut = false;  ///< a cut came since the last byte of the message
    std::size_t at = from;
    for (std::size_t i = 0; i < end;) {
        if (at >= line.size()) return;
        const std::string_view rest = std::string_view(line).substr(at);
        std::size_t prefix = 0;
        if (!prefixes.more.empty() && rest.starts_with(prefixes.more)) {
            prefix = prefixes.more.size();
        } else if (!prefixes.last.empty() && rest.starts_with(prefixes.last)) {
            prefix = prefixes.last.size();
        }
        if (prefix != 0) {
            if (i > link.begin) marks.emplace_back(at, HYPERLINK_CLOSER);
            at += prefix;
            cut = true;
            continue;
        }
        if (line[at] == '\x1b') {
            const std::size_t sgr = sgr_end_at(line, at);
            if (sgr == std::string_view::npos) return;
            at = sgr;
            continue;
        }
        if (line[at] != shown[i]) return;
        if (i == link.begin || (cut && i > link.begin)) marks.emplace_back(at, opener);
        cut = false;
        ++at;
        if (++i == end) marks.emplace_back(at, HYPERLINK_CLOSER);
    }
    std::string linked;
    linked.reserve(line.size() + marks.size() * opener.size());
    std::size_t copied = 0;
    for (const auto& [place, sequence] : marks) {
        linked.append(line, copied, place - copied);
        linked += sequence;
        copied = place;
    }
    linked.append(line, copied);
    line = std::move(linked);
}

}  // namespace droidtail
