// The internal origin's cost per request beside the decoder alone on the same stream: the
// handler should add little to the decompression it cannot avoid.
//
//   build/release/bench/origin_bench
//
// Each Handler/<key> and Decode/<key> pair uses the same entry; Ratio/<key> runs the two in turn
// and reports their ratio directly, which holds up better on a busy machine.
#include <chrono>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "brotli/decoder.hpp"
#include "oriel/internal_origin.hpp"
#include "site_assets.hpp"

namespace {

const oriel::InternalOriginHandler& handler() {
  static const oriel::InternalOriginHandler h(
      lumivar::site_assets(), std::string(oriel::kLinuxInternalOrigin),
      "https://workspace.lumivar.app", [](std::string_view) {});
  return h;
}

void Handler(benchmark::State& state, std::string path) {
  oriel::WebRequest request;
  request.url = std::string(oriel::kLinuxInternalOrigin) + path;
  for (auto _ : state) {
    auto response = handler()(request);
    benchmark::DoNotOptimize(response);
  }
}

void Decode(benchmark::State& state, std::string key) {
  const std::string& stream = *lumivar::site_assets()->stream(key);
  for (auto _ : state) {
    auto bytes = oriel::brotli::decompress(stream, stream.size());
    benchmark::DoNotOptimize(bytes);
  }
}

// Both in turn, many times, so that a load on the machine falls on both alike: the counter
// handler_over_decode is the ratio of their summed times.
void Ratio(benchmark::State& state, std::string path, std::string key) {
  oriel::WebRequest request;
  request.url = std::string(oriel::kLinuxInternalOrigin) + path;
  const std::string& stream = *lumivar::site_assets()->stream(key);
  std::chrono::nanoseconds handler_time{0};
  std::chrono::nanoseconds decode_time{0};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes = oriel::brotli::decompress(stream, stream.size());
    benchmark::DoNotOptimize(bytes);
    const auto t1 = std::chrono::steady_clock::now();
    auto response = handler()(request);
    benchmark::DoNotOptimize(response);
    const auto t2 = std::chrono::steady_clock::now();
    decode_time += t1 - t0;
    handler_time += t2 - t1;
  }
  state.counters["handler_over_decode"] =
      static_cast<double>(handler_time.count()) / static_cast<double>(decode_time.count());
}

}  // namespace

BENCHMARK_CAPTURE(Ratio, index_html, std::string("/index.html"), std::string("/index.html"));
BENCHMARK_CAPTURE(Ratio, main_js, std::string("/main.js"), std::string("/main.js"));
BENCHMARK_CAPTURE(Ratio, styles_css, std::string("/styles.css"), std::string("/styles.css"));
BENCHMARK_CAPTURE(Ratio, javascript_svg, std::string("/assets/javascript.svg"),
                  std::string("/assets/javascript.svg"));
BENCHMARK_CAPTURE(Ratio, shell_logo_svg, std::string("/assets/shell-logo.svg"),
                  std::string("/assets/shell-logo.svg"));
BENCHMARK_CAPTURE(Ratio, fallback_Main_js, std::string("/Main.js"), std::string("/index.html"));

BENCHMARK_CAPTURE(Handler, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(Decode, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(Handler, main_js, std::string("/main.js"));
BENCHMARK_CAPTURE(Decode, main_js, std::string("/main.js"));
BENCHMARK_CAPTURE(Handler, styles_css, std::string("/styles.css"));
BENCHMARK_CAPTURE(Decode, styles_css, std::string("/styles.css"));
BENCHMARK_CAPTURE(Handler, javascript_svg, std::string("/assets/javascript.svg"));
BENCHMARK_CAPTURE(Decode, javascript_svg, std::string("/assets/javascript.svg"));
BENCHMARK_CAPTURE(Handler, shell_logo_svg, std::string("/assets/shell-logo.svg"));
BENCHMARK_CAPTURE(Decode, shell_logo_svg, std::string("/assets/shell-logo.svg"));
// "/Main.js": three lookups miss, then the page is served (the one diagnostic line goes nowhere).
BENCHMARK_CAPTURE(Handler, fallback_Main_js, std::string("/Main.js"));
BENCHMARK_CAPTURE(Decode, fallback_Main_js, std::string("/index.html"));
