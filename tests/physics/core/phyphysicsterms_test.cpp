// The default term loops of a physics and its per-stage computations: which terms reach the
// point's residual with which factor (read back from a residual whose fields are powers of two),
// which hooks run, which request list each stage computation evaluates, the fields of auxiliary
// equations, and the print of the tensor fields read back by the restart reader.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// The one weight field of these tests. termOf names it in each term and TermLoopPoint stores a
// basis row under it; if the two disagreed, a term's weight would have no row at the point.
const PhyFldC kWeight(pf_T, Val);

// The field that term `bit` of a case reads: its value is 2^bit, so the residual names the terms
// that were added. sdx terms read the vector 2^bit (1, 0), contracted with the spatial normal
// (1, 0) of the facets.
PhyFldC bitField(int bit) { return PhyFldC(pf_Vel, bit); }
// Kept on another field than bitField, so a scalar and a vector entry with the same bit can sit
// side by side in one map of values.
PhyFldC bitVectorField(int bit) { return PhyFldC(pf_Rho, bit); }

// Builds a term against kWeight that reads the field of `bit`. With sdx true it reads the vector
// field with wfp_L, otherwise the scalar field with wfp_N, so the flag has to match the list the
// term goes into. With hasConstant true the constant is the whole factor; with false it is
// multiplied by the answer of the hook, e.g. constant 2.0 and answer 0.5 on bit 1 add 2.0 * 0.5 *
// 2 = 2.
FEMTerm termOf(int bit, double constant, bool hasConstant, bool sdx = false) {
  const PhyFldC field = sdx ? bitVectorField(bit) : bitField(bit);
  return FEMTerm(kWeight.phyF, kWeight.cT, field.phyF, field.cT, cartSys, false, constant,
                 hasConstant, false, sdx ? wfp_L : wfp_N, eItself);
}

// A physics whose factor hooks record (hook, index) and answer from a table (1.0 by default).
class HookPhysics : public PhyPhysics {
public:
  // Hook calls in the order they were made. Comparing the whole vector checks the order of the sdx
  // and sdt passes as well as which hooks ran.
  std::vector<std::pair<std::string, int>> calls;
  // Answers by hook name and term index. The same index in the sdx and the sdt list gives two
  // different keys, since the hook names differ.
  std::map<std::pair<std::string, int>, double> factors;

