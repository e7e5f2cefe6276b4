// The element's stage tables and forwarders on elements with probe physics: which physics
// operation each entry reaches, the stop at the first false, the located-patch gate, the field
// output, and the star-value requests an integration cell collects from its elements.
#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/sdgcell.h"
#include "numerics/phyintcell.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Operation numbers: addTerms of stage s and cell type c (0 interior) is 5 s + c; the begin
// predicate of stage s is 25 + 2 s, its end predicate 26 + 2 s.
constexpr int beginOp(int s) { return 25 + 2 * s; }
// Term operations fill 0 to 24 and the predicates 25 to 34, so no two share a number: stage 4 with
// cell type 4 gives 24, beginOp(0) gives 25 and endOp(4) gives 34. The other probe methods log
// from 100 upwards to stay clear of this range.
constexpr int endOp(int s) { return 26 + 2 * s; }

// Records the operations it is asked, in a log shared with the other probes of the element, and
// answers `answer` to each.
class ProbePhysics : public PhyPhysics {
public:
  // The probe keeps only the pointer to the log, so the log has to stay in place for as long as
  // the probe is asked anything.
  ProbePhysics(int idIn, std::vector<std::pair<int, int>>* logIn, bool answerIn)
      : id(idIn), log(logIn), answer(answerIn) {}

  // Besides naming the probe in the log, the id is the number of values it appends in
  // computeExactSolutionValues, which lets a sum show which probes took part.
  int id;
  std::vector<std::pair<int, int>>* log;  // (physics id, operation)
  bool answer;
  // Handed out by getConvergenceMeasure whatever `answer` is, so a failing probe still reports a
  // value.
  double measure = 0.0;
  // Calls of the advDiffHook methods go here as text and not into the shared log, because their
  // arguments matter as well as their order. Each probe has its own list.
  std::vector<std::string> located;

  // Logs before it answers, so a probe that returns false still shows up as asked. The tests rely
  // on this to tell "asked and failed" from "not asked".
  bool record(int op) {
    log->emplace_back(id, op);
    return answer;
  }

// Defines the five term methods and the two predicates of one stage. The stage name is pasted into
// the method names and `s` is the number logged for it; `override` makes the build fail if a
// pasted name or its parameters no longer match a virtual method of the base class.
#define QB_PROBE_TERMS(stage, s)                                                                 \
  bool addTerms_##stage##_Interior(double, int, ptCoords&, CellBasisValues&,                     \
                                   const FacetCrdFlags&, PhyFieldVals&) override {               \
    return record(5 * (s));                                                                      \
  }                                                                                              \
  bool addTerms_##stage##_inflowT(double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&, \
                                  PhyFieldVals&) override {                                      \
    return record(5 * (s) + 1);                                                                  \
  }                                                                                              \
  bool addTerms_##stage##_outflowT(double, int, ptCoords&, CellBasisValues&,                     \
                                   const FacetCrdFlags&, PhyFieldVals&) override {               \
    return record(5 * (s) + 2);                                                                  \
  }                                                                                              \
  bool addTerms_##stage##_interiorT(double, int, ptCoords&, CellBasisValues&,                    \
                                    const FacetCrdFlags&, PhyFieldVals&) override {              \
    return record(5 * (s) + 3);                                                                  \
  }                                                                                              \
  bool addTerms_##stage##_boundaryT(double, int, ptCoords&, CellBasisValues&,                    \
                                    const FacetCrdFlags&, PhyFieldVals&) override {              \
    return record(5 * (s) + 4);                                                                  \
  }                                                                                              \
  bool beginStage_##stage() override { return record(beginOp(s)); }                              \
  bool endStage_##stage() override { return record(endOp(s)); }

  // The numbers must follow the stage order used to index the element's tables, since tableEntries
  // derives the expected operation from the table index. With two numbers swapped, correct tables
  // would fail the test.
  QB_PROBE_TERMS(InitialGuess, 0)
  QB_PROBE_TERMS(PreAssembly, 1)
  QB_PROBE_TERMS(Assembly, 2)
  QB_PROBE_TERMS(PostSol, 3)
  QB_PROBE_TERMS(PostProcess, 4)
