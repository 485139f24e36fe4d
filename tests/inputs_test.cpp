// The inputs: the control file with its CN table, and the three grid headers.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/grid_header_writer.h"
#include "inputs/control_file.h"
#include "inputs/grid_header_reader.h"
#include "test_support.h"
#include "working_folder.h"

namespace vornel::test {
namespace {

using namespace std::string_literals;

// Length in bytes, 1048576, of the oversized tokens in the bad-input cases of both the control
// file and the grid header.
constexpr size_t kMegabyte = 1 << 20;

// Counts lines through the CR LF splitter, since the log is written with CR LF ends; an empty log
// counts as 0 lines, which the cases that stop at the first entry rely on.
size_t lineCount(const std::string& text) { return crlfLines(text).size(); }

// --- control file

// What the console shows once each item is read: the heading, then pf, pf1, pf4, nbac, pf2.
const char* const kEchoAfter[] = {
    "file dati: \n", "uso.asc \n",           "perm.asc \n",
    "bac.asc \n",    "\nfile risultati: \n", "cn.asc \n\n",
};
// The items in the order they are read. The two arrays are matched by index: pieces 0 to i of
// kEchoAfter are what the console shows when item i is about to be read, so an item added to one
// needs its place in the other.
const char* const kItems[] = {"pf", "pf1", "pf4", "nbac", "pf2", "n1", "n2"};

// Joins the echo pieces up to the item's own index. For "pf1", index 1, that is the heading and
// "uso.asc \n". An item that is not in kItems, such as "MM(2,3)", never breaks the loop and gets
// the whole echo; so does "n2", whose index 6 lies past the last piece.
std::string echoBefore(const std::string& item) {
  std::string echo;
  for (size_t i = 0; i < std::size(kEchoAfter); ++i) {
    echo += kEchoAfter[i];
    // The piece is added before the test, because piece i is already on the console when item i is
    // read: even "pf" has the heading before it.
    if (i < std::size(kItems) && item == kItems[i]) break;
  }
  return echo;
}
// "MM" matches no entry of kItems, so the loop runs through all the pieces.
const std::string kWholeEcho = echoBefore("MM");

// A control file with the default grid names and basin count of Control, so that a test varies
// just the class counts and the table.
std::string controlText(int n1, int n2, const std::string& table) {
  return Control{.n1 = std::to_string(n1), .n2 = std::to_string(n2), .table = table}.text();
}

// The whole log of a good control file: the console's echo again, then the two class counts, the
// table's heading and the rows, which the caller gives already laid out. The accented letter is
// the single byte 0xE0, as in Latin-1, not a UTF-8 pair.
std::string logFor(int n1, int n2, const std::string& tableLines) {
  return kWholeEcho + "classi di uso suolo: " + std::to_string(n1) +
         " \nclassi di permeabilit\xE0: " + std::to_string(n2) + " \n \nMATRICE DEI PESI \n \n" +
         tableLines;
}

// Reads control files in the order of the run while the console and the log go to files in the
// working folder, where written() can compare them. The source stays a member after a read, so
// that a test can see where the reading ended.
class ControlFileTest : public InWorkingFolder {
 protected:
  /// Reads text as vornel.dat, item by item as the run does, noting each grid name read; the
  /// first item that stops the reading.
  ItemRead read(const std::string& text, ControlFile& control) {
    controlIn = readerOf("vornel.dat", text);
    // Without this, a test that reads several texts in a loop would count the names of earlier
    // cases too.
    named.clear();
    ControlFileReading reading{controlIn, console, logOut};
    // The first pair gives the list its element type; the braced ones after it take that type.
    // Each name goes straight into its own field of control.
    for (auto [grid, name] : {std::pair{Grid::kLandUse, &control.pf},
                              {Grid::kPermeability, &control.pf1},
                              {Grid::kBasin, &control.pf4}}) {
      if (ItemRead itemRead = readInputGridName(reading, grid, *name); itemRead.stopped())
        return itemRead;
      // Added once the read has succeeded, so the size of named tells how many grid names came
      // before a stop.
      named.push_back(*name);
    }
    // The basin count stands between the input names and the output name in the file, so it has to
    // be read here; it adds nothing to named.
    if (ItemRead itemRead = readBasinCount(reading, control.nbac); itemRead.stopped())
      return itemRead;
    if (ItemRead itemRead = readCnGridName(reading, control.pf2); itemRead.stopped())
      return itemRead;
    named.push_back(control.pf2);
    // The table comes last, with its two class counts before its values, so a stop at n1, n2 or a
    // value MM(i,j) is returned from here.
    return readCnTable(reading, control.MM);
  }
  // For texts that must be readable. A stop is recorded as a failure but does not end the test;
  // the caller then gets whatever fields were filled.
  ControlFile read(const std::string& text) {
    ControlFile control;
    EXPECT_FALSE(read(text, control).stopped());
    return control;
  }
  // Starts both outputs empty again. The cases of a loop compare the whole content of the files,
  // so the text of an earlier case must not remain.
  void restart() {
    create(console, kConsoleFile);
    create(logOut, "vornel.log");
  }

