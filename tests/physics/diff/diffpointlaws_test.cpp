// The point laws of the diffusion physics through a hand-filled holder: u, v and eps are linear
// in chosen coefficients c_k (their derivative rows are the quantities c_k multiplies), so every
// value has a closed form written here (elastic laws from E and nu, p = rho v, -c v, the reaction
// polynomial, the energies) and every derivative row is checked against a central difference in
// the coefficients.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/voigtmaps.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/phytensorfieldrandom.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/diff/diffphysics.h"
#include "physics/diff/diffsubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "common/coordinatefacts.h"
#include "numerics/phyfacetforms.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/slinterfacestar.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"
#include "tensor/tensorops.h"
#include "../../config/subconfigtestsupport.h"
#include "../sl/slabinstantsupport.h"

namespace {

using namespace qb;

// The diffusion physics with its material given by the test.
class MaterialDiffPhysics : public DiffPhysics {
public:
  // Material data by key, the same for any descriptor or point. A key that is absent makes the
  // look-up return false, which is how the tests produce missing material data.
  std::map<int, int> flags;
  std::map<int, vTensor<double>> values;
  int propertyReads = 0;

  bool getMatFlags(const GPDescriptor&, int, int key, vTensor<int>& target) override {
    const auto it = flags.find(key);
    if (it == flags.end()) return false;
    target.setOrderDimType(0, 1, tenFULL);
    target() = it->second;
    return true;
  }
  bool getMatDBScalar(const GPDescriptor&, ptCoords&, int, int key, vTensor<double>& target, int,
                      int) override {
    ++propertyReads;
    const auto it = values.find(key);
    if (it == values.end()) return false;
    target = it->second;
    return true;
  }
  // Stores a tensor of order 0, whereas setList stores order 1 even for a single entry. The
  // reaction tests rely on the difference: a scalar coefficient and a polynomial with one
  // coefficient are not the same input.
  void setScalar(int key, double v) {
    vTensor<double> t;
    t.setOrderDimType(0, 1, tenFULL);
    t() = v;
    values[key] = t;
  }
  void setList(int key, const std::vector<double>& list) {
    vTensor<double> t;
    t.setOrderDimType(1, static_cast<int>(list.size()), tenFULL);
    for (std::size_t i = 0; i < list.size(); ++i) t(static_cast<int>(i)) = list[i];
    values[key] = t;
  }
};

// A material function (E, rho, nu) that the wave speed must not be asked at.
class ConstantMaterialFunction : public CrdDependentFunc {
public:
  void evaluate(const std::vector<double>&, std::vector<double>& values) override {
    values = {2.0, 3.0, 0.25};
  }
  void derivative(const std::vector<double>&, std::vector<double>& values, int, int) override {
    values.clear();
  }
};

// A field entry linear in the coefficients: value = sum_k c_k B_k, derivative row k = B_k.
struct LinearEntry {
  PhyFldC key{0, 0};
  // Gives just the order, dimension and storage kind of the entry; fill computes the numbers from
  // B.
  vTensor<double> shape;
  std::vector<std::vector<double>> B;  // B[k][flat component]
};

ValDValReq request(bool value, bool derivative) {
  ValDValReq r;
  r.value = value;
  r.derivative = derivative;
  return r;
}

// A test calls makeRun first, then isotropic or the setters for the material, then scalarField or
// vectorField to choose the entries, and fill(c) to evaluate them into fv. After that it calls a
// point law and reads the result with value(). The order matters: the entries are built from f and
// dim, which makeRun sets, and makeRun also replaces the physics object that holds the material.
class DiffPointLaws : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    installPhySubConfigs();
    // phyConf is a global that makeRun points at a run owned by the fixture, so the earlier value
    // is kept for TearDown.
    previous = phyConf;
  }
  void TearDown() override {
    // Done while the run still exists: the members are destroyed after TearDown, so the global
    // does not point at a dead run in between.
    phyConf = previous;
    resetVoigtIndexMaps();
  }

  // A run of dimension d with one diffusion sub-configuration of field f and tensor order.
  void makeRun(int d, phyF field, int order) {
    dim = d;
    // The new run replaces the old one together with the sub-configuration it owned. Therefore sub
    // and physics are renewed below, and settings made before a second makeRun are gone.
    run = qbtest::makeRun(1);
    // The run has d + 1 coordinates: d in space and the time.
    run->coordMng.setUp(true, d + 1, d);
    phyConf = run.get();
    auto owned = std::make_unique<DiffSubConfig>();
    // Kept as a plain pointer for the tests; ownership passes to the run a few lines further down.
    sub = owned.get();
    sub->pConf = run.get();
    phyTensorFieldMaker maker;
    maker.phyFld = field;
    maker.tOrder = order;
    sub->phyTenMaker = {maker};
    sub->is_nonlinear = 0;
    // Called once the field and its tensor order are in phyTenMaker. Tests that change the PDE
    // type afterwards call it again.
    sub->setPhyFldCTable();
    run->subConf.emplace_back(owned.release());
    physics = std::make_unique<MaterialDiffPhysics>();
    physics->subConfigIndex = 0;
    // Comes last, when the global run, its list of sub-configurations and the index are all in
    // place.
    physics->initSubConfigData();
    f = field;
  }

  void isotropic(double E, double nu, int pm, double rho) {
    // Replaces the whole set of flags, while the values are set key by key. Matrices or
    // coefficients stored earlier therefore survive this call.
    physics->flags = {{SLPlaneM, pm}, {SLLocAxes, 0}};
    physics->setScalar(SL_E, E);
    physics->setScalar(SL_nu, nu);
    physics->setScalar(SL_rho0, rho);
  }

  void fill(const std::vector<double>& c) {
    // Starts from an empty holder, so that a result left by an earlier law cannot be mistaken for
    // a new one. This also ends the life of tensors that a test still refers to from the previous
    // holder.
    fv = PhyFieldVals();
    // Both sets get an interior and no facets, but the entries below go into the Cartesian set
    // only.
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
    for (const LinearEntry& e : entries) {
      vTensor<double>& v = fv.cVal.getFieldValue(e.key, eInteriorI);
      v.setShapeLike(e.shape);
      const int m = e.shape.numComponents();
      for (int q = 0; q < m; ++q) {
        double s = 0.0;
        // For the scalar field and c = (0.2, -0.7, 0.4), u is 0.2 * 1 - 0.7 * 0.5 + 0.4 * (-2) =
        // -0.95.
        for (std::size_t k = 0; k < c.size(); ++k) s += c[k] * e.B[k][static_cast<std::size_t>(q)];
        v[q] = s;
      }
      dTensor& d = fv.cVal.eI.eDValDeI[e.key];
      d.reset();
      d.setShapeFromTensor(v);
      const int n = static_cast<int>(c.size());
      for (int q = 0; q < m; ++q) {
        // The derivative row of component q holds one number per coefficient. Because the entry is
        // linear, that number is B[k][q] itself and does not depend on c.
        blitz::Array<double, 1> row(n);
        for (int k = 0; k < n; ++k)
          row(k) = e.B[static_cast<std::size_t>(k)][static_cast<std::size_t>(q)];
        d.setComponentFrom(q, row, 0, n);
      }
    }
  }

  // A field that has not been computed comes back as an empty tensor, which the tests use to see
  // whether a law has run.
  const vTensor<double>& value(const PhyFldC& key) {
    return fv.cVal.getFieldValue(key, eInteriorI);
  }

  // Takes the derivative rows of key from one call of the law, then runs the law for values only
  // at c + h and c - h in each coefficient and compares the rows with the difference quotient.
  // cell runs the law under test and must work on fv. On return fv holds the inputs at c again,
  // without the result of the law.
  void expectSensitivitiesMatch(const PhyFldC& key, const std::vector<double>& c,
                                const std::function<void(ValDValReq)>& cell) {
    fill(c);
    cell(request(true, true));
    // A copy, because the fills below replace the holder that the derivative tensor lives in.
    const dTensor d = fv.cVal.eI.eDValDeI[key];
    // In a helper a failed assertion returns from the helper only; the calling test goes on.
    ASSERT_EQ(d.state, 2);
    const int m = value(key).numComponents();
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(m));
    for (int q = 0; q < m; ++q)
      for (std::size_t k = 0; k < c.size(); ++k)
        rows[static_cast<std::size_t>(q)].push_back(d.tensor[q](static_cast<int>(k)));
    // The laws tested here are at most quadratic in the coefficients, for which a central
    // difference has no truncation error. What remains is rounding, of the order of 1e-10 for
    // values near 1, well under the tolerance of 1e-6.
    const double h = 1e-6;
    for (std::size_t k = 0; k < c.size(); ++k) {
      std::vector<double> cp = c, cm = c;
      cp[k] += h;
      cm[k] -= h;
      fill(cp);
      cell(request(true, false));
      // Copied for the same reason: the next fill replaces the holder before the two values are
      // subtracted.
      const vTensor<double> vp = value(key);
      fill(cm);
      cell(request(true, false));
      const vTensor<double> vm = value(key);
      for (int q = 0; q < m; ++q)
        EXPECT_NEAR(rows[static_cast<std::size_t>(q)][k], (vp[q] - vm[q]) / (2.0 * h),
                    1e-6 * (1.0 + std::abs(vp[q])))
            << "component " << q << " coefficient " << k;
    }
    fill(c);
  }

  // A scalar field: u, v and the gradient eps (d entries) with three coefficients.
  void scalarField() {
    entries.clear();
    LinearEntry u{PhyFldC(f, Val), {}, {}};
    u.shape.setOrderType(0, tenFULL);
    u.B = {{1.0}, {0.5}, {-2.0}};
    LinearEntry v{PhyFldC(f, DT), {}, {}};
    v.shape.setOrderType(0, tenFULL);
    v.B = {{0.25}, {-1.0}, {3.0}};
    LinearEntry e{PhyFldC(f, DXSym), {}, {}};
    e.shape.setOrderDimType(1, dim, tenFULL);
    // The rows are written for three dimensions and cut to the first dim entries, so the first row
    // is (0.3, -0.2) in two dimensions and (0.3) in one.
    for (const auto& row : std::vector<std::vector<double>>{{0.3, -0.2, 0.7}, {1.1, 0.4, -0.6},
                                                           {-0.5, 0.9, 0.2}})
      e.B.push_back(std::vector<double>(row.begin(), row.begin() + dim));
    entries = {u, v, e};
  }

  // A vector field: u, v (d entries) and the symmetric strain (flat storage) with 3 coefficients.
  void vectorField() {
    entries.clear();
    LinearEntry u{PhyFldC(f, Val), {}, {}};
    u.shape.setOrderDimType(1, dim, tenFULL);
    LinearEntry v{PhyFldC(f, DT), {}, {}};
    v.shape.setOrderDimType(1, dim, tenFULL);
    LinearEntry e{PhyFldC(f, DXSym), {}, {}};
    e.shape.setOrderDimType(2, dim, tenSYM);
    const int ne = e.shape.numComponents();
    for (int k = 0; k < 3; ++k) {
      std::vector<double> bu, bv, be;
      for (int i = 0; i < dim; ++i) {
        // Chosen so that components and coefficients give different numbers: k = 0 gives 0.3 for i
        // = 0 and 0.1 for i = 1.
        bu.push_back(0.3 * (k + 1) - 0.2 * i);
        bv.push_back(0.7 - 0.4 * k + 0.15 * i * (k + 1));
      }
      // One entry per stored component of the symmetric tensor. The sign changes for odd k, so the
      // strain rows are not multiples of one another: for q = 0 they are 0.1, -0.05 and 0.2.
      for (int q = 0; q < ne; ++q) be.push_back(0.1 * (q + 1) * (k % 2 ? -1.0 : 1.0) + 0.05 * k);
      u.B.push_back(bu);
      v.B.push_back(bv);
      e.B.push_back(be);
    }
    entries = {u, v, e};
  }

  // Declared before physics, so it is destroyed after it.
  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  // Points into the run's list of sub-configurations and is valid until the next makeRun.
  DiffSubConfig* sub = nullptr;
  std::unique_ptr<MaterialDiffPhysics> physics;
  std::vector<LinearEntry> entries;
  PhyFieldVals fv;
  // Left without coordinates. The material look-ups of MaterialDiffPhysics ignore the point, so
  // the laws tested here do not need them.
  ptCoords crds;
  CellBasisValues shapes;
  int dim = 2;
  phyF f = pf_T;
};

