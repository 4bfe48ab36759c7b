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

constexpr std::array<std::string_view, 8> BLOCKS = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
// A bar's last cell, by eighths: one eighth to seven.
constexpr std::array<std::string_view, 8> BAR_ENDS = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr std::array<std::string_view, 6> LEVEL_NAMES = {"Verbose", "Debug", "Info", "Warn", "Error", "Fatal"};
constexpr std::string_view MARK = "▲";
constexpr std::string_view BREAK = "╳";
// From this width on the levels and the two top lists stand in two columns.
constexpr int SIDE_BY_SIDE_WIDTH = 80;
// The fewest cells a top list leaves its bars.
constexpr int SHORTEST_BAR = 8;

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

/// A line of text and the cells it takes.
struct CellLine {
    std::string text;
    std::size_t cells = 0;
};

/// Lines put in two columns, `left_width` cells apart, row by row.
void draw_two_columns(Canvas& canvas, const std::vector<CellLine>& left, const std::vector<CellLine>& right,
                      int left_width) {
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        if (i < left.size()) canvas.out += left[i].text;
        if (i < right.size()) {
            const std::size_t used = i < left.size() ? left[i].cells : 0;
            canvas.out.append(static_cast<std::size_t>(left_width) - std::min<std::size_t>(left_width, used), ' ');
            canvas.out += right[i].text;
        }
        canvas.out += '\n';
    }
}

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

/// A clock reading of the head: its time to the minute, or to the second when the span is under an hour.
std::string span_time(const SummaryData::Timeline& timeline, std::int64_t at) {
    const bool days = timeline.first / 86400000 != timeline.last / 86400000;
    std::string label = moment_label(at, days, false);
    if (timeline.last - timeline.first >= 3600000) label.resize(label.size() - 3);
    return label;
}

/// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

/// Phrases put on lines of at most `width` cells, a line broken only between
/// two of them; the lines after the first are indented by two.
std::string wrapped(const std::vector<std::string>& phrases, int width, std::size_t indent) {
    std::string text(indent, ' ');
    std::size_t used = indent;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        const std::size_t cells = display_width(phrases[i]);
        if (i > 0 && used + 1 + cells > static_cast<std::size_t>(width)) {
            text += "\n  ";
            used = 2;
        } else if (i > 0) {
            text += ' ';
            ++used;
        }
        const std::string phrase = cut_text(phrases[i], width - static_cast<int>(used));
        text += phrase;
        used += display_width(phrase);
    }
    return text + '\n';
}

std::string odd_clock_line(const SummaryData::OddClock& odd, int width) {
    const bool one = odd.records == 1;
    std::string what = std::to_string(odd.records) + (one ? " record at " : " records from ");
    what += moment_label(odd.first, true, true);
    if (odd.first != odd.last) what += " to " + moment_label(odd.last, true, true);
    return wrapped({what, "left out:", one ? "its clock is far from the rest" : "their clock is far from the rest"},
                   width, 2);
}

void draw_head(Canvas& canvas, const SummaryData& data) {
    const SummaryData::Timeline& timeline = data.timeline;
    std::vector<std::string> phrases = {"Summary: " + std::to_string(data.total) +
                                        (data.total == 1 ? " record" : " records")};
    if (timeline.by_time) {
        const std::size_t stretches = timeline.stretches.size();
        phrases.back() += ",";
        phrases.push_back(data.first_time);
        phrases.push_back("to " + data.last_time);
        phrases.push_back("(" + duration_text(timeline.last - timeline.first) + ")" + (stretches > 1 ? "," : ""));
        if (stretches > 1) {
            phrases.push_back("in " + std::to_string(stretches) + " stretches:");
            std::vector<std::string> spans;
            std::vector<std::string> gaps;
            for (std::size_t i = 0; i < stretches; ++i) {
                const SummaryData::Stretch& stretch = timeline.stretches[i];
                std::string last = span_time(timeline, stretch.last);
                // A stretch within a day names the day once.
                if (last.size() > 6 && span_time(timeline, stretch.first).starts_with(last.substr(0, 6)))
                    last.erase(0, 6);
                const std::string first = span_time(timeline, stretch.first);
                spans.push_back(first.ends_with(last) ? first : first + "–" + last);
                if (i) gaps.push_back(duration_text(stretch.first - timeline.stretches[i - 1].last));
            }
            phrases.push_back(listed(spans));
            phrases.push_back("(" + listed(gaps) + " without records between)");
        }
    } else if (data.total) {
        phrases.back() += " (the input has no times)";
    }
    const std::string head = wrapped(phrases, canvas.width, 0);
    canvas.paint("Summary", Color::BrightWhite, true);
    canvas.out += std::string_view(head).substr(7);
    for (const SummaryData::OddClock& odd : timeline.odd_clocks) canvas.out += odd_clock_line(odd, canvas.width);
    if (const std::size_t limited = data.pattern_limited) {
        canvas.out += wrapped({std::to_string(limited) + (limited == 1 ? " record" : " records"),
                               "met PCRE2's match limit in a pattern:", "taken as not matching it"},
                              canvas.width, 2);
    }
}

