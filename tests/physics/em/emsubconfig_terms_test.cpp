// The weak form that the electromagnetic sub-configuration declares, the reference solutions it
// sets up for problems 8, 11 and 18 from its material blocks, and the constant material it gives
// for an exact solution.
#include "physics/em/emsubconfig.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/flagdata.h"
#include "config/phyconfig.h"
#include "physics/error/emexact.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Weak-form terms
// ---------------------------------------------------------------------------------------------

// One expected term. `time` marks the electric time terms, which a parabolic run drops.
struct Term {
  PhyFldC weight;
  PhyFldC field;
  PhyFldC star;
  wfProductT product;
  double factor;
  bool starSourceVal;
  bool time;
};

struct Lists {
  std::vector<Term> interior, sdx, sdt;
};

// E is field 40 (its flux D 45, its current 64), H is 50 (B 55, current 65), the nonlinear H flux
// 53. The curl term carries the sign of the curl in each equation: dD/dt = curl H - J and
// dB/dt = -curl E, moved to the weight in the weak form.
const PhyFldC none(0, 0);

Lists weightFormTerms() {
  Lists l;
  l.interior = {
      {{40, DT}, {45, Val}, none, wfp_L, 1.0, false, true},
      {{40, Curl}, {50, Val}, none, wfp_L, 1.0, false, false},
      {{40, Val}, {64, Val}, none, wfp_L, -1.0, false, false},
      {{50, DT}, {55, Val}, none, wfp_L, 1.0, false, false},
      {{50, Curl}, {40, Val}, none, wfp_L, -1.0, false, false},
      {{50, Val}, {65, Val}, none, wfp_L, -1.0, false, false},
  };
  l.sdt = {
      {{40, Val}, {45, Star}, {45, Star}, wfp_L, -1.0, false, true},
      {{50, Val}, {55, Star}, {55, Star}, wfp_L, -1.0, false, false},
  };
  l.sdx = {
      {{40, Val}, {50, Star}, {50, Star}, wfp_X, -1.0, false, false},
      {{50, Val}, {40, Star}, {40, Star}, wfp_X, 1.0, false, false},
  };
  return l;
}

Lists residualFormTerms() {
  Lists l;
  l.interior = {
      {{40, Val}, {45, DT}, none, wfp_L, -1.0, false, true},
      {{40, Val}, {50, Curl}, none, wfp_L, 1.0, false, false},
      {{40, Val}, {64, Val}, none, wfp_L, -1.0, false, false},
      {{50, Val}, {55, DT}, none, wfp_L, -1.0, false, false},
      {{50, Val}, {40, Curl}, none, wfp_L, -1.0, false, false},
      {{50, Val}, {65, Val}, none, wfp_L, -1.0, false, false},
  };
  l.sdt = {
      {{40, Val}, {45, Val}, {45, Star}, wfp_L, -1.0, true, true},
      {{50, Val}, {55, Val}, {55, Star}, wfp_L, -1.0, true, false},
  };
  l.sdx = {
      {{40, Val}, {50, Val}, {50, Star}, wfp_X, -1.0, true, false},
      {{50, Val}, {40, Val}, {40, Star}, wfp_X, 1.0, true, false},
  };
  return l;
}

bool isElectric(const Term& t) { return t.weight.phyF == 40; }

void expectList(const std::vector<FEMTerm>& got, const std::vector<Term>& expected,
                bool electricFactorsConstant, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("term " + std::to_string(i));
    const FEMTerm& g = got[i];
    const Term& e = expected[i];
    EXPECT_EQ(g.weight.phyF, e.weight.phyF);
    EXPECT_EQ(g.weight.cT, e.weight.cT);
    EXPECT_EQ(g.field.phyF, e.field.phyF);
    EXPECT_EQ(g.field.cT, e.field.cT);
    EXPECT_EQ(g.star.phyF, e.star.phyF);
    EXPECT_EQ(g.star.cT, e.star.cT);
    EXPECT_EQ(g.wfProductT, e.product);
    EXPECT_DOUBLE_EQ(g.termConstantFactor, e.factor);
    EXPECT_EQ(g.StarSource_Val, e.starSourceVal);
    EXPECT_EQ(g.hasConstantFactor, isElectric(e) ? electricFactorsConstant : true);
    EXPECT_EQ(g.crdSys, cartSys);
    EXPECT_EQ(g.e_IndexField, -4);
    EXPECT_FALSE(g.fieldOnlyFunctionOfOwningElement);
  }
}

