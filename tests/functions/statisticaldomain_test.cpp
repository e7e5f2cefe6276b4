/*
 * Checks how a StatGrid is read from and written to text and binary streams, and how bad input
 * stops. Text comes from literals, binary data from a byte builder that bypasses the writers, so
 * reader and writer are not tested only against each other. A read takes lengths, length scales
 * and point counts, then one record per point; it maps and scales the values and widens the bounds
 * as it goes. The hint passed to readFile, or a version header, selects the format. Other tests
 * cover the coordinate-list input, copying and the error messages.
 */
#include "functions/statisticaldomain.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "functions/inputstop.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::inputStop;

namespace {

// Little-endian bytes put together by hand, independent of the product's writers.
struct Bytes {
  // Each call appends to data and returns the same object, so a file can be written down as one
  // chain in field order.
  std::string data;
  Bytes& i32(std::int32_t v) { return raw(&v, 4); }
  Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
  Bytes& f64(double v) { return raw(&v, 8); }
  Bytes& raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    // Copies the bytes as they lie in memory, so the order is that of the host.
    for (std::size_t k = 0; k < n; ++k) data.push_back(static_cast<char>(b[k]));
    return *this;
  }
};

// A 2 x 2 grid with coordinates (i, 2j) and one or two values per point.
const char* const kTextGrid =
    "# a small grid\n"
    "2 1  2\n"
    "2 0.5 0.25\n"
    "2 2\n"
    "0 0  7 2 0 0  2 1.5 -1\n"
    "1 1  8 2 1 2  2 4.5 -2\n"
    "0 1  9 2 0 2  2 2.5 -3\n"
    "1 0 10 2 1 0  2 3.5 -4\n";

// Hint 0 reads text, and scale 1 leaves the values as they are in the file.
void readText(StatGrid& g, const std::string& text, int hint = 0, double scale = 1.0) {
  std::istringstream in(text);
  g.readFile(in, hint, scale);
}

// Compares with exact equality, since a round trip has to keep every bit of a double.
void expectSameValues(const StatGrid& a, const StatGrid& b) {
  // A failed ASSERT returns from this helper only, but that is enough to keep the loops from
  // asking b for points it does not have.
  ASSERT_EQ(a.getNumPoints(0), b.getNumPoints(0));
  ASSERT_EQ(a.getNumPoints(1), b.getNumPoints(1));
  for (int i = 0; i < a.getNumPoints(0); ++i)
    for (int j = 0; j < a.getNumPoints(1); ++j) {
      EXPECT_EQ(a.pointAt(i, j).values, b.pointAt(i, j).values) << i << "," << j;
      EXPECT_EQ(a.pointAt(i, j).id, b.pointAt(i, j).id);
      EXPECT_EQ(toVector(a.pointAt(i, j).coordinate), toVector(b.pointAt(i, j).coordinate));
    }
  EXPECT_EQ(a.length, b.length);
  EXPECT_EQ(a.lengthScale, b.lengthScale);
  for (int d = 0; d < 2; ++d)
    for (int s = 0; s < 2; ++s) EXPECT_EQ(a.getBound(d, s), b.getBound(d, s));
}

} // namespace

TEST(StatGridFiles, TextGridReadsFieldsAndBounds) {
  StatGrid g;
  readText(g, kTextGrid);
  EXPECT_TRUE(g.loaded);
  EXPECT_EQ(g.getNumPoints(0), 2);
  EXPECT_EQ(g.getNumPoints(1), 2);
  EXPECT_EQ(g.getLength(0), 1.0);
  EXPECT_EQ(g.getLength(1), 2.0);
  EXPECT_EQ(g.lengthScale, (std::vector<double>{0.5, 0.25}));
  // The records are not in grid order: this point is the last of the four. Its id shows that a
  // record is placed by its indices, not by its position in the file.
  EXPECT_EQ(g.pointAt(1, 0).id, 10);
  EXPECT_EQ(g.pointAt(1, 1).values, (std::vector<double>{4.5, -2}));
  EXPECT_EQ(g.pointAt(0, 1).coordinate[1], 2.0);
  EXPECT_EQ(g.getBound(0, 0), 0.0);
  EXPECT_EQ(g.getBound(0, 1), 1.0);
  EXPECT_EQ(g.getBound(1, 1), 2.0);
  std::vector<double> lower, upper;
  g.getDomainBounds(lower, upper);
  EXPECT_EQ(lower, (std::vector<double>{0, 0}));
  EXPECT_EQ(upper, (std::vector<double>{1, 2}));
  // Without an angular modifier the field type is 2.
  EXPECT_EQ(g.getFieldType(), 2);
}

