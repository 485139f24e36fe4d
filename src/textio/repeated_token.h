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

#include "textio/token_parser.h"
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

  /// Takes the cells from p on into values[cell], values[cell + 1], ..., while a word of them
  /// starts below `limit` (behind which values has room for one word's values): the tokens that
  /// repeat the kept one (the same token, ended in the same way), the integers of one to three
  /// digits that start at once and end at white space, given their value by `valueOf`, and the
  /// tokens that repeat the last one kept by keep(), each then kept. Stops at any other token,
  /// p left at it, or once `parses` of the last two kinds, counted down, reach 0; the cell
  /// after the values taken. The kept bytes end in white space, which no window holds behind
  /// its end, so each match lies inside the window. Short tokens are matched a word of them at
  /// a time.
  template <class ValueOf>
  size_t takeCells(const char*& p, Value* values, size_t cell, size_t limit, size_t& parses,
                   ValueOf valueOf) {
    Kept last = last_;
    const char* at = p;
    for (;;) {
      if (last.size != 0) {
        uint64_t differ = 0;
        cell = takeWords(at, values, cell, limit, last, differ);
        if (differ == 0) break;  // no room for another word
        const size_t same = sameTokens(differ, last.size);
        cell += same;
        at += same * last.size;
      }
      if (cell >= limit) break;
      const char* token = at;
      int32_t number;
      if (detail::takeOneToThreeDigits(token, number))
        last = kept(at, token, valueOf(number));
      else if ((wordAt(at) & kShapes[parsed_.size].mask) == parsed_.bytes)
        last = parsed_;  // a null cell's text, most often, back in a patch
      else
        break;
      values[cell++] = last.value;
      at += last.size;
      if (--parses == 0) break;
    }
    last_ = last;
    p = at;
    return cell;
  }

  /// Keeps [first, after), a parse's bytes, and its value, also as the last token that only a
  /// full parse takes; keeps no bytes when they are too many or the token ended with no white
  /// space, at the window's end.
  void keep(const char* first, const char* after, Value value) {
    const bool ended = after - first >= 2 && isWhiteSpace(static_cast<unsigned char>(after[-1]));
    last_ = ended ? kept(first, after, value) : Kept{};
    if (last_.size != 0) parsed_ = last_;
  }

 private:
  // A token's bytes, masked, in the order of memory; size 0 for none, whose bytes no text
  // matches.
  struct Kept {
    uint64_t bytes = 1;
    size_t size = 0;
    Value value{};
  };

  // What a token of a size gives, worked out once: the keep of a parsed token, which ends most
  // runs of a patchy grid's cells, does no division and no loop.
  struct Shape {
    uint64_t mask = 0;
    size_t inWord = 0;     // its copies in a word
    size_t wordBytes = 0;  // and their bytes
    uint64_t copies = 0;   // the factor that repeats its bytes through a word (little-endian)
  };

  static uint64_t wordAt(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }

  // [first, after), ended by white space, kept when it has at least two bytes and fits a word.
  static Kept kept(const char* first, const char* after, Value value) {
    const auto size = static_cast<size_t>(after - first);
    if (size < 2 || size > kWordBytes) return {};
    return {wordAt(first) & kShapes[size].mask, size, value};
  }

  // Takes the words of whole repeats of `last` from `at` on while one starts below `limit`;
  // the first differing bits of the word where they end, or none when the limit was reached.
  static size_t takeWords(const char*& at, Value* values, size_t cell, size_t limit,
                          const Kept& last, uint64_t& differ) {
    const Shape& shape = kShapes[last.size];
    const uint64_t bytes = inWord(last.bytes, last.size, shape);
    const size_t count = shape.inWord, wordSize = shape.wordBytes;
    const Value value = last.value;
    const char* text = at;
    // A word costs a load, a test, a store and the two steps. It is matched whole, the start of
    // the token after its whole ones too: where that differs, the whole ones before still count.
    for (; cell < limit; cell += count, text += wordSize) {
      const uint64_t differs = wordAt(text) ^ bytes;
      for (size_t copy = 0; copy < kMostInWord; ++copy) values[cell + copy] = value;
      if (differs != 0) {
        differ = differs;
        break;
      }
    }
    at = text;
    return cell;
  }

  // The kept bytes repeated through a word, the last copy cut at its end.
  static uint64_t inWord(uint64_t bytes, size_t size, const Shape& shape) {
    if constexpr (std::endian::native == std::endian::little) {
      return bytes * shape.copies;  // no copy carries into the next
    } else {
      uint64_t word = bytes;
      for (size_t copy = 1; size * copy < kWordBytes; ++copy) word |= bytes >> (8 * size * copy);
      return word;
    }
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

  static constexpr std::array<Shape, kWordBytes + 1> shapes() {
    std::array<Shape, kWordBytes + 1> all{};
    for (size_t size = 1; size <= kWordBytes; ++size) {
      Shape& shape = all[size];
      shape.mask = firstBytes(size);
      shape.inWord = kWordBytes / size;
      shape.wordBytes = shape.inWord * size;
      for (size_t copy = 0; size * copy < kWordBytes; ++copy)
        shape.copies |= uint64_t{1} << (8 * size * copy);
    }
    return all;
  }
  static constexpr std::array<Shape, kWordBytes + 1> kShapes = shapes();

  Kept last_;
  Kept parsed_;  // the last one kept by keep()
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
    if (cells >= 3 * kProbeParses) return false;
    plainPieces_ = kPlainPieces;
    return true;
  }

 private:
  uint32_t plainPieces_ = 0;
};

/// Where a piece's read with repeats stopped: at `cell`, the piece's end or later, or before
/// it where the cell cannot be read (`failed`) or the rest is to be parsed plainly.
struct RepeatsTaken {
  size_t cell;
  bool failed;
};

/// Takes the cells of a piece, [cell, end), from `at` on into `values`, with repeats matched
/// (RepeatedToken::takeCells) and probed by `rule`, up to the first word of cells from
/// `limit` on, behind which `values` has room for one word; `readOne(cell)` reads any other
/// cell, keeping it in `kept`, and is false when it cannot. A word may run past the piece's
/// end.
template <class Value, class ValueOf, class ReadOne>
[[gnu::always_inline]] inline RepeatsTaken takeWithRepeats(RepeatRule& rule,
                                                           RepeatedToken<Value>& kept,
                                                           const char*& at, Value* values,
                                                           size_t cell, size_t end, size_t limit,
                                                           ValueOf valueOf, ReadOne readOne) {
  const size_t start = cell;
  size_t parses = RepeatRule::kProbeParses;
  while (cell < end) {
    if (parses == 0) {
      if (rule.stopsAfterProbe(cell - start)) break;
      parses = SIZE_MAX;  // probed: repeats for the rest of the piece
    }
    cell = kept.takeCells(at, values, cell, limit, parses, valueOf);
    if (cell >= end || parses == 0) continue;
    if (!readOne(cell)) return {cell, true};
    ++cell;
    --parses;
  }
  return {cell, false};
}

}  // namespace vornel

#endif