  // Records the call before looking up the answer, so a hook without an entry in `factors` still
  // shows up in `calls` and leaves the term's constant unchanged.
  double answer(const std::string& hook, int index) {
    calls.emplace_back(hook, index);
    const auto it = factors.find({hook, index});
    return it == factors.end() ? 1.0 : it->second;
  }

// Defines one override that passes its own name, turned into a string, to answer(). The strings in
// the case table must therefore spell the method names exactly. The first int parameter is the
// index that is recorded; the other arguments are ignored.
#define QB_HOOK(name)                                                                              \
  double name(int i, double, int, ptCoords&, CellBasisValues&, const FacetCrdFlags&,              \
              PhyFieldVals&) override {                                                            \
    return answer(#name, i);                                                                       \
  }
  // One hook for the interior and an sdx and sdt pair for each of the four facet types. Because
  // each has its own name, a loop that asked the hook of another facet type would fail the
  // comparison of calls.
  QB_HOOK(getTermFactor_Interior)
  QB_HOOK(getTermFactor_inflowT_sdx)
  QB_HOOK(getTermFactor_inflowT_sdt)
  QB_HOOK(getTermFactor_outflowT_sdx)
  QB_HOOK(getTermFactor_outflowT_sdt)
  QB_HOOK(getTermFactor_interiorT_sdx)
  QB_HOOK(getTermFactor_interiorT_sdt)
  QB_HOOK(getTermFactor_boundaryT_sdx)
  QB_HOOK(getTermFactor_boundaryT_sdt)
#undef QB_HOOK
};

// One term of a case before it becomes a FEMTerm. Its position in the list matters, because the
// hooks are asked with that position and not with `bit`.
struct TermSpec {
  int bit;
  double constant;
  bool hasConstant;
};

// One run of a term loop: what the point and the patch look like, which terms are installed, and
// what must come out. The expected residual leaves out the integration weight, which the test
// multiplies in.
struct TermLoopCase {
  const char* name;
  phyCell_t cell;
  // A value of -1 selects the interior loop and the interior residual. This is what tells an
  // interior case from an interior facet, since both use the cell type interiorT.
  int side;       // the side integrated (two-sided facets)
  bool vertical;  // the facet normal lies in the space part
  bool skip;      // the run skips non-negative sdx factors
  bool diffusion; // the patch is in added-diffusion mode
  // termsOf turns this list into scalar terms for an interior case and into vector terms for a
  // facet case.
  std::vector<TermSpec> first;  // the interior list, or the sdx list of a facet
  std::vector<TermSpec> second; // the sdt list of a facet
  std::map<std::pair<std::string, int>, double> factors;
  // The hook calls expected, in order, and the residual of the integrated side over w.
  std::vector<std::pair<std::string, int>> calls;
  // The sum of factor times 2^bit over the terms that should be added. For the first case it is 3
  // * 1 + (2 * 0.5) * 2 - (1 * 4) * 4 = -11.
  double residual;
};

// The integration weight given to each call. It is 3/8, which a double holds exactly, so
// multiplying it by small sums of powers of two brings in no rounding.
const double kW = 0.375;

// With the skip switch the decision falls on the finished factor, so a hook is asked even when its
// term is then dropped. In the interiorT case, bit 2 gets 2.0 * -0.5 = -1 and stays, bit 3 gets
// 1.0 * 0.25 and goes, and the constant 0.0 of bit 1 goes without a call. What is left is -1 - 4 +
// 48 = 43. In the diffusion case the amount 0.25 replaces the terms' own constant 9.0, giving 1 +
// 0.25 * 96 = 25.
const std::vector<TermLoopCase> kTermLoopCases = {
    {"interior: a constant factor never asks its hook, the others ask it with their index",
     interiorT, -1, false, false, false,
     {{0, 3.0, true}, {1, 2.0, false}, {2, -1.0, false}}, {},
     {{{"getTermFactor_Interior", 1}, 0.5}, {{"getTermFactor_Interior", 2}, 4.0}},
     {{"getTermFactor_Interior", 1}, {"getTermFactor_Interior", 2}},
     3.0 * 1 + 2.0 * 0.5 * 2 - 4.0 * 4},
    {"interior: the added diffusion adds one term per tensor field at the patch's amount",
     interiorT, -1, false, false, true, {{0, 1.0, true}}, {}, {}, {}, 1.0 + 0.25 * (32 + 64)},
    {"inflowT: every sdx term, then every sdt term, on side 0", inflowT, 0, false, false, false,
     {{0, 2.0, false}, {1, 1.0, true}}, {{3, 5.0, false}},
     {{{"getTermFactor_inflowT_sdx", 0}, 3.0}, {{"getTermFactor_inflowT_sdt", 0}, -1.0}},
     {{"getTermFactor_inflowT_sdx", 0}, {"getTermFactor_inflowT_sdt", 0}},
     6.0 * 1 + 1.0 * 2 - 5.0 * 8},
    {"inflowT: the skip switch leaves one-sided facets alone", inflowT, 0, false, true, false,
     {{0, 2.0, true}}, {}, {}, {}, 2.0},
    {"outflowT: its own hooks", outflowT, 0, false, false, false, {{2, 1.0, false}},
     {{1, 1.0, false}},
     {{{"getTermFactor_outflowT_sdx", 0}, 0.5}, {{"getTermFactor_outflowT_sdt", 0}, 2.0}},
     {{"getTermFactor_outflowT_sdx", 0}, {"getTermFactor_outflowT_sdt", 0}}, 0.5 * 4 + 2.0 * 2},
    {"interiorT: side 1, sdx then sdt", interiorT, 1, false, false, false,
     {{0, 1.0, false}, {1, 0.0, false}}, {{2, 1.0, false}},
     {{{"getTermFactor_interiorT_sdx", 1}, 7.0}},
     {{"getTermFactor_interiorT_sdx", 0},
      {"getTermFactor_interiorT_sdx", 1},
      {"getTermFactor_interiorT_sdt", 0}},
     1.0 + 0.0 + 4.0},
    {"interiorT with the skip switch: only negative sdx factors stay, sdt terms all stay",
     interiorT, 0, false, true, false,
     {{0, -1.0, true}, {1, 0.0, true}, {2, 2.0, false}, {3, 1.0, false}}, {{4, 3.0, true}},
     {{{"getTermFactor_interiorT_sdx", 2}, -0.5}, {{"getTermFactor_interiorT_sdx", 3}, 0.25}},
     {{"getTermFactor_interiorT_sdx", 2}, {"getTermFactor_interiorT_sdx", 3}},
     -1.0 * 1 - 1.0 * 4 + 3.0 * 16},
    {"boundaryT on a vertical facet visits only the sdx terms", boundaryT, 0, true, false, false,
     {{0, 1.0, false}}, {{1, 1.0, false}}, {}, {{"getTermFactor_boundaryT_sdx", 0}}, 1.0},
    {"boundaryT with the skip switch: a zero constant factor is left out", boundaryT, 0, false,
     true, false, {{0, 0.0, true}, {1, -2.0, true}}, {{2, 1.0, false}},
     {{{"getTermFactor_boundaryT_sdt", 0}, 0.5}}, {{"getTermFactor_boundaryT_sdt", 0}},
     -2.0 * 2 + 0.5 * 4},
    {"interiorT on a vertical facet with nothing in sdx adds nothing", interiorT, 0, true, false,
     false, {}, {{0, 1.0, false}}, {}, {}, 0.0},
};

// A point of one integration cell: an interior slot and two facet slots, the weight's basis row
// (1) on every side, the bit fields on every side, facet forms whose time part is 1.
class TermLoopPoint {
public:
  // Sets up everything a term reads: weight row, field values, facet forms and zeroed residuals.
  // With weight, basis row and normal parts all 1, the residual after one call is the weight kW
  // times the sum of factor times field value.
  TermLoopPoint() {
    // init has to come first, because the loops below index or walk the two sides in eF that it
    // creates.
    fv.cVal.init(2, 2, true);
    fv.rVal.init(2, 2, true);
    geom.omega2Alpha = 1.0;
    geom.facet_dForms.resize(2);
    for (PhyFacetForm& form : geom.facet_dForms) {
      form.resize(2);
      // The form is held twice, as a space part (1, 0) with a time part 1, and as the joined
      // vector (1, 0, 1) in sdxAll. Both must describe the same normal, and the magnitudes are
      // computed after both are filled.
      form.sdxi[0].resize(2);
      form.sdxi[0] = 1.0, 0.0;
      form.sdxi[1].resize(1);
      form.sdxi[1] = 1.0;
      form.sdxAll.resize(3);
      form.sdxAll = 1.0, 0.0, 1.0;
      form.computeMagnitudes();
    }
    // fv points into this object's own geom and cell. A copy of a TermLoopPoint would still point
    // into the one it was copied from, so make a new one for each use instead of copying.
    fv.gProp = &geom;
    fv.intCell = &cell;
    // One weight function means one residual entry, both for the interior slot and for each of the
    // two facet slots. All of them start at zero because the loops add to what is there.
    cell.resI.resize(1);
    cell.resF.assign(2, VECTOR());
    for (VECTOR& r : cell.resF) r.resize(1);
    cell.resI = 0.0;
    for (VECTOR& r : cell.resF) r = 0.0;
    // The interior and each side need their own weight row. On a facet the row goes into the
    // derivative map that side `a` holds with respect to its own coefficients, hence the same
    // index twice.
    weightOn(fv.cVal.eI.eDValDeI);
    for (int a = 0; a < 2; ++a)
      weightOn(fv.cVal.eF[static_cast<std::size_t>(a)].eDValDeF[static_cast<std::size_t>(a)]);
    // Eight bits cover all the terms used in this file, whose highest bit is 6. A term with a
    // higher bit would find no value here, so raise the limit together with the table.
    for (int bit = 0; bit < 8; ++bit) {
      vTensor<double> v = qbtest::scalarOf(std::ldexp(1.0, bit));
      fv.cVal.eI.eVals[bitField(bit)] = v;
      const vTensor<double> n = qbtest::vectorOf({std::ldexp(1.0, bit), 0.0});
      for (PhySideFields& side : fv.cVal.eF) {
        side.eVals[bitField(bit)] = v;
        side.eVals[bitVectorField(bit)] = n;
      }
    }
  }

  // A negative side means the interior slot, the same convention as the side argument of the term
  // loops.
  double residualOf(int side) const {
    const VECTOR& r = side < 0 ? cell.resI : cell.resF[static_cast<std::size_t>(side)];
    return r(0);
  }

