#include "input/log_format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <vector>

#include "support/run_droidtail.h"
#include "utils/text.h"

namespace droidtail {
namespace {

/// Every field of a record in one line, so a table row shows the whole record.
std::string describe(const LogRecord& r) {
    static const char* const FORMATS[] = {"brief", "time", "threadtime", "studio", "compact"};
    std::string text = FORMATS[static_cast<int>(r.format)];
    for (const std::string_view field :
         {std::string_view(&r.letter, 1), r.tag, r.pid, r.message, r.date, r.time, r.zone, r.tid, r.uid}) {
        text += '|';
        text += field;
    }
    return text;
}

struct ParseCase {
    const char* name;
    const char* line;
    /// describe() of the record: format|letter|tag|pid|message|date|time|zone|tid|uid;
    /// empty for a line that is no record.
    const char* record;
};

class ParseLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLine, GivesTheRecord) {
    const ParseCase& c = GetParam();
    const auto record = parse_log_line(c.line);
    EXPECT_EQ(record ? describe(*record) : "", c.record);
}

// Real lines from the captures under /work/shared/real-logs (pixel and mt8168
// threadtime, the mt8168 bug report), and logcat's shapes for the modifiers.
INSTANTIATE_TEST_SUITE_P(
    Records, ParseLine,
    ::testing::Values(
        ParseCase{"Brief",
                  "I/ActivityManager(  832): Start proc 5980:android.process.media/u0a25 for broadcast "
                  "{com.android.mtp/com.android.mtp.MtpReceiver}",
                  "brief|I|ActivityManager|832|Start proc 5980:android.process.media/u0a25 for broadcast "
                  "{com.android.mtp/com.android.mtp.MtpReceiver}|||||"},
        ParseCase{"Threadtime",
                  "05-12 10:59:05.147  1625  1724 I ActivityManager: Start proc 16074:com.android.vending/u0a150 "
                  "for service {x}",
                  "threadtime|I|ActivityManager|1625|Start proc 16074:com.android.vending/u0a150 for service "
                  "{x}|05-12|10:59:05.147||1724|"},
        // The padded tag is stripped; the message keeps its own ": ".
        ParseCase{"ThreadtimePaddedTag",
                  "12-09 06:01:35.559   202   202 I auditd  : SELinux: Loaded service_contexts from:",
                  "threadtime|I|auditd|202|SELinux: Loaded service_contexts from:|12-09|06:01:35.559||202|"},
        // The message keeps its leading spaces, as in brief.
        ParseCase{"ThreadtimeIndentedMessage",
                  "12-09 06:01:35.559   202   202 I auditd  :     /system/etc/selinux/plat_service_contexts",
                  "threadtime|I|auditd|202|    /system/etc/selinux/plat_service_contexts|12-09|06:01:35.559||202|"},
        ParseCase{"ThreadtimeFivePlaceIds", "05-12 11:42:47.073 18353 18353 D ImsService: created",
                  "threadtime|D|ImsService|18353|created|05-12|11:42:47.073||18353|"},
        ParseCase{"ThreadtimeBlankTag",
                  "05-12 10:37:41.189  1101  1101 W         : [17:37:41.160145][dhd][wlan]dhd_os_check_wakelock_all",
                  "threadtime|W||1101|[17:37:41.160145][dhd][wlan]dhd_os_check_wakelock_all|05-12|10:37:41.189||1101|"},
        // A kernel record: the tag ends at the first ": ", even inside what the
        // kernel meant as a time.
        ParseCase{"ThreadtimeTagHoldingColonSpace",
                  "05-12 10:35:07.709     0     0 W [    C6] [17: 35:07.680114][dhd][wlan]ETHER_TYPE_802_1X[wlan0] "
                  "[RX]: EAPOL Packet",
                  "threadtime|W|[    C6] [17|0|35:07.680114][dhd][wlan]ETHER_TYPE_802_1X[wlan0] [RX]: EAPOL "
                  "Packet|05-12|10:35:07.709||0|"},
        ParseCase{
            "ThreadtimeTagWithSpaces",
            "05-12 10:33:19.877  1101  1101 I exynos-pcie-rc 14520000.pcie: AFC cal mode set to restart",
            "threadtime|I|exynos-pcie-rc 14520000.pcie|1101|AFC cal mode set to restart|05-12|10:33:19.877||1101|"},
        // A message that holds a time of its own stays whole.
        ParseCase{"ThreadtimeMessageHoldingATime",
                  "05-12 11:40:13.886  1625  1707 V WindowManager: Finish Transition #22: created at 05-12 "
                  "11:40:13.549 collect-started=0.111ms",
                  "threadtime|V|WindowManager|1625|Finish Transition #22: created at 05-12 11:40:13.549 "
                  "collect-started=0.111ms|05-12|11:40:13.886||1707|"},
        ParseCase{"ThreadtimeMessageHoldingARecord",
                  "05-12 11:40:13.886  1625  1707 I Relay   : 05-12 11:40:13.549  1  2 E Inner: text",
                  "threadtime|I|Relay|1625|05-12 11:40:13.549  1  2 E Inner: text|05-12|11:40:13.886||1707|"},
        ParseCase{"BriefMessageHoldingATime",
                  "I/mtkcam-devicemgr(  625): [detachOpenDeviceLocked] openTimestamp:12-09 16:58:28.852",
                  "brief|I|mtkcam-devicemgr|625|[detachOpenDeviceLocked] openTimestamp:12-09 16:58:28.852|||||"},
        // Bug report: -v threadtime -v printable -v uid.
        ParseCase{"ThreadtimeNumericUid",
                  "12-09 16:50:47.184  1000   832  5443 I ActivityManager: Changes in ProcessRecord{336fc56 "
                  "3115:com.android.providers.media.module/u0a100}: 4",
                  "threadtime|I|ActivityManager|832|Changes in ProcessRecord{336fc56 "
                  "3115:com.android.providers.media.module/u0a100}: 4|12-09|16:50:47.184||5443|1000"},
        ParseCase{
            "ThreadtimeNamedUidPrintable",
            R"(12-09 17:02:22.017  wifi  2417  2417 D wpa_supplicant: wlan0: BSS: Remove id 1033 SSID '\\xe8\\x8d\\xa3Magic Vs')",
            R"(threadtime|D|wpa_supplicant|2417|wlan0: BSS: Remove id 1033 SSID '\\xe8\\x8d\\xa3Magic Vs'|12-09|17:02:22.017||2417|wifi)"},
        ParseCase{"ThreadtimeAppUid", "12-09 17:03:12.855 u0_a25  5980  5980 I Zygote  : seccomp disabled",
                  "threadtime|I|Zygote|5980|seccomp disabled|12-09|17:03:12.855||5980|u0_a25"},
        ParseCase{"ThreadtimeSystemUid", "12-09 17:03:12.855 system   832   862 I ActivityManager: x",
                  "threadtime|I|ActivityManager|832|x|12-09|17:03:12.855||862|system"},
        // logcat -v year, -v usec, -v nsec, -v zone, and all of them together.
        ParseCase{"ThreadtimeYear", "2025-12-09 17:03:12.855   832   862 I ActivityManager: x",
                  "threadtime|I|ActivityManager|832|x|2025-12-09|17:03:12.855||862|"},
        ParseCase{"ThreadtimeUsec", "12-09 17:03:12.855123   832   862 I ActivityManager: x",
                  "threadtime|I|ActivityManager|832|x|12-09|17:03:12.855123||862|"},
        ParseCase{"ThreadtimeNsec", "12-09 17:03:12.855123456   832   862 I ActivityManager: x",
                  "threadtime|I|ActivityManager|832|x|12-09|17:03:12.855123456||862|"},
        ParseCase{"ThreadtimeZone", "12-09 17:03:12.855 +0800   832   862 I ActivityManager: x",
                  "threadtime|I|ActivityManager|832|x|12-09|17:03:12.855|+0800|862|"},
        ParseCase{"ThreadtimeEveryModifier",
                  "2025-12-09 17:03:12.855123456 -0330  1000   832   862 I ActivityManager: x",
                  "threadtime|I|ActivityManager|832|x|2025-12-09|17:03:12.855123456|-0330|862|1000"},
        ParseCase{"Time",
                  "12-09 17:03:12.855 I/ActivityManager(  832): Start proc 5980:android.process.media/u0a25 for "
                  "broadcast {x}",
                  "time|I|ActivityManager|832|Start proc 5980:android.process.media/u0a25 for broadcast "
                  "{x}|12-09|17:03:12.855|||"},
        ParseCase{"TimeEveryModifier",
                  "2025-12-09 17:03:12.855123 +0800 D/zlyNB   ( 3784): ------PhotoDevice2Controller",
                  "time|D|zlyNB|3784|------PhotoDevice2Controller|2025-12-09|17:03:12.855123|+0800||"},
        // The level letter is any capital, as in brief.
        ParseCase{"ThreadtimeAssert", "05-12 10:59:05.147  1625  1724 A libc    : abort",
                  "threadtime|A|libc|1625|abort|05-12|10:59:05.147||1724|"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    NonRecords, ParseLine,
    ::testing::Values(
        ParseCase{"Divider", "--------- beginning of main", ""}, ParseCase{"Empty", "", ""},
        // Records without a message end in ":" once the line is trimmed; brief
        // drops them too.
        ParseCase{"ThreadtimeEmptyMessage", "05-12 11:42:46.614   927 18047 I Lyric   :", ""},
        ParseCase{"ThreadtimeEmptyMessageLongTag", "05-12 11:43:13.284  8421  8675 E PlayMovies:", ""},
        ParseCase{"BriefEmptyMessage", "I/DEBUG   (  171):", ""},
        ParseCase{"TimeEmptyMessage", "12-09 17:03:12.855 I/DEBUG   (  171):", ""},
        // Bug report sections whose lines begin with a time.
        ParseCase{"DumpColonMillis", "12-09 06:02:21:502 AudioService()", ""},
        ParseCase{"DumpMillisAndOneNumber", "2025-12-09 06:02:23.009 851 Loaded 0 items", ""},
        ParseCase{"DumpMillisAndText", "12-09 06:02:29.204 WIFI_ENABLED screenOn=true cellularData=false", ""},
        ParseCase{"DumpNoFraction", "2025-12-09 06:02:14 system_server_strictmode (text, 1316 bytes)", ""},
        ParseCase{"DumpIsoTime", "2025-12-09T16:05:56.310728 - schedulePeriodicScanTimer intervalMs 40000", ""},
        ParseCase{"DumpTimeOnly", "17:03:22 - 0x00000001 pid=  832 uid= 1000 package=com.android.server.power", ""},
        ParseCase{"DumpSlashDate", "12/9/25 6:02 AM: Adding duplicate shared id: 1000 name=android", ""},
        ParseCase{"DumpPercentile", "90th percentile: 10ms", ""},
        ParseCase{"DumpFourFractionDigits", "12-09 17:03:12.8551   832   862 I ActivityManager: x", ""},
        ParseCase{"Kernel", "<6>[ 2418.344572][    C0] swapper/0: [ISP]P1_DON_223(0x3134002,0x3134002)", ""},
        ParseCase{"KernelNoPriority", "[ 2418.344572] init: Service 'bootanim' (pid 435) exited with status 0", ""},
        // A name is a uid, never a PID; and no more than three columns.
        ParseCase{"NamedPidWithoutUid", "12-09 17:03:12.855 system   832 I ActivityManager: x", ""},
        ParseCase{"FourColumns", "12-09 17:03:12.855 1 2 3 4 I ActivityManager: x", ""},
        ParseCase{"OneColumn", "12-09 17:03:12.855   832 I ActivityManager: x", ""},
        ParseCase{"LetterWithoutSpace", "12-09 17:03:12.855   832   862 IActivityManager: x", ""},
        ParseCase{"LowercaseLetter", "12-09 17:03:12.855   832   862 i ActivityManager: x", ""},
        ParseCase{"CommandFailure", "*** command 'logcat -L -b all -v threadtime -v printable -v uid -d *:v' failed",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The stamp's shape is tested sixteen bytes at once and the tag's ": " sixteen
// places a step: every byte of the shape counts, and a tag of any length ends
// at its first ": ".
TEST(Threadtime, EveryStampByteCountsAndTagsOfEveryLength) {
    const std::string line = "12-09 06:01:35.550   832   862 I Tag: m";
    ASSERT_TRUE(parse_log_line(line));
    for (std::size_t at = 0; at < 18; ++at) {
        std::string broken = line;
        broken[at] = std::isdigit(static_cast<unsigned char>(line[at])) ? 'x' : '0';
        const auto record = parse_log_line(broken);
        EXPECT_TRUE(!record || record->format != LogFormat::Threadtime) << broken;
    }
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string tag(length, 'a');
        tag[length / 2] = ':';  // a colon without its space is part of the tag
        const std::string line = "12-09 06:01:35.550   832   862 I " + tag + ": x: y";  // the record views it
        const auto record = parse_log_line(line);
        ASSERT_TRUE(record) << length;
        EXPECT_EQ(record->tag, tag) << length;
        EXPECT_EQ(record->message, "x: y") << length;
    }
}

// A brief PID's padding and digits are read sixteen bytes at once where they
// end within them, and walked otherwise: every width gives the same fields.
TEST(Brief, PidsOfEveryPaddingAndWidth) {
    for (std::size_t pad = 0; pad <= 18; ++pad) {
        for (std::size_t digits = 1; digits <= 18; ++digits) {
            const std::string pid(digits, '7');
            const std::string line = "W/Tag(" + std::string(pad, ' ') + pid + "): a message";
            const auto record = parse_log_line(line);
            ASSERT_TRUE(record) << line;
            EXPECT_EQ(record->pid, pid) << line;
            EXPECT_EQ(record->tag, "Tag") << line;
            EXPECT_EQ(record->message, "a message") << line;
            // No digits, or something else after them: the '(' is part of the tag, and no shape follows.
            EXPECT_FALSE(parse_log_line("W/Tag(" + std::string(pad, ' ') + pid + "x): m")) << line;
        }
        EXPECT_FALSE(parse_log_line("W/Tag(" + std::string(pad, ' ') + "): a message message message"));
    }
}

struct TimeColumnCase {
    const char* line;
    const char* column;
};

// The PID and TID columns are read sixteen bytes at once where they fit there,
// and walked otherwise: every padding and width gives the same fields.
TEST(Threadtime, ColumnsOfEveryWidthAndPadding) {
    for (std::size_t pad = 0; pad <= 6; ++pad) {
        for (std::size_t pid_digits = 1; pid_digits <= 7; ++pid_digits) {
            for (std::size_t tid_digits = 1; tid_digits <= 7; ++tid_digits) {
                for (const std::size_t gap : {1, 3}) {
                    const std::string pid = std::string(pid_digits - 1, '1') + "9";
                    const std::string tid = std::string(tid_digits - 1, '2') + "8";
                    const std::string line = "12-09 06:01:35.550 " + std::string(pad, ' ') + pid +
                                             std::string(gap, ' ') + tid + "  W Tag     : a message";
                    const auto record = parse_log_line(line);
                    ASSERT_TRUE(record) << line;
                    EXPECT_EQ(record->pid, pid) << line;
                    EXPECT_EQ(record->tid, tid) << line;
                    EXPECT_EQ(record->letter, 'W') << line;
                    EXPECT_EQ(record->tag, "Tag") << line;
                    EXPECT_EQ(record->message, "a message") << line;
                    EXPECT_TRUE(record->uid.empty()) << line;
                    // A column of letters before them is a uid; letters in the PID's place are no record.
                    // The record views its line: the line outlives it.
                    const std::string uid_line = "12-09 06:01:35.550 u0_a12 " + pid + " " + tid + " W T: m";
                    const auto with_uid = parse_log_line(uid_line);
                    ASSERT_TRUE(with_uid) << line;
                    EXPECT_EQ(with_uid->uid, "u0_a12");
                    EXPECT_EQ(with_uid->pid, pid);
                    EXPECT_FALSE(parse_log_line("12-09 06:01:35.550 " + pid + "x " + tid + " W T: m")) << line;
                }
            }
        }
    }
}

// logcat pads the PID and TID to 5: such columns after a millisecond stamp are
// read from fixed places, any other width or stamp by the general reading. Every
// width, and the level letter's byte and the one after it, give the same fields.
TEST(Threadtime, LogcatsPaddedColumnsOfEveryWidth) {
    for (std::size_t pid_digits = 1; pid_digits <= 7; ++pid_digits) {
        for (std::size_t tid_digits = 1; tid_digits <= 7; ++tid_digits) {
            for (const char* stamp : {"12-09 06:01:35.550", "12-09 06:01:35.550123"}) {
                const std::string pid = std::string(pid_digits - 1, '1') + "9";
                const std::string tid = std::string(tid_digits - 1, '2') + "8";
                const auto padded = [](const std::string& digits) {
                    return std::string(digits.size() < 5 ? 5 - digits.size() : 0, ' ') + digits;
                };
                const std::string head = std::string(stamp) + " " + padded(pid) + " " + padded(tid) + " ";
                const std::string line = head + "W Tag     : a message";
                const auto record = parse_log_line(line);
                ASSERT_TRUE(record) << line;
                EXPECT_EQ(describe(*record), "threadtime|W|Tag|" + pid + "|a message|12-09|" +
                                                 std::string(stamp).substr(6) + "||" + tid + "|")
                    << line;
                EXPECT_FALSE(parse_log_line(head + "w Tag: m")) << line;
                EXPECT_FALSE(parse_log_line(head + "WTag: m")) << line;
            }
        }
    }
}

TEST(TimeColumn, IsTheTimeOfDayToMillisecondsOrBlanks) {
    const TimeColumnCase cases[] = {
        {"12-09 17:03:12.855   832   862 I ActivityManager: x", "17:03:12.855"},
        {"12-09 17:03:12.855123   832   862 I ActivityManager: x", "17:03:12.855"},
        {"2025-12-09 17:03:12.855123456 +0800   832   862 I ActivityManager: x", "17:03:12.855"},
        {"12-09 17:03:12.999 I/ActivityManager(  832): x", "17:03:12.999"},
        {"I/ActivityManager(  832): x", "            "},
    };
    for (const auto& c : cases) {
        const auto record = parse_log_line(c.line);
        ASSERT_TRUE(record) << c.line;
        std::string out = "<";
        append_time_column(out, *record);
        EXPECT_EQ(out, std::string("<") + c.column) << c.line;
        EXPECT_EQ(out.size() - 1, static_cast<std::size_t>(TIME_COLUMN_WIDTH));
    }
}

struct BriefFormCase {
    const char* line;
    const char* brief;
};

// The brief form is what logcat -v brief writes for the same record: the real
// brief capture of the mt8168 session holds these lines.
TEST(BriefForm, IsLogcatsBriefLine) {
    const BriefFormCase cases[] = {
        {"12-09 17:03:12.855   832   862 I ActivityManager: Start proc 5980:android.process.media/u0a25 for x",
         "I/ActivityManager(  832): Start proc 5980:android.process.media/u0a25 for x"},
        {"12-09 17:03:12.793  5980  5980 I Zygote  : seccomp disabled by setenforce 0",
         "I/Zygote  ( 5980): seccomp disabled by setenforce 0"},
        {"05-12 11:42:47.073 18353 18353 D Ims: created", "D/Ims     (18353): created"},
        {"05-12 10:37:41.189  1101  1101 W         : [17:37:41.160145][dhd]",
         "W/        ( 1101): [17:37:41.160145][dhd]"},
        {"12-09 17:02:22.017  wifi  2417  2417 D wpa_supplicant:   indented", "D/wpa_supplicant( 2417):   indented"},
        // A time line keeps its brief part as written, padding or none.
        {"12-09 17:03:12.855 +0800 D/StrictMode(23890): policy", "D/StrictMode(23890): policy"},
        {"12-09 17:03:12.855 D/x(1): y", "D/x(1): y"},
        {"D/x(1): y", "D/x(1): y"},
    };
    for (const auto& c : cases) {
        const auto record = parse_log_line(c.line);
        ASSERT_TRUE(record) << c.line;
        std::string scratch;
        const std::string_view brief = brief_form(c.line, *record, scratch);
        EXPECT_EQ(brief, c.brief);
        // Read back, the brief form is the same record.
        const auto again = parse_log_line(brief);
        ASSERT_TRUE(again) << brief;
        EXPECT_EQ(again->letter, record->letter);
        EXPECT_EQ(again->tag, record->tag);
        EXPECT_EQ(again->pid, record->pid);
        EXPECT_EQ(again->message, record->message);
    }
}

std::vector<std::string> read_lines(const std::string& name) {
    std::istringstream stream(testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The brief rewrite of the real threadtime excerpt (made by
// scripts/threadtime_to_brief.py) agrees with the parser line for line: the same
// lines are records, and each record's brief form is its brief line.
TEST(BriefForm, MatchesTheRewrittenCapture) {
    const auto threadtime = read_lines("mt8168-android13-media.threadtime.log");
    const auto brief = read_lines("mt8168-android13-media.rewritten.brief.log");
    ASSERT_EQ(threadtime.size(), brief.size());
    std::size_t records = 0;
    for (std::size_t i = 0; i < threadtime.size(); ++i) {
        const std::string_view line = strip_unicode_space(threadtime[i]);
        const auto record = parse_log_line(line);
        const auto brief_record = parse_log_line(strip_unicode_space(brief[i]));
        ASSERT_EQ(record.has_value(), brief_record.has_value()) << "line " << i + 1 << ": " << line;
        if (!record) continue;
        ++records;
        EXPECT_EQ(record->format, LogFormat::Threadtime) << line;
        std::string scratch;
        EXPECT_EQ(brief_form(line, *record, scratch), strip_unicode_space(brief[i])) << "line " << i + 1;
    }
    EXPECT_EQ(records, 830u);  // all but one record without a message
}

// A threadtime head is read three ways: the usual head from two sixteen-byte
// loads, the PID and TID columns from one, and a walk over the columns. Each
// line of the captures, its columns moved by a space (the load of the columns
// then) and by twelve (the walk then), reads as the same record.
TEST(ThreadtimeHead, EachReaderReadsTheSameRecord) {
    const auto fields = [](const LogRecord& r) {
        return std::vector<std::string>{std::string(1, r.letter), std::string(r.date),   std::string(r.time),
                                        std::string(r.pid),       std::string(r.tid),    std::string(r.uid),
                                        std::string(r.tag),       std::string(r.message)};
    };
    std::size_t compared = 0;
    for (const char* name : {"mt8168-android13.threadtime.log", "mt8168-android13-media.threadtime.log"}) {
        std::istringstream text(testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + name));
        for (std::string line; std::getline(text, line);) {
            const auto record = parse_log_line(line);
            if (!record || record->format != LogFormat::Threadtime) continue;
            ++compared;
            for (const std::size_t spaces : {1, 12}) {
                std::string moved = line;
                moved.insert(18, spaces, ' ');  // after "MM-DD HH:MM:SS.mmm"
                const auto again = parse_log_line(moved);
                ASSERT_TRUE(again) << moved;
                EXPECT_EQ(fields(*again), fields(*record)) << moved;
            }
        }
    }
    EXPECT_GT(compared, 20000u);
}

}  // namespace
}  // namespace droidtail
