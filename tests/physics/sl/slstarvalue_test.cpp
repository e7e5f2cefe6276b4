// Star values of the solid on facet points, against the one-dimensional elastic Riemann problem
// solved by hand: for impedances Z0, Z1 the star state (t*, v*) of each axis satisfies
// t* - t0 = Z0 (v* - v0) and t* - t1 = -Z1 (v* - v1). Sensitivities are checked against central
// differences of the values with respect to the coefficients behind the traces.
#include <array>
#include <cmath>
#include <functional>
#include <iomanip>
#include <map>
#include <utility>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/forms/differentialforms.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slstarvalue.h"
#include "physics/sl/slsubconfig.h"
#include "tensor/tensorops.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const PhyFldC kStress(pf_StrsL, Val), kVel(pf_Vel, Val), kStrain(pf_StrnL, Val);
const PhyFldC kMomentum(pf_plm, Val), kDisp(pf_Disp, Val), kRho(pf_Rho, Val);
const PhyFldC kStressStar(pf_StrsL, Star), kVelStar(pf_Vel, Star), kStrainStar(pf_StrnL, Star);
const PhyFldC kMomentumStar(pf_plm, Star), kDispStar(pf_Disp, Star);

// ---- independent material truth ----

struct Material {
  double rho = 1.0;
  double E = 1.0;
  double nu = 0.25;
  int planeMode = 1;  // plane strain in 2-D; 3 in 3-D
  double lambda() const { return E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)); }
  // A negative Poisson's ratio marks E as the shear modulus.
  double mu() const { return nu < 0.0 ? E : E / (2.0 * (1.0 + nu)); }
  double cd() const { return std::sqrt((lambda() + 2.0 * mu()) / rho); }
  double cs() const { return std::sqrt(mu() / rho); }
  double Zd() const { return rho * cd(); }
  double Zs() const { return rho * cs(); }
};

// ---- the local frame of a facet point, filled by hand ----

// A symmetric stress of dimension d from its entries (i, j), i >= j, in storage order.
vTensor<double> symmetric(int d, const std::vector<double>& entries) {
  vTensor<double> t;
  t.setOrderDimType(2, d, tenSYM);
  for (int k = 0; k < t.numComponents(); ++k) t[k] = entries.at(static_cast<std::size_t>(k));
  return t;
}

vTensor<double> vectorOf(const std::vector<double>& entries) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(entries.size()), tenFULL);
  for (std::size_t i = 0; i < entries.size(); ++i) t[static_cast<int>(i)] = entries[i];
  return t;
}

// The state of one side: stress (storage order) and velocity.
struct SideState {
  std::vector<double> stress;
  std::vector<double> velocity;
};

void putState(PhyElementFields& rVal, int side, int d, const SideState& s) {
  rVal.eF[static_cast<std::size_t>(side)].eVals[kStress] = symmetric(d, s.stress);
  rVal.eF[static_cast<std::size_t>(side)].eVals[kVel] = vectorOf(s.velocity);
}

PhyElementFields twoSidedFrame() {
  PhyElementFields f;
  f.init(2, 2, false);
  return f;
}

void shapeStars(PhyElementFields& rVal, int d, int sides) {
  for (int s = 0; s < sides; ++s) {
    rVal.eF[static_cast<std::size_t>(s)].eVals[kStressStar].setOrderDimType(2, d, tenSYM);
    rVal.eF[static_cast<std::size_t>(s)].eVals[kVelStar].setOrderDimType(1, d, tenFULL);
  }
}

double at(PhyElementFields& rVal, const PhyFldC& key, int side, int i, int j = -1) {
  vTensor<double>& t = rVal.eF[static_cast<std::size_t>(side)].eVals.at(key);
  return j < 0 ? t(i) : t(i, j);
}

// ---- Riemann solution along one axis ----

