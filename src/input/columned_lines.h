#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/log_source.h"

namespace droidtail {

/// The lines of another source, passed on, where a reader may give a line the
/// columns of a record before it: the shape of the captures that write only a
/// message's first line with its columns (Android Studio's copies, logcat's long format).
class ColumnedLines : public LogSource {
public:
    explicit ColumnedLines(std::unique_ptr<LogSource> lines) : lines_(std::move(lines)) {}
    SourceEnd finish() override { return lines_->finish(); }
    bool keeps_previous_line() const override { return lines_->keeps_previous_line(); }
    bool wait_for_line(SteadyTime deadline) override { return lines_->wait_for_line(deadline); }

protected:
    /// The next line of the source underneath, its facts taken; false at the end.
    bool read_next(std::string_view& line) {
        if (!lines_->read_line(line)) return false;
        facts_ = lines_->facts();
        return true;
    }
    /// `line` made `columns` then `text`, in a room that outlives the line made before it.
    void join(std::string_view& line, std::string_view columns, std::string_view text) {
        std::string& joined = joined_[next_joined_];
        next_joined_ ^= 1u;
        joined.assign(columns);
        joined.append(text);
        line = joined;
        facts_ = scan_line(line);
    }

private:
    std::unique_ptr<LogSource> lines_;
    std::string joined_[2];  ///< a line made, and the one made before it
    unsigned next_joined_ = 0;
};

}  // namespace droidtail
