#include "view/summary_svg.h"

#include <algorithm>

#include "view/page_text.h"
#include "view/summary_timeline.h"

namespace droidtail {

namespace {

constexpr int BAR = 8;          // the width of an interval
constexpr int LEFT = 40;        // room for the rows' names
constexpr int ALL_HEIGHT = 60;  // the records' bars
constexpr int ERROR_TOP = 70;   // the E/F bars below them
constexpr int ERROR_HEIGHT = 24;
constexpr int MARK_TOP = 98;
constexpr int HEIGHT = 128;
// Intervals of time without a record, this many in a row, are drawn as a break.
constexpr std::size_t BREAK_RUN = 3;

std::string number(std::int64_t value) { return std::to_string(value); }

/// The label of interval `index`: its start's time, or its first record.
std::string interval_label(const SummaryData::Timeline& timeline, std::size_t index) {
    const std::int64_t start = timeline.start + timeline.interval * static_cast<std::int64_t>(index);
    if (timeline.by_time) return moment_label(start, true, false);
    return "#" + number(start + 1);
}

void bar(std::string& out, const char* cls, std::size_t index, int bottom, int height, const std::string& title) {
    if (height <= 0) return;
    out += "<rect class=\"";
    out += cls;
    out += "\" x=\"" + number(LEFT + static_cast<int>(index) * BAR) + "\" y=\"" + number(bottom - height) +
           "\" width=\"" + number(BAR - 1) + "\" height=\"" + number(height) + "\"><title>";
    append_html_text(out, title);
    out += "</title></rect>";
}

void text(std::string& out, int x, int y, const char* anchor, const std::string& label) {
    out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">";
    append_html_text(out, label);
    out += "</text>";
}

}  // namespace

std::string timeline_svg(const SummaryData& data) {
    const SummaryData::Timeline& timeline = data.timeline;
    const std::size_t columns = timeline.all.size();
    const int width = LEFT + static_cast<int>(std::max<std::size_t>(columns, 1)) * BAR + 8;
    std::string out = "<svg id=\"dt-timeline-drawn\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      number(width) + " " + number(HEIGHT) + "\" role=\"img\" aria-label=\"Timeline\">";
    std::size_t peak = 1, error_peak = 1;
    for (const std::size_t count : timeline.all) peak = std::max(peak, count);
    for (const std::size_t count : timeline.errors) error_peak = std::max(error_peak, count);
    text(out, LEFT - 4, ALL_HEIGHT, "end", "all");
    text(out, LEFT - 4, ERROR_TOP + ERROR_HEIGHT, "end", "E/F");
    for (std::size_t i = 0; i < columns; ++i) {
        const std::string label = interval_label(timeline, i);
        const std::size_t all = timeline.all[i];
        const std::size_t errors = i < timeline.errors.size() ? timeline.errors[i] : 0;
        const int height = all ? std::max(1, static_cast<int>(all * ALL_HEIGHT / peak)) : 0;
        bar(out, "all", i, ALL_HEIGHT, height, label + ": " + number(static_cast<std::int64_t>(all)) + " records");
        const int error_height = errors ? std::max(1, static_cast<int>(errors * ERROR_HEIGHT / error_peak)) : 0;
        bar(out, "err", i, ERROR_TOP + ERROR_HEIGHT, error_height,
            label + ": " + number(static_cast<std::int64_t>(errors)) + " E/F");
    }
    // A stretch without records: the clock went on with nothing logged (or the device was away).
    if (timeline.by_time) {
        for (std::size_t i = 0; i < columns;) {
            std::size_t end = i;
            while (end < columns && timeline.all[end] == 0) ++end;
            if (end - i >= BREAK_RUN) {
                const int x = LEFT + static_cast<int>(i) * BAR;
                out += "<rect class=\"gap\" fill=\"none\" x=\"" + number(x) + "\" y=\"2\" width=\"" +
                       number(static_cast<int>(end - i) * BAR - 1) + "\" height=\"" +
                       number(ERROR_TOP + ERROR_HEIGHT - 2) + "\"><title>";
                append_html_text(
                    out, "no records from " + interval_label(timeline, i) + " to " + interval_label(timeline, end));
                out += "</title></rect>";
            }
            i = end == i ? i + 1 : end;
        }
    }
    for (const auto& mark : timeline.marked) {
        const int x = LEFT + static_cast<int>(mark.interval) * BAR + BAR / 2;
        out += "<path class=\"mark\" d=\"M" + number(x) + " " + number(MARK_TOP) + " l4 8 h-8 z\"><title>";
        append_html_text(out, "crash or ANR at " + (timeline.by_time ? moment_label(mark.at, true, true)
                                                                     : "record " + number(mark.at + 1)));
        out += "</title></path>";
    }
    if (columns) {
        text(out, LEFT, HEIGHT - 4, "start", interval_label(timeline, 0));
        text(out, LEFT + static_cast<int>(columns) * BAR, HEIGHT - 4, "end",
             timeline.by_time ? moment_label(timeline.last, true, false)
                              : "#" + number(static_cast<std::int64_t>(data.total)));
    }
    if (timeline.left_out) {
        text(out, width - 4, 12, "end",
             number(static_cast<std::int64_t>(timeline.left_out)) + " records beyond a jump of the clock left out");
    }
    out += "</svg>";
    return out;
}

}  // namespace droidtail
