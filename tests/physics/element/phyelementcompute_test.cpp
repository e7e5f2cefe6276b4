// The element's field computations: which route each (compT, phyF) takes (a tensor field, a
// PhyCompute cell of the owning physics, the element's own derivation) and where it stops.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelement.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/consoleecho.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::matrixOf;
using V = std::vector<double>;

namespace {

// What a computation was handed.
struct Call {
  int count = 0;
  int e_Index = -99;
  bool value = false, derivative = false;
  int rT = -99;
  const void* target = nullptr; // the physics or tensor field it ran on
};

void record(Call& call, const void* target, int e_Index, ValDValReq req, int rT) {
  ++call.count;
  call.e_Index = e_Index;
  call.value = req.value;
  call.derivative = req.derivative;
  call.rT = rT;
  call.target = target;
}

PhyElementFields& frameOf(PhyFieldVals& fv, int rT) { return rT == 1 ? fv.rVal : fv.cVal; }
PhySideFields& sideOf(PhyElementFields& frame, int e_Index) {
  return e_Index == eInteriorI ? frame.eI : frame.eF[static_cast<std::size_t>(e_Index)];
}

// A derivative row over [start, start + entries.size()).
gVector rowOf(int start, const V& entries) {
  gVector g(start, static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) g.values(static_cast<int>(i)) = entries[i];
  return g;
}

// The gradient G(i, j) = d v_i / d x_j of the velocity at the test point, and a derivative tensor
// of it whose row (i, j) covers dofs [i + j, i + j + 3) with entries 10 i + j + 0.5 k + seed.
const std::vector<std::vector<double>> kGradient = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};

dTensor gradientDerivative(double seed) {
  dTensor d;
  d.tensor.setOrderDimType(2, 3, tenFULL);
  d.state = 2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      V entries;
      for (int k = 0; k < 3; ++k) entries.push_back(10 * i + j + 0.5 * k + seed);
      d.tensor(i, j) = rowOf(i + j, entries);
      d.growLims(i + j, i + j + 3);
    }
  return d;
}

// Entry `dof` of the trace of a derivative tensor (the sum of its diagonal rows), summed here.
double traceAt(const dTensor& d, int dof) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) sum += d.tensor(i, i)(dof);
  return sum;
}

// The tensor-field tables' probes: which table, which cell, which field and arguments.
struct TensorFieldProbe {
  int table = -1; // 0 PhyTensorFieldCompute, 1 PhyTensorFieldComputeSetBasis
  int cell = -1;
  Call call;
};
TensorFieldProbe gTensorProbe;

template <int Table, int Cell>
void tensorFieldProbe(PhyTensorField& field, ptCoords&, PhyFieldVals&, CellBasisValues&,
                      int e_Index, ValDValReq req, int rT) {
  gTensorProbe.table = Table;
  gTensorProbe.cell = Cell;
  record(gTensorProbe.call, &field, e_Index, req, rT);
}

template <int Table, int... Cells>
void installTensorFieldProbes(PhyTensorFieldOp* cells, std::integer_sequence<int, Cells...>) {
  ((cells[Cells] = &tensorFieldProbe<Table, Cells>), ...);
}

void installAllTensorFieldProbes() {
  installTensorFieldProbes<0>(PhyTensorFieldCompute, std::make_integer_sequence<int, 7>());
  installTensorFieldProbes<1>(PhyTensorFieldComputeSetBasis, std::make_integer_sequence<int, 7>());
}

// The second spatial derivative of the scalar tensor field T, H = d2 T / dx_j dx_k, written by the
// probe of PhyTensorFieldCompute[DXY] into the side it is asked for.
const std::vector<std::vector<double>> kHessian = {{2, 1, 0}, {1, -3, 4}, {0, 4, 7}};
void hessianOfT(PhyTensorField&, ptCoords&, PhyFieldVals& fv, CellBasisValues&, int e_Index,
                ValDValReq req, int rT) {
  ++gTensorProbe.call.count;
  PhySideFields& side = sideOf(frameOf(fv, rT), e_Index);
  const PhyFldC key(pf_T, DXY);
  if (req.value) side.eVals[key] = matrixOf(kHessian);
  if (req.derivative) {
    PhyFldCDValueMap& set =
        e_Index == eInteriorI ? side.eDValDeI : side.eDValDeF[static_cast<std::size_t>(e_Index)];
    set[key] = gradientDerivative(7.0);
  }
}

