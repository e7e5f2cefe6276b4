// Tensor fields at single points outside the assembly: the post-processing requests of the
// sub-configurations (modes 4 to 6) and the inflow data of an element.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "common/processstate.h"
#include "common/visfieldio.h"
#include "config/coordmanager.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyinnerproductprojection.h"
#include "numerics/physecondaryclasses.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyelement.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phyinflowneighbourevaluator.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

struct EvaluationProbe {
  bool inflowAnswer = true;
  bool inflowRate = true;
  double rate = 3.0;
  // The comparison switches the last reference-solution request received.
  const ppComputeFlag* exactFlags = nullptr;
  int exactCalls = 0;
};
EvaluationProbe& evaluationProbe() {
  static EvaluationProbe probe;
  return probe;
}

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

// x + 2t at the point.
double linear(ptCoords& crds) {
  crds.update();
  return crds.XC.X[0] + 2.0 * crds.XC.X[1];
}

// In post-processing the interior gets the velocity x + 2t in cVal and ten times it in rVal. On
// an inflow facet the inflow data of the temperature is x + 2t, with the rate `rate` when the
// probe says so.
class EvaluationPhysics : public qbtest::ScalarTestPhysics {
public:
  bool Compute_Interior_PostProcess(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&,
                                    int e_Index, int) override {
    double v = linear(crds);
    // A point of a slice of an extruded cell adds four times its extrusion coordinate.
    if (!crds.quadC.Alpha.beta.empty()) v += 4.0 * crds.quadC.Alpha.beta.begin()->second;
    fldVals.getFieldValue(pf_Vel, Val, e_Index, 0) = scalar(v);
    fldVals.getFieldValue(pf_Vel, Val, e_Index, 1) = scalar(10.0 * v);
    return true;
  }
  bool Compute_Facet_inflowT_Nbr(const std::vector<PhyFldC>& pfcs, ptCoords& crds,
                                 PhyFieldVals& fldVals, CellBasisValues&, int, int,
                                 intStage) override {
    const EvaluationProbe& probe = evaluationProbe();
    if (!probe.inflowAnswer) return false;
    // Like the base physics: the data from below the facet go on side 1.
    for (const PhyFldC& key : pfcs) {
      fldVals.cVal.getFieldValue(key, 1) = scalar(linear(crds));
      if (probe.inflowRate) fldVals.cVal.getFieldValue(PhyFldC(key.phyF, DT), 1) = scalar(probe.rate);
    }
    return true;
  }
  int computeExactSolutionValues(ptCoords&, PhyFieldVals&, int, PhyIntCellBASE*,
                                 CellBasisValues&, std::vector<vTensor<double>>& values, intStage,
                                 const ppComputeFlag* flags) override {
    EvaluationProbe& probe = evaluationProbe();
    probe.exactFlags = flags;
    ++probe.exactCalls;
    values.push_back(scalar(2.5));
    return 1;
  }
};

std::unique_ptr<PhyPhysics> makeEvaluationPhysics(int subConfigIndex) {
  auto physics = std::make_unique<EvaluationPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

struct EvaluationRegistration {
  qbtest::ScopedScalarPhysics scoped;
  EvaluationRegistration() {
    evaluationProbe() = EvaluationProbe();
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeEvaluationPhysics);
    installPpComputeFlagHandlers();
    fillComputeIntegrandTable();
  }
};

