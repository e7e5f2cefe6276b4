/*
 * Checks that tensor field components survive being written to a restart stream and read back, in
 * short binary, long binary and text form, and that damaged streams stop with an exact message.
 * Sample components come from makeComponent, are serialised through binaryOf or the text writer,
 * and the results go to expectSameBasis and expectSameCoefficients; malformed streams are
 * assembled int by int with Bytes. The remaining tests cover dof numbering over fields and
 * components, and gathering a field's coefficients, which relies on the layouts that numbering
 * fills in.
 */
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phybasis.h"
#include "physics/core/phytensorfield.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A component on a basis of the given base dimension and order, extruded with order pExt (none
// when negative) along numExtrusions directions, with coefficients c_i = (i + 1) / 7 - 1e-3 i^2.
phyField makeComponent(int dim, int p, int pExt, int numExtrusions, BasisType type) {
  PhyAlphaBeta order;
  order.alphaB = {p};
  // Without an extrusion the key stays absent instead of being stored as -1, so the order record
  // has an empty beta and takes three ints, not five.
  if (pExt >= 0) order.beta[0] = pExt;
  phyField c;
  c.pBasis.set(dim, order, type, naturalM, MONOMIALHIER, layerM, numExtrusions, 1, 0);
  // The dof count is known only once set() has built the basis, so the coefficients are sized
  // after it.
  c.pCoef.resize(c.pBasis.dof);
  // Most of these values have no exact binary form, such as 2/7 - 0.001 for i = 1, so a loss of
  // digits on the way through a stream shows up in the bitwise comparison.
  for (int i = 0; i < c.pBasis.dof; ++i) c.pCoef(i) = (i + 1) / 7.0 - 1e-3 * i * i;
  // From here on the members are ones that only the long form carries. They get distinct values
  // different from a new component's, so a member that is skipped or swapped on reading is
  // noticed.
  c.pTarget.alphaB = {p, p + 1};
  c.pTarget.beta = {{0, 3}, {1, 4}};
  c.pMax.alphaB = {5};
  c.pBasisIndex = 3;
  c.pDof.dof = c.pBasis.dof;
  c.pDof.numSG = 2;
  c.pDof.pos.resize(3);
  // The comma list fills the entries in order, which is why each vector is resized to 3 first.
  c.pDof.pos = 40, 7, 2;
  c.pDof.pIndices.resize(3);
  c.pDof.pIndices = 0, 1, 5;
  return c;
}

std::string binaryOf(const phyField& c, bool shortForm) {
  std::ostringstream out(std::ios::binary);
  writeTensorComponentBinary(out, c, shortForm);
  return out.str();
}

// Comparing bytes is stricter than ==: it tells -0.0 from 0.0, and a NaN equals itself when its
// bits match.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Besides the elements' own ==, the derived counts, modes and child count are compared one by one,
// so a failure says which of them was not restored.
void expectSameBasis(const PhyBasisElement& a, const PhyBasisElement& b) {
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.bExt, b.bExt);
  EXPECT_EQ(a.numExtrusions, b.numExtrusions);
  EXPECT_EQ(a.dofBase, b.dofBase);
  EXPECT_EQ(a.dofExt, b.dofExt);
  EXPECT_EQ(a.dim, b.dim);
  EXPECT_EQ(a.dof, b.dof);
  EXPECT_FALSE(a.basisOrder != b.basisOrder);
  EXPECT_EQ(a.basisModeBase, b.basisModeBase);
  EXPECT_EQ(a.basisModeExtrusion, b.basisModeExtrusion);
  EXPECT_EQ(a.m_numzt_base, b.m_numzt_base);
  EXPECT_EQ(a.EXT.children.size(), b.EXT.children.size());
}

void expectSameCoefficients(const phyField& a, const phyField& b) {
  // Differing lengths end this helper before the loop could index past the shorter array. An
  // ASSERT leaves only the function it stands in, so the calling test carries on.
  ASSERT_EQ(a.pCoef.extent(0), b.pCoef.extent(0));
  for (int i = 0; i < a.pCoef.extent(0); ++i)
    EXPECT_TRUE(sameBits(a.pCoef(i), b.pCoef(i))) << i << ": " << a.pCoef(i) << " " << b.pCoef(i);
}

