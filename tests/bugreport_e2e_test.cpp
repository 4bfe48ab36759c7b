// droidtail on bug reports (the excerpt of a real one, as text, as a zip, on
// standard input; the whole real zip when it is beside the tree) and its JSON
// Lines output, through the built binary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support/fake_adb.h"
#include "support/json_ids.h"
#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EnvChanges;
using testing::read_test_data;
using testing::run_droidtail;
using testing::RunResult;
using Words = std::vector<std::string>;
using namespace std::string_literals;

const std::string EXCERPT = read_test_data("bugreport/excerpt.txt");
const std::string MAIN_ENTRY = "bugreport-vnd_tb8168p1_64_bsp_k510-TQ3A.230805.001.S2-2025-12-09-17-04-14.txt";
const std::string THREADTIME_CAPTURE = read_test_data("real-logs/mt8168-android13-media.threadtime.log");

const std::string ELLIPSIS = "\xE2\x80\xA6";
const std::string REPORT_STATUS =
    "Bug report of AXXS/vnd_tb8168p1_64_bsp_k510/tb8168p1_64_bsp_k510:13/TQ3A.230805.001.S2/mp5V424:userdebug/"
    "release-keys, dumpstate of 2025-12-09 17:04:14\n";
const std::string SYSTEMUI_STATUS = "Capturing logcat messages from packages: [com.android.systemui]" + ELLIPSIS + "\n";

// What -P -p com.android.systemui shows of the excerpt: the records of PID 2420
// in its SYSTEM, EVENT and closing SYSTEM logs, from the first one on, though no
// start of it is in the report (its PID mappings name it).
const std::string SYSTEMUI_VIEW =
    SYSTEMUI_STATUS + REPORT_STATUS +
    "2420  com.android.systemui       ActivityThread  I  Receiving broadcast android.intent.action.USER_PRESENT "
    "seq=-1 to android.widget.ViewFlipper$1@7a6fdbc\n"
    "2420  com.android.systemui                       I  Enqueueing broadcast android.intent.action.USER_PRESENT "
    "seq=-1 to android.widget.ViewFlipper$1@7a6fdbc\n"
    "2420  com.android.systemui                       I  Dispatching broadcast android.intent.action.USER_PRESENT "
    "seq=-1 to android.widget.ViewFlipper$1@7a6fdbc\n"
    "2420  com.android.systemui        binder_sample  I  [android.app.IActivityManager,13,12,com.android.systemui,2]\n"
    "2420  com.android.systemui      ndroid.systemui  I  Thread[5,tid=2430,WaitingInMainSignalCatcherLoop,"
    "Thread*=0xb400007064b0db20,peer=0x14d001c0,\"Signal Catcher\"]: reacting to signal 3\n";

// Wide enough that no line of the excerpt wraps.
const EnvChanges WIDE = {{"COLUMNS", "250"}};

std::string with_line_replaced(std::string text, const std::string& line, const std::string& replacement) {
    const auto at = text.find(line + "\n");
    if (at == std::string::npos) throw std::logic_error("no such line: " + line);
    return text.replace(at, line.size(), replacement);
}

std::string with_line_after(const std::string& text, const std::string& line, const std::string& added) {
    return with_line_replaced(text, line, line + "\n" + added);
}

/// The excerpt with record-shaped lines of PID 2420 in its header, between two
/// logcat sections, in its kernel log and in its dumpsys (as a dropbox entry
/// quotes a log): lines that must never be taken for records.
std::string excerpt_with_stray_records() {
    std::string text = EXCERPT;
    text = with_line_after(text, "Bootloader: unknown", "I/ActivityThread( 2420): stray record in the header");
    text = with_line_after(text, "------ 0.571s was the duration of 'SYSTEM LOG' ------",
                           "12-09 16:50:50.000 10086  2420  2420 I ActivityThread: stray record between sections");
    text = with_line_after(text, "<6>[ 2418.344572][    C0] swapper/0: [ISP]P1_DON_223(0x3134002,0x3134002)",
                           "12-09 16:50:51.000 10086  2420  2420 I ActivityThread: stray record in the kernel log");
    text = with_line_after(text, "Audio event log: audio services lifecycle",
                           "12-09 16:50:52.000 10086  2420  2420 W AudioManager: stray record in a dumpsys\n"
                           "W/AudioManager( 2420): stray brief record in a dumpsys");
    return text;
}

