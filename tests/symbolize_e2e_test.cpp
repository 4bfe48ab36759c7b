// --symbols through the built binary: a tombstone made from the real offsets
// (nm) and build ID (readelf -n) of a library the test build made, symbolized
// as llvm-symbolizer symbolizes the same addresses; a symbolizer that is
// missing or never answers leaves the frames as logged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "decode/elf_index.h"
#include "input/child_process.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::run_droidtail;

const std::string SYMBOLS = DROIDTAIL_SYMBOLS_DIR;
const std::string UNSTRIPPED = SYMBOLS + "/libcrashy.so";
// The path a device would log. Only its last part, libcrashy.so, agrees with the library under
// SYMBOLS, so a frame can be matched by build ID or file name but not by its folder.
const std::string DEVICE_PATH = "/data/app/~~Xq==/com.example.crashy-Yw==/lib/x86_64/libcrashy.so";

bool has_symbolizer() { return std::system("command -v llvm-symbolizer >/dev/null 2>&1") == 0; }

std::string output_of(const std::vector<std::string>& argv) {
    const CapturedRun run = run_captured(argv);
    EXPECT_EQ(run.exit_status, 0) << argv[0] << ": " << run.err;
    return run.out;
}

/// The address of `symbol` in the library, as nm gives it, in hexadecimal.
std::string address_of(const std::string& symbol) {
    // --defined-only keeps each line at three fields: address, kind and name. An undefined symbol
    // has no address, and its shorter line would put the reads after it out of step.
    std::istringstream lines(output_of({"nm", "--defined-only", UNSTRIPPED}));
    for (std::string address, kind, name; lines >> address >> kind >> name;) {
        if (name == symbol) return address;
    }
    ADD_FAILURE() << symbol << " not in " << UNSTRIPPED;
    // A number even on failure, so that std::stoul in plus() does not throw and the test goes on
    // with the failure recorded.
    return "0";
}

// Adds `offset` to a hexadecimal address and pads the sum to sixteen digits: plus("1139", 4) gives
// "000000000000113d". An offset of 0 just brings an address to that width.
std::string plus(const std::string& hex, unsigned long offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%016lx", std::stoul(hex, nullptr, 16) + offset);
    return text;
}

/// The stripped copy's build ID, as readelf -n gives it.
std::string build_id() {
    std::smatch found;
    // A named string, as the matches in `found` point into it; found[1] is copied into the result
    // before it goes away. Without a match found[1] is empty, and so is the result.
    const std::string notes = output_of({"readelf", "-n", DROIDTAIL_STRIPPED_LIB});
    EXPECT_TRUE(std::regex_search(notes, found, std::regex("Build ID: ([0-9a-f]+)")));
    return found[1];
}

/// What llvm-symbolizer itself says of `address`: droidtail's lines after the
/// frame, after the frame's `indent`.
std::vector<std::string> symbolizer_lines(const std::string& address, const std::string& indent = "    ") {
    std::istringstream lines(output_of({"llvm-symbolizer", "--inlines", "--obj=" + UNSTRIPPED, "0x" + address}));
    std::vector<std::string> expected;
    // The symbolizer prints two lines for each function at the address, the innermost inlined one
    // first, then an empty line. That empty line is read as a `function` with no location after
    // it, which ends the loop.
    for (std::string function, location; std::getline(lines, function) && std::getline(lines, location);) {
        if (!function.empty()) expected.push_back(indent + "    \xE2\x86\x92 " + function + " " + location);
    }
    return expected;
}

// `number` must be a single digit, as the 0 before it is fixed: 3 gives "#03". tombstone() uses
// #09 itself, which leaves 0 to 8. `tail` follows the path directly, so it brings its own leading
// space.
std::string frame(int number, const std::string& address, const std::string& tail) {
    return "I/DEBUG   (  190):     #0" + std::to_string(number) + " pc " + address + "  " + DEVICE_PATH + tail + "\n";
}