#undef QB_PROBE_TERMS

  bool getConvergenceMeasure(double& m) override {
    // The result of record is dropped here because the measure must be written before the answer
    // is returned.
    record(100);
    m = measure;
    return answer;
  }
  void updateStageRecords() override { record(101); }
  void printFields(std::ostream& out) override { out << "fields of " << id << "\n"; }
  // The option is folded into the operation number, so the log also proves that it was passed on:
  // option 3 is logged as 203.
  void printSubConfigFields(int option) override { record(200 + option); }
  // Grows the list by `id` entries and returns the same number. With ids 1, 2 and 3 the total is
  // 6, a sum that would change if a probe were skipped or asked twice. The element index goes into
  // the log as 300 + e_Index, so -1 appears as 299.
  int computeExactSolutionValues(ptCoords&, PhyFieldVals&, int e_Index, PhyIntCellBASE*,
                                 CellBasisValues&, std::vector<vTensor<double>>& values,
                                 intStage, const ppComputeFlag*) override {
    record(300 + e_Index);
    values.resize(values.size() + static_cast<std::size_t>(id));
    return id;
  }
  // Unlike the method above, this one adds a single value per probe, and its base of 400 keeps the
  // two apart in the log.
  int computeExactSolutionValuesAt(ptCoords&, PhyFieldVals&, int e_Index, PhyIntCellBASE*,
                                   CellBasisValues&, std::vector<vTensor<double>>& values,
                                   intStage) override {
    record(400 + e_Index);
    values.resize(values.size() + 1);
    return 1;
  }
  // Adding to the total instead of setting it shows whether the probes share one running value:
  // the second probe sees 2 if they do and 1 if each starts afresh.
  void advDiffHook0(double& total, void*, void*) override {
    total += 1.0;
    located.push_back("total " + std::to_string(total));
  }
  void advDiffHook1(void*, void*, double value) override {
    located.push_back("apply " + std::to_string(value));
  }
  void advDiffHook2(PhyConstraintRegistry&, int counter) override {
    located.push_back("collect " + std::to_string(counter));
  }
  void advDiffHook3(PhyConstraintRegistry&) override { located.push_back("count"); }
  void advDiffHook4(void*, void*, void*, void*) override {
    located.push_back("evaluate");
  }
};

// An element that owns probes with these answers (ids 1, 2, ...).
struct ProbeElement {
  // The probes hold the address of this object's log, so a ProbeElement must not be copied or
  // moved. numPhysics is set by hand because adding to the physics vector does not change it.
  explicit ProbeElement(const std::vector<bool>& answers) {
    for (std::size_t i = 0; i < answers.size(); ++i)
      element.physics.push_back(new ProbePhysics(static_cast<int>(i) + 1, &log, answers[i]));
    element.numPhysics = static_cast<int>(answers.size());
  }
  // The unchecked cast holds because the constructor puts nothing but ProbePhysics objects into
  // the list.
  ProbePhysics& probe(int i) { return *static_cast<ProbePhysics*>(element.physics[i]); }

  // Declared before the element so that it is destroyed after it, which keeps the probes' pointer
  // valid through their whole life.
  std::vector<std::pair<int, int>> log;
  PhyElementBase element;
};

// Default-built arguments that exist only so the forwarders have objects to bind their references
// to. The probes ignore their contents, so one set can serve many calls.
struct TermArgs {
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
  PhyFieldVals fldVals;
};

// Every table entry with the operation it must reach; entry 0 of the begin table is the element's
// own start of the initial guess and is not among them.
struct Entry {
  std::string name;
  int op;
  // Wraps term and stage functions, which take different arguments, in one signature so that a
  // single loop can test both kinds.
  std::function<bool(PhyElementBase&, TermArgs&)> call;
};

// Each of the 5 stages gives one interior entry, four facet entries and one end entry, which makes
// 30; stages 1 to 4 add a begin entry each, for 34 in total.
std::vector<Entry> tableEntries() {
  std::vector<Entry> entries;
  for (int s = 0; s < 5; ++s) {
    entries.push_back({"interior " + std::to_string(s), 5 * s,
                       [s](PhyElementBase& e, TermArgs& a) {
                         // The table is read when the entry is called, not when the list is built,
                         // so the list itself never stores a stale or null function pointer.
                         const PhyElementTermsFn fn = PhyElementInteriorTerms[s];
                         return fn(e, 0.5, -1, a.crds, a.basis, a.flags, a.fldVals);
                       }});
    for (int c = 1; c < 5; ++c)
      entries.push_back({"facet " + std::to_string(s) + " " + std::to_string(c), 5 * s + c,
                         [s, c](PhyElementBase& e, TermArgs& a) {
                           const PhyElementTermsFn fn = PhyElementFacetTerms[s][c];
                           return fn(e, 0.5, 0, a.crds, a.basis, a.flags, a.fldVals);
                         }});
    if (s > 0)
      entries.push_back({"begin " + std::to_string(s), beginOp(s),
                         [s](PhyElementBase& e, TermArgs&) {
                           const PhyElementStageFn fn = PhyElementBeginStage[s];
                           return fn(e);
                         }});
    entries.push_back({"end " + std::to_string(s), endOp(s), [s](PhyElementBase& e, TermArgs&) {
                         const PhyElementStageFn fn = PhyElementEndStage[s];
                         return fn(e);
                       }});
  }
  return entries;
}