// The unit triangle in (x, t) as one element with its interior and inflow integration cells.
class PointEvaluation : public ::testing::Test {
protected:
  PointEvaluation() : patch(1, qbtest::PhysicsComplex::triangle(), 1) {
    interior = patch.interiorCell(0);
    inflow = patch.facetCell(0, inflowT);
    outflow = patch.facetCell(0, outflowT);
    boundary = patch.facetCell(0, boundaryT);
    PhyElementBase& e = patch.element(0);
    e.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    for (PhyIntCellBASE* cell : {inflow.get(), outflow.get(), boundary.get()}) {
      const int k = patch.facetOfKind(0, cell->cellT.ct);
      e.facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0].pintCPtr = cell;
    }
  }

  // Two points of the interior cell.
  ptCoords pointAt(double x, double t) {
    ptCoords p;
    p.setCartesianCrdInIntCell(*interior, {x, t});
    return p;
  }
  ptCoords inflowPointAt(double x) {
    ptCoords p;
    p.setCartesianCrdInIntCell(*inflow, {x, 0.0});
    return p;
  }

  FieldRequestSet& requests(int table) {
    return patch.run.sub(0).fieldRequests[static_cast<std::size_t>(table)];
  }

  EvaluationRegistration registration;
  qbtest::CellPatch patch;
  std::unique_ptr<PhyIntCellBASE> interior, inflow, outflow, boundary;
};

}  // namespace

// Frame flag 2 gives two outputs, cVal first, then frame flag 0 one more; the outputs share the
// storage of the point's values, and the values of a point survive the next point.
TEST_F(PointEvaluation, PostProcessRequestsByFrame) {
  requests(1).add(FieldRequest(pf_Vel, Val, -1, oo_partial, 0));
  requests(1).add(FieldRequest(pf_Vel, Val, -4, oo_off, 0));
  requests(1).add(FieldRequest(pf_Vel, Val, -1, oo_on, 0));
  ASSERT_EQ(requests(1).numValues, 4);
  PhyPostProcessFields request(interior.get(), intSPostProcess, 1);

  ptCoords a = pointAt(0.25, 0.25);
  std::vector<vTensor<double>> first;
  request.EvaluateTensorFields(a, first, 0, intSPostProcess);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_DOUBLE_EQ(first[0](), 0.75);
  EXPECT_DOUBLE_EQ(first[1](), 7.5);
  EXPECT_DOUBLE_EQ(first[2](), 0.75);
  EXPECT_DOUBLE_EQ(first[3](), 7.5);
  for (const vTensor<double>& v : first) EXPECT_TRUE(v.sharesStorage());

  ptCoords b = pointAt(0.5, 0.25);
  std::vector<vTensor<double>> second;
  request(b, 0, second, intSPostProcess);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_DOUBLE_EQ(second[0](), 1.0);
  EXPECT_DOUBLE_EQ(second[1](), 10.0);
  EXPECT_DOUBLE_EQ(first[0](), 0.75);
  EXPECT_DOUBLE_EQ(first[1](), 7.5);

  ptCoords c = pointAt(0.1, 0.2);
  request(c, 0, second, intSPostProcess);
  EXPECT_DOUBLE_EQ(second[0](), 0.5);
  EXPECT_DOUBLE_EQ(first[0](), 0.75);
}

// Integrating the requests over the interior cell: the linear velocity integrates exactly, so
// each output is the cell's measure times the value at its centroid (1/3, 1/3): 1 in cVal and
// 10 in rVal. Two outputs name the same value of the point; each still gets its own integral,
// and the values handed out at the last point are left as they were computed.
TEST_F(PointEvaluation, IntegratedRequestsSharingAValueAreEachIntegratedOnce) {
  requests(1).add(FieldRequest(pf_Vel, Val, -1, oo_partial, 0));
  requests(1).add(FieldRequest(pf_Vel, Val, -4, oo_off, 0));
  requests(1).add(FieldRequest(pf_Vel, Val, -1, oo_on, 0));
  PhyPostProcessFields request(interior.get(), intSPostProcess, 1);
  PhyQuadBasisData quad({interior.get()}, measure1);
  for (int order : {3, 1}) {
    std::vector<vTensor<double>> out;
    integrateQuadPtValues(request, quad, out, request.pointValues, order, intSPostProcess);
    double measure = 0.0;
    for (int q = 0; q < quad.numQuad; ++q) measure += quad.quadWeights(q);
    ASSERT_GT(quad.numQuad, 0);
    ASSERT_GT(measure, 0.0);
    const double expected[] = {measure, 10.0 * measure, measure, 10.0 * measure};
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_FALSE(out[k].sharesStorage()) << k;
      EXPECT_NEAR(out[k](), expected[k], 1e-14) << "order " << order << " output " << k;
    }
    // The last point's values, as the physics wrote them.
    ptCoords& last = quad.quadPts(quad.numQuad - 1);
    const double v = linear(last);
    ASSERT_EQ(request.pointValues.size(), 4u);
    EXPECT_DOUBLE_EQ(request.pointValues[0](), v);
    EXPECT_DOUBLE_EQ(request.pointValues[1](), 10.0 * v);
    EXPECT_DOUBLE_EQ(request.pointValues[2](), v);
  }
}