// An element with the scalar test physics at position 0, owning the velocity, the density and
// two tensor fields: the scalar T (position 0) and the vector conc (position 1). The physics
// writes the velocity's value (1, 2, 3), its gradient kGradient and that gradient's derivative
// with respect to the interior element. The holder has an interior and two facet slots with two
// facet elements, in both frames.
class DispatchTest : public ::testing::Test {
protected:
  void SetUp() override { reset(); }

  // A fresh element and holder (cases of one test start from here).
  void reset() {
    fillPhyComputeTables();
    fillPhyDerivedOpTables();
    scoped.reset();
    scoped = std::make_unique<qbtest::ScopedScalarPhysics>();
    qbtest::ScalarPhysicsProbe& p = probe();
    p.velValue = qbtest::vectorOf({1, 2, 3});
    p.velDX = matrixOf(kGradient);
    p.velDXDerivative = gradientDerivative(0.0);

    element = std::make_unique<PhyElementBase>();
    physics = new qbtest::ScalarTestPhysics();
    element->physics.push_back(physics); // the element deletes it
    element->numPhysics = 1;
    physics->tensorFld.resize(2);
    physics->tensorFld[0].pFld = pf_T;
    physics->tensorFld[0].fieldTensor.setOrderType(0, tenFULL);
    physics->tensorFld[1].pFld = pf_conc;
    physics->tensorFld[1].fieldTensor.setOrderDimType(1, 3, tenFULL);
    ownField(pf_Vel, 0);
    ownField(pf_Rho, 0);
    ownTensorField(pf_T, 0, 0);
    ownTensorField(pf_conc, 0, 1);
    fv = PhyFieldVals();
    fv.cVal.init(2, 2, true);
    fv.rVal.init(2, 2, true);
    basis = CellBasisValues();
  }

  static qbtest::ScalarPhysicsProbe& probe() { return qbtest::scalarPhysicsProbe(); }

  void ownField(phyF pf, int physicsPos) { element->fld2phy[slot(pf)] = physicsPos; }
  void ownTensorField(phyF pf, int physicsPos, int fieldPos) {
    element->fld2PhyTenF[slot(pf)].physics = physicsPos;
    element->fld2PhyTenF[slot(pf)].field = fieldPos;
    element->fld2phy[slot(pf)] = physicsPos;
  }
  static std::size_t slot(phyF pf) { return static_cast<std::size_t>(phyFieldSlot(pf)); }

  void compute(int cT, int pf, int e_Index = eInteriorI, ValDValReq req = {true, false},
               int rT = 0) {
    element->computeFieldValue(crds, fv, basis, e_Index, static_cast<compT>(cT),
                               static_cast<phyF>(pf), req, rT);
  }

  std::unique_ptr<qbtest::ScopedScalarPhysics> scoped;
  std::unique_ptr<PhyElementBase> element;
  qbtest::ScalarTestPhysics* physics = nullptr;
  ptCoords crds;
  PhyFieldVals fv;
  CellBasisValues basis;
};

// ---- routes ----