// Little-endian 4-byte integers, the way a stream of our own is laid out by hand.
struct Bytes {
  // The bytes gathered so far. Tests also append to it directly for the one-byte extrusion flag,
  // which is not an int.
  std::string s;
  // Appends the four bytes of v as they lie in memory and returns the object, so that a whole
  // record can be written as one chain of calls.
  Bytes& i(std::int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    s.append(b, 4);
    return *this;
  }
  // One basis node is six ints, 24 bytes. The last is only the number of children; the child nodes
  // themselves must be appended right after their parent with further calls.
  Bytes& node(int type, int dim, int p, int dof, int layers, int children) {
    return i(type).i(dim).i(p).i(dof).i(layers).i(children);
  }
};

} // namespace

TEST(TensorFieldRestartTest, FirstBetaValue) {
  PhyAlphaBeta ab;
  EXPECT_EQ(getFirstBetaValue(ab), -1);
  ab.alphaB = {4};
  EXPECT_EQ(getFirstBetaValue(ab), -1);
  // The result goes by the smallest key and not by the order of listing: key 0 gives 2 although
  // {1, 6} is written first.
  ab.beta = {{1, 6}, {0, 2}};
  EXPECT_EQ(getFirstBetaValue(ab), 2);
  ab.beta = {{1, -1}};
  EXPECT_EQ(getFirstBetaValue(ab), -1);
}

TEST(TensorFieldRestartTest, OrderRecordAndBasisNodeRoundTrip) {
  PhyAlphaBeta ab;
  ab.alphaB = {3, -1, 7};
  ab.beta = {{0, 2}, {1, 9}};
  std::ostringstream out(std::ios::binary);
  writeAlphaBetaBinary(out, ab);
  // alphaB count and three entries, beta count and two pairs.
  EXPECT_EQ(out.str(), Bytes().i(3).i(3).i(-1).i(7).i(2).i(0).i(2).i(1).i(9).s);
  PhyAlphaBeta back;
  // Reading has to replace what the record held before. If it merged instead, the pair {5, 5}
  // would remain and the comparison of beta below would fail.
  back.beta = {{5, 5}};
  std::istringstream in(out.str());
  readAlphaBetaBinary(in, back);
  EXPECT_EQ(back.alphaB, ab.alphaB);
  EXPECT_EQ(back.beta, ab.beta);

  // A product of two one-dimensional factors.
  const PhyBasis product(1, MONOMIALHIER, 2, 1, 2);
  std::ostringstream nodeOut(std::ios::binary);
  writeBasisNodeBinary(nodeOut, product);
  // The parent comes first and its factors follow. Its dof count is the product of theirs, 3 * 3 =
  // 9, and its dimension the sum, 1 + 1 = 2.
  EXPECT_EQ(nodeOut.str(), Bytes()
                               .node(MONOMIALHIER, 2, 2, 9, 2, 2)
                               .node(MONOMIALHIER, 1, 2, 3, 2, 0)
                               .node(MONOMIALHIER, 1, 2, 3, 2, 0)
                               .s);
  PhyBasis node;
  std::istringstream nodeIn(nodeOut.str());
  readBasisNodeBinary(nodeIn, node);
  EXPECT_FALSE(node != product);
  EXPECT_EQ(node.dof, 9);
  // A fatal check, because evaluating the product below depends on both factors having been read.
  ASSERT_EQ(node.children.size(), 2u);
  // The evaluation tables are rebuilt: the values at a point are the written basis' values.
  VECTOR x(2), mine, theirs;
  x = 0.3, -0.6;
  node.computeValues(x, mine);
  product.computeValues(x, theirs);
  ASSERT_EQ(mine.extent(0), 9);
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(mine(k), theirs(k));
}