// Reference-solution values are asked under the request's own comparison and norm switches.
TEST_F(PointEvaluation, ReferenceValuesGetTheRequestsSwitches) {
  PhyPostProcessFields request(interior.get(), intSFreePostProcess, 1);
  ASSERT_NE(request.flags.get(), nullptr);
  ptCoords a = pointAt(0.25, 0.25);
  std::vector<vTensor<double>> out;
  request.EvaluateTensorFields(a, out, 0, intSPostSol);
  EXPECT_EQ(evaluationProbe().exactCalls, 1);
  EXPECT_EQ(evaluationProbe().exactFlags, request.flags.get());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0](), 2.5);
}

// The list of reference values is emptied before every point; a single table of the previous
// point is first handed to the installed taker (the norm evaluation's), a longer list is not.
TEST_F(PointEvaluation, TheDroppedTableOfAPointGoesToTheTakerBeforeTheListIsEmptied) {
  static std::vector<double> taken;
  setDroppedTableTaker([](vTensor<double>& table) { taken.push_back(table()); });
  PhyPostProcessFields request(interior.get(), intSFreePostProcess, 1);
  ptCoords a = pointAt(0.25, 0.25);
  std::vector<vTensor<double>> out;
  struct Case {
    std::vector<double> before;  // the list left by the previous point
    std::vector<double> taken;
  };
  const Case cases[] = {{{}, {}}, {{-1.5}, {-1.5}}, {{-1.5, 4.0}, {}}};
  for (const Case& c : cases) {
    taken.clear();
    out.clear();
    for (double v : c.before) out.push_back(scalar(v));
    request.EvaluateTensorFields(a, out, 0, intSPostSol);
    EXPECT_EQ(taken, c.taken);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0](), 2.5);
  }
  setDroppedTableTaker(nullptr);
  taken.clear();
  out.assign(1, scalar(-1.5));
  request.EvaluateTensorFields(a, out, 0, intSPostSol);
  EXPECT_TRUE(taken.empty());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0](), 2.5);
}

// The taker is process state: the reset removes it.
TEST(DroppedTableTaker, TheProcessResetRemovesIt) {
  setDroppedTableTaker([](vTensor<double>&) {});
  ASSERT_NE(droppedTableTaker(), nullptr);
  resetProcessState();
  EXPECT_EQ(droppedTableTaker(), nullptr);
}

TEST_F(PointEvaluation, RequestFailuresStop) {
  ptCoords a = pointAt(0.25, 0.25);
  std::vector<vTensor<double>> out;
  {
    PhyPostProcessFields request(interior.get(), 7, 1);
    QB_EXPECT_FATAL(request.EvaluateTensorFields(a, out, 0, 0), "intS != intSPostProcess!");
  }
  {
    requests(1).add(FieldRequest(pf_Vel, DT, -1, oo_off, 0));
    PhyPostProcessFields request(interior.get(), intSPostProcess, 1);
    QB_EXPECT_FATAL(request.EvaluateTensorFields(a, out, 0, 0),
                    "the post-processing value of field Vel (computation type DT) at e_Index -1 "
                    "is absent after the integrand computation\n");
  }
  {
    requests(2).add(FieldRequest(pf_Vel, Val, 5, oo_off, 0));
    PhyPostProcessFields request(interior.get(), intSPostProcess, 2);
    QB_EXPECT_FATAL(request.EvaluateTensorFields(a, out, 0, 0), "invalid e_Index!");
  }
  {
    ptCoords p;
    p.setCartesianCrdInIntCell(*outflow, {0.5, 0.5});
    PhyPostProcessFields request(outflow.get(), intSPostProcess, 1);
    QB_EXPECT_FATAL(request.EvaluateTensorFields(p, out, 0, 0),
                    "PhyPostProcessFields::EvaluateTensorFields called for a fuction that does "
                    "not have interior!");
  }
}