  TextWriter console = writerTo(kConsoleFile);
  TextWriter logOut = writerTo("vornel.log");
  ByteSource controlIn;
  // The grid names in the order they were read, the output grid's last; each read starts it anew.
  std::vector<std::string> named;
};

TEST_F(ControlFileTest, ReadsTheItemsEchoesTheNamesAndLogsTheTable) {
  const ControlFile control = read(controlText(2, 3, "70, 80, 85\n60, 75, 90,  resto\n"));
  EXPECT_EQ(written(console), crlf(kWholeEcho));
  // Each value takes five columns, aligned right, with one log line for each land-use class. The
  // trailing word in the control file's last line is left out of the log.
  EXPECT_EQ(written(logOut), crlf(logFor(2, 3, "   70   80   85\n   60   75   90\n")));
  EXPECT_EQ(control.pf, "uso.asc");
  EXPECT_EQ(control.pf1, "perm.asc");
  EXPECT_EQ(control.pf4, "bac.asc");
  EXPECT_EQ(control.nbac, 3);
  EXPECT_EQ(control.pf2, "cn.asc");
  EXPECT_EQ(control.MM.n1, 2);
  EXPECT_EQ(control.MM.n2, 3);
  EXPECT_EQ(control.MM.values, (std::vector<float>{70, 80, 85, 60, 75, 90}));
  // Classes count from 1 and the values lie row by row: in this table of 2 by 3, (2, 1) is element
  // (2 - 1) * 3 + (1 - 1) = 3, the value 60.
  EXPECT_EQ(control.MM.values[control.MM.indexOf(2, 1)], 60);
  EXPECT_EQ(named, (std::vector<std::string>{"uso.asc", "perm.asc", "bac.asc", "cn.asc"}));
  EXPECT_EQ(nextToken(controlIn), "resto");  // after the last value and its comma
}

// The caller opens each grid between two reads: by then its name is echoed, and nothing after
// it has been read.
TEST_F(ControlFileTest, EachNameIsEchoedBeforeTheNextItemIsRead) {
  // Calls the readers one at a time instead of through read(), because the state between two items
  // is what is checked here.
  controlIn = readerOf("vornel.dat", controlText(1, 1, "70"));
  ControlFileReading reading{controlIn, console, logOut};
  ControlFile control;
  // What follows each grid's name: the next item's text, and its name in the echo.
  const std::pair<std::string, const char*> next[] = {
      {"perm.asc", "pf1"}, {"bac.asc", "pf4"}, {"3", "nbac"}};
  // Looks at the next token without taking it, so the following read still finds it. Just the
  // start is compared, since the rest of the control file may already be in the window behind it.
  const auto expectNext = [&](const std::string& text) {
    const char* token = controlIn.skipToToken();
    const std::string_view rest(token, static_cast<size_t>(controlIn.end() - token));
    EXPECT_EQ(rest.substr(0, text.size()), text);
  };
  // The order of kInputGrids has to be the file's order, and indexOf(grid) picks the matching row
  // of next. After the land-use name, for example, the echo is the one before "pf1" and the next
  // text is "perm.asc".
  for (Grid grid : kInputGrids) {
    const auto& [text, item] = next[indexOf(grid)];
    SCOPED_TRACE(item);
    // All three names go into the same field, each over the last: the test looks at the echo and
    // the source, not at the stored name.
    ASSERT_FALSE(readInputGridName(reading, grid, control.pf).stopped());
    EXPECT_EQ(written(console), crlf(echoBefore(item)));
    // Up to the table the log and the console get the same text; they part once the class counts
    // are logged.
    EXPECT_EQ(written(logOut), written(console));
    expectNext(text);
  }
  ASSERT_FALSE(readBasinCount(reading, control.nbac).stopped());
  ASSERT_FALSE(readCnGridName(reading, control.pf2).stopped());
  EXPECT_EQ(written(console), crlf(kWholeEcho));
  // The first class count is next, so reading the output name has not touched the table.
  expectNext("1");
}

// Names of 19 and of 37 characters, one with a folder in it, must come back uncut in the fields,
// in the echo and in the list of names.
TEST_F(ControlFileTest, NamesAreUsedWholeWhateverTheirLength) {
  const std::string nineteen = "uso_del_suolo_19.as";
  const std::string long1 = "permeabilita_della_zona_di_studio.asc";
  const std::string long2 = "sub/bacini_idrografici_della_zona.asc";
  const std::string long3 = "curve_number_della_zona_di_studio.asc";
  const ControlFile control =
      read(nineteen + " " + long1 + " " + long2 + " 1 " + long3 + " 1 1 70");
  EXPECT_EQ(written(console), crlf("file dati: \n" + nineteen + " \n" + long1 + " \n" + long2 +
                                   " \n\nfile risultati: \n" + long3 + " \n\n"));
  EXPECT_EQ(control.pf, nineteen);
  EXPECT_EQ(control.pf4, long2);
  EXPECT_EQ(named, (std::vector<std::string>{nineteen, long1, long2, long3}));
}

// The numbers 1 to count, each followed by a space. As each value differs from the others, one
// that is lost or out of place shows up in the comparison.
std::string countingTable(int count) {
  std::string table;
  for (int i = 1; i <= count; ++i) table += std::to_string(i) + " ";
  return table;
}

// The log lines of a table holding 1, 2, 3, ... in reading order.
std::string countingLog(int n1, int n2) {
  std::string lines;
  // Row i counts from 0 and column j from 1, so the value is i * n2 + j: with 30 columns the
  // second row starts at 1 * 30 + 1 = 31. The padding makes five columns for numbers of one or two
  // digits, so a table must not go past 99.
  for (int i = 0; i < n1; ++i) {
    for (int j = 1; j <= n2; ++j)
      lines += (i * n2 + j < 10 ? "    " : "   ") + std::to_string(i * n2 + j);
    lines += "\n";
  }
  return lines;
}

// The values of countingTable as the reader must store them. Small whole numbers are exact in a
// float, so they can be compared for equality.
std::vector<float> counting(int count) {
  std::vector<float> values;
  for (int i = 1; i <= count; ++i) values.push_back(static_cast<float>(i));
  return values;
}

// A control file and what must come of it. The log lines hold the table's rows alone; logFor adds
// the text before them.
struct TableCase {
  const char* label;
  std::string text;
  int n1, n2;
  std::vector<float> values;
  std::string logLines;
};

TEST_F(ControlFileTest, TableLayoutsAndValues) {
  const std::string twoByThree = "   70   80   85\n   60   75   90\n";
  const std::vector<float> sixValues{70, 80, 85, 60, 75, 90};
  // Rounding touches the log alone: 72.5 and 73.5 are stored as they are and logged as 72 and 74.
  // A comma separates values, so "72,5 80 85" for three classes gives 72, 5 and 80, and the 85 is
  // left unread.
  const TableCase cases[] = {
      {"one item per line", "uso.asc\nperm.asc\nbac.asc\n3\ncn.asc\n2\n3\n70\n80\n85\n60\n75\n90\n",
       2, 3, sixValues, twoByThree},
      {"all on one line", "uso.asc perm.asc bac.asc 3 cn.asc 2 3 70 80 85 60 75 90", 2, 3,
       sixValues, twoByThree},
      {"CR LF, three lines of two, commas anywhere",
       "uso.asc\r\nperm.asc\r\nbac.asc\r\n3\r\ncn.asc\r\n2\r\n3\r\n70,80\r\n85 ,60\r\n75, 90\r\n",
       2, 3, sixValues, twoByThree},
      {"halves to the even neighbour",
       controlText(1, 2, "72.5, 73.5"),
       1,
       2,
       {72.5f, 73.5f},
       "   72   74\n"},
      {"decimal comma: two values",
       controlText(1, 3, "72,5 80 85"),
       1,
       3,
       {72, 5, 80},
       "   72    5   80\n"},
      {"more than 24 land-use classes", controlText(25, 1, countingTable(25)), 25, 1, counting(25),
       countingLog(25, 1)},
      {"more than 24 permeability classes", controlText(2, 30, countingTable(60)), 2, 30,
       counting(60), countingLog(2, 30)},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Must come before the read, as both files are compared whole for each case.
    restart();
    const ControlFile control = read(c.text);
    EXPECT_EQ(control.MM.n1, c.n1);
    EXPECT_EQ(control.MM.n2, c.n2);
    EXPECT_EQ(control.MM.values, c.values);
    EXPECT_EQ(written(console), crlf(kWholeEcho));
    EXPECT_EQ(written(logOut), crlf(logFor(c.n1, c.n2, c.logLines)));
  }
}

// A text with one bad or missing item, and the name under which the reader must report it. Table
// values are named by land-use and permeability class, counted from 1, as in "MM(2,3)".
struct BadItemCase {
  std::string text;
  const char* item;
};

// Class and basin counts are stricter than table values: a comma right after the digits makes
// "24," invalid, while "70," is a good value. The limits are those of a 32-bit integer, so
// 2147483648 and -2147483649 are each one step outside. In the table a comma with no value before
// it stands for a missing value: "75,, 90" stops at MM(2,3) and a leading comma at MM(1,1).
TEST_F(ControlFileTest, MissingOrInvalidItemStopsTheRunAtThatItem) {
  // Each prefix holds good items up to one point: names ends before nbac, beforeN1 before the
  // first class count, and beforeTable declares 2 by 3 classes. What a case adds is therefore the
  // first thing that can fail.
  const std::string names = "uso.asc perm.asc bac.asc ";
  const std::string beforeN1 = names + "3 cn.asc ";
  const std::string beforeTable = beforeN1 + "2 3 ";
  // The s suffix keeps a NUL inside the string, where a plain literal would be cut at it. Literals
  // such as "70 8\0"s + "0 85" are split because the digit after the escape would otherwise be
  // taken as part of it.
  const BadItemCase cases[] = {
      {"", "pf"},
      {"uso.asc\n", "pf1"},
      {"uso.asc perm.asc", "pf4"},
      {names, "nbac"},
      {names + "abc cn.asc 1 1 70", "nbac"},
      {names + "10.5 cn.asc 1 1 70", "nbac"},
      // A zero fraction, which a grid header's count may have, is no count here.
      {names + "3.0 cn.asc 1 1 70", "nbac"},
      {beforeN1 + "2.0 1 70", "n1"},
      {beforeN1 + "2 1. 70", "n2"},
      {names + "24, cn.asc 1 1 70", "nbac"},
      {names + "2147483648 cn.asc 1 1 70", "nbac"},
      {names + "-2147483649 cn.asc 1 1 70", "nbac"},
      {names + "3\n", "pf2"},
      {beforeN1 + "abc 1 70", "n1"},
      {beforeN1 + "10.5 1 70", "n1"},
      {beforeN1 + "2147483648 1 70", "n1"},
      {beforeN1 + "2", "n2"},
      {beforeN1 + "2 24, 70", "n2"},
      {beforeN1 + "2 x 70", "n2"},
      // A table of no class.
      {beforeN1 + "0 5 70 80", "n1"},
      {beforeN1 + "-2147483648 1 70", "n1"},
      {beforeN1 + "3 0 70 80", "n2"},
      {beforeN1 + "2147483647 -1 70", "n2"},
      {beforeTable + "70 80 85 60 75 x", "MM(2,3)"},
      {beforeTable + "70 80 85 60 75,, 90", "MM(2,3)"},
      {beforeTable + "70 80 85 60 75", "MM(2,3)"},
      {beforeTable + ", 70 80 85 60 75 90", "MM(1,1)"},
      // Bytes that no number holds, and megabyte tokens, stop at their own item.
      {names + "2\0"s + " cn.asc 1 1 70", "nbac"},
      {names + "\xB2 cn.asc 1 1 70", "nbac"},
      {names + std::string(kMegabyte, '7') + " cn.asc 1 1 70", "nbac"},
      {names + std::string(kMegabyte, 'n') + " cn.asc 1 1 70", "nbac"},
      {beforeN1 + "\0"s + "\n2 1 70", "n1"},
      // 8 followed by a NUL is not the number 8.
      {beforeTable + "70 8\0"s + "0 85 60 75 90", "MM(1,2)"},
      {beforeTable + "70 \xB0" + "80 85 60 75 90", "MM(1,2)"},
      {beforeTable + "70 80 85 " + std::string(kMegabyte, 'x') + " 75 90", "MM(2,1)"},
      // The last value is read whole too, though nothing after it is.
      {beforeTable + "70 80 85 60 75 90x", "MM(2,3)"},
  };
  for (const BadItemCase& c : cases) {
    // Cut to 80 characters, so that a failure does not print a megabyte token.
    SCOPED_TRACE(c.text.substr(0, 80));
    restart();
    ControlFile control;
    const ItemRead stop = read(c.text, control);
    // The item's name has a meaning only after a stop, so the test ends here if there was none.
    ASSERT_TRUE(stop.stopped());
    EXPECT_EQ(stop.invalidItem, c.item);
    EXPECT_EQ(written(console), crlf(echoBefore(c.item)));
    const std::string log = written(logOut);
    // Only the start of the log is compared, because class counts and table lines may follow the
    // echo when the stop comes later, at n2 or in the table.
    EXPECT_EQ(log.substr(0, crlf(echoBefore(c.item)).size()), crlf(echoBefore(c.item)));
    const std::string item = c.item;
    // A class count that stops the run is not logged.
    if (item == "n1" || item == "n2") {
      // The searched words end before the accented letter, so its byte does not matter here.
      EXPECT_EQ(log.find(item == "n1" ? "classi di uso suolo" : "classi di permeabilit"), log.npos);
    }
    // No grid name after the item is read: the output grid's only once pf2 is read.
    const size_t gridsBefore = item == "pf"                      ? 0
                               : item == "pf1"                   ? 1
                               : item == "pf4"                   ? 2
                               : item == "nbac" || item == "pf2" ? 3
                                                                 : 4;
    // A stop at pf2 gives 3, the same as at nbac, because the basin count adds no name. From n1 on
    // all four names have been read.
    EXPECT_EQ(named.size(), gridsBefore);
  }
}

// --- grid headers

const char* const kStandardKeywords[] = {"ncols",     "nrows",    "xllcorner",
                                         "yllcorner", "cellsize", "NODATA_value"};
// The example header's values as they are written out: the two counts as integers, the rest with
// six decimals, so that 612345.67 becomes 612345.670000.
const char* const kExampleValues[] = {"400",       "300",         "612345.670000", "4650123.400000",
                                      "25.000000", "-9999.000000"};

// Pairs each keyword with the value at the same index, so values must hold at least as many
// entries as keywords. The space before each line end is part of the expected output.
std::string headerLines(const std::vector<const char*>& keywords, const char* const* values) {
  std::string lines;
  for (size_t i = 0; i < keywords.size(); ++i)
    lines += std::string(keywords[i]) + " " + values[i] + " \n";
  return lines;
}
const std::vector<const char*> kStandard(std::begin(kStandardKeywords),
                                         std::end(kStandardKeywords));

// The same header as kExampleValues in shorter notation, without cells; a test that needs a first
// cell adds it.
const std::string kExampleHeader =
    "ncols 400\nnrows 300\nxllcorner 612345.67\nyllcorner 4650123.4\ncellsize 25\nNODATA_value "
    "-9999\n";

// Holds the three grids' sources at the places that indexOf(grid) gives, with the log and the
// output grid as files to compare.
class GridHeaderTest : public InWorkingFolder {
 protected:
  void openGrids(const std::string& landUse, const std::string& permeability,
                 const std::string& basin) {
    // The order matters: land use, permeability, basin, as readGridHeaders and gridIn expect them.
    gridsIn = {readerOf("uso.asc", landUse), readerOf("perm.asc", permeability),
               readerOf("bac.asc", basin)};
  }
  ByteSource& gridIn(Grid grid) { return gridsIn[indexOf(grid)]; }
  void restart() {
    create(logOut, "vornel.log");
    create(cnOut, "cn.asc");
  }

