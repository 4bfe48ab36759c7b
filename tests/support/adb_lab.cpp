/*
 * Runs real adb servers and fake devices as child processes and drives them through the adb
 * client. Servers and devices both go through spawn, which logs their output to a file, and
 * wait_for then polls until the process shows that it is ready. Servers are kept by index, with
 * their port fixed for the life of the lab and a pid of -1 while stopped. A test starts servers
 * and devices, joins them with connect, and leaves the ending of them to the destructor.
 */
#include "support/adb_lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "input/child_process.h"

// POSIX leaves it to the program to declare this; spawn copies it into the environment of each
// child.
extern char** environ;

namespace droidtail::testing {

namespace {

using namespace std::chrono_literals;

/// Waits for `condition` to hold, at most `timeout`.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds timeout = 20s) {
    // The steady clock keeps the limit right even if the wall clock is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the deadline is looked at, so it runs at least once. Callers
    // rely on its side effects: it reaps a child, or fills in a status or a port.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

/// Ends a child: SIGTERM, SIGKILL after a while, and reaps it.
void end_child(pid_t pid) {
    // kill would take 0 as the caller's own process group and -1 as every process it may signal,
    // so a pid that was never set must stop here.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has been
    // reaped.
    const bool ended = wait_for([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5s);
    // SIGKILL cannot be caught or ignored, so the wait after it can block without a limit.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

int free_local_port() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, the address asks for port 0, which makes bind choose a free port; getsockname then
    // reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(sock);
    return ntohs(address.sin_port);
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH counts as empty: the loop is skipped and the answer is false.
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // For "/usr/bin:/bin" the first turn takes 8 characters and drops 9, leaving "/bin". There
        // find gives npos, and substr takes all that remains.
        const std::string candidate = std::string(rest.substr(0, colon)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

std::optional<std::string> fake_adbd_dir() {
    // Climbs to the root, whose parent is itself. From /a/b/c it looks in /a/b, /a and / for
    // shared/fake-adbd, so the nearest one wins.
    for (auto dir = std::filesystem::weakly_canonical(DROIDTAIL_SOURCE_DIR); dir != dir.parent_path();
         dir = dir.parent_path()) {
        const auto candidate = dir.parent_path() / "shared/fake-adbd";
        if (std::filesystem::is_regular_file(candidate / "fake_adbd.py")) return candidate.string();
    }
    return std::nullopt;
}

bool AdbLab::available() { return on_path("adb") && on_path("python3") && fake_adbd_dir().has_value(); }

// Without the fake device's folder the lab can still be built, but with a script path that leads
// nowhere, so a test asks available() first. The home folder must exist before a server starts, as
// it is that server's HOME.
AdbLab::AdbLab() : dir_(make_temp_dir()), fake_(fake_adbd_dir().value_or("") + "/fake_adbd.py") {
    std::filesystem::create_directories(dir_ + "/home");
}

AdbLab::~AdbLab() {
    // A server the test has already stopped has pid -1, and stop_server returns at once for it.
    for (std::size_t i = 0; i < servers_.size(); ++i) stop_server(i);
    for (pid_t pid : devices_) end_child(pid);
}

// Starts argv[0], looked up on PATH, and returns its pid without waiting. The caller must keep the
// pid, since the child has to be reaped later.
pid_t AdbLab::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the earlier output when a restarted server opens the same log. The dup2 must
    // follow this open, so that standard error goes to the log as well.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group: a Ctrl-C typed at a droidtail under test never reaches it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> argv_text = argv;
    std::vector<std::string> env_text = env;
    // The inherited variables go after the given ones. HOME then appears twice, and a lookup that
    // takes the first match, as glibc's getenv does, finds the lab's.
    for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
    auto argv_pointers = pointers(argv_text);
    auto env_pointers = pointers(env_text);
    pid_t pid = -1;
    const int rc =
        posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argv_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Thrown only after both spawn objects are destroyed, so a failed start does not leak them.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

std::string AdbLab::adb(const std::string& port, const std::vector<std::string>& words, int* status) const {
    std::vector<std::string> command{"adb", "-H", "127.0.0.1", "-P", port};
    command.insert(command.end(), words.begin(), words.end());
    const CapturedRun run = run_captured(command);
    if (status) *status = run.exit_status;
    return run.out;
}

// The pid is stored before the wait, so if the server never answers and this throws, the
// destructor can still end the process.
void AdbLab::launch_server(Server& server) {
    // HOME of its own: the server writes its key there. No emulator port is scanned, so labs never meet.
    server.pid = spawn({"adb", "-P", server.port, "nodaemon", "server"},
                       {"HOME=" + dir_ + "/home", "ADB_LOCAL_TRANSPORT_MAX_PORT=5553"},
                       dir_ + "/server-" + server.port + ".log");
    int status = 1;
    // The comma runs the client first and then tests its exit status; the output does not matter
    // here.
    if (!wait_for([&] { return adb(server.port, {"devices"}, &status), status == 0; })) {
        throw std::runtime_error("adb server on port " + server.port + " did not answer");
    }
}

std::size_t AdbLab::start_server() {
    // The entry goes in before the launch. If spawn throws, it stays with pid -1, which
    // stop_server skips. Entries are never removed, so indices stay valid.
    servers_.push_back({std::to_string(free_local_port()), -1});
    launch_server(servers_.back());
    return servers_.size() - 1;
}

void AdbLab::stop_server(std::size_t index) {
    Server& server = servers_[index];
    if (server.pid <= 0) return;
    int status = 0;
    adb(server.port, {"kill-server"}, &status);
    // The server is a direct child, so it must be reaped here even when it obeys kill-server. If
    // it is still running after 5 seconds, end_child signals it.
    if (!wait_for([&] { return ::waitpid(server.pid, nullptr, WNOHANG) == server.pid; }, 5s)) end_child(server.pid);
    // The system may give a reaped pid to another process, so it must not be signalled again by
    // the destructor.
    server.pid = -1;
}

// Call it after stop_server: the launch overwrites the stored pid, and that pid is the only means
// of reaping the old process. The port is unchanged, so an earlier spec() still holds.
void AdbLab::restart_server(std::size_t index) { launch_server(servers_[index]); }

std::string AdbLab::spec(std::size_t server) const { return "127.0.0.1:" + servers_[server].port; }

std::string AdbLab::start_device(const std::vector<std::string>& options, const std::string& model) {
    // Devices are only ever added, so the count gives each one its own port, model and log file
    // names.
    const std::string name = "device-" + std::to_string(devices_.size());
    const std::string port_file = path(name + ".port");
    // Port 0 lets the device choose its port, which it reports through the port file. The model
    // file is written while this list is built, so it exists before the process starts.
    std::vector<std::string> argv{
        "python3", fake_, "--host",      "127.0.0.1",
        "--port",  "0",   "--port-file", port_file,
        "--model", model, "--shell",     "getprop ro.product.model=" + write(name + ".model", model + "\n")};
    argv.insert(argv.end(), options.begin(), options.end());
    // Recorded before the wait, so a device that never reports its port is still ended by the
    // destructor.
    devices_.push_back(spawn(argv, {}, path(name + ".log")));
    std::string port;
    if (!wait_for([&] {
            // Opened afresh on each try, as the file may not exist yet or may still be empty.
            std::ifstream file(port_file);
            return std::getline(file, port) && !port.empty();
        })) {
        throw std::runtime_error("fake device did not start: " + read_file(path(name + ".log")));
    }
    return "127.0.0.1:" + port;
}

void AdbLab::connect(std::size_t server, const std::string& serial) {
    const std::string& port = servers_[server].port;
    adb(port, {"connect", serial});
    // The result of the connect command is not checked; the server's own list decides. The tab and
    // "device" after the serial rule out a device listed in another state, such as offline.
    if (!wait_for([&] { return adb(port, {"devices"}).find(serial + "\tdevice") != std::string::npos; })) {
        throw std::runtime_error("adb server on port " + port + " does not list " + serial);
    }
}

std::string AdbLab::path(const std::string& name) const { return dir_ + "/" + name; }

std::string AdbLab::write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the path is handed out.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
}

EnvChanges AdbLab::env() const {
    // HOME is the folder launch_server gives the servers, so droidtail's adb clients and the
    // servers share one key.
    return {{"ANDROID_ADB_SERVER_PORT", std::nullopt}, {"ADB_SERVER_SOCKET", std::nullopt}, {"HOME", dir_ + "/home"}};
}

std::vector<std::string> AdbLab::adb_clients_left() const {
    std::vector<std::string> left;
    // The equals signs with nothing after them drop the header line of ps.
    const CapturedRun ps = run_captured({"ps", "-eo", "pid=,args="});
    std::istringstream lines(ps.out);
    for (std::string line; std::getline(lines, line);) {
        for (const Server& server : servers_) {
            // The spaces around the port keep 4000 from matching 40001. Stopped servers stay in
            // the list, so clients left on their ports are found too.
            if (line.find(" -P " + server.port + " ") != std::string::npos &&
                line.find("nodaemon server") == std::string::npos) {
                left.push_back(line);
            }
        }
    }
    return left;
}

}  // namespace droidtail::testing
