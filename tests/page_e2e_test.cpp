/*
 * Runs droidtail with --html on captures, a live stream and a fake adb, then checks the page it
 * writes, as bytes in the file or as the DOM left once Chromium has run the page's script. Most
 * expected counts come from droidtail's other outputs on the same capture: --json for records,
 * --summary for levels and crashes, -q for queries. Page and console must therefore agree,
 * whatever the capture holds. The PageInBrowser tests share a fixture that finds the browser and
 * owns a temporary directory; the Page tests need no browser.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_adb.h"
#include "support/page_browser.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunResult;

const std::string REAL_LOGS = DROIDTAIL_REAL_LOGS;

std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    // Binary mode writes the bytes as given, broken UTF-8 included. The temporary stream closes at
    // the end of this statement, so the file is complete before a run reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

/// The records of a --json run: its lines that are no banner.
std::size_t json_records(const std::string& out) {
    std::size_t records = 0;
    // A banner is an object with an "event" key and counts 0. A line that is not JSON makes parse
    // throw, so stray text in the output fails the test instead of being counted.
    for (const auto& line : testing::output_lines(out))
        records += nlohmann::json::parse(line).contains("event") ? 0 : 1;
    return records;
}

/// `text` as a URL fragment's value: everything but the unreserved characters percent-encoded.
std::string url_encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because both isalnum and the two table lookups below need a
    // value from 0 to 255; a negative char would index before the table.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // A blank, byte 0x20, becomes '%', hex[2], hex[0], that is "%20". A character of
            // several UTF-8 bytes gives one such group for each byte.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

/// A page's file is whole: it ends as it must, the run's end written or not.
void expect_whole_page(const std::string& html) {
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n")) << html.substr(0, 100);
    // The failure message shows the last 200 bytes at most; the size test keeps the subtraction
    // from wrapping round on a shorter file.
    EXPECT_TRUE(html.ends_with("</body>\n</html>\n")) << html.substr(html.size() > 200 ? html.size() - 200 : 0);
}

class PageInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium_ = testing::find_chromium();
        // GTEST_SKIP returns from SetUp, so no directory is made and the test body does not run.
        if (chromium_.empty()) GTEST_SKIP() << "no chromium on PATH (Debian package chromium)";
        dir_ = testing::make_temp_dir();
    }
    void TearDown() override {
        // TearDown runs after a skip too, and dir_ is then still empty.
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    /// The page's DOM once its script ran, `fragment` after its URL; no console message allowed.
    std::string dom_of(const std::string& page, const std::string& fragment = "") {
        // The fragment is appended as it stands: the caller writes the "#q=" and encodes the
        // value.
        const auto load = testing::load_page(chromium_, "file://" + page + fragment, {"--dump-dom"});
        EXPECT_EQ(load.status, 0);
        EXPECT_THAT(load.console, ::testing::IsEmpty()) << fragment;
        return load.dom;
    }
    // A page without the attribute makes value() throw, which fails the test; a page whose script
    // never set its counts cannot pass as one that shows 0 records.
    std::size_t shown(const std::string& dom) { return std::stoul(testing::body_attribute(dom, "data-shown").value()); }
    void expect_answers_as_minus_q(const std::string& file, const std::string& package,
                                   const std::vector<std::string>& queries);

    std::string chromium_;
    std::string dir_;
};

// Compares one page with three other views of its capture: the --json records, the --summary
// counts and a -q run. The page is then loaded afresh for each question, as its state lives in the
// URL's fragment.
TEST_F(PageInBrowser, ARealCaptureLoadsWithItsRecordsItsErrorsAndItsCrashes) {
    const std::string capture = REAL_LOGS + "/thali-nexus5-android4.4.brief.log";
    const std::string page = dir_ + "/page.html";
    const RunResult run = testing::run_droidtail({"-a", "-N", "-f", capture, "--html", page});
    ASSERT_EQ(run.status, 0) << run.err;
    const RunResult json = testing::run_droidtail({"-a", "--json", "-f", capture});
    const auto summary =
        nlohmann::json::parse(testing::run_droidtail({"-a", "--summary", "--json", "-f", capture}).out);

    const std::string dom = dom_of(page);
    EXPECT_EQ(testing::body_attribute(dom, "data-records"), std::to_string(json_records(json.out)));
    EXPECT_EQ(testing::body_attribute(dom, "data-shown"), std::to_string(json_records(json.out)));
    // The summary lists some crashes and only counts the others in more_crashes, while the page
    // counts both kinds, so the two are added.
    EXPECT_EQ(testing::body_attribute(dom, "data-crashes"),
              std::to_string(summary.at("crashes").size() + summary.at("more_crashes").get<std::size_t>()));
    EXPECT_THAT(dom, HasSubstr("java.lang.NoSuchMethodError: android.bluetooth.BluetoothAdapter"));

    const std::string errors = dom_of(page, "#q=level:E");
    const auto& levels = summary.at("levels");
    // level:E means E and above, so the fatal records belong to the answer along with the errors.
    EXPECT_EQ(shown(errors), levels.at("E").get<std::size_t>() + levels.at("F").get<std::size_t>());

    // Typed into the box, a query answers at once, and the address keeps it for a link.
    const std::string typed = testing::type_query(chromium_, "file://" + page, "level:E tag:AndroidRuntime");
    // An empty report would make the parse below throw; stopping here gives a plainer failure.
    ASSERT_FALSE(typed.empty());
    const auto answer = nlohmann::json::parse(typed);
    const RunResult asked = testing::run_droidtail({"-a", "--json", "-f", capture, "-q", "level:E tag:AndroidRuntime"});
    EXPECT_EQ(answer.at("shown").get<std::string>(), std::to_string(json_records(asked.out)));
    // In the address the blank is encoded and the colons are not, unlike what url_encoded makes of
    // the same query. The page has to read both spellings.
    EXPECT_EQ(answer.at("hash"), "#q=level:E%20tag:AndroidRuntime");

    const std::string screenshot = dir_ + "/page.png";
    const auto load = testing::load_page(chromium_, "file://" + page, {"--screenshot=" + screenshot});
    EXPECT_EQ(load.status, 0);
    // A PNG file starts with byte 0x89 and the letters PNG. This shows that an image was written,
    // not what is in it.
    EXPECT_THAT(testing::read_file(screenshot), ::testing::StartsWith("\x89PNG"));
}

/// The page's answer to each query (its URL's fragment) against -q's on the same capture.
void PageInBrowser::expect_answers_as_minus_q(const std::string& file, const std::string& package,
                                              const std::vector<std::string>& queries) {
    const std::string path = REAL_LOGS + "/" + file;
    // The page is written once, without a query, and then asked each one through its fragment. It
    // stays in dir_ under this fixed name because the crash capture's test opens it again for the
    // queries that are refused.
    const std::string page = dir_ + "/query.html";
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_EQ(testing::run_droidtail({"-a", "-f", path, "--html", page, package}).status, 0);
    for (const std::string& query : queries) {
        const RunResult json = testing::run_droidtail({"-a", "--json", "-f", path, "-q", query, package});
        ASSERT_EQ(json.status, 0) << query << json.err;
        // What is compared is the number of records, not which ones they are: two different sets
        // of the same size would pass.
        EXPECT_EQ(shown(dom_of(page, "#q=" + url_encoded(query))), json_records(json.out)) << file << ": " << query;
    }
}

// A package is named for package:mine; one capture has times (age:), the other crashes (is:crash).
TEST_F(PageInBrowser, TheQueryBoxAnswersAsMinusQDoesOnACaptureWithTimes) {
    expect_answers_as_minus_q("mt8168-android13-media.threadtime.log", "android.hardware.media.c2@1.2-mediatek",
                              {"level:W", "level=:I tag:Codec", "-tag:MediaCodec level:D", "message~:\\d{4,}",
                               "tag~:^C(odec|CCodec)", "package:mine", "process:media", "age:30s",
                               "tid:1418 | pid:1418", "(tag:A & level:I) | level:E", "\"buffer\" -message:Codec2"});
}

TEST_F(PageInBrowser, TheQueryBoxAnswersAsMinusQDoesOnACaptureWithCrashes) {
    expect_answers_as_minus_q("thali-nexus5-android4.4.brief.log", "com.test.thalitest",
                              {"is:crash", "is:stacktrace -is:crash", "package:mine level:E", "tag=:AndroidRuntime",
                               "pid:2598", "message~:(?i)bluetooth", "package:com.google"});
    // A query that does not parse is refused with -q's words, and the records stay as they were.
    for (const std::string query : {"tag:", "level:X", "(tag:A", "a | "}) {
        const RunResult refused = testing::run_droidtail({"-q", query, "-f", REAL_LOGS + "/galaxys2-urho3d.brief.log"});
        ASSERT_EQ(refused.status, 2);
        // Keeps the message from "query: " on, without what the console puts before it. If those
        // words are missing, find gives npos and substr throws, so the test fails here.
        const std::string said = refused.err.substr(refused.err.find("query: "));
        const std::string dom = dom_of(dir_ + "/query.html", "#q=" + url_encoded(query));
        // The last character, the newline that ends the console's message, is cut off, since the
        // page shows the words inside a span.
        EXPECT_THAT(dom, HasSubstr("<span id=\"dt-problem\">" + said.substr(0, said.size() - 1) + "</span>")) << query;
        // A refused query filters nothing: the number shown equals the number of records, as on a
        // page opened without a fragment.
        EXPECT_EQ(testing::body_attribute(dom, "data-shown"), testing::body_attribute(dom, "data-records"));
    }
}

TEST_F(PageInBrowser, ACrashCardShowsItsFramesDecodedAndTheLogItsHighlights) {
    const std::string data = std::string(DROIDTAIL_TEST_DATA) + "/retrace/";
    const std::string page = dir_ + "/decoded.html";
    ASSERT_EQ(testing::run_droidtail({"--mapping", data + "mapping.txt", "-H", "open\\w+", "-f",
                                      data + "crash.brief.log", "--html", page, "com.example.crashy"})
                  .status,
              0);
    const std::string dom = dom_of(page);
    EXPECT_EQ(testing::body_attribute(dom, "data-crashes"), "1");
    EXPECT_THAT(dom, HasSubstr("<div class=\"exception\">com.example.crashy.NoteException: cannot open note broken"));
    EXPECT_THAT(dom, HasSubstr("at com.example.crashy.NoteRepository.open(NoteRepository.java:11)"));
    // The pattern open\w+ wants at least one more word character after "open", so "opening" is
    // marked as a whole, while the "open" of "cannot open note" does not match.
    EXPECT_THAT(dom, HasSubstr("<mark>opening</mark> first"));

    // With --source-root the app's frames link to their files, as on the console.
    const std::string tree = std::filesystem::absolute(std::string(DROIDTAIL_TEST_DATA) + "/links/tree").string();
    const std::string linked = dir_ + "/linked.html";
    ASSERT_EQ(testing::run_droidtail(
                  {"--mapping", data + "mapping.txt", "--source-root", tree, "--link-format", "x://{path}:{line}", "-f",
                   std::string(DROIDTAIL_TEST_DATA) + "/links/crash.brief.log", "--html", linked, "com.example.crashy"})
                  .status,
              0);
    // The link's {path} is matched up to its last part only, as the directory differs between
    // machines. File and line, NoteRepository.java:11, are those of the decoded frame.
    EXPECT_THAT(dom_of(linked),
                ::testing::ContainsRegex("<a class=\"src\" href=\"x://[^\"]*/NoteRepository\\.java:11\">"
                                         "com\\.example\\.crashy\\.NoteRepository\\.open"));
}

