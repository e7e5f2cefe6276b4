// Work of the conservation-law physics per quadrature point and facet point, against plain code
// doing the same work:
//   - the heat-conduction flux hook at a warm interior Assembly point (C T, tau K^-1 q, q and T I
//     with their rows), against a plain loop forming the same fluxes and rows from arrays;
//   - the heat-conduction Riemann values at a facet point that neither side's waves leave (both
//     waves cross it), against the closed form of the two-state solution
//     T* = (Z_A T_A + Z_B T_B + q_A - q_B) / (Z_A + Z_B),
//     q* = (Z_A Z_B (T_A - T_B) + Z_B q_A + Z_A q_B) / (Z_A + Z_B), Z = C sqrt(k / tau),
//     and the four star fluxes with the tangential components of side A;
//   - the fluxes with their rows at 256 points of two space dimensions (the point kernel), against
//     a plain loop forming v u + q, tau q and tau q (x) v + D u I with the same rows;
//   - the flux hook of the physics at a warm interior Assembly point (reading u and q from the
//     point's holder and writing the four fluxes with their rows into it), against a plain loop
//     that reads the same values from arrays and writes the same fluxes and rows into arrays;
//   - the characteristic star state of a facet in two space dimensions with its derivative rows G
//     and H at 256 facet points spread over every count of characteristics taken from side 1,
//     against the state written out by hand: the amplitudes (u -/+ q_0 / A) / 2 of the speeds
//     vn -/+ A and tau q_1 of vn, each taken from its side, recombined, and the normal flux J W*.
// --smoke checks that both sides agree (1e-12, relative), that every count of characteristics
// occurs, and that repeated calls allocate nothing.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <blitz/array.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/cl/advdiffauxfunctions.h"
#include "physics/cl/advdiffphysics.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsubconfig.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr int kPoints = 256;
constexpr int kDim = 2;

bool close(double a, double b) { return std::abs(a - b) <= 1e-12 * (1.0 + std::abs(b)); }

// ---- fluxes ----

struct PlainFluxes {
  double concX[kDim];
  double concXRow[kDim][kDim + 1];
  double fluxT[kDim];
  double fluxTRow[kDim][kDim + 1];
  double fluxX[kDim * kDim];
  double fluxXRow[kDim * kDim][kDim + 1];
};

void plainFluxes(double u, const double* q, const double* v, double tau, double D, int dim,
                 PlainFluxes& o) {
  for (int i = 0; i < dim; ++i) {
    o.concX[i] = v[i] * u + q[i];
    o.fluxT[i] = tau * q[i];
    for (int c = 0; c <= dim; ++c) {
      o.concXRow[i][c] = c == 0 ? v[i] : (c == 1 + i ? 1.0 : 0.0);
      o.fluxTRow[i][c] = c == 1 + i ? tau : 0.0;
    }
    for (int j = 0; j < dim; ++j) {
      const int k = i * dim + j;
      o.fluxX[k] = tau * q[i] * v[j] + (i == j ? D * u : 0.0);
      for (int c = 0; c <= dim; ++c)
        o.fluxXRow[k][c] = c == 0 ? (i == j ? D : 0.0) : (c == 1 + i ? tau * v[j] : 0.0);
    }
  }
}

bool sameFluxes(const AdvDiffFluxes& a, const PlainFluxes& b, int dim) {
  for (int i = 0; i < dim; ++i) {
    if (!close(a.concX[i], b.concX[i]) || !close(a.fluxT[i], b.fluxT[i])) return false;
    for (int c = 0; c <= dim; ++c)
      if (!close(a.concXRow[i][c], b.concXRow[i][c]) || !close(a.fluxTRow[i][c], b.fluxTRow[i][c]))
        return false;
  }
  for (int k = 0; k < dim * dim; ++k) {
    if (!close(a.fluxX[k], b.fluxX[k])) return false;
    for (int c = 0; c <= dim; ++c)
      if (!close(a.fluxXRow[k][c], b.fluxXRow[k][c])) return false;
  }
  return true;
}

// ---- the flux hook at a warm point ----

CoordinateFacts plane() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = kDim;
  return facts;
}

const PhyFldC kConc(pf_conc, Val), kFlux(pf_concFlx, Val);

