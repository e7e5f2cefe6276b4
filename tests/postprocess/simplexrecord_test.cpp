/*
 * Checks that simplex records, with their vertices, facet flags and field blocks, survive a trip
 * through text. The helpers build random blocks and simplices, and the tests print them to a
 * string stream and read them back, or feed hand-written text to the readers. Records are read
 * from a single stream in sequence, so the end of input is reported as false, while malformed
 * content must stop with an exact message. One test leaves the text format aside and compares a
 * block built from coefficients with a directly computed sum.
 */
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/simplexrecord.h"
#include "common/visfieldio.h"
#include "postprocess/simplextensorfield.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// After step i, r equals C(n - k + i, i), so the integer division is exact as long as the
// multiplication comes first. C(6, 3) runs through 4, 10 and 20.
int binomial(int n, int k) {
  int r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// A block of field id p (C(d + p, p) values per entry) with random rows.
VisFieldTensor randomBlock(int d, int p, int order, int type, int size, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  VisFieldTensor b;
  b.order = order;
  b.tensorType = type;
  b.dimension = d;
  b.fieldId = p;
  b.leadingSize = size;
  // A symmetric order-2 block stores one triangle: size 3 gives 6 entries, where a full block
  // would give 9. Orders above 2 also end in the last branch, which is enough for the block that
  // the writer has to refuse.
  b.entryCount = order == 0 ? 1 : order == 1 ? size : type != 0 ? size * (size + 1) / 2 : size * size;
  b.valuesPerEntry = binomial(d + p, p);
  b.rows.assign(b.entryCount, std::vector<double>(b.valuesPerEntry));
  // The truncated exponent spreads the magnitudes over roughly 1e-7 to 1e7, so fixed-point or
  // shortened output would lose digits and fail the exact comparison of the rows.
  for (auto& row : b.rows)
    for (double& v : row) v = u(rng) * std::pow(10.0, static_cast<int>(u(rng) * 8));
  return b;
}

SliceSimplex randomSimplex(int d, int c, std::int64_t id, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SliceSimplex s;
  std::vector<std::vector<double>> v(static_cast<std::size_t>(d + 1), std::vector<double>(c));
  // Draws again until setVertices accepts the points, since a random set may be refused. Dividing
  // by 3 gives coordinates that rarely have a short decimal form.
  while (true) {
    for (auto& x : v)
      for (double& e : x) e = u(rng) / 3.0;
    if (s.setVertices(v, true)) break;
  }
  s.id = id;
  s.ownFacetFlag = 7;
  // The flags differ by position and include a negative one, for example 20, -1, 22 for a
  // triangle, so swapped flags or a lost sign would show.
  for (int i = 0; i <= d; ++i) s.facetFlags.push_back(i == 1 ? -1 : 20 + i);
  return s;
}

TEST(SimplexRecordTest, RecordsWithBlocksReadBackEqual) {
  std::mt19937 rng(77);
  std::vector<SliceSimplex> written;
  std::ostringstream out;
  out.precision(3);  // the writer uses its own precision and restores this one
  // An id above 32 bits would be cut if any step of writing or reading used a plain int.
  std::int64_t id = (std::int64_t(1) << 33) + 5;
  for (int d = 1; d <= 3; ++d) {
    SliceSimplex s = randomSimplex(d, 4, id++, rng);
    for (int p = 0; p <= 3; ++p) s.fields.blocks.push_back(randomBlock(d, p, 0, 0, d + 1, rng));
    s.fields.blocks.push_back(randomBlock(d, 1, 1, 0, 3, rng));
    s.fields.blocks.push_back(randomBlock(d, 2, 2, 1, 3, rng));  // symmetric
    s.fields.blocks.push_back(randomBlock(d, 3, 2, 0, 2, rng));  // full
    s.print(out);
    written.push_back(s);
  }
  EXPECT_EQ(3, out.precision());
  // A "noSimp" record between them is passed over.
  out << "noSimp\n3\t0\t0\t0\t0\t1\t1\t1\t1\t\n";
  std::istringstream in(out.str());
  // The tables are indexed by dimension, so five entries cover the dimensions 1 to 3 written here.
  const std::vector<int> tables(5, 0), values(5, 1);
  for (const SliceSimplex& w : written) {
    SCOPED_TRACE(w.id);
    SliceSimplex r;
    ASSERT_TRUE(r.readWithBlocks(in, 4, tables, values, 0));
    EXPECT_EQ(w.id, r.id);
    EXPECT_EQ(w.dimension, r.dimension);
    EXPECT_EQ(w.ownFacetFlag, r.ownFacetFlag);
    EXPECT_EQ(w.facetFlags, r.facetFlags);
    EXPECT_EQ(w.vertices, r.vertices);  // exact with 17 digits
    ASSERT_EQ(w.fields.blocks.size(), r.fields.blocks.size());
    int total = 0;
    for (std::size_t k = 0; k < w.fields.blocks.size(); ++k) {
      const VisFieldTensor& a = w.fields.blocks[k];
      const VisFieldTensor& b = r.fields.blocks[k];
      EXPECT_EQ(a.order, b.order);
      EXPECT_EQ(a.fieldId, b.fieldId);
      EXPECT_EQ(a.entryCount, b.entryCount);
      EXPECT_EQ(a.valuesPerEntry, b.valuesPerEntry);
      // A block starts where the entries of the earlier ones end. The four order-0 blocks have
      // offsets 0 to 3, the vector block 4, the symmetric one 7 and the full one 13, which makes a
      // total of 17.
      EXPECT_EQ(total, b.offset);
      total += b.entryCount;
      if (a.order == 2) {
        EXPECT_EQ(a.tensorType, b.tensorType);
      }
      EXPECT_EQ(a.rows, b.rows);
    }
    EXPECT_EQ(total, r.fields.blockTotal);
  }
  // The file ends after its last record (and the passed-over one).
  SliceSimplex end;
  // This call consumes the trailing "noSimp" record, finds nothing after it and must return false
  // instead of stopping.
  EXPECT_FALSE(end.readWithBlocks(in, 4, tables, values, 0));
}

TEST(SimplexRecordTest, CubicBlocksInThreeDimensionsTakeThirtyFiveColumns) {
  std::mt19937 rng(3);
  SliceSimplex s = randomSimplex(3, 3, 1, rng);
  // A cubic block in three dimensions has C(6, 3) = 20 values per entry, yet its printed row takes
  // 35 columns. A reader must therefore keep 20 values and still consume the whole row.
  s.fields.blocks.push_back(randomBlock(3, 3, 1, 0, 1, rng));
  std::ostringstream out;
  s.print(out);
  std::istringstream lines(out.str());
  std::string line;
  for (int i = 0; i < 7; ++i) std::getline(lines, line);  // header, 4 vertices, count, block
  EXPECT_EQ("1\t3\t1\t", line);
  std::getline(lines, line);
  int columns = 0;
  // Columns are counted by their closing tabs, so the last column needs one too.
  for (char ch : line) columns += ch == '\t';
  EXPECT_EQ(35, columns);
}

TEST(SimplexRecordTest, NoSimpRecordsAndOptionalBlocks) {
  std::istringstream in("noSimp 4 0 1 2 3 5 6\n");
  SliceSimplex s;
  ASSERT_TRUE(s.readOptionalBlocks(in, 3, {0, 0, 0}, {1, 1, 1}, 0, true));
  EXPECT_TRUE(s.geometry.isNotSet());
  EXPECT_EQ(4, s.ownFacetFlag);
  EXPECT_EQ((std::vector<double>{0, 1, 2}), s.lowerCorner);
  EXPECT_EQ((std::vector<double>{3, 5, 6}), s.upperCorner);
  // The span is the upper corner minus the lower one: 3 - 0, 5 - 1 and 6 - 2.
  EXPECT_EQ((std::vector<double>{3, 4, 4}), s.span);
  std::ostringstream out;
  s.print(out);
  EXPECT_EQ("noSimp\n4\t0\t1\t2\t3\t5\t6\t", out.str());
  SliceSimplex next;
  EXPECT_FALSE(next.readOptionalBlocks(in, 3, {0, 0, 0}, {1, 1, 1}, 0, true));
}

TEST(SimplexRecordTest, Stops) {
  const std::vector<int> small(2, 0), ones(2, 1);
  // Tables with two entries serve dimensions 0 and 1, so a triangle is already out of range.
  QB_EXPECT_FATAL(
      {
        std::istringstream in("9 2 0\n0 0 1\n1 0 2\n0 1 3\n0\n");
        SliceSimplex s;
        s.readWithBlocks(in, 2, small, ones, 0);
      },
      "the simplex record 9 has dimension 2, beyond the block tables of 2 dimensions\n");
  QB_EXPECT_FATAL(
      {
        std::istringstream in("9 1 x 0 0 1 1 2\n");
        SliceSimplex s;
        s.read(in, 1, true);
      },
      "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(
      {
        std::istringstream in("9 1 0\n0 0\n1 0\nmany\n");
        SliceSimplex s;
        s.readWithBlocks(in, 1, small, ones, 0);
      },
      "invalid file format for reading integer\n");
  // Nothing follows the count in this text, so the limit has to be checked before any block is
  // read.
  QB_EXPECT_FATAL(
      {
        std::istringstream in("9 1 0\n0 0\n1 0\n2000000\n");
        SliceSimplex s;
        s.readWithBlocks(in, 1, small, ones, 0);
      },
      "a simplex record has 2000000 field blocks, more than 1000000\n");
  std::mt19937 rng(1);
  SliceSimplex s = randomSimplex(1, 1, 4, rng);
  s.fields.blocks.push_back(randomBlock(1, 0, 3, 0, 2, rng));
  std::ostringstream out;
  QB_EXPECT_FATAL(s.print(out),
                  "the field block 0 of simplex 4 has order 3, which cannot be read back\n");
  // Inside a record the end of the input ends the file loop.
  std::istringstream cut("9 1 0\n0 0\n1");
  SliceSimplex c;
  EXPECT_FALSE(c.read(cut, 1, true));
}

TEST(SimplexRecordTest, BlocksFromCoefficients) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 4, m = 3;
  std::vector<vTensor<double>> tensors(n);
  for (vTensor<double>& t : tensors) {
    // Only a <= b is filled below, because a symmetric 2 by 2 tensor has three independent
    // entries, matching the expected entry count.
    t.setOrderDimType(2, 2, tenSYM);
    for (int a = 0; a < 2; ++a)
      for (int b = a; b < 2; ++b) t(a, b) = u(rng);
  }
  blitz::Array<double, 2> phi(n, m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) phi(j, i) = u(rng);
  VisFieldTensor b;
  b.setFromCoefficients(tensors, phi, 1, 5, 9);
  EXPECT_EQ(tenSYM, b.tensorType);
  EXPECT_EQ(2, b.order);
  EXPECT_EQ(2, b.leadingSize);
  EXPECT_EQ(3, b.dimension);
  EXPECT_EQ(3, b.entryCount);
  EXPECT_EQ(m, b.valuesPerEntry);
  EXPECT_EQ(9, b.fieldId);
  // Entry (a, b) in stored order: (0, 0), (0, 1), (1, 1).
  const int pairs[3][2] = {{0, 0}, {0, 1}, {1, 1}};
  for (int e = 0; e < 3; ++e)
    for (int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += phi(j, i) * tensors[j](pairs[e][0], pairs[e][1]);
      // The tolerance allows for a different order of summation, which changes the rounding.
      EXPECT_NEAR(sum, b.rows[e][i], 1e-14);
    }
}