/// A level's line: its badge, name, count and a bar against `peak`, at most `width` cells.
CellLine level_line(const Canvas& canvas, std::size_t i, std::size_t count, std::size_t peak, int width) {
    const std::size_t digits = digits_of(peak);
    const int bar_cells = width - static_cast<int>(2 + 3 + 1 + 7 + 2 + digits + 2);
    const auto level = static_cast<LogLevel>(i + 1);
    const char badge[] = {' ', log_level_letter(level), ' '};
    Canvas line;
    line.colors = canvas.colors;
    Style badge_style;
    badge_style.foreground = Color::Black;
    badge_style.background = log_level_badge_color(level);
    line.out += "  ";
    line.paint(std::string_view(badge, 3), badge_style);
    std::string name(LEVEL_NAMES[i]);
    name.resize(7, ' ');
    line.out += " " + name + "  " + right_aligned(count, digits);
    std::size_t cells = 2 + 3 + 1 + 7 + 2 + digits;
    Style bar_style;
    bar_style.foreground = log_level_badge_color(level);
    const std::string drawn = bar(count, peak, bar_cells);
    if (!drawn.empty()) {
        line.out += "  ";
        line.paint(drawn, bar_style);
        cells += 2 + display_width(drawn);
    }
    return {line.out, cells};
}

/// The six levels, in two columns of three where the console is wide enough.
void draw_levels(Canvas& canvas, const SummaryData& data) {
    canvas.heading("Levels\n");
    const std::size_t peak = *std::max_element(data.levels.begin(), data.levels.end());
    const bool two_columns = canvas.width >= SIDE_BY_SIDE_WIDTH;
    const int left_width = two_columns ? canvas.width / 2 : canvas.width;
    std::vector<CellLine> left;
    std::vector<CellLine> right;
    for (std::size_t i = 0; i < data.levels.size(); ++i) {
        const bool on_right = two_columns && i >= data.levels.size() / 2;
        (on_right ? right : left)
            .push_back(level_line(canvas, i, data.levels[i], peak, on_right ? canvas.width - left_width : left_width));
    }
    draw_two_columns(canvas, left, right, left_width);
}

/// The cell of a bucket on the timeline's rows: after its stretch's breaks.
std::size_t cell_of(const SummaryData::Timeline& timeline, std::size_t bucket) {
    return bucket + BREAK_CELLS * timeline.stretch_of(bucket);
}

/// A row of blocks, one a bucket, a break between two stretches; blanks at its end left off.
void draw_blocks(Canvas& canvas, const SummaryData::Timeline& timeline, const std::vector<std::size_t>& counts,
                 Color color) {
    const std::size_t peak = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    const std::size_t stretches = std::max<std::size_t>(1, timeline.stretches.size());
    for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
        const bool by_stretch = !timeline.stretches.empty();
        const std::size_t from = by_stretch ? timeline.stretches[stretch].first_bucket : 0;
        const std::size_t to = by_stretch ? from + timeline.stretches[stretch].buckets : counts.size();
        std::string row;
        for (std::size_t i = from; i < to; ++i) {
            row += counts[i] == 0 ? std::string_view(" ")
                                  : BLOCKS[std::max<std::size_t>(1, (counts[i] * 8 + peak - 1) / peak) - 1];
        }
        if (stretch + 1 == stretches) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
        }
        if (stretch > 0) {
            canvas.out += ' ';
            canvas.paint(BREAK, Color::BrightBlack);
            canvas.out += ' ';
        }
        canvas.paint(row, color);
    }
    canvas.out += '\n';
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
        const std::size_t cells = display_width(label);
        if (column < used + (used ? 1 : 0) || column + cells > columns) continue;
        row.append(column - used, ' ');
        row += label;
        used = column + cells;
    }
    return row;
}

