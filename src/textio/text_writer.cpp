#include "textio/text_writer.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "textio/number_text.h"

namespace vornel {

namespace {

// Writes all the bytes, as many calls as it takes; false when one fails.
bool writeAll(const FileCalls& calls, platform::SystemFile file, const char* data, size_t size) {
  while (size > 0) {
    const std::ptrdiff_t written = calls.writeBytes(file, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

// The thread that writes one buffer while the stream fills the other. The stream touches the
// thread's buffer only while it is not busy.
struct TextWriter::WriteThread {
  std::mutex mutex;
  std::condition_variable work, idle;
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  size_t size = 0;
  bool busy = false;
  bool failed = false;
  bool stopping = false;
  std::thread thread;

  void run(FileCalls calls, platform::SystemFile file) {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return busy || stopping; });
      if (!busy) return;
      lock.unlock();
      const bool written = writeAll(calls, file, buffer.get(), size);
      lock.lock();
      failed = failed || !written;
      busy = false;
      idle.notify_one();
    }
  }
};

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
    writeThread_ = std::move(other.writeThread_);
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
  if (!failed_ && !writeAll(calls_, file_, data, size)) failed_ = true;
}

bool TextWriter::writeOnThread() {
  if (!isOpen() || writeThread_) return false;
  auto writeThread = std::make_shared<WriteThread>();
  writeThread->capacity = capacity_;
  writeThread->buffer = std::make_unique_for_overwrite<char[]>(capacity_);
  try {
    writeThread->thread = std::thread(&WriteThread::run, writeThread.get(), calls_, file_);
  } catch (const std::system_error&) {
    return false;
  }
  writeThread_ = std::move(writeThread);
  return true;
}

void TextWriter::endWriteThread() {
  if (!writeThread_) return;
  waitForWriteThread();
  {
    std::lock_guard lock(writeThread_->mutex);
    writeThread_->stopping = true;
  }
  writeThread_->work.notify_one();
  writeThread_->thread.join();
  writeThread_.reset();
}

void TextWriter::waitForWriteThread() {
  std::unique_lock lock(writeThread_->mutex);
  writeThread_->idle.wait(lock, [&] { return !writeThread_->busy; });
  if (writeThread_->failed) failed_ = true;
}

void TextWriter::handToWriteThread() {
  waitForWriteThread();
  if (!failed_) {
    std::lock_guard lock(writeThread_->mutex);
    std::swap(buffer_, writeThread_->buffer);
    std::swap(capacity_, writeThread_->capacity);
    writeThread_->size = used_;
    writeThread_->busy = true;
  }
  writeThread_->work.notify_one();
  used_ = 0;
}

bool TextWriter::flush() {
  assert(!lentToCursor_);  // the cursor's bytes are not yet counted in the buffer
  const bool written = writeOutBuffer();
  if (!writeThread_) return written;
  waitForWriteThread();
  return !failed_;
}

bool TextWriter::writeOutBuffer() {
  if (!isOpen()) return !failed_;
  if (writeThread_) {
    handToWriteThread();
    return !failed_;
  }
  writeOut(buffer_.get(), used_);
  used_ = 0;
  return !failed_;
}

bool TextWriter::close() {
  const bool complete = flush();
  endWriteThread();
  if (ownsFile_ && !calls_.closeFile(file_)) failed_ = true;
  file_ = platform::kNoFile;
  ownsFile_ = false;
  return complete && !failed_;
}

}  // namespace vornel
