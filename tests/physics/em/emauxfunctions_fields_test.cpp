// D and B through linear and nonlinear materials, the Poynting vector, the energy densities and
// the currents with their divergence, on sub-configurations read from small blocks and point values
// set by hand; every expected value is a hand product or a closed form, and every derivative row
// is checked against central differences of the computed values.
#include "physics/em/emauxfunctions_fields.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emsubconfig.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using V3 = std::array<double, 3>;
using M3 = std::array<V3, 3>;

// ---- materials and sub-configurations ----

std::string fullSet(const M3& a) {
  std::string text = "{ tensor { order 2 dim 3 } size 9";
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) {
      std::ostringstream entry;
      entry.precision(17);
      entry << " direct 1 { " << m << " " << n << " } " << a[m][n];
      text += entry.str();
    }
  return text + " }";
}

M3 diag(double a, double b, double c) {
  M3 m{};
  m[0][0] = a;
  m[1][1] = b;
  m[2][2] = c;
  return m;
}

// An anisotropic permittivity with every entry set, a diagonal permeability, conductivities.
const M3 kEps{{{2.0, 0.3, -0.2}, {0.4, 3.0, 0.5}, {-0.1, 0.6, 4.0}}};
const M3 kMu = diag(1.5, 0.5, 2.5);
const M3 kSigE{{{0.7, 0.1, 0.0}, {-0.2, 0.9, 0.3}, {0.05, 0.0, 1.1}}};
const M3 kSigH = diag(0.2, 0.0, 0.4);

struct EMRun {
  explicit EMRun(int dimension) : config(std::make_unique<PhyConfig>()) {
    config->coordMng.spaceDim = dimension;
    config->coordMng.spaceDimMax = dimension;
  }
  std::unique_ptr<PhyConfig> config;
};

// What a material block of key 1 is made of. The permittivity and permeability of the block are
// read isotropic (the block's set-up computes a constant wave speed only for those) and then
// replaced by eps and mu, whose instruction tables are rebuilt: the relation at a point walks the
// tables and reads the tensors of the point.
struct MaterialText {
  M3 eps = kEps;
  M3 mu = kMu;
  std::string sigE;        // empty: no electric conductivity
  std::string sigH;        // empty: no magnetic conductivity
  std::string epsInc;      // incident permittivity of block (0, 0) (scattered field)
  std::string muInc;       // incident permeability of block (1, 1)
  std::string extra;       // more keys of the block (nonlinear laws)
};

const std::string kIsoEps = "{ tensor { order 2 dim 3 } size 1 sym diagonal 2.0 }";
const std::string kIsoMu = "{ tensor { order 2 dim 3 } size 1 sym diagonal 0.5 }";

struct EMCase {
  EMRun run;
  std::unique_ptr<EMSubConfig> sub;
  EMICMat* mat = nullptr;

  static std::string record(const std::string& eps, const std::string& sig,
                            const std::string& inc) {
    std::string r = "{ eps " + eps;
    if (!sig.empty()) r += " sig " + sig;
    if (!inc.empty()) r += " epsInc " + inc;
    return r + " }";
  }

  EMCase(int dimension, const std::string& form, const MaterialText& t) : run(dimension) {
    sub = std::make_unique<EMSubConfig>();
    sub->pConf = run.config.get();
    const bool scattered = !t.epsInc.empty() || !t.muInc.empty();
    const std::string text = "{ form " + form + " numb direct { } matIJ direct { 1 " +
                             record(kIsoEps, t.sigE, t.epsInc) + " 2 " +
                             record(kIsoMu, t.sigH, t.muInc) + " } mat direct { 1 { form " +
                             (scattered ? "scattered" : "total") +
                             " prop { IJ 0 0 e 1 IJ 1 1 m 2 } " + t.extra + " } } }";
    std::istringstream in(text);
    std::string formName;
    EXPECT_TRUE(sub->readSpecific(in, formName));
    mat = &emMaterialBlock(*sub, 1);
    replace(0, fullSet(t.eps), t.sigE, t.epsInc);
    replace(1, fullSet(t.mu), t.sigH, t.muInc);
    rebuild();
  }

  void replace(int I, const std::string& eps, const std::string& sig, const std::string& inc) {
    EMMatIJ& M = mat->MatData[I][I];
    M = EMMatIJ();
    std::istringstream in(record(eps, sig, inc));
    M.read(in);
    bool done = false;
    EMMaterialOut out{M.eps8vt,   M.eps8d,    M.sigvt,      M.sigd,  M.SIGMAvt,
                      M.SIGMAd,   M.epswlvt,  M.epswlInst,  mat->pmlS1, mat->pmlS2,
                      mat->pmlS3, mat->pmlvt, done,         M.eps8Incvt, M.eps8Incd};
    mat->computeMaterialAt(out, I, I, nullptr, nullptr, nullptr);
  }

  void rebuild() {
    EMFinalizeInputs inputs(*sub);
    for (int I = 0; I < 2; ++I) {
      inputs.U[I] = sub->U[0][I];
      inputs.F[I] = sub->F[0][I];
      inputs.JTotals[I] = sub->JTotals[I];
    }
    inputs.fc2Pos = sub->EH_fields.fc2Pos;
    sub->tensorFieldShapeInstructions.erase(mat->flag);
    mat->buildInstructionTables(inputs);
    mat->buildShapeInstructions(inputs);
  }
};

// ---- point values ----