// ---- flux ----

TEST_F(DiffPointLaws, ScalarFluxIsGTimesTheGradient) {
  for (int d : {1, 2, 3}) {
    // A negative nu is not used as a Poisson ratio but marks E as the modulus G itself. The value
    // -1 matters most, since the usual formula would divide by zero there.
    for (double nu : {0.3, -1.0, -0.5}) {
      SCOPED_TRACE("d " + std::to_string(d) + " nu " + std::to_string(nu));
      makeRun(d, pf_T, 0);
      const double E = 2.5;
      isotropic(E, nu, slpm_antiPlane, 1.0);
      scalarField();
      const std::vector<double> c = {0.2, -0.7, 0.4};
      fill(c);
      // The last argument chooses the value set of the result: 0 the Cartesian one, 1 the rotated
      // one, 2 both.
      physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, true), 0);
      // For E = 2.5 and nu = 0.3 this is 2.5 / 2.6, about 0.9615; for both negative values it is
      // 2.5.
      const double G = nu < 0.0 ? E : E / (2.0 * (1.0 + nu));
      const vTensor<double>& s = value(PhyFldC(f, XFlux));
      const vTensor<double>& e = value(PhyFldC(f, DXSym));
      ASSERT_EQ(s.numComponents(), d);
      for (int i = 0; i < d; ++i) EXPECT_NEAR(s(i), G * e(i), 1e-13) << i;
      // This refills fv, so the references s and e taken above must not be read after it.
      expectSensitivitiesMatch(PhyFldC(f, XFlux), c, [&](ValDValReq r) {
        physics->computeFlux(crds, fv, shapes, eInteriorI, r, 0);
      });
    }
  }
}

