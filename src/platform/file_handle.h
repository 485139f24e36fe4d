#ifndef VORNEL_PLATFORM_FILE_HANDLE_H
#define VORNEL_PLATFORM_FILE_HANDLE_H

#include <utility>

#include "platform/system_files.h"

namespace vornel::platform {

/// An open file of the system, owned (closed when the handle goes) or borrowed (standard input
/// and output, which stay open). It moves and is never copied, so one file has one closer.
class FileHandle {
 public:
  FileHandle() = default;
  static FileHandle owned(SystemFile file) { return FileHandle(file, true); }
  static FileHandle borrowed(SystemFile file) { return FileHandle(file, false); }
  FileHandle(FileHandle&& other) noexcept
      : file_(std::exchange(other.file_, kNoFile)), owned_(std::exchange(other.owned_, false)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      close();
      file_ = std::exchange(other.file_, kNoFile);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  ~FileHandle() { close(); }

  SystemFile get() const { return file_; }
  bool isOpen() const { return file_ != kNoFile; }
  /// Closes an owned file, through closer (the system's call, or a test's stand-in), and lets a
  /// borrowed one go; false when the close failed.
  bool close(bool (*closer)(SystemFile) = closeFile) {
    const bool closed = !owned_ || closer(file_);
    file_ = kNoFile;
    owned_ = false;
    return closed;
  }

 private:
  FileHandle(SystemFile file, bool owned) : file_(file), owned_(owned) {}

  SystemFile file_ = kNoFile;
  bool owned_ = false;
};

}  // namespace vornel::platform

#endif
