/*
 * Turns a finished SummaryData into the lines of a console summary. summary_text makes one Canvas,
 * which holds the growing output, the width and the colour switch, and hands it in turn to the
 * draw functions, which append their sections to it. Cell counts are worked out on plain text
 * before it is painted, so the layout is the same with colours on or off. The timeline has to be
 * made for the width given here, by way of timeline_columns, because its counts are drawn one to a
 * cell and are not scaled again.
 */
#include "view/summary_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "model/log_level.h"
#include "utils/colored.h"
#include "utils/text.h"
#include "view/summary_timeline.h"

namespace droidtail {

namespace {

using Kind = SummaryData::IncidentKind;

// Heights by eighths: blocks_row works out 1 to 8 and takes 1 off for the index. The last one also
// serves as the full cell of a bar.
constexpr std::array<std::string_view, 8> BLOCKS = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
// A bar's last cell, by eighths: one eighth to seven.
constexpr std::array<std::string_view, 8> BAR_ENDS = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
// In the order of the level counts: entry i belongs to the LogLevel of value i + 1.
constexpr std::array<std::string_view, 6> LEVEL_NAMES = {"Verbose", "Debug", "Info", "Warn", "Error", "Fatal"};
constexpr std::string_view MARK = "▲";

/// What the lines are put together with: the width and whether colours show.
struct Canvas {
    std::string out;
    int width = 80;
    bool colors = false;

    // Text comes here already cut or padded, so what the styling adds is never counted as cells.
    void paint(std::string_view text, const Style& style) {
        if (colors) {
            append_rendered(out, text, style);
        } else {
            out += text;
        }
    }
    void paint(std::string_view text, Color color, bool bold = false) {
        Style style;
        style.foreground = color;
        style.bold = bold;
        paint(text, style);
    }
    // A section ends with a line break, so the one added here leaves a blank line before the next.
    // The text brings its own closing line break.
    void heading(std::string_view text) {
        Style style;
        style.bold = true;
        out += '\n';
        paint(text, style);
    }
};

/// Outside text (a tag, a process name) with its controls made visible and its tabs spaces, fitted to `width` cells.
std::string fitted_name(std::string_view text, int width) {
    std::string visible;
    append_visible_controls(visible, text, false);
    // A tab's width depends on the column it lands in, which would upset the alignment of what
    // follows, so each becomes one space before the fitting.
    std::replace(visible.begin(), visible.end(), '\t', ' ');
    std::string fitted;
    append_fitted(fitted, visible, width);
    return fitted;
}

/// `text` with its controls made visible, cut with "…" to `width` cells.
std::string cut_text(std::string_view text, int width) {
    // Fitting can leave spaces at the end. Nothing follows this text on its line, so they are
    // dropped.
    std::string fitted = fitted_name(text, width);
    while (!fitted.empty() && fitted.back() == ' ') fitted.pop_back();
    return fitted;
}

// A value longer than `digits` is kept whole and would push its line out, so callers pass the
// digits of the largest value in the column.
std::string right_aligned(std::size_t value, std::size_t digits) {
    std::string text = std::to_string(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), ' ');
    return text;
}

std::size_t digits_of(std::size_t value) { return std::to_string(value).size(); }

/// A bar of `value` against `peak` over `cells`, to an eighth of a cell; a value above 0 shows at least an eighth.
std::string bar(std::size_t value, std::size_t peak, int cells) {
    if (value == 0 || peak == 0 || cells <= 0) return "";
    // Half the peak is added to round to the nearest eighth. For a value of 1, a peak of 3 and 10
    // cells: (80 + 1) / 3 = 27 eighths, which is three full cells and an end of three eighths.
    const std::size_t eighths =
        std::max<std::size_t>(1, (value * static_cast<std::size_t>(cells) * 8 + peak / 2) / peak);
    std::string text;
    for (std::size_t i = 0; i < eighths / 8; ++i) text += BLOCKS.back();
    text += BAR_ENDS[eighths % 8];
    return text;
}

/// A duration as a reader takes it in: its two largest units.
std::string duration_text(std::int64_t ms) {
    // What is smaller than the second unit is cut off, not rounded: 93784000 ms gives "1 d 2 h"
    // and 12345 ms gives "12.3 s".
    const std::int64_t seconds = ms / 1000;
    if (seconds >= 86400) return std::to_string(seconds / 86400) + " d " + std::to_string(seconds / 3600 % 24) + " h";
    if (seconds >= 3600) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    if (seconds >= 60) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds) + "." + std::to_string(ms % 1000 / 100) + " s";
}

