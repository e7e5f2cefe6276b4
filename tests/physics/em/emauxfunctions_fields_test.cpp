// D and B through linear and nonlinear materials, the Poynting vector, the energy densities and
// the currents with their divergence, on sub-configurations read from small blocks and point values
// set by hand; every expected value is a hand product or a closed form, and every derivative row
// is checked against central differences of the computed values.
#include "physics/em/emauxfunctions_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
  int key = 1;             // the block's key (a layer region for layers)
  std::string pml;         // the layer block, empty for none
  bool keepIsotropic = false;  // keep the isotropic permittivity and permeability as read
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
    const std::string layers = t.pml.empty() ? "" : " pml direct " + t.pml;
    const std::string text = "{ form " + form + layers + " numb direct { } matIJ direct { 1 " +
                             record(kIsoEps, t.sigE, t.epsInc) + " 2 " +
                             record(kIsoMu, t.sigH, t.muInc) + " } mat direct { " +
                             std::to_string(t.key) + " { form " +
                             (scattered ? "scattered" : "total") +
                             " prop { IJ 0 0 e 1 IJ 1 1 m 2 } " + t.extra + " } } }";
    std::istringstream in(text);
    std::string formName;
    EXPECT_TRUE(sub->readSpecific(in, formName));
    mat = &emMaterialBlock(*sub, t.key);
    if (t.keepIsotropic) return;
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

namespace {

// The active components of a layout.
std::vector<int> activeOf(const EMSubConfig& sub, int field) {
  const EMFieldLayout& l = sub.EH_fields;
  return std::vector<int>(l.indices[static_cast<std::size_t>(field)].begin(),
                          l.indices[static_cast<std::size_t>(field)].begin() +
                              l.num[static_cast<std::size_t>(field)]);
}

// The derivative row (over the dofs of E and H) that a linear map M of field J gives output m.
std::vector<double> expectedRow(const M3& M, int J, int m) {
  std::vector<double> r(6, 0.0);
  for (int n = 0; n < 3; ++n)
    r[static_cast<std::size_t>(3 * J + n)] = M[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
  return r;
}

void expectRow(const std::vector<double>& actual, const std::vector<double>& expected,
               double tol = 1e-13) {
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "dof " << i;
}

std::string missingText(const char* what, const PhyFldC& key) {
  std::ostringstream text;
  text << "the " << what << " ";
  if (static_cast<int>(key.phyF) >= 100)  // auxiliary kinds have no names
    text << "phyF\t" << static_cast<int>(key.phyF) << "\tcT\t" << static_cast<int>(key.cT);
  else
    text << key;
  text << " has no value at the point\n";
  return text.str();
}

PhyFldCCombination& fluxRecord(EMCase& s, int I, int m) {
  return s.sub->tensorFieldShapeInstructions.at(s.mat->flag).at(s.sub->F[0][I]).shapeInstructions.at(m);
}

}  // namespace

// With derivatives the values come from the material's flux records and every output component's
// row is its column of the material (FEM and total rows); inactive components of the "Hz" layout
// neither get values nor rows.
TEST(EMMaterialRelation, LinearisedRowsAreTheMaterialEntries) {
  for (const auto& layout : {std::make_pair(3, std::string("EHyz")),
                             std::make_pair(2, std::string("Hz"))}) {
    EMCase s(layout.first, layout.second, MaterialText());
    const std::vector<int> aE = activeOf(*s.sub, 0), aH = activeOf(*s.sub, 1);
    const M3 eps = maskedMatrix(kEps, aE, aE), mu = maskedMatrix(kMu, aH, aH);
    for (int k : {0, 2}) {
      SCOPED_TRACE(layout.second + " k " + std::to_string(k));
      PhyElementFields f;
      fillPoint(f, *s.sub, kE, kH, k);
      computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val,
                                false, kEMBothFields, k);
      const PhyFldC D = s.sub->F[k][0], B = s.sub->F[k][1];
      expectNear(valueOf(f, D), product(eps, masked(kE, aE)));
      expectNear(valueOf(f, B), product(mu, masked(kH, aH)));
      // Rows of the fields of this formulation index: E on dofs 0..2, H on 3..5.
      for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        expectRow(rowOf(f, D, m), expectedRow(eps, 0, m));
        expectRow(rowOf(f, B, m), expectedRow(mu, 1, m));
      }
    }
  }
}

// A fixed record coefficient is used as stored; a varying one is read from the point's tensor.
// The value-slot form (the compute cells' D and B) makes the value entries and registers the same
// derivative rows as the row form: the coefficients are the derivatives of D and B all the same,
// and the time terms of a facet read them. The incident formulation is never linearised and needs
// no records.
TEST(EMMaterialRelation, RecordCoefficientsSlotsAndIncidentFields) {
  EMCase s(3, "EHyz", MaterialText());
  M3 twice{};
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t n = 0; n < 3; ++n) twice[m][n] = 2.0 * kEps[m][n];
  for (bool varying : {false, true}) {
    SCOPED_TRACE(varying ? "varying" : "fixed");
    for (int m = 0; m < 3; ++m) {
      PhyFldCCombination& r = fluxRecord(s, 0, m);
      for (valDepT& v : r.factor_vt) v = varying ? vd_s : vd_c;
    }
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    f.eI.eVals[s.sub->eps[0][0][0]] = mat3(twice);
    computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val,
                              false, 1u, 0);
    const M3& used = varying ? twice : kEps;
    expectNear(valueOf(f, s.sub->F[0][0]), product(used, kE));
    for (int m = 0; m < 3; ++m) expectRow(rowOf(f, s.sub->F[0][0], m), expectedRow(used, 0, m));
  }
  {
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val,
                              true, kEMBothFields, 0);
    EXPECT_TRUE(f.hasValue(s.sub->F[0][1], eInteriorI));
    expectNear(valueOf(f, s.sub->F[0][0]), product(kEps, kE));
    expectNear(valueOf(f, s.sub->F[0][1]), product(kMu, kH));
    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE(m);
      expectRow(rowOf(f, s.sub->F[0][0], m), expectedRow(kEps, 0, m));
      expectRow(rowOf(f, s.sub->F[0][1], m), expectedRow(kMu, 1, m));
    }
  }
  s.sub->tensorFieldShapeInstructions.clear();
  PhyElementFields f;
  fillPoint(f, *s.sub, kE, kH, 1);
  computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val, false,
                            kEMBothFields, 1);
  expectNear(valueOf(f, s.sub->F[1][0]), product(kEps, kE));
  expectNear(valueOf(f, s.sub->F[1][1]), product(kMu, kH));
  EXPECT_EQ(f.eI.eDValDeI.count(s.sub->F[1][0]), 0u);
}

