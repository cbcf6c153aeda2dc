// What start-up costs before the window: the key, the bridge, the context record.
#include <benchmark/benchmark.h>

#include "app_context/app_context.h"
#include "shell/bridge.h"

namespace {

// Each iteration draws a fresh key, so the figure is the cost of generating one key and nothing
// else.
void BM_make_call_key(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(twine::make_call_key());
}
BENCHMARK(BM_make_call_key);

void BM_render_bridge_script(benchmark::State& state) {
  // The key is made once outside the loop, so only the rendering of the bridge script is timed.
  const std::string key = twine::make_call_key();
  for (auto _ : state) benchmark::DoNotOptimize(twine::render_bridge_script(key));
}
BENCHMARK(BM_render_bridge_script);

void BM_build_app_context(benchmark::State& state) {
  // The context is destroyed at the end of each pass, so the figure includes releasing the record
  // as well as building it.
  for (auto _ : state) {
    auto ctx = tallywren::build_app_context(tallywren::make_empty_asset_table());
    benchmark::DoNotOptimize(ctx);
  }
}
BENCHMARK(BM_build_app_context);

}  // namespace