// A sub-configuration read from an empty block in a 2-D run of the given equation type, with
// the nonlinear H flux field switched on or off.
struct TermsFixture {
  TermsFixture(pdeTypeT pdeType, bool extraField, int factor) : run(std::make_unique<PhyConfig>()) {
    run->coordMng.spaceDim = 2;
    run->coordMng.spaceDimMax = 2;
    run->pdePseudoTimeMngr.pdeType = pdeType;
    sub.pConf = run.get();
    std::istringstream in("{ form default }");
    std::string formName;
    sub.readSpecific(in, formName);
    sub.physics_options(8) = extraField ? 1 : 0;
    sub.EMFormulationFactor = factor;
  }
  ~TermsFixture() { sub.pConf = nullptr; }
  std::unique_ptr<PhyConfig> run;
  EMSubConfig sub;
};

}  // namespace

// Every combination of formulation, equation type, extra field and factor: the three lists with
// their selectors, products, factors and flags. femWR with the extra field stops (next test).
TEST(EMSubConfigTerms, ListsByFormulationEquationExtraFieldAndFactor) {
  for (int femFT : {0, 1})
    for (bool parabolic : {false, true})
      for (bool extra : {false, true})
        for (int factor : {1, 2}) {
          if (femFT == 1 && extra) continue;
          SCOPED_TRACE(std::string(femFT == 0 ? "femWF" : "femWR") +
                       (parabolic ? " parabolic" : " hyperbolic") +
                       (extra ? " with H flux" : "") + " factor " + std::to_string(factor));
          TermsFixture f(parabolic ? pdet_parabolic : pdet_hyperbolic, extra, factor);
          f.sub.setFEMTermsBase(femFT);
          EXPECT_EQ(f.sub.isParabolic, parabolic ? 1 : 0);

          Lists e = femFT == 0 ? weightFormTerms() : residualFormTerms();
          if (extra) {
            e.interior.push_back({{50, DX}, {53, Val}, none, wfp_L, 1.0, false, false});
            e.sdx.push_back({{50, Val}, {53, Star}, {0, Star}, wfp_L, -1.0, false, false});
          }
          for (std::vector<Term>* list : {&e.interior, &e.sdx, &e.sdt}) {
            std::vector<Term> kept;
            for (Term t : *list) {
              if (parabolic && t.time) continue;
              t.factor *= factor;
              kept.push_back(t);
            }
            *list = kept;
          }
          const FemAsbmlyInst& got = f.sub.femAsbmlyInstBase;
          expectList(got.weightField_Assembly_InteriorBase_Omega, e.interior, !extra, "interior");
          expectList(got.weightField_Assembly_FacetBase_sdx, e.sdx, !extra, "sdx");
          expectList(got.weightField_Assembly_FacetBase_sdt, e.sdt, !extra, "sdt");
        }
}

TEST(EMSubConfigTerms, ResidualFormWithTheHFluxFieldStops) {
  QB_EXPECT_FATAL(
      {
        TermsFixture f(pdet_hyperbolic, true, 1);
        f.sub.setFEMTermsBase(1);
      },
      "(hasNLFX && (femFT == femWR)) not implemented\n");
}

// A decided equation type is kept; without a run configuration an undecided one means hyperbolic.
TEST(EMSubConfigTerms, ParabolicSwitchResolution) {
  {
    TermsFixture f(pdet_hyperbolic, false, 1);
    f.sub.isParabolic = 1;
    f.sub.setFEMTermsBase(0);
    EXPECT_EQ(f.sub.isParabolic, 1);
    EXPECT_EQ(f.sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega.size(), 5u);
    EXPECT_EQ(f.sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt.size(), 1u);
  }
  {
    TermsFixture f(pdet_parabolic, false, 1);
    f.sub.pConf = nullptr;
    f.sub.setFEMTermsBase(0);
    EXPECT_EQ(f.sub.isParabolic, 0);
    EXPECT_EQ(f.sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega.size(), 6u);
    EXPECT_EQ(f.sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt.size(), 2u);
  }
}