  TextWriter logOut = writerTo("vornel.log");
  TextWriter cnOut = writerTo("cn.asc");
  std::array<ByteSource, 3> gridsIn;
};

// The three grids give the same entries with different line ends, separators and capitals, the
// last with all of them on one line. A centre at 612345.67 in cells of 25 puts the corner at
// 612333.17, which is 12.5 away from the land-use grid's, so the read ends in a mismatch with all
// three headers filled.
TEST_F(GridHeaderTest, LogsTheThreeHeadersAndWritesTheLandUseOneAsTheOutputHeader) {
  openGrids(
      kExampleHeader + "1 2\n",
      "NCOLS 400\r\nNROWS 300\r\nXLLCENTER 612345.67\r\nYLLCENTER 4650123.4\r\nCELLSIZE 25\r\n"
      "NODATA_VALUE -9999\r\n3 4\r\n",
      "ncols\t400 nrows  300\txllcenter 612345.67 yllcenter\t\t4650123.4 cellsize 25 "
      "NODATA_value\t-9999 5 6");
  GridHeaders headers;
  // Every header is read and logged before they are compared: these centres lie half a cell
  // from the land-use grid's corners.
  EXPECT_EQ(readGridHeaders(gridsIn, logOut, headers).stop, HeadersRead::Stop::kMismatch);
  writeGridHeader(cnOut, headers.landUse);
  EXPECT_EQ(written(cnOut), crlf(headerLines(kStandard, kExampleValues)));
  EXPECT_EQ(
      written(logOut),
      crlf("\nINTESTAZIONE FILE USO DEL SUOLO\n \n" + headerLines(kStandard, kExampleValues) +
           "\nINTESTAZIONE FILE PERMEABILITA\n \n" +
           headerLines({"NCOLS", "NROWS", "XLLCENTER", "YLLCENTER", "CELLSIZE", "NODATA_VALUE"},
                       kExampleValues) +
           "\nINTESTAZIONE FILE BACINI \n \n" +
           headerLines({"ncols", "nrows", "xllcenter", "yllcenter", "cellsize", "NODATA_value"},
                       kExampleValues)));
  // The stored coordinates are the numbers in the file: a centre is not turned into a corner here,
  // so all three headers hold equal values and differ in the point they name.
  for (const GridHeader* header : {&headers.landUse, &headers.permeability, &headers.basin}) {
    EXPECT_EQ(header->ncols, 400);
    EXPECT_EQ(header->nrows, 300);
    EXPECT_EQ(header->xll.value, 612345.67);  // the nearest double, not the nearest float
    EXPECT_EQ(header->yll.value, 4650123.4);
    EXPECT_EQ(header->cellsize, 25.0);
    EXPECT_EQ(header->NODATA_value, -9999.0f);
  }
  // The corners and the centres as given, each keyword as written.
  for (const LowerLeft& lowerLeft : {headers.landUse.xll, headers.landUse.yll})
    EXPECT_EQ(lowerLeft.point, CellPoint::kCorner);
  for (const LowerLeft& lowerLeft : {headers.permeability.xll, headers.basin.yll})
    EXPECT_EQ(lowerLeft.point, CellPoint::kCentre);
  const HeaderKeywords& permeability = headers.permeability.keywords;
  EXPECT_EQ((std::vector<std::string>{permeability.ncols, permeability.nrows, permeability.xll,
                                      permeability.yll, permeability.cellsize,
                                      permeability.NODATA_value}),
            (std::vector<std::string>{"NCOLS", "NROWS", "XLLCENTER", "YLLCENTER", "CELLSIZE",
                                      "NODATA_VALUE"}));
  // Each grid stands at its first cell value.
  EXPECT_EQ(nextToken(gridIn(Grid::kLandUse)), "1");
  EXPECT_EQ(nextToken(gridIn(Grid::kPermeability)), "3");
  EXPECT_EQ(nextToken(gridIn(Grid::kBasin)), "5");
}

// With the same text in all three grids, centres match centres. The output must keep the centre
// keywords with the centre values: a centre's number under a corner keyword would shift the grid
// by half a cell.
TEST_F(GridHeaderTest, OutputHeaderRepeatsTheLandUseKeywordsAsWritten) {
  const std::string capitals =
      "NCOLS 400 NROWS 300\tXLLCENTER 612345.67 YLLCENTER 4650123.4 CELLSIZE 25 "
      "NoData_Value -9999\n";
  openGrids(capitals, capitals, capitals);
  GridHeaders headers;
  EXPECT_FALSE(readGridHeaders(gridsIn, logOut, headers).stopped());
  writeGridHeader(cnOut, headers.landUse);
  EXPECT_EQ(written(cnOut), crlf(headerLines({"NCOLS", "NROWS", "XLLCENTER", "YLLCENTER",
                                              "CELLSIZE", "NoData_Value"},
                                             kExampleValues)));
}

// The entry is named by its standard keyword whatever the text uses: an unreadable "xllcenter" is
// reported as "xllcorner", and a "DY" line as "cellsize".
struct BadHeaderCase {
  std::string text;
  const char* entry;
  size_t entriesLogged;  // written before the bad entry
};

TEST_F(GridHeaderTest, UnreadableEntryStopsTheRunNamingGridAndEntry) {
  // Counts are judged by their digits, not by a rounded value: 40.00000000000000000001 would be 40
  // as a double, yet it stops. With "dx 25 dy 30" nothing is logged for the cell size, so 4
  // entries stand; with "cellsize 25 DY 30" the fifth is already logged when DY stops the read.
  // Words like "nanometres" and "infinityx" only begin like a cell value, so they count as a wrong
  // sixth keyword and not as a first cell.
  const BadHeaderCase cases[] = {
      {"", "ncols", 0},
      {"ncols", "ncols", 0},
      {"ncols 4\nnrows 3\nxllcorner 0\n", "yllcorner", 3},
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\n", "cellsize", 4},
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value x\n", "NODATA_value",
       5},
      // Cells that are not square.
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 dx 25 dy 30 NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 DY 30 NODATA_value -9999", "cellsize",
       5},
      // A count may have a zero fraction, and nothing else after its digits.
      {"ncols 40.5\nnrows 3\n", "ncols", 0},
      {"ncols 40.00000000000000000001\nnrows 3\n", "ncols", 0},
      {"ncols 4\nnrows 4.5\n", "nrows", 1},
      {"ncols 5.0e0\nnrows 3\n", "ncols", 0},
      {"ncols 5.0x\nnrows 3\n", "ncols", 0},
      {"ncols 5.0.0\nnrows 3\n", "ncols", 0},
      {"ncols .0\nnrows 3\n", "ncols", 0},
      {"ncols 4\nnrows -3.0\n", "nrows", 1},
      {"ncols 2147483648.0\nnrows 3\n", "ncols", 0},
      {"ncols 4\nnrows -3\n", "nrows", 1},
      {"ncols 2147483648\nnrows 3\n", "ncols", 0},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize abc NODATA_value -9999", "cellsize", 4},
      // Each keyword is the format's, in its place.
      {"foo 5", "ncols", 0},
      {"ncol 4", "ncols", 0},
      {"ncolsx 4", "ncols", 0},
      {"nrows 3 ncols 4", "ncols", 0},
      {"north: 4650075\nsouth: 4650000\neast: 600100\nwest: 600000\nrows: 3\ncols: 4\n", "ncols",
       0},
      {"ncols 4 nrows 3 xllcentre 0", "xllcorner", 2},
      {"ncols 4 nrows 3 xllcorner 0 ycorner 0", "yllcorner", 3},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cell_size 25", "cellsize", 4},
      {"ncols 4 nrows 3 yllcorner 0 xllcorner 0", "xllcorner", 2},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 nodata -99 1", "NODATA_value", 5},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 infinityx -99 1", "NODATA_value", 5},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 nanometres -99 1", "NODATA_value", 5},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 NODATA_value_del_suolo -99 1",
       "NODATA_value", 5},
      // The no-data value takes the words of grid cells; the corners do not.
      {"ncols 4 nrows 3 xllcorner nan yllcorner 0 cellsize 25 NODATA_value -9999", "xllcorner", 2},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 NODATA_value 1.#QNAN", "NODATA_value",
       5},
      // Corners that are finite, and a cell size finite and above 0, or the grid lies nowhere.
      {"ncols 4 nrows 3 xllcorner -INF yllcorner 0 cellsize 25", "xllcorner", 2},
      {"ncols 4 nrows 3 xllcenter 1e400 yllcorner 0 cellsize 25", "xllcorner", 2},
      {"ncols 4 nrows 3 xllcorner 0 yllcenter +INF cellsize 25", "yllcorner", 3},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 1e39 cellsize 25", "yllcorner", 3},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 0 NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize -0 NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize -25 NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize +INF NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 1e999 NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize +NAN NODATA_value -9999", "cellsize", 4},
      // NUL bytes, bytes above 0x7F and megabyte tokens stop at the entry that holds them.
      {"\0ncols 4\nnrows 3\n"s, "ncols", 0},
      {"ncols 4\0\nnrows 3\n"s, "ncols", 0},
      {"ncols 4\nnrows 3\nxllcorner 0\n\xFFyllcorner 0\n", "yllcorner", 3},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 10m NODATA_value -9999", "cellsize", 4},
      {"ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25 NODATA_value " +
           std::string(kMegabyte, 'x'),
       "NODATA_value", 5},
  };
  for (const BadHeaderCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    create(logOut, "vornel.log");
    // One header is read alone, so no comparison between grids can be the cause of the stop.
    ByteSource grid = readerOf("perm.asc", c.text);
    GridHeader header;
    const HeaderRead read = readGridHeader(grid, header, logOut);
    ASSERT_TRUE(read.stopped());
    // Compares the characters; the entry is a C string, and equality of pointers would prove
    // nothing.
    EXPECT_STREQ(read.unreadEntry, c.entry);
    // An entry is logged as soon as it is read, one line each, so the number of lines shows how
    // far the reader came before it stopped.
    EXPECT_EQ(lineCount(written(logOut)), c.entriesLogged);
  }
}

