// The facet star pass of the electromagnetic physics at one facet point between two elements (or
// of a boundary), in the facet frame, on a two-dimensional "Hz" run (E_x, E_y and H_z solved)
// with permittivity 4 and permeability 1 (speed 1/2, impedance 1/2). Traces are written into the
// holder by hand with unit derivative rows; the expected stars come from the characteristics of
// Maxwell's equations along the normal, the rows are checked against finite differences of the
// pass itself, and the post-star values against their definitions.
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"
#include "physics/forms/differentialforms.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

CoordinateFacts factsOfEMFacet() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = 2;
  return facts;
}

constexpr double kEps = 4.0;
constexpr double kMu = 1.0;
const double kZ = std::sqrt(kMu / kEps);  // 0.5
const double kSpeed = 1.0 / std::sqrt(kMu * kEps);  // 0.5

std::string set2(const std::string& instructions) {
  return "{ tensor { order 2 dim 3 } " + instructions + " }";
}

std::string emBlock() {
  std::ostringstream out;
  out << "{ form default numb direct { } matIJ direct { 1 { eps "
      << set2("size 1 sym diagonal " + std::to_string(kEps)) << " } 2 { eps "
      << set2("size 1 sym diagonal " + std::to_string(kMu))
      << " } } mat direct { 1 { form total prop { IJ 0 0 e 1 IJ 1 1 m 2 } } } }";
  return out.str();
}

class DescriptorCell : public PhyElementCellAccess {
public:
  GPDescriptor desc;
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
};

using Vec3 = std::array<double, 3>;

struct SideTraces {
  Vec3 E;
  Vec3 H;
};

const PhyFldC kE(pf_EME, Val), kH(pf_EMH, Val);
const PhyFldC kEs(pf_EME, Star), kHs(pf_EMH, Star), kDs(pf_EMD, Star), kBs(pf_EMB, Star);

// Unit rows: component m of field f (0 E, 1 H) of side s is dof 3 f + m of facet element s.
dTensor unitRows(int f) {
  dTensor d;
  d.tensor.setOrderDimType(1, 3, tenFULL);
  d.state = 2;
  for (int m = 0; m < 3; ++m) {
    gVector row(3 * f + m, 1);
    row.values(0) = 1.0;
    d.tensor(m) = row;
    d.growLims(3 * f + m, 3 * f + m + 1);
  }
  return d;
}

// A facet point of a two-dimensional EM run in the facet frame (sdxn = 1, normal time part sdt).
struct EMFacet {
  PhyConfig run;
  PhyConfig* previous = nullptr;
  PhyPatch patch;
  PhyElementBase elements[2];
  EMPhysics* physics[2] = {nullptr, nullptr};
  DescriptorCell cells[2];
  PhyGeomInterface geom;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  EMSubConfig* sub = nullptr;
  bool boundary = false;

