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
#include "physics/element/phyfieldvalintegrands.h"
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

// Total-field material, or scattered-field with an incident medium of permittivity and
// permeability 1.
std::string emBlock(bool scattered) {
  std::ostringstream out;
  const std::string inc = " epsInc " + set2("size 1 sym diagonal 1.0");
  out << "{ form default numb direct { } matIJ direct { 1 { eps "
      << set2("size 1 sym diagonal " + std::to_string(kEps)) << (scattered ? inc : "")
      << " } 2 { eps " << set2("size 1 sym diagonal " + std::to_string(kMu))
      << (scattered ? inc : "") << " } } mat direct { 1 { form "
      << (scattered ? "scattered" : "total") << " prop { IJ 0 0 e 1 IJ 1 1 m 2 } } } }";
  return out.str();
}

// Key 1 total field, key 2 scattered field, both of permittivity 4 and permeability 1.
std::string mixedBlock() {
  std::ostringstream out;
  const std::string inc = " epsInc " + set2("size 1 sym diagonal 1.0");
  const std::string e = set2("size 1 sym diagonal " + std::to_string(kEps));
  const std::string m = set2("size 1 sym diagonal " + std::to_string(kMu));
  out << "{ form default numb direct { } matIJ direct { 1 { eps " << e << " } 2 { eps " << m
      << " } 3 { eps " << e << inc << " } 4 { eps " << m << inc
      << " } } mat direct { 1 { form total prop { IJ 0 0 e 1 IJ 1 1 m 2 } } 2 { form scattered "
         "prop { IJ 0 0 e 3 IJ 1 1 m 4 } } } }";
  return out.str();
}