TEST(SolidRiemannAxis, StarStateSatisfiesBothCharacteristicRelations) {
  struct Case {
    const char* name;
    int dim;
    int axis;
    double Z0, Z1;
    SideState s0, s1;
  };
  const std::vector<Case> cases = {
      {"2-D normal, equal impedances", 2, 0, 2.0, 2.0, {{1.0, 0.3, -2.0}, {0.5, 0.1}},
       {{-3.0, 0.7, 1.0}, {-0.25, 0.4}}},
      {"2-D normal, unequal impedances", 2, 0, 1.5, 6.0, {{1.0, 0.3, -2.0}, {0.5, 0.1}},
       {{-3.0, 0.7, 1.0}, {-0.25, 0.4}}},
      {"2-D tangential, unequal impedances", 2, 1, 0.8, 3.1, {{1.0, 0.3, -2.0}, {0.5, 0.1}},
       {{-3.0, -1.7, 1.0}, {-0.25, 2.4}}},
      {"3-D normal", 3, 0, 4.0, 1.0, {{2.0, 0.1, 0.2, 0.3, 0.4, 0.5}, {1.0, 2.0, 3.0}},
       {{-1.0, 0.6, 0.7, 0.8, 0.9, 1.1}, {-1.0, 0.5, 0.25}}},
      {"3-D second tangential axis", 3, 2, 0.5, 2.5, {{2.0, 0.1, 0.2, 0.3, 0.4, 0.5}, {1.0, 2.0, 3.0}},
       {{-1.0, 0.6, 0.7, -0.8, 0.9, 1.1}, {-1.0, 0.5, -0.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementFields rVal = twoSidedFrame();
    putState(rVal, 0, c.dim, c.s0);
    putState(rVal, 1, c.dim, c.s1);
    shapeStars(rVal, c.dim, 2);
    slRiemannStarDirection(rVal, c.Z0, c.Z1, c.axis, ValDValReq{true, false}, Star, true);
    const double t0 = at(rVal, kStress, 0, c.axis, 0), t1 = at(rVal, kStress, 1, c.axis, 0);
    const double v0 = at(rVal, kVel, 0, c.axis), v1 = at(rVal, kVel, 1, c.axis);
    const double ts = at(rVal, kStressStar, 0, c.axis, 0), vs = at(rVal, kVelStar, 0, c.axis);
    EXPECT_NEAR(ts - t0, c.Z0 * (vs - v0), 1e-12);
    EXPECT_NEAR(ts - t1, -c.Z1 * (vs - v1), 1e-12);
    // Both sides hold the one star state; nothing else of the star tensors is touched.
    EXPECT_EQ(at(rVal, kStressStar, 1, c.axis, 0), ts);
    EXPECT_EQ(at(rVal, kVelStar, 1, c.axis), vs);
    for (int k = 0; k < c.dim; ++k) {
      if (k == c.axis) continue;
      EXPECT_EQ(at(rVal, kVelStar, 0, k), 0.0);
      EXPECT_EQ(at(rVal, kStressStar, 0, k, 0), 0.0);
    }
    if (c.Z0 == c.Z1) {
      // The equal-impedance form: averages plus the impedance-weighted jumps.
      const double Z = c.Z0;
      EXPECT_NEAR(ts, 0.5 * (t0 + t1) + 0.5 * Z * (v1 - v0), 1e-12);
      EXPECT_NEAR(vs, 0.5 * (v0 + v1) + (t1 - t0) / (2.0 * Z), 1e-12);
    }
  }
}

TEST(SolidRiemannAxis, EqualStatesGiveThatStateAndOneSidedCallsLeaveSideOne) {
  PhyElementFields rVal = twoSidedFrame();
  const SideState s{{1.5, -0.5, 2.0}, {0.25, -0.75}};
  putState(rVal, 0, 2, s);
  putState(rVal, 1, 2, s);
  shapeStars(rVal, 2, 2);
  rVal.eF[1].eVals[kVelStar][0] = 99.0;
  for (int k = 0; k < 2; ++k)
    slRiemannStarDirection(rVal, 1.0, 7.0, k, ValDValReq{true, false}, Star, false);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(at(rVal, kStressStar, 0, k, 0), at(rVal, kStress, 0, k, 0), 1e-14);
    EXPECT_NEAR(at(rVal, kVelStar, 0, k), s.velocity[static_cast<std::size_t>(k)], 1e-14);
  }
  EXPECT_EQ(at(rVal, kVelStar, 1, 0), 99.0);
}

// ---- sensitivities ----

// The traces of both sides as linear functions of coefficients: side s's component c is
// sum_j rows[s][c][j] q_s[j], the coefficients of side s numbered from 4 s (facet element s).
struct LinearTraces {
  int dim;
  std::array<std::vector<std::vector<double>>, 2> stressRows, velRows;
  std::array<std::vector<double>, 2> q;

  explicit LinearTraces(int d) : dim(d) {
    const int n = d * (d + 1) / 2;
    for (int s = 0; s < 2; ++s) {
      q[static_cast<std::size_t>(s)] = {0.3 + s, -0.7, 1.1 - s, 0.45};
      for (int c = 0; c < n; ++c) {
        std::vector<double> r;
        for (int j = 0; j < 4; ++j) r.push_back(std::sin(1.0 + c + 3.0 * j + 7.0 * s));
        stressRows[static_cast<std::size_t>(s)].push_back(r);
      }
      for (int c = 0; c < d; ++c) {
        std::vector<double> r;
        for (int j = 0; j < 4; ++j) r.push_back(std::cos(2.0 + c + 5.0 * j + 3.0 * s));
        velRows[static_cast<std::size_t>(s)].push_back(r);
      }
    }
  }

  static double dot(const std::vector<double>& r, const std::vector<double>& q) {
    double v = 0.0;
    for (std::size_t j = 0; j < r.size(); ++j) v += r[j] * q[j];
    return v;
  }

  // Values and (with derivatives) each side's entries in its own element's set.
  void fill(PhyElementFields& rVal, bool derivatives) const {
    for (int s = 0; s < 2; ++s) {
      const std::size_t su = static_cast<std::size_t>(s);
      PhySideFields& side = rVal.eF[su];
      vTensor<double>& stress = side.eVals[kStress];
      stress.setOrderDimType(2, dim, tenSYM);
      vTensor<double>& vel = side.eVals[kVel];
      vel.setOrderDimType(1, dim, tenFULL);
      for (int c = 0; c < stress.numComponents(); ++c)
        stress[c] = dot(stressRows[su][static_cast<std::size_t>(c)], q[su]);
      for (int c = 0; c < dim; ++c) vel[c] = dot(velRows[su][static_cast<std::size_t>(c)], q[su]);
      if (!derivatives) continue;
      auto rowsInto = [&](const PhyFldC& key, const vTensor<double>& model,
                          const std::vector<std::vector<double>>& rows) {
        dTensor& d = side.eDValDeF[su][key];
        d.reset();
        d.setShapeFromTensor(model);
        for (int c = 0; c < model.numComponents(); ++c) {
          blitz::Array<double, 1> r(4);
          for (int j = 0; j < 4; ++j) r(j) = rows[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
          d.setComponentScaled(c, r, 1.0, 4 * s, 4);
        }
      };
      rowsInto(kStress, stress, stressRows[su]);
      rowsInto(kVel, vel, velRows[su]);
    }
  }
};

// The derivative of component (flat) c of key on side `side` with respect to coefficient j of
// facet element e, as the star values recorded it.
double recorded(PhyElementFields& rVal, const PhyFldC& key, int side, int c, int e, int j) {
  dTensor& d = rVal.eF[static_cast<std::size_t>(side)].eDValDeF[static_cast<std::size_t>(e)][key];
  if (d.state != 2 || d.tensor.isEmpty()) return 0.0;
  return d.tensor[c](4 * e + j);
}

TEST(SolidRiemannAxis, SensitivitiesEqualCentralDifferences) {
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    LinearTraces traces(dim);
    const double Z0 = 1.7, Z1 = 0.6;
    auto solve = [&](const LinearTraces& t, bool derivatives) {
      PhyElementFields rVal = twoSidedFrame();
      t.fill(rVal, derivatives);
      shapeStars(rVal, dim, 2);
      for (int k = 0; k < dim; ++k)
        slRiemannStarDirection(rVal, Z0, Z1, k, ValDValReq{true, derivatives}, Star, true);
      return rVal;
    };
    PhyElementFields rVal = solve(traces, true);
    const double h = 1e-6;
    for (int e = 0; e < 2; ++e)
      for (int j = 0; j < 4; ++j) {
        LinearTraces plus = traces, minus = traces;
        plus.q[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] += h;
        minus.q[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] -= h;
        PhyElementFields p = solve(plus, false), m = solve(minus, false);
        for (int side = 0; side < 2; ++side)
          for (int k = 0; k < dim; ++k) {
            const int flat = k * (k + 1) / 2;  // (k, 0)
            const double fdT = (p.eF[static_cast<std::size_t>(side)].eVals.at(kStressStar)[flat] -
                                m.eF[static_cast<std::size_t>(side)].eVals.at(kStressStar)[flat]) /
                               (2 * h);
            const double fdV = (p.eF[static_cast<std::size_t>(side)].eVals.at(kVelStar)[k] -
                                m.eF[static_cast<std::size_t>(side)].eVals.at(kVelStar)[k]) /
                               (2 * h);
            EXPECT_NEAR(recorded(rVal, kStressStar, side, flat, e, j), fdT, 1e-8);
            EXPECT_NEAR(recorded(rVal, kVelStar, side, k, e, j), fdV, 1e-8);
          }
      }
  }
}

// ---- tangential stresses ----

TEST(SolidStarTangentialStresses, UniaxialStrainOnTheReferenceSide) {
  const Material m0{2.0, 5.0, 0.3, 1}, m1{1.0, 2.0, 0.2, 1};
  for (int dim : {2, 3})
    for (double sdt : {0.4, -0.4}) {
      SCOPED_TRACE(std::to_string(dim) + " sdt " + std::to_string(sdt));
      PhyElementFields rVal = twoSidedFrame();
      const std::vector<double> s0 = dim == 2 ? std::vector<double>{1.0, 0.5, 2.0}
                                               : std::vector<double>{1.0, 0.5, 2.0, 0.3, -0.4, 3.0};
      const std::vector<double> s1 = dim == 2 ? std::vector<double>{-2.0, 0.1, 0.7}
                                               : std::vector<double>{-2.0, 0.1, 0.7, 0.6, 0.8, -1.0};
      putState(rVal, 0, dim, {s0, std::vector<double>(static_cast<std::size_t>(dim), 0.0)});
      putState(rVal, 1, dim, {s1, std::vector<double>(static_cast<std::size_t>(dim), 0.0)});
      shapeStars(rVal, dim, 2);
      const double starNormal = 0.25;
      rVal.eF[0].eVals[kStressStar](0, 0) = starNormal;
      rVal.eF[1].eVals[kStressStar](0, 0) = starNormal;
      slStarTangentialStresses(rVal, sdt, m0.cd(), m1.cd(), m0.cs(), m1.cs(), dim,
                               ValDValReq{true, false}, Star, true);
      const int l = sdt >= 0 ? 0 : 1;
      const Material& ml = l == 0 ? m0 : m1;
      const double q = ml.lambda() / (ml.lambda() + 2.0 * ml.mu());
      for (int side = 0; side < 2; ++side) {
        for (int i = 1; i < dim; ++i)
          EXPECT_NEAR(at(rVal, kStressStar, side, i, i) - at(rVal, kStress, l, i, i),
                      q * (starNormal - at(rVal, kStress, l, 0, 0)), 1e-12);
        if (dim == 3) {
          EXPECT_EQ(at(rVal, kStressStar, side, 1, 2), at(rVal, kStress, l, 1, 2));
        }
      }
    }
}

GPDescriptor descriptorOf(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// ---- the workers and entry operations on a facet point between two solid elements ----

// The solid physics with its material store replaced by a table: descriptor flag -> material.
// Everything else (speeds, plane modes, densities, the star values) is the solid's own.
class TableSolid : public SLPhysics {
public:
  std::map<int, Material> materials;

  const Material& of(const GPDescriptor& desc) const { return materials.at(desc.getFlag()); }
  bool scalar(const GPDescriptor& desc, int key, vTensor<double>& target) const {
    const Material& m = of(desc);
    double v = 0.0;
    switch (key) {
    case SL_rho0: v = m.rho; break;
    case SL_E: v = m.E; break;
    case SL_nu: v = m.nu; break;
    case SL_CdMax: v = m.cd(); break;
    case SL_Cs: v = m.cs(); break;
    case SL_dampingCoef: v = 0.0; break;
    default: return false;
    }
    target.setOrderType(0, tenFULL);
    target() = v;
    return true;
  }
  bool flag(const GPDescriptor& desc, int key, vTensor<int>& target) const {
    if (key != SLPlaneM && key != SLLocAxes) return false;
    target.setOrderType(0, tenFULL);
    target() = key == SLPlaneM ? of(desc).planeMode : 0;
    return true;
  }
  bool getMatDBScalar(const GPDescriptor& desc, ptCoords&, int, int key, vTensor<double>& target,
                      int, int) override {
    return scalar(desc, key, target);
  }
  bool getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords&, int, int key,
                             vTensor<double>& target, int, int) override {
    return scalar(desc, key, target);
  }
  bool getMatFlags(const GPDescriptor& desc, int, int key, vTensor<int>& target) override {
    return flag(desc, key, target);
  }
  bool getMatFlagsPhysics(const GPDescriptor& desc, int, int, const flagData<double>*, int key,
                          vTensor<int>& target) override {
    return flag(desc, key, target);
  }
};

// A facet block's element cell: only its descriptor is read.
class DescriptorCell : public PhyElementCellAccess {
public:
  GPDescriptor desc;
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
};

const std::vector<PhyFldC> kAllStars = {kStressStar, kVelStar, kStrainStar, kMomentumStar,
                                        kDispStar};

// An interior facet point between two solid elements of dimension d in the local frame: the
// spatial normal is the first local axis with magnitude sdxn = 1, sdt is chosen per case. The
// stage tables ask for every star value on facets that are not vertical and for stress and
// velocity on vertical ones.
// A run of one solid sub-configuration in d space dimensions and time; the current run while it
// lives.
struct SolidRun {
  std::unique_ptr<PhyConfig> config;
  PhyConfig* previous = nullptr;
  explicit SolidRun(int d) {
    installPhySubConfigs();
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    previous = phyConf;
    config = std::make_unique<PhyConfig>();
    config->coordMng.setUp(true, d + 1, d);
    config->physicsTypes = {pt_SL};
    auto* sub = new SLSubConfig(0);
    sub->pConf = config.get();
    sub->physics_options.resize(3);
    sub->physics_options = 0;
    config->subConf.emplace_back(sub);
    config->numConfig = 1;
  }
  ~SolidRun() {
    config.reset();
    phyConf = previous;
    resetVoigtIndexMaps();
  }
  SLSubConfig& sub(int) { return static_cast<SLSubConfig&>(*config->subConf[0]); }
};

struct StarFacet {
  int dim;
  SolidRun run;
  PhyPatch patch;
  PhyElementBase elements[2];
  TableSolid* solids[2] = {nullptr, nullptr};
  DescriptorCell cells[2];
  PhyGeomInterface geom;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
  std::vector<PhyFldC> listA, listB;
  bool both = false;
  std::map<int, Material> table;

  static std::map<int, Material> defaultTable() {
    return {{1, Material{2.0, 5.0, 0.3, 1}}, {2, Material{1.0, 2.0, 0.2, 1}}};
  }

  explicit StarFacet(int d, int flag0 = 1, int flag1 = 1,
                     std::map<int, Material> tableIn = defaultTable())
      : dim(d), run(d), table(std::move(tableIn)) {
    if (d == 3)
      for (auto& m : table) m.second.planeMode = 3;
    for (int i = 0; i < 2; ++i) {
      solids[i] = new TableSolid;
      solids[i]->materials = table;
      solids[i]->subConfigIndex = 0;
      solids[i]->peParent = &elements[i];
      solids[i]->patch = &patch;
      solids[i]->solid.formulation = 0;
      elements[i].physics.push_back(solids[i]);
      elements[i].geomPropBase.crdDim = d + 1;
    }
    cells[0].desc = descriptorOf(flag0);
    cells[1].desc = descriptorOf(flag1);
    crds.eCrdFacet.resize(2);
    for (int i = 0; i < 2; ++i) crds.eCrdFacet[static_cast<std::size_t>(i)].pei = &cells[i];

    geom.hasLocalCoord = true;
    setSdt(0.0);
    fv.cellT.ct = interiorT;
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.gProp = &geom;
    fv.peFacet = {&elements[0], &elements[1]};
    fv.pPatch = &patch;
    fv.bPPRiemann.resize(2);
    for (blitz::Array<bool, 1>& b : fv.bPPRiemann) {
      b.resize(1);
      b = false;
    }

    PhySubConfig& sub = run.sub(0);
    sub.weakFormTerms.b_pfcStarOnlyContracting_sdx = true;
    for (int stage : {intSAssembly, intSPostSol})
      for (int c : {interiorT, boundaryT}) {
        sub.weakFormTerms.pfcStar_facet[0][stage][c] = kAllStars;
        sub.weakFormTerms.pfcStar_facet[1][stage][c] = {kStressStar, kVelStar};
      }
    // Two different states; side i's traces from its own element.
    const std::vector<double> s0 = d == 2 ? std::vector<double>{1.0, 0.4, -0.5}
                                          : std::vector<double>{1.0, 0.4, -0.5, 0.2, 0.7, 1.5};
    const std::vector<double> s1 = d == 2 ? std::vector<double>{-2.0, -0.3, 0.8}
                                          : std::vector<double>{-2.0, -0.3, 0.8, -0.6, 0.1, -1.0};
    putSide(0, s0, {0.3, -0.2, 0.5});
    putSide(1, s1, {-0.4, 0.6, -0.1});
  }

  void putSide(int side, const std::vector<double>& stress, const std::vector<double>& vel3) {
    PhySideFields& f = fv.rVal.eF[static_cast<std::size_t>(side)];
    f.eVals[kStress] = symmetric(dim, stress);
    f.eVals[kStrain] = symmetric(dim, std::vector<double>(stress.size(), 0.01 * (side + 1)));
    std::vector<double> v(vel3.begin(), vel3.begin() + dim);
    f.eVals[kVel] = vectorOf(v);
    f.eVals[kDisp] = vectorOf(std::vector<double>(static_cast<std::size_t>(dim), 5.0 + side));
    const Material& m = material(side);
    f.eVals[kMomentum] = vectorOf(std::vector<double>(static_cast<std::size_t>(dim), 0.0));
    for (int i = 0; i < dim; ++i) f.eVals[kMomentum][i] = m.rho * v[static_cast<std::size_t>(i)];
    f.eVals[kRho].setOrderType(0, tenFULL);
    f.eVals[kRho]() = m.rho;
  }

  const Material& material(int side) const { return table.at(cells[side].desc.getFlag()); }

  // sdxn 1 along the first local axis; vertical when sdt is 0.
  void setSdt(double sdt) {
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);
    form.sdxi[0].resize(dim);
    form.sdxi[0] = 0.0;
    form.sdxi[0](0) = 1.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = sdt;
    form.sdxAll.resize(dim + 1);
    form.sdxAll = 0.0;
    form.sdxAll(0) = 1.0;
    form.sdxAll(dim) = sdt;
    form.computeMagnitudes();
    form.setLocalSide(1);
    if (sdt == 0.0) {
      flags.flags = {1, 2};
      flags.index = 0;
    } else {
      flags.flags = {0, 0};
      flags.index = -1;
    }
  }

  void vector(ValDValReq req = ValDValReq{true, false}, intStage stage = intSAssembly) {
    solids[0]->computeStarValuesVector(crds, fv, basis, 0, stage, req, both, listA, listB, flags);
  }
  void antiPlane(ValDValReq req = ValDValReq{true, false}, intStage stage = intSAssembly) {
    solids[0]->computeStarValuesAntiPlane(crds, fv, basis, 0, stage, req, both, listA, listB,
                                          flags);
  }

  double value(const PhyFldC& key, int side, int i, int j = -1) {
    return at(fv.rVal, key, side, i, j);
  }
  bool has(const PhyFldC& key, int side) { return fv.rVal.hasValue(key, side); }
};

// The hand-solved Riemann state of one axis.
void expectRiemann(StarFacet& f, int axis, double Z0, double Z1) {
  const double t0 = f.value(kStress, 0, axis, 0), t1 = f.value(kStress, 1, axis, 0);
  const double v0 = f.value(kVel, 0, axis), v1 = f.value(kVel, 1, axis);
  for (int side = 0; side < 2; ++side) {
    const double ts = f.value(kStressStar, side, axis, 0), vs = f.value(kVelStar, side, axis);
    EXPECT_NEAR(ts - t0, Z0 * (vs - v0), 1e-12) << "axis " << axis << " side " << side;
    EXPECT_NEAR(ts - t1, -Z1 * (vs - v1), 1e-12) << "axis " << axis << " side " << side;
  }
}

// Star strain = compliance of the star stress: the isotropic stiffness (computed here) of the
// star strain gives the star stress back.
void expectStrainIsComplianceOfStress(StarFacet& f, int side, const Material& m) {
  const int d = f.dim;
  double trace = 0.0;
  for (int i = 0; i < d; ++i) trace += f.value(kStrainStar, side, i, i);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j <= i; ++j) {
      const double sigma =
          (i == j ? m.lambda() * trace : 0.0) + 2.0 * m.mu() * f.value(kStrainStar, side, i, j);
      EXPECT_NEAR(sigma, f.value(kStressStar, side, i, j), 1e-12) << i << j;
    }
}

