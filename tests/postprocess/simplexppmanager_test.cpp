/*
 * Exercises the simplex post-processing from configuration text to output files and compares the
 * numbers with closed forms worked out by hand or in the tests. Most integration tests follow one
 * path: write a data file, read a configuration into a SimplexPPManager, call setUp to build the
 * grid of slice points, call integrateDataFile to fill their computers, then finalize to form
 * groups and averages. The main data is a unit box in (x, y, t) carrying a displacement linear in
 * space and time, so averages over a cut are known exactly. Other tests skip the data file and put
 * synthetic computers straight into slice points to check measures, grouping, stopping rules and
 * file names. Files are named relative to the working directory, so tests that touch them use the
 * fixture that changes into a folder of their own.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/simplexppmanager.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::writeFile;

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder: the manager writes its dumps and tables where it runs.
class InFreshFolder : public ::testing::Test {
protected:
  // The old working directory is saved before anything changes. The folder name joins the suite
  // and test names, so two tests of this program do not share one, and clearing it first drops
  // whatever an aborted earlier run left behind.
  void SetUp() override {
    previous_ = fs::current_path();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("qb_ppman_" + std::string(info->test_suite_name()) + "_" + info->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  void TearDown() override {
    // Leave the folder before deleting it: some platforms refuse to remove the current directory,
    // and on others the next current_path() call would fail.
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  fs::path previous_, folder_;
};

// A file that does not exist yields an empty string rather than an error, because a stream that
// failed to open inserts no characters. Callers therefore read an empty result as "absent or
// empty", and a find on it gives npos.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void readManager(SimplexPPManager& m, const std::string& text) {
  std::istringstream in(text);
  in >> m;
}

// The manager is local, so each expected stop starts from default values and nothing read by an
// earlier bad configuration carries over.
void readFresh(const std::string& text) {
  SimplexPPManager m;
  readManager(m, text);
}

// ---- stored data of a space-time box -------------------------------------------------------------

typedef std::vector<double> Point;

// u = A x + t w in the unit square times [0, 1]; strain sym(A); stress of the isotropic
// plane-strain law with E and nu, computed here.
const double kA[2][2] = {{2.0, 1.0}, {0.5, 3.0}};
// The time part is the same vector all over a time plane, so it moves the displacement from slice
// to slice without touching strain or stress.
const double kW[2] = {0.25, -0.5};
const double kE = 2.0, kNu = 0.3;

// Returns the components in the order (0,0), (1,1), (0,1), with the shear taken from the tensor
// strain, not the doubled engineering strain. With c = 2 / (1.3 * 0.4) = 3.846 and strains 2, 3
// and 0.75 the result is about 8.846, 10.385 and 1.154.
std::array<double, 3> stressOfSymA() {
  const double c = kE / ((1 + kNu) * (1 - 2 * kNu));
  const double e00 = kA[0][0], e11 = kA[1][1], e01 = 0.5 * (kA[0][1] + kA[1][0]);
  return {{(1 - kNu) * c * e00 + kNu * c * e11, kNu * c * e00 + (1 - kNu) * c * e11,
           (1 - 2 * kNu) * c * e01}};
}

// Values per component at point x = (x, y, t).
std::vector<double> displacementAt(const Point& x) {
  // Example: at (1, 1, 0.5) this gives 2 + 1 + 0.125 = 3.125 and 0.5 + 3 - 0.25 = 3.25.
  return {kA[0][0] * x[0] + kA[0][1] * x[1] + x[2] * kW[0],
          kA[1][0] * x[0] + kA[1][1] * x[1] + x[2] * kW[1]};
}

// Maps reference coordinates to the simplex: alpha(j) weighs vertex j + 1 and vertex 0 takes the
// rest, 1 minus their sum. So v must hold one more vertex than alpha has entries; alpha = (1, 0,
// 0) lands on v[1].
Point pointAt(const std::vector<Point>& v, const VECTOR& alpha) {
  Point x = v[0];
  for (int j = 0; j < alpha.extent(0); ++j)
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += alpha(j) * (v[static_cast<std::size_t>(j) + 1][i] - v[0][i]);
  return x;
}

// A block of projected components (MONOMIALHIER coefficients of the basis).
VisFieldTensor projectedBlock(int order, int type, int leading, int entries,
                              const std::function<std::vector<double>(const Point&)>& f,
                              const std::vector<Point>& vertices, const SimplexBasis& basis) {
  VisFieldTensor b;
  b.order = order;
  b.tensorType = type;
  b.leadingSize = leading;
  b.entryCount = entries;
  // The block's sizes come from the basis it is projected on, so a reader configured with another
  // order can notice the difference by the number of values per entry.
  b.fieldId = basis.basisOrder;
  b.dimension = basis.basisDimension;
  b.valuesPerEntry = basis.basis.dof;
  const ProjectionMatrix& P = basis.getProjectionMatrix();
  b.rows.assign(static_cast<std::size_t>(entries), std::vector<double>(static_cast<std::size_t>(basis.basis.dof), 0.0));
  // Coefficient k of entry e is the sum over the quadrature points of P(k, q) times component e of
  // f at that point. The function must return at least as many components as there are entries, in
  // the order in which the rows are stored. A field that is linear or constant lies in the span of
  // a basis of order 1 or higher, so the projection loses nothing.
  for (int q = 0; q < basis.numQuadPts; ++q) {
    const std::vector<double> v = f(pointAt(vertices, basis.quadPts(q).crd));
    for (int e = 0; e < entries; ++e)
      for (int k = 0; k < basis.basis.dof; ++k)
        b.rows[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)] += P(k, q) * v[static_cast<std::size_t>(e)];
  }
  return b;
}

// Flag of the box facet that the points of a tetrahedron facet share, -1 inside.
int boxFacetFlag(const std::vector<Point>& pts) {
  // A facet lies on a box side only when all its points have the same coordinate 0 or 1 on one
  // axis. A proper triangle can lie in just one such plane, so the first match decides. Example:
  // three points with y = 1 match axis 1, side 1 and give 1 + 2 + 1 = 4.
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      bool all = true;
      for (const Point& p : pts) all = all && std::abs(p[static_cast<std::size_t>(axis)] - side) < 1e-12;
      if (all) return 1 + 2 * axis + side;  // x0: 1, x1: 2, y0: 3, y1: 4, t0: 5, t1: 6
    }
  return -1;
}

// The six tetrahedra of the unit cube along its main diagonal, cell flag 1, with the fields
// displacement (position 0) and stress (position 1).
void writeBoxData(const std::string& path, int order) {
  // The order passed here has to agree with the order that the configuration names for dimension
  // 3; boxConfig names 1. A failed ASSERT in this helper only leaves the helper, and the calling
  // test goes on.
  SimplexBasis basis;
  basis.setup(3, order, MONOMIALHIER, false);
  // Each permutation is the order in which a path from (0,0,0) to (1,1,1) steps along the axes,
  // and its four stops are the vertices of one tetrahedron. For {1, 0, 2} they are (0,0,0),
  // (0,1,0), (1,1,0), (1,1,1). The six have volume 1/6 each and fill the cube without overlap.
  const std::array<std::array<int, 3>, 6> perms = {
      {{{0, 1, 2}}, {{0, 2, 1}}, {{1, 0, 2}}, {{1, 2, 0}}, {{2, 0, 1}}, {{2, 1, 0}}}};
  const std::array<double, 3> s = stressOfSymA();
  std::ofstream out(path);
  std::int64_t id = 1;
  for (const auto& perm : perms) {
    std::vector<Point> v(4, Point(3, 0.0));
    for (int k = 1; k <= 3; ++k) {
      // Start from the previous vertex and raise one more coordinate to 1, so the copy has to come
      // before the assignment.
      v[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(k) - 1];
      v[static_cast<std::size_t>(k)][static_cast<std::size_t>(perm[static_cast<std::size_t>(k) - 1])] = 1.0;
    }
    SliceSimplex simplex;
    ASSERT_TRUE(simplex.setVertices(v, true));
    simplex.id = id++;
    simplex.ownFacetFlag = 1;
    // Facet i is the one opposite vertex i, built from the other three vertices. The flags are
    // pushed in that order, so entry i of facetFlags belongs to the facet that leaves out vertex
    // i.
    for (int i = 0; i <= 3; ++i) {
      std::vector<Point> facet;
      for (int j = 0; j <= 3; ++j)
        if (j != i) facet.push_back(v[static_cast<std::size_t>(j)]);
      simplex.facetFlags.push_back(boxFacetFlag(facet));
    }
    simplex.fields.blocks.push_back(projectedBlock(1, 0, 2, 2, displacementAt, v, basis));
    // A symmetric 2 x 2 tensor is stored by its lower triangle, (0,0), (1,0), (1,1), hence three
    // entries with a leading size of 2. stressOfSymA puts the shear last, which is why the indices
    // run 0, 2, 1. The stress is constant, so the point is ignored.
    simplex.fields.blocks.push_back(projectedBlock(
        2, 1, 2, 3, [&s](const Point&) { return std::vector<double>{s[0], s[2], s[1]}; }, v, basis));
    simplex.print(out);
  }
}

// Names position 0 as displacement and position 1 as stress, matching the order in which
// writeBoxData pushes its blocks. Displacement is asked for with its value and three derivative
// kinds, stress with its value alone, which makes five tensors in all.
const char* const kSelection =
    "simplexRaw 1\n"
    "{ pos2phyName { 0 { pfc phyF Disp cT val } 1 { pfc phyF StrsL cT val } } }\n"
    "{ compTypes_4_fldPos { { pfc phy Disp cT val } { compTypes { val SDX DT DTDX } }\n"
    "                        { pfc phy StrsL cT val } { compTypes { val } } } }\n";

// Builds a whole configuration around one post-processing set. setBody goes inside that set, while
// extra is placed before the data file name, where its keys are read first; the key order matters
// because the file name derives other values. The four orders serve dimensions 0 to 3, and
// coordinate 2 is time.
std::string boxConfig(const std::string& setBody, const std::string& extra = "") {
  return std::string("{ crdSize 3 timeIndex 2 basisPolynomialOrders { 0 1 1 1 }\n") + extra +
         " dataFileNameWOExt box\n" + kSelection + " iPPsets 1 { " + setBody + " } }\n";
}

// The vertices of the box lie at t = 0 and t = 1, so none of the three planes passes through a
// vertex or lies in a time facet. The trailing blank lets the callers append further keys.
const char* const kTimeScheme =
    "intersectionSchemes 1 { vals { 3 vals { 0.2 } { 0.5 } { 0.8 } } } ";

// ---- configuration ------------------------------------------------------------------------------

class ManagerConfigTest : public InFreshFolder {};

// Reading the data file name at once derives the data and meta file names, the dimension, the
// coordinate range, the end time and the output base name. Later keys then act on values already
// derived.
TEST_F(ManagerConfigTest, DerivationsFollowTheOrderOfTheKeys) {
  writeFile("dataPrerenderOutPrerenderOut.txt", "17 2 1\n");
  // The meta file name comes from the data file name with every "PrerenderOut" turned into
  // "PrerenderMetaOut"; the stem holds it twice so that replacing just the first would be noticed.
  writeFile("dataPrerenderMetaOutPrerenderMetaOut.txt", "0 0 0 1 1 1 tMin 0 tMax 5");
  {
    SimplexPPManager m;
    readManager(m, "{ dataFileNameWOExt dataPrerenderOutPrerenderOut dataFileExt dat }");
    EXPECT_EQ("dataPrerenderOutPrerenderOut.txt", m.dataFileName);  // a later extension is too late
    EXPECT_EQ("dataPrerenderMetaOutPrerenderMetaOut.txt", m.metaFileName);
    EXPECT_EQ(2, m.maxDimension);  // the integer after the file's first word
    EXPECT_EQ(std::vector<double>({0, 0, 0}), m.dataCrdMin);
    EXPECT_EQ(std::vector<double>({1, 1, 1}), m.dataCrdMax);
    EXPECT_EQ(5.0, m.dataEndTime);
    EXPECT_EQ("dataPrerenderOutPrerenderOut", m.pp_outputFileNameBaseWOExt);
  }
  {
    // fakeTestNo first: no data file needed, dimension 3 and base "fake"; later keys override.
    SimplexPPManager m;
    // No file called nowhere.txt exists, yet reading must not stop, and the base name "fake" set
    // by the first key must survive the file name that follows. The closing -2 still has to leave
    // the dimension at 2.
    readManager(m, "{ fakeTestNo 1 dataFileNameWOExt nowhere maxDimension 2 maxDimension -2 }");
    EXPECT_EQ(2, m.maxDimension);
    EXPECT_EQ("fake", m.pp_outputFileNameBaseWOExt);
  }
}

// Numbers are taken up to the first word that is not one; the first half becomes the lower corner
// and the second half the upper. Six numbers give 3 + 3, five give 2 + 2. An end time of -1 stands
// for a file without tMax.
TEST_F(ManagerConfigTest, MetaFileNumbers) {
  struct Case {
    std::string text;
    std::vector<double> lo, hi;
    double end;
  };
  const std::vector<Case> cases = {
      {"0 0 0 1 1 1 tMin 0 tMax 5", {0, 0, 0}, {1, 1, 1}, 5.0},
      {"0 0 1 1 9 tMin 0 tMax 2.5", {0, 0}, {1, 1}, 2.5},  // the odd fifth number is dropped
      {"0 -1 2 3", {0, -1}, {2, 3}, -1.0},                  // the number at the very end is kept
      {"0 1 stop 7 8", {0}, {1}, -1.0},
  };
  // The data file has to exist even though this test looks at the meta file alone, because the
  // manager opens it to learn the dimension.
  writeFile("dataPrerenderOut.txt", "1 1 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile("dataPrerenderMetaOut.txt", c.text);
    SimplexPPManager m;
    readManager(m, "{ dataFileNameWOExt dataPrerenderOut }");
    EXPECT_EQ(c.lo, m.dataCrdMin);
    EXPECT_EQ(c.hi, m.dataCrdMax);
    EXPECT_EQ(c.end, m.dataEndTime);
  }
}

TEST_F(ManagerConfigTest, ManagerKeysAndReferenceRules) {
  struct Case {
    std::string body;
    bool hasTime;
    int timeIndex;
    bool hasRefSln;
    int numRefSlns;
  };
  // Rows without timeIndex expect 3. Listing reference solutions turns hasRefSln on by itself and
  // sets their count, and a later hasRefSln 0 takes the count back to 0 as well.
  const std::vector<Case> cases = {
      {"hasTime yes", true, 3, false, 0},
      {"hasTime 0", false, 3, false, 0},
      {"hasTime 0 hasTime x", false, 3, false, 0},  // another first character keeps the value
      {"timeIndex -1", false, -1, false, 0},
      {"refSlnNumbers { 0 2 }", true, 3, true, 2},
      {"refSlnNumbers { 0 2 } hasRefSln 0", true, 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    SimplexPPManager m;
    // The tested keys stand in the middle of the block, so the keys after them also prove that
    // each row was consumed to its exact end.
    readManager(m, "{ fakeTestNo 1 dataFileNameWOExt x " + c.body + " crdSize 3 " +
                       "preName4OutputFields ab_ printLatexNames n basisPolynomialOrders { 0 2 } "
                       "basisPolynomialOrders { 1 } }");
    EXPECT_EQ(c.hasTime, m.hasTime);
    EXPECT_EQ(c.timeIndex, m.timeIndex);
    EXPECT_EQ(c.hasRefSln, m.hasRefSln);
    EXPECT_EQ(c.numRefSlns, m.numRefSlns);
    EXPECT_EQ(3, m.crdSize);
    EXPECT_EQ("ab_", m.preName4OutputFields);
    EXPECT_FALSE(m.printLatexNames);
    EXPECT_EQ(std::vector<int>({0, 2, 1}), m.basisPolynomialOrders);  // a repeated key appends
  }
}

// The first set names nearly every key, the second is empty and shows the defaults. Some modes are
// settled only when the block closes: a facet list turns "off" into partial, a dimension list does
// the same for dimensionProcess, and "partial" without an interior list falls back to on.
TEST_F(ManagerConfigTest, SetBlockClosingRules) {
  SimplexPPManager m;
  readManager(m,
              "{ fakeTestNo 1 dataFileNameWOExt x iPPsets 2 "
              "{ facetProcess off facets2Process { 3 } processInteriorFacets 1 "
              "  ppfTypes { 0 Hole 5 BetweenSubDomains 5 FractureLike } flgOld2New { 1 7 1 8 2 9 } "
              "  interiorProcess partial dimensions2Process { 2 } numPtsMax 4 "
              "  useDomainMeasureDecrease yes ignoreInIntersectPlaneCells n measureDomainTotal 2.5 "
              "  ppsetName mine formulations 2 SL DM simplexRaw_index 3 } "
              "{ } }");
  ASSERT_EQ(2u, m.sets.size());
  const OnePPSet& a = m.sets[0];
  EXPECT_EQ(oo_partial, a.facetProcess);
  // Only 3 is listed; with processInteriorFacets on, the expected set also holds the flag 0.
  EXPECT_EQ(std::set<int>({0, 3}), a.facets2Process);
  // Flag 5 and old flag 1 each appear twice in their lists, and the later entry wins: FractureLike
  // replaces BetweenSubDomains, and 8 replaces 7.
  EXPECT_EQ(ppft_Zero, a.ppfTypes.at(0));
  EXPECT_EQ(ppft_FractureLike, a.ppfTypes.at(5));
  EXPECT_EQ((std::map<int, int>{{1, 8}, {2, 9}}), a.flgOld2New);
  EXPECT_EQ(oo_on, a.interiorProcess);  // partial without a list turns back to on
  EXPECT_EQ(oo_partial, a.dimensionProcess);
  EXPECT_EQ(4, a.numPtsMax);
  EXPECT_TRUE(a.useDomainMeasureDecrease);
  EXPECT_FALSE(a.ignoreInIntersectPlaneCells);
  EXPECT_EQ(2.5, a.measureDomainTotal);
  EXPECT_EQ("mine", a.ppsetName);
  EXPECT_EQ(std::vector<physicsT>({pt_SL, pt_DM}), a.formulations);
  EXPECT_EQ(3, a.simplexRaw_index);
  const OnePPSet& b = m.sets[1];
  EXPECT_EQ(1, b.index);
  EXPECT_EQ(oo_on, b.facetProcess);
  EXPECT_FALSE(b.useDomainMeasureDecrease);  // the plain stopping rule by default
  EXPECT_EQ((std::map<int, ppfT>{{0, ppft_Zero}}), b.ppfTypes);
}

// Every point's indices against a brute-force enumeration with the first scheme fastest.
TEST_F(ManagerConfigTest, SliceGridsOfZeroToThreeSchemes) {
  // The shapes give 1, 5, 12 and 12 points on 1, 1, 3 and 6 lines. With no scheme there is still
  // one point, the uncut domain, with an empty index.
  const std::vector<std::vector<int>> shapes = {{}, {5}, {3, 4}, {2, 3, 2}};
  for (const std::vector<int>& shape : shapes) {
    SCOPED_TRACE(shape.size());
    std::ostringstream schemes;
    schemes << "intersectionSchemes " << shape.size() << " ";
    for (int n : shape) {
      schemes << "{ vals { " << n << " vals";
      for (int i = 0; i < n; ++i) schemes << " { " << 0.1 * (i + 1) << " }";
      schemes << " } } ";
    }
    SimplexPPManager m;
    readManager(m, "{ fakeTestNo 1 dataFileNameWOExt x maxDimension 3 iPPsets 1 { " +
                       schemes.str() + " formulations 1 SL } }");
    m.fakeTestNo = -1;  // the built-in set would replace the first scheme's planes
    m.setUp();
    const OnePPSet& set = m.sets[0];
    int total = 1, lines = 1;
    for (std::size_t k = 0; k < shape.size(); ++k) {
      total *= shape[k];
      // Each combination of all schemes but the last is one line, and with it one group of output
      // files; the last scheme runs along the line.
      if (k + 1 < shape.size()) lines *= shape[k];
    }
    EXPECT_EQ(total, set.totalNumberIntersectionCombinations);
    EXPECT_EQ(lines, set.totalNumberIntersectionFiles);
    EXPECT_EQ(shape.empty() ? 1 : shape.back(), set.numPts);
    const FormulationData& fd = set.formulationData[0];
    ASSERT_EQ(static_cast<std::size_t>(total), fd.points.size());
    ASSERT_EQ(static_cast<std::size_t>(lines), fd.lines.size());
    // idx counts like an odometer whose first digit turns fastest, so after p steps it holds the
    // indices expected for point p.
    std::vector<int> idx(shape.size(), 0);
    for (int p = 0; p < total; ++p) {
      const SlicePoint& pt = fd.points[static_cast<std::size_t>(p)];
      EXPECT_EQ(idx, pt.indexMatrix) << p;
      int line = 0, factor = 1;
      for (std::size_t k = 0; k + 1 < shape.size(); ++k) {
        // The line number uses the same first-fastest weights but leaves out the last index. For
        // shape {2, 3, 2} and indices (1, 2, 1) the line is 1 + 2 * 2 = 5, and the point is 5 + 1
        // * 6 = 11.
        line += idx[k] * factor;
        factor *= shape[k];
      }
      EXPECT_EQ(line, pt.indexLinear2output) << p;
      if (!shape.empty()) {
        EXPECT_EQ(idx.back(), pt.lastIndex);
        // A tolerance is needed because the plane passed through text: 0.1 * 3 is not the same
        // double as the one read from "0.3".
        EXPECT_NEAR(0.1 * (idx.back() + 1), pt.lastIndexValue, 1e-15);
        // The line must lead back to the point: its entry at the last index is the linear number
        // p, and linearIndex must return the same from the full index.
        EXPECT_EQ(p, fd.lines[static_cast<std::size_t>(line)]
                         .indicesLinear4integrators[static_cast<std::size_t>(idx.back())]);
        std::vector<int> withoutLast(idx.begin(), idx.end() - 1);
        EXPECT_EQ(withoutLast, fd.lines[static_cast<std::size_t>(line)].indexMatrix);
        EXPECT_EQ(p, set.linearIndex(idx, false));
      } else {
        EXPECT_EQ(0, pt.lastIndex);
        EXPECT_EQ(0.0, pt.lastIndexValue);
      }
      for (std::size_t k = 0; k < idx.size(); ++k) {
        // Raise the first index; when it reaches its size, set it to 0 and carry into the next
        // one.
        if (++idx[k] < shape[k]) break;
        idx[k] = 0;
      }
    }
    // The set dump names the grid.
    const std::string dump = fileText("OnePPSet0.txt");
    EXPECT_NE(std::string::npos,
              dump.find("totalNumberIntersectionCombinations\t" + std::to_string(total) + "\t"));
  }
}

// Two kinds of stops are covered: faults in the text, found while reading, and contradictions
// between keys, found by setUp once everything has been read.
TEST_F(ManagerConfigTest, Stops) {
  // The second number makes the dimension 3, which the basis-order and scheme checks below rely
  // on.
  writeFile("one.txt", "1 3 1\n");
  QB_EXPECT_FATAL(readFresh("x"), "istream should start with {");
  QB_EXPECT_FATAL(readFresh("{ nokey 1 }"), "invalid option");
  QB_EXPECT_FATAL(readFresh("{ crdSize x }"),
                  "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readFresh("{ dataFileNameWOExt missing }"),
                  "File cannot be opened");
  QB_EXPECT_FATAL(readFresh("{ basisPolynomialOrders x }"),
                  "istream should start with {");
  QB_EXPECT_FATAL(readFresh("{ basisPolynomialOrders { 1 a } }"),
                  "Expect an order");
  QB_EXPECT_FATAL(readFresh("{ iPPsets 1 { ppfTypes { a BC } } }"),
                  "Need to read a face flag here");
  QB_EXPECT_FATAL(readFresh("{ iPPsets 1 { flgOld2New { 1 b } } }"),
                  "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readFresh("{ iPPsets 1 { bad 1 } }"),
                  "invalid option");
  // An empty block is valid to read; the dimension is demanded only when the grid is built.
  QB_EXPECT_FATAL(
      {
        SimplexPPManager m;
        readManager(m, "{ }");
        m.setUp();
      },
      "the simplex post-processing has no maximum dimension: give maxDimension or a data file\n");
  QB_EXPECT_FATAL(
      {
        SimplexPPManager m;
        readManager(m, "{ dataFileNameWOExt one basisPolynomialOrders { 0 1 } }");
        m.setUp();
      },
      "basisPolynomialOrders gives 2 orders, the dimensions 0 to 3 need 4\n");
  // Each scheme adds one cutting plane and three planes already reduce a tetrahedron to a point,
  // so a fourth is refused in setUp even though the reader accepts it.
  QB_EXPECT_FATAL(
      {
        SimplexPPManager m;
        readManager(m, std::string("{ dataFileNameWOExt one iPPsets 1 { intersectionSchemes 4 ") +
                           "{ vals { 1 vals { 0 } } } { vals { 1 vals { 0 } } } { vals { 1 vals { 0 } } } "
                           "{ vals { 1 vals { 0 } } } } }");
        m.setUp();
      },
      "the post-processing set 0 has 4 intersection schemes; a cut takes at most three planes\n");
}

// ---- measures and groups ------------------------------------------------------------------------

PPSimpIntegrandComputer* put(SlicePoint& p, int i, int f, double total, double fromBoundary) {
  // Registers one synthetic computer under interior i, or under facet f of that interior; f = -1
  // means "the interior itself", so 0 is an ordinary facet flag. The point adopts the computer and
  // counts it in ownedCount, while the maps hold plain pointers. A second call with the same flags
  // would overwrite the map entry.
  PPSimpIntegrandComputer* c = p.adopt(newFakeSLComputer(f != -1));
  c->totalMeasure = total;
  c->interiorMeasureFromBndryIntegral = fromBoundary;
  if (f == -1) p.interiorComputers[i] = c;
  else p.facetComputers[i][f] = c;
  return c;
}

// Without facets the interior measures are the computers' own totals. Flag -1 is the whole domain,
// 2 + 3 = 5, and it counts as an entry, so two interiors give numInteriors = 3.
TEST(FlagMeasuresTest, InteriorsOnly) {
  SlicePoint p;
  put(p, 1, -1, 2.0, 0.0);
  put(p, 2, -1, 3.0, 0.0);
  FlagMeasures m;
  p.computeFlagMeasures(m, {});
  EXPECT_EQ(2.0, m.interiors.at(1).measure);
  EXPECT_EQ(3.0, m.interiors.at(2).measure);
  EXPECT_EQ(5.0, m.totalInteriorMeasure);
  EXPECT_EQ(5.0, m.interiors.at(-1).measure);
  EXPECT_EQ(3, m.numInteriors);
}

TEST(FlagMeasuresTest, FacetsOfEveryType) {
  // Interior 1 (measure 2) and 2 (measure 1) meet at the subdomain facet 9 (length 1 from both
  // sides); 4 is a boundary, 11 a hole of area 0.5 in interior 1, 20 a crack of length 2 counted
  // from both faces.
  const std::map<int, ppfT> types = {{0, ppft_Zero}, {9, ppft_BetweenSubDomains}, {11, ppft_Hole},
                                     {20, ppft_FractureLike}};
  // The last two arguments are the size of the facet and its share of the interior's measure from
  // the boundary integral. A hole contributes a negative share since it takes area away.
  SlicePoint p;
  put(p, 1, -1, 2.0, 0.0);
  put(p, 2, -1, 1.0, 0.0);
  put(p, 1, 4, 3.0, 1.5);
  put(p, 1, 9, 1.0, 1.0);
  put(p, 1, 11, 2.0, -0.5);
  put(p, 1, 20, 4.0, 0.0);
  put(p, 2, 4, 2.0, 0.5);
  put(p, 2, 9, 1.0, 0.5);
  FlagMeasures m;
  p.computeFlagMeasures(m, types);
  EXPECT_DOUBLE_EQ(2.0, m.interiors.at(1).measureID);  // 1.5 + 1 - 0.5 (the hole lowers it)
  EXPECT_DOUBLE_EQ(2.5, m.interiors.at(1).measureIDnoHole);
  // Each side of the subdomain facet reported length 1, so 1 + 1 is halved back to 1; the crack's
  // 4, counted from both faces, becomes 2.
  EXPECT_DOUBLE_EQ(1.0, m.facets.at(9).measure);  // halved
  EXPECT_DOUBLE_EQ(2.0, m.facets.at(20).measure);
  EXPECT_DOUBLE_EQ(2.0, m.facets.at(11).measure);  // a hole keeps its measure
  EXPECT_DOUBLE_EQ(0.5, m.totalMeasureHoles);
  EXPECT_DOUBLE_EQ(2.0, m.interiors.at(1).flag2measure.at(20));  // crack halved per interior
  EXPECT_DOUBLE_EQ(1.0, m.interiors.at(-1).flag2measure.at(9));  // merged 2, then halved
  // Flag 4 contributes 3 from interior 1 and 2 from interior 2. A boundary facet is seen from one
  // side only, so nothing is halved.
  EXPECT_DOUBLE_EQ(5.0, m.totalFacetMeasures[ppft_BC]);
  EXPECT_DOUBLE_EQ(3.0, m.totalInteriorMeasure);
  EXPECT_EQ(std::set<int>({4}), m.facetType2FacetFlag.at(ppft_BC));  // 4 is not listed: BC
  EXPECT_EQ(0u, types.count(4));

  struct Row {
    bool facet;
    // With i = -1 a facet row covers the interiors together, and with i = -2 the value f is read
    // as a facet type instead of a flag. f = -1 asks for the facets around interior i as one
    // group.
    int i, f;
    double manifold, total, net, hole;
  };
  const std::vector<Row> rows = {
      {false, 1, -1, 2.0, 2.5, 2.0, 0.5},
      {false, -1, -1, 3.0, 3.0, 3.0, 0.0},  // -1 keeps the boundary-only noHole sum 2.0
      {true, -1, 9, 1.0, 3.0, 3.0, 0.0},
      {true, -2, ppft_FractureLike, 2.0, 3.0, 3.0, 0.0},
      {true, 1, -1, 4.0, 2.5, 2.0, 0.5},  // BC and subdomain facets only
      {true, 1, 11, 2.0, 2.5, 2.0, 0.5},  // the hole row reports the hole's area
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.i) + " " + std::to_string(r.f));
    // getMeasures reports through these four references: the size of the manifold itself, the
    // domain measure without holes taken off, the net measure and the hole area. For interior 1
    // that is 2, 2.5, 2 and 0.5, the last being the difference of the two before it.
    double a, b, c, d;
    m.getMeasures(r.facet, r.i, r.f, a, b, c, d, types);
    EXPECT_DOUBLE_EQ(r.manifold, a);
    EXPECT_DOUBLE_EQ(r.total, b);
    EXPECT_DOUBLE_EQ(r.net, c);
    EXPECT_DOUBLE_EQ(r.hole, d);
  }
  double a, b, c, d;
  // The four stops differ in what is unknown: a type number beyond the enumeration, an interior
  // flag, a facet flag, and a facet that exists but does not touch that interior, since 20 was put
  // on interior 1 alone.
  QB_EXPECT_FATAL(m.getMeasures(true, -2, 5, a, b, c, d, types), "(facetFlag >= ppft_SIZE)");
  QB_EXPECT_FATAL(m.getMeasures(false, 7, -1, a, b, c, d, types), "Cannot find interior flag");
  QB_EXPECT_FATAL(m.getMeasures(true, -1, 8, a, b, c, d, types), "Cannot find facet with given flag");
  QB_EXPECT_FATAL(m.getMeasures(true, 2, 20, a, b, c, d, types),
                  "Could not find facet flag attched to interior flag");
}

// With no interior computer the boundary shares stand in for the measure: 1.25 + 0.25 = 1.5. The
// facet's entry for interior 3 holds that interior measure, not the facet's own size 4.
TEST(FlagMeasuresTest, OnlyFacetsTakeTheBoundaryIntegrals) {
  SlicePoint p;
  put(p, 3, 4, 4.0, 1.25);
  put(p, 3, 5, 1.0, 0.25);
  FlagMeasures m;
  p.computeFlagMeasures(m, {});
  EXPECT_DOUBLE_EQ(1.5, m.interiors.at(3).measure);
  EXPECT_DOUBLE_EQ(1.5, m.facets.at(4).flag2measure.at(3));
}

// With a single interior the whole domain equals it, so flag -1 points to the same computer
// instead of a copy. interiorAliases records the shared entry, and the owned count stays 1, which
// keeps one computer from being released twice.
TEST(SlicePointGroupsTest, OneInteriorIsSharedWithTheWholeDomainAndDeletedOnce) {
  SlicePoint p;
  PPSimpIntegrandComputer* c = put(p, 1, -1, 2.0, 0.0);
  p.valuesMatrix = {0.5};
  FlagMeasures m;
  p.computeFlagMeasures(m, {});
  p.computeGroups(m, {}, {1}, 1, -1, -1, -1);
  EXPECT_EQ(c, p.interiorComputers.at(-1));
  EXPECT_EQ(std::vector<int>({-1}), p.interiorAliases);
  EXPECT_EQ(1, p.ownedCount());
}

TEST(SlicePointGroupsTest, SumsPerRegionFacetFlagAndType) {
  // Flag 4 is left out of the map and so counts as a plain boundary (BC), while 9 and 11 get their
  // types from it. The group around interior 1 is 3 + 1 = 4: the hole's length 2 stays out.
  const std::map<int, ppfT> types = {{9, ppft_BetweenSubDomains}, {11, ppft_Hole}};
  SlicePoint p;
  p.valuesMatrix = {0.0};
  put(p, 1, -1, 2.0, 0.0);
  put(p, 2, -1, 1.0, 0.0);
  put(p, 1, 4, 3.0, 1.5);
  put(p, 1, 9, 1.0, 1.0);
  put(p, 2, 9, 1.0, 0.5);
  put(p, 1, 11, 2.0, -0.5);
  FlagMeasures m;
  p.computeFlagMeasures(m, types);
  p.computeGroups(m, types, {1}, 1, -1, -1, -1);
  // -1 sums both interiors; (1, -1) the BC and subdomain facets of 1; (-1, 9) both sides of 9;
  // (-1, 4) and (-1, 11) are aliases of their one side; (-2, BC) and (-2, Hole) of those.
  EXPECT_DOUBLE_EQ(3.0, p.interiorComputers.at(-1)->totalMeasure);
  EXPECT_DOUBLE_EQ(4.0, p.facetComputers.at(1).at(-1)->totalMeasure);
  EXPECT_DOUBLE_EQ(2.0, p.facetComputers.at(-1).at(9)->totalMeasure);
  EXPECT_EQ(p.facetComputers.at(1).at(4), p.facetComputers.at(-1).at(4));
  EXPECT_EQ(p.facetComputers.at(-1).at(4), p.facetComputers.at(-2).at(ppft_BC));
  EXPECT_EQ(p.facetComputers.at(1).at(11), p.facetComputers.at(-2).at(ppft_Hole));
  // 6 read, plus the sums: interiors, (1, -1), (2, -1), (-1, 9).
  EXPECT_EQ(10, p.ownedCount());
}

// ---- slice integration against closed forms ------------------------------------------------------

class SliceIntegrationTest : public InFreshFolder {};

// The box has the same unit square as cross-section at each time, so the three slices must give
// identical areas, strains and stresses although the displacement changes between them.
TEST_F(SliceIntegrationTest, TimeSlicesOfABoxGiveItsCrossSectionAndAverages) {
  writeBoxData("box.txt", 1);
  SimplexPPManager m;
  readManager(m, boxConfig(std::string(kTimeScheme) + "facets2Process { 1 2 3 4 } formulations 1 SL"));
  m.setUp();
  m.integrateDataFile();
  OnePPSet& set = m.sets[0];
  FormulationData& fd = set.formulationData[0];
  // Finalisation comes after the whole file has been integrated, since the group around an
  // interior read below, facet flag -1, is made from the complete facet computers.
  fd.finalize(set);
  ASSERT_EQ(2, fd.lastPoint);
  const std::array<double, 3> s = stressOfSymA();
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const SlicePoint& pt = fd.points[static_cast<std::size_t>(p)];
    const PPSimpIntegrandComputer& in = *pt.interiorComputers.at(1);
    EXPECT_NEAR(1.0, in.totalMeasure, 1e-12);
    EXPECT_GT(in.simpCntr, 0);
    EXPECT_GE(in.simpPIntersectedCntr, in.simpCntr);
    const TensorTable& t = in.integrals;
    // Average strain sym(A) and stress of the law.
    const vTensor<double>& eps = t.rows[1][0];
    const vTensor<double>& sig = t.rows[1][1];
    EXPECT_NEAR(kA[0][0], eps(0, 0), 1e-10);
    EXPECT_NEAR(kA[1][1], eps(1, 1), 1e-10);
    EXPECT_NEAR(0.5 * (kA[0][1] + kA[1][0]), eps(1, 0), 1e-10);
    EXPECT_NEAR(s[0], sig(0, 0), 1e-10);
    EXPECT_NEAR(s[1], sig(1, 1), 1e-10);
    EXPECT_NEAR(s[2], sig(1, 0), 1e-10);
    // Boundary facets: the divergence theorem gives the full gradient A and the measure.
    const PPSimpIntegrandComputer& around = *pt.facetComputers.at(1).at(-1);
    // The facet group yields the unsymmetric gradient, whereas the interior gives just its
    // symmetric part. The constant t w drops out because the outward normals around a closed
    // boundary sum to zero, so all four side flags are needed for this to hold. The group's own
    // measure is the perimeter, 4.
    const vTensor<double>& grad = around.integrals.rows[1][6];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(kA[i][j], grad(i, j), 1e-10) << i << j;
    EXPECT_NEAR(1.0, around.interiorMeasureFromBndryIntegral, 1e-12);
    EXPECT_NEAR(4.0, around.totalMeasure, 1e-12);
    EXPECT_NEAR(1.0, pt.measures.interiors.at(1).measureID, 1e-12);
  }
  // The time facets 5 and 6 were not asked for.
  EXPECT_EQ(0u, fd.points[0].facetComputers.at(1).count(5));
}

TEST_F(SliceIntegrationTest, ContributionFilters) {
  writeBoxData("box.txt", 1);
  struct Case {
    std::string body;
    bool interior;
    std::set<int> facets;
  };
  // Each row lists what the filter lets through, before geometry is considered. In the renumbering
  // row the cell flag 1 becomes 7 and passes the interior list, and facet 3 becomes 0, which
  // processInteriorFacets admits. The last row drops everything because the cells have dimension
  // 3. Facets inside the box, flagged -1, appear in no row.
  const std::vector<Case> cases = {
      {"", true, {1, 2, 3, 4, 5, 6}},
      {"interiorProcess off facets2Process { 2 }", false, {2}},
      {"facetProcess off", true, {}},
      {"interiors2Process { 7 }", false, {1, 2, 3, 4, 5, 6}},
      {"flgOld2New { 1 7 3 0 } interiors2Process { 7 } processInteriorFacets 1", true, {0, 2, 4, 5, 6, 7}},  // the facet flag 1 becomes 7 as well
      {"dimensions2Process { 2 }", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    SimplexPPManager m;
    readManager(m, boxConfig(std::string(kTimeScheme) + c.body + " formulations 1 SL"));
    m.setUp();
    m.integrateDataFile();
    const SlicePoint& pt = m.sets[0].formulationData[0].points[1];
    EXPECT_EQ(c.interior, !pt.interiorComputers.empty());
    std::set<int> facets;
    for (const auto& e : pt.facetComputers)
      for (const auto& f : e.second) facets.insert(f.first);
    // The time planes 0.2, 0.5, 0.8 meet no time facet.
    std::set<int> expected = c.facets;
    expected.erase(5);
    expected.erase(6);
    EXPECT_EQ(expected, facets);
  }
}

// For DM a facet leaves a map entry whose pointer is null, so code that walks facetComputers must
// test the pointer before using it. The simplices still count as processed.
TEST_F(SliceIntegrationTest, DamageFacetsGetEmptyEntriesAndTheComputerTableStops) {
  writeBoxData("box.txt", 1);
  {
    SimplexPPManager m;
    readManager(m, boxConfig(std::string(kTimeScheme) + "interiorProcess off formulations 1 DM"));
    m.setUp();
    m.integrateDataFile();
    const SlicePoint& pt = m.sets[0].formulationData[0].points[0];
    ASSERT_FALSE(pt.facetComputers.empty());
    for (const auto& e : pt.facetComputers)
      for (const auto& f : e.second) EXPECT_EQ(nullptr, f.second);
    EXPECT_GT(pt.numProcessedSimplices, 0);
  }
  // Without a scheme the tetrahedra stay uncut, and no SL computer exists for that case, so the
  // run stops instead of giving an empty result.
  QB_EXPECT_FATAL(
      {
        SimplexPPManager m;
        readManager(m, boxConfig("formulations 1 SL"));
        m.setUp();
        m.integrateDataFile();
      },
      "Create classes below and write virtual functions");
  QB_EXPECT_FATAL(
      {
        SimplexPPManager m;
        readManager(m, boxConfig(std::string(kTimeScheme) + "formulations 1 EM"));
        m.setUp();
        m.integrateDataFile();
      },
      "Simplex post-processing not written for other physics");
}

TEST_F(SliceIntegrationTest, DataOfAnotherBasisOrderStops) {
  // The file is written with order 2 while the configuration names order 1 for dimension 3. The
  // check per block stops before coefficients are read against the wrong basis, and it names the
  // first simplex and the first block because both already disagree.
  writeBoxData("box.txt", 2);
  SimplexPPManager m;
  readManager(m, boxConfig(std::string(kTimeScheme) + "formulations 1 SL"));
  m.setUp();
  // Order-2 blocks of a tetrahedron have 10 values per entry; the configured order-1 basis has 4.
  QB_EXPECT_FATAL(m.integrateDataFile(),
                  "simplex 1: field block 0 has 10 values per entry, the basis of its dimension has 4\n");
}

// ---- outputs and the built-in data set ------------------------------------------------------------

class ManagerRunTest : public InFreshFolder {};

TEST_F(ManagerRunTest, AnalysisOfTheBoxWritesEveryFile) {
  writeBoxData("box.txt", 1);
  // The base name given before the data file name survives it, so the output files start with
  // "run" and not "box".
  writeFile("box.cfg", boxConfig(std::string(kTimeScheme) + "facets2Process { 1 2 3 4 } formulations 1 SL",
                                 "pp_outputFileNameBaseWOExt run"));
  runSimplexPPAnalysis("box.cfg");
  const std::string lim = fileText("run_pp0_SL_InteriorInt_iflg1.lim");
  // Position 0 is required, not just presence: the summary must open the file. Its count 3 is the
  // number of planes with output, and the last of them has index 2 and value 0.8.
  EXPECT_EQ(0u, lim.find("summaryPtsWithOutput\tsz\t3\n"));
  EXPECT_NE(std::string::npos, lim.find("index\t2\tvalue\t0.8\t"));
  EXPECT_NE(std::string::npos, lim.find("measureManifold\t1\t"));
  for (const char* name :
       {"run_pp0_SL_InteriorInt_iflg1_grp_pr_int.txt", "run_pp0_SL_InteriorInt_iflg1_grp_pr_pp.txt",
        "run_pp0_SL_InteriorInt_iflgAll_grp_pr_pp.txt", "run_pp0_SL_BoundaryInt4fflgs_2Around_iflg_1_grp_pr_int.txt",
        "run_pp0_SL_BoundaryIntAround_iflg_1_grp_pr_pp.txt", "run_pp0_SL_BoundaryInt_BC_grp_pr_pp.txt"}) {
    SCOPED_TRACE(name);
    const std::string text = fileText(name);
    // This has to stop the test on an empty file, because size() - 2 would wrap around and substr
    // would throw. The closing brace shows that the file was finished.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ("}\n", text.substr(text.size() - 2));
  }
  // No reference solution is configured, so the reference files must not appear at all.
  EXPECT_FALSE(fs::exists("run_pp0_SL_InteriorInt_iflg1_grp_ref_int.txt"));
  EXPECT_NE(std::string::npos, fileText("run_pp0_SL_ExstIntrBndryIntgrls.txt").find("(i 1 , 0 )"));
  EXPECT_NE(std::string::npos, fileText("run_pp0_SL_geometry0.txt").find("totalInteriorMeasure\t1\n"));
}

TEST_F(ManagerRunTest, BuiltInDataSet) {
  writeFile("fake.cfg",
            "{ fakeTestNo 1 dataFileNameWOExt x simplexRaw 1 "
            "{ pos2phyName { 0 { pfc phyF Disp cT val } 1 { pfc phyF Vel cT val } "
            "  2 { pfc phyF StrnL cT val } 3 { pfc phyF StrsL cT val } } } "
            "{ compTypes_4_fldPos { } } "
            "iPPsets 1 { intersectionSchemes 1 { start 0 end 1 numPts 2 } numPtsMax 2 formulations 1 SL } }");
  // The two planes in the configuration give way to the built-in set's 101, and numPtsMax 2 names
  // the last point index inclusively, so points 0, 1 and 2 are written and the size is 3.
  runSimplexPPAnalysis("fake.cfg");
  // Interior 1 at t = 0.1 (the second plane of 0..10 in 101 planes): weight 2.2075, strain t sym(A).
  const std::string lim = fileText("fake_pp0_SL_InteriorInt_iflg1.lim");
  EXPECT_EQ(0u, lim.find("summaryPtsWithOutput\tsz\t3\n"));
  EXPECT_NE(std::string::npos, lim.find("quadPtCntr\t1\tmeasureManifold\t2.2075\t"));
  const std::string hole = fileText("fake_pp0_SL_BoundaryInt4fflgs_11Around_iflg_1.lim");
  EXPECT_NE(std::string::npos, hole.find("quadPtCntr\t4\t"));
}

// Calls the generator directly, without a manager, at time 0.5. Both directions of the position
// map are filled by hand so that a lookup by position and one by name agree.
TEST(BuiltInDataTest, SyntheticComputers) {
  PP_FldPosMap map;
  const std::vector<PhyFldC> keys = {PhyFldC(1, 0), PhyFldC(2, 0), PhyFldC(3, 0), PhyFldC(5, 0)};
  for (int k = 0; k < 4; ++k) {
    map.pos2phyName.insert_or_assign(k, keys[static_cast<std::size_t>(k)]);
    map.phyName2Pos.insert_or_assign(keys[static_cast<std::size_t>(k)], k);
  }
  SlicePoint p;
  makeFakeComputers(0.5, map, p);
  const PPSimpIntegrandComputer& i1 = *p.interiorComputers.at(1);
  EXPECT_EQ(1, i1.quadPtCntr);
  // This is a 2 by 1.25 rectangle without two square holes: 2.5 - 0.09 - 0.2025 = 2.2075.
  EXPECT_DOUBLE_EQ(2.2075, i1.totalMeasure);
  const PPSimpIntegrandComputer& h = *p.facetComputers.at(1).at(11);
  EXPECT_EQ(4, h.quadPtCntr);
  // The hole is a square of side 0.3 with one point per side, so its length is 4 * 0.3 = 1.2. Its
  // area comes out negative because the normals point out of the interior and into the hole.
  EXPECT_NEAR(1.2, h.totalMeasure, 1e-14);
  EXPECT_NEAR(-0.09, h.interiorMeasureFromBndryIntegral, 1e-14);
  // The crack's faces cancel in u (x) n.
  const vTensor<double>& uon = p.facetComputers.at(1).at(0)->integrals.rows[0][0];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(0.0, uon(i, j), 1e-14);
  // Average strain of interior 1: t sym(A) with A = [[2, 1], [0, 3]].
  const vTensor<double>& eps = i1.integrals.rows[0][0];
  EXPECT_NEAR(2.2075 * 1.0, eps(0, 0), 1e-12);
  EXPECT_NEAR(2.2075 * 1.5, eps(1, 1), 1e-12);
  EXPECT_NEAR(2.2075 * 0.25, eps(1, 0), 1e-12);
}

TEST_F(ManagerRunTest, EntryStops) {
  QB_EXPECT_FATAL(runSimplexPPAnalysis("absent.cfg"), "Cannot open config file");
  writeFile("bad.cfg", "{ fakeTestNo 2 dataFileNameWOExt x maxDimension 3 iPPsets 1 { "
                       "intersectionSchemes 1 { start 0 end 1 numPts 2 } formulations 1 SL } }");
  QB_EXPECT_FATAL(runSimplexPPAnalysis("bad.cfg"), "Invalid Fake data set");
}

}  // namespace

namespace {

// ---- rendering ----------------------------------------------------------------------------------

class RenderTest : public InFreshFolder {};

TEST_F(RenderTest, SlicesOfTheBoxReproduceTheStoredField) {
  writeBoxData("box.txt", 1);
  // Render options go in the leading part of the configuration. Four segments in each direction
  // make a 5 by 5 grid, and one probe point is followed through the slices.
  writeFile("render.cfg",
            boxConfig("intersectionSchemes 1 { vals { 2 vals { 0.25 } { 0.75 } } } formulations 1 SL",
                      "ppts_config { spaceDim 2 xyz_numSegments { 4 4 } p_coords 1 { 0.3 0.6 } }"));
  runSimplexPPRender("render.cfg");
  EXPECT_EQ("{\t0.25\t0.75\t}", fileText("box.times"));
  SimplexBasis basis;
  // Cutting a tetrahedron with one plane leaves triangles, so the records are evaluated with a
  // basis of dimension 2.
  basis.setup(2, 1, MONOMIALHIER, false);
  const std::vector<double> times = {0.25, 0.75};
  for (int slice = 0; slice < 2; ++slice) {
    SCOPED_TRACE(slice);
    // The render records read back with the record reader; their coefficients reproduce u.
    std::ifstream in("box" + std::to_string(slice) + ".render");
    ASSERT_TRUE(in.good());
    // Only the value of the field at position 0 is selected, and updateFlags runs after the list
    // has been filled so that it sees the final contents.
    PP_CompTypes4FldPos selection;
    selection.compTypes4Pos.resize(1);
    selection.compTypes4Pos[0].compTypes = {ctp_val};
    selection.updateFlags();
    SliceSimplex piece;
    int records = 0;
    double area = 0.0;
    // The two lists give, for dimensions 0 to 3, the polynomial order and the number of
    // coefficients; a first-order basis has d + 1 of them, hence 2, 3 and 4. The area summed over
    // the records must be 1, which would fail if pieces were lost or written twice.
    while (piece.readWithBlocks(in, 3, {0, 1, 1, 1}, {1, 2, 3, 4}, 1)) {
      ++records;
      area += piece.measure();
      ASSERT_EQ(2, piece.dimension);
      // Both points lie inside the reference triangle, as their coordinates are positive and sum
      // to less than 1.
      for (const std::vector<double>& a : std::vector<std::vector<double>>{{0.2, 0.3}, {0.6, 0.1}}) {
        PP_PtData pt;
        pt.alpha.resize(2);
        pt.alpha(0) = a[0];
        pt.alpha(1) = a[1];
        piece.evaluatePoint(pt, selection, basis.basis, 2, -1);
        Point x = {pt.X(0), pt.X(1), pt.X(2)};
        EXPECT_NEAR(times[static_cast<std::size_t>(slice)], x[2], 1e-12);
        const std::vector<double> u = displacementAt(x);
        const vTensor<double>& r = pt.rawTensorsAll[0][ctp_val];
        EXPECT_NEAR(u[0], r[0], 1e-10);
        EXPECT_NEAR(u[1], r[1], 1e-10);
      }
    }
    EXPECT_GT(records, 0);
    EXPECT_NEAR(1.0, area, 1e-12);
    // Every node of the 5 x 5 grid, with the displacement first in its row.
    std::istringstream grid(fileText("box_t_" + std::to_string(slice) + ".txt"));
    std::string line;
    int nodes = 0;
    while (std::getline(grid, line)) {
      std::istringstream row(line);
      int i, j;
      double x, y, u0, u1;
      row >> i >> j >> x >> y >> u0 >> u1;
      // The node's displacement is recomputed from the coordinates printed in the row, and the
      // coordinates are checked against the indices i and j separately.
      const std::vector<double> u = displacementAt({x, y, times[static_cast<std::size_t>(slice)]});
      EXPECT_NEAR(0.25 * i, x, 1e-14);
      EXPECT_NEAR(0.25 * j, y, 1e-14);
      EXPECT_NEAR(u[0], u0, 1e-10) << line;
      EXPECT_NEAR(u[1], u1, 1e-10) << line;
      ++nodes;
    }
    EXPECT_EQ(25, nodes);
    EXPECT_NE(std::string::npos, fileText("box_t_" + std::to_string(slice) + ".paraView").find("CellDim\t2"));
  }
  // The probe at (0.3, 0.6) over both slices, and a fixed-space file of a grid node.
  std::istringstream probe(fileText("box_p_0.txt"));
  for (int slice = 0; slice < 2; ++slice) {
    // A probe row starts with the slice number and its time, followed by the displacement. The
    // rest of the row holds further columns, so it is skipped up to the line end before the next
    // slice is read.
    int t;
    double value, u0, u1;
    probe >> t >> value >> u0 >> u1;
    probe.ignore(10000, '\n');
    EXPECT_EQ(slice, t);
    const std::vector<double> u = displacementAt({0.3, 0.6, times[static_cast<std::size_t>(slice)]});
    EXPECT_NEAR(u[0], u0, 1e-10);
    EXPECT_NEAR(u[1], u1, 1e-10);
  }
  EXPECT_FALSE(fileText("box_x_4_y_4_z_0.txt").empty());
  // The key counts two base tensors, displacement and stress, and five tensors over the component
  // types: four for displacement and one for stress.
  const std::string key = fileText("box.key");
  EXPECT_EQ(0u, key.find("sum_base_tensors\t2\tsum_tensors_diff_compTypes\t5\t"));
}

TEST_F(RenderTest, ASetWithMorePlanesThanTheRenderStreamsStops) {
  writeBoxData("box.txt", 1);
  // Written out here because boxConfig makes a single set. The render entry opens one stream per
  // plane of the first set's first scheme, here one, so the second plane of set 1 has no stream to
  // go to.
  writeFile("render.cfg",
            std::string("{ crdSize 3 timeIndex 2 basisPolynomialOrders { 0 1 1 1 } dataFileNameWOExt box ") +
                kSelection +
                " iPPsets 2 { intersectionSchemes 1 { vals { 1 vals { 0.25 } } } formulations 1 SL }"
                " { intersectionSchemes 1 { vals { 2 vals { 0.25 } { 0.75 } } } formulations 1 SL } }");
  QB_EXPECT_FATAL(runSimplexPPRender("render.cfg"),
                  "the post-processing set 1 prints at plane 1, the render entry has 1 render streams (the "
                  "planes of the first set's first scheme)\n");
}

}  // namespace

namespace {

// ---- finalisation and outputs of hand-built points ----------------------------------------------

class OutputTest : public InFreshFolder {
protected:
  // One set of two schemes (2 and 3 planes): 6 points on 2 lines, each point with an interior
  // computer of flag 1 and measure given.
  void build(const std::string& setExtra, const std::vector<double>& measures,
             const std::vector<int>& processed) {
    // maxDimension replaces a data file, and the one reference solution makes the reference files
    // appear in the outputs.
    readManager(m, "{ maxDimension 3 pp_outputFileNameBaseWOExt out refSlnNumbers { 0 } iPPsets 1 { "
                   "intersectionSchemes 2 { vals { 2 vals { 1 } { 2 } } } "
                   "{ vals { 3 vals { 0.1 } { 0.2 } { 0.3 } } } formulations 1 SL " +
                       setExtra + " } }");
    m.setUp();
    FormulationData& fd = m.sets[0].formulationData[0];
    for (std::size_t p = 0; p < fd.points.size(); ++p) {
      // The count of processed simplices and the presence of a computer are set independently: a
      // point can have been processed and still hold nothing, which is how a measure of 0 is used
      // here.
      fd.points[p].numProcessedSimplices = processed[p];
      if (measures[p] > 0.0) put(fd.points[p], 1, -1, measures[p], 0.0);
    }
  }
  // One manager serves the whole test, and the points filled by build live inside it.
  SimplexPPManager m;
};

TEST_F(OutputTest, LastPointOfTheFinalisation) {
  struct Case {
    std::string extra;
    std::vector<double> measures;
    std::vector<int> processed;
    int last;
  };
  // numPtsMax 2 ends at point 2 although all six were processed, so the limit is an index, not a
  // count. In the last row point 3 has no processed simplices but, with the other stopping rule,
  // still counts as the last point.
  const std::vector<Case> cases = {
      {"", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 5},
      {"numPtsMax 2", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 2},
      {"", {1, 1, 1, 0, 1, 1}, {1, 1, 1, 0, 1, 1}, 2},  // a point without simplices ends it
      {"useDomainMeasureDecrease y", {1, 1, 1, 1, 2, 1}, {1, 1, 1, 0, 1, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra + " " + std::to_string(c.last));
    // The cases share the fixture's manager, so the sets of the previous case are cleared before
    // build reads the next configuration and fills sets[0].
    m.sets.clear();
    build(c.extra, c.measures, c.processed);
    OnePPSet& set = m.sets[0];
    set.formulationData[0].finalize(set);
    EXPECT_EQ(c.last, set.formulationData[0].lastPoint);
    // Finalised points have their groups: the whole-domain entry shares the one interior.
    EXPECT_EQ(set.formulationData[0].points[0].interiorComputers.at(1),
              set.formulationData[0].points[0].interiorComputers.at(-1));
  }
}

TEST_F(OutputTest, TwoSchemesWriteOneFileGroupPerLine) {
  build("", {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1});
  m.sets[0].analyze();
  // Points 0, 2, 4 lie on line 0 (first scheme index 0), points 1, 3, 5 on line 1; point 2 has
  // no computer.
  const std::string lim0 = fileText("out_pp0_SL_outnum__0_InteriorInt_iflg1.lim");
  const std::string lim1 = fileText("out_pp0_SL_outnum__1_InteriorInt_iflg1.lim");
  EXPECT_EQ(0u, lim0.find("summaryPtsWithOutput\tsz\t2\n"));
  EXPECT_EQ(0u, lim1.find("summaryPtsWithOutput\tsz\t3\n"));
  EXPECT_NE(std::string::npos, lim0.find("index\t2\tvalue\t0.3\t"));
  for (const char* kind : {"pr_int", "pr_pp", "ref_int", "ref_pp"})
    for (const char* line : {"outnum__0_", "outnum__1_"}) {
      const std::string name = std::string("out_pp0_SL_") + line + "InteriorInt_iflg1_grp_" + kind + ".txt";
      SCOPED_TRACE(name);
      const std::string text = fileText(name);
      ASSERT_GE(text.size(), 2u);
      EXPECT_EQ("}\n", text.substr(text.size() - 2));
      // Every "{" the file opens is closed.
      EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
    }
  EXPECT_NE(std::string::npos,
            fileText("out_pp0_SL_outnum__1_ExstIntrBndryIntgrls.txt").find("(i -1 , 1 )\t(i 1 , 1 )"));
  EXPECT_NE(std::string::npos, fileText("out_pp0_SL_geometry0.txt").find("interiors\tnumInteriors\t2\n"));
}

TEST_F(OutputTest, AFormulationWithoutPointsWritesNothing) {
  FormulationData empty;
  OnePPSet set;
  // The set needs a manager, but this one has read no configuration and built no grid, so any file
  // found afterwards would come from the formulation itself.
  set.manager = &m;
  empty.outputBaseName = "nothing";
  empty.finalizeAndOutput(set);
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

}  // namespace

namespace {

// ---- the built-in data set through the manager ---------------------------------------------------

class BuiltInRunTest : public InFreshFolder {};

TEST_F(BuiltInRunTest, GroupedResultsFollowTheManufacturedField) {
  SimplexPPManager m;
  readManager(m, "{ fakeTestNo 1 dataFileNameWOExt x simplexRaw 1 "
                 "{ pos2phyName { 0 { pfc phyF Disp cT val } 1 { pfc phyF Vel cT val } "
                 "  2 { pfc phyF StrnL cT val } 3 { pfc phyF StrsL cT val } } } "
                 "{ compTypes_4_fldPos { } } "
                 "iPPsets 1 { intersectionSchemes 1 { start 0 end 1 numPts 2 } numPtsMax 3 "
                 "formulations 1 SL } }");
  m.setUp();
  m.integrateDataFile();
  OnePPSet& set = m.sets[0];
  FormulationData& fd = set.formulationData[0];
  ASSERT_EQ(101u, fd.points.size());  // the built-in set's own planes: 0 to 10 in 101
  fd.finalize(set);
  EXPECT_EQ(3, fd.lastPoint);
  // This is the built-in data's own matrix, with 0 in the lower left where kA has 0.5; the
  // symmetric off-diagonal entry is therefore 0.5.
  const double A[2][2] = {{2, 1}, {0, 3}};
  for (int p = 0; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const double t = 0.1 * p;
    const SlicePoint& pt = fd.points[static_cast<std::size_t>(p)];
    // Interiors and the whole domain: the average strain t sym(A).
    for (int flag : {1, 2, -1}) {
      const vTensor<double>& eps = pt.interiorComputers.at(flag)->integrals.rows[1][0];
      EXPECT_NEAR(2 * t, eps(0, 0), 1e-12) << flag;
      EXPECT_NEAR(3 * t, eps(1, 1), 1e-12) << flag;
      EXPECT_NEAR(0.5 * t, eps(1, 0), 1e-12) << flag;
    }
    EXPECT_NEAR(2.2075 + 1.625, pt.measures.totalInteriorMeasure, 1e-12);
    // The BC and subdomain facets around interior 1 (4, 7, 8 unlisted, 9 between subdomains):
    // the sum of w u (x) n over their points, over the interior's boundary-integral measure
    // max(2.5, 2.2075).
    struct Pt {
      double x[2], n[2], w;
    };
    // The four points are the midpoints of the sides of a 2 by 1.25 rectangle, with the side
    // lengths as weights. Their sum is {{5, 2.5}, {0, 7.5}}, and dividing by 2.5 returns A itself.
    // The expected gradient carries no factor t, unlike the strain above.
    const std::vector<Pt> pts = {{{1, 0}, {0, -1}, 2},     {{2, 0.625}, {1, 0}, 1.25},
                                 {{1, 1.25}, {0, 1}, 2},   {{0, 0.625}, {-1, 0}, 1.25}};
    double uon[2][2] = {{0, 0}, {0, 0}};
    for (const Pt& q : pts)
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) uon[i][j] += q.w * (A[i][0] * q.x[0] + A[i][1] * q.x[1]) * q.n[j];
    const vTensor<double>& grad = pt.facetComputers.at(1).at(-1)->integrals.rows[1][6];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(uon[i][j] / 2.5, grad(i, j), 1e-12) << i << j;
    // The hole type over both interiors: the boundary integrals remove the squares' areas
    // (0.3^2 and 0.45^2 in interior 1, 0.5^2 in interior 2).
    EXPECT_NEAR(-(0.09 + 0.2025 + 0.25), pt.facetComputers.at(-2).at(ppft_Hole)->interiorMeasureFromBndryIntegral,
                1e-12);
  }
}

TEST_F(BuiltInRunTest, AnOutputFileThatCannotBeOpenedStopsNamingIt) {
  writeFile("fake.cfg",
            "{ fakeTestNo 1 dataFileNameWOExt x simplexRaw 1 "
            "{ pos2phyName { 0 { pfc phyF Disp cT val } 1 { pfc phyF Vel cT val } "
            "  2 { pfc phyF StrnL cT val } 3 { pfc phyF StrsL cT val } } } "
            "{ compTypes_4_fldPos { } } "
            "iPPsets 1 { intersectionSchemes 1 { start 0 end 1 numPts 2 } numPtsMax 1 formulations 1 SL } }");
  // A directory with the name of an output file makes opening that file fail without any change to
  // permissions, and the message has to name the path.
  fs::create_directory("fake_pp0_SL_InteriorInt_iflg2.lim");
  QB_EXPECT_FATAL(runSimplexPPAnalysis("fake.cfg"),
                  "cannot open the output file fake_pp0_SL_InteriorInt_iflg2.lim\n");
}

TEST_F(RenderTest, ParaViewOptions) {
  writeBoxData("box.txt", 1);
  struct Case {
    std::string options;
    bool paraView, extra;
  };
  // Without extra information the file still exists but holds neither cell dimensions nor
  // reference coordinates; with no option given both outputs are on.
  const std::vector<Case> cases = {
      {"b_print_slice_coef_Paraview n", false, false},
      {"b_print_slice_coef_ParaviewDebugExtraInfo n", true, false},
      {"", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // All cases run in one folder, so the file of the previous case has to go before its existence
    // can say anything about this one.
    fs::remove("box_t_0.paraView");
    writeFile("render.cfg", boxConfig("intersectionSchemes 1 { vals { 1 vals { 0.5 } } } formulations 1 SL",
                                      "ppts_config { " + c.options + " print_xyz_fixedSpace n }"));
    runSimplexPPRender("render.cfg");
    EXPECT_EQ(c.paraView, fs::exists("box_t_0.paraView"));
    if (c.paraView) {
      const std::string text = fileText("box_t_0.paraView");
      EXPECT_EQ(c.extra, text.find("CellDim") != std::string::npos);
      EXPECT_EQ(c.extra, text.find("alpha\t{") != std::string::npos);
    }
    // The render file is written whatever the paraView options say.
    EXPECT_FALSE(fileText("box0.render").empty());
    // Switching print_xyz_fixedSpace off suppresses the files per grid node, of which this would
    // be the first.
    EXPECT_FALSE(fs::exists("box_x_0_y_0_z_0.txt"));
  }
}

}  // namespace

namespace {

// A word that is neither yes nor no gives a note and keeps the value, unlike the malformed input
// in the Stops test. Only reading is done here, without setUp.
TEST(ManagerNotesTest, KeptValuesAndEmptyReferencesAreNamedOnTheErrorStream) {
  std::ostringstream captured;
  // The stream buffer is swapped for the read alone and put back before the checks, as std::cerr
  // must not be left pointing at a local buffer once the test ends.
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  SimplexPPManager m;
  // Reference numbers 3 and 4 each draw a note and 0 does not. The notes follow the order of the
  // keys in the text.
  readManager(m, "{ hasTime x refSlnNumbers { 0 3 4 } iPPsets 1 { useDomainMeasureDecrease maybe } }");
  std::cerr.rdbuf(previous);
  EXPECT_EQ("ppts_config: the value x of hasTime is no yes/no word; the value stays\n"
            "ppts_config: reference solution 3 adds no values; its reference columns stay empty\n"
            "ppts_config: reference solution 4 adds no values; its reference columns stay empty\n"
            "OnePPSet: the value maybe of useDomainMeasureDecrease is no yes/no word; the value "
            "stays\n",
            captured.str());
  EXPECT_TRUE(m.hasTime);
  EXPECT_TRUE(m.hasRefSln);
  EXPECT_FALSE(m.sets[0].useDomainMeasureDecrease);
}

}  // namespace

namespace {

TEST(SliceGridNodeTest, AverageOfTheSamples) {
  SliceGridNode node;
  // Averaging without samples returns 0 and leaves values empty, so no division by zero takes
  // place.
  EXPECT_EQ(0, node.average());
  EXPECT_TRUE(node.values.empty());
  for (double s : {1.0, 3.0, 8.0}) {
    // One sample is a row of tensors of different order, a vector and a scalar, and the average is
    // taken entry by entry across the rows.
    std::vector<vTensor<double>> row(2);
    row[0].setOrderDimType(1, 2, tenFULL);
    row[0](0) = s;
    row[0](1) = 2 * s;
    row[1].setOrderType(0, tenFULL);
    row[1]() = -s;
    node.samples.push_back(row);
  }
  // The return value is the number of samples, and the means go to values: (1 + 3 + 8) / 3 = 4,
  // with 8 and -4 for the multiples. The first sample is checked last because summing in place
  // would have changed it.
  EXPECT_EQ(3, node.average());
  EXPECT_DOUBLE_EQ(4.0, node.values[0](0));
  EXPECT_DOUBLE_EQ(8.0, node.values[0](1));
  EXPECT_DOUBLE_EQ(-4.0, node.values[1]());
  // The first sample keeps its own values.
  EXPECT_DOUBLE_EQ(1.0, node.samples[0][0](0));
}

}  // namespace

namespace {

// Segments of (x, t) cut by a time plane leave points: one quadrature point of weight 1 each.
TEST_F(SliceIntegrationTest, PointPiecesWeighOne) {
  // Three records of dimension 1 with cell flag 3, each with two (x, t) vertices. The segments at
  // x = 0 and x = 1 run from t = 0 to 1 and meet the plane t = 0.5; the one at x = 2 starts at t =
  // 0.75.
  writeFile("seg.txt", "1\t1\t3\n0\t0\t-1\n0\t1\t-1\n0\n2\t1\t3\n1\t0\t-1\n1\t1\t-1\n0\n"
                       "3\t1\t3\n2\t0.75\t-1\n2\t1\t-1\n0\n");
  SimplexPPManager m;
  readManager(m, "{ crdSize 2 timeIndex 1 basisPolynomialOrders { 0 1 } dataFileNameWOExt seg "
                 "simplexRaw 1 { pos2phyName { } } { compTypes_4_fldPos { } } iPPsets 1 { "
                 "facetProcess off intersectionSchemes 1 { vals { 1 vals { 0.5 } } } formulations 1 SL } }");
  EXPECT_EQ(1, m.maxDimension);
  m.setUp();
  m.integrateDataFile();
  const SlicePoint& p = m.sets[0].formulationData[0].points[0];
  const PPSimpIntegrandComputer& c = *p.interiorComputers.at(3);
  // A point has no length to integrate over, so each cut counts with weight 1 and two cuts give 2.
  // The segment that misses the plane enters none of the counters.
  EXPECT_EQ(2.0, c.totalMeasure);  // the third segment starts above the plane
  EXPECT_EQ(2, c.quadPtCntr);
  EXPECT_EQ(2, c.simpCntr);
  EXPECT_EQ(2, c.simpPIntersectedCntr);
  EXPECT_EQ(2, p.numProcessedSimplices);
}

}  // namespace