  EMFacet(double sdt, bool vertical, bool boundaryFacet, starFT option = starRiemann)
      : boundary(boundaryFacet) {
    setCoordinateFactsLookup(&factsOfEMFacet);
    installPhySubConfigs();
    run.coordMng.spaceDim = 2;
    run.coordMng.spaceDimMax = 2;
    previous = phyConf;
    phyConf = &run;
    auto owned = std::make_unique<EMSubConfig>();
    owned->pConf = &run;
    sub = owned.get();
    std::istringstream in(emBlock());
    std::string formName;
    const bool read = sub->readSpecific(in, formName);
    EXPECT_TRUE(read);
    sub->starOptInteriorFacet = option;
    sub->starOptBoundaryFacet = option;
    run.subConf.emplace_back(owned.release());
    fillPhyComputeTables();
    const int sides = boundary ? 1 : 2;
    for (int i = 0; i < sides; ++i) {
      physics[i] = new EMPhysics();
      physics[i]->subConfigIndex = 0;
      physics[i]->specificIndex = physics[i]->bindToMaterial(1);
      physics[i]->peParent = &elements[i];
      physics[i]->patch = &patch;
      elements[i].physics.push_back(physics[i]);
      cells[i].desc.setFlag(1);
    }
    crds.eCrdFacet.resize(static_cast<std::size_t>(sides));
    for (int i = 0; i < sides; ++i) crds.eCrdFacet[static_cast<std::size_t>(i)].pei = &cells[i];
    geom.hasLocalCoord = true;
    geom.localCoordSameAsGlobal = true;
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);
    form.sdxi[0].resize(2);
    form.sdxi[0] = 0.0;
    form.sdxi[0](0) = 1.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = sdt;
    form.sdxAll.resize(3);
    form.sdxAll = 0.0;
    form.sdxAll(0) = 1.0;
    form.sdxAll(2) = sdt;
    form.computeMagnitudes();
    form.setLocalSide(1);
    geom.picFInfo.flags = vertical ? std::vector<int>{1, 2} : std::vector<int>{0, 0};
    geom.picFInfo.index = vertical ? 0 : -1;
    fv.crdFlags = geom.picFInfo;
    fv.cellT.ct = boundary ? boundaryT : interiorT;
    fv.cVal.init(sides, 2, false);
    fv.rVal.init(sides, 2, false);
    fv.localCoordBasis.resize(3, 3);
    fv.localCoordBasis = 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0;
    fv.gProp = &geom;
    for (int i = 0; i < sides; ++i) fv.peFacet.push_back(&elements[i]);
    fv.pPatch = &patch;
    fv.desc.setFlag(1);
  }
  ~EMFacet() {
    phyConf = previous;
    setCoordinateFactsLookup(nullptr);
  }

  // The traces of side s (both frames; the frames coincide here), with unit rows on an element
  // side and none on the exterior side of a boundary.
  void putSide(int s, const SideTraces& t) {
    for (PhyElementFields* set : {&fv.rVal, &fv.cVal}) {
      PhySideFields& f = set->eF[static_cast<std::size_t>(s)];
      for (int field = 0; field < 2; ++field) {
        const PhyFldC key = field == 0 ? kE : kH;
        vTensor<double>& v = f.eVals[key];
        if (v.isEmpty()) v.setOrderDimType(1, 3, tenFULL);
        for (int m = 0; m < 3; ++m)
          v[m] = field == 0 ? t.E[static_cast<std::size_t>(m)] : t.H[static_cast<std::size_t>(m)];
        if (boundary && s == 1) continue;
        const int elementsOfSet = boundary ? 1 : 2;
        for (int k = 0; k < elementsOfSet; ++k) {
          dTensor& d = f.eDValDeF[static_cast<std::size_t>(k)][key];
          if (k == s) d = unitRows(field);
          else d.makeZero();
        }
      }
    }
  }

  bool pass(intStage intS, int side = 0, starFT starT = starRiemann) {
    PhyPhysics* other = boundary ? nullptr : physics[1];
    return physics[0]->Compute_StarValues(crds, other, fv, basis, side, 1, intS, starT,
                                          fv.crdFlags);
  }

  Vec3 value(const PhyFldC& key, int side, bool rotated = true) {
    vTensor<double>* t = nullptr;
    PhyElementFields& set = rotated ? fv.rVal : fv.cVal;
    Vec3 out{{NAN, NAN, NAN}};
    if (!set.findFieldValue(key, side, t) || t == nullptr || t->isEmpty()) return out;
    for (int m = 0; m < 3 && m < t->numComponents(); ++m) out[static_cast<std::size_t>(m)] = (*t)[m];
    return out;
  }
  bool has(const PhyFldC& key, int side) { return fv.rVal.hasValue(key, side); }
  // Entry of dof j in component m of key's row at side over facet element k.
  double row(const PhyFldC& key, int side, int k, int m, int j) {
    PhyFldCDValueMap& set =
        fv.rVal.eF[static_cast<std::size_t>(side)].eDValDeF[static_cast<std::size_t>(k)];
    const auto it = set.find(key);
    if (it == set.end() || it->second.state != 2 || it->second.tensor.isEmpty()) return 0.0;
    return it->second.tensor[m](j);
  }
};

