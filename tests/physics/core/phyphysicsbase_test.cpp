/*
 * Checks a bare PhyPhysics object: the operations that stop unless a derived class supplies them,
 * the ones that answer with a neutral default, and the ones that do real work in the base. The
 * stops run from a table against one shared physics and one shared argument set. The working parts
 * get small tensor fields built by hand, and their results are compared with exact text, byte
 * counts or closed formulas. Tests that need a configuration register a scalar physics first and
 * then build an element run. The installed advection-diffusion-reaction evaluation is process-wide
 * state, so the test that sets it also removes it.
 */
#include "physics/core/phyphysicsbase.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/advdiffreactionevaluation.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// What a call of a base operation needs; the operations tested here read none of it.
struct CallArgs {
  ptCoords crds;
  PhyFieldVals fldVals;
  CellBasisValues basis;
  FacetCrdFlags flags;
  GPDescriptor desc;
  std::vector<double> coordinates{0.25, 0.5};
  std::vector<PhyFldC> pfcs{PhyFldC(pf_Vel, Val)};
  std::vector<vTensor<double>> values;
  std::map<PhyFldC, vTensor<double>> bcValues;
  std::map<PhyFldC, vTensor<int>> bcFlags;
  std::map<int, vTensor<double>> target;
  std::vector<bool> found;
  // One key is enough to make the base material list ask the physics once; with an empty list
  // there would be nothing to ask for and so no stop.
  std::vector<int> keys{1};
  vTensor<double> tensor;
  vTensor<int> flagTensor;
  PhyImpedanceData impedance;
};

// One row of the failure table: a name for the trace output, the call itself and the full text of
// the stop. The call takes its objects by reference, so a single physics and argument set serve
// the whole table.
struct FailureCase {
  const char* operation;
  std::function<void(PhyPhysics&, CallArgs&)> call;
  const char* message;
};

// The wordings differ between operations in capitals, punctuation and phrasing, and the comparison
// covers the whole string with its final newline. A message reworded in the base must be changed
// here as well.
const std::vector<FailureCase> kBaseFailures = {
    {"Compute_Val_EME",
     [](PhyPhysics& p, CallArgs& a) {
       p.Compute_Val_EME(a.crds, a.fldVals, a.basis, -1, ValDValReq{}, 0);
     },
     "derived physics must provide virtual function\n"},
    {"Compute_dS_RTEI",
     [](PhyPhysics& p, CallArgs& a) {
       p.Compute_dS_RTEI(a.crds, a.fldVals, a.basis, -1, ValDValReq{}, 0);
     },
     "derived physics must provide virtual function\n"},
    {"Compute_Val_BDM",
     [](PhyPhysics& p, CallArgs& a) {
       p.Compute_Val_BDM(a.crds, a.fldVals, a.basis, 0, ValDValReq{}, 2);
     },
     "derived physics must provide virtual function\n"},
    {"Compute_InitialConditionPhysics",
     [](PhyPhysics& p, CallArgs& a) {
       p.Compute_InitialConditionPhysics(a.coordinates, a.pfcs, a.crds, a.fldVals, a.basis,
                                         intSInitialGuess);
     },
     "function should be provided by derived class!\n"},
    {"Compute_BCValues",
     [](PhyPhysics& p, CallArgs& a) {
       p.Compute_BCValues(a.desc, a.desc, a.crds, a.pfcs, a.bcValues, a.bcFlags, 0, false, 0,
                          a.coordinates);
     },
     "function should be provided by derived class!\n"},
    {"Compute_NonverticalBoundaryFlux",
     [](PhyPhysics& p, CallArgs& a) {
       p.Compute_NonverticalBoundaryFlux(a.crds, a.fldVals, a.basis, 0, ValDValReq{}, 0);
     },
     "Derived physics must provide this function to compute fluxes on nonvertical physics. "
     "Refer to this function in SLPhysics.\n"},
    {"getImpedanceData",
     [](PhyPhysics& p, CallArgs& a) { p.getImpedanceData(a.desc, a.crds, 0, a.impedance); },
     "Subclass must provide the virtual function, see SLPhysics\n"},
    {"getMatDBScalarPhysics",
     [](PhyPhysics& p, CallArgs& a) {
       p.getMatDBScalarPhysics(a.desc, a.crds, 0, 1, a.tensor, 0, 0);
     },
     "function should be provided by the derived class!\n"},
    {"getMatFlagsPhysics",
     [](PhyPhysics& p, CallArgs& a) {
       p.getMatFlagsPhysics(a.desc, 0, 0, nullptr, 1, a.flagTensor);
     },
     "function should be provided by the derived class!\n"},
    // The base material list asks the physics for each key in turn.
    {"getMatDBValuesBase",
     [](PhyPhysics& p, CallArgs& a) {
       p.getMatDBValuesBase(a.desc, a.crds, 0, 0, a.keys, {}, a.found, a.target);
     },
     "function should be provided by the derived class!\n"},
    {"getWaveSpeed", [](PhyPhysics& p, CallArgs& a) { p.getWaveSpeed(a.desc, a.crds, 0); },
     "Function should be provided at derived class level!\n"},
    {"Compute_CLTerm",
     [](PhyPhysics& p, CallArgs& a) {
       PhyTensorField field;
       p.Compute_CLTerm(field, a.crds, a.fldVals, a.basis, -1, ValDValReq{});
     },
     "derived class should provide the function!\n"},
    {"getStiffness", [](PhyPhysics& p, CallArgs& a) { p.getStiffness(a.desc, a.crds, a.tensor); },
     "Subclass must provide the function\n"},
    // The interface side asks the stiffness of the physics.
    {"setInterfaceSideData",
     [](PhyPhysics& p, CallArgs& a) {
       SLInterfaceSideData side;
       p.setInterfaceSideData(0, a.desc, a.crds, side);
     },
     "Subclass must provide the function\n"},
};