TEST_F(DiffPointLaws, VectorFluxAgainstTheElasticLaws) {
  const double E = 3.0, nu = 0.25;
  const double mu = E / (2.0 * (1.0 + nu));
  // With E = 3 and nu = 0.25 both mu and this lambda are 1.2. The plane-stress value below is 2 *
  // 1.2 * 1.2 / 3.6 = 0.8, the same as E nu / (1 - nu^2).
  const double lambdaStrain = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  // Plane stress: the out-of-plane stress vanishes, lambda* = 2 mu lambda / (lambda + 2 mu).
  const double lambdaStress = 2.0 * mu * lambdaStrain / (lambdaStrain + 2.0 * mu);
  struct Case {
    int d, planeMode;
    double lambda;
  };
  const Case cases[] = {{2, slpm_planeStrain, lambdaStrain},
                        {2, slpm_planeStress, lambdaStress},
                        {3, slpm_3D, lambdaStrain}};
  for (const Case& k : cases) {
    SCOPED_TRACE("d " + std::to_string(k.d) + " plane mode " + std::to_string(k.planeMode));
    makeRun(k.d, pf_Disp, 1);
    isotropic(E, nu, k.planeMode, 1.0);
    vectorField();
    const std::vector<double> c = {0.3, 0.1, -0.2};
    fill(c);
    physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, true), 2);
    const vTensor<double>& e = value(PhyFldC(f, DXSym));
    const vTensor<double>& s = value(PhyFldC(f, XFlux));
    double trace = 0.0;
    // The strain has symmetric storage but is read by two indices, so the sums below run over the
    // full matrix.
    for (int i = 0; i < k.d; ++i) trace += e(i, i);
    for (int i = 0; i < k.d; ++i)
      for (int j = 0; j < k.d; ++j)
        EXPECT_NEAR(s(i, j), k.lambda * trace * (i == j ? 1.0 : 0.0) + 2.0 * mu * e(i, j), 1e-12)
            << i << " " << j;
    // Selector 2 also fills the rotated set.
    EXPECT_FALSE(fv.rVal.getFieldValue(PhyFldC(f, XFlux), eInteriorI).isEmpty());
    expectSensitivitiesMatch(PhyFldC(f, XFlux), c, [&](ValDValReq r) {
      physics->computeFlux(crds, fv, shapes, eInteriorI, r, 0);
    });
  }
  // One dimension: sigma = E eps.
  makeRun(1, pf_Disp, 1);
  isotropic(E, nu, slpm_1D, 1.0);
  vectorField();
  fill({0.3, 0.1, -0.2});
  // With the strain along one axis only, neither lambda nor mu enters the expected value.
  physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, false), 0);
  EXPECT_NEAR(value(PhyFldC(f, XFlux))(0, 0), E * value(PhyFldC(f, DXSym))(0, 0), 1e-13);
}

TEST_F(DiffPointLaws, AnisotropicFluxAndRefusals) {
  // An anisotropic material given by the isotropic plane-strain stiffness (Voigt xx, yy, xy with
  // engineering shear) must reproduce the isotropic stress.
  const double E = 3.0, nu = 0.25;
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  makeRun(2, pf_Disp, 1);
  // Just the matrix is stored and neither E nor nu, so a stress that agrees with the isotropic law
  // must have come through the anisotropic branch.
  physics->flags = {{SLPlaneM, slpm_planeStrain}, {SLLocAxes, 1}};
  vTensor<double> C;
  C.setOrderDimType(2, 3, tenFULL);
  // The shear entry is mu and not 2 mu, because the Voigt strain vector carries 2 e_xy: the stress
  // is mu * 2 e_xy. Here the two normal diagonal entries are 3.6 and the others that are not zero
  // are 1.2.
  const double Cv[3][3] = {{lambda + 2 * mu, lambda, 0}, {lambda, lambda + 2 * mu, 0}, {0, 0, mu}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C(i, j) = Cv[i][j];
  physics->values[StfCrt2Dn] = C;
  vectorField();
  const std::vector<double> c = {0.3, 0.1, -0.2};
  fill(c);
  physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, true), 0);
  const vTensor<double>& e = value(PhyFldC(f, DXSym));
  const vTensor<double>& s = value(PhyFldC(f, XFlux));
  const double trace = e(0, 0) + e(1, 1);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(s(i, j), lambda * trace * (i == j ? 1.0 : 0.0) + 2.0 * mu * e(i, j), 1e-12);
  expectSensitivitiesMatch(PhyFldC(f, XFlux), c, [&](ValDValReq r) {
    physics->computeFlux(crds, fv, shapes, eInteriorI, r, 0);
  });
  // Plane stress reads its own matrix; a missing one stops naming its key.
  physics->flags[SLPlaneM] = slpm_planeStress;
  // The message contains the descriptor as it prints itself, so the expected text is built by
  // streaming a default descriptor instead of being written out.
  QB_EXPECT_FATAL(physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, false), 0),
                  "the diffusion material of descriptor " +
                      [] {
                        std::ostringstream t;
                        t << GPDescriptor();
                        return t.str();
                      }() +
                      " has no value " + std::to_string(StfCrt2Ds) + "\n");
  // Symmetry 4 has no law; the rotated set alone is refused.
  physics->flags[SLLocAxes] = 4;
  QB_EXPECT_FATAL(physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, false), 0),
                  "Need to implement constitutive equation (E->S) for anisotropic anti-plane "
                  "shear\n");
  // The symmetry is still 4, yet the message is the one about the value set: the selector is
  // checked before the material law is chosen.
  QB_EXPECT_FATAL(physics->computeFlux(crds, fv, shapes, eInteriorI, request(true, false), 1),
                  " (may not be a bug, just need to always compute in Cart system) as there may "
                  "be anisotropic material the plan is to only compute stress in cartesian system "
                  "and rotate it to rotated system, so cannot have only rotated system option\n");
}

// ---- momentum, damping, reaction ----

TEST_F(DiffPointLaws, MomentumIsRhoTimesV) {
  makeRun(2, pf_Disp, 1);
  const double rho = 2.75;
  // Just rho matters for the momentum; E and nu are there to complete the material.
  isotropic(1.0, 0.3, slpm_planeStrain, rho);
  vectorField();
  const std::vector<double> c = {0.3, 0.1, -0.2};
  fill(c);
  physics->computeMomentum(crds, fv, shapes, eInteriorI, request(true, true), 2);
  // The rotated set was given no velocity, so its momentum has to be derived from Cartesian data,
  // and the test expects the same components in both sets.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(value(PhyFldC(f, TFlux))(i), rho * value(PhyFldC(f, DT))(i), 1e-14);
    EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(f, TFlux), eInteriorI)(i),
                rho * value(PhyFldC(f, DT))(i), 1e-14);
  }
  expectSensitivitiesMatch(PhyFldC(f, TFlux), c, [&](ValDValReq r) {
    physics->computeMomentum(crds, fv, shapes, eInteriorI, r, 0);
  });
}

TEST_F(DiffPointLaws, DampingForceByViscousOption) {
  makeRun(2, pf_T, 0);
  isotropic(1.0, 0.3, slpm_antiPlane, 1.0);
  // The material coefficient is 0.6 and the constant artificial one set below is 0.2, so the
  // result shows which of the two was taken.
  physics->setScalar(SL_dampingCoef, 0.6);
  scalarField();
  const std::vector<double> c = {0.2, -0.7, 0.4};
  qbtest::TestSlabInstant slab;
  struct Case {
    std::string label;
    VisDmpT option;
    bool slabInstant, dampingFlag;
    double expected;
  };
  // The unspecified and off options use the material coefficient, or 0 when the
  // sub-configuration's damping flag is clear. The constant option puts 0.2 in its place, except
  // while a slab instant is set: there the material value 0.6 applies again.
  const Case cases[] = {
      {"unspecified", vdmp_unspecified, false, true, 0.6},
      {"off", vdmp_off, false, true, 0.6},
      {"unspecified, damping flag clear", vdmp_unspecified, false, false, 0.0},
      {"const", vdmp_const, false, true, 0.2},
      {"const in a slab instant", vdmp_const, true, true, 0.6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    run->pdePseudoTimeMngr.visDmpT = k.option;
    run->pdePseudoTimeMngr.visousDampingPara0 = 0.2;
    // Written for each case, null included, so that the slab of one case does not reach the next.
    run->slabInstant = k.slabInstant ? &slab : nullptr;
    sub->dampingFlag = k.dampingFlag;
    EXPECT_EQ(physics->getDampingCoefficient(GPDescriptor(), crds, eInteriorI), k.expected);
    fill(c);
    physics->computeDampingForce(crds, fv, shapes, eInteriorI, request(true, true), 0);
    // At these coefficients v is 0.05 + 0.7 + 1.2 = 1.95, so the force is -1.17 for the
    // coefficient 0.6 and -0.39 for 0.2.
    EXPECT_NEAR(value(PhyFldC(f, FactorVal))(), -k.expected * value(PhyFldC(f, DT))(), 1e-15);
    expectSensitivitiesMatch(PhyFldC(f, FactorVal), c, [&](ValDValReq r) {
      physics->computeDampingForce(crds, fv, shapes, eInteriorI, r, 0);
    });
  }
  // The slab is a local object of this test and the run lives on in the fixture, so the pointer is
  // taken back.
  run->slabInstant = nullptr;
  // Selector 1 writes the rotated set only.
  run->pdePseudoTimeMngr.visDmpT = vdmp_const;
  fv = PhyFieldVals();
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  // The velocity is put into the rotated set alone. The expected force is -0.2 * 5 = -1, and the
  // Cartesian set must stay without one.
  vTensor<double>& v = fv.rVal.getFieldValue(PhyFldC(f, DT), eInteriorI);
  v.setOrderType(0, tenFULL);
  v() = 5.0;
  physics->computeDampingForce(crds, fv, shapes, eInteriorI, request(true, false), 1);
  EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(f, FactorVal), eInteriorI)(), -1.0, 1e-15);
  EXPECT_TRUE(fv.cVal.getFieldValue(PhyFldC(f, FactorVal), eInteriorI).isEmpty());
  // An option outside the enumeration.
  run->pdePseudoTimeMngr.visDmpT = static_cast<VisDmpT>(7);
  QB_EXPECT_ECHO_THEN_FATAL(physics->getDampingCoefficient(GPDescriptor(), crds, eInteriorI),
                            "viscous damping option phyConf->pdePseudoTimeMngr.visDmpT\t7\t not "
                            "implemented\n",
                            "Invalid option\n");
}

