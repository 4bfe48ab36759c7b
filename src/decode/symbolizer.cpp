#include "decode/symbolizer.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>

namespace droidtail {

namespace {

/// The bytes an answer takes in the cache, near enough to bound it.
std::size_t cached_size(const std::string& key, const SymbolizedAddress& answer) {
    std::size_t size = key.size() + sizeof(SymbolizedAddress) + 64;
    for (const SymbolizedFrame& frame : answer.frames) {
        size += sizeof frame + frame.function.size() + frame.location.size();
    }
    return size;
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

const SymbolizedAddress& Symbolizer::symbolize(const std::string& path, std::string_view address) {
    std::string key = path;
    key += '\n';
    key += address;
    if (const auto known = cache_.find(key); known != cache_.end()) return known->second;
    if (given_up_) return none_;
    auto answer = ask(path, address);
    if (!answer) return none_;
    // Past its bound the cache starts over: a run asks about few addresses again and again.
    const std::size_t size = cached_size(key, *answer);
    if (cached_bytes_ + size > MAX_CACHED_BYTES) {
        cache_.clear();
        cached_bytes_ = 0;
    }
    cached_bytes_ += size;
    return cache_.emplace(std::move(key), std::move(*answer)).first->second;
}

std::optional<SymbolizedAddress> Symbolizer::ask(const std::string& path, std::string_view address) {
    // A path the request line cannot quote is not asked about.
    if (path.find_first_of("\"\n\r") != std::string::npos) return SymbolizedAddress{};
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
    SymbolizedAddress answer;
    if (!read_answer(answer)) return std::nullopt;
    return answer;
}

bool Symbolizer::read_answer(SymbolizedAddress& answer) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
    // An answer is pairs of a function line and a location line, and ends with an empty line.
    std::string function;
    bool has_function = false;
    const auto take_line = [&](std::string_view line) {
        if (line.empty()) return true;
        if (!has_function) {
            function.assign(line);
            has_function = true;
            return false;
        }
        has_function = false;
        // "??" and "??:0:0": the symbolizer knows nothing of that address.
        if (function == "??" && line.starts_with("??")) return false;
        if (answer.frames.size() < SymbolizedAddress::MAX_FRAMES) {
            answer.frames.push_back({function, std::string(line)});
        } else {
            ++answer.more;
        }
        return false;
    };
    bool cutting = false;  // the line being read is past MAX_LINE: its rest is dropped
    for (;;) {
        // Each byte is looked at once: the whole lines are taken, the part of one left.
        std::size_t used = 0;
        for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', used)) {
            const bool ended = take_line(std::string_view(pending_).substr(used, end - used));
            used = end + 1;
            if (ended) {
                pending_.erase(0, used);
                return true;
            }
        }
        pending_.erase(0, used);
        if (pending_.size() > MAX_LINE) {
            pending_.resize(MAX_LINE);
            cutting = true;
        }
        // However much keeps coming, the answer has until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            give_up(Failure::NoAnswer);
            return false;
        }
        char buffer[65536];
        const auto n = child_->read_output_within(buffer, sizeof buffer, static_cast<int>(left));
        if (!n) {
            give_up(Failure::NoAnswer);
            return false;
        }
        if (*n == 0) {
            give_up(Failure::Ended);
            return false;
        }
        std::string_view read(buffer, *n);
        if (cutting) {
            const std::size_t end = read.find('\n');
            if (end == std::string_view::npos) continue;
            read.remove_prefix(end);
            cutting = false;
        }
        pending_.append(read);
    }
}

}  // namespace droidtail
