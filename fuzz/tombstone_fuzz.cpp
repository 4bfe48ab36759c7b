// Feeds the records of the input to the tombstone tracker, answering its
// questions (is this process followed?) from the control bytes, and checks
// that every record comes out exactly once and in order (shown or passed at
// once, released later, or given back at the finish), each held copy equal to
// the record fed, never more than MAX_HELD held at a time, and a tombstone
// shown under a process only when the last answer for it was yes.
//
// Input: 4 control bytes, then log lines split at "\n" (lines that are no
// record are not fed).
//   0-3  the answers, one bit each, used in turn

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "follow/crash.h"
#include "follow/tombstone.h"
#include "fuzz_support.h"
#include "input/log_format.h"
#include "model/log_record.h"
#include "utils/text.h"

namespace droidtail::fuzz {
namespace {

bool same_record(const LogRecord& a, const LogRecord& b) {
    return a.format == b.format && a.letter == b.letter && a.level == b.level && a.tag == b.tag && a.pid == b.pid &&
           a.message == b.message && a.time == b.time && a.date == b.date && a.zone == b.zone && a.tid == b.tid &&
           a.uid == b.uid;
}

/// The records of the input in order, and the next one expected out.
class Ledger {
public:
    void add(std::string line) { lines_.push_back(std::move(line)); }
    void parse() {
        for (const std::string& line : lines_) {
            if (auto record = parse_log_line(line)) records_.push_back({line, *record});
        }
    }
    std::size_t size() const { return records_.size(); }
    const std::pair<std::string_view, LogRecord>& operator[](std::size_t i) const { return records_[i]; }

    /// Takes the record that comes out next, which must be record `next_`.
    void comes_out(std::string_view line, const LogRecord& record, std::string_view what) {
        require(next_ < records_.size(), "a record comes out twice", line);
        require(line == records_[next_].first && same_record(record, records_[next_].second), what, line);
        ++next_;
    }
    std::size_t out() const { return next_; }

private:
    std::vector<std::string> lines_;
    std::vector<std::pair<std::string_view, LogRecord>> records_;
    std::size_t next_ = 0;
};

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    ByteReader control(data, size);
    std::uint32_t answers = 0;
    for (int i = 0; i < 4; ++i) answers |= std::uint32_t{control.next()} << (8 * i);
    Ledger ledger;
    std::string_view rest = control.rest();
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        ledger.add(std::string(strip_unicode_space(decode_utf8_lossy(rest.substr(0, end)))));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    ledger.parse();

    TombstoneTracker tracker;
    std::size_t asked = 0;
    // The PID and name of the last process said to be followed; none after a no.
    std::optional<std::pair<std::string, std::string>> followed;
    const TombstoneTracker::IsFollowed is_followed = [&](std::string_view pid, std::string_view name) {
        const bool yes = (answers >> (asked++ % 32)) & 1;
        followed.reset();
        if (yes) followed.emplace(pid, name);
        return yes;
    };
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const auto& [line, record] = ledger[i];
        // A new tombstone is not the last one's: it is shown only once its own process is followed.
        if (find_crash_header(record.tag, record.message).line == CrashLine::TombstoneStart) followed.reset();
        const TombstoneTracker::Step step = tracker.feed(line, record, is_followed);
        const bool shown = step.action == TombstoneTracker::Action::Show;
        if (shown || (step.released_attributed && !step.released.empty())) {
            require(followed && step.crash_pid == followed->first && step.crash_process == followed->second,
                    "a tombstone is shown under a process that is not followed", line);
        }
        for (const OwnedRecord& held : step.released) {
            ledger.comes_out(held.line(), held.record(), "a released record differs from the one due");
        }
        if (step.action != TombstoneTracker::Action::Hold) ledger.comes_out(line, record, "a record jumps the queue");
        require(i + 1 - ledger.out() <= TombstoneTracker::MAX_HELD, "more records held than MAX_HELD", line);
    }
    for (const OwnedRecord& held : tracker.finish()) {
        ledger.comes_out(held.line(), held.record(), "a record given back at the finish differs from the one due");
    }
    require(ledger.out() == ledger.size(), "a record never comes out",
            ledger.out() < ledger.size() ? ledger[ledger.out()].first : std::string_view{});
    return 0;
}
