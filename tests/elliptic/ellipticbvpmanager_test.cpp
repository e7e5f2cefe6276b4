// The elliptic manager base through a small subclass whose shapes are closed forms written here:
// component bookkeeping, stability loads, the time-domain sums of boundary values, sources and
// exact solutions against Σ (Re cos ωt − Im sin ωt) and its rate worked out in the test, the
// steady-state ramp and bump, the time-computer slots and the stops.
#include "elliptic/ellipticbvpmanager.h"

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elliptic/emellipticbvpmanager.h"
#include "elliptic/slellipticbvpmanager.h"
#include "functions/joinshapes.h"
#include "functions/startupfiles.h"
#include "common/configmaker.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "postprocess/spatialmesh.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/tensorextraction.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

namespace {

using namespace qb;
using Tensor = vTensor<double>;
using IntTensor = vTensor<int>;

// U and V stand for a field and its time rate: setup() registers V as the rate field of U. Tests
// that ask for rate handling therefore expect V to hold a time derivative, while U still holds the
// plain value.
const PhyFldC kU(pf_Disp, Val);
const PhyFldC kV(pf_Vel, Val);
constexpr int kBCComps = 3;
constexpr int kSrcComps = 2;
constexpr int kExactComps = 2;
// Prescribed components of the two boundary fields.
const int kMarkU[kBCComps] = {1, 0, 1};
// Read with kMarkU, the marks cover three situations: component 0 is prescribed for U only,
// component 1 for V only and component 2 for both. Each field so has one unmarked component, where
// a test can see whether a held value survives.
const int kMarkV[kBCComps] = {0, 1, 1};

// The closed forms of the shapes, per field (0: U, 1: V), component and frequency.
double bcRe(int field, int c, double w, const std::vector<double>& x) {
  // The form stays non-zero at frequency 0, which the steady-state tests need because they
  // evaluate it with w = 0. For field 0, component 0, w = 1.7 and x = (0.3, -0.7) it gives 1 *
  // (0.3 + 0.85) + 0.49 = 1.64. U's component 2 and V's component 0 share the factor 3, so only
  // the imaginary parts tell those two apart.
  return (1.0 + c + 2.0 * field) * (x[0] + 0.5 * w) + x[1] * x[1];
}
// This must stay non-zero for a plain real-mode check to mean something: with cm_realAll the
// manager has to leave this part out, and a vanishing form would hide it if it did not.
double bcIm(int field, int c, double w, const std::vector<double>& x) {
  return (0.5 + c - field) * x[1] * (1.0 + w) - 0.25 * c + 0.1 * w * w;
}
// These are the shapes before the source factors. The manager applies the factors -1 and 2 itself,
// so the tests multiply the sum of these by the factor and not the single shapes.
double srcRe(int i, int j, double w, const std::vector<double>& x) {
  return (1.0 + i + j) * x[0] * (1.0 + w) - 0.3 * j;
}
double srcIm(int i, int j, double w, const std::vector<double>& x) {
  return (0.5 - i + 0.2 * j) * (x[1] + w * w);
}
// The first argument is the index of a sln, not of a field, so each of the three solutions has its
// own amplitude: 1, 2 and 3 times the sine at indices 0, 1 and 2.
double exRe(int sln, int c, double w, const std::vector<double>& x) {
  return (1.0 + sln) * std::sin(x[0] + c) * (2.0 + w);
}
double exIm(int sln, int c, double w, const std::vector<double>& x) {
  return (0.5 + c) * std::cos(x[1] - sln) * (1.0 - 0.3 * w);
}

// The order and size are set first so that the scalar assignment has n entries to fill; vec(2,
// 1.5) is a first-order tensor holding 1.5 twice.
Tensor vec(int n, double value = 0.0) {
  Tensor t;
  t.setOrderDimType(1, n, tenFULL);
  t = value;
  return t;
}
IntTensor ivec(const int* values, int n) {
  IntTensor t;
  t.setOrderDimType(1, n, tenFULL);
  for (int c = 0; c < n; ++c) t[c] = values[c];
  return t;
}

// The subclass: slns as the test sets them; U's rate is V; two sources with factors -1 and 2.
class TestManager : public Elliptic_BVP_Manager {
public:
  // setup() copies this list into slns, and initializeBVP then completes the copy with default
  // fields, kinds and grid positions. The test's own list stays as given, so it has to be filled
  // before initializeBVP is called.
  std::vector<EllipticBVPSln> givenSlns;
  // Indices of frequencies, not frequencies themselves: getSourceShape answers false for an
  // instant listed here, and the time sum must then skip that term.
  std::set<int> instantsWithoutSource;
  std::vector<int> loadSlns, loadParts, loadTypes;
  bool exactAvailable = true;
  // Counts the calls of getEssentialBCShape, so that a test can show that a stability analysis
  // takes its marks without asking for any shape.
  int shapeCalls = 0;

  void setup() override {
    slns = givenSlns;
    // Only the direction from field to rate is entered here. The inverse map, rateFldToFld, is
    // filled during initializeBVP, and a bookkeeping test checks it.
    fldToRateFld.insert_or_assign(kU, kV);
    sourceFlds = {PhyFldC(pf_Vel, Src), PhyFldC(pf_Disp, Src)};
    sourceFactors = {-1.0, 2.0};
  }
  // Writes every component of both fields, unmarked ones too, and leaves it to the caller to pick
  // by the flags. Flags and tensors are created only when empty; repeated calls for one set of
  // maps overwrite the numbers in place, which the allocation test relies on.
  bool getEssentialBCShape(const GPDescriptor&, const GPDescriptor&, const std::vector<double>& x,
                           EllipticFlagMap& flags, EllipticValueMap& re, EllipticValueMap& im, int,
                           int, const std::vector<double>&, int, double w, bool) override {
    ++shapeCalls;
    if (flags[kU].isEmpty()) flags[kU] = ivec(kMarkU, kBCComps);
    if (flags[kV].isEmpty()) flags[kV] = ivec(kMarkV, kBCComps);
    const PhyFldC fields[2] = {kU, kV};
    for (int f = 0; f < 2; ++f) {
      Tensor& r = re[fields[f]];
      Tensor& i = im[fields[f]];
      if (r.isEmpty()) r = vec(kBCComps);
      if (i.isEmpty()) i = vec(kBCComps);
      for (int c = 0; c < kBCComps; ++c) {
        r[c] = bcRe(f, c, w, x);
        i[c] = bcIm(f, c, w, x);
      }
    }
    return true;
  }
  // The first flag of the classification goes to all components of V and the second to all of U.
  // For a facet that lies along no axis the answer is not looked at here; whatever the two flags
  // then hold becomes the marks.
  void getStabilityAnalysisBC(const GPDescriptor&, const GPDescriptor&, const std::vector<double>&,
                              EllipticFlagMap& flags, int, int,
                              const std::vector<double>& normal) override {
    // The flags go through integer arrays because ivec copies from a pointer to int; true becomes
    // 1 and false 0, the same convention as kMarkU and kMarkV.
    int dim = 0, side = 0;
    bool first = false, second = false;
    classifyStabilityBoundary(normal, dim, side, first, second);
    const int a[kBCComps] = {first, first, first};
    const int b[kBCComps] = {second, second, second};
    flags[kV] = ivec(a, kBCComps);
    flags[kU] = ivec(b, kBCComps);
  }
  // Sizes the tensors before it decides whether the instant has a source, so on a false answer
  // they exist but keep zeros or the numbers of an earlier instant. A caller must add nothing for
  // that instant. Resizing only on a different size keeps later calls free of allocation.
  bool getSourceShape(const GPDescriptor&, const std::vector<double>& x,
                      std::vector<Tensor>& re, std::vector<Tensor>& im, int instant,
                      double w) override {
    if (re.size() != 2) re.resize(2);
    if (im.size() != 2) im.resize(2);
    for (int i = 0; i < 2; ++i) {
      if (re[i].isEmpty()) re[i] = vec(kSrcComps);
      if (im[i].isEmpty()) im[i] = vec(kSrcComps);
    }
    if (instantsWithoutSource.count(instant) != 0) return false;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < kSrcComps; ++j) {
        re[i][j] = srcRe(i, j, w, x);
        im[i][j] = srcIm(i, j, w, x);
      }
    return true;
  }
  void getInitialFieldsFromGrid(const PP_PtData&, bool, const PP_FldPosMap&,
                                EllipticValueMap&) override {}
  void getRenderFields(std::vector<PhyFldC>&) override {}
  bool Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(SpatialPt&,
                                                                   std::vector<Tensor>&,
                                                                   int) override {
    return false;
  }
  bool getBarEndEssentialFlags(bool&, bool&, double&, double&) override { return true; }
  // Gives one tensor per sln in the order of slns, so the manager must have run setup() before.
  // The tensors are built anew at each call, unlike those of the boundary and source shapes.
  void getExactSolution(const std::vector<double>& x, std::vector<Tensor>& re,
                        std::vector<Tensor>& im, int, double w, bool) override {
    re.resize(slns.size());
    im.resize(slns.size());
    for (std::size_t s = 0; s < slns.size(); ++s) {
      re[s] = vec(kExactComps);
      im[s] = vec(kExactComps);
      for (int c = 0; c < kExactComps; ++c) {
        re[s][c] = exRe(static_cast<int>(s), c, w, x);
        im[s][c] = exIm(static_cast<int>(s), c, w, x);
      }
    }
  }
  // Hands out three parallel lists: entry i of each names the sln, its part (0 real, 1 imaginary)
  // and the derivative type of one load. bindGridPositions uses them to add derivative types to
  // the bound fields.
  void getLoadLists(std::vector<int>& s, std::vector<int>& p, std::vector<int>& t) override {
    s = loadSlns;
    p = loadParts;
    t = loadTypes;
  }
  bool hasExactSolution() const override { return exactAvailable; }
};