TEST(EMMaterialRelationDeathTest, RecordsAndKeys) {
  EMCase s(3, "EHyz", MaterialText());
  PhyElementFields f;
  fillPoint(f, *s.sub, kE, kH);
  const auto run = [&] {
    computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val,
                              false, kEMBothFields, 0);
  };
  QB_EXPECT_FATAL(computeEMMaterialRelation(*s.sub, f, f, 7, eInteriorI, eInteriorI,
                                            flags(true, false), Val, false, 0, 0),
                  "no electromagnetic material block for the material key 7\n");
  QB_EXPECT_FATAL(
      {
        fluxRecord(s, 0, 1).indexInstructions[0][0] = 1;
        run();
      },
      "inconsistent indices\n");
  QB_EXPECT_FATAL(
      {
        fluxRecord(s, 1, 2).indexInstructions[0][2] = 0;
        run();
      },
      "inconsistent indices\n");
  // The values-only path reads the point's tensors (fixed record coefficients do not).
  QB_EXPECT_FATAL(
      {
        f.eI.eVals.erase(s.sub->eps[0][1][1]);
        computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, false), Val,
                                  false, kEMBothFields, 0);
      },
      missingText("material tensor", s.sub->eps[0][1][1]));
  QB_EXPECT_FATAL(
      {
        s.sub->tensorFieldShapeInstructions.clear();
        run();
      },
      "cannot find instructions\n");
}

// ---- nonlinear relation ----

namespace {

struct LawCase {
  const char* name;
  std::string law;                          // the nonlinearF block
  std::function<V3(const V3&, const V3&)> D;  // closed forms
  std::function<V3(const V3&, const V3&)> B;
};

V3 scaled(double g, const V3& v) { return V3{g * v[0], g * v[1], g * v[2]}; }

std::vector<LawCase> lawCases() {
  return {
      {"11 on mu by H_z", "nonlinearF { comp 1 1 { optionNumber 11 I 1 m 2 } }",
       [](const V3& E, const V3&) { return product(kEps, E); },
       [](const V3&, const V3& H) { return scaled(std::exp(H[2]), product(kMu, H)); }},
      {"12 on mu by H_x", "nonlinearF { comp 1 1 { optionNumber 12 I 1 m 0 } }",
       [](const V3& E, const V3&) { return product(kEps, E); },
       [](const V3&, const V3& H) { return scaled(std::exp(-H[0]), product(kMu, H)); }},
      {"11 on eps by E_y", "nonlinearF { comp 0 0 { optionNumber 11 I 0 m 1 } }",
       [](const V3& E, const V3&) { return scaled(std::exp(E[1]), product(kEps, E)); },
       [](const V3&, const V3& H) { return product(kMu, H); }},
      {"12 on eps by H_y", "nonlinearF { comp 0 0 { optionNumber 12 I 1 m 1 } }",
       [](const V3& E, const V3& H) { return scaled(std::exp(-H[1]), product(kEps, E)); },
       [](const V3&, const V3& H) { return product(kMu, H); }},
      {"10 on mu by H_z", "nonlinearF { comp 1 1 { optionNumber 10 I 1 m 2 } }",
       [](const V3& E, const V3&) { return product(kEps, E); },
       [](const V3&, const V3& H) {
         V3 b = scaled(1.0 / H[2], product(kMu, H));
         b[2] = std::log(H[2]);
         return b;
       }},
  };
}

// D and B of a fresh point (values only).
std::array<V3, 2> fluxesAt(EMCase& s, const V3& E, const V3& H) {
  PhyElementFields f;
  fillPoint(f, *s.sub, E, H);
  computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, false), Val,
                            false, kEMBothFields, 0);
  return {valueOf(f, s.sub->F[0][0]), valueOf(f, s.sub->F[0][1])};
}

}  // namespace

// Each law against its closed form, with values only and with derivatives; every registered row
// against central differences of the computed values.
TEST(EMMaterialRelation, NonlinearLawsAndTheirRows) {
  for (const LawCase& c : lawCases()) {
    SCOPED_TRACE(c.name);
    MaterialText t;
    t.extra = c.law;
    EMCase s(3, "EHyz", t);
    const std::array<V3, 2> values = fluxesAt(s, kE, kH);
    expectNear(values[0], c.D(kE, kH), 1e-12);
    expectNear(values[1], c.B(kE, kH), 1e-12);

    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val,
                              false, kEMBothFields, 0);
    expectNear(valueOf(f, s.sub->F[0][0]), c.D(kE, kH), 1e-12);
    expectNear(valueOf(f, s.sub->F[0][1]), c.B(kE, kH), 1e-12);
    const double h = 1e-6;
    for (int I = 0; I < 2; ++I)
      for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE("output " + std::to_string(I) + "," + std::to_string(m));
        std::vector<double> fd(6, 0.0);
        for (int d = 0; d < 6; ++d) {
          V3 Ep = kE, Em = kE, Hp = kH, Hm = kH;
          V3& p = d < 3 ? Ep : Hp;
          V3& q = d < 3 ? Em : Hm;
          p[static_cast<std::size_t>(d % 3)] += h;
          q[static_cast<std::size_t>(d % 3)] -= h;
          fd[static_cast<std::size_t>(d)] =
              (fluxesAt(s, Ep, Hp)[static_cast<std::size_t>(I)][static_cast<std::size_t>(m)] -
               fluxesAt(s, Em, Hm)[static_cast<std::size_t>(I)][static_cast<std::size_t>(m)]) /
              (2 * h);
        }
        expectRow(rowOf(f, s.sub->F[0][I], m), fd, 1e-7);
      }
  }
}

// The factor of a block scales the holder's tensor once per point: further requests at the point
// (here the rates, then the values again, which are not added twice) find it applied and keeps the unscaled copy in the first record; the next
// point applies its own factor again.
TEST(EMMaterialRelation, FactorsAppliedOncePerPoint) {
  MaterialText t;
  t.extra = "nonlinearF { comp 1 1 { optionNumber 11 I 1 m 2 } }";
  EMCase s(3, "EHyz", t);
  const V3 rate{0.3, -0.2, 0.5};
  PhyElementFields f;
  for (double hz : {0.6, -0.4}) {
    SCOPED_TRACE(hz);
    V3 H = kH;
    H[2] = hz;
    fillPoint(f, *s.sub, kE, H);
    f.eI.eVals[PhyFldC(s.sub->U[0][1].phyF, DT)] = vec(rate);
    f.eI.eVals[PhyFldC(s.sub->U[0][0].phyF, DT)] = vec(kE);
    for (compT c : {Val, DT, Val})
      computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, false), c,
                                false, kEMBothFields, 0);
    const double g = std::exp(hz);
    expectNear(valueOf(f, s.sub->F[0][1]), scaled(g, product(kMu, H)), 1e-12);
    expectNear(valueOf(f, PhyFldC(s.sub->F[0][1].phyF, DT)), scaled(g, product(kMu, rate)), 1e-12);
    const vTensor<double>& held = f.eI.eVals.at(s.sub->eps[0][1][1]);
    ASSERT_EQ(f.auxTensorHolders.size(), 2u);
    EXPECT_TRUE(f.auxTensorHolders[0]->flag);
    const vTensor<double>& copy = f.auxTensorHolders[0]->tensors[3];
    for (int m = 0; m < 3; ++m)
      for (int n = 0; n < 3; ++n) {
        EXPECT_NEAR(held(m, n), g * kMu[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)], 1e-12);
        EXPECT_EQ(copy(m, n), kMu[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)]);
      }
  }
}

