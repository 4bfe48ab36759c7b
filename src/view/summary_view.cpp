#include "view/summary_view.h"

#include <algorithm>
#include <tuple>

#include "view/summary_json.h"
#include "view/summary_text.h"
#include "view/summary_timeline.h"

namespace droidtail {

namespace {

constexpr std::size_t TOP = 10;

/// The time of a record as the summary writes it: date and time to the millisecond.
void time_text(std::string& out, std::string_view date, std::string_view time) {
    out.clear();
    // A date alone is not written: the empty result is what makes the text show a record number
    // instead.
    if (time.empty()) return;
    if (!date.empty()) {
        out += date;
        out += ' ';
    }
    // Twelve characters reach to the milliseconds: "12:34:56.789123" becomes "12:34:56.789".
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
    // Only the kept part is put in order. Its first entry has the highest count, which draw_ranked
    // uses as the peak.
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), before);
    ranked.resize(kept);
    return ranked;
}

/// Where a moment of a list falls in time order: by its time, else by its record number.
auto order_key(const std::optional<std::int64_t>& at, std::size_t record) {
    return std::tuple(at.value_or(NO_MOMENT), record);
}

/// Where a process's line falls in time order: at its last start, or at its last death when it never started.
auto life_key(const SummaryData::ProcessLife& life) {
    const SummaryData::LastMoment& moment = life.starts ? life.last_start : life.last_death;
    return order_key(moment.at, moment.record);
}

}  // namespace

void SummaryView::count(Tally& tally, std::string_view key) {
    if (!tally.last || tally.last->first != key) {
        auto known = tally.counts.find(key);
        if (known == tally.counts.end()) known = tally.counts.emplace(std::string(key), 0).first;
        tally.last = &*known;
    }
    ++tally.last->second;
}

std::optional<std::int64_t> SummaryView::moment_of(std::string_view date, std::string_view time) {
    if (time.empty()) return std::nullopt;
    // A time with no date (Android Studio's compact lines) is one of a day alone.
    if (date.empty()) return parse_time_of_day(time.substr(0, std::min<std::size_t>(time.size(), 12)));
    LogRecord record;
    record.date = date;
    record.time = time;
    return clock_.advance(record);
}

void SummaryView::record(const RecordEvent& event) {
    const LogRecord& record = event.record;
    if (is_unattributed(record)) [[unlikely]]
        return;  // a line with no record above it is no record to count
    const std::size_t index = records_++;
    const auto level = static_cast<std::size_t>(record.level) - 1;
    ++levels_[std::min<std::size_t>(level, 5)];
    const std::optional<std::int64_t> moment = moment_of(record.date, record.time);
    const bool error = record.level >= LogLevel::Error;
    if (all_timed_ && moment) {
        flagged_.push_back(flagged_moment(*moment, error));
    } else if (all_timed_) {
        // The timeline goes by records now: the moments are not needed, and
        // a gigabyte capture without times would hold eight bytes a record.
        all_timed_ = false;
        flagged_ = {};
        incident_moments_ = {};
    }
    errors_.push_back(error);
    // By the package's name where the PID map knows it, so an app's processes over restarts count as one.
    const std::string_view owner = event.owner.value_or(record.pid);
    count(processes_, event.owner_name().value_or(owner));
    count(tags_, record.tag);
    if (event.crash || incidents_.has_open()) {
        time_text(time_, record.date, record.time);
        incidents_.feed(event, index, time_, moment);
        if (all_timed_) incident_moments_.resize(incidents_.moments().size(), *moment);
    }
}

void SummaryView::add_lifecycle(bool start, std::string_view pid, std::string_view process, std::string_view date,
                                std::string_view time) {
    const std::string name = process.empty() ? "PID " + std::string(pid) : std::string(process);
    auto [known, added] = lives_.try_emplace(name);
    Life& entry = known->second;
    if (added) {
        entry.life.process = name;
        entry.seen = lives_.size();
    }
    std::size_t& count = start ? entry.life.starts : entry.life.deaths;
    SummaryData::LastMoment moment;
    time_text(moment.time, date, time);
    moment.at = moment_of(date, time);
    moment.record = records_;
    // The latest in time, whatever buffer it was read from.
    SummaryData::LastMoment& last = start ? entry.life.last_start : entry.life.last_death;
    if (count++ == 0 || order_key(last.at, last.record) <= order_key(moment.at, moment.record)) last = moment;
}

void SummaryView::start(const ProcessStart& start) {
    add_lifecycle(true, start.started_pid, start.started_package, start.date, start.time);
}

void SummaryView::death(const ProcessDeath& death) {
    add_lifecycle(false, death.dead_pid.value_or(""), death.dead_process_name.value_or(""), death.date, death.time);
}

SummaryData SummaryView::summary(std::size_t columns, std::size_t listed) {
    SummaryData data;
    data.total = records_;
    data.pattern_limited = pattern_limited_;
    std::copy(std::begin(levels_), std::end(levels_), data.levels.begin());
    data.processes = top_of(processes_.counts);
    data.tags = top_of(tags_.counts);
    const std::vector<std::size_t> marks = incidents_.moments();
    data.incidents = incidents_.finish();
    std::stable_sort(data.incidents.begin(), data.incidents.end(), [](const auto& a, const auto& b) {
        return order_key(a.at, a.record) < order_key(b.at, b.record);
    });
    if (data.incidents.size() > listed) {
        data.more_incidents = data.incidents.size() - listed;
        data.incidents.resize(listed);
    }
    // The processes with the most starts and deaths (the first seen among equals), then in time order.
    std::vector<const Life*> lives;
    for (const auto& [name, life] : lives_) lives.push_back(&life);
    const auto most = [](const Life* a, const Life* b) {
        const std::size_t a_count = a->life.starts + a->life.deaths;
        const std::size_t b_count = b->life.starts + b->life.deaths;
        return a_count != b_count ? a_count > b_count : a->seen < b->seen;
    };
    const std::size_t shown = std::min(TOP, lives.size());
    std::partial_sort(lives.begin(), lives.begin() + static_cast<std::ptrdiff_t>(shown), lives.end(), most);
    for (std::size_t i = 0; i < shown; ++i) data.lives.push_back(lives[i]->life);
    data.more_lives = lives.size() - shown;
    std::stable_sort(data.lives.begin(), data.lives.end(),
                     [](const auto& a, const auto& b) { return life_key(a) < life_key(b); });
    data.timeline = all_timed_ ? make_timeline_by_time(flagged_, incident_moments_, columns)
                               : make_timeline_by_records(errors_, marks, columns);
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
    out.write_token(settings_.json ? summary_json(data) : summary_text(data, width, console.show_colors));
    out.flush_writers();
}

}  // namespace droidtail