TEST(PhyPhysicsBase, EveryBaseFailureStopsWithItsMessageAndStatusTwo) {
  PhyPhysics physics;
  CallArgs args;
  for (const FailureCase& failure : kBaseFailures) {
    SCOPED_TRACE(failure.operation);
    // The stop is caught and handed back as an optional event, so the loop can go on to the next
    // operation within the same process.
    const auto event = qbtest::fatalStopOf([&] { failure.call(physics, args); });
    // This has to be an assertion that leaves the test, because the lines below read through the
    // optional, which is undefined when the call returned without stopping.
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->message, failure.message);
    EXPECT_EQ(event->form, FatalForm::Fatal);
    EXPECT_EQ(event->status, 2);
  }
}

// The suite name ends in DeathTest because googletest runs suites with that ending before the
// others.
TEST(PhyPhysicsBaseDeathTest, AFailureEndsTheProcessWithACrashReportEntry) {
  PhyPhysics physics;
  CallArgs args;
  QB_EXPECT_FATAL(physics.getStiffness(args.desc, args.crds, args.tensor),
                  "Subclass must provide the function\n");
}

// The answers of the base where it declines or has nothing to do.
TEST(PhyPhysicsBase, DefaultAnswers) {
  PhyPhysics physics;
  CallArgs args;
  std::array<int, 4> initFlags{{7, 7, 7, 7}};
  EXPECT_FALSE(physics.getPatchInitFlags(initFlags));
  EXPECT_FALSE(physics.Compute_SourceTermPhysics(args.crds, args.fldVals, args.basis, -1,
                                                 ValDValReq{}, 0, intSAssembly));
  // The map starts empty and must still be empty after the call, so a declined request leaves no
  // partial values behind. The secondary values below follow the same rule.
  PhyPointValueMap computed;
  EXPECT_FALSE(physics.Compute_PointValues_EM(args.desc, args.crds, args.fldVals, args.basis, -1,
                                              0, intSPostProcess, 0, computed));
  EXPECT_TRUE(computed.empty());
  PhyFldCValueMap secondary;
  EXPECT_FALSE(physics.Compute_SecondaryPhysics(args.pfcs, 1, args.desc, args.crds, 0, secondary,
                                                1, VECTOR(1), 0.5));
  EXPECT_TRUE(secondary.empty());
  EXPECT_EQ(physics.getScalarParameter(3), 0.0);
  EXPECT_EQ(physics.getMaxAdaptiveOrder(), -1);
  EXPECT_EQ(physics.initSubConfigData(), -1);
  EXPECT_EQ(physics.getIntegerHookA(args.desc), 0);
  EXPECT_EQ(physics.getIntegerHookB(args.desc), 0);
  EXPECT_TRUE(physics.preStarHook(args.crds, args.fldVals, args.basis, 0, 0, intSAssembly));
  EXPECT_TRUE(physics.preStarHook2(args.crds, args.fldVals, args.basis, 0, 0, intSAssembly));
  EXPECT_TRUE(physics.Compute_CLFieldValues(args.desc, args.crds, args.fldVals, args.basis, 0, 2,
                                            intSAssembly));
  EXPECT_TRUE(physics.Compute_CLFluxDivergence(args.desc, args.crds, args.fldVals, args.basis, -1,
                                               0, intSPostSol));
  // Both exact-solution calls report zero values, and the list they share is checked once after
  // the second call, so an entry added by either one would show.
  EXPECT_EQ(physics.computeExactSolutionExtraValues(args.crds, args.fldVals, -1, nullptr,
                                                    args.basis, args.values, intSPostSol),
            0);
  EXPECT_EQ(physics.computeExactSolutionValuesAt(args.crds, args.fldVals, 1, nullptr, args.basis,
                                                 args.values, intSPostProcess),
            0);
  EXPECT_TRUE(args.values.empty());

  // The convergence measure is left as the caller set it.
  double measure = 0.75;
  EXPECT_TRUE(physics.getConvergenceMeasure(measure));
  EXPECT_EQ(measure, 0.75);

  // The list goes in with one entry and must come out with one: the base neither adds a field nor
  // clears what the caller collected.
  std::vector<PhyFldC> damped{PhyFldC(pf_Vel, Val)};
  physics.getKinematicDampingFields(damped);
  EXPECT_EQ(damped.size(), 1u);

  // The factor must be 1 for the first term and for a later one, which leaves the term unscaled.
  // The 0.5 passed in differs from 1, so a base that handed its argument back would fail.
  for (int term : {0, 5}) {
    EXPECT_EQ(physics.getTermFactor_Interior(term, 0.5, -1, args.crds, args.basis, args.flags,
                                             args.fldVals),
              1.0);
    EXPECT_EQ(physics.getTermFactor_boundaryT_sdt(term, 0.5, 0, args.crds, args.basis,
                                                  args.flags, args.fldVals),
              1.0);
  }
  EXPECT_TRUE(physics.beginStage_Assembly());
  EXPECT_TRUE(physics.endStage_PostSol());
  EXPECT_FALSE(physics.addTerms_PostProcess_boundaryT(1.0, 0, args.crds, args.basis, args.flags,
                                                      args.fldVals));
}