/// An interval in its largest whole unit.
std::string interval_text(std::int64_t ms) {
    constexpr std::array<std::pair<std::int64_t, std::string_view>, 4> UNITS = {
        {{86400000, " d"}, {3600000, " h"}, {60000, " min"}, {1000, " s"}}};
    // Largest unit first, and only one that divides evenly will do: 90000 ms is no whole number of
    // minutes, so it becomes "90 s", and 500 ms falls through to the last line.
    for (const auto& [size, unit] : UNITS) {
        if (ms % size == 0) return std::to_string(ms / size) + std::string(unit);
    }
    return std::to_string(ms) + " ms";
}

void draw_head(Canvas& canvas, const SummaryData& data) {
    const SummaryData::Timeline& timeline = data.timeline;
    canvas.paint("Summary", Color::BrightWhite, true);
    canvas.out += ": " + std::to_string(data.total) + (data.total == 1 ? " record" : " records");
    if (timeline.by_time) {
        // The span runs between the moments kept on the timeline; records left out of it lie
        // outside these times and are told on a line of their own.
        canvas.out += ", " + data.first_time + " to " + data.last_time + " (" +
                      duration_text(timeline.last - timeline.first) + ")";
    } else if (data.total) {
        canvas.out += " (the input has no times)";
    }
    canvas.out += '\n';
    if (timeline.left_out) {
        canvas.out += "  " + std::to_string(timeline.left_out) + (timeline.left_out == 1 ? " record" : " records") +
                      " from " + timeline.left_out_first + " left out of the timeline: the clock jumped\n";
    }
}

void draw_levels(Canvas& canvas, const SummaryData& data) {
    canvas.heading("Levels\n");
    const std::size_t peak = *std::max_element(data.levels.begin(), data.levels.end());
    const std::size_t digits = digits_of(peak);
    // What is left for the bar after the indent, badge, space, name, gap, count and gap. At 80
    // cells with counts of 4 digits, that is 80 - 21 = 59.
    const int bar_cells = canvas.width - static_cast<int>(2 + 3 + 1 + 7 + 2 + digits + 2);
    for (std::size_t i = 0; i < data.levels.size(); ++i) {
        const auto level = static_cast<LogLevel>(i + 1);
        const char badge[] = {' ', log_level_letter(level), ' '};
        Style badge_style;
        badge_style.foreground = Color::Black;
        badge_style.background = log_level_badge_color(level);
        canvas.out += "  ";
        // The badge is a bare array without a closing null, so its length has to be given.
        canvas.paint(std::string_view(badge, 3), badge_style);
        std::string name(LEVEL_NAMES[i]);
        name.resize(7, ' ');
        canvas.out += " " + name + "  " + right_aligned(data.levels[i], digits);
        Style bar_style;
        bar_style.foreground = log_level_badge_color(level);
        const std::string drawn = bar(data.levels[i], peak, bar_cells);
        // A level without records gets no bar, and no spaces at the end of its line either.
        if (!drawn.empty()) {
            canvas.out += "  ";
            canvas.paint(drawn, bar_style);
        }
        canvas.out += '\n';
    }
}