/// The axis: the start of each stretch (of the middle bucket too when there is one stretch) and of the last
/// bucket, each tick under its bucket (before the label, after it for the last one). Where two would run
/// into each other, the later stretch's start and the end win.
std::string axis_row(const SummaryData::Timeline& timeline) {
    const std::size_t last = timeline.all.size() - 1;
    const auto start_of = [&](std::size_t bucket) { return timeline_label(timeline, timeline.bucket_start(bucket)); };
    struct Label {
        std::size_t at;
        std::string text;
    };
    std::vector<Label> wanted;  // by priority
    if (last > 0) {
        const std::string end_label = start_of(last) + "╵";
        const std::size_t end_cell = cell_of(timeline, last) + 1;
        wanted.push_back({end_cell - std::min(end_cell, display_width(end_label)), end_label});
    }
    for (std::size_t i = timeline.stretches.size(); i-- > 1;) {
        const std::size_t bucket = timeline.stretches[i].first_bucket;
        wanted.push_back({cell_of(timeline, bucket), "╵" + start_of(bucket)});
    }
    wanted.push_back({0, "╵" + start_of(0)});
    if (timeline.stretches.size() <= 1) wanted.push_back({last / 2, "╵" + start_of(last / 2)});
    std::vector<Label> placed;
    for (const Label& label : wanted) {
        const std::size_t end = label.at + display_width(label.text);
        const bool clear = std::all_of(placed.begin(), placed.end(), [&](const Label& other) {
            return end < other.at || other.at + display_width(other.text) < label.at;
        });
        if (clear) placed.push_back(label);
    }
    std::sort(placed.begin(), placed.end(), [](const Label& a, const Label& b) { return a.at < b.at; });
    std::string row;
    std::size_t used = 0;
    for (const Label& label : placed) {
        row.append(label.at - used, ' ');
        row += label.text;
        used = label.at + display_width(label.text);
    }
    return row;
}

void draw_timeline(Canvas& canvas, const SummaryData& data) {
    const SummaryData::Timeline& timeline = data.timeline;
    if (timeline.all.empty()) return;
    const std::size_t peak = *std::max_element(timeline.all.begin(), timeline.all.end());
    const std::size_t error_peak = *std::max_element(timeline.errors.begin(), timeline.errors.end());
    const auto records = [](std::size_t count) {
        return std::to_string(count) + (count == 1 ? " record" : " records");
    };
    std::vector<std::string> heading;
    if (timeline.by_time) {
        heading = {"Timeline: " + interval_text(timeline.interval) + " a column,",
                   "peaks " + records(peak) + " and " + std::to_string(error_peak) + " E/F"};
    } else {
        // Counted by records, every interval but the last holds as many: only the E/F row tells anything.
        heading = {"Timeline: " + records(static_cast<std::size_t>(timeline.interval)) + " a column,",
                   "in the order read,", "peak " + std::to_string(error_peak) + " E/F"};
    }
    canvas.heading(wrapped(heading, canvas.width, 0));
    const std::string indent(TIMELINE_INDENT, ' ');
    if (timeline.by_time) {
        canvas.out += "  all  ";
        draw_blocks(canvas, timeline, timeline.all, Color::Cyan);
    }
    canvas.out += "  E/F  ";
    draw_blocks(canvas, timeline, timeline.errors, Color::BrightRed);
    const std::size_t columns = static_cast<std::size_t>(canvas.width - TIMELINE_INDENT);
    if (!timeline.marked.empty()) {
        std::string marks;
        std::vector<std::pair<std::size_t, std::string>> times;
        for (const SummaryData::Timeline::Mark& mark : timeline.marked) {
            const std::size_t cell = cell_of(timeline, mark.bucket);
            marks.append(cell - count_code_points(marks), ' ');
            marks += MARK;
            times.push_back({cell, timeline_label(timeline, mark.at)});
        }
        canvas.out += indent;
        canvas.paint(marks, Color::BrightRed, true);
        canvas.out += '\n' + indent + labels_row(times, columns) + '\n';
    }
    canvas.out += indent + axis_row(timeline) + '\n';
    // Under each break, the time without records.
    std::vector<std::pair<std::size_t, std::string>> gaps;
    for (std::size_t i = 1; i < timeline.stretches.size(); ++i) {
        const std::string gap = duration_text(timeline.stretches[i].first - timeline.stretches[i - 1].last);
        const std::size_t mark = cell_of(timeline, timeline.stretches[i].first_bucket) - 2;
        const std::size_t half = display_width(gap) / 2;
        gaps.push_back({std::min(mark - std::min(mark, half), columns - std::min(columns, display_width(gap))), gap});
    }
    if (!gaps.empty()) canvas.out += indent + labels_row(gaps, columns) + '\n';
}