// What follows a header of five entries, and how the sixth must come out: its keyword and value as
// logged, and the token that the reader must leave. An empty firstCell means that the file has
// ended.
struct FiveEntryCase {
  const char* afterCellSize;  // what follows the fifth entry
  const char* keyword;        // the sixth entry's, as logged
  float noData;
  const char* firstCell;  // the grid's next token, which the cell pass reads first
};

// A grid written without a no-data value has five entries: the token in the sixth keyword's
// place stays for the cell pass, and the format's default stands in.
TEST_F(GridHeaderTest, TheNoDataEntryMayBeLeftOut) {
  // A token that can be a cell, such as "-5", ".5", "nan(ind)" or "INF", means that the entry is
  // left out, and -9999 is used. The last two cases have the keyword, in different capitals, so
  // -99 is read and the next token is 1. The empty text shows that a file may also end right after
  // the cell size.
  const FiveEntryCase cases[] = {
      {"\n1 2 3\n", "NODATA_value", -9999, "1"},
      {"", "NODATA_value", -9999, ""},
      {"\n-5 2", "NODATA_value", -9999, "-5"},
      {"\n.5 2", "NODATA_value", -9999, ".5"},
      {"\nnan 2", "NODATA_value", -9999, "nan"},
      {"\nNaN 2", "NODATA_value", -9999, "NaN"},
      {"\nInfinity 2", "NODATA_value", -9999, "Infinity"},
      {"\nINF\r\n2", "NODATA_value", -9999, "INF"},
      {"\n-inf 2", "NODATA_value", -9999, "-inf"},
      {"\nnan(ind) 2", "NODATA_value", -9999, "nan(ind)"},
      {"\nNODATA_value -99 1", "NODATA_value", -99, "1"},
      {"\nnodata_VALUE -99 1", "nodata_VALUE", -99, "1"},
  };
  for (const FiveEntryCase& c : cases) {
    SCOPED_TRACE(c.afterCellSize);
    create(logOut, "vornel.log");
    // The case's text is joined directly to the "25", so it must be empty or begin with a
    // separator, or it would become part of the cell size.
    ByteSource grid =
        readerOf("perm.asc", std::string("ncols 4 nrows 3 xllcorner 0 yllcorner 0 cellsize 25") +
                                 c.afterCellSize);
    GridHeader header;
    EXPECT_FALSE(readGridHeader(grid, header, logOut).stopped());
    EXPECT_EQ(header.keywords.NODATA_value, c.keyword);
    EXPECT_EQ(header.NODATA_value, c.noData);
    // The sixth line is logged even when the grid lacks it. The choice below covers just the two
    // values in the table, so a case with another no-data value needs its text added there.
    EXPECT_TRUE(endsWith(written(logOut),
                         crlf("cellsize 25.000000 \n" + std::string(c.keyword) + " " +
                              (c.noData == -9999 ? "-9999.000000" : "-99.000000") + " \n")));
    // The reader had to look at this token to decide; had it taken it, the first cell would be
    // lost and the later ones would move up by one.
    EXPECT_EQ(nextToken(grid), c.firstCell);
  }
}