// compT Val .. DXSym of a tensor field reach its table cell, chosen by the completeness of the
// basis values, with the request's arguments; fld2phy and PhyCompute are never consulted (the
// field's fld2phy slot is emptied and PhyCompute[Val][T] is empty, so either would stop).
TEST_F(DispatchTest, TensorFieldBelowDXSymDTGoesToTheTableTheBasisValuesChoose) {
  element->fld2phy[slot(pf_T)] = -1;
  installAllTensorFieldProbes();
  struct Route {
    int cT;
    bool complete;
    int table;
  };
  std::vector<Route> routes;
  for (int cT = Val; cT <= DXSym; ++cT) {
    routes.push_back({cT, true, 0});
    routes.push_back({cT, false, 1});
  }
  for (const Route& r : routes) {
    gTensorProbe = TensorFieldProbe();
    basis.computed = r.complete;
    compute(r.cT, pf_T, 1, {false, true}, 1);
    const std::string what = "compT " + std::to_string(r.cT) + (r.complete ? " complete" : "");
    EXPECT_EQ(r.table, gTensorProbe.table) << what;
    EXPECT_EQ(r.cT, gTensorProbe.cell) << what;
    EXPECT_EQ(1, gTensorProbe.call.count) << what;
    EXPECT_EQ(&physics->tensorFld[0], gTensorProbe.call.target) << what;
    EXPECT_EQ(1, gTensorProbe.call.e_Index) << what;
    EXPECT_FALSE(gTensorProbe.call.value) << what;
    EXPECT_TRUE(gTensorProbe.call.derivative) << what;
    EXPECT_EQ(1, gTensorProbe.call.rT) << what;
  }
  EXPECT_EQ(0, probe().valCalls + probe().dxCalls);
}

// A pair with its PhyCompute cell runs the owning physics' override on the side and frame asked
// for; once the pair is present there, nothing runs again.
TEST_F(DispatchTest, PhyComputeCellRunsOnceAndAPresentPairCallsNothing) {
  const PhyFldC vel(pf_Vel, Val);
  compute(Val, pf_Vel, eInteriorI, {true, false}, 0);
  EXPECT_EQ(1, probe().valCalls);
  EXPECT_EQ((V{1, 2, 3}), componentsOf(fv.cVal.eI.eVals.at(vel)));
  EXPECT_EQ(0u, fv.rVal.eI.eVals.count(vel));
  compute(Val, pf_Vel, eInteriorI, {true, false}, 0);
  EXPECT_EQ(1, probe().valCalls);

  // Absent from rVal and from facet slot 1: both are asked again, once.
  compute(Val, pf_Vel, eInteriorI, {true, false}, 1);
  compute(Val, pf_Vel, 1, {true, false}, 1);
  EXPECT_EQ(3, probe().valCalls);
  EXPECT_EQ(1u, fv.rVal.eF[1].eVals.count(vel));
  EXPECT_EQ(0u, fv.cVal.eF[1].eVals.count(vel));
  compute(Val, pf_Vel, 1, {true, false}, 1);
  compute(Val, pf_Vel, eInteriorI, {true, false}, 2);
  EXPECT_EQ(3, probe().valCalls);

  // Value and the derivatives with respect to the side's own element present: nothing runs.
  fv.cVal.eI.eVals[PhyFldC(pf_Vel, DX)] = matrixOf(kGradient);
  fv.cVal.eI.eDValDeI[PhyFldC(pf_Vel, DX)] = gradientDerivative(0.0);
  compute(DX, pf_Vel, eInteriorI, {true, true}, 0);
  EXPECT_EQ(0, probe().dxCalls);
  // Without the derivatives the physics runs.
  compute(DX, pf_Vel, eInteriorI, {true, true}, 1);
  EXPECT_EQ(1, probe().dxCalls);
}