// The positivity hooks and the stage records do nothing in the base; the print hooks of
// the patch output write nothing.
TEST(PhyPhysicsBase, PatchHooksDoNothingAndPrintHooksWriteNothing) {
  PhyPhysics physics;
  CallArgs args;
  double total = 2.5;
  int first = 3, second = 4;
  // The hooks get the addresses of local variables, so a write through them would show in the
  // comparisons below. The last hook must also accept a null pointer as its final argument.
  physics.advDiffHook0(total, &first, &second);
  physics.advDiffHook1(&first, &second, 9.0);
  physics.advDiffHook4(&first, &second, &total, nullptr);
  EXPECT_EQ(total, 2.5);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 4);
  // These three calls have no result to compare; the test only requires that they return instead
  // of stopping like the operations in the failure table.
  physics.updateStageRecords();
  physics.scalarInputHook(1, 2.0);
  physics.prepareSourceTerm(args.crds, args.fldVals, -1);

  // The base's adaptivity print writes its note to the console, not to the stream.
  std::ostringstream out;
  physics.printAdaptivityFields(out);
  EXPECT_EQ(out.str(), "");
}

// A tensor field of the physics: field kind, flux kind, and its components' coefficient counts
// (none: the field has no tensor).
PhyTensorField makeField(PhyPhysics& owner, phyF field, phyF flux,
                         const std::vector<int>& coefficientCounts) {
  PhyTensorField f;
  f.pFld = field;
  f.pFldFlux = flux;
  // This is a plain pointer back to the physics, so the owner must outlive the field.
  f.pp = &owner;
  // With no counts the tensor is left unset, which is a different state from a tensor whose
  // components hold no coefficients. The printer and the release test depend on that difference.
  if (coefficientCounts.empty()) return f;
  // The result is a first-order tensor with one component for each count, so {3, 6} gives two
  // components holding 3 and 6 coefficients.
  f.fieldTensor.setOrderDimType(1, static_cast<int>(coefficientCounts.size()), tenFULL);
  for (std::size_t c = 0; c < coefficientCounts.size(); ++c) {
    phyField& component = f.fieldTensor[static_cast<int>(c)];
    component.pCoef.resize(coefficientCounts[c]);
    // The same value goes into each coefficient, so the release test can read any one of them
    // through a shared copy and know what to expect.
    component.pCoef = 1.5;
    // The index repeats the component number, which lets a test see that this part of a component
    // survives when its coefficients are released.
    component.pBasisIndex = static_cast<int>(c);
  }
  f.num_physicsFs = static_cast<int>(coefficientCounts.size());
  return f;
}

TEST(PhyPhysicsBase, FieldListNamesEveryTensorFieldWithItsValue) {
  PhyPhysics empty;
  // The list starts with a stale entry to show that getFieldList replaces the content of its
  // argument instead of adding to it.
  std::vector<PhyFldC> fields{PhyFldC(pf_Disp, DT)};
  EXPECT_EQ(empty.getFieldList(fields), 0);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(empty.callGetFieldList(fields), 0);

  PhyPhysics physics;
  physics.tensorFld.push_back(makeField(physics, pf_Vel, pf_Void, {}));
  physics.tensorFld.push_back(makeField(physics, pf_T, pf_Vel, {3}));
  // The count is a separate member that push_back does not touch, so it has to be set by hand to
  // match the list.
  physics.numTFields = 2;
  const std::vector<PhyFldC> expected{PhyFldC(pf_Vel, Val), PhyFldC(pf_T, Val)};
  EXPECT_EQ(physics.getFieldList(fields), 2);
  EXPECT_EQ(fields, expected);
  // Emptied in between so that the second call cannot pass on the result the first one left
  // behind.
  fields.clear();
  EXPECT_EQ(physics.callGetFieldList(fields), 2);
  EXPECT_EQ(fields, expected);
}