struct CountCase {
  const char* text;
  int32_t count;
};

// Headers formatted from floats (numpy, "%f") write the counts with a zero fraction: they are
// the same integers, and logged as such. A small window makes the token grow it.
TEST_F(GridHeaderTest, ACountWithAZeroFractionIsThatInteger) {
  // The limits sit next to the cases that stop: 2147483647.0 is the largest count, while
  // 2147483648.0 is refused, and "-0.0" is 0, logged without its sign, while -3.0 is refused.
  const CountCase cases[] = {
      {"40.", 40},    {"40.0", 40}, {"40.000000", 40},
      {"+40.00", 40}, {"-0.0", 0},  {"2147483647.0", 2147483647},
  };
  for (const CountCase& c : cases) {
    // A window of 3 bytes is shorter than "ncols" and than "40.000000", so tokens cross its end;
    // the default window must give the same result.
    for (const size_t windowSize : {size_t{3}, ByteSource::kWindowSize}) {
      SCOPED_TRACE(std::string(c.text) + ", window of " + std::to_string(windowSize));
      create(logOut, "vornel.log");
      ByteSource grid =
          readerOf("perm.asc",
                   std::string("ncols ") + c.text + "\nnrows " + c.text +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n",
                   windowSize);
      GridHeader header;
      EXPECT_FALSE(readGridHeader(grid, header, logOut).stopped());
      EXPECT_EQ(header.ncols, c.count);
      EXPECT_EQ(header.nrows, c.count);
      const std::string count = std::to_string(c.count);
      const std::string counts = crlf("ncols " + count + " \nnrows " + count + " \n");
      // Just the first two lines are compared, as both counts have the same text and the other
      // entries do not change between the cases.
      EXPECT_EQ(written(logOut).substr(0, counts.size()), counts);
    }
  }
}

