// The integrand operations of a point: the table by stage and cell kind, the one-sided entries,
// the traces and boundary values, the jumps and averages of the listed fields, the star values of
// a two-sided facet (once per point, one call per sub-configuration, the reaction route) and the
// incident-field interface. The physics are recording test physics; their calls are compared with
// the order the operations must make them in.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "incident/physcatteringincident.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;
using qbtest::stopMessageOf;
using Calls = std::vector<std::string>;

namespace {

// One log is shared by the recording physics of a process, which is what makes the order of calls
// across sides and physics comparable. It outlives a test, so the fixture and the individual cases
// clear it before the step they check.
Calls& callLog() {
  static Calls calls;
  return calls;
}

// "<name>:<operation>(<e_Index>)=<first flag of the descriptor handed in>", kept apart from the
// call log.
Calls& descriptorLog() {
  // The fixture's constructor clears the call log but not this one; a test that reads it has to
  // clear it first.
  static Calls calls;
  return calls;
}

// A test physics that records every operation the integrands reach, as
// "<name>:<operation>(<e_Index>,<rT>)", and answers as told.
class RecordingPhysics : public qbtest::ScalarTestPhysics {
public:
  explicit RecordingPhysics(std::string nameIn) : name(std::move(nameIn)) {}
  std::string name;
  // The operation (by its recorded name) that answers false; empty: none.
  std::string failing;
  // Compute_StarValues sets the point's bStar (all star values done).
  bool starSetsAll = false;
  // Compute_StarValues tells that its star values hold the incident field.
  bool starIncludesIncident = false;

  // The call is logged before the answer is chosen, so a failing operation still appears as the
  // last entry of the log. With an empty failing name the answer is true. A typical entry is
  // "A:Star(0,0,s2,t0,Q=B)".
  bool record(const std::string& op, int e_Index, int rT, const std::string& extra = "") {
    std::ostringstream s;
    s << name << ':' << op << '(' << e_Index << ',' << rT << extra << ')';
    callLog().push_back(s.str());
    return op != failing;
  }

// Builds one override from a cell kind and a stage. The logged name is made from the same two
// tokens as the method name, so an entry cannot name another override than the one that was
// called.
#define QB_RECORD_FACET(ct, stage)                                                                 \
  bool Compute_Facet_##ct##_##stage(ptCoords&, PhyFieldVals&, CellBasisValues&, int e, int rT,     \
                                    const FacetCrdFlags&) override {                               \
    return record("Facet_" #ct "_" #stage, e, rT);                                                 \
  }
// The seven overrides of one stage: four facet kinds, the boundary values, the element interior
// and the values of the neighbour below an inflow facet. The interior and neighbour signatures
// take no facet coordinate flags, which is why they are written out separately.
#define QB_RECORD_STAGE(stage)                                                                     \
  QB_RECORD_FACET(inflowT, stage)                                                                  \
  QB_RECORD_FACET(outflowT, stage)                                                                 \
  QB_RECORD_FACET(interiorT, stage)                                                                \
  QB_RECORD_FACET(boundaryT, stage)                                                                \
  bool Compute_Bndry_##stage(ptCoords&, PhyFieldVals&, CellBasisValues&, int e, int rT,            \
                             const FacetCrdFlags&) override {                                      \
    return record("Bndry_" #stage, e, rT);                                                         \
  }                                                                                                \
  bool Compute_Interior_##stage(ptCoords&, PhyFieldVals&, CellBasisValues&, int e, int rT)         \
      override {                                                                                   \
    return record("Interior_" #stage, e, rT);                                                      \
  }                                                                                                \
  bool Compute_Facet_inflowT_Nbr_##stage(ptCoords&, PhyFieldVals&, CellBasisValues&, int e,        \
                                         int rT) override {                                        \
    return record("Nbr_" #stage, e, rT);                                                           \
  }
  // Five expansions give 35 overrides. A stage added to the integrands needs its line here, or its
  // calls would not be recorded.
  QB_RECORD_STAGE(InitialGuess)
  QB_RECORD_STAGE(PreAssembly)
  QB_RECORD_STAGE(Assembly)
  QB_RECORD_STAGE(PostSol)
  QB_RECORD_STAGE(PostProcess)
#undef QB_RECORD_STAGE
#undef QB_RECORD_FACET

  bool Compute_StarValues(ptCoords&, PhyPhysics* otherSide, PhyFieldVals& v, CellBasisValues&,
                          int e_Index, int rT, intStage intS, starFT starT,
                          const FacetCrdFlags&) override {
    // The physics handed in for the other side is logged by name, with "-" when there is none, so
    // a test can tell which partner was chosen as well as how often the star values were asked
    // for.
    const auto* other = dynamic_cast<RecordingPhysics*>(otherSide);
    const bool ok = record("Star", e_Index, rT,
                           ",s" + std::to_string(intS) + ",t" + std::to_string(starT) + ",Q=" +
                               (other == nullptr ? std::string("-") : other->name));
    // Setting the holder's flag from inside the physics is the way a physics tells the walk over
    // the remaining ones to end; StarComputationEndsOnFalseOrWhenAPhysicsDidAll depends on it.
    if (starSetsAll) v.bStar = true;
    if (starIncludesIncident) v.starIncidentEntry(subConfigIndex) = true;
    return ok;
  }
  bool Compute_SourceTerm(ptCoords&, PhyFieldVals&, CellBasisValues&, int e_Index, ValDValReq,
                          int rT, intStage, const FacetCrdFlags&) override {
    return record("Source", e_Index, rT);
  }
  bool Compute_CLFieldValues(const GPDescriptor& d, ptCoords&, PhyFieldVals&, CellBasisValues&,
                             int e_Index, int rT, intStage) override {
    // Goes into both logs: the call log keeps the order, the descriptor log tells which cell's
    // descriptor was passed.
    logDescriptor("CL", e_Index, d);
    return record("CL", e_Index, rT);
  }
  bool Compute_PointValues_EM(const GPDescriptor& d, ptCoords&, PhyFieldVals&, CellBasisValues&,
                              int e_Index, int, intStage, int, PhyPointValueMap&) override {
    // Logged only with its descriptor and answered with false, which does not end the entry. The
    // expected call lists of the later stages therefore leave out the point values, although they
    // are asked for first.
    logDescriptor("Point", e_Index, d);
    return false;
  }
  void logDescriptor(const std::string& op, int e_Index, const GPDescriptor& d) {
    descriptorLog().push_back(name + ':' + op + '(' + std::to_string(e_Index) +
                              ")=" + std::to_string(d.getFlag()));
  }
  bool Compute_CLFluxDivergence(const GPDescriptor&, ptCoords&, PhyFieldVals&, CellBasisValues&,
                                int e_Index, int rT, intStage intS) override {
    return record("CLDiv", e_Index, rT, ",s" + std::to_string(intS));
  }
  void Transfer_InflowTerms(ptCoords&, PhyFieldVals&, int rT, intStage intS) override {
    // The operation receives no side index, so the 0 in its log entry is a constant and says
    // nothing about the side.
    record("TransferInflow", 0, rT, ",s" + std::to_string(intS));
  }
  bool compareWithBase(ptCoords&, PhyFieldVals&, CellBasisValues&, ValDValReq, int side, int rT,
                       compT baseCT, compT incidentCT) override {
    return record("CompareWithBase", side, rT,
                  "," + std::to_string(baseCT) + "," + std::to_string(incidentCT));
  }
};

// A sub-configuration that may be in the run's reaction set.
class ReactionSubConfig : public qbtest::ScalarTestSubConfig {
public:
  // Switched on per test. In a run with a reaction set, a sub-configuration without the extra
  // field contributes no star values of its own.
  bool extraField = false;
  bool hasExtraField() const override { return extraField; }
};

// An integration cell of a kind whose facet links are the given elements.
struct HandCell {
  PhyIntCellBASE cell;
  // Links elements without owning them, so they must outlive the cell; the fixture keeps them
  // until the test ends. A null interior element marks a facet cell, and the facet count is stored
  // beside the vector and has to match its size.
  HandCell(phyCell_t ct, bool initial, PhyElementBase* interior,
           const std::vector<PhyElementBase*>& facets) {
    cell.cellT = PhyCellType(ct, initial);
    cell.InteriorInt = interior != nullptr;
    cell.interiorIntBase.eh.peb = interior;
    cell.facetsBase.resize(facets.size());
    for (std::size_t i = 0; i < facets.size(); ++i) cell.facetsBase[i].eh.peb = facets[i];
    cell.numFacetIntBase = static_cast<int>(facets.size());
  }
};

// The element cell of a coordinate block, with a descriptor only.
class DescriptorCell : public PhyElementCellAccess {
public:
  // Answers usefully for the descriptor alone: no element, an empty geometry cell and facet index
  // -1. The pointer it returns leads into the object itself, so a coordinate block must let go of
  // the cell before it is destroyed.
  explicit DescriptorCell(int flag) : desc(qbtest::descriptorOf(flag)) {}
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return -1; }
  GPDescriptor desc;
};

// Two keys on the same field that differ in their second part, so a value stored under one cannot
// pass for the other when a test checks which list was walked.
const PhyFldC kU(pf_Vel, Val);
const PhyFldC kW(pf_Vel, DT);

class IntegrandTest : public ::testing::Test {
protected:
  // The run has three sub-configurations, each given empty lists before any test adds its own.
  // Among the stage requests set here, one asks for derivatives besides values; the mirror,
  // average and reaction tests rely on assembly wanting both and on later stages wanting values
  // alone.
  IntegrandTest() : run(1, true, 3) {
    fillPhyComputeTables();
    fillComputeIntegrandTable();
    for (int i = 0; i < 3; ++i) prepare(run.sub(i));
    patch.runOptions.stageFlagPairs[0] = ValDValReq{true, false};
    patch.runOptions.stageFlagPairs[1] = ValDValReq{true, true};
    patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
    callLog().clear();
  }
  // The dispatch tables, the integrand table and the two installable services belong to the
  // process, not to the fixture. Emptying them keeps a test from passing on entries or callbacks
  // that an earlier one installed.
  ~IntegrandTest() override {
    clearPhysicsDispatchTables();
    for (auto& row : ComputeIntegrand)
      for (ComputeIntegrandOp& cell : row) cell = nullptr;
    setAdvDiffReactionStarValues(nullptr);
    setEMFacetReactionTerms(nullptr);
  }