TEST(PhyPhysicsBase, PrinterWritesEveryGroupAndNullTensorForAFieldWithoutOne) {
  PhyPhysics physics;
  physics.phyLocInElement = 1;
  physics.subConfigIndex = 2;
  physics.scaling_val = 0.5;
  physics.maxPhysicsOrder.alphaB = {3};
  physics.tensorFld.push_back(makeField(physics, pf_Vel, pf_Void, {}));
  physics.tensorFld.push_back(makeField(physics, pf_T, pf_Vel, {2}));
  physics.tensorFld[1].crdSys = 1;
  // One call with two values sets the minimum to -1 and the maximum to 4 but raises the count only
  // to 1: the count goes by calls, not by components.
  physics.tensorFld[1].fld_mnmxsrc.updateMinMax(qbtest::vectorOf({-1.0, 4.0}));
  physics.numTFields = 2;

  std::ostringstream out;
  out << physics;
  const std::string text = out.str();

  // The groups in their order, each on its own line(s).
  const std::vector<std::string> inOrder = {
      "peParent\t",        "\nphysicsDof\ndof 0 numSG 0\n",
      "maxPhysicsOrder\talphaB\tsz\t1\t3\t",
      "\tphyLocInElement\t1\tsubConfigIndex\t2\n",
      "numTFields\t2\n",   "i0\n",
      "pp\t",              "tenFDof\tdof 0",
      "\tmaxTenFOrder\t",  "\tcrdSys\t0\tpFld\t2\tpFldFlux\t0\n",
      "num_physicsFs\t0\n", "fld_mnmxsrc\t",
      "\nNULLTENSOR\n",    "i1\n",
      "\tcrdSys\t1\tpFld\t" + std::to_string(static_cast<int>(pf_T)) + "\tpFldFlux\t2\n",
      "num_physicsFs\t1\n", "trackedMin\t-1\ttrackedMax\t4\ttrackedCount\t1\n",
      "pCoef",             "scaling_val\t0.5\n"};
  // Each search starts where the last match ended, so the pieces must appear in the listed order
  // without overlapping. Text between them, such as whatever is printed after the pp label, is
  // skipped and not compared.
  std::size_t at = 0;
  for (const std::string& piece : inOrder) {
    const std::size_t found = text.find(piece, at);
    // A missing piece must end the test here, because adding a length to npos would wrap around
    // and send the next search to a meaningless position.
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << piece << "\n"
                                        << text;
    at = found + piece.size();
  }
  // The last piece has to end exactly at the end of the text, so anything printed after the
  // scaling value makes the test fail.
  EXPECT_EQ(at, text.size()) << text;
  // Only the field without a tensor prints the marker.
  EXPECT_EQ(text.find("NULLTENSOR"), text.rfind("NULLTENSOR"));
}

TEST(PhyPhysicsBase, ReleasingFieldTensorsFreesTheCoefficientsAndKeepsTheFields) {
  PhyPhysics physics;
  physics.tensorFld.push_back(makeField(physics, pf_T, pf_Void, {3, 6}));
  physics.tensorFld.push_back(makeField(physics, pf_Vel, pf_Void, {}));
  physics.numTFields = 2;
  // A copy shares the coefficients and keeps them alive.
  const VECTOR shared = physics.tensorFld[0].fieldTensor[1].pCoef;

  physics.releaseFieldTensors();

  const PhyTensorField& field = physics.tensorFld[0];
  ASSERT_FALSE(field.fieldTensor.isEmpty());
  EXPECT_EQ(field.fieldTensor.numComponents(), 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(field.fieldTensor[c].pCoef.size(), 0) << c;
    EXPECT_EQ(field.fieldTensor[c].pBasisIndex, c);
  }
  EXPECT_TRUE(physics.tensorFld[1].fieldTensor.isEmpty());
  // The copy still has its 6 coefficients, the last at zero-based index 5. The release must
  // therefore drop its own hold on the storage; resizing or clearing the shared block in place
  // would damage every other holder.
  ASSERT_EQ(shared.size(), 6);
  EXPECT_EQ(shared(5), 1.5);
  // Released twice changes nothing more.
  physics.releaseFieldTensors();
  EXPECT_EQ(physics.tensorFld[0].fieldTensor[0].pCoef.size(), 0);
}

GPDescriptor descriptorOf(int flag) {
  GPDescriptor desc;
  desc.setFlag(flag);
  return desc;
}

// A physics that answers a stiffness.
class StiffPhysics : public PhyPhysics {
public:
  int calls = 0;
  void getStiffness(const GPDescriptor& desc, ptCoords&, vTensor<double>& stiffness) override {
    ++calls;
    // The first entry is twice the descriptor's flag, so the result shows which descriptor
    // arrived: flag 4 gives 8 and flag 1 gives 2.
    stiffness = qbtest::matrixOf({{2.0 * desc.getFlag(), 1.0}, {1.0, 3.0}});
  }
};

