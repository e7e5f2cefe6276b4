// The geometry summary of an element on hand-built complexes whose cells carry fake physics-cell
// geometry handles.
#include "physics/core/phygeominterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/binaryio.h"
#include "common/processstate.h"
#include "config/coordmanager.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phypatch.h"
#include "physics/core/simplexcomplex.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using qbtest::Points;
using qbtest::SimplexComplex;

namespace {

// A run of n space coordinates and a time coordinate: space part 0, time part 1.
class GeomPropTest : public ::testing::Test {
protected:
  void SetUp() override {
    setPhysicsCellGeomLookup(&qbtest::fakePhysicsCellGeom);
  }
  void TearDown() override { setPhysicsCellGeomLookup(nullptr); }
  void useSpaceDim(int n) { run.use(n); }
  // The summary of the complex's top cells in a basis mode, as the element builds it.
  static PhyGeomProp summaryOf(const SimplexComplex& complex, BasisMode mode = scaledCartM) {
    PhyGeomProp g;
    g.e_basisMode = mode;
    g.setFromCells(complex.tops(), true, true, true);
    return g;
  }

  qbtest::SpacetimeCoordinates run;
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " " << i;
}

const BasisMode kModes[] = {naturalM, scaledCartM, cartM, layerM};

} // namespace

