// The element's statistics entry, its time-slice values with their header, and the list printers,
// on elements of the shared test physics.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gpdescriptor.h"
#include "numerics/phygauss.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyquadrature.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// What the recording physics saw of the term statistics, and how it answers at time-slice points.
struct RecordingProbe {
  int termCalls = 0;
  bool accepted = false;
  std::vector<std::int64_t> ids;
  int active = -1;
  bool noFields = false;
  double sliceValue = 1.25;
};
RecordingProbe& recordingProbe() {
  static RecordingProbe probe;
  return probe;
}

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

// The test physics whose velocity is x + 2t at the point, which lists the velocity for the time
// slice and answers there with a fixed value and, as reference values, the point's (x, t).
class RecordingPhysics : public qbtest::ScalarTestPhysics {
public:
  void Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&, int e_Index,
                       ValDValReq req, int rT) override {
    ++qbtest::scalarPhysicsProbe().valCalls;
    if (!req.value) return;
    crds.update();
    fldVals.getFieldValue(pf_Vel, Val, e_Index, rT == 1 ? 1 : 0) =
        scalar(crds.XC.X[0] + 2.0 * crds.XC.X[1]);
  }
  void updatePostSolStatistics(bool accepted, const gLoc& location, int active) override {
    RecordingProbe& probe = recordingProbe();
    ++probe.termCalls;
    probe.accepted = accepted;
    probe.ids = location.ids;
    probe.active = active;
  }
  int getFieldList(std::vector<PhyFldC>& fields) override {
    fields.clear();
    if (!recordingProbe().noFields) fields.emplace_back(pf_Vel, Val);
    return static_cast<int>(fields.size());
  }
  bool evaluateFieldsAtPoint(const std::vector<PhyFldC>& fields, ptCoords& crds, PhyIntCellBASE*,
                             int, int, bool withExact, std::vector<vTensor<double>>& values,
                             std::vector<vTensor<double>>& exactValues) override {
    values.assign(fields.size(), scalar(recordingProbe().sliceValue));
    if (!withExact) return false;
    crds.update();
    vTensor<double> xt;
    xt.setOrderDimType(1, 2, tenFULL);
    xt(0) = crds.XC.X[0];
    xt(1) = crds.XC.X[1];
    exactValues.assign(fields.size(), xt);
    return true;
  }
};

std::unique_ptr<PhyPhysics> makeRecordingPhysics(int subConfigIndex) {
  auto physics = std::make_unique<RecordingPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The recording physics registered for the test type (the shared physics comes back after).
struct RecordingRegistration {
  qbtest::ScopedScalarPhysics scoped;
  RecordingRegistration() {
    recordingProbe() = RecordingProbe();
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeRecordingPhysics);
  }
};

// One sub-configuration with the velocity as its statistics field when fieldStatistics is set.
void layOutStatistics(PhyConfig& run, bool fieldStatistics) {
  StatisticsLayout layout;
  layout.subConfigs.resize(1);
  layout.subConfigs[0].physicsT = qbtest::kScalarTestPhysicsType;
  if (fieldStatistics) {
    layout.subConfigs[0].numDivBasePhyFldStat = 3;
    layout.subConfigs[0].statisticsFields = {"Vel"};
  }
  run.statistics.initialize(layout);
}

const ExtrmmStat& acceptedOf(PhyConfig& run, int entry) {
  return run.statistics.elementStatistics.getItem(entry).accepted;
}

// Tokens of a text, read back as written.
std::vector<std::string> tokensOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  std::string word;
  while (in >> word) tokens.push_back(word);
  return tokens;
}

class ElementOutput : public ::testing::Test {
protected:
  RecordingRegistration registration;
};

} // namespace

