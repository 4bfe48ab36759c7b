// Tag matching against the anchored system tags that -I ignores: per call with
// the list (is_matching_tag) and through the list compiled once (TagMatcher),
// which is what the read loop uses.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "follow/filters.h"
#include "support/tag_oracle.h"

namespace droidtail::bench {
namespace {

// A tag of the application (matches nothing), the first and the last system
// tags, one that only a bracket pattern hides, and a near miss.
const char* const TAGS[] = {
    "ShopApi",        "Tile", "oplus.android.OplusFrameworkFactoryImpl", "VRI[MainActivity]", "ViewRootImplExtImpl",
    "ActivityManager"};

void BM_is_matching_tag_system_tags(benchmark::State& bench) {
    const std::vector<std::string> entries = anchored_system_tags();
    const std::string tag = TAGS[bench.range(0)];
    for (auto _ : bench) benchmark::DoNotOptimize(testing::is_matching_tag(tag, entries));
    bench.SetLabel(tag);
}
BENCHMARK(BM_is_matching_tag_system_tags)->DenseRange(0, std::size(TAGS) - 1);

void BM_tag_matcher_system_tags(benchmark::State& bench) {
    const TagMatcher matcher(anchored_system_tags());
    const std::string tag = TAGS[bench.range(0)];
    for (auto _ : bench) benchmark::DoNotOptimize(matcher.matches(tag));
    bench.SetLabel(tag);
}
BENCHMARK(BM_tag_matcher_system_tags)->DenseRange(0, std::size(TAGS) - 1);

void BM_tag_matcher_plain_entries(benchmark::State& bench) {
    const TagMatcher matcher({"Binder", "chatty", "OpenGLRenderer", "ShopApi"});
    const std::string tag = TAGS[bench.range(0)];
    for (auto _ : bench) benchmark::DoNotOptimize(matcher.matches(tag));
    bench.SetLabel(tag);
}
BENCHMARK(BM_tag_matcher_plain_entries)->DenseRange(0, std::size(TAGS) - 1);

}  // namespace
}  // namespace droidtail::bench

BENCHMARK_MAIN();