// An omitted imaginary field is passed as pf_None, which marks it as not given. The sampled fields
// at entries 2 and 3 and the sampling flags are left at their defaults for the manager to
// complete.
EllipticBVPSln slnOf(int kind, PhyFldC real, PhyFldC imag = PhyFldC(pf_None, Val)) {
  EllipticBVPSln s;
  s.kind = kind;
  s.femFld[ri_real] = real;
  s.femFld[ri_imag] = imag;
  return s;
}

// Three slns of kinds 0, 1, 2: the first with a rate field and default sampled fields, the second
// with all four fields given, the third with nothing but its real part.
std::vector<EllipticBVPSln> threeSlns() {
  EllipticBVPSln a = slnOf(0, kU, kV);
  EllipticBVPSln b = slnOf(1, PhyFldC(pf_EMEt, Visual), PhyFldC(pf_EMEt, DTVisual));
  // Entries 2 and 3 are the fields sampled for the real and the imaginary part. With both given
  // and both flags 0, the second part is read as a field of its own, EMHt, and not as the time
  // derivative of EMEt.
  b.femFld[2] = PhyFldC(pf_EMEt, Visual);
  b.femFld[3] = PhyFldC(pf_EMHt, Visual);
  b.sampleDtFlag[0] = 0;
  b.sampleDtFlag[1] = 0;
  EllipticBVPSln c = slnOf(2, PhyFldC(pf_T, Val));
  return {a, b, c};
}

// The result is returned by value, so it serves tests that need only the settings. Tests that turn
// grid samples into frequency components go through Fixture, which reads its configuration in
// place.
WaveHoltzOtherPDEConfig configOf(const std::string& text) {
  WaveHoltzOtherPDEConfig config;
  std::istringstream in(text);
  readWaveHoltzConfig(in, config);
  return config;
}

const char* const kOneFrequency = "{ wbase 1.7 }";
// Two added factors beside the base frequency give three frequencies, and three sampling factors
// give one sampling time for each, so the samples can determine the components of all three.
const char* const kThreeFrequencies =
    "{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } }";
// The span of the ramp and the bump, 1.6, is set apart from the base period 2. A manager that
// divided the time by the wrong one of the two would miss the expected factors.
const char* const kSteady = "{ pdeSlnMode SteadyState Tbase 2 T4RampBumpFunctionsSteadyState 1.6 }";

// A manager with its own set-up data, configuration and maps.
struct Fixture {
  // The manager and the settings hold pointers to the members of this struct: changes a test makes
  // to config after construction take effect in the manager, and setting points at maps. A copy of
  // a Fixture would still refer to the original. The manager is declared last, so it is destroyed
  // before the data it points to.
  Elliptic_BVP_Manager_EssentialSetupData setupData;
  WaveHoltzOtherPDEConfig config;
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  TestManager manager;

  Fixture(const std::string& configText, complexModeT mode, std::vector<EllipticBVPSln> slns,
          int dim = 2) {
    // Read in place: assigning a configuration would leave its conversion arrays empty.
    std::istringstream in(configText);
    readWaveHoltzConfig(in, config);
    // Keeps the switch in step with the mode: values and rates are unknowns in a complex problem,
    // values only otherwise. If the two disagreed, initializeBVP would change the mode and the
    // test would run another case than the one it asked for.
    config.useOnlyU = mode != cm_complex;
    setupData.complexST = mode;
    // A load that decodes as no stability load, so boundary values come from getEssentialBCShape.
    setupData.loadNumber = 10010;
    manager.givenSlns = std::move(slns);
    manager.initializeBVP(&setupData, dim, &config, false, maps, setting, keys, at_Unspecified);
  }
};

// ---------------------------------------------------------------- component bookkeeping

struct BookCase {
  // One row of settings and the outcome expected from it. A pair in fem or sampled is (sln index,
  // part), with part 0 for the real and 1 for the imaginary part or rate.
  const char* name;
  pdeSlnModeT mode;
  bool mustMaintain, sampleRates, useOnlyU, factorDT;
  complexModeT complexIn, complexOut;
  std::vector<std::pair<int, int>> fem, sampled;
  // The place of each sln's real and imaginary part in the sampled list, or -1 when that part is
  // not sampled. With the sampled list (0,0), (2,0), (1,1), (2,1), sln 2 has its parts at entries
  // 1 and 3 and its pair is (1, 3).
  std::vector<std::pair<int, int>> gridSubInd; // per sln
  // The kinds after initializeBVP, where 0 is real only, 1 imaginary only and 2 both. A steady
  // problem replaces the given kinds: all become 0, or all 2 when rates are unknowns as well.
  std::vector<int> kinds;
};

