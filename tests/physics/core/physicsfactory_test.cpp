/*
 * Creates physics objects by type number and checks their class, the defaults they start with, and
 * the stop for types that cannot be built. Makers are first registered in a process-wide registry,
 * which createPhysics then consults; conservation laws take a further step, where the
 * sub-configuration at the given index decides the concrete class. Tables of cases drive most
 * tests, with helpers comparing the base part and the solid members. Later tests call single
 * virtual bodies on bare objects and destroy filled objects through the base pointer.
 */
#include "physics/core/physicsfactory.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/diff/diffphysics.h"
#include "physics/dm/dmphysics.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emphysics.h"
#include "physics/ode/odephysics.h"
#include "physics/rte/rtephysics.h"
#include "physics/sl/slphysics.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// SetUp calls this before each PhysicsFactory test, so registering the same type again has to be
// accepted.
void registerAllPhysics() {
  registerSLPhysics();
  registerDiffPhysics();
  registerCLPhysics();
  registerODEPhysics();
  registerRTEPhysics();
  registerEMPhysics();
  registerDMPhysics();
}

// Also true for classes derived from T, so a ThermalPhysics passes as CLPhysics; a null pointer
// gives false.
template <class T>
bool isA(const PhyPhysics* physics) {
  return dynamic_cast<const T*>(physics) != nullptr;
}

// What the factory leaves in the base part of every object it builds.
void expectBaseDefaults(const PhyPhysics& physics, int subConfigIndex) {
  EXPECT_EQ(physics.subConfigIndex, subConfigIndex);
  EXPECT_TRUE(physics.tensorFld.empty());
  EXPECT_EQ(physics.numTFields, 0);
  EXPECT_EQ(physics.firstADETField, 0);
  EXPECT_EQ(physics.phyLocInElement, 0);
  EXPECT_EQ(physics.patch, nullptr);
  EXPECT_EQ(physics.peParent, nullptr);
  EXPECT_EQ(physics.scaling_val, 0.0);
  EXPECT_EQ(physics.specificIndex, -1);
  EXPECT_TRUE(physics.maxPhysicsOrder.alphaB.empty());
  EXPECT_TRUE(physics.maxPhysicsOrder.beta.empty());
  EXPECT_FALSE(physics.maxPhysicsOrder.isSet);
  EXPECT_EQ(physics.physicsDof.pos.size(), 0);
  EXPECT_EQ(physics.physicsDof.pIndices.size(), 0);
  EXPECT_TRUE(physics.postSolAccumulators.empty());
  EXPECT_TRUE(physics.postSolTensors.empty());
  EXPECT_EQ(physics.adrData.active, 0);
  EXPECT_EQ(physics.adrData.kind, 0);
  EXPECT_EQ(physics.adrData.numPairs, 3);
  EXPECT_EQ(physics.adrData.option, 0);
  EXPECT_EQ(physics.adrData.coefficient, 0.0);
  EXPECT_TRUE(physics.adrData.terms.empty());
  EXPECT_EQ(physics.adrData.numTerms, 0);
  // Unused pairs hold the void field with Val, not an arbitrary key, so code can recognise a pair
  // that has not been set.
  for (const PhyFldC& pair : physics.adrData.pairs) EXPECT_TRUE(pair.matches(pf_Void, Val));
}

// Shared by SLPhysics and DiffPhysics, which both carry these members. Cleared does not mean zero
// throughout: usePreCompute starts true and numOrthonormalization starts at 1.
void expectSolidMembersCleared(const SLSolidMembers& solid) {
  EXPECT_EQ(solid.formulation, 0);
  EXPECT_FALSE(solid.antiPlaneShear);
  // The projection has neither modes nor quadrature yet, and may still use precomputed tables.
  EXPECT_EQ(solid.rigidBodyProjection.basisProvider, nullptr);
  EXPECT_EQ(solid.rigidBodyProjection.intCells, nullptr);
  EXPECT_EQ(solid.rigidBodyProjection.basisDof, 0);
  EXPECT_TRUE(solid.rigidBodyProjection.usePreCompute);
  EXPECT_EQ(solid.rigidBodyProjection.flags.numOrthonormalization, 1);
  EXPECT_EQ(solid.rigidBodyModes.numModes, 0);
  EXPECT_EQ(solid.rigidBodyModes.element, nullptr);
  EXPECT_EQ(solid.projectionCell.cell, nullptr);
  EXPECT_TRUE(solid.projectionCell.indices.empty());
  EXPECT_EQ(solid.rigidBodyCoefficients.size(), 0);
}