// Div and Curl of the velocity have no PhyCompute cell: the element computes DX once through the
// physics and derives both from it, the value and the derivative rows of every set of state 2.
TEST_F(DispatchTest, DivergenceAndCurlAreDerivedFromOneGradient) {
  for (const int rT : {0, 1}) {
    reset();
    const std::string what = "rT " + std::to_string(rT);
    // The gradient's derivatives with respect to facet element 0 (full) and 1 (zero) are there
    // already.
    PhySideFields& side = frameOf(fv, rT).eI;
    side.eDValDeF[0][PhyFldC(pf_Vel, DX)] = gradientDerivative(100.0);
    side.eDValDeF[1][PhyFldC(pf_Vel, DX)].makeZero();

    compute(Div, pf_Vel, eInteriorI, {true, true}, rT);
    compute(Curl, pf_Vel, eInteriorI, {true, true}, rT);
    compute(Div, pf_Vel, eInteriorI, {true, true}, rT);
    EXPECT_EQ(1, probe().dxCalls) << what;

    EXPECT_DOUBLE_EQ(1.0 + 5.0 + 10.0, side.eVals.at(PhyFldC(pf_Vel, Div))()) << what;
    // curl_i = eps_ijk d v_k / d x_j
    EXPECT_EQ((V{8.0 - 6.0, 3.0 - 7.0, 4.0 - 2.0}),
              componentsOf(side.eVals.at(PhyFldC(pf_Vel, Curl))))
        << what;

    const dTensor gI = gradientDerivative(0.0), gF0 = gradientDerivative(100.0);
    const dTensor& dDivI = side.eDValDeI.at(PhyFldC(pf_Vel, Div));
    const dTensor& dDivF0 = side.eDValDeF[0].at(PhyFldC(pf_Vel, Div));
    const dTensor& dCurlF0 = side.eDValDeF[0].at(PhyFldC(pf_Vel, Curl));
    for (int dof = 0; dof < 8; ++dof) {
      EXPECT_DOUBLE_EQ(traceAt(gI, dof), dDivI.tensor()(dof)) << what << " dof " << dof;
      EXPECT_DOUBLE_EQ(traceAt(gF0, dof), dDivF0.tensor()(dof)) << what << " dof " << dof;
      // Curl component 0 is d v_2 / d x_1 - d v_1 / d x_2: rows (2, 1) and (1, 2).
      EXPECT_DOUBLE_EQ(gF0.tensor(2, 1)(dof) - gF0.tensor(1, 2)(dof), dCurlF0.tensor(0)(dof))
          << what << " dof " << dof;
    }
    // The zero set gets nothing, and nothing reaches the other frame.
    EXPECT_EQ(0u, side.eDValDeF[1].count(PhyFldC(pf_Vel, Div))) << what;
    EXPECT_EQ(0u, frameOf(fv, 1 - rT).eI.eVals.count(PhyFldC(pf_Vel, Div))) << what;
  }
}

// On a facet slot the base is asked for exactly the parts it lacks: with the derivatives with
// respect to the slot's own element present, the physics computes the value only.
TEST_F(DispatchTest, DerivedOnAFacetSlotAsksOnlyTheMissingParts) {
  PhySideFields& side = fv.cVal.eF[1];
  side.eDValDeF[1][PhyFldC(pf_Vel, DX)] = gradientDerivative(50.0);
  compute(Div, pf_Vel, 1, {true, true}, 0);
  EXPECT_EQ(1, probe().dxCalls);
  EXPECT_DOUBLE_EQ(16.0, side.eVals.at(PhyFldC(pf_Vel, Div))());
  // The physics would have written derivatives with respect to the interior element if asked.
  EXPECT_EQ(0u, side.eDValDeI.count(PhyFldC(pf_Vel, DX)));
  EXPECT_EQ(0u, side.eDValDeI.count(PhyFldC(pf_Vel, Div)));
  const dTensor g = gradientDerivative(50.0);
  const dTensor& d = side.eDValDeF[1].at(PhyFldC(pf_Vel, Div));
  for (int dof = 0; dof < 8; ++dof) EXPECT_DOUBLE_EQ(traceAt(g, dof), d.tensor()(dof)) << dof;
}

// A derived quantity of a tensor field comes from the field's own table and lands only in the
// derivative set of the side's own element.
TEST_F(DispatchTest, LaplacianOfATensorFieldUsesTheSideOwnDerivativeSet) {
  for (const int e_Index : {static_cast<int>(eInteriorI), 1}) {
    reset();
    PhyTensorFieldCompute[DXY] = &hessianOfT;
    basis.computed = true;
    gTensorProbe = TensorFieldProbe();
    const std::string what = "e_Index " + std::to_string(e_Index);
    compute(Laplacian, pf_T, e_Index, {true, true}, 0);
    compute(Laplacian, pf_T, e_Index, {true, true}, 0);
    EXPECT_EQ(1, gTensorProbe.call.count) << what;
    PhySideFields& side = sideOf(fv.cVal, e_Index);
    EXPECT_DOUBLE_EQ(2.0 - 3.0 + 7.0, side.eVals.at(PhyFldC(pf_T, Laplacian))()) << what;
    PhyFldCDValueMap& own = e_Index == eInteriorI ? side.eDValDeI : side.eDValDeF[1];
    const dTensor& d = own.at(PhyFldC(pf_T, Laplacian));
    const dTensor h = gradientDerivative(7.0);
    for (int dof = 0; dof < 8; ++dof)
      EXPECT_DOUBLE_EQ(traceAt(h, dof), d.tensor()(dof)) << what << " dof " << dof;
    if (e_Index != eInteriorI) {
      EXPECT_EQ(0u, side.eDValDeI.count(PhyFldC(pf_T, Laplacian)));
    }
  }
}