// ln(H_z) needs H_z > 0.
TEST(EMMaterialRelationDeathTest, LogarithmLawNeedsPositiveHz) {
  MaterialText t;
  t.extra = "nonlinearF { comp 1 1 { optionNumber 10 I 1 m 2 } }";
  EMCase s(3, "EHyz", t);
  for (double hz : {0.0, -0.5}) {
    V3 H = kH;
    H[2] = hz;
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, H);
    QB_EXPECT_FATAL(computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI,
                                              flags(true, false), Val, false, kEMBothFields, 0),
                    "log() invalid.\n");
  }
}

// ---- Poynting vector and energy densities ----

// E x H of the active components for every polarisation code, and the energies with their kinds.
TEST(EMPointQuantities, PoyntingVectorAndEnergiesForEveryCode) {
  const V3 E{0.7, -1.3, 0.9}, H{0.4, 1.1, -0.6}, D{1.5, 0.2, -0.8}, B{-0.3, 0.9, 1.7};
  for (int code : {10, 11, 12, 20, 21, 22, 30}) {
    SCOPED_TRACE(code);
    EMSubConfig sub;
    sub.EH_fields = emFieldLayoutTable().at(code);
    const V3 e = masked(E, activeOf(sub, 0)), h = masked(H, activeOf(sub, 1));
    const V3 cross{e[1] * h[2] - e[2] * h[1], e[2] * h[0] - e[0] * h[2], e[0] * h[1] - e[1] * h[0]};
    vTensor<double> S;
    computeEMPoyntingVector(sub, vec(E), vec(H), S);
    ASSERT_EQ(S.getOrder(), 1);
    ASSERT_EQ(S.numComponents(), 3);
    expectNear(V3{S(0), S(1), S(2)}, cross);
    computeEMPoyntingVector(sub, vec(E), vec(H), S);  // a second call overwrites
    expectNear(V3{S(0), S(1), S(2)}, cross);

    double we = -1, wm = -1;
    const double u = computeEMEnergyDensity(sub, vec(E), vec(H), vec(D), vec(B), we, wm);
    double weHand = 0, wmHand = 0;
    for (int i = 0; i < 3; ++i) {
      weHand += 0.5 * e[static_cast<std::size_t>(i)] * D[static_cast<std::size_t>(i)];
      wmHand += 0.5 * h[static_cast<std::size_t>(i)] * B[static_cast<std::size_t>(i)];
    }
    EXPECT_NEAR(we, weHand, 1e-15);
    EXPECT_NEAR(wm, wmHand, 1e-15);
    EXPECT_NEAR(u, weHand + wmHand, 1e-15);
  }
  // A layout without active H components: the electric part alone, and no products.
  EMSubConfig sub;
  EMFieldLayout l;
  l.dimension = 1;
  l.num = {{1, 0}};
  l.indices[0] = {2};
  l.setRotatedStarFlags();
  sub.EH_fields = l;
  double we = -1, wm = -1;
  EXPECT_NEAR(computeEMEnergyDensity(sub, vec(E), vec(H), vec(D), vec(B), we, wm),
              0.5 * E[2] * D[2], 1e-15);
  EXPECT_EQ(wm, 0.0);
  vTensor<double> S;
  computeEMPoyntingVector(sub, vec(E), vec(H), S);
  expectNear(V3{S(0), S(1), S(2)}, V3{0, 0, 0});
}

// ---- currents ----

namespace {

const M3 kEpsInc{{{1.0, 0.2, 0.0}, {0.1, 1.2, -0.3}, {0.0, 0.4, 1.4}}};
const M3 kMuInc = diag(1.1, 0.9, 1.3);
const V3 kEinc{0.2, 0.5, -0.4};
const V3 kHinc{-0.3, 0.25, 0.8};
const V3 kEincRate{1.5, -0.6, 0.35};
const V3 kHincRate{0.45, 0.7, -1.2};

MaterialText conducting() {
  MaterialText t;
  t.sigE = fullSet(kSigE);
  t.sigH = fullSet(kSigH);
  return t;
}

V3 plus(const V3& a, const V3& b) { return V3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
M3 minus(const M3& a, const M3& b) {
  M3 r{};
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t n = 0; n < 3; ++n) r[m][n] = a[m][n] - b[m][n];
  return r;
}

// A gradient G(i, j) = dU_i/dx_j over d directions.
vTensor<double> gradient(const std::vector<V3>& columns) {
  vTensor<double> t;
  t.setOrderType(2, tenFULL);
  vTensorDims dims(2);
  dims(0) = 3;
  dims(1) = static_cast<int>(columns.size());
  t.setDimensions(dims);
  for (int i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < columns.size(); ++j)
      t(i, static_cast<int>(j)) = columns[j][static_cast<std::size_t>(i)];
  return t;
}

void setCurrentRecordsVarying(EMCase& s) {
  for (int I = 0; I < 2; ++I) {
    auto& set = s.sub->tensorFieldShapeInstructions.at(s.mat->flag).at(s.sub->JTotals[I]);
    for (auto& e : set.shapeInstructions)
      for (valDepT& v : e.second.factor_vt) v = vd_s;
  }
}

}  // namespace