TEST(TensorFieldRestartTest, ComponentLayoutOfTheShortForm) {
  // A plain quadratic basis on a triangle: 6 dofs, no extrusion.
  const phyField c = makeComponent(2, 2, -1, 0, CARTPOLY);
  ASSERT_EQ(c.pBasis.dof, 6);
  const std::string bytes = binaryOf(c, true);
  // Two nodes of six ints, the order record (1 + 1 + 1 ints), the flag byte, 5 + 3 ints, the
  // coefficient count and six doubles.
  EXPECT_EQ(bytes.size(), 2u * 24 + 12 + 1 + 32 + 4 + 6 * 8);
  // The base basis leads the stream, so its 24 bytes can be compared without knowing anything of
  // what follows.
  const std::string head = Bytes().node(CARTPOLY, 2, 2, 6, 2, 0).s;
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  double first = 0;
  // The six coefficients close the short form. With 145 bytes in total the first one starts at 145
  // - 48 = 97, which is 48 + 12 + 1 + 32 + 4. It is copied out with memcpy since that offset is
  // not aligned for a double.
  std::memcpy(&first, bytes.data() + bytes.size() - 48, 8);
  EXPECT_TRUE(sameBits(first, c.pCoef(0)));
  // The long form appends two order records, three ints and two lists of three.
  const std::string longBytes = binaryOf(c, false);
  // The long form must begin with the short form byte for byte; only a tail is added. Here the
  // tail is 32 bytes for the target, 12 for the largest order, 12 for the three ints and 32 for
  // the lists, 88 in all.
  EXPECT_EQ(longBytes.substr(0, bytes.size()), bytes);
  // Target (2 alphaB entries, 2 beta pairs), largest (1 entry), index, dof, group count, lists.
  EXPECT_EQ(longBytes.size() - bytes.size(),
            (1 + 2 + 1 + 2 * 2) * 4u + (1 + 1 + 1) * 4u + 3 * 4u + 2 * (1 + 3) * 4u);
}

TEST(TensorFieldRestartTest, ComponentsRoundTripInBothForms) {
  const struct {
    const char* name;
    int dim, p, pExt, numExtrusions;
    BasisType type;
  } cases[] = {
      {"plain", 2, 2, -1, 0, CARTPOLY},
      {"extruded", 2, 1, 2, 1, MONOMIALHIER},
      {"product extrusion", 1, 2, 1, 2, CUBEORTHONORMAL},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const phyField c = makeComponent(t.dim, t.p, t.pExt, t.numExtrusions, t.type);
    // Short form: the basis and coefficients; the rest of the target stays.
    phyField shortBack;
    // A marker that differs from both the default and the 3 in the written component, so a short
    // read that touched the index would be seen.
    shortBack.pBasisIndex = 11;
    std::istringstream in(binaryOf(c, true));
    readTensorComponentBinary(in, shortBack, true);
    // Nothing may be left over: a reader that consumed too little would leave the next component
    // in a restart stream misaligned.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    expectSameBasis(shortBack.pBasis, c.pBasis);
    expectSameCoefficients(shortBack, c);
    EXPECT_EQ(shortBack.pBasisIndex, 11);
    // The written component has the target orders p and p + 1, so an empty list shows that the
    // short form did not bring them along.
    EXPECT_TRUE(shortBack.pTarget.alphaB.empty());
    // Long form: everything.
    phyField longBack;
    std::istringstream inLong(binaryOf(c, false));
    readTensorComponentBinary(inLong, longBack, false);
    expectSameBasis(longBack.pBasis, c.pBasis);
    expectSameCoefficients(longBack, c);
    EXPECT_FALSE(longBack.pTarget != c.pTarget);
    EXPECT_FALSE(longBack.pMax != c.pMax);
    EXPECT_EQ(longBack.pBasisIndex, 3);
    EXPECT_EQ(longBack.pDof.dof, c.pDof.dof);
    EXPECT_EQ(longBack.pDof.numSG, 2);
    // Both lengths are checked fatally before the loop indexes the lists.
    ASSERT_EQ(longBack.pDof.pos.extent(0), 3);
    ASSERT_EQ(longBack.pDof.pIndices.extent(0), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(longBack.pDof.pos(i), c.pDof.pos(i));
      EXPECT_EQ(longBack.pDof.pIndices(i), c.pDof.pIndices(i));
    }
  }
}

