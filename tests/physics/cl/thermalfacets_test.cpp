// Heat-conduction star values at a facet point between two elements, in the facet frame: the
// two-state solution against its closed form, the upwind sides at the edges of the causality
// test, the rows against finite differences of the solution itself, and the stops.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsubconfig.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "cltestsupport.h"

using namespace qb;

namespace {

int gDim = 2;
CoordinateFacts factsOfFacetTest() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = gDim;
  return facts;
}

const PhyFldC kT(pf_T, Val), kQ(pf_q, Val);
const PhyFldC kTt(pf_T, TFlux), kTx(pf_T, XFlux), kQt(pf_q, TFlux), kQx(pf_q, XFlux);
const PhyFldC kTtS(pf_T, TFluxStar), kTxS(pf_T, XFluxStar), kQtS(pf_q, TFluxStar),
    kQxS(pf_q, XFluxStar);

// The material of a descriptor flag under material number 60: flag 1 C = k = 0.1, flag 2
// C = k = 10, other flags 1; tau = 1 throughout (so c = 1 on every side).
struct Mat {
  double C, tau, k;
  double Z() const { return C * std::sqrt(k / tau); }
};
Mat materialOfFlag(int number, int flag) {
  if (number == 1) return {2.0, 0.1, 0.8};
  if (number == 9) return {1.0, 1.0, 1.0};
  const double v = flag == 1 ? 0.1 : flag == 2 ? 10.0 : 1.0;
  return {v, 1.0, v};
}

class DescriptorCell : public PhyElementCellAccess {
public:
  GPDescriptor desc;
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
};

using cltest::unitRows;

struct SideState {
  double T;
  double q[3];
};

// A facet point between two thermal elements in dimension d, in the facet frame with sdxn = 1.
// Side s's unknowns are dofs of facet element s: T dof 0, q_i dof 1 + i.
struct ThermalFacet {
  int dim;
  int material;
  PhyConfig run;
  PhyPatch patch;
  PhyElementBase elements[2];
  ThermalPhysics* physics[2] = {nullptr, nullptr};
  DescriptorCell cells[2];
  PhyGeomInterface geom;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
  std::vector<PhyFldC> listA, listB;
  bool both = false;

  ThermalFacet(int d, int materialNumber, int flag0, int flag1, double sdt)
      : dim(d), material(materialNumber) {
    gDim = d;
    setCoordinateFactsLookup(&factsOfFacetTest);
    installPhySubConfigs();
    auto* sub = new CLSubConfig();
    sub->pConf = &run;
    sub->physics_options.resize(1);
    sub->physics_options(0) = 2;
    sub->descData.icbcNo = materialNumber;
    run.subConf.emplace_back(sub);
    for (int i = 0; i < 2; ++i) {
      physics[i] = dynamic_cast<ThermalPhysics*>(makeCLPhysicsOfType(2).release());
      physics[i]->subConfigIndex = 0;
      physics[i]->peParent = &elements[i];
      physics[i]->patch = &patch;
      elements[i].physics.push_back(physics[i]);
    }
    cells[0].desc.setFlag(flag0);
    cells[1].desc.setFlag(flag1);
    crds.eCrdFacet.resize(2);
    for (int i = 0; i < 2; ++i) crds.eCrdFacet[static_cast<std::size_t>(i)].pei = &cells[i];
    geom.hasLocalCoord = true;
    setSdt(sdt, sdt == 0.0);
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
  }
  ~ThermalFacet() { setCoordinateFactsLookup(nullptr); }

  void setSdt(double sdt, bool vertical) {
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
    if (vertical) {
      flags.flags = {1, 2};
      flags.index = 0;
    } else {
      flags.flags = {0, 0};
      flags.index = -1;
    }
  }

  // Side s's T and q with unit rows, and its four fluxes with their rows.
  void putSide(int s, const SideState& state) {
    PhySideFields& f = fv.rVal.eF[static_cast<std::size_t>(s)];
    vTensor<double> t, v;
    t.setOrderType(0, tenFULL);
    t() = state.T;
    v.setOrderDimType(1, dim, tenFULL);
    for (int i = 0; i < dim; ++i) v[i] = state.q[i];
    f.eVals[kT] = t;
    f.eVals[kQ] = v;
    f.eDValDeF[static_cast<std::size_t>(s)][kT] = unitRows(0, dim, 0);
    f.eDValDeF[static_cast<std::size_t>(s)][kQ] = unitRows(1, dim, 1);
    ValDValReq req{true, true};
    ASSERT_TRUE(physics[s]->computeSpaceFlux(crds, fv.rVal, req, dim, s));
    ASSERT_TRUE(physics[s]->computeTimeFlux(cells[s].desc, crds, fv.rVal, req, dim, s));
  }