// A constant conductivity gives J = sigma U and div J_I = sum sigma[m][n] dU_n/dx_m over the
// directions the gradient has; a varying coefficient is read from the point's SIGMA tensors.
TEST(EMCurrents, ConductionCurrentAndDivergence) {
  const std::vector<V3> gradE{{0.3, -0.7, 1.1}, {0.5, 0.2, -0.4}, {-0.9, 0.6, 0.8}};
  const std::vector<V3> gradH{{1.2, 0.1, -0.5}, {-0.2, 0.9, 0.3}, {0.4, -0.6, 0.7}};
  for (int dimension : {3, 2}) {
    EMCase s(dimension, "EHyz", conducting());
    for (bool varying : {false, true}) {
      SCOPED_TRACE(std::to_string(dimension) + "-D, " + (varying ? "varying" : "fixed"));
      if (varying) setCurrentRecordsVarying(s);
      const double scale = varying ? 3.0 : 1.0;  // the point's tensors differ from the stored ones
      M3 sE{}, sH{};
      for (std::size_t m = 0; m < 3; ++m)
        for (std::size_t n = 0; n < 3; ++n) {
          sE[m][n] = scale * kSigE[m][n];
          sH[m][n] = scale * kSigH[m][n];
        }
      PhyElementFields f;
      fillPoint(f, *s.sub, kE, kH);
      f.eI.eVals[s.sub->SIGMA[0][0]] = mat3(sE);
      f.eI.eVals[s.sub->SIGMA[1][1]] = mat3(sH);
      emComputeJ(*s.sub, f, 1, eInteriorI, flags(true, false), false);
      expectNear(valueOf(f, s.sub->JTotals[0]), product(sE, kE));
      expectNear(valueOf(f, s.sub->JTotals[1]), product(sH, kH));

      std::array<bool, 2> mask{{true, true}};
      PhyElementFields g;
      g.init(0, 0, true);
      emSetUpDivJFields(*s.sub, mask, g, 1, eInteriorI);
      EXPECT_FALSE(mask[0] || mask[1]);
      EXPECT_EQ(g.eI.eVals.count(s.sub->SIGMA[1][0]), 1u);  // entries made, without values
      g.eI.eVals[s.sub->SIGMA[1][1]] = mat3(sH);
      emSetUpDivJFields(*s.sub, mask, g, 1, eInteriorI);
      EXPECT_FALSE(mask[0]);
      EXPECT_TRUE(mask[1]);

      const std::vector<V3> dE(gradE.begin(), gradE.begin() + dimension);
      const std::vector<V3> dH(gradH.begin(), gradH.begin() + dimension);
      f.eI.eVals[PhyFldC(s.sub->U[0][0].phyF, DX)] = gradient(dE);
      f.eI.eVals[PhyFldC(s.sub->U[0][1].phyF, DX)] = gradient(dH);
      emSetUpDivJFields(*s.sub, mask, f, 1, eInteriorI);
      EXPECT_TRUE(mask[0] && mask[1]);
      emComputeDivJ(*s.sub, f, 1, eInteriorI, false);
      double divE = 0, divH = 0;
      for (std::size_t m = 0; m < static_cast<std::size_t>(dimension); ++m)
        for (std::size_t n = 0; n < 3; ++n) {
          divE += sE[m][n] * gradE[m][n];
          divH += sH[m][n] * gradH[m][n];
        }
      EXPECT_NEAR(f.eI.eVals.at(PhyFldC(s.sub->JTotals[0].phyF, Div))(), divE, 1e-13);
      EXPECT_NEAR(f.eI.eVals.at(PhyFldC(s.sub->JTotals[1].phyF, Div))(), divH, 1e-13);
    }
  }
}

// With derivatives the conduction current registers its rows: J_I = sigma_I U_I is linear, so row
// m is row m of the point's conduction tensor over the dofs of U_I (E on 0..2, H on 3..5), the
// stored coefficient or, for a varying one, the point's tensor. Without rows the conduction term
// of the weak form had no stiffness.
TEST(EMCurrents, TheConductionCurrentRegistersItsRows) {
  EMCase s(3, "EHyz", conducting());
  for (bool varying : {false, true}) {
    SCOPED_TRACE(varying ? "varying" : "fixed");
    if (varying) setCurrentRecordsVarying(s);
    const double scale = varying ? 3.0 : 1.0;
    M3 sE{}, sH{};
    for (std::size_t m = 0; m < 3; ++m)
      for (std::size_t n = 0; n < 3; ++n) {
        sE[m][n] = scale * kSigE[m][n];
        sH[m][n] = scale * kSigH[m][n];
      }
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    f.eI.eVals[s.sub->SIGMA[0][0]] = mat3(sE);
    f.eI.eVals[s.sub->SIGMA[1][1]] = mat3(sH);
    emComputeJ(*s.sub, f, 1, eInteriorI, flags(true, true), false);
    expectNear(valueOf(f, s.sub->JTotals[0]), product(sE, kE));
    expectNear(valueOf(f, s.sub->JTotals[1]), product(sH, kH));
    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE(m);
      expectRow(rowOf(f, s.sub->JTotals[0], m), expectedRow(sE, 0, m));
      expectRow(rowOf(f, s.sub->JTotals[1], m), expectedRow(sH, 1, m));
    }
  }
}

// Scattered field: the conduction current acts on the total field and the incident current
// (eps - eps_inc) dU_inc/dt enters, -eps_inc or eps alone where one tensor is missing; in the
// "Hz" layout the z row of the magnetic current carries it.
TEST(EMCurrents, ScatteredFieldAndIncidentCurrent) {
  struct Case {
    int dimension;
    const char* form;
    bool magneticIncident;
  };
  for (const Case& c : {Case{3, "EHyz", true}, Case{3, "EHyz", false}, Case{2, "Hz", true}}) {
    SCOPED_TRACE(std::string(c.form) + (c.magneticIncident ? "" : ", no incident permeability"));
    MaterialText t = conducting();
    t.epsInc = fullSet(kEpsInc);
    if (c.magneticIncident) t.muInc = fullSet(kMuInc);
    EMCase s(c.dimension, c.form, t);
    ASSERT_EQ(s.mat->emFT, 1);
    const std::vector<int> aE = activeOf(*s.sub, 0), aH = activeOf(*s.sub, 1);
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    PhyFldCValueMap& v = f.eI.eVals;
    v[s.sub->U[1][0]] = vec(kEinc);
    v[s.sub->U[1][1]] = vec(kHinc);
    v[s.sub->Udot[1][0]] = vec(kEincRate);
    v[s.sub->Udot[1][1]] = vec(kHincRate);
    v[s.sub->eps[1][0][0]] = mat3(kEpsInc);
    v[s.sub->eps[1][1][1]] = mat3(kMuInc);
    emComputeJ(*s.sub, f, 1, eInteriorI, flags(true, false), false);
    const V3 jE = plus(product(maskedMatrix(kSigE, aE, aE), plus(kE, kEinc)),
                       product(minus(kEps, kEpsInc), kEincRate));
    const V3 jH = plus(product(maskedMatrix(kSigH, aH, aH), plus(kH, kHinc)),
                       product(c.magneticIncident ? minus(kMu, kMuInc) : kMu, kHincRate));
    expectNear(valueOf(f, s.sub->JTotals[0]), jE);
    expectNear(valueOf(f, s.sub->JTotals[1]), jH);
    if (std::string(c.form) == "Hz") {
      EXPECT_NEAR(valueOf(f, s.sub->JTotals[1])[2],
                  kSigH[2][2] * (kH[2] + kHinc[2]) + (kMu[2][2] - kMuInc[2][2]) * kHincRate[2],
                  1e-13);
    }
  }
}

