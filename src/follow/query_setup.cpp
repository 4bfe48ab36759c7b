/*
 * Builds the session's record filter from the query and time settings. The queries and bounds are
 * read first, because they tell whether anything counts back from the end of the log; only then
 * may a log that is not live be read through to find that end. The window and the filter get the
 * same anchor, so ages and bounds agree.
 */
#include "follow/query_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "input/capture_formats.h"
#include "input/log_format.h"

namespace droidtail {

namespace {

std::optional<TimeSpec> spec_of(const std::optional<std::string>& text) {
    return text ? parse_time_spec(*text) : std::nullopt;
}

bool counts_back(const std::optional<TimeSpec>& spec) { return spec && spec->kind == TimeSpec::Kind::Ago; }

}  // namespace

std::optional<LogStamp> read_capture_end(const QuerySettings& settings, LogStamp now) {
    struct stat status {};
    const bool regular =
        settings.file ? ::stat(settings.file->c_str(), &status) == 0 : ::fstat(STDIN_FILENO, &status) == 0;
    // Lines taken from a pipe could not be read again by the session, so only a regular file is
    // read ahead. Without an end, ages count back from now.
    if (!regular || !S_ISREG(status.st_mode)) return std::nullopt;
    // Read through as the log itself will be: a bug report's logcat sections alone.
    Capture capture = settings.file ? open_capture(*settings.file) : open_standard_input_capture();
    LogClock clock(now);
    std::string_view line;
    while (capture.lines->read_line(line)) {
        if (const auto record = parse_log_line(strip_unicode_space(line))) clock.advance(*record);
    }
    return clock.last();
}

std::optional<QueryFilter> make_query_filter(const QuerySettings& settings, bool live, LogStamp now) {
    if (settings.terms.empty() && !settings.since && !settings.until) return std::nullopt;
    std::optional<Query> query;
    if (!settings.terms.empty()) {
        std::vector<QueryTree> trees;
        for (const auto& text : settings.terms) trees.push_back(parse_query(text));
        query.emplace(std::move(trees));
    }
    const auto since = spec_of(settings.since);
    const auto until = spec_of(settings.until);
    TimeAnchor anchor{std::nullopt, now, live};
    // Reading the whole log an extra time is costly, so it is left out when nothing counts back.
    if (!live && (counts_back(since) || counts_back(until) || (query && query->reads_age()))) {
        anchor.end = read_capture_end(settings, now);
    }
    std::optional<TimeWindow> window;
    if (since || until) window.emplace(since, until, anchor);
    // Built in place, as a Query can be moved but not copied.
    return std::optional<QueryFilter>(std::in_place, std::move(query), std::move(window), anchor);
}

std::optional<std::string> logcat_since(const QuerySettings& settings, LogStamp now) {
    const auto since = spec_of(settings.since);
    if (!since) return std::nullopt;
    return TimeWindow(since, std::nullopt, TimeAnchor{std::nullopt, now, true}).logcat_start();
}

}  // namespace droidtail
