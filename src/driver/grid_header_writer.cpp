/*
 * Writes a grid header by walking the shared entry table, in the table's order.
 */
#include "driver/grid_header_writer.h"

#include "model/grid_header_entries.h"

namespace vornel {

void writeGridHeader(TextWriter& out, const GridHeader& header) {
  for (const HeaderEntry& entry : kHeaderEntries)
    writeHeaderEntry(out, header, entry, header.declaredNoData());
}

}  // namespace vornel