// A nonlinear current: J = g sigma U with the law's factor, rows against central differences.
TEST(EMCurrents, NonlinearCurrentAndItsRows) {
  MaterialText t = conducting();
  t.extra = "nonlinearJ { comp 0 0 { optionNumber 11 I 0 m 0 } } sigmaE 1";
  EMCase s(3, "EHyz", t);
  const auto currents = [&](const V3& E, const V3& H, PhyElementFields& f, bool rows) {
    fillPoint(f, *s.sub, E, H);
    emComputeJ(*s.sub, f, 1, eInteriorI, flags(true, rows), false);
    return std::array<V3, 2>{valueOf(f, s.sub->JTotals[0]), valueOf(f, s.sub->JTotals[1])};
  };
  PhyElementFields f;
  for (bool rows : {false, true}) {
    const std::array<V3, 2> j = currents(kE, kH, f, rows);
    expectNear(j[0], scaled(std::exp(kE[0]), product(kSigE, kE)), 1e-12);
    expectNear(j[1], product(kSigH, kH), 1e-12);
  }
  const double h = 1e-6;
  for (int I = 0; I < 2; ++I)
    for (int m = 0; m < 3; ++m) {
      std::vector<double> fd(6, 0.0);
      for (int d = 0; d < 6; ++d) {
        V3 Ep = kE, Em = kE, Hp = kH, Hm = kH;
        (d < 3 ? Ep : Hp)[static_cast<std::size_t>(d % 3)] += h;
        (d < 3 ? Em : Hm)[static_cast<std::size_t>(d % 3)] -= h;
        PhyElementFields a, b;
        fd[static_cast<std::size_t>(d)] =
            (currents(Ep, Hp, a, false)[static_cast<std::size_t>(I)][static_cast<std::size_t>(m)] -
             currents(Em, Hm, b, false)[static_cast<std::size_t>(I)][static_cast<std::size_t>(m)]) /
            (2 * h);
      }
      SCOPED_TRACE("output " + std::to_string(I) + "," + std::to_string(m));
      expectRow(rowOf(f, s.sub->JTotals[static_cast<std::size_t>(I)], m), fd, 1e-7);
    }
}