/// The excerpt as a report of a screen on which com.android.systemui was visible.
std::string excerpt_with_systemui_visible() {
    return with_line_replaced(EXCERPT, "  VisibleActivityProcess:[]",
                              "  VisibleActivityProcess:[ ProcessRecord{6c79b1d 2420:com.android.systemui/u0a86}]");
}

EnvChanges merged(EnvChanges env, const EnvChanges& more) {
    env.insert(more.begin(), more.end());
    return env;
}

/// Every line of `out` parsed; a line that is no JSON object fails the test.
std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "output does not end in a line end: " << out.substr(start);
            break;
        }
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        try {
            json parsed = json::parse(line);
            if (!parsed.is_object()) ADD_FAILURE() << "not a JSON object: " << line;
            objects.push_back(std::move(parsed));
        } catch (const json::exception& error) {
            ADD_FAILURE() << "not JSON (" << error.what() << "): " << line;
        }
    }
    return objects;
}

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

std::vector<json> records_of(const std::vector<json>& objects) {
    std::vector<json> records;
    for (const auto& object : objects) {
        if (!object.contains("event")) records.push_back(object);
    }
    return records;
}

std::string styled_status(const std::string& text) {
    return "\x1b[1;96m" + text.substr(0, text.size() - 1) + "\x1b[0m\n";
}

class BugReportRun : public ::testing::Test {
protected:
    ~BugReportRun() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    /// `report` as a text file and as a bug report zip, in the test's directory.
    void write_report(const std::string& report) {
        testing::write_bytes(file("report.txt"), report);
        testing::write_zip(file("report.zip"), {{"version.txt", "2.0"},
                                                {MAIN_ENTRY, report},
                                                {"main_entry.txt", MAIN_ENTRY},
                                                {"dumpstate_log.txt", "dumpstate log"}});
    }

    /// Runs droidtail with `args` on `report` in each way it can come: -f on
    /// the text, -f on the zip, the text on standard input.
    void expect_each_way(const std::string& report, const Words& args, const EnvChanges& env,
                         const std::string& expected_out) {
        write_report(report);
        struct Way {
            const char* name;
            Words file_args;
            std::string input;
        };
        const Way ways[] = {
            {"-f text", {"-f", file("report.txt")}, ""},
            {"--file zip", {"--file", file("report.zip")}, ""},
            {"standard input", {}, report},
        };
        for (const auto& way : ways) {
            Words all = args;
            all.insert(all.end(), way.file_args.begin(), way.file_args.end());
            const RunResult result = run_droidtail(all, way.input, env);
            EXPECT_EQ(result.status, 0) << way.name << "\n" << result.err;
            EXPECT_EQ(result.out, expected_out) << way.name;
            EXPECT_EQ(result.err, "") << way.name;
        }
    }

    std::string dir_ = testing::make_temp_dir();
};

TEST_F(BugReportRun, APackageRunningBeforeTheLogIsFollowedFromItsFirstLineInTheLogSectionsOnly) {
    expect_each_way(excerpt_with_stray_records(), {"-N", "-P", "-p", "com.android.systemui"}, WIDE, SYSTEMUI_VIEW);
}

TEST_F(BugReportRun, AllPackagesShowEveryRecordOfTheLogSectionsAndNothingElse) {
    write_report(excerpt_with_stray_records());
    const RunResult result = run_droidtail({"--json", "-a", "-f", file("report.zip")});
    EXPECT_EQ(result.status, 0);
    const std::vector<json> records = json_lines(result.out);
    // 9 records in the SYSTEM LOG, 3 in the EVENT LOG, 3 in the RADIO LOG, 6 in the closing SYSTEM LOG.
    ASSERT_EQ(records.size(), 21u);
    EXPECT_EQ(records.front().at("message"),
              "Changes in ProcessRecord{336fc56 3115:com.android.providers.media.module/u0a100}: 4");
    EXPECT_EQ(records.back().at("message"), "thrLogWriter: LogBuf=232.616211KB,idx=0");
    for (const auto& record : records) {
        EXPECT_THAT(record.at("message").get<std::string>(), ::testing::Not(::testing::HasSubstr("stray"))) << record;
    }
    // The PID mappings name the processes of the records from the first line, as a process table would.
    EXPECT_EQ(records.front().at("package"), "system");
    EXPECT_EQ(records[7].at("pid"), 6200);  // dumpstate had ended before the PID mappings were written
    EXPECT_FALSE(records[7].contains("package"));
}