TEST_F(DiffPointLaws, ReactionTable) {
  // Scalar field, polynomial: R = c0 + c1 u + c2 u^2.
  makeRun(2, pf_T, 0);
  isotropic(1.0, 0.3, slpm_antiPlane, 1.0);
  scalarField();
  const std::vector<double> c = {0.2, -0.7, 0.4};
  sub->reactionType = 1;
  physics->setList(SL_ReactionParas, {0.5, -1.5, 2.0});
  fill(c);
  physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, true), 2);
  const double u = value(PhyFldC(f, Val))();
  // With u = -0.95 this is 0.5 + 1.425 + 1.805 = 3.73.
  EXPECT_NEAR(value(PhyFldC(f, ReactionLHS))(), 0.5 - 1.5 * u + 2.0 * u * u, 1e-14);
  EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(f, ReactionLHS), eInteriorI)(),
              0.5 - 1.5 * u + 2.0 * u * u, 1e-14);
  expectSensitivitiesMatch(PhyFldC(f, ReactionLHS), c, [&](ValDValReq r) {
    physics->computeReaction(crds, fv, shapes, eInteriorI, r, 0);
  });
  // Type 0: R = 0 and nothing read.
  sub->reactionType = 0;
  // With the parameters removed, a law that tried to read them would find nothing. Type 0 must
  // still give a result that is present and zero, not an empty tensor.
  physics->values.erase(SL_ReactionParas);
  fill(c);
  physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, true), 0);
  EXPECT_EQ(value(PhyFldC(f, ReactionLHS))(), 0.0);
  // Other types refuse a scalar field.
  sub->reactionType = 2;
  // A coefficient is supplied, so the stop is due to the type and not to missing data. The type is
  // printed first and the stop follows, which is why the macro takes two texts.
  physics->setList(SL_ReactionParas, {0.5});
  QB_EXPECT_ECHO_THEN_FATAL(
      physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, false), 0),
      "adr_r_t\t2\n", "Invalid adr_r_t\n");

  // Vector field: R = c_n u for a polynomial of degree at most 1, c0 u for type 2 with a scalar.
  makeRun(2, pf_Disp, 1);
  isotropic(1.0, 0.3, slpm_planeStrain, 1.0);
  vectorField();
  struct Case {
    int type;
    std::vector<double> coefficients;
    bool scalarCoefficient;
    double factor;
  };
  // For a vector field the last coefficient multiplies u, and the constant term of a longer list
  // is not added: {0.5, -1.5} gives R = -1.5 u, unlike the scalar polynomial above. A list with
  // one entry gives 0.75 u.
  const Case cases[] = {{1, {0.5, -1.5}, false, -1.5}, {1, {0.75}, false, 0.75},
                        {2, {1.25}, true, 1.25}};
  for (const Case& k : cases) {
    sub->reactionType = k.type;
    // Type 2 wants a tensor of order 0 here, while type 1 reads a list even when it has just one
    // coefficient.
    if (k.scalarCoefficient)
      physics->setScalar(SL_ReactionParas, k.coefficients[0]);
    else
      physics->setList(SL_ReactionParas, k.coefficients);
    fill(c);
    physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, true), 0);
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(value(PhyFldC(f, ReactionLHS))(i), k.factor * value(PhyFldC(f, Val))(i), 1e-14);
    expectSensitivitiesMatch(PhyFldC(f, ReactionLHS), c, [&](ValDValReq r) {
      physics->computeReaction(crds, fv, shapes, eInteriorI, r, 0);
    });
  }
  // Three coefficients mean a quadratic term, which a vector field does not accept.
  sub->reactionType = 1;
  physics->setList(SL_ReactionParas, {0.5, -1.5, 2.0});
  QB_EXPECT_FATAL(physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, false), 0),
                  "Invalid order\n");
  sub->reactionType = 2;
  // A list of two is not a scalar coefficient, so type 2 ends in the same stop as the unknown type
  // 3 below.
  physics->setList(SL_ReactionParas, {0.5, 1.0});
  QB_EXPECT_ECHO_THEN_FATAL(
      physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, false), 0),
      "adr_r_t\t2\n", "Invalid adr_r_t\n");
  sub->reactionType = 3;
  QB_EXPECT_ECHO_THEN_FATAL(
      physics->computeReaction(crds, fv, shapes, eInteriorI, request(true, false), 0),
      "adr_r_t\t3\n", "Invalid adr_r_t\n");
}

// ---- energies ----

TEST_F(DiffPointLaws, EnergiesAgainstTheirDefinitions) {
  const double E = 3.0, nu = 0.25, rho = 1.5;
  for (int order : {0, 1}) {
    SCOPED_TRACE(order == 0 ? "scalar" : "vector");
    makeRun(2, order == 0 ? pf_T : pf_Disp, order);
    // The plane mode goes with the tensor order: anti-plane for the scalar field, plane strain for
    // the displacement.
    isotropic(E, nu, order == 0 ? slpm_antiPlane : slpm_planeStrain, rho);
    if (order == 0)
      scalarField();
    else
      vectorField();
    fill({0.3, 0.1, -0.2});
    const ValDValReq valueOnly = request(true, false);
    // Nothing has computed the stress at this point, so the energy call must produce it itself.
    // The test reads it afterwards to form the expected internal energy. Value set 2 also asks for
    // the rotated result.
    physics->computeEnergy(Ene_total, crds, fv, shapes, eInteriorI, valueOnly, 2);
    const vTensor<double>& v = value(PhyFldC(f, DT));
    const vTensor<double>& e = value(PhyFldC(f, DXSym));
    const vTensor<double>& s = value(PhyFldC(f, XFlux));
    double kinetic = 0.0, internal = 0.0;
    // For the scalar field v is 0.075 - 0.1 - 0.6 = -0.625, so the kinetic energy is 0.75 *
    // 0.390625, about 0.293.
    for (int i = 0; i < v.numComponents(); ++i) kinetic += 0.5 * rho * v[i] * v[i];
    if (order == 0) {
      for (int i = 0; i < 2; ++i) internal += 0.5 * s(i) * e(i);
    } else {
      // Both off-diagonal entries are summed. Running once over the symmetric storage would count
      // the shear term half as often as the definition asks.
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) internal += 0.5 * s(i, j) * e(i, j);
    }
    EXPECT_NEAR(value(PhyFldC(f, Ene_ft))(), kinetic, 1e-14);
    EXPECT_NEAR(value(PhyFldC(f, Ene_fx))(), internal, 1e-13);
    EXPECT_NEAR(value(PhyFldC(f, Ene_total))(), kinetic + internal, 1e-13);
    EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(f, Ene_total), eInteriorI)(), kinetic + internal,
                1e-13);
    // Energies are worked out as values only, so a request for derivatives must stop instead of
    // returning a value without rows.
    QB_EXPECT_FATAL(
        physics->computeEnergy(Ene_ft, crds, fv, shapes, eInteriorI, request(true, true), 0),
        "(cVH.compS == true) is only implemented for value computation!\n");
  }
}