// Centroid (shared vertices counted once per cell), box, span (a flat extent becomes 1), measure,
// largest spans per part and the sizes read from them.
TEST_F(GeomPropTest, SummaryOfCellsMatchesClosedForms) {
  struct Case {
    const char* name;
    int spaceDim;
    Points crds;
    std::vector<std::vector<int>> tops;
    std::vector<double> centroid, span;
    double measure, spaceSize, baseTime, aspect;
    int cellDim, spaceCellDim;
  };
  const Case cases[] = {
      {"triangle", 1, {{0, 0}, {2, 0}, {0, 1}}, {{0, 1, 2}}, {2.0 / 3, 1.0 / 3}, {2, 1}, 1.0, 2,
       1, 1, 2, 1},
      // Vertex 1 and 2 belong to both triangles and count twice in the centroid.
      {"two triangles", 1, {{0, 0}, {2, 0}, {0, 1}, {3, 2}}, {{0, 1, 2}, {1, 2, 3}},
       {7.0 / 6, 4.0 / 6}, {3, 2}, 1.0 + 2.5, 3, 2, 1, 2, 1},
      {"tetrahedron", 2, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, {{0, 1, 2, 3}},
       {0.5, 0.75, 1.0}, {2, 3, 4}, 4.0, 3, 4, 2.0 / 3, 3, 2},
      // A slab of one time: the time extent is none and counts as 1.
      {"slab", 2, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, {{0, 1, 2}}, {1.0 / 3, 1.0 / 3, 5}, {1, 1, 1},
       0.5, 1, 1, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useSpaceDim(c.spaceDim);
    SimplexComplex complex(c.crds, c.tops);
    const PhyGeomProp g = summaryOf(complex);
    EXPECT_EQ(g.e_vertices.size(), c.crds.size());
    for (std::size_t i = 0; i < c.crds.size(); ++i)
      EXPECT_EQ(g.e_vertices.at(CellH(complex.v[i]).GetID()), c.crds[i]);
    expectNear(g.centroid, c.centroid, 1e-14, "centroid");
    expectNear(g.span, c.span, 0.0, "span");
    std::vector<double> dxdX;
    for (double s : c.span) dxdX.push_back(1.0 / s);
    expectNear(g.dxdX, dxdX, 1e-15, "dxdX");
    EXPECT_NEAR(g.cellMeasure, c.measure, 1e-14);
    EXPECT_EQ(g.crdDim, c.spaceDim + 1);
    EXPECT_EQ(g.cellDim, c.cellDim);
    EXPECT_EQ(g.baseCellDim, c.cellDim);
    EXPECT_EQ(g.spaceCellDim, c.spaceCellDim);
    EXPECT_EQ(g.firstCell, complex.top(0));
    expectNear(g.centroidQuad.alphaB, std::vector<double>(c.cellDim, 1.0 / (c.cellDim + 1)), 0.0,
               "centroidQuad");
    EXPECT_TRUE(g.betaKeys.empty());
    EXPECT_EQ(g.maxSpanGroups.size(), 2u);
    EXPECT_EQ(PhyGeomInterface::getSpaceSize(g), c.spaceSize);
    EXPECT_EQ(PhyGeomInterface::getBaseTime(g), c.baseTime);
    double smallest = 0, largest = 0;
    EXPECT_NEAR(g.getSpaceAspectRatio(smallest, largest), c.aspect, 1e-15);
    EXPECT_EQ(smallest / largest, c.aspect);
    EXPECT_EQ(g.getCentroidTime(), c.centroid.back());
    std::vector<double> space;
    g.getCentroidSpace(space);
    expectNear(space, std::vector<double>(c.centroid.begin(), c.centroid.end() - 1), 0.0,
               "centroid space");
  }
}

// Only the scaled Cartesian mode scales derivatives; the box needs no centroid and the centroid
// no box.
TEST_F(GeomPropTest, FlagsAndModesChooseWhatIsKept) {
  SimplexComplex complex({{0, 0}, {4, 0}, {0, 2}}, qbtest::wholeSimplex(3));
  for (BasisMode mode : {noBasisM, naturalM, cartM, layerM}) {
    const PhyGeomProp g = summaryOf(complex, mode);
    EXPECT_EQ(g.dxdX, (std::vector<double>{1, 1})) << mode;
    EXPECT_EQ(g.span, (std::vector<double>{4, 2})) << mode;
  }
  PhyGeomProp onlySpan;
  onlySpan.setFromCells(complex.tops(), false, false, true);
  EXPECT_TRUE(onlySpan.centroid.empty());
  EXPECT_EQ(onlySpan.minCoord, (std::vector<double>{0, 0}));
  EXPECT_EQ(onlySpan.maxCoord, (std::vector<double>{4, 2}));
  PhyGeomProp onlyCentroid;
  onlyCentroid.setFromCells(complex.tops(), true, false, false);
  EXPECT_TRUE(onlyCentroid.minCoord.empty());
  EXPECT_TRUE(onlyCentroid.span.empty());
  expectNear(onlyCentroid.centroid, {4.0 / 3, 2.0 / 3}, 1e-15, "centroid");
  EXPECT_EQ(onlyCentroid.addCellVertices(complex.top(0), false, false), 3);
}

// Basis coordinates are the point centred and scaled by the span (the point itself in cartM), laid
// out as the template (base entries, then extrusion entries in key order), and map back.
TEST_F(GeomPropTest, GlobalPointsMapThereAndBackInEveryMode) {
  std::mt19937 rng(38);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  {
    useSpaceDim(2);
    SimplexComplex tet({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, qbtest::wholeSimplex(4));
    const std::vector<double> centroid{0.5, 0.75, 1.0}, span{2, 3, 4};
    for (BasisMode mode : kModes) {
      const PhyGeomProp g = summaryOf(tet, mode);
      QuadPointCrd q;
      std::vector<double> back;
      for (int trial = 0; trial < 20; ++trial) {
        const std::vector<double> X{u(rng), u(rng), u(rng)};
        g.globalToQuadCrd(X, q);
        ASSERT_EQ(q.alphaB.size(), 3u);
        EXPECT_TRUE(q.beta.empty());
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(q.alphaB[i], mode == cartM ? X[i] : (X[i] - centroid[i]) / span[i], 1e-15);
        g.quadCrdToGlobal(q, back);
        expectNear(back, X, 1e-14, "back");
      }
    }
  }
  // A triangle of a 2+1 run with one extrusion entry in the template: the time is the extrusion
  // coordinate.
  SimplexComplex tri({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, qbtest::wholeSimplex(3));
  for (BasisMode mode : kModes) {
    PhyGeomProp g;
    g.e_basisMode = mode;
    g.centroidQuad.beta[7] = 0.0;
    g.setFromCells(tri.tops(), true, true, true);
    EXPECT_EQ(g.betaKeys, std::vector<int>{7});
    QuadPointCrd q;
    q.beta[2] = 9.0; // replaced by the template's keys
    const std::vector<double> X{1.5, -0.5, 2.5};
    g.globalToQuadCrd(X, q);
    ASSERT_EQ(q.alphaB.size(), 2u);
    ASSERT_EQ(q.beta.size(), 1u);
    EXPECT_NEAR(q.beta.at(7), mode == cartM ? 2.5 : 2.5 - 0.0, 1e-15); // time span 0 counts as 1
    EXPECT_NEAR(q.alphaB[0], mode == cartM ? 1.5 : (1.5 - 2.0 / 3) / 2, 1e-15);
    std::vector<double> back;
    g.quadCrdToGlobal(q, back);
    expectNear(back, X, 1e-14, "back");
  }
}

// Row a of the first derivatives is scaled by dxdX[a], entry (a, b) of the second by
// dxdX[a] dxdX[b]: the chain rule of a monomial of the scaled coordinates, checked against
// central differences in the global coordinates.
TEST_F(GeomPropTest, DerivativeScalingFollowsTheChainRule) {
  useSpaceDim(2);
  SimplexComplex tet({{1, 0, 0}, {3, 0, 0}, {1, 0.5, 0}, {1, 0, 4}}, qbtest::wholeSimplex(4));
  // Three functions of the scaled coordinates xi: xi0^2 xi1, xi1 xi2^3, xi0 xi1 xi2.
  struct Monomial {
    int p[3];
  };
  const Monomial fs[] = {{{2, 1, 0}}, {{0, 1, 3}}, {{1, 1, 1}}};
  const int n = 3;
  auto value = [&](const Monomial& m, const std::vector<double>& xi) {
    return std::pow(xi[0], m.p[0]) * std::pow(xi[1], m.p[1]) * std::pow(xi[2], m.p[2]);
  };
  // Derivatives of a monomial in xi, by the power rule.
  auto dXi = [&](const Monomial& m, const std::vector<double>& xi, std::vector<int> along) {
    int p[3] = {m.p[0], m.p[1], m.p[2]};
    double c = 1.0;
    for (int a : along) {
      c *= p[a];
      p[a] = std::max(p[a] - 1, 0);
    }
    return c * std::pow(xi[0], p[0]) * std::pow(xi[1], p[1]) * std::pow(xi[2], p[2]);
  };
  for (BasisMode mode : {scaledCartM, naturalM}) {
    const PhyGeomProp g = summaryOf(tet, mode);
    const std::vector<double> X{1.7, 0.3, 2.2};
    QuadPointCrd q;
    g.globalToQuadCrd(X, q);
    const std::vector<double> xi{q.alphaB[0], q.alphaB[1], q.alphaB[2]};
    VectorArray first(3);
    VectorArray2 second(3);
    for (int a = 0; a < 3; ++a) {
      first(a).resize(n);
      second(a).resize(3);
      for (int b = 0; b < 3; ++b) second(a)(b).resize(n);
      for (int f = 0; f < n; ++f) {
        first(a)(f) = dXi(fs[f], xi, {a});
        for (int b = 0; b < 3; ++b) second(a)(b)(f) = dXi(fs[f], xi, {a, b});
      }
    }
    // The function of X the scaled mode stands for: the monomial of the mapped point.
    auto G = [&](const Monomial& m, std::vector<double> Y) {
      QuadPointCrd qy;
      PhyGeomProp scaled = g;
      scaled.e_basisMode = scaledCartM;
      scaled.globalToQuadCrd(Y, qy);
      return value(m, {qy.alphaB[0], qy.alphaB[1], qy.alphaB[2]});
    };
    const double h = 1e-4;
    VECTOR r1, r2;
    for (int a = 0; a < 3; ++a) {
      g.scaleFirstDerivatives(first, a, r1, n);
      ASSERT_EQ(r1.size(), n);
      for (int f = 0; f < n; ++f) {
        std::vector<double> up = X, down = X;
        up[a] += h;
        down[a] -= h;
        const double fd = (G(fs[f], up) - G(fs[f], down)) / (2 * h);
        if (mode == scaledCartM)
          EXPECT_NEAR(r1(f), fd, 1e-6) << "a " << a << " f " << f;
        else
          EXPECT_EQ(r1(f), first(a)(f));
      }
      for (int b = 0; b < 3; ++b) {
        g.scaleSecondDerivatives(second, a, b, r2, n);
        for (int f = 0; f < n; ++f) {
          auto shifted = [&](double sa, double sb) {
            std::vector<double> Y = X;
            Y[a] += sa;
            Y[b] += sb;
            return G(fs[f], Y);
          };
          const double fd =
              (shifted(h, h) - shifted(h, -h) - shifted(-h, h) + shifted(-h, -h)) / (4 * h * h);
          if (mode == scaledCartM)
            EXPECT_NEAR(r2(f), fd, 1e-5) << "a " << a << " b " << b << " f " << f;
          else
            EXPECT_EQ(r2(f), second(a)(b)(f));
        }
      }
    }
    // Outside the table: zeros of the asked length.
    for (int a : {-1, 3}) {
      g.scaleFirstDerivatives(first, a, r1, 2);
      g.scaleSecondDerivatives(second, a, 0, r2, 2);
      for (int f = 0; f < 2; ++f) EXPECT_EQ(r1(f), 0.0);
      for (int f = 0; f < 2; ++f) EXPECT_EQ(r2(f), 0.0);
      g.scaleSecondDerivatives(second, 0, a, r2, 2);
      for (int f = 0; f < 2; ++f) EXPECT_EQ(r2(f), 0.0);
    }
  }
}

// The scaled space and time of a point, and the time span it returns.
TEST_F(GeomPropTest, ScaledSpaceTimeSplitsByTheCoordinateParts) {
  useSpaceDim(2);
  SimplexComplex tet({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, qbtest::wholeSimplex(4));
  const PhyGeomProp g = summaryOf(tet, naturalM);
  VECTOR space;
  double time = -1;
  EXPECT_EQ(g.scaledSpaceTime({1.5, 0.75, 3.0}, space, time), 4.0);
  ASSERT_EQ(space.size(), 2);
  EXPECT_DOUBLE_EQ(space(0), 0.5);
  EXPECT_DOUBLE_EQ(space(1), 0.0);
  EXPECT_DOUBLE_EQ(time, 0.5);

  EXPECT_EQ(qbtest::stopMessageOf([&] { g.scaledSpaceTime({1.0, 2.0}, space, time); }),
            "The function should be updated\n");
}

// The maps stop on a point of the wrong length and on a template that does not cover every
// coordinate (a triangle of a 2+1 run without extrusion entries).
TEST_F(GeomPropTest, MapsStopOnShapesThatDoNotFit) {
  useSpaceDim(2);
  SimplexComplex tet({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, qbtest::wholeSimplex(4));
  SimplexComplex tri({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, qbtest::wholeSimplex(3), 300);
  const PhyGeomProp top = summaryOf(tet);
  const PhyGeomProp flat = summaryOf(tri);
  QuadPointCrd q;
  std::vector<double> X;
  QuadPointCrd two;
  two.alphaB = {0.1, 0.2};
  const struct {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"short point", [&] { top.globalToQuadCrd({1, 2}, q); }, "Coordinate sizes don't match\n"},
      {"long point", [&] { top.globalToQuadCrd({1, 2, 3, 4}, q); },
       "Coordinate sizes don't match\n"},
      {"not top-dimensional", [&] { flat.globalToQuadCrd({1, 2, 3}, q); },
       "A non-topdimensional cell is used with Cartesian coordinate\n"},
      {"short local point", [&] { top.quadCrdToGlobal(two, X); },
       "A non-topdimensional cell is used with Cartesian coordinate\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qbtest::stopMessageOf(c.call), c.message) << c.name;
}

TEST_F(GeomPropTest, DumpListsModeVerticesAndVectors) {
  SimplexComplex tri({{0, 0}, {2, 0}, {0, 1}}, qbtest::wholeSimplex(3));
  const PhyGeomProp g = summaryOf(tri);
  std::ostringstream out;
  out << g;
  const std::string text = out.str();
  std::ostringstream spanText;
  spanText << "span\n" << g.span << "\n";
  EXPECT_EQ(text.rfind("e_basisMode\tscaledCartM\tb_cartesianBasis\t0\ne_vertices\t3\nvid\t", 0),
            0u)
      << text;
  for (const char* label : {"centroid\n", "minCoord\n", "maxCoord\n", "dxdX\n", "maxSpanGroups\n"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  EXPECT_NE(text.find(spanText.str()), std::string::npos);
}

// The patch's time record takes the latest and earliest vertex times over its elements, and the
// space position of the latest vertex; only in a run with a time whose space part is part 0.
TEST_F(GeomPropTest, PatchTimeRecordFollowsTheVertexTimes) {
  useSpaceDim(2);
  SimplexComplex early({{0, 0, 1}, {2, 0, 1}, {0, 3, 2}, {1, 1, 4}}, qbtest::wholeSimplex(4));
  SimplexComplex late({{5, 6, 3}, {7, 6, 3}, {5, 8, 6}, {6, 9, 3}}, qbtest::wholeSimplex(4), 300);
  const PhyGeomProp first = summaryOf(early);
  const PhyGeomProp second = summaryOf(late);

  PhyPatchTimeRange range;
  EXPECT_EQ(range.maxTime, std::numeric_limits<double>::lowest());
  EXPECT_EQ(range.minTime, std::numeric_limits<double>::max());
  EXPECT_TRUE(range.latestSpacePosition.empty());
  first.updatePatchTimeRange(range);
  EXPECT_EQ(range.maxTime, 4.0);
  EXPECT_EQ(range.minTime, 1.0);
  EXPECT_EQ(range.latestSpacePosition, (std::vector<double>{1, 1}));
  second.updatePatchTimeRange(range);
  EXPECT_EQ(range.maxTime, 6.0);
  EXPECT_EQ(range.minTime, 1.0);
  EXPECT_EQ(range.latestSpacePosition, (std::vector<double>{5, 8}));
  // An element entirely inside the range changes nothing.
  first.updatePatchTimeRange(range);
  EXPECT_EQ(range.maxTime, 6.0);
  EXPECT_EQ(range.latestSpacePosition, (std::vector<double>{5, 8}));

  // No time coordinate, or a space part other than part 0: the record stays as it is.
  for (int variant = 0; variant < 2; ++variant) {
    CoordManager other;
    other.setUp(variant == 1, 3, variant == 1 ? 2 : 3);
    other.spaceDim = 2;
    if (variant == 1) {
      std::swap(other.parts[0], other.parts[1]);
      other.spaceIndex = 1;
      other.timeIndex = 0;
    }
    setCoordManager(&other);
    PhyPatchTimeRange untouched;
    second.updatePatchTimeRange(untouched);
    EXPECT_EQ(untouched.maxTime, std::numeric_limits<double>::lowest()) << variant;
    EXPECT_EQ(untouched.minTime, std::numeric_limits<double>::max()) << variant;
    EXPECT_TRUE(untouched.latestSpacePosition.empty()) << variant;
    setCoordManager(&run.manager);
  }
}

namespace {

// Every value of a summary that a reader can reach, flattened in a fixed order (sizes before the
// entries they count), so that two summaries compare bit for bit.
std::vector<double> summaryValues(const PhyGeomProp& g) {
  std::vector<double> v;
  auto addList = [&v](const std::vector<double>& list) {
    v.push_back(static_cast<double>(list.size()));
    v.insert(v.end(), list.begin(), list.end());
  };
  v.push_back(static_cast<double>(g.e_vertices.size()));
  for (const auto& [id, crd] : g.e_vertices) {
    v.push_back(static_cast<double>(id));
    addList(crd);
  }
  for (const std::vector<double>* list :
       {&g.centroid, &g.minCoord, &g.maxCoord, &g.span, &g.dxdX, &g.maxSpanGroups,
        &g.centroidQuad.alphaB})
    addList(*list);
  v.push_back(static_cast<double>(g.centroidQuad.beta.size()));
  v.push_back(static_cast<double>(g.betaKeys.size()));
  for (double x : {static_cast<double>(g.e_basisMode), static_cast<double>(g.b_cartesianBasis),
                   static_cast<double>(g.cellDim), static_cast<double>(g.spaceCellDim),
                   static_cast<double>(g.baseCellDim), static_cast<double>(g.crdDim),
                   g.cellMeasure, static_cast<double>(g.firstCell.GetID())})
    v.push_back(x);
  return v;
}

// An element's cells in a run of spaceDim space coordinates.
struct ElementCells {
  const char* name;
  int spaceDim;
  Points crds;
  std::vector<std::vector<int>> tops;
};

} // namespace

// A record that goes leaves its vertex entries and lists to the next record that is set: what
// the next record then holds equals, bit for bit, what it holds when nothing was left, whether
// the two elements differ in vertex count, coordinate count or vertex numbers (the two complexes
// number their vertices from the same first id, so kept entries meet ids in use).
TEST_F(GeomPropTest, ARecordSetFromKeptStorageEqualsANewOne) {
  const ElementCells elements[] = {
      {"tetrahedron", 2, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, {{0, 1, 2, 3}}},
      {"two triangles", 1, {{0, 0}, {2, 0}, {0, 1}, {3, 2}}, {{0, 1, 2}, {1, 2, 3}}},
      {"triangle", 1, {{0.5, 0.25}, {1, 0}, {0.5, 7}}, {{0, 1, 2}}},
      {"two tetrahedra",
       2,
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
       {{0, 1, 2, 3}, {1, 2, 3, 4}}},
  };
  IntCellStoragePool& pool = intCellStoragePool();
  for (const ElementCells& first : elements) {
    for (const ElementCells& second : elements) {
      if (&first == &second) continue;
      const std::string what = std::string(first.name) + " then " + second.name;
      std::vector<double> fresh;
      {
        pool.setEnabled(false);
        useSpaceDim(second.spaceDim);
        SimplexComplex complex(second.crds, second.tops);
        const std::size_t kept = keptElementGeometryVertices();
        {
          const PhyGeomProp g = summaryOf(complex);
          fresh = summaryValues(g);
        }
        EXPECT_EQ(keptElementGeometryVertices(), kept) << what;  // a disabled pool keeps none
        pool.setEnabled(true);
      }
      const double* centroidBlock = nullptr;
      {
        useSpaceDim(first.spaceDim);
        SimplexComplex complex(first.crds, first.tops);
        const PhyGeomProp g = summaryOf(complex);
        EXPECT_NE(summaryValues(g), fresh) << what;
        centroidBlock = g.centroid.data();
      }
      const std::size_t keptVertices = keptElementGeometryVertices();
      const std::size_t keptLists = keptElementGeometryLists();
      ASSERT_GE(keptVertices, first.crds.size()) << what;
      ASSERT_GE(keptLists, 1u) << what;
      useSpaceDim(second.spaceDim);
      SimplexComplex complex(second.crds, second.tops);
      const PhyGeomProp g = summaryOf(complex);
      EXPECT_EQ(g.centroid.data(), centroidBlock) << what;  // the gone record's list
      EXPECT_EQ(keptElementGeometryLists(), keptLists - 1) << what;
      EXPECT_EQ(keptElementGeometryVertices(),
                keptVertices - std::min(keptVertices, second.crds.size()))
          << what;
      EXPECT_EQ(summaryValues(g), fresh) << what;
    }
  }
}

// Once a record of an element's shape has gone, setting the next one (its vertices, sums, box,
// span and scale factors) allocates nothing, and equals a record set with nothing kept; the run's
// reset frees what is kept.
TEST_F(GeomPropTest, AWarmRecordIsSetWithoutAllocating) {
  useSpaceDim(2);
  SimplexComplex early({{0, 0, 1}, {2, 0, 1}, {0, 3, 2}, {1, 1, 4}, {2, 2, 2}},
                       {{0, 1, 2, 3}, {1, 2, 3, 4}});
  SimplexComplex late({{5, 6, 3}, {7, 6, 3}, {5, 8, 6}, {6, 9, 3}, {8, 8, 8}},
                      {{0, 1, 2, 3}, {1, 2, 3, 4}}, 300);
  { const PhyGeomProp warm = summaryOf(early); }
  // The cells' own geometry belongs to their physics cells, computed once and kept by them.
  const std::vector<CellH> lateCells = late.tops();
  for (const CellH& cell : lateCells) CellGeom().ensureLevel(cell, 2);
  std::uint64_t made = 0;
  std::vector<double> pooled;
  {
    const qbtest::AllocationWatch watch;
    PhyGeomProp g;
    g.e_basisMode = scaledCartM;
    g.setFromCells(lateCells, true, true, true);
    made = watch.count();
    pooled = summaryValues(g);
  }
  EXPECT_EQ(made, 0u);
  intCellStoragePool().setEnabled(false);
  EXPECT_EQ(summaryValues(summaryOf(late)), pooled);
  intCellStoragePool().setEnabled(true);

  EXPECT_GE(keptElementGeometryVertices(), 5u);
  EXPECT_GE(keptElementGeometryLists(), 1u);
  resetRunState();
  EXPECT_EQ(keptElementGeometryVertices(), 0u);
  EXPECT_EQ(keptElementGeometryLists(), 0u);
}