TEST(SolidStarValues, VectorRiemannStatesOnANonVerticalFacetOfOneMaterial) {
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    StarFacet f(dim);
    const Material& m = f.material(0);
    f.setSdt(0.3 * m.cs());  // every wave crosses the facet both ways
    f.vector();
    EXPECT_TRUE(f.both);
    EXPECT_TRUE(f.fv.bPPRiemann[0](0));
    expectRiemann(f, 0, m.Zd(), m.Zd());
    for (int k = 1; k < dim; ++k) expectRiemann(f, k, m.Zs(), m.Zs());
    // Uniaxial strain along the normal on side 0 (sdt >= 0).
    const double q = m.lambda() / (m.lambda() + 2.0 * m.mu());
    for (int side = 0; side < 2; ++side) {
      for (int i = 1; i < dim; ++i)
        EXPECT_NEAR(f.value(kStressStar, side, i, i) - f.value(kStress, 0, i, i),
                    q * (f.value(kStressStar, side, 0, 0) - f.value(kStress, 0, 0, 0)), 1e-12);
      expectStrainIsComplianceOfStress(f, side, m);
      for (int i = 0; i < dim; ++i) {
        EXPECT_NEAR(f.value(kMomentumStar, side, i), m.rho * f.value(kVelStar, side, i), 1e-14);
        EXPECT_EQ(f.value(kDispStar, side, i), 5.0);  // side 0 is upwind in time
      }
    }
    EXPECT_EQ(f.listA, (std::vector<PhyFldC>{kStressStar, kVelStar, kStrainStar, kMomentumStar,
                                             kDispStar}));
    EXPECT_TRUE(f.listB.empty());
  }
}

TEST(SolidStarValues, VectorRiemannStatesAcrossAVerticalInterfaceOfTwoMaterials) {
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    StarFacet f(dim, 1, 2);
    f.setSdt(0.0);
    f.vector();
    const Material &m0 = f.material(0), &m1 = f.material(1);
    expectRiemann(f, 0, m0.Zd(), m1.Zd());
    for (int k = 1; k < dim; ++k) expectRiemann(f, k, m0.Zs(), m1.Zs());
    EXPECT_FALSE(f.has(kStrainStar, 0));
    EXPECT_FALSE(f.has(kMomentumStar, 0));
    EXPECT_EQ(f.listA, (std::vector<PhyFldC>{kStressStar, kVelStar}));
  }
}

