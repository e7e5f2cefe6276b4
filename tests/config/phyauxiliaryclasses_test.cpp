/*
 * Checks the small records that the physics configuration works with: field and component tables,
 * assembly terms, point sequences, keyed output streams, and report and log settings. The central
 * part builds base terms, lets FemAsbmlyInst::distributeBase copy them into the interior and facet
 * lists, and compares each list with its counter. Writer tests fix the exact text, down to tabs
 * and newlines. Several of the stream and report tests depend on object lifetime, so they put the
 * object in an inner scope and read the files after its destructor has run.
 */
#include "config/phyauxiliaryclasses.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The short names live outside any test object, so they are set before each test and reset after
// it; otherwise they would leak into the tests that follow. The writer tests rely on them: field 1
// prints as Disp and field 2 as Vel.
class FieldNamesFixture : public ::testing::Test {
protected:
  void SetUp() override { setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {5, "StrsL"}}); }
  void TearDown() override { resetPhyFShortNames(); }
};

using FEMTermTest = FieldNamesFixture;

TEST(PhyFldCTableTest, FifteenZeroSlots) {
  const PhyFldCTable table;
  ASSERT_EQ(15u, table.slots.size());
  for (const PhyFldC& slot : table.slots) {
    EXPECT_EQ(0, static_cast<int>(slot.phyF));
    EXPECT_EQ(0, static_cast<int>(slot.cT));
  }
}

