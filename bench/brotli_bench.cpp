// Our Brotli decoder against libbrotlidec's one-shot decoder, on 1 MB of English-like text and on
// the small files of the local site (or generated look-alikes of 1 to 3 KB), compressed at
// quality 11. Ours decodes as the internal-origin handler does: into a buffer first sized to the
// compressed length. The reference gets a buffer of the exact output size, allocated once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brotli/decoder.hpp"
#include "brotli_reference.hpp"

namespace {

using namespace oriel::brotli::testing;

// One input in both forms: the stream is what gets decoded, and the plain text gives the expected
// size and the byte count for throughput.
struct Sample {
  std::string name;
  std::string plain;
  std::string stream;
};

// The stream has to be made in its own statement first, because the return moves plain away.
Sample make_sample(std::string name, std::string plain) {
  std::string stream = reference_compress(plain, 11, 22, BROTLI_MODE_TEXT);
  return {std::move(name), std::move(plain), std::move(stream)};
}

// Built on first use and kept for the whole run, so the slow compression happens once and pointers
// to the sample stay valid.
const Sample& large_text() {
  static const Sample sample = make_sample("text-1MB", english_text(1 << 20));
  return sample;
}

// Falls back to generated files when no folder was compiled in, when it cannot be opened, or when
// it holds no regular files.
std::vector<Sample> site_files() {
  std::vector<Sample> samples;
#ifdef LUMIVAR_SITE_DIR
  std::error_code ec;
  // With the error code, a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(LUMIVAR_SITE_DIR, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.push_back(make_sample(entry.path().filename().string(), std::move(plain)));
  }
#endif
  if (!samples.empty()) return samples;
  // No site folder: small files that look like one.
  std::string html = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\" />\n";
  std::string css;
  std::string js = "import { invoke } from './bridge.js';\n";
  // Each loop adds whole rows until the size is reached, so the file ends slightly above 1200
  // bytes. The running number keeps the rows from being identical, which would compress
  // unrealistically well.
  for (int i = 0; html.size() < 1200; ++i) {
    html += "  <div class=\"row\"><a href=\"https://example.com/page" + std::to_string(i) +
            "\" target=\"_blank\"><img src=\"/assets/logo" + std::to_string(i) +
            ".svg\" class=\"logo\" /></a></div>\n";
  }
  for (int i = 0; css.size() < 1600; ++i) {
    // The padding cycles through 0 to 8 while the item number keeps growing, so rules repeat in
    // shape but not in every byte.
    css += ".item-" + std::to_string(i) +
           " {\n  margin: 0 auto;\n  padding: " + std::to_string(i % 9) +
           "px;\n  color: #0f0f0f;\n}\n";
  }
  for (int i = 0; js.size() < 600; ++i) {
    js += "window.addEventListener('DOMContentLoaded', () => { document.querySelector('#greet-" +
          std::to_string(i) +
          "').addEventListener('submit', (e) => { e.preventDefault(); }); });\n";
  }
  samples.push_back(make_sample("index.html", html));
  samples.push_back(make_sample("styles.css", css));
  samples.push_back(make_sample("main.js", js));
  samples.push_back(
      make_sample("logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">" + css + "</svg>"));
  return samples;
}

// The vector is never changed after it is built, so the pointers taken by all_small and the
// references taken per file hold for the whole run.
const std::vector<Sample>& small_files() {
  static const std::vector<Sample> samples = site_files();
  return samples;
}

// One iteration decodes every sample once, and allocating the output is part of the time. Only the
// decoded size is checked, as comparing the bytes would add to the measurement. Throughput counts
// plain bytes, not compressed ones.
void ours(benchmark::State& state, const std::vector<const Sample*>& samples) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Sample* s : samples) {
      auto out = oriel::brotli::decompress(s->stream, s->stream.size());
      if (!out || out->size() != s->plain.size()) state.SkipWithError("decoding failed");
      benchmark::DoNotOptimize(out);
      bytes += s->plain.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void reference(benchmark::State& state, const std::vector<const Sample*>& samples) {
  std::vector<std::string> buffers;
  // Allocated before the timed loop and reused, so no iteration pays for the reference's output
  // memory.
  for (const Sample* s : samples) buffers.emplace_back(s->plain.size(), '\0');
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const Sample* s = samples[i];
      // The decoder takes the capacity through this variable and overwrites it with the decoded
      // length, so it is set afresh for each call.
      std::size_t size = buffers[i].size();
      const auto result = BrotliDecoderDecompress(
          s->stream.size(), reinterpret_cast<const std::uint8_t*>(s->stream.data()), &size,
          reinterpret_cast<std::uint8_t*>(buffers[i].data()));
      // The buffer is exactly as large as the plain text, so a stream that decoded to more would
      // fail here rather than be cut short.
      if (result != BROTLI_DECODER_RESULT_SUCCESS || size != s->plain.size())
        state.SkipWithError("decoding failed");
      benchmark::DoNotOptimize(buffers[i].data());
      bytes += size;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Holds pointers into the static vector of small_files, so nothing is copied.
std::vector<const Sample*> all_small() {
  std::vector<const Sample*> v;
  for (const auto& s : small_files()) v.push_back(&s);
  return v;
}

// The sample is built while the argument is evaluated, before the timed loop starts, so
// compression never counts. The same holds for the three benchmarks below.
void BM_Ours_Text1MB(benchmark::State& state) { ours(state, {&large_text()}); }
void BM_Reference_Text1MB(benchmark::State& state) { reference(state, {&large_text()}); }
void BM_Ours_SmallFiles(benchmark::State& state) { ours(state, all_small()); }
void BM_Reference_SmallFiles(benchmark::State& state) { reference(state, all_small()); }

BENCHMARK(BM_Ours_Text1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_Text1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_SmallFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_SmallFiles)->Unit(benchmark::kMicrosecond);

// One line per small file, for the record.
void BM_Ours_File(benchmark::State& state) {
  const Sample& s = small_files()[static_cast<std::size_t>(state.range(0))];
  // The label shows the plain size, an arrow and the compressed size, so each line of the report
  // also records the ratio.
  state.SetLabel(s.name + " " + std::to_string(s.plain.size()) + "->" +
                 std::to_string(s.stream.size()));
  // A list of one sample reuses the shared loop, making an iteration a single decode of this file.
  ours(state, {&s});
}
void BM_Reference_File(benchmark::State& state) {
  const Sample& s = small_files()[static_cast<std::size_t>(state.range(0))];
  // The sizes are left out here, as the line for our decoder on the same index already gives them.
  state.SetLabel(s.name);
  reference(state, {&s});
}
BENCHMARK(BM_Ours_File)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_File)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
