// The patch steps of radiative transfer on a patch of two elements: the source distribution over
// the elements' ranges in the angular part, the error merge of the solution output (once per
// printed call, into the output record or the run's own) and the solution header of a
// one-dimensional run from process 0 for patch 0.
#include "physics/rte/rteoutput.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyfieldvals.h"
#include "physics/rte/rtedescriptordata.h"
#include "physics/rte/rtephysics.h"
#include "physics/rte/rtesubconfig.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Shared fixture: it adds a radiative-transfer sub-configuration to the patch's run and leaves the
// elements with the test physics they were built with. Tests that need radiative transfer on an
// element swap it in through makeRTE.
class RTEPatchTest : public ::testing::Test {
protected:
  RTEPatchTest() : cells(1, qbtest::PhysicsComplex::twoTriangles(), 1) {}

  // The norm registry is reached through free functions and outlives a test object, so it is
  // emptied here and again in TearDown. Otherwise norms registered by one test would add columns
  // to the next test's output.
  void SetUp() override {
    resetRTENorms();
    PhyConfig& run = cells.run.config();
    auto owned = std::make_unique<RTESubConfig>();
    // Taken before release() empties the unique_ptr below; afterwards this is the tests' only
    // direct handle on the sub-configuration.
    sub = owned.get();
    std::istringstream block("{ }");
    std::string formName;
    sub->readSpecific(block, formName);
    // The size before the append is the index the new entry gets. Tests that set subConfigIndex to
    // size() - 1 afterwards reach the same entry.
    run.physicsType2SubConfig[pt_RTE] = static_cast<int>(run.subConf.size());
    run.subConf.emplace_back(owned.release());
  }
  void TearDown() override { resetRTENorms(); }

  // The element's first physics becomes a radiative-transfer one with the given errors.
  RTEPhysics& makeRTE(int e, double interior, double boundary) {
    // The element keeps its physics as raw pointers, so the swap is done by hand: build the new
    // physics, move the field across, delete the old one and store the new pointer in its slot.
    PhyElementBase& element = cells.element(e);
    auto* physics = new RTEPhysics();
    physics->peParent = &element;
    // The intensity field is the test physics' scalar field.
    physics->tensorFld = std::move(element.physics[0]->tensorFld);
    // Must come after the move above; deleting first would destroy the intensity field that the
    // new physics is to take over.
    delete element.physics[0];
    element.physics[0] = physics;
    vTensor<double> t;
    t.setOrderType(0, tenFULL);
    t[0] = interior;
    // With weight 1 the given value enters the sums unscaled, so an interior error of 3 adds 3 to
    // the sum and 9 to the sum of squares. Only the first record of each kind is filled; the
    // others stay zero.
    physics->in_errors[0].accumulate(1.0, t);
    t[0] = boundary;
    physics->bdry_errors[0].accumulate(1.0, t);
    return *physics;
  }

  // Declared before cells because members are constructed in declaration order and destroyed in
  // reverse: the scalar physics is in place while the patch is built and until it is gone.
  qbtest::ScopedScalarPhysics scalarPhysics;
  qbtest::CellPatch cells;
  // Not owned; it points into the run's subConf list and is set anew by SetUp for each test.
  RTESubConfig* sub = nullptr;
};

}  // namespace