// ---- wave speed, stiffness, penalty, field lists ----

TEST_F(DiffPointLaws, WaveSpeedStiffnessAndPenalty) {
  makeRun(2, pf_T, 0);
  // Both speeds are stored, so the result shows which one is chosen: SL_Cs for the scalar field
  // and SL_CdMax for the vector field.
  physics->setScalar(SL_Cs, 0.5);
  physics->setScalar(SL_CdMax, 0.9);
  EXPECT_EQ(physics->getWaveSpeed(GPDescriptor(), crds, -1), 0.5);
  makeRun(2, pf_Disp, 1);
  // Stored again because makeRun has made a new physics object without any material.
  physics->setScalar(SL_Cs, 0.5);
  physics->setScalar(SL_CdMax, 0.9);
  EXPECT_EQ(physics->getWaveSpeed(GPDescriptor(), crds, -1), 0.9);
  run->g_inhomogeneousFunctionEvaluatorPtr = std::make_unique<ConstantMaterialFunction>();
  GPDescriptor inhomogeneous;
  // With a function evaluator in the run, this descriptor takes the branch for inhomogeneous
  // material, which stops. The evaluator is removed afterwards so that later calls do not meet it.
  inhomogeneous.setFlag(1002);
  QB_EXPECT_FATAL(physics->getWaveSpeed(inhomogeneous, crds, -1), "Function not implemented\n");
  run->g_inhomogeneousFunctionEvaluatorPtr.reset();

  // Stiffness by plane mode.
  auto matrix = [](double x) {
    // The entries run from x to x + 8, so a single entry tells which matrix was read. Entry 4 is
    // 4, 14 or 24 for the three stiffness matrices and 104, 114 or 124 for the compliances.
    vTensor<double> t;
    t.setOrderDimType(2, 3, tenFULL);
    for (int k = 0; k < 9; ++k) t[k] = x + k;
    return t;
  };
  const int keys[][2] = {{StfCrt2Dn, CmpCrt2Dn}, {StfCrt2Ds, CmpCrt2Ds}, {StfCrt3D, CmpCrt3D}};
  for (int k = 0; k < 3; ++k) {
    physics->values[keys[k][0]] = matrix(10.0 * k);
    physics->values[keys[k][1]] = matrix(100.0 + 10.0 * k);
  }
  // This replaces the flags but leaves the six matrices stored above.
  isotropic(2.0, 0.3, slpm_planeStrain, 4.0);
  vTensor<double> stiffness, compliance;
  int symmetry = -1, planeMode = -1;
  double rho = 0, E = 0, nu = 0;
  // The last two arguments ask for the matrix of an isotropic material and for the compliance.
  // rho, E and nu are set in either case.
  EXPECT_EQ(physics->getStiffness(-1, GPDescriptor(), crds, symmetry, planeMode, stiffness,
                                  compliance, rho, E, nu, true, true),
            2);
  EXPECT_EQ(stiffness[4], 4.0);
  EXPECT_EQ(compliance[4], 104.0);
  EXPECT_EQ(rho, 4.0);
  EXPECT_EQ(E, 2.0);
  EXPECT_EQ(nu, 0.3);
  physics->flags[SLPlaneM] = slpm_planeStress;
  EXPECT_EQ(physics->getStiffness(-1, GPDescriptor(), crds, symmetry, planeMode, stiffness,
                                  compliance, rho, E, nu, true, false),
            2);
  EXPECT_EQ(stiffness[4], 14.0);
  EXPECT_EQ(compliance[4], 104.0);  // not asked: untouched
  physics->flags[SLPlaneM] = slpm_3D;
  EXPECT_EQ(physics->getStiffness(-1, GPDescriptor(), crds, symmetry, planeMode, stiffness,
                                  compliance, rho, E, nu, true, true),
            2);
  EXPECT_EQ(stiffness[4], 24.0);
  physics->flags[SLLocAxes] = 4;
  QB_EXPECT_FATAL(physics->getStiffness(-1, GPDescriptor(), crds, symmetry, planeMode, stiffness,
                                        compliance, rho, E, nu, true, true),
                  "Add capability to read anisotropic stiffness for anti-plane shear\n");
  // An isotropic 1-D material without the matrix flag leaves both tensors.
  makeRun(1, pf_Disp, 1);
  isotropic(2.0, 0.3, slpm_1D, 4.0);
  vTensor<double> untouched;
  // The same tensor is passed for both results, which works because neither of them is written in
  // this call.
  EXPECT_EQ(physics->getStiffness(-1, GPDescriptor(), crds, symmetry, planeMode, untouched,
                                  untouched, rho, E, nu, false, true),
            1);
  EXPECT_TRUE(untouched.isEmpty());

  // The penalty E_max / h^2, and its stop without material data.
  QB_EXPECT_FATAL(physics->penaltyFactor(0.5),
                  "the diffusion sub-configuration 0 () has no material data: its largest "
                  "Young's modulus, which scales the penalty E_max / h^2, is not known\n");
  // isotropic only fills the material map of the test and does not set this value, so the stop
  // above occurs even with E given. With it the penalty is 6 / 0.25 = 24.
  sub->maxYoungsModulus = 6.0;
  EXPECT_DOUBLE_EQ(physics->penaltyFactor(0.5), 24.0);
}

TEST_F(DiffPointLaws, FieldLists) {
  makeRun(2, pf_BDM, 0);
  std::vector<PhyFldC> fields;
  EXPECT_EQ(physics->getFieldList(fields), 3);
  EXPECT_EQ(fields, (std::vector<PhyFldC>{PhyFldC(pf_BDM, Val), PhyFldC(pf_BDM, DT),
                                          PhyFldC(pf_BDM, DXSym)}));
  std::vector<PhyFldC> damping;
  physics->getKinematicDampingFields(damping);
  EXPECT_EQ(damping, (std::vector<PhyFldC>{PhyFldC(pf_BDM, DT), PhyFldC(pf_BDM, TFlux)}));
  // The coupled carrier adds its source; with a separate ODE also the damage field.
  run->couplingMode = 3;
  // Source and target are both sub-configuration 0, the one under test, so there is no separate
  // equation for the damage and just the source field is added.
  run->couplingTargetSubConfig = run->couplingSourceSubConfig = 0;
  fields.clear();
  EXPECT_EQ(physics->getFieldList(fields), 4);
  EXPECT_EQ(fields.back(), PhyFldC(pf_BDM, Src));
  run->couplingMode = 2;
  // The source is now a different sub-configuration, which brings in the fifth field.
  run->couplingSourceSubConfig = 2;
  // A list that already holds entries is filled again, not extended.
  EXPECT_EQ(physics->getFieldList(fields), 5);
  EXPECT_EQ(fields.size(), 5u);
  // This equals the first entry of the list, because the field of this run is pf_BDM itself. The
  // size check above is what shows that it was added.
  EXPECT_EQ(fields.back(), PhyFldC(pf_BDM, Val));
  // The point writer's list is always the three fields.
  fields.clear();
  // The coupling is still set here, and the result is nevertheless three.
  EXPECT_EQ(physics->callGetFieldList(fields), 3);
}


