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

/// What the symbolizer said of one address: its frames, innermost first, at
/// most MAX_FRAMES of them, and how many more it named.
struct SymbolizedAddress {
    static constexpr std::size_t MAX_FRAMES = 32;
    std::vector<SymbolizedFrame> frames;
    std::size_t more = 0;
};

/// One llvm-symbolizer child for the run, started on the first request, fed a
/// request a line and read as it answers. An answer that does not end within
/// `timeout_ms` (however much comes meanwhile) leaves the frame undecoded, and
/// the child is given up then, so that a hung one holds up no later frame.
/// What is kept is bounded: a line of an answer, the frames of one address,
/// and the answers kept by library and address.
class Symbolizer {
public:
    /// What went wrong with the child, said once by whoever asks.
    enum class Failure { None, CannotStart, NoAnswer, Ended };
    /// The most bytes kept of one line of an answer, and of all the answers kept.
    static constexpr std::size_t MAX_LINE = 16 * 1024;
    static constexpr std::size_t MAX_CACHED_BYTES = 32u << 20;

    Symbolizer(std::string program, int timeout_ms) : program_(std::move(program)), timeout_ms_(timeout_ms) {}
    ~Symbolizer();
    Symbolizer(const Symbolizer&) = delete;
    Symbolizer& operator=(const Symbolizer&) = delete;

    /// The frames at `address` (hexadecimal) of the ELF file `path`; none when
    /// it knows none, or the child failed.
    const SymbolizedAddress& symbolize(const std::string& path, std::string_view address);

    /// Why the child is given up, once: None after the first call that returns it.
    Failure take_failure();
    /// What the system said when the child could not start.
    const std::string& launch_error() const { return launch_error_; }

private:
    /// Asks the child; nullopt when it failed (failure_ says how).
    std::optional<SymbolizedAddress> ask(const std::string& path, std::string_view address);
    /// Reads to the end of one answer (a blank line); false when it failed.
    bool read_answer(SymbolizedAddress& answer);
    void give_up(Failure failure);

    std::string program_;
    int timeout_ms_;
    std::unique_ptr<ChildProcess> child_;
    bool given_up_ = false;
    Failure failure_ = Failure::None;
    std::string launch_error_;
    std::string pending_;  ///< bytes read past the last whole line
    std::unordered_map<std::string, SymbolizedAddress, TextHash, std::equal_to<>> cache_;
    std::size_t cached_bytes_ = 0;
    SymbolizedAddress none_;
};

}  // namespace droidtail