// Element points: the interior entries computed through the element, in the order of the records.
TEST_F(PointEvaluation, ElementPointRequests) {
  qbtest::scalarPhysicsProbe().velValue = scalar(4.5);
  PhyPostProcessFields request(interior.get(), 6, 0);
  request.physicsRequests.resize(1);
  request.physicsRequests[0].add(FieldRequest(pf_Vel, Val, -4, oo_off, 0));
  request.physicsRequests[0].add(FieldRequest(pf_T, Val, -4, oo_off, 0));
  ptCoords a = pointAt(0.25, 0.25);
  std::vector<vTensor<double>> out;
  request.EvaluateTensorFields(a, out, 0, 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0](), 4.5);
  EXPECT_FALSE(out[1].isEmpty());

  request.physicsRequests[0].add(FieldRequest(pf_Vel, Val, -2, oo_off, 0));
  QB_EXPECT_FATAL(request.EvaluateTensorFields(a, out, 0, 0), "option e_Index is not implemented");
}

// A point holder lent from one request to the next (as an integration process lends its own to
// each simplex) is set up anew for every point: after a point of another cell kind it gives the
// values of a fresh request bit for bit, and the request makes no holder of its own.
TEST_F(PointEvaluation, ALentPointHolderGivesTheValuesOfAFreshOne) {
  qbtest::scalarPhysicsProbe().velValue = scalar(4.5);
  auto elementRequest = [](PhyIntCellBASE* cell) {
    PhyPostProcessFields request(cell, 6, 0);
    request.physicsRequests.resize(1);
    request.physicsRequests[0].add(FieldRequest(pf_Vel, Val, -4, oo_off, 0));
    request.physicsRequests[0].add(FieldRequest(pf_T, Val, -4, oo_off, 0));
    return request;
  };
  // The holder first serves a point of the outflow facet cell, which has no interior.
  PhyPostProcessFields facetRequest(outflow.get(), intSFreePostProcess, 1);
  ptCoords onFacet;
  onFacet.setCartesianCrdInIntCell(*outflow, {0.5, 0.5});
  std::vector<vTensor<double>> facetOut;
  facetRequest.EvaluateTensorFields(onFacet, facetOut, 0, intSPostSol);
  ASSERT_NE(facetRequest.scratch, nullptr);

  for (const std::vector<double>& X : {std::vector<double>{0.25, 0.25},
                                       std::vector<double>{0.6, 0.1}}) {
    PhyPostProcessFields lent = elementRequest(interior.get());
    lent.scratch = facetRequest.scratch;
    PhyPostProcessFields fresh = elementRequest(interior.get());
    ptCoords a, b;
    a.setCartesianCrdInIntCell(*interior, X);
    b.setCartesianCrdInIntCell(*interior, X);
    std::vector<vTensor<double>> fromLent, fromFresh;
    lent.EvaluateTensorFields(a, fromLent, 0, 0);
    fresh.EvaluateTensorFields(b, fromFresh, 0, 0);
    EXPECT_EQ(lent.scratch, facetRequest.scratch);
    ASSERT_EQ(fromLent.size(), 2u);
    ASSERT_EQ(fromFresh.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(fromLent[k].numComponents(), fromFresh[k].numComponents()) << k;
      for (int c = 0; c < fromLent[k].numComponents(); ++c)
        EXPECT_EQ(fromLent[k][c], fromFresh[k][c]) << "X " << X[0] << " value " << k;
    }
    EXPECT_DOUBLE_EQ(fromLent[0](), 4.5);
    EXPECT_FALSE(fromLent[1].isEmpty());
  }
}