TEST(SolidStarValues, CausalFacetsTakeTheUpwindTraces) {
  struct Case {
    const char* name;
    double sdtOverCd;  // sdt in units of side 0's dilatational speed (sdxn = 1)
    int upwind;
  };
  for (const Case& c : std::vector<Case>{{"exactly the dilatational speed", 1.0, 0},
                                         {"faster than every wave", 1.5, 0},
                                         {"backwards in time", -1.5, 1}}) {
    SCOPED_TRACE(c.name);
    StarFacet f(2);
    f.setSdt(c.sdtOverCd * f.material(0).cd());
    f.vector();
    for (const PhyFldC& star : kAllStars) {
      const PhyFldC base(star.phyF, Val);
      for (int side = 0; side < 2; ++side) {
        const vTensor<double>& got = f.fv.rVal.eF[static_cast<std::size_t>(side)].eVals.at(star);
        const vTensor<double>& want =
            f.fv.rVal.eF[static_cast<std::size_t>(c.upwind)].eVals.at(base);
        ASSERT_EQ(got.numComponents(), want.numComponents());
        for (int k = 0; k < got.numComponents(); ++k) EXPECT_EQ(got[k], want[k]);
      }
    }
    EXPECT_EQ(f.listA, kAllStars);
  }
}

TEST(SolidStarValues, ShearCausalWhileTheDilatationalWavesAreNot) {
  StarFacet f(2);
  const Material& m = f.material(0);
  f.setSdt(0.5 * (m.cs() + m.cd()));
  f.vector();
  expectRiemann(f, 0, m.Zd(), m.Zd());
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(f.value(kStressStar, side, 1, 0), f.value(kStress, 0, 1, 0));
    EXPECT_EQ(f.value(kVelStar, side, 1), f.value(kVel, 0, 1));
  }
}

TEST(SolidStarValues, ABoundaryFacetWritesSideZeroOnly) {
  StarFacet f(2);
  f.fv.cellT.ct = boundaryT;
  f.fv.peFacet.resize(1);
  const Material& m = f.material(0);
  f.setSdt(0.2 * m.cs());
  f.vector();
  EXPECT_TRUE(f.both);
  EXPECT_TRUE(f.has(kStressStar, 0));
  EXPECT_FALSE(f.has(kStressStar, 1));
  EXPECT_FALSE(f.has(kVelStar, 1));
  // The ghost state of slot 1 is the second side of the Riemann problem, side 0's material.
  const double t0 = f.value(kStress, 0, 0, 0), t1 = f.value(kStress, 1, 0, 0);
  const double v0 = f.value(kVel, 0, 0), v1 = f.value(kVel, 1, 0);
  const double ts = f.value(kStressStar, 0, 0, 0), vs = f.value(kVelStar, 0, 0);
  EXPECT_NEAR(ts - t0, m.Zd() * (vs - v0), 1e-12);
  EXPECT_NEAR(ts - t1, -m.Zd() * (vs - v1), 1e-12);
}

TEST(SolidStarValues, AntiPlaneShearStars) {
  // Side 1's material gives its shear modulus directly (negative Poisson's ratio).
  std::map<int, Material> table = StarFacet::defaultTable();
  table[2] = Material{1.5, 0.8, -1.0, 4};
  StarFacet f(2, 1, 2, table);
  for (TableSolid* s : f.solids) s->solid.antiPlaneShear = true;
  f.run.sub(0).physics_options(1) = 1;
  for (int side = 0; side < 2; ++side) {
    PhySideFields& sf = f.fv.rVal.eF[static_cast<std::size_t>(side)];
    sf.eVals[kStress] = vectorOf({0.5 - side, 0.25 + side});
    sf.eVals[kVel].setOrderType(0, tenFULL);
    sf.eVals[kVel]() = 0.1 - 0.3 * side;
  }
  f.setSdt(0.0);
  PhySubConfig& sub = f.run.sub(0);
  sub.weakFormTerms.pfcStar_facet[1][intSAssembly][interiorT] = {kStressStar, kVelStar,
                                                                  kDispStar};
  f.antiPlane();
  const Material& m0 = f.material(0);
  const double Z0 = m0.Zs(), Z1 = 1.5 * std::sqrt(0.8 / 1.5);  // G = 0.8 on side 1
  const double t0 = 0.5, t1 = -0.5, v0 = 0.1, v1 = -0.2;
  for (int side = 0; side < 2; ++side) {
    const double ts = f.fv.rVal.eF[static_cast<std::size_t>(side)].eVals.at(kStressStar)(0);
    const double vs = f.fv.rVal.eF[static_cast<std::size_t>(side)].eVals.at(kVelStar)();
    EXPECT_NEAR(ts - t0, Z0 * (vs - v0), 1e-12);
    EXPECT_NEAR(ts - t1, -Z1 * (vs - v1), 1e-12);
    // The shear stress on the other plane stays each side's own.
    EXPECT_EQ(f.fv.rVal.eF[static_cast<std::size_t>(side)].eVals.at(kStressStar)(1),
              0.25 + side);
  }
  // Vertical facet of the one-field form: the displacement of the side upwind in time (sdt 0).
  EXPECT_EQ(f.value(kDispStar, 1, 0), 5.0);
  EXPECT_EQ(f.listA, (std::vector<PhyFldC>{kStressStar, kVelStar, kDispStar}));
}

TEST(SolidStarValues, AntiPlaneStrainIsStressOverEachSidesShearModulus) {
  const std::map<int, Material> table{{1, Material{1.0, 3.0, 0.25, 4}},
                                      {3, Material{1.0, 0.6, -1.0, 4}}};
  for (int flag : {1, 3}) {
    SCOPED_TRACE(flag);
    StarFacet g(2, flag, flag, table);
    for (TableSolid* s : g.solids) s->solid.antiPlaneShear = true;
    g.run.sub(0).physics_options(1) = 1;
    for (int side = 0; side < 2; ++side) {
      PhySideFields& sf = g.fv.rVal.eF[static_cast<std::size_t>(side)];
      sf.eVals[kStress] = vectorOf({0.5 - side, 0.25 + side});
      sf.eVals[kVel].setOrderType(0, tenFULL);
      sf.eVals[kVel]() = 0.1;
    }
    g.setSdt(0.1 * table.at(flag).cs());
    g.antiPlane();
    // E / (2 (1 + nu)) for flag 1; E itself where nu is negative.
    const double G = flag == 1 ? 3.0 / 2.5 : 0.6;
    for (int side = 0; side < 2; ++side) {
      PhyFldCValueMap& v = g.fv.rVal.eF[static_cast<std::size_t>(side)].eVals;
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(v.at(kStrainStar)(i), v.at(kStressStar)(i) / G, 1e-14);
      EXPECT_NEAR(v.at(kMomentumStar)(), v.at(kVelStar)(), 1e-14);
    }
  }
}

TEST(SolidStarValues, EntryChecksOfTheStageTables) {
  {
    // A vertical facet may ask for a displacement star.
    StarFacet ok(2);
    ok.run.sub(0).weakFormTerms.pfcStar_facet[1][intSAssembly][interiorT] = {
        kStressStar, kVelStar, kDispStar};
    ok.setSdt(0.0);
    ok.vector();
    EXPECT_TRUE(ok.has(kDispStar, 0));
  }

  const std::string vertical =
      "((computeStrain == true) || (computeLinearMomentum == true) || (computeU == true))\n";
  const std::string nonVertical =
      "((computeStrain == false) || (computeLinearMomentum == false) || (computeU == false)) for "
      "nonvertical facet, this in general may not be a bug, but it's just a check to make sure "
      "the code is doing what it's supposed to do!\n";
  {
    StarFacet f(2);
    f.run.sub(0).weakFormTerms.pfcStar_facet[1][intSAssembly][interiorT] = {kStressStar,
                                                                             kStrainStar};
    f.setSdt(0.0);
    QB_EXPECT_FATAL(f.vector(), vertical);
    QB_EXPECT_FATAL(f.antiPlane(), vertical);
  }
  {
    // Without the displacement star: fatal in Assembly, allowed in PostSol.
    StarFacet f(2);
    for (int stage : {intSAssembly, intSPostSol})
      f.run.sub(0).weakFormTerms.pfcStar_facet[0][stage][interiorT] = {kStressStar, kVelStar,
                                                                        kStrainStar, kMomentumStar};
    f.setSdt(0.1);
    QB_EXPECT_FATAL(f.vector(), nonVertical);
    f.vector(ValDValReq{true, false}, intSPostSol);
    EXPECT_TRUE(f.has(kStrainStar, 1));
  }
  {
    StarFacet f(2);
    f.run.sub(0).weakFormTerms.b_pfcStarOnlyContracting_sdx = false;
    QB_EXPECT_FATAL(f.vector(), "phyConf->subConf[subConfigIndex]->b_pfcStarOnlyContracting_sdx == false!\n");
  }
}

