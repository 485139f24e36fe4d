#ifndef VORNEL_TEXTIO_REPEATED_TOKEN_H
#define VORNEL_TEXTIO_REPEATED_TOKEN_H

// Grids of land use, soils and basins are patches: most cells hold the text of the cell before.
// A read that keeps the bytes of the last token it parsed, with the white space that ended it,
// knows such a cell by one comparison of eight bytes, and its value needs no parse.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/white_space.h"

namespace vornel {

/// The bytes of the last token taken (with the white space before it and the byte that ended
/// it, eight at most), and what the reader made of them. The bytes read at a token's start are
/// those of a window, behind which stand at least eight bytes (ByteSource::kSentinels).
template <class Value>
class RepeatedToken {
 public:
  static constexpr size_t kWordBytes = sizeof(uint64_t);
  /// A token takes two bytes at least, its white space included: four to a word at most.
  static constexpr size_t kMostInWord = kWordBytes / 2;

  /// Takes the tokens from p on that repeat the kept bytes (the same token, ended in the same
  /// way), `most` at most, and stores the kept value for each; how many. The kept bytes end in
  /// white space, which no window holds behind its end, so each match lies inside the window.
  /// Short tokens are matched a word of them at a time; the kept bytes stay in registers.
  size_t takeRepeats(const char*& p, Value* values, size_t most) const {
    const Value value = value_;
    const size_t size = size_;
    const char* at = p;
    Value* out = values;
    Value* const end = values + most;
    if (inWord_ > 1 && most >= kMostInWord) {
      const uint64_t mask = wordMask_, bytes = wordBytes_;
      const size_t count = inWord_, wordSize = count * size;
      // Bounded by the place of the last word's values alone: a word costs a load, a test, a
      // store and the two steps.
      for (const Value* const lastWord = end - kMostInWord; out <= lastWord;
           out += count, at += wordSize) {
        const uint64_t differ = wordAt(at) ^ bytes;
        for (size_t cell = 0; cell < kMostInWord; ++cell) out[cell] = value;
        if ((differ & mask) != 0) {
          // The run ends in this word: the tokens before its first other byte repeat.
          const size_t same = sameTokens(differ, size);
          p = at + same * size;
          return static_cast<size_t>(out - values) + same;
        }
      }
    }
    const uint64_t mask = mask_, bytes = bytes_;
    for (; out != end && (wordAt(at) & mask) == bytes; ++out) {
      *out = value;
      at += size;
    }
    p = at;
    return static_cast<size_t>(out - values);
  }

  /// Keeps [first, after), a parse's bytes, and its value; forgets the last ones when those
  /// bytes are too many or the token ended with no white space, at the window's end.
  void keep(const char* first, const char* after, Value value) {
    const auto size = static_cast<size_t>(after - first);
    if (size < 2 || size > kWordBytes || !isWhiteSpace(static_cast<unsigned char>(after[-1]))) {
      mask_ = wordMask_ = 0;
      bytes_ = wordBytes_ = 1;  // no text matches
      inWord_ = 0;
      return;
    }
    const Shape& shape = kShapes[size];
    mask_ = shape.mask;
    bytes_ = wordAt(first) & mask_;
    size_ = size;
    value_ = value;
    inWord_ = shape.inWord;
    wordMask_ = shape.wordMask;
    if constexpr (std::endian::native == std::endian::little) {
      wordBytes_ = bytes_ * shape.copies;  // no copy carries into the next
    } else {
      wordBytes_ = bytes_;
      for (size_t copy = 1; copy < inWord_; ++copy) wordBytes_ |= bytes_ >> (8 * size * copy);
    }
  }

 private:
  static uint64_t wordAt(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }

  // The whole tokens of `size` bytes before the first byte that differs (one does), fewer than
  // a word holds: a look-up, which ends most runs of a patchy grid's cells.
  static size_t sameTokens(uint64_t differ, size_t size) {
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                : std::countl_zero(differ);
    return kTokensBefore[size][static_cast<size_t>(bits) / 8];
  }
  // By token size and bytes the same, fewer than a word's.
  static constexpr auto tokensBefore() {
    std::array<std::array<uint8_t, kWordBytes>, kWordBytes + 1> all{};
    for (size_t size = 1; size <= kWordBytes; ++size)
      for (size_t same = 0; same < kWordBytes; ++same)
        all[size][same] = static_cast<uint8_t>(same / size);
    return all;
  }
  static constexpr auto kTokensBefore = tokensBefore();

  // The mask of a word's first `size` bytes, in memory's order.
  static constexpr uint64_t firstBytes(size_t size) {
    const auto unused = static_cast<unsigned>(8 * (kWordBytes - size));
    const uint64_t ones = ~uint64_t{0};
    if (unused == 0) return ones;
    return std::endian::native == std::endian::little ? ones >> unused : ones << unused;
  }

  // What a token of a size gives, worked out once: the keep of a parsed token, which ends most
  // runs of a patchy grid's cells, does no division and no loop.
  struct Shape {
    uint64_t mask = 0;
    size_t inWord = 0;      // its copies in a word
    uint64_t wordMask = 0;  // the bytes of those copies
    uint64_t copies = 0;    // the factor that repeats its bytes inWord times (little-endian)
  };
  static constexpr std::array<Shape, kWordBytes + 1> shapes() {
    std::array<Shape, kWordBytes + 1> all{};
    for (size_t size = 1; size <= kWordBytes; ++size) {
      Shape& shape = all[size];
      shape.mask = firstBytes(size);
      shape.inWord = kWordBytes / size;
      shape.wordMask = firstBytes(shape.inWord * size);
      for (size_t copy = 0; copy < shape.inWord; ++copy)
        shape.copies |= uint64_t{1} << (8 * size * copy);
    }
    return all;
  }
  static constexpr std::array<Shape, kWordBytes + 1> kShapes = shapes();

  uint64_t mask_ = 0;
  uint64_t bytes_ = 1;
  uint64_t wordMask_ = 0;
  uint64_t wordBytes_ = 1;
  size_t size_ = 0;
  size_t inWord_ = 0;
  Value value_{};
};

/// Whether a reader matches repeats in its next piece of cells. Where neighbouring cells
/// differ, a match that misses costs about what a parse takes: when the first kProbeParses
/// parses of a piece leave fewer than as many cells again to the repeats, the rest of that
/// piece and the next kPlainPieces pieces are parsed with no match and no keep, as tightly as
/// with no repeats at all; then the repeats are tried again.
class RepeatRule {
 public:
  static constexpr size_t kProbeParses = 32;
  static constexpr uint32_t kPlainPieces = 7;

  bool tryRepeats() {
    if (plainPieces_ == 0) return true;
    --plainPieces_;
    return false;
  }
  /// After kProbeParses parses in the `cells` cells of a piece so far: true when the rest of
  /// the piece is to be parsed plainly.
  bool stopsAfterProbe(size_t cells) {
    if (cells >= 2 * kProbeParses) return false;
    plainPieces_ = kPlainPieces;
    return true;
  }

 private:
  uint32_t plainPieces_ = 0;
};

}  // namespace vornel

#endif