// The inflow value and, as second component, its rate times the element's time length or 0.
TEST_F(PointEvaluation, InflowNeighbourValues) {
  PhyElementBase& e = patch.element(0);
  // Basis 0 carries component 0 of the temperature of physics 0.
  const PhyFldC field(pf_T, Val);
  e.dBasisCorrespondingFlds = {{{field}}};
  e.dBasisCorrespondingComps = {{{{0}}}};
  const double T = PhyGeomInterface::getBaseTime(e.geomPropBase);
  ASSERT_GT(T, 0.0);
  PhyInflowNeighbourEvaluator evaluator(&e, 0, {inflow.get()});
  evaluator.pfcs = {{field}};

  for (bool withRate : {true, false}) {
    SCOPED_TRACE(withRate);
    evaluationProbe().inflowRate = withRate;
    ptCoords p = inflowPointAt(0.375);
    std::vector<std::vector<std::vector<double>>> byBasis;
    evaluator.evaluateByBasisFields(p, byBasis, 0);
    ASSERT_EQ(byBasis.size(), 1u);
    EXPECT_EQ(byBasis[0], (std::vector<std::vector<double>>{{0.375}}));

    std::vector<std::vector<std::vector<vTensor<double>>>> byLists;
    evaluator.evaluateByFieldLists(p, byLists, 0);
    ASSERT_EQ(byLists.size(), 1u);
    ASSERT_EQ(byLists[0].size(), 1u);
    ASSERT_EQ(byLists[0][0].size(), 1u);
    const vTensor<double>& pair = byLists[0][0][0];
    ASSERT_EQ(pair.numComponents(), 2);
    EXPECT_DOUBLE_EQ(pair[0], 0.375);
    EXPECT_DOUBLE_EQ(pair[1], withRate ? 3.0 * T : 0.0);
  }

  evaluationProbe().inflowAnswer = false;
  ptCoords p = inflowPointAt(0.5);
  std::vector<std::vector<std::vector<double>>> byBasis;
  QB_EXPECT_FATAL(evaluator.evaluateByBasisFields(p, byBasis, 0),
                  "pe->physics[phy]->Compute_Facet_inflowT_Nbr(pe->dBasisCorrespondingFlds["
                  "distinctBasisIndex][phy], crds, fldVals, basisShapes, e_Index, rT, intS) == "
                  "false!");
  std::vector<std::vector<std::vector<vTensor<double>>>> byLists;
  QB_EXPECT_FATAL(evaluator.evaluateByFieldLists(p, byLists, 0),
                  "pe->physics[phy]->Compute_Facet_inflowT_Nbr(pfcs[phy], crds, fldVals, "
                  "basisShapes, e_Index, rT, intS) == false!");
}

// The cubic projection of the interior cell's velocity x + 2t reproduces it (packed for a
// conservation-law run after the marker 0); the text output starts with the cell's simplex
// record, followed by the number of projected fields.
namespace {

// A projection record of the patch's triangle with its group numbers: the simplex line (patch id,
// dimension 2, flag), three vertex lines of five numbers, then one coefficient tensor.
void expectTriangleRecordWithOneField(std::istream& text) {
  long long id = 0;
  int dim = 0, flag = 0, count = 0;
  ASSERT_TRUE(static_cast<bool>(text >> id >> dim >> flag));
  EXPECT_EQ(dim, 2);
  double value = 0.0;
  for (int k = 0; k < 3 * 5; ++k) ASSERT_TRUE(static_cast<bool>(text >> value));
  ASSERT_TRUE(static_cast<bool>(text >> count));
  EXPECT_EQ(count, 1);
}

}  // namespace

