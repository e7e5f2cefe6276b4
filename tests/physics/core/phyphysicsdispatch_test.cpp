/*
 * Checks that the global tables of member-function pointers hold the right operation in the right
 * cell. A fixture fills the tables before each of its tests, and a probe physics overrides the
 * operations so that a call through a cell leaves the operation's name in a string, which is
 * compared with the expected name. The same cells called on a plain base physics show which bodies
 * do nothing, answer false or stop with a message. Two further tests work without the fixture,
 * because they need tables or set-up slots that nothing has filled yet.
 */
#include "physics/core/phyphysicsdispatch.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/voigtmaps.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phybasiselement.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The field computations as the tables must hold them: (compT, phyF, operation).
struct ComputeCell {
  // Row of the cell in PhyCompute; the column follows in pf.
  int cT;
  int pf;
  // Must be spelled exactly like the method, since it is compared with the text that the probe
  // macro makes from the method name.
  const char* op;
};
// The order counts: BaseBodiesOfTheComputeCells splits this list by index at kSolidCells, so a new
// solid cell goes into the leading part and raises that constant. Each (cT, pf) pair may appear
// once; the table test compares the number of distinct pairs with the length of this list.
const std::vector<ComputeCell> kComputeCells = {
    {24, 1, "Compute_Proj_Disp"},        {22, 1, "Compute_Visual_Disp"},
    {0, 2, "Compute_Val_Vel"},           {1, 2, "Compute_DT_Vel"},
    {2, 2, "Compute_DX_Vel"},            {0, 3, "Compute_Val_StrnL"},
    {1, 3, "Compute_DT_StrnL"},          {0, 4, "Compute_Val_plm"},
    {1, 4, "Compute_DT_plm"},            {0, 5, "Compute_Val_StrsL"},
    {34, 5, "Compute_Div_StrsL"},        {0, 6, "Compute_Val_StrsElasL"},
    {34, 6, "Compute_Div_StrsElasL"},    {0, 7, "Compute_Val_Rho"},
    {0, 11, "Compute_Val_uEnergy"},      {0, 12, "Compute_Val_kEnergy"},
    {0, 13, "Compute_Val_tEnergy"},      {0, 14, "Compute_Val_dampingF"},
    {0, 40, "Compute_Val_EME"},          {0, 41, "Compute_Val_EMEi"},
    {0, 42, "Compute_Val_EMEt"},         {0, 50, "Compute_Val_EMH"},
    {0, 51, "Compute_Val_EMHi"},         {0, 52, "Compute_Val_EMHt"},
    {0, 53, "Compute_Val_EMHfX"},        {0, 45, "Compute_Val_EMD"},
    {0, 46, "Compute_Val_EMDi"},         {0, 47, "Compute_Val_EMDt"},
    {0, 55, "Compute_Val_EMB"},          {0, 56, "Compute_Val_EMBi"},
    {0, 57, "Compute_Val_EMBt"},         {1, 45, "Compute_DT_EMD"},
    {1, 46, "Compute_DT_EMDi"},          {1, 47, "Compute_DT_EMDt"},
    {1, 55, "Compute_DT_EMB"},           {1, 56, "Compute_DT_EMBi"},
    {1, 57, "Compute_DT_EMBt"},          {0, 64, "Compute_Val_EMJE"},
    {0, 65, "Compute_Val_EMJH"},         {34, 64, "Compute_Div_EMJE"},
    {34, 65, "Compute_Div_EMJH"},        {0, 70, "Compute_Val_EMu"},
    {0, 71, "Compute_Val_EMui"},         {0, 72, "Compute_Val_EMut"},
    {14, 72, "Compute_Star_EMut"},       {19, 72, "Compute_StarMV_EMut"},
    {14, 124, "Compute_Star_EMuEt"},     {19, 124, "Compute_StarMV_EMuEt"},
    {14, 127, "Compute_Star_EMuHt"},     {19, 127, "Compute_StarMV_EMuHt"},
    {0, 73, "Compute_Val_EMS"},          {0, 74, "Compute_Val_EMSi"},
    {0, 75, "Compute_Val_EMSt"},         {14, 75, "Compute_Star_EMSt"},
    {19, 75, "Compute_StarMV_EMSt"},     {22, 75, "Compute_Visual_EMSt"},
    {22, 42, "Compute_Visual_EMEt"},     {22, 52, "Compute_Visual_EMHt"},
    {23, 42, "Compute_DTVisual_EMEt"},   {23, 52, "Compute_DTVisual_EMHt"},
    {40, 20, "Compute_dS_RTEI"},         {0, 18, "Compute_Val_BDM"},
};
// The first 18 cells are the solid ones: the base does nothing there.
constexpr std::size_t kSolidCells = 18;

