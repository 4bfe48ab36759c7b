// Wrapping cost against message length: messages of 10 KB, 100 KB and 1 MB
// with an SGR sequence every 20 characters, at width 120. Linear wrapping shows
// as a time per KB ("per_KB") that stays about the same across the sizes.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "follow/session.h"
#include "model/state.h"
#include "view/columns_view.h"
#include "view/wrap.h"

namespace droidtail::bench {
namespace {

constexpr int WIDTH = 120;
constexpr int HEADER_WIDTH = 25;

/// About `bytes` bytes: runs of 20 visible characters, each behind one of a few
/// kinds of SGR sequence (colours, attributes, resets, extended colours).
std::string coloured_message(std::size_t bytes) {
    static constexpr std::string_view CODES[] = {"\x1b[31m",   "\x1b[1m",  "\x1b[0m",     "\x1b[38;5;208m",
                                                 "\x1b[42;4m", "\x1b[22m", "\x1b[39;49m", "\x1b[1;38;2;250;65;25m"};
    const std::string plain = long_message(bytes);
    std::string text;
    text.reserve(bytes + bytes / 2);
    std::size_t pos = 0;
    for (std::size_t i = 0; text.size() < bytes && pos < plain.size(); ++i) {
        text += CODES[i % std::size(CODES)];
        const std::size_t next = code_point_offset(std::string_view(plain).substr(pos), 20);
        text.append(plain, pos, next);
        pos += next;
    }
    return text;
}

void BM_wrap_coloured(benchmark::State& bench) {
    const std::string message = coloured_message(static_cast<std::size_t>(bench.range(0)) * 1024);
    const std::optional<ColorValue> foreground = Color::Black;
    const std::optional<ColorValue> background = Color::BrightCyan;
    std::string out;
    for (auto _ : bench) {
        out.clear();
        append_wrapped_indent(out, message, WIDTH, HEADER_WIDTH, true, " ", foreground, background);
        benchmark::DoNotOptimize(out.data());
    }
    const double kilobytes = static_cast<double>(message.size()) / 1024.0;
    bench.counters["per_KB"] =
        benchmark::Counter(kilobytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_wrap_coloured)->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);

/// The common case: a console line that fits, no ESC, no tab.
void BM_wrap_fits(benchmark::State& bench) {
    const std::string message = "Displayed com.android.settings/.SubSettings: +412ms";
    const std::optional<ColorValue> foreground = Color::Black;
    const std::optional<ColorValue> background = Color::BrightGreen;
    std::string out;
    out.reserve(256);
    for (auto _ : bench) {
        out.clear();
        append_wrapped_indent(out, message, WIDTH, HEADER_WIDTH, true, " ", foreground, background);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_wrap_fits);

/// One 1 MB log line through the whole renderer to a console of width 120.
void BM_render_1mb_line(benchmark::State& bench) {
    const std::string line = "I/Bench( 4242): " + coloured_message(1u << 20);
    State state;
    Writers writers;
    writers.push_back(std::make_unique<NullWriter>(WIDTH, true));
    auto& console = static_cast<NullWriter&>(*writers.front());
    ColumnsView view(ColumnSettings{}, writers);
    Session session(state, FollowSettings{.all = true}, view);
    for (auto _ : bench) session.feed(line);
    bench.counters["bytes_out_per_line"] =
        static_cast<double>(console.bytes) / static_cast<double>(std::max<int64_t>(bench.iterations(), 1));
}
BENCHMARK(BM_render_1mb_line)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace droidtail::bench

BENCHMARK_MAIN();