class ElementStageTables : public ::testing::Test {
protected:
  // The tables are filled for each test because TearDown clears them with the rest of the process
  // state; calling an entry without this step would go through a null pointer.
  void SetUp() override { initElementStageTables(); }
  void TearDown() override { resetProcessState(); }
  TermArgs args;
};

TEST_F(ElementStageTables, EveryEntryReachesItsOperationAndStopsAtTheFirstFalse) {
  const std::vector<Entry> entries = tableEntries();
  ASSERT_EQ(entries.size(), 34u);  // with the initial-guess start: 35 forwarders
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    {
      // With no physics there is nothing that can fail, so the forwarder has to answer true.
      ProbeElement none({});
      EXPECT_TRUE(e.call(none.element, args));
    }
    {
      ProbeElement both({true, true});
      EXPECT_TRUE(e.call(both.element, args));
      const std::vector<std::pair<int, int>> expected{{1, e.op}, {2, e.op}};
      EXPECT_EQ(both.log, expected);
    }
    {
      // The log holds only probe 1: the loop must end at its false and leave probe 2 unasked,
      // although that one would answer true.
      ProbeElement firstFails({false, true});
      EXPECT_FALSE(e.call(firstFails.element, args));
      const std::vector<std::pair<int, int>> expected{{1, e.op}};
      EXPECT_EQ(firstFails.log, expected);
    }
    {
      // Here the failure comes last, so both probes are asked and the result is still false. This
      // catches a forwarder that returns only the first answer.
      ProbeElement secondFails({true, false});
      EXPECT_FALSE(e.call(secondFails.element, args));
      EXPECT_EQ(secondFails.log.size(), 2u);
    }
  }
}

TEST_F(ElementStageTables, FacetColumnZeroIsEmptyAndTheInitialGuessStartsOnTheElement) {
  // Interior terms have a table of their own, so column 0 of the facet table stays null while the
  // cell type can still be used directly as the column index. Callers must not look up an interior
  // cell here.
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(PhyElementFacetTerms[s][0], nullptr) << s;
    for (int c = 1; c < 5; ++c) EXPECT_NE(PhyElementFacetTerms[s][c], nullptr);
  }
  // An element without degrees of freedom has nothing to start from: true, no physics asked.
  ProbeElement both({true, true});
  const PhyElementStageFn start = PhyElementBeginStage[0];
  // The expectations below hold only for an element without degrees of freedom, so this is checked
  // first and ends the test if it does not hold.
  ASSERT_EQ(both.element.peDof.dof, 0);
  EXPECT_TRUE(start(both.element));
  EXPECT_TRUE(both.log.empty());
}

// Uses a plain TEST and not the fixture, whose SetUp would already have filled the tables that
// have to start out null here.
TEST(ElementStageTablesState, FilledAtStartUpAndResetPerProcess) {
  resetProcessState();
  EXPECT_EQ(phyConfigSetupSteps().tableFills[0], nullptr);
  // Registration only stores the fill function among the setup steps and does not run it, which is
  // why the tables are still expected to be null afterwards.
  registerPhysicsElement();
  EXPECT_EQ(phyConfigSetupSteps().tableFills[0], &initElementStageTables);
  // True only if all four tables are null in all their entries, facet column 0 included. One entry
  // left over from a fill is enough to make it false.
  auto allNull = [] {
    for (int s = 0; s < 5; ++s) {
      if (PhyElementInteriorTerms[s] || PhyElementBeginStage[s] || PhyElementEndStage[s])
        return false;
      for (int c = 0; c < 5; ++c)
        if (PhyElementFacetTerms[s][c]) return false;
    }
    return true;
  };
  EXPECT_TRUE(allNull());
  // The state item pairs an action that fills the tables with the check that they are empty, so
  // the reset is tested on tables that really held something.
  qbtest::expectStateItemsReset(
      {{"element stage tables", StateScope::PerProcess, [] { initElementStageTables(); }, allNull}});
  resetProcessState();
}