// Puts markup into messages and into a tag, then checks twice: the file must not hold it in a form
// the HTML parser would act on, and the DOM must hold it as text. dom_of also demands an empty
// console.
TEST_F(PageInBrowser, AHostileMessageIsTextAndRunsNothing) {
    const std::string hostile =
        "01-04 10:00:00.000   100   100 I Hostile : <img src=x onerror=alert(1)>\n"
        "01-04 10:00:00.001   100   100 I Hostile : </script><script>alert(2)</script>\n"
        "01-04 10:00:00.002   100   100 W Hostile : </style><style>body{display:none}</style>\n"
        "01-04 10:00:00.003   100   100 E Hostile : <a href=\"javascript:alert(3)\">javascript:alert(4)</a>\n"
        "01-04 10:00:00.004   100   100 I </script>: a tag that closes a script\n"
        "01-04 10:00:00.005   100   100 I Hostile : half a pair \xED\xA0\x80 and \xE2\x80\xA8 a line separator\n";
    const std::string capture = write_file(dir_, "hostile.log", hostile);
    const std::string page = dir_ + "/hostile.html";
    ASSERT_EQ(testing::run_droidtail({"-a", "-f", capture, "--html", page}).status, 0);
    const std::string html = testing::read_file(page);
    EXPECT_THAT(html, Not(HasSubstr("<img src=x")));
    // An HTML parser ends a script element at the first "</script>", even inside a string literal,
    // so the page's data may not contain one as it was logged.
    EXPECT_THAT(html, Not(HasSubstr("</script><script>alert")));

    const std::string dom = dom_of(page);
    // Six lines went in, and the one with "</script>" as its tag counts like the others.
    EXPECT_EQ(testing::body_attribute(dom, "data-records"), "6");
    EXPECT_THAT(dom, Not(HasSubstr("<img")));
    EXPECT_THAT(dom, Not(HasSubstr("<a href=\"javascript")));
    // The dumped DOM writes "<" and ">" of a text node as entities. Finding them so shows that the
    // message became text and not an element.
    EXPECT_THAT(dom, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_THAT(dom, HasSubstr("&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;"));
    EXPECT_THAT(dom, HasSubstr("&lt;/style&gt;&lt;style&gt;body{display:none}&lt;/style&gt;"));
    // ED A0 80 would encode half of a surrogate pair, which is not valid UTF-8. Each of its three
    // bytes is replaced by U+FFFD (EF BF BD), hence three in a row.
    EXPECT_THAT(dom, HasSubstr("half a pair \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD and"));
    // The query box takes the same text without running it either.
    EXPECT_EQ(shown(dom_of(page, "#q=" + url_encoded("message:<img"))), 1u);
}

/// The data items of drawn rows, and their fold markers' texts, of one state of page_folds.py's report.
std::vector<int> drawn_items(const nlohmann::json& rows) {
    std::vector<int> items;
    for (const auto& row : rows) {
        EXPECT_TRUE(row.at("visible").get<bool>()) << row;
        // A row whose "fold" is null draws a record; the others are fold markers, whose texts
        // fold_markers collects. Visibility is demanded of both kinds.
        if (row.at("fold").is_null()) items.push_back(row.at("item").get<int>());
    }
    return items;
}
std::vector<std::string> fold_markers(const nlohmann::json& rows) {
    std::vector<std::string> markers;
    for (const auto& row : rows)
        if (!row.at("fold").is_null()) markers.push_back(row.at("text").get<std::string>());
    return markers;
}

// Checks which items are drawn before any click and after each of two. The clicks add up: the
// second state still has the first fold open.
TEST_F(PageInBrowser, FoldedRunsOpenOnAClick) {
    std::string log;
    // The four lines differ in their milliseconds and still fold as repeats.
    for (int i = 0; i < 4; ++i) log += "01-04 10:00:00.00" + std::to_string(i) + "   100   100 I Poller  : polling\n";
    for (const std::string line :
         {"FATAL EXCEPTION: main", "Process: com.example.folds, PID: 100", "java.lang.IllegalStateException: broken",
          "\tat com.example.folds.Main.run(Main.java:10)", "\tat android.os.Handler.handleCallback(Handler.java:938)",
          "\tat android.os.Handler.dispatchMessage(Handler.java:99)", "\tat android.os.Looper.loop(Looper.java:223)",
          "\tat android.app.ActivityThread.main(ActivityThread.java:7656)",
          "\tat java.lang.reflect.Method.invoke(Native Method)",
          "\tat com.android.internal.os.ZygoteInit.main(ZygoteInit.java:947)"})
        log += "01-04 10:00:01.000   100   100 E AndroidRuntime: " + line + "\n";
    log += "01-04 10:00:02.000   100   100 I Poller  : after the crash\n";
    const std::string page = dir_ + "/folds.html";
    ASSERT_EQ(testing::run_droidtail({"-a", "-f", write_file(dir_, "folds.log", log), "--html", page}).status, 0);

    const std::string clicked = testing::click_folds(chromium_, "file://" + page);
    ASSERT_FALSE(clicked.empty());
    const auto report = nlohmann::json::parse(clicked);
    // Items: 0-3 the repeats, 4 the crash's first line (its marker row too), 8-13 the framework frames.
    using ::testing::ElementsAre;
    const auto& before = report.at("before");
    // A closed fold still draws its first item. Item 0 stands for 0 to 3, so three are hidden, and
    // item 8 for the frames 8 to 13, so five are hidden; these are the numbers in the marker
    // texts.
    EXPECT_THAT(drawn_items(before), ElementsAre(0, 4, 4, 5, 6, 7, 8, 14));
    EXPECT_THAT(fold_markers(before), ElementsAre("▸ … repeated 3 more times", "▸ … 5 framework frames"));
    const auto& clicks = report.at("clicks");
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_THAT(drawn_items(clicks[0].at("rows")), ElementsAre(0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 14));
    EXPECT_THAT(fold_markers(clicks[0].at("rows")), ElementsAre("▾ … repeated 3 more times", "▸ … 5 framework frames"));
    // Opening the frames adds 9 to 13 and leaves the repeats 1 to 3 drawn.
    EXPECT_THAT(drawn_items(clicks[1].at("rows")), ElementsAre(0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
    EXPECT_THAT(fold_markers(clicks[1].at("rows")), ElementsAre("▾ … repeated 3 more times", "▾ … 5 framework frames"));
    // A fold hides rows, not records: the filter shows all of them throughout.
    EXPECT_EQ(report.at("records"), "15");
    for (const auto& state : {report.at("shown"), clicks[0].at("shown"), clicks[1].at("shown")}) EXPECT_EQ(state, "15");
}

TEST(Page, ABugReportsPageIsWholeAndNamesTheReport) {
    const auto zip = testing::shared_real_log("bugreport-mt8168-android13.zip");
    DROIDTAIL_NEED_SHARED_REAL_LOG(zip);
    const std::string dir = testing::make_temp_dir();
    const std::string page = dir + "/report.html";
    const RunResult run = testing::run_droidtail({"-a", "-f", *zip, "--html", page, "--summary"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = testing::read_file(page);
    expect_whole_page(html);
    EXPECT_THAT(html, HasSubstr("<div class=\"source\">Bug report of "));
    // The expected count comes from a second run over the same zip, without a page.
    EXPECT_EQ(testing::page_records(html), json_records(testing::run_droidtail({"-a", "-f", *zip, "--json"}).out));
    std::filesystem::remove_all(dir);
}

TEST(Page, StoppedByASignalThePageIsWholeWithEveryRecordRead) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string dir = testing::make_temp_dir();
        const std::string page = dir + "/live.html";
        testing::RunningDroidtail run({"-a", "-N", "--html", page});
        for (int i = 0; i < 3; ++i) run.send("I/Tag     (  100): line " + std::to_string(i) + "\n");
        // Waiting until the third line has come out again makes the count certain: a signal sent
        // right after the writes could arrive before droidtail had read them.
        run.read_until("line 2");
        run.signal(signal);
        const RunResult done = run.finish();
        EXPECT_EQ(done.status, 0) << done.err;
        const std::string html = testing::read_file(page);
        expect_whole_page(html);
        EXPECT_EQ(testing::page_records(html), 3u) << signal;
        // expect_whole_page accepts a page whose run has no end written, so the end is asked for
        // separately: a stop by signal must still write it.
        EXPECT_THAT(html, HasSubstr("id=\"dt-end\""));
        std::filesystem::remove_all(dir);
    }
}

TEST(Page, TwoDevicesThroughTheFakeAdbMakeOneWholePage) {
    testing::FakeAdb fake;
    const std::string a = "emulator-5554", b = "R58M123456789";
    fake.out("devices", "List of devices attached\n" + a + "\tdevice\n" + b + "\tdevice\n\n").device(a).device(b);
    fake.out(a + "/getprop", "Pixel 7\n").out(b + "/getprop", "Galaxy S21\n");
    // The markup in the second line serves the check of the page's escaped data below.
    fake.out(a + "/logcat", "I/Tag     (  100): on A\nE/Tag     (  100): <b>also</b> on A\n");
    fake.out(b + "/logcat", "I/Tag     (  200): on B\n");
    const std::string dir = testing::make_temp_dir();
    const std::string page = dir + "/devices.html";
    const RunResult run =
        testing::run_in_pty({"-a", "-N", "--all-devices", "--html", page}, fake.env(), {.separate_stderr = true});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string html = testing::read_file(page);
    expect_whole_page(html);
    // Two records of the first device and one of the second.
    EXPECT_EQ(testing::page_records(html), 3u);
    // Each device is named once, in the order its first record came.
    EXPECT_NE(html.find("\"Pixel 7\""), std::string::npos);
    EXPECT_NE(html.find("\"Galaxy S21\""), std::string::npos);
    EXPECT_NE(html.find("\\u003cb\\u003ealso\\u003c/b\\u003e on A"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(Page, RefusedAsMinusOIsWhenItNamesTheInput) {
    const std::string dir = testing::make_temp_dir();
    const std::string capture = write_file(dir, "cap.log", "I/Tag     (  100): kept\n");
    const RunResult run = testing::run_droidtail({"-f", capture, "--html", capture});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("argument --html: '" + capture + "' is the log being read"));
    // The refusal must come before the page's file is opened for writing, as opening it would
    // already have emptied the capture.
    EXPECT_EQ(testing::read_file(capture), "I/Tag     (  100): kept\n");
    // Nor can it share the file of -o.
    const RunResult shared = testing::run_droidtail({"-o", dir + "/both", "--html", dir + "/both"}, "I/Tag ( 1): x\n");
    EXPECT_EQ(shared.status, 2);
    EXPECT_THAT(shared.err, HasSubstr("argument --html: '" + dir + "/both' is the file of -o/--output"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace droidtail
