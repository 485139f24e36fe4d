// Makes a complete run folder of rows x columns cells for the benchmarks: vornel.dat with its CN
// table, and the land-use, permeability and basin grids, all with the same header. The same
// arguments always give the same bytes. It prints what it knows of the run (the counts the
// program's summary must show) on standard output.
//
//   vornel_make_run_folder <folder> <rows> <columns> [seed] [--nodata-frac F] [--random-classes]
//
// F (default 0.05, in steps of 0.001) is the share of null cells: each holds the no-data value
// in one of its three grids, chosen at random. With --random-classes every cell's land use and
// permeability are drawn anew, so that neighbouring cells seldom share them (the basins stay
// blocks).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kLandUseClasses = 12;
constexpr int kPermeabilityClasses = 4;
constexpr int kNoData = -9999;
constexpr int kDefaultNoDataPerMille = 50;  // about 5 % of the cells are null
// A basin block of at most this many cells on a side, so that even a float sum of its CN values
// (the formatted-stream baseline's) stays exact: 316 x 316 x 1.5 (the wobble) x 98 < 2^24.
constexpr int kBasinSide = 316;

// CN values by land-use class (rows) and hydrologic soil group A to D (columns).
constexpr int kCnTable[kLandUseClasses][kPermeabilityClasses] = {
    {77, 86, 91, 94}, {72, 81, 88, 91}, {67, 78, 85, 89}, {49, 69, 79, 84},
    {39, 61, 74, 80}, {30, 58, 71, 78}, {45, 66, 77, 83}, {36, 60, 73, 79},
    {98, 98, 98, 98}, {89, 92, 94, 95}, {81, 88, 91, 93}, {59, 74, 82, 86},
};

// splitmix64: small, fast and the same on every machine.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int limit) { return static_cast<int>(next() % static_cast<uint64_t>(limit)); }
};

// A grid file written through a large buffer of its own.
class GridFile {
 public:
  static constexpr size_t kBufferSize = 8 << 20;

  explicit GridFile(const std::filesystem::path& path)
      : file_(std::fopen(path.c_str(), "wb")), buffer_(kBufferSize) {
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  ~GridFile() {
    flush();
    if (std::fclose(file_) != 0) {
      std::perror("close");
      std::exit(1);
    }
  }
  void text(const char* data, size_t size) {
    if (used_ + size > buffer_.size()) flush();
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
  }
  void text(const std::string& data) { text(data.data(), data.size()); }

 private:
  void flush() {
    if (std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
      std::perror("write");
      std::exit(1);
    }
    used_ = 0;
  }
  std::FILE* file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// The text of every value a grid holds, made once: a cell then costs one short copy.
class ValueTexts {
 public:
  explicit ValueTexts(int highest) : texts_(static_cast<size_t>(highest) + 1) {
    for (int value = 1; value <= highest; ++value)
      texts_[static_cast<size_t>(value)] = std::to_string(value);
    noData_ = std::to_string(kNoData);
  }
  const std::string& of(int value) const {
    return value == kNoData ? noData_ : texts_[static_cast<size_t>(value)];
  }

 private:
  std::vector<std::string> texts_;
  std::string noData_;
};

std::string header(int rows, int columns) {
  return "ncols " + std::to_string(columns) + "\r\nnrows " + std::to_string(rows) +
         "\r\nxllcorner 612345.0\r\nyllcorner 4650120.0\r\ncellsize 25\r\nNODATA_value " +
         std::to_string(kNoData) + "\r\n";
}

void writeControlFile(const std::filesystem::path& folder, int basins) {
  std::FILE* file = std::fopen((folder / "vornel.dat").c_str(), "wb");
  if (file == nullptr) {
    std::perror("vornel.dat");
    std::exit(1);
  }
  std::fprintf(file, "uso.asc\r\nperm.asc\r\nbacini.asc\r\n%d\r\ncn.asc\r\n%d\r\n%d\r\n", basins,
               kLandUseClasses, kPermeabilityClasses);
  for (const auto& row : kCnTable)
    std::fprintf(file, "%d, %d, %d, %d\r\n", row[0], row[1], row[2], row[3]);
  std::fclose(file);
}

// A class that holds for a run of cells, as land use and soils come in patches.
struct Patch {
  int value = 1;
  int left = 0;
  int take(Random& random, int classes, int longestRun) {
    if (left-- == 0) {
      value = 1 + random.below(classes);
      left = random.below(longestRun);
    }
    return value;
  }
};

// Basins are blocks of rows and columns whose side boundaries drift slowly from row to row, so
// that each basin stays one contiguous area.
class BasinLayout {
 public:
  BasinLayout(int rows, int columns)
      : blockRows_((rows + kBasinSide - 1) / kBasinSide),
        blockColumns_((columns + kBasinSide - 1) / kBasinSide),
        blockHeight_(rows > 0 ? (rows + blockRows_ - 1) / blockRows_ : 1),
        blockWidth_(columns > 0 ? (columns + blockColumns_ - 1) / blockColumns_ : 1) {}

  int count() const { return blockRows_ * blockColumns_; }

  /// The column where each block of the row begins, with one more entry for the row's end.
  void boundariesOf(int row, int columns, std::vector<int>& starts) const {
    const int drift = static_cast<int>(blockWidth_ / 4 * std::sin(row / 97.0));
    starts.assign(1, 0);
    for (int block = 1; block < blockColumns_; ++block)
      starts.push_back(block * blockWidth_ + drift * (block % 2 == 0 ? 1 : -1));
    starts.push_back(columns);
  }
  int firstBasinOf(int row) const { return 1 + (row / blockHeight_) * blockColumns_; }

 private:
  int blockRows_, blockColumns_, blockHeight_, blockWidth_;
};

// A share from 0 to 1 as a whole number of thousandths.
int parsePerMille(const char* text) {
  double share = -1;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, share).ptr != end || !(share >= 0 && share <= 1)) {
    std::fprintf(stderr, "not a share from 0 to 1: %s\n", text);
    std::exit(2);
  }
  return static_cast<int>(std::lround(share * 1000));
}