// Lists hold real parts first and imaginary parts after them, each in sln order. In WaveHoltz mode
// the kinds 0, 1, 2 therefore give (0,0), (2,0), then (1,1), (2,1). A steady problem takes the
// real part of every sln. Sampled rates, or a rate weight in the residual, extend the sampled list
// beyond the unknowns, so the two lists can differ in length.
TEST(EllipticManagerBookkeeping, ComponentListsForEveryModeAndFlag) {
  using P = std::pair<int, int>;
  const std::vector<BookCase> cases = {
      {"waveholtz, imaginary parts kept, rates not sampled", pdet_WaveHoltz, true, false, false,
       true, cm_complex, cm_complex, {P(0, 0), P(2, 0), P(1, 1), P(2, 1)},
       {P(0, 0), P(2, 0), P(1, 1), P(2, 1)}, {P(0, -1), P(-1, 2), P(1, 3)}, {0, 1, 2}},
      {"waveholtz, imaginary parts kept, rates sampled", pdet_WaveHoltz, true, true, false, true,
       cm_complex, cm_complex, {P(0, 0), P(2, 0), P(1, 1), P(2, 1)},
       {P(0, 0), P(2, 0), P(1, 1), P(2, 1)}, {P(0, -1), P(-1, 2), P(1, 3)}, {0, 1, 2}},
      {"waveholtz, imaginary parts not unknowns, rates not sampled", pdet_WaveHoltz, false, false,
       true, false, cm_realAll, cm_realAll, {P(0, 0), P(2, 0)}, {P(0, 0), P(2, 0)},
       {P(0, -1), P(-1, -1), P(1, -1)}, {0, 1, 2}},
      {"waveholtz, imaginary parts not unknowns, rates sampled", pdet_WaveHoltz, false, true, true,
       false, cm_realAll, cm_realAll, {P(0, 0), P(2, 0)}, {P(0, 0), P(2, 0), P(1, 1), P(2, 1)},
       {P(0, -1), P(-1, 2), P(1, 3)}, {0, 1, 2}},
      {"steady, values only", pdet_SteadyState, true, false, true, false, cm_realAll, cm_realAll,
       {P(0, 0), P(1, 0), P(2, 0)}, {P(0, 0), P(1, 0), P(2, 0)}, {P(0, -1), P(1, -1), P(2, -1)},
       {0, 0, 0}},
      {"steady, values only, rates sampled", pdet_SteadyState, true, true, true, false,
       cm_realAll, cm_realAll, {P(0, 0), P(1, 0), P(2, 0)},
       {P(0, 0), P(1, 0), P(2, 0), P(0, 1), P(1, 1), P(2, 1)}, {P(0, 3), P(1, 4), P(2, 5)},
       {0, 0, 0}},
      {"steady, values only, rate residual", pdet_SteadyState, true, false, true, true,
       cm_realAll, cm_realAll, {P(0, 0), P(1, 0), P(2, 0)},
       {P(0, 0), P(1, 0), P(2, 0), P(0, 1), P(1, 1), P(2, 1)}, {P(0, 3), P(1, 4), P(2, 5)},
       {0, 0, 0}},
      {"steady, values and rates", pdet_SteadyState, true, false, false, true, cm_realAll,
       cm_complex, {P(0, 0), P(1, 0), P(2, 0), P(0, 1), P(1, 1), P(2, 1)},
       {P(0, 0), P(1, 0), P(2, 0), P(0, 1), P(1, 1), P(2, 1)}, {P(0, 3), P(1, 4), P(2, 5)},
       {2, 2, 2}},
      {"steady, imaginary parts not unknowns", pdet_SteadyState, false, false, false, false,
       cm_complex, cm_realAll, {P(0, 0), P(1, 0), P(2, 0)}, {P(0, 0), P(1, 0), P(2, 0)},
       {P(0, -1), P(1, -1), P(2, -1)}, {0, 0, 0}},
      {"steady, imaginary parts not unknowns, rates sampled", pdet_SteadyState, false, true,
       false, false, cm_complex, cm_realAll, {P(0, 0), P(1, 0), P(2, 0)},
       {P(0, 0), P(1, 0), P(2, 0), P(0, 1), P(1, 1), P(2, 1)}, {P(0, 3), P(1, 4), P(2, 5)},
       {0, 0, 0}},
  };
  for (const BookCase& c : cases) {
    SCOPED_TRACE(c.name);
    Elliptic_BVP_Manager_EssentialSetupData setupData;
    WaveHoltzOtherPDEConfig config =
        configOf(c.mode == pdet_WaveHoltz ? kOneFrequency : kSteady);
    // These two switches are not in the configuration text, so they are set between reading and
    // initializeBVP, which derives the component lists from them.
    config.useOnlyU = c.useOnlyU;
    config.b_factor4Residual_DT = c.factorDT;
    setupData.complexST = c.complexIn;
    PP_FldPosMap maps;
    PP_CompTypes4FldPos setting;
    std::vector<PhyFldC> keys;
    TestManager m;
    m.mustMaintainImaginaryParts4IC = c.mustMaintain;
    m.givenSlns = threeSlns();
    m.initializeBVP(&setupData, 2, &config, c.sampleRates, maps, setting, keys, at_Unspecified);
    EXPECT_EQ(m.femComps, c.fem);
    EXPECT_EQ(m.sampledComps, c.sampled);
    EXPECT_EQ(m.numFemComps, static_cast<int>(c.fem.size()));
    EXPECT_EQ(m.numSampledComps, static_cast<int>(c.sampled.size()));
    // The mode in the set-up data is both input and output: a steady problem with values and rates
    // enters as cm_realAll and leaves as cm_complex, and one without imaginary unknowns goes the
    // other way.
    EXPECT_EQ(setupData.complexST, c.complexOut);
    ASSERT_EQ(m.numSlns, 3);
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(m.slns[s].gridSubInd[0], c.gridSubInd[s].first) << s;
      EXPECT_EQ(m.slns[s].gridSubInd[1], c.gridSubInd[s].second) << s;
      EXPECT_EQ(m.slns[s].kind, c.kinds[s]) << s;
    }
    // Every sln is listed under its kind.
    for (int k = 0; k < 3; ++k)
      for (int s : m.slnsByKind[k]) EXPECT_EQ(m.slns[s].kind, k);
    // Together with the loop above this shows that no sln is missing or listed twice: every listed
    // index has the right kind, and the three lists hold three entries in all.
    EXPECT_EQ(m.slnsByKind[0].size() + m.slnsByKind[1].size() + m.slnsByKind[2].size(), 3u);
    // The sampled keys follow the sampled components and the sampled fields of the slns.
    ASSERT_EQ(m.sampledKeys.size(), c.sampled.size());
    // The sampled fields sit two entries after the finite-element ones in femFld. For the
    // component (1,1) the key is femFld[3] of sln 1, with the flag sampleDtFlag[1].
    for (std::size_t i = 0; i < c.sampled.size(); ++i) {
      const auto& sln = m.slns[c.sampled[i].first];
      EXPECT_EQ(m.sampledKeys[i].first, sln.femFld[2 + c.sampled[i].second]);
      EXPECT_EQ(m.sampledKeys[i].second, sln.sampleDtFlag[c.sampled[i].second]);
    }
    EXPECT_EQ(m.integrandRowSizes, std::vector<int>{m.numSampledComps});
    EXPECT_TRUE(m.initialized);
  }
}

TEST(EllipticManagerBookkeeping, DefaultsOfUnsetFields) {
  Fixture f(kOneFrequency, cm_complex, threeSlns());
  const auto& s = f.manager.slns;
  // Sln 0: sampled value and rate of its real-part field.
  EXPECT_EQ(s[0].femFld[2], kU);
  EXPECT_EQ(s[0].sampleDtFlag[0], 0);
  // The second sampled field is the real-part field U with the derivative flag set, not V,
  // although V was given as the imaginary field. The rate is sampled as the time derivative of U.
  EXPECT_EQ(s[0].femFld[3], kU);
  EXPECT_EQ(s[0].sampleDtFlag[1], 1);
  EXPECT_EQ(s[0].femFld[ri_imag], kV);
  // Sln 1 keeps what it gave.
  EXPECT_EQ(s[1].femFld[3], PhyFldC(pf_EMHt, Visual));
  EXPECT_EQ(s[1].sampleDtFlag[1], 0);
  // Sln 2: its imaginary part is carried as the rate of its real-part field.
  EXPECT_EQ(s[2].femFld[ri_imag], PhyFldC(pf_T, DT));
  EXPECT_EQ(s[2].femFld[3], PhyFldC(pf_T, Val));
  EXPECT_EQ(s[2].sampleDtFlag[1], 1);
  // The rate maps are inverses.
  EXPECT_EQ(f.manager.rateFldToFld.at(kV), kU);
  EXPECT_EQ(f.manager.numSourceFlds, 2);
}

// T is sampled twice, as a value and as a rate, yet it takes one position in the maps. Its two
// derivative orders are kept in the component types of that position, so a field may appear twice
// in the component keys but once in the registered keys.
TEST(EllipticManagerBookkeeping, KeysAndRegistrationWithTheMaps) {
  Elliptic_BVP_Manager_EssentialSetupData setupData;
  setupData.complexST = cm_complex;
  WaveHoltzOtherPDEConfig config = configOf(kOneFrequency);
  PP_FldPosMap maps;
  // An entry held before: the new keys come after it.
  const PhyFldC other(pf_StrsL, Val);
  // With position 0 taken, the three new fields must get positions 1, 2 and 3. Starting again from
  // 0 would overwrite the entry that another user of the maps relies on.
  maps.phyName2Pos[other] = 0;
  maps.pos2phyName.insert_or_assign(0, other);
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  TestManager m;
  m.givenSlns = threeSlns();
  m.initializeBVP(&setupData, 2, &config, false, maps, setting, keys, at_Unspecified);
  // Sampled: (0,0) U dt0, (2,0) T dt0, (1,1) EMHt dt0, (2,1) T dt1.
  std::vector<PhyFldC> k;
  std::vector<int> t;
  m.getComponentKeys(true, k, t);
  const std::vector<PhyFldC> expectKeys = {kU, PhyFldC(pf_T, Val), PhyFldC(pf_EMHt, Visual),
                                           PhyFldC(pf_T, Val)};
  EXPECT_EQ(k, expectKeys);
  EXPECT_EQ(t, (std::vector<int>{0, 0, 0, 1}));
  const std::vector<PhyFldC> distinct = {kU, PhyFldC(pf_T, Val), PhyFldC(pf_EMHt, Visual)};
  EXPECT_EQ(keys, distinct);
  for (std::size_t j = 0; j < distinct.size(); ++j) {
    EXPECT_EQ(maps.phyName2Pos.at(distinct[j]), 1 + static_cast<int>(j));
    EXPECT_EQ(maps.pos2phyName.at(1 + static_cast<int>(j)), distinct[j]);
  }
  EXPECT_EQ(maps.phyName2Pos.at(other), 0);
  ASSERT_EQ(setting.fldPosMap, &maps);
  ASSERT_GE(setting.compTypes4Pos.size(), 4u);
  EXPECT_EQ(setting.compTypes4Pos[1].compTypes, std::vector<int>{0});
  // Position 2 is T, the one field needed both as value and as rate, so it lists the orders 0 and
  // 1; the others list 0 alone.
  EXPECT_EQ(setting.compTypes4Pos[2].compTypes, (std::vector<int>{0, 1}));
  EXPECT_EQ(setting.compTypes4Pos[3].compTypes, std::vector<int>{0});
  // Finite-element keys: the same components here (rates sampled because imaginary parts are kept).
  m.getComponentKeys(false, k, t);
  // The finite-element components are also reported through their sampled fields: the component
  // (1,1) gives EMHt here, not the imaginary field EMEt with DTVisual that sln 1 carries.
  EXPECT_EQ(k, expectKeys);
}