TEST(PhyPhysicsBase, InterfaceSideTakesTheStiffnessAndTheDescriptor) {
  StiffPhysics physics;
  CallArgs args;
  const GPDescriptor desc = descriptorOf(4);
  SLInterfaceSideData side;
  physics.setInterfaceSideData(1, desc, args.crds, side);
  // The side record was default-constructed, and the call must leave a tensor in it; the lines
  // below read through this pointer, hence the assertion.
  ASSERT_NE(side.stiffness, nullptr);
  EXPECT_EQ(qbtest::componentsOf(*side.stiffness), (std::vector<double>{8.0, 1.0, 1.0, 3.0}));
  EXPECT_EQ(side.materialDescriptor, desc);
  EXPECT_EQ(physics.calls, 1);

  // A second point refills the record's own tensor.
  const vTensor<double>* before = side.stiffness.get();
  // The address must stay the same while the values change to those of the new descriptor, so a
  // pointer taken to the tensor after the first point remains usable.
  physics.setInterfaceSideData(1, descriptorOf(1), args.crds, side);
  EXPECT_EQ(side.stiffness.get(), before);
  EXPECT_EQ((*side.stiffness)(0, 0), 2.0);
  EXPECT_EQ(side.materialDescriptor, descriptorOf(1));
}

TEST(PhyPhysicsBase, TermTableOfTheKeyOrTheBaseAndNoInsertionForAMissingKey) {
  // Declared before the run so that it is constructed first and destroyed last, which keeps the
  // registration in force for as long as the run exists.
  qbtest::ScopedScalarPhysics registered;
  qbtest::ElementRun run;
  PhySubConfig& sub = run.sub(0);
  const FEMTerm term(pf_Vel, Val, pf_Vel, DT, cartSys, true, 1.0, true, false, wfp_L, -1);
  sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega.assign(2, term);
  sub.femAsbmlyInstSpecifics[7].weightField_Assembly_FacetBase_sdx.assign(1, term);

  PhyPhysics physics;
  physics.subConfigIndex = 0;
  // Addresses are compared, not contents: the table must be the stored one and not a copy. With
  // specificIndex still at its initial value the base table is the answer.
  EXPECT_EQ(&physics.getTermTable(), &sub.femAsbmlyInstBase);
  physics.specificIndex = 7;
  EXPECT_EQ(&physics.getTermTable(), &sub.femAsbmlyInstSpecifics[7]);

  physics.specificIndex = 3;
  FemAsbmlyInst& none = physics.getTermTable();
  EXPECT_TRUE(none.weightField_Assembly_InteriorBase_Omega.empty());
  EXPECT_TRUE(none.weightField_Assembly_FacetBase_sdx.empty());
  // The size must still be 1 after asking for key 3. A lookup through the map's subscript operator
  // would insert an empty table for the missing key and change the shared configuration.
  EXPECT_EQ(sub.femAsbmlyInstSpecifics.size(), 1u);
  // Whatever a caller left in the empty answer does not come back.
  none.weightField_Assembly_FacetBase_sdt.assign(4, term);
  EXPECT_TRUE(physics.getTermTable().weightField_Assembly_FacetBase_sdt.empty());
}

// What the installed evaluation was handed.
struct EvaluationSeen {
  const PhyPseudoTimeMass* record = nullptr;
  int kind = -1;
  PhyFieldVals* fldVals = nullptr;
  ptCoords* crds = nullptr;
  bool value = false;
  bool derivative = false;
  // The test passes no side of -9, so this value showing up means that nothing was recorded.
  int side = -9;
  bool boundary = false;
};
// It is a global because the evaluation is a free function and has no object of its own in which
// to leave what it saw.
EvaluationSeen gSeen;

int recordingEvaluation(const PhyPseudoTimeMass& record, int kind, PhyFieldVals& fldVals,
                        ptCoords& crds, const ValDValReq& req, int side, bool boundary) {
  gSeen = {&record, kind, &fldVals, &crds, req.value, req.derivative, side, boundary};
  // The value is arbitrary but neither 0 nor 1, so the test can tell that the caller gets this
  // function's own answer back.
  return 11;
}

TEST(AdvDiffReactionEvaluation, StopsUntilInstalledThenPassesEverythingOn) {
  // Starts from a known state, since an evaluation installed earlier in the same process would
  // still be in place and the expected stop would not happen.
  setAdvDiffReactionEvaluation(nullptr);
  PhyPhysics physics;
  CallArgs args;
  EXPECT_FALSE(hasAdvDiffReactionEvaluation());
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              evaluateAdvDiffReaction(physics.adrData, 4, args.fldVals, args.crds, ValDValReq{},
                                      0, false);
            }),
            "advection-diffusion-reaction evaluation is not available\n");

  setAdvDiffReactionEvaluation(&recordingEvaluation);
  EXPECT_TRUE(hasAdvDiffReactionEvaluation());
  gSeen = EvaluationSeen{};
  EXPECT_EQ(evaluateAdvDiffReaction(physics.adrData, 4, args.fldVals, args.crds,
                                    ValDValReq{true, true}, 1, true),
            11);
  EXPECT_EQ(gSeen.record, &physics.adrData);
  EXPECT_EQ(gSeen.kind, 4);
  EXPECT_EQ(gSeen.fldVals, &args.fldVals);
  EXPECT_EQ(gSeen.crds, &args.crds);
  EXPECT_TRUE(gSeen.value);
  EXPECT_TRUE(gSeen.derivative);
  EXPECT_EQ(gSeen.side, 1);
  EXPECT_TRUE(gSeen.boundary);
  // Taken out again so that tests running later in this process do not call the recorder.
  setAdvDiffReactionEvaluation(nullptr);
}