TEST(SolidStarValues, WorkerStops) {
  {
    StarFacet f(2);
    f.geom.hasLocalCoord = false;
    QB_EXPECT_FATAL(f.vector(), "The solid solver requires local coordinate system, the fldVals "
                                "does not have a local coordinate system!\n");
  }
  {
    StarFacet f(2);
    f.fv.cellT.ct = boundaryT;
    f.setSdt(0.1);
    QB_EXPECT_FATAL(f.vector(), "boundary cell does not have exactly 1 facets on intCell!\n");
  }
  {
    StarFacet f(2);
    f.elements[1].physics.clear();
    delete f.solids[1];
    f.solids[1] = nullptr;
    QB_EXPECT_FATAL(f.vector(), "the other side element does not have a solid physics!\n");
  }
  {
    StarFacet f(2, 1, 2);
    f.setSdt(0.1);
    QB_EXPECT_FATAL(f.vector(), "a material interface with distinct material properties on the "
                                "two sides is not vertical!\n");
  }
  {
    // A vertical facet with a speed that makes it causal: only an infinitely slow material.
    StarFacet f(2);
    f.setSdt(0.0);
    for (TableSolid* s : f.solids) s->materials[1] = Material{1.0, 0.0, 0.25, 1};
    QB_EXPECT_FATAL(f.vector(), "(vertical causal regions!\n");
  }
  {
    // The star strain of a degraded stress is not formed.
    StarFacet f(2);
    f.run.config->physicsTypes.push_back(pt_DM);
    f.setSdt(0.1);
    QB_EXPECT_FATAL(f.vector(), "This function should be updated, stressName should be correct as "
                                "well as Riemann solutions\n");
  }
  {
    // Neither strain nor a stress beyond its traction: copying the whole upwind stress would be
    // wrong, so a causal facet stops.
    StarFacet f(2);
    f.setSdt(2.0 * f.material(0).cd());
    auto causalWithoutStress = [&f] {
      slStarValuesVector(f.crds, *f.solids[0], f.fv, f.basis, ValDValReq{true, false}, Star,
                         f.both, f.flags, false, false, true, true, true, f.listA, f.listB);
    };
    QB_EXPECT_FATAL(causalWithoutStress(), "the entire stress tensor is transferred! make sure "
                                           "there is no problem with this logic!\n");
  }
  {
    // Strain or momentum missing on a facet that is not vertical.
    StarFacet f(2);
    f.setSdt(0.1);
    auto without = [&f](bool strain, bool momentum) {
      slStarValuesVector(f.crds, *f.solids[0], f.fv, f.basis, ValDValReq{true, false}, Star,
                         f.both, f.flags, true, strain, momentum, true, true, f.listA, f.listB);
    };
    QB_EXPECT_FATAL(without(false, true),
                    "strain values not computed for non-vertical facet, this still may not be an "
                    "error if in fact only stress Riemann values are required for nonvertical "
                    "facets (e.g. fracture surfaces) check this assumption later!\n");
    QB_EXPECT_FATAL(without(true, false),
                    "linear momentum values not computed for non-vertical facet, this still may "
                    "not be an error if in fact only stress Riemann values are required for "
                    "nonvertical facets (e.g. fracture surfaces) check this assumption later!\n");
  }
}

// ---- sensitivities of the whole vector worker ----

// Every trace of side s is linear in the four coefficients of facet element s: component c of
// key k is sum_j sin(1 + c + 3 j + 7 s + 11 k) q_s[j]. The densities do not depend on them.
struct LinearFacetState {
  std::array<std::array<double, 4>, 2> q{{{0.3, -0.7, 1.1, 0.45}, {1.3, 0.2, -0.4, 0.8}}};

  static double row(int s, int key, int c, int j) {
    return 0.1 * std::sin(1.0 + c + 3.0 * j + 7.0 * s + 11.0 * key);
  }