// The seven element entries against the geometry of the unit triangle in (x, t) and of the
// tetrahedron in (x, y, t), and against a summary whose spatial spans differ.
TEST_F(ElementOutput, ElementEntriesFollowTheGeometry) {
  const struct Case {
    int spaceDim;
    bool tetrahedron;
    std::vector<double> span; // empty: the element's own
    double size, time, volume, ratio;
    std::vector<double> centroid;
    double dof;
  } cases[] = {
      {1, false, {}, 1.0, 1.0, 0.5, 1.0, {1.0 / 3, 1.0 / 3}, 3.0},
      {2, true, {}, 1.0, 1.0, 1.0 / 6, 1.0, {0.25, 0.25, 0.25}, 4.0},
      {2, true, {0.5, 2.0, 3.0}, 2.0, 3.0, 1.0 / 6, 0.25, {0.25, 0.25, 0.25}, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span.size());
    qbtest::CellPatch patch(c.spaceDim,
                            c.tetrahedron ? qbtest::PhysicsComplex::tetrahedron()
                                          : qbtest::PhysicsComplex::triangle(),
                            1);
    ASSERT_TRUE(patch.ok);
    PhyConfig& run = patch.run.config();
    layOutStatistics(run, false);
    PhyElementBase& element = patch.element(0);
    if (!c.span.empty()) {
      element.geomPropBase.span = c.span;
      element.geomPropBase.maxSpanGroups[0] = 2.0;
    }
    element.recordStatistics(1, 77, 0, 1);

    const double expected[] = {c.size, c.time, c.volume, c.size, c.ratio, c.dof, 1.0};
    for (int entry = 0; entry < 7; ++entry) {
      const ExtrmmStat& stat = acceptedOf(run, entry);
      EXPECT_EQ(stat.count, 1) << entry;
      EXPECT_NEAR(stat.getSum(0), expected[entry], 1e-14) << entry;
      EXPECT_EQ(run.statistics.elementStatistics.getItem(entry).rejected.count, 0);
      const gLoc& where = stat.maxLocs[0];
      ASSERT_EQ(where.crd.size(), c.centroid.size());
      for (std::size_t i = 0; i < c.centroid.size(); ++i)
        EXPECT_NEAR(where.crd[i], c.centroid[i], 1e-14) << entry;
      // Physics entries carry the physics position as a third id.
      EXPECT_EQ(where.ids, entry < 5 ? (std::vector<std::int64_t>{77, 0})
                                     : (std::vector<std::int64_t>{77, 0, 0}));
    }
    // Any flag other than 1 records as rejected, both in the solved accumulator.
    element.recordStatistics(2, 78, 0, 1);
    EXPECT_EQ(run.statistics.elementStatistics.getItem(2).rejected.count, 1);
    EXPECT_EQ(run.statistics.elementStatistics.getItem(2).solved.count, 2);
    EXPECT_EQ(acceptedOf(run, 2).count, 1);
  }
}

// The term statistics of every physics get the caller's flag as accepted, the physics' location
// and the physics argument.
TEST_F(ElementOutput, TermStatisticsReceiveFlagLocationAndArgument) {
  qbtest::CellPatch patch(1, qbtest::PhysicsComplex::triangle(), 1);
  layOutStatistics(patch.run.config(), false);
  const struct {
    int flag, arg;
    bool accepted;
  } cases[] = {{1, 1, true}, {0, 1, false}, {2, 0, false}};
  for (const auto& c : cases) {
    recordingProbe().termCalls = 0;
    patch.element(0).recordStatistics(c.flag, 5, 9, c.arg);
    EXPECT_EQ(recordingProbe().termCalls, 1);
    EXPECT_EQ(recordingProbe().accepted, c.accepted);
    EXPECT_EQ(recordingProbe().active, c.arg);
    EXPECT_EQ(recordingProbe().ids, (std::vector<std::int64_t>{5, 9, 0}));
  }
}

