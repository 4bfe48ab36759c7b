/*
 * Turns a finished SummaryData into one JSON object by appending to a single string, without
 * building a tree first. summary_json fixes the order of the keys and hands each section to a
 * helper that writes its own key and value. Text values pass through append_json_string, while
 * counts are written as bare numbers. Nothing tracks separators: the function that puts two fields
 * side by side must write the comma between them, and append_last and append_spans are the
 * exceptions that bring their own leading comma.
 */
#include "view/summary_json.h"

#include <string_view>

#include "model/log_level.h"
#include "view/json_output.h"
#include "view/summary_timeline.h"

namespace droidtail {

namespace {

using Kind = SummaryData::IncidentKind;

// The comma before the field is left to the caller, since only it knows whether another field came
// first.
void append_field(std::string& out, std::string_view name, std::string_view text) {
    append_json_string(out, name);
    out += ':';
    append_json_string(out, text);
}

void append_field(std::string& out, std::string_view name, std::size_t value) {
    append_json_string(out, name);
    out += ':';
    out += std::to_string(value);
}

// The interval's key names its unit: "interval_ms" when the buckets are cut by time,
// "interval_records" when they are cut by count. The errors are read with the index of `all`, so
// they need at least as many entries.
void append_timeline(std::string& out, const SummaryData::Timeline& timeline) {
    out += "\"timeline\":{\"by\":";
    out += timeline.by_time ? "\"time\",\"interval_ms\":" : "\"records\",\"interval_records\":";
    out += std::to_string(timeline.interval) + ",";
    append_field(out, "left_out", timeline.left_out);
    out += ",\"breaks\":[";
    // A break lies between a stretch and the one before it, so the loop starts at 1: three
    // stretches give two breaks, and none or one gives an empty list.
    for (std::size_t i = 1; i < timeline.stretches.size(); ++i) {
        if (i > 1) out += ',';
        out += '{';
        append_field(out, "before_bucket", timeline.stretches[i].first_bucket);
        // The gap runs from the last record of one stretch to the first of the next: 5000 and
        // 65000 give 60000.
        out +=
            ",\"without_records_ms\":" + std::to_string(timeline.stretches[i].first - timeline.stretches[i - 1].last) +
            '}';
    }
    out += "],\"buckets\":[";
    for (std::size_t i = 0; i < timeline.all.size(); ++i) {
        if (i) out += ',';
        out += '{';
        const std::int64_t start = timeline.bucket_start(i);
        if (timeline.by_time) {
            append_field(out, "start", moment_label(start, true, true));
        } else {
            // By records a bucket's start is an index from 0, while the output counts from 1: a
            // start of 0 is written as 1.
            append_field(out, "first_record", static_cast<std::size_t>(start) + 1);
        }
        out += ',';
        append_field(out, "records", timeline.all[i]);
        out += ',';
        append_field(out, "errors", timeline.errors[i]);
        out += '}';
    }
    out += "]}";
}

// The entries keep the order they have in the data; nothing is sorted or cut here.
void append_ranked(std::string& out, std::string_view name, const std::vector<SummaryData::Ranked>& ranked) {
    append_json_string(out, name);
    out += ":[";
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (i) out += ',';
        out += '{';
        append_field(out, "name", ranked[i].name);
        out += ',';
        append_field(out, "records", ranked[i].count);
        out += '}';
    }
    out += ']';
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::JavaCrash: return "java crash";
        case Kind::NativeCrash: return "native crash";
        case Kind::Tombstone: return "tombstone";
        case Kind::Anr: return "anr";
    }
    // Reached only by a value that is none of the four kinds. The switch has no default, so a
    // compiler can warn when a new kind lacks a name.
    return "";
}

/// "time" when there is one, else "record": where a moment of a list is.
void append_moment(std::string& out, const std::string& time, std::size_t record) {
    // The record number is written as given, unlike in append_last, which adds 1 itself.
    if (time.empty()) {
        append_field(out, "record", record);
    } else {
        append_field(out, "time", time);
    }
}