// ---- stage bodies ----

TEST_F(DiffPointLaws, ZeroNormalFluxStarAndItsFrame) {
  for (int order : {0, 1}) {
    SCOPED_TRACE(order == 0 ? "scalar" : "vector");
    makeRun(2, order == 0 ? pf_BDM : pf_Disp, order);
    // The function works in the rotated system only, where index 0 is the normal direction. The
    // last part of the loop switches to the Cartesian system to see the stop.
    sub->descData.crdSysBC = rotSys;
    fv = PhyFieldVals();
    fv.cVal.init(1, 1, false);
    fv.rVal.init(1, 1, false);
    // The traces are written for side 0 of the rotated set alone; the Cartesian set stays empty.
    PhyElementFields& r = fv.rVal;
    vTensor<double>& v = r.getFieldValue(PhyFldC(f, DT), 0);
    vTensor<double>& s = r.getFieldValue(PhyFldC(f, XFlux), 0);
    if (order == 0) {
      v.setOrderType(0, tenFULL);
      v() = 1.5;
      s.setOrderDimType(1, 2, tenFULL);
      s(0) = 2.0;
      s(1) = -3.0;
    } else {
      v.setOrderDimType(1, 2, tenFULL);
      v(0) = 1.5;
      v(1) = 0.5;
      // Deliberately not symmetric, with 4 and 5 off the diagonal, so that clearing the normal
      // column can be told apart from clearing the normal row: 5 must go and 4 must stay.
      s.setOrderDimType(2, 2, tenFULL);
      s(0, 0) = 2.0;
      s(0, 1) = 4.0;
      s(1, 0) = 5.0;
      s(1, 1) = -3.0;
    }
    physics->setZeroNormalFluxStar(fv, 0, request(true, false));
    const vTensor<double>& vs = r.getFieldValue(PhyFldC(f, StarDot), 0);
    const vTensor<double>& ss = r.getFieldValue(PhyFldC(f, XFluxStar), 0);
    ASSERT_EQ(vs.numComponents(), v.numComponents());
    // The star velocity is the trace itself; only the flux is changed.
    for (int i = 0; i < v.numComponents(); ++i) EXPECT_EQ(vs[i], v[i]);
    if (order == 0) {
      EXPECT_EQ(ss(0), 0.0);
      EXPECT_EQ(ss(1), -3.0);
    } else {
      // The traction (normal column) vanishes; the other column stays.
      EXPECT_EQ(ss(0, 0), 0.0);
      EXPECT_EQ(ss(1, 0), 0.0);
      EXPECT_EQ(ss(0, 1), 4.0);
      EXPECT_EQ(ss(1, 1), -3.0);
    }
    // Through the facet star entry: a one-sided facet that is not a boundary gets the same
    // stars; a boundary facet goes to the interface star computation (its ghost side carries the
    // prescribed values), which asks for the point's geometry that this point does not have.
    r.getFieldValue(PhyFldC(f, XFluxStar), 0) = vTensor<double>();
    // The star flux was emptied just above, so the values checked next can only come from this
    // call.
    fv.cellT = PhyCellType(interiorT, false);
    bool done = true;
    EXPECT_TRUE(physics->Compute_FacetStarValues(crds, nullptr, fv, shapes, 0, 1, intSPostSol,
                                                 FacetCrdFlags(), done));
    // Component 0 is the normal entry for both tensor orders, so one check serves the scalar and
    // the vector case.
    EXPECT_EQ(r.getFieldValue(PhyFldC(f, XFluxStar), 0)[0], 0.0);
    EXPECT_EQ(r.getFieldValue(PhyFldC(f, XFluxStar), 0).numComponents(), s.numComponents());
    fv.cellT = PhyCellType(boundaryT, false);
    QB_EXPECT_FATAL(physics->Compute_FacetStarValues(crds, nullptr, fv, shapes, 0, 1,
                                                     intSPostSol, FacetCrdFlags(), done),
                    "interface facet values need the point's geometry\n");
    // The same call as before with the Cartesian system, so the stop is due to the system alone.
    sub->descData.crdSysBC = cartSys;
    QB_EXPECT_FATAL(physics->setZeroNormalFluxStar(fv, 0, request(true, false)),
                    "Function is implemented for rotated system\n");
  }
}