// The refusals of both operations.
TEST(EMCurrentsDeathTest, Refusals) {
  const auto point = [](EMCase& s, PhyElementFields& f) {
    fillPoint(f, *s.sub, kE, kH);
    f.eI.eVals[PhyFldC(s.sub->U[0][0].phyF, DX)] = gradient({kE, kH, kE});
    f.eI.eVals[PhyFldC(s.sub->U[0][1].phyF, DX)] = gradient({kH, kE, kH});
  };
  const auto J = [](EMCase& s, PhyElementFields& f) {
    emComputeJ(*s.sub, f, 1, eInteriorI, flags(true, false), false);
  };
  const auto divJ = [](EMCase& s, PhyElementFields& f, bool aux) {
    emComputeDivJ(*s.sub, f, 1, eInteriorI, aux);
  };
  using Change = std::function<void(EMCase&, PhyElementFields&)>;
  struct Case {
    const char* message;
    Change change;
    bool div;
    bool aux;
  };
  const Case cases[] = {
      {"invalid emicmat->emFT type\n", [](EMCase& s, PhyElementFields&) { s.mat->emFT = 4; },
       false, false},
      {"invalid emicmat->emFT type\n", [](EMCase& s, PhyElementFields&) { s.mat->emFT = 4; },
       true, false},
      {"Value of incident field is not provided\n",
       [](EMCase& s, PhyElementFields&) { s.mat->emFT = 1; }, false, false},
      {"Time derivative of the incident field is not provided\n",
       [](EMCase& s, PhyElementFields& f) {
         s.mat->emFT = 1;
         f.eI.eVals[s.sub->U[1][0]] = vec(kEinc);
         f.eI.eVals[s.sub->U[1][1]] = vec(kHinc);
       },
       false, false},
      {"for nonconstant linear dispersion, add it to PhyFldVal and acccess it from here.\n",
       [](EMCase& s, PhyElementFields&) { s.mat->specificGroupMatPropvt[2] = vd_s; }, false,
       false},
      {"cannot find instructions\n",
       [](EMCase& s, PhyElementFields&) { s.sub->tensorFieldShapeInstructions.clear(); }, false,
       false},
      {"cannot find instructions\n",
       [](EMCase& s, PhyElementFields&) { s.sub->tensorFieldShapeInstructions.clear(); }, true,
       false},
      {"numTerms == 0 should not have been added to the class\n",
       [](EMCase& s, PhyElementFields&) {
         s.sub->tensorFieldShapeInstructions.at(s.mat->flag).at(s.sub->JTotals[1])
             .shapeInstructions.begin()->second.numDeps = 0;
       },
       false, false},
      {"inconsistent indices\n",
       [](EMCase& s, PhyElementFields&) {
         s.sub->tensorFieldShapeInstructions.at(s.mat->flag).at(s.sub->JTotals[0])
             .shapeInstructions.at(1).indexInstructions[0][2] = 2;
       },
       false, false},
      {"inconsistent indices\n",
       [](EMCase& s, PhyElementFields&) {
         s.sub->tensorFieldShapeInstructions.at(s.mat->flag).at(s.sub->JTotals[0])
             .shapeInstructions.at(1).indexInstructions[0][0] = 1;
       },
       true, false},
      {"Cannot add div of Jinc, update the function later\n",
       [](EMCase& s, PhyElementFields&) { s.mat->emFT = 1; }, true, false},
      {"Update the function for when dispersive terms exist\n",
       [](EMCase& s, PhyElementFields&) { s.mat->specificGroupMatPropvt[2] = vd_c; }, true,
       false},
      {"Update the function to compute div J rather than J\n",
       [](EMCase& s, PhyElementFields&) { s.mat->specificGroupLevelMatPropvt[1][1] = vd_c; }, true,
       false},
      {"Update the function to compute Div J rather than J\n",
       [](EMCase& s, PhyElementFields&) { s.mat->specificGroupLevelMatPropvt[1][2] = vd_c; }, true,
       false},
      {"Compute Div J rather than J in this function\n",
       [](EMCase& s, PhyElementFields&) { s.mat->depthPML = 3; }, true, false},
      {"update the function to compute div J rather than J\n",
       [](EMCase&, PhyElementFields&) {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + (c.div ? " (div)" : ""));
    EMCase s(3, "EHyz", conducting());
    PhyElementFields f;
    point(s, f);
    QB_EXPECT_FATAL(
        {
          c.change(s, f);
          if (c.div)
            divJ(s, f, c.aux);
          else
            J(s, f);
        },
        c.message);
  }
  // Fields the currents read: the layer coefficients inside layers, the incident permittivity the
  // material declares, the field itself.
  {
    EMCase s(3, "EHyz", conducting());
    PhyElementFields f;
    point(s, f);
    QB_EXPECT_FATAL(
        {
          s.mat->depthPML = 3;
          J(s, f);
        },
        missingText("layer coefficient", PhyFldC(pf_PML_S1, Val)));
    QB_EXPECT_FATAL(
        {
          f.eI.eVals.erase(s.sub->U[0][1]);
          J(s, f);
        },
        missingText("field", s.sub->U[0][1]));
  }
  {
    MaterialText t = conducting();
    t.epsInc = fullSet(kEpsInc);
    EMCase s(3, "EHyz", t);
    PhyElementFields f;
    point(s, f);
    f.eI.eVals[s.sub->U[1][0]] = vec(kEinc);
    f.eI.eVals[s.sub->U[1][1]] = vec(kHinc);
    f.eI.eVals[s.sub->Udot[1][0]] = vec(kEincRate);
    f.eI.eVals[s.sub->Udot[1][1]] = vec(kHincRate);
    f.eI.eVals.erase(s.sub->eps[1][0][0]);
    QB_EXPECT_FATAL(J(s, f),
                    "Eps8IncIJ is supposed to be nonzero, yet it's not provided in the value map\n");
  }
  // A nonlinear current with layer terms is not assembled.
  {
    MaterialText t = conducting();
    t.extra = "nonlinearJ { comp 0 0 { optionNumber 11 I 0 m 0 } } sigmaE 1";
    EMCase s(3, "EHyz", t);
    PhyElementFields f;
    point(s, f);
    for (int i = 0; i < 3; ++i) f.eI.eVals[PhyFldC(pf_PML_S1 + i, Val)] = mat3(kMu);
    QB_EXPECT_FATAL(
        {
          s.mat->depthPML = 3;
          J(s, f);
        },
        "The block below should be executed, but ShapeInst* si = &itComp->second should change to "
        "ShapeInst si = itComp->second and the parts from J = SIGMA E should be removed (as they "
        "are already taken care above), then PML, ... parts can be added\n");
  }
}

// ---- layers ----

namespace {

std::vector<double> sortedValues(const vTensor<double>& t) {
  std::vector<double> v;
  for (int i = 0; i < t.numComponents(); ++i) v.push_back(t[i]);
  std::sort(v.begin(), v.end());
  return v;
}

void expectSameValues(std::vector<double> actual, std::vector<double> expected) {
  std::sort(actual.begin(), actual.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-13) << i;
}

}  // namespace

// An isotropic material (eps 2, mu 0.5, electric conductivity 0.7) in layer regions with constant
// coefficients: the currents gain the effective conductivity eps S2, the memory fields of the
// second level and the first-level conduction field weighed by S2; the auxiliary sources follow
// S1, S2, S3 and the material. Every term is derived here from the region's coefficients and the
// uniform memory values; the sources come out the same through the generic evaluation of constant
// instructions and through the fixed rules of varying ones.
TEST(EMCurrents, LayerTermsAndAuxiliarySources) {
  const double eps = 2.0, mu = 0.5, sigma = 0.7;
  const double a02 = 0.3, a11 = -0.45, a12 = 0.8;
  bool secondLevelSeen = false;
  for (int flag : {pmlRegionFlag(1, 0, 0), pmlRegionFlag(1, 2, 0), pmlRegionFlag(2, 1, 1)}) {
    for (bool varying : {false, true}) {
      SCOPED_TRACE(std::to_string(flag) + (varying ? " varying" : " constant"));
      MaterialText t;
      t.keepIsotropic = true;
      t.sigE = "{ tensor { order 2 dim 3 } size 1 sym diagonal 0.7 }";
      t.key = flag;
      t.pml = "{ order 0 factors 1.5 corner0 0 0 0 corner1 1 1 1 }";
      EMCase s(3, "EHyz", t);
      ASSERT_EQ(s.mat->depthPML, 3);
      const PMLConstant& k = s.sub->pml.constantValues.at(flag);
      if (varying)
        for (auto gl : {std::make_pair(0, 2), std::make_pair(1, 1), std::make_pair(1, 2)})
          if (s.mat->specificGroupLevelMatPropvt[gl.first][gl.second] != vd_z)
            s.mat->specificGroupLevelMatPropvt[gl.first][gl.second] = vd_s;

      PhyElementFields f;
      fillPoint(f, *s.sub, kE, kH);
      PhyFldCValueMap& v = f.eI.eVals;
      v[s.sub->eps[0][0][0]] = mat3(diag(eps, eps, eps));
      v[s.sub->eps[0][1][1]] = mat3(diag(mu, mu, mu));
      v[s.sub->sig[0][0][0]] = mat3(diag(sigma, sigma, sigma));
      v[PhyFldC(pf_PML_S1, Val)] = vec(k.S1);
      v[PhyFldC(pf_PML_S2, Val)] = mat3(k.S2);
      v[PhyFldC(pf_PML_S3, Val)] = vec(k.S3);
      const std::pair<int, int> levels[3] = {{0, 2}, {1, 1}, {1, 2}};
      const double memory[3] = {a02, a11, a12};
      const int counts[3] = {s.mat->inst_eps8.szPML_l1, s.mat->inst_sig.szPML_l0,
                             s.mat->inst_sig.szPML_l1};
      for (int i = 0; i < 3; ++i) {
        const auto& gl = levels[i];
        if (s.mat->ADE_FEMFieldMap[gl.first][gl.second] == -1) continue;
        vTensor<double> a;
        a.setOrderDimType(1, counts[i], tenFULL);
        a.setValue(memory[i]);
        v[s.mat->fld[static_cast<std::size_t>(gl.first)][static_cast<std::size_t>(gl.second)]] = a;
      }
      emComputeJ(*s.sub, f, flag, eInteriorI, flags(true, false), true);

      V3 jE{}, jH{};
      std::vector<double> src02, src11, src12;
      for (std::size_t m = 0; m < 3; ++m) {
        const double s1 = k.S1[m], s2 = k.S2[m][m], s3 = k.S3[m];
        jE[m] = (sigma + eps * s2) * kE[m] + (s3 != 0 ? a02 + a12 : 0.0) + (s2 != 0 ? s2 * a11 : 0.0);
        jH[m] = mu * s2 * kH[m] + (s3 != 0 ? a02 : 0.0);
        if (s3 != 0) {
          src02.push_back(s1 * a02 - s3 * eps * kE[m]);
          src02.push_back(s1 * a02 - s3 * mu * kH[m]);
          src12.push_back(s1 * a12 - s3 * a11);
        }
        if (s2 != 0 || s3 != 0) src11.push_back(-sigma * kE[m]);
      }
      // Every region here has first-level terms; second-level ones occur in some of them.
      EXPECT_FALSE(src11.empty());
      secondLevelSeen = secondLevelSeen || !src02.empty();
      expectNear(valueOf(f, s.sub->JTotals[0]), jE);
      expectNear(valueOf(f, s.sub->JTotals[1]), jH);
      const std::vector<double>* expected[3] = {&src02, &src11, &src12};
      for (int i = 0; i < 3; ++i) {
        const auto& gl = levels[i];
        SCOPED_TRACE("sources of group " + std::to_string(gl.first) + " level " +
                     std::to_string(gl.second));
        if (expected[i]->empty()) {
          EXPECT_EQ(s.mat->ADE_FEMFieldMap[gl.first][gl.second], -1);
          continue;
        }
        const PhyFldC key =
            s.mat->src[static_cast<std::size_t>(gl.first)][static_cast<std::size_t>(gl.second)];
        ASSERT_TRUE(f.hasValue(key, eInteriorI));
        expectSameValues(sortedValues(v.at(key)), *expected[i]);
      }
    }
  }
  EXPECT_TRUE(secondLevelSeen);
}

// ---- no allocation per point ----

// After the first point, further points (the holder cleared and refilled as the physics does)
// allocate nothing in the material relation with its rows, the nonlinear relation, the currents
// and their divergence.
TEST(EMPointAllocations, NoAllocationAfterTheFirstPoint) {
  MaterialText linear = conducting();
  MaterialText nonlinear = conducting();
  nonlinear.extra = "nonlinearF { comp 1 1 { optionNumber 11 I 1 m 2 } }";
  for (const MaterialText* t : {&linear, &nonlinear}) {
    EMCase s(3, "EHyz", *t);
    PhyElementFields f;
    std::uint64_t allocations = 0;
    for (int point = 0; point < 4; ++point) {
      V3 E = kE, H = kH;
      E[0] += 0.1 * point;
      H[2] -= 0.05 * point;
      fillPoint(f, *s.sub, E, H);
      f.eI.eVals[PhyFldC(s.sub->U[0][0].phyF, DX)] = gradient({kE, kH, kE});
      f.eI.eVals[PhyFldC(s.sub->U[0][1].phyF, DX)] = gradient({kH, kE, kH});
      std::array<bool, 2> mask{};
      qbtest::AllocationWatch watch;
      computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, true), Val,
                                false, kEMBothFields, 0);
      emComputeJ(*s.sub, f, 1, eInteriorI, flags(true, false), false);
      emSetUpDivJFields(*s.sub, mask, f, 1, eInteriorI);
      emComputeDivJ(*s.sub, f, 1, eInteriorI, false);
      if (point > 0) allocations += watch.count();
      expectNear(valueOf(f, s.sub->JTotals[0]), product(kSigE, E));
    }
    EXPECT_EQ(allocations, 0u);
  }
}

