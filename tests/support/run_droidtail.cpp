/*
 * Runs a program with pipes on its three standard streams, and holds the file, environment and
 * folder helpers of the tests. The usual path is the constructor, send, then finish, which closes
 * the input, drains both outputs and reaps the child; run_droidtail does these in one call.
 * Descriptors and pid_ become -1 once closed or reaped, which keeps the destructor from closing or
 * killing twice. The environment, argument and status helpers are also what the pseudo-terminal
 * runner builds on.
 */
#include "support/run_droidtail.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace droidtail::testing {

// Takes the test's own environment and applies the changes on top, where a change without a value
// removes the variable. The map leaves one entry per name.
std::vector<std::string> child_environment(const EnvChanges& changes) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    // The width of the terminal the tests run in must not reach the child. The changes come later,
    // so a test can still set COLUMNS itself.
    env.erase("COLUMNS");
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : env) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive the result and stay
// unchanged. The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Follows the shell's convention: exit status 3 gives 3, and death by SIGKILL (9) gives 128 + 9 =
// 137.
int wait_status_to_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Ignoring SIGPIPE lasts for the whole test process from the first run on, and the child inherits
// it, because exec keeps ignored signals ignored. A write to a closed pipe then fails with EPIPE
// instead of ending the process.
RunningDroidtail::RunningDroidtail(const std::vector<std::string>& args, const EnvChanges& env,
                                   const std::string& binary) {
    // A child that stops reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec leaves the child just the copies made by dup2 on 0, 1 and 2. If a child kept
    // the write end of an input pipe, closing in_ would not give its reader an end of input.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    auto argv = pointers(argv_text);
    auto env_text = child_environment(env);
    auto envp = pointers(env_text);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawn returns its error number, so the message is made from rc and not from errno.
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + binary + ": " + std::strerror(rc));
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    // pump reads each pipe until nothing is left, so these reads must not block.
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

RunningDroidtail::~RunningDroidtail() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) ::close(fd);
    }
}

// Returns quietly when the child has closed its input, and the rest of the text is dropped. With
// read_output false the outputs are left to fill up, which suits a test of a reader that has
// stalled.
void RunningDroidtail::send(const std::string& text, bool read_output) {
    std::size_t done = 0;
    while (done < text.size()) {
        // Keep draining the outputs so that a large input cannot deadlock.
        pollfd fds[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
        ::poll(fds, read_output ? 3 : 1, 1000);
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
        if (fds[0].revents & POLLOUT) {
            // At most 65536 bytes go in one call, so 150,000 bytes take at least three. A short
            // write moves `done` by what was taken, and an interrupted one goes round again.
            const ssize_t n = ::write(in_, text.data() + done, std::min<std::size_t>(text.size() - done, 65536));
            if (n < 0 && errno != EINTR && errno != EAGAIN) return;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        if (read_output) pump(0);
    }
}

void RunningDroidtail::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// With the read end gone, the child's later writes to standard output fail. pump carries on with
// standard error, since poll skips a descriptor of -1.
void RunningDroidtail::close_output() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// Waits until either output is ready or the time is up, then reads each ready one dry. POLLHUP
// counts as ready too; a read then gives 0 at end of file and ends the inner loop.
void RunningDroidtail::pump(int timeout_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int nfds = 2;
    if (::poll(fds, nfds, timeout_ms) <= 0) return;
    char buffer[65536];
    for (int i = 0; i < nfds; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        for (;;) {
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) break;
            (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// Looks at standard output alone, from its very start. It returns in the same way on a timeout, so
// the caller must check for the text.
std::string RunningDroidtail::read_until(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_text_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) pump(20);
    return out_text_;
}

void RunningDroidtail::signal(int signal_number) { ::kill(pid_, signal_number); }

// Bytes that wait in the pipe, not yet taken by pump. Compared with output_capacity, this shows
// how full the child's output pipe is.
std::size_t RunningDroidtail::unread_output() const {
    int bytes = 0;
    return ::ioctl(out_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
}

std::size_t RunningDroidtail::output_capacity() const {
    const int size = ::fcntl(out_, F_GETPIPE_SZ);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// Nothing is drained here, so a child that writes more than the pipe holds stays blocked until the
// deadline, is killed and gives -1.
int RunningDroidtail::wait_without_reading(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return wait_status_to_code(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        ::usleep(10'000);
    }
}

RunResult RunningDroidtail::finish(std::chrono::milliseconds timeout) {
    // A program that reads to the end of its input would otherwise not finish.
    close_input();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    RunResult result;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // Draining while waiting lets the child write more than a pipe holds. The 20 ms also pace
        // the loop while the child is silent; once it has ended there is nothing to wait for.
        pump(done == pid_ ? 0 : 20);
        if (done == pid_) {
            pid_ = -1;
            pump(0);
            result.status = wait_status_to_code(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            // Output read up to the deadline is still returned with the -1.
            result.status = -1;
            break;
        }
    }
    // Whatever is still in the pipes (a grandchild may hold them open: do not wait for it).
    pump(0);
    result.out = out_text_;
    result.err = err_text_;
    return result;
}

RunResult run_droidtail(const std::vector<std::string>& args, const std::string& input, const EnvChanges& env,
                        const std::string& binary) {
    RunningDroidtail running(args, env, binary);
    running.send(input);
    // The 60 seconds start once the whole input is sent, not at the start of the program.
    return running.finish(std::chrono::seconds(60));
}

// A file that is missing or cannot be read gives an empty text, not an error; binary mode keeps
// the bytes as they are.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// "a\n\nb\n" gives "a", "" and "b": an empty line is kept, and the last LF starts no further line.
std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Climbs from the source folder and looks beside each level: for a source in /a/b it tries
// /a/shared/real-logs, then /shared/real-logs. The root is its own parent, which ends the loop.
// The path is made canonical first so that each parent is a real folder, not a step over ".." or a
// link.
std::optional<std::string> shared_real_log(const std::string& name) {
    for (auto dir = std::filesystem::weakly_canonical(DROIDTAIL_SOURCE_DIR); dir != dir.parent_path();
         dir = dir.parent_path()) {
        const auto candidate = dir.parent_path() / "shared/real-logs" / name;
        if (std::filesystem::is_regular_file(candidate)) return candidate.string();
    }
    return std::nullopt;
}

// The match is exact: "1" or "TRUE" counts as not in CI.
bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

std::string read_test_data(const std::string& name) { return read_file(std::string(DROIDTAIL_TEST_DATA) + "/" + name); }

namespace {

/// The folders made for a test binary, removed with everything in them when it ends.
class TempDirs {
public:
    ~TempDirs() {
        for (const auto& dir : dirs_) {
            // The overload with an error code reports failure without throwing, which a destructor
            // must not do. A folder already removed, as FakeAdb does with its own, is no error.
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    void add(std::string dir) { dirs_.push_back(std::move(dir)); }

private:
    std::vector<std::string> dirs_;
};

}  // namespace

std::string make_temp_dir() {
    // Built at the first call and destroyed at normal process exit, so the folders last for all
    // tests of the binary.
    static TempDirs made;
    std::string pattern =
        (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/droidtail-test-XXXXXX";
    // mkdtemp replaces the six X in place, so `pattern` holds the real path afterwards and is
    // registered only then.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    made.add(pattern);
    return pattern;
}

}  // namespace droidtail::testing