// The first twelve slots pair the given field id with a fixed series of component types. The last
// three carry field -1 whatever the id, and slot 14 repeats slot 12.
TEST(PhyFldCTableTest, BaseDefaultsFollowTheFieldIdAndLeaveTheLastSlotsFieldless) {
  const int types[12] = {0, 1, 6, 8, 11, 14, 15, 27, 9, 12, 3, 36};
  for (const int f : {0, 7, 42}) {
    PhyFldCTable table;
    table.setDefaults(f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(PhyFldC(f, types[i]), table.slots[i]) << f << " " << i;
    EXPECT_EQ(PhyFldC(-1, 0), table.slots[12]);
    EXPECT_EQ(PhyFldC(-1, 7), table.slots[13]);
    EXPECT_EQ(table.slots[12], table.slots[14]);
  }
}

// Base defaults for field 3 are written first, so a slot that the solid defaults skipped would
// keep its old pair. Slot 0, for example, must go from {3, 0} to {1, 0}.
TEST(PhyFldCTableTest, SolidDefaultsReplaceEverySlot) {
  PhyFldCTable table;
  table.setDefaults(3);
  table.setSLDefaults();
  const PhyFldC expected[15] = {{1, 0},  {2, 0},  {3, 0}, {4, 0}, {5, 0}, {1, 14}, {2, 14}, {3, 14},
                                {4, 14}, {5, 14}, {2, 1}, {3, 1}, {8, 0}, {8, 7},  {19, 0}};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(expected[i], table.slots[i]) << i;
}

// The arguments are element index, field, component type, then up to three indices. Without
// indices the old ones stay; with one or two given, the rest become zero. The steps share one
// object on purpose, since each starts from what the last one left.
TEST(PhyFldCComponentTest, SettingFormsClearOnlyTheIndicesTheyAreNotGiven) {
  PhyFldCComponent c;
  EXPECT_EQ(0, c.e_Index);
  EXPECT_EQ(PhyFldC(0, 0), c.key());
  c.set(0, 1, 5, 1, 0, 1);
  EXPECT_EQ((std::array<int, 3>{1, 0, 1}), c.index);
  PhyFldCComponent other;
  other.set(0, 1, 5, 1, 0, 0);
  EXPECT_NE(c.index, other.index);

  c.set(-1, 2, 3); // index untouched
  EXPECT_EQ(-1, c.e_Index);
  EXPECT_EQ(PhyFldC(2, 3), c.key());
  EXPECT_EQ((std::array<int, 3>{1, 0, 1}), c.index);
  // Two indices are given, so the trailing 1 left from before must become 0.
  c.set(4, 2, 3, 7, 8);
  EXPECT_EQ(4, c.e_Index);
  EXPECT_EQ((std::array<int, 3>{7, 8, 0}), c.index);
  // All three indices are filled first, so that the one-index call after it has an old 8 and 6 to
  // clear.
  c.set(4, 2, 3, 9, 8, 6);
  c.set(5, 1, 1, 2);
  EXPECT_EQ((std::array<int, 3>{2, 0, 0}), c.index);
  EXPECT_EQ(PhyFldC(1, 1), c.key());
  c.set(5, 1, 1, 2, 3, 4);
  // Clearing resets only the three indices; the element index 5 remains.
  c.clearIndex();
  EXPECT_EQ((std::array<int, 3>{0, 0, 0}), c.index);
  EXPECT_EQ(5, c.e_Index);
}

TEST_F(FEMTermTest, ComponentTextNamesKeyIndicesAndSlot) {
  PhyFldCComponent c;
  c.set(-1, 1, 1, 0, 1, 0);
  std::ostringstream out;
  out << c;
  EXPECT_EQ("pfC\tphyF\tDisp\tcT\tDT\tindex\t0\t1\t0\te_Index\t-1", out.str());
}

// Component types are passed as plain numbers: 1 comes back as DT and 14 as Star. The constructor
// has no argument for the star pair, which starts as field 0 with type Val and must be assigned
// afterwards.
TEST_F(FEMTermTest, ConstructorStoresValuesAndZeroStar) {
  const FEMTerm term(2, 1, 1, 14, rotSys, false, 2.5, true, true, wfp_X, 3);
  EXPECT_EQ(2, static_cast<int>(term.weight.phyF));
  EXPECT_EQ(DT, term.weight.cT);
  EXPECT_EQ(1, static_cast<int>(term.field.phyF));
  EXPECT_EQ(Star, term.field.cT);
  EXPECT_EQ(0, static_cast<int>(term.star.phyF));
  EXPECT_EQ(Val, term.star.cT);
  EXPECT_EQ(rotSys, term.crdSys);
  EXPECT_TRUE(term.StarSource_Val);
  EXPECT_EQ(wfp_X, term.wfProductT);
  EXPECT_EQ(2.5, term.termConstantFactor);
  EXPECT_TRUE(term.hasConstantFactor);
  EXPECT_EQ(3, term.e_IndexField);
  EXPECT_FALSE(term.fieldOnlyFunctionOfOwningElement);
}

// Calling set again replaces the weight, the field and the settings, but a star assigned earlier
// has to survive. Code that reuses a term must therefore reset the star itself if it is no longer
// wanted.
TEST_F(FEMTermTest, SetKeepsStar) {
  FEMTerm term(1, 0, 1, 0, cartSys, true, 1.0, false, false, wfp_L, -1);
  term.star = PhyFldC(2, 14);
  term.set(2, 0, 5, 0, rotNotDecided, true, 3.0, true, false, wfp_N, -1);
  EXPECT_EQ(2, static_cast<int>(term.star.phyF));
  EXPECT_EQ(Star, term.star.cT);
  EXPECT_EQ(5, static_cast<int>(term.field.phyF));
  EXPECT_EQ(rotNotDecided, term.crdSys);
}

// A field that is not only a function of its owning element needs a neighbour slot or -4.
void makeTermOnSlot(bool ownElementOnly, int slot) {
  // The object exists only to run the check in its constructor, and the cast below keeps the
  // compiler from warning about an unused variable.
  FEMTerm term(1, 0, 1, 0, cartSys, ownElementOnly, 1.0, false, false, wfp_L, slot);
  (void)term;
}

// The slot matters only for a field that depends on more than its own element. Then 0 and above
// pass, as does the special value -4, while -1 and -2 stop. With the own-element flag set, -1 is
// accepted.
TEST_F(FEMTermTest, ElementSlotCheck) {
  makeTermOnSlot(false, -4);
  makeTermOnSlot(false, 0);
  makeTermOnSlot(false, 2);
  makeTermOnSlot(true, -1);
  const std::string message =
      "((fieldOnlyFunctionOfOwningElementIn == false) && (e_IndexField < 0) && "
      "(e_IndexField != eItself))!\n";
  QB_EXPECT_FATAL(makeTermOnSlot(false, -1), message);
  QB_EXPECT_FATAL(makeTermOnSlot(false, -2), message);
}

// The text puts the field before the weight, the reverse of the constructor's order. Flags print
// as 1, and the last line ends in a tab without a newline.
TEST_F(FEMTermTest, WriterText) {
  FEMTerm term(2, 1, 1, 0, rotSys, true, 0.5, true, true, wfp_R, -4);
  term.star = PhyFldC(1, 14);
  std::ostringstream out;
  out << term;
  EXPECT_EQ("field\tphyF\tDisp\tcT\t.\n"
            "weight\tphyF\tVel\tcT\tDT\n"
            "star\tphyF\tDisp\tcT\t*\n"
            "wfProductT\tR\tStarSource_Val\t1\tcrdSys\trotSys\ttermConstantFactor\t0.5\n"
            "hasConstantFactor\t1\te_IndexField\t-4\tfieldOnlyFunctionOfOwningElement\t1\t",
            out.str());
}

// Builds a base term with the own-element flag false, so a true flag in a distributed copy must
// come from distributeBase. Slot 0 satisfies the constructor's slot check. The star is assigned
// afterwards because the constructor zeroes it.
FEMTerm facetTerm(int fieldPhyF, compT fieldCT, bool starSourceVal, PhyFldC star) {
  FEMTerm term(fieldPhyF, 0, fieldPhyF, fieldCT, cartSys, false, 1.0, false, starSourceVal, wfp_L, 0);
  term.star = star;
  return term;
}

// Turns the whole record into text, so that two states of it can be compared in one step.
std::string textOf(const FemAsbmlyInst& inst) {
  std::ostringstream out;
  out << inst;
  return out.str();
}

// Holds what distribution may change in a copy: the field type, the frame and the own-element
// flag. The field id is included to identify the term.
struct ExpectedCopy {
  int phyF;
  compT cT;
  fCrdSys crdSys;
  bool ownElementOnly;
};

// Each list has a separate counter that must agree with its size. The order of the terms is
// checked too, and the size is asserted before indexing. The trace adds the list's name to a
// failure, since the same lines serve many lists.
void expectCopies(const std::vector<FEMTerm>& list, int count,
                  const std::vector<ExpectedCopy>& expected, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(static_cast<int>(list.size()), count);
  ASSERT_EQ(expected.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(PhyFldC(expected[i].phyF, expected[i].cT), list[i].field) << i;
    EXPECT_EQ(expected[i].crdSys, list[i].crdSys) << i;
    EXPECT_EQ(expected[i].ownElementOnly, list[i].fieldOnlyFunctionOfOwningElement) << i;
  }
}

// Four sdt terms, two sdx terms and one interior term go in. Each facet list applies its own rule
// to them, so one base term can show up with a different type, frame or flag in each list, or not
// at all.
TEST_F(FEMTermTest, DistributeBaseSortsNewBaseTermsIntoTheFacetLists) {
  FemAsbmlyInst inst;
  // sdt: a flux whose star is its own flux value, a star-valued field, a plain value, and a
  // value whose star source is the flux star (another base type).
  inst.weightField_Assembly_FacetBase_sdt = {
      facetTerm(1, TFlux, true, PhyFldC(1, TFluxStar)), facetTerm(2, Star, false, PhyFldC(0, 0)),
      facetTerm(1, Val, false, PhyFldC(0, 0)), facetTerm(1, Val, true, PhyFldC(1, TFluxStar))};
  inst.weightField_Assembly_FacetBase_sdx = {facetTerm(5, XFluxStar, false, PhyFldC(0, 0)),
                                             facetTerm(5, XFlux, true, PhyFldC(5, XFluxStar))};
  inst.weightField_Assembly_InteriorBase_Omega = {facetTerm(2, DT, false, PhyFldC(0, 0))};
  // Entries 1 to 4 hold the frames for inflow, outflow, interior and boundary facets, in that
  // order. The interior of the element takes its frame from the first argument of the call
  // instead.
  const std::vector<fCrdSys> frames = {cartSys, rotSys, rotNotDecided, cartSys, rotSys};
  inst.distributeBase(rotNotDecided, frames, true);

  expectCopies(inst.weightField_Assembly_Interor_Omega, inst.num_weightField_Assembly_Interor_Omega,
               {{2, DT, rotNotDecided, true}}, "interior");
  // Inflow keeps all four terms with their types unchanged, star types included, and marks each as
  // depending on its own element only.
  expectCopies(inst.weightField_Assembly_Facet_sdt_inflowT,
               inst.num_weightField_Assembly_Facet_sdt_inflowT,
               {{1, TFlux, rotSys, true}, {2, Star, rotSys, true}, {1, Val, rotSys, true},
                {1, Val, rotSys, true}},
               "sdt inflow");
  expectCopies(inst.weightField_Assembly_Facet_sdx_inflowT,
               inst.num_weightField_Assembly_Facet_sdx_inflowT,
               {{5, XFluxStar, rotSys, true}, {5, XFlux, rotSys, true}}, "sdx inflow");
  // The own-flux star term is dropped; the star field becomes its base type.
  expectCopies(inst.weightField_Assembly_Facet_sdt_outflowT,
               inst.num_weightField_Assembly_Facet_sdt_outflowT,
               {{2, Val, rotNotDecided, true}, {1, Val, rotNotDecided, true},
                {1, Val, rotNotDecided, true}},
               "sdt outflow");
  // Two sdx terms shrink to one. The XFlux term whose star source is its own star is dropped, and
  // the XFluxStar field turns into XFlux.
  expectCopies(inst.weightField_Assembly_Facet_sdx_outflowT,
               inst.num_weightField_Assembly_Facet_sdx_outflowT, {{5, XFlux, rotNotDecided, true}},
               "sdx outflow");
  // Own element only when neither the star source nor the field type is a star value.
  expectCopies(inst.weightField_Assembly_Facet_sdt_interiorT,
               inst.num_weightField_Assembly_Facet_sdt_interiorT,
               {{1, TFlux, cartSys, false}, {2, Star, cartSys, false}, {1, Val, cartSys, true},
                {1, Val, cartSys, false}},
               "sdt interior");
  // Neither term is limited to its own element: the first has a star type as its field, the second
  // takes its star source value.
  expectCopies(inst.weightField_Assembly_Facet_sdx_interiorT,
               inst.num_weightField_Assembly_Facet_sdx_interiorT,
               {{5, XFluxStar, cartSys, false}, {5, XFlux, cartSys, false}}, "sdx interior");
  // The boundary applies the same own-element rule as the interior facets and differs only in the
  // frame, here entry 4 of the list.
  expectCopies(inst.weightField_Assembly_Facet_sdx_boundaryT,
               inst.num_weightField_Assembly_Facet_sdx_boundaryT,
               {{5, XFluxStar, rotSys, false}, {5, XFlux, rotSys, false}}, "sdx boundary");
  // No sdt term reaches the boundary list in this call, although four were distributed to the
  // other places.
  expectCopies(inst.weightField_Assembly_Facet_sdt_boundaryT,
               inst.num_weightField_Assembly_Facet_sdt_boundaryT, {}, "sdt boundary");
  // These counters record how many base terms have been handled. They let a later call start after
  // them instead of copying the same terms twice.
  EXPECT_EQ(1, inst.numInteriorBaseProcessed);
  EXPECT_EQ(2, inst.numFacetBase_dx_Processed);
  EXPECT_EQ(4, inst.numFacetBase_dt_Processed);
  // The base lists themselves are left as they were.
  EXPECT_EQ(cartSys, inst.weightField_Assembly_FacetBase_sdt[0].crdSys);
  EXPECT_FALSE(inst.weightField_Assembly_FacetBase_sdt[2].fieldOnlyFunctionOfOwningElement);

  // A second call without new base terms changes nothing.
  const std::string before = textOf(inst);
  // The frames and the last argument differ from the first call on purpose: if any old term were
  // handled again, its copy would change the text.
  inst.distributeBase(cartSys, {rotSys, rotSys, rotSys, rotSys, rotSys}, false);
  EXPECT_EQ(before, textOf(inst));

  // A later base term is distributed alone, with the settings of that call.
  inst.weightField_Assembly_FacetBase_sdx.push_back(facetTerm(3, Val, false, PhyFldC(0, 0)));
  // Only the new third sdx term is handled. The inflow list grows from 2 to 3 and the outflow list
  // from 1 to 2, while the sdt and interior counts stay the same.
  inst.distributeBase(cartSys, {cartSys, cartSys, cartSys, rotSys, rotNotDecided}, false);
  EXPECT_EQ(3, inst.num_weightField_Assembly_Facet_sdx_inflowT);
  // New copies are appended, so back() is the term just added. It has a plain Val field and no
  // star source, which makes it an own-element term even on the boundary.
  EXPECT_EQ(PhyFldC(3, Val), inst.weightField_Assembly_Facet_sdx_boundaryT.back().field);
  EXPECT_EQ(rotNotDecided, inst.weightField_Assembly_Facet_sdx_boundaryT.back().crdSys);
  EXPECT_TRUE(inst.weightField_Assembly_Facet_sdx_boundaryT.back().fieldOnlyFunctionOfOwningElement);
  EXPECT_EQ(rotSys, inst.weightField_Assembly_Facet_sdx_interiorT.back().crdSys);
  EXPECT_EQ(2, inst.num_weightField_Assembly_Facet_sdx_outflowT);
  EXPECT_EQ(4, inst.num_weightField_Assembly_Facet_sdt_inflowT);
  EXPECT_EQ(1, inst.num_weightField_Assembly_Interor_Omega);
  EXPECT_EQ(3, inst.numFacetBase_dx_Processed);
}

// Since entry 4 is used for the boundary, a list of four frames is one too short and must stop.
// Only the fact that it stops is checked, not the wording.
TEST_F(FEMTermTest, DistributeBaseNeedsTheFourFacetFrames) {
  FemAsbmlyInst inst;
  EXPECT_NE("(no stop)", qbtest::stopMessageOf([&] {
              inst.distributeBase(cartSys, {cartSys, cartSys, cartSys, cartSys}, true);
            }));
}

// Entries 1 to 4 of the frames are equal and the single sdx term has a plain DT field, so its
// copies in the four facet lists are identical. One text can then stand for all of them.
TEST_F(FEMTermTest, AssemblyInstructionTextListsBaseThenFacetThenInteriorLists) {
  FemAsbmlyInst inst;
  inst.weightField_Assembly_InteriorBase_Omega = {facetTerm(1, Val, false, PhyFldC(0, 0))};
  inst.weightField_Assembly_FacetBase_sdx = {facetTerm(2, DT, false, PhyFldC(0, 0))};
  inst.distributeBase(cartSys, {cartSys, rotSys, rotSys, rotSys, rotSys}, true);
  auto list = [](const std::vector<FEMTerm>& terms) {
    std::ostringstream out;
    out << terms;
    return out.str();
  };
  const std::string none = list({});
  const std::string facetCopy = list(inst.weightField_Assembly_Facet_sdx_inflowT);
  std::string expected = "numInteriorBaseProcessed\t1\nweightField_Assembly_InteriorBase_Omega\n" +
                         list(inst.weightField_Assembly_InteriorBase_Omega) + "\n" +
                         "numFacetBase_dx_Processed\t1\nweightField_Assembly_FacetBase_sdx\n" +
                         list(inst.weightField_Assembly_FacetBase_sdx) + "\n" +
                         "numFacetBase_dt_Processed\t0\nweightField_Assembly_FacetBase_sdt\n" +
                         none + "\n" + "weightField_Diffusion_Interior_Omega\n" + none + "\n" +
                         "======================FacetAssemblies\n";
  // For each place the sdx list comes before the sdt list, and each is preceded by its counter
  // under its own label.
  for (const char* place : {"inflowT", "outflowT", "interiorT", "boundaryT"}) {
    expected += std::string("num_weightField_Assembly_Facet_sdx_") + place + "\n1\n" +
                "weightField_Assembly_Facet_sdx_" + place + "\n" + facetCopy + "\n";
    expected += std::string("num_weightField_Assembly_Facet_sdt_") + place + "\n0\n" +
                "weightField_Assembly_Facet_sdt_" + place + "\n" + none + "\n";
  }
  expected += "num_weightField_Assembly_Interor_Omega\n1\nweightField_Assembly_Interor_Omega\n" +
              list(inst.weightField_Assembly_Interor_Omega) + "\n";
  EXPECT_EQ(expected, textOf(inst));
}

// A list starts with a newline and its size, then writes each term followed by a newline. An empty
// list still writes the size line.
TEST_F(FEMTermTest, ListWriterUsesSzLayout) {
  std::vector<FEMTerm> terms;
  std::ostringstream empty;
  empty << terms;
  EXPECT_EQ("\nsz\t0\n", empty.str());

  terms.emplace_back(0, 0, 1, 0, cartSys, false, 1.0, false, false, wfp_L, 0);
  terms.emplace_back(0, 0, 2, 0, cartSys, false, 1.0, false, false, wfp_L, 1);
  std::ostringstream one, two, list;
  one << terms[0];
  two << terms[1];
  list << terms;
  EXPECT_EQ("\nsz\t2\n" + one.str() + "\n" + two.str() + "\n", list.str());
}

TEST(PointSequenceTest, MakeUniform) {
  struct Case {
    double start, end, step;
    std::vector<double> points;
    double stepAfter;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.25, {0.0, 0.25, 0.5, 0.75, 1.0}, 0.25},
      // A non-positive step is a count of intervals.
      {0.0, 1.0, -4.0, {0.0, 0.25, 0.5, 0.75, 1.0}, 0.25},
      {0.0, 1.0, 0.3, {0.0, 0.3, 0.6, 0.9}, 0.3},
      {2.0, -1.0, -3.0, {2.0, 1.0, 0.0, -1.0}, -1.0},
      // A zero step asks for no interval: the start point alone.
      {1.0, 5.0, 0.0, {1.0}, 0.0},
      // An end before the start with a positive step gives no point.
      {1.0, 0.0, 0.25, {}, 0.25},
  };
  for (const Case& c : cases) {
    PointSequence seq;
    double step = c.step;
    const int count = seq.makeUniform(c.start, c.end, step);
    // The returned count is compared with the expected number of points before any point is read.
    ASSERT_EQ(c.points.size(), static_cast<std::size_t>(count)) << c.start << " " << c.step;
    ASSERT_EQ(c.points.size(), seq.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i)
      EXPECT_NEAR(c.points[i], seq.points[i], 1e-14) << c.step << " point " << i;
    EXPECT_NEAR(c.stepAfter, step, 1e-14);
    EXPECT_NEAR(c.stepAfter, seq.minSpacing, 1e-14);
  }
}

