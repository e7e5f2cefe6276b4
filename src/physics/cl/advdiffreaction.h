// The advection-diffusion-reaction route: a physics' fields at a side of a point are mapped onto one
// scalar conservation law in relaxation form,
//   d_t(Ct u) + d_x(v Ct u + q + G(u)) = -R u,   d_t(tau q) + d_x(K u) = -q,
// and the star values on facets come from one of three solvers (LDG, HLL, the exact two-wave
// solution of the linear relaxation system), with their derivatives with respect to both sides.
// The electromagnetic physics is the only user: u = Hz, q = (Ey, -Ex).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "config/phyfldccombination.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/autodiff.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyFieldVals;
struct PhyElementFields;
class PhyElementBase;

// ---- small tensor helpers ----

// target := (0, 0, 0) with target[1] = flux[0] and, for n = 2, target[0] = -flux[1].
void fluxToEVector(const vTensor<ADiff>& flux, vTensor<ADiff>& target, int n);
// target := a 3 x n matrix of zeros whose row 2 is the n-component flux.
void setHzFluxRow(const vTensor<double>& flux, vTensor<double>& target, int n);

// ---- the side record ----

// The conservation law's values and coefficients of one physics at one side of a point.
class PhySideData : public PhyReactionRecord {
public:
  enum Coefficient { cC = 1, cCt = 2, cTau = 3, cK = 4, cV = 6, cR = 7, cEps = 8 };
  static constexpr int kNumCoefficients = 9;

  bool uIsFieldComponent = false;
  int uOrder = 0;
  int n = 2;
  bool derivatives = false;
  bool rotated = false;
  // Rows are the local axes in Cartesian components (copied from the point's geometry).
  std::array<std::array<double, 3>, 3> localBasis{};
  vTensor<double> u;
  int fluxMode = 0;
  bool hasRFlux = true;
  bool hasLAdv = true;
  int fluxFieldKind = 0;
  int fluxSecond = 0;
  bool muNonzero = true;
  bool thirdPresent = true;
  bool tauNonzero = true;
  bool sigmaHNonzero = true;
  bool sigmaENonzero = true;
  bool boundarySide = false;
  // 0 u, 1 q, 2 third value, 3 G.
  std::array<vTensor<double>, 4> values;
  std::array<vTensor<double>, kNumCoefficients> coefficients;
  vTensor<ADiff> uAD;
  vTensor<ADiff> GAD;
  vTensor<double> GValues;
  vTensor<double> dGdu;
  // The derivative records of the last storeFlux (also handed to the field values).
  std::vector<PhyFldCCombination> fluxRecords;

  PhySideData() = default;
  std::unique_ptr<PhyReactionRecord> clone() const override;

  // Component 0 of a coefficient, 0 when it was not set.
  double coefficient(int i) const;

  // Physics type 4 only ("Invalid formulation type\n"). Fills the record from the side's fields
  // and, with a flux mode, computes and stores the nonlinear flux (field EMHfX).
  void computeSideValues(int physicsType, PhyFieldVals& fieldVals, int e_Index,
                         bool wantDerivatives, bool boundary);
  void setFromEMFields(int e_Index, PhyFieldVals& fieldVals, bool wantDerivatives);
  // G and dG/du for the flux mode: 2 gives G = (k u^2, u) with k half the added diffusion factor.
  void computeNonlinearFlux();
  // Writes G at e_Index of fields as the value of (phyF_flux, Val) and, when derivatives are
  // wanted, its derivative records with respect to (phyF_u, Val).
  void storeFlux(int phyF_u, int phyF_flux, PhyElementFields& fields, int e_Index);

  // The flux-mode evaluation with an explicit diffusion factor (used by computeNonlinearFlux).
  void computeNonlinearFlux(double addedDiffusionFactor);
};

// ---- the solvers ----

// The prepared inputs of one facet point of the scalar case: per side s the values (component 0
// of q and G), the conserved input Ct u, and the coefficients; the relaxation time of each side
// is the one the caller chose (coefficient 3 or the pseudo relaxation time).
struct AdrStarInputs {
  std::array<ADiff, 2> u, q, G, Cu;
  std::array<double, 2> C{{0.0, 0.0}}, Ct{{0.0, 0.0}}, tau{{0.0, 0.0}}, K{{0.0, 0.0}},
      v{{0.0, 0.0}}, dGdu{{0.0, 0.0}};
  bool hasLAdv = false, hasRFlux = true, hasNLFlux = false;
  int uOrder = 0;
  // 0 on interior facets; 1 exterior u given, 2 exterior q given, 3 both, 4 neither.
  int boundaryType = 0;
  bool slotProducts = true;
  int sideMode = 1;
  int cAdMode = 1;
  bool sameUpwind = false;
  // A wave of speed S leaves through side 0 when nx S + nt >= 0 and through side 1 when <= 0.
  double nx = 1.0, nt = 0.0;
  // LDG: 0 averages, 1 upwind by the sign of n.beta, 2 weighted by sqrt(K/C).
  int epa = 1;
  double nDotBeta = 0.0;
  bool penaltyOn = false;
  double alphaBar = 0.0;
  bool penaltyScaled = false;
  double h = -1.0;
  double hPower = 1.0;
  bool elliptic = false;
};