TEST_F(BugReportRun, CurrentAppIsTheReportsVisibleApplicationAndNoDeviceIsAsked) {
    testing::FakeAdb fake;
    expect_each_way(excerpt_with_systemui_visible(), {"-N", "-P", "-p", "-c"}, merged(fake.env(), WIDE), SYSTEMUI_VIEW);
    EXPECT_THAT(fake.invocations(), ::testing::IsEmpty());
}

TEST_F(BugReportRun, CurrentAppOfAReportWithNoVisibleApplicationShowsAllPackages) {
    testing::FakeAdb fake;
    for (const bool piped : {false, true}) {
        write_report(EXCERPT);
        const Words args = piped ? Words{"--json", "-c"} : Words{"--json", "-c", "-f", file("report.zip")};
        const RunResult result = run_droidtail(args, piped ? EXCERPT : "", fake.env());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err,
                  styled_status("Capturing logcat messages" + ELLIPSIS + "\n") + styled_status(REPORT_STATUS))
            << "piped " << piped;
        EXPECT_EQ(json_lines(result.out).size(), 21u) << "piped " << piped;
    }
    EXPECT_THAT(fake.invocations(), ::testing::IsEmpty());
}

TEST(RealBugReport, SystemUiIsFollowedFromItsFirstLineThroughTheWholeZip) {
    const auto zip = testing::shared_real_log("bugreport-mt8168-android13.zip");
    DROIDTAIL_NEED_SHARED_REAL_LOG(zip);
    const RunResult result = run_droidtail({"--json", "-f", *zip, "com.android.systemui"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, styled_status(SYSTEMUI_STATUS) + styled_status(REPORT_STATUS));
    const std::vector<json> objects = json_lines(result.out);
    ASSERT_FALSE(objects.empty());
    // Its first record in the SYSTEM LOG (line 9681 of the main entry), at 16:50:49, thirteen minutes before
    // the report; no start of it is in that log (the EVENT LOG, read after it, has one); the buffer is the
    // one its divider names.
    EXPECT_EQ(
        testing::output_lines(result.out).front(),
        R"({"time":"12-09 16:50:49.418","pid":2420,"tid":4815,"uid":10086,"level":"I",)"
        R"("tag":"ActivityThread","package":"com.android.systemui","message":"Receiving broadcast )"
        R"(android.intent.action.USER_PRESENT seq=-1 to android.widget.ViewFlipper$1@7a6fdbc","buffer":"system"})");
    const std::vector<json> records = records_of(objects);
    // Every record of PID 2420 in the logcat sections: 1,104 lines, the one with an empty message among them.
    EXPECT_EQ(records.size(), 1104u);
    for (const auto& record : records) {
        ASSERT_EQ(record.at("pid"), 2420) << record;
        ASSERT_EQ(record.at("package"), "com.android.systemui") << record;
    }
    EXPECT_EQ(records.back().at("time"), "12-09 17:05:25.126");
}

/// A threadtime line's fields as the JSON of its record holds them, joined by "|";
/// nullopt for a line that is no record. `line` has no trailing space.
std::optional<std::string> threadtime_fields(const std::string& line) {
    std::istringstream words(line);
    std::string date, time, pid, tid, level;
    if (!(words >> date >> time >> pid >> tid >> level) || date.size() != 5 || level.size() != 1) return std::nullopt;
    const auto tag_start = line.find_first_not_of(' ', static_cast<std::size_t>(words.tellg()));
    auto colon = line.find(": ", tag_start);
    // A record of an empty message ends at its colon.
    if (colon == std::string::npos && line.ends_with(':')) colon = line.size() - 1;
    if (tag_start == std::string::npos || colon == std::string::npos) return std::nullopt;
    std::string tag = line.substr(tag_start, colon - tag_start);
    tag.erase(tag.find_last_not_of(' ') + 1);
    const std::string message = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    return date + " " + time + "|" + pid + "|" + tid + "|" + level + "|" + tag + "|" + message;
}

std::string json_fields(const json& record) {
    return record.at("time").get<std::string>() + "|" + testing::id_text(record.at("pid")) + "|" +
           testing::id_text(record.at("tid")) + "|" + record.at("level").get<std::string>() + "|" +
           record.at("tag").get<std::string>() + "|" + record.at("message").get<std::string>();
}

