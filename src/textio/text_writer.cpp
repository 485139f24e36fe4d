/*
 * Stores a text stream through one buffer, or through two that change places with a background
 * thread. Text and formatted numbers are appended by writeRaw; when the buffer is full, or on a
 * flush, writeOutBuffer sends it to the file or string, directly or by way of the thread. A
 * failure sets failed_, which stays set until the next start, and later buffers are then dropped.
 * Opening a stream calls close() first, and close() flushes, ends the thread and only then closes
 * the file.
 */
#include "textio/text_writer.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "textio/number_text.h"

namespace vornel {

bool TextWriter::Destination::writeAll(const char* data, size_t size) const {
  if (memory != nullptr) {
    memory->append(data, size);
    return true;
  }
  while (size > 0) {
    const std::ptrdiff_t written = calls.writeBytes(file, data, size);
    // One call may take only part of the bytes, so the loop goes on from where it stopped. Zero
    // counts as failure too: it would otherwise repeat for ever.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The thread that writes one buffer while the stream fills the other. The stream touches the
// thread's buffer only while it is not busy.
struct TextWriter::WriteThread {
  std::mutex mutex;
  std::condition_variable work, idle;
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  size_t size = 0;
  // Set at the hand-over, cleared once the write is over. In between, the thread reads buffer and
  // size without the lock.
  bool busy = false;
  bool failed = false;
  bool stopping = false;
  std::thread thread;

  void run(Destination destination) {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return busy || stopping; });
      // A buffer already handed over is still written when stopping is set, as the thread ends
      // only when not busy.
      if (!busy) return;
      lock.unlock();
      const bool written = destination.writeAll(buffer.get(), size);
      lock.lock();
      failed = failed || !written;
      busy = false;
      idle.notify_one();
    }
  }
};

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
  // Set after start, which puts the system's calls back.
  calls_ = calls;
  return true;
}

void TextWriter::toMemory(std::string name, std::string& into, size_t bufferSize) {
  close();
  start({}, std::move(name), bufferSize);
  into.clear();
  memory_ = &into;
}

void TextWriter::own(platform::SystemFile file, std::string name, size_t bufferSize) {
  close();
  start(platform::FileHandle::owned(file), std::move(name), bufferSize);
}

// Expects the stream before to be closed: it replaces the buffer and clears failed_ without
// writing anything out or ending a thread.
void TextWriter::start(platform::FileHandle file, std::string name, size_t bufferSize) {
  file_ = std::move(file);
  calls_ = {};
  memory_ = nullptr;
  showAtOnce_ = false;
  failed_ = false;
  name_ = std::move(name);
  capacity_ = bufferSize;
  buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
  used_ = 0;
}

void TextWriter::write(std::string_view text) {
  // "a\nb" is stored as "a", CR LF, "b". The piece ends once, after the whole text, so showAtOnce
  // does not flush at every line.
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

void TextWriter::writeShortestFixed(double value) {
  writeFormatted<kShortestFixedCapacity>(
      [&](char* text) { return formatShortestFixed(value, text); });
}

void TextWriter::writeTwoDecimals(double value) {
  writeFormatted<kTwoDecimalsCapacity>([&](char* text) { return formatTwoDecimals(value, text); });
}

void TextWriter::writeRounded(double value, int decimals) {
  writeFormatted<kNumberTextCapacity>(
      [&](char* text) { return formatRounded(value, decimals, text); });
}

void TextWriter::writeNumberField(double value) {
  writeFormatted<kNumberTextCapacity>([&](char* text) { return formatNumberField(value, text); });
}

void TextWriter::makeRoom(size_t size) {
  writeOutBuffer();
  // Tested after the write-out, because a hand-over to the thread may have swapped in a buffer of
  // another capacity. The buffer is empty by now, so growing it copies nothing.
  if (size > capacity_) {  // a text longer than the whole buffer, such as a very long name
    capacity_ = size;
    buffer_ = std::make_unique_for_overwrite<char[]>(size);
  }
}

void TextWriter::writeThrough(const char* data, size_t size) {
  assert(!lentToCursor_ && !writeThread_);
  if (!writeOutBuffer()) return;  // also when the writer is not open
  writeOut(data, size);
}

void TextWriter::writeOut(const char* data, size_t size) {
  if (!failed_ && !destination().writeAll(data, size)) failed_ = true;
}

bool TextWriter::writeOnThread() {
  if (!isOpen() || writeThread_) return false;
  auto writeThread = std::make_shared<WriteThread>();
  writeThread->capacity = capacity_;
  writeThread->buffer = std::make_unique_for_overwrite<char[]>(capacity_);
  try {
    // The thread keeps a pointer to the heap object, whose address stays the same, and its own
    // copy of the destination.
    writeThread->thread = std::thread(&WriteThread::run, writeThread.get(), destination());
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
    // Set under the lock, so that the thread cannot miss the notice between testing its condition
    // and going to sleep.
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
    // The capacities go with their buffers, since makeRoom may have grown only one of them.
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
  // The hand-over returns before the bytes are written, so the result of this last write is known
  // only after waiting.
  waitForWriteThread();
  return !failed_;
}

bool TextWriter::writeOutBuffer() {
  // Bytes given to a writer that is not open go nowhere, and the room they took is free again.
  if (!isOpen()) {
    if (used_ > 0) markFailed();
  } else if (writeThread_) {
    handToWriteThread();
  } else {
    writeOut(buffer_.get(), used_);
  }
  used_ = 0;
  return !failed_;
}

bool TextWriter::close() {
  const bool complete = flush();
  // The thread writes to the same file, so it must be gone before the file is closed.
  endWriteThread();
  if (!file_.close(calls_.closeFile)) failed_ = true;
  memory_ = nullptr;
  return complete && !failed_;
}

}  // namespace vornel