// ---- named forwarders ----

TEST(ElementForwarders, ConvergenceMeasureKeepsTheLargestUntilAFailure) {
  // `measures` has one value per probe and `asked` is the expected log length. The two orders of
  // 0.25 and 0.75 tell a maximum from "last one wins", and the failing cases show that the measure
  // gathered up to and including the failing probe is kept.
  const struct {
    std::vector<bool> answers;
    std::vector<double> measures;
    bool expected;
    double expectedMeasure;
    std::size_t asked;
  } cases[] = {
      {{}, {}, true, 0.0, 0},
      {{true, true}, {0.25, 0.75}, true, 0.75, 2},
      {{true, true}, {0.75, 0.25}, true, 0.75, 2},
      {{false, true}, {0.5, 9.0}, false, 0.5, 1},  // the second is not asked
      {{true, false}, {0.5, 0.125}, false, 0.5, 2},
  };
  for (const auto& c : cases) {
    ProbeElement e(c.answers);
    for (std::size_t i = 0; i < c.measures.size(); ++i)
      e.probe(static_cast<int>(i)).measure = c.measures[i];
    // Starts at zero, which is also what an element without physics must leave behind.
    double measure = 0.0;
    EXPECT_EQ(e.element.getConvergenceMeasure(measure), c.expected);
    // Exact comparison is fine because the values are only compared and copied, never computed
    // with.
    EXPECT_EQ(measure, c.expectedMeasure);
    EXPECT_EQ(e.log.size(), c.asked);
  }
}

TEST(ElementForwarders, StageRecordsAndExactValuesVisitEveryPhysics) {
  // The middle probe answers false on purpose: these forwarders visit all the physics and, unlike
  // the stage tables, do not stop at a false.
  ProbeElement e({true, false, true});
  e.element.updateStageRecords();
  EXPECT_EQ(e.log, (std::vector<std::pair<int, int>>{{1, 101}, {2, 101}, {3, 101}}));

  TermArgs args;
  std::vector<vTensor<double>> values;
  // Cleared so that the next comparison sees only the calls that follow; the probes append to the
  // same log throughout.
  e.log.clear();
  EXPECT_EQ(e.element.sumExactSolutionValues(args.crds, args.fldVals, nullptr, args.basis, values,
                                             intSPostProcess),
            1 + 2 + 3);
  // The probes resize the list relative to its current size, so 1 + 2 + 3 entries show that all
  // three appended to the same vector.
  EXPECT_EQ(values.size(), 6u);
  // 299 is 300 - 1: this forwarder takes no element index from the caller and passes -1 to the
  // physics.
  EXPECT_EQ(e.log, (std::vector<std::pair<int, int>>{{1, 299}, {2, 299}, {3, 299}}));
  e.log.clear();
  // `values` still holds the 6 entries from before, so the check is on the returned count, one for
  // each probe. The index 1 given here reaches the probes unchanged as 401.
  EXPECT_EQ(e.element.sumExactSolutionValuesAt(args.crds, args.fldVals, 1, nullptr, args.basis,
                                               values, intSPostProcess),
            3);
  EXPECT_EQ(e.log, (std::vector<std::pair<int, int>>{{1, 401}, {2, 401}, {3, 401}}));
}

TEST(ElementForwarders, FieldOutputNamesTheElementUnlessThePatchSuppressesIt) {
  ProbeElement e({true, true});
  std::ostringstream alone;
  e.element.printPhysicsFields(alone);
  // The header line ends in two blanks, and they are part of the expected text.
  EXPECT_EQ(alone.str(), "element ID  \nfields of 1\nfields of 2\n");

  PhyPatch patch;
  e.element.setPatch(&patch);
  std::ostringstream named;
  e.element.printPhysicsFields(named);
  // Having a patch is not enough to change the output; the header goes away only once the patch's
  // flag is set.
  EXPECT_EQ(named.str(), alone.str());
  patch.suppressElementNames = true;
  std::ostringstream suppressed;
  e.element.printPhysicsFields(suppressed);
  EXPECT_EQ(suppressed.str(), "fields of 1\nfields of 2\n");
  // The patch was declared after the element and is destroyed first, so the element has to let go
  // of it before the scope ends.
  e.element.setPatch(nullptr);
}