TEST(EllipticManagerBookkeeping, StopsOnUnusableSolutionFields) {
  {
    Elliptic_BVP_Manager_EssentialSetupData setupData;
    setupData.complexST = cm_complex;
    WaveHoltzOtherPDEConfig config = configOf(kOneFrequency);
    PP_FldPosMap maps;
    PP_CompTypes4FldPos setting;
    std::vector<PhyFldC> keys;
    TestManager m;
    // A sln without a real-part field cannot be completed, because the defaults of its other
    // fields are derived from that one.
    m.givenSlns = {slnOf(0, PhyFldC(pf_None, Val))};
    QB_EXPECT_FATAL(
        m.initializeBVP(&setupData, 2, &config, false, maps, setting, keys, at_Unspecified),
        "slns[si].femFld[ri_real].phyF should have been provided");
    // The same manager is used again: setup() replaces slns by the new list. This time the
    // real-part field exists but is a space derivative, and only a plain value is accepted.
    m.givenSlns = {slnOf(0, PhyFldC(pf_Disp, DX))};
    QB_EXPECT_FATAL(
        m.initializeBVP(&setupData, 2, &config, false, maps, setting, keys, at_Unspecified),
        "(slns[si].femFld[ri_real].cT != ctVal)");
  }
  // A complex problem whose rates are kept needs a rate weight in the residual.
  {
    Elliptic_BVP_Manager_EssentialSetupData setupData;
    setupData.complexST = cm_complex;
    WaveHoltzOtherPDEConfig config = configOf(kOneFrequency);
    // The mode is complex and the imaginary parts are kept, so the residual contains rates and
    // needs their weight. The manager stops instead of switching the weight on by itself.
    config.b_factor4Residual_DT = false;
    PP_FldPosMap maps;
    PP_CompTypes4FldPos setting;
    std::vector<PhyFldC> keys;
    TestManager m;
    m.givenSlns = threeSlns();
    QB_EXPECT_FATAL(
        m.initializeBVP(&setupData, 2, &config, false, maps, setting, keys, at_Unspecified),
        "To ensure the right DT value is set, we exist rather than overwrite the value. Change "
        "factor4Residual_DT in PDE config.");
  }
}

TEST(EllipticManagerBookkeeping, ReconcilesTheComplexModeWithTheSettings) {
  Elliptic_BVP_Manager_EssentialSetupData setupData;
  setupData.complexST = cm_realAll;
  WaveHoltzOtherPDEConfig config = configOf(kOneFrequency);
  // Two settings are in conflict on purpose: the mode says real, while this switch makes rates
  // unknowns. The switch wins and the mode is changed, with a note in the warnings file.
  config.useOnlyU = false;
  config.b_factor4Residual_DT = true;
  config.factor4Residual_DT = 0.5;
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  TestManager m;
  m.mustMaintainImaginaryParts4IC = false;
  m.givenSlns = threeSlns();
  m.initializeBVP(&setupData, 2, &config, false, maps, setting, keys, at_Unspecified);
  // Values and rates are unknowns, so the problem becomes complex; without imaginary unknowns the
  // rate weight is dropped.
  EXPECT_EQ(setupData.complexST, cm_complex);
  EXPECT_FALSE(config.b_factor4Residual_DT);
  // Both the switch and the number are cleared, in the configuration as well as in the manager, so
  // later readers of either find no leftover weight of 0.5.
  EXPECT_EQ(config.factor4Residual_DT, 0.0);
  EXPECT_FALSE(m.b_factor4Residual_DT);
  // The warnings are written through a stream that stays open between calls. Closing it puts the
  // text on disk before the test reads the file.
  closeStartupFile(StartupFile::EllipticSolverWarnings);
  const std::string warnings = qbtest::readFileOrEmpty("_ellipticSolverWarnings.txt");
  EXPECT_NE(warnings.find("Current value of initializer->complexST = realAll and is changed to "
                          "complex."),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("b_factor4Residual_DT and factor4Residual_DT are set to false / 0."),
            std::string::npos);
}

// ---------------------------------------------------------------- stability loads

TEST(EllipticManagerStability, LoadNumbersDecodeToCodes) {
  struct Case {
    // The case gives the load, dimension and analysis type, then what decoding must answer, the
    // code per axis and the load number left in the set-up data.
    int load, dim, analysis;
    bool stability;
    std::vector<int> codes;
    int loadAfter;
  };
  // From 30000 upwards the decimal digits are codes, the last digit for the first axis. So 30021
  // gives codes 1 and 2. In two dimensions 30121 leaves a digit 1 over and is no stability load,
  // while in three it gives 1, 2, 1. The three numbers just below 30000 stand for one code on all
  // axes: 29999 for 0, 29998 for 4 and 29997 for 8.
  const std::vector<Case> cases = {
      {29999, 2, at_Unspecified, true, {0, 0}, 29999},
      {29998, 3, at_Unspecified, true, {4, 4, 4}, 29998},
      {29997, 1, at_Unspecified, true, {8}, 29997},
      {30021, 2, at_Unspecified, true, {1, 2}, 30021},
      {30121, 2, at_Unspecified, false, {1, 2}, 30121},
      {30121, 3, at_Unspecified, true, {1, 2, 1}, 30121},
      {30000, 2, at_Unspecified, true, {0, 0}, 30000},
      {10010, 2, at_Unspecified, false, {0, 0}, 10010},
      // In a stability analysis a load that is none becomes the all-code-0 load.
      {30121, 2, at_StabilityEigen, true, {0, 0}, 29999},
      {10010, 3, at_StabilityEigen, true, {0, 0, 0}, 29999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.load) + " dim " + std::to_string(c.dim));
    Elliptic_BVP_Manager_EssentialSetupData setupData;
    setupData.loadNumber = c.load;
    TestManager m;
    // Decoding reads only the set-up data, the dimension and the analysis type, so these are set
    // directly and the rest of initializeBVP is not needed.
    m.initializer = &setupData;
    m.spaceDim = c.dim;
    m.analysisType = c.analysis;
    EXPECT_EQ(m.decodeStabilityLoadNumber(), c.stability);
    EXPECT_EQ(m.isStabilityLoad, c.stability);
    // The codes are compared only where decoding fills them: for stability loads, and for numbers
    // from 30000 up even when left-over digits make the answer false. An ordinary load such as
    // 10010 promises nothing about them.
    if (c.stability || c.load >= START_LOAD_NUMBER_STABILITY) {
      EXPECT_EQ(m.stabilityBCCodes, c.codes);
    }
    EXPECT_EQ(setupData.loadNumber, c.loadAfter);
  }
  closeStartupFile(StartupFile::EllipticSolverWarnings);
  EXPECT_NE(qbtest::readFileOrEmpty("_ellipticSolverWarnings.txt")
                .find("Current load number = 10010\nAll side essential BC corresponding to "
                      "loadNumber = (START_LOAD_NUMBER_STABILITY - 1) = 29999 is used.\n"),
            std::string::npos);
}

// A code is 3 * low + high, where low describes the side -1 and high the side +1, each 0 for the
// first flag only, 1 for the second only and 2 for both. Code 5 = 3 * 1 + 2 sets the second flag
// at the low side and both at the high side. This is why 8 is the largest code.
TEST(EllipticManagerStability, CodeTableAgainstFacetNormals) {
  // Per code: the first and second flag on the side -1 and on the side +1.
  const bool table[9][2][2] = {
      {{true, false}, {true, false}}, {{true, false}, {false, true}},
      {{true, false}, {true, true}},  {{false, true}, {true, false}},
      {{false, true}, {false, true}}, {{false, true}, {true, true}},
      {{true, true}, {true, false}},  {{true, true}, {false, true}},
      {{true, true}, {true, true}},
  };
  for (int code = 0; code <= 8; ++code) {
    for (int dim = 0; dim < 3; ++dim) {
      for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
        SCOPED_TRACE("code " + std::to_string(code) + " dim " + std::to_string(dim));
        Elliptic_BVP_Manager_EssentialSetupData setupData;
        // The code on the tested axis, other codes elsewhere.
        int load = START_LOAD_NUMBER_STABILITY;
        int power = 1;
        // The digit of the tested axis gets the code and the other digits get code + 3, + 4 or + 5
        // modulo 9, which never equals it, so reading the wrong digit is noticed. For code 0 on
        // axis 1 the digits are 3, 0 and 5 from the last one, and the load is 30503.
        for (int i = 0; i < 3; ++i, power *= 10) load += (i == dim ? code : (code + 3 + i) % 9) * power;
        setupData.loadNumber = load;
        TestManager m;
        m.initializer = &setupData;
        m.spaceDim = 3;
        ASSERT_TRUE(m.decodeStabilityLoadNumber());
        // The normal is slightly tilted: 0.995 along the axis and 0.05 across it. Such a facet
        // must still count as lying along the axis, so an exact comparison with 1 would fail here.
        std::vector<double> normal(3, 0.05);
        normal[static_cast<std::size_t>(dim)] = sideIndex == 0 ? -0.995 : 0.995;
        // Starting values that are neither a valid axis nor a valid side, so the checks below pass
        // only if the classification writes both.
        int d = 7, side = 7;
        bool first = false, second = false;
        ASSERT_TRUE(m.classifyStabilityBoundary(normal, d, side, first, second));
        EXPECT_EQ(d, dim);
        EXPECT_EQ(side, sideIndex == 0 ? -1 : 1);
        EXPECT_EQ(first, table[code][sideIndex][0]);
        EXPECT_EQ(second, table[code][sideIndex][1]);
      }
    }
  }
}