// Indexed by the stage number, so the order must be that of the stage constants. Each text is the
// ending of the method names: index 2 turns "Compute_Interior_" into "Compute_Interior_Assembly".
const char* const kStages[] = {"InitialGuess", "PreAssembly", "Assembly", "PostSol", "PostProcess"};
// Indexed by the facet cell type. Entry 0 only keeps the positions aligned, because the loop that
// reads this array starts at 1.
const char* const kFacetCells[] = {"", "inflowT", "outflowT", "interiorT", "boundaryT"};

// A physics that overrides every table operation and records which one ran.
class ProbePhysics : public PhyPhysics {
public:
  // Name of the last operation that ran. The tests clear it before a call, so a cell that reaches
  // no override cannot pass on the name left by the previous one.
  std::string ran;

// Defines one override that stores its own name: QB_PROBE_CELL(Compute_Val_Vel) makes a method
// that sets ran to "Compute_Val_Vel". The override keyword turns a changed base signature into a
// compile error instead of a silent new overload. The tables hold pointers to members of
// PhyPhysics, and a call through such a pointer is still virtual, which is how it arrives here.
#define QB_PROBE_CELL(name)                                                                        \
  void name(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) override {           \
    ran = #name;                                                                                   \
  }
  // Each operation named in kComputeCells needs a line here. Without one the base body would run:
  // for a solid cell ran would stay empty, and for the others the base would stop.
  QB_PROBE_CELL(Compute_Proj_Disp)
  QB_PROBE_CELL(Compute_Visual_Disp)
  QB_PROBE_CELL(Compute_Val_Vel)
  QB_PROBE_CELL(Compute_DT_Vel)
  QB_PROBE_CELL(Compute_DX_Vel)
  QB_PROBE_CELL(Compute_Val_StrnL)
  QB_PROBE_CELL(Compute_DT_StrnL)
  QB_PROBE_CELL(Compute_Val_plm)
  QB_PROBE_CELL(Compute_DT_plm)
  QB_PROBE_CELL(Compute_Val_StrsL)
  QB_PROBE_CELL(Compute_Div_StrsL)
  QB_PROBE_CELL(Compute_Val_StrsElasL)
  QB_PROBE_CELL(Compute_Div_StrsElasL)
  QB_PROBE_CELL(Compute_Val_Rho)
  QB_PROBE_CELL(Compute_Val_uEnergy)
  QB_PROBE_CELL(Compute_Val_kEnergy)
  QB_PROBE_CELL(Compute_Val_tEnergy)
  QB_PROBE_CELL(Compute_Val_dampingF)
  QB_PROBE_CELL(Compute_Val_EME)
  QB_PROBE_CELL(Compute_Val_EMEi)
  QB_PROBE_CELL(Compute_Val_EMEt)
  QB_PROBE_CELL(Compute_Val_EMH)
  QB_PROBE_CELL(Compute_Val_EMHi)
  QB_PROBE_CELL(Compute_Val_EMHt)
  QB_PROBE_CELL(Compute_Val_EMHfX)
  QB_PROBE_CELL(Compute_Val_EMD)
  QB_PROBE_CELL(Compute_Val_EMDi)
  QB_PROBE_CELL(Compute_Val_EMDt)
  QB_PROBE_CELL(Compute_Val_EMB)
  QB_PROBE_CELL(Compute_Val_EMBi)
  QB_PROBE_CELL(Compute_Val_EMBt)
  QB_PROBE_CELL(Compute_DT_EMD)
  QB_PROBE_CELL(Compute_DT_EMDi)
  QB_PROBE_CELL(Compute_DT_EMDt)
  QB_PROBE_CELL(Compute_DT_EMB)
  QB_PROBE_CELL(Compute_DT_EMBi)
  QB_PROBE_CELL(Compute_DT_EMBt)
  QB_PROBE_CELL(Compute_Val_EMJE)
  QB_PROBE_CELL(Compute_Val_EMJH)
  QB_PROBE_CELL(Compute_Div_EMJE)
  QB_PROBE_CELL(Compute_Div_EMJH)
  QB_PROBE_CELL(Compute_Val_EMu)
  QB_PROBE_CELL(Compute_Val_EMui)
  QB_PROBE_CELL(Compute_Val_EMut)
  QB_PROBE_CELL(Compute_Star_EMut)
  QB_PROBE_CELL(Compute_StarMV_EMut)
  QB_PROBE_CELL(Compute_Star_EMuEt)
  QB_PROBE_CELL(Compute_StarMV_EMuEt)
  QB_PROBE_CELL(Compute_Star_EMuHt)
  QB_PROBE_CELL(Compute_StarMV_EMuHt)
  QB_PROBE_CELL(Compute_Val_EMS)
  QB_PROBE_CELL(Compute_Val_EMSi)
  QB_PROBE_CELL(Compute_Val_EMSt)
  QB_PROBE_CELL(Compute_Star_EMSt)
  QB_PROBE_CELL(Compute_StarMV_EMSt)
  QB_PROBE_CELL(Compute_Visual_EMSt)
  QB_PROBE_CELL(Compute_Visual_EMEt)
  QB_PROBE_CELL(Compute_Visual_EMHt)
  QB_PROBE_CELL(Compute_DTVisual_EMEt)
  QB_PROBE_CELL(Compute_DTVisual_EMHt)
  QB_PROBE_CELL(Compute_dS_RTEI)
  QB_PROBE_CELL(Compute_Val_BDM)
#undef QB_PROBE_CELL

#define QB_PROBE_ORDER(name)                                                                       \
  void name(PhyAlphaBeta&) override { ran = #name; }
#define QB_PROBE_STAGE(name)                                                                       \
  bool name(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int) override {                       \
    ran = #name;                                                                                   \
    return true;                                                                                   \
  }
#define QB_PROBE_FACET(name)                                                                       \
  bool name(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, const FacetCrdFlags&) override {  \
    ran = #name;                                                                                   \
    return true;                                                                                   \
  }
#define QB_PROBE_STAGES(MACRO, prefix)                                                             \
  MACRO(prefix##InitialGuess)                                                                      \
  MACRO(prefix##PreAssembly)                                                                       \
  MACRO(prefix##Assembly)                                                                          \
  MACRO(prefix##PostSol)                                                                           \
  MACRO(prefix##PostProcess)
  QB_PROBE_STAGES(QB_PROBE_ORDER, getInteriorFields_)
  QB_PROBE_STAGES(QB_PROBE_ORDER, getFacetFields_)
  QB_PROBE_STAGES(QB_PROBE_STAGE, Compute_Interior_)
  QB_PROBE_STAGES(QB_PROBE_STAGE, Compute_Facet_inflowT_Nbr_)
  QB_PROBE_STAGES(QB_PROBE_FACET, Compute_Bndry_)
  QB_PROBE_STAGES(QB_PROBE_FACET, Compute_Facet_inflowT_)
  QB_PROBE_STAGES(QB_PROBE_FACET, Compute_Facet_outflowT_)
  QB_PROBE_STAGES(QB_PROBE_FACET, Compute_Facet_interiorT_)
  QB_PROBE_STAGES(QB_PROBE_FACET, Compute_Facet_boundaryT_)
#undef QB_PROBE_STAGES
#undef QB_PROBE_FACET
#undef QB_PROBE_STAGE
#undef QB_PROBE_ORDER
};

// What a table call needs: a point, field values and basis values (none is read by these cells).
struct CallArgs {
  // One set of arguments serves a whole test; the operations take the objects by reference, so a
  // body that did write to them would be seen by the next call.
  ptCoords crds;
  PhyFieldVals fldVals;
  CellBasisValues basis;
  // Only the boundary and facet operations take the flags.
  FacetCrdFlags flags;
  // Only the two integration-order tables take this argument.
  PhyAlphaBeta order;
};

// Fills the tables before each test. They are global and there is no tear-down here, so they stay
// filled for whatever runs later in the same process.
class PhysicsDispatchTables : public ::testing::Test {
protected:
  void SetUp() override { initPhysicsDispatchTables(); }
  CallArgs args;
  ProbePhysics probe;
};

// Checks the table in both directions. The listed cells are called on the probe and must report
// their own name, then a sweep over all rows and columns requires null wherever the pair is not in
// the set of listed ones. An operation added to the table but not to kComputeCells therefore fails
// here.
TEST_F(PhysicsDispatchTables, FilledComputeCellsReachTheOverrideAndEveryOtherCellIsNull) {
  std::set<std::pair<int, int>> filled;
  for (const ComputeCell& cell : kComputeCells) {
    SCOPED_TRACE(cell.op);
    filled.insert({cell.cT, cell.pf});
    const PhyComputeOp op = PhyCompute[cell.cT][cell.pf];
    // Ends the test before the call below, because calling through a null member pointer is
    // undefined behaviour.
    ASSERT_NE(op, nullptr);
    probe.ran.clear();
    (probe.*op)(args.crds, args.fldVals, args.basis, -1, ValDValReq{}, 0);
    // Compares text, not addresses, since ran is a std::string.
    EXPECT_EQ(probe.ran, cell.op);
  }
  // A pair listed twice enters the set once, so the sizes would differ.
  EXPECT_EQ(filled.size(), kComputeCells.size());
  for (int c = 0; c < kPhyComputeRows; ++c)
    for (int f = 0; f < kPhyComputeColumns; ++f)
      if (filled.count({c, f}) == 0) {
        // The indices are printed on failure because the trace with the operation name is no
        // longer active in this sweep.
        EXPECT_EQ(PhyCompute[c][f], nullptr) << c << " " << f;
      }
  // The cells an element is most likely to ask for by mistake.
  EXPECT_EQ(PhyCompute[Val][pf_Disp], nullptr);
  // The sweep already covers these two cells by number; naming them makes a failure readable.
  EXPECT_EQ(PhyCompute[Val][pf_RTEI], nullptr);
}

// Calls the same cells on a plain PhyPhysics, where no override can step in. This fixes which
// operations a derived physics may leave out and which it has to provide.
TEST_F(PhysicsDispatchTables, BaseBodiesOfTheComputeCells) {
  PhyPhysics base;
  for (std::size_t i = 0; i < kComputeCells.size(); ++i) {
    const ComputeCell& cell = kComputeCells[i];
    SCOPED_TRACE(cell.op);
    const PhyComputeOp op = PhyCompute[cell.cT][cell.pf];
    // Turns the outcome of the call into text, so one comparison covers both the bodies that
    // return and those that stop.
    const std::string message = qbtest::stopMessageOf(
        [&] { (base.*op)(args.crds, args.fldVals, args.basis, -1, ValDValReq{}, 0); });
    // Index 17, Compute_Val_dampingF, is the last one expected to return; index 18,
    // Compute_Val_EME, is the first one expected to stop.
    EXPECT_EQ(message, i < kSolidCells ? "(no stop)"
                                       : "derived physics must provide virtual function\n");
  }
}

// Goes through the stages and calls the cell of each stage table on the probe. Method names are
// built from a prefix and the stage text, so a cell filled with the operation of a neighbouring
// stage shows up as a wrong ending.
TEST_F(PhysicsDispatchTables, StageAndProviderTables) {
  for (int s = 0; s < kPhyStageCount; ++s) {
    const std::string stage = kStages[s];
    SCOPED_TRACE(stage);
    // Pairs the expected name with a call that has its arguments bound. The wrapper is needed
    // because the tables hold three different pointer types with different argument lists.
    struct Expect {
      std::string name;
      std::function<void()> call;
    };
    // Each cell is loaded into a local before the call: the sanitizer build of the compiler
    // evaluates an indexed member-pointer call with a stale index.
    const PhyOrderOp interiorOrder = PhyInteriorIntOrder[s];
    const PhyOrderOp facetOrder = PhyFacetIntOrder[s];
    const PhyStageOp interior = PhyComputeInterior[s];
    const PhyStageOp neighbour = PhyComputeFacetNbr[s];
    const PhyFacetStageOp boundary = PhyComputeBndry[s];
    // Building this list calls nothing. The lambdas capture the locals above by reference, which
    // holds because the list lives no longer than one pass of the loop.
    const std::vector<Expect> expects = {
        {"getInteriorFields_" + stage, [&] { (probe.*interiorOrder)(args.order); }},
        {"getFacetFields_" + stage, [&] { (probe.*facetOrder)(args.order); }},
        {"Compute_Interior_" + stage,
         [&] { (probe.*interior)(args.crds, args.fldVals, args.basis, -1, 0); }},
        {"Compute_Facet_inflowT_Nbr_" + stage,
         [&] { (probe.*neighbour)(args.crds, args.fldVals, args.basis, 0, 0); }},
        {"Compute_Bndry_" + stage,
         [&] { (probe.*boundary)(args.crds, args.fldVals, args.basis, 0, 0, args.flags); }}};
    // These checks must stay ahead of the loop over expects, which calls through the same cells.
    ASSERT_NE(PhyInteriorIntOrder[s], nullptr);
    ASSERT_NE(PhyFacetIntOrder[s], nullptr);
    ASSERT_NE(PhyComputeInterior[s], nullptr);
    ASSERT_NE(PhyComputeFacetNbr[s], nullptr);
    ASSERT_NE(PhyComputeBndry[s], nullptr);
    for (const Expect& expect : expects) {
      probe.ran.clear();
      expect.call();
      EXPECT_EQ(probe.ran, expect.name);
    }
    // Cell type 0 has no facet operation at any stage, so code that uses this table must not call
    // through column 0.
    EXPECT_EQ(PhyComputeFacet[s][0], nullptr);
    // Stage 1 with cell type 2, for instance, must report "Compute_Facet_outflowT_PreAssembly".
    for (int c = 1; c < kPhyCellTypeCount; ++c) {
      const PhyFacetStageOp op = PhyComputeFacet[s][c];
      ASSERT_NE(op, nullptr) << c;
      probe.ran.clear();
      (probe.*op)(args.crds, args.fldVals, args.basis, 0, 0, args.flags);
      EXPECT_EQ(probe.ran, std::string("Compute_Facet_") + kFacetCells[c] + "_" + stage);
    }
  }
}

// Here the return value matters and not the name: the base answers false for the initial guess,
// whereas the probe's overrides answer true.
TEST_F(PhysicsDispatchTables, InitialGuessStageCellsOfTheBaseAnswerFalse) {
  PhyPhysics base;
  const PhyStageOp interior = PhyComputeInterior[intSInitialGuess];
  const PhyFacetStageOp boundary = PhyComputeBndry[intSInitialGuess];
  EXPECT_FALSE((base.*interior)(args.crds, args.fldVals, args.basis, -1, 0));
  EXPECT_FALSE((base.*boundary)(args.crds, args.fldVals, args.basis, 0, 0, args.flags));
  // Relies on the cell types from outflowT to boundaryT having consecutive values.
  for (int c = outflowT; c <= boundaryT; ++c) {
    const PhyFacetStageOp op = PhyComputeFacet[intSInitialGuess][c];
    EXPECT_FALSE((base.*op)(args.crds, args.fldVals, args.basis, 0, 0, args.flags));
  }
  // The others read the physics' request lists from its sub-configuration, which needs a run.
  const PhyFacetStageOp assembly = PhyComputeFacet[intSAssembly][inflowT];
  // The base physics here belongs to no run, so the body stops as soon as it asks for its
  // sub-configuration.
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { (base.*assembly)(args.crds, args.fldVals, args.basis, 0, 0, args.flags); }),
            "a physics asked its sub-configuration without a run configuration\n");
}

// The filled tensor-field cells and the empty ones. What each computation gives is checked on
// elements in the tensor-field computation tests; here the two that need no run: the divergence,
// which is not computed, and the flux, which the owning physics computes.
const std::vector<int> kTensorFieldCells = {Val, DT, DX, DT2, DXDT, DXY, DXSym, XFlux, Div, Curl};

// Compares the two tensor-field tables with the list of filled cells, then calls the two entries
// whose result is a stop message and so needs no element data.
TEST_F(PhysicsDispatchTables, TensorFieldTables) {
  std::set<int> filled(kTensorFieldCells.begin(), kTensorFieldCells.end());
  for (int c = 0; c < kPhyComputeRows; ++c) {
    SCOPED_TRACE(c);
    // Comparing two truth values catches both a missing function and one that should not be there.
    EXPECT_EQ(filled.count(c) == 1, PhyTensorFieldCompute[c] != nullptr);
    EXPECT_EQ(filled.count(c) == 1, PhyTensorFieldComputeSetBasis[c] != nullptr);
  }
  // The flux needs no basis values: both tables hold the same function.
  EXPECT_EQ(PhyTensorFieldComputeSetBasis[XFlux], PhyTensorFieldCompute[XFlux]);
  // For plain values the two tables must differ; otherwise one could be a mere copy of the other
  // and the comparison above would prove little.
  EXPECT_NE(PhyTensorFieldComputeSetBasis[Val], PhyTensorFieldCompute[Val]);

  // A first-order tensor of dimension 3 is enough here, as both calls below stop before giving a
  // result.
  PhyTensorField field;
  field.fieldTensor.setOrderDimType(1, 3, tenFULL);
  PhyPhysics base;
  // The flux is left to the owning physics, so the stop message expected below is that of this
  // base object.
  field.pp = &base;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              PhyTensorFieldCompute[XFlux](field, args.crds, args.fldVals, args.basis, -1,
                                           ValDValReq{}, 0);
            }),
            "derived class should provide the function!\n");
  // This message comes from the tensor field's own divergence function, not from the owner.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              PhyTensorFieldCompute[Div](field, args.crds, args.fldVals, args.basis, -1,
                                         ValDValReq{}, 0);
            }),
            "The divergence function PhyTensorField::ComputeDivHDVXIntegrand has not been "
            "implemented yet!\n");
}