// A memory field the currents read must hold a value at the point; it is named, not invented.
TEST(EMCurrentsDeathTest, AbsentMemoryFieldIsNamed) {
  MaterialText t;
  t.keepIsotropic = true;
  t.sigE = "{ tensor { order 2 dim 3 } size 1 sym diagonal 0.7 }";
  t.key = pmlRegionFlag(1, 0, 0);
  t.pml = "{ order 0 factors 1.5 corner0 0 0 0 corner1 1 1 1 }";
  EMCase s(3, "EHyz", t);
  ASSERT_NE(s.mat->ADE_FEMFieldMap[1][1], -1);
  const PMLConstant& k = s.sub->pml.constantValues.at(t.key);
  PhyElementFields f;
  fillPoint(f, *s.sub, kE, kH);
  f.eI.eVals[PhyFldC(pf_PML_S1, Val)] = vec(k.S1);
  f.eI.eVals[PhyFldC(pf_PML_S2, Val)] = mat3(k.S2);
  f.eI.eVals[PhyFldC(pf_PML_S3, Val)] = vec(k.S3);
  // Every memory field but the first-level conduction one.
  const int counts[2] = {s.mat->inst_eps8.szPML_l1, s.mat->inst_sig.szPML_l1};
  const std::pair<int, int> present[2] = {{0, 2}, {1, 2}};
  for (int i = 0; i < 2; ++i) {
    if (counts[i] == 0) continue;
    vTensor<double> a;
    a.setOrderDimType(1, counts[i], tenFULL);
    a.setValue(0.5);
    f.eI.eVals[s.mat->fld[static_cast<std::size_t>(present[i].first)]
                         [static_cast<std::size_t>(present[i].second)]] = a;
  }
  QB_EXPECT_FATAL(emComputeJ(*s.sub, f, t.key, eInteriorI, flags(true, false), false),
                  missingText("auxiliary field", s.mat->fld[1][1]));
}

// An isotropic block: a point tensor of order 0 stands for its multiple of the identity; values and
// rows in the material's frame and in a second one.
TEST(EMMaterialRelation, IsotropicBlocks) {
  MaterialText t;
  t.keepIsotropic = true;
  EMCase s(3, "EHyz", t);
  for (bool otherFrame : {false, true})
    for (bool rows : {false, true}) {
      SCOPED_TRACE(std::string(otherFrame ? "second frame" : "material frame") +
                   (rows ? ", rows" : ""));
      PhyElementFields cart, other;
      fillPoint(cart, *s.sub, kE, kH);
      fillPoint(other, *s.sub, kE, kH, 0, Val, false);
      vTensor<double> two;
      two.setOrderType(0, tenFULL);
      two() = 2.0;
      cart.eI.eVals[s.sub->eps[0][0][0]] = two;
      cart.eI.eVals[s.sub->eps[0][1][1]] = mat3(diag(0.5, 0.5, 0.5));
      PhyElementFields& target = otherFrame ? other : cart;
      computeEMMaterialRelation(*s.sub, target, cart, 1, eInteriorI, eInteriorI,
                                flags(true, rows), Val, false, kEMBothFields, 0);
      expectNear(valueOf(target, s.sub->F[0][0]), scaled(2.0, kE));
      expectNear(valueOf(target, s.sub->F[0][1]), scaled(0.5, kH));
      if (rows)
        for (int m = 0; m < 3; ++m) {
          expectRow(rowOf(target, s.sub->F[0][0], m), expectedRow(diag(2, 2, 2), 0, m));
          expectRow(rowOf(target, s.sub->F[0][1], m), expectedRow(diag(0.5, 0.5, 0.5), 1, m));
        }
    }
}

