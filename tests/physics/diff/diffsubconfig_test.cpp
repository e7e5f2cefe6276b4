// The diffusion sub-configuration: its option list, its formulation stop, the three weak-form
// term lists (written out here for each case), the field data on both set-up paths, the largest
// Young's modulus and its stop, the material of the exact solutions against the elastic wave
// speeds, the descriptor-materials file and its registration for the diffusion physics type.
#include "physics/diff/diffsubconfig.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "physics/diff/diffphysics.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmatptdatabase.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"

using namespace qb;
using qbtest::descriptorOf;

namespace {

// Only the field and the tensor order are set; other members keep their defaults. Order 0 makes a
// scalar field and order 1 a vector one, which the field data test checks through isScalarField.
phyTensorFieldMaker makerOf(phyF f, int order) {
  phyTensorFieldMaker m;
  m.phyFld = f;
  m.tOrder = order;
  return m;
}

// A diffusion sub-configuration of a run of dimension d named "run", writing into "out".
struct Fixture {
  // Declared before sub on purpose: members are destroyed in reverse order, so sub, which holds a
  // raw pointer to this run in pConf, goes away first.
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  DiffSubConfig sub;
  explicit Fixture(int d = 2, int index = 0) {
    run->coordMng.setUp(true, d + 1, d);
    // The run name, the output directory and the index together form the output path: index 4
    // gives out/run_postSolutionterms_run4.txt.
    run->runName = "run";
    run->outputDirectory = "out";
    sub.pConf = run.get();
    sub.subConfigIndex = index;
  }
  // Replaces the whole list, so its length is exactly what the test passes. That matters because
  // short lists and full lists of six entries are treated differently.
  void setOptions(const std::vector<int>& options) {
    sub.physics_options.resize(static_cast<int>(options.size()));
    for (std::size_t i = 0; i < options.size(); ++i)
      sub.physics_options(static_cast<int>(i)) = options[i];
  }
  // Copies the list into a std::vector so that a whole list can be compared, and printed on
  // failure, in one expectation.
  std::vector<int> options() const {
    return std::vector<int>(sub.physics_options.begin(), sub.physics_options.end());
  }
};

// A term as the test expects it: weight, field and star compT of field f (-1: no star, the key
// stays (0, 0)), factor, has-factor, star-source flag, product.
struct T {
  int w, fld, star;
  double factor;
  bool hasFactor, starSource;
  wfProductT product;
};

// Compares by position, so the order of the terms is part of what is checked. The size check
// returns from this helper alone: it keeps the loop from reading past the shorter list, and the
// caller goes on with its next list.
void expectTerms(const std::vector<FEMTerm>& got, const std::vector<T>& expected, int f,
                 const std::string& label) {
  ASSERT_EQ(got.size(), expected.size()) << label;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(label + ", term " + std::to_string(i));
    const FEMTerm& g = got[i];
    const T& e = expected[i];
    EXPECT_EQ(g.weight, PhyFldC(f, e.w));
    EXPECT_EQ(g.field, PhyFldC(f, e.fld));
    EXPECT_EQ(g.star, e.star < 0 ? PhyFldC(0, 0) : PhyFldC(f, e.star));
    // Exact comparison is fine here, since the expected factors are 1.0 and -1.0, both represented
    // exactly.
    EXPECT_EQ(g.termConstantFactor, e.factor);
    EXPECT_EQ(g.hasConstantFactor, e.hasFactor);
    EXPECT_EQ(g.StarSource_Val, e.starSource);
    EXPECT_EQ(g.wfProductT, e.product);
    // From here on the expected values are the same for each term, which is why T has no column
    // for them.
    EXPECT_EQ(g.crdSys, cartSys);
    EXPECT_EQ(g.e_IndexField, -4);
    EXPECT_FALSE(g.fieldOnlyFunctionOfOwningElement);
  }
}

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// text comparison and not as an exception.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(DiffSubConfigOptions, ExtensionOverwriteAndLevels) {
  {
    // Two entries: extended; entry 1 kept, entry 2 the damping switch.
    Fixture f;
    f.setOptions({0, 1});
    f.sub.setupFormulation();
    // Entries count from 0. The two given values stay, and entries 2 to 5 are filled with 1, 0, -1
    // and 0.
    EXPECT_EQ(f.options(), (std::vector<int>{0, 1, 1, 0, -1, 0}));
    EXPECT_EQ(f.sub.reactionType, 0);
    EXPECT_EQ(f.sub.addedIntOrderInterior4Assembly, 0);
    EXPECT_TRUE(f.sub.dampingFlag);
    EXPECT_TRUE(f.sub.intInterior);
    EXPECT_TRUE(f.sub.intFacet);
    // The reference flags come from the same coordinate manager, asked with 5 for the interior and
    // 3 for the facets. The test thus pins which request the set-up makes, not the manager's own
    // rules.
    DerivOrderFlags interior, facet;
    f.run->coordMng.setRequiredDerivatives(interior, 5, -1);
    f.run->coordMng.setRequiredDerivatives(facet, 3, -1);
    EXPECT_EQ(f.sub.interiorCompL.computeDerOrderMax, interior.computeDerOrderMax);
    EXPECT_EQ(f.sub.interiorCompL.computeD2H, interior.computeD2H);
    EXPECT_EQ(f.sub.facetCompL.computeDerOrderMax, facet.computeDerOrderMax);
    EXPECT_EQ(f.sub.facetCompL.computeDH, facet.computeDH);
  }
  {
    // Six entries: only entry 2 changes; entry 3 is the interior offset, entry 5 the reaction.
    Fixture f;
    // Entry 2 is given as 0 and must come back as 1, so it is overwritten even in a full list. The
    // 7 in entry 4 has to pass through unchanged.
    f.setOptions({0, 0, 0, 2, 7, 3});
    f.sub.setupFormulation();
    EXPECT_EQ(f.options(), (std::vector<int>{0, 0, 1, 2, 7, 3}));
    EXPECT_EQ(f.sub.reactionType, 3);
    EXPECT_EQ(f.sub.addedIntOrderInterior4Assembly, 2);
  }
  {
    // No entry at all: every default.
    Fixture f;
    f.sub.setupFormulation();
    EXPECT_EQ(f.options(), (std::vector<int>{0, 0, 1, 0, -1, 0}));
  }
}

