#include "textio/text_writer.h"

#include <cassert>
#include <utility>

#include "textio/number_text.h"

namespace vornel {

void TextWriter::borrow(platform::SystemFile file, std::string name, bool showAtOnce) {
  close();
  start(platform::FileHandle::borrowed(file), std::move(name), kBufferSize);
  showAtOnce_ = showAtOnce;
}

bool TextWriter::create(const std::string& path, size_t bufferSize, FileCalls calls) {
  close();
  if (path.find('\0') != std::string::npos) return false;  // the system would create another name
  const platform::SystemFile file = platform::createForWriting(path);
  if (file == platform::kNoFile) return false;
  start(platform::FileHandle::owned(file), path, bufferSize);
  calls_ = calls;
  return true;
}

void TextWriter::start(platform::FileHandle file, std::string name, size_t bufferSize) {
  file_ = std::move(file);
  calls_ = {};
  showAtOnce_ = false;
  failed_ = false;
  name_ = std::move(name);
  capacity_ = bufferSize;
  buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
  used_ = 0;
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
    const std::ptrdiff_t written = calls_.writeBytes(file_.get(), data, size);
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
  if (!file_.close(calls_.closeFile)) failed_ = true;
  return complete && !failed_;
}

}  // namespace vornel