  void fill(StarFacet& f, bool derivatives) const {
    const PhyFldC keys[] = {kStress, kVel, kStrain, kDisp};
    for (int s = 0; s < 2; ++s) {
      PhySideFields& side = f.fv.rVal.eF[static_cast<std::size_t>(s)];
      for (int k = 0; k < 4; ++k) {
        vTensor<double>& v = side.eVals[keys[k]];
        if (k == 0 || k == 2)
          v.setOrderDimType(2, f.dim, tenSYM);
        else
          v.setOrderDimType(1, f.dim, tenFULL);
        for (int c = 0; c < v.numComponents(); ++c) {
          double x = k == 0 ? 1.0 : 0.0;  // a stress offset keeps the states apart
          for (int j = 0; j < 4; ++j) x += row(s, k, c, j) * q[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
          v[c] = x;
        }
        if (!derivatives) continue;
        dTensor& d = side.eDValDeF[static_cast<std::size_t>(s)][keys[k]];
        d.reset();
        d.setShapeFromTensor(v);
        for (int c = 0; c < v.numComponents(); ++c) {
          blitz::Array<double, 1> r(4);
          for (int j = 0; j < 4; ++j) r(j) = row(s, k, c, j);
          d.setComponentScaled(c, r, 1.0, 4 * s, 4);
        }
        // A trace does not depend on the other side's coefficients.
        side.eDValDeF[static_cast<std::size_t>(1 - s)][keys[k]].makeZero();
      }
      if (derivatives)
        for (int e = 0; e < 2; ++e) side.eDValDeF[static_cast<std::size_t>(e)][kRho].makeZero();
    }
  }
};

TEST(SolidStarValues, VectorSensitivitiesEqualCentralDifferences) {
  for (int dim : {2, 3})
    for (double sdtOverCs : {0.3, 1.2}) {  // Riemann in every direction; shear-causal
      SCOPED_TRACE(std::to_string(dim) + " " + std::to_string(sdtOverCs));
      auto solve = [&](const LinearFacetState& state, bool derivatives,
                       std::map<PhyFldC, std::array<std::vector<double>, 2>>& values) {
        StarFacet f(dim);
        f.setSdt(sdtOverCs * f.material(0).cs());
        state.fill(f, derivatives);
        f.vector(ValDValReq{true, derivatives});
        for (const PhyFldC& key : kAllStars)
          for (int s = 0; s < 2; ++s) {
            const vTensor<double>& v = f.fv.rVal.eF[static_cast<std::size_t>(s)].eVals.at(key);
            std::vector<double>& out = values[key][static_cast<std::size_t>(s)];
            for (int c = 0; c < v.numComponents(); ++c) out.push_back(v[c]);
            if (!derivatives) continue;
            for (int e = 0; e < 2; ++e)
              for (int j = 0; j < 4; ++j)
                for (int c = 0; c < v.numComponents(); ++c)
                  out.push_back(recorded(f.fv.rVal, key, s, c, e, j));
          }
      };
      LinearFacetState state;
      std::map<PhyFldC, std::array<std::vector<double>, 2>> base;
      solve(state, true, base);
      const double h = 1e-6;
      for (int e = 0; e < 2; ++e)
        for (int j = 0; j < 4; ++j) {
          LinearFacetState plus = state, minus = state;
          plus.q[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] += h;
          minus.q[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] -= h;
          std::map<PhyFldC, std::array<std::vector<double>, 2>> p, m;
          solve(plus, false, p);
          solve(minus, false, m);
          for (const PhyFldC& key : kAllStars)
            for (int s = 0; s < 2; ++s) {
              const std::vector<double>& vp = p[key][static_cast<std::size_t>(s)];
              const std::vector<double>& vm = m[key][static_cast<std::size_t>(s)];
              const std::vector<double>& b = base[key][static_cast<std::size_t>(s)];
              const std::size_t n = vp.size();
              for (std::size_t c = 0; c < n; ++c) {
                const double fd = (vp[c] - vm[c]) / (2 * h);
                const double got = b[n + (static_cast<std::size_t>(e) * 4 + static_cast<std::size_t>(j)) * n + c];
                EXPECT_NEAR(got, fd, 1e-7) << key << " side " << s << " component " << c
                                           << " coefficient " << e << "," << j;
              }
            }
        }
    }
}

// A point holder cleared and refilled point after point keeps its star tensors' storage for the
// next point: the stars and their entries there are those a fresh holder computes.
TEST(SolidStarValues, AHolderUsedPointAfterPointGivesWhatAFreshHolderGives) {
  for (int dim : {2, 3})
    for (double sdtOverCs : {0.3, 1.2}) {
      SCOPED_TRACE(std::to_string(dim) + " " + std::to_string(sdtOverCs));
      auto point = [&](StarFacet& f, const LinearFacetState& state) {
        f.fv.rVal.init(2, 2, false);
        const std::vector<double> s(static_cast<std::size_t>(dim * (dim + 1) / 2), 0.0);
        f.putSide(0, s, {0.0, 0.0, 0.0});
        f.putSide(1, s, {0.0, 0.0, 0.0});
        state.fill(f, true);
        f.vector(ValDValReq{true, true});
      };
      auto text = [](const StarFacet& f) {
        std::ostringstream out;
        for (const PhySideFields& side : f.fv.rVal.eF) {
          out << side.eVals;
          for (const PhyFldCDValueMap& set : side.eDValDeF) out << set;
        }
        return out.str();
      };
      LinearFacetState first, second;
      for (auto& q : second.q)
        for (double& x : q) x = 0.5 - 1.5 * x;
      StarFacet reused(dim), fresh(dim);
      for (StarFacet* f : {&reused, &fresh}) f->setSdt(sdtOverCs * f->material(0).cs());
      point(reused, first);
      const std::string firstText = text(reused);
      point(reused, second);
      point(fresh, second);
      EXPECT_EQ(text(reused), text(fresh));
      EXPECT_NE(text(reused), firstText);
    }
}

// Points of a kept holder whose traces depend on more coefficients, fewer, or shifted ones.
struct Dependency {
  int count;  // coefficients behind each trace of the side
  int start;
};
struct KeptPoint {
  Dependency side[2];
  double shift;  // moves the values and rows, so that every point has states of its own
};
const KeptPoint kKeptPoints[] = {
    {{{4, 0}, {4, 4}}, 0.0},   // the ranges of the first point
    {{{4, 0}, {4, 4}}, 0.5},   // the same ranges, other values
    {{{6, 0}, {6, 6}}, -0.3},  // more coefficients
    {{{3, 0}, {2, 3}}, 0.9},   // fewer
    {{{4, 3}, {4, 11}}, 0.2},  // shifted
    {{{4, 0}, {4, 4}}, -0.6},  // back to the first ranges
};

// The traces of both sides at point p (values, and rows over each side's own element) and shaped
// star values; the holder's star rows stay as the last point left them.
void putKeptPointTraces(PhyElementFields& f, int d, const KeptPoint& p) {
  for (int s = 0; s < 2; ++s) {
    PhySideFields& side = f.eF[static_cast<std::size_t>(s)];
    const Dependency& dep = p.side[s];
    const PhyFldC keys[] = {kStress, kVel};
    for (int k = 0; k < 2; ++k) {
      vTensor<double>& v = side.eVals[keys[k]];
      if (k == 0)
        v.setOrderDimType(2, d, tenSYM);
      else
        v.setOrderDimType(1, d, tenFULL);
      for (int c = 0; c < v.numComponents(); ++c)
        v[c] = (k == 0 ? 1.0 - 2.0 * s : 0.1 * s) + p.shift * std::cos(1.0 + c + 5.0 * k + 3.0 * s);
      dTensor& dv = side.eDValDeF[static_cast<std::size_t>(s)][keys[k]];
      dv.reset();
      dv.setShapeFromTensor(v);
      for (int c = 0; c < v.numComponents(); ++c) {
        blitz::Array<double, 1> r(dep.count);
        for (int j = 0; j < dep.count; ++j)
          r(j) = std::sin(1.0 + c + 3.0 * j + 7.0 * s + 11.0 * k) + p.shift;
        dv.setComponentScaled(c, r, 1.0, dep.start, dep.count);
      }
    }
    side.eVals[kStressStar].setOrderDimType(2, d, tenSYM);
    side.eVals[kVelStar].setOrderDimType(1, d, tenFULL);
  }
}

// The star values and, per dependency set, each star component's row (range and entries). A kept
// tensor's common limits only grow, by design, so they are left out.
std::string starRowsText(const PhyElementFields& f) {
  std::ostringstream out;
  out << std::setprecision(17);  // every bit of each entry
  for (const PhySideFields& side : f.eF)
    for (const PhyFldC& key : {kStressStar, kVelStar}) {
      const auto value = side.eVals.find(key);
      if (value != side.eVals.end()) out << value->second;
      for (const PhyFldCDValueMap& set : side.eDValDeF) {
        const auto it = set.find(key);
        if (it == set.end()) continue;
        for (int c = 0; c < it->second.tensor.numComponents(); ++c) out << it->second.tensor[c];
      }
    }
  return out.str();
}

// The Riemann and tangential star rows that a holder keeps from its last point are rewritten in
// place only while their range holds: points whose traces depend on more coefficients, fewer, or
// shifted ones give on the kept holder exactly what they give on a fresh one.
TEST(SolidRiemannAxis, KeptStarRowsFollowChangingDependencyRanges) {
  const ValDValReq both{true, true};
  auto fill = [&](PhyElementFields& f, int d, const KeptPoint& p) {
    putKeptPointTraces(f, d, p);
    slRiemannStarDirection(f, 3.0, 1.5, 0, both, Star, true);
    for (int k = 1; k < d; ++k) slRiemannStarDirection(f, 1.6, 0.7, k, both, Star, true);
    slStarTangentialStresses(f, 0.2, 2.0, 2.0, 1.1, 1.1, d, both, Star, true);
  };
  for (int d : {2, 3}) {
    PhyElementFields kept = twoSidedFrame();
    std::string before;
    for (std::size_t i = 0; i < std::size(kKeptPoints); ++i) {
      SCOPED_TRACE(std::to_string(d) + "-D, point " + std::to_string(i));
      PhyElementFields fresh = twoSidedFrame();
      fill(kept, d, kKeptPoints[i]);
      fill(fresh, d, kKeptPoints[i]);
      const std::string now = starRowsText(kept);
      EXPECT_EQ(now, starRowsText(fresh));
      EXPECT_NE(now, before);
      before = now;
    }
  }
}

// All axes in one call find the point's entries once and write through them: on a holder kept
// from point to point (whose rows are rewritten in place, or reshaped by the general path midway
// when a range changes, after which the entries must be found again) they give exactly what the
// axes and the tangential stresses give one call after the other on a fresh holder, for every
// request, one- and two-sided, with and without the tangential stresses. Unequal impedances and
// a negative sdt (reference side 1) keep the weights of the axes and sides apart.
TEST(SolidRiemannAxis, AllAxesAtOnceGiveWhatTheAxesGiveOneAfterTheOther) {
  const double Zd0 = 3.0, Zd1 = 1.5, Zs0 = 1.6, Zs1 = 0.7;
  const double sdt = -0.2, cd0 = 2.0, cd1 = 2.5, cs0 = 1.1, cs1 = 1.3;
  for (int d : {1, 2, 3})
    for (const ValDValReq req : {ValDValReq{true, true}, ValDValReq{true, false},
                                 ValDValReq{false, true}})
      for (bool twoSided : {true, false})
        for (bool tangential : {true, false}) {
          SCOPED_TRACE(std::to_string(d) + "-D, value " + std::to_string(req.value) +
                       ", derivative " + std::to_string(req.derivative) + ", two-sided " +
                       std::to_string(twoSided) + ", tangential " + std::to_string(tangential));
          PhyElementFields kept = twoSidedFrame();
          for (std::size_t i = 0; i < std::size(kKeptPoints); ++i) {
            SCOPED_TRACE("point " + std::to_string(i));
            PhyElementFields oneByOne = twoSidedFrame();
            putKeptPointTraces(oneByOne, d, kKeptPoints[i]);
            slRiemannStarDirection(oneByOne, Zd0, Zd1, 0, req, Star, twoSided);
            for (int k = 1; k < d; ++k)
              slRiemannStarDirection(oneByOne, Zs0, Zs1, k, req, Star, twoSided);
            if (tangential)
              slStarTangentialStresses(oneByOne, sdt, cd0, cd1, cs0, cs1, d, req, Star, twoSided);
            putKeptPointTraces(kept, d, kKeptPoints[i]);
            slRiemannStarAllAxes(kept, Zd0, Zd1, Zs0, Zs1, tangential, sdt, cd0, cd1, cs0, cs1, d,
                                 req, Star, twoSided);
            EXPECT_EQ(starRowsText(kept), starRowsText(oneByOne));
          }
        }
}

// A warm holder whose next point is unusual (rows of unequal ranges, an empty row, entries that
// share storage, star entries of another shape, sources of both sides in one set) gets from all
// axes at once exactly what the axes and the tangential stresses give one call after the other
// on a holder that went through the same points.
struct UnusualPoint {
  const char* name;
  int dim;
  std::function<void(PhyElementFields&)> change;  // after the traces, on both holders
};

// Source row c of key on a side, in dependency set `set`, over [start, start + count).
void setSourceRow(PhyElementFields& f, int side, int set, const PhyFldC& key, int c, int start,
                  int count) {
  PhySideFields& s = f.eF[static_cast<std::size_t>(side)];
  dTensor& d = s.eDValDeF[static_cast<std::size_t>(set)][key];
  if (d.state != 2) d.setShapeFromTensor(s.eVals.at(key));
  blitz::Array<double, 1> r(std::max(count, 1));
  for (int j = 0; j < count; ++j) r(j) = 0.25 + 0.5 * std::cos(2.0 + c + j + 3.0 * side);
  d.setComponentScaled(c, r, 1.0, start, count);
}

TEST(SolidRiemannAxis, AllAxesAtOnceOnHoldersOfUnusualPoints) {
  const double Zd0 = 3.0, Zd1 = 1.5, Zs0 = 1.6, Zs1 = 0.7;
  const double cd0 = 2.0, cd1 = 2.5, cs0 = 1.1, cs1 = 1.3;
  std::vector<gVector> elsewhere;  // rows that see a holder's star row
  const UnusualPoint points[] = {
      {"a stress row over fewer coefficients", 3,
       [](PhyElementFields& f) { setSourceRow(f, 0, 0, kStress, packedPairIndex(1, 1), 0, 3); }},
      {"a velocity row over shifted coefficients", 3,
       [](PhyElementFields& f) { setSourceRow(f, 1, 1, kVel, 1, 5, 4); }},
      {"an empty velocity row", 3, [](PhyElementFields& f) { setSourceRow(f, 1, 1, kVel, 2, 4, 0); }},
      {"a star entry sharing the stress entry's storage", 3,
       [](PhyElementFields& f) { f.eF[0].eDValDeF[0][kStressStar] = f.eF[0].eDValDeF[0][kStress]; }},
      {"a star row seen from elsewhere", 3,
       [&elsewhere](PhyElementFields& f) {
         elsewhere.emplace_back(f.eF[0].eDValDeF[1].at(kVelStar).tensor[1]);
       }},
      {"star rows shaped in 3-D at a 2-D point", 2, [](PhyElementFields&) {}},
      {"a star stress value of full storage", 3,
       [](PhyElementFields& f) {
         for (PhySideFields& side : f.eF) side.eVals[kStressStar].setOrderDimType(2, 3, tenFULL);
       }},
      {"side 0's traces also over the second element", 3,
       [](PhyElementFields& f) {
         for (int c = 0; c < 6; ++c) setSourceRow(f, 0, 1, kStress, c, 4, 4);
         for (int c = 0; c < 3; ++c) setSourceRow(f, 0, 1, kVel, c, 4, 4);
       }},
  };
  for (const UnusualPoint& p : points)
    for (const ValDValReq req : {ValDValReq{true, true}, ValDValReq{false, true}})
      for (bool twoSided : {true, false})
        for (double sdt : {0.2, -0.2}) {
          SCOPED_TRACE(std::string(p.name) + ", value " + std::to_string(req.value) +
                       ", two-sided " + std::to_string(twoSided) + ", sdt " +
                       std::to_string(sdt));
          PhyElementFields atOnce = twoSidedFrame(), oneByOne = twoSidedFrame();
          auto allAxes = [&](PhyElementFields& f, int d) {
            slRiemannStarAllAxes(f, Zd0, Zd1, Zs0, Zs1, true, sdt, cd0, cd1, cs0, cs1, d, req,
                                 Star, twoSided);
          };
          auto axisByAxis = [&](PhyElementFields& f, int d) {
            slRiemannStarDirection(f, Zd0, Zd1, 0, req, Star, twoSided);
            for (int k = 1; k < d; ++k) slRiemannStarDirection(f, Zs0, Zs1, k, req, Star, twoSided);
            slStarTangentialStresses(f, sdt, cd0, cd1, cs0, cs1, d, req, Star, twoSided);
          };
          // Two warm points of the same ranges in 3-D: the kept rows are rewritten in place.
          for (std::size_t i : {0, 1}) {
            putKeptPointTraces(atOnce, 3, kKeptPoints[i]);
            putKeptPointTraces(oneByOne, 3, kKeptPoints[i]);
            allAxes(atOnce, 3);
            axisByAxis(oneByOne, 3);
          }
          ASSERT_EQ(starRowsText(atOnce), starRowsText(oneByOne));
          const std::string warm = starRowsText(atOnce);
          for (PhyElementFields* f : {&atOnce, &oneByOne}) {
            putKeptPointTraces(*f, p.dim, kKeptPoints[5]);
            p.change(*f);
          }
          allAxes(atOnce, p.dim);
          axisByAxis(oneByOne, p.dim);
          EXPECT_EQ(starRowsText(atOnce), starRowsText(oneByOne));
          EXPECT_NE(starRowsText(atOnce), warm);
        }
}

// ---- the shipped weak forms against the entry checks ----

// The forms' terms are Assembly terms; no other stage asks for star values.
TEST(SolidStarValues, ShippedFormsPassTheEntryChecksOnEveryFacetKind) {
  const std::string folder = std::string(QB_SOURCE_DIR) + "/config/physics/formConfig/";
  qbtest::installLatexPreamble();
  for (const char* name : {"_EDLin1FieldForm", "_EDLin1FieldFormDamping", "_EDLin3FieldForm",
                           "_EDLin3FieldFormDamping", "_EDLin1FieldActionForm"})
    for (phyCell_t cell : {interiorT, boundaryT})
      for (intStage stage : {intSAssembly})
        for (bool vertical : {false, true}) {
          SCOPED_TRACE(std::string(name) + (vertical ? " vertical" : " not vertical") +
                       " cell " + std::to_string(cell) + " stage " + std::to_string(stage));
          StarFacet f(2);
          DiffForm::PhySubConfigForms forms;
          forms.setUpFromFormFile(1, {pf_Disp}, folder + name + ".txt", 0, {0, 0, 0, 1, 1},
                                  "formOut", false, {});
          f.run.sub(0).assignFieldRequests(forms);
          const int np = vertical ? 1 : 0;
          const std::vector<PhyFldC>& list =
              f.run.sub(0).weakFormTerms.pfcStar_facet[static_cast<std::size_t>(np)][stage][cell];
          ASSERT_FALSE(list.empty());
          if (cell == boundaryT) {
            f.fv.cellT.ct = boundaryT;
            f.fv.peFacet.resize(1);
          }
          f.setSdt(vertical ? 0.0 : 0.25 * f.material(0).cs());
          f.vector(ValDValReq{true, false}, stage);
          EXPECT_TRUE(f.has(kStressStar, 0));
          EXPECT_TRUE(f.has(kVelStar, 0));
          EXPECT_EQ(f.has(kStrainStar, 0), !vertical);
          EXPECT_EQ(f.has(kMomentumStar, 0), !vertical);
        }
}

}  // namespace