TEST_F(PointEvaluation, ProjectionOutputReproducesALinearField) {
  PhySubConfig& sub = patch.run.sub(0);
  sub.phyFT = pt_CL;
  for (int table : {1, 2}) requests(table).add(FieldRequest(pf_Vel, Val, -1, oo_off, 0));
  KeyedOutputStreamCache& cache = patch.run.config().outputStreams;
  cache.registerOutput("cells", "txt", false);
  PhyElementBaseInterior& cell = *patch.element(0).interiorCellsBase[0];

  std::vector<double> packed;
  cell.writeProjectionOutput(packed, false, 2, -1);
  PhyModeBasis basis(2, MONOMIALHIER, 3, naturalM);
  ASSERT_EQ(packed.size(), static_cast<std::size_t>(basis.getDof()) + 1);
  EXPECT_EQ(packed[0], 0.0);
  PhyQuadBasisData check({interior.get()}, measure1);
  check.setIntegrationOrder(5);
  ASSERT_GT(check.numQuad, 3);
  VECTOR phi;
  for (int q = 0; q < check.numQuad; ++q) {
    ptCoords& p = check.quadPts(q);
    basis.computeValues(p, phi);
    double sum = 0.0;
    for (int j = 0; j < basis.getDof(); ++j)
      sum += packed[static_cast<std::size_t>(j) + 1] * phi(phi.lbound(0) + j);
    EXPECT_NEAR(sum, linear(p), 1e-10) << q;
  }

  std::vector<double> untouched{7.0};
  cell.writeProjectionOutput(untouched, true, 1, -1);
  EXPECT_EQ(untouched, std::vector<double>{7.0});
  std::vector<std::ofstream*> streams;
  cache.getOrOpen({}, streams);
  streams.front()->flush();
  std::istringstream text(qbtest::readFileOrEmpty(cache.fileNames.at({}).front()));
  expectTriangleRecordWithOneField(text);
}

// With one extrusion direction (samples s = 0, 1/2, 1) every sample projects the slice of the
// interior cell at its own extrusion coordinate: the velocity x + 2t + 4s of that slice comes back
// from the coefficients that sample writes to its stream, read back here.
TEST_F(PointEvaluation, ProjectionOutputProjectsEachSampleAtItsOwnSlice) {
  PhySubConfig& sub = patch.run.sub(0);
  sub.phyFT = pt_CL;
  for (int table : {1, 2}) requests(table).add(FieldRequest(pf_Vel, Val, -1, oo_off, 0));
  KeyedOutputStreamCache& cache = patch.run.config().outputStreams;
  cache.registerOutput("cells", "txt", false);
  CoordManager& coords = patch.run.config().coordMng;
  coords.hasExtrusionRecords = 1;
  coords.extrusionRecords.clear();
  coords.extrusionRecords.resize(1);
  coords.extrusionRecords[0].kind = 1;
  coords.extrusionRecords[0].partIndex = 1;
  coords.extrusionRecords[0].divisions = 0.5;
  // The interior cell extends along that direction.
  interior->cellCrds->quadC.Alpha.beta[0] = 0.0;
  PhyElementBaseInterior& cell = *patch.element(0).interiorCellsBase[0];
  std::vector<double> unused{7.0};
  cell.writeProjectionOutput(unused, false, 1, -1);
  EXPECT_EQ(unused, std::vector<double>{7.0});

  // The basis at points of the triangle (a rule of order 5 of the cell without its extrusion).
  interior->cellCrds->quadC.Alpha.beta.clear();
  PhyQuadBasisData check({interior.get()}, measure1);
  check.setIntegrationOrder(5);
  ASSERT_GT(check.numQuad, 3);
  const PhyModeBasis basis(2, MONOMIALHIER, 3, naturalM);
  std::vector<VECTOR> phi(static_cast<std::size_t>(check.numQuad));
  for (int q = 0; q < check.numQuad; ++q) basis.computeValues(check.quadPts(q), phi[q]);
  setVisFieldComponentCount(2, 3, basis.getDof());
  for (int k = 0; k < 3; ++k) {
    const double s = 0.5 * k;
    SCOPED_TRACE(s);
    std::vector<std::ofstream*> streams;
    cache.getOrOpen({k}, streams);
    ASSERT_FALSE(streams.empty());
    streams.front()->flush();
    std::istringstream text(qbtest::readFileOrEmpty(cache.fileNames.at({k}).front()));
    int count = 0;
    ASSERT_TRUE(static_cast<bool>(text >> count));
    ASSERT_EQ(count, 1);
    std::vector<blitz::Array<double, 1>> components;
    int order = -1, symmetric = -1, dimension = -1, n = -1, values = -1, fieldId = -1;
    readVisTensor(text, components, order, symmetric, dimension, n, values, fieldId, 2);
    ASSERT_EQ(components.size(), 1u);
    ASSERT_EQ(components[0].extent(0), basis.getDof());
    for (int q = 0; q < check.numQuad; ++q) {
      const VECTOR& p = phi[static_cast<std::size_t>(q)];
      double sum = 0.0;
      for (int j = 0; j < basis.getDof(); ++j) sum += components[0](j) * p(p.lbound(0) + j);
      EXPECT_NEAR(sum, linear(check.quadPts(q)) + 4.0 * s, 1e-10) << q;
    }
  }
  resetVisFieldComponentCounts();
}