TEST(DiffSubConfigOptions, OnlyTheOneFieldFormulation) {
  // Values on both sides of the accepted 0 are tried, each on a new fixture so that no state
  // carries over from an earlier stop.
  for (int formulation : {1, 2, -1}) {
    Fixture f;
    f.setOptions({formulation, 0});
    QB_EXPECT_FATAL(f.sub.setupFormulation(),
                    "Nothing other than 1F formulation is implemented now\n");
  }
}

TEST(DiffSubConfigTerms, ListsByInertiaNonlinearityAndReaction) {
  struct Case {
    std::string label;
    pdeTypeT pde;
    int nonlinear;
    std::vector<int> options;
    bool inertia, reaction;
  };
  const Case cases[] = {
      {"hyperbolic, linear", pdet_hyperbolic, 0, {0, 0}, true, false},
      {"parabolic", pdet_parabolic, 0, {0, 0}, false, false},
      {"nonlinear", pdet_hyperbolic, 1, {0, 0}, true, false},
      {"reaction", pdet_hyperbolic, 0, {0, 0, 1, 0, -1, 2}, true, true},
      {"parabolic with reaction", pdet_parabolic, 0, {0, 0, 1, 0, -1, 1}, false, true},
      // Entry 5 is read only from a full list.
      {"five entries", pdet_hyperbolic, 0, {0, 0, 1, 0, 4}, true, false},
  };
  // The field shared by all expected keys; it must match the field given to phyTenMaker below.
  const int f = pf_T;
  for (const Case& c : cases) {
    Fixture fx;
    fx.run->pdePseudoTimeMngr.pdeType = c.pde;
    fx.sub.is_nonlinear = c.nonlinear;
    // setupFormulation is not called before the terms are built, so the list reaches
    // setFEMTermsBase as given. With five entries there is no entry 5, and the 4 at the end must
    // not be taken for a reaction type.
    fx.setOptions(c.options);
    fx.sub.phyTenMaker = {makerOf(pf_T, 0)};
    fx.sub.setFEMTermsBase(fx.sub.femFT4Base);
    EXPECT_EQ(fx.sub.inertiaFlag, c.inertia) << c.label;
    // Nonlinearity changes only the weight of two facet terms, the last of sdt and the last of
    // sdx. The interior list keeps XFlux in both cases.
    const int F = c.nonlinear == 1 ? XFluxLin : XFlux;
    std::vector<T> interior;
    // The pushes follow the order in which the terms are expected. The interior list has three
    // fixed terms, plus one in front for inertia and one at the end for a reaction: five for
    // "reaction", four for "parabolic with reaction", three for "parabolic".
    if (c.inertia) interior.push_back({DT2, TFlux, -1, -1.0, true, false, wfp_L});
    interior.push_back({DT, FactorVal, -1, -1.0, true, false, wfp_L});
    interior.push_back({DXSymDT, XFlux, -1, 1.0, true, false, wfp_L});
    interior.push_back({DT, Src, -1, -1.0, true, false, wfp_L});
    if (c.reaction) interior.push_back({DT, ReactionLHS, -1, 1.0, true, false, wfp_L});
    // The projection term is the one entry without a constant factor, though its factor still
    // reads 1.0. Inertia adds the middle term, so the list has three entries with it and two
    // without.
    std::vector<T> sdt = {{Proj, Val, Star, 1.0, false, true, wfp_L}};
    if (c.inertia) sdt.push_back({DT, TFluxStar, Star, 1.0, true, false, wfp_L});
    sdt.push_back({F, DXSym, DXSymStar, 1.0, true, true, wfp_L});
    // Neither inertia nor reaction touches this list. Its second term is the only one expected
    // with the product wfp_R.
    const std::vector<T> sdx = {{DT, XFluxStar, XFluxStar, -1.0, true, false, wfp_L},
                                {F, DT, StarDot, -1.0, true, true, wfp_R}};
    const FemAsbmlyInst& inst = fx.sub.femAsbmlyInstBase;
    expectTerms(inst.weightField_Assembly_InteriorBase_Omega, interior, f, c.label + " interior");
    expectTerms(inst.weightField_Assembly_FacetBase_sdt, sdt, f, c.label + " sdt");
    expectTerms(inst.weightField_Assembly_FacetBase_sdx, sdx, f, c.label + " sdx");
  }
}