int parsePositive(const char* text) {
  int value = -1;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, value).ptr != end || value < 0) {
    std::fprintf(stderr, "not a count: %s\n", text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int noDataPerMille = kDefaultNoDataPerMille;
  // The longest run of one class's cells: 1, a class drawn for each cell, with --random-classes.
  int landUseRun = 24, permeabilityRun = 64;
  if (argc >= 2 && std::strcmp(argv[argc - 1], "--random-classes") == 0) {
    landUseRun = permeabilityRun = 1;
    --argc;
  }
  if (argc >= 3 && std::strcmp(argv[argc - 2], "--nodata-frac") == 0) {
    noDataPerMille = parsePerMille(argv[argc - 1]);
    argc -= 2;
  }
  if (argc < 4 || argc > 5) {
    std::fprintf(
        stderr, "usage: %s <folder> <rows> <columns> [seed] [--nodata-frac F] [--random-classes]\n",
        argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int rows = parsePositive(argv[2]);
  const int columns = parsePositive(argv[3]);
  Random random{argc == 5 ? static_cast<uint64_t>(parsePositive(argv[4])) : 1};
  std::filesystem::create_directories(folder);

  const BasinLayout basins(rows, columns);
  writeControlFile(folder, basins.count());
  GridFile landUse(folder / "uso.asc"), permeability(folder / "perm.asc"),
      basin(folder / "bacini.asc");
  for (GridFile* grid : {&landUse, &permeability, &basin}) grid->text(header(rows, columns));

  const ValueTexts texts(std::max(basins.count(), kLandUseClasses));
  Patch landUsePatch, permeabilityPatch;
  std::vector<int> starts;
  int64_t nullCells = 0;
  for (int row = 0; row < rows; ++row) {
    basins.boundariesOf(row, columns, starts);
    int basinNumber = basins.firstBasinOf(row);
    size_t block = 0;
    for (int column = 0; column < columns; ++column) {
      while (column >= starts[block + 1]) ++block, ++basinNumber;
      int values[3] = {landUsePatch.take(random, kLandUseClasses, landUseRun),
                       permeabilityPatch.take(random, kPermeabilityClasses, permeabilityRun),
                       basinNumber};
      if (random.below(1000) < noDataPerMille) {
        values[random.below(3)] = kNoData;
        ++nullCells;
      }
      const char* separator = column + 1 < columns ? " " : "\r\n";
      const size_t separatorSize = column + 1 < columns ? 1 : 2;
      GridFile* grids[3] = {&landUse, &permeability, &basin};
      for (int grid = 0; grid < 3; ++grid) {
        grids[grid]->text(texts.of(values[grid]));
        grids[grid]->text(separator, separatorSize);
      }
    }
    if (columns == 0)
      for (GridFile* grid : {&landUse, &permeability, &basin}) grid->text("\r\n", 2);
  }
  std::printf("rows %d\ncolumns %d\ncells %lld\nnull_cells %lld\nbasins %d\n", rows, columns,
              static_cast<long long>(rows) * columns, static_cast<long long>(nullCells),
              basins.count());
  return 0;
}