TEST(PointSequenceTest, SetPointsUpdatesMinSpacing) {
  PointSequence seq;
  seq.minSpacing = 7.0;
  // An empty list leaves the old spacing of 7 in place.
  seq.setPoints({});
  EXPECT_EQ(7.0, seq.minSpacing);
  // A single point has no neighbour, so its distance from zero is used: |-2.5| = 2.5.
  seq.setPoints({-2.5});
  EXPECT_EQ(2.5, seq.minSpacing);
  // Neighbours in list order, not sorted order: |3-0| = 3, |1-3| = 2, |1.5-1| = 0.5.
  seq.setPoints({0.0, 3.0, 1.0, 1.5});
  EXPECT_EQ(0.5, seq.minSpacing);
  EXPECT_EQ((std::vector<double>{0.0, 3.0, 1.0, 1.5}), seq.points);
}

// Streams are handed over as unique pointers because the cache owns them. Opening creates the file
// in the working directory, or empties one that is already there.
std::unique_ptr<std::ofstream> openOut(const std::string& name) {
  return std::make_unique<std::ofstream>(name);
}

// The inner scope ends the cache before anything is read, since text may still sit in a stream's
// buffer until the destructor closes it.
TEST(KeyedOutputStreamCacheTest, DestructorLogsKeysAndClosesStreams) {
  {
    KeyedOutputStreamCache cache;
    cache.longLog = openOut("out__long.log");
    cache.log = openOut("out.log");
    cache.streams[{3, 0}].push_back(openOut("out_3_0.txt"));
    cache.streams[{3, 0}].push_back(openOut("none_3_0.txt"));
    cache.useCounts[{3, 0}] = 2;
    cache.streams[{}].push_back(openOut("out.txt"));
    cache.useCounts[{}] = 1;
    // A key without a use count is reported with 0.
    cache.streams[{5}].push_back(openOut("out_5.txt"));
    *cache.streams[{3, 0}][0] << "kept";
    *cache.streams[{5}][0] << "five";
  }
  // Each line gives the number of streams under a key, the parts of the key, and its use count.
  // Keys come out in order, the empty one first: {3, 0} has two streams and count 2, and {5} was
  // never counted.
  EXPECT_EQ("DestructorDelSz\t0\tCntr\t1\n\n"
            "DestructorDelSz\t2\t3\t0\tCntr\t2\n\n"
            "DestructorDelSz\t1\t5\tCntr\t0\n\n",
            qbtest::readFileOrEmpty("out__long.log"));
  EXPECT_EQ("kept", qbtest::readFileOrEmpty("out_3_0.txt"));
  EXPECT_EQ("five", qbtest::readFileOrEmpty("out_5.txt"));
}

