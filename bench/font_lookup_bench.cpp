// What laying a dialog out from its font costs a headless start: finding the
// font file and measuring it, or reading what the device's font cache kept.
//   knownFile        the headless backend's way without the cache: the
//                    family's known file, opened and measured.
//   fontconfigMatch  the window backend's way: fontconfig's match for the
//                    family (a configuration load on the first call, a match
//                    on every call), then opened and measured.
//   knownFileCached  a start whose device cache already holds the font: the
//                    known file's identity and one read of the cache.
// The measuring ones name the file anew each time (a doubled slash more), so
// that the per-process memory of measured files does not hide the work.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "windowing/font_files.h"
#include "windowing/font_metrics.h"
#include "windowing/font_metrics_cache.h"

namespace {

// The dialog's 8-point face at 96 dots per inch.
constexpr LONG kDialogHeight = -11;

std::string freshName(const std::string& file) {
    static size_t slashes = 0;
    size_t cut = file.rfind('/');
    return file.substr(0, cut) + std::string(++slashes, '/') + file.substr(cut + 1);
}

void knownFile(benchmark::State& state) {
    for (auto _ : state) {
        std::string file = kx::knownFontFile(kx::hostFamily("돋움"), false);
        benchmark::DoNotOptimize(kx::measureFontFile(freshName(file), kDialogHeight));
    }
}
BENCHMARK(knownFile)->Iterations(2000);

void fontconfigMatch(benchmark::State& state) {
    for (auto _ : state) {
        std::string file = kx::matchedFontFile(kx::hostFamily("돋움"), false);
        benchmark::DoNotOptimize(kx::measureFontFile(freshName(file), kDialogHeight));
    }
}
BENCHMARK(fontconfigMatch)->Iterations(2000);

void knownFileCached(benchmark::State& state) {
    char folder[] = "/tmp/kestrix-font-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::path cache = std::filesystem::path(folder) / "font-metrics.cache";
    kx::cachedFontMetrics(cache, kx::knownFontFile(kx::hostFamily("돋움"), false), kDialogHeight);
    for (auto _ : state) {
        std::string file = kx::knownFontFile(kx::hostFamily("돋움"), false);
        benchmark::DoNotOptimize(kx::cachedFontMetrics(cache, file, kDialogHeight));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(knownFileCached);

} // namespace

BENCHMARK_MAIN();