  PhyGeomInterface geom;
  PhyFieldVals fv;
  PhyIntCellBASE cell;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;

private:
  // Stores a scalar-shaped derivative whose single basis value is 1, so the weight function
  // contributes a plain factor of one to each residual entry.
  static void weightOn(PhyFldCDValueMap& set) {
    dTensor d;
    d.setShapeFromTensor(qbtest::scalarOf(0.0));
    gVector row(0, 1);
    row.values(0) = 1.0;
    d.referenceAt(nullptr, row);
    set[kWeight] = d;
  }
};

// Keeps the order of the specs, because the position in the resulting list is the index passed to
// the hooks. `sdx` holds for the whole list, as a list is either of one kind or the other.
std::vector<FEMTerm> termsOf(const std::vector<TermSpec>& specs, bool sdx) {
  std::vector<FEMTerm> out;
  for (const TermSpec& s : specs) out.push_back(termOf(s.bit, s.constant, s.hasConstant, sdx));
  return out;
}

TEST(PhyPhysicsTermLoops, TermsReachTheResidualWithTheirFactorsAsTheTableSays) {
  for (const TermLoopCase& c : kTermLoopCases) {
    SCOPED_TRACE(c.name);
    // A new run for each case gives new term tables and a new configuration, so neither the lists
    // nor the skip switch carry over to the next case.
    qbtest::ElementRun run(2);
    run.config().skipNonNegativeSdxTerms = c.skip;
    FemAsbmlyInst& table = run.sub(0).femAsbmlyInstBase;
    PhyPatch patch;
    patch.runOptions.stageFlagPairs[2] = ValDValReq{true, false};
    patch.runOptions.diffusionAdded = c.diffusion;
    patch.addedDiffusion = 0.25;
    HookPhysics physics;
    physics.patch = &patch;
    physics.factors = c.factors;
    // Must equal the number of diffusion terms installed below. Fewer terms than tensor fields is
    // an error that the test on added diffusion covers.
    physics.numTFields = 2;
    // Installed for all cases, though only one switches the added diffusion on. No case list uses
    // bits 5 and 6, so a diffusion term added with the switch off would show as an extra 32 or 64
    // times its factor.
    table.weightField_Diffusion_Interior_Omega = {termOf(5, 9.0, true), termOf(6, 9.0, true)};
    TermLoopPoint point;
    point.fv.cellT = PhyCellType(c.cell, false);
    point.cell.cellT = point.fv.cellT;
    point.flags.resetToParts();
    // The space index in the flags marks the facet as vertical. It is written after resetToParts,
    // so that the reset cannot undo it.
    if (c.vertical) point.flags.index = currentCoordinateFacts().spaceIndex;

    bool answer = false;
    int side = c.side;
    if (c.side < 0) {
      table.weightField_Assembly_Interor_Omega = termsOf(c.first, false);
      answer = physics.addTerms_Assembly_Interior(kW, -1, point.crds, point.basis, point.flags,
                                                  point.fv);
    } else {
      // The two switches are kept apart: the first only finds the pair of lists for the cell type,
      // the lists are then filled in one place, and the second makes the call. The lists must be
      // in the table before the loop runs.
      std::vector<FEMTerm>* sdx = nullptr;
      std::vector<FEMTerm>* sdt = nullptr;
      switch (c.cell) {
      case inflowT:
        sdx = &table.weightField_Assembly_Facet_sdx_inflowT;
        sdt = &table.weightField_Assembly_Facet_sdt_inflowT;
        break;
      case outflowT:
        sdx = &table.weightField_Assembly_Facet_sdx_outflowT;
        sdt = &table.weightField_Assembly_Facet_sdt_outflowT;
        break;
      case interiorT:
        sdx = &table.weightField_Assembly_Facet_sdx_interiorT;
        sdt = &table.weightField_Assembly_Facet_sdt_interiorT;
        break;
      // The remaining facet type in the table is boundaryT. A case with a new cell type would land
      // here unnoticed and needs its own label in both switches.
      default:
        sdx = &table.weightField_Assembly_Facet_sdx_boundaryT;
        sdt = &table.weightField_Assembly_Facet_sdt_boundaryT;
        break;
      }
      *sdx = termsOf(c.first, true);
      *sdt = termsOf(c.second, false);
      switch (c.cell) {
      case inflowT:
        answer = physics.addTerms_Assembly_inflowT(kW, c.side, point.crds, point.basis,
                                                   point.flags, point.fv);
        break;
      case outflowT:
        answer = physics.addTerms_Assembly_outflowT(kW, c.side, point.crds, point.basis,
                                                    point.flags, point.fv);
        break;
      case interiorT:
        answer = physics.addTerms_Assembly_interiorT(kW, c.side, point.crds, point.basis,
                                                     point.flags, point.fv);
        break;
      default:
        answer = physics.addTerms_Assembly_boundaryT(kW, c.side, point.crds, point.basis,
                                                     point.flags, point.fv);
        break;
      }
    }
    // The loops also answer true for the cases that add nothing, such as the vertical interiorT
    // facet whose sdx list is empty.
    EXPECT_TRUE(answer);
    EXPECT_EQ(physics.calls, c.calls);
    EXPECT_DOUBLE_EQ(point.residualOf(side), kW * c.residual);
    // Nothing lands on another side.
    for (int other = -1; other < 2; ++other)
      if (other != side) {
        // Compared with exact zero, since the slots were set to 0.0 and an untouched slot holds
        // just that.
        EXPECT_EQ(point.residualOf(other), 0.0) << "side " << other;
      }
  }
}

// Calls the same facet loop at three points and expects three full rounds of hook calls. An answer
// remembered from the first point would shorten the record, and a factor can differ from point to
// point.
TEST(PhyPhysicsTermLoops, HooksRunOncePerTermAndPoint) {
  qbtest::ElementRun run(2);
  FemAsbmlyInst& table = run.sub(0).femAsbmlyInstBase;
  // No constant factors here: a term with one does not ask its hook, so the record would stay
  // empty.
  table.weightField_Assembly_Facet_sdx_interiorT = {termOf(0, 1.0, false, true),
                                                   termOf(1, 1.0, false, true)};
  PhyPatch patch;
  HookPhysics physics;
  physics.patch = &patch;
  TermLoopPoint point;
  point.fv.cellT = PhyCellType(interiorT, false);
  point.flags.resetToParts();
  for (int p = 0; p < 3; ++p)
    physics.addTerms_Assembly_interiorT(kW, 0, point.crds, point.basis, point.flags, point.fv);
  const std::vector<std::pair<std::string, int>> once = {{"getTermFactor_interiorT_sdx", 0},
                                                         {"getTermFactor_interiorT_sdx", 1}};
  std::vector<std::pair<std::string, int>> thrice;
  for (int p = 0; p < 3; ++p) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(physics.calls, thrice);
  // Each point adds 1 + 2 = 3 times the weight, because the hooks answer 1.0 by default. The slot
  // is not cleared between calls, so three points give 3 * 0.375 * 3 = 3.375.
  EXPECT_DOUBLE_EQ(point.residualOf(0), 3 * kW * 3.0);
}

// Checks that a repeated point costs no heap allocation, for an interior and a facet loop
// together. It uses a plain PhyPhysics because HookPhysics itself allocates while it records its
// calls. The term without a constant also shows that the default interior hook leaves the factor
// at 1.
TEST(PhyPhysicsTermLoops, RepeatedPointsAllocateNothing) {
  qbtest::ElementRun run(2);
  FemAsbmlyInst& table = run.sub(0).femAsbmlyInstBase;
  table.weightField_Assembly_Interor_Omega = {termOf(0, 1.0, false), termOf(1, 2.0, true)};
  table.weightField_Assembly_Facet_sdx_interiorT = {termOf(2, 1.0, false, true)};
  table.weightField_Assembly_Facet_sdt_interiorT = {termOf(3, 1.0, false)};
  PhyPatch patch;
  PhyPhysics physics;
  physics.patch = &patch;
  TermLoopPoint point;
  point.fv.cellT = PhyCellType(interiorT, false);
  point.flags.resetToParts();
  auto both = [&] {
    physics.addTerms_Assembly_Interior(kW, -1, point.crds, point.basis, point.flags, point.fv);
    physics.addTerms_Assembly_interiorT(kW, 1, point.crds, point.basis, point.flags, point.fv);
  };
  // The first pass may allocate working storage that later passes reuse. It has to run before the
  // watch is created, or its allocations would be counted.
  both();  // warm-up
  const qbtest::AllocationWatch watch;
  for (int p = 0; p < 4; ++p) both();
  // Read before the residual checks, so that only the four repeated passes lie between the start
  // of the watch and this count.
  EXPECT_EQ(watch.count(), 0u);
  // Five passes in all, the warm-up included. The interior gets 5 * 0.375 * (1 + 4) = 9.375, and
  // side 1 gets 5 * 0.375 * (4 + 8) = 22.5.
  EXPECT_DOUBLE_EQ(point.residualOf(-1), 5 * kW * (1.0 + 2.0 * 2));
  EXPECT_DOUBLE_EQ(point.residualOf(1), 5 * kW * (4.0 + 8.0));
}

// With no terms in any list, the five loops must return true without reaching for the integration
// cell. Together with the test that follows, this fixes the rule that the cell is required as soon
// as there is one term to add, and not before.
TEST(PhyPhysicsTermLoops, EmptyListsAddNothingAndNeedNoCell) {
  qbtest::ElementRun run(2);
  PhyPatch patch;
  HookPhysics physics;
  physics.patch = &patch;
  PhyFieldVals fv; // no integration cell
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
  EXPECT_TRUE(physics.addTerms_Assembly_Interior(kW, -1, crds, basis, flags, fv));
  EXPECT_TRUE(physics.addTerms_Assembly_inflowT(kW, 0, crds, basis, flags, fv));
  EXPECT_TRUE(physics.addTerms_Assembly_outflowT(kW, 0, crds, basis, flags, fv));
  EXPECT_TRUE(physics.addTerms_Assembly_interiorT(kW, 0, crds, basis, flags, fv));
  EXPECT_TRUE(physics.addTerms_Assembly_boundaryT(kW, 1, crds, basis, flags, fv));
  EXPECT_TRUE(physics.calls.empty());
}

// The same bare PhyFieldVals as in the empty-list test, now with one interior term. The term has a
// constant factor, so the stop cannot come from a hook.
TEST(PhyPhysicsTermLoopsDeathTest, ATermWithoutTheIntegrationCellStops) {
  qbtest::ElementRun run(2);
  run.sub(0).femAsbmlyInstBase.weightField_Assembly_Interor_Omega = {termOf(0, 1.0, true)};
  PhyPatch patch;
  PhyPhysics physics;
  physics.patch = &patch;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
  QB_EXPECT_FATAL(physics.addTerms_Assembly_Interior(kW, -1, crds, basis, flags, fv),
                  "the weak-form terms of a point need the point's integration cell\n");
}

// One diffusion term is installed for two tensor fields, and the loop must stop instead of adding
// the one it has.
TEST(PhyPhysicsTermLoops, AddedDiffusionWithFewerTermsThanFieldsStops) {
  qbtest::ElementRun run(2);
  run.sub(0).femAsbmlyInstBase.weightField_Diffusion_Interior_Omega = {termOf(5, 1.0, true)};
  PhyPatch patch;
  patch.runOptions.diffusionAdded = true;
  PhyPhysics physics;
  physics.patch = &patch;
  physics.numTFields = 2;
  TermLoopPoint point;
  point.fv.cellT = PhyCellType(interiorT, false);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics.addTerms_Assembly_Interior(kW, -1, point.crds, point.basis, point.flags,
                                                 point.fv);
            }),
            "the added diffusion has 1 terms for 2 tensor fields\n");
  // The residual is still zero after the stop, so the count is checked before the first diffusion
  // term is added. Checking inside the loop over the fields would leave a partly updated residual.
  EXPECT_EQ(point.residualOf(-1), 0.0);
}

