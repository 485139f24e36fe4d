#ifndef VORNEL_TESTS_TEST_SUPPORT_H
#define VORNEL_TESTS_TEST_SUPPORT_H

// Helpers shared by the tests: a temporary folder, whole files as strings, and a run of the
// real program in a folder.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vornel::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornel-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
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

/// The outcome of one run of the real program.
struct RunResult {
  int exitCode = -1;
  std::string console;  ///< everything written to standard output
};

/// Runs the vornel binary in folder with the given standard input; its standard output is
/// captured in the folder's parent-less file console.out, which is removed afterwards.
inline RunResult runVornel(const std::filesystem::path& folder, const std::string& input = "") {
  const std::filesystem::path scratch = folder.parent_path() / (folder.filename().string() + ".io");
  std::filesystem::create_directories(scratch);
  writeFile((scratch / "stdin").string(), input);
  const std::string command = "cd '" + folder.string() + "' && '" VORNEL_BINARY "' < '" +
                              (scratch / "stdin").string() + "' > '" +
                              (scratch / "stdout").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.console = readFile((scratch / "stdout").string());
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return result;
}

}  // namespace vornel::test

#endif
