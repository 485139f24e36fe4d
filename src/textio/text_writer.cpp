#include "textio/text_writer.h"

#include <cassert>
#include <utility>

#include "textio/number_text.h"

namespace vornel {

TextWriter TextWriter::borrow(platform::SystemFile file, std::string name, bool showAtOnce) {
  TextWriter writer;
  writer.file_ = file;
  writer.showAtOnce_ = showAtOnce;
  writer.name_ = std::move(name);
  writer.capacity_ = kBufferSize;
  writer.buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return writer;
}

TextWriter::TextWriter(TextWriter&& other) noexcept { *this = std::move(other); }

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, platform::kNoFile);
    calls_ = other.calls_;
    ownsFile_ = std::exchange(other.ownsFile_, false);
    showAtOnce_ = other.showAtOnce_;
    failed_ = std::exchange(other.failed_, false);
    name_ = std::move(other.name_);
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

TextWriter::~TextWriter() { close(); }

bool TextWriter::create(const std::string& path, size_t bufferSize, FileCalls calls) {
  close();
  if (path.find('\0') != std::string::npos) return false;  // the system would create another name
  const platform::SystemFile file = platform::createForWriting(path);
  if (file == platform::kNoFile) return false;
  *this = borrow(file, path, false);
  ownsFile_ = true;
  calls_ = calls;
  capacity_ = bufferSize;
  buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
  return true;
}

void TextWriter::write(std::string_view text) {
  for (size_t lineEnd; (lineEnd = text.find('\n')) != std::string_view::npos;) {
    writeRaw(text.data(), lineEnd);
    writeRaw("\r\n", 2);
    text.remove_prefix(lineEnd + 1);
  }
  writeRaw(text.data(), text.size());
  endPiece();
}

void TextWriter::writeInteger(int64_t value) {
  char text[kNumberTextCapacity];
  writeRaw(text, formatInteger(value, text));
  endPiece();
}

void TextWriter::writeFixed(float value) {
  char text[kNumberTextCapacity];
  writeRaw(text, formatRounded(value, 6, text));
  endPiece();
}

void TextWriter::writeShortestFixed(double value) {
  char text[kShortestFixedCapacity];
  writeRaw(text, formatShortestFixed(value, text));
  endPiece();
}

void TextWriter::writeTwoDecimals(double value) {
  char text[kTwoDecimalsCapacity];
  writeRaw(text, formatTwoDecimals(value, text));
  endPiece();
}

void TextWriter::writeNumberField(double value) {
  char text[kNumberTextCapacity];
  writeRaw(text, formatNumberField(value, text));
  endPiece();
}

void TextWriter::makeRoom(size_t size) {
  writeOutBuffer();
  if (size > capacity_) {  // a text longer than the whole buffer, such as a very long name
    capacity_ = size;
    buffer_ = std::make_unique_for_overwrite<char[]>(size);
  }
}

void TextWriter::writeOut(const char* data, size_t size) {
  while (size > 0 && !failed_) {
    const std::ptrdiff_t written = calls_.writeBytes(file_, data, size);
    if (written <= 0) {
      failed_ = true;
      break;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

bool TextWriter::flush() {
  assert(!lentToCursor_);  // the cursor's bytes are not yet counted in the buffer
  return writeOutBuffer();
}

bool TextWriter::writeOutBuffer() {
  if (!isOpen()) return !failed_;
  writeOut(buffer_.get(), used_);
  used_ = 0;
  return !failed_;
}

bool TextWriter::close() {
  const bool complete = flush();
  if (ownsFile_ && !calls_.closeFile(file_)) failed_ = true;
  file_ = platform::kNoFile;
  ownsFile_ = false;
  return complete && !failed_;
}

}  // namespace vornel
