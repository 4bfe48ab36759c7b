/*
 * Asks a child process for the functions and source locations of library addresses, one request at
 * a time. Each lookup tries the cache first, then writes a request line to the child and reads
 * until the empty line that ends its answer. The first failure to start, write or read ends all
 * asking: the child is killed, the reason is kept until taken, and later lookups get only cached
 * answers or none.
 */
#include "decode/symbolizer.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>

namespace droidtail {

namespace {

/// The frames of one answer: pairs of a function line and a location line.
std::vector<SymbolizedFrame> parse_answer(std::string_view answer) {
    std::vector<SymbolizedFrame> frames;
    std::vector<std::string_view> lines;
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        lines.push_back(answer.substr(0, end));
        answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
    }
    // Two lines make one frame, and an unpaired last line is dropped.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        // "??" and "??:0:0": the symbolizer knows nothing of that address.
        if (lines[i] == "??" && lines[i + 1].starts_with("??")) continue;
        frames.push_back({std::string(lines[i]), std::string(lines[i + 1])});
    }
    return frames;
}

}  // namespace

Symbolizer::~Symbolizer() {
    if (child_) child_->kill();
}

Symbolizer::Failure Symbolizer::take_failure() { return std::exchange(failure_, Failure::None); }

// Killing the child also means that a late answer can never be taken for the answer to a later
// request.
void Symbolizer::give_up(Failure failure) {
    given_up_ = true;
    failure_ = failure;
    if (child_) child_->kill();
}

const std::vector<SymbolizedFrame>& Symbolizer::symbolize(const std::string& path, std::string_view address) {
    std::string key = path;
    key += '\n';
    key += address;
    // Looked up before the check for having given up, so known addresses are still answered after
    // a failure.
    if (const auto known = cache_.find(key); known != cache_.end()) return known->second;
    if (given_up_) return none_;
    auto frames = ask(path, address);
    if (!frames) return none_;
    // Empty answers are cached too, so an unknown address is asked about once; a failed request is
    // not cached.
    return cache_.emplace(std::move(key), std::move(*frames)).first->second;
}

std::optional<std::vector<SymbolizedFrame>> Symbolizer::ask(const std::string& path, std::string_view address) {
    // A path the request line cannot quote is not asked about.
    if (path.find_first_of("\"\n\r") != std::string::npos) return std::vector<SymbolizedFrame>{};
    // Started by the first request that needs it and then reused for the following ones.
    if (!child_) {
        try {
            child_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{program_, "--inlines", "--functions=linkage", "--demangle"},
                ChildProcess::Input::Pipe);
        } catch (const LaunchError& error) {
            launch_error_ = error.what();
            give_up(Failure::CannotStart);
            return std::nullopt;
        }
    }
    const std::string request = "\"" + path + "\" 0x" + std::string(address) + "\n";
    std::size_t written = 0;
    while (written < request.size()) {
        // A write may take only part of the request, so the loop goes on from the bytes already
        // written.
        const ssize_t n = ::write(child_->input_fd(), request.data() + written, request.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full pipe (it stopped reading) or a closed one (it ended).
            give_up(n < 0 && errno == EAGAIN ? Failure::NoAnswer : Failure::Ended);
            return std::nullopt;
        }
    }
    std::string answer;
    if (!read_answer(answer)) return std::nullopt;
    return parse_answer(answer);
}

bool Symbolizer::read_answer(std::string& answer) {
    using Clock = std::chrono::steady_clock;
    // Fixed once for the whole answer, so one that trickles in cannot extend the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
        // An answer ends with an empty line.
        if (const std::size_t end = pending_.find("\n\n"); end != std::string::npos) {
            // For "f\nx:1:2\n\n" the match is at 7: eight bytes are the answer, nine leave the
            // buffer, and whatever follows stays for the next read.
            answer = pending_.substr(0, end + 1);
            pending_.erase(0, end + 2);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        char buffer[4096];
        const auto n =
            child_->read_output_within(buffer, sizeof buffer, static_cast<int>(std::max<long long>(left, 0)));
        // No result means that the time ran out, while zero bytes mean that the output was closed.
        if (!n) {
            give_up(Failure::NoAnswer);
            return false;
        }
        if (*n == 0) {
            give_up(Failure::Ended);
            return false;
        }
        pending_.append(buffer, *n);
    }
}

}  // namespace droidtail
