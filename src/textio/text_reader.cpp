#include "textio/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "textio/number_text.h"

namespace vornel {
namespace {

constexpr char kEndOfDataByte = 0x1A;
constexpr int64_t kExponentClamp = 1'000'000'000;  // far past any float, far from overflow

bool isDigit(int c) { return c >= '0' && c <= '9'; }

void addIntegerDigit(DecimalNumber& number, int c) {
  if (number.significantDigits == kMaxSignificantDigits) {
    ++number.exponent;  // a digit past the 19th only sets the scale
    return;
  }
  if (number.digits == 0 && c == '0') return;  // a leading zero is not significant
  number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
  ++number.significantDigits;
}

void addFractionDigit(DecimalNumber& number, int c) {
  if (number.significantDigits == kMaxSignificantDigits) return;
  --number.exponent;
  if (number.digits == 0 && c == '0') return;
  number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
  ++number.significantDigits;
}

// Drops every CR in place and returns the new length.
size_t dropCarriageReturns(char* data, size_t length) {
  char* from = static_cast<char*>(std::memchr(data, '\r', length));
  if (from == nullptr) return length;
  char* to = from;
  for (char* end = data + length; from < end; ++from)
    if (*from != '\r') *to++ = *from;
  return static_cast<size_t>(to - data);
}

}  // namespace

TextReader TextReader::borrow(int fd, size_t bufferSize) {
  TextReader reader;
  reader.fd_ = fd;
  reader.capacity_ = bufferSize;
  reader.buffer_ = std::make_unique<char[]>(bufferSize);
  return reader;
}

TextReader::TextReader(TextReader&& other) noexcept { *this = std::move(other); }

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    ownsFd_ = std::exchange(other.ownsFd_, false);
    name_ = std::move(other.name_);
    endOfData_ = other.endOfData_;
    buffer_ = std::move(other.buffer_);
    capacity_ = other.capacity_;
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
  }
  return *this;
}

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path, size_t bufferSize) {
  close();
  if (path.find('\0') != std::string::npos) return false;  // the system would open another name
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  *this = borrow(fd, bufferSize);
  ownsFd_ = true;
  name_ = path;
  return true;
}

void TextReader::close() {
  if (ownsFd_) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  endOfData_ = true;
  next_ = end_ = nullptr;
}

bool TextReader::refill() {
  while (!endOfData_) {
    ssize_t count = ::read(fd_, buffer_.get(), capacity_);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      endOfData_ = true;
      break;
    }
    auto length = static_cast<size_t>(count);
    if (const void* stop = std::memchr(buffer_.get(), kEndOfDataByte, length)) {
      length = static_cast<size_t>(static_cast<const char*>(stop) - buffer_.get());
      endOfData_ = true;
    }
    length = dropCarriageReturns(buffer_.get(), length);
    next_ = buffer_.get();
    end_ = next_ + length;
    if (length > 0) return true;
  }
  next_ = end_ = buffer_.get();
  return false;
}

int TextReader::peekAfterRefill() { return refill() ? static_cast<unsigned char>(*next_) : -1; }

int TextReader::get() {
  const int c = peek();
  if (c >= 0) advance();
  return c;
}

void TextReader::skipWhiteSpace() {
  do {
    while (next_ < end_ && isWhiteSpace(static_cast<unsigned char>(*next_))) ++next_;
  } while (next_ == end_ && refill());
}

bool TextReader::takeLiteral(char c) {
  if (peek() != static_cast<unsigned char>(c)) return false;
  advance();
  return true;
}

bool TextReader::atTokenEnd() {
  const int c = peek();
  return c < 0 || isWhiteSpace(c);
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
  if (!isDigit(c)) return IntRead::kNone;
  constexpr int64_t kBeyondRange = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (; isDigit(c); advance(), c = peek())
    if (magnitude < kBeyondRange) magnitude = magnitude * 10 + (c - '0');
  const int64_t result = negative ? -magnitude : magnitude;
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return IntRead::kOutOfRange;
  value = static_cast<int32_t>(result);
  return IntRead::kOk;
}

bool TextReader::readFloat(float& value) {
  skipWhiteSpace();
  DecimalNumber number;
  int c = peek();
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    advance();
    c = peek();
    if (c == 'I' || c == 'N') return readSignedWord(number.negative, value);
  }
  bool anyDigit = false;
  for (; isDigit(c); advance(), c = peek()) {
    anyDigit = true;
    addIntegerDigit(number, c);
  }
  if (c == '.') {
    advance();
    for (c = peek(); isDigit(c); advance(), c = peek()) {
      anyDigit = true;
      addFractionDigit(number, c);
    }
  }
  if (!anyDigit) return false;
  if (c == 'e' || c == 'E') {
    advance();  // taken even when no digit follows: "5e" reads as 5
    number.hasExponent = true;
    c = peek();
    const bool negativeExponent = c == '-';
    if (c == '+' || c == '-') {
      advance();
      c = peek();
    }
    int64_t exponent = 0;
    for (; isDigit(c); advance(), c = peek())
      if (exponent < kExponentClamp) exponent = exponent * 10 + (c - '0');
    number.exponent += negativeExponent ? -exponent : exponent;
  }
  if (!fastDecimalToFloat(number, value)) value = decimalToFloat(number);
  return true;
}

bool TextReader::readSignedWord(bool negative, float& value) {
  const char* word = peek() == 'I' ? "INF" : "NAN";
  for (const char* letter = word; *letter != '\0'; ++letter) {
    if (peek() != *letter) return false;  // the letters before the break stay taken
    advance();
  }
  const float magnitude = word[0] == 'I' ? std::numeric_limits<float>::infinity()
                                         : std::numeric_limits<float>::quiet_NaN();
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace vornel
