#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace droidtail {

/// What a summary tells of a run's records, gathered by the SummaryView and
/// drawn as text or JSON (or any other picture: it holds no drawing choice
/// but the number of columns the timeline was fitted to).
struct SummaryData {
    enum class IncidentKind { JavaCrash, NativeCrash, Tombstone, Anr };

    /// A crash or ANR, and how often the same one (kind, process, line) came.
    struct Incident {
        IncidentKind kind = IncidentKind::JavaCrash;
        std::string time;                ///< of the first one, as written (empty in a capture without times)
        std::optional<std::int64_t> at;  ///< its moment on the log's clock
        std::size_t record = 0;          ///< the number of its first line among the records, from 1
        std::string process;
        std::string pid;
        std::string line;  ///< the exception, the signal or the reason
        /// Where it happened: its first frame of the app's own code, else its first
        /// frame ("Class.method (File.kt:12)", "libapp.so  render (render.c:88)"); empty without frames.
        std::string place;
        std::size_t count = 1;
    };

    /// The last start or death of a process.
    struct LastMoment {
        std::string time;                ///< as written, empty without one
        std::optional<std::int64_t> at;  ///< on the log's clock
        std::size_t record = 0;          ///< the number of records before it
    };

    /// A followed process's starts and deaths, told as one line.
    struct ProcessLife {
        std::string process;  ///< its name, or "PID n" when no name was known
        std::size_t starts = 0;
        std::size_t deaths = 0;
        LastMoment last_start;  ///< meaningful when `starts`
        LastMoment last_death;  ///< meaningful when `deaths`
    };

    struct Ranked {
        std::string name;
        std::size_t count = 0;
    };

    /// Records whose clock lies far from all the rest (a kernel buffer read
    /// before the clock was set, a 1970 date): left out of the span and the
    /// timeline, still counted everywhere else.
    struct OddClock {
        std::size_t records = 0;
        std::int64_t first = 0;  ///< on the log's clock
        std::int64_t last = 0;
    };

    /// A stretch of time with records, between gaps longer than a quarter of
    /// the span; its buckets are a run of the timeline's.
    struct Stretch {
        std::int64_t first = 0;  ///< its first and last record's moment
        std::int64_t last = 0;
        std::int64_t start = 0;  ///< its first bucket's start
        std::size_t records = 0;
        std::size_t first_bucket = 0;  ///< where its buckets start in `Timeline::all`
        std::size_t buckets = 0;
    };

    /// Records per interval, fitted to a number of columns.
    struct Timeline {
        bool by_time = false;       ///< intervals of time; else of records (a capture without times)
        std::int64_t interval = 1;  ///< ms, or records
        std::int64_t first = 0;     ///< the first and last moment on it (by time)
        std::int64_t last = 0;
        /// By time, one or more (a gap between two is a break); none by records.
        std::vector<Stretch> stretches;
        std::vector<std::size_t> all;     ///< the buckets of every stretch in turn
        std::vector<std::size_t> errors;  ///< E and F records
        /// A bucket that holds a crash or ANR: the first one's moment (by time) or record index.
        struct Mark {
            std::size_t bucket = 0;
            std::int64_t at = 0;
            auto operator<=>(const Mark&) const = default;
        };
        std::vector<Mark> marked;  ///< in order, a bucket once
        std::vector<OddClock> odd_clocks;
        std::size_t left_out = 0;  ///< the records of every odd clock

        /// The start of bucket `bucket`: a moment, or a record index.
        std::int64_t bucket_start(std::size_t bucket) const;
        /// The stretch that holds bucket `bucket` (0 by records).
        std::size_t stretch_of(std::size_t bucket) const;
    };

    std::size_t total = 0;
    std::array<std::size_t, 6> levels{};  ///< V, D, I, W, E, F
    std::string first_time;               ///< of the timeline's span, as written
    std::string last_time;
    std::vector<Ranked> processes;  ///< the top ones, most records first
    std::vector<Ranked> tags;
    std::vector<Incident> incidents;  ///< the first ones, in time order
    std::size_t more_incidents = 0;   ///< those not listed
    std::vector<ProcessLife> lives;   ///< the processes with the most starts and deaths, in time order
    std::size_t more_lives = 0;       ///< the processes not listed
    std::size_t pattern_limited = 0;  ///< records a pattern gave up on at PCRE2's match limit
    Timeline timeline;
};

}  // namespace droidtail
