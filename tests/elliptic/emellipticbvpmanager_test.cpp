// The electromagnetic elliptic manager against independent truth: the currents of the
// manufactured loads satisfy the time-domain Maxwell equations
//   JE = curl h - sigma e - eps de/dt,   JH = -curl e - sigmaH h - mu dh/dt
// with the exact fields, where the curls and the time derivatives are central differences taken
// here (the fields are quadratic in space, so the spatial differences are exact); the exact fields
// are the closed-form factors along orthonormal unit shapes; the active components follow the
// polarisation table written here; the plane wave of load 8 has no currents; unknown codes stop.
#include "elliptic/emellipticbvpmanager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatptdatabase.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/spatialmesh.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

namespace {

using namespace qb;
using Tensor = vTensor<double>;
using Vec3 = std::array<double, 3>;

// The boundary flag and value maps are keyed by the Val form of a field. The solution fields and
// the grid positions use the Visual form, so the two kinds of key must not be mixed.
const PhyFldC kE(pf_EMEt, Val);
const PhyFldC kH(pf_EMHt, Val);

// One frequency suffices where a test is about components or flags. The block below adds two
// factors to its base and so gives the three frequencies that the loops over k from 0 to 2 ask
// for.
const char* const kOneFrequency = "{ wbase 1.7 useOnlyU y }";
const char* const kThreeFrequencies =
    "{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } useOnlyU y }";

GPDescriptor descOf(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// The defaults describe a lossless material of unit permittivity and permeability. The order of
// the members is the order of the property keys 0 to 3 that EM::material writes.
struct Material {
  double eps = 1.0, mu = 1.0, sigma = 0.0, sigmaH = 0.0;
};

// A manager with its own set-up data, configuration and maps.
struct EM {
  // The manager is given pointers to data and config. Both are declared before m and are therefore
  // destroyed after it.
  Elliptic_BVP_Manager_EssentialSetupData data;
  WaveHoltzOtherPDEConfig config;
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  EMWaveElliptic_BVP_Manager m;

  EM(const char* configText, int load, complexModeT mode, int option = -1) {
    std::istringstream in(configText);
    readWaveHoltzConfig(in, config);
    data.ft = pt_EM;
    data.loadNumber = load;
    data.complexST = mode;
    // A negative option leaves physics_options empty, which makes the manager pick its default
    // polarisation. Otherwise the option goes into slot 1 and slot 0 is filled with 0.
    if (option >= 0) {
      data.physics_options.resize(2);
      data.physics_options(0) = 0;
      data.physics_options(1) = option;
    }
  }
  // Adds one entry per flag and creates the database on first use. Tests call it before init,
  // which derives quantities such as eFromCurlHFactor from the material. Two calls with different
  // flags make two cell materials, which the set-up refuses for a manufactured load.
  void material(const Material& mat, int flag = 1) {
    if (!data.matPtDatabase) data.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
    PhyMatPtData& entry = data.matPtDatabase->matDatabase[descOf(flag)];
    entry.cellLevel = true;
    const double values[4] = {mat.eps, mat.mu, mat.sigma, mat.sigmaH};
    // Each property is stored as a tensor with one component under keys 0 to 3, for eps, mu, sigma
    // and sigmaH.
    for (int k = 0; k < 4; ++k) {
      Tensor t;
      t.setOrderDimType(1, 1, tenFULL);
      t[0] = values[k];
      entry.properties[k] = t;
    }
  }
  // Load parameters, materials and options have to be in data before this call. The stability test
  // does not use it, because it needs another analysis type than at_Unspecified.
  void init(int dim) {
    data.spaceDim_BVP = dim;
    m.initializeBVP(&data, dim, &config, false, maps, setting, keys, at_Unspecified);
  }
  // Valid after init, when pdeSlnMode is settled. A steady problem returns an empty list, and the
  // exact solution is then evaluated without frequencies.
  std::vector<double> ws() const {
    std::vector<double> w;
    if (m.pdeSlnMode != pdet_WaveHoltz) return w;
    for (int i = 0; i < config.getNumInstants(); ++i) w.push_back(config.getFrequency(i));
    return w;
  }
};

Vec3 vec(const Tensor& t) {
  // This is EXPECT and not ASSERT because a fatal assertion needs a function returning void. A
  // wrong size is reported and the read goes on.
  EXPECT_EQ(t.numComponents(), 3);
  return {t[0], t[1], t[2]};
}

// e(x, t) and h(x, t) of the manager.
void fieldsAt(EM& s, const std::vector<double>& x, double t, Vec3& e, Vec3& h) {
  std::vector<Tensor> values, rates;
  // The last argument asks for full tensors of three components, which vec requires; the compact
  // form would hold the active components only.
  s.m.computeExactSolutions(x, t, values, rates, s.ws(), false);
  ASSERT_EQ(static_cast<int>(values.size()), s.m.numSlns);
  e = vec(values[static_cast<std::size_t>(s.m.indexE)]);
  h = vec(values[static_cast<std::size_t>(s.m.indexH)]);
}

// Curls of e and h by central differences in x (and y in two dimensions); d/dz = 0.
void curlsAt(EM& s, const std::vector<double>& x, double t, int dim, Vec3& curlE, Vec3& curlH) {
  // For a quadratic the central difference has no truncation error, so the step need not be tiny
  // and rounding stays small. For x^2 at 0.23: (0.231^2 - 0.229^2) / 0.002 = 0.00092 / 0.002 =
  // 0.46, which is 2x.
  const double d = 1e-3;
  // Zero initialisation matters in one dimension: the loop fills only the x row, and the y row
  // must count as a zero derivative in the shared curl formula.
  Vec3 dE[2] = {}, dH[2] = {};
  for (int j = 0; j < dim; ++j) {
    std::vector<double> xp = x, xm = x;
    xp[static_cast<std::size_t>(j)] += d;
    xm[static_cast<std::size_t>(j)] -= d;
    Vec3 ep, hp, em, hm;
    fieldsAt(s, xp, t, ep, hp);
    fieldsAt(s, xm, t, em, hm);
    for (int c = 0; c < 3; ++c) {
      dE[j][static_cast<std::size_t>(c)] = (ep[c] - em[c]) / (2.0 * d);
      dH[j][static_cast<std::size_t>(c)] = (hp[c] - hm[c]) / (2.0 * d);
    }
  }
  // With d/dz = 0 the curl is (dFz/dy, -dFz/dx, dFy/dx - dFx/dy). In one dimension the zero y row
  // reduces it to (0, -dFz/dx, dFy/dx).
  auto curl = [](const Vec3 (&g)[2]) {
    // g[j][c] = dF_c / dx_j.
    return Vec3{g[1][2], -g[0][2], g[0][1] - g[1][0]};
  };
  curlE = curl(dE);
  curlH = curl(dH);
}

// One row of the Maxwell check. The parameter list may be shorter than the manager can use, since
// missing entries are padded as amplitude describes.
struct MaxwellCase {
  int dim;
  int option;  // -1: the default polarisation
  complexModeT mode;
  int load;
  bool threeFrequencies;
  bool lossy;  // conductivities not zero (the real standing modes are lossless)
  std::vector<double> params;
};

std::string caseName(const MaxwellCase& c) {
  std::ostringstream out;
  out << "dim " << c.dim << " option " << c.option << " mode " << static_cast<int>(c.mode)
      << " load " << c.load << " frequencies " << (c.threeFrequencies ? 3 : 1);
  return out.str();
}

// The short list exercises the padding and has no frequency-dependent part. The long one reaches
// the entries from index 5 on, which make the amplitudes change with w.
const std::vector<double> kFew = {2.0, -1.5, 0.7};
const std::vector<double> kAll = {2.0, -1.5, 0.7, 1.2, 0.0, 0.3, -0.4, 0.25, 0.6};

TEST(EMEllipticManager, ManufacturedCurrentsSatisfyMaxwell) {
  // The rows mix one and two dimensions, the polarisation options and the two manufactured loads
  // with each complex mode. The steady cm_realAll rows use the one-frequency block, since a steady
  // problem has no frequencies to sum.
  const std::vector<MaxwellCase> cases = {
      {1, -1, cm_complex, 20000, false, true, kAll},
      {1, -1, cm_complex, 20001, true, true, kFew},
      {1, 0, cm_complex, 20000, true, true, kAll},
      {1, 2, cm_complex, 20001, false, true, kAll},
      {1, -1, cm_realAll, 20000, false, true, kAll},
      {1, 2, cm_realAll, 20001, false, true, kFew},
      {1, -1, cm_real1H, 20000, false, false, kAll},
      {1, -1, cm_real1H, 20001, true, false, kFew},
      {1, 2, cm_real2E, 20000, true, false, kAll},
      {1, -1, cm_real2E, 20001, false, false, kAll},
      {2, -1, cm_complex, 20000, false, true, kAll},
      {2, 0, cm_complex, 20001, true, true, kFew},
      {2, 2, cm_complex, 20000, true, true, kAll},
      {2, -1, cm_realAll, 20001, false, true, kAll},
      {2, 0, cm_realAll, 20000, false, true, kAll},
      {2, -1, cm_real1H, 20000, true, false, kAll},
      {2, 2, cm_real1H, 20001, false, false, kFew},
      {2, 0, cm_real2E, 20000, false, false, kAll},
      {2, -1, cm_real2E, 20001, true, false, kAll},
  };
  for (const MaxwellCase& c : cases) {
    SCOPED_TRACE(caseName(c));
    EM s(c.threeFrequencies ? kThreeFrequencies : kOneFrequency, c.load, c.mode, c.option);
    Material mat;
    mat.eps = 1.4;
    mat.mu = 0.8;
    if (c.lossy) {
      mat.sigma = 0.35;
      mat.sigmaH = 0.15;
    }
    s.material(mat);
    s.data.loadParameters = c.params;
    s.init(c.dim);
    ASSERT_TRUE(s.m.hasExactSolution());
    // Both fields must be unknowns here. The reduced problem would have one solution only, and the
    // two-field comparison below would not apply.
    ASSERT_TRUE(s.m.b_solveE);
    EXPECT_EQ(s.m.pdeSlnMode, c.mode == cm_realAll ? pdet_SteadyState : pdet_WaveHoltz);
    const std::vector<double> ws = s.ws();

    const std::vector<std::vector<double>> points =
        c.dim == 1 ? std::vector<std::vector<double>>{{0.23}, {0.61}, {0.9}}
                   : std::vector<std::vector<double>>{{0.23, 0.71}, {0.61, 0.17}, {0.45, 0.5}};
    double scale = 0.0;
    for (const auto& x : points) {
      for (double t : {0.0, 0.37, 1.9}) {
        Vec3 e, h, ep, hp, em, hm, curlE, curlH;
        fieldsAt(s, x, t, e, h);
        // Time dependence is harmonic and not polynomial, so this difference does have an error,
        // about dt^2 / 6 times the third derivative. For w = 1.7 that is 4.913 * 1e-8 / 6, or 8e-9
        // per unit amplitude, which is why the tolerance of 2e-6 is far wider than rounding needs.
        const double dt = 1e-4;
        fieldsAt(s, x, t + dt, ep, hp);
        fieldsAt(s, x, t - dt, em, hm);
        curlsAt(s, x, t, c.dim, curlE, curlH);
        std::vector<Tensor> sources;
        // The manager has to report that sources exist. The list then holds JE at position 0 and
        // JH at position 1.
        ASSERT_TRUE(s.m.getSourceValues(descOf(1), x, t, sources, ws));
        ASSERT_EQ(sources.size(), 2u);
        const Vec3 JE = vec(sources[0]), JH = vec(sources[1]);
        for (int k = 0; k < 3; ++k) {
          const double eT = (ep[k] - em[k]) / (2.0 * dt);
          const double hT = (hp[k] - hm[k]) / (2.0 * dt);
          const double wantJE = curlH[k] - mat.sigma * e[k] - mat.eps * eT;
          const double wantJH = -curlE[k] - mat.sigmaH * h[k] - mat.mu * hT;
          EXPECT_NEAR(JE[k], wantJE, 2e-6) << "x " << x[0] << " t " << t << " k " << k;
          EXPECT_NEAR(JH[k], wantJH, 2e-6) << "x " << x[0] << " t " << t << " k " << k;
          scale += std::fabs(JE[k]) + std::fabs(JH[k]) + std::fabs(e[k]) + std::fabs(h[k]);
        }
      }
    }
    // Fields and currents that vanish would satisfy the equations trivially.
    EXPECT_GT(scale, 1.0);
  }
}

// The amplitude of each factor: parameter i plus w times parameter i + 5, padded with 1 (i < 5)
// and 0 (i >= 5).
double amplitude(const std::vector<double>& p, int i, double w) {
  // For kAll, i = 0 and w = 1.7 this gives 2.0 + 1.7 * 0.3 = 2.51. For kFew and i = 3 both entries
  // are missing, so the result is 1 + w * 0 = 1.
  auto at = [&](std::size_t k) { return k < p.size() ? p[k] : (k < 5 ? 1.0 : 0.0); };
  return at(static_cast<std::size_t>(i)) + w * at(static_cast<std::size_t>(i) + 5);
}

double norm(const Tensor& t) {
  double s = 0.0;
  for (int c = 0; c < t.numComponents(); ++c) s += t[c] * t[c];
  return std::sqrt(s);
}

// The directions of the shapes are not written here. Because they have unit length, the length of
// a field must equal the absolute value of its scalar factor, and this holds for each polarisation
// without knowing the shape.
TEST(EMEllipticManager, ExactFieldsAreTheFactorsAlongOrthonormalShapes) {
  struct Case {
    int dim;
    int option;
    std::vector<double> params;
  };
  const std::vector<Case> cases = {{1, 0, kAll}, {1, 1, kFew}, {1, 2, kAll},
                                   {2, 0, kFew}, {2, 1, kAll}, {2, 2, kAll}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + " option " + std::to_string(c.option));
    EM s(kThreeFrequencies, 20000, cm_complex, c.option);
    s.material(Material{});
    s.data.loadParameters = c.params;
    s.init(c.dim);
    for (int k = 0; k < 3; ++k) {
      const double w = s.config.getFrequency(k);
      const std::vector<double> x = c.dim == 1 ? std::vector<double>{0.3}
                                               : std::vector<double>{0.3, 0.8};
      std::vector<Tensor> re, im;
      s.m.getExactSolution(x, re, im, k, w, false);
      const double X = x[0], Y = c.dim == 2 ? x[1] : 0.0;
      const double A = amplitude(c.params, 0, w), B = amplitude(c.params, 1, w);
      const double C = amplitude(c.params, 2, w), D = amplitude(c.params, 3, w);
      // The factors are listed as real E, real H, imaginary E, imaginary H. At X = 0.3 in one
      // dimension the polynomials are 0.21, 0.51, 0.09 and 0.49; at (0.3, 0.8) they are 0.06,
      // 0.56, 0.24 and 0.14. None is zero, so no comparison is empty.
      const double f[4] = {
          c.dim == 1 ? A * X * (1 - X) : A * X * (1 - Y),
          c.dim == 1 ? B * X * (2 - X) : B * (1 - X) * Y,
          c.dim == 1 ? C * X * X : C * X * Y,
          c.dim == 1 ? D * (1 - X) * (1 - X) : D * (1 - X) * (1 - Y)};
      const Tensor* fields[4] = {&re[0], &re[1], &im[0], &im[1]};
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(norm(*fields[i]), std::fabs(f[i]), 1e-12) << i;
      // E and H are orthogonal, real and imaginary parts share their direction.
      double eh = 0.0, ee = 0.0;
      for (int j = 0; j < 3; ++j) {
        eh += re[0][j] * re[1][j];
        ee += re[0][j] * im[0][j];
      }
      EXPECT_NEAR(eh, 0.0, 1e-12);
      // The dot product reaches the product of the two lengths only for parallel vectors, so this
      // one number proves that the real and imaginary parts of E share a direction.
      EXPECT_NEAR(std::fabs(ee), std::fabs(f[0] * f[2]), 1e-12);
    }
  }
}

TEST(EMEllipticManager, ComponentListsFollowThePolarisation) {
  struct Case {
    int dim;
    int option;  // -1: none given
    int code;
    std::vector<int> e, h;
  };
  // The code is 10 times the dimension plus the option. Without an option the codes are 11, 21 and
  // 30, so the default is option 1 in one and two dimensions and option 0 in three. In one
  // dimension component 0 is not active for either field.
  const std::vector<Case> cases = {
      {1, 0, 10, {1, 2}, {1, 2}},   {1, 1, 11, {1}, {2}},       {1, 2, 12, {2}, {1}},
      {1, -1, 11, {1}, {2}},        {2, 0, 20, {0, 1, 2}, {0, 1, 2}}, {2, 1, 21, {0, 1}, {2}},
      {2, 2, 22, {2}, {0, 1}},      {2, -1, 21, {0, 1}, {2}},   {3, 0, 30, {0, 1, 2}, {0, 1, 2}},
      {3, -1, 30, {0, 1, 2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + " option " + std::to_string(c.option));
    EM s(kOneFrequency, 10010, cm_complex, c.option);
    s.init(c.dim);
    EXPECT_EQ(s.m.EHoptions, c.code);
    EXPECT_EQ(s.m.eCompIndices, c.e);
    EXPECT_EQ(s.m.hCompIndices, c.h);
    EXPECT_EQ(s.m.numEComps, static_cast<int>(c.e.size()));
    EXPECT_EQ(s.m.numHComps, static_cast<int>(c.h.size()));
    EXPECT_FALSE(s.m.hasExactSolution());
    // Exact-solution components carry only the active ones; compact lists hold exactly those.
    std::vector<Tensor> tensors;
    SpatialPt point;
    // The call returns false for this load without an exact solution, yet it must still size both
    // tensors, which the checks below rely on.
    EXPECT_FALSE(
        s.m.Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(point, tensors, 0));
    ASSERT_EQ(tensors.size(), 2u);
    EXPECT_EQ(tensors[static_cast<std::size_t>(s.m.indexE)].numComponents(),
              static_cast<int>(c.e.size()));
    EXPECT_EQ(tensors[static_cast<std::size_t>(s.m.indexH)].numComponents(),
              static_cast<int>(c.h.size()));
  }
}

TEST(EMEllipticManager, ManufacturedFieldsOnlyFillActiveComponents) {
  for (int option : {0, 1, 2}) {
    for (int dim : {1, 2}) {
      SCOPED_TRACE("dim " + std::to_string(dim) + " option " + std::to_string(option));
      EM s(kOneFrequency, 20001, cm_complex, option);
      s.material(Material{});
      s.data.loadParameters = kAll;
      s.init(dim);
      const std::vector<double> x = dim == 1 ? std::vector<double>{0.4}
                                             : std::vector<double>{0.4, 0.35};
      std::vector<Tensor> re, im, reC, imC;
      const double w = s.config.getFrequency(0);
      s.m.getExactSolution(x, re, im, 0, w, false);
      // The same point and frequency are evaluated twice, full and compact. Entry i of the compact
      // tensor must be full component active[i]: with code 12 the only E entry is component 2 of
      // the full tensor.
      s.m.getExactSolution(x, reC, imC, 0, w, true);
      const std::vector<int>* active[2] = {&s.m.eCompIndices, &s.m.hCompIndices};
      const int pos[2] = {s.m.indexE, s.m.indexH};
      for (int f = 0; f < 2; ++f) {
        const Tensor& full = re[static_cast<std::size_t>(pos[f])];
        const Tensor& compact = reC[static_cast<std::size_t>(pos[f])];
        ASSERT_EQ(compact.numComponents(), static_cast<int>(active[f]->size()));
        double inactive = 0.0;
        for (int c = 0; c < 3; ++c) {
          bool isActive = false;
          for (std::size_t i = 0; i < active[f]->size(); ++i)
            if ((*active[f])[i] == c) {
              isActive = true;
              EXPECT_DOUBLE_EQ(compact[static_cast<int>(i)], full[c]);
            }
          if (!isActive) inactive += std::fabs(full[c]);
        }
        // The comparison with zero is exact. An inactive component must be left at zero, not
        // merely come out small.
        EXPECT_EQ(inactive, 0.0) << "field " << f;
        // A field of zeros would pass the comparisons above, so each field must also have a
        // length.
        EXPECT_GT(norm(full), 0.0) << "field " << f;
      }
    }
  }
}

TEST(EMEllipticManager, SolutionKindsPerComplexMode) {
  struct Case {
    complexModeT mode;
    int kindE, kindH;
  };
  // The two half-real modes mirror each other: real1H gives E kind 1 and H kind 0, real2E the
  // reverse. Only the complex mode has kind 2, and a fully real problem has kind 0 for both
  // fields.
  for (const Case& c : std::vector<Case>{{cm_complex, 2, 2},
                                         {cm_realAll, 0, 0},
                                         {cm_real1H, 1, 0},
                                         {cm_real2E, 0, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EM s(kOneFrequency, 10010, c.mode, 1);
    s.init(2);
    ASSERT_EQ(s.m.numSlns, 2);
    EXPECT_EQ(s.m.slns[0].kind, c.kindE);
    EXPECT_EQ(s.m.slns[1].kind, c.kindH);
    EXPECT_EQ(s.m.slns[0].femFld[0], PhyFldC(pf_EMEt, Visual));
    EXPECT_EQ(s.m.slns[1].femFld[0], PhyFldC(pf_EMHt, Visual));
    EXPECT_EQ(s.m.slns[1].femFld[1], PhyFldC(pf_EMHt, DTVisual));
    ASSERT_EQ(s.m.sourceFlds.size(), 2u);
    EXPECT_EQ(s.m.sourceFlds[0], PhyFldC(pf_EMJE, Val));
    EXPECT_EQ(s.m.sourceFlds[1], PhyFldC(pf_EMJH, Val));
  }
}

TEST(EMEllipticManager, ReducedProblemNeedsZeroPermittivity) {
  struct Case {
    double eps;
    bool reduced;
  };
  // The permittivity has to be exactly zero. The tiny value 1e-300 shows that no tolerance is
  // applied: the problem then keeps both fields, although the reduction is requested in both rows.
  for (const Case& c : std::vector<Case>{{0.0, true}, {1e-300, false}}) {
    SCOPED_TRACE(c.eps);
    // The configuration is steady and option 1 in two dimensions gives code 21, so H has the
    // single component z, and E can be recovered from its curl.
    EM s("{ pdeSlnMode SteadyState Tbase 2 useOnlyU y }", 10010, cm_realAll, 1);
    Material mat;
    mat.eps = c.eps;
    mat.sigma = 4.0;
    s.material(mat);
    s.data.reduceNumICFlds2Minimum = true;
    s.init(2);
    std::vector<int> slnIndices, parts, compTs;
    s.m.getLoadLists(slnIndices, parts, compTs);
    if (c.reduced) {
      EXPECT_EQ(s.m.numSlns, 1);
      EXPECT_FALSE(s.m.b_solveE);
      EXPECT_EQ(s.m.indexE, -1);
      EXPECT_EQ(s.m.indexH, 0);
      // E follows from curl H divided by the conductivity, so the factor is 1 / 4. The full
      // problem leaves it at the neutral value 1.
      EXPECT_DOUBLE_EQ(s.m.eFromCurlHFactor, 0.25);
      EXPECT_EQ(slnIndices, std::vector<int>{0});
      EXPECT_EQ(parts, std::vector<int>{0});
      // The one load entry asks for the space derivative of solution 0, part 0. Recovering E needs
      // the gradient of H, not its value.
      EXPECT_EQ(compTs, std::vector<int>{DX});
    } else {
      EXPECT_EQ(s.m.numSlns, 2);
      EXPECT_TRUE(s.m.b_solveE);
      EXPECT_DOUBLE_EQ(s.m.eFromCurlHFactor, 1.0);
      EXPECT_TRUE(slnIndices.empty());
    }
  }
}

TEST(EMEllipticManager, ExactBoundaryValuesClearTheFirstComponent) {
  // Option 0 makes all three components of both fields active, so a cleared flag comes from the
  // boundary rule and not from the polarisation.
  EM s(kOneFrequency, 20000, cm_complex, 0);
  s.material(Material{});
  s.data.loadParameters = kAll;
  s.init(2);
  const std::vector<double> x = {1.0, 0.3};
  const double w = s.config.getFrequency(0);
  EllipticFlagMap flags;
  EllipticValueMap re, im;
  ASSERT_TRUE(
      s.m.getEssentialBCShape(descOf(2), descOf(1), x, flags, re, im, 0, 0, {1.0, 0.0}, 0, w, true));
  std::vector<Tensor> exRe, exIm;
  s.m.getExactSolution(x, exRe, exIm, 0, w, false);
  const PhyFldC keys[2] = {kE, kH};
  for (int f = 0; f < 2; ++f) {
    const vTensor<int>& mark = flags[keys[f]];
    EXPECT_EQ(mark[0], 0);
    EXPECT_EQ(mark[1], 1);
    EXPECT_EQ(mark[2], 1);
    // Component 0 has a cleared flag and is not prescribed, so its value is not compared.
    for (int c = 1; c < 3; ++c) {
      EXPECT_NEAR(re[keys[f]][c], exRe[static_cast<std::size_t>(f)][c], 1e-14);
      EXPECT_NEAR(im[keys[f]][c], exIm[static_cast<std::size_t>(f)][c], 1e-14);
    }
  }
  // At least one prescribed value differs from zero, so the copy is seen.
  EXPECT_GT(std::fabs(re[kE][1]) + std::fabs(re[kE][2]) + std::fabs(re[kH][1]) +
                std::fabs(re[kH][2]),
            0.0);
}

// The physics keeps its flag and value maps from point to point: the first frequency of a call
// gives the flags it gives with new maps, even where the boundary has flags of its own.
TEST(EMEllipticManager, ExactBoundaryFlagsDoNotDependOnReusedMaps) {
  EM s(kOneFrequency, 20000, cm_complex, 0);
  s.material(Material{});
  // This reference needs the database that material has just created. It adds an entry for the
  // boundary descriptor that getEssentialBCShape receives below.
  PhyMatPtData& boundary = s.data.matPtDatabase->matDatabase[descOf(2)];
  // The entry must not count as a cell material, because a manufactured load accepts only one
  // homogeneous material and the set-up would stop.
  boundary.cellLevel = false;
  boundary.flags[0].setOrderDimType(1, 3, tenFULL);
  boundary.flags[0][1] = 1;
  s.data.loadParameters = kAll;
  s.init(2);
  const std::vector<double> x = {1.0, 0.3};
  const double w = s.config.getFrequency(0);
  auto flagsOf = [&](EllipticFlagMap& flags) {
    // The value maps are new in each call, so the flag map is the only state carried from one call
    // to the next.
    EllipticValueMap re, im;
    EXPECT_TRUE(s.m.getEssentialBCShape(descOf(2), descOf(1), x, flags, re, im, 0, 0, {1.0, 0.0},
                                        0, w, true));
    std::vector<int> all;
    for (const PhyFldC& key : {kE, kH})
      for (int c = 0; c < 3; ++c) all.push_back(flags[key][c]);
    return all;
  };
  EllipticFlagMap fresh;
  const std::vector<int> once = flagsOf(fresh);
  EXPECT_EQ(once, (std::vector<int>{0, 1, 1, 0, 1, 1}));
  EllipticFlagMap reused;
  // The first call only fills the map. The second one meets its leftover entries and must give the
  // same six flags as a new map, in the order E 0 to 2, then H 0 to 2.
  flagsOf(reused);
  EXPECT_EQ(flagsOf(reused), once);
}

// Boundary values in time equal the exact fields in time (which the Maxwell check above ties to
// the currents) on every prescribed component, in each complex mode that carries frequencies.
TEST(EMEllipticManager, BoundaryValuesInTimeAreTheExactFields) {
  // The fully real mode is left out: it is steady, and asking it for boundary values in time stops
  // the program, as the last test shows.
  for (complexModeT mode : {cm_complex, cm_real1H, cm_real2E}) {
    for (int dim : {1, 2}) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + " dim " +
                   std::to_string(dim));
      EM s(kThreeFrequencies, 20001, mode, 0);
      s.material(Material{});
      s.data.loadParameters = kAll;
      s.init(dim);
      // The point lies on the face x = 1 and the normal points outwards there, so the arguments
      // describe a real boundary point of the unit domain.
      const std::vector<double> x =
          dim == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 0.35};
      const std::vector<double> normal = dim == 1 ? std::vector<double>{1.0}
                                                  : std::vector<double>{1.0, 0.0};
      for (double t : {0.2, 1.45}) {
        EllipticFlagMap flags;
        EllipticValueMap values;
        s.m.getEssentialBCValues(descOf(2), descOf(1), x, t, flags, values, 0, 0, normal, s.ws(),
                                 false, false);
        Vec3 e, h;
        fieldsAt(s, x, t, e, h);
        double seen = 0.0;
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(flags[kE][c], c == 0 ? 0 : 1);
          ASSERT_EQ(flags[kH][c], c == 0 ? 0 : 1);
          if (c == 0) continue;
          EXPECT_NEAR(values[kE][c], e[static_cast<std::size_t>(c)], 1e-12) << c;
          EXPECT_NEAR(values[kH][c], h[static_cast<std::size_t>(c)], 1e-12) << c;
          seen += std::fabs(values[kE][c]) + std::fabs(values[kH][c]);
        }
        // Agreement between zeros would prove nothing, so the prescribed values must add up to
        // something visible.
        EXPECT_GT(seen, 1e-3);
      }
    }
  }
}

