/*
 * Checks an element basis built as the product of a base basis and an optional extrusion basis,
 * then the rigid-body modes, the space-time basis and the projections that use such bases.
 * Evaluation has two routes: from a point's basis coordinates, or from rows of precomputed tables
 * when the point is linked to an element and a quadrature record. Most table tests run both routes
 * at one point and compare them. Tables, basis transfers, point scaling, printers and coordinate
 * facts are installed in run-wide slots, so tests and guard objects install them before evaluating
 * and clear them afterwards.
 */
#include "numerics/phybasiselement.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The base takes a single order, while the extrusion orders are keyed by direction number. That
// number is a map key, not a position: key 5 is valid on an element with only one extrusion
// direction.
PhyAlphaBeta orders(int base, std::map<int, int> beta) {
  PhyAlphaBeta ab;
  ab.alphaB = {base};
  ab.beta = beta;
  return ab;
}

// Marking the coordinates as computed lets the point be evaluated without a quadrature record; a
// point with neither stops. The keys of the extrusion map have to match the direction keys given
// in the basis orders.
CellCrd pointAt(std::vector<double> base, std::map<int, double> extrusion) {
  CellCrd p;
  p.basisC.alphaB = base;
  p.basisC.beta = extrusion;
  p.basisC.setComputed(true);
  return p;
}

