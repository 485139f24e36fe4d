/*
 * Reads on through windows of nothing but white space to the cell's value or a failure.
 */
#include "mapping/cell_read.h"

namespace vornel {

LaterRead readInNextWindow(ByteSource& source, const char* usedUpTo, int32_t number) {
  source.takeTo(usedUpTo);
  while (source.next()) {
    const ParseResult read = parseCellClass(source.at(), source.end(), number);
    source.takeTo(read.ptr);
    if (read.code != ParseCode::kNone) return {source.at(), source.end(), number, true};
    // Text left here starts with a token that is no value.
    if (source.at() != source.end()) break;
  }
  return {source.at(), source.end(), number, false};
}

}  // namespace vornel