vTensor<double> vec(const V3& v) {
  vTensor<double> t;
  t.setOrderDimType(1, 3, tenFULL);
  for (int i = 0; i < 3; ++i) t(i) = v[static_cast<std::size_t>(i)];
  return t;
}

vTensor<double> mat3(const M3& a) {
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) t(m, n) = a[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
  return t;
}

V3 valueOf(PhyElementFields& f, const PhyFldC& key, int e_Index = eInteriorI) {
  vTensor<double>* found = nullptr;
  EXPECT_TRUE(f.findFieldValue(key, e_Index, found)) << key;
  V3 v{};
  if (found == nullptr || found->isEmpty()) return v;
  for (int i = 0; i < 3; ++i) v[static_cast<std::size_t>(i)] = (*found)(i);
  return v;
}

V3 product(const M3& a, const V3& u) {
  V3 r{};
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t n = 0; n < 3; ++n) r[m] += a[m][n] * u[n];
  return r;
}

V3 masked(const V3& v, const std::vector<int>& active) {
  V3 r{};
  for (int i : active) r[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)];
  return r;
}

M3 maskedMatrix(const M3& a, const std::vector<int>& rows, const std::vector<int>& cols) {
  M3 r{};
  for (int m : rows)
    for (int n : cols)
      r[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)] =
          a[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
  return r;
}

void expectNear(const V3& actual, const V3& expected, double tol = 1e-13) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}

// Unit derivative rows: component i of E has dof i, component i of H dof 3 + i, so that a
// combination's row holds its coefficients on dofs 0..5.
dTensor unitRows(int first) {
  dTensor d;
  d.tensor.setOrderDimType(1, 3, tenFULL);
  d.state = 2;
  for (int i = 0; i < 3; ++i) {
    gVector row(first + i, 1);
    row.values(0) = 1.0;
    d.tensor(i) = row;
    d.growLims(row.start(), row.end());
  }
  return d;
}

std::vector<double> rowOf(PhyElementFields& f, const PhyFldC& key, int m) {
  std::vector<double> r(6, 0.0);
  const auto found = f.eI.eDValDeI.find(key);
  if (found == f.eI.eDValDeI.end() || found->second.state != 2) return r;
  const gVector& g = found->second.tensor(m);
  for (int i = 0; i < 6; ++i) r[static_cast<std::size_t>(i)] = g(i);
  return r;
}

FlagPair flags(bool values, bool derivatives) {
  FlagPair f;
  f.set(values, derivatives);
  return f;
}

// Fills the interior side of f with E and H (formulation index k, computation type c), their unit
// derivative rows and, when asked, the material tensors of every formulation row.
void fillPoint(PhyElementFields& f, const EMSubConfig& sub, const V3& E, const V3& H, int k = 0,
               compT c = Val, bool materials = true) {
  f.init(0, 0, true);
  PhyFldCValueMap& v = f.eI.eVals;
  const PhyFldC e(sub.U[k][0].phyF, c), h(sub.U[k][1].phyF, c);
  v[e] = vec(E);
  v[h] = vec(H);
  f.eI.eDValDeI[e] = unitRows(0);
  f.eI.eDValDeI[h] = unitRows(3);
  if (!materials) return;
  for (int kk = 0; kk < 3; ++kk) {
    v[sub.eps[kk][0][0]] = mat3(kEps);
    v[sub.eps[kk][1][1]] = mat3(kMu);
    v[sub.sig[kk][0][0]] = mat3(kSigE);
    v[sub.sig[kk][1][1]] = mat3(kSigH);
  }
}

const V3 kE{0.7, -1.3, 0.9};
const V3 kH{0.4, 1.1, 0.6};

}  // namespace

// ---- linear relation ----

// D and B against the hand products, in the frame of the material (target and material holder
// one) and in another frame (results in a second holder, material read from the first); an empty
// field set gives both, a set with one bit only its field; a rate goes through the same tensors.
TEST(EMMaterialRelation, LinearValuesInBothFrames) {
  EMCase s(3, "EHyz", MaterialText());
  for (bool otherFrame : {false, true})
    for (EMFieldSet set : {kEMBothFields, 1u, 2u, 3u})
      for (compT c : {Val, DT}) {
        SCOPED_TRACE(std::string(otherFrame ? "second frame" : "material frame") + ", set " +
                     std::to_string(set) + ", compT " + std::to_string(c));
        PhyElementFields cart, other;
        fillPoint(cart, *s.sub, kE, kH, 0, c);
        fillPoint(other, *s.sub, kE, kH, 0, c, false);
        PhyElementFields& target = otherFrame ? other : cart;
        computeEMMaterialRelation(*s.sub, target, cart, 1, eInteriorI, eInteriorI,
                                  flags(true, false), c, false, set, 0);
        const PhyFldC D(s.sub->F[0][0].phyF, c), B(s.sub->F[0][1].phyF, c);
        const bool wantD = set == 0 || (set & 1u) != 0, wantB = set == 0 || (set & 2u) != 0;
        EXPECT_EQ(target.hasValue(D, eInteriorI), wantD);
        EXPECT_EQ(target.hasValue(B, eInteriorI), wantB);
        if (wantD) expectNear(valueOf(target, D), product(kEps, kE));
        if (wantB) expectNear(valueOf(target, B), product(kMu, kH));
        if (otherFrame) {
          EXPECT_FALSE(cart.hasValue(D, eInteriorI));
        }
      }
}