// The velocity x + 2t at the quadrature points of order 3 of the element's interior integration
// cell: every point computes its own value (one holder serves the cell), none is missed.
TEST_F(ElementOutput, FieldStatisticsAtTheQuadraturePointsOfTheInteriorCells) {
  qbtest::CellPatch patch(1, qbtest::PhysicsComplex::triangle(), 1);
  PhyConfig& run = patch.run.config();
  layOutStatistics(run, true);
  PhySubConfig& sub = patch.run.sub(0);
  sub.flds4Statistics = {pf_Vel};
  sub.numDivBasePhyFldStat = 3;
  PhyElementBase& element = patch.element(0);
  std::unique_ptr<PhyIntCellBASE> cell = patch.interiorCell(0);
  element.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = cell.get();

  // The points of the rule itself, made apart from the element.
  std::vector<ptCoords> points;
  const int n = makePointCoords(*cell, points, 3, 0);
  ASSERT_EQ(n, getNumQuadPts(2, 3));
  double sum = 0.0, largest = -1e300, smallest = 1e300;
  for (ptCoords& p : points) {
    p.update();
    const double v = p.XC.X[0] + 2.0 * p.XC.X[1];
    ASSERT_TRUE(p.XC.X[0] > 0.0 && p.XC.X[1] > 0.0 && p.XC.X[0] + p.XC.X[1] < 1.0);
    sum += v;
    largest = std::max(largest, v);
    smallest = std::min(smallest, v);
  }
  ASSERT_LT(smallest, largest); // a rule whose points differ in x + 2t

  std::vector<std::vector<ptCoords>> byCell;
  std::vector<int> counts;
  EXPECT_EQ(element.getInteriorIntCellQuadPoints(byCell, counts, 0, 3, 0), n);
  EXPECT_EQ(counts, std::vector<int>{n});

  element.recordStatistics(1, 3, 0, 1);
  const ExtrmmStatItem& item = run.statistics.physicsFldsStatistics[0].getItem(0);
  EXPECT_EQ(item.accepted.count, n);
  EXPECT_NEAR(item.accepted.getSum(0), sum, 1e-13);
  EXPECT_NEAR(item.accepted.getExtreme(0, true), largest, 1e-14);
  EXPECT_NEAR(item.accepted.getExtreme(0, false), smallest, 1e-14);
  EXPECT_EQ(item.accepted.maxLocs[0].ids, (std::vector<std::int64_t>{3, 0, 0}));

  // Without a statistics order no field is computed or recorded.
  sub.numDivBasePhyFldStat = 0;
  element.recordStatistics(1, 3, 0, 1);
  EXPECT_EQ(run.statistics.physicsFldsStatistics[0].getItem(0).accepted.count, n);
}

TEST_F(ElementOutput, InteriorPointsOfAMissingCellStop) {
  qbtest::CellPatch patch(1, qbtest::PhysicsComplex::triangle(), 1);
  std::vector<std::vector<ptCoords>> points;
  std::vector<int> counts;
  QB_EXPECT_FATAL(patch.element(0).getInteriorIntCellQuadPoints(points, counts, 1, 2, 0),
                  "the element has no interior cell 1\n");
}

namespace {

// The upper triangle (1,0), (1,1), (0,1) of twoTriangles, element 1, has its outflow facet on
// t = 1, with one integration cell.
struct SlicePatch {
  qbtest::CellPatch patch{1, qbtest::PhysicsComplex::twoTriangles(), 1};
  std::unique_ptr<PhyIntCellBASE> cell;
  int facet = -1;

  SlicePatch() {
    facet = patch.facetOfKind(1, outflowT);
    cell = patch.facetCell(1, outflowT);
    patch.element(1).facetCellsBase[static_cast<std::size_t>(facet)]->facetIntCellsBase[0]
        .pintCPtr = cell.get();
  }
  PhyElementBase& element() { return patch.element(1); }
  // The slice at time written with orders (2, 0); the values and the header texts.
  std::pair<std::string, std::string> write(double time, int& state, int option = 1) {
    std::ostringstream values, header;
    element().writeTimeSliceValues(values, &state, header, time, option, 2, 0);
    return {values.str(), header.str()};
  }
};

} // namespace