// A formulation that is neither femWF nor femWR lists the same terms, the time and curl terms
// without selectors and the facet fields without a star of their own.
TEST(EMSubConfigTerms, OtherFormulationLeavesDerivativeTermsEmpty) {
  TermsFixture f(pdet_hyperbolic, false, 1);
  f.sub.setFEMTermsBase(2);
  const std::vector<FEMTerm>& in = f.sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  ASSERT_EQ(in.size(), 6u);
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(in[i].weight.phyF, pf_Void);
    EXPECT_EQ(in[i].field.phyF, pf_Void);
    EXPECT_DOUBLE_EQ(in[i].termConstantFactor, 1.0);
  }
  EXPECT_EQ(in[2].field.phyF, pf_EMJE);
  const std::vector<FEMTerm>& sdx = f.sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdx;
  ASSERT_EQ(sdx.size(), 2u);
  EXPECT_EQ(sdx[0].field.cT, Val);
  EXPECT_FALSE(sdx[0].StarSource_Val);
  EXPECT_EQ(sdx[0].star.cT, Star);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Exact solutions
// ---------------------------------------------------------------------------------------------

// A constant tensor of 3 x 3 whose entry (0, 0) is value; the other entries differ so that a read
// of the wrong entry shows.
vTensor<double> constantTensor(double value) {
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  t.setValue(7.0);
  t(0, 0) = value;
  return t;
}

// A polynomial of the dispersive term: data key (the power) to coefficient.
gNumberL1 polynomial(const std::map<int, double>& coefficients) {
  gNumberL1 p;
  for (const auto& entry : coefficients) {
    p.flagData.getValueRef(entry.first) = gScalar(entry.second);
    flagdata_detail::widenRange(p.flagData.dataKeyRange, entry.first);
  }
  return p;
}

// The material of one block as the exact-solution checks read it.
struct Material {
  int isotropy = 2;
  double eps = 2.0;
  valDepT epsvt = vd_c;
  double mu = 0.5;
  valDepT muvt = vd_c;
  valDepT muSigvt = vd_z;
  valDepT muWlvt = vd_z;
  double sigma = 0.0;
  valDepT sigvt = vd_z;
  valDepT wlvt = vd_z;
  // The level-2 terms of the dispersive number, each a list of polynomials (numerator,
  // denominator, ...).
  std::vector<std::vector<std::map<int, double>>> terms;
};

std::unique_ptr<EMICMat> blockOf(const Material& m) {
  auto block = std::make_unique<EMICMat>();
  block->eps8IsotropyLevel = m.isotropy;
  EMMatIJ& e = block->MatData[0][0];
  e.eps8vt = m.epsvt;
  e.eps8d = constantTensor(m.eps);
  e.sigvt = m.sigvt;
  if (m.sigvt != vd_z) e.sigd = constantTensor(m.sigma);
  e.epswlvt = m.wlvt;
  if (m.wlvt != vd_z) {
    gNumberL3 number;
    for (const auto& term : m.terms) {
      gNumberL2 level2;
      for (const auto& poly : term) level2.numbers.push_back(polynomial(poly));
      number.numbers.push_back(level2);
    }
    e.epswlInst.values.setOrderDimType(2, 3, tenFULL);
    e.epswlInst.values[0] = number;
  }
  EMMatIJ& h = block->MatData[1][1];
  h.eps8vt = m.muvt;
  h.eps8d = constantTensor(m.mu);
  h.sigvt = m.muSigvt;
  h.epswlvt = m.muWlvt;
  return block;
}

