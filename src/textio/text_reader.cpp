#include "textio/text_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

namespace vornel {
namespace {

constexpr char kEndOfDataByte = 0x1A;

// Drops every CR in place and returns the new length. The lines between CRs move as whole
// blocks: a CR LF file has one CR per line.
size_t dropCarriageReturns(char* data, size_t length) {
  char* const end = data + length;
  char* to = static_cast<char*>(std::memchr(data, '\r', length));
  if (to == nullptr) return length;
  for (char* from = to + 1; from < end;) {
    const auto rest = static_cast<size_t>(end - from);
    auto* carriageReturn = static_cast<char*>(std::memchr(from, '\r', rest));
    if (carriageReturn == nullptr) carriageReturn = end;
    const auto size = static_cast<size_t>(carriageReturn - from);
    std::memmove(to, from, size);
    to += size;
    from = carriageReturn + 1;
  }
  return static_cast<size_t>(to - data);
}

// Just after the last white-space byte of [data, end), or nullptr when there is none.
const char* afterLastWhiteSpace(const char* data, const char* end) {
  for (const char* p = end; p > data; --p)
    if (isWhiteSpace(static_cast<unsigned char>(p[-1]))) return p;
  return nullptr;
}

// The two bytes behind the last byte read: the first ends every scan, being neither white space
// nor a part of any number; the second lets a scan look at two bytes at once.
constexpr char kSentinel = '\0';

// The number scanner's cursor for a window that may end inside a token: the reader itself,
// which refills as it goes.
struct StreamCursor {
  TextReader& reader;
  int peek() { return reader.peek(); }
  void advance() { reader.get(); }
};

// The stream cursor that also keeps every byte it takes.
struct RecordingCursor {
  TextReader& reader;
  std::string& text;
  int peek() { return reader.peek(); }
  void advance() { text += static_cast<char>(reader.get()); }
};

constexpr detail::TokenStartTable tokenStartTable() {
  using Table = detail::TokenStartTable;
  Table table{};
  for (unsigned first = '0'; first <= '9'; ++first)
    for (unsigned second = 0; second < 256; ++second) {
      const unsigned digit = first - '0';
      uint16_t& entry = table.byPair[first | second << 8];
      if (detail::kWhiteSpace.byByte[second])
        entry = static_cast<uint16_t>(Table::kOneDigit | digit);
      if (isDecimalDigit(static_cast<int>(second)))
        entry = static_cast<uint16_t>(Table::kTwoDigits | (digit * 10 + second - '0'));
    }
  return table;
}

// The number scanner's cursor over a text held whole.
struct TextCursor {
  std::string_view text;
  size_t at = 0;
  int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
  void advance() { ++at; }
};

}  // namespace

constexpr detail::TokenStartTable detail::kTokenStarts = tokenStartTable();

bool isNumberWord(std::string_view token) {
  TextCursor cursor{token};
  if (cursor.peek() == '+' || cursor.peek() == '-') cursor.advance();
  float ignored;
  return scanner::takeAnyNumberWord(cursor, false, ignored) && cursor.at == token.size();
}

TextReader TextReader::borrow(platform::SystemFile file, size_t bufferSize) {
  TextReader reader;
  reader.file_ = file;
  reader.capacity_ = bufferSize;
  reader.buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize + 2);
  return reader;
}

TextReader::TextReader(TextReader&& other) noexcept { *this = std::move(other); }

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, platform::kNoFile);
    ownsFile_ = std::exchange(other.ownsFile_, false);
    name_ = std::move(other.name_);
    endOfData_ = other.endOfData_;
    buffer_ = std::move(other.buffer_);
    capacity_ = other.capacity_;
    next_ = std::exchange(other.next_, kNoWindow);
    end_ = std::exchange(other.end_, kNoWindow);
    dataEnd_ = std::exchange(other.dataEnd_, kNoWindow);
    wholeTokens_ = std::exchange(other.wholeTokens_, false);
  }
  return *this;
}

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path, size_t bufferSize) {
  close();
  if (path.find('\0') != std::string::npos) return false;  // the system would open another name
  const platform::SystemFile file = platform::openForReading(path);
  if (file == platform::kNoFile) return false;
  *this = borrow(file, bufferSize);
  ownsFile_ = true;
  name_ = path;
  skipByteOrderMark();
  return true;
}

void TextReader::skipByteOrderMark() {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (lookAhead(kByteOrderMark.size()) != kByteOrderMark) return;
  for (size_t i = 0; i < kByteOrderMark.size(); ++i) get();
}

void TextReader::close() {
  assert(!lentToCursor_);
  if (ownsFile_) platform::closeFile(file_);
  file_ = platform::kNoFile;
  ownsFile_ = false;
  endOfData_ = true;
  next_ = end_ = dataEnd_ = kNoWindow;
  wholeTokens_ = false;
}