TEST(AdvDiffReactionEvaluation, InstallationIsResetPerProcess) {
  // The first function puts the item into a changed state and the second tells whether the reset
  // has undone it.
  qbtest::expectStateItemsReset(
      {{"advection-diffusion-reaction evaluation", StateScope::PerProcess,
        [] { setAdvDiffReactionEvaluation(&recordingEvaluation); },
        [] { return !hasAdvDiffReactionEvaluation(); }}});
}

// ---- shock capturing ----

// A scalar field of one component on the 1-D hierarchical basis of order p with coefficients coef.
PhyTensorField scalarFieldOfOrder(PhyPhysics& owner, int p, const std::vector<double>& coef) {
  PhyTensorField f;
  f.pFld = pf_T;
  f.pp = &owner;
  // A tensor of order 0 has a single component, which the empty call operator below reaches.
  f.fieldTensor.setOrderType(0, tenFULL);
  phyField& component = f.fieldTensor();
  PhyAlphaBeta order;
  order.alphaB = {p};
  order.isSet = true;
  component.pBasis.set(1, order, MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 0, 0, 0);
  // The size follows the given list and not the basis. Callers pass p + 1 values to match the
  // basis functions, or an empty list to get a field that has a basis but no coefficients.
  component.pCoef.resize(static_cast<int>(coef.size()));
  for (std::size_t i = 0; i < coef.size(); ++i) component.pCoef(static_cast<int>(i)) = coef[i];
  f.num_physicsFs = 1;
  return f;
}

// Sets up numbers for which the shock viscosity can be worked out by hand. It is 0 below S0 -
// kappa, rises linearly to eps0 at S0 + kappa and stays there. With S0 = -1 and kappa = 0.5 the
// ramp runs from -1.5 to -0.5.
class ShockViscosity : public ::testing::Test {
protected:
  static constexpr int kOrder = 3;  // (p + 1)^2 = 16: c0 (p + 1)^2 is exact
  static constexpr double kS0 = -1.0;
  static constexpr double kKappa = 0.5;
  // With these constants it is 2 * 3 * 0.5 / 3 = 1, so an expected viscosity is also the fraction
  // of the ramp climbed.
  static constexpr double kEps0 = 2.0 * 3.0 * 0.5 / kOrder;  // c1 c2 h / p

  void SetUp() override {
    // The ramp's centre is ln(c0 (p + 1)^2). Dividing by 16 cancels the factor for order 3 and
    // leaves ln(exp(-1)) = -1.
    run.config().shockCapturingC0 = std::exp(kS0) / 16.0;
    run.config().shockCapturingKappa = kKappa;
    run.config().shockCapturingC1 = 2.0;
    run.config().shockCapturingC2 = 3.0;
    // The two spans differ so that a mix-up shows: the space span gives eps0 = 1, while the time
    // span would give 2 * 3 * 4 / 3 = 8.
    element.geomPropBase.maxSpanGroups = {0.5, 4.0};  // space span h, time span
    physics.peParent = &element;
  }

  // The field whose smoothness S = ln(1 - L / E) is s: L = 1 in the lowest mode, the top mode
  // carries the rest. A 1-D basis of order p has p + 1 functions, p of them below order p.
  void setSmoothness(double s) {
    // With E = 1 + top^2, S is ln(top^2 / (1 + top^2)), and solving for top gives this line. For s
    // = -1 top is about 0.763, E about 1.582, and 1 - 1 / E is 0.368 = exp(-1). The value s must
    // be negative, or the division or the root fails.
    const double top = std::sqrt(std::exp(s) / (1.0 - std::exp(s)));
    physics.tensorFld.clear();
    physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {1.0, 0.0, 0.0, top}));
    // Guards the layout that the four coefficients rely on. A failed assertion leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(physics.tensorFld[0].fieldTensor().pBasis.getDof(), kOrder + 1);
    physics.numTFields = 1;
  }

  qbtest::ScopedScalarPhysics registered;
  qbtest::ElementRun run{1};
  // Comes before the physics, which keeps a plain pointer to it, so it is destroyed after the
  // physics.
  PhyElementBase element;
  PhyPhysics physics;
};

