/*
 * Writes one header line by letting the entry's member pointers choose the field: the first
 * non-null one wins, and an entry with none writes the caller's noData.
 */
#include "model/grid_header_entries.h"

#include "textio/text_writer.h"

namespace vornel {

void writeHeaderEntry(TextWriter& out, const GridHeader& header, const HeaderEntry& entry,
                      double noData) {
  out.write(header.keywords.*entry.written);
  out.write(" ");
  if (entry.count)
    out.writeInteger(header.*entry.count);
  else if (entry.lowerLeft)
    out.writeShortestFixed((header.*entry.lowerLeft).value);
  else
    out.writeShortestFixed(entry.size ? header.*entry.size : noData);
  out.write(" \n");
}

}  // namespace vornel