TEST(ElementForwarders, SubConfigurationOutputThenTheTimeSlice) {
  qbtest::ElementRun run;
  ProbeElement e({true, true});
  e.element.printSubConfigFiles(3);
  EXPECT_EQ(e.log, (std::vector<std::pair<int, int>>{{1, 203}, {2, 203}}));
  // With the time slice on, an element without an outflow facet on it writes nothing and leaves
  // the header to a later element.
  run.config().elementDump = true;
  e.log.clear();
  e.element.printSubConfigFiles(0);
  EXPECT_EQ(e.log, (std::vector<std::pair<int, int>>{{1, 200}, {2, 200}}));
  // A counter still at 0 means the header has not been used up, so an element that does write can
  // still print it.
  EXPECT_EQ(run.config().elementDumpCount, 0);
}

// The five located-patch forwarders run only for an element whose first interior mesh cell is an
// interior element of its current patch.
TEST(ElementForwarders, LocatedPatchForwardersFollowTheInteriorElementFlag) {
  qbtest::ScopedScalarPhysics registered;
  qbtest::ElementRun run;
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangle();
  // The cell's current location is its last one; the test files the locations itself and takes
  // them back before the complex goes.
  struct Locations {
    newMesh::SDGCell* cell;
    int added = 0;
    // Patches and locations are parallel lists and must grow together. The patch itself may be
    // null here because only the location's flags are of interest.
    void add(const newMesh::CellPatchLocation& location) {
      cell->patches.push_back(nullptr);
      cell->patchLocations.push_back(location);
      ++added;
    }
    // Removes exactly as many entries as were added, so whatever the cell held before stays. Being
    // declared after the mesh, this object is destroyed first, while the cell still exists.
    ~Locations() {
      for (; added > 0; --added) {
        cell->patches.pop_back();
        cell->patchLocations.pop_back();
      }
    }
  } locations{mesh.top(0).get()};
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  std::vector<std::pair<int, int>> log;
  element.physics.push_back(new ProbePhysics(1, &log, true));
  element.physics.push_back(new ProbePhysics(2, &log, true));
  // The probes never look into the registry.
  PhyConstraintRegistry record;
  // Only the addresses are used, to fill the untyped pointer parameters; the probes never read
  // through them.
  int a = 0, b = 0;
  // Calls the five forwarders in the order in which the expected texts are listed further down, so
  // reordering them here means reordering that list too.
  auto runAll = [&] {
    element.takeLocatedPatchTotals(&a, &b);
    element.applyLocatedPatch(&a, &b, {2.5, 7.0});
    element.collectLocatedPatch(record, 4);
    element.countLocatedPatch(record);
    element.evaluateLocatedPatch(&a, &b, &a, &b);
  };
  // The cast is right only while the two probes are the first entries of the element's physics
  // list.
  auto seen = [&](int i) -> const std::vector<std::string>& {
    return static_cast<ProbePhysics*>(element.physics[i])->located;
  };

  EXPECT_FALSE(element.isInteriorOfLocatedPatch());  // in no patch yet
  runAll();
  // These flags are the exact opposite of those in the second location. The gate stays shut
  // although three of them are true, which shows that it follows the third one alone.
  locations.add(newMesh::CellPatchLocation(true, true, false, true));
  EXPECT_FALSE(element.isInteriorOfLocatedPatch());
  runAll();
  EXPECT_TRUE(seen(0).empty());
  EXPECT_TRUE(seen(1).empty());

  // The first location stays in the list, so the change to true also proves that the newest
  // location decides and not the first.
  locations.add(newMesh::CellPatchLocation(false, false, true, false));
  EXPECT_TRUE(element.isInteriorOfLocatedPatch());
  runAll();
  // Probe 1 sees a total of 1 and probe 2 a total of 2. Both receive 2.5, the first of the two
  // values passed, and neither sees 7.0.
  for (int i = 0; i < 2; ++i) {
    // One scratch total for all physics, starting at 0.
    const std::vector<std::string> expected{"total " + std::to_string(i + 1.0),
                                            "apply " + std::to_string(2.5), "collect 4", "count",
                                            "evaluate"};
    EXPECT_EQ(seen(i), expected);
  }
}