TEST(TensorFieldRestartTest, AStreamCutAnywhereStopsNamingItsItem) {
  // One extrusion of order 1 gives the order record a beta pair, so the cuts also pass through
  // that part of the layout.
  const phyField c = makeComponent(2, 1, 1, 1, MONOMIALHIER);
  const std::string bytes = binaryOf(c, false);
  const std::string shortLength = binaryOf(c, true);
  // Each proper prefix is tried, from the empty stream to one byte short of the end, so cuts
  // inside an int or a double are covered as well as those between items. The full length is left
  // out because it reads without a stop.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::string message = qbtest::stopMessageOf([&] {
      std::istringstream in(bytes.substr(0, cut));
      phyField back;
      readTensorComponentBinary(in, back, false);
    });
    // rfind with position 0 can match only at the start of the message, which makes this a test
    // for the prefix. The item's name after it varies with the cut.
    EXPECT_EQ(message.rfind("the restart stream ended while reading ", 0), 0u)
        << "cut at " << cut << ": " << message;
  }
  // The short form reads no further than its own end.
  std::istringstream in(shortLength);
  phyField back;
  readTensorComponentBinary(in, back, true);
  expectSameCoefficients(back, c);

  // Cuts whose item is known. At 24 + 4 the base node and the extrusion node's type are complete,
  // so the dimension is the first thing missing; four bytes before the end only the last index is.
  const struct {
    std::size_t cut;
    const char* item;
  } named[] = {
      {0, "the basis type of the base basis"},
      {24 + 4, "the dimension of the extrusion basis"},
      {bytes.size() - 4, "the layout's indices entry 2"},
  };
  for (const auto& n : named)
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                std::istringstream cutIn(bytes.substr(0, n.cut));
                phyField target;
                readTensorComponentBinary(cutIn, target, false);
              }),
              std::string("the restart stream ended while reading ") + n.item + "\n");
  // The first coefficient sits after two nodes, an order record with one beta pair, the flag,
  // eight ints and the count.
  const std::size_t firstCoefficient = 2 * 24 + (3 + 2) * 4 + 1 + 8 * 4 + 4;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              std::istringstream cutIn(bytes.substr(0, firstCoefficient + 8 + 3));
              phyField target;
              readTensorComponentBinary(cutIn, target, true);
            }),
            "the restart stream ended while reading coefficient 1\n");
}

