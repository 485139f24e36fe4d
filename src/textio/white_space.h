#ifndef VORNEL_TEXTIO_WHITE_SPACE_H
#define VORNEL_TEXTIO_WHITE_SPACE_H

// The white space of formatted reading, which ends every token: the byte source ends its windows
// at it and the parsers their tokens.

namespace vornel {

namespace detail {
struct WhiteSpaceTable {
  bool byByte[256] = {};
  constexpr WhiteSpaceTable() {
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
      byByte[static_cast<unsigned char>(c)] = true;
  }
};
inline constexpr WhiteSpaceTable kWhiteSpace;
}  // namespace detail

/// Space, tab, line feed, vertical tab, form feed, CR. One table look-up, as it is asked of every
/// byte between the numbers of a grid; -1 (no byte) looks up byte 255, which is no white space.
inline bool isWhiteSpace(int c) {
  return detail::kWhiteSpace.byByte[static_cast<unsigned char>(c)];
}

/// The first byte from p on that is no white space. In a window the byte at its end is none,
/// so the skip needs no end test.
inline const char* afterWhiteSpace(const char* p) {
  while (isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

/// Just after the last white-space byte of [data, end), or nullptr when there is none: where a
/// piece of text of whole tokens may end.
inline const char* afterLastWhiteSpace(const char* data, const char* end) {
  for (const char* p = end; p > data; --p)
    if (isWhiteSpace(static_cast<unsigned char>(p[-1]))) return p;
  return nullptr;
}

}  // namespace vornel

#endif