// A run of the given dimension and equation type and its sub-configuration, whose polarisation
// is the default of the dimension (codes 11, 21, 30).
struct ExactFixture {
  ExactFixture(int dimension, int problem, pdeTypeT pdeType = pdet_hyperbolic,
               bool smoothDispersion = false)
      : run(std::make_unique<PhyConfig>()) {
    run->coordMng.spaceDim = dimension;
    run->coordMng.spaceDimMax = dimension;
    run->pdePseudoTimeMngr.pdeType = pdeType;
    run->emDispersion = smoothDispersion;
    sub.pConf = run.get();
    sub.EHoptionsBrief = dimension == 3 ? 0 : 1;
    sub.EHoptions = emPolarisationCode(sub.EHoptionsBrief, dimension);
    sub.descData.icbcNo = problem;
  }
  ~ExactFixture() {
    sub.pConf = nullptr;
    run->slabInstant = nullptr;
  }
  void add(int key, const Material& m) { sub.specifics[key] = blockOf(m); }
  std::unique_ptr<PhyConfig> run;
  EMSubConfig sub;
};

// The plane wave's dispersion case and parameters from the material, as the model defines them:
// conductivity w0 = sigma/eps; Debye (denominator d0) w0 = d0, ap = 1/(1 + n0/(eps d0));
// Drude (denominator d1 s) w0 = sqrt(n0/eps), dp = d1/w0; Lorentz (d0 + d1 s)
// w0 = sqrt(d0), dp = d1/w0, ap = 1/(1 + n0/(eps w0^2)).
struct PlaneWaveCase {
  const char* name;
  int dimension;
  int problem;
  pdeTypeT pdeType;
  bool smooth;
  Material material;
  int dispersionCase;
  double ap, dp, w0;
};

Material conducting(double eps, double sigma) {
  Material m;
  m.eps = eps;
  m.sigma = sigma;
  m.sigvt = vd_c;
  return m;
}

Material dispersive(double eps, const std::map<int, double>& numerator,
                    const std::map<int, double>& denominator) {
  Material m;
  m.eps = eps;
  m.wlvt = vd_c;
  m.terms = {{numerator, denominator}};
  return m;
}

Material withEps(double eps, double mu) {
  Material m;
  m.eps = eps;
  m.mu = mu;
  return m;
}

}  // namespace

// Problems 8 and 18 in each dimension: the dispersion case chosen from the material and the
// numbers handed to the plane wave.
TEST(EMSubConfigExact, PlaneWaveSetUpByDimensionAndMaterial) {
  const PlaneWaveCase cases[] = {
      {"lossless 1-D", 1, 8, pdet_hyperbolic, false, withEps(2.0, 0.5), 0, 1.0, 1.0, 1.0},
      {"lossless 2-D, smooth dispersion", 2, 8, pdet_hyperbolic, true, withEps(4.0, 0.25), 0, 1.0,
       1.0, 1.0},
      {"lossless 3-D front", 3, 18, pdet_hyperbolic, false, withEps(3.0, 2.0), 0, 1.0, 1.0, 1.0},
      {"conductivity", 2, 18, pdet_hyperbolic, false, conducting(2.0, 3.0), 1, 1.0, 1.0,
       3.0 / 2.0},
      {"conductivity, parabolic run", 2, 18, pdet_parabolic, false, conducting(2.0, 3.0), 2, 1.0,
       1.0, 1.0},
      {"vanishing permittivity", 1, 8, pdet_hyperbolic, false, conducting(1e-8, 3.0), 2, 1.0, 1.0,
       1.0},
      {"Debye", 2, 8, pdet_hyperbolic, false, dispersive(2.0, {{0, 3.0}}, {{0, 4.0}}), 3,
       1.0 / (1.0 + 3.0 / (2.0 * 4.0)), 1.0, 4.0},
      {"Drude", 3, 8, pdet_hyperbolic, false, dispersive(2.0, {{0, 8.0}}, {{1, 0.5}}), 4, 1.0,
       0.5 / std::sqrt(8.0 / 2.0), std::sqrt(8.0 / 2.0)},
      {"Lorentz", 1, 18, pdet_hyperbolic, false,
       dispersive(2.0, {{0, 3.0}}, {{0, 9.0}, {1, 0.6}}), 5, 1.0 / (1.0 + 3.0 / (2.0 * 9.0)),
       0.6 / 3.0, 3.0},
  };
  for (const PlaneWaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExactFixture f(c.dimension, c.problem, c.pdeType, c.smooth);
    // The block of the other key holds a different material: the check must read its own key.
    const int key = c.dimension == 3 ? 3 : 1;
    f.add(key, c.material);
    f.add(key == 3 ? 1 : 3, withEps(100.0, 100.0));
    f.sub.finalizeSettings();
    EXPECT_EQ(f.sub.phyExactRefSlnsMode, 1);
    EXPECT_TRUE(f.sub.b_SChasExactSolution);
    const EMPlaneWaveSln& wave = *f.sub.refSln.emExact;
    EXPECT_EQ(wave.disp.dispT, c.dispersionCase);
    EXPECT_NEAR(wave.disp.ap, c.ap, 1e-14);
    EXPECT_NEAR(wave.disp.dp, c.dp, 1e-14);
    EXPECT_NEAR(wave.w0, c.w0, 1e-14);
    EXPECT_NEAR(wave.epsilons, c.material.eps / c.ap, 1e-14 * c.material.eps);
    EXPECT_DOUBLE_EQ(wave.mu, c.material.mu);
    EXPECT_DOUBLE_EQ(wave.sigma, c.material.sigvt == vd_z ? 0.0 : c.material.sigma);
    EXPECT_DOUBLE_EQ(wave.disp.muSigma, wave.mu * wave.sigma);
    EXPECT_DOUBLE_EQ(wave.disp.kp.real(), c.smooth ? 5.0 * kPi : kPi);
    EXPECT_EQ(wave.emem, c.problem == 18 ? 1 : 0);
    EXPECT_EQ(wave.EHoption, c.dimension == 3 ? 30 : 10 * c.dimension + 1);
  }
}

