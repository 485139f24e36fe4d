#ifndef VORNEL_TESTS_WORKING_FOLDER_H
#define VORNEL_TESTS_WORKING_FOLDER_H

// A temporary working folder for the unit tests, the readers of files in it, and writers into
// memory under the names of files.
// The folder is the working directory while the fixture lives, so that the run's fixed names
// (vornel.dat, vornel.log, vornel.ris) stand in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_support.h"
#include "textio/byte_source.h"
#include "textio/text_writer.h"

namespace vornel::test {

inline constexpr const char* kConsoleFile = "console.out";

class InWorkingFolder : public testing::Test {
 private:
  TempDir dir_;  // first made, last removed
  std::filesystem::path previous_;

 protected:
  InWorkingFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~InWorkingFolder() override { std::filesystem::current_path(previous_); }

  /// A file of the folder, created with these bytes; returns its name.
  static std::string put(const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    return name;
  }
  /// A source of a file created with these bytes, read through windows of the given size.
  static ByteSource readerOf(const std::string& name, const std::string& bytes,
                             size_t windowSize = ByteSource::kWindowSize) {
    ByteSource source;
    EXPECT_TRUE(source.open(put(name, bytes), windowSize)) << name;
    return source;
  }
  /// A writer into memory, as into a new, empty file of that name.
  TextWriter writerTo(const std::string& name) {
    TextWriter writer;
    create(writer, name);
    return writer;
  }
  /// The writer opened anew into memory, empty, under that name.
  void create(TextWriter& writer, const std::string& name) { writer.toMemory(name, memory_[name]); }
  /// All that a writer has written, once written out.
  std::string written(TextWriter& out) {
    out.flush();
    return memory_.at(out.name());
  }

 private:
  std::map<std::string, std::string> memory_;  // by name; a map's texts never move
};

}  // namespace vornel::test

#endif