// u and q at the interior side with one-coefficient rows (u on coefficient 0, q_j on 1 + j).
void setState(PhyElementFields& set, double u, double q0, double q1) {
  set.getFieldValue(kConc, -1).setScalar(u);
  vTensor<double>& q = set.getFieldValue(kFlux, -1);
  q.setOrderDimType(1, kDim, tenFULL);
  q(0) = q0;
  q(1) = q1;
  for (const PhyFldC& key : {kConc, kFlux}) {
    const vTensor<double>& v = set.getFieldValue(key, -1);
    dTensor& d = set.getFieldDValue(key, -1, -1);
    d.reset();
    d.setShapeFromTensor(v);
    for (int c = 0; c < v.numComponents(); ++c) {
      blitz::Array<double, 1> row(1);
      row(0) = 1.0;
      d.setComponentFrom(c, row, key.phyF == pf_conc ? 0 : 1 + c, 1);
    }
  }
}

// ---- characteristic star state, d = 2 ----

struct PlainStar {
  int k = 0;
  double W[3], F[3], G[3][6], H[3][6];
};

// Per side the amplitudes of the speeds vn - A, vn and vn + A: a1 = (u - q_0 / A) / 2,
// a2 = tau q_1, a3 = (u + q_0 / A) / 2; the first k (in that order) from side 1. Then
// W* = (a1 + a3, tau A (a3 - a1), a2) and F = J W* with J = [vn 1/tau 0; D vn 0; 0 0 vn].
void plainStar(double u0, const double* q0, double u1, const double* q1, double vn, double tau,
               double D, double nt, double s, PlainStar& o) {
  const double A = std::sqrt(D / tau);
  o.k = nt < (vn - A) * s ? 0 : nt <= vn * s ? 1 : nt <= (vn + A) * s ? 2 : 3;
  const int s1 = o.k >= 1, s2 = o.k >= 2, s3 = o.k >= 3;
  const double u[2] = {u0, u1}, qn[2] = {q0[0], q1[0]}, qt[2] = {q0[1], q1[1]};
  const double a1 = 0.5 * (u[s1] - qn[s1] / A);
  const double a2 = tau * qt[s2];
  const double a3 = 0.5 * (u[s3] + qn[s3] / A);
  o.W[0] = a1 + a3;
  o.W[1] = tau * A * (a3 - a1);
  o.W[2] = a2;
  o.F[0] = vn * o.W[0] + o.W[1] / tau;
  o.F[1] = D * o.W[0] + vn * o.W[1];
  o.F[2] = vn * o.W[2];
  // Rows with respect to (u0, q0_0, q0_1, u1, q1_0, q1_1).
  double d1[6] = {}, d2[6] = {}, d3[6] = {};
  d1[3 * s1] = 0.5;
  d1[3 * s1 + 1] = -0.5 / A;
  d2[3 * s2 + 2] = tau;
  d3[3 * s3] = 0.5;
  d3[3 * s3 + 1] = 0.5 / A;
  for (int c = 0; c < 6; ++c) {
    o.G[0][c] = d1[c] + d3[c];
    o.G[1][c] = tau * A * (d3[c] - d1[c]);
    o.G[2][c] = d2[c];
    o.H[0][c] = vn * o.G[0][c] + o.G[1][c] / tau;
    o.H[1][c] = D * o.G[0][c] + vn * o.G[1][c];
    o.H[2][c] = vn * o.G[2][c];
  }
}

bool sameStar(const AdvDiffStar& a, const PlainStar& b) {
  if (a.fromSide1 != b.k) return false;
  for (int i = 0; i < 3; ++i) {
    if (!close(a.W[i], b.W[i]) || !close(a.F[i], b.F[i])) return false;
    for (int c = 0; c < 6; ++c)
      if (!close(a.G[i][c], b.G[i][c]) || !close(a.H[i][c], b.H[i][c])) return false;
  }
  return true;
}


// ---- heat conduction ----

// Material number 1 of the heat-conduction physics: C = 2, tau = 0.1, k = 0.8.
constexpr double kC = 2.0, kTau = 0.1, kK = 0.8;
const PhyFldC kT(pf_T, Val), kQ(pf_q, Val);
const PhyFldC kTt(pf_T, TFlux), kTx(pf_T, XFlux), kQt(pf_q, TFlux), kQx(pf_q, XFlux);
const PhyFldC kTtS(pf_T, TFluxStar), kTxS(pf_T, XFluxStar), kQtS(pf_q, TFluxStar),
    kQxS(pf_q, XFluxStar);