/// A process without a known name is counted under its PID: said so.
std::string shown_name(const std::string& name) {
    // Names made of digits alone are taken for PIDs, since SummaryView counts a process under its
    // PID when it has no name for it.
    const bool pid = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    return pid ? "PID " + name : name;
}

/// A ranked list as lines of at most `width` cells: its heading (bold), then a line for each.
std::vector<CellLine> ranked_lines(const Canvas& canvas, std::string_view title,
                                   const std::vector<SummaryData::Ranked>& ranked, int width) {
    Canvas lines;
    lines.colors = canvas.colors;
    Style bold;
    bold.bold = true;
    const std::string heading = std::string(title) + (ranked.empty() ? ": none" : "");
    lines.paint(heading, bold);
    std::vector<CellLine> out = {{lines.out, display_width(heading)}};
    const std::size_t digits = ranked.empty() ? 1 : digits_of(ranked.front().count);
    const int fixed = static_cast<int>(2 + 2 + digits + 2);
    int name_cells = 8;
    for (const auto& entry : ranked) {
        name_cells = std::max(name_cells, static_cast<int>(display_width(shown_name(entry.name))));
    }
    name_cells = std::min(name_cells, std::max(8, width - fixed - SHORTEST_BAR));
    const int bar_cells = width - fixed - name_cells;
    for (const auto& entry : ranked) {
        lines.out = "  " + fitted_name(shown_name(entry.name), name_cells) + "  " + right_aligned(entry.count, digits);
        const std::string drawn = bar(entry.count, ranked.front().count, bar_cells);
        const std::size_t cells = display_width(lines.out) + 2 + display_width(drawn);
        lines.out += "  ";
        lines.paint(drawn, Color::BrightBlue);
        out.push_back({lines.out, cells});
    }
    return out;
}

