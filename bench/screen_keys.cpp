// droidtail_screen_keys BINARY CAPTURE [ROWS COLUMNS]: the full-screen view
// (--interactive) on a pseudo-terminal, as a user's terminal runs it. Prints
// the time it takes to follow CAPTURE to its end beside the streaming view's
// (to the same terminal, and to /dev/null), its memory once it holds every
// record, and how long each key takes to answer: from the key written to the
// last byte of the frame it draws.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Child {
    pid_t pid = -1;
    int master = -1;
};

Child spawn(const std::vector<std::string>& args, int rows, int columns, const char* stdout_path = nullptr) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    Child child;
    child.pid = forkpty(&child.master, nullptr, nullptr, &size);
    if (child.pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::unsetenv("COLUMNS");
        if (stdout_path) {
            const int out = ::open(stdout_path, O_WRONLY);
            ::dup2(out, STDOUT_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

/// Reads what the terminal gets until it has been quiet for `wait_ms` (or until
/// `text` shows, when given), waiting up to `first_ms` for the first byte; returns all of it.
std::string drain(const Child& child, int wait_ms, const std::string& text = {}, Clock::time_point* last = nullptr,
                  int first_ms = -1) {
    std::string seen;
    char buffer[1 << 16];
    for (;;) {
        pollfd in{child.master, POLLIN, 0};
        const int ready = ::poll(&in, 1, seen.empty() && first_ms >= 0 ? first_ms : wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return seen;
        const ssize_t n = ::read(child.master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return seen;  // the child has gone
        if (last) *last = Clock::now();
        seen.append(buffer, static_cast<std::size_t>(n));
        if (!text.empty() && seen.find(text) != std::string::npos) return seen;
        // Only the tail is needed to find the text.
        if (seen.size() > (1 << 20)) seen.erase(0, seen.size() - 4096);
    }
}

std::string status_field(pid_t pid, const char* name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) return line.substr(std::strlen(name));
    }
    return "?";
}

void finish(Child& child) {
    ::kill(child.pid, SIGTERM);
    drain(child, 200);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.master);
}

/// Runs the streaming view to its end; the wall time in milliseconds.
double streaming(const std::string& binary, const std::string& capture, int rows, int columns, const char* out) {
    const auto start = Clock::now();
    Child child = spawn({binary, "-a", "-f", capture}, rows, columns, out);
    while (true) {
        drain(child, 50);
        int status = 0;
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) break;
    }
    const double took = ms_since(start);
    ::close(child.master);
    return took;
}

const std::string END = "\xE2\x94\x82 END \xE2\x94\x82";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BINARY CAPTURE [ROWS COLUMNS]\n", argv[0]);
        return 2;
    }
    const std::string binary = argv[1];
    const std::string capture = argv[2];
    const int rows = argc > 4 ? std::atoi(argv[3]) : 50;
    const int columns = argc > 4 ? std::atoi(argv[4]) : 160;

    std::printf("streaming view to the terminal: %8.0f ms\n", streaming(binary, capture, rows, columns, nullptr));
    std::printf("streaming view to /dev/null:    %8.0f ms\n", streaming(binary, capture, rows, columns, "/dev/null"));

    const auto start = Clock::now();
    Child child = spawn({binary, "--interactive", "-a", "-f", capture}, rows, columns);
    drain(child, 120'000, END);
    std::printf("--interactive to the end:       %8.0f ms\n", ms_since(start));
    drain(child, 300);
    std::printf("memory held: VmRSS %s, VmHWM %s\n", status_field(child.pid, "VmRSS:").c_str(),
                status_field(child.pid, "VmHWM:").c_str());

    struct Step {
        const char* name;
        std::string before;  ///< typed first, not timed (a prompt's text)
        std::string key;     ///< timed
    };
    const std::vector<Step> steps = {
        {"g (first record)", "", "g"},
        {"j (a line down)", "", "j"},
        {"Space (a screen down)", "", " "},
        {"G (the end)", "", "G"},
        {"k (a line up)", "", "k"},
        {"b (a screen up)", "", "b"},
        {"g, then /Fatal signal", "g/Fatal signal", "\r"},
        {"n (next match)", "", "n"},
        {"N (previous match)", "", "N"},
        {"c (next crash)", "", "c"},
        {"C (previous crash)", "", "C"},
        {"G, then / a word in no record", "G/no record has this", "\r"},
        {"f level:E (refilter)", "flevel:E", "\r"},
        {"f (the query emptied again)", "f\x15", "\r"},
        {"f tag:ActivityManager", "f\x15tag:ActivityManager", "\r"},
        {"t (the time column)", "", "t"},
        {"t (the time column again)", "", "t"},
    };
    for (const Step& step : steps) {
        if (!step.before.empty()) {
            [[maybe_unused]] const ssize_t typed = ::write(child.master, step.before.data(), step.before.size());
            drain(child, 100, {}, nullptr, 2'000);
        }
        const auto pressed = Clock::now();
        [[maybe_unused]] const ssize_t typed = ::write(child.master, step.key.data(), step.key.size());
        Clock::time_point last = pressed;
        const std::string drawn = drain(child, 100, {}, &last, 10'000);
        const double took = std::chrono::duration<double, std::milli>(last - pressed).count();
        std::printf("key %-32s %7.1f ms  (%zu bytes drawn)\n", step.name, took, drawn.size());
    }
    std::printf("memory after the keys: VmRSS %s, VmHWM %s\n", status_field(child.pid, "VmRSS:").c_str(),
                status_field(child.pid, "VmHWM:").c_str());
    finish(child);
    return 0;
}