// ---- star-value requests of integration cells ----

class IntCellRequests : public ::testing::Test {
protected:
  void SetUp() override {
    // Two elements: A with physics of sub-configurations 0 and 1, B with sub-configuration 0.
    a.physics.push_back(new PhyPhysics);
    a.physics.push_back(new PhyPhysics);
    a.physics[1]->subConfigIndex = 1;
    b.physics.push_back(new PhyPhysics);
    // Both elements start with the same physics set, so the checks that compare the sets pass
    // until a test changes one of them.
    a.descProp.subConfs = {{0, 5}, {1, 5}};
    b.descProp.subConfs = {{0, 5}, {1, 5}};
    // Sub-configuration 0 asks for (T, Val), (Vel, DX) at Assembly on interiorT facets, and
    // (Vel, Val) where the normal lies in space; sub-configuration 1 for (Vel, DX), (Disp, Val).
    setRequests(0, {PhyFldC(pf_T, Val), PhyFldC(pf_Vel, DX)}, {PhyFldC(pf_Vel, Val)});
    setRequests(1, {PhyFldC(pf_Vel, DX), PhyFldC(pf_Disp, Val)}, {PhyFldC(pf_Disp, DT)});
    // A leftover entry from an earlier use of the cell: collecting must drop it even when no
    // requests are gathered.
    cell.avePfCs = {PhyFldC(pf_Rho, Val)};
  }

  void setRequests(int sub, const std::vector<PhyFldC>& anyFacet,
                   const std::vector<PhyFldC>& spaceNormal) {
    PhySubConfig& s = run.sub(sub);
    // Flags and request tables are indexed by stage, then by cell type, 5 by 5. They are rebuilt
    // from zero so that the one flag set next is the only one on.
    s.intCellRequestFlags.assign(5, std::vector<int>(5, 0));
    s.intCellRequestFlags[intSAssembly][interiorT] = 1;
    for (auto& table : s.intCellRequests) table.assign(5, std::vector<std::vector<PhyFldC>>(5));
    // Table 0 is read for a facet whose normal is not in space, table 1 for one whose normal is.
    // Giving them different fields lets a test see which one was used.
    s.intCellRequests[0][intSAssembly][interiorT] = anyFacet;
    s.intCellRequests[1][intSAssembly][interiorT] = spaceNormal;
    // A list without its flag set is never read.
    s.intCellRequests[0][intSPostSol][interiorT] = {PhyFldC(pf_EME, Val)};
  }

  qbtest::ElementRun run{1, true, 2};
  PhyElementBase a, b;
  PhyIntCellBASE cell;
};