TEST_F(DiffPointLaws, FacetAndInteriorQuantitiesByStageAndCell) {
  makeRun(2, pf_T, 0);
  isotropic(2.0, 0.3, slpm_antiPlane, 1.5);
  physics->setScalar(SL_dampingCoef, 0.25);
  scalarField();
  // The interior also reads d eps/dt and u_tt.
  LinearEntry epsDT{PhyFldC(f, DXSymDT), {}, {}};
  epsDT.shape.setOrderDimType(1, 2, tenFULL);
  epsDT.B = {{0.1, 0.2}, {0.3, -0.4}, {0.5, 0.6}};
  LinearEntry utt{PhyFldC(f, DT2), {}, {}};
  utt.shape.setOrderType(0, tenFULL);
  utt.B = {{1.0}, {2.0}, {-1.0}};
  // Appended to the entries of scalarField, so fill gives them values and rows in the same way.
  entries.push_back(epsDT);
  entries.push_back(utt);
  const std::vector<double> c = {0.2, -0.7, 0.4};
  // Reads fv at the time of the call, so it reports on whichever law ran last.
  auto has = [&](int cT) { return !value(PhyFldC(f, cT)).isEmpty(); };
  const CoordinateFacts facts = currentCoordinateFacts();
  ASSERT_TRUE(facts.hasTime);
  FacetCrdFlags inTime, vertical;
  inTime.flags.assign(static_cast<std::size_t>(facts.numParts), 0);
  vertical.flags = inTime.flags;
  // Flag 2 marks a coordinate part as negligible in the facet normal. Put on the time part, it
  // describes a facet whose normal lies in space.
  vertical.flags[static_cast<std::size_t>(facts.timeIndex)] = 2;
  struct Case {
    std::string label;
    bool parabolic;
    const FacetCrdFlags* flags;
    phyCell_t cell;
    intStage stage;
    bool momentum;
  };
  // The momentum flux is expected on inflow and outflow facets of a hyperbolic run, in both stages
  // listed. It is absent on the vertical interior facet, on the boundary facet and on the inflow
  // facet of a parabolic run.
  const Case cases[] = {
      {"inflow, post-solution", false, &inTime, inflowT, intSPostSol, true},
      {"outflow, assembly", false, &inTime, outflowT, intSAssembly, true},
      {"vertical interior facet", false, &vertical, interiorT, intSAssembly, false},
      {"boundary facet", false, &inTime, boundaryT, intSPostSol, false},
      {"parabolic inflow", true, &inTime, inflowT, intSPostSol, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    run->pdePseudoTimeMngr.pdeType = k.parabolic ? pdet_parabolic : pdet_hyperbolic;
    // The PDE type has just changed, so the field table is set up again before the fields are
    // filled and the stage runs.
    sub->setPhyFldCTable();
    fill(c);
    physics->facetFields(crds, fv, shapes, eInteriorI, 0, *k.flags, k.stage, k.cell);
    EXPECT_TRUE(has(XFlux));
    EXPECT_EQ(has(TFlux), k.momentum);
    // Neither of these two belongs to a facet, although the damping coefficient is available.
    EXPECT_FALSE(has(Proj));
    EXPECT_FALSE(has(FactorVal));
  }
  // The interior at the assembly: reaction, momentum (unless parabolic), damping force, flux.
  for (bool parabolic : {false, true}) {
    SCOPED_TRACE(parabolic ? "parabolic interior" : "hyperbolic interior");
    run->pdePseudoTimeMngr.pdeType = parabolic ? pdet_parabolic : pdet_hyperbolic;
    sub->setPhyFldCTable();
    fill(c);
    physics->interiorFields(crds, fv, shapes, eInteriorI, 0, intSAssembly);
    EXPECT_TRUE(has(XFlux));
    EXPECT_TRUE(has(ReactionLHS));
    EXPECT_TRUE(has(FactorVal));
    EXPECT_EQ(has(TFlux), !parabolic);
    // With v = 1.95 this is -0.4875, and it is expected for both PDE types.
    EXPECT_NEAR(value(PhyFldC(f, FactorVal))(), -0.25 * value(PhyFldC(f, DT))(), 1e-15);
  }
  // A nonlinear flux is not worked out.
  sub->is_nonlinear = 1;
  // Refilled so that no flux from the loop is left in the holder when the stop is checked.
  fill(c);
  QB_EXPECT_FATAL(physics->interiorFields(crds, fv, shapes, eInteriorI, 0, intSAssembly),
                  "Need to compute nonlinear flux\n");
  QB_EXPECT_FATAL(
      physics->facetFields(crds, fv, shapes, eInteriorI, 0, inTime, intSPostSol, inflowT),
      "Need to compute nonlinear flux\n");
}

TEST_F(DiffPointLaws, OrderRequirements) {
  PhyElementBase element;  // no extruded directions
  for (int d : {1, 2}) {
    makeRun(d, pf_T, 0);
    // The order rules consult the element as well, here one without extrusions whose coordinate
    // count matches the run.
    physics->peParent = &element;
    element.geomPropBase.crdDim = d + 1;
    // interior and facet are the orders expected on the base. For p = 2 and offset 0 the interior
    // order is 4 - 3 = 1; the facet order is 4 - 2 = 2 in one dimension and rises to p + 1 = 3 in
    // two. For offset 1 both are 4 + 1 = 5.
    struct Case {
      int p, offset;
      int interior, facet;
    };
    // Interior 2p - 3 (at least 0), facets 2p - 2 and, above one dimension, at least p + 1;
    // with an offset k both are 2p + k.
    const Case cases[] = {{1, 0, 0, d > 1 ? 2 : 0},
                          {2, 0, 1, d > 1 ? 3 : 2},
                          {3, 0, 3, 4},
                          {2, 1, 5, 5},
                          {1, -1, 1, 1}};
    for (const Case& k : cases) {
      SCOPED_TRACE("d " + std::to_string(d) + " p " + std::to_string(k.p) + " offset " +
                   std::to_string(k.offset));
      sub->physics_options.resize(6);
      // Entry 3 carries the offset and the other five stay the same in all cases. The array is
      // sized first because the comma list fills existing storage.
      sub->physics_options = 0, 0, 1, k.offset, -1, 0;
      physics->maxPhysicsOrder = PhyAlphaBeta();
      physics->maxPhysicsOrder.alphaB = {k.p};
      PhyAlphaBeta interior, facet, postSol;
      physics->getInteriorFields_Assembly(interior);
      physics->getFacetFields_Assembly(facet);
      physics->getInteriorFields_PostSol(postSol);
      ASSERT_EQ(interior.alphaB.size(), 1u);
      ASSERT_EQ(facet.alphaB.size(), 1u);
      EXPECT_EQ(interior.alphaB[0], k.interior);
      EXPECT_EQ(facet.alphaB[0], k.facet);
      // After the solution the interior uses the same rule as at the assembly.
      EXPECT_EQ(postSol.alphaB, interior.alphaB);
      PhyAlphaBeta pre;
      physics->getFacetFields_PreAssembly(pre);
      // This order depends on p alone: neither the dimension nor the offset changes it.
      EXPECT_EQ(pre.alphaB[0], k.p + 1);
    }
  }
}


TEST_F(DiffPointLaws, FacetJumpEnergyByFacetKind) {
  makeRun(2, pf_T, 0);
  const CoordinateFacts facts = currentCoordinateFacts();
  ASSERT_TRUE(facts.hasTime);
  ASSERT_GE(facts.spaceIndex, 0);
  // Positions of the time and space parts in the arrays that have one entry per coordinate part.
  // They are taken from the run's facts instead of being assumed, which is why both are asserted
  // first.
  const auto T = static_cast<std::size_t>(facts.timeIndex);
  const auto S = static_cast<std::size_t>(facts.spaceIndex);
  // Traces and stars of a scalar field on side 0 of both value sets:
  // dv = 0.5, dp = 0.6, d eps = (0.2, -0.3), d sigma = (0.5, -1).
  auto fillSet = [&](PhyElementFields& set) {
    auto scalar = [&](int cT, double x) {
      vTensor<double>& t = set.getFieldValue(PhyFldC(f, cT), 0);
      t.setOrderType(0, tenFULL);
      t() = x;
    };
    auto vec = [&](int cT, double a, double b) {
      vTensor<double>& t = set.getFieldValue(PhyFldC(f, cT), 0);
      t.setOrderDimType(1, 2, tenFULL);
      t(0) = a;
      t(1) = b;
    };
    scalar(DT, 1.0);
    scalar(StarDot, 1.5);
    scalar(TFlux, 2.0);
    scalar(TFluxStar, 2.6);
    vec(DXSym, 0.1, 0.2);
    vec(DXSymStar, 0.3, -0.1);
    vec(XFlux, 1.0, 2.0);
    vec(XFluxStar, 1.5, 1.0);
  };
  fv = PhyFieldVals();
  fv.cVal.init(1, 1, false);
  fv.rVal.init(1, 1, false);
  fillSet(fv.cVal);
  fillSet(fv.rVal);
  PhyGeomInterface geometry;
  geometry.facet_dForms.assign(1, PhyFacetForm(facts.numParts));
  // A reference into the list of forms, which must not be resized while setNormal is in use.
  PhyFacetForm& form = geometry.facet_dForms[0];
  // The holder only points at this local geometry, so it is good for this test and no longer.
  fv.gProp = &geometry;
  auto setNormal = [&](double nt, double nx, double ny) {
    form.sdxi[T].resize(1);
    form.sdxi[T](0) = nt;
    form.sdxi[S].resize(2);
    form.sdxi[S](0) = nx;
    form.sdxi[S](1) = ny;
    // The magnitudes follow from the components just written, so they must be renewed for each
    // normal before the energy is computed.
    form.computeMagnitudes();
    form.setLocalSide(1);
  };
  auto flagsOf = [&](bool timeNegligible, bool spaceNegligible) {
    FacetCrdFlags flags;
    flags.flags.assign(static_cast<std::size_t>(facts.numParts), 0);
    if (timeNegligible) flags.flags[T] = 2;
    if (spaceNegligible) flags.flags[S] = 2;
    return flags;
  };
  // The first term is 0.5 dv dp = 0.15 and the second 0.5 d eps . d sigma = 0.5 * (0.1 + 0.3) =
  // 0.2, which makes 0.35 in total.
  const double timePart = 0.5 * 0.5 * 0.6 + 0.5 * (0.2 * 0.5 + 0.3 * 1.0);  // per unit n_t
  // A facet whose normal is in time only (an initial inflow facet): the time part alone.
  setNormal(0.8, 0.0, 0.0);
  // The second argument separates the initial inflow facet from the general one further down. The
  // two are added to different accumulators, 1 and 2.
  fv.cellT = PhyCellType(inflowT, true);
  physics->computeFacetJumpEnergy(2.0, fv, 0, flagsOf(false, true), inflowT);
  // Weight 2, time part 0.35 and normal 0.8 give 0.56.
  EXPECT_NEAR(physics->facetJumpEnergy[1], 2.0 * timePart * 0.8, 1e-14);
  // A vertical interior facet: |(d sigma)_0 dv n|, the normal entry in the facet frame.
  setNormal(0.0, 0.6, 0.8);
  fv.cellT = PhyCellType(interiorT, false);
  physics->computeFacetJumpEnergy(2.0, fv, 0, flagsOf(true, false), interiorT);
  // The normal (0.6, 0.8) has length 1, so the result is 2 * 0.5 * 0.5 = 0.5. The stress jump is
  // read from the rotated set, where entry 0 is the normal one, so the direction of the Cartesian
  // normal does not enter.
  EXPECT_NEAR(physics->facetJumpEnergy[4], 2.0 * 0.5 * 0.5 * 1.0, 1e-14);
  // A general inflow facet: the time part and |n . (d sigma dv)| with the Cartesian normal.
  setNormal(0.5, 0.6, -0.8);
  fv.cellT = PhyCellType(inflowT, false);
  physics->computeFacetJumpEnergy(1.0, fv, 0, flagsOf(false, false), inflowT);
  // The time part gives 0.35 * 0.5 = 0.175. The product d sigma dv is (0.25, -0.5), and with the
  // Cartesian normal it gives 0.15 + 0.4 = 0.55, so the sum is 0.725.
  EXPECT_NEAR(physics->facetJumpEnergy[2],
              timePart * 0.5 + std::fabs(0.6 * 0.25 + (-0.8) * (-0.5)), 1e-14);
  // Boundary facets go to their own accumulator; the others are left as they were.
  setNormal(0.0, -1.0, 0.0);
  fv.cellT = PhyCellType(boundaryT, false);
  physics->computeFacetJumpEnergy(3.0, fv, 0, flagsOf(true, false), boundaryT);
  // 3 * 0.5 * 0.5 = 0.75. The normal points in the negative x direction, and the contribution is
  // still positive.
  EXPECT_NEAR(physics->facetJumpEnergy[5], 3.0 * 0.25, 1e-14);
  // Still 0.56 from the first call: the accumulators add up over calls, and each of these calls
  // touches just its own.
  EXPECT_NEAR(physics->facetJumpEnergy[1], 2.0 * timePart * 0.8, 1e-14);
  EXPECT_EQ(physics->facetJumpEnergy[0], 0.0);
  EXPECT_EQ(physics->facetJumpEnergy[3], 0.0);
  // A missing star stops naming it.
  fv.rVal = PhyElementFields();
  fv.rVal.init(1, 1, false);
  fillSet(fv.rVal);
  // An empty tensor stands for a star that was never computed. The other traces and stars are
  // refilled, so the stop can only name this one.
  fv.rVal.getFieldValue(PhyFldC(f, StarDot), 0) = vTensor<double>();
  QB_EXPECT_FATAL(physics->computeFacetJumpEnergy(1.0, fv, 0, flagsOf(true, false), interiorT),
                  "vStr not computed\n");
}


TEST_F(DiffPointLaws, PostProcessRequestsRunByCompT) {
  makeRun(2, pf_T, 0);
  isotropic(2.0, 0.3, slpm_antiPlane, 1.5);
  physics->setScalar(SL_dampingCoef, 0.25);
  scalarField();
  fill({0.2, -0.7, 0.4});
  FieldRequest energy;
  // rT chooses the value set as the last argument of the laws does: 0 writes the Cartesian set,
  // and the 2 of the second request writes both, which is why the damping force is read from the
  // rotated set below.
  energy.rT = 0;
  energy.pfc = PhyFldC(f, Ene_total);
  FieldRequest damping;
  damping.rT = 2;
  damping.pfc = PhyFldC(f, FactorVal);
  sub->fieldRequests[1].requests = {energy, damping};
  EXPECT_TRUE(physics->Compute_Interior_PostProcess(crds, fv, shapes, eInteriorI, 0));
  const double v = value(PhyFldC(f, DT))();
  // The kinetic part was not requested by name; it is left behind by the request for the total
  // energy. With v = 1.95 it is 0.75 * 3.8025, about 2.852.
  EXPECT_NEAR(value(PhyFldC(f, Ene_ft))(), 0.5 * 1.5 * v * v, 1e-14);
  EXPECT_FALSE(value(PhyFldC(f, Ene_total)).isEmpty());
  EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(f, FactorVal), eInteriorI)(), -0.25 * v, 1e-15);
  // A compT of the element itself goes to the element, which a lone physics does not have.
  FieldRequest other;
  other.rT = 0;
  other.pfc = PhyFldC(f, DXDT);
  sub->fieldRequests[1].requests = {other};
  QB_EXPECT_FATAL(physics->Compute_Interior_PostProcess(crds, fv, shapes, eInteriorI, 0),
                  "the diffusion physics computes field type 4 through its element, and has none\n");
}