// ---- stage computations ----

// A physics whose velocity and density computations record what they were asked, and whose
// inflow-neighbour and boundary computations record the list they were handed.
class StagePhysics : public PhyPhysics {
public:
  // One request to compute a field: which field and component type, on which side, with which
  // value and derivative flags, and in which frame.
  struct Call {
    int phyF, cT, e_Index;
    bool value, derivative;
    int rT;
    // Needed to compare vectors of calls with EXPECT_EQ. A member added to Call must be added to
    // both tuples, or differences in it would go unseen.
    bool operator==(const Call& o) const {
      return std::tie(phyF, cT, e_Index, value, derivative, rT) ==
             std::tie(o.phyF, o.cT, o.e_Index, o.value, o.derivative, o.rT);
    }
  };
  std::vector<Call> calls;
  // Copy of the list passed to the inflow-neighbour or boundary computation. The two overrides
  // share it and handedStage, so a test that runs several operations clears it before each.
  std::vector<PhyFldC> handed;
  int handedStage = -1;
  int handedBoundary = -1;
  // Sides for which initial data was asked, in order and with repeats, so that two fills of the
  // same side count as two.
  std::vector<int> filledSides;

  // Notes the request, then stores a value 1 for the field, so the frame afterwards holds it as it
  // would after a real computation. rT of 1 selects rVal, anything else cVal; a negative e_Index
  // selects the interior. A facet side can only be written once that frame has been initialised.
  void record(int pf, int cT, int e_Index, ValDValReq req, int rT, PhyFieldVals& fv) {
    calls.push_back({pf, cT, e_Index, req.value, req.derivative, rT});
    PhyElementFields& frame = rT == 1 ? fv.rVal : fv.cVal;
    PhySideFields& side =
        e_Index < 0 ? frame.eI : frame.eF[static_cast<std::size_t>(e_Index)];
    side.eVals[PhyFldC(pf, cT)] = qbtest::scalarOf(1.0);
  }
  void Compute_Val_Vel(ptCoords&, PhyFieldVals& fv, CellBasisValues&, int e, ValDValReq req,
                       int rT) override {
    record(pf_Vel, Val, e, req, rT, fv);
  }
  void Compute_DT_Vel(ptCoords&, PhyFieldVals& fv, CellBasisValues&, int e, ValDValReq req,
                      int rT) override {
    record(pf_Vel, DT, e, req, rT, fv);
  }
  void Compute_Val_Rho(ptCoords&, PhyFieldVals& fv, CellBasisValues&, int e, ValDValReq req,
                       int rT) override {
    record(pf_Rho, Val, e, req, rT, fv);
  }
  // Stands in for the evaluation on the neighbour's side. It only keeps the list and the stage it
  // was given and reports success, so the test sees the choice of list apart from any evaluation.
  bool Compute_Facet_inflowT_Nbr(const std::vector<PhyFldC>& pfcs, ptCoords&, PhyFieldVals&,
                                 CellBasisValues&, int, int, intStage intS) override {
    handed = pfcs;
    handedStage = intS;
    return true;
  }
  void fillFromInitialData(ptCoords&, PhyFieldVals&, int e_Index, int) override {
    filledSides.push_back(e_Index);
  }
  // Works like the neighbour override and keeps the boundary type too, which the caller has to
  // pass on unchanged.
  bool Compute_BoundaryValues(ptCoords&, const std::vector<PhyFldC>& pfcs, PhyFieldVals&,
                              CellBasisValues&, ValDValReq, int, BndryFT bndryT, intStage intS,
                              const FacetCrdFlags&, int) override {
    handed = pfcs;
    handedStage = intS;
    handedBoundary = bndryT;
    return true;
  }
};

using FacetOp = bool (PhyPhysics::*)(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int,
                                     const FacetCrdFlags&);
using InteriorOp = bool (PhyPhysics::*)(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int);

// Which list an operation reads: the facet table (row, stage, cell type), the interior list of a
// stage, or none; and the request it evaluates with.
struct StageCase {
  const char* name;
  // Exactly one of `facet` and `interior` is set in each case; the test calls whichever is not
  // null. The two have different signatures, as only the facet operation takes the coordinate
  // flags.
  FacetOp facet;
  InteriorOp interior;
  bool vertical;
  // The stage whose list is read, which need not be the stage of the operation: PreAssembly reads
  // the lists of stage 2, the Assembly stage.
  int stage;     // of the list read
  int cellType;  // of the facet list (0: the interior list)
  ValDValReq request;
};

// The request pairs of the patch and the sub-configuration's PreAssembly pair: each computation's
// pair differs from those of the stages it could be confused with (a pair of two false flags would
// ask for nothing).
const ValDValReq kPairs[5] = {{true, false}, {false, true}, {false, false}, {true, false},
                              {false, true}};
// Asks for both value and derivative, which no entry of kPairs does. A PreAssembly computation
// that took its request from the patch would therefore be caught.
const ValDValReq kPreAssembly = {true, true};