TEST(EllipticManagerStability, UnclassifiedFacetsAndBadCodes) {
  Elliptic_BVP_Manager_EssentialSetupData setupData;
  // The digits give code 1 on the first axis and code 7 on the second. Code 7 = 3 * 2 + 1 sets
  // both flags on the low side, which is the facet with normal (0, -1) below.
  setupData.loadNumber = 30071;
  TestManager m;
  m.initializer = &setupData;
  m.spaceDim = 2;
  ASSERT_TRUE(m.decodeStabilityLoadNumber());
  int d = 0, side = 0;
  bool first = false, second = false;
  ASSERT_TRUE(m.classifyStabilityBoundary({0.0, -1.0}, d, side, first, second));
  EXPECT_EQ(d, 1);
  EXPECT_EQ(side, -1);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // A slanted facet lies along no axis.
  EXPECT_FALSE(m.classifyStabilityBoundary({0.7071, 0.7071}, d, side, first, second));
  // An unclassified facet is reported by the return value and by outputs that cannot be mistaken
  // for real ones: axis -1 and side -2, where a real side is -1 or 1.
  EXPECT_EQ(d, -1);
  EXPECT_EQ(side, -2);
  // Not a stability load.
  setupData.loadNumber = 10010;
  // The load number is not read again by the classification, so decoding has to run after each
  // change of it. Its answer is false here, and the classification then declines even a facet that
  // lies along an axis.
  m.decodeStabilityLoadNumber();
  EXPECT_FALSE(m.classifyStabilityBoundary({1.0, 0.0}, d, side, first, second));
  // A digit 9 is no code.
  setupData.loadNumber = 30099;
  // Decoding accepts any digit; the range of a code is checked only when a facet of that axis is
  // classified, and there the run stops.
  ASSERT_TRUE(m.decodeStabilityLoadNumber());
  QB_EXPECT_FATAL(m.classifyStabilityBoundary({1.0, 0.0}, d, side, first, second), "Invalid flg");
}

// ---------------------------------------------------------------- boundary values in time

struct TimeCase {
  const char* config;
  complexModeT mode;
};

// A value is the sum over the frequencies of Re cos(wt) - Im sin(wt), and a rate is its time
// derivative, the sum of -w (Re sin(wt) + Im cos(wt)). The derivative is taken of the shape given
// under V itself, not of the shape of U.
TEST(EllipticManagerTime, BoundaryValuesAreTheFrequencySums) {
  const GPDescriptor desc;
  const std::vector<double> x = {0.3, -0.7};
  for (const TimeCase& tc : {TimeCase{kOneFrequency, cm_complex},
                             TimeCase{kThreeFrequencies, cm_complex},
                             TimeCase{kThreeFrequencies, cm_realAll}}) {
    Fixture f(tc.config, tc.mode, threeSlns());
    const std::vector<double>& ws = f.config.ws;
    ASSERT_EQ(ws.size(), std::string(tc.config) == kOneFrequency ? 1u : 3u);
    for (bool rateHandling : {false, true}) {
      for (double t : {0.0, 0.37, 2.9}) {
        SCOPED_TRACE(std::string(tc.config) + " complex " + std::to_string(tc.mode) + " rate " +
                     std::to_string(rateHandling) + " t " + std::to_string(t));
        EllipticFlagMap flags;
        EllipticValueMap values;
        // An unmarked component keeps what it had.
        values[kU] = vec(kBCComps, 42.0);
        // U holds 42 before the call and V has no entry. The call must create V's tensor and write
        // only the marked components, so U's component 1 stays 42 and V's component 0 is 0.
        f.manager.getEssentialBCValues(desc, desc, x, t, flags, values, 0, 0, {}, ws, false,
                                       rateHandling);
        for (int field = 0; field < 2; ++field) {
          const PhyFldC K = field == 0 ? kU : kV;
          const int* mark = field == 0 ? kMarkU : kMarkV;
          // V is U's rate field when rates are handled.
          const bool rate = rateHandling && field == 1;
          ASSERT_FALSE(values[K].isEmpty());
          for (int c = 0; c < kBCComps; ++c) {
            double expect = 0.0;
            if (!mark[c]) {
              expect = field == 0 ? 42.0 : 0.0;
            } else {
              for (double w : ws) {
                const double re = bcRe(field, c, w, x);
                // In the real mode the shape still delivers an imaginary part, and the sum has to
                // leave it out.
                const double im = tc.mode == cm_realAll ? 0.0 : bcIm(field, c, w, x);
                expect += rate ? -w * (re * std::sin(w * t) + im * std::cos(w * t))
                               : re * std::cos(w * t) - im * std::sin(w * t);
              }
            }
            // The tolerance grows with the expected number, since the sums reach different sizes
            // for different frequencies and components, while near zero it stays at 1e-12.
            EXPECT_NEAR(values[K][c], expect, 1e-12 * (1.0 + std::fabs(expect)))
                << "field " << field << " component " << c;
          }
        }
      }
    }
  }
}

TEST(EllipticManagerTime, HomogeneousZeroesEveryMarkedComponent) {
  const GPDescriptor desc;
  const std::vector<double> x = {0.3, -0.7};
  for (const char* text : {kThreeFrequencies, kSteady}) {
    Fixture f(text, cm_complex, threeSlns());
    // The homogeneous request must give the same result with frequencies and with an empty list,
    // in both solution modes: marked components become 0 whatever the shapes are, and unmarked
    // ones of a held tensor stay.
    for (const std::vector<double>& ws : {f.config.ws, std::vector<double>{}}) {
      EllipticFlagMap flags;
      EllipticValueMap values;
      values[kU] = vec(kBCComps, 5.0);
      f.manager.getEssentialBCValues(desc, desc, x, 0.8, flags, values, 0, 0, {}, ws, true,
                                     false);
      for (int c = 0; c < kBCComps; ++c) {
        EXPECT_EQ(values[kU][c], kMarkU[c] ? 0.0 : 5.0) << c;
        if (kMarkV[c]) {
          EXPECT_EQ(values[kV][c], 0.0) << c;
        }
      }
    }
  }
}

// In a steady problem the time only scales the frequency-0 shape: U, which is no rate field,
// follows the ramp, and V, the rate field of U, follows the bump.
TEST(EllipticManagerTime, SteadyStateRampsAndBumps) {
  const GPDescriptor desc;
  const std::vector<double> x = {0.45, 0.2};
  Fixture f(kSteady, cm_realAll, threeSlns());
  ASSERT_EQ(f.manager.pdeSlnMode, pdet_SteadyState);
  const double T = f.config.T4RampBumpFunctionsSteadyState;
  ASSERT_EQ(T, 1.6);
  for (br01Type ramp : {br01_3rdOrder, br01_sin, br01_1stOrder}) {
    for (br01Type bump : {br01_sin, br01_2ndOrder}) {
      // The options are changed after initializeBVP and must still take effect, so the manager has
      // to read them from the configuration at each call and not keep a copy.
      f.config.rampOption4NeumannSteadyState = ramp;
      f.config.bumpOption4DirichletSteadyState = bump;
      for (double t : {0.0, 0.3, 0.8, 1.55, 2.5}) {
        SCOPED_TRACE("t " + std::to_string(t));
        // The time enters as a fraction of T = 1.6: the time 0.8 is the middle at 0.5, 1.55 lies
        // just before the end at about 0.97, and 2.5 lies beyond it at about 1.56, where the
        // factor must still follow the shared function.
        const double r = regularizationJoin(ramp, t / T, nullptr, false);
        const double b = symmetricBump(bump, t / T, nullptr, true, false);
        // Empty entries become the whole shape times the factor.
        EllipticFlagMap flags;
        EllipticValueMap values;
        f.manager.getEssentialBCValues(desc, desc, x, t, flags, values, 0, 0, {}, {}, false,
                                       false);
        for (int c = 0; c < kBCComps; ++c) {
          // Component 1 of U and component 0 of V are unmarked, yet they are filled here, because
          // an empty entry takes the whole scaled shape. This differs from the frequency sum,
          // which leaves them at 0.
          EXPECT_NEAR(values[kU][c], bcRe(0, c, 0.0, x) * r, 1e-13);
          EXPECT_NEAR(values[kV][c], bcRe(1, c, 0.0, x) * b, 1e-13);
        }
        // Held entries change at their marked components only.
        values[kU] = vec(kBCComps, -3.0);
        f.manager.getEssentialBCValues(desc, desc, x, t, flags, values, 0, 0, {}, {}, false,
                                       false);
        for (int c = 0; c < kBCComps; ++c)
          EXPECT_NEAR(values[kU][c], kMarkU[c] ? bcRe(0, c, 0.0, x) * r : -3.0, 1e-13);
        // Rates handled: the rate field's marked components are 0.
        f.manager.getEssentialBCValues(desc, desc, x, t, flags, values, 0, 0, {}, {}, false,
                                       true);
        // A steady state has no rate, so rate handling writes 0 to the marked components of V
        // instead of the bump. The unmarked component is not part of this promise and is not
        // compared.
        for (int c = 0; c < kBCComps; ++c)
          if (kMarkV[c]) {
            EXPECT_EQ(values[kV][c], 0.0);
          }
      }
    }
  }
}