TEST_F(ShockViscosity, ClosedFormAtAndAroundTheRampEnds) {
  struct Case {
    double S;
    // The expected return value: true means that no viscosity is needed, and the output must then
    // be 0.
    bool none;
    double expected;
  };
  // The lower end is tested a little to each side because S passes through a root and a logarithm,
  // and rounding could put it on either side of the exact end. The upper end needs no such gap, as
  // the ramp and the plateau both give eps0 there.
  const std::vector<Case> cases = {
      {-2.0, true, 0.0},                   // well below S0 - kappa
      {kS0 - kKappa - 1e-6, true, 0.0},    // just below the ramp
      {kS0 - kKappa + 1e-6, false, kEps0 * 1e-6}, // just inside: almost nothing
      {-1.25, false, kEps0 / 4.0},         // a quarter up the ramp
      {kS0, false, kEps0 / 2.0},           // the middle
      {kS0 + kKappa, false, kEps0},        // the ramp's end
      {-0.25, false, kEps0},               // above the ramp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.S);
    setSmoothness(c.S);
    double viscosity = -1.0;
    EXPECT_EQ(physics.computeShockViscosity(viscosity), c.none);
    // The tolerance is a thousand times smaller than the 1e-6 expected just inside the ramp, so a
    // plain 0 would not pass for it.
    EXPECT_NEAR(viscosity, c.expected, 1e-9);
  }
}

TEST_F(ShockViscosity, BelowTheEnergyFloorOrOfOrderZeroNoneIsNeeded) {
  // The energy is 1.6e-7 + 8.1e-7 = 9.7e-7, which falls under the floor. The ratio alone would
  // give S = ln(8.1 / 9.7), about -0.18, and so the full viscosity; only the floor leads to none
  // here.
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {4e-4, 0.0, 0.0, 9e-4}));
  // A field without coefficients adds nothing.
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {}));
  double viscosity = -1.0;
  EXPECT_TRUE(physics.computeShockViscosity(viscosity));
  EXPECT_EQ(viscosity, 0.0);

  physics.tensorFld.clear();
  // Order 0 has no functions below the top order, and eps0 = c1 c2 h / p would divide by zero, so
  // this case has to be answered before the formula is used.
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, 0, {5.0}));
  viscosity = -1.0;
  EXPECT_TRUE(physics.computeShockViscosity(viscosity));
  EXPECT_EQ(viscosity, 0.0);
}

TEST_F(ShockViscosity, EnergiesOfAllComponentsAddUp) {
  // Two fields, each with S = ln(1/2) alone: together L = 2, E = 4, the same S.
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {1.0, 0.0, 0.0, 1.0}));
  // The lower-order part sits in the second mode here, so all modes below the top one must count
  // towards L and not just the first.
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {0.0, 1.0, 0.0, 1.0}));
  const double S = std::log(0.5);
  double viscosity = -1.0;
  EXPECT_FALSE(physics.computeShockViscosity(viscosity));
  // S is about -0.693, which gives 0.5 * (0.307 / 0.5 + 1), about 0.807. Viscosities worked out
  // for each field and then added would come to twice that.
  EXPECT_NEAR(viscosity, kEps0 / 2.0 * ((S - kS0) / kKappa + 1.0), 1e-12);
}

TEST_F(ShockViscosity, WithoutARampTheEdgeTakesItsMiddle) {
  // S = S0 exactly: c0 (p + 1)^2 = 1/2 = 1 - L / E.
  run.config().shockCapturingC0 = 0.5 / 16.0;
  // The ramp formula divides by kappa, so a zero width needs its own branch. Both 1 - L / E and c0
  // (p + 1)^2 are exactly 0.5 in binary, so S equals S0 without rounding and the exact comparison
  // below holds.
  run.config().shockCapturingKappa = 0.0;
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {1.0, 0.0, 0.0, 1.0}));
  double viscosity = -1.0;
  EXPECT_FALSE(physics.computeShockViscosity(viscosity));
  EXPECT_EQ(viscosity, kEps0 / 2.0);
}

TEST_F(ShockViscosity, AnExtrudedBasisStops) {
  physics.tensorFld.push_back(scalarFieldOfOrder(physics, kOrder, {1.0, 0.0, 0.0, 1.0}));
  // Only the flag is switched on an otherwise ordinary basis, so it alone must trigger the stop,
  // although the same coefficients give a viscosity in the tests above.
  physics.tensorFld[0].fieldTensor().pBasis.bExt = true;
  double viscosity = 0.0;
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.computeShockViscosity(viscosity); }),
            " shock capturing not yet implemented for extrusion\n");
}

// ---- point records ----

class PointRecord : public ::testing::Test {
protected:
  void SetUp() override {
    physics.peParent = &element;
    // Neither field has a tensor, because the writer takes the values from args.fldVals by field
    // key. The order of this list sets the order of the values in the record.
    physics.tensorFld.push_back(makeField(physics, pf_T, pf_Void, {}));
    physics.tensorFld.push_back(makeField(physics, pf_Vel, pf_Void, {}));
    physics.numTFields = 2;
    args.fldVals.cVal.init(0, 0, true);
    // Two space coordinates followed by the time, to go with the element run of dimension 2.
    args.crds.setCartesianCrd(std::vector<double>{0.25, -0.5, 1.5});
  }

  // Returns one point's record as a string. A binary record may contain zero bytes, so its length
  // has to come from size() and not from a terminator.
  std::string write(bool binary, bool labelled) {
    std::ostringstream out;
    physics.writePointFieldValues(args.crds, -1, nullptr, args.basis, args.fldVals, out, binary,
                                  labelled);
    return out.str();
  }