/// Whether the fields of a record (json_fields) are a start or death told by the text or the events buffer.
bool tells_lifecycle(const std::string& fields) {
    for (const char* text :
         {"|Start proc ", "|am_proc_start|", "|am_proc_died|", "|am_kill|", " has died", "|Killing "}) {
        if (fields.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(JsonLines, EveryRecordOfARealThreadtimeCaptureWithItsFieldsAndEveryBannerAsAnEvent) {
    std::vector<std::string> input_records;
    std::istringstream lines(THREADTIME_CAPTURE);
    for (std::string line; std::getline(lines, line);) {
        line.erase(line.find_last_not_of(" \r") + 1);
        if (const auto fields = threadtime_fields(line)) input_records.push_back(*fields);
    }
    ASSERT_GT(input_records.size(), 800u);

    const RunResult all = run_droidtail({"--json", "-a"}, THREADTIME_CAPTURE);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, styled_status("Capturing logcat messages" + ELLIPSIS + "\n"));
    const std::vector<json> objects = json_lines(all.out);
    // In input order: each record is the next input record with its fields, but for
    // the start and death messages, which are shown as their events.
    std::size_t next = 0;
    std::size_t events = 0;
    for (const auto& object : objects) {
        if (object.contains("event")) {
            ++events;
            ++next;
            continue;
        }
        EXPECT_THAT(keys_of(object),
                    ::testing::IsSubsetOf({"time", "pid", "tid", "level", "tag", "package", "message", "buffer"}))
            << object;
        // A start or death that the events buffer told before the text (or after) shows one event.
        while (next < input_records.size() && json_fields(object) != input_records[next] &&
               tells_lifecycle(input_records[next])) {
            ++next;
        }
        ASSERT_LT(next, input_records.size());
        ASSERT_EQ(json_fields(object), input_records[next]) << "record " << next;
        ++next;
    }
    EXPECT_EQ(next, input_records.size());
    EXPECT_EQ(events, 4u);

    // Followed: the package from its start on, and each banner with its fields.
    const RunResult followed = run_droidtail({"--json", "android.process.media"}, THREADTIME_CAPTURE);
    EXPECT_EQ(followed.err,
              styled_status("Capturing logcat messages from packages: [android.process.media]" + ELLIPSIS + "\n"));
    std::vector<std::string> events_seen;
    const std::vector<json> followed_objects = json_lines(followed.out);
    const std::vector<std::string> followed_lines = testing::output_lines(followed.out);
    ASSERT_EQ(followed_objects.size(), 66u);
    for (std::size_t i = 0; i < followed_objects.size(); ++i) {
        if (followed_objects[i].contains("event")) {
            events_seen.push_back(followed_lines[i]);
        } else {
            EXPECT_EQ(followed_objects[i].at("package"), "android.process.media") << followed_lines[i];
        }
    }
    EXPECT_THAT(
        events_seen,
        ::testing::ElementsAre(
            // Each with the line that told it, as logged: the time, and a kill's reason.
            R"({"event":"start","pid":5980,"package":"android.process.media","target":"com.android.mtp/com.android.mtp.MtpReceiver",)"
            R"("time":"12-09 17:03:12.854","level":"I","tag":"am_proc_start",)"
            R"("message":"[0,5980,10025,android.process.media,broadcast,{com.android.mtp/com.android.mtp.MtpReceiver}]"})",
            R"({"event":"death","pid":5980,"package":"android.process.media","time":"12-09 17:03:13.042","level":"I",)"
            R"("tag":"ActivityManager","message":"Killing 5980:android.process.media/u0a25 (adj 905): empty #1"})",
            R"({"event":"start","pid":6107,"package":"android.process.media","target":"com.android.mtp/com.android.mtp.MtpReceiver",)"
            R"("time":"12-09 17:03:59.604","level":"I","tag":"am_proc_start",)"
            R"("message":"[0,6107,10025,android.process.media,broadcast,{com.android.mtp/com.android.mtp.MtpReceiver}]"})",
            R"({"event":"death","pid":6107,"package":"android.process.media","time":"12-09 17:03:59.813","level":"I",)"
            R"("tag":"ActivityManager","message":"Killing 6107:android.process.media/u0a25 (adj 905): empty #1"})"));
}

/// What columns show, one entry a record or banner: "start PID", "death PID",
/// or "PID|LEVEL|MESSAGE". Read from a run with -N -P -S that nothing wraps:
/// PID, tag and badge at fixed columns.
std::vector<std::string> shown_in_columns(const std::string& out) {
    std::vector<std::string> shown;
    const std::vector<std::string> lines = testing::output_lines(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find(" created for ") != std::string::npos && i + 1 < lines.size()) {
            const std::string& pid_line = lines[i + 1];
            const auto at = pid_line.find("PID: ") + 5;
            shown.push_back("start " + pid_line.substr(at, pid_line.find(' ', at) - at));
        } else if (const auto at = line.find("(PID: "); at != std::string::npos && line.ends_with(") ended")) {
            shown.push_back("death " + line.substr(at + 6, line.size() - 7 - (at + 6)));
        } else if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            std::string pid = line.substr(0, 5);
            pid.erase(pid.find_last_not_of(' ') + 1);
            shown.push_back(pid + "|" + line[28] + "|" + line.substr(31));
        }
    }
    return shown;
}

std::vector<std::string> shown_in_json(const std::string& out) {
    std::vector<std::string> shown;
    for (const auto& object : json_lines(out)) {
        if (object.contains("event")) {
            shown.push_back(object.at("event").get<std::string>() + " " + testing::id_text(object.at("pid")));
        } else {
            // JSON has the PID and message as logged; the columns show the owner, and a
            // backtrace's frame cut to its text.
            const std::string pid = testing::id_text(object.contains("owner") ? object.at("owner") : object.at("pid"));
            std::string message = object.at("message").get<std::string>();
            if (const auto text = message.find_first_not_of(' '); text != std::string::npos && message[text] == '#') {
                message.erase(0, text);
            }
            shown.push_back(pid + "|" + object.at("level").get<std::string>() + "|" + message);
        }
    }
    return shown;
}

TEST(JsonLines, FiltersFollowingAndReattributionPickWhatColumnsShow) {
    const std::string strict_mode =
        "D/StrictMode( 1001): StrictMode policy violation; ~duration=319 ms: "
        "android.os.StrictMode$StrictModeDiskReadViolation\n";
    // Columns show a StrictMode message cut after its duration; JSON the whole raw text.
    const std::string log =
        with_line_replaced(read_test_data("follow/lifecycle.log"), strict_mode.substr(0, strict_mode.size() - 1), "");
    EXPECT_THAT(run_droidtail({"--json", "-a"}, strict_mode).out,
                ::testing::HasSubstr(R"("message":"StrictMode policy violation; ~duration=319 ms: )"
                                     R"(android.os.StrictMode$StrictModeDiskReadViolation"})"));
    const Words option_sets[] = {
        {"com.example.app"},
        {"-l", "W", "com.example.app"},
        {"-I", "com.example.app"},
        {"-t", "AppTag", "com.example.app"},
        {"-i", "AppTag,Net", "com.example.app"},
        {"com.example.app:remote"},
        {"-a"},
    };
    for (const auto& options : option_sets) {
        Words columns = {"-N", "-P", "-S"};
        columns.insert(columns.end(), options.begin(), options.end());
        Words json = {"--json"};
        json.insert(json.end(), options.begin(), options.end());
        const std::vector<std::string> expected = shown_in_columns(run_droidtail(columns, log, WIDE).out);
        ASSERT_FALSE(expected.empty()) << options.front();
        EXPECT_EQ(shown_in_json(run_droidtail(json, log, WIDE).out), expected) << options.front();
    }
}

TEST(JsonLines, HostileBytesComeOutAsOneParsableLineEach) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) {
        if (c != '\n' && c != '\r') controls += static_cast<char>(c);  // those end the line
    }
    controls += '\x7f';
    std::string c1;
    for (int c = 0x80; c < 0xA0; ++c) c1 += "\xC2" + std::string(1, static_cast<char>(c));
    const std::string input = "12-09 16:50:49.418 10086  2420  4815 I Tag \"q\" \\: a" + controls + "b " + c1 +
                              " \"quoted\" \\back\\slash\\ \xff\xfe\xc0\xaf\xed\xa0\x80|\xe2\x82|\xf4\x90\x80\x80 end\n"
                              "I/Brief\x1b[31m\x9b(  123): \x1b]0;title\x07x\x1b[2J\x00y\n"s
                              "D/Plain( 77): \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE5\xBF\x97 \xF0\x9F\x98\x80\n";
    const std::string fffd = "\xEF\xBF\xBD";
    const RunResult result = run_droidtail({"--json", "-a"}, input);
    EXPECT_EQ(result.status, 0);
    for (std::size_t i = 0; i < result.out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(result.out[i]);
        ASSERT_TRUE(byte >= 0x20 ? byte != 0x7F : byte == '\n') << "byte " << int(byte) << " at " << i;
    }
    const std::vector<json> records = json_lines(result.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].at("tag"), "Tag \"q\" \\");
    // Undecodable bytes are U+FFFD, one for each maximal bad sequence.
    EXPECT_EQ(records[0].at("message"), "a" + controls + "b " + c1 + " \"quoted\" \\back\\slash\\ " + fffd + fffd +
                                            fffd + fffd + fffd + fffd + fffd + "|" + fffd + "|" + fffd + fffd + fffd +
                                            fffd + " end");
    EXPECT_EQ(records[1].at("tag"), "Brief\x1b[31m" + fffd);
    EXPECT_EQ(records[1].at("message"), "\x1b]0;title\x07x\x1b[2J\x00y"s);
    EXPECT_EQ(records[2].at("message"), "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE5\xBF\x97 \xF0\x9F\x98\x80");
}

