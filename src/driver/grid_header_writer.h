#ifndef VORNEL_DRIVER_GRID_HEADER_WRITER_H
#define VORNEL_DRIVER_GRID_HEADER_WRITER_H

#include "model/grid_header.h"

namespace vornel {

class TextWriter;

/// Writes the header of an output grid placed as the grid of `header`, the land-use grid's, with
/// the no-data value it declares: the CN grid's header, byte for byte.
void writeGridHeader(TextWriter& out, const GridHeader& header);

}  // namespace vornel

#endif
