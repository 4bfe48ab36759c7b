/*
 * Scripts a fake adb through a folder of small files and reads back the traces it leaves there.
 * The setters write one file per key and kind of answer, while pid, wait_until_started and
 * invocations read the .pid and .started files and argv.log. env ties a program under test to that
 * folder, so it has to be passed to the program that is started. The folder goes away with the
 * object.
 */
#include "support/fake_adb.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace droidtail::testing {

FakeAdb::FakeAdb() : dir_(make_temp_dir()) {}

FakeAdb::~FakeAdb() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// A second write to the same name replaces the first. The temporary stream closes at the end of
// the statement, so the file is complete when the setter returns.
void FakeAdb::write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
}

FakeAdb& FakeAdb::out(const std::string& key, const std::string& text) {
    write(key + ".out", text);
    return *this;
}

FakeAdb& FakeAdb::err(const std::string& key, const std::string& text) {
    write(key + ".err", text);
    return *this;
}

// Call this before any setter with a "SERIAL/KEY" key: opening a file does not create the folder
// it lies in.
FakeAdb& FakeAdb::device(const std::string& serial) {
    std::filesystem::create_directory(dir_ + "/" + serial);
    return *this;
}

// Gives nullopt while the file is missing or holds no number yet.
std::optional<int> FakeAdb::pid(const std::string& key) const {
    std::ifstream file(dir_ + "/" + key + ".pid");
    int pid = 0;
    if (!(file >> pid)) return std::nullopt;
    return pid;
}

bool FakeAdb::wait_until_started(const std::string& key, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(dir_ + "/" + key + ".started")) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a poll interval, not an order of events
    }
    return true;
}

FakeAdb& FakeAdb::status(const std::string& key, int status) {
    write(key + ".status", std::to_string(status));
    return *this;
}

FakeAdb& FakeAdb::delay(const std::string& key, double seconds) {
    write(key + ".delay", std::to_string(seconds));
    return *this;
}

FakeAdb& FakeAdb::hold(const std::string& key, double seconds) {
    write(key + ".hold", std::to_string(seconds));
    return *this;
}

FakeAdb& FakeAdb::endless(const std::string& key, const std::string& line) {
    write(key + ".endless", line);
    return *this;
}

// Each log line holds its words in angle brackets: "<logcat><-v>" gives {"logcat", "-v"}, and a
// blank line gives an empty list. Without a log, read_file returns an empty text and the result is
// empty.
std::vector<std::vector<std::string>> FakeAdb::invocations() const {
    std::vector<std::vector<std::string>> result;
    std::istringstream log(read_file(dir_ + "/argv.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            const auto close = line.find('>', at);
            if (line[at] != '<' || close == std::string::npos) break;
            words.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        result.push_back(std::move(words));
    }
    return result;
}

EnvChanges FakeAdb::env() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", std::string(DROIDTAIL_SOURCE_DIR) + "/tests/fake_adb:" + (path ? path : "/usr/bin:/bin")},
            {"FAKE_ADB_DIR", dir_}};
}

}  // namespace droidtail::testing