// A facet whose vertices lie within the relative tolerance 3e-5 of the slice time is written; one
// farther away is not.
TEST_F(ElementOutput, TimeSliceSelectsFacetsWithinTheTolerance) {
  SlicePatch s;
  ASSERT_GE(s.facet, 0);
  const struct {
    double time;
    bool written;
  } cases[] = {{1.0, true}, {1.0 + 1e-5, true}, {1.0 - 2e-5, true}, {1.0 + 1e-4, false},
               {0.0, false}};
  for (const auto& c : cases) {
    int state = 2;
    const auto text = s.write(c.time, state);
    EXPECT_EQ(!text.first.empty(), c.written) << c.time;
    EXPECT_EQ(text.second, "") << c.time;
  }
  // A run with extrusion coordinates writes no slice.
  CoordManager& coordinates = s.patch.run.config().coordMng;
  ASSERT_EQ(&runCoordManager(), &coordinates);
  coordinates.extrusionCount = 1;
  int extruded = 0;
  EXPECT_EQ(s.write(1.0, extruded), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(extruded, 0);
  coordinates.extrusionCount = 0;

  // The lower triangle's outflow facet runs from t = 0 to t = 1: never on a slice.
  int state = 0;
  std::ostringstream values, header;
  s.patch.element(0).writeTimeSliceValues(values, &state, header, 1.0, 0, 2, 0);
  EXPECT_EQ(values.str(), "");
  EXPECT_EQ(state, 0);
}

// The values read back token by token: the element, the facet, its integration cell with its
// vertices, and per point its coordinates, quadrature coordinates and values (the reference
// values (x, t) after the value); the subtract-one option prints each value less 1.
TEST_F(ElementOutput, TimeSliceValuesReadBack) {
  SlicePatch s;
  for (bool subtractOne : {false, true}) {
    SCOPED_TRACE(subtractOne);
    s.patch.run.config().elementDumpSubtractOne = subtractOne;
    int state = 2;
    const std::vector<std::string> t = tokensOf(s.write(1.0, state).first);
    std::ostringstream ids;
    s.element().printInteriorCellIDs(ids);
    const std::vector<std::string> idTokens = tokensOf(ids.str());
    ASSERT_EQ(idTokens.size(), 1u);
    std::size_t i = 0;
    auto next = [&]() -> std::string { return i < t.size() ? t[i++] : std::string("<end>"); };
    EXPECT_EQ(next(), "e");
    EXPECT_EQ(next(), "id");
    EXPECT_EQ(next(), idTokens[0]);
    EXPECT_EQ(next(), "facet");
    EXPECT_EQ(std::stoi(next()), s.facet);
    EXPECT_EQ(next(), "numIntCell");
    EXPECT_EQ(next(), "1");
    EXPECT_EQ(next(), "IntCell");
    EXPECT_EQ(next(), "0");
    EXPECT_EQ(next(), "numVert");
    ASSERT_EQ(next(), "2");
    std::vector<double> xs;
    for (int v = 0; v < 2; ++v) {
      xs.push_back(std::stod(next()));
      EXPECT_EQ(std::stod(next()), 1.0);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(next(), "numPts");
    const int n = std::stoi(next());
    EXPECT_EQ(n, getNumQuadPts(1, 2));
    for (int p = 0; p < n; ++p) {
      EXPECT_EQ(next(), "pt");
      EXPECT_EQ(std::stoi(next()), p);
      EXPECT_EQ(next(), "X");
      const double x = std::stod(next());
      EXPECT_TRUE(x > 0.0 && x < 1.0) << x;
      EXPECT_EQ(next(), "T:");
      EXPECT_EQ(std::stod(next()), 1.0);
      EXPECT_EQ(next(), "QuadBase");
      std::string word = next();
      while (word != "QuadExt" && word != "<end>") word = next();
      EXPECT_EQ(word, "QuadExt");
      EXPECT_EQ(next(), "0");
      const double shift = subtractOne ? 1.0 : 0.0;
      EXPECT_EQ(std::stod(next()), 1.25 - shift);
      // The reference values read back to the point's own coordinates (22 digits).
      EXPECT_EQ(std::stod(next()), x - shift);
      EXPECT_EQ(std::stod(next()), 1.0 - shift);
    }
    EXPECT_EQ(i, t.size());
  }
}

// The header is collected at the first point of the first element on the slice, written once
// with its field layout, and never again in the run; without the evaluation option no reference
// values are asked for.
TEST_F(ElementOutput, TimeSliceHeaderIsWrittenOnce) {
  SlicePatch s;
  int state = 0;
  const auto first = s.write(1.0, state);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(first.second,
            "numFields\t2\ttotalNumComp\t3\n"
            "field0\tname\tVel\tnumCom\t1\ttensorType\ttenFULL\ttensorOrder\t0\tlimits\n"
            "field1\tname\tVelE\tnumCom\t2\ttensorType\ttenFULL\ttensorOrder\t1\tlimits\t2\n");
  const auto second = s.write(1.0, state);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(second.second, "");
  EXPECT_EQ(second.first, first.first);

  int fresh = 0;
  const auto plain = s.write(1.0, fresh, 0);
  // The separators of the element, facet, cell and point lines as written.
  std::ostringstream ids;
  s.element().printInteriorCellIDs(ids);
  const std::string& v = plain.first;
  EXPECT_EQ(v.rfind("\ne\tid\t" + ids.str() + "\n\tfacet\t" + std::to_string(s.facet) +
                        "\tnumIntCell\t1\n\t\tIntCell\t0\tnumVert\t2\n\t\t\t",
                    0),
            0u)
      << v;
  EXPECT_NE(v.find("\t\t\tnumPts\t" + std::to_string(getNumQuadPts(1, 2)) +
                   "\n\t\t\t\tpt\t0\t\tX\t"),
            std::string::npos)
      << v;
  EXPECT_NE(v.find("\t\tT:\t1\tQuadBase\t"), std::string::npos) << v;
  EXPECT_NE(v.find("\tQuadExt\t0\n\t\t\t\t1.25\t\n\t\t\t\tpt\t1\t"), std::string::npos) << v;
  EXPECT_EQ(v.substr(v.size() - 6), "\t1.25\t") << v;
  EXPECT_EQ(plain.second, "numFields\t1\ttotalNumComp\t1\n"
                          "field0\tname\tVel\tnumCom\t1\ttensorType\ttenFULL\ttensorOrder\t0\t"
                          "limits\n");
}

// A physics without fields adds nothing to the point lines or to the header.
TEST_F(ElementOutput, TimeSliceOfAPhysicsWithoutFields) {
  SlicePatch s;
  recordingProbe().noFields = true;
  int state = 0;
  const auto text = s.write(1.0, state);
  EXPECT_EQ(text.second, "numFields\t0\ttotalNumComp\t0\n");
  // Every point line ends after its quadrature coordinates.
  const std::vector<std::string> t = tokensOf(text.first);
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == "QuadExt") {
      EXPECT_TRUE(i + 2 == t.size() || t[i + 2] == "pt") << i;
    }
  }
}

