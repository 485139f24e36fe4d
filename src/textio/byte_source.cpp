#include "textio/byte_source.h"

#include <algorithm>
#include <cstring>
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

}  // namespace

ByteSource ByteSource::withWindow(size_t windowSize) {
  ByteSource source;
  source.endOfData_ = false;
  source.capacity_ = std::max<size_t>(windowSize, 1);  // a window must have room to grow
  source.windowSize_ = source.capacity_;
  source.buffer_ = std::make_unique_for_overwrite<char[]>(source.capacity_ + kSentinels);
  return source;
}

ByteSource ByteSource::borrow(platform::SystemFile file, size_t windowSize) {
  ByteSource source = withWindow(windowSize);
  source.file_ = platform::FileHandle::borrowed(file);
  return source;
}

ByteSource ByteSource::nameOnly(std::string name) {
  ByteSource source;
  source.name_ = std::move(name);
  return source;
}

ByteSource ByteSource::ofText(std::string_view text, size_t windowSize) {
  ByteSource source = withWindow(windowSize);
  source.unreadText_ = text;
  source.textSize_ = text.size();
  source.skipByteOrderMark();
  return source;
}

bool ByteSource::open(const std::string& path, size_t windowSize) {
  close();
  if (path.find('\0') != std::string::npos) return false;  // the system would open another name
  const platform::SystemFile file = platform::openForReading(path);
  if (file == platform::kNoFile) return false;
  *this = withWindow(windowSize);
  file_ = platform::FileHandle::owned(file);
  name_ = path;
  skipByteOrderMark();
  return true;
}

int64_t ByteSource::knownSize() const {
  return file_.isOpen() ? platform::regularFileSize(file_.get()) : static_cast<int64_t>(textSize_);
}

void ByteSource::close() {
  file_.close();
  unreadText_ = {};
  textSize_ = 0;
  endOfData_ = true;
  buffer_.reset();
  capacity_ = 0;
  next_ = end_ = dataEnd_ = kNoWindow;
  overlongToken_ = nullptr;
}

// The first window holds the first token whole, so a mark at the start is all in it.
void ByteSource::skipByteOrderMark() {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (!next()) return;
  if (std::string_view(next_, static_cast<size_t>(end_ - next_)).starts_with(kByteOrderMark))
    next_ += kByteOrderMark.size();
}

bool ByteSource::next() {
  assert(next_ == end_);
  if (!buffer_) return false;
  // The start of a token that the last window held back goes first, and more is read behind
  // it until the bytes hold white space; only the bytes just read can hold it.
  auto length = static_cast<size_t>(dataEnd_ - end_);
  std::memmove(buffer_.get(), end_, length);
  const char* windowEnd = nullptr;
  while (!endOfData_) {
    if (length == capacity_) grow(length);
    // At most a window's bytes behind the held-back ones: only the first token can be long.
    const size_t read =
        readChunk(buffer_.get() + length, std::min(capacity_ - length, windowSize_));
    windowEnd = afterLastWhiteSpace(buffer_.get() + length, buffer_.get() + length + read);
    length += read;
    if (windowEnd != nullptr || length > kMaxTokenSize) break;
  }
  if (length > kMaxTokenSize && endAtOverlongToken(length)) length = 1;
  showWindow(length, windowEnd);
  return next_ < end_;
}

bool ByteSource::endAtOverlongToken(size_t length) {
  const char* const start = buffer_.get();
  const char* const tokenEnd = std::find_if(
      start, start + length, [](char c) { return isWhiteSpace(static_cast<unsigned char>(c)); });
  if (static_cast<size_t>(tokenEnd - start) <= kMaxTokenSize) return false;
  overlongTokenStart_ = *start;
  buffer_[0] = '\0';
  overlongToken_ = start;
  endOfData_ = true;
  return true;
}

size_t ByteSource::readChunk(char* into, size_t room) {
  std::ptrdiff_t count;
  if (file_.isOpen()) {
    count = platform::readBytes(file_.get(), into, room);
  } else {
    count = static_cast<std::ptrdiff_t>(std::min(room, unreadText_.size()));
    std::memcpy(into, unreadText_.data(), static_cast<size_t>(count));
    unreadText_.remove_prefix(static_cast<size_t>(count));
  }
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

void ByteSource::grow(size_t length) {
  auto larger = std::make_unique_for_overwrite<char[]>(2 * capacity_ + kSentinels);
  std::memcpy(larger.get(), buffer_.get(), length);
  buffer_ = std::move(larger);
  capacity_ *= 2;
}

void ByteSource::showWindow(size_t length, const char* windowEnd) {
  std::fill_n(buffer_.get() + length, kSentinels, '\0');
  next_ = buffer_.get();
  dataEnd_ = next_ + length;
  end_ = endOfData_ ? dataEnd_ : windowEnd;
}

void ByteSource::skipToTokenInLaterWindows() {
  while (next_ == end_ && next()) next_ = afterWhiteSpace(next_);
}

int ByteSource::get() {
  if (next_ == end_ && !next()) return -1;
  return static_cast<unsigned char>(*next_++);
}

}  // namespace vornel