std::string blocks_row(const std::vector<std::size_t>& counts) {
    const std::size_t peak = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    std::string row;
    for (const std::size_t count : counts) {
        if (count == 0) {
            row += ' ';
        } else {
            // Rounded up, so that even one record beside a huge peak shows. With a peak of 100, a
            // count of 1 gives height 1, 50 gives 4, 51 gives 5 and 100 gives 8.
            row += BLOCKS[std::max<std::size_t>(1, (count * 8 + peak - 1) / peak) - 1];
        }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

/// A moment of the timeline as a label: a time (with the date when the timeline spans days), or a record number.
std::string timeline_label(const SummaryData::Timeline& timeline, std::int64_t at) {
    // Without times `at` is a record index from 0, shown as a number from 1.
    if (!timeline.by_time) return "#" + std::to_string(at + 1);
    // Whole days are compared, so a timeline of a few minutes that crosses midnight shows dates
    // too.
    const bool days = timeline.first / 86400000 != timeline.last / 86400000;
    return moment_label(at, days, false);
}

/// Labels put at their columns, left to right, each one only where it does not run into the one before.
std::string labels_row(const std::vector<std::pair<std::size_t, std::string>>& labels, std::size_t columns) {
    std::string row;
    std::size_t used = 0;  // cells written
    for (const auto& [column, label] : labels) {
        // Needs the labels in ascending column order. A label must leave one space after the last
        // one written: after 8 cells at column 0, one at column 8 is skipped and one at column 9
        // is kept. The byte size serves as the width because these labels are plain ASCII.
        if (column < used + (used ? 1 : 0) || column + label.size() > columns) continue;
        row.append(column - used, ' ');
        row += label;
        used = column + label.size();
    }
    return row;
}

void draw_timeline(Canvas& canvas, const SummaryData& data) {
    const SummaryData::Timeline& timeline = data.timeline;
    if (timeline.all.empty()) return;
    const std::size_t peak = *std::max_element(timeline.all.begin(), timeline.all.end());
    // Both rows are given the same number of intervals when the timeline is filled, so this one is
    // not empty either.
    const std::size_t error_peak = *std::max_element(timeline.errors.begin(), timeline.errors.end());
    std::string heading = "Timeline: ";
    heading += timeline.by_time ? interval_text(timeline.interval) + " a column"
                                : std::to_string(timeline.interval) + " records a column, in the order read";
    // Counted by records, every interval but the last holds as many: only the E/F row tells anything.
    if (timeline.by_time) {
        heading += ", peaks " + std::to_string(peak) + " records and " + std::to_string(error_peak) + " E/F\n";
    } else {
        heading += ", peak " + std::to_string(error_peak) + " E/F\n";
    }
    canvas.heading(heading);
    const std::string indent(TIMELINE_INDENT, ' ');
    if (timeline.by_time) {
        canvas.out += "  all  ";
        canvas.paint(blocks_row(timeline.all), Color::Cyan);
        canvas.out += '\n';
    }
    canvas.out += "  E/F  ";
    canvas.paint(blocks_row(timeline.errors), Color::BrightRed);
    canvas.out += '\n';
    const std::size_t columns = static_cast<std::size_t>(canvas.width - TIMELINE_INDENT);
    if (!timeline.marked.empty()) {
        std::string marks;
        std::vector<std::pair<std::size_t, std::string>> times;
        for (const SummaryData::Timeline::Mark& mark : timeline.marked) {
            // Counted in code points, since a mark is several bytes but takes one column. The
            // marks must be ascending with no interval twice, as make_timeline leaves them: a
            // repeated interval would make this subtraction wrap round to a huge count.
            marks.append(mark.interval - count_code_points(marks), ' ');
            marks += MARK;
            times.push_back({mark.interval, timeline_label(timeline, mark.at)});
        }
        canvas.out += indent;
        canvas.paint(marks, Color::BrightRed, true);
        canvas.out += '\n' + indent + labels_row(times, columns) + '\n';
    }
    // The axis: the start of the first interval, of the middle one and of the last one.
    const std::size_t last = timeline.all.size() - 1;
    // The axis shows where an interval begins, which can be earlier than the first record in it.
    // With a start of 10:00 and intervals of a minute, interval 36 is labelled 10:36:00.
    const auto start_of = [&](std::size_t interval) {
        return timeline_label(timeline, timeline.start + static_cast<std::int64_t>(interval) * timeline.interval);
    };
    // The tick stands under its interval: before the label, after it for the last one.
    std::string row = "╵" + start_of(0);
    std::size_t used = display_width(row);
    const std::string end_label = start_of(last) + "╵";
    // Chosen so that the closing tick falls on column `last`. With 73 intervals and a label of 9
    // cells it starts at 64 and its tick is at 72. A label wider than the whole row gives 0, and
    // is then not drawn.
    const std::size_t end_at = last + 1 - std::min(last + 1, display_width(end_label));
    const std::string middle = "╵" + start_of(last / 2);
    // The middle label gives way first: it is drawn only with a free cell on both sides.
    if (last / 2 > used && last / 2 + display_width(middle) < end_at) {
        row.append(last / 2 - used, ' ');
        row += middle;
        used = last / 2 + display_width(middle);
    }
    if (last > 0 && end_at > used) {
        row.append(end_at - used, ' ');
        row += end_label;
    }
    canvas.out += indent + row + '\n';
}

/// A process without a known name is counted under its PID: said so.
std::string shown_name(const std::string& name) {
    // Names made of digits alone are taken for PIDs, since SummaryView counts a process under its
    // PID when it has no name for it.
    const bool pid = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    return pid ? "PID " + name : name;
}

void draw_ranked(Canvas& canvas, std::string_view title, const std::vector<SummaryData::Ranked>& ranked) {
    canvas.heading(std::string(title) + (ranked.empty() ? ": none\n" : "\n"));
    if (ranked.empty()) return;
    int name_cells = 8;
    for (const auto& entry : ranked) {
        name_cells = std::max(name_cells, static_cast<int>(display_width(shown_name(entry.name))));
    }
    // Names get at most a third of the width, but no fewer than 8 cells, so a long one cannot
    // squeeze out the bars: at 80 cells the limit is 26.
    name_cells = std::min(name_cells, std::max(8, canvas.width / 3));
    // The list comes with the highest count first, so its first entry gives both the widest number
    // and the peak of the bars.
    const std::size_t digits = digits_of(ranked.front().count);
    const int bar_cells = canvas.width - static_cast<int>(2 + name_cells + 2 + digits + 2);
    for (const auto& entry : ranked) {
        canvas.out +=
            "  " + fitted_name(shown_name(entry.name), name_cells) + "  " + right_aligned(entry.count, digits) + "  ";
        canvas.paint(bar(entry.count, ranked.front().count, bar_cells), Color::BrightBlue);
        canvas.out += '\n';
    }
}

std::string_view kind_label(Kind kind) {
    switch (kind) {
        case Kind::JavaCrash: return "Java crash";
        case Kind::NativeCrash: return "native crash";
        case Kind::Tombstone: return "tombstone";
        case Kind::Anr: return "ANR";
    }
    return "";
}

/// A moment of a list: its time as written, or its record number in a capture without times.
std::string list_time(const std::string& time, std::size_t record) {
    return time.empty() ? "record " + std::to_string(record) : time;
}

std::string process_text(const std::string& process, const std::string& pid) {
    // With both known it reads "name (123)", with only the PID "PID 123", and with neither "?".
    std::string text = process.empty() ? (pid.empty() ? "?" : "PID " + pid) : process;
    if (!process.empty() && !pid.empty()) text += " (" + pid + ")";
    return text;
}

void draw_incidents(Canvas& canvas, const SummaryData& data) {
    canvas.heading(data.incidents.empty() ? "Crashes and ANRs: none\n" : "Crashes and ANRs\n");
    for (const auto& incident : data.incidents) {
        canvas.out += "  " + list_time(incident.time, incident.record) + "  ";
        canvas.paint(kind_label(incident.kind), Color::BrightRed, true);
        std::string rest = "  " + process_text(incident.process, incident.pid);
        if (incident.count > 1) rest += ", " + std::to_string(incident.count) + " times";
        // The 4 cells are the indent and the gap after the time. At 80 cells, a time of 18 and
        // "Java crash" leave 80 - 4 - 28 = 48 for the rest.
        canvas.out += cut_text(rest, canvas.width - 4 -
                                         static_cast<int>(list_time(incident.time, incident.record).size() +
                                                          kind_label(incident.kind).size())) +
                      '\n';
        if (!incident.line.empty()) canvas.out += "    " + cut_text(incident.line, canvas.width - 4) + '\n';
    }
}

void draw_lifecycle(Canvas& canvas, const SummaryData& data) {
    canvas.heading(data.lifecycle.empty() ? "Starts and deaths: none\n" : "Starts and deaths\n");
    for (const auto& moment : data.lifecycle) {
        // The stored record is counted from 0, and the reader's from 1.
        const std::string time = list_time(moment.time, moment.record + 1);
        canvas.out += "  " + time + "  ";
        canvas.paint(moment.start ? "start" : "death", moment.start ? Color::BrightGreen : Color::BrightRed, true);
        // The 5 is the length of "start" and of "death" alike; a word of another length would need
        // its own.
        canvas.out += cut_text("  " + process_text(moment.package, moment.pid),
                               canvas.width - 4 - static_cast<int>(time.size() + 5)) +
                      '\n';
    }
}

}  // namespace

std::string summary_text(const SummaryData& data, int width, bool colors) {
    Canvas canvas;
    // The sections subtract fixed parts from the width, so a very small one would leave the
    // timeline a negative number of columns.
    canvas.width = std::max(width, SUMMARY_MIN_WIDTH);
    canvas.colors = colors;
    draw_head(canvas, data);
    // With no records there is nothing to rank or scale, so the head line stands alone.
    if (data.total == 0) return canvas.out;
    draw_levels(canvas, data);
    draw_timeline(canvas, data);
    draw_ranked(canvas, "Top processes", data.processes);
    draw_ranked(canvas, "Top tags", data.tags);
    draw_incidents(canvas, data);
    draw_lifecycle(canvas, data);
    return canvas.out;
}

}  // namespace droidtail