// Zero is the lowest valid count, where -3 stops the read. The cell size is 1 here because it has
// to stay above 0 even for a grid without cells.
TEST_F(GridHeaderTest, ZeroRowsAndColumnsAreAValidHeader) {
  ByteSource grid =
      readerOf("perm.asc", "ncols 0 nrows 0 xllcorner 0 yllcorner 0 cellsize 1 NODATA_value 0");
  GridHeader header;
  EXPECT_FALSE(readGridHeader(grid, header, logOut).stopped());
  EXPECT_EQ(header.ncols, 0);
  EXPECT_EQ(header.nrows, 0);
}

// Takes the values as text, so that the reader gets the digits exactly as a case spells them, with
// no rounding on the way. The corner keywords are fixed; registeredHeader lets a case choose them.
std::string header(const char* ncols, const char* nrows, const char* xll, const char* yll,
                   const char* cellsize, const char* noData) {
  return std::string("ncols ") + ncols + "\nnrows " + nrows + "\nxllcorner " + xll +
         "\nyllcorner " + yll + "\ncellsize " + cellsize + "\nNODATA_value " + noData + "\n";
}

// Headers for the second and third grid; the land-use header they are compared with is given once
// for a whole table of cases.
struct HeaderPairCase {
  std::string permeability;
  std::string basin;
  const char* mismatch;  // "grid entry" of the first difference, or nullptr when they match
};