TEST(EllipticManagerTime, StabilityAnalysisTakesTheStabilityMarks) {
  Elliptic_BVP_Manager_EssentialSetupData setupData;
  setupData.complexST = cm_realAll;
  // The digits give code 8 on the first axis and code 4 on the second. The facet tested below
  // belongs to the second axis, so picking the wrong digit would set both flags instead of one.
  setupData.loadNumber = 30048;
  WaveHoltzOtherPDEConfig config = configOf(kOneFrequency);
  config.useOnlyU = true;
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  TestManager m;
  m.givenSlns = threeSlns();
  m.initializeBVP(&setupData, 2, &config, false, maps, setting, keys, at_StabilityEigen);
  ASSERT_TRUE(m.isStabilityLoad);
  EllipticFlagMap flags;
  EllipticValueMap values;
  const GPDescriptor desc;
  // Code 4 on the second axis: the first flag (V) clear, the second (U) set.
  m.getEssentialBCValues(desc, desc, {0.1, 1.0}, 0.5, flags, values, 0, 0, {0.0, 1.0}, {}, true,
                         false);
  // The marks came from getStabilityAnalysisBC and the values are zeros, so no boundary shape was
  // asked for.
  EXPECT_EQ(m.shapeCalls, 0);
  for (int c = 0; c < kBCComps; ++c) {
    EXPECT_EQ(flags[kV][c], 0);
    EXPECT_EQ(flags[kU][c], 1);
    EXPECT_EQ(values[kU][c], 0.0);
  }
}

// The stop needs the three conditions together: no frequencies given, rate handling on, and a
// problem that is not steady. With frequencies the same request is answered by the differentiated
// sum.
TEST(EllipticManagerTime, ZeroingRatesOutsideSteadyStateStops) {
  Fixture f(kOneFrequency, cm_complex, threeSlns());
  EllipticFlagMap flags;
  EllipticValueMap values;
  const GPDescriptor desc;
  QB_EXPECT_FATAL(f.manager.getEssentialBCValues(desc, desc, {0.1, 0.2}, 0.5, flags, values, 0, 0,
                                                 {}, {}, false, true),
                  "Here we are zeroing DY of essential BCs from elliptic BCs. This may not be a "
                  "bug, but right now it assumes only be the case for stead state solution.");
}

// ---------------------------------------------------------------- sources in time

TEST(EllipticManagerTime, SourcesAreTheFrequencySumsTimesTheirFactors) {
  // The factor of a source multiplies the finished sum. Listing instant 1 as empty removes the
  // second of the three frequencies from both parts; with a single frequency the list names no
  // existing instant, and nothing changes.
  const GPDescriptor desc;
  const std::vector<double> x = {0.6, 0.25};
  const double factors[2] = {-1.0, 2.0};
  for (const TimeCase& tc : {TimeCase{kOneFrequency, cm_complex},
                             TimeCase{kThreeFrequencies, cm_complex},
                             TimeCase{kThreeFrequencies, cm_realAll}}) {
    for (const std::set<int>& without : {std::set<int>{}, std::set<int>{1}}) {
      Fixture f(tc.config, tc.mode, threeSlns());
      f.manager.instantsWithoutSource = without;
      const std::vector<double>& ws = f.config.ws;
      for (double t : {0.0, 0.9, 3.3}) {
        std::vector<Tensor> sources;
        ASSERT_TRUE(f.manager.getSourceValues(desc, x, t, sources, ws));
        ASSERT_EQ(sources.size(), 2u);
        for (int i = 0; i < 2; ++i) {
          for (int j = 0; j < kSrcComps; ++j) {
            double expect = 0.0;
            for (std::size_t k = 0; k < ws.size(); ++k) {
              if (without.count(static_cast<int>(k))) continue;
              const double w = ws[k];
              expect += srcRe(i, j, w, x) * std::cos(w * t);
              // With complex unknowns the imaginary part enters with a minus sign; in the real
              // mode the term is left out, as for the boundary values.
              if (tc.mode != cm_realAll) expect -= srcIm(i, j, w, x) * std::sin(w * t);
            }
            expect *= factors[i];
            EXPECT_NEAR(sources[i][j], expect, 1e-12 * (1.0 + std::fabs(expect)))
                << tc.config << " t " << t << " source " << i << " component " << j;
          }
        }
      }
    }
  }
}

// Boundary values and sources in turn at one time, with the frequencies changed between calls
// (and changed back): every answer is the sum of its own frequencies.
TEST(EllipticManagerTime, SumsFollowTheFrequenciesOfEachCallAtOneTime) {
  const GPDescriptor desc;
  const std::vector<double> x = {0.45, -0.2};
  Fixture f(kThreeFrequencies, cm_complex, threeSlns());
  const std::vector<double> ws = f.config.ws;
  std::vector<double> scaled = ws;
  for (double& w : scaled) w *= 1.5;
  const double t = 0.9;
  // The time is the same in all four calls, so anything kept from an earlier call by its time
  // alone would be wrong for the next list. The repeated list tests the reuse, and the return to
  // the first one tests that it is worked out again. Boundary values and sources alternate because
  // either could leave something behind for the other.
  const std::vector<const std::vector<double>*> lists = {&ws, &scaled, &scaled, &ws};
  for (const std::vector<double>* list : lists) {
    SCOPED_TRACE("first frequency " + std::to_string((*list)[0]));
    EllipticFlagMap flags;
    EllipticValueMap values;
    f.manager.getEssentialBCValues(desc, desc, x, t, flags, values, 0, 0, {}, *list, false, false);
    std::vector<Tensor> sources;
    ASSERT_TRUE(f.manager.getSourceValues(desc, x, t, sources, *list));
    ASSERT_FALSE(values[kU].isEmpty());
    for (int c = 0; c < kBCComps; ++c) {
      if (!kMarkU[c]) continue;
      double expect = 0.0;
      for (double w : *list)
        expect += bcRe(0, c, w, x) * std::cos(w * t) - bcIm(0, c, w, x) * std::sin(w * t);
      EXPECT_NEAR(values[kU][c], expect, 1e-12 * (1.0 + std::fabs(expect))) << "component " << c;
    }
    ASSERT_EQ(sources.size(), 2u);
    for (int j = 0; j < kSrcComps; ++j) {
      double expect = 0.0;
      for (double w : *list)
        expect += srcRe(0, j, w, x) * std::cos(w * t) - srcIm(0, j, w, x) * std::sin(w * t);
      expect *= -1.0;  // the first source's factor
      EXPECT_NEAR(sources[0][j], expect, 1e-12 * (1.0 + std::fabs(expect))) << "component " << j;
    }
  }
}

TEST(EllipticManagerTime, SourcesWithoutAnyShapeAnswerFalse) {
  const GPDescriptor desc;
  Fixture f(kThreeFrequencies, cm_complex, threeSlns());
  f.manager.instantsWithoutSource = {0, 1, 2};
  // The tensors start at 7 so that the test can tell an untouched result from a zeroed one: when
  // no frequency has a shape, the answer is false and the caller's numbers stay.
  std::vector<Tensor> sources = {vec(kSrcComps, 7.0), vec(kSrcComps, 7.0)};
  EXPECT_FALSE(f.manager.getSourceValues(desc, {0.1, 0.2}, 1.0, sources, f.config.ws));
  EXPECT_EQ(sources[0][0], 7.0);
  // Without frequencies: the frequency-0 shape, its answer and the factors.
  f.manager.instantsWithoutSource.clear();
  const std::vector<double> x = {0.1, 0.2};
  ASSERT_TRUE(f.manager.getSourceValues(desc, x, 1.0, sources, {}));
  EXPECT_NEAR(sources[1][1], 2.0 * srcRe(1, 1, 0.0, x), 1e-14);
  f.manager.instantsWithoutSource = {0};
  // With an empty frequency list the single shape is asked for as instant 0, so its false answer
  // becomes the answer of the whole call.
  EXPECT_FALSE(f.manager.getSourceValues(desc, x, 1.0, sources, {}));
}