// DXSymDT of a scalar tensor field goes to the field's own computation with the run's space and
// time part indices; a vector tensor field gets no entry and calls nothing.
Call gDXSymDT;
int gDXSymDTType = -1, gSpacePart = -9, gTimePart = -9;
void dxSymDTProbe(PhyTensorField& field, ptCoords&, PhyFieldVals&, CellBasisValues&, int e_Index,
                  ValDValReq req, int rT, compT cT, int spacePart, int timePart) {
  record(gDXSymDT, &field, e_Index, req, rT);
  gDXSymDTType = cT;
  gSpacePart = spacePart;
  gTimePart = timePart;
}
CoordinateFacts spaceThenTime() {
  CoordinateFacts f;
  f.hasTime = true;
  f.spaceIndex = 0;
  f.timeIndex = 1;
  f.numParts = 2;
  return f;
}

TEST_F(DispatchTest, DXSymDTOfAScalarTensorFieldIsTheFieldsOwnComputation) {
  EXPECT_EQ("PhyTensorField::ComputeDXSymDT is not available\n",
            qbtest::stopMessageOf([&] { compute(DXSymDT, pf_T); }));

  setTensorFieldDXSymDT(&dxSymDTProbe);
  setCoordinateFactsLookup(&spaceThenTime);
  gDXSymDT = Call();
  compute(DXSymDT, pf_T, 0, {true, true}, 1);
  EXPECT_EQ(1, gDXSymDT.count);
  EXPECT_EQ(&physics->tensorFld[0], gDXSymDT.target);
  EXPECT_EQ(0, gDXSymDT.e_Index);
  EXPECT_TRUE(gDXSymDT.value && gDXSymDT.derivative);
  EXPECT_EQ(1, gDXSymDT.rT);
  EXPECT_EQ(DXSymDT, gDXSymDTType);
  EXPECT_EQ(0, gSpacePart);
  EXPECT_EQ(1, gTimePart);

  compute(DXSymDT, pf_conc, eInteriorI, {true, true}, 0);
  EXPECT_EQ(1, gDXSymDT.count);
  EXPECT_EQ(0u, fv.cVal.eI.eVals.count(PhyFldC(pf_conc, DXSymDT)));
  EXPECT_EQ(0u, fv.cVal.eI.eDValDeI.count(PhyFldC(pf_conc, DXSymDT)));
  setCoordinateFactsLookup(nullptr);
}

// F01: a missing value is computed first, exactly once, then the filtered value is asked of the
// holder (which, without a run and its splice table, stops).
TEST_F(DispatchTest, FilteredValueComputesAMissingValueOnceFirst) {
  EXPECT_EQ("the filtered value needs the run's function splice table\n",
            qbtest::stopMessageOf([&] { compute(F01, pf_Vel); }));
  EXPECT_EQ(1, probe().valCalls);
  EXPECT_EQ(1u, fv.cVal.eI.eVals.count(PhyFldC(pf_Vel, Val)));
  EXPECT_EQ("the filtered value needs the run's function splice table\n",
            qbtest::stopMessageOf([&] { compute(F01, pf_Vel); }));
  EXPECT_EQ(1, probe().valCalls);
}

TEST(TensorFieldDXSymDTTest, ProcessResetRemovesTheInstalledComputation) {
  auto installed = [] {
    PhyTensorField field;
    ptCoords crds;
    PhyFieldVals fv;
    CellBasisValues basis;
    gDXSymDT = Call();
    const std::string stop = qbtest::stopMessageOf([&] {
      field.ComputeDXSymDT(crds, fv, basis, -1, {true, false}, 0, DXSymDT, 0, 1);
    });
    return stop == "(no stop)" && gDXSymDT.count == 1;
  };
  qbtest::expectStateItemsReset({{"tensor-field DXSymDT computation", StateScope::PerProcess,
                                  [] { setTensorFieldDXSymDT(&dxSymDTProbe); },
                                  [&] { return !installed(); }}});
}