TEST(DiffSubConfigTerms, FieldCountAndBaseFormStops) {
  // With no field at all the call must return with three empty lists and no stop.
  Fixture none;
  none.sub.setFEMTermsBase(1);
  EXPECT_TRUE(none.sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega.empty());
  EXPECT_TRUE(none.sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt.empty());
  EXPECT_TRUE(none.sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdx.empty());

  Fixture two;
  two.sub.phyTenMaker = {makerOf(pf_T, 0), makerOf(pf_conc, 0)};
  QB_EXPECT_FATAL(two.sub.setFEMTermsBase(1),
                  "For now only 1 single field is allowed for 1F diffusion equation. For more "
                  "terms, more physics need to be implemented\n");
  Fixture base;
  // One field is a valid count, so the stop below can only come from the base form 0.
  base.sub.phyTenMaker = {makerOf(pf_T, 0)};
  QB_EXPECT_FATAL(base.sub.setFEMTermsBase(0), "This option is not implemented\n");
}

// A weak form read from a file skips the built-in terms; the field data must be the same.
TEST(DiffSubConfigFieldData, SameOnBothSetUpPaths) {
  struct Case {
    phyF field;
    int order;
    int nonlinear;
    pdeTypeT pde;
  };
  const Case cases[] = {{pf_Disp, 1, 0, pdet_hyperbolic},
                        {pf_T, 0, 1, pdet_parabolic},
                        {pf_BDM, 0, 0, pdet_hyperbolic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.field));
    Fixture built, fromFile;
    for (Fixture* fx : {&built, &fromFile}) {
      fx->run->pdePseudoTimeMngr.pdeType = c.pde;
      fx->sub.is_nonlinear = c.nonlinear;
      fx->sub.phyTenMaker = {makerOf(c.field, c.order)};
    }
    // One path builds the terms first, the other goes straight to the table. setPhyFldCTable
    // therefore has to set the field, its order, the inertia flag and the flux components by
    // itself.
    built.sub.setFEMTermsBase(1);
    built.sub.setPhyFldCTable();
    fromFile.sub.setPhyFldCTable();
    for (const DiffSubConfig* s : {&built.sub, &fromFile.sub}) {
      EXPECT_EQ(s->fieldId, c.field);
      EXPECT_EQ(s->fieldOrder, c.order);
      EXPECT_EQ(s->isScalarField, c.order == 0);
      EXPECT_EQ(s->inertiaFlag, c.pde != pdet_parabolic);
      EXPECT_EQ(s->fluxCompT, c.nonlinear == 1 ? XFluxLin : XFlux);
      EXPECT_EQ(s->fluxCompTWeight, s->fluxCompT);
      const int f = c.field;
      // The component numbers are written as literals, so renumbering a component enumerator fails
      // here. Only f varies between the cases: the nonlinear one expects the same slots. The last
      // three slots carry field -1, not a real field.
      const PhyFldC keys[15] = {{f, 0},  {f, 1},  {f, 6}, {f, 8},  {f, 11},
                                {f, 14}, {f, 15}, {f, 27}, {f, 9}, {f, 12},
                                {f, 3},  {f, 36}, {-1, 0}, {-1, 7}, {-1, 0}};
      for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(s->phyFldCTable.slots[i], keys[i]) << i;
      std::vector<PhyFldC> primary;
      s->getPrimaryFieldKeys(primary);
      // The flux key is XFlux even in the nonlinear case, where fluxCompT is XFluxLin.
      EXPECT_EQ(primary, (std::vector<PhyFldC>{PhyFldC(f, DT), PhyFldC(f, XFlux)}));
    }
  }
}