TEST(TensorFieldRestartTest, MalformedBinaryFormsStop) {
  // A linear base basis with 2 dofs, followed by a node of order -1 and dof count -1 that stands
  // for having no extrusion basis. The element counts then take dofExt as 1, giving 2 * 1 = 2.
  const Bytes plainNodes = Bytes().node(CARTPOLY, 1, 1, 2, 2, 0).node(CARTPOLY, 1, -1, -1, 2, 0);
  const Bytes rest = Bytes().i(1).i(1).i(0); // order record alphaB {1}, no beta
  // Completes a stream up to the coefficient count: flag byte, eight ints, then numCoef. The bytes
  // are taken by value, so the shared prefix stays usable for other cases. No doubles follow,
  // hence a wrong count has to be caught before any coefficient is read.
  auto counts = [](Bytes b, int dof, int numCoef) {
    b.s.push_back('\0');
    b.i(0).i(2).i(1).i(1).i(dof).i(0).i(1).i(0).i(numCoef);
    return b;
  };
  Bytes deep;
  std::string deepest = "the base basis";
  // Seventeen nodes, each announcing one child, go one level past the limit of 16. The stop falls
  // on the last of them, whose name carries "factor 0 of" sixteen times.
  for (int level = 0; level < 17; ++level) deep.node(MONOMIALHIER, 1, 1, 2, 2, 1);
  for (int level = 1; level < 17; ++level) deepest = "factor 0 of " + deepest;
  // Each case is valid up to the item it spoils, since the reader stops at the first fault and the
  // whole message is compared. In the product case both factors have 46376 functions, the right
  // count for dimension 4 and order 30, but together they make 2150733376, which exceeds a 32-bit
  // int as well as the limit of 1000000.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"basis type out of range", Bytes().node(9, 1, 1, 2, 2, 0).s,
       "the restart stream holds 9 as the basis type of the base basis, which is not one of 0 to "
       "5\n"},
      {"negative child count", Bytes().node(CARTPOLY, 1, 1, 2, 2, -3).s,
       "the restart stream holds -3 as the child count of the base basis\n"},
      {"dof count that the order does not give", Bytes().node(CARTPOLY, 2, 1, 4, 2, 0).s,
       "the restart stream holds 4 as the dof count of the base basis, whose type, dimension and "
       "order give 3\n"},
      // Shapes beyond any run's basis stop before the tables are sized from them.
      {"order beyond any basis", Bytes().node(CARTPOLY, 1, 2147483647, 2, 2, 0).s,
       "the restart stream holds 2147483647 as the order of the base basis, which is not one of "
       "-1 to 30\n"},
      {"negative dimension", Bytes().node(CARTPOLY, -5, 1, 2, 2, 0).s,
       "the restart stream holds -5 as the dimension of the base basis, which is not one of 0 to "
       "4\n"},
      {"layer count beyond any basis", Bytes().node(MULTILAYEREXT, 1, 3, 6, 1000000000, 0).s,
       "the restart stream holds 1000000000 as the layer count of the base basis, which is not "
       "one of 0 to 1000\n"},
      {"product of factors too large",
       Bytes().node(CARTPOLY, 4, 30, 1, 2, 2).node(CARTPOLY, 4, 30, 46376, 2, 0)
           .node(CARTPOLY, 4, 30, 46376, 2, 0).s,
       "the restart stream holds a basis node the base basis of more than 1000000 functions\n"},
      {"nested too deep", deep.s,
       "the restart stream nests basis nodes of " + deepest + " deeper than 16 levels\n"},
      {"negative alphaB count", (Bytes(plainNodes).i(-1)).s,
       "the restart stream holds -1 as the alphaB count of the basis order record\n"},
      {"basis mode out of range",
       [&] {
         Bytes b = plainNodes;
         b.s += rest.s;
         b.s.push_back('\0');
         // The sixth int after the flag is the extrusion basis mode. The stream ends with it, so
         // the range check must come before the next read.
         b.i(0).i(2).i(1).i(1).i(2).i(7);
         return b.s;
       }(),
       "the restart stream holds 7 as the extrusion basis mode, which is not one of 0 to 4\n"},
      {"coefficients that do not match the basis",
       counts(Bytes{plainNodes.s + rest.s}, 2, 3).s,
       "the restart stream holds 3 coefficients for a basis of 2 degrees of freedom\n"},
      {"negative coefficient count", counts(Bytes{plainNodes.s + rest.s}, 2, -2).s,
       "the restart stream holds -2 as the coefficient count\n"},
      {"element counts that are not those of its bases",
       [&] {
         Bytes b = plainNodes;
         b.s += rest.s;
         b.s.push_back('\0');
         // These counts agree with one another, 5 * 1 = 5 with 5 coefficients, but not with the
         // base node's 2 dofs. Only a comparison with the bases that were read can find this.
         b.i(0).i(5).i(1).i(1).i(5).i(0).i(1).i(0).i(5);
         return b.s;
       }(),
       "the restart stream holds a basis whose counts (extruded 0, dofBase 5, dofExt 1, dof 5) "
       "are not those of its bases (extruded 0, dofBase 2, dofExt 1, dof 2)\n"},
      {"extruded without an extrusion basis",
       [&] {
         Bytes b = plainNodes;
         b.s += rest.s;
         // Flag and extrusion count both say extruded, while the second node still has order -1.
         // The dof counts are right, so the extrusion count alone is what differs.
         b.s.push_back('\1');
         b.i(1).i(2).i(1).i(2).i(2).i(0).i(1).i(0).i(2);
         return b.s;
       }(),
       "the restart stream holds a basis whose counts (extruded 1, dofBase 2, dofExt 1, dof 2) "
       "are not those of its bases (extruded 0, dofBase 2, dofExt 1, dof 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                std::istringstream in(c.bytes);
                phyField target;
                readTensorComponentBinary(in, target, true);
              }),
              c.message);
  }
  // The stop is a crash-report fatal error.
  QB_EXPECT_FATAL(
      {
        std::istringstream in(counts(Bytes{plainNodes.s + rest.s}, 2, 3).s);
        phyField target;
        readTensorComponentBinary(in, target, true);
      },
      "the restart stream holds 3 coefficients for a basis of 2 degrees of freedom\n");
}

TEST(TensorFieldRestartTest, TextFormRoundTripsBitwise) {
  phyField c = makeComponent(2, 1, 2, 1, MONOMIALHIER);
  ASSERT_EQ(c.pBasis.dof, 9);
  // Values that six digits would not carry back.
  const double values[] = {0.1, 1.0 / 3.0, -2.5e-17, 12345.678901234567, 6.02214076e23,
                           -0.0, 1e-300, 2.0 / 3.0, 7.0};
  for (int i = 0; i < 9; ++i) c.pCoef(i) = values[i];
  std::ostringstream out;
  // A flag and a tab precede the component, as in a patch's restart data, so writing and reading
  // both start in the middle of a stream.
  out << "1\t";
  writeTensorComponentText(out, c);
  // The writer must leave the stream's default precision of 6 in place, or numbers that a caller
  // prints afterwards would change their format.
  EXPECT_EQ(out.precision(), 6);
  // What follows the component stays where it is.
  out << "next";
  std::istringstream in(out.str());
  int flag = 0;
  in >> flag;
  EXPECT_EQ(flag, 1);
  phyField back;
  readTensorComponentText(in, back);
  expectSameBasis(back.pBasis, c.pBasis);
  expectSameCoefficients(back, c);
  std::string word;
  in >> word;
  // Reading the word that follows shows that the reader stopped right after its component and left
  // the stream in a good state.
  EXPECT_EQ(word, "next");
}