const SideTraces kLeft{{{0.3, -1.2, 0.0}}, {{0.0, 0.0, 0.8}}};
const SideTraces kRight{{{-0.7, 0.45, 0.0}}, {{0.0, 0.0, -1.6}}};

// Characteristics along the normal (component 0, side 0 to side 1) of the pair (E_1, H_2):
// E + Z H travels with the normal, E - Z H against it, so across an interface of one material
// E* + Z H* = E0 + Z H0 and E* - Z H* = E1 - Z H1.
void characteristicStar(const SideTraces& a, const SideTraces& b, double Z, double& E,
                        double& H) {
  const double plus = a.E[1] + Z * a.H[2];
  const double minus = b.E[1] - Z * b.H[2];
  E = 0.5 * (plus + minus);
  H = (plus - minus) / (2.0 * Z);
}

TEST(EMStarPass, InteriorFacetStarsAreTheCharacteristicSolutionOnBothSides) {
  // Not causal: |sdt| < c sdxn. A time part of either sign picks the time-upwind normal trace.
  for (double sdt : {0.3, -0.3}) {
    SCOPED_TRACE(sdt);
    EMFacet facet(sdt, false, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSAssembly));
    double E = 0.0, H = 0.0;
    characteristicStar(kLeft, kRight, kZ, E, H);
    const SideTraces& up = sdt > 0.0 ? kLeft : kRight;
    for (int side = 0; side < 2; ++side) {
      const Vec3 Es = facet.value(kEs, side);
      const Vec3 Hs = facet.value(kHs, side);
      EXPECT_NEAR(E, Es[1], 1e-14);
      EXPECT_NEAR(H, Hs[2], 1e-14);
      EXPECT_NEAR(up.E[0], Es[0], 1e-14);
      // D and B of the star values through the material (the facet has a time part).
      const Vec3 Ds = facet.value(kDs, side);
      const Vec3 Bs = facet.value(kBs, side);
      for (int m = 0; m < 2; ++m) EXPECT_NEAR(kEps * Es[m], Ds[m], 1e-13) << m;
      EXPECT_NEAR(kMu * Hs[2], Bs[2], 1e-13);
    }
    // Assembly produces no post-star values.
    EXPECT_FALSE(facet.has(PhyFldC(pf_EMEt, Star), 0));
  }
}

TEST(EMStarPass, RowsAreFiniteDifferencesOfTheStars) {
  const double h = 1e-3;
  EMFacet base(0.3, false, false);
  base.putSide(0, kLeft);
  base.putSide(1, kRight);
  ASSERT_TRUE(base.pass(intSAssembly));
  struct Source {
    int side, field, comp;
  } sources[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 2}, {1, 0, 0}, {1, 0, 1}, {1, 1, 2}};
  for (const Source& src : sources) {
    SCOPED_TRACE(std::to_string(src.side) + " " + std::to_string(src.field) + " " +
                 std::to_string(src.comp));
    EMFacet moved(0.3, false, false);
    SideTraces t[2] = {kLeft, kRight};
    Vec3& v = src.field == 0 ? t[src.side].E : t[src.side].H;
    v[static_cast<std::size_t>(src.comp)] += h;
    moved.putSide(0, t[0]);
    moved.putSide(1, t[1]);
    ASSERT_TRUE(moved.pass(intSAssembly));
    const int dof = 3 * src.field + src.comp;
    for (int side = 0; side < 2; ++side)
      for (const PhyFldC& key : {kEs, kHs})
        for (int m = 0; m < 3; ++m) {
          if (key == kHs && m != 2) continue;
          if (key == kEs && m == 2) continue;
          const double fd = (moved.value(key, side)[static_cast<std::size_t>(m)] -
                             base.value(key, side)[static_cast<std::size_t>(m)]) /
                            h;
          EXPECT_NEAR(fd, base.row(key, side, src.side, m, dof), 1e-9)
              << "star side " << side << " field " << key.phyF << " comp " << m;
        }
  }
}

