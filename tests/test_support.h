#ifndef VORNEL_TESTS_TEST_SUPPORT_H
#define VORNEL_TESTS_TEST_SUPPORT_H

// Helpers shared by the tests: a temporary folder, whole files as strings, and the skip of a
// case that the Windows leg cannot set up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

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

/// True on the Windows leg: these tests built for Windows, or the program they run a Windows
/// build (VORNEL_WINDOWS_PROGRAM, see program_run.h).
inline bool onWindowsLeg() {
#ifdef _WIN32
  return true;
#else
  return std::getenv("VORNEL_WINDOWS_PROGRAM") != nullptr;
#endif
}

/// Skips the rest of a test on the Windows leg, whose system or Wine lacks what it sets up.
#define SKIP_ON_WINDOWS_LEG(reason) \
  if (::vornel::test::onWindowsLeg()) GTEST_SKIP() << "not on the Windows leg: " << (reason)

}  // namespace vornel::test

#endif