TEST(TensorFieldRestartTest, MalformedTextFormsStop) {
  const phyField c = makeComponent(1, 1, -1, 0, CARTPOLY);
  std::ostringstream out;
  writeTensorComponentText(out, c);
  const std::string text = out.str();
  const std::size_t coef = text.find("pCoef");
  ASSERT_NE(coef, std::string::npos);
  // Keeps "pCoef" and the one separator after it, 5 + 1 characters, so a case can append its own
  // count and bracketed list.
  const std::string head = text.substr(0, coef + 6);
  // The same text with its n-th "dof\t<count>" (base basis, extrusion basis, element) changed.
  auto withDof = [&](int n, const std::string& from, const std::string& to) {
    std::string changed = text;
    std::size_t at = 0;
    // Every search after the first starts one character past the previous hit; without that step
    // it would find the same entry again.
    for (int k = 0; k <= n; ++k) at = changed.find("dof\t", at + (k > 0 ? 1 : 0));
    // Makes sure that the entry found really holds the expected count, so a change in the text
    // layout fails here and does not quietly alter some other number. The 4 is the length of "dof"
    // and its tab.
    EXPECT_EQ(changed.compare(at, 4 + from.size(), "dof\t" + from), 0) << changed;
    return changed.replace(at, 4 + from.size(), "dof\t" + to);
  };
  // The last two cases differ in where the reader notices the error: with one number it meets the
  // bracket while reading a double, and with three it takes the two it needs and finds "3" where
  // the bracket belongs.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"ends before pCoef", text.substr(0, coef),
       "the restart stream ended before \"pCoef\" of a component\n"},
      {"count that differs from the basis", head + "3\n [ 1 2 3 ]",
       "the restart stream holds 3 coefficients for a basis of 2 degrees of freedom\n"},
      {"no opening bracket", head + "2\n ( 1 2 ]",
       "expected \"[\" before the coefficients of a component, found \"(\"\n"},
      {"base dof count that its order does not give", withDof(0, "2", "7"),
       "the restart stream holds 7 as the dof count of the base basis, whose type, dimension and "
       "order give 2\n"},
      {"element dof count that its bases do not give", withDof(2, "2", "4"),
       "the restart stream holds a basis whose counts (extruded 0, dofBase 2, dofExt 1, dof 4) "
       "are not those of its bases (extruded 0, dofBase 2, dofExt 1, dof 2)\n"},
      {"too few numbers", head + "2\n [ 1 ]", "invalid file format for reading double\n"},
      {"no closing bracket", head + "2\n [ 1 2 3", "expected \"]\" after the coefficients of a "
                                                  "component, found \"3\"\n"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                std::istringstream in(t.text);
                phyField target;
                readTensorComponentText(in, target);
              }),
              t.message);
  }
}