// Neither log is set and one of the streams is null. The destructor has to cope with both and
// still write out the remaining stream.
TEST(KeyedOutputStreamCacheTest, DestructorWithoutLogStillClosesStreams) {
  {
    KeyedOutputStreamCache cache;
    cache.streams[{1}].push_back(openOut("a_1.txt"));
    cache.streams[{1}].push_back(nullptr);
    *cache.streams[{1}][0] << "data";
  }
  EXPECT_EQ("data", qbtest::readFileOrEmpty("a_1.txt"));
}

// The report of an earlier run goes when the record is built; the first line makes the file.
TEST(FDCheckSettingsTest, RemovesAStaleReportAndMakesItOnTheFirstLine) {
  // The leftover file must exist before the object is built, since building it is what removes the
  // file.
  qbtest::writeFile("FDcheck.txt", "old report\n");
  {
    FDCheckSettings fd;
    EXPECT_EQ(doLin, fd.compT);
    EXPECT_EQ(0, fd.fdResILength);
    EXPECT_EQ(0, fd.fdResI.size());
    EXPECT_TRUE(fd.fdResF.empty());
    EXPECT_TRUE(fd.fdResFLengths.empty());
    EXPECT_FALSE(std::filesystem::exists("FDcheck.txt"));
    fd.flushReport();
    EXPECT_FALSE(std::filesystem::exists("FDcheck.txt")) << "a flush writes no empty report";
    ASSERT_TRUE(fd.fdOut().good());
    // Asking for the stream creates the report, which is why the file was still missing after
    // construction and after the flush.
    fd.fdOut() << "column 3\n";
  }
  EXPECT_EQ("column 3\n", qbtest::readFileOrEmpty("FDcheck.txt"));
  { FDCheckSettings nothingToReport; }
  // The report from the block above is gone again: the new object removed it when built and, with
  // no line written, made no other.
  EXPECT_FALSE(std::filesystem::exists("FDcheck.txt"));
}