// ---- stops ----

// Indices outside the tables stop before any table is read, naming both.
TEST_F(DispatchTest, IndicesOutsideTheTablesStop) {
  const std::vector<std::pair<int, int>> outside = {
      {-1, pf_Vel}, {41, pf_Vel}, {50, pf_Vel}, {Val, -1}, {Val, 128}, {1000, -7}};
  for (const auto& [cT, pf] : outside) {
    EXPECT_EQ("computation type " + std::to_string(cT) + " or field kind " + std::to_string(pf) +
                  " lies outside the dispatch tables (computation types 0 to 40, field kinds 0 "
                  "to 127)\n",
              qbtest::stopMessageOf([&] { compute(cT, pf); }))
        << cT << " " << pf;
  }
}

// No PhyCompute cell where the element cannot derive: below 22 and from 22 to 33 the cell is
// reported; dS has no base derivative.
TEST_F(DispatchTest, EmptyCellsAndUnderivableTypesStop) {
  struct StopCase {
    int cT, pf;
    const char* message;
  };
  const std::vector<StopCase> cases = {
      {DT, pf_Rho, "incorrect derived type "},     {Src, pf_Vel, "incorrect derived type "},
      {Visual, pf_Vel, "incorrect derived type "}, {ReactionLHS, pf_Rho, "incorrect derived type "},
      {dS, pf_Vel, "wrong derived type "},
  };
  for (const StopCase& c : cases)
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { compute(c.cT, c.pf); }))
        << c.cT << " " << c.pf;
  EXPECT_EQ(0, probe().valCalls + probe().dxCalls);
}

// The diagnostics of an empty cell: the cell on standard output, then on "db.txt" with the side
// and the holder.
TEST_F(DispatchTest, EmptyCellWritesTheCellBeforeItStops) {
  QB_EXPECT_ECHO_THEN_FATAL(compute(Visual, pf_Vel, 0), "PhyCompute[Visual][Vel]\t0\n",
                            "incorrect derived type ");
  const std::string db = qbtest::readFileOrEmpty("db.txt");
  EXPECT_EQ(0u, db.find("PhyCompute[Visual][Vel]\t0\ne_Index\t0\nfldVals\npeInterior\t")) << db;
  QB_EXPECT_ECHO_THEN_FATAL(compute(DT, pf_Rho), "PhyCompute[DT][Rho]\t0\n",
                            "incorrect derived type ");
}

// A field that no physics of the element owns: the field map, then the field, then the stop.
TEST_F(DispatchTest, FieldOfNoPhysicsWritesTheMapAndStops) {
  element->fld2phy[slot(pf_Vel)] = -1;
  QB_EXPECT_ECHO_THEN_FATAL(compute(Val, pf_Vel),
                            "fld2phy\n\nsz\t3\nRho -> \n\t0\nT -> \n\t0\nconc -> \n\t0\n\nfld\n"
                            "Vel\n",
                            "(iter == fld2phy.end())!\n");
}

// A DXSymDT request of a tensor field without a value tensor.
TEST_F(DispatchTest, DXSymDTOfAFieldWithoutValueTensorStops) {
  physics->tensorFld[0].fieldTensor = vTensor<phyField>();
  EXPECT_EQ("(data == NULL)!\n", qbtest::stopMessageOf([&] { compute(DXSymDT, pf_T); }));
}

// A derived value in both frames ends in the frame copy, which is not available yet.
TEST_F(DispatchTest, DerivedValueInBothFramesEndsInTheFrameCopy) {
  EXPECT_EQ("PhyFieldVals::copyCart2Rotated is not available\n",
            qbtest::stopMessageOf([&] { compute(Div, pf_Vel, eInteriorI, {true, false}, 2); }));
  EXPECT_EQ(1, probe().dxCalls);
  EXPECT_EQ(1u, fv.cVal.eI.eVals.count(PhyFldC(pf_Vel, Div)));
}

} // namespace