// The counts follow from binomials: order 2 in two dimensions has binomial(4, 2) = 6 base
// functions. An element without extrusion counts one extrusion function, not zero, so that dof =
// dofBase * dofExt holds in both cases.
TEST(PhyBasisElementTest, SetUpCounts) {
  PhyBasisElement plain;
  plain.set(2, orders(2, {}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  EXPECT_FALSE(plain.bExt);
  EXPECT_EQ(plain.dofExt, 1);
  EXPECT_EQ(plain.dofBase, 6);
  EXPECT_EQ(plain.dof, 6);
  EXPECT_EQ(plain.dim, 2);

  PhyBasisElement constantInTime;
  // The last argument takes one direction away from the base: dimension 3 leaves a two-dimensional
  // base with 3 functions of order 1. The element still reports three directions, the last of them
  // constant.
  constantInTime.set(3, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 1);
  EXPECT_EQ(constantInTime.BASE.dim, 2);
  EXPECT_EQ(constantInTime.dim, 3);
  EXPECT_EQ(constantInTime.dof, 3);

  // Every extrusion direction takes the lowest-numbered direction's order.
  PhyBasisElement two;
  // Orders 2 and 3 are requested for directions 1 and 2, but both factors get order 2, hence 3 * 3
  // = 9 extrusion functions. With two base functions in one dimension, dof is 18.
  two.set(1, orders(1, {{1, 2}, {2, 3}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 2, 1, 0);
  EXPECT_TRUE(two.bExt);
  ASSERT_EQ(two.EXT.children.size(), 2u);
  EXPECT_EQ(two.EXT.children[0].p, 2);
  EXPECT_EQ(two.EXT.children[1].p, 2);
  EXPECT_EQ(two.dofExt, 9);
  EXPECT_EQ(two.dim, 1 + 2);
  EXPECT_EQ(two.dof, 2 * 9);

  PhyBasisElement mixed;
  // Base and extrusion differ in type and in mode here, so neither describes the whole element.
  // The queries then answer 6 and noBasisM, and the table access does not admit the element.
  mixed.set(2, orders(3, {{1, 5}}), NATURALPOLY, naturalM, MONOMIALHIER, cartM, 1, 1, 0);
  EXPECT_EQ(mixed.getMaxOrder(), 5);
  EXPECT_EQ(mixed.getBasisType(), 6);
  EXPECT_EQ(mixed.getBasisMode(), noBasisM);
  EXPECT_EQ(plain.getBasisType(), NATURALPOLY);
  EXPECT_EQ(plain.getBasisMode(), naturalM);
  EXPECT_EQ(plain.getMaxOrder(), 2);
  EXPECT_TRUE(plain == plain);
  EXPECT_FALSE(plain == mixed);
  EXPECT_TRUE(ProjectionTableAccess<PhyBasisElement>::admits(plain));
  EXPECT_FALSE(ProjectionTableAccess<PhyBasisElement>::admits(mixed));
  EXPECT_EQ(ProjectionTableAccess<PhyBasisElement>::basisType(mixed), 6);

  // The order record can hold a list of base orders, but the set-up accepts exactly one entry and
  // stops on two.
  PhyAlphaBeta twoBases = orders(1, {});
  twoBases.alphaB.push_back(2);
  PhyBasisElement bad;
  QB_EXPECT_FATAL(
      bad.set(2, twoBases, MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0),
      "(alphaBase.size() != 1)\n");
}

// Base functions run fastest: function k is extrusion function k / dofBase times base function k %
// dofBase. With three base functions, k = 4 gives extrusion function 1 (t) times base function 1
// (x).
TEST(PhyBasisElementTest, ExtrudedFunctionsAreProducts) {
  // Base 1, x, y; extrusion 1, t: function 4 = t x.
  PhyBasisElement b;
  b.set(2, orders(1, {{2, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  ASSERT_EQ(b.dof, 6);
  const double x = 0.3, y = 0.2, t = 0.7;
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  b.computeValuesAndDerivatives(pointAt({x, y}, {{2, t}}), v, d1, d2, 2);
  const double expected[6] = {1, x, y, t, t * x, t * y};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(v(k), expected[k], 1e-15) << k;
  // Derivatives are indexed by direction first and function second, the reverse of the plain
  // basis. Directions 0 and 1 are the base coordinates and direction 2 is the extrusion.
  ASSERT_EQ(d1.extent(0), 3);
  EXPECT_NEAR(d1(2)(4), x, 1e-15);  // d(t x)/dt
  EXPECT_NEAR(d1(0)(4), t, 1e-15);  // d(t x)/dx
  EXPECT_NEAR(d2(0)(2)(4), 1.0, 1e-15);
  // Because the two mixed entries are one array, writing to one of them changes the other.
  EXPECT_EQ(d2(0)(2).data(), d2(2)(0).data()); // mirror entries share storage
  EXPECT_NEAR(d2(2)(2)(4), 0.0, 1e-15);
}

// Values and first derivatives by central differences of the basis itself.
void checkAgainstDifferences(const PhyBasisElement& b, std::vector<double> base,
                             std::map<int, double> ext) {
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  b.computeValuesAndDerivatives(pointAt(base, ext), v, d1, d2, 2);
  const int nBase = static_cast<int>(base.size());
  const int nDirs = b.dim;
  ASSERT_EQ(d1.extent(0), nDirs);
  ASSERT_EQ(d2.extent(0), nDirs);
  const double h = 1e-5;
  // Evaluates at a copy of the point moved along one direction, so the caller's coordinates stay
  // as they were for the next direction. Order 1 is enough: values give the first differences and
  // first derivatives give the second ones.
  auto shifted = [&](int dir, double delta, VECTOR& vals, VectorArray& firsts) {
    std::vector<double> bb = base;
    std::map<int, double> ee = ext;
    // Directions are laid out as base coordinates, then constant directions, then extrusions. A
    // constant direction matches neither branch, so nothing moves and its differences come out as
    // zero.
    if (dir < nBase) {
      bb[dir] += delta;
    } else if (dir >= b.BASE.dim + b.m_numzt_base) {
      // The map iterates in ascending key order, so extrusion direction number n belongs to the
      // n-th smallest key. With keys {1, 2} on a one-dimensional base, dir 2 advances by one and
      // shifts key 2.
      auto it = ee.begin();
      std::advance(it, dir - b.BASE.dim - b.m_numzt_base);
      it->second += delta;
    }
    VectorArray2 unused;
    b.computeValuesAndDerivatives(pointAt(bb, ee), vals, firsts, unused, 1);
  };
  for (int d = 0; d < nDirs; ++d) {
    VECTOR vp, vm;
    VectorArray fp, fm;
    shifted(d, h, vp, fp);
    shifted(d, -h, vm, fm);
    for (int k = 0; k < b.dof; ++k) {
      EXPECT_NEAR(d1(d)(k), (vp(k) - vm(k)) / (2 * h), 1e-8) << "dir " << d << " fn " << k;
      // Comparing over the full range of e checks both (e, d) and (d, e), so the shared mirror
      // entries are tested from either side.
      for (int e = 0; e < nDirs; ++e)
        EXPECT_NEAR(d2(e)(d)(k), (fp(e)(k) - fm(e)(k)) / (2 * h), 1e-7)
            << "dirs " << e << "," << d << " fn " << k;
    }
  }
}

// The three elements cover one extrusion, a product of two extrusions, and a cube base with a
// differently typed extrusion. In the last one the key 5 belongs to direction 1, which shows that
// keys do not set the direction index.
TEST(PhyBasisElementTest, DerivativesMatchCentralDifferences) {
  PhyBasisElement one;
  one.set(2, orders(2, {{2, 2}}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  checkAgainstDifferences(one, {0.2, 0.3}, {{2, 0.6}});
  PhyBasisElement two;
  two.set(1, orders(2, {{1, 2}, {2, 2}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 2, 1, 0);
  checkAgainstDifferences(two, {0.4}, {{1, 0.25}, {2, 0.8}});
  PhyBasisElement cube;
  cube.set(1, orders(3, {{5, 3}}), CUBEORTHONORMAL, naturalM, NATURALPOLY, naturalM, 1, 1, 0);
  checkAgainstDifferences(cube, {0.1}, {{5, 0.3}});
}

// The point has just two base coordinates although the element has three directions. Entries for
// direction 2 must be exactly zero, in both index orders, because no function depends on it.
TEST(PhyBasisElementTest, ConstantDirectionHasZeroDerivatives) {
  PhyBasisElement b;
  b.set(3, orders(2, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 1);
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  b.computeValuesAndDerivatives(pointAt({0.3, 0.4}, {}), v, d1, d2, 2);
  ASSERT_EQ(d1.extent(0), 3);
  for (int k = 0; k < b.dof; ++k) {
    EXPECT_EQ(d1(2)(k), 0.0);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(d2(a)(2)(k), 0.0);
      EXPECT_EQ(d2(2)(a)(k), 0.0);
    }
  }
  // In graded order 1, x, y, x^2, xy, y^2 the function with index 5 is y^2, whose y derivative at
  // 0.4 is 0.8.
  EXPECT_NEAR(d1(1)(5), 2 * 0.4, 1e-15); // y^2
}

// The outputs are passed from element to element while their shapes change, so each element gets
// one uncounted evaluation to size them. Only repeats at an unchanged shape have to be free of
// allocation.
TEST(PhyBasisElementTest, EvaluationAllocatesNothingPerPoint) {
  PhyBasisElement plain, extruded, twoWay;
  plain.set(3, orders(3, {}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  extruded.set(2, orders(2, {{3, 2}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  twoWay.set(1, orders(1, {{1, 2}, {2, 2}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 2, 1,
             0);
  const CellCrd p3 = pointAt({0.1, 0.2, 0.3}, {});
  const CellCrd p2 = pointAt({0.1, 0.2}, {{3, 0.5}});
  const CellCrd p1 = pointAt({0.1}, {{1, 0.5}, {2, 0.25}});
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  for (const auto& c : {std::make_pair(&plain, &p3), std::make_pair(&extruded, &p2),
                        std::make_pair(&twoWay, &p1)}) {
    // Without this call the watch would count the resizing of outputs that still have the previous
    // element's shape.
    c.first->computeValuesAndDerivatives(*c.second, v, d1, d2, 2); // warm-up
    qbtest::AllocationWatch watch;
    for (int i = 0; i < 5; ++i) c.first->computeValuesAndDerivatives(*c.second, v, d1, d2, 2);
    EXPECT_EQ(watch.count(), 0u) << "dof " << c.first->dof;
  }
}

// Evaluation may leave an output referring to a table row, so a later call cannot simply write
// into whatever storage the output holds. It has to detach shared storage first.
TEST(PhyBasisElementTest, OutputsSharingForeignStorageAreNotWritten) {
  PhyBasisElement b;
  b.set(2, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  VECTOR table(3);
  table = 7.0;
  VECTOR v;
  // A blitz reference makes v and table two views of the same memory. An evaluation writing in
  // place would turn table(1) from 7 into 0.5.
  v.reference(table);
  VectorArray d1;
  VectorArray2 d2;
  b.computeValuesAndDerivatives(pointAt({0.5, 0.25}, {}), v, d1, d2, 0);
  EXPECT_EQ(table(1), 7.0);
  EXPECT_EQ(v(1), 0.5);
}

// The text is compared with a second writing of the element read back, which covers the written
// fields. The counts are then checked separately, since dofBase and dofExt have to be right in the
// restored element as well.
TEST(PhyBasisElementTest, TextReadsBackUnchanged) {
  PhyBasisElement b;
  b.set(2, orders(2, {{2, 3}}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  std::ostringstream out;
  out << b;
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(out.str().rfind("bExt\t1\tBASE\tbase\tNATURALPOLY", 0), 0u) << out.str();
  // The written dof is 6 base functions of order 2 in two dimensions times 4 extrusion functions
  // of order 3, which gives 24.
  EXPECT_NE(out.str().find("dim\t3\tdof\t24\nbasisOrder\nalphaB\tsz\t1\t2\tbeta\tsz\t1\t\t(2 , 3 )"
                           "\nm_numzt_base\n0"),
            std::string::npos)
      << out.str();
  std::istringstream in(out.str());
  PhyBasisElement back;
  in >> back;
  std::ostringstream again;
  again << back;
  EXPECT_EQ(again.str(), out.str());
  EXPECT_TRUE(back == b);
  EXPECT_EQ(back.dofBase, 6);
  EXPECT_EQ(back.dofExt, 4);
  EXPECT_EQ(back.basisOrder.beta.at(2), 3);

  PhyBasisElement plain;
  plain.set(2, orders(1, {}), MONOMIALHIER, cartM, MONOMIALHIER, cartM, 0, 1, 0);
  std::ostringstream plainText;
  plainText << plain;
  std::istringstream plainIn(plainText.str());
  PhyBasisElement plainBack;
  plainIn >> plainBack;
  // One extrusion dof, as the set-up counts it: order changes and transfers multiply by it.
  EXPECT_EQ(plainBack.dofExt, 1);
  EXPECT_EQ(plainBack.dofBase * plainBack.dofExt, plainBack.dof);
  EXPECT_EQ(plainBack.basisModeBase, cartM);
  EXPECT_EQ(plainBack.dof, 3);
}

// Changing orders recomputes the counts but leaves basisOrder as set up, so that record cannot be
// used to learn the current order.
TEST(PhyBasisElementTest, OrderChanges) {
  PhyBasisElement b;
  b.set(1, orders(1, {{1, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  // The arguments are the base order and then the extrusion order: 3 functions of order 2 times 4
  // of order 3 make 12.
  b.setOrders(2, 3);
  EXPECT_EQ(b.dofBase, 3);
  EXPECT_EQ(b.dofExt, 4);
  EXPECT_EQ(b.dof, 12);
  EXPECT_EQ(b.basisOrder.alphaB[0], 1); // the set-up record stays
  // The single-order form changes the base alone: one constant base function times the 4 extrusion
  // functions already present gives 4.
  b.setOrder(0);
  EXPECT_EQ(b.dof, 4);
  PhyBasisElement plain;
  plain.set(2, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  // Without an extrusion the second order has no effect; the element stays plain with 6 functions.
  plain.setOrders(2, 4);
  EXPECT_FALSE(plain.bExt);
  EXPECT_EQ(plain.dof, 6);

  PhyBasisElement product;
  // Two extrusion directions of order 1 give 2 * 2 = 4 extrusion functions. A product extrusion
  // accepts a new base order only as long as its own order is passed unchanged.
  product.set(1, orders(1, {{1, 1}, {2, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 2,
              1, 0);
  product.setOrders(2, 1); // the extrusion order is unchanged
  EXPECT_EQ(product.dof, 3 * 4);
  // Asking for extrusion order 2 differs from the current 1, so the call stops with a message that
  // ends in the element's text.
  const auto stop = qbtest::fatalStopOf([&] { product.setOrders(2, 2); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message.rfind("the extrusion order of a product extrusion cannot be changed: "
                                "bExt\t1",
                                0),
            0u)
      << stop->message;
}

// The lower energy is added to whatever the caller passes in, while the total is overwritten with
// that sum plus the squares of the highest-order coefficients. A caller therefore has to
// initialise lower but not total.
TEST(PhyBasisElementTest, ModalEnergies) {
  PhyBasisElement b;
  b.set(2, orders(0, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  VECTOR c(1);
  c = 3.0;
  // Order 0 has no lower functions, so lower stays 2 and total becomes 2 + 9 = 11. Had the old
  // total been kept as a starting value, the result would be 8.
  double total = -1.0, lower = 2.0;
  b.computeModalEnergies(c, total, lower);
  EXPECT_EQ(lower, 2.0);
  EXPECT_EQ(total, 11.0);
  // Order 2 in two dimensions: the three functions of order 1 are the lower ones.
  b.set(2, orders(2, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  VECTOR c6(6);
  c6 = 1, 2, 3, 4, 5, 6;
  lower = 0.0;
  // The lower part is 1 + 4 + 9 = 14 and the functions of order 2 add 16 + 25 + 36 = 77, which
  // gives 91.
  b.computeModalEnergies(c6, total, lower);
  EXPECT_EQ(lower, 1 + 4 + 9);
  EXPECT_EQ(total, 91.0);
  // The base dimension counts, not the element's: a constant-in-time direction adds nothing.
  b.set(3, orders(2, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 1);
  lower = 0.0;
  b.computeModalEnergies(c6, total, lower);
  EXPECT_EQ(lower, 14.0);
  b.set(1, orders(1, {{1, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  QB_EXPECT_FATAL(b.computeModalEnergies(c6, total, lower),
                  " shock capturing not yet implemented for extrusion\n");
}

// The set-up accepts an extrusion in layer mode; the stop comes only on evaluation, even when no
// derivatives are requested.
TEST(PhyBasisElementTest, LayerModeExtrusionStops) {
  PhyBasisElement b;
  b.set(1, orders(1, {{1, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, layerM, 1, 1, 0);
  VECTOR v;
  VectorArray d1;
  VectorArray2 d2;
  const auto stop = qbtest::fatalStopOf(
      [&] { b.computeValuesAndDerivatives(pointAt({0.5}, {{1, 0.5}}), v, d1, d2, 0); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "Function must be updated\n");
  // Without basis coordinates and without quadrature the point cannot be evaluated.
  CellCrd bare;
  QB_EXPECT_FATAL(b.computeValuesAndDerivatives(bare, v, d1, d2, 0),
                  "(HasIntegrationBasedQuad() == false)!\n");
}

// Covers small helpers together. Looking up a value already in the list returns its index and
// leaves the list alone; a new value is appended and its index returned. The map text follows key
// order, not the order of the initialiser.
TEST(PhyBasisElementTest, SmallCompanions) {
  std::vector<int> list{4, 7};
  EXPECT_EQ(findOrAppend(list, 7), 1);
  EXPECT_EQ(findOrAppend(list, 9), 2);
  EXPECT_EQ(list, (std::vector<int>{4, 7, 9}));

  std::ostringstream out;
  out << std::map<int, int>{{3, 1}, {1, 2}};
  EXPECT_EQ(out.str(), "\nsz\t2\n1 -> \n\t2\n3 -> \n\t1\n");

  // Flag 2 marks a negligible part and 1 the only significant one, whose index is returned. When
  // both parts count, the flags are 0 and the index is -1. The last two rows put the threshold
  // between ratios of 1e-7 and 1e-6.
  const struct {
    std::vector<std::vector<double>> parts;
    std::vector<double> all;
    std::vector<int> flags;
    int index;
  } cases[] = {
      {{{0, 0}, {1}}, {0, 0, 1}, {2, 1}, 1},
      {{{0.5, 0}, {0.5}}, {0.5, 0, 0.5}, {0, 0}, -1},
      {{{1e-6}, {1.0}}, {0, 1}, {0, 0}, -1}, // a ratio of exactly 1e-6 is significant
      {{{1e-7}, {1.0}}, {0, 1}, {2, 1}, 1},
  };
  for (const auto& c : cases) {
    PhyFacetForm form;
    const std::vector<double>& all = c.all;
    for (const auto& part : c.parts) {
      VECTOR p(static_cast<int>(part.size()));
      for (std::size_t i = 0; i < part.size(); ++i) p(static_cast<int>(i)) = part[i];
      form.sdxi.push_back(p);
    }
    form.sdxAll.resize(static_cast<int>(all.size()));
    for (std::size_t i = 0; i < all.size(); ++i) form.sdxAll(static_cast<int>(i)) = all[i];
    // The list of part norms is sized here, one entry for each part, before the norms are
    // computed. The flags are derived last because they compare these norms.
    form.sdxi_mag.resize(form.sdxi.size());
    form.computeMagnitudes();
    FacetCrdFlags flags;
    form.computeCrdFlags(flags);
    EXPECT_EQ(flags.flags, c.flags);
    EXPECT_EQ(flags.index, c.index);
  }
}

} // namespace

// ---- the run's precomputed tables ----

#include "common/console.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phyelementaccess.h"
#include "numerics/elementfakes.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"

namespace {

using FakeElement = qbtest::FakeElementOf<PhyElementAccess>;

// Tables of dimensions 1..3 up to order 3 with extrusion, and the transfers L2HIERARCHIC needs.
struct ShapeTables {
  // The transfers are installed before the tables are filled, because a basis of type L2HIERARCHIC
  // stops when it is evaluated without them. The tables become visible to evaluations only once
  // they are complete.
  ShapeTables() {
    transfers.setUp(1, 3, {3, 3, 3, 3}, true);
    basisTransfer = &transfers;
    pre.setPreCompute({1, 1, 1}, std::vector<int>(7, 0), 1, 3, {3, 3, 3, 3}, true, 2, 0, 2, 0);
    setRunPreCompute(&pre);
  }
  // A destructor body runs before the members are destroyed, so both run-wide pointers are cleared
  // while the objects they refer to still exist.
  ~ShapeTables() {
    setRunPreCompute(nullptr);
    basisTransfer = nullptr;
  }
  PhyBasisTransfers transfers;
  PhyPreCompute pre;
};

// Point x of the reference d-simplex (or of a facet, d - 1 coordinates, on the face opposite
// vertex perm[d]) mapped by the vertex permutation perm.
std::vector<double> permuted(const std::vector<int>& perm, const VECTOR& x, int d, bool facet) {
  // The coordinates become barycentric weights, with mu[0] as the remainder to 1, and each weight
  // moves to its permuted vertex. For d = 2, perm {1, 2, 0} and x = (0.2, 0.3), mu is (0.5, 0.2,
  // 0.3) and lambda is (0.3, 0.5, 0.2), so the result is (0.5, 0.2).
  std::vector<double> mu(d + 1, 0.0), lambda(d + 1, 0.0);
  // A facet has one weight fewer, so lambda[perm[d]] keeps its initial zero. That zero is what
  // puts the point on the face opposite that vertex.
  const int n = facet ? d : d + 1;
  double sum = 0.0;
  for (int j = 0; j < n - 1; ++j) sum += x(j);
  mu[0] = 1.0 - sum;
  for (int j = 1; j < n; ++j) mu[j] = x(j - 1);
  for (int i = 0; i < n; ++i) lambda[perm[i]] = mu[i];
  return std::vector<double>(lambda.begin() + 1, lambda.end());
}

// A point of the tables: its cell link (element, permutation, extrusion sides), its quadrature
// record and its coordinate block pointing at both.
struct TablePoint {
  // Side types count as valid only if some are given, so an empty map describes a point without
  // extrusion. The element is held by pointer and has to outlive this object.
  TablePoint(FakeElement& element, int perm, std::map<int, int> sides, std::vector<double> base,
             std::map<int, double> extrusion)
      : point(pointAt(base, extrusion)) {
    link.eh.peb = &element;
    link.c2cInfo.precomputePermutationIndex = perm;
    link.c2cInfo.sideTypesValid = !sides.empty();
    link.c2cInfo.f2cf_side4Extr = sides;
    point.i2ePtr = &link;
    point.quadCPtr = &quad;
  }
  // The coordinate block points at this object's own link and quadrature record. A copy would
  // still point at the members of the original.
  TablePoint(const TablePoint&) = delete;

  IntCellBase link;
  QCoord quad;
  CellCrd point;
};

void expectSameVectors(const VECTOR& a, const VECTOR& b, const char* what) {
  // A failed assertion leaves this helper only, not the calling test. That is enough to keep the
  // loop below from reading past the shorter vector.
  ASSERT_EQ(a.extent(0), b.extent(0)) << what;
  for (int k = 0; k < a.extent(0); ++k) EXPECT_NEAR(a(k), b(k), 1e-13) << what << " " << k;
}

// Both points carry the same coordinates, but plain has no cell link and so cannot reach the
// tables. The order m also limits what is compared, since outputs above it are not part of the
// request.
void expectSameEvaluation(const PhyBasisElement& b, const CellCrd& tabled, const CellCrd& plain,
                          int m) {
  VECTOR v1, v2;
  VectorArray f1, f2;
  VectorArray2 s1, s2;
  b.computeValuesAndDerivatives(tabled, v1, f1, s1, m);
  b.computeValuesAndDerivatives(plain, v2, f2, s2, m);
  expectSameVectors(v1, v2, "values");
  if (m >= 1) {
    ASSERT_EQ(f1.extent(0), f2.extent(0));
    for (int d = 0; d < f1.extent(0); ++d) expectSameVectors(f1(d), f2(d), "first");
  }
  if (m >= 2)
    for (int a = 0; a < s1.extent(0); ++a)
      for (int c = 0; c < s1.extent(0); ++c) expectSameVectors(s1(a)(c), s2(a)(c), "second");
}

// Runs over dimensions, types, orders, vertex permutations and integration orders for interior and
// facet points. Order 3 is the highest the tables hold; lower orders need other treatment and are
// compared as well.
TEST(PhyBasisElementTablesTest, BaseValuesFromTablesEqualTheComputedPath) {
  ShapeTables tables;
  FakeElement element;
  for (int d = 1; d <= 3; ++d)
    for (int type = 0; type <= 2; ++type)
      for (int p = 1; p <= 3; ++p) {
        // The element's dimension has to equal the base dimension of the basis, otherwise
        // evaluation from the tables stops.
        element.feD = d;
        PhyBasisElement b;
        b.set(d, orders(p, {}), static_cast<BasisType>(type), naturalM, MONOMIALHIER, naturalM, 0,
              1, 0);
        for (bool facet : {false, true}) {
          // Interior points in three dimensions are checked for permutation 0 only; facets, and
          // interiors of lower dimension, go through the permutations. A count above six is
          // sampled at every fifth entry to limit the run time.
          const int numPerms = (facet || d < 3) ? static_cast<int>(tables.pre.m_numPermutations[d]) : 1;
          const int intD = facet ? d - 1 : d;
          for (int perm = 0; perm < numPerms; perm += (numPerms > 6 ? 5 : 1))
            for (int order = 0; order <= tables.pre.m_intOrderMax[intD]; order += 2) {
              SCOPED_TRACE("d " + std::to_string(d) + " type " + std::to_string(type) + " p " +
                           std::to_string(p) + (facet ? " facet" : " interior") + " perm " +
                           std::to_string(perm) + " order " + std::to_string(order));
              IntCellBase link;
              link.eh.peb = &element;
              link.eh.elementInterior = !facet;
              link.c2cInfo.kind = interiorT;
              link.c2cInfo.precomputePermutationIndex = perm;
              const std::vector<int> pi = tables.pre.getPermutation(d, perm);
              const int n = tables.pre.integrationNumPoints(intD, order);
              for (int q = 0; q < n; ++q) {
                QCoord quad;
                quad.order.alphaB = {order};
                quad.int_number.alphaB = {q};
                // The row number refers to the rule's own point, while the basis is seen through
                // the vertex permutation. The coordinates are permuted the same way so that the
                // computed route evaluates at the place the row stands for.
                CellCrd tabled = pointAt(
                    permuted(pi, tables.pre.integrationPoint(intD, order, q), d, facet), {});
                tabled.i2ePtr = &link;
                tabled.quadCPtr = &quad;
                CellCrd plain = tabled;
                plain.i2ePtr = nullptr;
                // Facet points are compared up to first derivatives, because asking for second
                // derivatives there stops.
                expectSameEvaluation(b, tabled, plain, facet ? 1 : 2);
                if (p == 3) { // the exact order shares the table row
                  VECTOR v;
                  VectorArray f;
                  VectorArray2 h;
                  b.computeValuesAndDerivatives(tabled, v, f, h, 0);
                  const ShapeTableKind kind =
                      facet ? ShapeTableKind::FacetValues : ShapeTableKind::Values;
                  // Equal addresses prove that the output refers to the row itself; equal values
                  // alone would also pass for a copy.
                  EXPECT_EQ(v.data(),
                            tables.pre.shapeTable(kind, d, perm, type, order).rowData(q));
                }
              }
            }
        }
      }
}

// An order equal to the table's returns a view of the row, which makes the caller's outputs
// dangerous to reuse. The test reuses them at a point off the tables and checks that the row is
// intact.
TEST(PhyBasisElementTablesTest, ExactOrdersShareTheTableAndNothingWritesIt) {
  ShapeTables tables;
  FakeElement element;
  element.feD = 2;
  PhyBasisElement b;
  b.set(2, orders(3, {}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  TablePoint at(element, 1, {},
               permuted(tables.pre.getPermutation(2, 1), tables.pre.integrationPoint(2, 4, 2), 2,
                        false),
               {});
  at.quad.order.alphaB = {4};
  at.quad.int_number.alphaB = {2};
  const CellCrd& point = at.point;
  VECTOR v;
  VectorArray f;
  VectorArray2 s;
  b.computeValuesAndDerivatives(point, v, f, s, 2);
  const PointRowTable& table = tables.pre.shapeTable(ShapeTableKind::Values, 2, 1, NATURALPOLY, 4);
  EXPECT_EQ(v.data(), table.rowData(2));
  // The vector is sized first and then assigned, which copies the numbers. Blitz copy construction
  // would share the row, and the later comparison would then compare the row with itself.
  VECTOR before(v.extent(0));
  before = v;
  // The same outputs at a point off the tables: the table keeps its values.
  CellCrd other = pointAt({0.05, 0.9}, {});
  // On entry v still refers to the table row, so this call has to give it storage of its own
  // before writing.
  b.computeValuesAndDerivatives(other, v, f, s, 2);
  for (int k = 0; k < before.extent(0); ++k) EXPECT_EQ(table.rowData(2)[k], before(k));
  // A lower hierarchical order copies the leading entries.
  PhyBasisElement low;
  // Order 1 needs the first 3 entries of the stored order-3 row. The output has its own length and
  // storage, hence a different address from the row.
  low.set(2, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  low.computeValuesAndDerivatives(point, v, f, s, 0);
  EXPECT_EQ(v.extent(0), 3);
  EXPECT_NE(v.data(), tables.pre.shapeTable(ShapeTableKind::Values, 2, 1, MONOMIALHIER, 4).rowData(2));
}

// Side 1 is the interior of the extrusion and has the points of a one-dimensional rule. Sides 0
// and 2 are its ends at t = 0 and t = 1, with a single point each. Extrusion orders 3 and 2 cover
// the exact and the lower order.
TEST(PhyBasisElementTablesTest, ExtrudedValuesFromTablesEqualTheComputedPath) {
  ShapeTables tables;
  FakeElement element;
  element.feD = 2;
  const int dir = 7;
  for (int pExt : {2, 3})
    for (int side : {0, 1, 2}) {
      SCOPED_TRACE("pExt " + std::to_string(pExt) + " side " + std::to_string(side));
      PhyBasisElement b;
      b.set(2, orders(2, {{dir, pExt}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
      IntCellBase link;
      link.eh.peb = &element;
      link.c2cInfo.precomputePermutationIndex = 0;
      link.c2cInfo.sideTypesValid = true;
      link.c2cInfo.f2cf_side4Extr = {{dir, side}};
      const int order = 4;
      // An end of the extrusion is one location rather than a rule, so the loop runs once there
      // with number 0.
      const int n1 = side == 1 ? tables.pre.integrationNumPoints(1, order) : 1;
      for (int q1 = 0; q1 < n1; ++q1) {
        QCoord quad;
        quad.order.alphaB = {order};
        quad.order.beta = {{dir, order}};
        quad.int_number.alphaB = {3};
        quad.int_number.beta = {{dir, q1}};
        const double t =
            side == 1 ? tables.pre.integrationPoint(1, order, q1)(0) : (side == 0 ? 0.0 : 1.0);
        // With permutation 0 the rule's coordinates are used directly. Base point number 3 stays
        // fixed while the number along the extrusion varies.
        const VECTOR x = tables.pre.integrationPoint(2, order, 3);
        CellCrd tabled = pointAt({x(0), x(1)}, {{dir, t}});
        tabled.i2ePtr = &link;
        tabled.quadCPtr = &quad;
        CellCrd plain = tabled;
        plain.i2ePtr = nullptr;
        // Second derivatives are requested only inside the extrusion; at an end the table route
        // has none, and the Failures test shows the stop for side 2.
        expectSameEvaluation(b, tabled, plain, side == 1 ? 2 : 1);
      }
    }
}

// The same outputs go from an order that shares rows to one that copies them. The first evaluation
// of each basis may set up storage; the repeats must reuse it.
TEST(PhyBasisElementTablesTest, TablePathAllocatesNothingPerPoint) {
  ShapeTables tables;
  FakeElement element;
  element.feD = 2;
  TablePoint at(element, 0, {{3, 1}}, {0.2, 0.3}, {{3, 0.5}});
  QCoord& quad = at.quad;
  quad.order.alphaB = {4};
  quad.order.beta = {{3, 4}};
  quad.int_number.alphaB = {1};
  quad.int_number.beta = {{3, 2}};
  const CellCrd& point = at.point;
  VECTOR v;
  VectorArray f;
  VectorArray2 h;
  for (int pExt : {3, 2}) { // exact (shared rows) and lower (copies) orders
    PhyBasisElement b;
    b.set(2, orders(pExt, {{3, pExt}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
    b.computeValuesAndDerivatives(point, v, f, h, 2);
    qbtest::AllocationWatch watch;
    for (int i = 0; i < 5; ++i) {
      // The number is changed in place so that each repeat reads another row. This also checks
      // that pointing an output at a new row costs no allocation.
      quad.int_number.alphaB[0] = i;
      b.computeValuesAndDerivatives(point, v, f, h, 2);
    }
    EXPECT_EQ(watch.count(), 0u) << pExt;
  }
}

// The extrusion order 3 equals the highest order of the tables, the case for which the trace
// exists. Both headings are expected even though only first derivatives are requested.
TEST(PhyBasisElementTablesTest, TraceOfTheExactExtrusionOnlyWhenSwitchedOn) {
  ShapeTables tables;
  FakeElement element;
  element.feD = 1;
  PhyBasisElement b;
  b.set(1, orders(1, {{2, 3}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  TablePoint at(element, 0, {{2, 1}}, {0.5}, {{2, 0.5}});
  at.quad.order.alphaB = {2};
  at.quad.order.beta = {{2, 2}};
  at.quad.int_number.alphaB = {0};
  at.quad.int_number.beta = {{2, 1}};
  const CellCrd& point = at.point;
  VECTOR v;
  VectorArray f;
  VectorArray2 s;
  for (bool on : {false, true}) {
    setExtrusionTraceOutput(on);
    testing::internal::CaptureStdout();
    b.computeValuesAndDerivatives(point, v, f, s, 1);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.find("DHExtrusion\nm\t1\n") != std::string::npos, on) << text;
    EXPECT_EQ(text.find("D2HExtrusion\n") != std::string::npos, on) << text;
  }
  // The switch outlives the test, so it is turned off again to keep trace text out of later
  // output.
  setExtrusionTraceOutput(false);
}

// A number along the extrusion is enough for the point to count as having a quadrature record. It
// does not identify a table row without the matching integration order, so the evaluation must use
// the coordinates and agree with the point that has no link.
TEST(PhyBasisElementTablesTest, PointsOutsideTheTablesTakeTheComputedPath) {
  ShapeTables tables;
  FakeElement element;
  element.feD = 2;
  PhyBasisElement b;
  b.set(2, orders(2, {{4, 2}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  // Numbered along the extrusion only, and without an integration order along it.
  TablePoint at(element, 0, {{4, 1}}, {0.2, 0.3}, {{4, 0.6}});
  at.quad.int_number.beta = {{4, 0}};
  const CellCrd& point = at.point;
  ASSERT_TRUE(point.hasIntegrationBasedQuad());
  CellCrd plain = point;
  plain.i2ePtr = nullptr;
  expectSameEvaluation(b, point, plain, 2);
}

// The same point is altered step by step, so every case builds on the settings left by the one
// before it. Reordering the cases changes which stop is reached first.
TEST(PhyBasisElementTablesTest, Failures) {
  ShapeTables tables;
  FakeElement element;
  element.feD = 3;
  PhyBasisElement b;
  b.set(2, orders(2, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  TablePoint at(element, 0, {}, {0.2, 0.3}, {});
  IntCellBase& link = at.link;
  QCoord& quad = at.quad;
  CellCrd& point = at.point;
  quad.order.alphaB = {2};
  quad.int_number.alphaB = {0};
  VECTOR v;
  VectorArray f;
  VectorArray2 s;
  // The element reports dimension 3 while the basis has a base of dimension 2, and this is caught
  // even when only values are requested.
  QB_EXPECT_FATAL(b.computeValuesAndDerivatives(point, v, f, s, 0),
                  "(feDBaseComputed != feDBase)!\n");
  element.feD = 2;
  link.eh.elementInterior = false;
  link.c2cInfo.kind = interiorT;
  // Values and first derivatives are tabulated on facets, so order 2 is what triggers this stop.
  const auto stop = qbtest::fatalStopOf([&] { b.computeValuesAndDerivatives(point, v, f, s, 2); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message,
            "face second derivative not implemented, if implemented, uncomment the line below\n");

  link.eh.elementInterior = true;
  PhyBasisElement extruded;
  extruded.set(2, orders(2, {{5, 3}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  link.c2cInfo.sideTypesValid = true;
  // The basis extrudes along direction 5, but the link knows a side only for direction 6, so the
  // lookup has no entry to return.
  link.c2cInfo.f2cf_side4Extr = {{6, 1}};
  quad.int_number.beta = {{5, 0}};
  point.basisC.beta = {{5, 0.5}};
  // The direction, the order and the map searched are written to standard output before the stop.
  // They have to be captured separately from the stop message.
  testing::internal::CaptureStdout();
  const auto missing =
      qbtest::fatalStopOf([&] { extruded.computeValuesAndDerivatives(point, v, f, s, 0); });
  const std::string echo = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->message,
            "This particular location not found, (ite == f2cf_side4ExtrInt.end())\n");
  EXPECT_EQ(echo, "loc\t5orderExtrusion\t3f2cf_side4ExtrInt\n\nsz\t1\n6 -> \n\t1\n");
  // The direction is now found, with side 2 at the end of the extrusion, and the request for
  // second derivatives is what fails.
  link.c2cInfo.f2cf_side4Extr = {{5, 2}};
  quad.order.beta = {{5, 2}};
  QB_EXPECT_FATAL(extruded.computeValuesAndDerivatives(point, v, f, s, 2),
                  "Uncomment the line below and add the computation for it\n");
}

} // namespace

// ---- rigid-body modes and the Cartesian space-time basis ----

namespace {

// The scaled coordinates of a point are its interior basis coordinates; tau is the last one when
// the point has one more coordinate than the element's space.
double scaleByBasisCoordinates(const ptCoords& point, VECTOR& X, double& tau,
                               const PhyElementAccess& element) {
  // The point must carry at least as many coordinates as the element has space dimensions, because
  // they are read without a bounds check. One more is taken as tau: with n = 2, the point (0.5,
  // 0.25, 2) gives X = (0.5, 0.25) and tau = 2.
  const std::vector<double>& c = point.eCrdInterior.basisC.alphaB;
  const int n = element.getSpaceDim();
  X.resize(n);
  for (int i = 0; i < n; ++i) X(i) = c[i];
  tau = static_cast<int>(c.size()) > n ? c[n] : 0.0;
  return 1.0;
}

// Installs one function for both scaling hooks as long as the object lives. The destructor
// installs an empty scaling rather than the previous one, so after an inner guard ends, an outer
// one no longer has a scaling in place.
struct InstalledScaling {
  InstalledScaling() {
    PointScaling s;
    s.scaledCoordinates = &scaleByBasisCoordinates;
    s.computeScaledDim = &scaleByBasisCoordinates;
    setPointScaling(s);
  }
  ~InstalledScaling() { setPointScaling(PointScaling()); }
};

ptCoords pointWith(std::vector<double> c) {
  ptCoords p;
  p.eCrdInterior.basisC.alphaB = c;
  p.eCrdInterior.basisC.setComputed(true);
  return p;
}

// In three dimensions the translations come first, then the rotations about z, x and y. At (1, 2,
// 3) these are (-y, x, 0) = (-2, 1, 0), (0, -z, y) = (0, -3, 2) and (z, 0, -x) = (3, 0, -1).
TEST(RigidBodyModesTest, TranslationsAndRotations) {
  InstalledScaling scaling;
  FakeElement element;
  blitz::Array<vTensor<double>, 1> modes;
  RigidBodyModes r;
  element.spaceDim = 3;
  r.setUp(&element, false);
  EXPECT_EQ(r.numModes, 6);
  EXPECT_TRUE(r.hasRotation);
  r.evaluateAtPoint(pointWith({1, 2, 3}), modes);
  ASSERT_EQ(modes.extent(0), 6);
  const double expected[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                 {-2, 1, 0}, {0, -3, 2}, {3, 0, -1}};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(modes(i)(c), expected[i][c]) << i << " " << c;
  element.spaceDim = 2;
  r.setUp(&element, false);
  r.evaluateAtPoint(pointWith({1, 2}), modes);
  ASSERT_EQ(modes.extent(0), 3);
  EXPECT_EQ(modes(2)(0), -2.0);
  EXPECT_EQ(modes(2)(1), 1.0);
  // A scalar field has a single constant mode, stored as a tensor of order 0 and read without an
  // index.
  r.setUp(&element, true);
  r.evaluateAtPoint(pointWith({1, 2}), modes);
  ASSERT_EQ(modes.extent(0), 1);
  EXPECT_EQ(modes(0).getOrder(), 0);
  EXPECT_EQ(modes(0)(), 1.0);
  // In one dimension only the translation is left, and dimension 4 stops during set-up rather than
  // at evaluation.
  element.spaceDim = 1;
  r.setUp(&element, false);
  EXPECT_EQ(r.numModes, 1);
  EXPECT_FALSE(r.hasRotation);
  element.spaceDim = 4;
  QB_EXPECT_FATAL(r.setUp(&element, false), "wrong dimension!\n");
}

// Modes evaluated again into the same list are overwritten where they stand: entries of another
// shape are reshaped, entries of the modes' shape are only refilled, so that evaluating point after
// point allocates nothing once the list has its shape.
TEST(RigidBodyModesTest, ReevaluationRefillsTheListInPlace) {
  InstalledScaling scaling;
  FakeElement element;
  element.spaceDim = 2;
  RigidBodyModes r;
  r.setUp(&element, false);
  blitz::Array<vTensor<double>, 1> modes(3);
  for (int i = 0; i < 3; ++i) {
    // The entries start with three components although the modes of a plane element have two. The
    // first evaluation therefore has to reshape them, not just overwrite values.
    modes(i).setOrderDimType(1, 3, tenFULL);
    modes(i) = 7.0;
  }
  r.evaluateAtPoint(pointWith({1, 2}), modes);
  const double first[3][2] = {{1, 0}, {0, 1}, {-2, 1}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(modes(i).numComponents(), 2) << i;
    for (int c = 0; c < 2; ++c) EXPECT_EQ(modes(i)(c), first[i][c]) << i << " " << c;
  }
  // The point is built before the watch starts, because its coordinate vector allocates.
  const ptCoords second = pointWith({3, -5});
  // The address of an entry is kept to show that the list itself was not replaced during the
  // second evaluation.
  const vTensor<double>* entry = &modes(2);
  {
    const qbtest::AllocationWatch watch;
    r.evaluateAtPoint(second, modes);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(&modes(2), entry);
  // At (3, -5) the rotation (-y, x) is (5, 3), while the translations do not depend on the point.
  const double again[3][2] = {{1, 0}, {0, 1}, {5, 3}};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(modes(i)(c), again[i][c]) << i << " " << c;
  // The anti-plane mode is a scalar: a vector entry in its place becomes one.
  blitz::Array<vTensor<double>, 1> single(1);
  single(0).setOrderDimType(1, 2, tenFULL);
  r.setUp(&element, true);
  r.evaluateAtPoint(second, single);
  EXPECT_EQ(single(0).getOrder(), 0);
  EXPECT_EQ(single(0)(), 1.0);
}

// Set-up needs only the element's dimension and succeeds without a scaling. The missing hook is
// noticed when a point is evaluated.
TEST(RigidBodyModesTest, WithoutScalingTheGeometryIsMissing) {
  FakeElement element;
  element.spaceDim = 2;
  RigidBodyModes r;
  r.setUp(&element, false);
  blitz::Array<vTensor<double>, 1> modes;
  const auto stop = qbtest::fatalStopOf([&] { r.evaluateAtPoint(pointWith({1, 2}), modes); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "scaled coordinates of a point in an element are not available\n");
}

// The space functions up to the full order come first, then tau times the functions of one order
// less. For order 2 in two dimensions this is 6 + 3 = 9; for order 0 there is no lower order, so
// the constant stands alone.
TEST(PhyCartSpaceTimeBasisTest, SpaceFunctionsThenTimeTimesLowerOrder) {
  InstalledScaling scaling;
  FakeElement element;
  element.spaceDim = 2;
  element.dimension = 2;
  PhyCartSpaceTimeBasis constant(&element, 0, true);
  EXPECT_EQ(constant.dof, 1);
  PhyCartSpaceTimeBasis b(&element, 2, true);
  EXPECT_EQ(b.numSpaceDof, 6);
  EXPECT_EQ(b.dof, 9);
  const double x = 0.5, y = 0.25, tau = 2.0;
  VECTOR v;
  b.computeValues(pointWith({x, y, tau}), v);
  const double expected[9] = {1, x, y, x * x, x * y, y * y, tau, tau * x, tau * y};
  ASSERT_EQ(v.extent(0), 9);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(v(k), expected[k], 1e-15) << k;
  blitz::Array<vTensor<double>, 1> pairs;
  // Each pair holds the value and its derivative with respect to tau. Function 4 (xy) has 0 as its
  // second component, and function 7 (tau x) has x.
  b.computeVectorValues(pointWith({x, y, tau}), pairs);
  ASSERT_EQ(pairs.extent(0), 9);
  EXPECT_NEAR(pairs(4)(0), x * y, 1e-15);
  EXPECT_EQ(pairs(4)(1), 0.0);
  EXPECT_NEAR(pairs(7)(0), tau * x, 1e-15);
  EXPECT_NEAR(pairs(7)(1), x, 1e-15);
  PhyCartSpaceTimeBasis spaceOnly(&element, 2, false);
  EXPECT_EQ(spaceOnly.dof, 6);
  // A basis in more directions (those of the element's cells) than the point's scaled space.
  element.geometryDim = 3;
  // The basis takes its three directions from the element's geometry, while the scaling delivers
  // two coordinates. The mismatch stops the evaluation before a missing coordinate is read.
  PhyCartSpaceTimeBasis wide(&element, 1, false);
  const auto stop = qbtest::fatalStopOf([&] { wide.computeValues(pointWith({x, y}), v); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "the point's scaled coordinates are fewer than the basis dimension\n");
}

} // namespace

// ---- projections onto element bases and rigid-body modes ----

#include <random>

#include "numerics/phygauss.h"

namespace {

// A reference simplex whose points carry the rule's coordinates as their interior basis
// coordinates (which the installed scaling also takes as the scaled coordinates).
struct ElementPointCell {
  int dim = 2;
  // Only the first requested order is used, and the whole cell counts as one group of points. The
  // result is false when the rule has no points.
  bool getIntegrationPoints(const std::vector<int>& orders, blitz::Array<ptCoords, 1>& points,
                            VECTOR& weights, intTypeT, std::vector<int>& counts, void*) {
    blitz::Array<VECTOR, 1> pts;
    const int n = getQuadPts(dim, orders[0], pts, weights);
    points.resize(n);
    for (int q = 0; q < n; ++q) {
      QuadPointCrd& c = points(q).eCrdInterior.basisC;
      c.alphaB.assign(pts(q).begin(), pts(q).end());
      c.setComputed(true);
    }
    counts.assign(1, n);
    return n > 0;
  }
};

} // namespace

namespace qb {
// The specialisation tells the quadrature which point type the cell fills and what dimension it
// has. It must stand in namespace qb and be declared before the quadrature is instantiated for
// this cell.
template <> struct IntCellTraits<ElementPointCell> {
  typedef ptCoords PointType;
  static int dimension(const ElementPointCell& cell) { return cell.dim; }
};
} // namespace qb

namespace {

typedef PhyIntCellQuad<ElementPointCell> ElementQuad;
typedef InnerProductProjection<vTensor<double>, RigidBodyModes, ElementQuad> RigidProjection;

// The modes of an element of a spatial dimension, projected on the reference simplex of that
// dimension.
struct RigidModesOnSimplex {
  // The quadrature and the projection keep addresses of members of this object, so it has to stay
  // where it was built and must not be copied. The scaling is declared first, so it is installed
  // before the other members and removed after them.
  RigidModesOnSimplex(int dim, bool isScalar) {
    element.spaceDim = dim;
    modes.setUp(&element, isScalar);
    cell.dim = dim;
    quad.addCell(&cell);
    projection.set(&modes, &quad);
  }
  InstalledScaling scaling;
  FakeElement element;
  RigidBodyModes modes;
  ElementPointCell cell;
  ElementQuad quad;
  RigidProjection projection;
};

// The Gram matrix of the modes on the reference simplex (weights summing to 1), from the means
// of x, x^2 and x y: 1/3, 1/6 (and 1/12) on the triangle; 1/4, 1/10 and 1/20 on the tetrahedron.
TEST(RigidBodyModesProjectionTest, GramMatrixOfTheModes) {
  RigidModesOnSimplex triangle(2, false);
  RigidProjection& p2 = triangle.projection;
  EXPECT_FALSE(p2.usePreCompute);
  p2.computeBasisInnerProducts();
  // Both factors of a Gram entry are linear in the coordinates, so an order-2 rule is enough.
  EXPECT_EQ(triangle.quad.integrationOrder, 2);
  // The rotation is (-y, x): its products with the translations average to -1/3 and 1/3, and its
  // square to 1/6 + 1/6 = 1/3.
  const double g2[3][3] = {{1, 0, -1.0 / 3}, {0, 1, 1.0 / 3}, {-1.0 / 3, 1.0 / 3, 1.0 / 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p2.basisInnerProducts(i, j), g2[i][j], 1e-14);

  RigidModesOnSimplex tetrahedron(3, false);
  RigidProjection& p3 = tetrahedron.projection;
  p3.computeBasisInnerProducts();
  // These are the means of a coordinate, of its square, and of the product of two different
  // coordinates. For example, (-y, x, 0) times (0, -z, y) is -xz, which gives -m for the pair of
  // modes 3 and 4.
  const double a = 0.25, s = 0.1, m = 0.05;
  const double g3[6][6] = {{1, 0, 0, -a, 0, a},     {0, 1, 0, a, -a, 0},
                           {0, 0, 1, 0, a, -a},     {-a, a, 0, 2 * s, -m, -m},
                           {0, -a, a, -m, 2 * s, -m}, {a, 0, -a, -m, -m, 2 * s}};
  // The order-2 rule of the tetrahedron has seven-digit coordinates.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      EXPECT_NEAR(p3.basisInnerProducts(i, j), g3[i][j], 5e-9) << i << " " << j;
}

// Displacements t + w x X of the scaled coordinates (in two dimensions w is the out-of-plane
// rate), one per coefficient set; a scalar or one-dimensional field is the constant t[0].
struct RigidMotions {
  const PhyElementAccess* element;
  bool isScalar;
  std::vector<std::array<double, 6>> motions; // t0 t1 t2 wx wy wz
  int order = 1;
  int calls = 0;
  int getOrder() const { return order; }
  int getNumValues() const { return static_cast<int>(motions.size()); }
  // The caller supplies a list with one entry for each motion; only the entries are shaped here.
  // The call count lets a test check that a point is evaluated once for the whole set.
  void evaluateAtPoint(const ptCoords& point, blitz::Array<vTensor<double>, 1>& values) {
    ++calls;
    const int dim = element->getSpaceDim();
    const std::vector<double>& X = point.eCrdInterior.basisC.alphaB;
    for (int j = 0; j < getNumValues(); ++j) {
      const std::array<double, 6>& m = motions[j];
      vTensor<double>& u = values(j);
      if (isScalar) {
        u.setOrderType(0, tenFULL);
        u() = m[0];
        continue;
      }
      u.setOrderDimType(1, dim, tenFULL);
      const double x = X[0], y = dim > 1 ? X[1] : 0.0, z = dim > 2 ? X[2] : 0.0;
      const double w[3] = {m[3], m[4], m[5]};
      // This is the cross product w x X. In the plane z is 0, so w = (0, 0, 2) at X = (0.5, 0.25)
      // gives (-0.5, 1.0).
      const double r[3] = {w[1] * z - w[2] * y, w[2] * x - w[0] * z, w[0] * y - w[1] * x};
      for (int i = 0; i < dim; ++i) u(i) = m[i] + (dim > 1 ? r[i] : 0.0);
    }
  }
};

// A field that is a combination of the modes must give back its own coefficients. Two motions are
// projected together, which checks that the result has one column for each. The fixed seed keeps
// the numbers the same from run to run.
TEST(RigidBodyModesProjectionTest, RigidMotionsGiveTheirTranslationsAndRates) {
  InstalledScaling scaling;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  struct Case {
    int dim;
    bool isScalar;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{2, true}}) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + (c.isScalar ? " scalar" : ""));
    RigidModesOnSimplex r(c.dim, c.isScalar);
    const RigidBodyModes& modes = r.modes;
    RigidMotions fields{&r.element, c.isScalar, {}};
    for (int j = 0; j < 2; ++j) {
      std::array<double, 6> m;
      for (double& v : m) v = value(rng);
      // Only the out-of-plane rate moves a plane field.
      if (c.dim == 2) m[2] = m[3] = m[4] = 0.0;
      fields.motions.push_back(m);
    }
    ProjectionMatrix out;
    RigidProjection::projectFieldEvaluator(r.projection, fields, out, false);
    // One call at each quadrature point serves both motions.
    EXPECT_EQ(fields.calls, r.quad.numQuad);
    ASSERT_EQ(out.extent(0), modes.numModes);
    ASSERT_EQ(out.extent(1), 2);
    // The modes' order: translations, then the rates about z, x and y.
    const int coefficient[6] = {0, 1, 2, 5, 3, 4};
    for (int i = 0; i < modes.numModes; ++i) {
      // In the plane only two translations precede the rotation, so mode 2 is the rate about z,
      // stored at position 5. In space mode 2 is the third translation, and the same rate is mode
      // 3.
      const int k = c.dim == 2 && i == 2 ? 5 : coefficient[i];
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(out(i, j), fields.motions[j][k], 1e-12) << i;
    }
  }
}

// The evaluator claims order 3 and the modes have order 1. With the cap the rule has order 1 + 1 =
// 2, without it 3 + 1 = 4.
TEST(RigidBodyModesProjectionTest, EvaluatorOrderIsCappedAtTheModes) {
  RigidModesOnSimplex r(3, false);
  RigidProjection& projection = r.projection;
  const ElementQuad& quad = r.quad;
  RigidMotions fields{&r.element, false, {{1, 2, 3, 4, 5, 6}}, 3};
  ProjectionMatrix out;
  RigidProjection::projectFieldEvaluator(projection, fields, out, true);
  EXPECT_EQ(quad.integrationOrder, 2);
  // Field products and Gram matrix come from the same rule here, so the rounding of its
  // coordinates cancels and a tight tolerance holds. Mode 3 is the rate about z, which is 6.
  EXPECT_NEAR(out(3, 0), 6.0, 1e-12);
  RigidProjection::projectFieldEvaluator(projection, fields, out, false);
  EXPECT_EQ(quad.integrationOrder, 4);
  // The Gram matrix stays the one of the order-2 rule, whose coordinates have seven digits.
  EXPECT_NEAR(out(3, 0), 6.0, 1e-6);
  EXPECT_NEAR(out(4, 0), 4.0, 1e-6);
}

TEST(RigidBodyModesProjectionTest, RepeatedEvaluationAllocatesNothing) {
  InstalledScaling scaling;
  FakeElement element;
  element.spaceDim = 3;
  RigidBodyModes modes;
  modes.setUp(&element, false);
  const ptCoords point = pointWith({0.1, 0.2, 0.3});
  blitz::Array<vTensor<double>, 1> values;
  // The first evaluation shapes the empty list and is kept outside the watch.
  modes.evaluateAtPoint(point, values);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) modes.evaluateAtPoint(point, values);
  EXPECT_EQ(watch.count(), 0u);
  // Mode 4 is the rotation about x, (0, -z, y), so its second component at z = 0.3 is -0.3. This
  // shows that the repeats still fill in the values.
  EXPECT_EQ(values(4)(1), -0.3);
}

// Element-basis projections reproduce every polynomial of the basis.
TEST(PhyBasisElementProjectionTest, ReproducesEveryPolynomialOfTheSpan) {
  // The transfers are needed for the type L2HIERARCHIC only, and are set up to order 4 to match
  // the highest order in the loop.
  PhyBasisTransfers transfers;
  transfers.setUp(1, 3, {4, 4, 4, 4}, false);
  basisTransfer = &transfers;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
  for (int dim = 1; dim <= 3; ++dim)
    for (BasisType type : {MONOMIALHIER, NATURALPOLY, L2HIERARCHIC})
      for (int order = 0; order <= 4; ++order) {
        // Monomials lose digits in Gram-Schmidt from order 3 (order 4 in one dimension).
        if (type == MONOMIALHIER && (order == 4 || (order == 3 && dim >= 2))) continue;
        SCOPED_TRACE("dim " + std::to_string(dim) + " type " + std::to_string(type) + " order " +
                     std::to_string(order));
        PhyBasisElement basis;
        basis.set(dim, orders(order, {}), type, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
        ElementPointCell cell;
        cell.dim = dim;
        ElementQuad quad(&cell, measure1);
        InnerProductProjection<double, PhyBasisElement, ElementQuad> projection(&basis, &quad);
        // With no run tables installed, the projection has to evaluate the basis at the quadrature
        // points itself.
        EXPECT_FALSE(projection.usePreCompute); // no run tables here
        projection.computeProjectionMatrix(-1);
        const int dof = basis.dof;
        VECTOR c(dof), phi, recovered(dof);
        for (int k = 0; k < dof; ++k) c(k) = coefficient(rng);
        recovered = 0.0;
        for (int q = 0; q < quad.numQuad; ++q) {
          basis.computeValuesAtCoords(quad.quadPts(q), phi);
          // The polynomial with the random coefficients is sampled at the point. Multiplying the
          // samples by the projection matrix (rows for functions, columns for points) must return
          // those coefficients.
          const double f = blitz::sum(c * phi);
          for (int i = 0; i < dof; ++i)
            recovered(i) += projection.quadPtVals2ProjectionCoefficientsMatrix(i, q) * f;
        }
        for (int i = 0; i < dof; ++i) EXPECT_NEAR(recovered(i), c(i), 1e-12) << i;
      }
  // The transfers are local to this test, so the run-wide pointer is cleared before they go out of
  // scope.
  basisTransfer = nullptr;
}

} // namespace

namespace {

void writeFirstCoordinate(std::ostream& out, const ptCoords& point) {
  out << "x=" << point.eCrdInterior.basisC.alphaB[0];
}

TEST(ElementQuadTextTest, PointsAreWrittenByTheInstalledPrint) {
  ElementPointCell cell;
  cell.dim = 1;
  ElementQuad quad(&cell, measure1);
  // In one dimension this order needs a single point, the midpoint 0.5 with weight 1, which keeps
  // the expected text short.
  quad.setIntegrationOrder(1);
  ASSERT_EQ(quad.numQuad, 1);
  std::ostringstream missing;
  // Writing points needs an installed print function. This check runs before the installation, so
  // it relies on no earlier test having left one behind.
  QB_EXPECT_FATAL(missing << quad, "the print of point coordinates is not available\n");
  setIntCellPrinters(nullptr, &writeFirstCoordinate);
  std::ostringstream out;
  out << quad;
  setIntCellPrinters(nullptr, nullptr);
  EXPECT_EQ(out.str(), "numIntCells\t1\nintType\tmeasure1\nintegrationOrder\t1\nnumQuad\t1\n"
                       "\t\t i\t0/1\tw\t1\tpt\tx=0.5\t\n");
}

} // namespace

// ---- facet flags against the run's time part, and the facet form text ----

#include "common/coordinatefacts.h"

namespace {

CoordinateFacts timeSecond() { return qbtest::spaceThenTimeFacts(); }

// Swaps the positions of the two parts, so that code assuming time to be the second part gives
// wrong answers in the cases below.
CoordinateFacts timeFirst() {
  CoordinateFacts facts = timeSecond();
  facts.spaceIndex = 1;
  facts.timeIndex = 0;
  return facts;
}

// The time answer comes from the flag at the run's time position and the space answer from the one
// at its space position, 2 meaning negligible. Thus {1, 2} has a negligible time part when time is
// second, but a negligible space part when time is first.
TEST(FacetCrdFlags, NegligiblePartsReadTheRunsParts) {
  // index is the only significant part (-1 when both are significant).
  struct Case {
    CoordinateFactsLookup facts;
    std::vector<int> flags;
    int index;
    bool vertical;
    bool horizontal;
    bool normalInSpace;
  } cases[] = {
      {timeSecond, {1, 2}, 0, true, false, true},
      {timeSecond, {2, 1}, 1, false, true, false},  // horizontal: the space part vanishes
      {timeSecond, {0, 0}, -1, false, false, false},
      {timeFirst, {2, 1}, 1, true, false, true},
      {timeFirst, {1, 2}, 0, false, true, false},
      {timeSecond, {2}, 1, false, true, false},     // flags that do not reach the time part
      {nullptr, {1, 2}, 0, false, false, false},    // no run: no parts
  };
  for (const Case& c : cases) {
    // The lookup is replaced for each case, and a null one means that no part is known, so the
    // three answers are false whatever the flags say.
    setCoordinateFactsLookup(c.facts);
    FacetCrdFlags flags;
    flags.flags = c.flags;
    flags.index = c.index;
    EXPECT_EQ(flags.isTimeNegligible(), c.vertical);
    EXPECT_EQ(flags.isSpaceNegligible(), c.horizontal);
    EXPECT_EQ(flags.isNormalInSpacePart(), c.normalInSpace);
  }
  // Clears the run-wide lookup so that later tests do not see the facts of the last case.
  setCoordinateFactsLookup(nullptr);
}

// The whole normal (3, 4, 0) has norm 5. Its space part (3, 4) also has norm 5 and its time part
// 0, so the text shows a part that vanishes as well.
TEST(PhyFacetForm, TextListsTheNormalAndItsParts) {
  PhyFacetForm form;
  form.sdxAll.resize(3);
  form.sdxAll = 3.0, 4.0, 0.0;
  VECTOR space(2), time(1);
  space = 3.0, 4.0;
  time = 0.0;
  form.sdxi = {space, time};
  form.sdxi_mag.resize(2);
  form.computeMagnitudes();
  std::ostringstream out;
  out << form;
  EXPECT_EQ(out.str(), "sdxAll\t3\n [         3         4         0  ]\tsdxAll_mag\t5\tnum\t2"
                       "\tsdxi,sdxi_mag\n"
                       "2\n [         3         4  ]\tm\t5\n"
                       "1\n [         0  ]\tm\t0\n");
}

// The form has two parts but an empty list of norms. The text prints a norm beside each part, so
// writing stops instead of reading entries that do not exist.
TEST(PhyFacetForm, TextStopsWhenPartNormsAreMissing) {
  PhyFacetForm form;
  form.sdxi.resize(2);
  std::ostringstream out;
  EXPECT_EQ(qbtest::stopMessageOf([&] { out << form; }),
            "facet part norms are not sized for the parts\n");
}

} // namespace