TEST(EMStarPass, CausalFacetsTakeEveryStarFromTheUpwindSide) {
  // sdt = c sdxn exactly is causal from side 0; sdt = -c sdxn exactly is not causal.
  struct Case {
    double sdt;
    int upwind;  // -1: not causal
  } cases[] = {{0.7, 0}, {kSpeed, 0}, {-0.7, 1}, {-kSpeed, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdt);
    EMFacet facet(c.sdt, false, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSAssembly));
    if (c.upwind < 0) {
      double E = 0.0, H = 0.0;
      characteristicStar(kLeft, kRight, kZ, E, H);
      EXPECT_NEAR(E, facet.value(kEs, 0)[1], 1e-14);
      continue;
    }
    const SideTraces& up = c.upwind == 0 ? kLeft : kRight;
    for (int side = 0; side < 2; ++side) {
      const Vec3 Es = facet.value(kEs, side), Hs = facet.value(kHs, side);
      const Vec3 Ds = facet.value(kDs, side), Bs = facet.value(kBs, side);
      for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(up.E[static_cast<std::size_t>(m)], Es[static_cast<std::size_t>(m)]);
        EXPECT_NEAR(kEps * up.E[static_cast<std::size_t>(m)], Ds[static_cast<std::size_t>(m)],
                    1e-13);
      }
      EXPECT_EQ(up.H[2], Hs[2]);
      EXPECT_NEAR(kMu * up.H[2], Bs[2], 1e-13);
      // The upwind side's rows, shared by both sides.
      EXPECT_EQ(1.0, facet.row(kEs, side, c.upwind, 1, 1));
      EXPECT_EQ(0.0, facet.row(kEs, side, 1 - c.upwind, 1, 1));
    }
  }
}

TEST(EMStarPass, BoundaryStarsAbsorbOrFollowTheExteriorImpedance) {
  // Without an impedance on the exterior side the boundary is absorbing (Z1 = Z0); a negative
  // one counts as absent; a positive one is the exterior medium's.
  for (double Zext : {-2.0, -1.0, 2.0}) {
    SCOPED_TRACE(Zext);
    EMFacet facet(0.0, true, true);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    if (Zext != -2.0) {
      vTensor<double>& z = facet.fv.rVal.getFieldValue(PhyFldC(pf_Z, Val), 1);
      z.setOrderDimType(0, 1, tenFULL);
      z() = Zext;
    }
    ASSERT_TRUE(facet.pass(intSPostSol));
    const double Z0 = kZ, Z1 = Zext > 0.0 ? Zext : kZ;
    // Characteristics with two media: E* + Z0 H* = E0 + Z0 H0, E* - Z1 H* = E1 - Z1 H1.
    const double a = kLeft.E[1] + Z0 * kLeft.H[2];
    const double b = kRight.E[1] - Z1 * kRight.H[2];
    const double H = (a - b) / (Z0 + Z1);
    const double E = a - Z0 * H;
    EXPECT_NEAR(E, facet.value(kEs, 0)[1], 1e-14);
    EXPECT_NEAR(H, facet.value(kHs, 0)[2], 1e-14);
    // A vertical facet needs no normal star (no D and B stars either): it stays zero.
    EXPECT_EQ(0.0, facet.value(kEs, 0)[0]);
    EXPECT_FALSE(facet.has(kDs, 0));
  }
}

