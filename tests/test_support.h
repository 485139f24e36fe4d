#ifndef VORNEL_TESTS_TEST_SUPPORT_H
#define VORNEL_TESTS_TEST_SUPPORT_H

// Helpers shared by the tests: a temporary folder, whole files as strings, the texts of lines,
// the tokens of a source, the text of a control file, and whether the tests are built for
// Windows.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "textio/byte_source.h"
#include "textio/token_parser.h"

namespace vornel::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("vornel-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Every "\n" as CR LF, as the program writes its lines.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// The text, `times` times over.
inline std::string repeated(const std::string& text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += text;
  return all;
}

/// True when text ends with end.
inline bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// The lines of a text whose lines end in CR LF, without their line ends.
inline std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

/// Everything a source has left, byte by byte.
inline std::string restOf(ByteSource& source) {
  std::string rest;
  for (int c; (c = source.get()) >= 0;) rest += static_cast<char>(c);
  return rest;
}

/// The next token of a source, taken ("%s"); empty at the end of the data.
inline std::string nextToken(ByteSource& source) {
  std::string_view token;
  parseNextToken(source, parseName, token);
  return std::string(token);
}

/// The items of vornel.dat, as text, in the file's order; each test sets those it needs.
struct Control {
  std::string pf = "uso.asc";
  std::string pf1 = "perm.asc";
  std::string pf4 = "bac.asc";
  std::string nbac = "3";
  std::string pf2 = "cn.asc";
  std::string n1 = "3";
  std::string n2 = "2";
  std::string table = "70, 80\n60, 75\n85, 90\n";

  std::string text() const {
    return pf + "\n" + pf1 + "\n" + pf4 + "\n" + nbac + "\n" + pf2 + "\n" + n1 + "\n" + n2 + "\n" +
           table;
  }
};

/// True when these tests are built for Windows (and run under Wine).
inline constexpr bool kBuiltForWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

}  // namespace vornel::test

#endif