// The list and the request follow different indices. InitialGuess, PostSol and PostProcess use
// list and pair 0, 3 and 4, but Assembly reads list 2 with pair 1, and PreAssembly reads list 2
// with the sub-configuration's own pair. Pair 2, with both flags false, is expected by no case.
const std::vector<StageCase> kStageCases = {
    {"inflowT InitialGuess", &PhyPhysics::Compute_Facet_inflowT_InitialGuess, nullptr, false, 0,
     inflowT, kPairs[0]},
    {"inflowT PreAssembly reads the Assembly list", &PhyPhysics::Compute_Facet_inflowT_PreAssembly,
     nullptr, false, 2, inflowT, kPreAssembly},
    {"inflowT Assembly", &PhyPhysics::Compute_Facet_inflowT_Assembly, nullptr, false, 2, inflowT,
     kPairs[1]},
    {"inflowT PostSol on a vertical facet", &PhyPhysics::Compute_Facet_inflowT_PostSol, nullptr,
     true, 3, inflowT, kPairs[3]},
    {"inflowT PostProcess", &PhyPhysics::Compute_Facet_inflowT_PostProcess, nullptr, false, 4,
     inflowT, kPairs[4]},
    {"outflowT PreAssembly", &PhyPhysics::Compute_Facet_outflowT_PreAssembly, nullptr, true, 2,
     outflowT, kPreAssembly},
    {"outflowT Assembly", &PhyPhysics::Compute_Facet_outflowT_Assembly, nullptr, false, 2,
     outflowT, kPairs[1]},
    {"outflowT PostSol", &PhyPhysics::Compute_Facet_outflowT_PostSol, nullptr, false, 3, outflowT,
     kPairs[3]},
    {"outflowT PostProcess", &PhyPhysics::Compute_Facet_outflowT_PostProcess, nullptr, false, 4,
     outflowT, kPairs[4]},
    {"interiorT PreAssembly", &PhyPhysics::Compute_Facet_interiorT_PreAssembly, nullptr, false, 2,
     interiorT, kPreAssembly},
    {"interiorT Assembly on a vertical facet", &PhyPhysics::Compute_Facet_interiorT_Assembly,
     nullptr, true, 2, interiorT, kPairs[1]},
    {"interiorT PostSol", &PhyPhysics::Compute_Facet_interiorT_PostSol, nullptr, false, 3,
     interiorT, kPairs[3]},
    {"interiorT PostProcess", &PhyPhysics::Compute_Facet_interiorT_PostProcess, nullptr, true, 4,
     interiorT, kPairs[4]},
    {"boundaryT PreAssembly", &PhyPhysics::Compute_Facet_boundaryT_PreAssembly, nullptr, false, 2,
     boundaryT, kPreAssembly},
    {"boundaryT Assembly", &PhyPhysics::Compute_Facet_boundaryT_Assembly, nullptr, false, 2,
     boundaryT, kPairs[1]},
    {"boundaryT PostSol", &PhyPhysics::Compute_Facet_boundaryT_PostSol, nullptr, true, 3,
     boundaryT, kPairs[3]},
    {"boundaryT PostProcess", &PhyPhysics::Compute_Facet_boundaryT_PostProcess, nullptr, false, 4,
     boundaryT, kPairs[4]},
    {"interior PreAssembly reads the Assembly list", nullptr,
     &PhyPhysics::Compute_Interior_PreAssembly, false, 2, 0, kPreAssembly},
    {"interior Assembly", nullptr, &PhyPhysics::Compute_Interior_Assembly, false, 2, 0,
     kPairs[1]},
    {"interior PostSol", nullptr, &PhyPhysics::Compute_Interior_PostSol, false, 3, 0, kPairs[3]},
    {"interior PostProcess", nullptr, &PhyPhysics::Compute_Interior_PostProcess, false, 4, 0,
     kPairs[4]},
};

// Sets up one element with one recording physics, its patch and sub-configuration, and two-sided
// field frames. Each test fills the lists it needs and then calls the stage computations directly.
class StageComputations : public ::testing::Test {
protected:
  void SetUp() override {
    fillPhyComputeTables();
    // Held as a StagePhysics pointer so that the tests can read the records; the element's own
    // list serves for finding and deleting it.
    auto* p = new StagePhysics();
    physics = p;
    element.physics.push_back(p); // the element deletes it
    element.numPhysics = 1;
    // Zero is the position of this physics in element.physics. The entry must exist for each field
    // named in the lists, so that a request for velocity or density finds the recording physics.
    element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_Vel))] = 0;
    element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_Rho))] = 0;
    physics->peParent = &element;
    physics->patch = &patch;
    for (int s = 0; s < 5; ++s)
      patch.runOptions.stageFlagPairs[static_cast<std::size_t>(s)] = kPairs[s];
    sub().vs_intSPreAssembly = {{kPreAssembly.value, kPreAssembly.derivative}};
    // The tables have to be sized before a test indexes them by facet row, stage and cell type.
    sub().weakFormTerms.sizeTables();
    fv.cVal.init(2, 2, true);
    fv.rVal.init(2, 2, true);
    flags.resetToParts();
  }

  qbtest::ScalarTestSubConfig& sub() { return run.sub(0); }
  // Switches the facet between vertical, marked by the space index, and one with a time part,
  // marked by -1. The setting stays until the next call, so a test that changes it must set it
  // back.
  void vertical(bool v) { flags.index = v ? currentCoordinateFacts().spaceIndex : -1; }

  // Declared first, so it is constructed before the patch, the element and the fields and
  // destroyed after them.
  qbtest::ElementRun run{2};
  PhyPatch patch;
  PhyElementBase element;
  // Does not own the physics. The pointer is valid as long as `element` lives.
  StagePhysics* physics = nullptr;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
};

TEST_F(StageComputations, EachComputationEvaluatesTheListOfItsTableWithItsStageRequest) {
  // Two fields with different component types, so the expected calls show both the order of the
  // list and the choice between the Val and the DT computation.
  const std::vector<PhyFldC> list = {PhyFldC(pf_Vel, DT), PhyFldC(pf_Rho, Val)};
  for (const StageCase& c : kStageCases) {
    SCOPED_TRACE(c.name);
    // Only the list the operation should read is filled.
    sub().weakFormTerms.sizeTables();
    if (c.cellType == 0)
      sub().weakFormTerms.pfc_interior[static_cast<std::size_t>(c.stage)] = list;
    else
      sub().weakFormTerms.pfc_facet[c.vertical ? 1 : 0][static_cast<std::size_t>(c.stage)]
                                   [static_cast<std::size_t>(c.cellType)] = list;
    physics->calls.clear();
    // Starts from empty fields for each case. The recording physics leaves its values behind, and
    // a field that is already present need not be computed again, which would leave the next case
    // without calls.
    fv = PhyFieldVals();
    fv.cVal.init(2, 2, true);
    vertical(c.vertical);
    // Facets are run on side 1 and not side 0, so a computation that ignored its side argument
    // would be noticed.
    const int side = c.cellType == 0 ? -1 : 1;
    const bool answer = c.facet != nullptr
                            ? (physics->*c.facet)(crds, fv, basis, side, 0, flags)
                            : (physics->*c.interior)(crds, fv, basis, side, 0);
    EXPECT_TRUE(answer);
    // Both calls must carry the request of the case, the side of the call and frame 0, in the
    // order of the list.
    const std::vector<StagePhysics::Call> expected = {
        {pf_Vel, DT, side, c.request.value, c.request.derivative, 0},
        {pf_Rho, Val, side, c.request.value, c.request.derivative, 0}};
    EXPECT_EQ(physics->calls, expected);
  }
}