TEST_F(IntCellRequests, SettingsFollowTheElementsAndTheRequestsTheirFlags) {
  FacetCrdFlags timeNormal;
  timeNormal.index = -1;
  FacetCrdFlags spaceNormal;
  spaceNormal.index = 0;
  // If the index values stopped meaning this, the request checks below would test the wrong table,
  // so the test ends here in that case.
  ASSERT_TRUE(spaceNormal.isNormalInSpacePart());
  ASSERT_FALSE(timeNormal.isNormalInSpacePart());

  // Option off: settings only, no requests.
  collectIntCellFieldRequests(cell, {&a, &b}, 2, intSAssembly, interiorT, timeNormal);
  EXPECT_TRUE(cell.validAve2Star);
  EXPECT_TRUE(cell.validRiemann2Star);
  EXPECT_FALSE(cell.simpleRiemann);  // A has two physics
  // The Rho entry put in by SetUp is gone: the list is cleared before the option is looked at.
  EXPECT_TRUE(cell.avePfCs.empty());

  run.config().subConfigFieldRequests = true;
  collectIntCellFieldRequests(cell, {&a, &b}, 2, intSAssembly, interiorT, timeNormal);
  // First-seen order over A's two physics, then B's (nothing new).
  EXPECT_EQ(cell.avePfCs, (std::vector<PhyFldC>{PhyFldC(pf_T, Val), PhyFldC(pf_Vel, DX),
                                                PhyFldC(pf_Disp, Val)}));
  collectIntCellFieldRequests(cell, {&b, &a}, 2, intSAssembly, interiorT, spaceNormal);
  // The earlier three entries are replaced, not extended, and table 0 is not merged in: neither T
  // nor Vel DX appears. B gives Vel Val, then A repeats it and adds Disp DT.
  EXPECT_EQ(cell.avePfCs, (std::vector<PhyFldC>{PhyFldC(pf_Vel, Val), PhyFldC(pf_Disp, DT)}));
  EXPECT_TRUE(cell.simpleRiemann);  // the first element, B, has one physics

  // Unflagged stage or cell type: nothing.
  collectIntCellFieldRequests(cell, {&a, &b}, 2, intSPostSol, interiorT, timeNormal);
  // SetUp did file an EME request for this stage, so an empty list shows that the flag decides and
  // not the presence of a request.
  EXPECT_TRUE(cell.avePfCs.empty());
  collectIntCellFieldRequests(cell, {&a, &b}, 2, intSAssembly, boundaryT, timeNormal);
  EXPECT_TRUE(cell.avePfCs.empty());

  // One element counted; different physics sets.
  collectIntCellFieldRequests(cell, {&b, &a}, 1, intSAssembly, interiorT, timeNormal);
  EXPECT_TRUE(cell.validAve2Star);
  // With a count of 1 the second element is ignored although it is in the list. There is then no
  // pair for a Riemann value, so simpleRiemann is false too, even though B has a single physics,
  // and A's Disp Val is not requested.
  EXPECT_FALSE(cell.validRiemann2Star);
  EXPECT_FALSE(cell.simpleRiemann);
  EXPECT_EQ(cell.avePfCs, (std::vector<PhyFldC>{PhyFldC(pf_T, Val), PhyFldC(pf_Vel, DX)}));
  b.descProp.subConfs = {{0, 5}};
  collectIntCellFieldRequests(cell, {&b, &a}, 2, intSAssembly, interiorT, timeNormal);
  // Now A's set has sub-configurations 0 and 1 but B's only 0. The averages need equal sets,
  // whereas validRiemann2Star depends on the count of two and stays true; simpleRiemann needs the
  // sets to agree as well.
  EXPECT_FALSE(cell.validAve2Star);
  EXPECT_TRUE(cell.validRiemann2Star);
  EXPECT_FALSE(cell.simpleRiemann);
}

// The boundary side of a boundary facet has no element: it counts with the physics set of the
// cell's descriptor and adds no requests; without that set it stops.
TEST_F(IntCellRequests, SideWithoutElementCountsWithTheCellsPhysicsSet) {
  FacetCrdFlags flags;
  run.config().subConfigFieldRequests = true;
  ElementPhysicsSet cellSet;
  // A copy of B's set, so the missing side compares as equal to B and the cell is treated like one
  // between two matching elements.
  cellSet.subConfs = b.descProp.subConfs;
  collectIntCellFieldRequests(cell, {&b, nullptr}, 2, intSAssembly, interiorT, flags, &cellSet);
  EXPECT_TRUE(cell.validAve2Star);
  EXPECT_TRUE(cell.validRiemann2Star);
  EXPECT_TRUE(cell.simpleRiemann);
  // Only B's physics (sub-configuration 0) ask.
  EXPECT_EQ(cell.avePfCs, (std::vector<PhyFldC>{PhyFldC(pf_T, Val), PhyFldC(pf_Vel, DX)}));
  cellSet.subConfs = {{1, 5}};
  collectIntCellFieldRequests(cell, {&b, nullptr}, 2, intSAssembly, interiorT, flags, &cellSet);
  // B's set still lists sub-configurations 0 and 1 while the cell's has only 1, so the comparison
  // fails just as it would between two real elements.
  EXPECT_FALSE(cell.validAve2Star);
  EXPECT_FALSE(cell.simpleRiemann);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              collectIntCellFieldRequests(cell, {&b, nullptr}, 2, intSAssembly, interiorT, flags);
            }),
            "an integration cell lists a missing element\n");
  // The cell's set can stand in only for the second side. A missing first element stops the run
  // even when the set is given.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              collectIntCellFieldRequests(cell, {nullptr, &b}, 2, intSAssembly, interiorT, flags,
                                          &cellSet);
            }),
            "an integration cell lists a missing element\n");
}

// The count must not exceed the length of the list, or the second element would be read past its
// end; the message gives both numbers, here 2 and 1.
TEST_F(IntCellRequests, CountOutsideTheListStops) {
  FacetCrdFlags flags;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              collectIntCellFieldRequests(cell, {&a}, 2, intSAssembly, interiorT, flags);
            }),
            "an integration cell names 2 of its 1 elements\n");
}

}  // namespace