TEST(EMStarPass, PostSolutionTotalsPoyntingAndEnergyStars) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "with a time part");
    EMFacet facet(vertical ? 0.0 : 0.3, vertical, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSPostSol));
    for (int side = 0; side < 2; ++side) {
      const SideTraces& own = side == 0 ? kLeft : kRight;
      // Total field: the total star is the FEM star; star minus value against the trace.
      const Vec3 Es = facet.value(kEs, side), Hs = facet.value(kHs, side);
      const Vec3 Ets = facet.value(PhyFldC(pf_EMEt, Star), side);
      const Vec3 Hts = facet.value(PhyFldC(pf_EMHt, Star), side);
      const Vec3 Emv = facet.value(PhyFldC(pf_EMEt, StarMV), side);
      const Vec3 Hmv = facet.value(PhyFldC(pf_EMHt, StarMV), side);
      for (int m = 0; m < 3; ++m) {
        const std::size_t i = static_cast<std::size_t>(m);
        EXPECT_EQ(Es[i], Ets[i]);
        EXPECT_EQ(Hs[i], Hts[i]);
        EXPECT_NEAR(Es[i] - own.E[i], Emv[i], 1e-14);
        EXPECT_NEAR(Hs[i] - own.H[i], Hmv[i], 1e-14);
      }
      // Poynting star E* x H* over the active components (E_x, E_y, H_z).
      const Vec3 S = facet.value(PhyFldC(pf_EMSt, Star), side);
      EXPECT_NEAR(Es[1] * Hs[2], S[0], 1e-14);
      EXPECT_NEAR(-Es[0] * Hs[2], S[1], 1e-14);
      EXPECT_NEAR(0.0, S[2], 1e-14);
      const Vec3 Sv = facet.value(PhyFldC(pf_EMSt, Val), side);
      EXPECT_NEAR(own.E[1] * own.H[2], Sv[0], 1e-14);
      // Energy density of the stars only on facets with a time part.
      const PhyFldC uStar(pf_EMut, Star);
      if (vertical) {
        EXPECT_FALSE(facet.has(uStar, side));
      } else {
        ASSERT_TRUE(facet.has(uStar, side));
        const double u =
            0.5 * (kEps * (Es[0] * Es[0] + Es[1] * Es[1]) + kMu * Hs[2] * Hs[2]);
        EXPECT_NEAR(u, facet.fv.rVal.getFieldValue(uStar, side)(), 1e-13);
      }
    }
  }
}

TEST(EMStarPass, SideOneCallAndStarTypeOfTheCaller) {
  // The call of side 1 leaves the point as it is (side 0's call covers both sides).
  {
    EMFacet facet(0.3, false, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSAssembly, 1));
    EXPECT_FALSE(facet.has(kEs, 0));
    EXPECT_FALSE(facet.has(kEs, 1));
  }
  // The facet code may force a Riemann star from the leading boundary flags, one of which is the
  // application mode of the electromagnetic boundary values: the pass takes its solver from the
  // sub-configuration, so the caller's star type changes nothing.
  Vec3 stars[2];
  int i = 0;
  for (starFT t : {starRiemann, starAve}) {
    EMFacet facet(0.0, true, true);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSPostSol, 0, t));
    stars[i++] = facet.value(kEs, 0);
  }
  for (int m = 0; m < 2; ++m)
    EXPECT_EQ(stars[0][static_cast<std::size_t>(m)], stars[1][static_cast<std::size_t>(m)]);
}

TEST(EMStarPass, StarOptionsOfTheSubConfiguration) {
  struct Case {
    starFT option;
    double E, H;  // expected tangential stars on side 0
  } cases[] = {
      {starAve, 0.5 * (kLeft.E[1] + kRight.E[1]), 0.5 * (kLeft.H[2] + kRight.H[2])},
      {starTrace, kRight.E[1], kRight.H[2]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    EMFacet facet(0.0, true, false, c.option);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSPostSol));
    EXPECT_NEAR(c.E, facet.value(kEs, 0)[1], 1e-14);
    EXPECT_NEAR(c.H, facet.value(kHs, 0)[2], 1e-14);
  }
  EMFacet none(0.0, true, false, startNone);
  none.putSide(0, kLeft);
  none.putSide(1, kRight);
  QB_EXPECT_FATAL(none.pass(intSPostSol), "Invalid starOpt\n");
}