// Records of the element-cell output (four coordinates, padded space and the time) read back, and
// a record written here with four coordinates is the same text.
TEST(SimplexRecordTest, ElementCellRecordsReadBack) {
  const std::vector<std::vector<double>> vertices{
      {0.125, 0.5, 1.0 / 3.0}, {1.0, 0.25, 0.1}, {0.5, 1.0, 0.2}};  // (x, y, t)
  std::ostringstream out;
  writeSimplexRecord(out, vertices, 6, {11, 12, 13}, 3, (std::int64_t(1) << 40) + 3, false);
  // readWithBlocks expects a block count after the vertices, and writeSimplexRecord leaves it out.
  // Zero means no blocks, and print writes the same line, so the texts can match at the end.
  out << "0\n";
  SliceSimplex s;
  std::istringstream in(out.str());
  ASSERT_TRUE(s.readWithBlocks(in, 4, std::vector<int>(5, 0), std::vector<int>(5, 1), 0));
  EXPECT_EQ((std::int64_t(1) << 40) + 3, s.id);
  EXPECT_EQ(2, s.dimension);
  EXPECT_EQ(6, s.ownFacetFlag);
  EXPECT_EQ((std::vector<int>{11, 12, 13}), s.facetFlags);
  // The three input numbers come back as four: a zero fills the missing space coordinate and the
  // time moves to the last place, so (0.125, 0.5, 1/3) becomes (0.125, 0.5, 0, 1/3).
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ((std::vector<double>{vertices[i][0], vertices[i][1], 0.0, vertices[i][2]}),
              s.vertices[i]);
  std::ostringstream again;
  s.print(again);
  EXPECT_EQ(out.str(), again.str());
}

// The seed of the record fuzzing family: a triangle with two blocks, then a "noSimp" record.
TEST(SimplexRecordTest, FuzzSeedReads) {
  std::istringstream in(qbtest::fuzzSeed("simplex_records", "seed-triangle"));
  SliceSimplex s;
  ASSERT_TRUE(s.readWithBlocks(in, 4, std::vector<int>(5, 1), std::vector<int>(5, 1), 0));
  EXPECT_EQ((std::int64_t(1) << 40) + 3, s.id);
  ASSERT_EQ(2u, s.fields.blocks.size());
  EXPECT_EQ((std::vector<std::vector<double>>{{1, 2, 3}}), s.fields.blocks[0].rows);
  EXPECT_EQ((std::vector<std::vector<double>>{{0.5, 0.25, 2}, {0.75, 1.5, 3}}),
            s.fields.blocks[1].rows);
  // The first block has one row and the second has two, hence offset 1 and a total of 3.
  EXPECT_EQ(1, s.fields.blocks[1].offset);
  EXPECT_EQ(3, s.fields.blockTotal);
  SliceSimplex next;
  EXPECT_FALSE(next.readWithBlocks(in, 4, std::vector<int>(5, 1), std::vector<int>(5, 1), 0));
}

}  // namespace