// Checks that a source is shared out by overlap with its angular range times element measure, and
// that doing so without an angular part stops the run.
TEST_F(RTEPatchTest, SourcesSpreadOverTheElementsRanges) {
  RTESource source;
  source.intensity = 2.0;
  source.angleRanges.push_back(RTEAngleRange{0.25, 0.75, true});
  sub->rteSources.sources.push_back(source);
  PhyConfig& run = cells.run.config();
  // An index of -1 means the angular part has not been chosen; the message must quote that value.
  run.coordMng.angularPartIndex = -1;
  QB_EXPECT_FATAL(distributeRTESources(cells.patch),
                  "RTE sources are distributed before the angular part of the coordinates is set "
                  "(-1)\n");

  // The time part plays the angle: each element's share follows its range in t and its measure.
  run.coordMng.angularPartIndex = run.coordMng.timeIndex;
  const int t = run.coordMng.parts[static_cast<std::size_t>(run.coordMng.timeIndex)].indices[0];
  double total = 0.0;
  std::vector<double> expected;
  for (int e = 0; e < 2; ++e) {
    const PhyGeomProp& g = cells.element(e).geomPropBase;
    const double lo = g.minCoord[static_cast<std::size_t>(t)], hi = g.maxCoord[static_cast<std::size_t>(t)];
    // Fraction of the source's range, of width 0.5, that the element covers. An element reaching
    // from 0 to 1 in t gives (0.75 - 0.25) / 0.5 = 1. The formula is not clamped, so it holds only
    // for elements that overlap the range.
    const double f = (std::min(0.75, hi) - std::max(0.25, lo)) / 0.5;
    expected.push_back(f * g.cellMeasure);
    total += f * g.cellMeasure;
  }
  ASSERT_GT(total, 0.0);
  // The second pass shows that a repeated distribution replaces the strengths; if it added to
  // them, the sum would come to 2 instead of 1.
  for (int pass = 0; pass < 2; ++pass) {
    distributeRTESources(cells.patch);
    double sum = 0.0;
    for (int e = 0; e < 2; ++e) {
      const std::int64_t id = cells.element(e).interiorCellGeom(0).GetID();
      ASSERT_EQ(sub->rteSources.cellStrength.count(id), 1u);
      // Intensity 2.0 times range width 0.5 gives 1.0 to hand out, and each element gets its part
      // of the total weight. The strengths therefore add up to 1 whatever the element measures
      // are.
      EXPECT_NEAR(sub->rteSources.cellStrength.at(id), 2.0 * 0.5 * expected[static_cast<std::size_t>(e)] / total, 1e-12);
      sum += sub->rteSources.cellStrength.at(id);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << pass;
  }
}

TEST_F(RTEPatchTest, SolutionOutputMergesOncePerPrintedCall) {
  // Registration order fixes the column order: the root of the sum of squares is printed first,
  // then the plain sum, hence 5 before 7 below.
  registerRTENorm("uNorm2");
  registerRTENorm("uNorm1");
  // Any value but 1 would do to stay off the one-dimensional path, which reopens the stream on the
  // solution file and writes a header.
  cells.run.config().coordMng.spaceDim = 2;
  makeRTE(0, 3.0, 1.0);
  makeRTE(1, 4.0, 2.0);
  const std::string name = "rte_norms.txt";
  std::ofstream out(name);
  // The cell output's call (print false) writes and merges nothing.
  writeRTESolutionOutput(cells.patch, out, false);
  EXPECT_TRUE(sub->runRecord.in_errors.empty());
  writeRTESolutionOutput(cells.patch, out, true);
  out.close();
  ASSERT_EQ(sub->runRecord.in_errors.size(), 2u);
  ASSERT_EQ(sub->runRecord.bdry_errors.size(), 4u);
  // Both elements are merged: 3² + 4² = 25 and 3 + 4 = 7. The printed norm is the root of the
  // merged squares, 5, not the sum of the two elements' roots.
  EXPECT_EQ(sub->runRecord.in_errors[0].sumSquares, 25.0);
  EXPECT_EQ(sub->runRecord.in_errors[0].sum, 7.0);
  std::ostringstream expected;
  expected << "in_errors:\n" << 5.0 << "\t" << 7.0 << "\t" << 0.0 << "\t" << 0.0 << "\t\n"
           << "bdry_errors:\n" << std::sqrt(5.0) << "\t" << 3.0 << "\t";
  // The boundary records that makeRTE left untouched still print a pair of zeros each, one per
  // registered norm.
  for (int h = 1; h < 4; ++h) expected << 0.0 << "\t" << 0.0 << "\t";
  expected << "\n";
  EXPECT_EQ(qbtest::readFileOrEmpty(name), expected.str());

  // With an output record the merge goes there; the run's own record keeps what it had.
  sub->outputRecordLists[0].emplace_back();
  // Opening by name truncates the file, so the second output does not follow the first.
  std::ofstream again(name);
  writeRTESolutionOutput(cells.patch, again, true);
  EXPECT_EQ(sub->outputRecordLists[0][0].in_errors[0].sumSquares, 25.0);
  // Still 25; a second merge into the run's own record would have made it 50.
  EXPECT_EQ(sub->runRecord.in_errors[0].sumSquares, 25.0);
}

TEST_F(RTEPatchTest, OneDimensionalRunsWriteTheHeaderFromProcessZeroForPatchZero) {
  registerRTENorm("uNorm8");
  PhyConfig& run = cells.run.config();
  run.coordMng.spaceDim = 1;
  run.outputFileName = "rte_solution.txt";
  // The solution file is opened for appending, so a leftover from an earlier run would end up in
  // front of the text compared below.
  std::remove("rte_solution.txt");
  run.runOptions.rank = 1;
  // Opened on a different file on purpose: the call has to move the stream to the run's solution
  // file by itself.
  std::ofstream out("rte_other.txt");
  writeRTESolutionOutput(cells.patch, out, false);
  // Pushes out anything process 1 might have buffered, so that the empty file read below really
  // proves nothing was written.
  out << std::flush;
  // Reopened on the solution file for appending, with nothing written by process 1.
  EXPECT_TRUE(out.is_open());
  EXPECT_EQ(qbtest::readFileOrEmpty("rte_solution.txt"), "");

  run.runOptions.rank = 0;
  // The mesh's two elements times 2 domains times 3 parts give the 12 in the expected header; the
  // -1 does not enter as a factor. The 6 degrees of freedom are printed unscaled.
  cells.patch.patchCells = cells.mesh.tops();
  cells.patch.patchDof.dof = 6;
  run.runOptions.numDomains = 2;
  run.runOptions.numPartsA = 3;
  run.runOptions.numPartsB = -1;
  writeRTESolutionOutput(cells.patch, out, true);
  out.close();
  std::string text = qbtest::readFileOrEmpty("rte_solution.txt");
  // The time line, masked.
  std::size_t line5 = 0;
  // Each round moves to the character after the next newline, so four rounds end at the start of
  // the fifth line, the one with the time.
  for (int i = 0; i < 4; ++i) line5 = text.find('\n', line5) + 1;
  ASSERT_EQ(text.compare(line5, 38, "#" + std::string(37, ' ')), 0) << text;
  // asctime's layout: "Wed Jun 30 21:49:08 1993".
  const std::string stamp = text.substr(line5 + 38, text.find('\n', line5) - line5 - 38);
  // asctime pads a one-digit day with a blank, hence the blank in the day's first class; the
  // seconds class also admits a leap second, 60.
  EXPECT_TRUE(std::regex_match(stamp, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] "
                                                 "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << stamp;
  // The clock reading changes from run to run; with its line replaced by a fixed mark, the rest of
  // the header can be compared as one exact string.
  text.replace(line5, text.find('\n', line5) - line5, "<time>");
  const std::string rule = "# " + std::string(61, '=') + "\n";
  const std::string expected =
      rule + "#" + std::string(22, ' ') + "RTE SOLUTION OUTPUT\n" + "#" + std::string(62, ' ') +
      "\n" + "#" + std::string(62, ' ') + "\n" + "<time>\n" + rule +
      "TOTAL_SOLUTION_TIME: 567.216546[s]\nLINEAR_SYSTEM_SOLUTION_TIME: 64.672588[s]\n"
      "COMPUTATIONAL_ERROR: -1\n\nSPATIAL_DIMENSION:\t1 # [Z:0]\nANGULAR_DIMENSION:\t" +
      std::to_string(run.coordMng.timePartCountBase) + "\n\nNO._OF_MESH_ELEMENTS:\t" +
      "12\nNO._OF_TOTAL_DOFs:\t6" +
      "\n\nNorms_to_be_computed:\t1\nNorm_inf\t\n\n";
  EXPECT_EQ(text, expected);
}

// One dimension is needed here because that is the path that opens the output file itself; the
// missing folder makes the opening fail.
TEST_F(RTEPatchTest, ASolutionFileThatCannotBeOpenedStops) {
  cells.run.config().coordMng.spaceDim = 1;
  cells.run.config().outputFileName = "no_such_folder/rte.txt";
  std::ofstream out;
  QB_EXPECT_FATAL(writeRTESolutionOutput(cells.patch, out, false),
                  "cannot open the radiative-transfer solution output no_such_folder/rte.txt\n");
}

TEST_F(RTEPatchTest, ElementErrorRecordsForTwoCoordinatesOnly) {
  registerRTENorm("uNorm1");
  // The interior error is negative on purpose: the record must show 2.5, so the norm takes
  // magnitudes.
  RTEPhysics& physics = makeRTE(0, -2.5, 0.75);
  const PhyGeomProp& g = cells.element(0).geomPropBase;
  ASSERT_EQ(g.minCoord.size(), 2u);
  std::ostringstream out;
  EXPECT_TRUE(physics.writeElementErrors(out));
  std::ostringstream ids;
  cells.element(0).printInteriorCellIDs(ids);
  std::ostringstream expected;
  expected << "id:\t" << ids.str() << "\n"
           << "coord_comp_min_max:\t0\t" << g.minCoord[0] << "\t" << g.maxCoord[0] << "\t1\t"
           << g.minCoord[1] << "\t" << g.maxCoord[1] << "\t\n"
           << "coord_comp_order:\t";
  const std::string text = out.str();
  // rfind with start position 0 can only match at the beginning, which makes this a prefix test.
  // The order values that follow the prefix are not compared.
  EXPECT_EQ(text.rfind(expected.str(), 0), 0u) << text;
  // The spelling of the first label is part of the output format, so it has to match the writer
  // letter by letter.
  EXPECT_NE(text.find("\nIntereior_errors:\t2.5\t\nboundary_errors:\t0.75\t\n"), std::string::npos)
      << text;

  // The field print of the element writes the same record.
  std::ostringstream printed;
  physics.printTensorFieldFlag(printed);
  EXPECT_EQ(printed.str(), text);

  // An element of three coordinates has no error record.
  cells.element(0).geomPropBase.minCoord.push_back(0.0);
  std::ostringstream none;
  EXPECT_FALSE(physics.writeElementErrors(none));
  EXPECT_EQ(none.str(), "");
  // Undoes the third coordinate so that the element is left with its minCoord and maxCoord of
  // equal length again.
  cells.element(0).geomPropBase.minCoord.pop_back();
}

// Creating the records is idempotent: the first call gives both lists one empty record, and a
// repeated call adds none for a patch that already has one.
TEST_F(RTEPatchTest, PartitionedPatchesGetOneRecordEach) {
  EXPECT_TRUE(sub->outputRecordLists[0].empty());
  makeRTEPatchRecords(cells.patch);
  ASSERT_EQ(sub->outputRecordLists[0].size(), 1u);
  ASSERT_EQ(sub->outputRecordLists[1].size(), 1u);
  EXPECT_TRUE(sub->outputRecordLists[0][0].in_errors.empty());
  // Patch 0 has its record now.
  makeRTEPatchRecords(cells.patch);
  EXPECT_EQ(sub->outputRecordLists[0].size(), 1u);
}

TEST_F(RTEPatchTest, AManufacturedIntensityHasNoInteriorResidual) {
  // Problem 221 in (r, z, mu) with beta 1 and no scattering: u solves the transport equation.
  registerRTENorm("uNorm1");
  registerRTENorm("uNorm8");
  std::istringstream block("{ RTEMode rzth }");
  std::string formName;
  sub->readSpecific(block, formName);
  sub->descData.icbcNo = 221;
  sub->b_SChasExactSolution = true;
  RTEPhysics& physics = makeRTE(0, 0.0, 0.0);
  // Two records are needed: the interior step puts the transport residual into the first and the
  // error against the exact solution into the second.
  physics.in_errors.assign(2, RTEErrorNorms());
  physics.subConfigIndex = static_cast<int>(cells.run.config().subConf.size()) - 1;
  GPDescriptor desc;
  // The same descriptor is used as key in descParamMap and set on the field values, which is how
  // the physics finds its coefficients at the point.
  desc.setFlag(1);
  vTensor<double> one;
  one.setOrderType(0, tenFULL);
  one[0] = 1.0;
  vTensor<double> zero = one;
  zero[0] = 0.0;
  sub->descParamMap[desc][0] = one;
  sub->descParamMap[desc][1] = zero;

  const double r = 0.7, z = 0.2, mu = 0.4;
  const double m2 = mu * mu;
  const double u = m2 * ((r - 0.5) * (r - 0.5) + (z - 0.5) * (z - 0.5));
  ptCoords crds;
  crds.XC.X = {r, z, mu};
  // The same three numbers as X, grouped by coordinate part: space (r, z) first, then the angle
  // mu.
  crds.XC.Xi = {{r, z}, {mu}};
  crds.XC.computed = true;
  CellBasisValues shapes;
  FacetCrdFlags flags;
  for (double delta : {0.0, 0.125}) {
    // Sum and max accumulate over calls, so without this reset the second delta would be checked
    // against leftovers of the first.
    physics.in_errors.assign(2, RTEErrorNorms());
    PhyFieldVals vals;
    vals.cVal.init(0, 0, true);
    vals.desc = desc;
    auto setScalar = [&](compT c, double v) {
      vTensor<double>& t = vals.getFieldValue(pf_RTEI, c, -1, 0);
      t.setOrderType(0, tenFULL);
      t[0] = v;
    };
    setScalar(Val, u + delta);
    setScalar(Exact, u);
    vTensor<double>& G = vals.getFieldValue(pf_RTEI, DX, -1, 0);
    G.setOrderDimType(1, 2, tenFULL);
    // Exact derivatives of u in r and z: mu² * 2(r - 0.5) = 0.16 * 0.4 = 0.064, and -0.096 in z.
    // They stay exact when the value is shifted by a constant delta, so only the term with beta
    // sees the shift.
    G[0] = m2 * (2 * r - 1);
    G[1] = m2 * (2 * z - 1);
    EXPECT_TRUE(physics.addTerms_PostSol_Interior(0.5, -1, crds, shapes, flags, vals));
    // The residual is beta * delta; the exact error delta; weights 0.5.
    EXPECT_NEAR(physics.in_errors[0].sum, 0.5 * delta, 1e-13) << delta;
    EXPECT_NEAR(physics.in_errors[0].max, delta, 1e-13) << delta;
    EXPECT_NEAR(physics.in_errors[1].sum, 0.5 * delta, 1e-15) << delta;
    // An extra term is taken off the residual.
    EXPECT_NEAR(physics.computeInteriorResidual(crds, vals, shapes, -1, flags, u + delta, 0.0625),
                delta - 0.0625, 1e-13)
        << delta;
  }
}

TEST_F(RTEPatchTest, ElementSolutionRecord) {
  RTEPhysics& physics = makeRTE(1, 0.0, 0.0);
  ASSERT_FALSE(physics.tensorFld.empty());
  std::vector<double> coefficients;
  // The expected coefficients come from the field itself through the same gathering routine, so
  // the test checks the record's layout and order, not particular solution values.
  PhyTensorField::gatherCoefficients(physics.tensorFld.front(), coefficients);
  ASSERT_FALSE(coefficients.empty());
  std::ostringstream out;
  writeRTECellOutput(cells.element(1), out);
  const PhyGeomProp& g = cells.element(1).geomPropBase;
  std::ostringstream ids;
  cells.element(1).printInteriorCellIDs(ids);
  const PhyAlphaBeta& orders = physics.tensorFld.front().maxTenFOrder;
  std::ostringstream expected;
  expected << "id:\t" << ids.str() << "\n"
           << "coord_comp_min_max:\t0\t" << g.minCoord[0] << "\t" << g.maxCoord[0] << "\t1\t"
           << g.minCoord[1] << "\t" << g.maxCoord[1] << "\t\n"
           << "coord_comp_order:\t";
  // One pair per coordinate, its index followed by the field's order in it.
  for (std::size_t j = 0; j < orders.alphaB.size(); ++j) expected << j << "\t" << orders.alphaB[j] << "\t";
  expected << "\nbasis_coeffs:\t";
  for (double c : coefficients) expected << c << "\t";
  expected << "\n";
  EXPECT_EQ(out.str(), expected.str());
}

// Walks through the possible origins of the source term, from the exact solution down to none. The
// strength is present in the first three rows too, which shows that it is used only when no
// earlier case applies.
TEST_F(RTEPatchTest, SourcePrecedence) {
  std::istringstream block("{ RTEMode rzth }");
  std::string formName;
  sub->readSpecific(block, formName);
  RTEPhysics& physics = makeRTE(0, 0.0, 0.0);
  physics.subConfigIndex = static_cast<int>(cells.run.config().subConf.size()) - 1;
  GPDescriptor desc;
  desc.setFlag(1);
  auto scalarOf = [](double v) {
    vTensor<double> t;
    t.setOrderType(0, tenFULL);
    t[0] = v;
    return t;
  };
  sub->descParamMap[desc][0] = scalarOf(2.0);
  sub->descParamMap[desc][1] = scalarOf(0.5);
  sub->descParamMap[desc][7] = scalarOf(4.0);
  const std::int64_t cell = cells.element(0).interiorCellGeom(0).GetID();
  ptCoords crds;
  crds.XC.X = {0.3, 0.6, 0.5};
  crds.XC.Xi = {{0.3, 0.6}, {0.5}};
  crds.XC.computed = true;
  CellBasisValues shapes;
  ValDValReq req;
  const std::vector<double> X = crds.XC.X;
  // For mu = 0.5 the matching sine is sqrt(1 - 0.25) = sqrt(0.75).
  const double st = std::sqrt(0.75), mu = 0.5;
  struct Row {
    const char* what;
    int problem;
    bool exact, constant, strength;
    double expected;
    // The expected return value: whether a source term was found at all.
    bool produced;
  };
  // The first two rows share problem 445 and differ in the last argument, 4.0 against 0.0; that
  // separates a source that reads scalar 7 from one that leaves it out.
  const Row rows[] = {
      {"exact solution: scalar 7 enters", 445, true, false, true,
       evaluateRTETestProblem(X, 445, rteProblem_source, st, mu, 2.0, 0.5, 4.0), true},
      {"constant source: without scalar 7", 445, false, true, true,
       evaluateRTETestProblem(X, 445, rteProblem_source, st, mu, 2.0, 0.5, 0.0), true},
      {"source kind 16", 16, false, false, true,
       evaluateRTETestProblem(X, 16, rteProblem_source, st, mu, 2.0, 0.5, 0.0), true},
      {"the distributed strength", 22, false, false, true, 1.25, true},
      {"nothing", 22, false, false, false, 0.0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sub->descData.icbcNo = row.problem;
    sub->b_SChasExactSolution = row.exact;
    sub->hasConstantSource = row.constant;
    // Without this the strength of the row before would survive into the last row, which expects
    // no source.
    sub->rteSources.cellStrength.clear();
    if (row.strength) sub->rteSources.cellStrength[cell] = 1.25;
    PhyFieldVals vals;
    vals.cVal.init(0, 0, true);
    vals.desc = desc;
    EXPECT_EQ(physics.Compute_SourceTermPhysics(crds, vals, shapes, -1, req, 0, intSAssembly),
              row.produced);
    // Checked for the last row as well: when the call returns false, the source value must still
    // read 0.
    EXPECT_NEAR(vals.getFieldValue(pf_RTEI, Src, -1, 0)[0], row.expected, 1e-12);
  }
}

// The last argument of the addFields calls is false throughout, yet orders are expected from each:
// the post-solution stage does not depend on it. The settings build up from step to step, so the
// order of the blocks matters.
TEST_F(RTEPatchTest, PostSolutionStageIsAlwaysIntegrated) {
  RTEPhysics& physics = makeRTE(0, 0.0, 0.0);
  physics.subConfigIndex = static_cast<int>(cells.run.config().subConf.size()) - 1;
  physics.maxPhysicsOrder.alphaB = {2, 1};
  physics.maxPhysicsOrder.beta.clear();
  auto entries = [](const PhyAlphaBeta& a) { return a.alphaB; };

  // Without an exact solution: the element's merge of twice the own order.
  PhyAlphaBeta plain;
  physics.getInteriorFields_PostSol(plain);
  PhyAlphaBeta expectedPlain;
  cells.element(0).mergeAlphaBeta(expectedPlain, physics.maxPhysicsOrder, 2, 0);
  EXPECT_EQ(entries(plain), entries(expectedPlain));
  EXPECT_FALSE(plain.alphaB.empty());

  // With one: twice the larger of the own and the exact solution's order (3).
  sub->b_SChasExactSolution = true;
  sub->max_exactSolutionOrder4Integration = 3;
  PhyAlphaBeta exact;
  physics.getFacetFields_PostSol(exact);
  // Per coordinate 2 * max(2, 3) = 6 and 2 * max(1, 3) = 6.
  EXPECT_EQ(entries(exact), (std::vector<int>{6, 6}));

  // Interior cells: the own order raised by the source's exact order 5 wins (7, 6).
  sub->sourceTerm_maxOrder = 5;
  PhyAlphaBeta interior;
  physics.addFields_Interior(intSPostSol, interior, false);
  // Own orders plus 5 give (7, 6); merged entry by entry with the (6, 6) from the exact solution,
  // the larger values remain.
  EXPECT_EQ(entries(interior), (std::vector<int>{7, 6}));

  // Boundary facets: twice the boundary exact order 4 on the element's shape.
  sub->bc_maxOrder = 4;
  cells.element(0).maxElementOrder.alphaB = {1, 3};
  PhyAlphaBeta boundary;
  physics.addFields_boundaryT(intSPostSol, boundary, false);
  // 2 * 4 = 8 in both coordinates, above the 6 that the exact solution asks for.
  EXPECT_EQ(entries(boundary), (std::vector<int>{8, 8}));
  PhyAlphaBeta facet;
  physics.addFields_interiorT(intSPostSol, facet, false);
  // Interior facets stay at (6, 6): neither the source's order 5 nor the boundary's order 4 enters
  // here.
  EXPECT_EQ(entries(facet), (std::vector<int>{6, 6}));
}

TEST_F(RTEPatchTest, FieldPrintOfExactSolutionRuns) {
  registerRTENorm("uNorm1");
  RTEPhysics& physics = makeRTE(0, -2.5, 0.75);
  PhyConfig& run = cells.run.config();
  physics.subConfigIndex = static_cast<int>(run.subConf.size()) - 1;
  const std::string privateName = "rte_print_private.txt";
  std::ostringstream record;
  physics.writeElementErrors(record);

  // Runs that print no fields write the element's error record only: without an exact solution,
  // for the problems without a closed form, or with neither print switch nor generated load.
  struct Case {
    const char* what;
    bool exact;
    int problem;
    bool coefficient;
  };
  // Each row spoils one condition for printing and keeps the others met, so a failure points to
  // that condition.
  const Case quiet[] = {
      {"no exact solution", false, 221, true},
      {"problem 337", true, 337, true},
      {"problem 443", true, 443, true},
      {"problem 444", true, 444, true},
      {"problem 449", true, 449, true},
      {"no print switch", true, 221, false},
  };
  for (const Case& c : quiet) {
    // Truncating for each case leaves just one call's output in the file, which can then be
    // compared with a single record.
    sub->privateOutputStream.open(privateName, std::ios::out | std::ios::trunc);
    sub->b_SChasExactSolution = c.exact;
    sub->descData.icbcNo = c.problem;
    sub->descData.genLoadT = 0;
    run.coefficient = c.coefficient;
    run.pointWise = false;
    physics.printSubConfigFields(0);
    sub->privateOutputStream.close();
    EXPECT_EQ(qbtest::readFileOrEmpty(privateName), record.str()) << c.what;
  }

  // A printing run needs both field files.
  sub->b_SChasExactSolution = true;
  sub->descData.icbcNo = 221;
  // The pointwise switch alone is enough to ask for field output; the fatal stop follows because
  // neither field file has been created yet.
  run.coefficient = false;
  run.pointWise = true;
  QB_EXPECT_FATAL(physics.printSubConfigFields(0),
                  "subconfig files are NULL, to create them refer to the function void "
                  "PhySubConfig::setSubConfigAfterReadingsB_setPostProcessFieldComputation()\n");

  // With them: the element, the sub-configuration and the field count, then every component of
  // the intensity with its coefficients.
  sub->fieldSolutionsOut = std::make_unique<std::ofstream>("rte_print_fields.txt");
  sub->fieldSolutionsChecks = std::make_unique<std::ofstream>("rte_print_checks.txt");
  physics.printSubConfigFields(0);
  // Closing flushes both streams; read earlier, the files could still lack their last part.
  sub->fieldSolutionsOut->close();
  sub->fieldSolutionsChecks->close();
  std::ostringstream ids, component;
  cells.element(0).printInteriorCellIDs(ids);
  // Formatted with the tensor's own output operator, so the comparison does not depend on the
  // coefficient values.
  component << physics.tensorFld[0].fieldTensor[0];
  std::ostringstream expected;
  expected << "e " << ids.str() << " pp " << physics.subConfigIndex << " numF 1\n"
           << "tfld0\n numFls in tensorFld 1fld " << physics.tensorFld[0].pFld << "\n"
           << "j0\tindx\n" << component.str() << "\n\n\n";
  EXPECT_EQ(qbtest::readFileOrEmpty("rte_print_fields.txt"), expected.str());
  EXPECT_NE(qbtest::readFileOrEmpty("rte_print_checks.txt"), "");
  std::remove(privateName.c_str());
  std::remove("rte_print_fields.txt");
  std::remove("rte_print_checks.txt");
}