// Problem 11: the bar of the materials of keys 1 and 3 in every dimension, with impedance
// sqrt(mu/eps) and speed 1/sqrt(eps mu) on each side.
TEST(EMSubConfigExact, TwoMaterialBar) {
  for (int dimension : {1, 2, 3}) {
    SCOPED_TRACE(dimension);
    ExactFixture f(dimension, 11);
    f.add(1, withEps(2.0, 0.5));
    f.add(3, withEps(8.0, 2.0));
    f.sub.finalizeSettings();
    const twoMediumBar& bar = f.sub.refSln.harmonic.bar;
    EXPECT_EQ(bar.dim, 3);
    EXPECT_DOUBLE_EQ(bar.EL, 1.0 / 2.0);
    EXPECT_DOUBLE_EQ(bar.rhoL, 0.5);
    EXPECT_DOUBLE_EQ(bar.ER, 1.0 / 8.0);
    EXPECT_DOUBLE_EQ(bar.rhoR, 2.0);
    EXPECT_DOUBLE_EQ(bar.ZL, 0.5);
    EXPECT_DOUBLE_EQ(bar.cL, 1.0);
    EXPECT_DOUBLE_EQ(bar.ZR, 0.5);
    EXPECT_DOUBLE_EQ(bar.cR, 0.25);
    EXPECT_EQ(f.sub.phyExactRefSlnsMode, 1);
    EXPECT_TRUE(f.sub.b_SChasExactSolution);
  }
}

// Other problems, and any problem at a slab-solver instant, set nothing up (no block is read).
TEST(EMSubConfigExact, NothingForOtherProblemsOrAtASlabInstant) {
  for (int problem : {0, 1, 9, 12}) {
    ExactFixture f(2, problem);
    f.sub.finalizeSettings();
    EXPECT_EQ(f.sub.phyExactRefSlnsMode, 0) << problem;
    EXPECT_FALSE(f.sub.b_SChasExactSolution) << problem;
  }
  for (int problem : {8, 11, 18}) {
    ExactFixture f(2, problem);
    int slot = 0;
    f.run->slabInstant = reinterpret_cast<WaveSlabSolverOneInstantBase*>(&slot);  // never read
    f.sub.finalizeSettings();
    EXPECT_EQ(f.sub.phyExactRefSlnsMode, 0) << problem;
    EXPECT_FALSE(f.sub.b_SChasExactSolution) << problem;
  }
}