TEST(TensorFieldDofsTest, NestedLayoutsFollowRunningSums) {
  // Field 0: three components of 3, 6 and no dofs (inactive); field 1: one of 10; field 2 has no
  // components at all.
  const std::vector<std::vector<int>> dofs = {{3, 6, -1}, {10}, {}};
  std::vector<PhyTensorField> fields(dofs.size());
  for (std::size_t f = 0; f < dofs.size(); ++f) {
    if (dofs[f].empty()) continue;
    // A single component is stored as a tensor of order 0, several as one of order 1, so the
    // numbering is tried on both shapes.
    if (dofs[f].size() == 1)
      fields[f].fieldTensor.setOrderType(0, tenFULL);
    else
      fields[f].fieldTensor.setOrderDimType(1, static_cast<int>(dofs[f].size()), tenFULL);
    for (std::size_t k = 0; k < dofs[f].size(); ++k) {
      phyField& comp = fields[f].fieldTensor[static_cast<int>(k)];
      // The dof count is set directly without building a basis, as the numbering needs no more of
      // it than that. The -1 marks the inactive component.
      comp.pBasis.dof = dofs[f][k];
      comp.pCoef.resize(2);
      comp.pCoef = 5.0; // stale values are cleared
    }
  }
  DofLayout physics;
  physics.pos.resize(2);
  // The physics starts at 20 in the outermost numbering and at 4 in the next. Every position below
  // is one of these starts plus a running sum.
  physics.pos = 20, 4;
  physics.pIndices.resize(2);
  physics.pIndices = 0, 1;

  const int total = PhyTensorFieldList::numberDofs(fields, physics);
  int running = 0;
  for (std::size_t f = 0; f < dofs.size(); ++f) {
    SCOPED_TRACE(f);
    const DofLayout& fl = fields[f].tenFDof;
    // A field's layout is the physics' two levels plus one of its own, which counts from the start
    // of the physics. Field 1 follows 3 + 6 = 9 dofs, so its positions are 29, 13 and 9.
    ASSERT_EQ(fl.pos.extent(0), 3);
    EXPECT_EQ(fl.pos(0), 20 + running);
    EXPECT_EQ(fl.pos(1), 4 + running);
    EXPECT_EQ(fl.pos(2), running);
    EXPECT_EQ(fl.pIndices(2), static_cast<int>(f));
    int inField = 0;
    for (std::size_t k = 0; k < dofs[f].size(); ++k) {
      const phyField& comp = fields[f].fieldTensor[static_cast<int>(k)];
      // An inactive component counts as 0 dofs, not -1. It still gets a layout and its index, and
      // the component after it starts at the same position.
      const int n = dofs[f][k] > 0 ? dofs[f][k] : 0;
      ASSERT_EQ(comp.pDof.pos.extent(0), 4);
      // Components add a fourth level that counts from the start of their field. Component 1 of
      // field 0 comes after 3 dofs, giving 23, 7, 3 and 3.
      EXPECT_EQ(comp.pDof.pos(0), 20 + running + inField);
      EXPECT_EQ(comp.pDof.pos(2), running + inField);
      EXPECT_EQ(comp.pDof.pos(3), inField);
      EXPECT_EQ(comp.pDof.pIndices(3), static_cast<int>(k));
      EXPECT_EQ(comp.pDof.dof, n);
      ASSERT_EQ(comp.pCoef.extent(0), n);
      for (int i = 0; i < n; ++i) EXPECT_EQ(comp.pCoef(i), 0.0);
      inField += n;
    }
    EXPECT_EQ(fl.dof, inField);
    // The group count includes inactive components, so it is 3 for field 0 although only two of
    // them have dofs.
    EXPECT_EQ(fl.numSG, static_cast<int>(dofs[f].size()));
    running += inField;
  }
  EXPECT_EQ(total, 19);
  EXPECT_EQ(running, total);
  EXPECT_EQ(physics.dof, total);
  // Three fields are counted, including the one without components.
  EXPECT_EQ(physics.numSG, 3);

  // A physics without tensor fields has nothing to number.
  std::vector<PhyTensorField> none;
  // The same layout is used again, so its dof count has to fall from 19 to 0 and not keep the
  // earlier total.
  EXPECT_EQ(PhyTensorFieldList::numberDofs(none, physics), 0);
  EXPECT_EQ(physics.dof, 0);
  // The physics' layout must be placed first.
  DofLayout unplaced;
  EXPECT_EQ(qbtest::stopMessageOf([&] { PhyTensorFieldList::numberDofs(fields, unplaced); }),
            "tensor fields are numbered before their physics' layout is placed\n");
}

namespace {

// The restart data of a patch with two components and an inactive one between them, each after
// its flag, in the form the fuzzing seeds of the restart family hold.
std::string restartStreamOf(bool binary) {
  const phyField a = makeComponent(2, 2, -1, 0, CARTPOLY);
  const phyField b = makeComponent(2, 1, 2, 1, MONOMIALHIER);
  if (binary) {
    // In binary the flag is a single byte with value 1 or 0, not the digit character that the text
    // form uses. An inactive component is its flag alone.
    const std::string on(1, '\1'), off(1, '\0');
    return on + binaryOf(a, true) + off + on + binaryOf(b, true);
  }
  std::ostringstream out;
  out << "1\t";
  writeTensorComponentText(out, a);
  out << "\n0\n1\t";
  writeTensorComponentText(out, b);
  out << "\n";
  return out.str();
}

}  // namespace

