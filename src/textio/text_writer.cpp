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

template <size_t kCapacity, class Format>
void TextWriter::writeFormatted(Format format) {
  char text[kCapacity];
  writeRaw(text, format(text));
  endPiece();
}

void TextWriter::writeInteger(int64_t value) {
  writeFormatted<kNumberTextCapacity>([&](char* text) { return formatInteger(value, text); });
}

void TextWriter::writeFixed(float value) {
  writeFormatted<kNumberTextCapacity>([&](char* text) { return formatRounded(value, 6, text); });
}

void TextWriter::writeShortestFixed(double value) {
  writeFormatted<kShortestFixedCapacity>(
      [&](char* text) { return formatShortestFixed(value, text); });
}

void TextWriter::writeTwoDecimals(double value) {
  writeFormatted<kTwoDecimalsCapacity>([&](char* text) { return formatTwoDecimals(value, text); });
}

void TextWriter::writeNumberField(double value) {
  writeFormatted<kNumberTextCapacity>([&](char* text) { return formatNumberField(value, text); });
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
  // Bytes given to a writer that is not open go nowhere, and the room they took is free again.
  if (isOpen())
    writeOut(buffer_.get(), used_);
  else if (used_ > 0)
    markFailed();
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
