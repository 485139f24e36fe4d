#ifndef VORNEL_TEXTIO_BYTE_SOURCE_H
#define VORNEL_TEXTIO_BYTE_SOURCE_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_handle.h"
#include "textio/token_parser.h"
#include "textio/white_space.h"

namespace vornel {

/// The bytes of a text file, a pipe or a text in memory, shown a window at a time. It keeps the
/// text-file convention: every CR byte is dropped, a 0x1A byte ends the data for good, and a
/// UTF-8 byte order mark at the start of a file (some editors write one) is no part of its text.
///
/// Every window holds whole tokens: it ends just after white space, with the start of the token
/// that goes on held back for the next one, or at the end of the data. A token longer than the
/// window makes it grow until the token ends in it. So a read that starts in a window ends in it
/// and needs no end test per byte: behind the window stand the held-back bytes, which hold no
/// white space, then eight NUL bytes, which end any token (kSentinels).
///
/// A token longer than kMaxTokenSize is no value of any kind: the source reads no further, and
/// shows in its place one NUL byte, which no number parse takes, and after it the end of the
/// data (isOverlongToken). So memory stays bounded whatever the input (/dev/zero included).
///
/// The source keeps the read position of its readers, at() in the window: a reader takes bytes
/// by moving it (takeTo), and asks for the next window once this one is used up.
class ByteSource {
 public:
  static constexpr size_t kWindowSize = 256 * 1024;
  /// The NUL bytes behind the data shown: eight, so that a token's first eight bytes can be
  /// looked at together wherever it starts.
  static constexpr size_t kSentinels = 8;
  /// The longest token read: 1 MiB.
  static constexpr size_t kMaxTokenSize = size_t{1} << 20;

  /// A source of no data.
  ByteSource() = default;
  /// Reads an open file that the source does not own (standard input).
  static ByteSource borrow(platform::SystemFile file, size_t windowSize = kWindowSize);
  /// A source of no data that holds only a name, for messages: the caller's stand-in while
  /// another thread reads the source of that name.
  static ByteSource nameOnly(std::string name);
  /// Reads the bytes of a text held in memory, which must outlive the source, as the source
  /// reads a file of them.
  static ByteSource ofText(std::string_view text, size_t windowSize = kWindowSize);
  /// A moved-from source may only be assigned or destroyed.
  ByteSource(ByteSource&&) noexcept = default;
  ByteSource& operator=(ByteSource&&) noexcept = default;

  /// Opens a file for reading and shows its first window; false when it cannot be opened or is
  /// a directory.
  bool open(const std::string& path, size_t windowSize = kWindowSize);
  /// True when the source reads a file or a pipe, where a refill may wait; false for a text in
  /// memory, whose refills never do.
  bool readsFile() const { return file_.isOpen(); }
  /// The bytes of all its data as far as they are known ahead: a regular file's size, a text's
  /// in memory; -1 for a pipe or a device. A guide to how much there is to read, no more.
  int64_t knownSize() const;
  /// The name the source was opened with, for messages.
  const std::string& name() const { return name_; }
  /// Lets the file go; the source then has no more data.
  void close();

  /// The window's bytes not yet taken: [at(), end()).
  const char* at() const { return next_; }
  const char* end() const { return end_; }
  /// Takes the bytes before `to`, a place in [at(), end()].
  void takeTo(const char* to) {
    assert(next_ <= to && to <= end_);
    next_ = to;
  }
  /// Shows the next window once this one is used up (at() == end()); false, with an empty
  /// window, at the end of the data.
  bool next();
  /// Takes the white space up to the next token, in this window or a later one: its first
  /// byte, or end() at the end of the data.
  const char* skipToToken() {
    next_ = afterWhiteSpace(next_);
    if (next_ == end_) skipToTokenInLaterWindows();
    return next_;
  }
  /// Takes one byte: -1 at the end of the data.
  int get();
  /// True when p is the NUL byte shown in place of a token longer than kMaxTokenSize.
  bool isOverlongToken(const char* p) const { return p == overlongToken_; }
  /// The first byte of that token, which tells a word from a number.
  char overlongTokenStart() const { return overlongTokenStart_; }

 private:
  // The window of a source that has none: empty, and sentinels behind it like any other.
  static constexpr char kNoWindow[kSentinels] = {};

  /// A source of the file, or of a text in memory when the handle holds none.
  /// A source with an empty window of that size, which reads nothing yet.
  static ByteSource withWindow(size_t windowSize);
  void skipByteOrderMark();
  void skipToTokenInLaterWindows();
  /// Reads once into [into, into + room), keeping the text-file convention; the bytes kept,
  /// which may be none before the end of the data.
  size_t readChunk(char* into, size_t room);
  /// Doubles the room, keeping the first `length` bytes.
  void grow(size_t length);
  /// True when the first token of the buffer's first `length` bytes is longer than
  /// kMaxTokenSize: it is then shown as its NUL byte, the data ended.
  bool endAtOverlongToken(size_t length);
  /// Shows the first `length` bytes of the buffer up to `windowEnd`, the rest held back.
  void showWindow(size_t length, const char* windowEnd);

  platform::FileHandle file_;
  std::string_view unreadText_;  // a source of a text in memory, without a file: what is unread
  size_t textSize_ = 0;          // and the size of all that text
  std::string name_;
  bool endOfData_ = true;           // end of file, a read error, or a 0x1A byte met
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes and the sentinels behind the data
  size_t capacity_ = 0;
  size_t windowSize_ = 0;  // the bytes read behind the held-back ones at most
  const char* next_ = kNoWindow;
  const char* end_ = kNoWindow;      // end of the window shown
  const char* dataEnd_ = kNoWindow;  // end of the bytes read: [end_, dataEnd_) is held back
  const char* overlongToken_ = nullptr;
  char overlongTokenStart_ = 0;
};

/// Runs a parse of the parser's shape, (first, last, value) -> {ptr, code}, on the next token of
/// the source, takes the bytes it read, and returns its code.
template <class Parse, class Value>
auto parseNextToken(ByteSource& source, Parse parse, Value& value) {
  const char* const token = source.skipToToken();  // which may show another window
  if (source.isOverlongToken(token)) return ParseCode::kNone;
  const auto read = parse(token, source.end(), value);
  source.takeTo(read.ptr);
  return read.code;
}

}  // namespace vornel

#endif