  bool solve(ValDValReq req = ValDValReq{true, true}, int rT = 1) {
    return physics[0]->Compute_RiemannStarValuesRotated(crds, fv, basis, 0, rT, intSAssembly,
                                                        flags, req, both, listA, listB);
  }

  const vTensor<double>& value(const PhyFldC& key, int side) {
    return fv.rVal.eF[static_cast<std::size_t>(side)].eVals[key];
  }
  // Component c (flat) of key's row at side over facet element k's dof j.
  double row(const PhyFldC& key, int side, int k, int c, int j) {
    PhyFldCDValueMap& set = fv.rVal.eF[static_cast<std::size_t>(side)]
                                .eDValDeF[static_cast<std::size_t>(k)];
    const auto it = set.find(key);
    if (it == set.end() || it->second.tensor.isEmpty()) return 0.0;
    const dTensor& d = it->second;
    const gVector& g = d.tensor.getOrder() == 0 ? d.tensor() : d.tensor[c];
    return g(j);
  }
};

const std::vector<PhyFldC> kStars = {kTtS, kTxS, kQtS, kQxS};

bool sameList(const std::vector<PhyFldC>& a, const std::vector<PhyFldC>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

// The two-state solution: T* = (Z_A T_A + Z_B T_B + q_A - q_B) / (Z_A + Z_B) and
// q* = (Z_A Z_B (T_A - T_B) + Z_B q_A + Z_A q_B) / (Z_A + Z_B), Z = C sqrt(k / tau), written on
// side A (and on side B across a vertical material interface) with the side's own C, tau and k
// and its own tangential fluxes.
TEST(ThermalStarValues, TwoStateProblemsOnAVerticalFacet) {
  struct Case {
    const char* name;
    int material, flag0, flag1;
    SideState a, b;
  };
  const Case cases[] = {
      {"unit impedance", 9, 1, 1, {1.0, {0.0, 0.0, 0.0}}, {0.0, {0.0, 0.0, 0.0}}},
      {"material 1 both sides", 1, 1, 1, {1.5, {0.3, -0.2, 0.9}}, {-0.5, {0.1, 0.4, 0.2}}},
      {"impedance ratio across an interface", 60, 1, 2, {2.0, {0.5, 0.7, -0.3}},
       {-1.0, {-0.25, 0.2, 0.6}}},
      {"interface the other way round", 60, 3, 1, {0.4, {1.0, -1.0, 0.5}},
       {1.2, {0.0, 0.3, 0.1}}},
  };
  for (int dim : {1, 2, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " dimension " + std::to_string(dim));
      ThermalFacet f(dim, c.material, c.flag0, c.flag1, 0.0);
      f.putSide(0, c.a);
      f.putSide(1, c.b);
      ASSERT_TRUE(f.solve());
      const Mat A = materialOfFlag(c.material, c.flag0);
      const Mat B = materialOfFlag(c.material, c.flag1);
      const double ZA = A.Z(), ZB = B.Z();
      const double Ts = (ZA * c.a.T + ZB * c.b.T + c.a.q[0] - c.b.q[0]) / (ZA + ZB);
      const double qs =
          (ZA * ZB * (c.a.T - c.b.T) + ZB * c.a.q[0] + ZA * c.b.q[0]) / (ZA + ZB);
      const bool interface = c.flag0 != c.flag1;
      EXPECT_EQ(f.both, interface);
      EXPECT_TRUE(f.fv.bPPRiemann[0](0));
      if (interface) {
        EXPECT_TRUE(f.listA.empty());
        EXPECT_TRUE(sameList(f.listB, {kTxS, kQxS, kTtS, kQtS}));
      } else {
        EXPECT_TRUE(sameList(f.listA, kStars));
        EXPECT_TRUE(f.listB.empty());
      }
      for (int s = 0; s < (interface ? 2 : 1); ++s) {
        SCOPED_TRACE("side " + std::to_string(s));
        const Mat& m = s == 0 ? A : B;
        const SideState& own = s == 0 ? c.a : c.b;
        EXPECT_NEAR(f.value(kTtS, s)(), m.C * Ts, 1e-13);
        const vTensor<double>& xT = f.value(kTxS, s);
        const vTensor<double>& tq = f.value(kQtS, s);
        const vTensor<double>& xq = f.value(kQxS, s);
        ASSERT_EQ(xT.numComponents(), dim);
        ASSERT_EQ(tq.numComponents(), dim);
        ASSERT_EQ(xq.numComponents(), dim * dim);
        EXPECT_NEAR(xT[0], qs, 1e-13);
        EXPECT_NEAR(tq[0], m.tau / m.k * qs, 1e-12);
        EXPECT_NEAR(xq(0, 0), Ts, 1e-13);
        for (int i = 1; i < dim; ++i) {
          EXPECT_DOUBLE_EQ(xT[i], own.q[i]);
          EXPECT_NEAR(tq[i], m.tau / m.k * own.q[i], 1e-13);
          EXPECT_DOUBLE_EQ(xq(i, i), own.T);
        }
        for (int i = 0; i < dim; ++i)
          for (int j = 0; j < dim; ++j) {
            if (i != j) {
              EXPECT_EQ(xq(i, j), 0.0);
            }
          }
      }
    }
}

TEST(ThermalStarValues, ClosedFormsOfTheEdgeCases) {
  // Z = 1 and V = (1, 0, 0, 0): T* = q* = 1/2.
  ThermalFacet f(2, 9, 1, 1, 0.0);
  f.putSide(0, {1.0, {0.0, 0.0, 0.0}});
  f.putSide(1, {0.0, {0.0, 0.0, 0.0}});
  ASSERT_TRUE(f.solve());
  EXPECT_DOUBLE_EQ(f.value(kQxS, 0)(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(f.value(kTxS, 0)[0], 0.5);
  // Material 1 on both sides: Z = 2 sqrt(8), not C c = 4; with q = 0 and T_B = 0 still T* = T_A/2
  // but q* = Z T_A / 2.
  ThermalFacet g(2, 1, 1, 1, 0.0);
  g.putSide(0, {1.0, {0.0, 0.0, 0.0}});
  g.putSide(1, {0.0, {0.0, 0.0, 0.0}});
  ASSERT_TRUE(g.solve());
  EXPECT_NEAR(g.value(kTxS, 0)[0], std::sqrt(8.0), 1e-13);
}

// With sdxn = 1 and c = 1 on both sides: sdt = 1 takes side A's fluxes (equality counts),
// sdt = -1 solves the two-state problem (the test for side B is strict), sdt = -1.5 takes side
// B's. The upwind fluxes land on side A for the caller to copy on.
TEST(ThermalStarValues, CausalityEdges) {
  const SideState a{2.0, {0.5, -0.25, 0.0}}, b{-1.0, {1.5, 0.75, 0.0}};
  struct Case {
    double sdt;
    int upwind;  // -1: two-state solution
  };
  for (const Case& c : {Case{1.0, 0}, Case{2.0, 0}, Case{-1.0, -1}, Case{0.3, -1},
                        Case{-1.5, 1}, Case{-1.0 - 1e-12, 1}}) {
    SCOPED_TRACE("sdt " + std::to_string(c.sdt));
    ThermalFacet f(2, 9, 4, 4, c.sdt);
    f.putSide(0, a);
    f.putSide(1, b);
    ASSERT_TRUE(f.solve());
    EXPECT_TRUE(sameList(f.listA, kStars));
    EXPECT_FALSE(f.both);
    if (c.upwind < 0) {
      EXPECT_DOUBLE_EQ(f.value(kQxS, 0)(0, 0), (2.0 - 1.0 + 0.5 - 1.5) / 2.0);
      continue;
    }
    const SideState& u = c.upwind == 0 ? a : b;
    EXPECT_EQ(f.value(kTtS, 0)(), u.T);
    EXPECT_EQ(f.value(kTxS, 0)[0], u.q[0]);
    EXPECT_EQ(f.value(kTxS, 0)[1], u.q[1]);
    EXPECT_EQ(f.value(kQtS, 0)[1], u.q[1]);
    EXPECT_EQ(f.value(kQxS, 0)(1, 1), u.T);
    // The rows are the upwind side's: side B's dofs for side B's fluxes.
    EXPECT_EQ(f.row(kQxS, 0, c.upwind, 0, 0), 1.0);
    EXPECT_EQ(f.row(kQxS, 0, 1 - c.upwind, 0, 0), 0.0);
  }
}

// Every row of every star component against a central difference of the solution in each
// unknown of each side.
TEST(ThermalStarValues, RowsMatchFiniteDifferences) {
  struct Case {
    int material, flag0, flag1;
  };
  const SideState a{1.3, {0.4, -0.6, 0.2}}, b{-0.7, {0.9, 0.1, -0.3}};
  for (int dim : {1, 2, 3})
    for (const Case& c : {Case{1, 1, 1}, Case{60, 1, 2}}) {
      SCOPED_TRACE("dimension " + std::to_string(dim) + " flags " + std::to_string(c.flag0) +
                   "/" + std::to_string(c.flag1));
      const bool interface = c.flag0 != c.flag1;
      ThermalFacet base(dim, c.material, c.flag0, c.flag1, 0.0);
      base.putSide(0, a);
      base.putSide(1, b);
      ASSERT_TRUE(base.solve());
      const double h = 1e-4;
      for (int side = 0; side < 2; ++side)
        for (int u = 0; u <= dim; ++u) {
          auto perturbed = [&](double delta) {
            SideState sa = a, sb = b;
            SideState& p = side == 0 ? sa : sb;
            if (u == 0)
              p.T += delta;
            else
              p.q[u - 1] += delta;
            auto f = std::make_unique<ThermalFacet>(dim, c.material, c.flag0, c.flag1, 0.0);
            f->putSide(0, sa);
            f->putSide(1, sb);
            f->solve();
            return f;
          };
          auto plus = perturbed(h);
          auto minus = perturbed(-h);
          for (int s = 0; s < (interface ? 2 : 1); ++s)
            for (const PhyFldC& key : kStars) {
              const int n = base.value(key, s).numComponents();
              for (int comp = 0; comp < n; ++comp) {
                const double fd =
                    (plus->value(key, s)[comp] - minus->value(key, s)[comp]) / (2 * h);
                EXPECT_NEAR(base.row(key, s, side, comp, u), fd, 1e-9)
                    << "star side " << s << " key " << key.cT << "/" << key.phyF << " comp "
                    << comp << " unknown " << u << " of side " << side;
              }
            }
        }
    }
}

TEST(ThermalStarValues, ValuesOnlyWriteNoRows) {
  ThermalFacet f(2, 9, 1, 1, 0.0);
  f.putSide(0, {1.0, {0.2, 0.0, 0.0}});
  f.putSide(1, {0.5, {0.1, 0.0, 0.0}});
  ASSERT_TRUE(f.solve(ValDValReq{true, false}));
  EXPECT_NEAR(f.value(kQxS, 0)(0, 0), (1.0 + 0.5 + 0.2 - 0.1) / 2.0, 1e-15);
  EXPECT_EQ(f.fv.rVal.eF[0].eDValDeF[0].count(kQxS), 0u);
}

TEST(ThermalStarValues, Stops) {
  {
    ThermalFacet f(2, 60, 1, 2, 0.5);  // different materials across a facet with a time part
    f.putSide(0, {1.0, {0.0, 0.0, 0.0}});
    f.putSide(1, {0.0, {0.0, 0.0, 0.0}});
    std::remove("thermal_star_stdout.txt");
    QB_EXPECT_FATAL(
        {
          if (!std::freopen("thermal_star_stdout.txt", "w", stdout)) std::exit(99);
          f.solve();
        },
        "a material interface with distinct material properties on the two sides is not "
        "vertical!\n");
    const std::string out = qbtest::readFileOrEmpty("thermal_star_stdout.txt");
    EXPECT_NE(out.find("mat A\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\nmat B\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\nsdt\t0.5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sdxn\t1\n"), std::string::npos) << out;
  }
  {
    // A vertical facet marked causal: sdt = 2 with the vertical flags.
    ThermalFacet f(2, 9, 1, 1, 2.0);
    f.setSdt(2.0, true);
    f.putSide(0, {1.0, {0.0, 0.0, 0.0}});
    f.putSide(1, {0.0, {0.0, 0.0, 0.0}});
    std::remove("thermal_star_stdout.txt");
    QB_EXPECT_FATAL(
        {
          if (!std::freopen("thermal_star_stdout.txt", "w", stdout)) std::exit(99);
          f.solve();
        },
        "vertical causal regions!\n");
    const std::string out = qbtest::readFileOrEmpty("thermal_star_stdout.txt");
    EXPECT_EQ(out.rfind("sdxn 1\tstd 2 cdA 1 cdB 1 e_IndexS 0\nspA->peParent\t", 0), 0u) << out;
  }
  {
    ThermalFacet f(2, 9, 1, 1, 0.0);
    f.geom.hasLocalCoord = false;
    EXPECT_EQ(qbtest::stopMessageOf([&] { f.solve(); }),
              "The solid solver requires local coordinate system, the fldVals does not have a "
              "local coordinate system!\n");
  }
  {
    ThermalFacet f(2, 9, 1, 1, 0.0);
    f.fv.cellT.ct = boundaryT;
    EXPECT_EQ(qbtest::stopMessageOf([&] { f.solve(); }),
              "boundary cell does not have exactly 1 facets on intCell!\n");
  }
  {
    ThermalFacet f(2, 9, 1, 1, 0.0);
    f.elements[1].physics[0]->subConfigIndex = 3;
    EXPECT_EQ(qbtest::stopMessageOf([&] { f.solve(); }),
              "the other side element does not have a Thermal physics!\n");
    f.elements[1].physics[0]->subConfigIndex = 0;
  }
  {
    ThermalFacet f(2, 9, 1, 1, 0.0);
    QB_EXPECT_FATAL(f.physics[0]->Compute_InterfaceRiemannValues(f.crds, f.fv, f.basis, 0, 1,
                                                                 intSAssembly, f.flags,
                                                                 ValDValReq{}, f.both, f.listA,
                                                                 f.listB),
                    "not yet debugged \n");
  }
}

// On a boundary facet the neighbour is not looked for: side B takes side A's material, and the
// ghost values of slot 1 stand in for its state.
TEST(ThermalStarValues, BoundaryFacetUsesSideAMaterial) {
  ThermalFacet f(2, 60, 1, 2, 0.0);
  f.fv.cellT.ct = boundaryT;
  f.fv.peFacet.resize(1);
  f.putSide(0, {1.0, {0.0, 0.0, 0.0}});
  f.putSide(1, {0.0, {0.0, 0.0, 0.0}});
  ASSERT_TRUE(f.solve());
  EXPECT_FALSE(f.both);
  EXPECT_NEAR(f.value(kQxS, 0)(0, 0), 0.5, 1e-15);  // equal impedances
}

// The shared check of the conservation laws before star values that both sides share.
TEST(ConservationInterfaceCheck, CopyListAndBothFailures) {
  {
    ThermalFacet f(2, 60, 3, 3, 0.0);
    f.both = true;
    f.listA = {PhyFldC(pf_T, Val)};
    f.physics[0]->checkInterfaceForSharedStars(f.crds, f.fv, f.flags, pf_T, pf_q, f.both,
                                               f.listA);
    EXPECT_FALSE(f.both);
    EXPECT_TRUE(sameList(f.listA, {PhyFldC(pf_T, Val), kTtS, kTxS, kQtS, kQxS}));
  }
  {
    // The primary and flux fields are the caller's.
    ThermalFacet f(2, 60, 3, 3, 0.0);
    f.physics[0]->checkInterfaceForSharedStars(f.crds, f.fv, f.flags, pf_conc, pf_concFlx,
                                               f.both, f.listA);
    EXPECT_TRUE(sameList(f.listA, {PhyFldC(pf_conc, TFluxStar), PhyFldC(pf_conc, XFluxStar),
                                   PhyFldC(pf_concFlx, TFluxStar),
                                   PhyFldC(pf_concFlx, XFluxStar)}));
  }
  {
    // Different cells on a boundary facet are not compared.
    ThermalFacet f(2, 60, 1, 2, 0.0);
    f.fv.cellT.ct = boundaryT;
    f.physics[0]->checkInterfaceForSharedStars(f.crds, f.fv, f.flags, pf_T, pf_q, f.both,
                                               f.listA);
    EXPECT_EQ(f.listA.size(), 4u);
  }
  {
    ThermalFacet f(2, 60, 1, 2, 0.0);
    QB_EXPECT_FATAL(f.physics[0]->checkInterfaceForSharedStars(f.crds, f.fv, f.flags, pf_T, pf_q,
                                                               f.both, f.listA),
                    "Distinct Riemann values on both sides of interface not implemented yet\n");
  }
  {
    ThermalFacet f(2, 60, 1, 2, 0.5);
    QB_EXPECT_FATAL(f.physics[0]->checkInterfaceForSharedStars(f.crds, f.fv, f.flags, pf_T, pf_q,
                                                               f.both, f.listA),
                    "a material interface with distinct material properties on two sides is not "
                    "vertical\n");
  }
}

// A warm facet point solves its two-state problem with rows without allocating.
TEST(ThermalStarValues, WarmPointAllocatesNothing) {
  ThermalFacet f(2, 1, 1, 1, 0.0);
  f.putSide(0, {1.0, {0.3, 0.2, 0.0}});
  f.putSide(1, {0.5, {-0.1, 0.4, 0.0}});
  ASSERT_TRUE(f.solve());
  ASSERT_TRUE(f.solve());
  qbtest::AllocationWatch watch;
  f.solve();
  EXPECT_EQ(watch.count(), 0u);
}
