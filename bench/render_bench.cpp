// The session and the columns view on representative lines, one writer (console) or two (console
// and file), for the option sets the whole-process benchmark runs.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "follow/session.h"
#include "model/state.h"
#include "view/columns_view.h"

namespace droidtail::bench {
namespace {

// Ten lines that mix PIDs, a tab, Cyrillic text and embedded colours. The StrictMode entry is two
// literals joined into one string; a comma between them would make it two entries.
const std::vector<std::string> TYPICAL_LINES = {
    "I/ActivityManager(  520): Displayed com.android.settings/.MainActivity: +412ms",
    "D/OkHttp  ( 3025): --> GET https://api.example.com/v2/orders/63673?token=cb06718c (2652ms, 54615-byte body)",
    "V/BufferPoolAccessor2.0(  699): Deferred: input index scroll package thread fling query permission (7d5c)",
    "W/ViewRootImpl(  623): \tpackage = 6f62e63a, storage = 616612, audio = false",
    "E/ShopApi ( 3025): Привет, мир: загрузка завершена cache token",
    "D/dalvikvm( 3025): GC_CONCURRENT freed 97K, 13% free 714K/816K, paused 1ms+0ms, total 4ms",
    "D/StrictMode( 3025): StrictMode policy violation; ~duration=20 ms: android.os.strictmode.DiskReadViolation: "
    "policy=31",
    "I/chatty  (  638): uid=10108(com.whatsapp) RenderThread identical 12 lines",
    "D/ShopApi ( 3025): \x1b[32mOK\x1b[0m surface buffer frame \x1b[1;33m42\x1b[0m",
    "F/libc    ( 3025): Fatal signal 11 (SIGSEGV), code 1, fault addr 0x7f3a9c10 in tid 3032 (RenderThread)",
};

// Members are constructed in the order declared, and the view and session are given the ones above
// them, so keep `state` and `writers` first and `session` last.
struct Fixture {
    State state;
    Writers writers;
    ColumnsView view;
    Session session;

    Fixture(std::optional<int> width, bool with_file, const ColumnSettings& columns = {},
            FollowSettings follow = {.all = true})
        : view(columns, writers), session(state, follow, view) {
        // The first writer stands for the console, with a width and colours; the optional second
        // one stands for the file, with neither. Both only count bytes.
        writers.push_back(std::make_unique<NullWriter>(width, true));
        if (with_file) writers.push_back(std::make_unique<NullWriter>(std::nullopt, false));
        // Six of the ten typical lines carry PID 3025, so this entry gives them a known package.
        state.pids_map.emplace("3025", "com.example.shop");
    }
};

// Feeds one line per iteration, starting over after the last, so the reported time is an average
// over the mix and items per second means lines per second. `lines` must not be empty, since
// lines[0] is read at once. The same session serves all iterations, so whatever state it keeps
// carries over from one round to the next.
void run_lines(benchmark::State& bench, Fixture& fixture, const std::vector<std::string>& lines) {
    std::size_t i = 0;
    for (auto _ : bench) {
        fixture.session.feed(lines[i]);
        if (++i == lines.size()) i = 0;
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_write_log_line_default(benchmark::State& bench) {
    Fixture fixture(80, false);
    run_lines(bench, fixture, TYPICAL_LINES);
}
BENCHMARK(BM_write_log_line_default);

void BM_write_log_line_wide_console(benchmark::State& bench) {
    // Each typical line is under 150 bytes, far below 1000 columns, so compared with the default
    // case this leaves out the cost of wrapping.
    Fixture fixture(1000, false);
    run_lines(bench, fixture, TYPICAL_LINES);
}
BENCHMARK(BM_write_log_line_wide_console);

void BM_write_log_line_pid_package_width_100(benchmark::State& bench) {
    ColumnSettings columns;
    columns.show_pid = columns.show_package = true;
    Fixture fixture(100, false, columns);
    run_lines(bench, fixture, TYPICAL_LINES);
}
BENCHMARK(BM_write_log_line_pid_package_width_100);

void BM_write_log_line_with_file(benchmark::State& bench) {
    Fixture fixture(80, true);
    run_lines(bench, fixture, TYPICAL_LINES);
}
BENCHMARK(BM_write_log_line_with_file);

void BM_write_log_line_ignore_system_tags(benchmark::State& bench) {
    Fixture fixture(80, false);
    // Set before run_lines starts the timed loop, so building the matcher isn't measured, only its
    // use.
    fixture.state.ignore_tags = TagMatcher(anchored_system_tags());
    run_lines(bench, fixture, TYPICAL_LINES);
}
BENCHMARK(BM_write_log_line_ignore_system_tags);

// A followed package: almost every line belongs to another process and is dropped.
void BM_write_log_line_dropped_by_pid(benchmark::State& bench) {
    // The clear undoes the PID 3025 entry that Fixture adds. With it left in, six of the ten lines
    // would have a PID mapped to the followed package, and this would no longer measure dropping.
    Fixture fixture(80, false, {}, FollowSettings{.all = false});
    fixture.state.catchall_packages = {"com.example.shop"};
    fixture.state.pids_map.clear();
    run_lines(bench, fixture, TYPICAL_LINES);
}
BENCHMARK(BM_write_log_line_dropped_by_pid);

void BM_write_log_line_not_a_record(benchmark::State& bench) {
    Fixture fixture(80, false);
    // None of these has the level, tag and PID header of a log record; the empty string covers a
    // blank line. The temporary list lives until run_lines returns.
    run_lines(bench, fixture, {"--------- beginning of main", "", "adb: device offline"});
}
BENCHMARK(BM_write_log_line_not_a_record);

// Start and death messages: banners in the default case.
void BM_write_log_line_process_start_and_death(benchmark::State& bench) {
    Fixture fixture(80, false);
    // The order matters: each start is followed by an end of the same process, in two message
    // forms, so PID 3025 starts and ends twice per round and the next round begins with it ended.
    run_lines(
        bench, fixture,
        {"I/ActivityManager(  520): Start proc 3025:com.example.shop/u0a241 for activity "
         "{com.example.shop/.MainActivity}",
         "I/ActivityManager(  520): Killing 3025:com.example.shop/u0a241 (adj 905): empty #1",
         "I/ActivityManager(  520): Start proc com.example.shop for activity com.example.shop/.MainActivity: pid=3025 "
         "uid=10108 gids={50108, 3003, 1028, 1015}",
         "I/ActivityManager(  520): Process com.example.shop (pid 3025) has died: cch+95 CEM"});
}
BENCHMARK(BM_write_log_line_process_start_and_death);

// One message of 1 MB, wrapped at a console of 120 columns.
void BM_write_log_line_1mb_wrapped_at_120(benchmark::State& bench) {
    Fixture fixture(120, false);
    const std::vector<std::string> lines = {"I/ShopApi ( 3025): " + long_message(1u << 20)};
    run_lines(bench, fixture, lines);
    // Adds a byte rate to the line rate set by run_lines. The size includes the 19 bytes of header
    // before the message.
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(lines[0].size()));
}
BENCHMARK(BM_write_log_line_1mb_wrapped_at_120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace droidtail::bench

BENCHMARK_MAIN();
