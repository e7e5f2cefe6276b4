// The finite-difference check of the stiffness blocks of integration cells, on element interiors
// of the shared test physics assembled by the default term loops of the physics. The terms u v
// and grad_x u . grad_x v are consistent; a term whose factor 1 + u_0 depends on the unknowns but
// whose stiffness leaves that dependence out is the planted fault: its true Jacobian has the
// extra column (grad_x u . grad_x v_i) e_0, which on the linear triangle is known in closed form.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "linalg/lasparsesolve.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfield.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::CellPatch;
using qbtest::PhysicsComplex;

namespace {

// Calls of the installed integrand: every evaluation of a point of the check passes here.
int& integrandCalls() {
  static int calls = 0;
  return calls;
}

FEMTerm termOf(compT c, double factor, bool hasConstantFactor) {
  return FEMTerm(pf_T, c, pf_T, c, cartSys, true, factor, hasConstantFactor, false, wfp_L, eItself);
}

// The test physics with the default term loops; terms without a constant factor take 1 + u_0,
// u_0 the field's first coefficient, and their stiffness leaves out the derivative of the factor.
class FactorPhysics : public qbtest::ScalarTestPhysics {
public:
  double getTermFactor_Interior(int, double, int, ptCoords&, CellBasisValues&,
                                const FacetCrdFlags&, PhyFieldVals&) override {
    const VECTOR& coef = tensorFld.at(0).fieldTensor().pCoef;
    return 1.0 + coef(coef.lbound(0));
  }
};

std::unique_ptr<PhyPhysics> makeFactorPhysics(int subConfigIndex) {
  auto physics = std::make_unique<FactorPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The values the terms read: the field's value and spatial gradient at the interior.
struct CheckIntegrands : PhyFieldVals {
  bool interiorValues(ptCoords& crds, CellBasisValues& shapes) {
    ++integrandCalls();
    const ValDValReq both{true, true};
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, Val, pf_T, both, 0);
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, DX, pf_T, both, 0);
    return true;
  }
};

std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The element interior of order p on the first top cell of a mesh, with the check's physics,
// integrand and stage tables installed (and restored afterwards), the interior term list `terms`,
// the coefficients set and the cell prepared for Assembly.
class CheckCase {
public:
  CheckCase(int spaceDim, PhysicsComplex mesh, int p, std::vector<FEMTerm> terms)
      : previousMaker(physicsMakerOf(qbtest::kScalarTestPhysicsType)),
        installed(installMaker()),
        setup(spaceDim, std::move(mesh), p) {
    std::copy(&ComputeIntegrand[0][0], &ComputeIntegrand[0][0] + 25, &savedIntegrands[0][0]);
    ComputeIntegrand[intSAssembly][interiorT] =
        static_cast<ComputeIntegrandOp>(&CheckIntegrands::interiorValues);
    initElementStageTables();
    integrandCalls() = 0;
    FemAsbmlyInst& table = setup.run.sub(0).femAsbmlyInstBase;
    table.weightField_Assembly_Interor_Omega = std::move(terms);
    table.num_weightField_Assembly_Interor_Omega =
        static_cast<int>(table.weightField_Assembly_Interor_Omega.size());
    N = setup.element(0).dofCount();
    VECTOR& coef = coefficients();
    for (int i = 0; i < coef.extent(0); ++i) coef(i) = std::sin(0.9 * i + 0.4) - 0.3;
    setup.patch.dofStart = {0, N};
    cell = setup.interiorCell(0);
    cell->setDescriptors();
    cell->setupCellGeomInterface();
    cell->intFlags.resize(5);
    cell->intFlags = 1;
    cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
    FDCheckSettings& fd = settings();
    fd.fdVar = 1e-6;
    fd.fdVar2 = 1e-6;
  }
  ~CheckCase() {
    std::copy(&savedIntegrands[0][0], &savedIntegrands[0][0] + 25, &ComputeIntegrand[0][0]);
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, previousMaker);
  }
  CheckCase(const CheckCase&) = delete;
  CheckCase& operator=(const CheckCase&) = delete;

  FDCheckSettings& settings() { return setup.run.config().fdCheck; }
  VECTOR& coefficients() {
    return setup.element(0).physics.at(0)->tensorFld.at(0).fieldTensor().pCoef;
  }
  std::vector<FEMTerm>& terms() {
    return setup.run.sub(0).femAsbmlyInstBase.weightField_Assembly_Interor_Omega;
  }
  // The report as written so far.
  std::string report() {
    settings().flushReport();
    return readFile("FDcheck.txt");
  }

  PhysicsMaker previousMaker;
  qbtest::ScopedScalarPhysics scalarProbe;
  bool installed;
  CellPatch setup;
  int N = 0;
  std::unique_ptr<PhyIntCellBASE> cell;