// Load 10431 is a point source of JH along z at (0.01, 0.015): -w^2 exp(-s d), s = max(36, w^2),
// d the squared distance; other loads without an exact solution have no source.
TEST(EMEllipticManager, PointSourceAndLoadsWithoutSource) {
  // No material is set, since this source depends on position and frequency only. Option 1 in two
  // dimensions makes H a pure z field, which matches a source JH along z.
  EM s(kThreeFrequencies, 10431, cm_complex, 1);
  s.init(2);
  for (int k = 0; k < 3; ++k) {
    const double w = s.config.getFrequency(k);
    // The first two points share one coordinate with the source, so each offset is tested alone;
    // the third has both. At (0.2, 0.015) the squared distance is 0.19^2 = 0.0361, and with s = 36
    // the exponential is about 0.27.
    for (const std::vector<double>& x : {std::vector<double>{0.01, 0.4},
                                         std::vector<double>{0.2, 0.015},
                                         std::vector<double>{0.05, 0.06}}) {
      std::vector<Tensor> re, im;
      ASSERT_TRUE(s.m.getSourceShape(descOf(1), x, re, im, k, w));
      const double d = (x[0] - 0.01) * (x[0] - 0.01) + (x[1] - 0.015) * (x[1] - 0.015);
      // The lower bound 36 governs for w up to 6. Above that the decay grows with w^2.
      const double sDecay = std::max(36.0, w * w);
      EXPECT_NEAR(re[1][2], -w * w * std::exp(-sDecay * d), 1e-14);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(re[0][c], 0.0);
        EXPECT_EQ(im[0][c], 0.0);
        EXPECT_EQ(im[1][c], 0.0);
        if (c != 2) {
          EXPECT_EQ(re[1][c], 0.0);
        }
      }
    }
  }
  // The load has neither an exact solution nor a point source, so the manager must answer false
  // and not hand out zeros as a source.
  EM none(kThreeFrequencies, 10010, cm_complex, 1);
  none.init(2);
  std::vector<Tensor> sources;
  EXPECT_FALSE(none.m.getSourceValues(descOf(1), {0.3, 0.3}, 0.5, sources, none.ws()));
}

