/*
 * Checks the functions that turn adb server and device choices into adb commands and into names
 * for the device column. Text such as "lab:5037/X" is parsed into a DeviceAddress, whose command()
 * is the adb prefix for that device, and the naming functions work on the same addresses. The
 * tests compare returned values and start no adb; even the track-devices blocks are plain strings.
 */
#include "device/adb_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/server_watch.h"

namespace droidtail {
namespace {

using Names = std::vector<std::string>;

TEST(ParseAdbServer, HostAndPortOrNothing) {
    struct Case {
        const char* text;
        std::optional<AdbServer> expected;
    };
    // The port is digits from 1 to 65535 and is kept without leading zeros, so "05037" equals
    // "5037". An IPv6 host needs brackets, which the stored host loses and spec() puts back.
    const Case cases[] = {
        {"127.0.0.1:5037", AdbServer{"127.0.0.1", "5037"}},
        {"lab-host.example:05037", AdbServer{"lab-host.example", "5037"}},
        {"[::1]:5037", AdbServer{"::1", "5037"}},
        {"host:65535", AdbServer{"host", "65535"}},
        {"host", std::nullopt},
        {":5037", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:+5037", std::nullopt},
        {"host:50x", std::nullopt},
        {"::1:5037", std::nullopt},
        {"-a:5037", std::nullopt},
        {"a b:5037", std::nullopt},
        {"a/b:5037", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_adb_server(c.text), c.expected);
    }
    EXPECT_EQ(AdbServer({"::1", "5037"}).spec(), "[::1]:5037");
    EXPECT_EQ(AdbServer({"lab", "5037"}).command(), (Command{"adb", "-H", "lab", "-P", "5037"}));
}

TEST(ParseSerialChoice, AServerAheadOnlyWhenItIsOne) {
    EXPECT_EQ(parse_serial_choice("lab:5037/emulator-5554"),
              (DeviceAddress{AdbServer{"lab", "5037"}, "emulator-5554"}));
    // A serial of adb connect is an address and port of its own.
    EXPECT_EQ(parse_serial_choice("127.0.0.1:5555"), (DeviceAddress{std::nullopt, "127.0.0.1:5555"}));
    EXPECT_EQ(parse_serial_choice("lab:5037/127.0.0.1:5555"),
              (DeviceAddress{AdbServer{"lab", "5037"}, "127.0.0.1:5555"}));
    // "odd" has no port, so it names no server and the slash stays in the serial. With nothing
    // after the slash, the whole text is likewise kept as a serial.
    EXPECT_EQ(parse_serial_choice("odd/serial"), (DeviceAddress{std::nullopt, "odd/serial"}));
    EXPECT_EQ(parse_serial_choice("lab:5037/"), (DeviceAddress{std::nullopt, "lab:5037/"}));
    EXPECT_EQ((DeviceAddress{AdbServer{"lab", "5037"}, "X"}).command(),
              (Command{"adb", "-H", "lab", "-P", "5037", "-s", "X"}));
    EXPECT_EQ((DeviceAddress{std::nullopt, "X"}).command(), (Command{"adb", "-s", "X"}));
}

TEST(LabDeviceNames, TheHostOnlyWhereTwoWouldLookTheSame) {
    const AdbServer lab1{"lab1", "5037"}, lab2{"lab2", "5037"}, lab1b{"lab1", "5038"};
    struct Case {
        const char* name;
        std::vector<DeviceAddress> devices;
        Names models;
        Names expected;
    };
    // The choice between models and serials is made for the whole list. In the third case "Galaxy"
    // is unique, yet its device becomes R58M because the two "sdk" models clash; the host is then
    // added just to the serials that still clash.
    const Case cases[] = {
        {"models tell them apart",
         {{lab1, "emulator-5554"}, {lab2, "emulator-5554"}},
         {"Pixel 7", "Galaxy"},
         {"Pixel 7", "Galaxy"}},
        {"serials tell them apart",
         {{lab1, "emulator-5554"}, {lab2, "emulator-5556"}},
         {"", ""},
         {"emulator-5554", "emulator-5556"}},
        {"the same serial on two hosts",
         {{lab1, "emulator-5554"}, {lab2, "emulator-5554"}, {lab2, "R58M"}},
         {"sdk", "sdk", "Galaxy"},
         {"lab1/emulator-5554", "lab2/emulator-5554", "R58M"}},
        {"two servers of one host: the port",
         {{lab1, "emulator-5554"}, {lab1b, "emulator-5554"}},
         {"", ""},
         {":5037/emulator-5554", ":5038/emulator-5554"}},
        {"adb's own server and a named one",
         {{std::nullopt, "emulator-5554"}, {lab1, "emulator-5554"}},
         {"", ""},
         {"emulator-5554", "lab1/emulator-5554"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lab_device_names(c.devices, c.models), c.expected);
    }
}

TEST(ArrivingDeviceName, KeepsClearOfTheNamesTaken) {
    const AdbServer lab{"lab", "5037"};
    // The candidates are tried in order until one is free: model, serial, host/serial,
    // :port/serial.
    EXPECT_EQ(arriving_device_name({lab, "R58M"}, "Pixel 7", {"Galaxy"}), "Pixel 7");
    EXPECT_EQ(arriving_device_name({lab, "R58M"}, "Pixel 7", {"Pixel 7"}), "R58M");
    EXPECT_EQ(arriving_device_name({lab, "R58M"}, "", {"R58M"}), "lab/R58M");
    EXPECT_EQ(arriving_device_name({lab, "R58M"}, "", {"R58M", "lab/R58M"}), ":5037/R58M");
}

TEST(DeviceColumnWidth, TheLongestNameUpToTheCapUnlessChosen) {
    EXPECT_EQ(device_column_width(7, std::nullopt), 7);
    EXPECT_EQ(device_column_width(5000, std::nullopt), DEVICE_COLUMN_CAP);
    EXPECT_EQ(device_column_width(7, 30), 30);
    EXPECT_EQ(device_column_width(5000, 3), 3);
}

TEST(TrackDevicesBlock, WholeBlocksOnly) {
    std::vector<std::string> ready;
    // The length is four hex digits: 0x17 is 23 bytes, but only 19 follow, so nothing is consumed
    // and the caller can retry with more input.
    EXPECT_EQ(parse_track_devices_block("0017127.0.0.1:44731\tdev", ready), 0u);
    EXPECT_EQ(parse_track_devices_block("001", ready), 0u);
    // 0x24 is 36: 23 bytes for the first row and 13 for the second. The trailing "rest" belongs to
    // the next block, hence size() - 4.
    const std::string two = "0024127.0.0.1:44731\tdevice\nR58M\toffline\nrest";
    EXPECT_EQ(parse_track_devices_block(two, ready), two.size() - 4);
    EXPECT_EQ(ready, Names{"127.0.0.1:44731"});
    ready.clear();
    EXPECT_EQ(parse_track_devices_block("0000", ready), 4u);
    EXPECT_TRUE(ready.empty());
    // A length that is not hex throws instead of returning 0, since more input could not complete
    // it.
    EXPECT_THROW(parse_track_devices_block("zz17", ready), std::runtime_error);
}

}  // namespace
}  // namespace droidtail
