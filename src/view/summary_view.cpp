#include "view/summary_view.h"

#include <algorithm>

#include "view/summary_json.h"
#include "view/summary_text.h"
#include "view/summary_timeline.h"

namespace droidtail {

namespace {

constexpr std::size_t TOP = 10;

/// The time of a record as the summary writes it: date and time to the millisecond.
void time_text(std::string& out, std::string_view date, std::string_view time) {
    out.clear();
    if (time.empty()) return;
    if (!date.empty()) {
        out += date;
        out += ' ';
    }
    out += time.substr(0, 12);
}

/// The `TOP` most counted, most first (and by name among equals, so the order is the same every run).
std::vector<SummaryData::Ranked> top_of(
    const std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>& counts) {
    std::vector<SummaryData::Ranked> ranked;
    ranked.reserve(counts.size());
    for (const auto& [name, count] : counts) ranked.push_back({name, count});
    const auto before = [](const SummaryData::Ranked& a, const SummaryData::Ranked& b) {
        return a.count != b.count ? a.count > b.count : a.name < b.name;
    };
    const std::size_t kept = std::min(TOP, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), before);
    ranked.resize(kept);
    return ranked;
}

}  // namespace

void SummaryView::count(Counts& counts, std::string_view key) {
    const auto known = counts.find(key);
    if (known != counts.end()) {
        ++known->second;
    } else {
        counts.emplace(std::string(key), 1);
    }
}

void SummaryView::record(const RecordEvent& event) {
    const LogRecord& record = event.record;
    const std::size_t index = moments_.size();
    const auto level = static_cast<std::size_t>(record.level) - 1;
    ++levels_[std::min<std::size_t>(level, 5)];
    moments_.push_back(record.time.empty() ? -1 : record_moment(record.date, record.time));
    errors_.push_back(record.level >= LogLevel::Error);
    // By the package's name where the PID map knows it, so an app's processes over restarts count as one.
    const std::string_view owner = event.owner.value_or(record.pid);
    count(processes_, event.owner_name().value_or(owner));
    count(tags_, record.tag);
    if (event.crash || incidents_.has_open()) {
        time_text(time_, record.date, record.time);
        incidents_.feed(event, index, time_);
    }
}

void SummaryView::add_lifecycle(bool start, std::string_view pid, std::string_view package, std::string_view date,
                                std::string_view time) {
    SummaryData::Lifecycle moment;
    moment.start = start;
    time_text(moment.time, date, time);
    moment.record = moments_.size();
    moment.pid = std::string(pid);
    moment.package = std::string(package);
    lifecycle_.push_back(std::move(moment));
}

void SummaryView::start(const StartRecord& start) {
    add_lifecycle(true, start.started_pid, start.started_package, start.date, start.time);
}

void SummaryView::death(const DeathPair& death) {
    add_lifecycle(false, death.dead_pid.value_or(""), death.dead_process_name.value_or(""), death.date, death.time);
}

SummaryData SummaryView::summary(std::size_t columns) {
    SummaryData data;
    data.total = moments_.size();
    std::copy(std::begin(levels_), std::end(levels_), data.levels.begin());
    data.processes = top_of(processes_);
    data.tags = top_of(tags_);
    const std::vector<std::size_t> marks = incidents_.moments();
    data.incidents = incidents_.finish();
    data.lifecycle = lifecycle_;
    data.timeline = make_timeline(moments_, errors_, marks, columns);
    if (data.timeline.by_time) {
        data.first_time = moment_label(data.timeline.first, true, true);
        data.last_time = moment_label(data.timeline.last, true, true);
    }
    return data;
}

void SummaryView::end() {
    if (ended_) return;
    ended_ = true;
    LineOutput out;
    out.begin(writers_, range_);
    if (out.size() == 0) return;
    const Writer& console = out.writer(0);
    const int console_width = console.width.value_or(0);
    const int width = std::max(console_width > 0 ? console_width : 80, SUMMARY_MIN_WIDTH);
    const SummaryData data = summary(timeline_columns(width));
    out.write_token(json_ ? summary_json(data) : summary_text(data, width, console.show_colors));
    out.flush_writers();
}

}  // namespace droidtail
