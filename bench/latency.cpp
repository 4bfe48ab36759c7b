// Feeds droidtail one log line at a time through a pipe that stays open, and
// measures how long each line takes to come out on droidtail's standard output.
// Every probe line renders as exactly one output line (wide console, short
// message), so the probe waits for one more line end after each write.
//
// usage: droidtail_latency DROIDTAIL [LINES] [GAP_MICROSECONDS] [-- ARG...]
// prints the median, 99th percentile and maximum latency in milliseconds.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "droidtail_latency: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

/// Reads from `fd` until `count` more line ends have arrived; false on end of output or after 5 s.
bool await_line_ends(int fd, int count) {
    char buffer[4096];
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        count -= static_cast<int>(std::count(buffer, buffer + n, '\n'));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: droidtail_latency DROIDTAIL [LINES] [GAP_MICROSECONDS] [-- ARG...]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int lines = argc > 2 && std::strcmp(argv[2], "--") != 0 ? std::atoi(argv[2]) : 5000;
    const int gap_us = argc > 3 && std::strcmp(argv[3], "--") != 0 ? std::atoi(argv[3]) : 200;
    std::vector<char*> command{argv[1]};
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            command.insert(command.end(), argv + i + 1, argv + argc);
            break;
        }
    }
    command.push_back(nullptr);

    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::dup2(from_child[1], STDOUT_FILENO);
        ::close(to_child[0]);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::close(from_child[1]);
        ::setenv("COLUMNS", "1000", 1);
        ::execv(command[0], command.data());
        _exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    const int in = to_child[1];
    const int out = from_child[0];

    // The capturing notice comes first.
    if (!await_line_ends(out, 1)) {
        std::fprintf(stderr, "droidtail_latency: no capturing notice\n");
        return 1;
    }

    const char* tags[] = {"ActivityManager", "ShopApi", "OpenGLRenderer", "chatty", "WifiHAL"};
    const char levels[] = {'V', 'D', 'I', 'W', 'E'};
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        char line[256];
        const int length = std::snprintf(line, sizeof line, "%c/%-8s(%5d): probe %d: loaded %d items from cache\n",
                                         levels[i % 5], tags[(i / 3) % 5], 1000 + i % 7, i, i * 7 % 500);
        const auto sent = Clock::now();
        if (::write(in, line, static_cast<std::size_t>(length)) != length) fail("write");
        if (!await_line_ends(out, 1)) {
            std::fprintf(stderr, "droidtail_latency: line %d did not come out\n", i);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
    }
    ::close(in);
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double fraction) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(fraction * static_cast<double>(latencies.size())))];
    };
    std::printf("lines %d  median %.3f ms  p99 %.3f ms  max %.3f ms\n", lines, at(0.5), at(0.99), latencies.back());
    return 0;
}
