/*
 * Checks the layer between droidtail and the adb program, from the inside out. The first tests
 * feed captured or made-up adb output straight to the parsers; the fixture tests then run the real
 * functions, which launch a fake adb found through PATH, and compare both the parsed result and
 * the recorded calls. The fixture changes the environment of the whole test process, so its SetUp
 * and TearDown must stay paired. Several cases read real captures from the DROIDTAIL_REAL_LOGS
 * directory.
 */
#include "device/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdlib>

#include "device/device_settings.h"
#include "device/live_mode.h"
#include "support/fake_adb.h"

namespace droidtail {

// gtest finds this by argument-dependent lookup on AdbDevice, which does not search the unnamed
// namespace below, so it has to stay in droidtail itself. With it, a failed comparison prints a
// readable device.
void PrintTo(const AdbDevice& device, std::ostream* out) { *out << to_string(device); }

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using Devices = std::vector<AdbDevice>;
using Packages = std::vector<std::string>;

TEST(AdbState, FromStrIgnoresCaseAndNamesTheUnknownText) {
    EXPECT_EQ(adb_state_from_str("device"), AdbState::Device);
    EXPECT_EQ(adb_state_from_str("DEVICE"), AdbState::Device);
    EXPECT_EQ(adb_state_from_str("UNAUTHORIZED"), AdbState::UnAuthorized);
    EXPECT_EQ(adb_state_from_str("nopermissions"), AdbState::NoPermissions);
    // Both spellings must give the same message, because the error quotes the text after it was
    // lowercased.
    for (const char* text : {"bootloader", "BootLoader"}) {
        try {
            adb_state_from_str(text);
            // Reached when nothing was thrown; without it an accepted state would pass unnoticed.
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid AdbState: bootloader");
        }
    }
}

TEST(AdbDevice, TextForm) {
    EXPECT_EQ(to_string(AdbDevice{"emulator-5554", AdbState::Device}),
              "AdbDevice { device_id = 'emulator-5554', device_state = Device }");
    // The quote and the backslash inside the serial are each escaped with a backslash, so the
    // closing quote stays unambiguous.
    EXPECT_EQ(to_string(AdbDevice{"a'b\\c", AdbState::UnAuthorized}),
              "AdbDevice { device_id = 'a\\'b\\\\c', device_state = UnAuthorized }");
}

TEST(ParseAdbDevices, ListsInOrderSkippingHeaderAndEmptyLines) {
    struct Case {
        const char* name;
        std::string out;
        std::string err;
        std::optional<Devices> expected;
    };
    // No device gives nullopt, not an empty list. A row with an unknown state such as "bootloader"
    // is skipped here, although adb_state_from_str throws for the same word. Rows are split at the
    // tab, so "my  tab" keeps both of its inner blanks while the blanks around "offline" are
    // dropped.
    const Case cases[] = {
        {"two devices, empty lines between",
         "List of devices attached\n\nemulator-5554\tdevice\n\n0123ABC\toffline\n\n", "",
         Devices{{"emulator-5554", AdbState::Device}, {"0123ABC", AdbState::Offline}}},
        {"header only", "List of devices attached\n\n", "", std::nullopt},
        {"empty lines only", "\n\n\n", "", std::nullopt},
        {"nothing at all", "", "", std::nullopt},
        {"stdout empty: stderr parsed", "", "List of devices attached\nR58M\tUNAUTHORIZED\n",
         Devices{{"R58M", AdbState::UnAuthorized}}},
        {"stdout wins over stderr", "List of devices attached\nA\tdevice\n", "List\nB\tdevice\n",
         Devices{{"A", AdbState::Device}}},
        {"lines of another shape left out", "List\nX\tbootloader\nY device extra\n   \nZ\trecovery\n", "",
         Devices{{"Z", AdbState::Recovery}}},
        {"a serial with spaces: split at the tab", "List of devices attached\nmy phone\tdevice\nmy  tab\t offline \n",
         "", Devices{{"my phone", AdbState::Device}, {"my  tab", AdbState::Offline}}},
        {"real capture", testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/devices-shuttterman.txt"), "",
         Devices{{"18554286128979", AdbState::Device}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_adb_devices(c.out, c.err), c.expected);
    }
}

TEST(ParseVisiblePackages, RecordsOfTheBlockInOrder) {
    struct Case {
        const char* name;
        std::string dump;
        std::optional<Packages> expected;
    };
    // Only the first block is read, which is why late.one is missing from the first case.
    // Duplicates are kept in order. A single record that does not fit, such as a.b:remote, makes
    // the whole block yield nullopt, even though a.b beside it is well formed.
    const Case cases[] = {
        {"two records",
         "  mFocusedApp=x\n  VisibleActivityProcess:[ ProcessRecord{a1b2 123:com.example.app/u0a10}\n"
         "    ProcessRecord{c3d4 456:com.example.other/u0a11} ]\n  VisibleActivityProcess:[ ProcessRecord{e5 "
         "7:late.one/u0a1}]",
         Packages{"com.example.app", "com.example.other"}},
        {"same package twice", "VisibleActivityProcess:[ProcessRecord{a 1:a.b/u0a1} ProcessRecord{b 2:a.b/u0a1}]",
         Packages{"a.b", "a.b"}},
        // Java package names hold digits and underscores: such a block still names its packages.
        {"digits and underscores", "VisibleActivityProcess:[ ProcessRecord{f 9:com.example2.my_app/u0a5}]",
         Packages{"com.example2.my_app"}},
        {"a process suffix spoils the block",
         "VisibleActivityProcess:[ ProcessRecord{a 1:a.b/u0a1} ProcessRecord{b 2:a.b:remote/u0a1}]", std::nullopt},
        {"no block", "ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)\n", std::nullopt},
        {"empty block", "VisibleActivityProcess:[ ]", std::nullopt},
        {"real Android 13 dump without a visible process",
         testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/dumpsys-activities-mt8168-android13-empty.txt"),
         std::nullopt},
        {"real Android 14 dump",
         testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/dumpsys-activities-android14-launcher3.txt"),
         Packages{"com.android.launcher3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_visible_packages(c.dump), c.expected);
    }
}

TEST(ParseProcessTable, OldToolboxTable) {
    const std::string table = testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/ps-toolbox-qt4a.txt");
    // The package's own process and its sub-processes; "com.test" is no package
    // of theirs, only the start of a name.
    EXPECT_THAT(
        parse_process_table(table, {"com.test.androidspy", "com.test"}, false),
        UnorderedElementsAre(Pair("3463", "com.test.androidspy"), Pair("3780", "com.test.androidspy:acc_service"),
                             Pair("23940", "com.test.androidspy:service")));
    // The last argument asks for all processes, so the empty package list filters nothing.
    const PidMap all = parse_process_table(table, {}, true);
    EXPECT_EQ(all.at("1"), "/init");
    EXPECT_EQ(all.at("3780"), "com.test.androidspy:acc_service");
    EXPECT_EQ(all.count("PID"), 0u);  // this header has no one-letter column
    EXPECT_EQ(all.size(), 172u);
}

TEST(ParseProcessTable, ModernToyboxTable) {
    const std::string table = testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/ps-toybox-mt8168-android13.txt");
    EXPECT_THAT(parse_process_table(table, {"com.android.launcher3"}, false),
                UnorderedElementsAre(Pair("2713", "com.android.launcher3")));
    const PidMap all = parse_process_table(table, {}, true);
    EXPECT_EQ(all.at("2"), "[kthreadd]");
    EXPECT_EQ(all.at("PID"), "NAME");  // a header of the row's shape is taken like a row
}

TEST(ParseProcessTable, ShapesOfRows) {
    // The rows cover a PID listed twice, a row with too few columns, an undecodable byte and a
    // blank line that ends the table. One blank after the state column is the separator: of the
    // three before "spaced name" two stay in the name, and the trailing one goes. The literal is
    // broken after \xff because the "b" of "byte" would otherwise be read as another hex digit.
    const std::string table =
        "USER PID PPID VSIZE RSS WCHAN PC NAME\r\n"
        "u0_a1 100 1 10 10 ffff 0000 S com.example.app\r\n"
        "u0_a1 101 1 10 10 ffff 0000 S com.example.app:remote\r\n"
        "u0_a2 102 1 10 10 ffff 0000 S   spaced name \r\n"
        "u0_a1 100 1 10 10 ffff 0000 S com.example.again\r\n"
        "short row 1\r\n"
        "u0_a3 103 1 10 10 ffff 0000 S bad\xff"
        "byte\n"
        "   \r\n"
        "u0_a1 200 1 10 10 ffff 0000 S com.example.app\n";
    // The second row of PID 100 belongs to another package, so under this filter it does not
    // replace the first. PID 200 is missing because it stands after the blank line.
    EXPECT_THAT(parse_process_table(table, {"com.example.app"}, false),
                UnorderedElementsAre(Pair("100", "com.example.app"), Pair("101", "com.example.app:remote")));
    EXPECT_TRUE(parse_process_table(table, {"com.example"}, false).empty());
    // Later rows replace earlier ones; nothing after the blank line counts.
    EXPECT_THAT(parse_process_table(table, {}, true),
                UnorderedElementsAre(Pair("100", "com.example.again"), Pair("101", "com.example.app:remote"),
                                     Pair("102", "  spaced name"),
                                     Pair("103",
                                          "bad\xEF\xBF\xBD"
                                          "byte")));
}

TEST(DecodeCapturedText, ReplacesBadBytesAndUnifiesLineEnds) {
    // "\r\n" is taken as one line end and a lone "\r" as another, so "d\r\r\n" gives two. The 0xff
    // byte becomes U+FFFD.
    EXPECT_EQ(decode_captured_text("a\r\nb\rc\n\xff"
                                   "d\r\r\n"),
              "a\nb\nc\n\xEF\xBF\xBD"
              "d\n\n");
}

TEST(ServerOutputBlock, StdoutElseStderrWithoutEmptyLines) {
    struct Case {
        std::string out;
        std::string err;
        std::string expected;
    };
    const Case cases[] = {
        {"", "* daemon not running; starting now at tcp:5037\n\n* daemon started successfully\n",
         "* daemon not running; starting now at tcp:5037\n* daemon started successfully"},
        {"\n\n", "ignored\n", ""},  // only line ends: counts as output, so stderr is not used
        {"", "", ""},
        {"a\n  \nb", "", "a\n  \nb"},  // a line of blanks is not empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out + "|" + c.err);
        EXPECT_EQ(server_output_block(FinishedCommand{{"adb"}, 0, c.out, c.err}), c.expected);
    }
}

TEST(GetAdbCommand, SwitchesInFixedOrder) {
    DeviceSettings args;
    EXPECT_EQ(get_adb_command(args), Command{"adb"});
    args.device_serial = "";
    args.use_emulator = true;
    args.use_device = true;
    // The flags were set emulator first, yet -d precedes -e: the order is that of the builder, not
    // of the settings.
    EXPECT_EQ(get_adb_command(args), (Command{"adb", "-d", "-e"}));
    args.device_serial = "X";
    EXPECT_EQ(get_adb_command(args), (Command{"adb", "-s", "X", "-d", "-e"}));
    // One named server: every command reaches it; its -s carries the serial alone.
    DeviceSettings served;
    served.adb_servers = {AdbServer{"lab", "5037"}};
    served.device_serial = "lab:5037/R58M";
    EXPECT_EQ(get_adb_command(served), (Command{"adb", "-H", "lab", "-P", "5037", "-s", "R58M"}));
    // Several: each device is addressed with its own server later.
    served.adb_servers.push_back(AdbServer{"ci", "5038"});
    // device_serial is still set here, but with two servers neither -H nor -s goes into the shared
    // prefix.
    EXPECT_EQ(get_adb_command(served), Command{"adb"});
}

/// Runs the bridge against the fake adb by putting it first on this process's PATH.
class BridgeWithFakeAdb : public ::testing::Test {
protected:
    // Takes effect for the whole process, so commands started by the bridge inherit it. PATH is
    // saved before it is overwritten. Each value is dereferenced unchecked, so env() must not hold
    // an entry without a value.
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        for (const auto& [name, value] : fake_.env()) ::setenv(name.c_str(), value->c_str(), 1);
    }
    // Also undoes what tests change themselves, such as the per-case fakes and the empty PATH, so
    // later tests in this process do not look for adb in a stale directory.
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        ::unsetenv("FAKE_ADB_DIR");
    }

    testing::FakeAdb fake_;
    std::string saved_path_;
    // Stands in the place of a prefix from get_adb_command. The bridge appends its subcommand to
    // it, so recorded calls begin with "-s", "X"; the program name is not recorded.
    const Command base_{"adb", "-s", "X"};
};

using Words = std::vector<std::string>;

TEST_F(BridgeWithFakeAdb, ServerStartCarriesTheFinishedCommand) {
    // The line end and the bad byte show that both streams go through the same decoding as
    // decode_captured_text.
    fake_.out("start-server", "out\r\n").err("start-server", "err\xff\n").status("start-server", 0);
    const ServerStartOutcome started = start_adb_server(base_);
    EXPECT_TRUE(started.success);
    EXPECT_EQ(started.command.command, (Command{"adb", "-s", "X", "start-server"}));
    EXPECT_EQ(started.command.stdout_text, "out\n");
    EXPECT_EQ(started.command.stderr_text, "err\xEF\xBF\xBD\n");

    // The scripted output stays as it was; only the exit status differs, so success must come from
    // the status.
    fake_.status("start-server", 7);
    const ServerStartOutcome failed = start_adb_server(base_);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.command.exit_status, 7);
}

TEST_F(BridgeWithFakeAdb, FailedDeviceListIsAbsentWhateverItPrints) {
    fake_.out("devices", "List of devices attached\nemulator-5554\tdevice\n");
    EXPECT_EQ(get_adb_devices(base_), (Devices{{"emulator-5554", AdbState::Device}}));
    // The device row is still printed, so the nullopt can come only from the exit status.
    fake_.status("devices", 1);
    EXPECT_EQ(get_adb_devices(base_), std::nullopt);
}

TEST_F(BridgeWithFakeAdb, ForegroundPackagesIgnoreStatusAndStderr) {
    // stderr holds a well-formed block on purpose: were it parsed too, not.this would appear in
    // the result.
    fake_
        .out("dumpsys",
             testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/dumpsys-activities-android14-launcher3.txt"))
        .err("dumpsys", "VisibleActivityProcess:[ ProcessRecord{a 1:not.this/u0a1}]")
        .status("dumpsys", 1);
    EXPECT_EQ(get_current_app_package(base_), Packages{"com.android.launcher3"});
    EXPECT_THAT(fake_.invocations(), ElementsAre(Words{"-s", "X", "shell", "dumpsys", "activity", "activities"}));
}

TEST_F(BridgeWithFakeAdb, ProcessTableAsksPsDashAFirstAndFallsBack) {
    // The same app has PID 100 in one table and 200 in the other, so the PID in the result tells
    // which command's output was used.
    const std::string modern = "USER PID PPID VSZ RSS WCHAN ADDR S NAME\nu0_a1 100 1 1 1 w 0 S com.example.app\n";
    const std::string old = "USER PID PPID VSIZE RSS WCHAN PC NAME\nu0_a1 200 1 1 1 w 0 S com.example.app\n";
    const Words ps_all{"-s", "X", "shell", "ps", "-A"};
    const Words ps{"-s", "X", "shell", "ps"};
    struct Case {
        const char* name;
        std::string ps_all_out;
        int ps_all_status;
        std::string expected_pid;
        std::vector<Words> expected_calls;
    };
    // The fallback runs when "ps -A" fails or lists no process. The last case is the subtle one:
    // that header has the shape of a row and would parse as PID → NAME, so it must not count as a
    // process, while one real row without a header is enough.
    const Case cases[] = {
        {"-A lists the processes", modern, 0, "100", {ps_all}},
        {"-A taken as a name filter: header only", "USER PID PPID VSIZE RSS WCHAN PC NAME\r\n", 0, "200", {ps_all, ps}},
        {"-A fails", modern, 1, "200", {ps_all, ps}},
        {"-A gives nothing", "", 0, "200", {ps_all, ps}},
        {"-A gives one row and no header", "u0_a1 100 1 1 1 w 0 S com.example.app\n", 0, "100", {ps_all}},
        {"-A gives a header of the row's shape alone",
         "USER PID PPID VSZ RSS WCHAN ADDR S NAME\n",
         0,
         "200",
         {ps_all, ps}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each case keeps the recorded calls apart; its environment replaces the
        // one SetUp put in place.
        testing::FakeAdb fake;
        for (const auto& [name, value] : fake.env()) ::setenv(name.c_str(), value->c_str(), 1);
        // Plain ps exits with 1 in all cases and its table is still used: only the status of "ps
        // -A" decides anything.
        fake.out("ps-A", c.ps_all_out).status("ps-A", c.ps_all_status).out("ps", old).status("ps", 1);
        EXPECT_THAT(get_processes(base_, {"com.example.app"}, false),
                    UnorderedElementsAre(Pair(c.expected_pid, "com.example.app")));
        EXPECT_EQ(fake.invocations(), c.expected_calls);
    }
}

TEST_F(BridgeWithFakeAdb, AdbThatCannotBeLaunched) {
    // PATH is narrowed to a directory without an adb, so the launch itself fails.
    const std::string empty_dir = testing::make_temp_dir();
    ::setenv("PATH", empty_dir.c_str(), 1);
    const ServerStartOutcome started = start_adb_server(base_);
    EXPECT_FALSE(started.success);
    // 127 is the status shells use for a command not found. The failure comes back as an ordinary
    // finished command with its reason in stderr_text, not as an exception.
    EXPECT_EQ(started.command.exit_status, 127);
    EXPECT_EQ(started.command.stdout_text, "");
    EXPECT_EQ(started.command.stderr_text, "cannot run adb: No such file or directory");
    EXPECT_EQ(get_adb_devices(base_), std::nullopt);
    EXPECT_EQ(get_current_app_package(base_), std::nullopt);
    // An unlaunchable adb gives an empty map here, where the two calls above give nullopt.
    EXPECT_TRUE(get_processes(base_, {}, true).empty());
}

}  // namespace
}  // namespace droidtail