TEST(DiffSubConfigQueries, SpatialTermsAlways) {
  Fixture f;
  EXPECT_FALSE(f.sub.hasOnlyPointTerms());
  EXPECT_TRUE(f.sub.needsSpatialTerms());
  EXPECT_EQ(f.sub.femFT4Base, 1);
  EXPECT_EQ(f.sub.reactionType, 0);
  std::vector<fCrdSys> facets;
  // Starts from a different value so that the check below proves the call wrote cartSys.
  fCrdSys interior = rotSys;
  f.sub.setIntFacetFlags(facets, interior);
  EXPECT_EQ(interior, cartSys);
}

TEST(DiffSubConfigMaterials, LargestYoungsModulusAndItsStop) {
  Fixture f;
  // Without a database the modulus is not known, and the penalty factor cannot be formed.
  f.sub.computeMaterialExtremes();
  // lowest() is the most negative finite double, the neutral start for a maximum; min() would be
  // the smallest positive normal one. Here it also marks a modulus that is not known.
  EXPECT_EQ(f.sub.maxYoungsModulus, std::numeric_limits<double>::lowest());
  EXPECT_EQ(f.sub.maxYoungsModulus, -1.7976931348623157e308);
  QB_EXPECT_FATAL(f.sub.youngsModulusForPenalty(),
                  "the diffusion sub-configuration 0 () has no material data: its largest "
                  "Young's modulus, which scales the penalty E_max / h^2, is not known\n");
  // An empty database must leave the same marker as no database.
  f.sub.matPtDatabase = std::make_unique<SLMatPtDatabase>();
  f.sub.computeMaterialExtremes();
  EXPECT_EQ(f.sub.maxYoungsModulus, std::numeric_limits<double>::lowest());
  // The largest value sits in the middle, so code that kept the first or the last entry would
  // fail.
  const double moduli[] = {2.5, 7.0, -1.0};
  int flag = 1;
  for (double E : moduli) {
    PhyMatPtData data;
    data.properties[SL_E] = qbtest::scalarOf(E);
    f.sub.matPtDatabase->matDatabase[descriptorOf(flag++)] = data;
  }
  // A boundary-level entry is not a material of the cells.
  PhyMatPtData boundary;
  boundary.cellLevel = false;
  // 100 is well above 7, so the maximum would change if this entry were counted.
  boundary.properties[SL_E] = qbtest::scalarOf(100.0);
  f.sub.matPtDatabase->matDatabase[descriptorOf(9)] = boundary;
  // The maximum is a stored result, so it is computed again after the entries were added.
  f.sub.computeMaterialExtremes();
  EXPECT_EQ(f.sub.maxYoungsModulus, 7.0);
  EXPECT_EQ(f.sub.youngsModulusForPenalty(), 7.0);
}