TEST(EMEllipticManager, RenderFieldsPerComplexMode) {
  const PhyFldC E(pf_EMEt, Visual), H(pf_EMHt, Visual);
  struct Case {
    complexModeT mode;
    std::vector<PhyFldC> fields;
  };
  // These rows fit the kinds in SolutionKindsPerComplexMode: a field of kind 1, E under real1H or
  // H under real2E, is not offered for rendering.
  for (const Case& c : std::vector<Case>{{cm_complex, {E, H}},
                                         {cm_realAll, {E, H}},
                                         {cm_real1H, {H}},
                                         {cm_real2E, {E}}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EM s(kOneFrequency, 10010, c.mode, 1);
    s.init(2);
    std::vector<PhyFldC> fields;
    s.m.getRenderFields(fields);
    EXPECT_EQ(fields, c.fields);
  }
}

// A stability load codes each axis of the box (units digit x, tens y); code 1 prescribes H on the
// minus side and E on the plus side, code 3 the reverse, code 8 both. The flags cover all three
// components.
TEST(EMEllipticManagerDeathTest, StabilityBoundaryFlags) {
  // The load is 30031, so the x axis has code 1 and the y axis code 3.
  EM s(kOneFrequency, 30000 + 10 * 3 + 1, cm_complex, 1);
  s.data.spaceDim_BVP = 2;
  // The manager is initialised directly and not through init, because the stability analysis type
  // has to be passed.
  s.m.initializeBVP(&s.data, 2, &s.config, false, s.maps, s.setting, s.keys, at_StabilityEigen);
  struct Case {
    std::vector<double> normal;
    int h, e;
  };
  // The rows are the faces x minus, x plus, y minus and y plus. Code 1 on x gives H and then E;
  // code 3 on y gives E and then H.
  for (const Case& c : std::vector<Case>{{{-1.0, 0.0}, 1, 0},
                                         {{1.0, 0.0}, 0, 1},
                                         {{0.0, -1.0}, 0, 1},
                                         {{0.0, 1.0}, 1, 0}}) {
    // Coordinate systems 0 and 1 must give the same flags on these faces. The value 2 is refused
    // below.
    for (int crdSys : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.normal[0]) + " " + std::to_string(c.normal[1]));
      EllipticFlagMap flags;
      s.m.getStabilityAnalysisBC(descOf(2), descOf(1), {0.0, 0.0}, flags, crdSys, 0, c.normal);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(flags[kH][k], c.h);
        EXPECT_EQ(flags[kE][k], c.e);
      }
    }
  }
  EllipticFlagMap flags;
  QB_EXPECT_FATAL(s.m.getStabilityAnalysisBC(descOf(2), descOf(1), {0.0, 0.0}, flags, 2, 0,
                                             {1.0, 0.0}),
                  "Invalid crdSys");
  // The normal (0.6, 0.8) has unit length but points along no axis, so it belongs to no face of
  // the box and the digits of the load cannot be applied.
  QB_EXPECT_FATAL(
      s.m.getStabilityAnalysisBC(descOf(2), descOf(1), {0.0, 0.0}, flags, 0, 0, {0.6, 0.8}),
      "Implement the rest of the function for non-simple cubic entirely one-kind of BC (for all "
      "directions) for one of the faces of a cube stability analysis.");
}

