// get_wrapped_indent on the messages it meets: ones that fit, ones that wrap a
// few times, ones carrying their own colours, tabs, and one huge message.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/wrap_oracles.h"
#include "view/wrap.h"

namespace droidtail::bench {
namespace {

using testing::get_wrapped_indent;

// Times only the wrapping: the message and colours are ready before the loop. DoNotOptimize keeps
// the compiler from dropping the unused result. The throughput counts every byte of the message,
// colour sequences included.
void wrap(benchmark::State& bench, const std::string& message, int width, int header_width) {
    const std::optional<ColorValue> foreground = Color::Black;
    const std::optional<ColorValue> background = Color::BrightBlue;
    for (auto _ : bench) {
        std::string out = get_wrapped_indent(message, width, header_width, true, " ", foreground, background);
        benchmark::DoNotOptimize(out);
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(message.size()));
}

void BM_wrapped_indent_fits(benchmark::State& bench) {
    // These 52 characters fit in the 55 columns that a 25-column header leaves at width 80. A
    // longer text would turn this into a wrapping case.
    wrap(bench, "Displayed com.android.settings/.MainActivity: +412ms", 80, 25);
}
BENCHMARK(BM_wrapped_indent_fits);

// The 300 is a minimum in bytes, not characters: "Grüße" alone takes 7 bytes for 5 characters.
void BM_wrapped_indent_300_chars_width_100(benchmark::State& bench) { wrap(bench, long_message(300), 100, 52); }
BENCHMARK(BM_wrapped_indent_300_chars_width_100);

void BM_wrapped_indent_with_colours(benchmark::State& bench) {
    std::string message;
    // Each pass adds 30 visible characters and 32 bytes of colour sequences, so six passes give
    // 180 characters to wrap in 372 bytes.
    for (int i = 0; i < 6; ++i) message += "\x1b[32mOK\x1b[0m surface buffer \x1b[1;38;2;250;65;25mframe\x1b[0m token ";
    wrap(bench, message, 100, 52);
}
BENCHMARK(BM_wrapped_indent_with_colours);

void BM_wrapped_indent_tabs(benchmark::State& bench) {
    wrap(bench, "\tat com.example.shop.data.Repository.load(Repository.java:88)\tat android.app.ActivityThread.main()",
         80, 25);
}
BENCHMARK(BM_wrapped_indent_tabs);

void BM_wrapped_indent_1mb_width_120(benchmark::State& bench) { wrap(bench, long_message(1u << 20), 120, 25); }
BENCHMARK(BM_wrapped_indent_1mb_width_120)->Unit(benchmark::kMillisecond);

void BM_wrapped_indent_1mb_coloured_width_120(benchmark::State& bench) {
    // One pass is 45 bytes, 20 of them colour sequences, so it takes 23,302 passes to reach 1 MiB.
    std::string message;
    while (message.size() < (1u << 20)) message += "\x1b[91mred\x1b[0m plain text here \x1b[1;33mbold\x1b[0m ";
    wrap(bench, message, 120, 25);
}
BENCHMARK(BM_wrapped_indent_1mb_coloured_width_120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace droidtail::bench

BENCHMARK_MAIN();