// The lists for stage 0 are filled on purpose: the false answers and the missing calls then show
// that these computations ignore their lists, not that there was nothing to read. Of the
// initial-guess computations on a cell, only the inflow facet's evaluates its list, as the stage
// cases show.
TEST_F(StageComputations, InitialGuessOfTheOtherCellTypesComputesNothing) {
  sub().weakFormTerms.pfc_interior[0] = {PhyFldC(pf_Vel, Val)};
  for (int ct = outflowT; ct <= boundaryT; ++ct)
    for (int row = 0; row < 2; ++row)
      sub().weakFormTerms.pfc_facet[static_cast<std::size_t>(row)][0]
                                   [static_cast<std::size_t>(ct)] = {PhyFldC(pf_Vel, Val)};
  EXPECT_FALSE(physics->Compute_Facet_outflowT_InitialGuess(crds, fv, basis, 0, 0, flags));
  EXPECT_FALSE(physics->Compute_Facet_interiorT_InitialGuess(crds, fv, basis, 0, 0, flags));
  EXPECT_FALSE(physics->Compute_Facet_boundaryT_InitialGuess(crds, fv, basis, 0, 0, flags));
  EXPECT_FALSE(physics->Compute_Bndry_InitialGuess(crds, fv, basis, 0, 0, flags));
  EXPECT_FALSE(physics->Compute_Interior_InitialGuess(crds, fv, basis, -1, 0));
  EXPECT_TRUE(physics->calls.empty());
  EXPECT_TRUE(physics->handed.empty());
}

// The neighbour lists are indexed by the stage alone, without facet row or cell type. Unlike the
// facet lists, PreAssembly has its own entry here, so each operation must hand on the list of
// exactly its own stage.
TEST_F(StageComputations, InflowNeighbourComputationsHandTheirStageListOn) {
  using NbrOp = bool (PhyPhysics::*)(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int);
  // In stage order, so that the array index is also the index of the list and the stage number
  // expected from the call.
  const NbrOp ops[5] = {&PhyPhysics::Compute_Facet_inflowT_Nbr_InitialGuess,
                        &PhyPhysics::Compute_Facet_inflowT_Nbr_PreAssembly,
                        &PhyPhysics::Compute_Facet_inflowT_Nbr_Assembly,
                        &PhyPhysics::Compute_Facet_inflowT_Nbr_PostSol,
                        &PhyPhysics::Compute_Facet_inflowT_Nbr_PostProcess};
  for (int s = 0; s < 5; ++s) {
    SCOPED_TRACE(s);
    sub().weakFormTerms.sizeTables();
    sub().weakFormTerms.pf_facet_inflowT_Nbr[static_cast<std::size_t>(s)] = {
        PhyFldC(pf_Vel, s), PhyFldC(pf_Rho, Val)};
    physics->handed.clear();
    // Called through a copy: GCC 12 with -fsanitize=undefined at -O1 miscompiles a call made
    // straight through an element of an array of member-function pointers: the checks it adds
    // read the index from a temporary of its own that is never set (it warns "'s.706' may be
    // used uninitialized"), so the call reached another stage's computation, or the index was
    // reported out of bounds, while the array and the vtable held the right entries.
    const NbrOp op = ops[s];
    EXPECT_TRUE((physics->*op)(crds, fv, basis, 0, 0));
    EXPECT_EQ(physics->handedStage, s);
    ASSERT_EQ(physics->handed.size(), 2u);
    // The stage number was placed in the list as the component type. For s = 3 the list starts
    // with component type 3, so this shows which list was read, while handedStage shows which
    // stage was passed along.
    EXPECT_EQ(physics->handed[0].cT, s);
    EXPECT_TRUE(physics->calls.empty());
  }
}

// Two tables can supply the boundary list. The test gives them lists of different length, one
// field in pfc_facet and two in facetValuesAll, and tells from the length which was chosen. The
// choice must be the same in all four stages and must use the facet row that fits the vertical
// flag.
TEST_F(StageComputations, BoundaryComputationsChooseTheirListByStarAndBoundaryType) {
  using BndryOp = bool (PhyPhysics::*)(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int,
                                       const FacetCrdFlags&);
  const BndryOp ops[4] = {&PhyPhysics::Compute_Bndry_PreAssembly,
                          &PhyPhysics::Compute_Bndry_Assembly, &PhyPhysics::Compute_Bndry_PostSol,
                          &PhyPhysics::Compute_Bndry_PostProcess};
  struct Case {
    starFT star;
    BndryFT bndryT;
    bool vertical;
    // True when facetValuesAll is expected, false for pfc_facet.
    bool secondSet;
  };
  // A Riemann star takes pfc_facet for either boundary type tried. With the average star the
  // boundary type decides: transmitting still takes pfc_facet, prescribed takes facetValuesAll.
  // Without a star, the rigid boundary takes facetValuesAll too.
  const std::vector<Case> cases = {{starRiemann, prescribedBndryT, false, false},
                                   {starRiemann, transmittingBndryT, true, false},
                                   {starAve, transmittingBndryT, false, false},
                                   {starAve, prescribedBndryT, true, true},
                                   {startNone, rigidBndryT, false, true}};
  for (const Case& c : cases)
    for (int s = 1; s < 5; ++s) {
      // Names the combination in a failure message, since both loops run through the same checks.
      SCOPED_TRACE("star " + std::to_string(c.star) + ", boundary " + std::to_string(c.bndryT) +
                   ", stage " + std::to_string(s));
      sub().weakFormTerms.sizeTables();
      sub().starOptBoundaryFacet = c.star;
      const std::size_t row = c.vertical ? 1 : 0;
      const auto st = static_cast<std::size_t>(s);
      sub().weakFormTerms.pfc_facet[row][st][boundaryT] = {PhyFldC(pf_Vel, Val)};
      sub().weakFormTerms.facetValuesAll[row][st][boundaryT] = {PhyFldC(pf_Rho, Val),
                                                                PhyFldC(pf_Vel, Val)};
      vertical(c.vertical);
      fv.bndryT = c.bndryT;
      physics->handed.clear();
      // The operations start at stage 1, because the initial guess of a boundary computes nothing,
      // hence s - 1. The tables are still indexed by s itself.
      const BndryOp op = ops[s - 1];  // through a copy, as in the test above
      EXPECT_TRUE((physics->*op)(crds, fv, basis, 0, 0, flags));
      EXPECT_EQ(physics->handedStage, s);
      EXPECT_EQ(physics->handedBoundary, c.bndryT);
      EXPECT_EQ(physics->handed.size(), c.secondSet ? 2u : 1u);
    }
  // The lists are handed to the boundary computation as they are; no field in them is evaluated on
  // the facet beforehand.
  EXPECT_TRUE(physics->calls.empty());
}

// ---- fields of auxiliary equations ----

// Keyed data 4 of the sub-configuration with the frames of the interior and the facet types.
PhySubConfigSpecific& addKeyedData(PhySubConfig& sub, int key) {
  // The reference is taken before the pointer is moved into `specifics`. Moving the pointer leaves
  // the record where it is, so the returned reference stays valid until the entry is replaced or
  // the sub-configuration goes away.
  auto record = std::make_unique<PhySubConfigSpecific>();
  PhySubConfigSpecific& r = *record;
  sub.specifics[key] = std::move(record);
  return r;
}

