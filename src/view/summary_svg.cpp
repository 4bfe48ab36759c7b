/*
 * Draws the timeline as SVG markup appended to one string, in fixed bands from top to bottom: the
 * bars of all records, the E/F bars, the crash marks and the end labels. Bars, breaks and marks
 * take their horizontal place from x_of, so they stay aligned when breaks push later buckets
 * right. Each of the two rows of bars is scaled to its own peak, so heights can't be compared
 * between them; the exact counts are in the titles.
 */
#include "view/summary_svg.h"

#include <algorithm>

#include "view/page_text.h"
#include "view/summary_timeline.h"

namespace droidtail {

namespace {

constexpr int BAR = 8;     // a bucket's width
constexpr int BREAK = 16;  // the room of a break between two stretches
constexpr int LEFT = 40;   // room for the rows' names
// This is both the tallest bar's height and the y of the row's base line, as the row starts at 0.
// The E/F row then fills 70 to 94 and the marks 98 to 106, so changing one band means moving those
// below it.
constexpr int ALL_HEIGHT = 60;
constexpr int ERROR_TOP = 70;
constexpr int ERROR_HEIGHT = 24;
constexpr int MARK_TOP = 98;
constexpr int HEIGHT = 128;

std::string number(std::int64_t value) { return std::to_string(value); }
std::string count(std::size_t value) { return std::to_string(value); }

/// Where bucket `bucket` starts: the breaks before its stretch push it right.
int x_of(const SummaryData::Timeline& timeline, std::size_t bucket) {
    // The index of a bucket's stretch equals the number of breaks before it. Bucket 10 in the
    // second stretch starts at 40 + 80 + 16 = 136.
    const std::size_t breaks = timeline.by_time ? timeline.stretch_of(bucket) : 0;
    return LEFT + static_cast<int>(bucket) * BAR + static_cast<int>(breaks) * BREAK;
}

std::string bucket_label(const SummaryData::Timeline& timeline, std::size_t bucket) {
    const std::int64_t start = timeline.bucket_start(bucket);
    return timeline.by_time ? moment_label(start, true, false) : "#" + number(start + 1);
}

// SVG's y grows downward, so a bar standing on `bottom` starts at `bottom - height`: 60 and 20
// give y 40. It is drawn one unit narrower than its bucket to keep neighbours apart.
void bar(std::string& out, const char* cls, int x, int bottom, int height, const std::string& title) {
    // An empty bucket gets no element at all, and so no title either.
    if (height <= 0) return;
    out += "<rect class=\"";
    out += cls;
    out += "\" x=\"" + number(x) + "\" y=\"" + number(bottom - height) + "\" width=\"" + number(BAR - 1) +
           "\" height=\"" + number(height) + "\"><title>";
    append_html_text(out, title);
    out += "</title></rect>";
}

// `anchor` says which end of the label `x` is: with "end" the text runs left from it.
void text(std::string& out, int x, int y, const char* anchor, const std::string& label) {
    out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">";
    append_html_text(out, label);
    out += "</text>";
}

void breaks(std::string& out, const SummaryData::Timeline& timeline) {
    for (std::size_t i = 1; i < timeline.stretches.size(); ++i) {
        const auto& before = timeline.stretches[i - 1];
        const auto& after = timeline.stretches[i];
        // The room of the break is the 16 units before the later stretch. If that stretch starts
        // at 136, the two lines stand at 124 and 128.
        const int x = x_of(timeline, after.first_bucket) - BREAK + BAR / 2;
        out += "<path class=\"gap\" fill=\"none\" d=\"M" + number(x) + " 2 v" + number(ERROR_TOP + ERROR_HEIGHT) +
               " M" + number(x + 4) + " 2 v" + number(ERROR_TOP + ERROR_HEIGHT) + "\"><title>";
        append_html_text(out, "no records from " + moment_label(before.last, true, true) + " to " +
                                  moment_label(after.first, true, true));
        out += "</title></path>";
    }
}

}  // namespace

std::string timeline_svg(const SummaryData& data) {
    const SummaryData::Timeline& timeline = data.timeline;
    const std::size_t buckets = timeline.all.size();
    // The width ends 8 units past the last bucket. Without buckets it must not call x_of, as
    // `buckets - 1` would wrap around.
    const int width = (buckets ? x_of(timeline, buckets - 1) + BAR : LEFT) + 8;
    std::string out = "<svg id=\"dt-timeline-drawn\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      number(width) + " " + number(HEIGHT) + "\" width=\"" + number(width) + "\" height=\"" +
                      number(HEIGHT) + "\" role=\"img\" aria-label=\"Timeline\">";
    // Peaks start at 1 so that a row of zeros doesn't divide by zero below.
    std::size_t peak = 1, error_peak = 1;
    for (const std::size_t records : timeline.all) peak = std::max(peak, records);
    for (const std::size_t records : timeline.errors) error_peak = std::max(error_peak, records);
    text(out, LEFT - 4, ALL_HEIGHT, "end", "all");
    text(out, LEFT - 4, ERROR_TOP + ERROR_HEIGHT, "end", "E/F");
    for (std::size_t i = 0; i < buckets; ++i) {
        const std::string label = bucket_label(timeline, i);
        const std::size_t all = timeline.all[i];
        const std::size_t errors = i < timeline.errors.size() ? timeline.errors[i] : 0;
        const int x = x_of(timeline, i);
        // Integer division would turn a small count into nothing: 1 of a peak of 1000 gives 0, so
        // it is raised to 1 and stays visible. A count of 30 against 90 gives 20.
        bar(out, "all", x, ALL_HEIGHT, all ? std::max(1, static_cast<int>(all * ALL_HEIGHT / peak)) : 0,
            label + ": " + count(all) + " records");
        bar(out, "err", x, ERROR_TOP + ERROR_HEIGHT,
            errors ? std::max(1, static_cast<int>(errors * ERROR_HEIGHT / error_peak)) : 0,
            label + ": " + count(errors) + " E/F");
    }
    breaks(out, timeline);
    for (const auto& mark : timeline.marked) {
        const int x = x_of(timeline, mark.bucket) + BAR / 2;
        // The path starts at the triangle's tip, at the middle of the bucket, and its base spans 4
        // units to either side.
        out += "<path class=\"mark\" d=\"M" + number(x) + " " + number(MARK_TOP) + " l4 8 h-8 z\"><title>";
        append_html_text(out, "crash or ANR at " + (timeline.by_time ? moment_label(mark.at, true, true)
                                                                     : "record " + number(mark.at + 1)));
        out += "</title></path>";
    }
    // The labels stand at the outer edges of the first and last bucket, so they need at least one.
    // By records the last is the total, as the numbers shown count from 1.
    if (buckets) {
        text(out, LEFT, HEIGHT - 4, "start", timeline.by_time ? moment_label(timeline.first, true, false) : "#1");
        text(out, width - 8, HEIGHT - 4, "end",
             timeline.by_time ? moment_label(timeline.last, true, false) : "#" + count(data.total));
    }
    if (timeline.left_out) {
        text(out, width - 8, 12, "end", count(timeline.left_out) + " records of an odd clock left out");
    }
    out += "</svg>";
    return out;
}

}  // namespace droidtail