TEST_F(DiffPointLaws, ScalarStrainIsTheGradientAndInterfaceSidesAreIsotropic) {
  makeRun(2, pf_T, 0);
  isotropic(2.0, 0.25, slpm_antiPlane, 1.5);
  // Only the gradient (DX) is in the holder: eps takes it with its rows.
  entries.clear();
  // DXSym is left out on purpose, so the strain read below must have been made by ensureStrain.
  LinearEntry gradient{PhyFldC(f, DX), {}, {}};
  gradient.shape.setOrderDimType(1, 2, tenFULL);
  gradient.B = {{0.3, -0.2}, {1.1, 0.4}, {-0.5, 0.9}};
  entries.push_back(gradient);
  const std::vector<double> c = {0.2, -0.7, 0.4};
  fill(c);
  // For a scalar field the strain is the gradient without any symmetrisation, so values are
  // compared exactly. At these coefficients it is (-0.91, 0.04).
  physics->ensureStrain(crds, fv, shapes, eInteriorI, request(true, true), 0, false);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(value(PhyFldC(f, DXSym))(i), value(PhyFldC(f, DX))(i));
  expectSensitivitiesMatch(PhyFldC(f, DXSym), c, [&](ValDValReq r) {
    physics->ensureStrain(crds, fv, shapes, eInteriorI, r, 0, false);
  });
  // An interface side takes rho, E, nu and the plane mode; anisotropy is not available there.
  SLInterfaceSideData side;
  // Starts from an empty record and must mark it as filled, besides copying the data.
  physics->setInterfaceSideData(0, GPDescriptor(), crds, side);
  EXPECT_TRUE(side.materialSet);
  EXPECT_EQ(side.rho, 1.5);
  EXPECT_EQ(side.E, 2.0);
  EXPECT_EQ(side.nu, 0.25);
  EXPECT_EQ(side.planeMode, slpm_antiPlane);
  EXPECT_EQ(side.anisotropic, 0);
  // Any symmetry other than isotropic would need the full matrix, which the side record does not
  // receive here, so value 1 stops.
  physics->flags[SLLocAxes] = 1;
  SLInterfaceSideData other;
  QB_EXPECT_FATAL(physics->setInterfaceSideData(0, GPDescriptor(), crds, other),
                  "the interface star values of an anisotropic diffusion material are not "
                  "available\n");
}

}  // namespace