TEST(EMStarPass, FatalConfigurations) {
  {
    // A facet between two materials must be vertical.
    EMFacet facet(0.3, false, false);
    facet.cells[1].desc.setFlag(2);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    QB_EXPECT_FATAL(facet.pass(intSAssembly),
                    "a material interface with distinct material properties on the two sides is "
                    "not vertical!\n");
  }
  {
    // A vertical facet cannot be causal.
    EMFacet facet(0.0, true, false);
    facet.geom.facet_dForms[0].sdxi[1] = 0.9;
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    QB_EXPECT_FATAL(facet.pass(intSAssembly), "vertical causal regions!\n");
  }
  {
    EMFacet facet(0.3, false, false);
    facet.fv.gProp = nullptr;
    QB_EXPECT_FATAL(facet.pass(intSAssembly),
                    "The solid solver requires local coordinate system, the fldVals does not have "
                    "a local coordinate system!\n");
  }
  {
    EMFacet facet(0.3, false, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    QB_EXPECT_FATAL(facet.physics[0]->computeTotalStarValues(facet.crds, facet.fv, facet.basis, 0,
                                                             ValDValReq{true, false}, 1, -1, true,
                                                             true, true),
                    "A prerequisite to this function is that the star values (if not in total) "
                    "have been already computed in FEM for boundary, interior, and inflow faces\n");
  }
}

TEST(EMStarPass, OutflowStarIsTheTotalValueAndStarMinusValueIsZero) {
  EMFacet facet(1.0, false, false);
  facet.fv.cellT.ct = outflowT;
  facet.putSide(0, kLeft);
  facet.physics[0]->computeTotalStarValues(facet.crds, facet.fv, facet.basis, 0,
                                           ValDValReq{true, false}, 1, -1, true, true, true);
  const Vec3 Et = facet.value(PhyFldC(pf_EMEt, Star), 0);
  const Vec3 Dt = facet.value(PhyFldC(pf_EMDt, Star), 0);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(kLeft.E[static_cast<std::size_t>(m)], Et[static_cast<std::size_t>(m)]);
    EXPECT_NEAR(kEps * kLeft.E[static_cast<std::size_t>(m)], Dt[static_cast<std::size_t>(m)],
                1e-13);
  }
  for (phyF f : {pf_EMEt, pf_EMHt, pf_EMDt, pf_EMBt})
    for (bool rotated : {true, false}) {
      const Vec3 mv = facet.value(PhyFldC(f, StarMV), 0, rotated);
      for (double x : mv) EXPECT_EQ(0.0, x) << f;
    }
}

TEST(EMStarPass, WarmInteriorPointWithRowsAllocatesNothing) {
  EMFacet facet(0.3, false, false);
  facet.putSide(0, kLeft);
  facet.putSide(1, kRight);
  ASSERT_TRUE(facet.pass(intSAssembly));
  // The next points: new traces written in place; the holder keeps its entries, as between the
  // points of a cell once its rows are rebuilt.
  for (int point = 0; point < 2; ++point) {
    SideTraces a = kLeft, b = kRight;
    a.E[1] += 0.1 * (point + 1);
    b.H[2] -= 0.2 * (point + 1);
    facet.putSide(0, a);
    facet.putSide(1, b);
    qbtest::AllocationWatch watch;
    ASSERT_TRUE(facet.pass(intSAssembly));
    const auto count = watch.count();
    double E = 0.0, H = 0.0;
    characteristicStar(a, b, kZ, E, H);
    EXPECT_NEAR(E, facet.value(kEs, 1)[1], 1e-14);
    EXPECT_EQ(0u, count) << "point " << point;
  }
}

}  // namespace
