#ifndef VORNEL_TEXTIO_TEXT_READER_H
#define VORNEL_TEXTIO_TEXT_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vornel {

/// What a "%d" read found.
enum class IntRead {
  kOk,          ///< the integer is stored
  kNone,        ///< no integer stands here; nothing was stored
  kOutOfRange,  ///< the digits lie outside signed 32-bit; nothing was stored
};

/// A buffered input text stream. It keeps the text-file convention on whole buffers: every CR
/// byte is dropped and a 0x1A byte ends the data for good. Each read skips white space first,
/// and a read that takes nothing leaves its variable as it was.
class TextReader {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;

  TextReader() = default;
  /// Reads an already open descriptor that the reader does not own (standard input).
  static TextReader borrow(int fd, size_t bufferSize = kBufferSize);
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;
  ~TextReader();

  /// Opens a file for reading; false when it cannot be opened or is a directory.
  bool open(const std::string& path, size_t bufferSize = kBufferSize);
  bool isOpen() const { return fd_ >= 0; }
  /// The name the stream was opened with, for messages.
  const std::string& name() const { return name_; }
  void close();

  /// The next byte of the data without taking it, or -1 at its end.
  int peek() { return next_ < end_ ? static_cast<unsigned char>(*next_) : peekAfterRefill(); }
  /// Takes one byte, or returns -1 at the end of the data.
  int get();
  /// The blank of a read format: skips any white space.
  void skipWhiteSpace();
  /// A literal character of a read format: takes it only when it is the next byte.
  bool takeLiteral(char c);
  /// True when the next byte is white space or the data has ended: the last item was whole.
  bool atTokenEnd();

  /// "%s": false, with name unchanged, when the data ends before a name.
  bool readName(std::string& name);
  /// "%d": a sign with no digit after it is taken, and nothing is stored.
  IntRead readInt(int32_t& value);
  /// "%f": false, with value unchanged, when no number stands here.
  bool readFloat(float& value);

 private:
  int peekAfterRefill();
  bool refill();
  void advance() { ++next_; }
  bool readSignedWord(bool negative, float& value);

  int fd_ = -1;
  bool ownsFd_ = false;
  std::string name_;
  bool endOfData_ = false;  // end of file, a read error, or a 0x1A byte met
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

/// White space of formatted reading: space, tab, line feed, vertical tab, form feed, CR.
inline bool isWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace vornel

#endif