namespace {

struct Refusal {
  const char* name;
  int dimension;
  int problem;
  // Applied to the material of key 1 (key 3 in 3-D and as the second bar material).
  Material material;
  bool missingBlock;
  std::string message;
};

Material changed(Material m, void (*change)(Material&)) {
  change(m);
  return m;
}

const char* const kNotIsotropic =
    "Material properties do not correspond to an isotropic material. Exact solution is not yet "
    "implemented.\n";

}  // namespace

// Every material the references cannot follow, in the order of the checks, and the missing block.
TEST(EMSubConfigExact, Refusals) {
  const Material ok;
  const std::string maxNumerator =
      "For the current implementation maximum power of numerator is 0 (as it models Drude or "
      "Lorentz models)\n";
  const Refusal cases[] = {
      {"anisotropic", 2, 8, changed(ok, [](Material& m) { m.isotropy = 1; }), false,
       kNotIsotropic},
      {"conducting mu", 2, 8, changed(ok, [](Material& m) { m.muSigvt = vd_c; }), false,
       "eps11 (mu) is dispersive which is not yet used for exact solution\n"},
      {"dispersive mu", 1, 18, changed(ok, [](Material& m) { m.muWlvt = vd_c; }), false,
       "eps11 (mu) is dispersive which is not yet used for exact solution\n"},
      {"varying mu", 3, 8, changed(ok, [](Material& m) { m.muvt = vd_s; }), false,
       "mu is not constant"},
      {"varying eps", 2, 8, changed(ok, [](Material& m) { m.epsvt = vd_s; }), false,
       "eps is not constant"},
      {"varying sigma", 2, 18, changed(conducting(2.0, 1.0), [](Material& m) { m.sigvt = vd_f; }),
       false, "sigma is not constant"},
      {"conductivity and dispersion", 2, 8,
       changed(dispersive(2.0, {{0, 1.0}}, {{0, 1.0}}),
               [](Material& m) {
                 m.sigvt = vd_c;
                 m.sigma = 1.0;
               }),
       false, "For the moment, only conductivity OR (Deby, Drude, Lorenz) models are permitted"},
      {"two dispersive terms", 2, 8,
       changed(dispersive(2.0, {{0, 1.0}}, {{0, 1.0}}),
               [](Material& m) { m.terms.push_back(m.terms[0]); }),
       false, "There must be onr dispersion term\n"},
      {"no denominator", 2, 8,
       changed(dispersive(2.0, {{0, 1.0}}, {{0, 1.0}}),
               [](Material& m) { m.terms[0].pop_back(); }),
       false, "Rational Function should have both numerator (set a) and denominator(set 1)\n"},
      {"numerator of power 1", 2, 8, dispersive(2.0, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}),
       false, maxNumerator},
      {"numerator of power 2", 2, 8, dispersive(2.0, {{2, 1.0}}, {{0, 1.0}, {1, 1.0}}), false,
       maxNumerator},
      {"denominator of power 2", 2, 8, dispersive(2.0, {{0, 1.0}}, {{0, 1.0}, {2, 1.0}}), false,
       "Higher order dispersion models (denominator > 2) are not implemented for testing yet\n"},
      {"varying dispersion", 2, 8,
       changed(dispersive(2.0, {{0, 1.0}}, {{0, 1.0}}), [](Material& m) { m.wlvt = vd_s; }),
       false, "only constant epswlinear is supported for exact solution.\n"},
      {"missing block 1", 2, 8, ok, true,
       "material block 1 needed by exact-solution problem 8 is missing"},
      {"missing block 3", 3, 18, ok, true,
       "material block 3 needed by exact-solution problem 18 is missing"},
      {"bar: anisotropic", 2, 11, changed(ok, [](Material& m) { m.isotropy = 0; }), false,
       kNotIsotropic},
      {"bar: conducting eps", 2, 11, conducting(2.0, 1.0), false,
       "eps00 is dispersive which is not yet used for exact solution\n"},
      {"bar: dispersive eps", 2, 11, dispersive(2.0, {{0, 1.0}}, {{0, 1.0}}), false,
       "eps00 is dispersive which is not yet used for exact solution\n"},
      {"bar: varying eps", 2, 11, changed(ok, [](Material& m) { m.epsvt = vd_s; }), false,
       "eps is not constant"},
      {"bar: missing block 3", 1, 11, ok, true,
       "material block 3 needed by exact-solution problem 11 is missing"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    QB_EXPECT_FATAL(
        {
          ExactFixture f(c.dimension, c.problem);
          const int key = c.problem == 11 || c.dimension == 3 ? 3 : 1;
          if (c.problem == 11) f.add(1, withEps(2.0, 0.5));
          if (!c.missingBlock) f.add(key, c.material);
          f.sub.finalizeSettings();
        },
        c.message);
  }
  // A block whose permittivity was never evaluated has no value to read.
  QB_EXPECT_FATAL(
      {
        ExactFixture f(2, 8);
        f.add(1, Material());
        static_cast<EMICMat&>(*f.sub.specifics[1]).MatData[0][0].eps8d = vTensor<double>();
        f.sub.finalizeSettings();
      },
      "the permittivity of material block 1 has no value\n");
}