// Runs tables of header pairs against one land-use header, and expects either a match or the first
// entry that differs.
class HeaderPairTest : public GridHeaderTest {
 protected:
  template <size_t N>
  void checkHeaderPairs(const std::string& landUse, const HeaderPairCase (&cases)[N]) {
    for (const HeaderPairCase& c : cases) {
      SCOPED_TRACE(c.permeability + " / " + c.basin);
      restart();
      // Each header text ends with a line break, so the added "1" is a cell of its own and does
      // not lengthen the no-data value.
      openGrids(landUse + "1", c.permeability + "1", c.basin + "1");
      GridHeaders headers;
      const HeadersRead read = readGridHeaders(gridsIn, logOut, headers);
      // After a match there is no grid or entry to look at, so the case ends here.
      if (c.mismatch == nullptr) {
        EXPECT_FALSE(read.stopped());
        continue;
      }
      ASSERT_TRUE(read.stopped());
      EXPECT_EQ(read.stop, HeadersRead::Stop::kMismatch);
      // Joins the file name of the grid at fault and its entry, for example "perm.asc xllcorner",
      // so one string checks both.
      EXPECT_EQ(gridIn(read.grid).name() + " " + read.entry, c.mismatch);
      EXPECT_EQ(written(cnOut), "");  // the reader writes nothing of the output grid
    }
  }
};