// The element's sub-configuration output writes the slice at the final time into the run's two
// streams when the run asks for the dump, with the run's orders and header state.
TEST_F(ElementOutput, SubConfigurationOutputWritesTheRunsSlice) {
  SlicePatch s;
  PhyConfig& run = s.patch.run.config();
  run.elementDump = true;
  run.elementDumpPointsA = 2;
  run.elementDumpPointsB = 0;
  run.finalTime = 1.0;
  run.elementDumpStreamA.open("_finalFront.txt");
  run.elementDumpStreamB.open("_finalFront.header");
  s.element().printSubConfigFiles(0);
  s.patch.element(0).printSubConfigFiles(0);
  EXPECT_EQ(run.elementDumpCount, 2);
  run.elementDumpStreamA.close();
  run.elementDumpStreamB.close();
  int state = 0;
  const auto expected = s.write(1.0, state, 0);
  EXPECT_EQ(qbtest::readFileOrEmpty("_finalFront.txt"), expected.first);
  EXPECT_EQ(qbtest::readFileOrEmpty("_finalFront.header"), expected.second);
}

TEST_F(ElementOutput, TimeSliceWithoutHeaderStateStops) {
  SlicePatch s;
  std::ostringstream values, header;
  QB_EXPECT_FATAL(s.element().writeTimeSliceValues(values, nullptr, header, 1.0, 0, 2, 0),
                  "the time slice is written without its header state\n");
}

// The base physics evaluates its tensor field (the temperature, all coefficients 0) at every
// point of the slice and writes the header.
TEST(ElementOutputBase, TimeSliceThroughThePhysicsPointEvaluation) {
  qbtest::ScopedScalarPhysics scoped;
  SlicePatch s;
  recordingProbe() = RecordingProbe();
  std::ostringstream values, header;
  int state = 0;
  s.element().writeTimeSliceValues(values, &state, header, 1.0, 0, 2, 0);
  EXPECT_EQ(state, 2);  // collected and written
  const std::string text = values.str();
  int points = 0;
  for (std::size_t at = text.find("\tpt\t"); at != std::string::npos;
       at = text.find("\tpt\t", at + 1))
    ++points;
  EXPECT_GT(points, 0) << text;
}

TEST(ElementListPrinters, TensorsAndDescriptors) {
  vTensor<double> v;
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = 1.5;
  v(1) = -2.0;
  const std::vector<vTensor<double>> tensors{scalar(3.0), vTensor<double>(), v};
  std::ostringstream first, third;
  first << tensors[0];
  third << tensors[2];
  std::ostringstream out;
  out << tensors;
  EXPECT_EQ(out.str(), "\nsz\t3\n" + first.str() + "\nNULLTENSOR\n" + third.str() + "\n");
  std::ostringstream none;
  none << std::vector<vTensor<double>>();
  EXPECT_EQ(none.str(), "\nsz\t0\n");

  GPDescriptor a, b, empty;
  a.setFlags({5});
  b.setFlags({2, 7});
  std::ostringstream d;
  d << std::vector<GPDescriptor>{a, b, empty};
  EXPECT_EQ(d.str(), "\nsz\t3\n1\t\t5\t\n2\t\t2\t7\t\n0\t\t\n");
}