class PhysicsFactory : public ::testing::Test {
protected:
  void SetUp() override { registerAllPhysics(); }
};

// Types 0..10 except the conservation laws (their type comes from the sub-configuration).
struct TypeCase {
  int type;
  const char* className;  // null: refused
  std::function<bool(const PhyPhysics*)> isClass;
  // Extra checks on members of the concrete class; null when only the base part is checked.
  std::function<void(const PhyPhysics&)> ownMembers;
};

TEST_F(PhysicsFactory, BuildsEverySupportedTypeAndRefusesTheOthers) {
  // Of the numbers 0 to 10 only 1 is left out. The value -1 covers an index below the range.
  const std::vector<TypeCase> cases = {
      {0, nullptr, nullptr, nullptr},
      {2, "SLPhysics", &isA<SLPhysics>,
       [](const PhyPhysics& p) {
         expectSolidMembersCleared(dynamic_cast<const SLPhysics&>(p).solid);
       }},
      {3, nullptr, nullptr, nullptr},
      {4, "EMPhysics", &isA<EMPhysics>, nullptr},
      {5, nullptr, nullptr, nullptr},
      {6, "DMPhysics", &isA<DMPhysics>, nullptr},
      {7, "RTEPhysics", &isA<RTEPhysics>, nullptr},
      {8, "ODEPhysics", &isA<ODEPhysics>, nullptr},
      {9, "DiffPhysics", &isA<DiffPhysics>,
       [](const PhyPhysics& p) {
         expectSolidMembersCleared(dynamic_cast<const DiffPhysics&>(p).solid);
       }},
      {10, nullptr, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr},
  };
  const int subConfigIndex = 3;
  for (const TypeCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    if (c.className == nullptr) {
      // The stop is captured inside the process, so the loop can go on with the next type. The
      // ASSERT comes before the optional is dereferenced.
      const auto stop = qbtest::fatalStopOf([&] { createPhysics(subConfigIndex, c.type); });
      ASSERT_TRUE(stop.has_value());
      EXPECT_EQ(stop->form, FatalForm::Fatal);
      EXPECT_EQ(stop->status, 2);
      EXPECT_EQ(stop->message, "Wrong physics type iin createPhysics ");
      continue;
    }
    // Ownership passes to the caller, so the object is destroyed at the end of each pass.
    const std::unique_ptr<PhyPhysics> physics = createPhysics(subConfigIndex, c.type);
    ASSERT_NE(physics, nullptr);
    EXPECT_TRUE(c.isClass(physics.get())) << c.className;
    expectBaseDefaults(*physics, subConfigIndex);
    if (c.ownMembers) c.ownMembers(*physics);
  }
}

TEST_F(PhysicsFactory, RefusedTypeEndsTheProcessWithACrashReportEntry) {
  QB_EXPECT_FATAL(createPhysics(0, pt_ACOUSTIC), "Wrong physics type iin createPhysics ");
}

TEST(PhysicsFactoryRegistry, SupportedTypeWithoutItsLibraryStopsNamingTheType) {
  // Needs a registry without an SL maker, so registerSLPhysics must not have run earlier in the
  // same process. The order below matters too: the stop is checked before the maker is registered.
  EXPECT_EQ(physicsMakerOf(pt_SL), nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([] { createPhysics(0, pt_SL); }),
            "the physics of type SL is not available\n");
  registerSLPhysics();
  EXPECT_NE(physicsMakerOf(pt_SL), nullptr);
  // A type the factory does not support has no place in the registry: the lookup gives null, and
  // an attempt to register a maker for it stops.
  EXPECT_EQ(physicsMakerOf(pt_COH), nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([] { registerPhysicsMaker(pt_COH, nullptr); }),
            "no physics maker can be registered for type 5\n");
}

// The conservation-law types as the CL maker reads them from the sub-configuration.
struct CLTypeCase {
  int clType;
  std::function<bool(const PhyPhysics*)> isClass;  // null: refused
};