// Three DEBUG records come before the frames and one libc.so frame after them, so the first frame
// is record 3 in debug_records(). The "Fatal signal" line has the tag libc and is not counted
// there.
std::string tombstone(const std::vector<std::string>& frames) {
    std::string log =
        "F/libc    ( 4242): Fatal signal 11 (SIGSEGV), code 1 (SEGV_MAPERR), fault addr 0x1c in tid 4242 (crashy)\n"
        "I/DEBUG   (  190): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n"
        "I/DEBUG   (  190): pid: 4242, tid: 4242, name: crashy  >>> com.example.crashy <<<\n"
        "I/DEBUG   (  190): backtrace:\n";
    for (const std::string& line : frames) log += line;
    return log + "I/DEBUG   (  190):     #09 pc 00000000000c5fd8  /apex/com.android.runtime/lib64/bionic/libc.so\n";
}

/// The messages of the DEBUG records of a --json run, each with its "retraced" lines after it.
std::vector<std::vector<std::string>> debug_records(const std::string& out) {
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        if (object.value("tag", "") != "DEBUG") continue;
        std::vector<std::string> record{object["message"]};
        std::istringstream retraced(object.value("retraced", ""));
        for (std::string part; std::getline(retraced, part);) record.push_back(part);
        if (record.size() > 1) {
            // The frame itself first: the message as logged, the blanks before it aside.
            const auto text = [](const std::string& line) { return line.substr(line.find_first_not_of(' ')); };
            EXPECT_EQ(text(record[1]), text(record[0]));
            record.erase(record.begin() + 1);
        }
        records.push_back(record);
    }
    return records;
}

// By build ID (in a followed app's tombstone), by file name without one, the
// inlined frame first; what llvm-symbolizer says, line for line.
TEST(SymbolizeE2e, FramesEqualTheSymbolizers) {
    if (!has_symbolizer()) GTEST_SKIP() << "llvm-symbolizer is not installed";
    const std::string id = build_id();
    const std::string inlined = plus(address_of("crash_here"), 0);
    // Four bytes past the function's start, so the lookup has to find the function around an
    // address.
    const std::string caller = plus(address_of("call_crash"), 4);
    const std::vector<std::string> frames = {frame(0, inlined, " (crash_here) (BuildId: " + id + ")"),
                                             frame(1, caller, "")};
    const auto run = run_droidtail({"--json", "--symbols", SYMBOLS, "com.example.crashy"}, tombstone(frames));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("--symbols"), std::string::npos) << run.err;
    const auto records = debug_records(run.out);
    // Three header records, the two frames and the libc.so frame.
    ASSERT_EQ(records.size(), 6u) << run.out;
    std::vector<std::string> first{records[3][0]};
    for (const auto& line : symbolizer_lines(inlined)) first.push_back(line);
    EXPECT_EQ(records[3], first);
    EXPECT_GE(records[3].size(), 3u);  // crash_here and read_slot, inlined into it
    EXPECT_NE(records[3][1].find("read_slot"), std::string::npos);
    std::vector<std::string> second{records[4][0]};
    for (const auto& line : symbolizer_lines(caller)) second.push_back(line);
    EXPECT_EQ(records[4], second);
    EXPECT_EQ(records[5].size(), 1u);  // a library the folders do not hold
}