// The dimension of the tensor is the length of the list, which is how the compact values of a grid
// point are built, such as a single entry for Hz.
Tensor vectorOf(const std::vector<double>& v) {
  Tensor t;
  t.setOrderDimType(1, static_cast<int>(v.size()), tenFULL);
  for (std::size_t i = 0; i < v.size(); ++i) t[static_cast<int>(i)] = v[i];
  return t;
}

// Initial fields from a grid point: the grid stores the active components; the reduced "Hz"
// problem computes E = (dHz/dy, -dHz/dx, 0) / sigma from the gradient of H.
TEST(EMEllipticManager, InitialFieldsFromTheGrid) {
  const PhyFldC EGrid(pf_EMEt, Visual), HGrid(pf_EMHt, Visual);
  PP_FldPosMap gridMaps;
  // The map tells where each field sits in rawTensorsAll: E first, H second. The inner list is
  // indexed by the kind of value, here Val and DX.
  gridMaps.phyName2Pos[EGrid] = 0;
  gridMaps.phyName2Pos[HGrid] = 1;
  PP_PtData point;
  point.X.resize(2);
  point.X(0) = 0.3;
  point.X(1) = 0.6;
  point.rawTensorsAll.assign(2, std::vector<Tensor>(11));
  {
    // Code 21: E (x, y), H (z).
    EM s(kOneFrequency, 10010, cm_complex, 1);
    s.init(2);
    // The grid holds two entries for E and one for H. The manager must spread them over the three
    // components by its active lists, so 4.25 lands in component 2 of H.
    point.rawTensorsAll[0][Val] = vectorOf({1.5, -2.5});
    point.rawTensorsAll[1][Val] = vectorOf({4.25});
    EllipticValueMap out;
    s.m.getInitialFieldsFromGrid(point, false, gridMaps, out);
    EXPECT_EQ(vec(out[kE]), (Vec3{1.5, -2.5, 0.0}));
    EXPECT_EQ(vec(out[kH]), (Vec3{0.0, 0.0, 4.25}));
    // With the second argument true both fields must be zero. The output map is reused on purpose:
    // the values of the call before have to be overwritten, not kept.
    s.m.getInitialFieldsFromGrid(point, true, gridMaps, out);
    EXPECT_EQ(vec(out[kE]), (Vec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(vec(out[kH]), (Vec3{0.0, 0.0, 0.0}));
  }
  {
    EM s("{ pdeSlnMode SteadyState Tbase 2 useOnlyU y }", 10010, cm_realAll, 1);
    Material mat;
    mat.eps = 0.0;
    mat.sigma = 4.0;
    s.material(mat);
    s.data.reduceNumICFlds2Minimum = true;
    s.init(2);
    ASSERT_FALSE(s.m.b_solveE);
    Tensor g;
    g.setOrderDimType(2, 2, tenFULL);
    // The row of g is the stored component and the column the direction. H has one component here,
    // so only row 0 is meaningful and the rest is cleared first.
    g = 0.0;
    g(0, 0) = 0.8;   // dHz/dx
    g(0, 1) = -1.2;  // dHz/dy
    point.rawTensorsAll[1][Val] = vectorOf({3.0});
    point.rawTensorsAll[1][DX] = g;
    EllipticValueMap out;
    s.m.getInitialFieldsFromGrid(point, false, gridMaps, out);
    const Vec3 e = vec(out[kE]);
    // The expected field is (-0.3, -0.2, 0). The point still carries the E values 1.5 and -2.5 of
    // the block above, so a manager that copied E from the grid would be caught.
    EXPECT_DOUBLE_EQ(e[0], -1.2 / 4.0);
    EXPECT_DOUBLE_EQ(e[1], -0.8 / 4.0);
    EXPECT_EQ(e[2], 0.0);
    EXPECT_EQ(vec(out[kH]), (Vec3{0.0, 0.0, 3.0}));
  }
}

// The unit bar's ends for the manufactured "Hz" problem: Hz is prescribed at both ends and equals
// B x (2 - x) along the unit shape, 0 at x = 0 and |B| at x = 1.
TEST(EMEllipticManager, BarEndFlagsGiveHz) {
  EM s(kOneFrequency, 20000, cm_complex, 1);
  s.material(Material{});
  s.data.loadParameters = kAll;
  s.init(1);
  bool left = false, right = false;
  // Both numbers start at -1 so that an output left untouched cannot pass for the expected 0 at
  // the left end.
  double leftNumber = -1.0, rightNumber = -1.0;
  ASSERT_TRUE(s.m.getBarEndEssentialFlags(left, right, leftNumber, rightNumber));
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
  EXPECT_NEAR(leftNumber, 0.0, 1e-14);
  // At x = 1 the factor is B * 1 * (2 - 1) = B. Only the size is compared, because the sign of the
  // unit shape is not fixed by this test.
  EXPECT_NEAR(std::fabs(rightNumber), std::fabs(amplitude(kAll, 1, s.config.getFrequency(0))),
              1e-12);
}

// Boundary values and currents are asked per quadrature point: once the maps and lists hold their
// tensors, further points allocate nothing.
TEST(EMEllipticManager, PerPointValuesAllocateNothing) {
  EM s(kThreeFrequencies, 20000, cm_complex, 1);
  s.material(Material{});
  s.data.loadParameters = kAll;
  s.init(2);
  // The frequency list, the normal and the descriptors are built before the count starts, since
  // making any of them inside the loop would add allocations that are not the manager's.
  const std::vector<double> ws = s.ws();
  const std::vector<double> normal = {1.0, 0.0};
  // A descriptor holds a list of its own: made once, outside the watched loop.
  const GPDescriptor face = descOf(2), cell = descOf(1);
  std::vector<double> x = {1.0, 0.2};
  EllipticFlagMap flags;
  EllipticValueMap values;
  std::vector<Tensor> sources;
  // These first calls fill the maps and the source list. The guarantee holds only from the second
  // point on, so the watch must start after them.
  s.m.getEssentialBCValues(face, cell, x, 0.1, flags, values, 0, 0, normal, ws, false,
                           false);
  ASSERT_TRUE(s.m.getSourceValues(cell, x, 0.1, sources, ws));
  double sum = 0.0;
  const qbtest::AllocationWatch watch;
  for (int i = 0; i < 20; ++i) {
    // The coordinate changes in place, from 0 to 0.19, so no new vector is made while the inputs
    // still differ from step to step.
    x[1] = 0.01 * i;
    s.m.getEssentialBCValues(face, cell, x, 0.1 * i, flags, values, 0, 0, normal, ws,
                             false, false);
    s.m.getSourceValues(cell, x, 0.1 * i, sources, ws);
    // Both keys exist by now, so the lookup inserts nothing. Adding up the results also lets the
    // test confirm that the calls produced values.
    sum += values[kH][2] + sources[0][0];
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_NE(sum, 0.0);
}

// The plane wave of load 8 is an exact solution without sources: the currents the manager forms
// from its fields and curls vanish, in every form and with losses, while the fields do not.
TEST(EMEllipticManager, PlaneWaveLoadHasNoCurrents) {
  struct Case {
    int dim;
    complexModeT mode;
    bool lossy;
  };
  const std::vector<Case> cases = {{2, cm_complex, false}, {2, cm_complex, true},
                                   {3, cm_complex, true},  {2, cm_real1H, false},
                                   {3, cm_real2E, false},  {2, cm_real2E, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + " mode " + std::to_string(c.mode) +
                 (c.lossy ? " lossy" : ""));
    EM s(kThreeFrequencies, 8, c.mode, c.dim == 3 ? 0 : 1);
    Material mat;
    mat.eps = 1.4;
    mat.mu = 0.8;
    if (c.lossy) {
      mat.sigma = 0.35;
      mat.sigmaH = 0.15;
    }
    s.material(mat);
    s.init(c.dim);
    const std::vector<double> ws = s.ws();
    // With no frequencies the fields and currents would be empty sums, and the check for zero
    // currents would mean nothing.
    ASSERT_FALSE(ws.empty());
    double fields = 0.0;
    // The points have three coordinates in the two-dimensional rows as well, so one list serves
    // both dimensions.
    for (const std::vector<double>& x : {std::vector<double>{0.23, 0.71, 0.1},
                                         std::vector<double>{-0.4, 0.17, 0.6}}) {
      std::vector<Tensor> sources;
      // The return value is not checked: whatever tensors the manager hands back, their components
      // must vanish to rounding.
      s.m.getSourceValues(descOf(1), x, 0.37, sources, ws);
      for (const Tensor& J : sources)
        for (int k = 0; k < J.numComponents(); ++k) EXPECT_NEAR(J[k], 0.0, 1e-12);
      Vec3 e, h;
      fieldsAt(s, x, 0.37, e, h);
      for (int k = 0; k < 3; ++k) fields += std::fabs(e[k]) + std::fabs(h[k]);
    }
    EXPECT_GT(fields, 0.1);
  }
  // Impedance conditions take the plane wave too: the set-up completes.
  EM s(kOneFrequency, 20000, cm_complex, 1);
  s.material(Material{});
  s.data.impedanceBCs = {3};
  s.data.impedanceWaveFactorMode = iwf_E;
  // The flag is set by hand because this record is not read from a block, and the derivations
  // belong to the reader.
  s.data.hasImpedanceBCs = true;
  s.init(1);
  EXPECT_TRUE(s.m.hasExactSolution());
}

// Each block builds a manager of its own, since a stop can leave the set-up half done. The
// polarisation code is formed as 10 times the dimension plus the option: 31 fails because three
// dimensions accept only option 0, and 25 because option 5 has no component lists.
TEST(EMEllipticManagerDeathTest, UnknownCodesStop) {
  {
    EM s(kOneFrequency, 10010, cm_complex, 1);
    QB_EXPECT_FATAL(s.init(3), "the electromagnetic polarisation code 31 (mode 1, dimension 3) "
                               "has no active components");
  }
  {
    EM s(kOneFrequency, 10010, cm_complex, 5);
    QB_EXPECT_FATAL(s.init(2), "the electromagnetic polarisation code 25 (mode 5, dimension 2) "
                               "has no active components");
  }
  {
    EM s(kOneFrequency, 20000, cm_complex, 1);
    // Both entries are cell materials, under flags 1 and 4. A manufactured load forms its currents
    // from a single set of properties, so it cannot choose between them.
    s.material(Material{}, 1);
    s.material(Material{}, 4);
    QB_EXPECT_FATAL(s.init(2), "Only can have one homogeneous material");
  }
  {
    EM s(kOneFrequency, 10010, cm_complex, 1);
    s.init(2);
    std::vector<Tensor> re, im;
    // A load without an exact solution must stop here and not return zero fields, so callers have
    // to ask hasExactSolution first.
    QB_EXPECT_FATAL(s.m.getExactSolution({0.5, 0.5}, re, im, 0, 1.0, false),
                    "Exact solution is not implemented");
  }
  {
    // A real steady problem has no frequencies to sum.
    EM s(kOneFrequency, 20000, cm_realAll, 1);
    s.material(Material{});
    s.init(2);
    EllipticFlagMap flags;
    EllipticValueMap values;
    std::vector<Tensor> sources;
    // A frequency is passed although the problem has none, so the stop is due to the steady mode
    // and not to an empty list.
    QB_EXPECT_FATAL(s.m.getEssentialBCValues(descOf(2), descOf(1), {1.0, 0.5}, 0.3, flags,
                                             values, 0, 0, {1.0, 0.0}, {1.0}, false, false),
                    "Invalid optoin");
    QB_EXPECT_FATAL(s.m.getSourceValues(descOf(1), {0.5, 0.5}, 0.3, sources, {1.0}),
                    "Invalid option");
  }
}

}  // namespace