struct AdrStarOutputs {
  ADiff u, q, G, vCu;
  bool hasG = false, hasVCu = false, hasQ = false;
  // The per-slot conserved and relaxation values (roles 4 and 5), when the solver sets them.
  std::array<ADiff, 2> conserved, relaxation;
  bool hasConserved = false, hasRelaxation = false;
  // The side all of whose q components the star takes (-1: only component 0 is a star value).
  int qUpwindSide = -1;
};

void computeStarLDG(const AdrStarInputs& in, AdrStarOutputs& out);
void computeStarHLL(const AdrStarInputs& in, AdrStarOutputs& out);
void computeStarLinearRiemann(const AdrStarInputs& in, AdrStarOutputs& out);

// ---- the pair of sides of a facet point ----

class PhySideDataPair : public PhyReactionRecord {
public:
  static constexpr int kRoles = 11;
  double nx = 0.0, nt = 0.0;
  // The sub-configuration index of the physics (set by setUp): its material blocks give the
  // material kind of each side.
  int physicsIndex = 0;
  double h = -1.0;
  // The integration cell h was computed for: h is kept only on the same cell.
  const void* hCell = nullptr;
  bool slotProducts = false;
  int cAdMode = 1;
  int sideMode = 1;
  bool sameUpwind = false;
  bool pseudo = true;
  std::array<double, 2> pseudoTau{{1.0, 1.0}};
  std::array<PhySideData*, 2> sides{{nullptr, nullptr}};
  std::array<bool, 2> owned{{false, false}};
  std::array<int, kRoles> roleField{};
  int boundaryType = 0;
  PhyElementFields* target = nullptr;
  std::array<std::array<vTensor<ADiff>, kRoles>, 2> roles;
  std::array<std::array<vTensor<double>, kRoles>, 2> roleValues;
  std::array<std::vector<PhyFldCCombination>, 2> records;
  // Per side: u, q as ADiff, and their index maps.
  std::array<vTensor<ADiff>, 2> uIn, qIn, GIn;
  std::array<vTensor<int>, 2> uMap, qMap;
  std::vector<PhyFldCComponent> indexTable;
  std::vector<double> indexSign;
  int numIndependent = 0;
  // Copies from side record 0.
  int n = 2, uOrder = 0, fluxMode = 0, numSlots = 2;
  bool interior = true, uIsFieldComponent = false, derivatives = false;
  bool hasRFlux = true, hasLAdv = false, hasNLFlux = false;

  PhySideDataPair() = default;
  PhySideDataPair(const PhySideDataPair&) = delete;
  PhySideDataPair& operator=(const PhySideDataPair&) = delete;
  ~PhySideDataPair() override;
  std::unique_ptr<PhyReactionRecord> clone() const override;

  // Physics type 4 only ("Invalid physics type\n"). True.
  bool computeStarValues(int physicsType, int physicsIndex, PhyFieldVals& fieldVals,
                         bool wantDerivatives);
  bool computeStarValuesEM(int physicsIndex, PhyFieldVals& fieldVals, bool wantDerivatives);

  // Boundary type from the flags of Hz (component 2 of EMH's flags) and Ey (component 1 of
  // EME's flags, -1 when there is no EME flag tensor).
  static int boundaryTypeFromFlags(int flagHz, int flagEy);

  // The steps of computeStarValuesEM in order. setUp finds (or makes) the side records, the
  // boundary type, the facet orientation and the copies of side 0's flags, and returns n . beta
  // for the LDG upwind choice.
  double setUp(int physicsIndex, PhyFieldVals& fieldVals, bool wantDerivatives);
  // Replaces the side records by borrowed ones (owned ones are deleted).
  void borrowSides(PhySideData* side0, PhySideData* side1);
  void seedIndependentVariables();
  void computeSideFluxesADiff();
  // The conserved input of a side is Ct u, or ln(u) on a side whose electromagnetic material is
  // of the logarithmic kind (u <= 0 stops with "log() invalid.\n").
  void computeStar(PhyFieldVals& fieldVals, double nDotBeta);
  void collectValuesAndDerivatives();
  void storeStarValues();

private:
  void releaseOwned();
};

// Makes the holder's records (side data, pairs) and installs the two evaluation services.
void installAdvDiffReactionRoute();

}  // namespace qb