// The columns show the symbolized lines under the frame (a backtrace's frame as the columns cut it).
TEST(SymbolizeE2e, ColumnsShowTheLinesAfterTheFrame) {
    if (!has_symbolizer()) GTEST_SKIP() << "llvm-symbolizer is not installed";
    const std::string address = plus(address_of("crash_here"), 0);
    const auto run =
        run_droidtail({"-N", "-a", "--symbols", SYMBOLS},
                      tombstone({frame(0, address, " (BuildId: " + build_id() + ")")}), {{"COLUMNS", "400"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // The tag column is blank because the tag repeats the one above. The columns drop the
    // message's four leading spaces, hence the empty indent given to symbolizer_lines() below.
    // Searching for one joined string also checks that the lines follow the frame directly.
    std::string expected =
        "                      I  #00 pc " + address + "  " + DEVICE_PATH + " (BuildId: " + build_id() + ")\n";
    for (const auto& line : symbolizer_lines(address, "")) expected += "                      I  " + line + "\n";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << "\n--- expected:\n" << expected;
}

// On a colour terminal with --source-root, each symbolized line links its
// function and location to the file under the root with the longest suffix of the path.
TEST(SymbolizeE2e, SymbolizedFramesLinkToTheirSource) {
    if (!has_symbolizer()) GTEST_SKIP() << "llvm-symbolizer is not installed";
    const std::string address = plus(address_of("crash_here"), 0);
    const std::string dir = testing::make_temp_dir();
    std::ofstream(dir + "/tombstone.log") << tombstone({frame(0, address, " (BuildId: " + build_id() + ")")});
    const std::string root = std::filesystem::absolute(DROIDTAIL_TEST_DATA).lexically_normal().string();
    const testing::RunResult run =
        testing::run_in_pty({"-a", "--symbols", SYMBOLS, "--source-root", root, "--link-format",
                             "x://{path}:{line}:{column}", "-f", dir + "/tombstone.log"},
                            {}, {.separate_stderr = true, .columns = 300});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = symbolizer_lines(address, "");
    std::size_t linked = 0;
    for (const std::string& line : lines) {
        const std::string call = line.substr(line.find("\xE2\x86\x92 ") + 4);
        const std::string location = call.substr(call.rfind(' ') + 1);
        if (location.find("crashy.c") == std::string::npos) continue;
        const std::string line_and_column = location.substr(location.find("crashy.c") + 8);
        EXPECT_NE(run.out.find("\xE2\x86\x92 \x1b]8;;x://" + root + "/symbolize/crashy.c" + line_and_column + "\x1b\\" +
                               call + "\x1b]8;;\x1b\\"),
                  std::string::npos)
            << run.out;
        ++linked;
    }
    EXPECT_GE(linked, 2u);  // crash_here and read_slot, inlined into it
    std::filesystem::remove_all(dir);
}

// The summary names a native crash's place by its first frame of the app's, symbolized: the innermost function.
TEST(SymbolizeE2e, SummaryNamesTheSymbolizedPlace) {
    if (!has_symbolizer()) GTEST_SKIP() << "llvm-symbolizer is not installed";
    const std::string address = plus(address_of("crash_here"), 0);
    const std::string log =
        "I/DEBUG   (  190):     #00 pc 00000000000c5fd8  /apex/com.android.runtime/lib64/bionic/libc.so\n" +
        frame(1, address, " (BuildId: " + build_id() + ")");
    const auto run = run_droidtail({"--json", "--summary", "-a", "--symbols", SYMBOLS}, tombstone({log}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string first = symbolizer_lines(address, "").front();
    const std::string call = first.substr(first.find("\xE2\x86\x92 ") + 4);
    const std::string function = call.substr(0, call.rfind(' '));
    std::string location = call.substr(call.rfind('/') + 1);  // crashy.c:LINE:COLUMN
    location.erase(location.rfind(':'));
    const auto summary = nlohmann::json::parse(run.out);
    ASSERT_EQ(summary["crashes"].size(), 2u) << run.out;
    for (const auto& crash : summary["crashes"]) {
        EXPECT_EQ(crash["place"], "libcrashy.so  " + function + " (" + location + ")") << crash;
    }
}

// A different build ID does not keep the library from being used: the frames are still symbolized,
// with a warning. Two frames with the same ID make one warning.
TEST(SymbolizeE2e, ABuildIdThatDiffersIsSaidOnce) {
    if (!has_symbolizer()) GTEST_SKIP() << "llvm-symbolizer is not installed";
    const std::string address = plus(address_of("crash_here"), 0);
    const std::string tail = " (BuildId: 0123456789abcdef)";
    const auto run = run_droidtail({"--json", "-a", "--symbols", SYMBOLS},
                                   tombstone({frame(0, address, tail), frame(1, address, tail)}));
    ASSERT_EQ(run.status, 0);
    const std::string warning = "has build ID " + build_id() + ", the log's libcrashy.so has 0123456789abcdef";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    // First and last occurrence are the same, so there is just one. The check before it is needed,
    // as two npos would be equal too.
    EXPECT_EQ(run.err.find(warning), run.err.rfind(warning));
    EXPECT_EQ(debug_records(run.out)[3].size(), symbolizer_lines(address).size() + 1);
}

// mkdtemp() writes the final name over the X's, so it needs a writable array and not a literal.
// The caller removes the folder.
std::string make_folder() {
    char folder[] = "/tmp/droidtail-symbolize-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    return folder;
}

// A symbolizer that never answers holds up the first frame for about a second, and no other.
TEST(SymbolizeE2e, AHungSymbolizerDelaysTheStreamAboutASecond) {
    const std::string folder = make_folder();
    const std::string fake = folder + "/llvm-symbolizer";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is run. `exec` turns the shell into the sleep, so there is one process to end and no child
    // behind it.
    std::ofstream(fake) << "#!/bin/sh\nexec sleep 60\n";
    ::chmod(fake.c_str(), 0755);
    const std::string address = plus(address_of("crash_here"), 0);
    std::vector<std::string> frames;
    // Eight different addresses, so no frame can reuse the result of an equal one before it.
    for (int i = 0; i < 8; ++i) frames.push_back(frame(i, plus(address, i), " (BuildId: " + build_id() + ")"));
    const auto started = std::chrono::steady_clock::now();
    // The fake comes first in the PATH given to this run; address_of() and build_id() ran their
    // tools with the test's own PATH.
    const auto run = run_droidtail({"-N", "-a", "--symbols", SYMBOLS}, tombstone(frames),
                                   {{"PATH", folder + ":" + std::getenv("PATH")}, {"COLUMNS", "400"}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 0);
    for (const std::string& line : frames) {
        EXPECT_NE(run.out.find(line.substr(line.find("#0"), line.size() - line.find("#0") - 1)), std::string::npos);
    }
    EXPECT_EQ(run.out.find("\xE2\x86\x92"), std::string::npos);
    const std::string warning = "--symbols: the symbolizer did not answer within a second";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(warning), run.err.rfind(warning));
    EXPECT_LT(took, std::chrono::seconds(8));  // a generous bound: eight frames never wait a second each
    std::remove(fake.c_str());
    ::rmdir(folder.c_str());
}

/// A symbolizer in sh, `answer` its reply to each request, on PATH as llvm-symbolizer.
struct FakeSymbolizer {
    explicit FakeSymbolizer(const std::string& answer) : folder(make_folder()), program(folder + "/llvm-symbolizer") {
        std::ofstream(program) << "#!/bin/sh\nwhile read -r request; do\n" << answer << "\ndone\n";
        ::chmod(program.c_str(), 0755);
    }
    ~FakeSymbolizer() {
        std::remove(program.c_str());
        ::rmdir(folder.c_str());
    }
    testing::EnvChanges env() const { return {{"PATH", folder + ":" + std::getenv("PATH")}, {"COLUMNS", "400"}}; }
    std::string folder;
    std::string program;
};

// A symbolizer that writes without end, never an empty line, is given up at the
// deadline, said once; what it wrote is not kept, and the frames stay as logged.
TEST(SymbolizeE2e, ASymbolizerThatNeverEndsItsAnswerIsGivenUp) {
    const FakeSymbolizer endless("exec yes \"$(printf 'f\\nfile.c:1:2')\"");
    const std::string address = plus(address_of("crash_here"), 0);
    const std::string id = " (BuildId: " + build_id() + ")";
    const auto run = run_droidtail({"-N", "-a", "--symbols", SYMBOLS},
                                   tombstone({frame(0, address, id), frame(1, plus(address, 1), id)}), endless.env());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("#01 pc " + plus(address, 1)), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_EQ(run.out.find("\xE2\x86\x92"), std::string::npos);
    const std::string warning = "--symbols: the symbolizer did not answer within a second";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(warning), run.err.rfind(warning));
}

// An answer of 200,000 inlined frames shows the first ones and counts the rest;
// the next frame still gets its answer.
TEST(SymbolizeE2e, InlinedFramesOfOneAddressAreCapped) {
    const FakeSymbolizer huge("yes \"$(printf 'inlined\\nfile.c:1:2')\" | head -n 400000; echo");
    const std::string address = plus(address_of("crash_here"), 0);
    const std::string id = " (BuildId: " + build_id() + ")";
    const auto run = run_droidtail({"-N", "-a", "--symbols", SYMBOLS},
                                   tombstone({frame(0, address, id), frame(1, plus(address, 1), id)}), huge.env());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("--symbols"), std::string::npos) << run.err;
    const std::string inlined = "                      I      \xE2\x86\x92 inlined file.c:1:2\n";
    const std::string more = "                      I        \xE2\x80\xA6 199968 more inlined frames\n";
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += inlined;
    expected += more;
    for (const std::string& logged : {"#00 pc " + address, "#01 pc " + plus(address, 1)}) {
        const std::size_t at = run.out.find(logged);
        ASSERT_NE(at, std::string::npos) << run.out.substr(0, 2000);
        const std::size_t after = run.out.find('\n', at) + 1;
        EXPECT_EQ(run.out.substr(after, expected.size()), expected) << logged;
    }
    EXPECT_LT(run.out.size(), 20000u);
}

// Needs no has_symbolizer() check, as --symbolizer names a path that does not exist.
TEST(SymbolizeE2e, NoSymbolizerIsSaidOnceAndFramesStay) {
    const std::string address = plus(address_of("crash_here"), 0);
    const std::string log = tombstone({frame(0, address, ""), frame(1, address, "")});
    const auto run = run_droidtail({"-N", "-a", "--symbols", SYMBOLS, "--symbolizer", "/nonexistent/llvm-symbolizer"},
                                   log, {{"COLUMNS", "400"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("--symbols: cannot run /nonexistent/llvm-symbolizer: No such file or directory (install "
                           "llvm, or name one with --symbolizer): native frames are shown as logged\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("--symbols"), run.err.rfind("--symbols"));
    EXPECT_NE(run.out.find("#01 pc " + address + "  " + DEVICE_PATH + "\n"), std::string::npos) << run.out;

    // A symbols folder that cannot be read, unlike a missing symbolizer, ends the run with status
    // 1.
    const auto missing = run_droidtail({"--symbols", "/nonexistent/obj"}, log);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read the symbols folder '/nonexistent/obj': No such file or directory"),
              std::string::npos)
        << missing.err;
}

// Stripping takes the symbols but leaves the build ID, which is how an ID logged for the stripped
// library can lead to the unstripped one.
TEST(ElfFacts, BuildIdAndSymbolsOfTheTwoCopies) {
    const auto unstripped = read_elf_facts(UNSTRIPPED);
    const auto stripped = read_elf_facts(DROIDTAIL_STRIPPED_LIB);
    ASSERT_TRUE(unstripped && stripped);
    EXPECT_EQ(stripped->build_id, build_id());
    EXPECT_EQ(unstripped->build_id, stripped->build_id);
    EXPECT_TRUE(unstripped->has_symbols);
    EXPECT_FALSE(stripped->has_symbols);
    // A C source is not an ELF file, so there are no facts to return.
    EXPECT_FALSE(read_elf_facts(std::string(DROIDTAIL_TEST_DATA) + "/symbolize/crashy.c"));
}

}  // namespace
}  // namespace droidtail