// ---- cohesive interior facets ----

namespace {

// t_n = s dn e^(1 - dn - dt^2), t_t = 2 s dt (1 + dn) e^(1 - dn - dt^2) of the opening u1 - u0.
std::array<double, 2> exponentialTractions(double d0, double d1, double dc, double s) {
  const double dn = d0 / dc, dt = d1 / dc;
  const double f = std::exp(1.0 - dn - dt * dt);
  return {s * dn * f, 2.0 * s * dt * (1.0 + dn) * f};
}

// The facet's descriptor, its sides' displacements, and the point's time.
void cohesiveFacet(StarFacet& f, int facetFlag, const std::vector<double>& u0,
                   const std::vector<double>& u1, double t = 0.0) {
  f.fv.desc = descriptorOf(facetFlag);
  f.fv.rVal.eF[0].eVals[kDisp] = vectorOf(u0);
  f.fv.rVal.eF[1].eVals[kDisp] = vectorOf(u1);
  std::vector<double> X(static_cast<std::size_t>(f.dim), 0.25);
  X.push_back(t);
  f.crds.setCartesianCrd(X);
}

bool riemannRotated(StarFacet& f, ValDValReq req = ValDValReq{true, false}, int rT = 1) {
  return f.solids[0]->Compute_RiemannStarValuesRotated(f.crds, f.fv, f.basis, 0, rT, intSAssembly,
                                                      f.flags, req, f.both, f.listA, f.listB);
}

// Both sides keep their own traces except the tractions (0, 0) and (1, 0).
void expectOwnTracesBesideTractions(StarFacet& f) {
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < f.dim; ++i) {
      EXPECT_EQ(f.value(kVelStar, side, i), f.value(kVel, side, i)) << side << i;
      for (int j = 0; j <= i; ++j) {
        if (j == 0 && i <= 1) continue;
        EXPECT_EQ(f.value(kStressStar, side, i, j), f.value(kStress, side, i, j)) << i << j;
      }
    }
  }
}

}  // namespace

TEST(SolidCohesiveFacets, BuiltInExponentialLawOfFlags100To199) {
  struct Case {
    int dim, flag;
    std::vector<double> u0, u1;
  };
  const std::vector<Case> cases = {
      {2, 150, {0.0, 0.0}, {0.04, 0.0}},               // the peak: t_n = 0.324, t_t = 0
      {2, 100, {0.01, -0.02}, {0.025, 0.005}},         // normal and tangential opening
      {2, 199, {0.03, 0.01}, {0.01, 0.02}},            // closing: a compressive normal traction
      {3, 120, {0.0, 0.0, 0.0}, {0.02, -0.01, 0.5}},   // the second tangential axis plays no part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim) + " flag " + std::to_string(c.flag));
    StarFacet f(c.dim);
    cohesiveFacet(f, c.flag, c.u0, c.u1);
    f.listA = {kStrainStar};
    ASSERT_TRUE(riemannRotated(f));
    EXPECT_TRUE(f.both);
    EXPECT_TRUE(f.listA.empty());
    EXPECT_TRUE(f.listB.empty());
    const auto t = exponentialTractions(c.u1[0] - c.u0[0], c.u1[1] - c.u0[1], 0.04, 0.324);
    for (int side = 0; side < 2; ++side) {
      EXPECT_NEAR(f.value(kStressStar, side, 0, 0), t[0], 1e-14);
      EXPECT_NEAR(f.value(kStressStar, side, 1, 0), t[1], 1e-14);
    }
    expectOwnTracesBesideTractions(f);
  }
  StarFacet peak(2);
  cohesiveFacet(peak, 150, {0.0, 0.0}, {0.04, 0.0});
  riemannRotated(peak);
  EXPECT_NEAR(peak.value(kStressStar, 0, 0, 0), 0.324, 1e-15);
  EXPECT_EQ(peak.value(kStressStar, 1, 1, 0), 0.0);
}

