#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/run_droidtail.h"

namespace droidtail::testing {

/// The fake adb of tests/fake_adb with a private answer directory. Commands are
/// named by key: start-server, devices, dumpsys, ps-A, ps, logcat-c, logcat,
/// wait-for-device, boot-id; "KEY.N" answers (and signs) the Nth run of KEY alone.
class FakeAdb {
public:
    FakeAdb();
    ~FakeAdb();

    FakeAdb& out(const std::string& key, const std::string& text);
    FakeAdb& err(const std::string& key, const std::string& text);
    FakeAdb& status(const std::string& key, int status);
    /// Seconds before each line of the key's standard output.
    FakeAdb& delay(const std::string& key, double seconds);
    /// Seconds the command stays running after its output.
    FakeAdb& hold(const std::string& key, double seconds);
    /// `line` printed over and over on standard output, without end, after the key's output.
    FakeAdb& endless(const std::string& key, const std::string& line);

    /// Gives the device `serial` answers of its own: keys "SERIAL/KEY" for a command given "-s SERIAL".
    FakeAdb& device(const std::string& serial);

    /// Waits until the command of `key` has started (at most `timeout`); false when it has not.
    bool wait_until_started(const std::string& key, std::chrono::milliseconds timeout) const;

    /// The process ID of the last run of the command of `key`, once it has started.
    std::optional<int> pid(const std::string& key) const;

    /// Every invocation so far, in order, each as its words after "adb".
    std::vector<std::vector<std::string>> invocations() const;

    /// PATH with the fake first, and its answer directory.
    EnvChanges env() const;
    const std::string& dir() const { return dir_; }

private:
    void write(const std::string& name, const std::string& text);
    std::string dir_;
};

}  // namespace droidtail::testing
