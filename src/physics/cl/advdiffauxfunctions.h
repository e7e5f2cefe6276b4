// Point kernels of the advection-diffusion physics: a concentration u carried by a velocity v and
// diffused through a relaxed flux q,
//   du/dt + div(v u + q) + S_u = 0,
//   d(tau q)/dt + div(tau q (x) v + D u I) + S_q = 0   (S_q holds the relaxation term q).
// Fluxes with their rows, the exact characteristic star state of a facet, boundary values by
// boundary kind and the polynomial (manufactured) solution. Everything works in fixed-size
// storage for up to three space dimensions: nothing here allocates per point.
#pragma once

#include <map>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phyfldcmap.h"
#include "tensor/phytensor.h"

namespace qb {

class PolyFields;

// The hard-wired coefficients of the physics.
constexpr double kAdvDiffRelaxationTime = 1.0;
constexpr double kAdvDiffDiffusivity = 1e-7;
constexpr double kAdvDiffMaxAdvectionSpeed = 1.5;
// Both components of the advection velocity (the rest are 0).
double advDiffVelocityComponent();

// The fluxes at a point of dim (1..3) dimensions with their rows with respect to
// (u, q_0, ..., q_{dim-1}) (column 0 u, column 1 + j q_j):
//   concX_i = v_i u + q_i, fluxT_i = tau q_i, fluxX(i, j) = tau q_i v_j + D u delta_ij
// (fluxX stored row by row, i * dim + j). The time flux of u is u itself. Only the entries of
// the dimension are written (rows dim + 1 wide): the others keep what the record held, zero in a
// fresh record.
struct AdvDiffFluxes {
  int dim = 0;
  double concX[3] = {};
  double concXRow[3][4] = {};
  double fluxT[3] = {};
  double fluxTRow[3][4] = {};
  double fluxX[9] = {};
  double fluxXRow[9][4] = {};
};
void advDiffFluxes(double u, const double* q, const double* v, double tau, double D, int dim,
                   AdvDiffFluxes& out);

// The characteristic star state of a facet between side 0 and side 1 in the facet's frame (axis 0
// the normal). Per side W = (u, tau q_0, ..., tau q_{d-1}); the normal flux is J W with
// J(0,0) = vn, J(0,1) = 1/tau, J(1,0) = D, J(k,k) = vn. k characteristics (in the order
// vn - A, vn (d - 1 times), vn + A, A = sqrt(D/tau)) come from side 1.
struct AdvDiffStar {
  int dim = 0;
  int fromSide1 = 0;     // k
  double W[4] = {};      // W*
  double F[4] = {};      // J W*
  // Derivatives with respect to (u0, q0_0..q0_{d-1}, u1, q1_0..q1_{d-1}): column j for side 0,
  // column d + 1 + j for side 1.
  double G[4][8] = {};
  double H[4][8] = {};
};
// k: 0 when nt < (vn - A) s; else 1 when nt <= vn s; else d when nt <= (vn + A) s; else d + 1.
int advDiffCharacteristicsFromSide1(double nt, double s, double vn, double A, int dim);
// dim 2 or 3; q0 and q1 hold dim components. Only the entries of the dimension are written (W,
// F and the rows of G and H dim + 1 long, G and H 2 (dim + 1) wide): the others keep what the
// record held, zero in a fresh record.
void advDiffStarState(double u0, const double* q0, double u1, const double* q1, double vn,
                      double tau, double D, double nt, double s, int dim, AdvDiffStar& out);

// The boundary values of boundary kind `kind` in n dimensions into values and flags (flag 1 for a
// prescribed component, created entries zero-filled). Kinds 3 and 4 prescribe nothing; 5 gives
// u = 0; any other u = 1; both give q = 0 and tau q = 0 (components 0 and 1 of q flagged, every
// component of its time flux flagged). True when u was prescribed.
bool advDiffBoundaryValues(int kind, int n, std::map<PhyFldC, vTensor<double>>& values,
                           std::map<PhyFldC, vTensor<int>>& flags);

// The time-flux entries of prescribed boundary values: with concFlag, (conc, tFlx) = (conc, .)
// with flag 1; with fluxFlag, (concFlx, tFlx) a vector of n with component 0 = tau
// (concFlx, .)[0], flagged on component 0 only.
struct AdvDiffTimeFluxBoundary {
  std::map<PhyFldC, vTensor<double>>* values = nullptr;
  std::map<PhyFldC, vTensor<int>>* flags = nullptr;
  int n = 0;
  bool concFlag = false;
  bool fluxFlag = false;
  double tau = 0.0;
};
void advDiffTimeFluxBoundaryValues(AdvDiffTimeFluxBoundary record);

// The polynomial solution (field 0 u, field 1 q, field 2 v) at (x, t) for n space dimensions:
// (conc, .), (concFlx, .) and (Vel, Src); with a non-zero sourceFlag also the manufactured sources
//   (conc, Src) = -du/dt - v.grad u - div q,
//   (concFlx, Src)_i = -q_i - tau ((v.grad) q_i + dq_i/dt) - D du/dx_i,
// the second including the negative of the relaxation term. Stops when n is not the fields'
// space dimension. side is not read.
template <class FieldMap>
void evalAdvDiffPolySolution(const PolyFields& polyFields, int side, FieldMap& values,
                             int sourceFlag, double D, double tau, int n, const VECTOR& x,
                             double t);

}  // namespace qb