dTensor unitRows(int order, int dim, int first) {
  dTensor d;
  const int n = order == 0 ? 1 : dim;
  if (order == 0)
    d.tensor.setOrderType(0, tenFULL);
  else
    d.tensor.setOrderDimType(1, dim, tenFULL);
  d.state = 2;
  for (int i = 0; i < n; ++i) {
    gVector row(first + i, 1);
    row.values(0) = 1.0;
    if (order == 0)
      d.tensor() = row;
    else
      d.tensor(i) = row;
    d.growLims(first + i, first + i + 1);
  }
  return d;
}

// Entry j of component c of a derivative tensor (0 outside its row).
double rowEntry(const dTensor& d, int c, int j) {
  if (d.tensor.isEmpty()) return 0.0;
  const gVector& g = d.tensor.getOrder() == 0 ? d.tensor() : d.tensor[c];
  if (g.isEmpty() || j < g.start() || j >= g.start() + g.size()) return 0.0;
  return g(j);
}

// The plain heat-conduction fluxes with rows over (T, q_0, q_1).
struct PlainThermal {
  double Tt, TtRow[3];
  double Tx[kDim], TxRow[kDim][3];
  double Qt[kDim], QtRow[kDim][3];
  double Qx[kDim * kDim], QxRow[kDim * kDim][3];
};

void plainThermal(double C, double tau, double k, const double* state, int dim,
                  PlainThermal& o) {
  const double T = state[0];
  const double* q = state + 1;
  o.Tt = C * T;
  for (int c = 0; c <= dim; ++c) o.TtRow[c] = c == 0 ? C : 0.0;
  for (int i = 0; i < dim; ++i) {
    o.Tx[i] = q[i];
    o.Qt[i] = tau / k * q[i];
    for (int c = 0; c <= dim; ++c) {
      o.TxRow[i][c] = c == 1 + i ? 1.0 : 0.0;
      o.QtRow[i][c] = c == 1 + i ? tau / k : 0.0;
    }
    for (int j = 0; j < dim; ++j) {
      const int m = i * dim + j;
      o.Qx[m] = i == j ? T : 0.0;
      for (int c = 0; c <= dim; ++c) o.QxRow[m][c] = (c == 0 && i == j) ? 1.0 : 0.0;
    }
  }
}