  // Every [normal part][stage][cell type] list of a table, empty.
  static void size(DiffForm::PairTable& table) {
    // The inner sizes are five stages by five cell kinds. The lists are indexed directly with the
    // enum values, so a table that was not sized would be read out of bounds.
    for (DiffForm::StageCellLists& part : table)
      part.assign(5, std::vector<DiffForm::PhyFldCList>(5));
  }
  // Starts a sub-configuration neutral: no averages, coordinate system 0 everywhere and the
  // Riemann star type for each stage and cell kind. Tests then change the single entry they are
  // about.
  static void prepare(PhySubConfig& sub) {
    size(sub.aveStarSources);
    size(sub.aveStarTargets);
    sub.weakFormTerms.interiorCoordSystem.assign(5, 0);
    sub.weakFormTerms.coordSystem.assign(5, std::vector<int>(5, 0));
    sub.starT.assign(5, std::vector<starFT>(5, starRiemann));
  }

  // Sub-configuration i becomes one that can be in the reaction set.
  ReactionSubConfig& reactionSub(int i) {
    // The new object takes the place of the one the run made, so a reference obtained earlier from
    // run.sub(i) must not be used afterwards. The setup is repeated because the replacement starts
    // with unsized lists.
    auto* sub = new ReactionSubConfig;
    sub->pConf = &run.config();
    sub->subConfigIndex = i;
    prepare(*sub);
    run.config().subConf[static_cast<std::size_t>(i)].reset(sub);
    return *sub;
  }

  // An element of the patch with one recording physics per (name, sub-configuration).
  PhyElementBase& element(const std::vector<std::pair<std::string, int>>& physics) {
    // The fixture holds the element until the test ends, so cells may keep plain pointers to it.
    // The stored physics count must agree with the vector. The patch is set on the element alone;
    // a test whose physics needs it sets it there as well.
    elements.push_back(std::make_unique<PhyElementBase>());
    PhyElementBase& e = *elements.back();
    for (const auto& p : physics) {
      auto* r = new RecordingPhysics(p.first);
      r->subConfigIndex = p.second;
      e.physics.push_back(r);  // the element deletes it
    }
    e.numPhysics = static_cast<int>(physics.size());
    e.pPatch = &patch;
    return e;
  }
  // A cast to a reference, so an element holding some other kind of physics throws here instead of
  // giving a null pointer to trip over later.
  static RecordingPhysics& physicsOf(PhyElementBase& e, int i) {
    return dynamic_cast<RecordingPhysics&>(*e.physics[static_cast<std::size_t>(i)]);
  }

  // The point of a cell: one coordinate block per facet element (without cells).
  void setUp(PhyFieldVals& v, HandCell& hc, BndryFT bndry = noneBndryT) {
    // The point needs one coordinate block for each facet element before the holder is initialised
    // from it. The geometry is shared, not copied into the test's holder, so a test that needs a
    // local frame fills geom before calling this.
    point.eCrdFacet.resize(static_cast<std::size_t>(hc.cell.numFacetIntBase));
    point.gpi.share(&geom);
    v.initForPoint(&hc.cell, &point);
    v.bndryT = bndry;
  }