void append_incidents(std::string& out, const std::vector<SummaryData::Incident>& incidents) {
    out += "\"crashes\":[";
    for (std::size_t i = 0; i < incidents.size(); ++i) {
        const auto& incident = incidents[i];
        if (i) out += ',';
        out += '{';
        append_field(out, "kind", kind_name(incident.kind));
        out += ',';
        append_moment(out, incident.time, incident.record);
        out += ',';
        append_field(out, "process", incident.process);
        out += ',';
        out += "\"pid\":";
        // The PID is held as text, and append_json_id settles its JSON form, so the key is written
        // by hand instead of through append_field.
        append_json_id(out, incident.pid);
        out += ',';
        append_field(out, "line", incident.line);
        out += ',';
        // The place brings its own trailing comma, so exactly one comma stands before "count"
        // whether or not there is a place.
        if (!incident.place.empty()) {
            append_field(out, "place", incident.place);
            out += ',';
        }
        append_field(out, "count", incident.count);
        out += '}';
    }
    out += ']';
}

/// A last start or death: "last_start" and its time, or "last_start_record" in a capture without times.
void append_last(std::string& out, std::string_view name, const SummaryData::LastMoment& moment) {
    // The leading comma belongs here because either call in append_lives may be skipped; the
    // object stays valid with one, both or neither.
    out += ',';
    if (moment.time.empty()) {
        // The record is an index from 0 here, so 41 is written as 42 under the longer key.
        append_field(out, std::string(name) + "_record", moment.record + 1);
    } else {
        append_field(out, name, moment.time);
    }
}

void append_lives(std::string& out, const std::vector<SummaryData::ProcessLife>& lives) {
    out += "\"starts_and_deaths\":[";
    for (std::size_t i = 0; i < lives.size(); ++i) {
        const auto& life = lives[i];
        if (i) out += ',';
        out += '{';
        append_field(out, "process", life.process);
        out += ',';
        append_field(out, "starts", life.starts);
        out += ',';
        append_field(out, "deaths", life.deaths);
        // Without a start there is no last start to tell, so the key is left out instead of
        // showing a meaningless moment; the same goes for deaths.
        if (life.starts) append_last(out, "last_start", life.last_start);
        if (life.deaths) append_last(out, "last_death", life.last_death);
        out += '}';
    }
    out += ']';
}

/// Stretches or odd clocks: each one's first and last moment and its records.
template <typename Span>
void append_spans(std::string& out, std::string_view name, const std::vector<Span>& spans) {
    // Starts with a comma, so it can only follow another field. The bounds are shown as clock
    // times, which is why summary_json calls this only for a timeline by time.
    out += ',';
    append_json_string(out, name);
    out += ":[";
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i) out += ',';
        out += '{';
        append_field(out, "first", moment_label(spans[i].first, true, true));
        out += ',';
        append_field(out, "last", moment_label(spans[i].last, true, true));
        out += ',';
        append_field(out, "records", spans[i].records);
        out += '}';
    }
    out += ']';
}

}  // namespace

std::string summary_json(const SummaryData& data) {
    std::string out = "{";
    append_field(out, "records", data.total);
    // Only when some record met the limit: a summary without one reads as before.
    if (data.pattern_limited) {
        out += ',';
        append_field(out, "pattern_limited", data.pattern_limited);
    }
    // These four keys are missing altogether, not empty, when the timeline is by records, so a
    // reader of the JSON has to check for them.
    if (data.timeline.by_time) {
        out += ',';
        append_field(out, "first", data.first_time);
        out += ',';
        append_field(out, "last", data.last_time);
        append_spans(out, "stretches", data.timeline.stretches);
        append_spans(out, "odd_clocks", data.timeline.odd_clocks);
    }
    out += ",\"levels\":{";
    for (std::size_t i = 0; i < data.levels.size(); ++i) {
        if (i) out += ',';
        // The level at index 0 is LogLevel 1, hence the shift by one; the key is that level's
        // single letter.
        append_field(out, std::string(1, log_level_letter(static_cast<LogLevel>(i + 1))), data.levels[i]);
    }
    out += "},";
    append_timeline(out, data.timeline);
    out += ',';
    append_ranked(out, "processes", data.processes);
    out += ',';
    append_ranked(out, "tags", data.tags);
    out += ',';
    append_incidents(out, data.incidents);
    out += ',';
    append_field(out, "more_crashes", data.more_incidents);
    out += ',';
    append_lives(out, data.lives);
    out += ',';
    append_field(out, "more_starts_and_deaths", data.more_lives);
    // The newline ends the object's line, so the result can be written out as it is.
    out += "}\n";
    return out;
}

}  // namespace droidtail
