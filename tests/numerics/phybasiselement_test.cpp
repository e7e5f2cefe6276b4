#include "numerics/phybasiselement.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

PhyAlphaBeta orders(int base, std::map<int, int> beta) {
  PhyAlphaBeta ab;
  ab.alphaB = {base};
  ab.beta = beta;
  return ab;
}

CellCrd pointAt(std::vector<double> base, std::map<int, double> extrusion) {
  CellCrd p;
  p.basisC.alphaB = base;
  p.basisC.beta = extrusion;
  p.basisC.isSet = true;
  return p;
}

TEST(PhyBasisElementTest, SetUpCounts) {
  PhyBasisElement plain;
  plain.set(2, orders(2, {}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  EXPECT_FALSE(plain.bExt);
  EXPECT_EQ(plain.dofExt, 1);
  EXPECT_EQ(plain.dofBase, 6);
  EXPECT_EQ(plain.dof, 6);
  EXPECT_EQ(plain.dim, 2);

  PhyBasisElement constantInTime;
  constantInTime.set(3, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 1);
  EXPECT_EQ(constantInTime.BASE.dim, 2);
  EXPECT_EQ(constantInTime.dim, 3);
  EXPECT_EQ(constantInTime.dof, 3);

  // Every extrusion direction takes the lowest-numbered direction's order.
  PhyBasisElement two;
  two.set(1, orders(1, {{1, 2}, {2, 3}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 2, 1, 0);
  EXPECT_TRUE(two.bExt);
  ASSERT_EQ(two.EXT.children.size(), 2u);
  EXPECT_EQ(two.EXT.children[0].p, 2);
  EXPECT_EQ(two.EXT.children[1].p, 2);
  EXPECT_EQ(two.dofExt, 9);
  EXPECT_EQ(two.dim, 1 + 2);
  EXPECT_EQ(two.dof, 2 * 9);

  PhyBasisElement mixed;
  mixed.set(2, orders(3, {{1, 5}}), NATURALPOLY, naturalM, MONOMIALHIER, cartM, 1, 1, 0);
  EXPECT_EQ(mixed.getMaxOrder(), 5);
  EXPECT_EQ(mixed.getBasisType(), 6);
  EXPECT_EQ(mixed.getBasisMode(), noBasisM);
  EXPECT_EQ(plain.getBasisType(), NATURALPOLY);
  EXPECT_EQ(plain.getBasisMode(), naturalM);
  EXPECT_EQ(plain.getMaxOrder(), 2);
  EXPECT_TRUE(plain == plain);
  EXPECT_FALSE(plain == mixed);

  PhyAlphaBeta twoBases = orders(1, {});
  twoBases.alphaB.push_back(2);
  PhyBasisElement bad;
  QB_EXPECT_FATAL(
      bad.set(2, twoBases, MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0),
      "(alphaBase.size() != 1)\n");
}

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
  ASSERT_EQ(d1.extent(0), 3);
  EXPECT_NEAR(d1(2)(4), x, 1e-15);  // d(t x)/dt
  EXPECT_NEAR(d1(0)(4), t, 1e-15);  // d(t x)/dx
  EXPECT_NEAR(d2(0)(2)(4), 1.0, 1e-15);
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
  auto shifted = [&](int dir, double delta, VECTOR& vals, VectorArray& firsts) {
    std::vector<double> bb = base;
    std::map<int, double> ee = ext;
    if (dir < nBase) {
      bb[dir] += delta;
    } else if (dir >= b.BASE.dim + b.m_numzt_base) {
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
      for (int e = 0; e < nDirs; ++e)
        EXPECT_NEAR(d2(e)(d)(k), (fp(e)(k) - fm(e)(k)) / (2 * h), 1e-7)
            << "dirs " << e << "," << d << " fn " << k;
    }
  }
}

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
  EXPECT_NEAR(d1(1)(5), 2 * 0.4, 1e-15); // y^2
}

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
    c.first->computeValuesAndDerivatives(*c.second, v, d1, d2, 2); // warm-up
    qbtest::AllocationWatch watch;
    for (int i = 0; i < 5; ++i) c.first->computeValuesAndDerivatives(*c.second, v, d1, d2, 2);
    EXPECT_EQ(watch.count(), 0u) << "dof " << c.first->dof;
  }
}