// Every cell of every table, as plain values that can be compared.
struct TableSnapshot {
  std::vector<PhyComputeOp> compute;
  std::vector<PhyOrderOp> orders;
  std::vector<PhyStageOp> stages;
  std::vector<PhyFacetStageOp> facets;
  std::vector<PhyTensorFieldOp> tensorFields;

  // Copies the cells in a fixed order, so the same position in two snapshots is the same cell.
  // Tables of the same pointer type share a vector: in orders, stage s has its interior cell at 2s
  // and its facet cell at 2s + 1.
  static TableSnapshot take() {
    TableSnapshot t;
    for (auto& row : PhyCompute) t.compute.insert(t.compute.end(), std::begin(row), std::end(row));
    for (int s = 0; s < kPhyStageCount; ++s) {
      t.orders.push_back(PhyInteriorIntOrder[s]);
      t.orders.push_back(PhyFacetIntOrder[s]);
      t.stages.push_back(PhyComputeInterior[s]);
      t.stages.push_back(PhyComputeFacetNbr[s]);
      t.facets.push_back(PhyComputeBndry[s]);
      // Takes the whole row, including the null column 0, so a stray entry there is noticed too.
      t.facets.insert(t.facets.end(), std::begin(PhyComputeFacet[s]), std::end(PhyComputeFacet[s]));
    }
    t.tensorFields.assign(std::begin(PhyTensorFieldCompute), std::end(PhyTensorFieldCompute));
    // Appended behind the first table, so a function that moves from one table to the other
    // changes the snapshot.
    t.tensorFields.insert(t.tensorFields.end(), std::begin(PhyTensorFieldComputeSetBasis),
                          std::end(PhyTensorFieldComputeSetBasis));
    return t;
  }
  bool operator==(const TableSnapshot& o) const {
    return compute == o.compute && orders == o.orders && stages == o.stages &&
           facets == o.facets && tensorFields == o.tensorFields;
  }
  // Looks at the same five vectors as the comparison above; a table added to the snapshot has to
  // be added in both places.
  bool allNull() const {
    for (PhyComputeOp op : compute)
      if (op != nullptr) return false;
    for (PhyOrderOp op : orders)
      if (op != nullptr) return false;
    for (PhyStageOp op : stages)
      if (op != nullptr) return false;
    for (PhyFacetStageOp op : facets)
      if (op != nullptr) return false;
    for (PhyTensorFieldOp op : tensorFields)
      if (op != nullptr) return false;
    return true;
  }
};