// The constant material of the descriptor's block: c = 1/sqrt(mu eps), Z = sqrt(mu/eps), Z c and
// Z / c, three entries in each list whatever size the caller gave it.
TEST(EMSubConfigExact, MaterialForExactSolution) {
  ExactFixture f(2, 8);
  Material m = withEps(4.0, 1.0);
  // A conductivity does not enter the constant material.
  m.sigvt = vd_c;
  m.sigma = 5.0;
  f.add(2, m);
  f.add(0, withEps(1.0, 9.0));
  GPDescriptor desc;
  desc.setFlag(2);
  struct Sizes {
    std::size_t c, Z, a, b;
  };
  for (const Sizes& s : {Sizes{0, 0, 0, 0}, Sizes{3, 0, 0, 0}, Sizes{5, 3, 1, 3}}) {
    std::vector<double> c(s.c, -1.0), Z(s.Z, -1.0), a(s.a, -1.0), b(s.b, -1.0);
    f.sub.getMaterialForExactSolution(desc, c, Z, a, b);
    EXPECT_EQ(c, std::vector<double>(3, 0.5));
    EXPECT_EQ(Z, std::vector<double>(3, 0.5));
    EXPECT_EQ(a, std::vector<double>(3, 0.25));
    EXPECT_EQ(b, std::vector<double>(3, 1.0));
  }
  // An empty descriptor reads the block of key 0: eps 1, mu 9.
  std::vector<double> c, Z, a, b;
  f.sub.getMaterialForExactSolution(GPDescriptor(), c, Z, a, b);
  EXPECT_DOUBLE_EQ(c[0], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(Z[1], 3.0);
  EXPECT_DOUBLE_EQ(a[2], 1.0);
  EXPECT_DOUBLE_EQ(b[0], 9.0);
}

TEST(EMSubConfigExact, MaterialForExactSolutionRefusals) {
  struct Case {
    Material material;
    bool missing;
    std::string message;
  };
  const Case cases[] = {
      {changed(Material(), [](Material& m) { m.isotropy = 1; }), false, kNotIsotropic},
      {dispersive(2.0, {{0, 1.0}}, {{0, 1.0}}), false,
       "eps00 is dispersive which is not yet used for exact solution\n"},
      {changed(Material(), [](Material& m) { m.epsvt = vd_s; }), false, "eps is not constant"},
      {Material(), true, "material block 4 needed by exact-solution problem 18 is missing"},
  };
  const auto ask = [](const Case& c) {
    ExactFixture f(2, 18);
    f.add(1, Material());
    if (!c.missing) f.add(4, c.material);
    GPDescriptor desc;
    desc.setFlag(4);
    std::vector<double> s, z, a, b;
    f.sub.getMaterialForExactSolution(desc, s, z, a, b);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    QB_EXPECT_FATAL(ask(c), c.message);
  }
}