// The incident field of a point: a fixed value (its rate under DT), written where asked.
class IncidentEMPhysics : public EMPhysics {
public:
  std::array<double, 3> incE{{0.25, -1.5, 0.0}};
  std::array<double, 3> incH{{0.0, 0.0, 3.25}};
  void computeIncidentValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int e_Index,
                             ValDValReq, int rT, compT c) override {
    const compT b = c == StarDot ? DT : (c == Star || c == StarMV) ? Val : c;
    for (int frame = 0; frame < 2; ++frame) {
      if ((rT == 0 && frame == 1) || (rT == 1 && frame == 0)) continue;
      PhyElementFields& set = frame == 0 ? fldVals.cVal : fldVals.rVal;
      vTensor<double>& E = set.getFieldValue(PhyFldC(pf_EMEi, b), e_Index);
      vTensor<double>& H = set.getFieldValue(PhyFldC(pf_EMHi, b), e_Index);
      if (E.isEmpty()) E.setOrderDimType(1, 3, tenFULL);
      if (H.isEmpty()) H.setOrderDimType(1, 3, tenFULL);
      for (int i = 0; i < 3; ++i) {
        E[i] = incE[static_cast<std::size_t>(i)];
        H[i] = incH[static_cast<std::size_t>(i)];
      }
    }
  }
};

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

  // scattered: both sides in the scattered-field formulation; mixed: side 1 only (key 2).
  EMFacet(double sdt, bool vertical, bool boundaryFacet, starFT option = starRiemann,
          bool scattered = false, bool mixed = false)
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
    std::istringstream in(mixed ? mixedBlock() : emBlock(scattered));
    std::string formName;
    const bool read = sub->readSpecific(in, formName);
    EXPECT_TRUE(read);
    sub->starOptInteriorFacet = option;
    // The weak form asks the star values of E and H on every facet kind in every stage.
    for (DiffForm::StageCellLists& row : sub->weakFormTerms.pfcStar_facet)
      row.assign(5, std::vector<DiffForm::PhyFldCList>(5, DiffForm::PhyFldCList{kEs, kHs}));
    sub->starOptBoundaryFacet = option;
    run.subConf.emplace_back(owned.release());
    fillPhyComputeTables();
    const int sides = boundary ? 1 : 2;
    for (int i = 0; i < sides; ++i) {
      const int key = mixed && i == 1 ? 2 : 1;
      physics[i] = scattered || mixed ? new IncidentEMPhysics() : new EMPhysics();
      physics[i]->subConfigIndex = 0;
      physics[i]->specificIndex = physics[i]->bindToMaterial(key);
      physics[i]->peParent = &elements[i];
      physics[i]->patch = &patch;
      elements[i].physics.push_back(physics[i]);
      cells[i].desc.setFlag(key);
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
  void putSide(int s, const SideTraces& t, compT c = Val) {
    for (PhyElementFields* set : {&fv.rVal, &fv.cVal}) {
      PhySideFields& f = set->eF[static_cast<std::size_t>(s)];
      for (int field = 0; field < 2; ++field) {
        const PhyFldC key(field == 0 ? pf_EME : pf_EMH, c);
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

  bool pass(intStage intS, int side = 0, starFT starT = starRiemann, int rT = 1) {
    PhyPhysics* other = boundary ? nullptr : physics[1];
    return physics[0]->Compute_StarValues(crds, other, fv, basis, side, rT, intS, starT,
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
  // A stage whose weak form asks no star values computes none.
  {
    EMFacet facet(0.3, false, false);
    facet.sub->weakFormTerms.pfcStar_facet[0][intSPostSol][interiorT].clear();
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSPostSol));
    EXPECT_FALSE(facet.has(kEs, 0));
    ASSERT_TRUE(facet.pass(intSAssembly));
    EXPECT_TRUE(facet.has(kEs, 0));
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

TEST(EMStarPass, ScatteredFieldTotalStarIsTheStarPlusTheIncidentValue) {
  EMFacet facet(0.3, false, false, starRiemann, true);
  facet.putSide(0, kLeft);
  facet.putSide(1, kRight);
  ASSERT_TRUE(facet.pass(intSPostSol));
  const IncidentEMPhysics inc;
  double E = 0.0, H = 0.0;
  // Both sides scattered: the stars come from the solved (scattered) fields directly.
  characteristicStar(kLeft, kRight, kZ, E, H);
  for (int side = 0; side < 2; ++side) {
    const SideTraces& own = side == 0 ? kLeft : kRight;
    EXPECT_NEAR(E, facet.value(kEs, side)[1], 1e-14);
    const Vec3 Ets = facet.value(PhyFldC(pf_EMEt, Star), side);
    const Vec3 Hts = facet.value(PhyFldC(pf_EMHt, Star), side);
    EXPECT_NEAR(E + inc.incE[1], Ets[1], 1e-14);
    EXPECT_NEAR(H + inc.incH[2], Hts[2], 1e-14);
    // Star minus value of the totals: the incident parts cancel.
    const Vec3 Emv = facet.value(PhyFldC(pf_EMEt, StarMV), side);
    EXPECT_NEAR(E - own.E[1], Emv[1], 1e-14);
  }
}

TEST(EMStarPass, CurrentDivergenceRunsGetTimeDerivativeStarsAtPostSolOnly) {
  const SideTraces leftRate{{{1.5, 0.25, 0.0}}, {{0.0, 0.0, -0.5}}};
  const SideTraces rightRate{{{-0.4, 2.0, 0.0}}, {{0.0, 0.0, 0.75}}};
  const bool saved = DiffForm::emCurrentDivergenceNeeded;
  DiffForm::emCurrentDivergenceNeeded = true;
  for (intStage intS : {intSPostSol, intSPostProcess}) {
    SCOPED_TRACE(static_cast<int>(intS));
    // A vertical facet: D and B stars of the rates are formed all the same.
    EMFacet facet(0.0, true, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    facet.putSide(0, leftRate, DT);
    facet.putSide(1, rightRate, DT);
    ASSERT_TRUE(facet.pass(intS));
    const PhyFldC Ed(pf_EME, StarDot), Hd(pf_EMH, StarDot), Dd(pf_EMD, StarDot);
    if (intS != intSPostSol) {
      EXPECT_FALSE(facet.has(Ed, 0));
      continue;
    }
    double E = 0.0, H = 0.0;
    characteristicStar(leftRate, rightRate, kZ, E, H);
    for (int side = 0; side < 2; ++side) {
      EXPECT_NEAR(E, facet.value(Ed, side)[1], 1e-14);
      EXPECT_NEAR(H, facet.value(Hd, side)[2], 1e-14);
      // The normal rate's star: m star is the mean normal of the two sides (one material).
      const double normal = 0.5 * (leftRate.E[0] + rightRate.E[0]);
      EXPECT_NEAR(normal, facet.value(Ed, side)[0], 1e-14);
      EXPECT_NEAR(kEps * normal, facet.value(Dd, side)[0], 1e-13);
    }
    // The value pass is unchanged: no D star on a vertical facet.
    EXPECT_FALSE(facet.has(kDs, 0));
  }
  DiffForm::emCurrentDivergenceNeeded = saved;
}

TEST(EMStarPass, FacetReactionServicesAreInstalledAtStartUp) {
  setEMFacetReactionTerms(nullptr);
  setFacetReactionContribution(nullptr);
  registerEMPhysics();
  EXPECT_TRUE(hasFacetReactionContribution());
  // The totals service finishes both sides after the reaction stars; before Assembly, at
  // Assembly and at PostSol it adds nothing.
  for (intStage intS : {intSPreAssembly, intSAssembly, intSPostSol, intSPostProcess}) {
    SCOPED_TRACE(static_cast<int>(intS));
    EMFacet facet(0.3, false, false);
    facet.putSide(0, kLeft);
    facet.putSide(1, kRight);
    ASSERT_TRUE(facet.pass(intSAssembly));
    computeEMFacetTotals(facet.crds, facet.basis, facet.fv, intS, 1);
    const bool expected = intS == intSPostProcess;
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(expected, facet.has(PhyFldC(pf_EMEt, Star), side));
      if (expected) {
        const SideTraces& own = side == 0 ? kLeft : kRight;
        const Vec3 S = facet.value(PhyFldC(pf_EMSt, Val), side);
        EXPECT_NEAR(own.E[1] * own.H[2], S[0], 1e-14);
      }
    }
  }
  // The reaction contribution of a side: its solved fields and material values.
  EMFacet facet(0.0, true, false);
  facet.putSide(0, kLeft);
  facet.putSide(1, kRight);
  emFacetReactionContribution(*facet.physics[1], facet.crds, facet.basis, facet.fv, 1,
                              intSPostSol, 0);
  vTensor<double>* eps = nullptr;
  ASSERT_TRUE(facet.fv.cVal.findFieldValue(facet.sub->eps[0][0][0], 1, eps));
  ASSERT_NE(nullptr, eps);
  EXPECT_EQ(kEps, (*eps)[0]);
  EXPECT_FALSE(facet.fv.cVal.hasValue(facet.sub->eps[0][0][0], 0));
  setEMFacetReactionTerms(nullptr);
  setFacetReactionContribution(nullptr);
}

TEST(EMStarPass, MixedTotalAndScatteredSidesSolveOnTotalsAndConvertEachSide) {
  // Different blocks on the two sides: the interface must be vertical.
  EMFacet facet(0.0, true, false, starRiemann, false, true);
  facet.putSide(0, kLeft);
  facet.putSide(1, kRight);
  ASSERT_TRUE(facet.pass(intSAssembly));
  const IncidentEMPhysics inc;
  SideTraces total1 = kRight;
  for (int m = 0; m < 3; ++m) {
    total1.E[static_cast<std::size_t>(m)] += inc.incE[static_cast<std::size_t>(m)];
    total1.H[static_cast<std::size_t>(m)] += inc.incH[static_cast<std::size_t>(m)];
  }
  double E = 0.0, H = 0.0;
  characteristicStar(kLeft, total1, kZ, E, H);
  // Side 0 (total field) keeps the total star; side 1 (scattered) the star minus incident.
  EXPECT_NEAR(E, facet.value(kEs, 0)[1], 1e-14);
  EXPECT_NEAR(H, facet.value(kHs, 0)[2], 1e-14);
  EXPECT_NEAR(E - inc.incE[1], facet.value(kEs, 1)[1], 1e-14);
  EXPECT_NEAR(H - inc.incH[2], facet.value(kHs, 1)[2], 1e-14);
  // The rows are those of the totals, whose incident part depends on no unknown.
  EXPECT_NEAR(0.5, facet.row(kEs, 1, 0, 1, 1), 1e-14);
  EXPECT_NEAR(0.5 * kZ, facet.row(kEs, 1, 0, 1, 5), 1e-14);
  // A causal facet between the two formulations is refused (the descriptors agree here, so the
  // facet may have a time part).
  EMFacet causal(0.0, true, false, starRiemann, false, true);
  causal.cells[1].desc.setFlag(1);
  causal.geom.facet_dForms[0].sdxi[1] = 0.9;
  causal.geom.picFInfo.flags = {0, 0};
  causal.fv.crdFlags = causal.geom.picFInfo;
  causal.putSide(0, kLeft);
  causal.putSide(1, kRight);
  QB_EXPECT_FATAL(causal.pass(intSAssembly),
                  "Cannot have an interior facet that is causal with two types of total and "
                  "scattered formulas on the two sides");
}

TEST(EMStarPass, GlobalFrameCallersGetTheStarsRotatedBack) {
  // The facet frame: local axis 0 (the normal) is global y, local axis 1 is -x.
  EMFacet facet(0.3, false, false);
  facet.fv.localCoordBasis = 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0;
  facet.putSide(0, kLeft);
  facet.putSide(1, kRight);
  ASSERT_TRUE(facet.pass(intSAssembly, 0, starRiemann, 2));
  for (int side = 0; side < 2; ++side) {
    const Vec3 local = facet.value(kEs, side);
    const Vec3 global = facet.value(kEs, side, false);
    // global = R^T local with the rows of R the local axes.
    EXPECT_NEAR(-local[1], global[0], 1e-14);
    EXPECT_NEAR(local[0], global[1], 1e-14);
    EXPECT_NEAR(local[2], global[2], 1e-14);
    const Vec3 B = facet.value(kBs, side, false);
    EXPECT_NEAR(kMu * facet.value(kHs, side)[2], B[2], 1e-13);
  }
  // A caller of the facet frame alone leaves the global frame without stars.
  EMFacet local(0.3, false, false);
  local.putSide(0, kLeft);
  local.putSide(1, kRight);
  ASSERT_TRUE(local.pass(intSAssembly));
  EXPECT_FALSE(local.fv.cVal.hasValue(kEs, 0));
}

TEST(EMStarPass, TraceStarRowsReachOnlyTheExteriorSide) {
  // The trace option takes side 1's traces: side 0's element set of the star rows is a zero
  // derivative, and the rows survive the copy into the global frame.
  EMFacet facet(0.0, true, false, starTrace);
  facet.putSide(0, kLeft);
  facet.putSide(1, kRight);
  ASSERT_TRUE(facet.pass(intSAssembly, 0, starTrace, 2));
  EXPECT_EQ(kRight.E[1], facet.value(kEs, 0)[1]);
  EXPECT_EQ(1.0, facet.row(kEs, 0, 1, 1, 1));
  EXPECT_EQ(1.0, facet.row(kHs, 0, 1, 2, 5));
  const auto& set0 = facet.fv.rVal.eF[0].eDValDeF[0];
  const auto it = set0.find(kEs);
  ASSERT_NE(it, set0.end());
  EXPECT_EQ(1, it->second.state);
  EXPECT_TRUE(facet.fv.cVal.hasValue(kEs, 0));
}

}  // namespace