bool TextReader::refill() {
  if (end_ < dataEnd_) {
    // The start of a token that the last window held back, shown alone without waiting for
    // more input: it may go on in the next read.
    next_ = end_;
    end_ = dataEnd_;
    wholeTokens_ = false;
    return true;
  }
  if (!buffer_) {  // never opened, or closed
    endOfData_ = true;
    return false;
  }
  while (!endOfData_) {
    const size_t length = readChunk(buffer_.get(), capacity_);
    if (length > 0) {
      showWindow(length);
      return true;
    }
  }
  showWindow(0);
  return false;
}

size_t TextReader::readChunk(char* into, size_t room) {
  const std::ptrdiff_t count = platform::readBytes(file_, into, room);
  if (count <= 0) {
    endOfData_ = true;
    return 0;
  }
  auto length = static_cast<size_t>(count);
  if (const void* stop = std::memchr(into, kEndOfDataByte, length)) {
    length = static_cast<size_t>(static_cast<const char*>(stop) - into);
    endOfData_ = true;
  }
  return dropCarriageReturns(into, length);
}

std::string_view TextReader::lookAhead(size_t count) {
  assert(!lentToCursor_);
  auto ahead = [&] { return static_cast<size_t>(dataEnd_ - next_); };
  if (ahead() < count && !endOfData_ && buffer_) {
    // The bytes left move to the front, and more are read behind them.
    if (capacity_ < count) {
      auto larger = std::make_unique_for_overwrite<char[]>(count + 2);
      std::memcpy(larger.get(), next_, ahead());
      buffer_ = std::move(larger);
      capacity_ = count;
    } else {
      std::memmove(buffer_.get(), next_, ahead());
    }
    size_t length = ahead();
    while (length < count && !endOfData_)
      length += readChunk(buffer_.get() + length, capacity_ - length);
    showWindow(length);
  }
  return {next_, std::min(count, ahead())};
}

void TextReader::showWindow(size_t length) {
  buffer_[length] = buffer_[length + 1] = kSentinel;
  next_ = buffer_.get();
  dataEnd_ = next_ + length;
  if (endOfData_) {
    end_ = dataEnd_;
    wholeTokens_ = true;
    return;
  }
  end_ = afterLastWhiteSpace(next_, dataEnd_);
  wholeTokens_ = end_ != nullptr;
  if (!wholeTokens_) end_ = dataEnd_;  // a buffer without white space: a token goes on past it
}

int TextReader::peekAfterRefill() { return refill() ? static_cast<unsigned char>(*next_) : -1; }

int TextReader::get() {
  const int c = peek();
  if (c >= 0) advance();
  return c;
}

void TextReader::skipWhiteSpaceAcrossBuffers() {
  while (next_ == end_ && refill()) skipWhiteSpaceInWindow();
}

bool TextReader::takeLiteral(char c) {
  if (peek() != static_cast<unsigned char>(c)) return false;
  advance();
  return true;
}

bool TextReader::readName(std::string& name) {
  skipWhiteSpace();
  if (peek() < 0) return false;
  name.clear();
  do {
    const char* start = next_;
    while (next_ < end_ && !isWhiteSpace(static_cast<unsigned char>(*next_))) ++next_;
    name.append(start, static_cast<size_t>(next_ - start));
  } while (next_ == end_ && refill());
  return true;
}

IntRead TextReader::readInt(int32_t& value) {
  skipWhiteSpace();
  int c = peek();
  const bool negative = c == '-';
  if (c == '+' || c == '-') {
    advance();
    c = peek();
  }
  if (!isDecimalDigit(c)) return IntRead::kNone;
  constexpr int64_t kBeyondRange = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (; isDecimalDigit(c); advance(), c = peek())
    if (magnitude < kBeyondRange) magnitude = magnitude * 10 + (c - '0');
  const int64_t result = negative ? -magnitude : magnitude;
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return IntRead::kOutOfRange;
  value = static_cast<int32_t>(result);
  return IntRead::kOk;
}

bool TextReader::readWholeDouble(double& value, NumberWords words) {
  skipWhiteSpace();
  std::string text;
  RecordingCursor cursor{*this, text};
  float ignored;
  const bool taken = words == NumberWords::kAnySpelling
                         ? takeNumber<NumberWords::kAnySpelling>(cursor, ignored)
                         : takeNumber<NumberWords::kSignedCapitals>(cursor, ignored);
  if (!taken || !takeTokenEnd()) return false;
  value = numberTextToDouble(text);
  return true;
}

template <NumberWords kWords>
bool TextReader::readFloatAcrossBuffers(float& value) {
  StreamCursor cursor{*this};
  return takeNumber<kWords>(cursor, value);
}
template bool TextReader::readFloatAcrossBuffers<NumberWords::kSignedCapitals>(float&);
template bool TextReader::readFloatAcrossBuffers<NumberWords::kAnySpelling>(float&);

}  // namespace vornel
