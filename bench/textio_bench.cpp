// The conversions of the cell pass against the C library: the reads of grid values (the parser's
// on a file's windows, against strtof on the same text already in memory) and the number field
// (formatNumberField, against snprintf " %4.0f").
//
// The read runs on two texts: the body of a land-use grid as the generator makes it (classes in
// patches, about 5 % no-data values), and mixed tokens drawn one by one (one to three digits, a
// no-data value or a decimal here and there), where no branch can be foreseen.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textio/byte_source.h"
#include "textio/number_text.h"
#include "textio/token_parser.h"

namespace {

constexpr int kTokens = 1 << 20;
constexpr int kTokensPerLine = 4000;

enum class Text { kLandUseGrid, kMixedTokens };

struct Random {
  uint64_t state = 12345;
  unsigned next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  }
};

std::string token(Text kind, Random& random, int& patchValue, int& patchLeft) {
  const unsigned r = random.next();
  if (r % 20 == 0) return "-9999";
  if (kind == Text::kMixedTokens) {
    if (r % 50 == 1) return std::to_string(r % 100) + ".0";
    return std::to_string(1 + (r >> 8) % (r % 3 == 0 ? 300 : 12));
  }
  if (patchLeft-- == 0) {
    patchValue = 1 + static_cast<int>((r >> 8) % 12);
    patchLeft = static_cast<int>((r >> 16) % 24);
  }
  return std::to_string(patchValue);
}

// kTokens values, in lines of kTokensPerLine ending in CR LF.
std::string makeText(Text kind) {
  std::string text;
  Random random;
  int patchValue = 1, patchLeft = 0;
  for (int i = 0; i < kTokens; ++i) {
    text += token(kind, random, patchValue, patchLeft);
    text += (i + 1) % kTokensPerLine == 0 ? "\r\n" : " ";
  }
  return text;
}

const std::string& textOf(Text kind) {
  static const std::string texts[] = {makeText(Text::kLandUseGrid), makeText(Text::kMixedTokens)};
  return texts[static_cast<int>(kind)];
}

// A text as a file, removed when the benchmarks end.
class GridFile {
 public:
  explicit GridFile(Text kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornel-bench-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    ::close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << textOf(kind);
  }
  ~GridFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the whole file with one of the parser's rules, summing what it gives.
template <class Number, class Parse>
void readWithParser(benchmark::State& state, Text kind, Parse parse) {
  static const GridFile files[] = {GridFile(Text::kLandUseGrid), GridFile(Text::kMixedTokens)};
  const GridFile& file = files[static_cast<int>(kind)];
  for (auto _ : state) {
    vornel::ByteSource source;
    source.open(file.path());
    Number value{};
    double sum = 0;
    while (vornel::parseNextToken(source, parse, value) == vornel::ParseCode::kOk) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
}

// "%f", as the control file's table is read.
void readFloatParser(benchmark::State& state, Text kind) {
  readWithParser<float>(state, kind, vornel::parseFloat);
}
BENCHMARK_CAPTURE(readFloatParser, landUseGrid, Text::kLandUseGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readFloatParser, mixedTokens, Text::kMixedTokens)->Unit(benchmark::kMillisecond);

// A value standing as a token of its own, as a float: what strtof gives.
void readWholeFloatParser(benchmark::State& state, Text kind) {
  readWithParser<float>(state, kind, vornel::parseGridValue);
}
BENCHMARK_CAPTURE(readWholeFloatParser, landUseGrid, Text::kLandUseGrid)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readWholeFloatParser, mixedTokens, Text::kMixedTokens)
    ->Unit(benchmark::kMillisecond);

// The integer part of such a value: the read of the cell pass.
void readWholeIntegerPartParser(benchmark::State& state, Text kind) {
  readWithParser<int32_t>(state, kind, vornel::parseCellClass);
}
BENCHMARK_CAPTURE(readWholeIntegerPartParser, landUseGrid, Text::kLandUseGrid)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readWholeIntegerPartParser, mixedTokens, Text::kMixedTokens)
    ->Unit(benchmark::kMillisecond);

void readFloatStrtof(benchmark::State& state, Text kind) {
  const char* text = textOf(kind).c_str();
  for (auto _ : state) {
    float sum = 0.0f;
    char* end = nullptr;
    for (const char* p = text;; p = end) {
      const float value = std::strtof(p, &end);
      if (end == p) break;
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
}
BENCHMARK_CAPTURE(readFloatStrtof, landUseGrid, Text::kLandUseGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readFloatStrtof, mixedTokens, Text::kMixedTokens)->Unit(benchmark::kMillisecond);

// The values a CN grid holds: whole CN values, the no-data value, now and then a half.
std::vector<float> cnValues() {
  std::vector<float> values;
  for (int i = 0; i < 4096; ++i)
    values.push_back(i % 20 == 0   ? -9999.0f
                     : i % 97 == 0 ? 72.5f
                                   : static_cast<float>(30 + i % 69));
  return values;
}

void numberFieldFormat(benchmark::State& state) {
  const std::vector<float> values = cnValues();
  char field[vornel::kNumberTextCapacity];
  for (auto _ : state) {
    size_t length = 0;
    for (float value : values) {
      length += vornel::formatNumberField(value, field);
      benchmark::DoNotOptimize(field);
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(numberFieldFormat);

void numberFieldSnprintf(benchmark::State& state) {
  const std::vector<float> values = cnValues();
  char field[vornel::kNumberTextCapacity];
  for (auto _ : state) {
    size_t length = 0;
    for (float value : values) {
      length += static_cast<size_t>(std::snprintf(field, sizeof field, " %4.0f", value));
      benchmark::DoNotOptimize(field);
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(numberFieldSnprintf);

}  // namespace

BENCHMARK_MAIN();