// The counts alone would make fields 1 and 2 auxiliary, but a specificIndex of -1 means that the
// physics names no keyed data. It must then skip them, even though the sub-configuration has a
// record under key 0.
TEST_F(StageComputations, WithoutKeyedDataTheAuxiliaryFieldsAreNeverTouched) {
  // Fields beyond firstADETField that have no tensors: evaluating them would stop.
  physics->numTFields = 3;
  physics->firstADETField = 1;
  physics->specificIndex = -1;
  addKeyedData(sub(), 0);
  EXPECT_EQ(physics->computeADEValues(crds, fv, basis, -1, {true, false}, 0, Val), 0);
  EXPECT_TRUE(physics->Compute_Interior_Assembly(crds, fv, basis, -1, 0));
  vertical(true);
  // Run with the vertical flag set, because a boundary facet with a time part is an error of its
  // own for a physics with auxiliary fields.
  EXPECT_TRUE(physics->Compute_Facet_boundaryT_Assembly(crds, fv, basis, 0, 0, flags));
  vertical(false);
  EXPECT_TRUE(physics->Compute_Facet_interiorT_Assembly(crds, fv, basis, 0, 0, flags));
  EXPECT_TRUE(physics->Compute_Facet_outflowT_Assembly(crds, fv, basis, 0, 0, flags));
}

// Two auxiliary fields (tensor fields 1 and 2) whose values and derivative rows are present at
// every side, so that evaluating them computes nothing.
void presentAuxiliaryFields(PhyPhysics& physics, PhyFieldVals& fv) {
  // Three tensor fields are set up as scalars, and only those from firstADETField on count as
  // auxiliary. The frame must have been initialised before, since the loop over the sides runs
  // over what eF already holds.
  physics.tensorFld.resize(3);
  const phyF kinds[3] = {pf_T, pf_conc, pf_Rho};
  for (int i = 0; i < 3; ++i) {
    PhyTensorField& f = physics.tensorFld[static_cast<std::size_t>(i)];
    f.pFld = kinds[i];
    f.fieldTensor.setOrderType(0, tenFULL);
  }
  physics.numTFields = 3;
  physics.firstADETField = 1;
  dTensor d;
  d.setShapeFromTensor(qbtest::scalarOf(0.0));
  d.state = 2;
  // Starts at 1 to match firstADETField; field 0 gets a tensor but no values. Value and derivative
  // row are stored under the same key, as both have to be present.
  for (int i = 1; i < 3; ++i) {
    const PhyFldC key(kinds[i], Val);
    fv.cVal.eI.eVals[key] = qbtest::scalarOf(1.0);
    fv.cVal.eI.eDValDeI[key] = d;
    for (std::size_t a = 0; a < fv.cVal.eF.size(); ++a) {
      fv.cVal.eF[a].eVals[key] = qbtest::scalarOf(1.0);
      fv.cVal.eF[a].eDValDeF[a][key] = d;
    }
  }
}

// The return value is numTFields minus firstADETField: 3 - 1 = 2 in the interior and on a facet
// alike. With firstADETField at 3 the range is empty and the answer is 0, which is not an error.
TEST_F(StageComputations, AuxiliaryFieldsAreCountedFromTheFirstOne) {
  physics->specificIndex = 4;
  addKeyedData(sub(), 4);
  presentAuxiliaryFields(*physics, fv);
  EXPECT_EQ(physics->computeADEValues(crds, fv, basis, -1, {true, false}, 0, Val), 2);
  EXPECT_EQ(physics->computeADEValues(crds, fv, basis, 1, {true, false}, interiorT, Val), 2);
  physics->firstADETField = 3;
  EXPECT_EQ(physics->computeADEValues(crds, fv, basis, 1, {true, false}, interiorT, Val), 0);
}

// Covers two stops that need a physics with auxiliary fields. The keyed data is valid in the
// first, so only the facet's orientation can cause it; in the second, key 9 has no record.
TEST_F(StageComputations, AuxiliaryFieldFailuresStopWithTheirMessages) {
  physics->specificIndex = 4;
  addKeyedData(sub(), 4);
  presentAuxiliaryFields(*physics, fv);
  // A boundary facet with a time part.
  vertical(false);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_Facet_boundaryT_Assembly(crds, fv, basis, 0, 0, flags);
            }),
            "boundary facet is not vertical. It may not be a bug, but its source should be "
            "figured out.");
  // Keyed data that the sub-configuration does not have.
  physics->specificIndex = 9;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics->Compute_Interior_Assembly(crds, fv, basis, -1, 0); }),
            "a physics names keyed data 9 that its sub-configuration does not have\n");
}

// The call is made for side 0, and the missing data belongs to side 1, the neighbour's. With no
// usable neighbour there, the facet takes initial data for that side instead of stopping.
TEST_F(StageComputations, AnInflowFacetWithoutANeighbourOfItsClassTakesTheInitialData) {
  physics->specificIndex = 4;
  addKeyedData(sub(), 4);
  presentAuxiliaryFields(*physics, fv);
  // No neighbour element on side 1.
  fv.peFacet = {&element, nullptr};
  EXPECT_TRUE(physics->Compute_Facet_inflowT_Assembly(crds, fv, basis, 0, 0, flags));
  // A neighbour whose physics are of another sub-configuration.
  PhyElementBase neighbour;
  auto* stranger = new StagePhysics();
  // A different sub-configuration index is enough to disqualify the physics, although the
  // neighbour element itself exists.
  stranger->subConfigIndex = 5;
  neighbour.physics.push_back(stranger);  // the element deletes it
  fv.peFacet = {&element, &neighbour};
  EXPECT_TRUE(physics->Compute_Facet_inflowT_Assembly(crds, fv, basis, 0, 0, flags));
  // One entry for the null neighbour and one for the stranger, both for side 1.
  EXPECT_EQ(physics->filledSides, (std::vector<int>{1, 1}));
  // Without auxiliary fields nothing is filled.
  physics->filledSides.clear();
  // Equal to numTFields, so the range of auxiliary fields is empty and the neighbour no longer
  // matters.
  physics->firstADETField = 3;
  EXPECT_TRUE(physics->Compute_Facet_inflowT_Assembly(crds, fv, basis, 0, 0, flags));
  EXPECT_TRUE(physics->filledSides.empty());
}

// The sign of the normal's time part decides whether a neighbour is needed. Here side 1 has no
// element behind it: the call for side 1 succeeds, and the call for side 0 stops. Unlike an inflow
// facet, an interior facet does not fall back on initial data.
TEST_F(StageComputations, AnInteriorFacetNeedsTheNeighbourPhysicsOnTheForwardSide) {
  physics->specificIndex = 4;
  addKeyedData(sub(), 4);
  presentAuxiliaryFields(*physics, fv);
  // Side 0's normal points forward in time, side 1's backward.
  PhyGeomInterface geom;
  geom.facet_dForms.resize(2);
  for (int a = 0; a < 2; ++a) {
    PhyFacetForm& form = geom.facet_dForms[static_cast<std::size_t>(a)];
    form.resize(2);
    form.sdxi[0].resize(2);
    // The parts (0.6, 0) and 0.8 or -0.8 make a unit normal, as 0.36 + 0.64 = 1, and the two sides
    // differ only in the sign of the time part.
    form.sdxi[0] = 0.6, 0.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = a == 0 ? 0.8 : -0.8;
    form.sdxAll.resize(3);
    // Reads the time part back from sdxi[1], so the joined vector cannot disagree with the parts.
    form.sdxAll = 0.6, 0.0, form.sdxi[1](0);
    form.computeMagnitudes();
  }
  fv.gProp = &geom;
  fv.peFacet = {&element, nullptr};
  vertical(false);
  // The backward side gives nothing away: no neighbour is needed.
  EXPECT_TRUE(physics->Compute_Facet_interiorT_Assembly(crds, fv, basis, 1, 0, flags));
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_Facet_interiorT_Assembly(crds, fv, basis, 0, 0, flags);
            }),
            "error accessing the neighbor physics\n");
}