  qbtest::ScopedScalarPhysics registered;
  qbtest::ElementRun run{2};
  PhyElementBase element;
  PhyPhysics physics;
  CallArgs args;
};

// Copies the bytes out instead of casting the pointer: after the leading 4-byte integer the
// doubles no longer sit on multiples of 8. It moves the offset on but does not check the end, so
// the caller must compare the size first.
template <class T>
T readAt(const std::string& bytes, std::size_t& at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  at += sizeof(T);
  return value;
}

TEST_F(PointRecord, BinaryRecordHasTheByteCountOfItsFieldsAndReadsBackBitwise) {
  // A third has no finite binary form, so it comes back equal only if all its bits were written.
  // The -2.0e-300 below would turn into zero if it passed through single precision.
  const double third = 1.0 / 3.0;
  args.fldVals.cVal.eI.eVals[PhyFldC(pf_T, Val)] = qbtest::scalarOf(third);
  args.fldVals.cVal.eI.eVals[PhyFldC(pf_Vel, Val)] = qbtest::scalarOf(-2.0e-300);
  // The record holds a 4-byte dimension, two space coordinates, the time and one double for each
  // scalar field: 4 + 16 + 8 + 16 = 44 bytes.
  const std::string bytes = write(true, false);
  // d = 2 and two scalar fields.
  ASSERT_EQ(bytes.size(), 4u + 2 * 8 + 8 + 2 * 8);
  std::size_t at = 0;
  EXPECT_EQ(readAt<std::int32_t>(bytes, at), 2);
  EXPECT_EQ(readAt<double>(bytes, at), 0.25);
  EXPECT_EQ(readAt<double>(bytes, at), -0.5);
  EXPECT_EQ(readAt<double>(bytes, at), 1.5);
  EXPECT_EQ(readAt<double>(bytes, at), third);
  EXPECT_EQ(readAt<double>(bytes, at), -2.0e-300);

  // Every component of a field with more than one.
  args.fldVals.cVal.eI.eVals[PhyFldC(pf_Vel, Val)] = qbtest::vectorOf({4.0, 5.0, 6.0});
  // This is 4 + 24 + 32 = 60 bytes, with one double for pf_T and three for pf_Vel. It leaves no
  // room for labels, so asking for them does not change a binary record.
  EXPECT_EQ(write(true, true).size(), 4u + 3 * 8 + 4 * 8);
}

TEST_F(PointRecord, TextRecordPlainAndLabelled) {
  // The values are exact in binary, so they print in short form even with twenty digits and the
  // whole line can be compared.
  args.fldVals.cVal.eI.eVals[PhyFldC(pf_T, Val)] = qbtest::scalarOf(0.125);
  args.fldVals.cVal.eI.eVals[PhyFldC(pf_Vel, Val)] = qbtest::vectorOf({-3.0, 7.5});
  EXPECT_EQ(write(false, false), "2\t0.25\t-0.5\t1.5\t0.125\t-3\t7.5\t\n");
  EXPECT_EQ(write(false, true), "d\t2\t\ts0.25\t-0.5\tt\t1.5\tf\t0.125\t-3\t7.5\t\n");
  // Twenty significant digits; the stream's own precision comes back.
  args.fldVals.cVal.eI.eVals[PhyFldC(pf_T, Val)] = qbtest::scalarOf(0.1);
  std::ostringstream out;
  out.precision(3);
  physics.writePointFieldValues(args.crds, -1, nullptr, args.basis, args.fldVals, out, false,
                                false);
  // Twenty digits bring out the double nearest to 0.1. With the stream's own precision of 3 the
  // text would be just 0.1, so this also shows that the writer sets its own precision.
  EXPECT_NE(out.str().find("\t0.10000000000000000555\t"), std::string::npos) << out.str();
  EXPECT_EQ(out.precision(), 3);
}

TEST(PhyPhysicsBase, PseudoTimeScaleReachesOnlyAnActiveReactionRecord) {
  qbtest::ScopedScalarPhysics registered;
  qbtest::ElementRun run;
  PdePseudoTimeMngr& pseudoTime = run.config().pdePseudoTimeMngr;
  pseudoTime.pts_type = pts_domain_size_a_speed;  // tauFactor L / ca
  pseudoTime.tauFactor = 3.0;
  pseudoTime.L = 2.0;
  pseudoTime.ca = 4.0;
  PhyPhysics physics;
  // A marker that the formula cannot give with these positive inputs, so an inactive record that
  // was overwritten would be noticed.
  physics.adrData.coefficient = -7.0;
  physics.updatePseudoTimeScale();
  EXPECT_EQ(physics.adrData.coefficient, -7.0);
  physics.adrData.active = 1;
  // The same call now takes effect: 3 * 2 / 4 = 1.5.
  physics.updatePseudoTimeScale();
  EXPECT_EQ(physics.adrData.coefficient, 1.5);
}

} // namespace