TEST(PhyBasisElementTest, OutputsSharingForeignStorageAreNotWritten) {
  PhyBasisElement b;
  b.set(2, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  VECTOR table(3);
  table = 7.0;
  VECTOR v;
  v.reference(table);
  VectorArray d1;
  VectorArray2 d2;
  b.computeValuesAndDerivatives(pointAt({0.5, 0.25}, {}), v, d1, d2, 0);
  EXPECT_EQ(table(1), 7.0);
  EXPECT_EQ(v(1), 0.5);
}

TEST(PhyBasisElementTest, TextReadsBackUnchanged) {
  PhyBasisElement b;
  b.set(2, orders(2, {{2, 3}}), NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  std::ostringstream out;
  out << b;
  EXPECT_EQ(out.str().rfind("bExt\t1\tBASE\tbase\tNATURALPOLY", 0), 0u) << out.str();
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
  EXPECT_EQ(plainBack.dofExt, -1);
  EXPECT_EQ(plainBack.basisModeBase, cartM);
  EXPECT_EQ(plainBack.dof, 3);
}

TEST(PhyBasisElementTest, OrderChanges) {
  PhyBasisElement b;
  b.set(1, orders(1, {{1, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  b.setOrders(2, 3);
  EXPECT_EQ(b.dofBase, 3);
  EXPECT_EQ(b.dofExt, 4);
  EXPECT_EQ(b.dof, 12);
  EXPECT_EQ(b.basisOrder.alphaB[0], 1); // the set-up record stays
  b.setOrder(0);
  EXPECT_EQ(b.dof, 4);
  PhyBasisElement plain;
  plain.set(2, orders(1, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  plain.setOrders(2, 4);
  EXPECT_FALSE(plain.bExt);
  EXPECT_EQ(plain.dof, 6);

  PhyBasisElement product;
  product.set(1, orders(1, {{1, 1}, {2, 1}}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 2,
              1, 0);
  product.setOrders(2, 1); // the extrusion order is unchanged
  EXPECT_EQ(product.dof, 3 * 4);
  const auto stop = qbtest::fatalStopOf([&] { product.setOrders(2, 2); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message.rfind("the extrusion order of a product extrusion cannot be changed: "
                                "bExt\t1",
                                0),
            0u)
      << stop->message;
}

TEST(PhyBasisElementTest, ModalEnergies) {
  PhyBasisElement b;
  b.set(2, orders(0, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  VECTOR c(1);
  c = 3.0;
  double total = -1.0, lower = 2.0;
  b.computeModalEnergies(c, total, lower);
  EXPECT_EQ(lower, 2.0);
  EXPECT_EQ(total, 11.0);
  // Order 2 in two dimensions: the three functions of order 1 are the lower ones.
  b.set(2, orders(2, {}), MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  VECTOR c6(6);
  c6 = 1, 2, 3, 4, 5, 6;
  lower = 0.0;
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

TEST(PhyBasisElementTest, SmallCompanions) {
  std::vector<int> list{4, 7};
  EXPECT_EQ(findOrAppend(list, 7), 1);
  EXPECT_EQ(findOrAppend(list, 9), 2);
  EXPECT_EQ(list, (std::vector<int>{4, 7, 9}));

  std::ostringstream out;
  out << std::map<int, int>{{3, 1}, {1, 2}};
  EXPECT_EQ(out.str(), "\nsz\t2\n1 -> \n\t2\n3 -> \n\t1\n");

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
    form.sdxi_mag.resize(form.sdxi.size());
    form.computeMagnitudes();
    FacetCrdFlags flags;
    form.computeCrdFlags(flags);
    EXPECT_EQ(flags.flags, c.flags);
    EXPECT_EQ(flags.index, c.index);
  }
}

} // namespace