TEST(EllipticManagerTime, PerPointCallsAllocateNothingAfterTheFirst) {
  const GPDescriptor desc;
  Fixture f(kThreeFrequencies, cm_complex, threeSlns());
  EllipticFlagMap flags;
  EllipticValueMap values;
  std::vector<Tensor> sources;
  std::vector<double> x = {0.1, 0.2};
  const std::vector<double> normal;
  // The first pair of calls may allocate: it creates the map entries, the tensors and any working
  // storage. It has to come before the watch below, and the loop must go on using the same maps
  // and vectors.
  f.manager.getEssentialBCValues(desc, desc, x, 0.1, flags, values, 0, 0, normal, f.config.ws,
                                 false, true);
  f.manager.getSourceValues(desc, x, 0.1, sources, f.config.ws);
  const qbtest::AllocationWatch watch;
  double sum = 0.0;
  // Both the position and the time change at each pass, so the trigonometric factors and the
  // shapes are worked out afresh and no pass can get by on the results of the last.
  for (int p = 0; p < 50; ++p) {
    x[0] = 0.01 * p;
    f.manager.getEssentialBCValues(desc, desc, x, 0.1 * p, flags, values, 0, 0, normal,
                                   f.config.ws, false, true);
    f.manager.getSourceValues(desc, x, 0.1 * p, sources, f.config.ws);
    sum += values[kU][0] + sources[0][0];
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

// ---------------------------------------------------------------- exact solutions

TEST(EllipticManagerExact, ValuesAndRatesInTime) {
  // The same expansion as for boundary values is checked for whole solutions, one tensor per sln,
  // and then again after it is spread over the sampled positions.
  const std::vector<double> x = {0.35, 0.8};
  for (const char* text : {kOneFrequency, kThreeFrequencies}) {
    Fixture f(text, cm_complex, threeSlns());
    const std::vector<double>& ws = f.config.ws;
    for (double t : {0.0, 0.55, 4.1}) {
      std::vector<Tensor> values, rates;
      f.manager.computeExactSolutions(x, t, values, rates, ws, false);
      ASSERT_EQ(values.size(), 3u);
      ASSERT_EQ(rates.size(), 3u);
      for (int s = 0; s < 3; ++s) {
        for (int c = 0; c < kExactComps; ++c) {
          double v = 0.0, r = 0.0;
          for (double w : ws) {
            const double re = exRe(s, c, w, x), im = exIm(s, c, w, x);
            v += re * std::cos(w * t) - im * std::sin(w * t);
            r += -w * (re * std::sin(w * t) + im * std::cos(w * t));
          }
          EXPECT_NEAR(values[s][c], v, 1e-12 * (1.0 + std::fabs(v))) << text << " " << s;
          EXPECT_NEAR(rates[s][c], r, 1e-12 * (1.0 + std::fabs(r))) << text << " " << s;
        }
      }
      // Per position of the sampled components: value for the real part, rate for the imaginary.
      std::vector<Tensor> out;
      f.manager.computeExactSolutionAtTime(x, t, out, true, false);
      ASSERT_EQ(out.size(), 4u);
      for (int s = 0; s < 3; ++s)
        for (int ri = 0; ri < 2; ++ri) {
          const int g = f.manager.slns[s].gridSubInd[ri];
          // Parts that are not sampled have position -1 and must not be used as an index: here
          // that is the imaginary part of sln 0 and the real part of sln 1. The other four parts
          // fill positions 0 to 3.
          if (g < 0) continue;
          for (int c = 0; c < kExactComps; ++c)
            EXPECT_EQ(out[g][c], (ri == 0 ? values : rates)[s][c]);
        }
    }
  }
}

TEST(EllipticManagerExact, PerFrequencyAndSteadyState) {
  const std::vector<double> x = {0.35, 0.8};
  Fixture f(kThreeFrequencies, cm_complex, threeSlns());
  std::vector<std::vector<Tensor>> out;
  // The result is indexed by position, then frequency, then component. The entries are the plain
  // real or imaginary parts, without time factor and without a factor w for the imaginary ones.
  f.manager.computeExactSolutionsPerFrequency(x, out, true, false);
  ASSERT_EQ(out.size(), 4u);
  // Positions: sln 0 real 0, sln 2 real 1, sln 1 imaginary 2, sln 2 imaginary 3.
  const int slnAt[4] = {0, 2, 1, 2};
  const int partAt[4] = {0, 0, 1, 1};
  for (int g = 0; g < 4; ++g) {
    ASSERT_EQ(out[g].size(), 3u);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < kExactComps; ++c) {
        const double w = f.config.ws[k];
        const double expect = partAt[g] == 0 ? exRe(slnAt[g], c, w, x) : exIm(slnAt[g], c, w, x);
        EXPECT_NEAR(out[g][k][c], expect, 1e-14) << g << " " << k;
      }
  }
  Fixture s(kSteady, cm_realAll, threeSlns());
  std::vector<Tensor> values, rates;
  // Time 1.0 plays no part in the expected numbers: a steady problem has the real shape at
  // frequency 0 as its solution, without ramp, and rates of 0.
  s.manager.computeExactSolutions(x, 1.0, values, rates, {}, false);
  ASSERT_EQ(values.size(), 3u);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < kExactComps; ++c) {
      EXPECT_EQ(values[i][c], exRe(i, c, 0.0, x));
      EXPECT_EQ(rates[i][c], 0.0);
    }
  EXPECT_TRUE(s.manager.needsExactSolution());
  // The subclass still says that it has an exact solution, but the analysis type overrides this: a
  // natural-mode analysis does not ask for one.
  s.manager.analysisType = at_NaturalMode;
  EXPECT_FALSE(s.manager.needsExactSolution());
}

// ---------------------------------------------------------------- time computer and grid

TEST(EllipticManagerTimeComputer, FilterWeightTimesTheSampledTensors) {
  Fixture f(kThreeFrequencies, cm_complex, threeSlns());
  PP_PtData point;
  point.t = 0.47;
  // Values at the positions of the maps: U at 0, T at 1, EMHt at 2.
  point.rawTensorsAll.resize(3);
  // The outer index is the position in the maps and the inner one the derivative order: slot 0
  // holds values and slot 1 rates. The T entries below therefore serve two sampled components, -2
  // as the value and 0.25 as the rate.
  for (auto& slots : point.rawTensorsAll) slots.resize(11);
  point.rawTensorsAll[0][0] = vec(2, 1.5);
  point.rawTensorsAll[1][0] = vec(1, -2.0);
  point.rawTensorsAll[1][1] = vec(1, 0.25);
  PPTimeLineData data;
  data.fieldMaps = &f.maps;
  ASSERT_EQ(f.maps.position(kU), 0);
  ASSERT_EQ(f.maps.position(PhyFldC(pf_T, Val)), 1);
  std::vector<Tensor> result;
  f.manager.computeTimeIntegrand(point, result, &data);
  // The filter weight worked out from its kernel: (2/Tf)(a0 + Σ cos ω t) for a0 = -1/4.
  double weight = -0.25;
  for (double w : f.config.ws) weight += std::cos(w * point.t);
  // At t = 0 each of the three cosines would be 1 and the weight (2 / Tf) * 2.75. The weight is
  // worked out here from the frequencies and Tf, so it does not depend on the function under test.
  weight *= 2.0 / f.config.Tf;
  ASSERT_EQ(result.size(), 4u);
  EXPECT_NEAR(result[0][1], 1.5 * weight, 1e-13);
  EXPECT_NEAR(result[1][0], -2.0 * weight, 1e-13);
  EXPECT_TRUE(result[2].isEmpty()); // the point holds no EMHt value
  EXPECT_NEAR(result[3][0], 0.25 * weight, 1e-13);
  // The spatial values use the same lookup as the integrand but not the filter weight, so the
  // sampled numbers come back unchanged.
  f.manager.computeSpatialValues(point, result, &data);
  EXPECT_EQ(result[0][0], 1.5);
  EXPECT_EQ(result[3][0], 0.25);
  // A sampled key the maps lack stops, naming it.
  f.maps.phyName2Pos.erase(PhyFldC(pf_EMHt, Visual));
  const std::string stop =
      qbtest::stopMessageOf([&] { f.manager.computeSpatialValues(point, result, &data); });
  EXPECT_NE(stop.find("the field position maps do not hold"), std::string::npos) << stop;
  EXPECT_NE(stop.find("EMHt"), std::string::npos) << stop;
}