// The fixture has already filled the tables once, so the first snapshot is the state after one
// fill and the call below is the second.
TEST_F(PhysicsDispatchTables, SecondFillLeavesEveryCellAsItWas) {
  const TableSnapshot first = TableSnapshot::take();
  // A stray entry is overwritten by the next fill, the rest stays.
  PhyCompute[Val][pf_Disp] = &PhyPhysics::Compute_Val_Vel;
  // Like the cell above, this one is not among the filled ones. A fill that only wrote its own
  // entries would leave both strays in place, so the test shows that the other cells are cleared
  // as well.
  PhyTensorFieldCompute[Src] = PhyTensorFieldCompute[Val];
  initPhysicsDispatchTables();
  // Tells only that some cell differs; the tests above name the cell.
  EXPECT_TRUE(TableSnapshot::take() == first);
  // The fill is expected to leave the Voigt index maps built as well.
  EXPECT_TRUE(voigtIndexMapsBuilt());
}

// A plain TEST, since the fixture would fill the tables first. It also means that nothing else in
// the process may have filled them before this test starts.
TEST(PhysicsDispatchTablesState, StartNullAndResetPerProcess) {
  EXPECT_TRUE(TableSnapshot::take().allNull());
  // The first function puts the state out of its initial condition and the second tells whether it
  // is back there, here with all cells null again.
  qbtest::expectStateItemsReset({{"physics dispatch tables", StateScope::PerProcess,
                                  [] { initPhysicsDispatchTables(); },
                                  [] { return TableSnapshot::take().allNull(); }}});
}

// Follows the fill from its registration to its effect: slot 1 is empty, registration puts the
// fill there, and calling through the slot fills the tables. The first check fails if anything has
// registered the dispatch earlier.
TEST(PhysicsDispatchTablesState, StartUpInstallsTheFillInTheRunSetUp) {
  EXPECT_EQ(phyConfigSetupSteps().tableFills[1], nullptr);
  registerPhysicsDispatch();
  EXPECT_EQ(phyConfigSetupSteps().tableFills[1], &initPhysicsDispatchTables);
  // The run set-up's own fills keep their places.
  EXPECT_NE(phyConfigSetupSteps().tableFills[8], nullptr);
  // Called through the slot, as the run set-up would reach it, and not by name.
  phyConfigSetupSteps().tableFills[1]();
  // One cell is enough to show that the fill ran; the contents are checked by the fixture's tests.
  EXPECT_EQ(PhyCompute[Proj][pf_Disp], &PhyPhysics::Compute_Proj_Disp);
}

}  // namespace