TEST(DiffSubConfigMaterials, ExactSolutionMaterialAgainstElasticWaveSpeeds) {
  // The run's evaluator fixes E, nu and rho (and plane strain).
  const double E = 2.0, nu = 0.25, rho = 3.0;
  // With these numbers G = 2 / 2.5 = 0.8 and lambda = 0.5 / 0.625 = 0.8. The shear speed is
  // sqrt(0.8 / 3), about 0.516, and the longitudinal one sqrt(2.4 / 3), about 0.894, so the two
  // cannot be confused.
  const double G = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  struct Case {
    std::string label;
    int d, order;
    double first, others;  // expected speeds
  };
  // A scalar field has shear waves only, so all its speeds agree. A vector field has the
  // longitudinal speed first and shear speeds after it.
  const Case cases[] = {
      {"scalar 2-D (anti-plane)", 2, 0, std::sqrt(G / rho), std::sqrt(G / rho)},
      {"vector 2-D plane strain", 2, 1, std::sqrt((lambda + 2.0 * G) / rho), std::sqrt(G / rho)},
      {"vector 3-D", 3, 1, std::sqrt((lambda + 2.0 * G) / rho), std::sqrt(G / rho)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(c.d);
    f.run->fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
    f.run->fakeInhomogeneousData->E = E;
    f.run->fakeInhomogeneousData->nu = nu;
    f.run->fakeInhomogeneousData->rho = rho;
    f.run->fakeInhomogeneousData->isPlaneStrain = true;
    f.sub.phyTenMaker = {makerOf(pf_Disp, c.order)};
    f.sub.setPhyFldCTable();
    // speeds is sized by the caller, while the other three start empty and must come back with
    // four entries as well.
    std::vector<double> speeds(4), impedances, moduli, densities;
    if (c.d == 3) {
      // The evaluator's plane flag means nothing in 3-D: the flags come from the database.
      f.run->fakeInhomogeneousData.reset();
      f.sub.matPtDatabase = std::make_unique<SLMatPtDatabase>();
      PhyMatPtData data;
      // The flag tensor is given its order before a value is written through operator().
      data.flags[SLPlaneM].setOrderType(0, tenFULL);
      data.flags[SLPlaneM]() = slpm_3D;
      f.sub.matPtDatabase->matDatabase[descriptorOf(1)] = data;
      // The database entry holds a flag but no properties, so these start values must be used: G3
      // is about 0.385 and l3 about 0.577, giving speeds of about 1.160 and 0.620.
      const double E3 = 1.0, nu3 = 0.3, rho3 = 1.0;  // the start material
      const double G3 = E3 / (2.0 * (1.0 + nu3));
      const double l3 = E3 * nu3 / ((1.0 + nu3) * (1.0 - 2.0 * nu3));
      f.sub.getMaterialForExactSolution(descriptorOf(1), speeds, impedances, moduli, densities);
      ASSERT_EQ(speeds.size(), 4u);
      EXPECT_NEAR(speeds[0], std::sqrt((l3 + 2.0 * G3) / rho3), 1e-13);
      for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(speeds[i], std::sqrt(G3 / rho3), 1e-13);
      // The 3-D case ends here; the expected speeds in its table row, formed from the evaluator's
      // material, are not used.
      continue;
    }
    f.sub.getMaterialForExactSolution(descriptorOf(1), speeds, impedances, moduli, densities);
    ASSERT_EQ(speeds.size(), 4u);
    ASSERT_EQ(impedances.size(), 4u);
    ASSERT_EQ(moduli.size(), 4u);
    ASSERT_EQ(densities.size(), 4u);
    EXPECT_NEAR(speeds[0], c.first, 1e-13);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(speeds[i], c.others, 1e-13);
    for (std::size_t i = 0; i < 4; ++i) {
      // Impedance is rho c and modulus rho c^2. For the longitudinal wave the modulus returns
      // lambda + 2G = 2.4, for shear it returns G = 0.8.
      EXPECT_NEAR(impedances[i], rho * speeds[i], 1e-13);
      EXPECT_NEAR(moduli[i], rho * speeds[i] * speeds[i], 1e-13);
      EXPECT_EQ(densities[i], rho);
    }
  }
  // The unit normalised material of a scalar field: G = E = 1, rho = 1, so every speed is 1.
  Fixture unit(1);
  // Entry 1 is set to 1 here. The start material of the 3-D case has a shear speed of about 0.620,
  // so a result of 1 tells the two materials apart.
  unit.setOptions({0, 1});
  unit.sub.phyTenMaker = {makerOf(pf_T, 0)};
  unit.sub.setPhyFldCTable();
  std::vector<double> speeds(1), impedances, moduli, densities;
  unit.sub.getMaterialForExactSolution(descriptorOf(1), speeds, impedances, moduli, densities);
  ASSERT_EQ(speeds.size(), 1u);
  EXPECT_NEAR(speeds[0], 1.0, 1e-14);
  EXPECT_NEAR(moduli[0], 1.0, 1e-14);
}

TEST(DiffSubConfigMaterials, DescriptorMaterialsFile) {
  Fixture f(2, 4);
  // The folder has to exist before the write, because the writer stops on a missing one, as the
  // end of this test shows. An existing folder is no error here.
  std::filesystem::create_directories("out");
  f.sub.matPtDatabase = std::make_unique<SLMatPtDatabase>();
  PhyMatPtData data;
  data.flags[SLPlaneM].setOrderType(0, tenFULL);
  data.flags[SLPlaneM]() = slpm_antiPlane;
  data.properties[SL_E] = qbtest::scalarOf(1.0);
  // A tensor without any data, which must be written as "data empty" and not skipped.
  data.properties[SL_Cs] = vTensor<double>();
  f.sub.matPtDatabase->matDatabase[descriptorOf(3)] = data;
  f.sub.writeDescriptorMaterials();
  std::ostringstream expected;
  // The tensors are streamed with their own operator here too, so the test fixes the layout around
  // them: flags first, then properties, each block opening with the descriptor line. Tabs and
  // blank lines count, since the whole text is compared.
  expected << "descData.materialFlags\n"
           << "desc\t1\t\t3\t\n"
           << "i\tSLPlaneM\t0\nflag\n" << data.flags[SLPlaneM] << "\n"
           << "\n\ndescData.materialProperties\n"
           << "desc\t1\t\t3\t\n"
           << "i\tSL_E\t2\ndata\n" << qbtest::scalarOf(1.0) << "\n"
           << "i\tSL_Cs\t6\ndata empty\n";
  EXPECT_EQ(fileText("out/run_postSolutionterms_run4.txt"), expected.str());
  // A folder that does not exist is a stop naming the file.
  f.run->outputDirectory = "missing";
  QB_EXPECT_FATAL(f.sub.writeDescriptorMaterials(),
                  "cannot open the file missing/run_postSolutionterms_run4.txt for writing\n");
}

TEST(DiffSubConfigFactory, MakesTheDiffusionRecordForItsType) {
  // Both registrations come before the factory is asked for the type.
  installPhySubConfigs();
  registerDiffPhysics();
  std::unique_ptr<PhySubConfig> made = PhySubConfigFactory(pt_DIFF);
  ASSERT_NE(made, nullptr);
  // The cast gives null for any other record type. The pointer is only borrowed: made keeps
  // ownership until the test ends.
  auto* diff = dynamic_cast<DiffSubConfig*>(made.get());
  ASSERT_NE(diff, nullptr);
  EXPECT_EQ(diff->phyFT, pt_DIFF);
}