TEST(StatGridFiles, HandBuiltBinaryFileReads) {
  Bytes b;
  // Header: two lengths, one length scale, then 1 x 2 points. The counts of lengths and scales are
  // signed, the grid sizes unsigned.
  b.i32(2).f64(3.0).f64(1.0).i32(1).f64(0.75).u32(1).u32(2);
  // Row, column, id, coordinate count and coordinates, value count and values. The file scale of 2
  // turns -0.5 into -1 and, in the next record, 2.25 into 4.5.
  b.i32(0).i32(1).i32(5).i32(2).f64(3.0).f64(1.0).i32(1).f64(-0.5);
  b.i32(0).i32(0).i32(4).i32(1).f64(-1.0).i32(1).f64(2.25);
  StatGrid g;
  std::istringstream in(b.data, std::ios::binary);
  g.readFile(in, 1, 2.0);
  EXPECT_TRUE(g.loaded);
  EXPECT_EQ(g.length, (std::vector<double>{3.0, 1.0}));
  EXPECT_EQ(g.lengthScale, (std::vector<double>{0.75}));
  EXPECT_EQ(g.getNumPoints(0), 1);
  EXPECT_EQ(g.getNumPoints(1), 2);
  EXPECT_EQ(g.pointAt(0, 1).values, (std::vector<double>{-1.0}));
  EXPECT_EQ(g.pointAt(0, 0).values, (std::vector<double>{4.5}));
  // A coordinate count of 1 sets only the first component.
  EXPECT_EQ(toVector(g.pointAt(0, 0).coordinate), (std::vector<double>{-1.0, 0.0}));
  EXPECT_EQ(g.getBound(0, 0), -1.0);
  EXPECT_EQ(g.getBound(0, 1), 3.0);
  // The component that was not given stays 0 and still counts towards the bounds: direction 1
  // spans 0 to 1 although the file names only the coordinate 1.
  EXPECT_EQ(g.getBound(1, 0), 0.0);
  EXPECT_EQ(g.getBound(1, 1), 1.0);
}

TEST(StatGridFiles, TextAndBinaryRoundTrip) {
  StatGrid g;
  readText(g, kTextGrid);
  g.pointAt(0, 0).values[0] = 0.1; // not exact in decimal: needs the full precision
  std::ostringstream text;
  // The caller chooses the precision for text output; with the stream's default of six digits, a
  // value that needs more would not come back exactly.
  text.precision(17);
  g.writeFile(text, 0);
  std::ostringstream binary(std::ios::binary);
  g.writeFile(binary, 1);

  StatGrid fromText, fromBinary, fromHeader;
  readText(fromText, text.str());
  std::istringstream bin(binary.str(), std::ios::binary);
  fromBinary.readFile(bin, 1, 1.0);
  // Hint 2 looks for a header, and version 0 in it selects the text format.
  readText(fromHeader, "version 0\n" + text.str(), 2);
  expectSameValues(g, fromText);
  expectSameValues(g, fromBinary);
  expectSameValues(g, fromHeader);
  EXPECT_EQ(fromHeader.formatVersion, 0);

  // The text layout itself.
  StatGrid small;
  // One length, no scales and a single point. In the output below, the absent scales appear as two
  // ones.
  readText(small, "1 2  0  1 1  0 0 3 2 0.5 0 1 4");
  std::ostringstream layout;
  small.writeFile(layout, 0);
  EXPECT_EQ(layout.str(), "1 2  \n\n2 1  1  \n\n1  1\n\n0  0  3  2  0.5  0  1  4  \n");
  std::ostringstream nothing;
  // A format number unknown to the grid writer gives empty output, whereas a point's own write
  // stops on one.
  small.writeFile(nothing, 5);
  EXPECT_EQ(nothing.str(), "");
}