// A run with one heat-conduction sub-configuration of material number 1.
struct ThermalRun {
  PhyConfig run;
  PhyPatch patch;
  explicit ThermalRun() {
    setCoordinateFactsLookup(&plane);
    installPhySubConfigs();
    auto* sub = new CLSubConfig();
    sub->pConf = &run;
    sub->physics_options.resize(1);
    sub->physics_options(0) = 2;
    sub->phyVar[pf_T] = 0;
    sub->phyVar[pf_q] = 1;
    sub->descData.icbcNo = 1;
    run.subConf.emplace_back(sub);
  }
  ~ThermalRun() { setCoordinateFactsLookup(nullptr); }
  ThermalRun(const ThermalRun&) = delete;
  ThermalRun& operator=(const ThermalRun&) = delete;
  std::unique_ptr<ThermalPhysics> make() {
    std::unique_ptr<ThermalPhysics> p(dynamic_cast<ThermalPhysics*>(makeCLPhysicsOfType(2).release()));
    p->subConfigIndex = 0;
    p->tensorFld.resize(2);
    p->tensorFld[0].pFld = pf_T;
    p->tensorFld[1].pFld = pf_q;
    p->patch = &patch;
    return p;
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

// The closed-form star state and star fluxes on side A, with rows over the facet's unknowns:
// side A's T on dof 0 and q_i on 1 + i of facet element 0, side B's likewise of element 1
// (columns 3 + ...).
struct PlainThermalStar {
  double Ts, qs, TsRow[6], qsRow[6];
  double TtS, TxS[kDim], QtS[kDim], QxS[kDim * kDim];
};

void plainThermalStar(double ZA, double ZB, double C, double tau, double k, const double* a,
                      const double* b, PlainThermalStar& o) {
  const double w = 1.0 / (ZA + ZB);
  o.Ts = (ZA * a[0] + ZB * b[0] + a[1] - b[1]) * w;
  o.qs = (ZA * ZB * (a[0] - b[0]) + ZB * a[1] + ZA * b[1]) * w;
  for (int c = 0; c < 6; ++c) o.TsRow[c] = o.qsRow[c] = 0.0;
  o.TsRow[0] = ZA * w;
  o.TsRow[3] = ZB * w;
  o.TsRow[1] = w;
  o.TsRow[4] = -w;
  o.qsRow[0] = ZA * ZB * w;
  o.qsRow[3] = -ZA * ZB * w;
  o.qsRow[1] = ZB * w;
  o.qsRow[4] = ZA * w;
  o.TtS = C * o.Ts;
  o.TxS[0] = o.qs;
  o.QtS[0] = tau / k * o.qs;
  for (int i = 1; i < kDim; ++i) {
    o.TxS[i] = a[1 + i];
    o.QtS[i] = tau / k * a[1 + i];
  }
  for (int i = 0; i < kDim; ++i)
    for (int j = 0; j < kDim; ++j)
      o.QxS[i * kDim + j] = i != j ? 0.0 : (i == 0 ? o.Ts : a[0]);
}

CellBasisValues& basis0() {
  static CellBasisValues basis;
  return basis;
}

struct FacetPoint {
  double u0, q0[2], u1, q1[2], vn, nt, s;
};

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Conservation-law physics: fluxes and star values against plain code", opt);

  // ---- (a) the heat-conduction flux hook at a warm interior Assembly point ----
  {
    ThermalRun run;
    std::unique_ptr<ThermalPhysics> physics = run.make();
    ptCoords crds;
    CellBasisValues basis;
    PhyFieldVals fv;
    fv.cVal.init(1, 1, false);
    fv.desc.setFlag(1);
    double state[1 + kDim] = {1.5, 0.6, -0.4};
    qbbench::keep(&state[0]);  // the plain side reloads its inputs at every call
    {
      vTensor<double> t, q;
      t.setOrderType(0, tenFULL);
      t() = state[0];
      q.setOrderDimType(1, kDim, tenFULL);
      for (int i = 0; i < kDim; ++i) q[i] = state[1 + i];
      fv.cVal.getFieldValue(kT, 0) = t;
      fv.cVal.getFieldValue(kQ, 0) = q;
      fv.cVal.getFieldDValue(kT, 0, 0) = unitRows(0, kDim, 0);
      fv.cVal.getFieldDValue(kQ, 0, 0) = unitRows(1, kDim, 1);
    }
    PlainThermal plain{};
    auto ours = [&] {
      physics->preStarHook(crds, fv, basis, 0, 0, intSAssembly);
      qbbench::keep(fv.cVal.getFieldValue(kQx, 0)[0]);
    };
    auto base = [&] {
      qbbench::clobber();
      plainThermal(kC, kTau, kK, state, qbbench::opaque(kDim), plain);
      qbbench::keep(plain.Qx[0]);
    };
    ours();
    base();
    bool same = close(fv.cVal.getFieldValue(kTt, 0)(), plain.Tt);
    for (int c = 0; c <= kDim; ++c)
      same = same && close(rowEntry(fv.cVal.getFieldDValue(kTt, 0, 0), 0, c), plain.TtRow[c]);
    for (int i = 0; i < kDim; ++i) {
      same = same && close(fv.cVal.getFieldValue(kTx, 0)[i], plain.Tx[i]) &&
             close(fv.cVal.getFieldValue(kQt, 0)[i], plain.Qt[i]);
      for (int c = 0; c <= kDim; ++c)
        same = same &&
               close(rowEntry(fv.cVal.getFieldDValue(kTx, 0, 0), i, c), plain.TxRow[i][c]) &&
               close(rowEntry(fv.cVal.getFieldDValue(kQt, 0, 0), i, c), plain.QtRow[i][c]);
    }
    for (int m = 0; m < kDim * kDim; ++m) {
      same = same && close(fv.cVal.getFieldValue(kQx, 0)[m], plain.Qx[m]);
      for (int c = 0; c <= kDim; ++c)
        same = same && close(rowEntry(fv.cVal.getFieldDValue(kQx, 0, 0), m, c), plain.QxRow[m][c]);
    }
    rep.check(same, "the heat-conduction hook's fluxes and rows equal the plain loop's");
    ours();  // the second call finds every entry in place
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 5; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "the heat-conduction flux hook allocates nothing at a warm point");
    rep.add(qbbench::comparePair("heat-conduction flux hook at a warm point, d = 2", opt, ours,
                                 base));
  }

