#include "mapping/grid_cells.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "mapping/cell_read.h"
#include "mapping/spin_wait.h"
#include "textio/byte_source.h"
#include "textio/repeated_token.h"
#include "textio/token_parser.h"
#include "textio/white_space.h"

namespace vornel {
namespace {

// Chunks in flight for each thread: one it parses, and more that the mappers have yet to leave.
constexpr size_t kChunksPerThread = 4;

// The cells of a chunk parsed in one way, with repeats matched or with none (RepeatRule).
constexpr size_t kPieceCells = 1024;

// The cells of a chunk of the grid's text, once parsed. Its memory is used again for a later
// chunk once every mapper has left it.
struct Chunk {
  int64_t number = -1;  // the chunk held; none yet
  bool parsed = false;
  bool last = false;       // no cell follows: the text ends, or its next cell cannot be read
  bool textEnded = false;  // the chunk is none: the text had ended
  size_t count = 0;
  int64_t firstCell = 0;  // known once every chunk before it is parsed
  std::unique_ptr<int32_t[]> classes;
  size_t classRoom = 0;
};

// A thread's copy of the text of the chunk it parses, and the sentinels behind it: no longer
// needed once the chunk is parsed, so the thread's next chunk takes its place.
struct ChunkText {
  std::unique_ptr<char[]> bytes;
  size_t room = 0;
  size_t size = 0;
};

}  // namespace

// What the threads and the pass share. A thread takes the next chunk's text while it holds
// takeMutex, so the source is its alone, and parses the chunk outside any lock. Each side wakes
// the other only once what it waits for holds.
struct GridCells::Shared {
  ByteSource source;
  GridCellsPlan plan;
  std::vector<Chunk> chunks;  // chunk n in chunks[n % size], kChunksPerThread for each thread

