#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace droidtail {

/// What a summary tells of a run's records, gathered by the SummaryView and
/// drawn as text or JSON.
struct SummaryData {
    enum class IncidentKind { JavaCrash, NativeCrash, Tombstone, Anr };

    /// A crash or ANR, and how often the same one (kind, process, line) came.
    struct Incident {
        IncidentKind kind = IncidentKind::JavaCrash;
        std::string time;        ///< of the first one, as written (empty in a capture without times)
        std::size_t record = 0;  ///< the number of its first line among the records, from 1
        std::string process;
        std::string pid;
        std::string line;  ///< the exception, the signal or the reason
        std::size_t count = 1;
    };

    /// A followed process's start or death.
    struct Lifecycle {
        bool start = true;
        std::string time;
        std::size_t record = 0;  ///< the number of records before it
        std::string pid;
        std::string package;
    };

    struct Ranked {
        std::string name;
        std::size_t count = 0;
    };

    /// Records per interval, fitted to a number of columns.
    struct Timeline {
        bool by_time = false;       ///< intervals of time; else of records (a capture without times)
        std::int64_t start = 0;     ///< the first interval's start: ms of the timeline's clock, or a record index
        std::int64_t interval = 1;  ///< ms, or records
        std::int64_t first = 0;     ///< the first and last moment on it (by time)
        std::int64_t last = 0;
        std::vector<std::size_t> all;
        std::vector<std::size_t> errors;  ///< E and F records
        /// An interval that holds a crash or ANR: the first one's moment (by time) or record index.
        struct Mark {
            std::size_t interval = 0;
            std::int64_t at = 0;
            auto operator<=>(const Mark&) const = default;
        };
        std::vector<Mark> marked;    ///< in order, an interval once
        std::size_t left_out = 0;    ///< records left out: before or after a jump of the clock
        std::string left_out_first;  ///< the time of the first one left out
    };

    std::size_t total = 0;
    std::array<std::size_t, 6> levels{};  ///< V, D, I, W, E, F
    std::string first_time;               ///< of the timeline's span, as written
    std::string last_time;
    std::vector<Ranked> processes;  ///< the top ones, most records first
    std::vector<Ranked> tags;
    std::vector<Incident> incidents;
    std::vector<Lifecycle> lifecycle;
    Timeline timeline;
};

}  // namespace droidtail
