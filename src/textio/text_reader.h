#ifndef VORNEL_TEXTIO_TEXT_READER_H
#define VORNEL_TEXTIO_TEXT_READER_H

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_files.h"
#include "textio/number_scanner.h"

namespace vornel {

namespace detail {
struct WhiteSpaceTable {
  bool byByte[256] = {};
  constexpr WhiteSpaceTable() {
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
      byByte[static_cast<unsigned char>(c)] = true;
  }
};
inline constexpr WhiteSpaceTable kWhiteSpace;

/// What the first two bytes of a token say, indexed by the first plus 256 times the second: one
/// digit and white space, or two digits, each with the digits' value; else nothing. Built once,
/// in text_reader.cpp.
struct TokenStartTable {
  static constexpr uint16_t kOneDigit = 0x100, kTwoDigits = 0x200, kValue = 0xFF;
  uint16_t byPair[1 << 16];
};
extern const TokenStartTable kTokenStarts;
}  // namespace detail

/// White space of formatted reading: space, tab, line feed, vertical tab, form feed, CR. One
/// table look-up, as it is asked of every byte between the numbers of a grid; the end of the
/// data (-1) looks up byte 255, which is no white space.
inline bool isWhiteSpace(int c) {
  return detail::kWhiteSpace.byByte[static_cast<unsigned char>(c)];
}

/// The first byte from p on that is no white space: in a reader's window, its end at the latest.
inline const char* afterWhiteSpace(const char* p) {
  while (isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

/// True when the whole token is a word for a NaN or an infinity that grid values may be
/// (NumberWords::kAnySpelling), with or without a sign.
bool isNumberWord(std::string_view token);

/// What a "%d" read, or the read of a number's integer part, found.
enum class IntRead {
  kOk,          ///< the integer is stored
  kNone,        ///< no integer stands here; nothing was stored
  kOutOfRange,  ///< it lies outside signed 32-bit, or is a NaN; nothing was stored
};

/// The integer part of a number, truncated toward zero; false when it has none in signed 32-bit:
/// a NaN, an infinity, or a magnitude of 2^31 or more.
inline bool integerPart(float value, int32_t& integer) {
  if (!(std::fabs(value) < 2147483648.0f)) return false;
  integer = static_cast<int32_t>(value);
  return true;
}

/// A buffered input text stream. It keeps the text-file convention on whole buffers: every CR
/// byte is dropped and a 0x1A byte ends the data for good. Each read skips white space first,
/// and a read that takes nothing leaves its variable as it was.
///
/// The bytes it shows end at white space where it can: a partial token at the end of a buffer
/// waits for the next refill, so that a number starting in the window also ends in it and is
/// scanned with a bare pointer, with no end test per byte. The byte just past the window is
/// never white space (the held-back token, or a sentinel), so skipping white space needs no end
/// test either; and another byte can be read behind it, so a token's first two bytes can be
/// looked at together.
class TextReader {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;

  TextReader() = default;
  /// Reads an already open file that the reader does not own (standard input).
  static TextReader borrow(platform::SystemFile file, size_t bufferSize = kBufferSize);
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;
  ~TextReader();

  /// Opens a file for reading; false when it cannot be opened or is a directory. A UTF-8 byte
  /// order mark at its start, which some editors write, is no part of its text.
  bool open(const std::string& path, size_t bufferSize = kBufferSize);
  bool isOpen() const { return file_ != platform::kNoFile; }
  /// The name the stream was opened with, for messages.
  const std::string& name() const { return name_; }
  void close();

  /// The next byte of the data without taking it, or -1 at its end.
  int peek() {
    assert(!lentToCursor_);
    return next_ < end_ ? static_cast<unsigned char>(*next_) : peekAfterRefill();
  }
  /// Takes one byte, or returns -1 at the end of the data.
  int get();
  /// The blank of a read format: skips any white space.
  void skipWhiteSpace() {
    assert(!lentToCursor_);
    skipWhiteSpaceInWindow();
    if (next_ == end_) skipWhiteSpaceAcrossBuffers();
  }
  /// A literal character of a read format: takes it only when it is the next byte.
  bool takeLiteral(char c);
  /// True when the next byte is white space or the data has ended: the last item was whole.
  bool atTokenEnd() {
    const int c = peek();
    return c < 0 || isWhiteSpace(c);
  }

  /// "%s": false, with name unchanged, when the data ends before a name.
  bool readName(std::string& name);
  /// "%d": a sign with no digit after it is taken, and nothing is stored.
  IntRead readInt(int32_t& value);
  /// "%f": false, with value unchanged, when no number stands here.
  bool readFloat(float& value) { return readFloatWith<NumberWords::kSignedCapitals>(value); }
  /// A grid value, "%f" with the number words of any spelling, that stands as a token of its
  /// own: false also when the number is followed by anything but white space or the end of the
  /// data (12x, 72,5, nanx), with value then undefined. The white-space byte that ends the token
  /// is taken with it.
  bool readWholeFloat(float& value);
  /// readWholeFloat for a caller that wants only the integer part of the number: kNone where
  /// readWholeFloat gives false.
  IntRead readWholeIntegerPart(int32_t& value);
  /// A whole-token number with the given words, to the nearest double, every digit of the text
  /// counted, in single precision's range (numberTextToDouble).
  bool readWholeDouble(double& value, NumberWords words);
  /// The next `count` bytes of the data, or all that is left when it ends first, without taking
  /// them: a token can be looked at before it is read.
  std::string_view lookAhead(size_t count);

 private:
  void skipByteOrderMark();
  int peekAfterRefill();
  bool refill();
  /// Reads once into [into, into + room), keeping the text-file convention; the bytes kept,
  /// which may be none before the end of the data.
  size_t readChunk(char* into, size_t room);
  /// Shows the first `length` bytes of the buffer: up to the end of the data, with the sentinel
  /// behind it, or up to the last white space, with the rest held back for the next refill.
  void showWindow(size_t length);
  void advance() { ++next_; }
  void skipWhiteSpaceInWindow() { next_ = afterWhiteSpace(next_); }
  void skipWhiteSpaceAcrossBuffers();
  /// atTokenEnd, taking the white-space byte: the next read then finds the next token at once.
  bool takeTokenEnd() {
    if (!atTokenEnd()) return false;
    get();
    return true;
  }
  /// "%f" with the words of kWords. Inline, as the cell pass reads every value with it.
  template <NumberWords kWords>
  bool readFloatWith(float& value) {
    skipWhiteSpace();
    if (!wholeTokens_) return readFloatAcrossBuffers<kWords>(value);
    WindowCursor cursor{next_};
    const bool taken = takeNumber<kWords>(cursor, value);
    next_ = cursor.at;
    return taken;
  }
  template <NumberWords kWords>
  bool readFloatAcrossBuffers(float& value);
  friend class WholeTokenCursor;

  platform::SystemFile file_ = platform::kNoFile;
  bool ownsFile_ = false;
  bool lentToCursor_ = false;  // a WholeTokenCursor holds the position
  std::string name_;
  bool endOfData_ = false;          // end of file, a read error, or a 0x1A byte met
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes and two sentinels behind the data
  size_t capacity_ = 0;
  // The window of a reader that has none: empty, and sentinels behind it like any other.
  static constexpr char kNoWindow[2] = {};
  const char* next_ = kNoWindow;
  const char* end_ = kNoWindow;      // end of the window shown
  const char* dataEnd_ = kNoWindow;  // end of the bytes read: [end_, dataEnd_) is held back
  // The window ends just after white space, or at the end of the data with a sentinel byte
  // behind it: no token runs past it.
  bool wholeTokens_ = false;
};

/// Whole-token reads of one reader, with its position held in the cursor: as a local of the
/// caller it stays in a register, where the reader's own would be reloaded after every byte the
/// caller stores (a char store may alias any member). The position goes back to the reader when
/// the cursor goes; the reader must not be used meanwhile.
///
/// A short integer is tried on the window alone: the byte past the window is no white space,
/// so one with white space behind it is whole however the window ends. The rest, a window
/// used up included, goes the general way.
class WholeTokenCursor {
 public:
  explicit WholeTokenCursor(TextReader& reader) : reader_(reader), next_(reader.next_) {
    assert(!reader.lentToCursor_);
    reader.lentToCursor_ = true;
  }
  WholeTokenCursor(const WholeTokenCursor&) = delete;
  WholeTokenCursor& operator=(const WholeTokenCursor&) = delete;
  ~WholeTokenCursor() {
    reader_.next_ = next_;
    reader_.lentToCursor_ = false;
  }

  /// TextReader::readWholeFloat.
  bool readWholeFloat(float& value) {
    return takeShortInteger(value) || readWholeFloatByReader(value);
  }
  /// Skips the white space of the window; true when a whole token starts in it, so that the
  /// next read takes it without reading the file, which a pipe may hold up.
  bool nextTokenInWindow() {
    skipWhiteSpaceInWindow();
    return next_ < reader_.end_ && reader_.wholeTokens_;
  }
  /// TextReader::readWholeIntegerPart: a plain short integer needs no conversion.
  IntRead readWholeIntegerPart(int32_t& value) {
    if (takeShortInteger(value)) return IntRead::kOk;
    float number;
    if (!readWholeFloatByReader(number)) return IntRead::kNone;
    return integerPart(number, value) ? IntRead::kOk : IntRead::kOutOfRange;
  }

 private:
  void skipWhiteSpaceInWindow() { next_ = afterWhiteSpace(next_); }
  /// The general way is the reader's own: the position goes to it for the read, and back.
  struct HandOver {
    explicit HandOver(WholeTokenCursor& owner) : cursor(owner) {
      cursor.reader_.next_ = cursor.next_;
      cursor.reader_.lentToCursor_ = false;
    }
    ~HandOver() {
      cursor.next_ = cursor.reader_.next_;
      cursor.reader_.lentToCursor_ = true;
    }
    WholeTokenCursor& cursor;
  };
  /// The general way of a whole-token read.
  bool readWholeFloatByReader(float& value) {
    const HandOver generalWay(*this);
    return reader_.readFloatWith<NumberWords::kAnySpelling>(value) && reader_.takeTokenEnd();
  }
  /// The commonest values of all, "3" and "12", by one look-up of the token's first two bytes.
  template <class Number>
  bool takeOneOrTwoDigits(Number& value) {
    using Table = detail::TokenStartTable;
    // The byte past the window has one more behind it.
    const unsigned firstTwo = static_cast<unsigned char>(next_[0]) |
                              static_cast<unsigned>(static_cast<unsigned char>(next_[1])) << 8;
    const unsigned start = detail::kTokenStarts.byPair[firstTwo];
    if (start & Table::kOneDigit) return takeStart(start, 2, value);
    if ((start & Table::kTwoDigits) && isWhiteSpace(next_[2])) return takeStart(start, 3, value);
    return false;
  }
  template <class Number>
  bool takeStart(unsigned start, size_t size, Number& value) {
    value = static_cast<Number>(start & detail::TokenStartTable::kValue);
    next_ += size;  // the token and the white space after it
    return true;
  }
  /// Most values of a grid are short plain integers that end at white space: "-9999", "3". They
  /// need neither the general scanner nor a conversion; anything else is left to the scanner.
  /// Number is float or int32_t: below 2^24 the integer is exact in either (and -0 a float's).
  template <class Number>
  bool takeShortInteger(Number& value) {
    constexpr size_t kExactDigits = 7;
    // Most often the token starts at once: the white space behind the last one went with it.
    if (takeOneOrTwoDigits(value)) return true;
    skipWhiteSpaceInWindow();
    if (takeOneOrTwoDigits(value)) return true;
    const char* p = next_;
    const bool negative = *p == '-';
    p += negative;
    uint32_t magnitude = 0;  // wraps on a long token, which is then left to the scanner
    size_t length = 0;
    for (uint32_t digit; (digit = digitValue(p[length])) < 10; ++length)
      magnitude = magnitude * 10 + digit;
    // One test for "no digit" and "too many digits": the length less one, taken unsigned.
    if (length - 1 >= kExactDigits || !isWhiteSpace(p[length])) return false;
    const auto number = static_cast<Number>(magnitude);
    value = negative ? -number : number;
    next_ = p + length + 1;
    return true;
  }

  TextReader& reader_;
  const char* next_;
};

inline bool TextReader::readWholeFloat(float& value) {
  return WholeTokenCursor(*this).readWholeFloat(value);
}

inline IntRead TextReader::readWholeIntegerPart(int32_t& value) {
  return WholeTokenCursor(*this).readWholeIntegerPart(value);
}

}  // namespace vornel

#endif