TEST(StatGridFiles, DefaultLengthScalesAreWrittenAsOneAndReadBack) {
  StatGrid g;
  readText(g, "1 2  0  1 1  0 0 3 2 0.5 0 1 4");
  // In memory -1 marks a scale that was not given. It is written as 1, so a grid without scales
  // does not come back identical; the round trip above uses a grid that has them.
  EXPECT_EQ(g.lengthScale, (std::vector<double>{-1.0, -1.0}));
  std::ostringstream binary(std::ios::binary);
  g.writeFile(binary, 1);
  StatGrid back;
  std::istringstream in(binary.str(), std::ios::binary);
  back.readFile(in, 1, 1.0);
  EXPECT_EQ(back.lengthScale, (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(back.pointAt(0, 0).values, (std::vector<double>{4.0}));
}

TEST(StatGridFiles, HintsAndHeaders) {
  // Hint 2 without a header: the default format version 1 reads binary.
  Bytes b;
  // No lengths, no scales, 1 x 1 points, then a record with id 3, no coordinates and one value.
  b.i32(0).i32(0).u32(1).u32(1).i32(0).i32(0).i32(3).i32(0).i32(1).f64(6.5);
  StatGrid g;
  std::istringstream in(b.data, std::ios::binary);
  g.readFile(in, 2, 1.0);
  EXPECT_EQ(g.pointAt(0, 0).values, (std::vector<double>{6.5}));
  EXPECT_EQ(g.pointAt(0, 0).id, 3);

  // Hint 1 reads no header: "vers" is taken as the length count.
  EXPECT_EQ(inputStop([] {
              StatGrid s;
              std::istringstream t("version 0\n1 2 0 1 1 0 0 3 2 0.5 0 1 4");
              s.readFile(t, 1, 1.0);
            }),
            "Domain length size must be less than 2.");
  // The keyword is case-sensitive: with a lower-case v, the same hint accepts the header.
  EXPECT_EQ(inputStop([] {
              StatGrid s;
              readText(s, "Version 0\n1 2 0 1 1 0 0 3 2 0.5 0 1 4", 2);
            }),
            "Ambiguous file version specification.");
  // Hint 0 also recognises a header, and a version number it does not know stops the read.
  EXPECT_EQ(inputStop([] {
              StatGrid s;
              readText(s, "ver 3\n", 0);
            }),
            "unrecognized version.");
  // "ver" is accepted.
  StatGrid v;
  readText(v, "ver 0\n1 2 0 1 1 0 0 3 2 0.5 0 1 4", 0);
  EXPECT_EQ(v.pointAt(0, 0).values, (std::vector<double>{4.0}));
}

TEST(StatGridFiles, RawValuesAreMappedByComponentStatistics) {
  StatGrid g;
  // The statistics have to be in place before the read, because values are mapped while the
  // records come in.
  g.stochStats[0].std = 2.0;
  g.stochStats[0].mean = 1.0;
  g.stochStats[0].eff = 0.5;
  StochStats logStats;
  // A repeated key is allowed: mean appears twice in this block.
  std::istringstream block("{ log true mean 1 std 0 eff 0.25 mean 1 }");
  readStochStats(block, logStats);
  EXPECT_TRUE(logStats.log);
  g.stochStats[1] = logStats;
  g.meanScaling = true;
  readText(g, "1 2  0  1 2  0 0 1 2 0 0 3 0.5 -7 1   0 1 2 2 0 1 3 1.5 9 2", 0, 3.0);
  // Normal: (eff + std r + mean) * scale; log-normal with std 0: (eff + 1) * scale.
  EXPECT_DOUBLE_EQ(g.pointAt(0, 0).values[0], (0.5 + 2.0 * 0.5 + 1.0) * 3.0);
  EXPECT_DOUBLE_EQ(g.pointAt(0, 1).values[0], (0.5 + 2.0 * 1.5 + 1.0) * 3.0);
  // With std 0 the raw value has no influence: -7 and 9 both give 1.25 * 3 = 3.75.
  EXPECT_DOUBLE_EQ(g.pointAt(0, 0).values[1], (0.25 + 1.0) * 3.0);
  EXPECT_DOUBLE_EQ(g.pointAt(0, 1).values[1], (0.25 + 1.0) * 3.0);
  // Default statistics for component 2.
  EXPECT_DOUBLE_EQ(g.pointAt(0, 1).values[2], 6.0);
  // The raw values are summed.
  EXPECT_DOUBLE_EQ(g.valueSums[0], 2.0);
  // The sum is -7 + 9 = 2, taken before mapping and scaling.
  EXPECT_DOUBLE_EQ(g.valueSums[1], 2.0);
  EXPECT_EQ(g.valueCounts[0], 2);
  EXPECT_EQ(g.valueCounts[2], 2);
}

TEST(StatGridFiles, RepeatedRecordsOverwriteAndBothSetTheBounds) {
  StatGrid g;
  // The 1 x 2 grid promises two records, and both name point (0, 0). The reader counts records,
  // not distinct points, so (0, 1) is left without values.
  readText(g, "1 2  0  1 2  0 0 1 2 5 5 1 1   0 0 2 2 -1 0.5 1 2");
  EXPECT_EQ(g.pointAt(0, 0).values, (std::vector<double>{2.0}));
  EXPECT_EQ(g.pointAt(0, 0).id, 2);
  // The low end comes from the second record and the high end from the first: overwriting a point
  // does not take back its share of the bounds.
  EXPECT_EQ(g.getBound(0, 0), -1.0);
  EXPECT_EQ(g.getBound(0, 1), 5.0);
  EXPECT_TRUE(g.pointAt(0, 1).values.empty());
}

TEST(StatGridFiles, CoordinateListPlacesPointsFromTheirIndices) {
  StatGrid g;
  std::istringstream in("2 3\n"
                        "1 1  2  1 5  0 4\n"
                        "2 3  1  0 7\n"
                        "1 2  2  1 1  1 3\n");
  // Indices in the list start at 1, and each value comes with its own component index. The first
  // record therefore sets component 1 to 5 and component 0 to 4, both times 10. Three records are
  // enough for the six points.
  g.readCoordinateList(in, {1.0, -1.0}, {2.0, 4.0}, 10.0);
  EXPECT_TRUE(g.loaded);
  EXPECT_EQ(g.length, (std::vector<double>{2.0, 4.0}));
  EXPECT_EQ(g.pointAt(0, 0).values, (std::vector<double>{40.0, 50.0}));
  // Component 0 is not named in this record and is filled with 0.
  EXPECT_EQ(g.pointAt(0, 1).values, (std::vector<double>{0.0, 30.0})); // repeated index: last wins
  EXPECT_EQ(g.pointAt(1, 2).values, (std::vector<double>{70.0}));
  EXPECT_EQ(g.pointAt(1, 2).id, 1);
  // The spacing is length / (points - 1): 2 / 1 and 4 / 2, both 2. From the origin (1, -1), point
  // (1, 2) lands on (1 + 2, -1 + 4).
  EXPECT_EQ(toVector(g.pointAt(1, 2).coordinate), (std::vector<double>{3.0, 3.0}));
  EXPECT_EQ(toVector(g.pointAt(0, 1).coordinate), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(g.getBound(0, 0), 1.0);
  EXPECT_EQ(g.getBound(0, 1), 3.0);
  EXPECT_EQ(g.getBound(1, 0), -1.0);
  EXPECT_EQ(g.getBound(1, 1), 3.0);
}

TEST(StatGridFiles, CopyHasNoModifierAndOwnsItsPoints) {
  StatGrid g;
  readText(g, kTextGrid);
  g.angularModifier = std::make_unique<AngularModifier>(&g);
  const StatGrid copy(g);
  EXPECT_FALSE(copy.angularModifier);
  // Points refer back to their grid, so a copy has to direct them to itself; otherwise they would
  // still refer to the source.
  EXPECT_EQ(copy.pointAt(1, 1).owner, &copy);
  EXPECT_EQ(copy.pointAt(1, 1).values, g.pointAt(1, 1).values);
}

TEST(StatGridFiles, FailuresStopWithTheirMessages) {
  struct Case {
    std::function<void()> f;
    std::string message;
  };
  const auto text = [](const std::string& t) {
    // Captures the text by value, as the returned function runs only after this helper has
    // returned.
    return [t] {
      StatGrid g;
      readText(g, t);
    };
  };
  const auto list = [](const std::string& t, std::vector<double> domain) {
    return [t, domain] {
      StatGrid g;
      std::istringstream in(t);
      g.readCoordinateList(in, {0, 0}, domain, 1.0);
    };
  };
  StatGrid grid;
  readText(grid, kTextGrid);
  // R and C promise more records than the file holds.
  Bytes shortFile;
  // The header takes 16 bytes, which leaves 4 for 4.2 billion promised points. The size is checked
  // before any record is read.
  shortFile.i32(0).i32(0).u32(60000).u32(70000).i32(0);
  const std::vector<Case> cases = {
      {text("3 1 1 1"), "Domain length size must be less 2."},
      {text("1 0"), "length must be nonzero positive double."},
      {text("1 1 1 -1"), "lengthScale must be nonzero positive double."},
      {text("1 1 3 1 1 1"), " coordComponent must be non-negative integer."},
      {text("1 1 0 0 2"), "number of data fields must be non-negative nonzero integer."},
      {text("1 1 0 1 1 0 1 3 2 0 0 1 1"), "coordinate point index out of range."},
      {text("1 1 0 1 1 0 0 3 3 0 0 0 1 1"),
       "dimensions of coordinate to read does not agree with problem dimensions."},
      {text("1 1 0 1 1 0 0 3 2 0 0 -1"), "value count must not be negative: -1"},
      {text("1 1 0 1 1 0 0 3 2 0 0 1 x"), "Invalid flag:[x]. Improper format for double reading."},
      {text("1 1 0 1 2 0 0 3 2 0 0 1 1"), "end of input while reading a row index"},
      {[&shortFile] {
         // A string stream opened in binary mode stands in for the short file.
         StatGrid g;
         std::istringstream in(shortFile.data, std::ios::binary);
         g.readFile(in, 1, 1.0);
       },
       "binary grid file too short for 60000 x 70000 points (4 bytes left)"},
      {[] {
         Bytes b;
         b.i32(0).i32(0).u32(0).u32(1);
         StatGrid g;
         std::istringstream in(b.data, std::ios::binary);
         g.readFile(in, 1, 1.0);
       },
       "number of data fields must be non-negative nonzero integer."},
      {list("2 2 1 1 2 2 0 1", {1, 1}), "Index out of range."},
      {list("2 2 1a 1 1 0 1", {1, 1}), "Invalid location index:(1a)."},
      {list("2 2 3 1 1 0 1", {1, 1}), "coordinate point index out of range."},
      {list("2 2", {1}), "a coordinate list needs two domain lengths, 1 given."},
      {list("2 2", {1, 1, 1}), "function only implemted for maximum 2D problem."},
      {list("0 2", {1, 1}), "number of data fields must be non-negative nonzero integer."},
      {[&grid] { grid.getNumPoints(2); }, "grid dimensions out of range."},
      {[&grid] { grid.getLength(2); }, " coordComponent must be non-negative integer."},
      {[&grid] { grid.getBound(2, 0); }, "coordComponent must be non-negative integer."},
      {[&grid] { grid.setLength(0, 0.0); }, "length must be nonzero positive double."},
      {[&grid] { grid.setLengthScale(2, 1.0); }, " coordComponent must be non-negative integer."},
      {[&grid] { grid.pointAt(2, 0); }, "index out of range."},
      {[&grid] { grid.pointAt(0, 2); }, "index out of range."},
      {[&grid] { grid.pointAt(0, 0).valueAt(2); }, "Index out of range."},
      {[&grid] { grid.pointAt(0, 0).valueAt(-1); }, "Index out of range."},
      {[&grid] { grid.pointAt(0, 0).coordinate[2]; }, "Index out of range"},
      {[&grid] {
         std::ostringstream out;
         grid.pointAt(0, 0).write(out, 3);
       },
       "unrecognized version."},
      {[&grid] {
         std::ostringstream out;
         out.setstate(std::ios::failbit);
         grid.writeFile(out, 0);
       },
       "ostream object not accessible for output operation."},
      {[] {
         StatGrid g;
         std::istringstream in("");
         // Extracting from empty text fails and leaves the stream in a failed state, which is what
         // readFile has to notice on entry.
         std::string s;
         in >> s;
         g.readFile(in, 0, 1.0);
       },
       "istream object not accessible for input operation."},
      {[] {
         StochStats s;
         std::istringstream in("std 1 }");
         readStochStats(in, s);
       },
       "StochStats must begin with {."},
      {[] {
         StochStats s;
         std::istringstream in("{ variance 1 }");
         readStochStats(in, s);
       },
       "invalid option."},
  };
  // All cases run even if one fails, and the shared grid keeps its values because each call on it
  // stops before changing anything.
  for (const Case& c : cases) EXPECT_EQ(inputStop(c.f), c.message);
}

TEST(StatGridFilesDeathTest, ShortBinaryFileEndsTheProcessWithStatusOne) {
  Bytes b;
  // Ends right after the header, so no byte is left for the nine points.
  b.i32(0).i32(0).u32(3).u32(3);
  QB_EXPECT_INPUT_ERROR(
      {
        StatGrid g;
        std::istringstream in(b.data, std::ios::binary);
        g.readFile(in, 1, 1.0);
      },
      "binary grid file too short for 3 x 3 points (0 bytes left)");
}