  // Members are destroyed in reverse order: the elements go first, while the patch they point to
  // and the run still exist. New members that refer to others belong after them.
  qbtest::ScopedScalarPhysics scoped;
  qbtest::ElementRun run;
  PhyPatch patch;
  PhyGeomInterface geom;
  ptCoords point;
  CellBasisValues basis;
  std::vector<std::unique_ptr<PhyElementBase>> elements;
};

// ---- the table ----

TEST_F(IntegrandTest, TableSelectsTheOperationOfEachStageAndCellKind) {
  // Run on a cell of its kind, every entry first asks side 0 for the facet values of its own stage
  // and kind; element-interior cells have no entry.
  const char* const stages[5] = {"InitialGuess", "PreAssembly", "Assembly", "PostSol",
                                 "PostProcess"};
  // Indexed by the cell kind's enum value. Slot 0 is the element interior, which has no name
  // because it has no entry in the table.
  const char* const kinds[5] = {"", "inflowT", "outflowT", "interiorT", "boundaryT"};
  for (int s = 0; s < 5; ++s) {
    EXPECT_TRUE(ComputeIntegrand[s][0] == nullptr) << s;
    for (int c = 1; c < 5; ++c) {
      SCOPED_TRACE(std::string(stages[s]) + " " + kinds[c]);
      const phyCell_t ct = static_cast<phyCell_t>(c);
      std::vector<PhyElementBase*> sides{&element({{"A", 0}})};
      // An interior facet needs an element on both sides. The inflow facet is marked as lying on
      // the initial time instead, so that one element is enough for it as well.
      if (ct == interiorT) sides.push_back(&element({{"B", 0}}));
      HandCell hc(ct, ct == inflowT, nullptr, sides);
      PhyFieldVals v;
      setUp(v, hc, ct == boundaryT ? prescribedBndryT : noneBndryT);
      callLog().clear();
      ASSERT_TRUE(ComputeIntegrand[s][c] != nullptr);
      EXPECT_TRUE((v.*ComputeIntegrand[s][c])(point, basis));
      // A fatal assertion, because front() of an empty log would be undefined behaviour.
      ASSERT_FALSE(callLog().empty());
      EXPECT_EQ(std::string("A:Facet_") + kinds[c] + "_" + stages[s] + "(0,0)", callLog().front());
    }
  }
}

// Deliberately outside the fixture, whose constructor fills the table itself and would hide
// whether the registered setup step does so.
TEST(IntegrandTable, FilledByTheRunSetUpAndEmptiedByTheProcessReset) {
  // Starts from the reset state, so a table left filled by an earlier test cannot satisfy the
  // checks.
  resetProcessState();
  registerFieldValueIntegrands();
  // Registration just stores the fill function in the third setup slot; the table is filled when
  // that slot is called. Both halves are checked, first the slot and then one entry after running
  // it.
  ASSERT_TRUE(phyConfigSetupSteps().tableFills[2] == &fillComputeIntegrandTable);
  phyConfigSetupSteps().tableFills[2]();
  EXPECT_TRUE(ComputeIntegrand[intSAssembly][interiorT] ==
              &PhyFieldVals::computeIntegrand_Assembly_twoSided);
  resetProcessState();
  for (int s = 0; s < 5; ++s)
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(ComputeIntegrand[s][c] == nullptr) << s << c;
}

// ---- one-sided entries of the first two stages ----

TEST_F(IntegrandTest, EarlyOneSidedEntriesAskEveryPhysicsOfTheSideInOrder) {
  struct Case {
    const char* name;
    intStage stage;
    phyCell_t ct;
    Calls calls;
  };
  // For inflow the expected order has two passes: each physics is asked for its facet and then its
  // neighbour values before the next one, and the inflow terms are transferred after the last
  // physics has finished. A single pass would transfer A's terms before B has any values.
  const std::vector<Case> cases = {
      {"initial guess, inflow: facet and neighbour values, then the inflow terms",
       intSInitialGuess, inflowT,
       {"A:Facet_inflowT_InitialGuess(0,0)", "A:Nbr_InitialGuess(0,0)",
        "B:Facet_inflowT_InitialGuess(0,0)", "B:Nbr_InitialGuess(0,0)",
        "A:TransferInflow(0,0,s0)", "B:TransferInflow(0,0,s0)"}},
      {"pre-assembly, inflow", intSPreAssembly, inflowT,
       {"A:Facet_inflowT_PreAssembly(0,0)", "A:Nbr_PreAssembly(0,0)",
        "B:Facet_inflowT_PreAssembly(0,0)", "B:Nbr_PreAssembly(0,0)",
        "A:TransferInflow(0,0,s1)", "B:TransferInflow(0,0,s1)"}},
      {"initial guess, outflow: the facet values only", intSInitialGuess, outflowT,
       {"A:Facet_outflowT_InitialGuess(0,0)", "B:Facet_outflowT_InitialGuess(0,0)"}},
      {"pre-assembly, outflow", intSPreAssembly, outflowT,
       {"A:Facet_outflowT_PreAssembly(0,0)", "B:Facet_outflowT_PreAssembly(0,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two physics belong to different sub-configurations, so the walk is shown to cover the
    // side's physics and not just those of one sub-configuration.
    PhyElementBase& side = element({{"A", 0}, {"B", 1}});
    HandCell hc(c.ct, c.ct == inflowT, nullptr, {&side});
    PhyFieldVals v;
    setUp(v, hc);
    callLog().clear();
    EXPECT_TRUE((v.*ComputeIntegrand[c.stage][c.ct])(point, basis));
    EXPECT_EQ(callLog(), c.calls);
  }
}

TEST_F(IntegrandTest, AFalsePhysicsAnswerEndsTheEntry) {
  struct Case {
    const char* name;
    phyCell_t ct;
    const char* failing;
    Calls calls;
  };
  // The log must end with the operation that failed: physics B is not asked, and the inflow terms
  // are not transferred from values that are incomplete.
  const std::vector<Case> cases = {
      {"facet values", inflowT, "Facet_inflowT_PreAssembly", {"A:Facet_inflowT_PreAssembly(0,0)"}},
      {"neighbour values", inflowT, "Nbr_PreAssembly",
       {"A:Facet_inflowT_PreAssembly(0,0)", "A:Nbr_PreAssembly(0,0)"}},
      {"outflow facet values", outflowT, "Facet_outflowT_PreAssembly",
       {"A:Facet_outflowT_PreAssembly(0,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementBase& side = element({{"A", 0}, {"B", 1}});
    // The failure is placed in the first of two physics, so any continuation of the walk would
    // show up as an entry of B.
    physicsOf(side, 0).failing = c.failing;
    HandCell hc(c.ct, c.ct == inflowT, nullptr, {&side});
    PhyFieldVals v;
    setUp(v, hc);
    callLog().clear();
    EXPECT_FALSE((v.*ComputeIntegrand[intSPreAssembly][c.ct])(point, basis));
    EXPECT_EQ(callLog(), c.calls);
  }
}

// ---- traces and boundary values ----

TEST_F(IntegrandTest, TracesOfTheInteriorAndOfEverySide) {
  struct Case {
    const char* name;
    bool interior;
    intStage stage;
    Calls calls;
  };
  // Interior values carry side index -1. The conserved values appear in assembly and
  // post-solution, and the flux divergence in post-solution alone. On a facet the traces of both
  // sides come before any conserved values, and the two physics of side 1 share index 1.
  const std::vector<Case> cases = {
      {"element interior, initial guess: the interior values only", true, intSInitialGuess,
       {"I:Interior_InitialGuess(-1,0)"}},
      {"element interior, assembly: interior and conserved values", true, intSAssembly,
       {"I:Interior_Assembly(-1,0)", "I:CL(-1,0)"}},
      {"element interior, post-solution: also the flux divergence", true, intSPostSol,
       {"I:Interior_PostSol(-1,0)", "I:CL(-1,0)", "I:CLDiv(-1,0,s3)"}},
      {"element interior, post-process", true, intSPostProcess, {"I:Interior_PostProcess(-1,0)"}},
      {"interior facet, pre-assembly: the traces of both sides", false, intSPreAssembly,
       {"A:Facet_interiorT_PreAssembly(0,0)", "B:Facet_interiorT_PreAssembly(1,0)",
        "C:Facet_interiorT_PreAssembly(1,0)"}},
      {"interior facet, assembly: traces, then the conserved values side by side", false,
       intSAssembly,
       {"A:Facet_interiorT_Assembly(0,0)", "B:Facet_interiorT_Assembly(1,0)",
        "C:Facet_interiorT_Assembly(1,0)", "A:CL(0,0)", "B:CL(1,0)", "C:CL(1,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyFieldVals v;
    std::unique_ptr<HandCell> hc;
    if (c.interior) {
      hc = std::make_unique<HandCell>(interiorT, false, &element({{"I", 0}}),
                                      std::vector<PhyElementBase*>{});
    } else {
      PhyElementBase& a = element({{"A", 0}});
      PhyElementBase& b = element({{"B", 0}, {"C", 1}});
      hc = std::make_unique<HandCell>(interiorT, false, nullptr, std::vector<PhyElementBase*>{&a, &b});
    }
    setUp(v, *hc);
    callLog().clear();
    // Called directly instead of through the table, so the expected lists hold neither boundary
    // nor star computations.
    EXPECT_TRUE(v.ComputeInteriorTraces(point, basis, 0, c.stage));
    EXPECT_EQ(callLog(), c.calls);
  }
  // A false trace ends the walk.
  PhyElementBase& a = element({{"A", 0}});
  PhyElementBase& b = element({{"B", 0}});
  physicsOf(a, 0).failing = "Facet_interiorT_Assembly";
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  PhyFieldVals v;
  setUp(v, hc);
  callLog().clear();
  // With the first trace failing, neither side B nor the conserved values are reached, and the
  // false answer is passed on to the caller.
  EXPECT_FALSE(v.ComputeInteriorTraces(point, basis, 0, intSAssembly));
  EXPECT_EQ(callLog(), Calls{"A:Facet_interiorT_Assembly(0,0)"});
}

TEST_F(IntegrandTest, BoundaryValuesByBoundaryKind) {
  // Four different kinds lead to the same physics computation; 20 stands for the
  // boundary-condition data and has no enumerator used here, hence the cast.
  const std::vector<std::pair<BndryFT, const char*>> computed = {
      {prescribedBndryT, "prescribed"}, {rigidBndryT, "rigid"},
      {static_cast<BndryFT>(20), "boundary-condition data"}, {transmittingBndryT, "transmitting"}};
  for (const auto& c : computed) {
    SCOPED_TRACE(c.second);
    PhyElementBase& side = element({{"A", 0}, {"B", 1}});
    HandCell hc(boundaryT, false, nullptr, {&side});
    PhyFieldVals v;
    setUp(v, hc, c.first);
    callLog().clear();
    EXPECT_TRUE(v.computeBoundaryValues(point, basis, 0, intSAssembly));
    EXPECT_EQ(callLog(), (Calls{"A:Bndry_Assembly(0,0)", "B:Bndry_Assembly(0,0)"}));
  }
  // A false answer ends them.
  PhyElementBase& side = element({{"A", 0}, {"B", 1}});
  // Checked in another stage than the loop above, which also shows that the stage selects the
  // boundary operation that is called.
  physicsOf(side, 0).failing = "Bndry_PostSol";
  HandCell hc(boundaryT, false, nullptr, {&side});
  PhyFieldVals v;
  setUp(v, hc, prescribedBndryT);
  callLog().clear();
  EXPECT_FALSE(v.computeBoundaryValues(point, basis, 0, intSPostSol));
  EXPECT_EQ(callLog(), Calls{"A:Bndry_PostSol(0,0)"});
}

TEST_F(IntegrandTest, ReflectingBoundaryMirrorsTheListedFieldsWithTheirRows) {
  // A mirror normal to the first local axis: R = diag(-1, 1). The outside velocity is R u, the
  // outside stress R S R^T, and their rows with respect to the dofs mirror the same way.
  const PhyFldC kS(pf_StrsL, Val);
  // The local axes coincide with the global ones, so the values in the local and the Cartesian
  // frame must be equal. That lets one set of expected numbers serve both frames.
  geom.hasLocalCoord = true;
  geom.localCoordSameAsGlobal = true;
  geom.localCoordBasis = {{1.0, 0.0}, {0.0, 1.0}};
  PhySubConfig& sub = run.sub(0);
  // The two tables are the regular list and its alternative. Both first get the velocity alone;
  // the loop below then adds the stress to the regular one for the stages used. The missing stress
  // on the outer side is how the test recognises the alternative list.
  for (DiffForm::PairTable& table : sub.reflectionFields) {
    size(table);
    for (int part = 0; part < 2; ++part)
      for (int stage = 0; stage < 5; ++stage)
        table[static_cast<std::size_t>(part)][static_cast<std::size_t>(stage)][boundaryT] = {kU};
  }
  // Both normal parts get the same lists, so the result does not depend on which part the facet's
  // coordinate flags select.
  for (int part = 0; part < 2; ++part) {
    sub.reflectionFields[0][static_cast<std::size_t>(part)][intSAssembly][boundaryT] = {kU, kS};
    sub.reflectionFields[0][static_cast<std::size_t>(part)][intSPostSol][boundaryT] = {kU, kS};
  }
  const double u[2] = {0.5, 2.0};
  // Not symmetric on purpose: the mirrored stress is (1, -2; -3, 4), and a swapped index would
  // exchange -2 and -3.
  const double S[2][2] = {{1.0, 2.0}, {3.0, 4.0}};
  const double R[2] = {-1.0, 1.0};
  // The arguments are first dof and count, so the rows cover dofs 0 to 1, 2 and 3. Separate ranges
  // make a row written to the wrong component visible. Mirrored, they become (-1, 3), 5 and -7,
  // the last from -1 * 7 * 1.
  gVector rowU0(0, 2), rowU1(2, 1), rowS01(3, 1);
  rowU0(0) = 1.0;
  rowU0(1) = -3.0;
  rowU1(2) = 5.0;
  rowS01(3) = 7.0;

  struct Case {
    const char* name;
    intStage stage; // Assembly asks for values and rows, PostSol for values only
    int rT;         // 1: the local frame alone, else a Cartesian copy too
    bool alternative;
  };
  const Case cases[] = {{"values and rows, with a Cartesian copy", intSAssembly, 0, false},
                        {"values only, local frame alone", intSPostSol, 1, false},
                        {"the alternative list", intSAssembly, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub.useAlternativeReflectionFields = c.alternative;
    PhyElementBase& side = element({{"A", 0}});
    physicsOf(side, 0).patch = &patch; // its stage requests
    HandCell hc(boundaryT, false, nullptr, {&side});
    PhyFieldVals v;
    setUp(v, hc, reflectionBndryT);
    // One element, yet two sides: slot 0 is the inner side and slot 1 the mirrored outer one that
    // the computation fills.
    ASSERT_EQ(v.rVal.numFTotal, 2);
    v.reflectionVals.resize(2);
    v.reflectionVals(0) = R[0];
    v.reflectionVals(1) = R[1];
    // The inputs go into the local frame, rVal, because the mirroring happens there. Nothing is
    // put into cVal, so any Cartesian value found later must come from the copy on the outer side.
    vTensor<double>& inU = v.rVal.getFieldValue(kU, 0);
    inU.setOrderDimType(1, 2, tenFULL);
    vTensor<double>& inS = v.rVal.getFieldValue(kS, 0);
    inS.setOrderDimType(2, 2, tenFULL);
    for (int i = 0; i < 2; ++i) {
      inU(i) = u[i];
      for (int j = 0; j < 2; ++j) inS(i, j) = S[i][j];
    }
    // The last index is the facet element whose dofs the rows refer to. The outer values have no
    // dofs of their own, so their rows also refer to element 0 and are looked up that way below.
    dTensor& dU = v.rVal.getFieldDValue(kU, 0, 0);
    dU.setShapeFromTensor(inU);
    const int i0[1] = {0}, i1[1] = {1}, i01[2] = {0, 1};
    dU.referenceAt(i0, rowU0);
    dU.referenceAt(i1, rowU1);
    dTensor& dS = v.rVal.getFieldDValue(kS, 0, 0);
    dS.setShapeFromTensor(inS);
    dS.referenceAt(i01, rowS01);

    callLog().clear();
    ASSERT_TRUE(v.computeBoundaryValues(point, basis, c.rT, c.stage));
    EXPECT_TRUE(callLog().empty()); // no physics boundary computation on a mirror

    const vTensor<double>& outU = v.rVal.getFieldValue(kU, 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(outU(i), R[i] * u[i]) << i;
    // A field outside the chosen list gets no value on the outer side.
    EXPECT_EQ(v.rVal.hasValue(kS, 1), !c.alternative);
    if (!c.alternative) {
      const vTensor<double>& outS = v.rVal.getFieldValue(kS, 1);
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(outS(i, j), R[i] * S[i][j] * R[j]) << i << j;
    }

    const dTensor* outDU = nullptr;
    const bool rows = v.rVal.eF[1].hasDValueFacetDep(kU, 0, &outDU);
    // Rows are expected only when the stage asks for derivatives: assembly does, post-solution
    // does not.
    EXPECT_EQ(rows, c.stage == intSAssembly);
    if (rows) {
      const gVector& r0 = outDU->tensor(0);
      const gVector& r1 = outDU->tensor(1);
      // The range of the row is checked before reading it, since an index outside it would not be
      // a valid access.
      ASSERT_EQ(r0.start(), 0);
      ASSERT_EQ(r0.end(), 2);
      EXPECT_EQ(r0(0), -1.0);
      EXPECT_EQ(r0(1), 3.0);
      ASSERT_EQ(r1.start(), 2);
      EXPECT_EQ(r1(2), 5.0);
      if (!c.alternative) {
        const dTensor* outDS = nullptr;
        ASSERT_TRUE(v.rVal.eF[1].hasDValueFacetDep(kS, 0, &outDS));
        EXPECT_EQ(outDS->tensor(0, 1)(3), -7.0);
      }
    }
    // The Cartesian frame gets the mirrored values (the frames coincide here) unless rT is 1.
    EXPECT_EQ(v.cVal.hasValue(kU, 1), c.rT != 1);
    if (c.rT != 1) {
      for (int i = 0; i < 2; ++i) EXPECT_EQ(v.cVal.getFieldValue(kU, 1)(i), R[i] * u[i]) << i;
      EXPECT_EQ(v.cVal.eF[1].hasDValueFacetDep(kU, 0), c.stage == intSAssembly);
    }
    EXPECT_FALSE(v.cVal.hasValue(kU, 0)); // the inner side is left alone
  }
  sub.useAlternativeReflectionFields = false;
}

// The two kinds of stop are kept apart: the first two holders have a single element and an
// unusable boundary kind, while the third has an acceptable kind and is refused for its second
// element.
TEST_F(IntegrandTest, BoundaryValuesStopOnAPeriodicOrUnknownKindAndOnTwoFacetElements) {
  PhyElementBase& a = element({{"A", 0}});
  PhyElementBase& b = element({{"B", 0}});
  HandCell one(boundaryT, false, nullptr, {&a});
  HandCell two(boundaryT, false, nullptr, {&a, &b});
  PhyFieldVals periodic, unknown, twoSides;
  setUp(periodic, one, periodicBndryT);
  QB_EXPECT_FATAL(periodic.computeBoundaryValues(point, basis, 0, intSAssembly),
                  "bndryT == periodicBndryT for a boundaryT facet!\n");
  setUp(unknown, one, otherBndryT);
  QB_EXPECT_FATAL(unknown.computeBoundaryValues(point, basis, 0, intSAssembly),
                  "unknown bndryT!\n");
  setUp(twoSides, two, prescribedBndryT);
  QB_EXPECT_FATAL(twoSides.computeBoundaryValues(point, basis, 0, intSAssembly),
                  "cVal.numFElements != 1 !\n");
}

TEST_F(IntegrandTest, ARotatedStageWithoutALocalFrameStops) {
  PhyElementBase& a = element({{"A", 0}});
  PhyElementBase& b = element({{"B", 0}});
  // Asks for a rotated frame in this stage, while the fixture's geometry has none. The assertion
  // below confirms that precondition, since with an active local frame the call would not have to
  // stop.
  run.sub(0).weakFormTerms.coordSystem[intSAssembly][interiorT] = 1;
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  PhyFieldVals v;
  setUp(v, hc);
  ASSERT_FALSE(v.localFrameActive());
  QB_EXPECT_FATAL(v.computeIntegrand_Assembly_twoSided(point, basis),
                  "((b_hasLocalCoordinate() == false) && (rT != cartC))!\n");
}

// ---- jumps and averages of the listed fields ----

TEST_F(IntegrandTest, JumpsAndAveragesOfTheListsOfTheFacetsNormalPart) {
  // Sub-configuration 0 is on both sides (its lists are walked once); its lists of the other
  // normal part must not be read.
  PhyElementBase& a = element({{"A", 0}});
  PhyElementBase& b = element({{"B", 0}});
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  DiffForm::WeakFormTerms& t = run.sub(0).weakFormTerms;
  // The leading index is the normal part; 1 is the part used when the facet's normal lies in
  // space. The list under index 0 names a field that has values on both sides, so walking it by
  // mistake would leave a jump that the test can see.
  t.pfc_facetNeed2ComputeJump_NoStarValues[1][intSPostSol][interiorT] = {kU};
  t.pfc_facetNeed2ComputeAverage_NoStarValues[1][intSPostSol][interiorT] = {kU};
  t.pfc_facetNeed2ComputeJump_StarValues[1][intSPostSol][interiorT] = {kW};
  t.pfc_facetNeed2ComputeJump_NoStarValues[0][intSPostSol][interiorT] = {kW};

  PhyFieldVals v;
  setUp(v, hc);
  // Puts the facet's normal in the space part, which selects the lists with leading index 1.
  v.crdFlags.index = currentCoordinateFacts().spaceIndex;
  ASSERT_TRUE(v.crdFlags.isNormalInSpacePart());
  v.cVal.eF[0].eVals[kU] = scalarOf(1.0);
  v.cVal.eF[1].eVals[kU] = scalarOf(4.0);
  v.cVal.eF[0].eVals[kW] = scalarOf(10.0);
  v.cVal.eF[1].eVals[kW] = scalarOf(30.0);
  FlagPair values;
  values.set(true, false);

  // The last two arguments choose the lists: first those that need no star values, then, in the
  // later call, those that do. The jump is side 1 minus side 0, 4 - 1 = 3, and the average is (1 +
  // 4) / 2 = 2.5.
  v.computeFacetJumps(0, values, intSPostSol, v.crdFlags, true, false);
  v.computeFacetAverages(0, values, intSPostSol, v.crdFlags, true, false);
  ASSERT_TRUE(v.cVal.hasValue(kU, eJumpI));
  EXPECT_DOUBLE_EQ(v.cVal.delValF[kU](), 3.0);
  EXPECT_DOUBLE_EQ(v.cVal.aveValF[kU](), 2.5);
  EXPECT_FALSE(v.cVal.hasValue(kW, eJumpI)) << "the other normal part's list was walked";
  EXPECT_TRUE(v.rVal.delValF.empty()) << "the Cartesian frame only";

  // Now the lists that wait for star values are walked, and the jump of kW appears as 30 - 10 =
  // 20.
  v.computeFacetJumps(0, values, intSPostSol, v.crdFlags, false, true);
  ASSERT_TRUE(v.cVal.hasValue(kW, eJumpI));
  EXPECT_DOUBLE_EQ(v.cVal.delValF[kW](), 20.0);
}

// ---- star values ----

TEST_F(IntegrandTest, OneStarCallPerSubConfigurationWithTheOtherSidesPhysics) {
  // Side 0: sub-configurations 0 and 1; side 1: sub-configurations 2 and 0.
  PhyElementBase& a = element({{"A0", 0}, {"A1", 1}});
  // Sub-configuration 0 is present on both sides and at different positions in the two elements,
  // so its partner has to be found by sub-configuration index and not by position.
  PhyElementBase& b = element({{"B2", 2}, {"B0", 0}});
  run.sub(1).starT[intSAssembly][interiorT] = starTrace;
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  PhyFieldVals v;
  setUp(v, hc);
  EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
  // A0 is called with B0 as its partner, and B0 then gets no call of its own. A1 and B2 have no
  // partner, and B2 is called with side index 1. The type t2 for A1 comes from its own
  // sub-configuration's setting.
  EXPECT_EQ(callLog(), (Calls{"A0:Star(0,0,s2,t0,Q=B0)", "A1:Star(0,0,s2,t2,Q=-)",
                              "B2:Star(1,0,s2,t0,Q=-)"}));
  EXPECT_TRUE(v.bStar);
  // Once per point.
  callLog().clear();
  // The flag set by the first call makes the second return true at once, so a caller may ask again
  // at the same point without computing the star values twice.
  EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
  EXPECT_TRUE(callLog().empty());
}

TEST_F(IntegrandTest, StarTypePassedToThePhysics) {
  struct Case {
    const char* name;
    phyCell_t ct;
    BndryFT bndry;
    bool forcesRiemann;
    std::string call;
  };
  // Type 3 is the one set on the sub-configuration and 0 is the Riemann type. Seeing 0 therefore
  // proves that the setting was overridden and not merely passed through.
  const std::vector<Case> cases = {
      {"interior facet: the sub-configuration's type", interiorT, noneBndryT, false,
       "A:Star(0,0,s2,t3,Q=-)"},
      {"boundary conditions that force a Riemann star", interiorT, noneBndryT, true,
       "A:Star(0,0,s2,t0,Q=-)"},
      {"prescribed boundary: the sub-configuration's type", boundaryT, prescribedBndryT, false,
       "A:Star(0,0,s2,t3,Q=-)"},
      {"transmitting boundary: type 0 whatever the sub-configuration says", boundaryT,
       transmittingBndryT, false, "A:Star(0,0,s2,t0,Q=-)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.sub(0).starT[intSAssembly][c.ct] = starOther;
    PhyElementBase& side = element({{"A", 0}});
    HandCell hc(c.ct, false, nullptr, {&side});
    PhyFieldVals v;
    setUp(v, hc, c.bndry);
    // Set after setUp, because it belongs to the holder's state for this point.
    v.bcForcesRiemannStar = c.forcesRiemann;
    callLog().clear();
    EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
    EXPECT_EQ(callLog(), Calls{c.call});
  }
}

TEST_F(IntegrandTest, StarComputationEndsOnFalseOrWhenAPhysicsDidAll) {
  {
    PhyElementBase& a = element({{"A", 0}, {"A1", 1}});
    // With the first physics failing, the second sub-configuration is not asked and the flag stays
    // unset, so the holder does not pretend to have complete star values.
    physicsOf(a, 0).failing = "Star";
    HandCell hc(interiorT, false, nullptr, {&a});
    PhyFieldVals v;
    setUp(v, hc);
    EXPECT_FALSE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
    EXPECT_EQ(callLog(), Calls{"A:Star(0,0,s2,t0,Q=-)"});
    EXPECT_FALSE(v.bStar);
  }
  {
    PhyElementBase& a = element({{"A", 0}, {"A1", 1}});
    // The same early end, but successful: the first physics has set the holder's flag, so A1 is
    // skipped and the answer is true.
    physicsOf(a, 0).starSetsAll = true;
    HandCell hc(interiorT, false, nullptr, {&a});
    PhyFieldVals v;
    setUp(v, hc);
    callLog().clear();
    EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
    EXPECT_EQ(callLog(), Calls{"A:Star(0,0,s2,t0,Q=-)"});
  }
  // No physics at all: done at once.
  PhyElementBase& empty = element({});
  HandCell hc(interiorT, false, nullptr, {&empty});
  PhyFieldVals v;
  setUp(v, hc);
  callLog().clear();
  EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
  EXPECT_TRUE(v.bStar);
  EXPECT_TRUE(callLog().empty());
}

TEST_F(IntegrandTest, AverageStarValuesFillTheSlotsWithoutAPhysicsStarCall) {
  const PhyFldC kStar(pf_Vel, Star);
  for (int i = 0; i < 2; ++i) {
    // Both sub-configurations take averages: the source list says which field to average and the
    // target list where the result goes. Each is present on one side only, yet both sides must
    // receive the star value.
    run.sub(i).starT[intSPostProcess][interiorT] = starAve;
    run.sub(i).aveStarSources[0][intSPostProcess][interiorT] = {kU};
    run.sub(i).aveStarTargets[0][intSPostProcess][interiorT] = {kStar};
  }
  // The post-processing stage has the patch's values-only request: no stop, no derivatives.
  PhyElementBase& a = element({{"A", 0}});
  PhyElementBase& b = element({{"B", 1}});
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  PhyFieldVals v;
  setUp(v, hc);
  // The holder's own average list and its permission flag are set by hand here, as the facet
  // routine is called on its own.
  v.avePfCs = {kU};
  v.validAve2Star = true;
  v.cVal.eF[0].eVals[kU] = scalarOf(1.0);
  v.cVal.eF[1].eVals[kU] = scalarOf(2.0);
  EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, intSPostProcess));
  // The streamed front() is evaluated only when the expectation fails, which is just when the log
  // has an entry to show.
  EXPECT_TRUE(callLog().empty()) << callLog().front();
  ASSERT_TRUE(v.cVal.hasValue(kU, eAveI));
  EXPECT_DOUBLE_EQ(v.cVal.aveValF[kU](), 1.5);
  for (int s = 0; s < 2; ++s) {
    // Both sides get the same number, (1 + 2) / 2 = 1.5, since an average is single-valued on the
    // facet.
    ASSERT_TRUE(v.cVal.hasValue(kStar, s)) << s;
    EXPECT_DOUBLE_EQ(v.cVal.eF[static_cast<std::size_t>(s)].eVals[kStar](), 1.5) << s;
  }
  EXPECT_TRUE(v.cVal.DaveValF[0].empty()) << "values only in post-processing";
  EXPECT_TRUE(v.bStar);

  // Averages as star values on an interface that does not allow them stop.
  PhyFieldVals w;
  setUp(w, hc);
  w.avePfCs = {kU};
  // Assembly still has the Riemann type from the fixture, so a non-empty average list together
  // with the refused permission is enough for the stop.
  w.validAve2Star = false;
  QB_EXPECT_FATAL(w.computeFacetStarValues(point, basis, 0, intSAssembly),
                  "some physics have average fluxes as their Star values, but the interface is "
                  "not suitable for average fluxes, refer to the conditions for validAve2Star!\n");
}

// Holds what the installed callbacks were told. They capture nothing, so they reach this record
// through a static. The -1 defaults differ from the values expected later, so a callback that was
// not run cannot pass.
struct ReactionCall {
  int mode = -1;
  int subConfig = -1;
  bool value = false, derivative = false;
  int count = 0;
  int emCount = 0;
  int emStage = -1;
};
ReactionCall& reactionCall() {
  static ReactionCall call;
  return call;
}

TEST_F(IntegrandTest, InARunWithAReactionSetStarValuesTakeTheReactionRoute) {
  ReactionSubConfig& adr = reactionSub(1);
  // The extra field is what takes the sub-configuration down the reaction route. Its type makes
  // the additional facet reaction terms apply, which the emCount column below counts.
  adr.extraField = true;
  adr.phyFT = pt_EM;
  PhyElementBase& a = element({{"A", 0}, {"E", 1}});
  HandCell hc(interiorT, false, nullptr, {&a});
  // Not installed: the run stops naming the missing service.
  {
    PhyFieldVals v;
    setUp(v, hc);
    QB_EXPECT_FATAL(v.computeFacetStarValues(point, basis, 0, intSAssembly),
                    "the advection-diffusion-reaction star values are not available\n");
  }
  reactionCall() = ReactionCall{};
  setAdvDiffReactionStarValues([](PhyFieldVals&, int mode, int sub, ptCoords&,
                                  const FlagPair& request) {
    ReactionCall& c = reactionCall();
    c.mode = mode;
    c.subConfig = sub;
    c.value = request.first;
    c.derivative = request.second;
    ++c.count;
    return true;
  });
  setEMFacetReactionTerms([](ptCoords&, CellBasisValues&, PhyFieldVals&, intStage intS, int) {
    ++reactionCall().emCount;
    reactionCall().emStage = intS;
  });
  struct Case {
    intStage stage;
    bool derivative;
    int emCount;
  };
  // Derivatives are requested in assembly alone. The electromagnetic facet terms are left out in
  // pre-assembly and computed once in the other two stages.
  for (const Case& c : {Case{intSPreAssembly, false, 0}, Case{intSAssembly, true, 1},
                        Case{intSPostSol, false, 1}}) {
    SCOPED_TRACE(c.stage);
    reactionCall() = ReactionCall{};
    PhyFieldVals v;
    setUp(v, hc);
    callLog().clear();
    EXPECT_TRUE(v.computeFacetStarValues(point, basis, 0, c.stage));
    // Sub-configuration 0 has no extra field: no star values of its own, and no failure.
    EXPECT_TRUE(callLog().empty());
    // One service call for the facet, made for sub-configuration 1, although the side also has a
    // physics of sub-configuration 0.
    EXPECT_EQ(reactionCall().count, 1);
    EXPECT_EQ(reactionCall().mode, 4);
    EXPECT_EQ(reactionCall().subConfig, 1);
    EXPECT_TRUE(reactionCall().value);
    EXPECT_EQ(reactionCall().derivative, c.derivative);
    EXPECT_EQ(reactionCall().emCount, c.emCount);
    EXPECT_TRUE(v.bStar);
  }
  // A reaction answer of false ends the star values with false.
  setAdvDiffReactionStarValues([](PhyFieldVals&, int, int, ptCoords&, const FlagPair&) {
    return false;
  });
  PhyFieldVals v;
  setUp(v, hc);
  // Replacing the callback is enough to change the answer, since the route looks up the installed
  // service when it is called.
  EXPECT_FALSE(v.computeFacetStarValues(point, basis, 0, intSAssembly));
}

// ---- whole entries of the later stages ----
//
// Every entry of the stages Assembly, PostSol and PostProcess, and every two-sided entry, first
// asks each physics for its point values (PhyPhysics::addPointValues).

TEST_F(IntegrandTest, LaterOneSidedEntries) {
  struct Case {
    const char* name;
    phyCell_t ct;
    bool initial;
    intStage stage;
    Calls calls;
  };
  // In the case with an element below, physics B does not appear: the conserved values on side 1
  // are computed by A, the physics above, with side index 1. Asking B instead would log
  // "B:CL(1,0)".
  const std::vector<Case> cases = {
      {"inflow on the initial time: nothing below the facet is asked", inflowT, true,
       intSAssembly,
       {"A:Facet_inflowT_Assembly(0,0)", "A:Nbr_Assembly(0,0)", "A:CL(0,0)",
        "A:TransferInflow(0,0,s2)"}},
      {"inflow below an earlier element: its values on side 1 through the same physics", inflowT,
       false, intSPostSol,
       {"A:Facet_inflowT_PostSol(0,0)", "A:Nbr_PostSol(0,0)", "A:CL(0,0)", "A:CL(1,0)",
        "A:TransferInflow(0,0,s3)"}},
      {"outflow", outflowT, false, intSPostProcess,
       {"A:Facet_outflowT_PostProcess(0,0)", "A:CL(0,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementBase& above = element({{"A", 0}});
    PhyElementBase& below = element({{"B", 0}});
    std::vector<PhyElementBase*> sides{&above};
    // The second element is added just for the inflow facet that is not on the initial time; the
    // other cases are one-sided.
    if (c.ct == inflowT && !c.initial) sides.push_back(&below);
    HandCell hc(c.ct, c.initial, nullptr, sides);
    PhyFieldVals v;
    setUp(v, hc);
    callLog().clear();
    EXPECT_TRUE((v.*ComputeIntegrand[c.stage][c.ct])(point, basis));
    EXPECT_EQ(callLog(), c.calls);
  }
}

TEST_F(IntegrandTest, TwoSidedEntriesByStage) {
  // Sub-configuration 0 lists jumps before and after the star values in every stage, and an
  // interior source.
  DiffForm::WeakFormTerms& t = run.sub(0).weakFormTerms;
  // Kinds 3 and 4 are the interior and the boundary facet. kU is listed for the jumps taken before
  // the star values and kW for those after them, so the two jumps reveal how far an entry got.
  for (int s = 0; s < 5; ++s) {
    for (int ct = 3; ct <= 4; ++ct) {
      t.pfc_facetNeed2ComputeJump_NoStarValues[0][s][ct] = {kU};
      t.pfc_facetNeed2ComputeJump_StarValues[0][s][ct] = {kW};
    }
    t.pfcSource_interior[static_cast<std::size_t>(s)] = {PhyFldC(pf_Vel, Src)};
  }
  struct Case {
    const char* name;
    bool interior;
    phyCell_t ct;
    BndryFT bndry;
    intStage stage;
    Calls calls;
    bool jumps;  // the listed jumps are computed
    bool star;   // the star values are done
  };
  // On an interior facet the listed jumps stay uncomputed although the lists are filled, in
  // contrast to the boundary facet. The boundary-condition data case has the first jump but not
  // the second, because it ends before the star values. An element interior is marked done in
  // assembly without any star call.
  const std::vector<Case> cases = {
      {"element interior, initial guess: no source", true, interiorT, noneBndryT,
       intSInitialGuess, {"I:Interior_InitialGuess(-1,0)"}, false, false},
      {"element interior, pre-assembly: no source", true, interiorT, noneBndryT, intSPreAssembly,
       {"I:Interior_PreAssembly(-1,0)"}, false, false},
      {"element interior, assembly: the source", true, interiorT, noneBndryT, intSAssembly,
       {"I:Interior_Assembly(-1,0)", "I:CL(-1,0)", "I:Source(-1,0)"}, false, true},
      {"interior facet, initial guess: traces only", false, interiorT, noneBndryT,
       intSInitialGuess, {"A:Facet_interiorT_InitialGuess(0,0)", "B:Facet_interiorT_InitialGuess(1,0)"},
       false, false},
      {"interior facet, pre-assembly: traces only", false, interiorT, noneBndryT,
       intSPreAssembly, {"A:Facet_interiorT_PreAssembly(0,0)", "B:Facet_interiorT_PreAssembly(1,0)"},
       false, false},
      {"interior facet, assembly: traces and one star call, no listed jumps", false, interiorT,
       noneBndryT, intSAssembly,
       {"A:Facet_interiorT_Assembly(0,0)", "B:Facet_interiorT_Assembly(1,0)", "A:CL(0,0)",
        "B:CL(1,0)", "A:Star(0,0,s2,t0,Q=B)"},
       false, true},
      {"interior facet, post-solution: no listed jumps", false, interiorT, noneBndryT,
       intSPostSol,
       {"A:Facet_interiorT_PostSol(0,0)", "B:Facet_interiorT_PostSol(1,0)", "A:CL(0,0)",
        "B:CL(1,0)", "A:Star(0,0,s3,t0,Q=B)"},
       false, true},
      {"boundary facet, initial guess: traces and boundary values only", false, boundaryT,
       prescribedBndryT, intSInitialGuess,
       {"A:Facet_boundaryT_InitialGuess(0,0)", "A:Bndry_InitialGuess(0,0)"}, false, false},
      {"boundary facet, post-solution: the listed jumps too", false, boundaryT, prescribedBndryT,
       intSPostSol,
       {"A:Facet_boundaryT_PostSol(0,0)", "A:CL(0,0)", "A:Bndry_PostSol(0,0)",
        "A:Star(0,0,s3,t0,Q=-)"},
       true, true},
      {"boundary-condition data: stops after traces, boundary values and the first jumps", false,
       boundaryT, static_cast<BndryFT>(20), intSPostProcess,
       {"A:Facet_boundaryT_PostProcess(0,0)", "A:Bndry_PostProcess(0,0)"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HandCell> hc;
    if (c.interior) {
      hc = std::make_unique<HandCell>(interiorT, false, &element({{"I", 0}}),
                                      std::vector<PhyElementBase*>{});
    } else if (c.ct == interiorT) {
      hc = std::make_unique<HandCell>(interiorT, false, nullptr,
                                      std::vector<PhyElementBase*>{&element({{"A", 0}}),
                                                                   &element({{"B", 0}})});
    } else {
      hc = std::make_unique<HandCell>(boundaryT, false, nullptr,
                                      std::vector<PhyElementBase*>{&element({{"A", 0}})});
    }
    PhyFieldVals v;
    setUp(v, *hc, c.bndry);
    // A boundary facet has one element but still two value slots, so both can be filled. The
    // interior case has no facet slots to write to. The values give kU a jump of 1 and kW a jump
    // of 5.
    if (!c.interior)
      for (std::size_t s = 0; s < 2; ++s) {
        v.cVal.eF[s].eVals[kU] = scalarOf(1.0 + static_cast<double>(s));
        v.cVal.eF[s].eVals[kW] = scalarOf(5.0 * static_cast<double>(s));
      }
    callLog().clear();
    EXPECT_TRUE((v.*ComputeIntegrand[c.stage][c.ct])(point, basis));
    EXPECT_EQ(callLog(), c.calls);
    EXPECT_EQ(v.cVal.hasValue(kU, eJumpI), c.jumps);
    // The second list is reached only after the star values, so its jump needs both conditions.
    EXPECT_EQ(v.cVal.hasValue(kW, eJumpI), c.jumps && c.star);
    EXPECT_EQ(v.bStar, c.star);
  }
}

// ---- the descriptors of the sides ----

// Each side's computations get the descriptor of that side's coordinate block, the cell's where
// the block lies on no cell; the values below an inflow facet take the facet's. Slots past the
// first few are asked for as well as the first ones.
TEST_F(IntegrandTest, EachSideIsComputedWithTheDescriptorOfItsBlock) {
  struct Case {
    const char* name;
    phyCell_t ct;
    bool initial;
    intStage stage;
    int sides;              // facet elements, named A, B, C, ...
    std::vector<int> flags; // the flags of the blocks' cells, 0: the block has no cell
    Calls descriptors;
    bool direct = false;    // through ComputeInteriorTraces alone
  };
  // A flag of 0 leaves the block without a cell, and the expected descriptor is then 3, the one of
  // the integration cell. In the inflow case A is asked for side 1 with 7, its own side's
  // descriptor, though the block of side 1 carries 8.
  const std::vector<Case> cases = {
      {"interior facet, assembly", interiorT, false, intSAssembly, 2, {7, 8},
       {"A:Point(0)=7", "B:Point(1)=8", "A:CL(0)=7", "B:CL(1)=8"}},
      {"interior facet, post-solution, side 1 on no cell", interiorT, false, intSPostSol, 2,
       {7, 0}, {"A:Point(0)=7", "B:Point(1)=3", "A:CL(0)=7", "B:CL(1)=3"}},
      {"boundary facet, assembly", boundaryT, false, intSAssembly, 1, {9},
       {"A:Point(0)=9", "A:CL(0)=9"}},
      {"inflow below an element: the values below with the facet's descriptor", inflowT, false,
       intSAssembly, 2, {7, 8},
       {"A:Point(0)=7", "B:Point(1)=8", "A:CL(0)=7", "A:CL(1)=7"}},
      {"outflow facet, post-solution", outflowT, false, intSPostSol, 1, {5},
       {"A:Point(0)=5", "A:CL(0)=5"}},
      {"six facet slots, pre-assembly", interiorT, false, intSPreAssembly, 6,
       {11, 12, 0, 14, 15, 16},
       {"A:Point(0)=11", "B:Point(1)=12", "C:Point(2)=3", "D:Point(3)=14", "E:Point(4)=15",
        "F:Point(5)=16"}},
      {"six facet slots, the traces alone", interiorT, false, intSAssembly, 6,
       {11, 12, 0, 14, 15, 16},
       {"A:CL(0)=11", "B:CL(1)=12", "C:CL(2)=3", "D:CL(3)=14", "E:CL(4)=15", "F:CL(5)=16"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PhyElementBase*> sides;
    for (int i = 0; i < c.sides; ++i)
      sides.push_back(&element({{std::string(1, static_cast<char>('A' + i)), 0}}));
    HandCell hc(c.ct, c.initial, nullptr, sides);
    // This fallback value occurs in none of the flag lists, so a 3 in the log can only come from
    // the integration cell.
    hc.cell.desc = qbtest::descriptorOf(3);
    PhyFieldVals v;
    setUp(v, hc, c.ct == boundaryT ? prescribedBndryT : noneBndryT);
    std::vector<std::unique_ptr<DescriptorCell>> cells;
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
      if (c.flags[i] == 0) continue;
      cells.push_back(std::make_unique<DescriptorCell>(c.flags[i]));
      point.eCrdFacet[i].pei = cells.back().get();
    }
    descriptorLog().clear();
    // Going straight to the traces skips the point values, so the last case expects just the
    // conserved values.
    if (c.direct)
      EXPECT_TRUE(v.ComputeInteriorTraces(point, basis, 0, c.stage));
    else
      EXPECT_TRUE((v.*ComputeIntegrand[c.stage][c.ct])(point, basis));
    EXPECT_EQ(descriptorLog(), c.descriptors);
    // The cells die with this iteration while the point belongs to the fixture, so the blocks have
    // to be detached or the next case would start with dangling pointers.
    for (CellCrd& block : point.eCrdFacet) block.pei = nullptr;
  }
}

// A facet point computed again by the same holder takes nothing from the heap: interior and
// boundary facets in the stages that compute stars, with physics whose lists are empty.
TEST_F(IntegrandTest, AWarmFacetPointAllocatesNothing) {
  struct Case {
    const char* name;
    phyCell_t ct;
    intStage stage;
    int sides;
  };
  const std::vector<Case> cases = {
      {"interior facet, assembly", interiorT, intSAssembly, 2},
      {"interior facet, post-solution", interiorT, intSPostSol, 2},
      {"boundary facet, post-solution", boundaryT, intSPostSol, 1},
      {"six facet slots, pre-assembly", interiorT, intSPreAssembly, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PhyElementBase*> sides;
    for (int i = 0; i < c.sides; ++i) {
      elements.push_back(std::make_unique<PhyElementBase>());
      PhyElementBase& e = *elements.back();
      // Not the recording physics: building its log strings would allocate and drown what is being
      // measured.
      auto* p = new qbtest::ScalarTestPhysics;
      p->subConfigIndex = 0;
      p->patch = &patch;
      e.physics.push_back(p);  // the element deletes it
      e.numPhysics = 1;
      e.pPatch = &patch;
      sides.push_back(&e);
    }
    HandCell hc(c.ct, false, nullptr, sides);
    std::vector<std::unique_ptr<DescriptorCell>> cells;
    point.eCrdFacet.resize(sides.size());
    // Each block gets a cell with its own descriptor, so the measured path includes the lookup of
    // a side's descriptor.
    for (std::size_t i = 0; i < sides.size(); ++i) {
      cells.push_back(std::make_unique<DescriptorCell>(7 + static_cast<int>(i)));
      point.eCrdFacet[i].pei = cells.back().get();
    }
    PhyFieldVals v;
    // Repeats the whole work for a point, including the initialisation, because the holder must
    // also reuse its storage across initForPoint. The boundary kind is set again after it on each
    // pass.
    const auto compute = [&] {
      v.initForPoint(&hc.cell, &point);
      v.bndryT = c.ct == boundaryT ? prescribedBndryT : noneBndryT;
      return (v.*ComputeIntegrand[c.stage][c.ct])(point, basis);
    };
    // Two unmeasured passes let the containers reach their working size; the third is the one that
    // is counted.
    ASSERT_TRUE(compute());
    ASSERT_TRUE(compute());
    const qbtest::AllocationWatch watch;
    // The answer is kept in a variable and checked after the count has been read, so that no
    // assertion code runs between the start of the watch and the reading of its count.
    const bool ok = compute();
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_TRUE(ok);
    for (CellCrd& block : point.eCrdFacet) block.pei = nullptr;
  }
}

// ---- incident-field interface ----

class IncidentTest : public IntegrandTest {
protected:
  // Only sub-configuration 0 gets an incident wave, so physics of the other sub-configurations
  // must be passed over. Descriptor 7 is entered in the configuration's set, which makes a side
  // whose cell has that descriptor lie on the interface.
  IncidentTest() {
    registerIncidentWave();
    run.sub(0).incidentWave.reset(new IncidentWaveC(&run.config()));
    run.config().cellDescriptorSet.insert(qbtest::descriptorOf(7));
  }
  // The point's side blocks lie on cells of these descriptor flags.
  void placeSides(const std::vector<int>& flags) {
    // Needs setUp to have run, since the blocks must already exist, one for each flag. The new
    // cells replace the old ones here, and the blocks are then pointed at them.
    cells.clear();
    for (int f : flags) cells.push_back(std::make_unique<DescriptorCell>(f));
    for (std::size_t i = 0; i < flags.size(); ++i) point.eCrdFacet[i].pei = cells[i].get();
  }
  std::vector<std::unique_ptr<DescriptorCell>> cells;
};

TEST_F(IncidentTest, OnlyAnInteriorFacetWithSomeButNotAllSidesOnTheInterfaceIsCorrected) {
  struct Case {
    const char* name;
    phyCell_t ct;
    std::vector<int> flags;  // descriptor flag per side
    bool disabled;
  };
  // One reason per row: neither side has descriptor 7, both have it, the facet has a single side,
  // or the wave is switched off. The last row has a mixed pair, so the switch alone decides it.
  const std::vector<Case> cases = {
      {"no side on the interface", interiorT, {3, 4}, false},
      {"both sides on the interface", interiorT, {7, 7}, false},
      {"a boundary facet", boundaryT, {7}, false},
      {"the incident wave is disabled", interiorT, {4, 7}, true},
  };
  FlagPair flags;
  flags.set(true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.sub(0).incidentWave->incidentDisabled = c.disabled;
    std::vector<PhyElementBase*> sides;
    for (std::size_t i = 0; i < c.flags.size(); ++i) sides.push_back(&element({{"A", 0}}));
    HandCell hc(c.ct, false, nullptr, sides);
    PhyFieldVals v;
    setUp(v, hc);
    placeSides(c.flags);
    callLog().clear();
    // The answer false tells the caller that nothing was corrected; no side may be left marked,
    // because the step after the star values works from that list.
    EXPECT_FALSE(v.applyIncidentFieldsBeforeStar(point, basis, flags, 0, intSAssembly));
    EXPECT_TRUE(v.incidentMarkedSides.empty());
    EXPECT_TRUE(callLog().empty());
  }

  // One side of two on the interface: it is marked and its physics with an incident wave compare
  // with the base solution first (values against the incident values).
  run.sub(0).incidentWave->incidentDisabled = false;
  PhyElementBase& a = element({{"A", 0}});
  // N stands first on the marked side but belongs to a sub-configuration without an incident wave.
  // The first log entry must therefore be B's, which also shows that side 0 is not compared.
  PhyElementBase& b = element({{"N", 1}, {"B", 0}});
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  PhyFieldVals v;
  setUp(v, hc);
  placeSides({4, 7});
  callLog().clear();
  // The incident values themselves come from the physics' incident-wave support.
  (void)stopMessageOf([&] { v.applyIncidentFieldsBeforeStar(point, basis, flags, 0, intSAssembly); });
  EXPECT_EQ(v.incidentMarkedSides, std::vector<int>{1});
  ASSERT_FALSE(callLog().empty());
  EXPECT_EQ(callLog().front(), "B:CompareWithBase(1,0,0,56)");
}

TEST_F(IncidentTest, AfterTheStarValuesOnlyPhysicsWhoseStarValuesLackTheIncidentFieldAreCorrected) {
  PhyElementBase& a = element({{"A", 0}});
  PhyElementBase& b = element({{"N", 1}, {"B", 0}});
  HandCell hc(interiorT, false, nullptr, {&a, &b});
  PhyFieldVals v;
  setUp(v, hc);
  // Set by hand to stand for the result of the step before the star values, so this step can be
  // tested alone.
  v.incidentMarkedSides = {1};
  v.starIncidentEntry(0) = true;  // sub-configuration 0's star values hold the incident field
  callLog().clear();
  v.applyIncidentFieldsAfterStar(point, basis, 0, intSAssembly);
  // Neither physics of the marked side qualifies: B's star values already hold the incident field,
  // so adding it would count it twice, and N has no incident wave.
  EXPECT_TRUE(callLog().empty());
  EXPECT_FALSE(v.starIncidentEntry(1)) << "entries of the others are created false";
}

TEST_F(IncidentTest, StarEntryOfASubConfigurationIsCreatedFalseAndKeptInOrder) {
  PhyFieldVals v;
  v.starIncidentEntry(3) = true;
  // Merely asking for an entry creates it, with false. It is placed before the existing entry 3,
  // whose value must survive; hence the size of 2 and the ascending order checked next.
  EXPECT_FALSE(v.starIncidentEntry(1));
  EXPECT_TRUE(v.starIncidentEntry(3));
  ASSERT_EQ(v.starIncidentIncluded.size(), 2u);
  EXPECT_EQ(v.starIncidentIncluded[0].first, 1);
  EXPECT_EQ(v.starIncidentIncluded[1].first, 3);
  // A physics that tells its star values hold the incident field sets its entry.
  PhyElementBase& a = element({{"A", 2}});
  physicsOf(a, 0).starIncludesIncident = true;
  HandCell hc(interiorT, false, nullptr, {&a});
  PhyFieldVals w;
  setUp(w, hc);
  EXPECT_TRUE(w.computeFacetStarValues(point, basis, 0, intSAssembly));
  // The entry is found under the physics' sub-configuration, 2, and not under its position 0 in
  // the element.
  EXPECT_TRUE(w.starIncidentEntry(2));
}

}  // namespace