// A directory under the report's name cannot be opened for writing. Construction must leave it
// alone and still succeed, so the stop comes only when the first line is written.
TEST(FDCheckSettingsTest, UnopenableReportStopsNamingItAtTheFirstLine) {
  std::filesystem::create_directory("FDcheck.txt");
  FDCheckSettings fd;
  EXPECT_TRUE(std::filesystem::is_directory("FDcheck.txt")) << "only a plain file is removed";
  QB_EXPECT_FATAL(fd.fdOut() << "line\n",
                  "cannot open the finite-difference check report \"FDcheck.txt\"\n");
}

// A new record is inactive and has no streams or names. The output mode is the one number with a
// nonzero default, 2.
TEST(AdaptivityLogFilesTest, Defaults) {
  const AdaptivityLogFiles logs;
  EXPECT_EQ(2, logs.isOutMode);
  EXPECT_FALSE(logs.has_nepOutput);
  EXPECT_FALSE(logs.active);
  EXPECT_FALSE(logs.useMeshName);
  EXPECT_TRUE(logs.meshName.empty());
  EXPECT_EQ(nullptr, logs.adaptStream);
  EXPECT_EQ(nullptr, logs.nodeStream);
  EXPECT_EQ(nullptr, logs.elementStream);
  EXPECT_EQ(nullptr, logs.patchStream);
  EXPECT_TRUE(logs.name_logFile_adaptivity.empty());
  EXPECT_TRUE(logs.nodeFileName.empty());
  EXPECT_TRUE(logs.elementFileName.empty());
  EXPECT_TRUE(logs.patchFileName.empty());
  EXPECT_TRUE(logs.baseName.empty());
}

} // namespace
