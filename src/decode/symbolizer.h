#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/child_process.h"
#include "utils/text.h"

namespace droidtail {

/// One frame of an answer: the function and "FILE:LINE:COLUMN", as llvm-symbolizer writes them.
struct SymbolizedFrame {
    std::string function;
    std::string location;
    bool operator==(const SymbolizedFrame&) const = default;
};

/// One llvm-symbolizer child for the run, started on the first request, fed a
/// request a line and read as it answers. An answer that does not come within
/// `timeout_ms` leaves the frame undecoded, and the child is given up then, so
/// that a hung one holds up no later frame. Answers are kept by library and address.
class Symbolizer {
public:
    /// What went wrong with the child, said once by whoever asks.
    enum class Failure { None, CannotStart, NoAnswer, Ended };

    Symbolizer(std::string program, int timeout_ms) : program_(std::move(program)), timeout_ms_(timeout_ms) {}
    ~Symbolizer();
    Symbolizer(const Symbolizer&) = delete;
    Symbolizer& operator=(const Symbolizer&) = delete;

    /// The frames (innermost first) at `address` (hexadecimal) of the ELF file
    /// `path`; empty when it knows none, or the child failed.
    const std::vector<SymbolizedFrame>& symbolize(const std::string& path, std::string_view address);

    /// Why the child is given up, once: None after the first call that returns it.
    Failure take_failure();
    /// What the system said when the child could not start.
    const std::string& launch_error() const { return launch_error_; }

private:
    /// Asks the child; nullopt when it failed (failure_ says how).
    std::optional<std::vector<SymbolizedFrame>> ask(const std::string& path, std::string_view address);
    /// Reads to the end of one answer (a blank line); false when it failed.
    bool read_answer(std::string& answer);
    void give_up(Failure failure);

    std::string program_;
    int timeout_ms_;
    std::unique_ptr<ChildProcess> child_;
    bool given_up_ = false;
    Failure failure_ = Failure::None;
    std::string launch_error_;
    std::string pending_;  ///< bytes read past the last answer
    std::unordered_map<std::string, std::vector<SymbolizedFrame>, TextHash, std::equal_to<>> cache_;
    std::vector<SymbolizedFrame> none_;
};

}  // namespace droidtail