TEST(TensorFieldRestartTest, FuzzingSeedsAreRestartDataOfTwoComponents) {
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string seed = qbtest::fuzzSeed("restore", binary ? "seed-fields-binary"
                                                                : "seed-fields-text");
    // The stored seed must equal what the writers produce now, so a change to the format or to
    // makeComponent means the seed has to be renewed too.
    EXPECT_EQ(seed, restartStreamOf(binary));
    std::istringstream in(seed, binary ? std::ios::in | std::ios::binary : std::ios::in);
    const phyField expected[] = {makeComponent(2, 2, -1, 0, CARTPOLY),
                                 makeComponent(2, 1, 2, 1, MONOMIALHIER)};
    int read = 0;
    for (int k = 0; k < 3; ++k) {
      // Reading the flag moves the stream on even for the inactive component, which has nothing
      // more to skip.
      if (!readTensorComponentFlag(in, binary)) continue;
      phyField back;
      if (binary)
        readTensorComponentBinary(in, back, true);
      else
        readTensorComponentText(in, back);
      expectSameBasis(back.pBasis, expected[read].pBasis);
      expectSameCoefficients(back, expected[read]);
      // Counts active components only, because expected has no entry for the inactive one; k runs
      // over the three flags instead.
      ++read;
    }
    EXPECT_EQ(read, 2);
  }
}

// Numbered fields with components of the given basis dof counts (-1: inactive); component k of
// field f gets the coefficients 100 f + 10 k + i.
static std::vector<PhyTensorField> numberedFields(const std::vector<std::vector<int>>& dofs) {
  std::vector<PhyTensorField> fields(dofs.size());
  for (std::size_t f = 0; f < dofs.size(); ++f) {
    fields[f].fieldTensor.setOrderDimType(1, static_cast<int>(dofs[f].size()), tenFULL);
    for (std::size_t k = 0; k < dofs[f].size(); ++k)
      fields[f].fieldTensor[static_cast<int>(k)].pBasis.dof = dofs[f][k];
  }
  DofLayout physics;
  physics.pos.resize(1);
  physics.pos = 0;
  physics.pIndices.resize(1);
  physics.pIndices = 0;
  // Numbering sizes and zeroes the coefficients, so it has to run before they are filled below.
  PhyTensorFieldList::numberDofs(fields, physics);
  for (std::size_t f = 0; f < dofs.size(); ++f)
    for (std::size_t k = 0; k < dofs[f].size(); ++k) {
      phyField& comp = fields[f].fieldTensor[static_cast<int>(k)];
      // The bound is the numbered dof count, 0 for an inactive component, and not the basis count
      // of -1. The last entry of component 2 in field 1 is 100 + 20 + 2 = 122.
      for (int i = 0; i < comp.pDof.dof; ++i) comp.pCoef(i) = 100.0 * static_cast<double>(f) + 10.0 * static_cast<double>(k) + i;
    }
  return fields;
}

TEST(TensorFieldDofsTest, GatherCoefficientsRunsOverTheComponentsInOrder) {
  // Field 1: components of 2 dofs, none (inactive) and 3 dofs.
  std::vector<PhyTensorField> fields = numberedFields({{1}, {2, -1, 3}});
  // Seven entries of -1 are too many for the 2 + 0 + 3 = 5 dofs, so the list must be shortened and
  // no old value may remain.
  std::vector<double> out(7, -1.0);
  PhyTensorField::gatherCoefficients(fields[1], out);
  EXPECT_EQ(out, std::vector<double>({100, 101, 120, 121, 122}));

  // A list of the right length keeps its storage.
  const double* storage = out.data();
  // With a changed coefficient, the unchanged address can be told apart from a call that did
  // nothing: the storage stays, but its content must be copied anew.
  fields[1].fieldTensor[0].pCoef(1) = 99.0;
  PhyTensorField::gatherCoefficients(fields[1], out);
  EXPECT_EQ(out.data(), storage);
  EXPECT_EQ(out[1], 99.0);

  // Components of 3 and 0 dofs give 3 entries.
  std::vector<PhyTensorField> threeAndNone = numberedFields({{3, 0}});
  PhyTensorField::gatherCoefficients(threeAndNone[0], out);
  EXPECT_EQ(out, std::vector<double>({0, 1, 2}));

  // A component whose coefficients fall short of its dof count stops.
  threeAndNone[0].fieldTensor[0].pCoef.resize(2);
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { PhyTensorField::gatherCoefficients(threeAndNone[0], out); }),
            "the coefficients of a tensor field do not match its dof count\n");
}