/// The two top lists, side by side where the console is wide enough, else one after the other.
void draw_top_lists(Canvas& canvas, const SummaryData& data) {
    const bool side_by_side = canvas.width >= SIDE_BY_SIDE_WIDTH;
    const int left_width = side_by_side ? canvas.width / 2 : canvas.width;
    const auto left = ranked_lines(canvas, "Top processes", data.processes, left_width);
    const auto right =
        ranked_lines(canvas, "Top tags", data.tags, side_by_side ? canvas.width - left_width : left_width);
    if (!side_by_side) {
        for (const auto* list : {&left, &right}) {
            canvas.out += '\n';
            for (const CellLine& line : *list) canvas.out += line.text + '\n';
        }
        return;
    }
    canvas.out += '\n';
    draw_two_columns(canvas, left, right, left_width);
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

void draw_more(Canvas& canvas, std::size_t more, std::string_view what) {
    if (!more) return;
    std::vector<std::string> phrases = {"… and " + std::to_string(more) + " more"};
    if (!what.empty()) phrases.emplace_back(what);
    canvas.out += wrapped(phrases, canvas.width, 2);
}

void draw_incidents(Canvas& canvas, const SummaryData& data) {
    const bool read_order = !data.timeline.by_time;
    canvas.heading(data.incidents.empty()
                       ? "Crashes and ANRs: none\n"
                       : (read_order ? "Crashes and ANRs, in the order read\n" : "Crashes and ANRs\n"));
    for (const auto& incident : data.incidents) {
        canvas.out += "  " + list_time(incident.time, incident.record) + "  ";
        canvas.paint(kind_label(incident.kind), Color::BrightRed, true);
        std::string rest = "  " + process_text(incident.process, incident.pid);
        if (incident.count > 1) rest += ", " + std::to_string(incident.count) + " times";
        const int room =
            canvas.width - 4 -
            static_cast<int>(list_time(incident.time, incident.record).size() + kind_label(incident.kind).size());
        // The place goes after the process where it fits whole, else on a line of its own after the crash's.
        const std::string place = incident.place.empty() ? "" : "in " + incident.place;
        const bool place_fits = !place.empty() && static_cast<int>(display_width(rest + "  " + place)) <= room;
        canvas.out += cut_text(place_fits ? rest + "  " + place : rest, room) + '\n';
        if (!incident.line.empty()) canvas.out += "    " + cut_text(incident.line, canvas.width - 4) + '\n';
        if (!place.empty() && !place_fits) canvas.out += "    " + cut_text(place, canvas.width - 4) + '\n';
    }
    draw_more(canvas, data.more_incidents, "");
}

/// The day every moment of the span lies in ("MM-DD "), when it lies in one; else empty.
std::string span_day(const SummaryData& data) {
    if (!data.timeline.by_time || data.first_time.substr(0, 6) != data.last_time.substr(0, 6)) return "";
    return data.first_time.substr(0, 6);
}

/// A last start or death as a list shows it: without its date when it is the span's one day.
std::string life_time(const SummaryData::LastMoment& moment, bool happened, const std::string& day) {
    if (!happened) return "";
    std::string time = list_time(moment.time, moment.record + 1);
    if (!day.empty() && time.size() > day.size() + 8 && time.starts_with(day)) time.erase(0, day.size());
    return time;
}

void draw_lives(Canvas& canvas, const SummaryData& data) {
    if (data.lives.empty()) {
        canvas.heading("Starts and deaths: none\n");
        return;
    }
    const std::string day = span_day(data);
    std::size_t time_cells = 10;
    int name_cells = 0;
    for (const auto& life : data.lives) {
        time_cells = std::max({time_cells, life_time(life.last_start, life.starts, day).size(),
                               life_time(life.last_death, life.deaths, day).size()});
        name_cells = std::max(name_cells, static_cast<int>(display_width(life.process)));
    }
    // Name, the two counts under "starts" and "deaths", the two times.
    const int fixed = static_cast<int>(2 + 2 + 6 + 1 + 6 + 2 + time_cells + 2 + time_cells);
    const std::string title = data.timeline.by_time ? "Starts and deaths" : "Starts and deaths, in the order read";
    name_cells = std::max(name_cells, static_cast<int>(title.size()) - 2);
    name_cells = std::max(8, std::min(name_cells, canvas.width - fixed));
    std::string captions = "starts deaths  last start";
    captions.resize(captions.size() + time_cells - 10 + 2, ' ');
    captions += "last death";
    canvas.heading(title);
    const std::size_t caption_at = static_cast<std::size_t>(2 + name_cells + 2);
    // The captions over their columns, where they fit after the title.
    if (caption_at > title.size() + 1 && caption_at + captions.size() <= static_cast<std::size_t>(canvas.width))
        canvas.out += std::string(caption_at - title.size(), ' ') + captions;
    canvas.out += '\n';
    for (const auto& life : data.lives) {
        canvas.out += "  " + fitted_name(life.process, name_cells) + "  ";
        canvas.paint(right_aligned(life.starts, 6), Color::BrightGreen, true);
        canvas.out += ' ';
        canvas.paint(right_aligned(life.deaths, 6), Color::BrightRed, true);
        std::string times = "  " + life_time(life.last_start, life.starts, day);
        times.resize(2 + time_cells, ' ');
        times += "  " + life_time(life.last_death, life.deaths, day);
        while (times.back() == ' ') times.pop_back();
        canvas.out += cut_text(times, canvas.width - 2 - name_cells - 2 - 13) + '\n';
    }
    draw_more(canvas, data.more_lives, data.more_lives == 1 ? "process started or died" : "processes started or died");
}

}  // namespace

std::string summary_text(const SummaryData& data, int width, bool colors) {
    Canvas canvas;
    canvas.width = std::max(width, SUMMARY_MIN_WIDTH);
    canvas.colors = colors;
    draw_head(canvas, data);
    if (data.total == 0) return canvas.out;
    draw_levels(canvas, data);
    draw_timeline(canvas, data);
    draw_top_lists(canvas, data);
    draw_incidents(canvas, data);
    draw_lives(canvas, data);
    return canvas.out;
}

}  // namespace droidtail