  // ---- (b) heat-conduction Riemann values at a facet point both waves cross ----
  {
    ThermalRun run;
    // The elements own their physics.
    PhyElementBase elements[2];
    ThermalPhysics* owned[2] = {run.make().release(), run.make().release()};
    DescriptorCell cells[2];
    ptCoords crds;
    crds.eCrdFacet.resize(2);
    for (int i = 0; i < 2; ++i) {
      owned[i]->peParent = &elements[i];
      elements[i].physics.push_back(owned[i]);
      cells[i].desc.setFlag(1);
      crds.eCrdFacet[static_cast<std::size_t>(i)].pei = &cells[i];
    }
    // The facet frame with sdxn = 1 and sdt = 0.3: the speed sqrt(k / (tau C)) = 2 on both sides
    // exceeds |sdt|, so the point is not causal.
    PhyGeomInterface geom;
    geom.hasLocalCoord = true;
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);
    form.sdxi[0].resize(kDim);
    form.sdxi[0] = 0.0;
    form.sdxi[0](0) = 1.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = 0.3;
    form.sdxAll.resize(kDim + 1);
    form.sdxAll = 0.0;
    form.sdxAll(0) = 1.0;
    form.sdxAll(kDim) = 0.3;
    form.computeMagnitudes();
    form.setLocalSide(1);
    FacetCrdFlags flags;
    flags.flags = {0, 0};
    flags.index = -1;
    PhyFieldVals fv;
    fv.cellT.ct = interiorT;
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.gProp = &geom;
    fv.peFacet = {&elements[0], &elements[1]};
    fv.pPatch = &run.patch;
    fv.bPPRiemann.resize(2);
    for (blitz::Array<bool, 1>& b : fv.bPPRiemann) {
      b.resize(1);
      b = false;
    }
    double sides[2][1 + kDim] = {{1.5, 0.3, -0.2}, {-0.5, 0.1, 0.4}};
    qbbench::keep(&sides[0][0]);  // the plain side reloads its inputs at every call
    const ValDValReq req{true, true};
    for (int s = 0; s < 2; ++s) {
      PhySideFields& f = fv.rVal.eF[static_cast<std::size_t>(s)];
      vTensor<double> t, v;
      t.setOrderType(0, tenFULL);
      t() = sides[s][0];
      v.setOrderDimType(1, kDim, tenFULL);
      for (int i = 0; i < kDim; ++i) v[i] = sides[s][1 + i];
      f.eVals[kT] = t;
      f.eVals[kQ] = v;
      f.eDValDeF[static_cast<std::size_t>(s)][kT] = unitRows(0, kDim, 0);
      f.eDValDeF[static_cast<std::size_t>(s)][kQ] = unitRows(1, kDim, 1);
      owned[s]->computeSpaceFlux(crds, fv.rVal, req, kDim, s);
      owned[s]->computeTimeFlux(cells[s].desc, crds, fv.rVal, req, kDim, s);
    }
    bool both = false;
    std::vector<PhyFldC> listA, listB;
    listA.reserve(8);
    listB.reserve(8);
    const double Z = kC * std::sqrt(kK / kTau);
    PlainThermalStar plain{};
    auto ours = [&] {
      listA.clear();
      listB.clear();
      owned[0]->Compute_RiemannStarValuesRotated(crds, fv, basis0(), 0, 1, intSAssembly, flags,
                                                 req, both, listA, listB);
      qbbench::keep(fv.rVal.eF[0].eVals[kQxS][0]);
    };
    auto base = [&] {
      qbbench::clobber();
      plainThermalStar(Z, Z, kC, kTau, kK, sides[0], sides[1], plain);
      qbbench::keep(plain.QxS[0]);
    };
    ours();
    base();
    PhySideFields& a = fv.rVal.eF[0];
    bool same = close(a.eVals[kTtS](), plain.TtS);
    for (int i = 0; i < kDim; ++i)
      same = same && close(a.eVals[kTxS][i], plain.TxS[i]) && close(a.eVals[kQtS][i], plain.QtS[i]);
    for (int m = 0; m < kDim * kDim; ++m) same = same && close(a.eVals[kQxS][m], plain.QxS[m]);
    // Rows of C T* and of q* over both sides' unknowns.
    for (int side = 0; side < 2; ++side)
      for (int j = 0; j < 3; ++j) {
        const int col = 3 * side + j;
        same = same &&
               close(rowEntry(a.eDValDeF[static_cast<std::size_t>(side)][kTtS], 0, j),
                     kC * plain.TsRow[col]) &&
               close(rowEntry(a.eDValDeF[static_cast<std::size_t>(side)][kTxS], 0, j),
                     plain.qsRow[col]);
      }
    rep.check(same, "the heat-conduction Riemann values and rows equal the closed form");
    ours();
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 5; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "the heat-conduction Riemann values allocate nothing when warm");
    rep.add(qbbench::comparePair("heat-conduction Riemann values, both waves cross, d = 2", opt,
                                 ours, base));
  }

  // ---- (c) fluxes with rows at points ----
  const double tau = kAdvDiffRelaxationTime, D = kAdvDiffDiffusivity;
  const double v[kDim] = {advDiffVelocityComponent(), advDiffVelocityComponent()};
  std::vector<double> us(kPoints), qs(2 * kPoints);
  for (int p = 0; p < kPoints; ++p) {
    us[static_cast<std::size_t>(p)] = 1.0 + std::sin(0.7 * p);
    qs[static_cast<std::size_t>(2 * p)] = std::cos(0.3 * p);
    qs[static_cast<std::size_t>(2 * p + 1)] = std::sin(1.1 * p + 0.2);
  }
  std::vector<AdvDiffFluxes> oursOut(kPoints);
  std::vector<PlainFluxes> baseOut(kPoints);
  {
    auto ours = [&] {
      const int dim = qbbench::opaque(kDim);
      for (int p = 0; p < kPoints; ++p)
        advDiffFluxes(us[static_cast<std::size_t>(p)], &qs[static_cast<std::size_t>(2 * p)], v,
                      tau, D, dim, oursOut[static_cast<std::size_t>(p)]);
      qbbench::keep(oursOut.back().fluxX[3]);
    };
    auto base = [&] {
      const int dim = qbbench::opaque(kDim);
      for (int p = 0; p < kPoints; ++p)
        plainFluxes(us[static_cast<std::size_t>(p)], &qs[static_cast<std::size_t>(2 * p)], v, tau,
                    D, dim, baseOut[static_cast<std::size_t>(p)]);
      qbbench::keep(baseOut.back().fluxX[3]);
    };
    ours();
    base();
    bool same = true;
    for (int p = 0; p < kPoints; ++p)
      same = same && sameFluxes(oursOut[static_cast<std::size_t>(p)],
                                baseOut[static_cast<std::size_t>(p)], kDim);
    rep.check(same, "fluxes and rows equal the plain loop's at every point");
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 5; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "the flux kernel allocates nothing");
    rep.add(qbbench::comparePair("advDiffFluxes with rows, 256 points, d = 2", opt, ours, base));
  }

  // ---- (c) the flux hook at a warm interior Assembly point ----
  {
    setCoordinateFactsLookup(&plane);
    AdvDiffPhysics physics;
    ptCoords crds;
    CellBasisValues basis;
    GPDescriptor desc;
    PhyFieldVals fv;
    fv.cVal.init(0, 0, true);
    const double u = 2.0, q[kDim] = {0.5, -0.25};
    setState(fv.cVal, u, q[0], q[1]);
    const ValDValReq req{true, true};
    physics.computeFluxes(desc, crds, fv, basis, -1, 0, req);
    PlainFluxes plain{};
    // The plain side reads the point's values from arrays, as a plain code keeps them.
    double state[1 + kDim] = {u, q[0], q[1]};
    qbbench::keep(&state[0]);
    auto ours = [&] {
      physics.computeFluxes(desc, crds, fv, basis, -1, 0, req);
      qbbench::keep(fv.cVal.getFieldValue(PhyFldC(pf_concFlx, XFlux), -1)[0]);
    };
    auto base = [&] {
      qbbench::clobber();
      plainFluxes(state[0], state + 1, v, tau, D, qbbench::opaque(kDim), plain);
      qbbench::keep(plain.fluxX[3]);
    };
    ours();
    base();
    const vTensor<double>& cx = fv.cVal.getFieldValue(PhyFldC(pf_conc, XFlux), -1);
    const vTensor<double>& ft = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, TFlux), -1);
    const vTensor<double>& fx = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, XFlux), -1);
    bool same = true;
    for (int i = 0; i < kDim; ++i) {
      same = same && close(cx[i], plain.concX[i]) && close(ft[i], plain.fluxT[i]);
      for (int j = 0; j < kDim; ++j)
        same = same && close(fx(i, j), plain.fluxX[i * kDim + j]);
    }
    // The rows: derivative of each component with respect to u (coefficient 0) and q_j (1 + j).
    const dTensor& dfx = fv.cVal.getFieldDValue(PhyFldC(pf_concFlx, XFlux), -1, -1);
    for (int k = 0; k < kDim * kDim; ++k) {
      const gVector& g = dfx.tensor[k];
      for (int c = 0; c <= kDim; ++c) {
        const double entry = (c >= g.start() && c < g.start() + g.size()) ? g(c) : 0.0;
        same = same && close(entry, plain.fluxXRow[k][c]);
      }
    }
    rep.check(same, "the hook's fluxes and rows equal the plain loop's");
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 5; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "the flux hook allocates nothing at a warm point");
    rep.add(qbbench::comparePair("computeFluxes at a warm point, d = 2", opt, ours, base));
    setCoordinateFactsLookup(nullptr);
  }

  // ---- (d) characteristic star values, d = 2 ----
  {
    // Coefficients with a visible diffusive speed A, so every count of characteristics occurs.
    const double tauS = 0.7, DS = 0.3;
    std::vector<FacetPoint> points(kPoints);
    for (int p = 0; p < kPoints; ++p) {
      FacetPoint& f = points[static_cast<std::size_t>(p)];
      f.u0 = 1.0 + 0.5 * std::sin(0.9 * p);
      f.q0[0] = std::cos(0.4 * p);
      f.q0[1] = 0.3 * std::sin(1.3 * p);
      f.u1 = 1.0 + 0.5 * std::cos(0.8 * p + 1.0);
      f.q1[0] = std::sin(0.6 * p + 0.5);
      f.q1[1] = -0.2 * std::cos(1.7 * p);
      f.vn = 0.8 * std::sin(0.37 * p);
      f.s = 0.5 + 0.25 * std::cos(0.21 * p);
      f.nt = 1.6 * std::sin(0.53 * p + 0.1) * f.s;
    }
    std::vector<AdvDiffStar> oursStar(kPoints);
    std::vector<PlainStar> baseStar(kPoints);
    auto ours = [&] {
      const int dim = qbbench::opaque(kDim);
      for (int p = 0; p < kPoints; ++p) {
        const FacetPoint& f = points[static_cast<std::size_t>(p)];
        advDiffStarState(f.u0, f.q0, f.u1, f.q1, f.vn, tauS, DS, f.nt, f.s, dim,
                         oursStar[static_cast<std::size_t>(p)]);
      }
      qbbench::keep(oursStar.back().H[1][4]);
    };
    auto base = [&] {
      for (int p = 0; p < kPoints; ++p) {
        const FacetPoint& f = points[static_cast<std::size_t>(p)];
        plainStar(f.u0, f.q0, f.u1, f.q1, f.vn, tauS, DS, f.nt, f.s,
                  baseStar[static_cast<std::size_t>(p)]);
      }
      qbbench::keep(baseStar.back().H[1][4]);
    };
    ours();
    base();
    bool same = true;
    int counts[4] = {};
    for (int p = 0; p < kPoints; ++p) {
      same = same && sameStar(oursStar[static_cast<std::size_t>(p)],
                              baseStar[static_cast<std::size_t>(p)]);
      ++counts[baseStar[static_cast<std::size_t>(p)].k];
    }
    rep.check(same, "star states, fluxes, G and H equal the hand-expanded formulas");
    rep.check(counts[0] > 0 && counts[1] > 0 && counts[2] > 0 && counts[3] > 0,
              "every count of characteristics from side 1 occurs");
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 5; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "the star state allocates nothing");
    rep.add(qbbench::comparePair("advDiffStarState with G and H, 256 facet points, d = 2", opt,
                                 ours, base));
  }
  return rep.finish();
}
