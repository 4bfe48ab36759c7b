#include "read_loop.h"

#include "output/console_width.h"
#include "utils/text.h"

namespace droidtail {

namespace {

/// strip_unicode_space(line), cheap for a line of printable ASCII: only spaces can be stripped there.
std::string_view trim_line(std::string_view line, const LineFacts& facts) {
    if (!facts.plain) return strip_unicode_space(line);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return line;
}

template <typename Source>
void read_from(Source& source, const ReadTargets& targets) {
    // Only a terminal's own width can change while the log runs; COLUMNS, once read, cannot.
    const bool width_may_change = !columns_from_environment() && stdout_is_terminal();
    SourceItem item;
    while (source.next(item, targets.alarm.due)) {
        switch (item.kind) {
            case SourceItem::Kind::Line:
                if (width_may_change) [[unlikely]] {
                    for (auto& writer : targets.writers) {
                        // A terminal's own width, unless it is never wrapped for (0).
                        if (writer->terminal && writer->width && *writer->width != 0) {
                            writer->width = console_width(std::nullopt);
                        }
                    }
                }
                targets.sessions[item.device]->feed(trim_line(item.line, item.facts), item.facts);
                break;
            case SourceItem::Kind::Quiet:
                // The alarm may have been set again since the wait began.
                if (targets.alarm.due && *targets.alarm.due <= std::chrono::steady_clock::now()) {
                    targets.alarm.clear();
                    targets.view.quiet();
                }
                break;
            default:
                if (targets.on_stream_item) targets.on_stream_item(item);
                break;
        }
    }
}

}  // namespace

void read_items(LineItems& source, const ReadTargets& targets) { read_from(source, targets); }

void read_items(DeviceStreams& source, const ReadTargets& targets) { read_from(source, targets); }

}  // namespace droidtail