private:
  static bool installMaker() {
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeFactorPhysics);
    return true;
  }
  ComputeIntegrandOp savedIntegrands[5][5] = {};
};

const std::vector<FEMTerm> kConsistentTerms = {termOf(Val, 1.0, true), termOf(DX, 2.5, true)};
// Term 1 is the faulty one.
const std::vector<FEMTerm> kFaultyTerms = {termOf(Val, 1.0, true), termOf(DX, 1.0, false)};

void expectSameTerms(const std::vector<FEMTerm>& actual, const std::vector<FEMTerm>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(actual[i].field.matches(expected[i].field.phyF, expected[i].field.cT)) << "term " << i;
    EXPECT_TRUE(actual[i].weight.matches(expected[i].weight.phyF, expected[i].weight.cT))
        << "term " << i;
    EXPECT_EQ(actual[i].termConstantFactor, expected[i].termConstantFactor) << "term " << i;
    EXPECT_EQ(actual[i].hasConstantFactor, expected[i].hasConstantFactor) << "term " << i;
  }
}

struct Shape {
  const char* name;
  int spaceDim;
  PhysicsComplex (*mesh)();
  int p;
};

const Shape kShapes[] = {
    {"triangle p 1", 1, [] { return PhysicsComplex::triangle(); }, 1},
    {"triangle p 3", 1, [] { return PhysicsComplex::triangle(); }, 3},
    {"tetrahedron p 2", 2, [] { return PhysicsComplex::tetrahedron(); }, 2},
};

}  // namespace

// A consistent physics passes: nothing is reported or recorded, the coefficients, the term lists
// and the term-evaluation flags are as before, and every column was really compared: each point
// evaluates the reference and two residuals per column, and the last difference quotient is the
// last stiffness column.
TEST(IntCellFiniteDifference, ConsistentPhysicsPassesWithoutChangingItsTerms) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    CheckCase c(shape.spaceDim, shape.mesh(), shape.p, kConsistentTerms);
    ASSERT_TRUE(c.setup.ok);
    std::vector<double> before(c.coefficients().begin(), c.coefficients().end());
    ASSERT_TRUE(c.cell->checkFiniteDifference(c.settings()));
    const int points = c.cell->intNumQuadsTotal;
    ASSERT_GT(points, 0);
    EXPECT_EQ(integrandCalls(), points * (1 + 2 * c.N));
    EXPECT_EQ(c.report(), "");
    EXPECT_FALSE(c.settings().fdMismatchFound);
    EXPECT_EQ(c.settings().fdMismatchColumn, -1);
    EXPECT_EQ(c.settings().fdMismatchRow, -1);
    EXPECT_EQ(c.settings().fdMismatchPhysics, -1);
    for (int i = 0; i < c.N; ++i) EXPECT_EQ(c.coefficients()(i), before[static_cast<std::size_t>(i)]);
    expectSameTerms(c.terms(), kConsistentTerms);
    EXPECT_EQ(c.setup.patch.termEvaluationFlags[0], 0);
    EXPECT_EQ(c.setup.patch.termEvaluationFlags[1], 1);
    ASSERT_EQ(c.settings().fdResILength, c.N);
    double largest = 0.0;
    for (int r = 0; r < c.N; ++r) {
      const double k = c.cell->stiffII(r, c.N - 1);
      largest = std::max(largest, std::fabs(k));
      EXPECT_NEAR(c.settings().fdResI(r), k, 1e-6 * std::max(1.0, std::fabs(k))) << "row " << r;
    }
    EXPECT_GT(largest, 0.0);
  }
}