TEST_F(HeaderPairTest, GridsMustLieOverTheSameCells) {
  const std::string same = header("4", "3", "1000", "2000", "25", "-9999");
  const std::string utm = header("4", "3", "612345.67", "4650123.4", "25", "-9999");
  // The tolerance is 25 / 1000 = 0.025 for corners and cell size alike: 1000.02 and 25.02 are 0.02
  // away and match, 1000.03 and 25.03 are 0.03 away and do not. Counts must be equal. No-data
  // values are not compared, so a different one neither stops the read nor hides a difference in
  // another entry.
  const HeaderPairCase cases[] = {
      {same, same, nullptr},
      {header("4", "3", "1000.02", "2000", "25", "-9999"), same, nullptr},  // within 25/1000
      {header("4", "3", "1000.03", "2000", "25", "-9999"), same, "perm.asc xllcorner"},
      {same, header("4", "3", "1000", "1999.98", "25", "-9999"), nullptr},
      {same, header("4", "3", "1000", "1999.97", "25", "-9999"), "bac.asc yllcorner"},
      {same, header("4", "3", "1000", "2000", "25.02", "-9999"), nullptr},
      {same, header("4", "3", "1000", "2000", "25.03", "-9999"), "bac.asc cellsize"},
      {header("5", "3", "1000", "2000", "25", "-9999"), same, "perm.asc ncols"},
      {same, header("4", "4", "1000", "2000", "25", "-9999"), "bac.asc nrows"},
      // Each grid keeps its own no-data value.
      {header("4", "3", "1000", "2000", "25", "255"), header("4", "3", "1000", "2000", "25", "-99"),
       nullptr},
      {header("4", "4", "1000", "2000", "25", "-99"), same, "perm.asc nrows"},
      {header("4", "3", "1000", "2000", "25", "-99"),
       header("5", "3", "1000", "2000", "25", "-9999"), "bac.asc ncols"},
  };
  // Map coordinates compared in double precision: a thousandth of a 25 m cell is 0.025 m,
  // finer than single precision's step of 0.0625 m near 612345 and 0.5 m near 4650123.
  const HeaderPairCase utmCases[] = {
      {header("4", "3", "612345.695", "4650123.4", "25", "-9999"), utm, nullptr},
      {header("4", "3", "612345.6951", "4650123.4", "25", "-9999"), utm, "perm.asc xllcorner"},
      {utm, header("4", "3", "612345.67", "4650123.38", "25", "-9999"), nullptr},
      {utm, header("4", "3", "612345.67", "4650123.37", "25", "-9999"), "bac.asc yllcorner"},
  };
  // Both tables test the same limit, the second at large coordinates: 612345.695 is 0.025 from
  // 612345.67 and matches, while 612345.6951 is 0.0251 away and is a mismatch.
  checkHeaderPairs(same, cases);
  checkHeaderPairs(utm, utmCases);
}

// Like header(), but with a keyword for each axis, so that one grid can give a centre in x and a
// corner in y.
std::string registeredHeader(const char* xKeyword, const char* x, const char* yKeyword,
                             const char* y, const char* cellsize) {
  return std::string("ncols 4\nnrows 3\n") + xKeyword + " " + x + "\n" + yKeyword + " " + y +
         "\ncellsize " + cellsize + "\nNODATA_value -9999\n";
}

// A centre is compared as its cell's corner, half the grid's own cell size away, each axis on
// its own; the tolerance stays a thousandth of the land-use grid's cell.
TEST_F(HeaderPairTest, ACentreIsComparedAsItsCellsCorner) {
  // Corners 612345 and 4650125.
  const std::string utm = registeredHeader("xllcenter", "612357.5", "yllcenter", "4650137.5", "25");
  // Half a cell is 12.5, so the centre 612357.5 stands for the corner 612345: a corner at
  // 612345.025 still matches and one at 612345.0251 does not. The same number under another
  // keyword is another place: "xllcorner 612357.5" lies 12.5 away and is a mismatch.
  const HeaderPairCase utmCases[] = {
      {registeredHeader("xllcorner", "612345.025", "yllcorner", "4650125", "25"), utm, nullptr},
      {registeredHeader("xllcorner", "612345.0251", "yllcorner", "4650125", "25"), utm,
       "perm.asc xllcorner"},
      {utm, registeredHeader("XLLCORNER", "612345", "YllCorner", "4650124.976", "25"), nullptr},
      {utm, registeredHeader("xllcorner", "612345", "yllcorner", "4650124.9749", "25"),
       "bac.asc yllcorner"},
      {registeredHeader("XLLCENTER", "612357.525", "yllcorner", "4650125", "25"), utm, nullptr},
      {registeredHeader("xllcorner", "612357.5", "yllcenter", "4650137.5", "25"), utm,
       "perm.asc xllcorner"},
  };
  // Cells of 1/12000 degree: a thousandth of one is 8.3e-8 degrees; corners 12.5 and 41.9.
  const char* const degree = "0.0000833333333333333333";
  // Half a cell is 1/24000 degree, about 0.0000416667, which added to 12.5 and 41.9 gives these
  // centres.
  const std::string degrees = registeredHeader("xllcenter", "12.500041666666666666667", "yllcenter",
                                               "41.900041666666666666667", degree);
  // The differences are 8.333e-8 for the matches and 8.334e-8 for the mismatches, on either side
  // of the tolerance of 8.3333e-8. Coordinates rounded to single precision could not tell them
  // apart.
  const HeaderPairCase degreeCases[] = {
      {registeredHeader("xllcorner", "12.50000008333", "yllcorner", "41.9", degree), degrees,
       nullptr},
      {registeredHeader("xllcorner", "12.50000008334", "yllcorner", "41.9", degree), degrees,
       "perm.asc xllcorner"},
      {degrees, registeredHeader("xllcorner", "12.5", "yllcorner", "41.89999991667", degree),
       nullptr},
      {degrees, registeredHeader("xllcorner", "12.5", "yllcorner", "41.89999991666", degree),
       "bac.asc yllcorner"},
  };
  checkHeaderPairs(utm, utmCases);
  checkHeaderPairs(degrees, degreeCases);
}

}  // namespace
}  // namespace vornel::test