  std::mutex takeMutex;           // held by the thread that takes a chunk's text from the source
  std::mutex mutex;               // for all the rest
  std::condition_variable mayGo;  // the threads wait for go() or cancel()
  std::condition_variable memoryLeft;   // the thread that takes the next chunk waits on it
  std::condition_variable chunkShown;   // the mappers wait on it
  std::condition_variable threadEnded;  // finish() waits on it
  int64_t nextToTake = 0;               // the chunk whose text is taken next
  // Written with the mutex held; a mapper that spins looks at them without it.
  std::atomic<bool> noMoreChunks = false;  // the text has ended, a cell cannot be read, or enough
                                           // are parsed
  int64_t chunksInOrder = 0;               // the chunks parsed from the first on, all of them
  std::atomic<int64_t> cellsInOrder = 0;   // and their cells
  // The cell from which each mapper reads: it has left those before.
  std::vector<int64_t> mapperCells;
  int64_t leastMapperCell = 0;
  // A mapper that finds its cell not parsed waits for this many more chunks than it needs, and
  // the thread that finds the next chunk's memory held waits for this many more to be left:
  // each side is woken once per so many chunks, not once per chunk. It is at most half of one
  // less than the chunks held, on which the argument below rests.
  int64_t waitAhead = 0;
  static constexpr int64_t kNotWaiting = -1;
  struct MapperWait {
    int64_t cell = 0;              // the cell it reads
    int64_t chunks = kNotWaiting;  // the chunks in order that end its wait
  };
  std::vector<MapperWait> mapperWaits;
  int64_t threadWaitsFor = kNotWaiting;  // the chunk whose memory the taking thread waits for
  bool going = false;                    // the threads may read: every grid's threads have started
  std::atomic<bool> cancelled = false;
  size_t running = 0;   // threads not ended
  bool inRead = false;  // the taking thread is refilling the window from a file, where a pipe
                        // may hold it up
};

// Why no wait lasts for good, for any number of mappers and parsing threads. The waits: a
// thread for go() (mayGo), for its turn to take (takeMutex), for a chunk's memory (memoryLeft),
// a mapper for a chunk's cells (chunkShown), finish() for the threads (threadEnded); go(),
// cancel() and the ends of the threads end the first and the last. The turn to take passes on
// once its holder has its memory and its text. The memory: chunk n takes chunk n - held's, and
// its thread waits until chunk n - held + waitAhead is left by every mapper. The cells: a mapper
// that finds cell c not parsed (its chunk is chunksInOrder or later) waits for the chunks in
// order up to chunksInOrder + waitAhead.
//
// Take the mapper M of the earliest stretch of cells that a mapper maps or writes. By the
// mappers' rule (grid_cells.h) every other mapper has left, in every grid, every cell of M's
// stretch and before; M itself has left those before c, the cell it waits for. The chunks that
// M waits for take the memory of chunks up to chunksInOrder + 2 waitAhead - held, which is
// before chunksInOrder: all their cells come before c, and every mapper has left them. So their
// threads never wait for memory, and M's wait ends once they are parsed. Once M has mapped its
// stretch, every stretch before it is written (a mapper goes on to its next stretch only once
// it has written its last), so M's turn to write has come. M then moves on to a later stretch,
// and the mapper of the earliest stretch is another: stretch by stretch, the pass goes on to its
// end. A pipe is the one wait that no thread here can end: while the taking thread refills its
// window from a file (inRead), every mapper takes all the cells already parsed, so that a
// program that writes the three grids' pipes in turn is never kept waiting by this pass.

namespace {

using Shared = GridCells::Shared;

// The end of a chunk that starts at `from` in a window ending at `end`: just after the last
// white space of its first `bytes` bytes, or after the token that runs past them.
const char* chunkEnd(const char* from, const char* end, size_t bytes) {
  if (static_cast<size_t>(end - from) <= bytes) return end;
  if (const char* cut = afterLastWhiteSpace(from, from + bytes)) return cut;
  const char* p = from + bytes;
  while (p < end && !isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
  return p < end ? p + 1 : end;
}

// Room for `size` items. A long token makes a chunk larger than `usual`: that memory is given
// back once a usual chunk takes its place, so the chunks in flight hold their usual bytes
// besides those of the long tokens they hold now.
template <class T>
void makeRoom(std::unique_ptr<T[]>& data, size_t& room, size_t size, size_t usual) {
  if (size <= room && (room <= usual || size > usual)) return;
  room = std::max(size, usual);
  data = std::make_unique_for_overwrite<T[]>(room);
}

// Copies the next chunk of the source's text into `text`, with room for its cells in `chunk`;
// false, with none, at its end.
bool copyChunk(ByteSource& source, size_t chunkBytes, Chunk& chunk, ChunkText& text) {
  if (source.at() == source.end() && !source.next()) return false;
  const char* const from = source.at();
  const char* const to = chunkEnd(from, source.end(), chunkBytes);
  text.size = static_cast<size_t>(to - from);
  makeRoom(text.bytes, text.room, text.size + ByteSource::kSentinels,
           chunkBytes + ByteSource::kSentinels);
  std::memcpy(text.bytes.get(), from, text.size);
  std::fill_n(text.bytes.get() + text.size, ByteSource::kSentinels, '\0');
  source.takeTo(to);
  // Each cell takes a byte and the white space after it, but the last; a chunk longer than
  // chunkBytes is a single token.
  const size_t cellsAtMost = std::min(text.size, chunkBytes) / 2 + 1;
  makeRoom(chunk.classes, chunk.classRoom, cellsAtMost, chunkBytes / 2 + 1);
  return true;
}

// Called with the mutex held: the mapper's wait has ended. It waits for more chunks than it
// needs only while the threads read on: not once one waits for a file to refill its window.
bool waitEnds(const Shared& shared, const Shared::MapperWait& wait) {
  return (shared.cellsInOrder > wait.cell &&
          (shared.chunksInOrder >= wait.chunks || shared.inRead)) ||
         shared.noMoreChunks || shared.cancelled;
}

bool anyMapperWaitEnds(const Shared& shared) {
  return std::any_of(shared.mapperWaits.begin(), shared.mapperWaits.end(),
                     [&](const Shared::MapperWait& wait) {
                       return wait.chunks != Shared::kNotWaiting && waitEnds(shared, wait);
                     });
}

// Called with the mutex held: every mapper has left chunk n, which has been taken (or is none),
// and the memory that holds it may take another.
bool isLeft(const Shared& shared, int64_t n) {
  if (n < 0) return true;
  if (n >= shared.chunksInOrder) return false;  // its cells are not yet known
  const Chunk& chunk = shared.chunks[static_cast<size_t>(n) % shared.chunks.size()];
  return chunk.number != n ||
         chunk.firstCell + static_cast<int64_t>(chunk.count) <= shared.leastMapperCell;
}

// Takes the next chunk's text into `text` once the chunk's memory is free; nullptr when no more
// chunks are needed or the pass has cancelled the threads. One thread takes at a time, in the
// order of the text; the others, which have parsed theirs, wait for their turn to take.
Chunk* takeChunk(Shared& shared, ChunkText& text) {
  std::lock_guard taking(shared.takeMutex);
  std::unique_lock lock(shared.mutex);
  const int64_t n = shared.nextToTake;
  const auto held = static_cast<int64_t>(shared.chunks.size());
  const int64_t before = n - held;  // the chunk whose memory chunk n takes over
  if (!isLeft(shared, before)) {
    shared.threadWaitsFor = before + shared.waitAhead;
    shared.memoryLeft.wait(lock, [&] {
      return shared.cancelled || shared.noMoreChunks || isLeft(shared, shared.threadWaitsFor);
    });
    shared.threadWaitsFor = Shared::kNotWaiting;
  }
  if (shared.cancelled || shared.noMoreChunks) return nullptr;
  Chunk& chunk = shared.chunks[static_cast<size_t>(n % held)];
  chunk.number = n;
  chunk.parsed = false;
  shared.inRead = shared.source.at() == shared.source.end() && shared.source.readsFile();
  // A refill may wait on a pipe for long: a mapper that has its cell parsed waits no more.
  const bool wakeMappers = shared.inRead && anyMapperWaitEnds(shared);
  lock.unlock();
  if (wakeMappers) shared.chunkShown.notify_all();
  chunk.textEnded = !copyChunk(shared.source, shared.plan.chunkBytes, chunk, text);
  lock.lock();
  shared.inRead = false;
  shared.nextToTake = n + 1;
  return &chunk;
}

// The class of the token at `at` as testedClass gives it; false at a token that is no cell
// value.
inline bool parseTestedClass(const char*& at, const char* end, const ClassLookup& test,
                             int32_t& tested) {
  int32_t number = 0;  // left as it is when the value has no class number
  const ParseResult read = parseCellClass(at, end, number);
  at = read.ptr;
  if (read.code == ParseCode::kNone) return false;
  tested = test(number);
  return true;
}

// Parses the cells from `cell` up to `pieceEnd` with no match and no keep. Out of line, so
// that its loop has the registers to itself.
[[gnu::noinline]] RepeatsTaken parsePlainly(const char*& at, const char* end, int32_t* classes,
                                            size_t cell, size_t pieceEnd, const ClassLookup& test) {
  const char* p = at;
  int32_t* out = classes + cell;
  bool failed = false;
  for (int32_t* const stop = classes + pieceEnd; out != stop; ++out) {
    if (!parseTestedClass(p, end, test, *out)) {
      failed = true;
      break;
    }
  }
  at = p;
  return {static_cast<size_t>(out - classes), failed};
}

// Parses the cells of the chunk's text; true when it ends at a token that is no cell value.
bool parseChunk(Chunk& chunk, const ChunkText& text, const ClassLookup& test) {
  chunk.count = 0;
  if (chunk.textEnded) return false;  // no text, and maybe no memory for it
  const char* at = text.bytes.get();
  const char* const end = at + text.size;
  int32_t* const classes = chunk.classes.get();
  size_t count = 0;
  RepeatedToken<int32_t> last;  // the text of most cells is the one before
  RepeatRule repeats;
  constexpr size_t kWord = RepeatedToken<int32_t>::kMostInWord;
  // Each token takes two bytes at least, so the room for classes holds them all.
  const size_t roomLimit = chunk.classRoom >= kWord ? chunk.classRoom - kWord + 1 : 0;
  for (bool more = true; more;) {
    // The chunk in pieces of cells, each one with repeats matched or with none.
    const size_t pieceEnd = count + kPieceCells;
    RepeatsTaken taken{count, false};
    if (repeats.tryRepeats()) {
      taken = takeWithRepeats(
          repeats, last, at, classes, count, pieceEnd, std::min(pieceEnd, roomLimit),
          [&test](int32_t number) { return test.ofShort(number); },
          [&](size_t cell) {
            const char* const first = at;
            if (!parseTestedClass(at, end, test, classes[cell])) return false;
            last.keep(first, at, classes[cell]);
            return true;
          });
    }
    if (!taken.failed && taken.cell < pieceEnd)
      taken = parsePlainly(at, end, classes, taken.cell, pieceEnd, test);
    count = taken.cell;
    more = !taken.failed;
  }
  chunk.count = count;
  return at != end;
}

// Shows the parsed chunk to the mappers; true when no chunk is needed after it.
bool showChunk(Shared& shared, Chunk& chunk, bool failed) {
  std::unique_lock lock(shared.mutex);
  chunk.last = failed || chunk.textEnded;
  chunk.parsed = true;
  const auto held = static_cast<int64_t>(shared.chunks.size());
  // The cells of the chunks up to the first last one follow one another.
  while (!shared.noMoreChunks) {
    Chunk& next = shared.chunks[static_cast<size_t>(shared.chunksInOrder % held)];
    if (next.number != shared.chunksInOrder || !next.parsed) break;
    next.firstCell = shared.cellsInOrder;
    shared.cellsInOrder += static_cast<int64_t>(next.count);
    ++shared.chunksInOrder;
    shared.noMoreChunks = next.last || shared.cellsInOrder >= shared.plan.cells;
  }
  // Once unlocked, the chunk's memory may be another's.
  const bool last = chunk.last, wakeMappers = anyMapperWaitEnds(shared);
  const bool wakeThread = shared.threadWaitsFor != Shared::kNotWaiting &&
                          (shared.noMoreChunks || isLeft(shared, shared.threadWaitsFor));
  lock.unlock();
  if (wakeMappers) shared.chunkShown.notify_all();
  if (wakeThread) shared.memoryLeft.notify_one();
  return last;
}

// Called with the mutex held: the mapper `index` reads from `cell` on, and has left the cells
// before it. True when the taking thread's wait for that has just ended.
bool leaveCells(Shared& shared, size_t index, int64_t cell) {
  shared.mapperCells[index] = cell;
  shared.leastMapperCell = *std::min_element(shared.mapperCells.begin(), shared.mapperCells.end());
  return shared.threadWaitsFor != Shared::kNotWaiting && isLeft(shared, shared.threadWaitsFor);
}

// Waits until the pass lets the threads read; false when it cancels them first.
bool waitToGo(Shared& shared) {
  std::unique_lock lock(shared.mutex);
  shared.mayGo.wait(lock, [&] { return shared.going || shared.cancelled; });
  return !shared.cancelled;
}

// A thread: the next chunk not taken, and again, up to the last one needed.
void parseAhead(const std::shared_ptr<Shared>& shared) {
  if (waitToGo(*shared)) {
    ChunkText text;
    const ClassLookup test(shared->plan.test);
    for (;;) {
      Chunk* const chunk = takeChunk(*shared, text);
      if (chunk == nullptr || showChunk(*shared, *chunk, parseChunk(*chunk, text, test))) break;
    }
  }
  std::unique_lock lock(shared->mutex);
  --shared->running;
  lock.unlock();
  shared->threadEnded.notify_all();
}

}  // namespace

GridCells::~GridCells() { (void)finish(); }

bool GridCells::start(ByteSource& source, const GridCellsPlan& plan) {
  auto shared = std::make_shared<Shared>();
  shared->plan = plan;
  shared->plan.chunkBytes = std::max<size_t>(plan.chunkBytes, 1);
  const size_t parsers = std::max<size_t>(plan.parsers, 1);
  shared->chunks.resize(kChunksPerThread * parsers);
  shared->waitAhead = static_cast<int64_t>(shared->chunks.size() - 1) / 2;
  shared->mapperCells.assign(std::max<size_t>(plan.mappers, 1), 0);
  shared->mapperWaits.resize(shared->mapperCells.size());
  shared->source = std::move(source);
  source = ByteSource::nameOnly(shared->source.name());
  for (size_t thread = 0; thread < parsers; ++thread) {
    try {
      std::thread(parseAhead, shared).detach();
    } catch (const std::system_error&) {
      // The threads started wait to go, and end without a look at the source.
      {
        std::lock_guard lock(shared->mutex);
        shared->cancelled = true;
      }
      shared->mayGo.notify_all();
      source = std::move(shared->source);
      return false;
    }
    std::lock_guard lock(shared->mutex);
    ++shared->running;
  }
  held_ = std::make_unique<Held[]>(shared->mapperCells.size());
  shared_ = std::move(shared);
  return true;
}

void GridCells::go() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->going = true;
  }
  shared_->mayGo.notify_all();
}

