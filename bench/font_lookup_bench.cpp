// What laying a dialog out from its font costs a headless start: finding the
// font file and measuring it. The headless backend opens the family's known
// file directly; asking fontconfig for the family instead (as the window
// backend does, where FLTK has already loaded the configuration) costs a
// configuration load on the first call and a match on every call. Each
// iteration measures a size not measured before, so the per-process cache
// does not hide the work.
#include <benchmark/benchmark.h>

#include "windowing/font_files.h"
#include "windowing/font_metrics.h"

namespace {

LONG nextHeight() {
    static LONG height = -8;
    height = height <= -4000 ? -8 : height - 1;
    return height;
}

void knownFile(benchmark::State& state) {
    for (auto _ : state) {
        std::string file = kx::knownFontFile(kx::hostFamily("돋움"), false);
        benchmark::DoNotOptimize(kx::measureFontFile(file, nextHeight()));
    }
}
BENCHMARK(knownFile);

void fontconfigMatch(benchmark::State& state) {
    for (auto _ : state) {
        std::string file = kx::matchedFontFile(kx::hostFamily("돋움"), false);
        benchmark::DoNotOptimize(kx::measureFontFile(file, nextHeight()));
    }
}
BENCHMARK(fontconfigMatch);

} // namespace

BENCHMARK_MAIN();