TEST(SolidCohesiveFacets, RampedTangentialTractionOfFlagsFrom200) {
  struct Case {
    double t, expected;
  };
  // (3 - 2 r) r^2 with r = t / 0.2, then 1.
  const std::vector<Case> cases = {{0.0, 0.0},     {0.05, 0.0405 * 0.15625}, {0.1, 0.02025},
                                   {0.2, 0.0405},  {0.7, 0.0405}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    StarFacet f(2);
    cohesiveFacet(f, 250, {0.3, 0.1}, {0.9, -0.4}, c.t);
    ASSERT_TRUE(riemannRotated(f));
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(f.value(kStressStar, side, 0, 0), 0.0);
      EXPECT_NEAR(f.value(kStressStar, side, 1, 0), c.expected, 1e-15);
    }
    expectOwnTracesBesideTractions(f);
  }
}

TEST(SolidCohesiveFacets, TableDecidesAloneAndOtherFacetsTakeTheRiemannValues) {
  // What the plain Riemann solution gives on this facet.
  auto riemannReference = [](StarFacet& f) {
    StarFacet g(2);
    g.fv.desc = f.fv.desc;
    g.vector();
    return std::array<double, 4>{g.value(kStressStar, 0, 0, 0), g.value(kStressStar, 0, 1, 0),
                                 g.value(kVelStar, 0, 0), g.value(kVelStar, 1, 1)};
  };
  auto starsOf = [](StarFacet& f) {
    return std::array<double, 4>{f.value(kStressStar, 0, 0, 0), f.value(kStressStar, 0, 1, 0),
                                 f.value(kVelStar, 0, 0), f.value(kVelStar, 1, 1)};
  };
  struct Case {
    const char* name;
    int tableState;  // 0 none, 1 enabled, 2 disabled
    int flag;
    bool cohesive;
  };
  const std::vector<Case> cases = {
      {"flag 99 without a table", 0, 99, false},
      {"listed descriptor", 1, 7, true},
      {"unlisted descriptor, no fall-back to the built-in flags", 1, 150, false},
      {"disabled table", 2, 7, false},
      {"disabled table and a built-in flag", 2, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StarFacet f(2);
    if (c.tableState != 0) {
      auto table = std::make_unique<SLCohesiveTable>();
      table->enabled = c.tableState == 1;
      table->indexOf[descriptorOf(7)] = 0;
      table->sigmaDelta.push_back({2.5, 0.3});
      f.run.sub(0).cohesiveTable = std::move(table);
    }
    cohesiveFacet(f, c.flag, {0.0, 0.1}, {0.2, 0.05});
    ASSERT_TRUE(riemannRotated(f));
    if (c.cohesive) {
      const auto t = exponentialTractions(0.2, -0.05, 0.3, 2.5);
      EXPECT_NEAR(f.value(kStressStar, 0, 0, 0), t[0], 1e-14);
      EXPECT_NEAR(f.value(kStressStar, 1, 1, 0), t[1], 1e-14);
      expectOwnTracesBesideTractions(f);
    } else {
      const auto expected = riemannReference(f);
      const auto got = starsOf(f);
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1e-14) << k;
    }
  }
}

TEST(SolidCohesiveFacets, ExponentialTangentEqualsCentralDifferences) {
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    auto solve = [&](const LinearFacetState& state, bool derivatives, std::vector<double>& out) {
      StarFacet f(dim);
      state.fill(f, derivatives);
      // A wide law keeps the openings of the state on the smooth part of the curve.
      auto table = std::make_unique<SLCohesiveTable>();
      table->enabled = true;
      table->indexOf[descriptorOf(5)] = 0;
      table->sigmaDelta.push_back({1.3, 0.25});
      f.run.sub(0).cohesiveTable = std::move(table);
      f.fv.desc = descriptorOf(5);
      ASSERT_TRUE(riemannRotated(f, ValDValReq{true, derivatives}));
      for (const PhyFldC& key : {kStressStar, kVelStar})
        for (int s = 0; s < 2; ++s) {
          const vTensor<double>& v = f.fv.rVal.eF[static_cast<std::size_t>(s)].eVals.at(key);
          for (int c = 0; c < v.numComponents(); ++c) out.push_back(v[c]);
          if (!derivatives) continue;
          for (int e = 0; e < 2; ++e)
            for (int j = 0; j < 4; ++j)
              for (int c = 0; c < v.numComponents(); ++c)
                out.push_back(recorded(f.fv.rVal, key, s, c, e, j));
        }
    };
    LinearFacetState state;
    std::vector<double> base;
    solve(state, true, base);
    const int nStress = dim * (dim + 1) / 2;
    const double h = 1e-6;
    for (int e = 0; e < 2; ++e)
      for (int j = 0; j < 4; ++j) {
        LinearFacetState plus = state, minus = state;
        plus.q[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] += h;
        minus.q[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)] -= h;
        std::vector<double> p, m;
        solve(plus, false, p);
        solve(minus, false, m);
        // Walk the blocks: per key and side the values, then (in base) 8 derivative blocks.
        std::size_t at = 0, atBase = 0;
        for (int key = 0; key < 2; ++key)
          for (int s = 0; s < 2; ++s) {
            const int n = key == 0 ? nStress : dim;
            for (int c = 0; c < n; ++c) {
              const double fd = (p[at + static_cast<std::size_t>(c)] -
                                 m[at + static_cast<std::size_t>(c)]) / (2 * h);
              const double got = base[atBase + static_cast<std::size_t>(n) +
                                      static_cast<std::size_t>((e * 4 + j) * n + c)];
              EXPECT_NEAR(got, fd, 1e-6) << "key " << key << " side " << s << " component "
                                         << c << " coefficient " << e << "," << j;
            }
            at += static_cast<std::size_t>(n);
            atBase += static_cast<std::size_t>(n + 8 * n);
          }
      }
  }
}

TEST(SolidCohesiveFacets, RampedTractionDoesNotDependOnTheUnknowns) {
  StarFacet f(2);
  LinearFacetState state;
  state.fill(f, true);
  f.fv.desc = descriptorOf(230);
  f.crds.setCartesianCrd(std::vector<double>{0.1, 0.2, 0.1});
  ASSERT_TRUE(riemannRotated(f, ValDValReq{true, true}));
  for (int s = 0; s < 2; ++s)
    for (int e = 0; e < 2; ++e)
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(recorded(f.fv.rVal, kStressStar, s, 0, e, j), 0.0);
        EXPECT_EQ(recorded(f.fv.rVal, kStressStar, s, 1, e, j), 0.0);
        // The yy component follows the side's own stress.
        EXPECT_EQ(recorded(f.fv.rVal, kStressStar, s, 2, e, j), recorded(f.fv.rVal, kStress, s, 2, e, j));
      }
}

TEST(SolidCohesiveFacets, StopsOutsideTheirDomainOfUse) {
  StarFacet f(2);
  cohesiveFacet(f, 150, {0.0, 0.0}, {0.01, 0.0});
  blitz::Array<double, 1> traction;
  auto run = [&](int e_Index, int rT) {
    f.solids[0]->cohesiveStarValues(f.crds, f.fv, f.basis, e_Index, rT, ValDValReq{true, false},
                                    f.both, f.listA, f.listB, traction, 1, 0.324, 0.04, 0.0, 0.0);
  };
  QB_EXPECT_FATAL(run(1, 1), "This may not be a problem but want to make sure the function is "
                             "only executed for e_Index == 0\n");
  QB_EXPECT_FATAL(run(0, 0), "Function implemented for rotated coordinate system\n");
  QB_EXPECT_FATAL(run(0, 2), "Function implemented for rotated coordinate system\n");
  f.fv.cellT.ct = boundaryT;
  QB_EXPECT_FATAL(run(0, 1), "Limited implementation only done for TSR inside the domain\n");
  // A boundary facet never looks for a cohesive law: side 0 gets the Riemann values only.
  StarFacet g(2);
  cohesiveFacet(g, 150, {0.0, 0.0}, {0.01, 0.0});
  g.fv.cellT.ct = boundaryT;
  g.fv.peFacet.resize(1);
  g.setSdt(0.2 * g.material(0).cs());
  ASSERT_TRUE(riemannRotated(g));
  EXPECT_FALSE(g.has(kStressStar, 1));
  const double Z = g.material(0).Zd();
  const double t0 = g.value(kStress, 0, 0, 0), t1 = g.value(kStress, 1, 0, 0);
  const double v0 = g.value(kVel, 0, 0), v1 = g.value(kVel, 1, 0);
  const double ts = g.value(kStressStar, 0, 0, 0), vs = g.value(kVelStar, 0, 0);
  EXPECT_NEAR(ts - t0, Z * (vs - v0), 1e-12);
  EXPECT_NEAR(ts - t1, -Z * (vs - v1), 1e-12);
}

TEST(SolidCohesiveFacets, FacetsWithoutAnInterfaceTakeTheBasePath) {
  // An isotropic material and no interior element: the base facet path, which reaches the
  // cohesive law of the facet's descriptor.
  StarFacet f(2);
  cohesiveFacet(f, 150, {0.0, 0.0}, {0.04, 0.0});
  f.fv.validRiemann2Star = true;
  f.run.sub(0).rotateObtainedReimannValue = true;
  bool done = true;
  ASSERT_TRUE(f.solids[0]->Compute_FacetStarValues(f.crds, nullptr, f.fv, f.basis, 0, 1,
                                                   intSPostSol, f.flags, done));
  EXPECT_FALSE(done);
  EXPECT_NEAR(f.value(kStressStar, 1, 0, 0), 0.324, 1e-14);
}
