#include "view/line_links.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace droidtail {

namespace {

/// Where a sequence goes in the drawn line (plain data: the marks are not zeroed first).
struct Mark {
    std::size_t at;
    const char* data;
    std::size_t size;
};
constexpr std::size_t MOST_MARKS = 256;

}  // namespace

void add_hyperlink(std::string& line, std::size_t from, std::string_view shown, const FrameLink& link,
                   const ContinuationPrefixes& prefixes) {
    const std::string_view opener = link.opener;
    const std::size_t end = link.begin + link.size;
    if (end > shown.size()) return;
    // Where each sequence goes, found first: the line is changed once, or not at all.
    std::array<Mark, MOST_MARKS> marks;
    std::size_t count = 0;
    const auto mark = [&](std::size_t at, std::string_view sequence) {
        if (count == MOST_MARKS) return false;
        marks[count++] = {at, sequence.data(), sequence.size()};
        return true;
    };
    bool cut = false;  ///< a cut came since the last byte of the message
    std::size_t at = from;
    for (std::size_t i = 0; i < end;) {
        if (at >= line.size()) return;
        if (line[at] == '\x1b') {
            const std::string_view rest = std::string_view(line).substr(at);
            std::size_t skipped = 0;
            if (!prefixes.more.empty() && rest.starts_with(prefixes.more)) {
                skipped = prefixes.more.size();
            } else if (!prefixes.last.empty() && rest.starts_with(prefixes.last)) {
                skipped = prefixes.last.size();
            }
            if (skipped != 0) {
                if (i > link.begin && !mark(at, HYPERLINK_CLOSER)) return;
                cut = true;
                at += skipped;
                continue;
            }
            const std::size_t sgr = sgr_end_at(line, at);
            if (sgr == std::string_view::npos) return;
            at = sgr;
            continue;
        }
        // A run of the message's own bytes, up to what wrapping may have put in.
        std::size_t run = std::min(end - i, line.size() - at);
        if (const void* found = std::memchr(line.data() + at, '\x1b', run)) {
            run = static_cast<std::size_t>(static_cast<const char*>(found) - (line.data() + at));
        }
        if (std::memcmp(line.data() + at, shown.data() + i, run) != 0) return;
        if (link.begin >= i && link.begin < i + run) {
            if (!mark(at + (link.begin - i), opener)) return;
        } else if (cut && i > link.begin) {
            if (!mark(at, opener)) return;
        }
        cut = false;
        at += run;
        i += run;
        if (i == end && !mark(at, HYPERLINK_CLOSER)) return;
    }
    // In place, from the back: each part of the line moves once, by what goes in before it.
    std::size_t added = 0;
    for (std::size_t m = 0; m < count; ++m) added += marks[m].size;
    std::size_t tail = line.size();
    line.resize(line.size() + added);
    for (std::size_t m = count; m-- > 0;) {
        const std::size_t place = marks[m].at;
        std::memmove(line.data() + place + added, line.data() + place, tail - place);
        added -= marks[m].size;
        std::memcpy(line.data() + place + added, marks[m].data, marks[m].size);
        tail = place;
    }
}

}  // namespace droidtail