TEST_F(BugReportRun, JsonToAFileIsTheSameAsOnStandardOutputWithTheStatusOnStandardError) {
    write_report(EXCERPT);
    const RunResult result =
        run_droidtail({"--json", "-o", file("out.jsonl"), "-f", file("report.zip"), "com.android.systemui"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, styled_status(SYSTEMUI_STATUS) + styled_status(REPORT_STATUS));
    EXPECT_EQ(testing::read_file(file("out.jsonl")), result.out);
    const std::vector<json> records = json_lines(result.out);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(testing::output_lines(result.out)[3],
              R"({"time":"12-09 06:02:25.329","pid":2420,"tid":2538,"uid":10086,"level":"I",)"
              R"("tag":"binder_sample","package":"com.android.systemui",)"
              R"("message":"[android.app.IActivityManager,13,12,com.android.systemui,2]","buffer":"events"})");
}

TEST_F(BugReportRun, AFileThatCannotBeReadStopsTheRunBeforeAnythingElse) {
    fs::create_directory(file("dir"));
    testing::write_bytes(file("corrupt.zip"), std::string("PK\x03\x04", 4) + "a zip signature and nothing else");
    testing::write_zip(file("no-main.zip"), {{MAIN_ENTRY, EXCERPT}, {"version.txt", "2.0"}});
    struct Case {
        std::string name;
        std::string reason;  ///< the start of it, where libzip words the rest
    };
    const Case cases[] = {
        {"missing.zip", "No such file or directory"},
        {"dir", "it is a directory"},
        {"corrupt.zip", "the zip archive is damaged or cut short ("},
        {"no-main.zip", "the zip archive holds no main_entry.txt"},
    };
    testing::FakeAdb fake;
    for (const auto& c : cases) {
        for (const bool json : {false, true}) {
            // -c would ask the device and -o would make a file, were the run to go on.
            Words args{"-c", "-o", file("out.txt"), "-f", file(c.name)};
            if (json) args.push_back("--json");
            const RunResult result = run_droidtail(args, "I/Tag( 1): on standard input\n", fake.env());
            EXPECT_EQ(result.status, 1) << c.name;
            EXPECT_EQ(result.out, "") << c.name;
            const std::string message = "\x1b[1;91mdroidtail: cannot open capture '" + file(c.name) + "': " + c.reason;
            EXPECT_THAT(result.err, ::testing::StartsWith(message)) << c.name;
            EXPECT_THAT(result.err, ::testing::EndsWith("\x1b[0m\n")) << c.name;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
    EXPECT_THAT(fake.invocations(), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(file("out.txt")));

    // The same run on a readable capture does ask the device.
    testing::write_bytes(file("log.txt"), "I/Tag( 1): x\n");
    EXPECT_EQ(run_droidtail({"-c", "-o", file("out.txt"), "-f", file("log.txt")}, "", fake.env()).status, 0);
    EXPECT_THAT(fake.invocations(), ::testing::ElementsAre(Words{"shell", "dumpsys", "activity", "activities"}));
}

}  // namespace
}  // namespace droidtail
