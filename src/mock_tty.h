#pragma once

#include "line_reader.h"
#include "model/log_source.h"

namespace droidtail {

/// Standard input as a log source: lines end at LF, CR LF or a lone CR, and
/// it runs until standard input ends.
class MockTTY : public LogSource {
public:
    MockTTY();
    bool read_line(std::string_view& line) override;
    SourceEnd finish() override { return {}; }

private:
    LineReader reader_;
    std::string decoded_;
};

}  // namespace droidtail