TEST(ConservationLawPhysics, TypesTwoAndThreeAreBuiltAndTheOthersStopPlainly) {
  const std::vector<CLTypeCase> cases = {
      {2, &isA<ThermalPhysics>}, {3, &isA<AdvDiffPhysics>}, {0, nullptr}, {1, nullptr},
      {4, nullptr}};
  for (const CLTypeCase& c : cases) {
    SCOPED_TRACE("CL type " + std::to_string(c.clType));
    // An empty std::function marks a refused type. These stops are plain with status 1, unlike the
    // factory's own refusal, which is Fatal with status 2.
    if (!c.isClass) {
      const auto stop = qbtest::fatalStopOf([&] { makeCLPhysicsOfType(c.clType); });
      ASSERT_TRUE(stop.has_value());
      EXPECT_EQ(stop->form, FatalForm::Plain);
      EXPECT_EQ(stop->status, 1);
      EXPECT_EQ(stop->text, "Wrong CL type in ICLUserFuncFactory\n");
      continue;
    }
    const std::unique_ptr<PhyPhysics> physics = makeCLPhysicsOfType(c.clType);
    EXPECT_TRUE(c.isClass(physics.get()));
    EXPECT_TRUE(isA<CLPhysics>(physics.get()));
    // No sub-configuration index is involved in this direct call, so the index keeps its default
    // 0.
    expectBaseDefaults(*physics, 0);
  }
}

// A run configuration whose sub-configuration 1 is a conservation law of the given type.
class CLRunConfiguration {
public:
  // Sets up two sub-configurations that differ unless clType is 2, so a test can tell whether the
  // requested index was really used. config is constructed before this body runs.
  explicit CLRunConfiguration(int clType) {
    installPhySubConfigs();
    for (int i = 0; i < 2; ++i) {
      auto sub = std::make_unique<PhySubConfig>(pt_CL);
      sub->physics_options.resize(1);
      sub->physics_options(0) = i == 1 ? clType : 2;
      // release gives up ownership here, so sub does not delete the object that subConf now refers
      // to.
      config.subConf.emplace_back(sub.release());
    }
  }
  PhyConfig config;
};

TEST_F(PhysicsFactory, ConservationLawTypeComesFromTheSubConfiguration) {
  {
    // createPhysics is not handed the configuration; having run alive is what lets it find one.
    // Each block ends its run before the next begins, so two configurations never exist together.
    CLRunConfiguration run(3);
    const std::unique_ptr<PhyPhysics> physics = createPhysics(1, pt_CL);
    EXPECT_TRUE(isA<AdvDiffPhysics>(physics.get()));
    expectBaseDefaults(*physics, 1);
    // Index 0 always holds type 2, so the same run yields ThermalPhysics here and AdvDiffPhysics
    // for index 1.
    EXPECT_TRUE(isA<ThermalPhysics>(createPhysics(0, pt_CL).get()));
  }
  {
    CLRunConfiguration run(2);
    EXPECT_TRUE(isA<ThermalPhysics>(createPhysics(1, pt_CL).get()));
  }
  {
    // The value 5 gets through the sub-configuration and is refused only by the CL maker, hence
    // the plain form.
    CLRunConfiguration run(5);
    const auto stop = qbtest::fatalStopOf([] { createPhysics(1, pt_CL); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->form, FatalForm::Plain);
    EXPECT_EQ(stop->text, "Wrong CL type in ICLUserFuncFactory\n");
    // The run has sub-configurations 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(qbtest::stopMessageOf([] { createPhysics(2, pt_CL); }),
              "no sub-configuration 2 for a conservation-law physics\n");
  }
}

TEST(ConservationLawPhysics, WrongTypeEndsWithStatusOneAndNoCrashReport) {
  // The call runs in a child process that really exits. The anchors require the error output to be
  // this one line and nothing more.
  EXPECT_EXIT(makeCLPhysicsOfType(7), ::testing::ExitedWithCode(1),
              "^Wrong CL type in ICLUserFuncFactory\n$");
  EXPECT_EQ(qbtest::readFileOrEmpty("crash_report.txt"), "");
}

// Arguments for calling the bodies the shells answer themselves.
struct Args {
  ptCoords crds;
  PhyFieldVals fldVals;
  PhyElementFields values;
  CellBasisValues basis;
  FacetCrdFlags flags;
  GPDescriptor desc;
  vTensor<double> tensor;
  vTensor<int> flags4;
  std::vector<PhyFldC> pfcsA, pfcsB;
  std::map<PhyFldC, vTensor<double>> bcValues;
  std::map<PhyFldC, vTensor<int>> bcFlags;
  bool both = false;