TEST(EllipticManagerTimeComputer, BindsFiniteElementComponentsToGridPositions) {
  Fixture f(kOneFrequency, cm_complex, threeSlns());
  // One load on the real part of sln 2, which is T, asks for its DX derivative. After binding, the
  // position of T must therefore list the orders 0 and DX, and no other field is affected.
  f.manager.loadSlns = {2};
  f.manager.loadParts = {0};
  f.manager.loadTypes = {DX};
  TensorFieldMap grid;
  grid.physicsTensorsPos.resize(2);
  const int group = 3;
  TensorPositionTable& cell = grid.physicsTensorsPos[1].at(group, 0);
  // Finite-element components sit at entries 0..3 of row 0.
  const int positions[4] = {11, 12, 13, 14};
  // The grid positions 11 to 14 differ from the component indices 0 to 3, so a binding that stored
  // the index in place of the position would be noticed.
  for (int s = 0; s < 4; ++s) cell.positionAt(0, s) = positions[s];
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  f.manager.bindGridPositions(grid, maps, setting, group, 1);
  EXPECT_EQ(setting.fldPosMap, &maps);
  // (0,0) U at entry 0; (2,0) T at 1; (1,1) EMEt DTVisual at 2; (2,1) T DT at 3.
  EXPECT_EQ(maps.phyName2Pos.at(kU), 11);
  EXPECT_EQ(maps.phyName2Pos.at(PhyFldC(pf_T, Val)), 12);
  // Here the finite-element field itself is bound, the imaginary field DTVisual of EMEt, and not
  // the sampled field EMHt that getComponentKeys reports for the same component.
  EXPECT_EQ(maps.phyName2Pos.at(PhyFldC(pf_EMEt, DTVisual)), 13);
  EXPECT_EQ(maps.phyName2Pos.at(PhyFldC(pf_T, DT)), 14);
  EXPECT_EQ(maps.pos2phyName.at(13), PhyFldC(pf_EMEt, DTVisual));
  ASSERT_GT(setting.compTypes4Pos.size(), 12u);
  EXPECT_EQ(setting.compTypes4Pos[12].compTypes, (std::vector<int>{0, DX}));
  // A component the grid does not hold stops.
  TensorFieldMap empty;
  // The table has both outer entries but no cell for the group, so the stop concerns the absent
  // component and not an index out of range.
  empty.physicsTensorsPos.resize(2);
  QB_EXPECT_FATAL(f.manager.bindGridPositions(empty, maps, setting, group, 1),
                  "Tensor field is not computed in the grid ahead of time");
}

// Per sln (0: real only, 1: imaginary only, 2: both) the components of frequency j at x.
double gridRe(int sln, int j, const std::vector<double>& x) { return x[0] + 0.5 * j - sln; }
double gridIm(int sln, int j, const std::vector<double>& x) { return x[1] * (1.0 + sln) - 0.3 * j; }

// The samples are built from known frequency components, converted on the grid and compared with
// those components at every point. Each sln takes another path: sln 0 has values only, sln 1 rates
// only and sln 2 both.
TEST(EllipticManagerGrid, TimeSamplesToFrequencyComponentsPerSolution) {
  // The configuration singleton and the global coordinate size carry over between tests, so both
  // are reset before a grid is set up here, and the singleton again at the end.
  resetConfigMakerInstance();
  globalCrdSz() = 0;
  const char* const squares =
      "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
      "maxCrdDomain { 2 1 } numberDivs { 2 2 } }";
  for (const char* text : {kThreeFrequencies, kOneFrequency}) {
    SCOPED_TRACE(text);
    Fixture f(text, cm_complex, threeSlns());
    const WaveHoltzOtherPDEConfig& c = f.config;
    const int n = c.getNumInstants();
    PPGrid grid;
    std::istringstream in(squares);
    grid.setupFromStream(in, -1);
    const int groupIn = 1, groupOut = 6;
    std::vector<SpatialPt*> points;
    for (SpatialElement& e : grid.actualMesh.dat)
      for (SpatialPt* p : e.dat) points.push_back(p);
    ASSERT_FALSE(points.empty());
    auto dataOf = [](SpatialPt* p) -> GenPtData_PPWTens& {
      return dynamic_cast<GenPtData_PPWTens&>(*p->gpd);
    };
    // Samples at the sampling times: real-only parts as values Σ Re cos, imaginary-only parts as
    // the rate -Σ ω Im cos of -Σ Im sin, both parts as value and rate of Σ (Re cos - Im sin). Sampled positions: sln 0
    // real 0, sln 2 real 1, sln 1 imaginary 2, sln 2 imaginary 3.
    for (SpatialPt* p : points) {
      GenPtData_PPWTens& d = dataOf(p);
      d.initialize(1);
      const std::vector<double>& x = p->spatialX;
      for (int i = 0; i < n; ++i) {
        // With one instant any time will do, as the conversion then only copies or scales the
        // sample. With several instants the samples must be taken at the configuration's own
        // sampling times, because the conversion assumes them.
        const double t = n == 1 ? 0.4 : c.samplingTimes[i];
        double real0 = 0.0, imag1 = 0.0, value2 = 0.0, rate2 = 0.0;
        for (int j = 0; j < n; ++j) {
          const double w = c.ws[j];
          real0 += gridRe(0, j, x) * std::cos(w * t);
          // The imaginary part contributes -Im sin(wt) to a value, whose rate is -w Im cos(wt).
          // Sampling the rate keeps the cosine as the time function, as for the real-only parts.
          imag1 -= w * gridIm(1, j, x) * std::cos(w * t);
          value2 += gridRe(2, j, x) * std::cos(w * t) - gridIm(2, j, x) * std::sin(w * t);
          rate2 -= w * (gridRe(2, j, x) * std::sin(w * t) + gridIm(2, j, x) * std::cos(w * t));
        }
        TensorTable& cell = d.physicsTensors[0].at(groupIn, i);
        cell.at(0, 0) = vec(1, real0);
        cell.at(0, 1) = vec(1, value2);
        cell.at(0, 2) = vec(1, imag1);
        cell.at(0, 3) = vec(1, rate2);
      }
    }
    // Reads the samples from groupIn, one table per instant, and writes to groupOut one table per
    // frequency. The group numbers differ, so the samples are still there for the comparison
    // below.
    f.manager.timeToFrequencyOnGrid(grid, 0, groupOut, groupIn);
    for (SpatialPt* p : points) {
      const std::vector<double>& x = p->spatialX;
      GenPtData_PPWTens& d = dataOf(p);
      // One sample cannot separate a real from an imaginary part, so the expected result is the
      // sample itself and not gridRe or gridIm. Only the rates are scaled: dividing by -wbase
      // undoes the factor -w of the derivative.
      if (n == 1) {
        // One instant: values copied, rates times -1 / wbase.
        TensorTable& out = d.physicsTensors[0].at(groupOut, 0);
        const TensorTable& in0 = d.physicsTensors[0].at(groupIn, 0);
        EXPECT_NEAR(out.at(0, 0)[0], in0.rows[0][0][0], 1e-12);
        EXPECT_NEAR(out.at(0, 1)[0], in0.rows[0][1][0], 1e-12);
        EXPECT_NEAR(out.at(0, 2)[0], -in0.rows[0][2][0] / c.wbase, 1e-12);
        EXPECT_NEAR(out.at(0, 3)[0], -in0.rows[0][3][0] / c.wbase, 1e-12);
        continue;
      }
      for (int j = 0; j < n; ++j) {
        TensorTable& out = d.physicsTensors[0].at(groupOut, j);
        // Three samples determine the three frequencies of a real-only or imaginary-only part; for
        // sln 2 three values and three rates determine its six numbers together. Solving for them
        // magnifies rounding, hence 1e-9 instead of 1e-12.
        EXPECT_NEAR(out.at(0, 0)[0], gridRe(0, j, x), 1e-9) << j;
        EXPECT_NEAR(out.at(0, 1)[0], gridRe(2, j, x), 1e-9) << j;
        EXPECT_NEAR(out.at(0, 2)[0], gridIm(1, j, x), 1e-9) << j;
        EXPECT_NEAR(out.at(0, 3)[0], gridIm(2, j, x), 1e-9) << j;
      }
    }
  }
  resetConfigMakerInstance();
}

// The factory ends the run for a physics it has no manager for, so callers need not test for a
// null result in that case.
TEST(EllipticManagerFactory, PhysicsWithoutAManagerStop) {
  QB_EXPECT_FATAL(createEllipticBVPManager(pt_CL), "Invalid formulation type");
}

// The second cast guards against a factory that returns the SL manager, or a class derived from
// it, for electromagnetics. The caller owns the object and releases it through the base class.
TEST(EllipticManagerFactory, ElectromagneticsGetTheirManager) {
  const std::unique_ptr<Elliptic_BVP_Manager> m = createEllipticBVPManager(pt_EM);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(dynamic_cast<EMWaveElliptic_BVP_Manager*>(m.get()), nullptr);
  EXPECT_EQ(dynamic_cast<SLWaveElliptic_BVP_Manager*>(m.get()), nullptr);
}

}  // namespace
