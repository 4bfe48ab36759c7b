// Runs a command several times with standard input from a file and standard
// output to a file, and prints its wall time (best and median of the runs) and
// its peak resident memory, as the kernel counts it for the child alone.
//
// usage: droidtail_measure [-r RUNS] [-i INPUT | -t] [-o OUTPUT | -T] [-e NAME=VALUE]... [-u NAME]... -- COMMAND
// [ARG]...
//   -t: standard input a pseudo-terminal that stays silent (a device's stream
//       is read only when standard input is a terminal)
//   -T: standard output a pseudo-terminal of 50 rows and 120 columns, raw,
//       read to its end as fast as it comes (what a run shows only on a terminal)
// prints: best_seconds median_seconds max_rss_kib user_seconds system_seconds
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts the command afresh for each run, waits for it, and reduces the runs to one line of
// numbers. main reads the options, calls run_once for one run after another, then sorts the
// results by wall time. A Run holds one child's times in seconds and its peak memory. A command
// that fails ends the whole program, so no printed figure comes from a failed run.
struct Run {
    double wall = 0;
    double user = 0;
    double system = 0;
    long max_rss_kib = 0;
};

// Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Reads errno, so call it straight after the call that failed. Status 2 marks trouble in this
// tool, 1 a command that failed.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "droidtail_measure: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

/// Reads the terminal's output until the command has closed it.
void drain(int master) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EIO: every end of the terminal is closed
    }
}

Run run_once(const std::vector<char*>& command, const std::string& input, bool terminal, const std::string& output,
             bool output_terminal, const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    int master = -1;
    int slave = -1;
    if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) fail("openpty");
    int out_master = -1;
    int out_slave = -1;
    if (output_terminal) {
        termios raw{};
        ::cfmakeraw(&raw);
        winsize size{50, 120, 0, 0};
        if (::openpty(&out_master, &out_slave, nullptr, &raw, &size) < 0) fail("openpty");
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int in = terminal ? slave : ::open(input.c_str(), O_RDONLY);
        const int out = output_terminal ? out_slave : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0) _exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        if (output_terminal) {
            ::close(out_master);
            ::close(out_slave);
        }
        for (const auto& name : unset) ::unsetenv(name.c_str());
        for (const auto& pair : set) {
            const auto equals = pair.find('=');
            ::setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
        }
        ::execvp(command[0], command.data());
        _exit(127);
    }
    if (output_terminal) {
        ::close(out_slave);
        drain(out_master);
        ::close(out_master);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) < 0) fail("wait4");
    const auto stop = std::chrono::steady_clock::now();
    if (terminal) {
        ::close(slave);
        ::close(master);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "droidtail_measure: %s exited with status %d\n", command[0],
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        std::exit(1);
    }
    Run run;
    run.wall = std::chrono::duration<double>(stop - start).count();
    run.user = seconds(usage.ru_utime);
    run.system = seconds(usage.ru_stime);
    run.max_rss_kib = usage.ru_maxrss;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string input = "/dev/null";
    bool terminal = false;
    bool output_terminal = false;
    std::string output = "/dev/null";
    std::vector<std::string> set;
    std::vector<std::string> unset;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "-t") {
            terminal = true;
            continue;
        }
        if (word == "-T") {
            output_terminal = true;
            continue;
        }
        if (i + 1 >= argc) break;
        if (word == "-r")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (word == "-i")
            input = argv[++i];
        else if (word == "-o")
            output = argv[++i];
        else if (word == "-e")
            set.emplace_back(argv[++i]);
        else if (word == "-u")
            unset.emplace_back(argv[++i]);
        else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: droidtail_measure [-r RUNS] [-i INPUT | -t] [-o OUTPUT | -T] [-e NAME=VALUE]... "
                     "[-u NAME]... -- COMMAND [ARG]...\n");
        return 2;
    }
    std::vector<char*> command(argv + i, argv + argc);
    command.push_back(nullptr);

    std::vector<Run> results;
    for (int n = 0; n < runs; ++n)
        results.push_back(run_once(command, input, terminal, output, output_terminal, set, unset));
    std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
    long max_rss = 0;
    for (const auto& run : results) max_rss = std::max(max_rss, run.max_rss_kib);
    const Run& best = results.front();
    std::printf("%.4f %.4f %ld %.4f %.4f\n", best.wall, results[results.size() / 2].wall, max_rss, best.user,
                best.system);
    return 0;
}
