// -R giving up: the real reconnect loop against the fake adb, with its pauses
// noted instead of slept, so that ten attempts in a row (47.5 s of pauses)
// take a moment. The pauses themselves are seen through the binary in
// reconnect_e2e_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "device/device_settings.h"
#include "device/live_mode.h"
#include "support/fake_adb.h"

namespace droidtail {
namespace {

using std::chrono::milliseconds;
using testing::FakeAdb;
using Pauses = std::vector<milliseconds>;

/// The fake adb first on this process's PATH, and the pauses asked for.
class BackoffWithFakeAdb : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        for (const auto& [name, value] : fake_.env()) ::setenv(name.c_str(), value->c_str(), 1);
        fake_.out("devices", "List of devices attached\nemulator-5554\tdevice\n").out("boot-id", "6f0c\n");
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        ::unsetenv("FAKE_ADB_DIR");
    }

    Pause noting_pause() {
        return [this](milliseconds pause) { pauses_.push_back(pause); };
    }

    /// Reads the -R log to its end; the number of reconnects, and what the end reported on standard error.
    std::pair<int, std::string> follow_to_the_end(ExitStatus expected_status) {
        int reconnects = 0;
        Reconnect reconnect{{"adb"}, true, [&](bool) { ++reconnects; }, noting_pause()};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        auto source = start_logcat({"adb", "logcat", "-v", "threadtime"}, std::move(reconnect));
        std::string_view line;
        while (source->read_line(line)) {}
        ::testing::internal::GetCapturedStdout();
        const std::string marker = "--- end of the log ---\n";
        ::write(STDERR_FILENO, marker.data(), marker.size());
        EXPECT_EQ(finish_log(*source, true), expected_status);
        const std::string err = ::testing::internal::GetCapturedStderr();
        return {reconnects, err.substr(err.find(marker) + marker.size())};
    }

    FakeAdb fake_;
    std::string saved_path_;
    Pauses pauses_;
};

const milliseconds S8{8000};
/// The pauses of a count from its first failure to its tenth.
const Pauses TEN_FAILURES{
    milliseconds(500), milliseconds(1000), milliseconds(2000), milliseconds(4000), S8, S8, S8, S8, S8};

std::string record(const std::string& time, const std::string& message) {
    return "01-02 " + time + "   100   100 I App     : " + message + "\n";
}

TEST_F(BackoffWithFakeAdb, FailingStreamsEndTheLogAfterTenInARowWithTheLastFailure) {
    // The 5th stream brings a record: the count starts anew there.
    fake_.out("logcat.1", record("10:00:00.100", "one"))
        .out("logcat.5", record("10:00:00.100", "one") + record("10:00:02.000", "two"))
        .err("logcat", "error: device offline\n")
        .status("logcat", 1)
        .status("get-state", 1);
    const auto [reconnects, end] = follow_to_the_end(ExitStatus::Failure);
    Pauses expected{milliseconds(500), milliseconds(1000), milliseconds(2000)};
    expected.insert(expected.end(), TEN_FAILURES.begin(), TEN_FAILURES.end());
    EXPECT_EQ(pauses_, expected);
    EXPECT_EQ(reconnects, 4 + 10);
    EXPECT_EQ(end, "ERROR: adb logcat ended with status 1\nerror: device offline\n");
}

TEST_F(BackoffWithFakeAdb, StreamsThatEndWellWithNothingNewEndTheLogAsAFailure) {
    // Each restart sends again the one record already shown.
    fake_.out("logcat", record("10:00:00.100", "one"));
    try {
        follow_to_the_end(ExitStatus::Failure);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "adb logcat brought no new record in 10 attempts in a row");
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pauses_, TEN_FAILURES);
}

TEST_F(BackoffWithFakeAdb, NoDeviceListedAfterTenWaitsEndsTheStartUpAsWithoutReconnecting) {
    fake_.out("devices", "List of devices attached\n\n");
    DeviceSettings settings;
    settings.reconnect = true;
    settings.no_color = true;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto status = run_live_startup({"adb"}, settings, noting_pause());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: not connected\nADB cannot find any attached devices, attach a device and try again!\n");
    EXPECT_EQ(status, ExitStatus::Usage);
    EXPECT_EQ(pauses_, TEN_FAILURES);
    EXPECT_THAT(out, ::testing::EndsWith("Waiting for the device\xE2\x80\xA6\n"));
}

}  // namespace
}  // namespace droidtail