// The evaluation goes through an evaluator held outside the physics. Without one installed the
// call stops with a message; with one, it returns the number of values and passes on the
// sub-configuration's reference settings only if that has an exact solution.
TEST(PhyPhysicsExactValues, TheInstalledEvaluatorFillsTheListWithTheSettingsOfTheRun) {
  {
    qbtest::ElementRun run(2);
    PhyPhysics physics;
    ptCoords crds;
    PhyFieldVals fv;
    CellBasisValues basis;
    std::vector<vTensor<double>> values;
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                physics.computeExactSolutionValues(crds, fv, 0, nullptr, basis, values,
                                                   intSPostSol);
              }),
              "the reference-solution evaluation of a point is not available\n");

    // Static, so the evaluator can write them without capturing anything.
    static const PhyRefSln* seen = nullptr;
    // Starts at a side that no call uses. That makes the later check for side 1 proof that the
    // evaluator ran, which a null `seen` alone could not show, as that is also its starting value.
    static int seenSide = -9;
    phyExactSolutionEvaluator = [](PhyPhysics&, intStage, ptCoords&, int e_Index,
                                   const PhyRefSln* data, PhyIntCellBASE*, CellBasisValues&,
                                   PhyFieldVals&, std::vector<vTensor<double>>& out,
                                   const ppComputeFlag*) {
      seen = data;
      seenSide = e_Index;
      out.push_back(qbtest::scalarOf(1.0));
      out.push_back(qbtest::scalarOf(2.0));
    };
    EXPECT_EQ(physics.computeExactSolutionValues(crds, fv, 1, nullptr, basis, values, intSPostSol),
              2);
    EXPECT_EQ(seen, nullptr);  // no exact solution: no settings
    EXPECT_EQ(seenSide, 1);
    run.sub(0).setHasExactSolution(true);
    // The evaluator appends to the list it is given, so without this the values of the first call
    // would still be in front.
    values.clear();
    physics.computeExactSolutionValues(crds, fv, 0, nullptr, basis, values, intSPostSol);
    EXPECT_EQ(seen, &run.sub(0).refSln);
  }
  // The evaluator is process state.
  resetProcessState();
  // The reset must remove the evaluator, or it would remain installed for tests that run later in
  // the same process.
  EXPECT_EQ(phyExactSolutionEvaluator, nullptr);
}

// ---- print of the tensor fields ----

phyField componentOf(int p, double seed) {
  // Builds a field component of order p with a full set of coefficients. `seed` makes the
  // components differ, so values read back into the wrong place are noticed.
  PhyAlphaBeta order;
  order.alphaB = {p};
  phyField c;
  c.pBasis.set(2, order, MONOMIALHIER, naturalM, MONOMIALHIER, layerM, 0, 1, 0);
  // The basis has to be set first, because it determines the number of coefficients.
  c.pCoef.resize(c.pBasis.dof);
  // Values that a short decimal form would not carry exactly.
  for (int i = 0; i < c.pBasis.dof; ++i) c.pCoef(i) = seed / (i + 3.0) + std::sqrt(2.0) * i;
  return c;
}

// A scalar field with one component and a three-component field whose middle component has no
// coefficients.
void fieldsToPrint(PhyPhysics& physics) {
  // The three filled components have the orders 2, 1 and 3, so a reader that lost its place would
  // meet the wrong basis as well as the wrong values. Component 1 of the second field is left as
  // it was created, which gives the print an empty entry between two filled ones.
  physics.tensorFld.resize(2);
  physics.tensorFld[0].fieldTensor.setOrderType(0, tenFULL);
  physics.tensorFld[0].fieldTensor[0] = componentOf(2, 1.0);
  physics.tensorFld[1].fieldTensor.setOrderDimType(1, 3, tenFULL);
  physics.tensorFld[1].fieldTensor[0] = componentOf(1, -2.0);
  physics.tensorFld[1].fieldTensor[2] = componentOf(3, 0.1);
  physics.numTFields = 2;
}

// Prints the fields and reads them back with the restart reader's own functions, once in each
// form. The reader has to ask for the components in the order of printing, field by field, because
// each read starts where the last one ended.
TEST(PhyPhysicsPrintFields, BothFormsReadBackByTheRestartReader) {
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    PhyPatch patch;
    // The form is chosen by the patch. The stream's mode is set to match, and the reader is told
    // separately through `binary`.
    patch.binaryIO = binary ? 1 : 0;
    PhyPhysics physics;
    physics.patch = &patch;
    fieldsToPrint(physics);
    std::stringstream stream(binary ? std::ios::in | std::ios::out | std::ios::binary
                                    : std::ios::in | std::ios::out);
    physics.printFields(stream);
    if (binary) {
      // The binary flag is a byte with the value 1, not the character '1'.
      EXPECT_EQ(stream.str()[0], 1);
    }
    for (const PhyTensorField& field : physics.tensorFld) {
      for (int k = 0; k < field.fieldTensor.numComponents(); ++k) {
        const phyField& original = field.fieldTensor[k];
        const bool has = original.pCoef.extent(0) > 0;
        // Stops the test at once on a mismatch: with a wrong flag, the reads that follow would
        // take the bytes of one component for those of another.
        ASSERT_EQ(readTensorComponentFlag(stream, binary), has) << "component " << k;
        if (!has) continue;
        phyField back;
        if (binary)
          readTensorComponentBinary(stream, back, true);
        else
          readTensorComponentText(stream, back);
        ASSERT_EQ(back.pCoef.extent(0), original.pCoef.extent(0));
        // Compares bytes and not values, so the text form must carry enough digits to restore each
        // double to the last bit.
        for (int i = 0; i < original.pCoef.extent(0); ++i)
          EXPECT_EQ(std::memcmp(&back.pCoef(i), &original.pCoef(i), sizeof(double)), 0)
              << "coefficient " << i << ": " << back.pCoef(i) << " vs " << original.pCoef(i);
        EXPECT_EQ(back.pBasis.dof, original.pBasis.dof);
      }
    }
    // After the last component only white space may remain, which the extraction skips. Anything
    // else would mean that more was printed than the reader takes.
    std::string rest;
    stream >> rest;
    EXPECT_TRUE(rest.empty()) << rest;
  }
}

// No patch is set here, and the physics then prints the text form.
TEST(PhyPhysicsPrintFields, TextFormFlagsEachComponent) {
  PhyPhysics physics;
  fieldsToPrint(physics);
  std::ostringstream out;
  physics.printFields(out);
  const std::string text = out.str();
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the flag of the first component.
  EXPECT_EQ(text.rfind("1\t", 0), 0u);
  // The component without coefficients is the flag alone, followed by the next flag.
  EXPECT_NE(text.find("0\t1\t"), std::string::npos) << text;
}

} // namespace