namespace {
std::ostringstream gPostProcessStream;
std::ostream* postProcessStreamOf(PhyPostProcessConfig&) { return &gPostProcessStream; }
void keepStandIn(PhyPostProcessConfig*) {}
}  // namespace

// The post-processing output goes to the post-processing configuration's one stream; a run
// without post-processing writes nothing there and goes on.
TEST_F(PointEvaluation, ProjectionOutputToThePostProcessingStream) {
  PhySubConfig& sub = patch.run.sub(0);
  sub.phyFT = pt_CL;
  for (int table : {1, 2, 3}) requests(table).add(FieldRequest(pf_Vel, Val, -1, oo_off, 0));
  PhyElementBaseInterior& cell = *patch.element(0).interiorCellsBase[0];
  PhyConfig& run = patch.run.config();
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  const PhyConfigSetupSteps saved = steps;
  std::vector<double> out{7.0};
  gPostProcessStream.str("");

  cell.writeProjectionOutput(out, true, 3, -1);
  EXPECT_EQ(out, std::vector<double>{7.0});
  EXPECT_TRUE(gPostProcessStream.str().empty());

  // A configuration whose stream cannot be reached stops.
  setRunRecordRelease<PhyPostProcessConfig>(&keepStandIn);
  int standIn = 0;
  run.treePostProcessConfig.reset(reinterpret_cast<PhyPostProcessConfig*>(&standIn));
  steps.postProcessOutputStream = nullptr;
  QB_EXPECT_FATAL(cell.writeProjectionOutput(out, true, 3, -1),
                  "the output stream of the post-processing configuration is not available\n");

  // A configuration without a stream of its own (one left unread) gets nothing written.
  steps.postProcessOutputStream = [](PhyPostProcessConfig&) -> std::ostream* { return nullptr; };
  cell.writeProjectionOutput(out, true, 3, -1);
  EXPECT_EQ(out, std::vector<double>{7.0});
  EXPECT_TRUE(gPostProcessStream.str().empty());

  // With its stream: the simplex and the one projected field, as the per-sample output writes.
  steps.postProcessOutputStream = &postProcessStreamOf;
  cell.writeProjectionOutput(out, true, 3, -1);
  std::istringstream text(gPostProcessStream.str());
  expectTriangleRecordWithOneField(text);
  run.treePostProcessConfig.reset();
  steps = saved;
}