// With the planted fault only column 0 fails. Its true Jacobian column adds, at point 0,
// w_0 g_r (g . u) to row r (g the spatial slopes of the basis functions), which the stiffness
// leaves out: the report names each row with a slope and that difference, then the failing
// column, then the same rows for the faulty term alone and that term; then the run ends. Term 0
// alone passes silently.
TEST(IntCellFiniteDifferenceDeathTest, PlantedFaultIsFoundAndItsTermNamed) {
  CheckCase c(1, PhysicsComplex::triangle(), 1, kFaultyTerms);
  ASSERT_TRUE(c.setup.ok);
  ASSERT_EQ(c.N, 3);
  QB_EXPECT_FATAL(c.cell->checkFiniteDifference(c.settings()), "Finite differencing completed.\n");

  // On the reference triangle (0, 0), (1, 0), (0, 1) in (x, t) the barycentric coordinates have
  // the slopes d lambda / dx -1, 1 and 0, and the weights sum to its area 1/2 with the measure
  // factor 1. The linear basis functions are products of barycentric powers.
  const double lambdaSlope[3] = {-1.0, 1.0, 0.0};
  const std::vector<std::vector<int>> powers = qbtest::naturalBasisPowers(c.setup.element(0));
  ASSERT_EQ(static_cast<int>(powers.size()), c.N);
  std::vector<double> slope(static_cast<std::size_t>(c.N), 0.0);
  double slopeDotU = 0.0;
  for (int i = 0; i < c.N; ++i) {
    int degree = 0;
    for (int k = 0; k < 3; ++k) {
      const int e = powers[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      degree += e;
      slope[static_cast<std::size_t>(i)] += e * lambdaSlope[k];
    }
    ASSERT_LE(degree, 1);
    slopeDotU += slope[static_cast<std::size_t>(i)] * c.coefficients()(i);
  }
  double area = 0.0;
  for (int q = 0; q < c.cell->intNumQuadsTotal; ++q) area += c.cell->intWeights(q);
  ASSERT_NEAR(area, 0.5, 1e-14);
  const double w0 = c.cell->intWeights(0);

  std::string name;
  getPhyFName(pf_T, name, 1);
  const std::string mismatch = "Finite Diff Stiffness not matching. FD: ";
  // One block of mismatch lines per pass: the full lists, then the faulty term alone.
  std::vector<std::string> expectedTails;
  std::vector<double> expectedDifferences;
  for (int r = 0; r < c.N; ++r) {
    const double difference = w0 * slope[static_cast<std::size_t>(r)] * slopeDotU;
    if (std::fabs(difference) < 1e-12) continue;
    expectedTails.push_back("Physics 0TensorField: " + name + " phyField: 0dof : " + std::to_string(r));
    expectedDifferences.push_back(difference);
  }
  ASSERT_FALSE(expectedTails.empty());
  const std::size_t rows = expectedTails.size();
  const std::vector<std::string> lines = linesOf(readFile("FDcheck.txt"));
  ASSERT_EQ(lines.size(), 2 * rows + 2) << readFile("FDcheck.txt");
  for (std::size_t pass = 0; pass < 2; ++pass)
    for (std::size_t m = 0; m < rows; ++m) {
      const std::string& line = lines[pass * (rows + 1) + m];
      ASSERT_EQ(line.rfind(mismatch, 0), 0u) << line;
      const std::string& tail = expectedTails[m];
      ASSERT_GE(line.size(), tail.size());
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
      std::istringstream numbers(line.substr(mismatch.size()));
      double fdValue = 0.0, kValue = 0.0;
      std::string label;
      numbers >> fdValue >> label >> label >> kValue;
      EXPECT_NEAR(fdValue - kValue, expectedDifferences[m], 1e-5) << line;
    }
  EXPECT_EQ(lines[rows], "In Column: physics: 0 Tensor Field 0 phyField: 0 dof: 0");
  EXPECT_EQ(lines[2 * rows + 1], "Error in Term 1 of facet type intrin sdX");
}

// A term-by-term pass in which every single term passes puts the term lists and their count back
// and leaves the point's stiffness blocks those of the full lists, so the columns still to check
// compare with the right reference.
TEST(IntCellFiniteDifference, TermByTermPassRestoresTheListsAndTheReference) {
  CheckCase c(1, PhysicsComplex::triangle(), 2, kConsistentTerms);
  ASSERT_TRUE(c.setup.ok);
  FemAsbmlyInst& table = c.setup.run.sub(0).femAsbmlyInstBase;
  table.num_weightField_Assembly_Interor_Omega = 7;  // a count the pass keeps as it is
  PhyIntCellBASE& cell = *c.cell;
  FDCheckSettings& fd = c.settings();
  cell.sizeLocalSystem(true);
  // The reference blocks and difference columns of the last point, as the check leaves them.
  ASSERT_TRUE(cell.checkPointColumns(fd));
  const int last = cell.intNumQuadsTotal - 1;
  const blitz::Array<double, 2> reference = cell.stiffII.copy();
  ASSERT_GT(blitz::max(blitz::abs(reference)), 0.0);

  phyField& component = c.setup.element(0).physics.at(0)->tensorFld.at(0).fieldTensor();
  EXPECT_TRUE(cell.checkTermByTerm(component, 1, interiorT, cell.intWeights(last), -1,
                                   *cell.intCrds[static_cast<std::size_t>(last)], last, fd));
  expectSameTerms(c.terms(), kConsistentTerms);
  EXPECT_EQ(table.num_weightField_Assembly_Interor_Omega, 7);
  ASSERT_NE(cell.fdTerms, nullptr);
  expectSameTerms(*cell.fdTerms, kConsistentTerms);
  EXPECT_EQ(cell.numSdxTerms, 2);
  EXPECT_EQ(cell.numSdtTerms, 0);
  EXPECT_EQ(c.report(), "");
  for (int i = 0; i < c.N; ++i)
    for (int j = 0; j < c.N; ++j) EXPECT_EQ(cell.stiffII(i, j), reference(i, j)) << i << ", " << j;
}

// A component without coefficients is not moved: its difference column is zero.
TEST(IntCellFiniteDifference, ComponentWithoutCoefficientsGivesAZeroColumn) {
  CheckCase c(1, PhysicsComplex::triangle(), 2, kConsistentTerms);
  ASSERT_TRUE(c.setup.ok);
  PhyIntCellBASE& cell = *c.cell;
  FDCheckSettings& fd = c.settings();
  cell.sizeLocalSystem(true);
  ASSERT_TRUE(cell.checkPointColumns(fd));
  std::vector<double> before(c.coefficients().begin(), c.coefficients().end());
  phyField empty;
  ASSERT_EQ(empty.pDof.dof, 0);
  cell.checkColumn(empty, interiorT, 0, cell.intWeights(0), -1, *cell.intCrds[0], 0, fd);
  ASSERT_EQ(fd.fdResILength, c.N);
  for (int r = 0; r < c.N; ++r) EXPECT_EQ(fd.fdResI(r), 0.0) << "row " << r;
  for (int i = 0; i < c.N; ++i) EXPECT_EQ(c.coefficients()(i), before[static_cast<std::size_t>(i)]);
}

// Cells with nothing to check evaluate nothing and pass: no Assembly flag, no order, and a step
// that is not positive (the check is off).
TEST(IntCellFiniteDifference, NothingToCheckEvaluatesNothing) {
  struct Case {
    const char* name;
    void (*change)(PhyIntCellBASE& cell, FDCheckSettings& fd);
  };
  const Case cases[] = {
      {"Assembly flag 0", [](PhyIntCellBASE& cell, FDCheckSettings&) { cell.intFlags(intSAssembly) = 0; }},
      {"no integration order",
       [](PhyIntCellBASE& cell, FDCheckSettings&) {
         cell.intOrder.alphaB.clear();
         cell.intOrder.beta.clear();
       }},
      {"step 0", [](PhyIntCellBASE&, FDCheckSettings& fd) { fd.fdVar = 0.0; }},
      {"negative step", [](PhyIntCellBASE&, FDCheckSettings& fd) { fd.fdVar = -1e-6; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CheckCase c(1, PhysicsComplex::triangle(), 2, kFaultyTerms);
    ASSERT_TRUE(c.setup.ok);
    k.change(*c.cell, c.settings());
    EXPECT_TRUE(c.cell->checkFiniteDifference(c.settings()));
    EXPECT_EQ(integrandCalls(), 0);
    EXPECT_EQ(c.report(), "");
    EXPECT_FALSE(c.settings().fdMismatchFound);
  }
}

// The patch: a step of 0 leaves the check off (nothing is prepared or printed); an unknown
// selector stops before any cell is touched.
TEST(PatchFiniteDifferenceDeathTest, OffSwitchAndUnknownSelector) {
  CheckCase c(1, PhysicsComplex::triangle(), 1, kFaultyTerms);
  ASSERT_TRUE(c.setup.ok);
  c.setup.patch.linearIntCells = {c.cell.get()};
  c.settings().fdVar = 0.0;
  testing::internal::CaptureStdout();
  c.setup.patch.runFiniteDifferenceCheck();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(integrandCalls(), 0);
  EXPECT_EQ(c.report(), "");

  c.settings().fdVar = 1e-6;
  c.settings().compT = static_cast<LNLcompT>(3);
  QB_EXPECT_FATAL(c.setup.patch.runFiniteDifferenceCheck(), "unknown computation type \n ");
}

// The patch checks the list its selector names, after its line with the list's size: here the
// linear list holds the element's interior cell, the nonlinear list and the patch's own cells are
// empty.
TEST(PatchFiniteDifference, SelectorChoosesTheListAndNamesItsSize) {
  const struct {
    LNLcompT selector;
    const char* line;
    bool checksTheCell;
  } cases[] = {
      {doLin, "stage 3  1 is the size \n", true},
      {doNonlin, "stage 2  0 is the size \n", false},
      {doLNL, "stage 1  0 is the size \n", false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.line);
    CheckCase c(1, PhysicsComplex::triangle(), 1, kConsistentTerms);
    ASSERT_TRUE(c.setup.ok);
    c.setup.patch.linearIntCells = {c.cell.get()};
    c.settings().compT = t.selector;
    integrandCalls() = 0;
    testing::internal::CaptureStdout();
    c.setup.patch.runFiniteDifferenceCheck();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), t.line);
    const int points = c.cell->intNumQuadsTotal;
    ASSERT_GT(points, 0);
    EXPECT_EQ(integrandCalls(), t.checksTheCell ? points * (1 + 2 * c.N) : 0);
    EXPECT_EQ(c.report(), "");
  }
}