void GridCells::leaveBefore(int64_t cell, size_t mapper) {
  std::unique_lock lock(shared_->mutex);
  const bool wake = leaveCells(*shared_, mapper, cell);
  lock.unlock();
  if (wake) shared_->memoryLeft.notify_one();
}

GridCells::Run GridCells::find(Held& held, size_t mapper, int64_t cell) {
  Shared& shared = *shared_;
  std::unique_lock lock(shared.mutex);
  if (leaveCells(shared, mapper, cell)) {
    lock.unlock();
    shared.memoryLeft.notify_one();
    lock.lock();
  }
  if (shared.cellsInOrder <= cell && shared.plan.spin) {
    lock.unlock();
    spinUntil(
        [&] { return shared.cellsInOrder > cell || shared.noMoreChunks || shared.cancelled; });
    lock.lock();
  }
  if (shared.cellsInOrder <= cell) {
    Shared::MapperWait& wait = shared.mapperWaits[mapper];
    wait = {cell, shared.chunksInOrder + 1 + shared.waitAhead};
    shared.chunkShown.wait(lock, [&] { return waitEnds(shared, wait); });
    wait.chunks = Shared::kNotWaiting;
  }
  if (shared.cellsInOrder <= cell) return {};  // no such cell, or cancelled
  // The chunk is held still: the mappers have not left it.
  for (const Chunk& chunk : shared.chunks) {
    if (chunk.number < 0 || chunk.number >= shared.chunksInOrder) continue;
    const int64_t offset = cell - chunk.firstCell;
    if (offset < 0 || offset >= static_cast<int64_t>(chunk.count)) continue;
    held = {chunk.firstCell, chunk.count, chunk.classes.get()};
    return {held.classes + offset, held.count - static_cast<size_t>(offset)};
  }
  return {};
}

void GridCells::cancel() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
  }
  shared_->mayGo.notify_all();
  shared_->memoryLeft.notify_all();
  shared_->chunkShown.notify_all();
}

std::optional<ByteSource> GridCells::finish() {
  if (!shared_) return {};
  cancel();
  std::optional<ByteSource> source;
  {
    std::unique_lock lock(shared_->mutex);
    // Once cancelled, no thread starts a refill: one refilling now is the only one left.
    shared_->threadEnded.wait(lock, [&] { return shared_->running == 0 || shared_->inRead; });
    if (shared_->running == 0) source = std::move(shared_->source);
  }
  shared_.reset();
  return source;
}

}  // namespace vornel