// The consistency checks of the layer terms and of the fixed source rules, each on a layer region
// along x (S1 = (1, 0, 0), S3 = (1, 0, 0): the x memory sources have two terms) with one
// instruction changed.
TEST(EMCurrentsDeathTest, LayerInstructionChecks) {
  using Sets = std::map<PhyFldC, PhyFldCCombinationSet>;
  using Change = std::function<void(EMCase&, Sets&)>;
  const auto currentTerm = [](EMCase& s, Sets& sets, int g, int l) -> std::pair<PhyFldCCombination*, int> {
    for (int I = 0; I < 2; ++I)
      for (int m = 0; m < 3; ++m) {
        const StartEndSize& r = s.mat->termRanges[I][m][g][l];
        if (r.sz > 0)
          return {&sets.at(s.sub->JTotals[I]).shapeInstructions.at(m), r.st};
      }
    ADD_FAILURE() << "no current term of group " << g << " level " << l;
    return {nullptr, 0};
  };
  const auto twoTermSource = [](EMCase& s, Sets& sets) -> PhyFldCCombination& {
    for (auto& e : sets.at(s.mat->src[1][2]).shapeInstructions)
      if (e.second.dependentComponent.size() == 2) return e.second;
    ADD_FAILURE() << "no two-term source";
    return sets.at(s.mat->src[1][2]).shapeInstructions.begin()->second;
  };
  struct Case {
    const char* message;
    Change change;
  };
  const Case cases[] = {
      {"The factor must be constant\n",
       [&](EMCase& s, Sets& sets) {
         auto t = currentTerm(s, sets, 0, 2);
         t.first->factor_vt[static_cast<std::size_t>(t.second)] = vd_s;
       }},
      {"inconsistent indices\n",
       [&](EMCase& s, Sets& sets) {
         auto t = currentTerm(s, sets, 1, 2);
         std::vector<int>& e = t.first->indexInstructions[static_cast<std::size_t>(t.second)];
         e[3] = (e[2] + 1) % 3;
       }},
      {"must have more than numInstructions\n",
       [](EMCase& s, Sets& sets) { sets.erase(s.mat->src[1][1]); }},
      {"must have more than zero terms\n",
       [](EMCase& s, Sets& sets) {
         PhyFldCCombination& c = sets.at(s.mat->src[1][1]).shapeInstructions.begin()->second;
         c.dependentComponent.clear();
       }},
      {"m must be equal to n\n",
       [&](EMCase& s, Sets& sets) {
         std::vector<int>& e = twoTermSource(s, sets).indexInstructions[0];
         e[3] = (e[2] + 1) % 3;
       }},
      {"1st compontent of source term should have the same index as main field\n",
       [&](EMCase& s, Sets& sets) {
         PhyFldCCombination& c = twoTermSource(s, sets);
         c.dependentComponent[0].index[0] = c.inputComponent.index[0] + 1;
       }},
      {"Must only have two dependent components\n",
       [&](EMCase& s, Sets& sets) {
         PhyFldCCombination& c = twoTermSource(s, sets);
         c.dependentComponent.push_back(c.dependentComponent[1]);
         c.dependentFactor.push_back(c.dependentFactor[1]);
         c.factor_vt.push_back(c.factor_vt[1]);
         c.indexInstructions.push_back(c.indexInstructions[1]);
       }},
      {"Must only have two dependent components\n",
       [](EMCase& s, Sets& sets) {
         PhyFldCCombination& c = sets.at(s.mat->src[1][1]).shapeInstructions.begin()->second;
         c.dependentComponent.push_back(c.dependentComponent[0]);
         c.dependentFactor.push_back(c.dependentFactor[0]);
         c.factor_vt.push_back(c.factor_vt[0]);
         c.indexInstructions.push_back(c.indexInstructions[0]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MaterialText t;
    t.keepIsotropic = true;
    t.sigE = "{ tensor { order 2 dim 3 } size 1 sym diagonal 0.7 }";
    t.key = pmlRegionFlag(1, 0, 0);
    t.pml = "{ order 0 factors 1.5 corner0 0 0 0 corner1 1 1 1 }";
    EMCase s(3, "EHyz", t);
    // Varying layer groups take the fixed rules.
    for (auto gl : {std::make_pair(0, 2), std::make_pair(1, 1), std::make_pair(1, 2)})
      s.mat->specificGroupLevelMatPropvt[gl.first][gl.second] = vd_s;
    const PMLConstant& k = s.sub->pml.constantValues.at(t.key);
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    f.eI.eVals[PhyFldC(pf_PML_S1, Val)] = vec(k.S1);
    f.eI.eVals[PhyFldC(pf_PML_S2, Val)] = mat3(k.S2);
    f.eI.eVals[PhyFldC(pf_PML_S3, Val)] = vec(k.S3);
    const int counts[3] = {s.mat->inst_eps8.szPML_l1, s.mat->inst_sig.szPML_l0,
                           s.mat->inst_sig.szPML_l1};
    const std::pair<int, int> levels[3] = {{0, 2}, {1, 1}, {1, 2}};
    for (int i = 0; i < 3; ++i) {
      ASSERT_GT(counts[i], 0);
      vTensor<double> a;
      a.setOrderDimType(1, counts[i], tenFULL);
      a.setValue(0.5);
      f.eI.eVals[s.mat->fld[static_cast<std::size_t>(levels[i].first)]
                           [static_cast<std::size_t>(levels[i].second)]] = a;
    }
    Sets& sets = s.sub->tensorFieldShapeInstructions.at(s.mat->flag);
    QB_EXPECT_FATAL(
        {
          c.change(s, sets);
          emComputeJ(*s.sub, f, t.key, eInteriorI, flags(true, false), true);
        },
        c.message);
  }
}

// The incident fields take the factor of the incident field's own values without scaling the
// point's tensors, so that requests for the incident and the FEM fields give the same results in
// either order.
TEST(EMMaterialRelation, IncidentAndFEMRequestsInEitherOrder) {
  MaterialText t;
  t.extra = "nonlinearF { comp 1 1 { optionNumber 11 I 1 m 2 } }";
  EMCase s(3, "EHyz", t);
  const V3 Hinc{0.2, -0.3, 0.9};
  for (bool incidentFirst : {false, true}) {
    SCOPED_TRACE(incidentFirst ? "incident first" : "FEM first");
    PhyElementFields f;
    fillPoint(f, *s.sub, kE, kH);
    f.eI.eVals[s.sub->U[1][0]] = vec(kE);
    f.eI.eVals[s.sub->U[1][1]] = vec(Hinc);
    for (int k : incidentFirst ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
      computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, false), Val,
                                false, kEMBothFields, k);
    expectNear(valueOf(f, s.sub->F[0][1]), scaled(std::exp(kH[2]), product(kMu, kH)), 1e-12);
    expectNear(valueOf(f, s.sub->F[1][1]), scaled(std::exp(Hinc[2]), product(kMu, Hinc)), 1e-12);
  }
}

// The rate of the logarithm law's z component is dH_z/dt / H_z; the other components take the
// point's factor 1/H_z.
TEST(EMMaterialRelation, LogarithmLawRate) {
  MaterialText t;
  t.extra = "nonlinearF { comp 1 1 { optionNumber 10 I 1 m 2 } }";
  EMCase s(3, "EHyz", t);
  const V3 rate{0.3, -0.2, 0.5};
  PhyElementFields f;
  fillPoint(f, *s.sub, kE, kH);
  f.eI.eVals[PhyFldC(s.sub->U[0][0].phyF, DT)] = vec(kE);
  f.eI.eVals[PhyFldC(s.sub->U[0][1].phyF, DT)] = vec(rate);
  computeEMMaterialRelation(*s.sub, f, f, 1, eInteriorI, eInteriorI, flags(true, false), DT, false,
                            2u, 0);
  const V3 b = valueOf(f, PhyFldC(s.sub->F[0][1].phyF, DT));
  EXPECT_NEAR(b[0], kMu[0][0] * rate[0] / kH[2], 1e-13);
  EXPECT_NEAR(b[1], kMu[1][1] * rate[1] / kH[2], 1e-13);
  EXPECT_NEAR(b[2], rate[2] / kH[2], 1e-13);
}
