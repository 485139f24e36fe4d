#ifndef VORNEL_TEXTIO_TEXT_WRITER_H
#define VORNEL_TEXTIO_TEXT_WRITER_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_handle.h"
#include "platform/system_files.h"

namespace vornel {

/// The calls by which a writer stores its bytes and closes its file: the system's, or stand-ins
/// that a test gives it.
struct FileCalls {
  std::ptrdiff_t (*writeBytes)(platform::SystemFile, const char*,
                               std::size_t) = platform::writeBytes;
  bool (*closeFile)(platform::SystemFile) = platform::closeFile;
};

/// A buffered output text stream: every "\n" it is given is stored as CR LF. A failed write is
/// remembered, and flush() and close() report it; nothing throws. A write to a writer that is
/// not open (never opened, or closed) writes nothing and counts as failed.
class TextWriter {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;

  TextWriter() = default;
  /// A moved-from writer may only be destroyed.
  TextWriter(TextWriter&&) noexcept = default;
  /// None: a writer put over an open one would drop the bytes it holds unwritten. A writer is
  /// opened in place (create, borrow), which writes out and closes what it held first.
  TextWriter& operator=(TextWriter&&) = delete;
  /// Writes out and closes; a failure is not reported here, only by flush() and close().
  ~TextWriter() { close(); }

  /// Creates the file, or empties an existing one; false when it cannot be.
  bool create(const std::string& path, size_t bufferSize = kBufferSize, FileCalls calls = {});
  /// Writes to an open file that the writer owns from here on, named `name` in messages.
  void own(platform::SystemFile file, std::string name, size_t bufferSize = kBufferSize);
  /// Writes to an open file that the writer does not own (standard output). With showAtOnce,
  /// each piece of text is written out as soon as it is given.
  void borrow(platform::SystemFile file, std::string name, bool showAtOnce);
  /// Writes into `into`, which must outlive the writer's use, as into a new file of that name:
  /// a writer that touches no disk, for tests.
  void toMemory(std::string name, std::string& into, size_t bufferSize = kBufferSize);
  bool isOpen() const { return file_.isOpen() || memory_ != nullptr; }
  /// The name the stream was opened with, for messages.
  const std::string& name() const { return name_; }

  /// "%s": the text as it stands, each "\n" as CR LF.
  void write(std::string_view text);
  /// "%d".
  void writeInteger(int64_t value);
  /// The shortest fixed text that reads back as the same double, with six decimals at least.
  void writeShortestFixed(double value);
  /// Two decimals, every digit of the integer part (formatTwoDecimals).
  void writeTwoDecimals(double value);
  /// `decimals` (0 to 6) decimals, ties to even (formatRounded).
  void writeRounded(double value, int decimals);
  /// " %4.0f", the number field.
  void writeNumberField(double value);
  /// Bytes that hold no "\n", appended as they are.
  void writeRaw(const char* data, size_t size);
  /// Bytes that hold no "\n", written out from where they stand after what the buffer holds,
  /// with no copy: for large blocks. Not while a thread writes (writeOnThread).
  void writeThrough(const char* data, size_t size);
  /// Ends one piece of text: on an interactive console it is shown at once.
  void endPiece() {
    if (showAtOnce_) flush();
  }

  /// From here on each full buffer is written out by a thread of its own while the stream fills
  /// another; false, the stream writing on the caller's thread, when no thread can be started.
  bool writeOnThread();
  /// Waits for the thread's last write and ends it: the stream writes on the caller's thread
  /// again. Reports nothing; flush() and close() do.
  void endWriteThread();

  /// Writes out what the buffer holds; false when any write of this stream has failed.
  bool flush();
  /// Writes out and closes the stream; false when any write of it has failed.
  bool close();
  bool hasFailed() const { return failed_; }

 private:
  friend class WriteCursor;
  /// One number's text, made by format into a local array of kCapacity bytes and written.
  template <size_t kCapacity, class Format>
  void writeFormatted(Format format);
  /// Takes the file to write, with an empty buffer of the given size.
  void start(platform::FileHandle file, std::string name, size_t bufferSize);
  void markFailed() { failed_ = true; }
  /// Leaves room for size bytes: the buffer written out and empty, grown when it is smaller.
  void makeRoom(size_t size);
  /// flush(), also while a cursor holds the position (it gives it back first).
  bool writeOutBuffer();
  void writeOut(const char* data, size_t size);
  /// Gives the buffer to the write thread, once it has written the one before.
  void handToWriteThread();
  void waitForWriteThread();

  struct WriteThread;

  /// Where the written bytes go: the file through the calls, or the memory.
  struct Destination {
    FileCalls calls;
    platform::SystemFile file;
    std::string* memory;
    /// Writes all the bytes, as many calls as it takes; false when one fails.
    bool writeAll(const char* data, size_t size) const;
  };
  Destination destination() const { return {calls_, file_.get(), memory_}; }

  platform::FileHandle file_;
  FileCalls calls_;
  std::string* memory_ = nullptr;  // in place of the file (toMemory)
  bool lentToCursor_ = false;      // a WriteCursor holds the write position
  bool showAtOnce_ = false;
  bool failed_ = false;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  std::shared_ptr<WriteThread> writeThread_;  // while writeOnThread holds
};

/// Appends bytes to a writer with the write position held in the cursor: as a local of the
/// caller it stays in a register, where the writer's own would be reloaded after every byte
/// stored. The writer must not be used until the cursor is released or gone, which gives it
/// the position back.
class WriteCursor {
 public:
  explicit WriteCursor(TextWriter& out) : out_(&out) {
    assert(!out.lentToCursor_);
    if (!out.isOpen()) out.markFailed();
    out.lentToCursor_ = true;
    takePosition();
  }
  WriteCursor(const WriteCursor&) = delete;
  WriteCursor& operator=(const WriteCursor&) = delete;
  ~WriteCursor() { release(); }

  /// TextWriter::writeRaw.
  void writeRaw(const char* data, size_t size) {
    if (size > room()) makeRoom(size);
    std::memcpy(at_, data, size);
    at_ += size;
  }
  /// Room for `size` bytes at the write position, made by writing the buffer out when it has
  /// less: a loop then stores through the position itself, free of calls, and hands the end of
  /// what it stored back with moveTo.
  char* reserve(size_t size) {
    if (size > room()) makeRoom(size);
    return at_;
  }
  /// The end of the bytes stored from reserve's position on, within the room reserved.
  void moveTo(char* at) { at_ = at; }
  /// Gives the position back, with every byte written so far, and the writer to its own use:
  /// the cursor writes no more.
  void release() {
    if (out_ == nullptr) return;
    givePosition();
    out_->lentToCursor_ = false;
    out_ = nullptr;
  }

 private:
  void takePosition() {
    at_ = out_->buffer_.get() + out_->used_;
    end_ = out_->buffer_.get() + out_->capacity_;
  }
  void givePosition() { out_->used_ = static_cast<size_t>(at_ - out_->buffer_.get()); }
  size_t room() const { return static_cast<size_t>(end_ - at_); }
  void makeRoom(size_t size) {
    givePosition();
    out_->makeRoom(size);
    takePosition();
  }

  TextWriter* out_;
  char* at_;
  char* end_;
};

inline void TextWriter::writeRaw(const char* data, size_t size) {
  if (!isOpen()) return markFailed();
  WriteCursor(*this).writeRaw(data, size);
}

}  // namespace vornel

#endif
