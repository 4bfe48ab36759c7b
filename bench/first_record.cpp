// Times how soon a command shows its first record: runs it several times with
// standard input from a file and standard output a pipe, and prints the time
// from the start (just before fork) until the output first holds MARKER (the
// first record's text; with no -m, until the first byte), and until the
// command has exited, each the best and median of the runs.
//
// usage: droidtail_first_record [-r RUNS] [-i INPUT] [-m MARKER] [-e NAME=VALUE]... [-u NAME]... -- COMMAND [ARG]...
// prints: first_best_seconds first_median_seconds exit_best_seconds exit_median_seconds
#include <fcntl.h>
#include <sys/wait.h>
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

// Both times are in seconds and count from the same moment just before fork, so `first` can't
// exceed `exit`.
struct Run {
    double first = 0;
    double exit = 0;
};

// Reads errno, so call it straight after the failing call, before anything else can change it.
// Exit status 2 is for the tool's own failed system calls, 1 for a command that failed or never
// showed the marker.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "droidtail_first_record: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// Forks one run of the command and reads its output to the end. It returns only when the command
// exited with 0 and the marker was seen; otherwise the whole tool exits, so no failed run enters
// the statistics.
Run run_once(const std::vector<char*>& command, const std::string& input, const std::string& marker,
             const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) < 0) fail("pipe");
    // Taken after the pipe is made but before fork, so both times include fork, opening the input,
    // changing the environment and exec.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        // The child leaves with _exit, which skips the exit handlers and stdio buffers copied from
        // the parent. The parent sees 126 or 127 as an ordinary non-zero status and reports it.
        if (in < 0) _exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        // Names are removed before pairs are set, so a name given to both -u and -e ends up set.
        for (const auto& name : unset) ::unsetenv(name.c_str());
        for (const auto& pair : set) {
            const auto equals = pair.find('=');
            ::setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
        }
        ::execvp(command[0], command.data());
        _exit(127);
    }
    ::close(pipe_fds[1]);
    Run run;
    std::string seen;
    bool found = false;
    char buffer[65536];
    // Reading goes on after the marker is found: a command with more output would otherwise block
    // on a full pipe, and waitpid would never return.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (found) continue;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (marker.empty() || seen.find(marker) != std::string::npos) {
            run.first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            found = true;
            seen.clear();
        } else if (seen.size() > marker.size()) {
            // Keeps just enough of the tail to catch a marker split between two reads. With marker
            // "abcd" and "xxxxxxxxab" seen, 6 bytes go and "xxab" stays; if "cd" comes next,
            // "xxabcd" matches.
            seen.erase(0, seen.size() - marker.size());
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) fail("waitpid");
    run.exit = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Death by a signal is shown as 128 plus its number, as shells do: SIGKILL (9) gives 137.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "droidtail_first_record: %s exited with status %d\n", command[0],
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        std::exit(1);
    }
    // With an empty marker this means that the command succeeded but wrote nothing at all.
    if (!found) {
        std::fprintf(stderr, "droidtail_first_record: the output never held '%s'\n", marker.c_str());
        std::exit(1);
    }
    return run;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. For an
// even count it picks the upper of the two middle values: index 10, the 11th smallest, of 20.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    std::string input = "/dev/null";
    std::string marker;
    std::vector<std::string> set;
    std::vector<std::string> unset;
    int i = 1;
    // The bound leaves a word after argv[i], so each option can take its value with ++i unchecked.
    // The first word that is no option ends the loop and starts the command, so "--" may be left
    // out: in "-r 5 ls -l" the command is "ls -l".
    for (; i + 1 < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "-r")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (word == "-i")
            input = argv[++i];
        else if (word == "-m")
            marker = argv[++i];
        else if (word == "-e")
            set.emplace_back(argv[++i]);
        else if (word == "-u")
            unset.emplace_back(argv[++i]);
        else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: droidtail_first_record [-r RUNS] [-i INPUT] [-m MARKER] [-e NAME=VALUE]... "
                     "[-u NAME]... -- COMMAND [ARG]...\n");
        return 2;
    }
    // Holds pointers into argv, not copies; execvp needs the closing null pointer.
    std::vector<char*> command(argv + i, argv + argc);
    command.push_back(nullptr);

    std::vector<double> first;
    std::vector<double> exit;
    for (int n = 0; n < runs; ++n) {
        const Run run = run_once(command, input, marker, set, unset);
        first.push_back(run.first);
        exit.push_back(run.exit);
    }
    // Each figure is worked out on its own, so the best first time and the best exit time may come
    // from different runs.
    std::printf("%.5f %.5f %.5f %.5f\n", *std::min_element(first.begin(), first.end()), median(first),
                *std::min_element(exit.begin(), exit.end()), median(exit));
    return 0;
}