  // The boundary-condition values of the physics for one velocity key.
  void boundaryValues(PhyPhysics& p) {
    // The results arrive in bcValues and bcFlags, which the case inspects after this returns.
    p.Compute_BCValues(desc, desc, crds, {PhyFldC(pf_Vel, Val)}, bcValues, bcFlags, 0, false,
                       prescribedBndryT, {1.0, 0.0});
  }
};

struct BodyCase {
  const char* what;
  // A function and not an object, so every case runs on a new physics without state from the one
  // before.
  std::function<std::unique_ptr<PhyPhysics>()> make;
  std::function<void(PhyPhysics&, Args&)> call;
  std::string stop;  // "(no stop)" when the body returns
};

TEST(PhysicsShellBodies, BodiesTheShellsAnswerThemselves) {
  auto thermal = [] { return makeCLPhysicsOfType(2); };
  auto advDiff = [] { return makeCLPhysicsOfType(3); };
  auto diff = [] { return std::unique_ptr<PhyPhysics>(new DiffPhysics()); };
  auto ode = [] { return std::unique_ptr<PhyPhysics>(new ODEPhysics()); };
  auto dm = [] { return std::unique_ptr<PhyPhysics>(new DMPhysics()); };
  // Gives access to the CLPhysics interface; casting a reference throws std::bad_cast if the
  // object is of another kind. The cases capture this lambda by reference, so they must not
  // outlive the test body.
  auto cl = [](PhyPhysics& p) -> CLPhysics& { return dynamic_cast<CLPhysics&>(p); };
  const std::vector<BodyCase> cases = {
      {"AdvDiff Riemann values", advDiff,
       [](PhyPhysics& p, Args& a) {
         p.Compute_RiemannStarValues(a.crds, a.fldVals, a.basis, 0, 0, intSAssembly, a.flags,
                                     ValDValReq{}, a.both, a.pfcsA, a.pfcsB);
       },
       "Need to implement this in specific physics \n"},
      {"AdvDiff flux magnitude", advDiff,
       [&](PhyPhysics& p, Args& a) {
         cl(p).computeFluxMagnitude(a.crds, a.fldVals, nullptr, -1, ValDValReq{}, 0);
       },
       "funciton not implemented.\n"},
      {"AdvDiff space flux", advDiff,
       [&](PhyPhysics& p, Args& a) { cl(p).computeSpaceFlux(a.crds, a.values, ValDValReq{}, 2, -1); },
       "Specific CL physics should implement this now \n"},
      {"AdvDiff time flux", advDiff,
       [&](PhyPhysics& p, Args& a) {
         cl(p).computeTimeFlux(a.desc, a.crds, a.values, ValDValReq{}, 2, -1);
       },
       "Specific CL physics should implement this now \n"},
      {"Thermal point parameter", thermal,
       [&](PhyPhysics& p, Args& a) { cl(p).getPointParameter(a.crds, 0); },
       "Not implemented yet \n"},
      {"Thermal flags", thermal,
       [](PhyPhysics& p, Args& a) { p.getMatFlagsPhysics(a.desc, 0, 2, nullptr, 1, a.flags4); },
       "Not yet implementted THERMAL \n"},
      {"AdvDiff flags", advDiff,
       [](PhyPhysics& p, Args& a) {
         // The same call stops for ThermalPhysics in the case above; here it succeeds and returns
         // true.
         EXPECT_TRUE(p.getMatFlagsPhysics(a.desc, 0, 2, nullptr, 1, a.flags4));
       },
       "(no stop)"},
      {"AdvDiff material scalar", advDiff,
       [](PhyPhysics& p, Args& a) {
         // AdvDiffPhysics answers false without stopping, while ODEPhysics, in the last case,
         // falls back to the base body, which stops.
         EXPECT_FALSE(p.getMatDBScalarPhysics(a.desc, a.crds, 0, 5, a.tensor, 0, 0));
       },
       "(no stop)"},
      {"Diff outflow after the solve", diff,
       [](PhyPhysics& p, Args& a) {
         EXPECT_TRUE(p.Compute_Facet_outflowT_PostSol(a.crds, a.fldVals, a.basis, 0, 0, a.flags));
       },
       "(no stop)"},
      {"ODE boundary-condition values", ode,
       [](PhyPhysics& p, Args& a) {
         // Empty maps mean that the body returns without adding an entry, not even for the
         // velocity key it was asked about.
         a.boundaryValues(p);
         EXPECT_TRUE(a.bcValues.empty());
         EXPECT_TRUE(a.bcFlags.empty());
       },
       "(no stop)"},
      {"DM boundary-condition values", dm,
       [](PhyPhysics& p, Args& a) {
         a.boundaryValues(p);
         EXPECT_TRUE(a.bcValues.empty());
         EXPECT_TRUE(a.bcFlags.empty());
       },
       "(no stop)"},
      {"ODE wave speed", ode,
       [](PhyPhysics& p, Args& a) { EXPECT_EQ(p.getWaveSpeed(a.desc, a.crds, 0), 0.0); },
       "(no stop)"},
      // What the shells leave to the base.
      {"ODE interior PostSol is the base's", ode,
       [](PhyPhysics& p, Args& a) { p.Compute_Interior_PostSol(a.crds, a.fldVals, a.basis, -1, 0); },
       // The base reads its request lists from the sub-configuration; there is no run here.
       "a physics asked its sub-configuration without a run configuration\n"},
      {"AdvDiff boundary-condition values", advDiff,
       [](PhyPhysics& p, Args& a) {
         // A descriptor without flags is boundary kind 0: conc = 1 prescribed.
         a.boundaryValues(p);
         // The request names pf_Vel, but the answer is stored under pf_conc. Indexing the map
         // would create a missing key, so it is the value 1.0 that proves the entry was written.
         EXPECT_EQ(a.bcValues[PhyFldC(pf_conc, Val)](), 1.0);
         EXPECT_EQ(a.bcFlags[PhyFldC(pf_conc, Val)](), 1);
       },
       "(no stop)"},
      {"ODE material scalar is the base's", ode,
       [](PhyPhysics& p, Args& a) { p.getMatDBScalarPhysics(a.desc, a.crds, 0, 5, a.tensor, 0, 0); },
       "function should be provided by the derived class!\n"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Args args;
    const std::unique_ptr<PhyPhysics> physics = c.make();
    // stopMessageOf returns "(no stop)" when the call returns normally, so bodies that stop and
    // bodies that return share one comparison.
    EXPECT_EQ(qbtest::stopMessageOf([&] { c.call(*physics, args); }), c.stop);
  }
}

TEST_F(PhysicsFactory, EveryShellIsDestroyedThroughItsBase) {
  // Under the sanitizers this also proves that each object is released whole through the base's
  // virtual destructor. Storage that the solid members share with an outside array survives them.
  blitz::Array<double, 2> kept(2, 3);
  kept = 4.0;
  // These are the types the factory test above builds; the conservation laws follow after the loop
  // because they come from their own maker.
  for (int type : {2, 4, 6, 7, 8, 9}) {
    SCOPED_TRACE("type " + std::to_string(type));
    std::unique_ptr<PhyPhysics> physics = createPhysics(1, type);
    SLSolidMembers* solid = nullptr;
    if (auto* sl = dynamic_cast<SLPhysics*>(physics.get())) solid = &sl->solid;
    if (auto* diff = dynamic_cast<DiffPhysics*>(physics.get())) solid = &diff->solid;
    // Only types 2 and 9 have solid members. They are filled so that the destructor has real
    // storage to release.
    if (solid != nullptr) {
      // reference makes the member share the memory of kept instead of copying it, so destroying
      // the physics must drop one reference and leave the data alone.
      solid->rigidBodyCoefficients.reference(kept);
      solid->rigidBodyProjection.basisInnerProducts.resize(2, 2);
      solid->projectionCell.indices = {1, 2, 3};
    }
    physics->tensorFld.resize(2);
    physics->postSolTensors.resize(1);
    physics.reset();
    // 2 x 3 gives 6 elements, and the last one, at (1, 2), must still hold 4.0 after the physics
    // is gone.
    EXPECT_EQ(kept.size(), 6);
    EXPECT_EQ(kept(1, 2), 4.0);
  }
  for (int clType : {2, 3}) makeCLPhysicsOfType(clType).reset();
}

}  // namespace
