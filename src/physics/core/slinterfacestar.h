// The work record of one interface star evaluation at one integration point of a facet that
// carries an interface between solid elements (fracture, cohesive or frictional contact, bonded
// material interface): the geometry and selector inputs of the point, two side records with the
// material, wave and characteristic data of each side and the five side quantities, the interface
// options and parameters read from the fracture point data, thirteen output quantities, and the
// scratch of the anisotropic slip search and of the bonded solution. Interface quantities are
// held in the facet's local frame (component 0 normal, from side 0 to side 1; 1 and 2
// tangential) as ADiff numbers, so that star values can carry their derivatives with respect to
// the side traces. The interface laws derive from SLInterfaceStarData and give it its star
// computation.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyfldccombination.h"
#include "physics/core/phyphysics.h"
#include "tensor/autodiff.h"
#include "tensor/phytensor.h"

namespace qb {

class SLInterfaceStarData;
struct PhyElementFields;
class PhyMatPtDataScalar;

// A dense matrix of at most 6 x 6 entries held inline: the n x n and 2n x 2n arrays of the
// interface law (n <= 3) never touch the heap.
struct SLSmallMatrix {
  static constexpr int kCapacity = 36;
  int rows = 0;
  int cols = 0;
  std::array<double, kCapacity> entries{};

  // rows x cols zeros; more than kCapacity entries is fatal.
  void resize(int numRows, int numCols);
  // Back to 0 x 0.
  void clear() {
    rows = cols = 0;
    entries.fill(0.0);
  }
  double& operator()(int i, int j) { return entries[static_cast<std::size_t>(i * cols + j)]; }
  double operator()(int i, int j) const {
    return entries[static_cast<std::size_t>(i * cols + j)];
  }
};

// A vector quantity of the interface law with its normal and tangential parts (see
// evaluateVectorParts). For an output quantity, components holds one scalar.
struct SLInterfaceVectorParts {
  vTensor<ADiff> components;
  ADiff normal;
  ADiff normalPart;            // regularized positive part of normal
  vTensor<ADiff> tangential;
  ADiff tangentialSquared;
  ADiff tangentialNorm;        // regularized
  vTensor<ADiff> tangentialDirection;
  double tangentialAngle = 0.0; // atan2(t2, t1) in three dimensions, else 0
  ADiff effectiveNorm;         // regularized sqrt(beta^2 tangentialSquared + normalPart^2)

  SLInterfaceVectorParts() = default;
  SLInterfaceVectorParts(const SLInterfaceVectorParts&) = default;
  // Member by member; the tensors copy their entries.
  SLInterfaceVectorParts& operator=(const SLInterfaceVectorParts&) = default;
  ~SLInterfaceVectorParts() = default;

  // Every member back to its default; nothing is allocated.
  void reset();
};

// One slot of a side or one output quantity.
struct SLInterfaceQuantity {
  static constexpr int kNumCandidates = 3; // 0 bonded, 1 slip, 2 separated

  vTensor<double> value;      // plain value (outputs: the scalar written to the output field)
  vTensor<double> spare1;
  vTensor<double> spare2;
  SLInterfaceVectorParts parts;
  vTensor<ADiff> target;      // the star value being formed
  std::vector<SLInterfaceVectorParts> candidates =
      std::vector<SLInterfaceVectorParts>(kNumCandidates);

  void reset();
};

// Side quantities.
enum SLInterfaceSideQuantity {
  sliq_traction = 0,
  sliq_velocity = 1,
  sliq_displacement = 2,
  sliq_velocityJump = 3,     // v of side 1 - v of side 0 (side 0's slot)
  sliq_displacementJump = 4, // u of side 1 - u of side 0 (side 0's slot)
  SLInterfaceSideQuantity_SIZE = 5
};

// Output quantities, each a scalar.
enum SLInterfaceOutput {
  slio_wBonded = 0,
  slio_wSlip = 1,
  slio_wSeparated = 2,
  slio_damageInput = 3,
  slio_damage = 4,
  slio_contactFraction = 5,
  slio_stickFraction = 6,
  slio_effectiveTraction = 7,
  slio_damageTarget = 8,
  slio_damageRateLaw = 9,
  slio_damageRateVelocity = 10,
  slio_damageRate = 11,
  slio_frictionCoefficient = 12,
  SLInterfaceOutput_SIZE = 13
};

struct SLInterfaceSideData {
  // The side's material object (stiffness entries by Voigt pair), its stiffness (order 2, Voigt
  // form) and its compliance (made on demand), all owned; null until filled.
  std::unique_ptr<vTensor<double>> materialObject;
  std::unique_ptr<vTensor<double>> stiffness;
  std::unique_ptr<vTensor<double>> compliance;
  GPDescriptor materialDescriptor;
  double rho = 1.0;
  int planeMode = 1;
  int anisotropic = 0;
  double E = 1.0;
  double nu = 0.3;
  // Set by the physics that fills rho, E, nu, the plane mode and the anisotropy from the side's
  // material; the law refuses a side whose material was never filled, since the defaults above
  // would silently stand in for it.
  bool materialSet = false;
  // Wave speeds; negative until computed.
  double cd = -1.0;
  double cs = -1.0;
  std::vector<double> impedances; // rho c of each wave, in the order of waveSpeeds
  SLSmallMatrix acousticTensor;   // n C n / rho in the local frame
  SLSmallMatrix polarizations;    // row k: polarization of wave k
  SLSmallMatrix scaledByAdmittance;
  SLSmallMatrix scaledByImpedance;
  SLSmallMatrix impedanceMatrix;  // R^T diag(Z) R
  SLSmallMatrix admittanceMatrix; // R^T diag(1/Z) R
  std::vector<double> waveSpeeds; // descending
  // The facet normal that rotates an anisotropic stiffness (borrowed), null when none.
  const vTensor<double>* normal = nullptr;
  int n = -1;
  int twoN = 2;
  SLSmallMatrix characteristicMatrix;
  SLSmallMatrix characteristicInverse;
  // Traction-star, velocity-star, momentum-star and strain-star combinations of non-vertical
  // facets.
  std::array<PhyFldCCombinationSet, 4> combinations;
  std::array<SLInterfaceQuantity, SLInterfaceSideQuantity_SIZE> quantities;
  // Per-wave characteristic projectors (a variant the star code leaves empty).
  std::vector<std::pair<SLSmallMatrix, SLSmallMatrix>> waveProjectors;
  std::vector<std::pair<SLSmallMatrix, SLSmallMatrix>> waveProjectorsInverse;
  // The full coordinates of the point the record was filled at (the interface laws read them).
  std::vector<double> pointCoordinates;
  // The record the side belongs to (borrowed), null until a facet point fills the record.
  SLInterfaceStarData* owner = nullptr;

  SLInterfaceSideData() = default;
  SLInterfaceSideData(SLInterfaceSideData&&) = default;
  SLInterfaceSideData& operator=(SLInterfaceSideData&&) = default;
  ~SLInterfaceSideData() = default;

  void reset();
};

// One trial direction of the anisotropic three-dimensional slip search.
struct SLInterfaceDirectionTrial {
  double cosTheta = 0.0;
  double sinTheta = 0.0;
  double theta = 0.0;
  double coupling = 0.0;         // projected coupling b
  double compliance = 0.0;       // quadratic compliance a
  double tensionLimit = 0.0;
  double cohesion = 0.0;
  double mu = 0.0;               // friction coefficient at theta
  double slipRate = 0.0;         // lambda
  double normalAfterSlip = 0.0;  // normal traction after slip
  double bondedShear = 0.0;      // projected bonded shear tau
  double slipShear = 0.0;
  double power = 0.0;
  bool valid = false;
};

// The interface law lives in a library above the physics core; it installs itself here once at
// start-up and is never changed after. The law fills the star values of one filled record.
using SLInterfaceStarLaw = void (*)(SLInterfaceStarData& record);
// Installs law (null uninstalls it: the record's star computation stops again).
void registerInterfaceStarLaw(SLInterfaceStarLaw law);
// The installed law, null when none is.
SLInterfaceStarLaw installedInterfaceStarLaw();

class SLInterfaceStarData {
public:
  static constexpr int kNumSides = 2;

  SLInterfaceStarData();
  SLInterfaceStarData(const SLInterfaceStarData&) = delete;
  SLInterfaceStarData& operator=(const SLInterfaceStarData&) = delete;
  // The field values, the fracture data and a caller's field table are borrowed and never
  // deleted; a field table the record made for itself goes with it.
  virtual ~SLInterfaceStarData();

  // The interface law's star values from the filled record; it may add to inSituEnergy. The base
  // runs the law installed at start-up (registerInterfaceStarLaw) and stops, naming itself, when
  // none is installed.
  virtual void computeStarValues();

  // Every member back to its default, the storage of vectors kept, so that one record serves
  // point after point and nothing of one point reaches the next.
  void resetForPoint();
  // Each output's value from component 0 of its parts, or its default when that is empty; an
  // unset candidate weight stops with "Value cannot be extracted".
  void setOutputDefaults();
  // The caller's field table, or one with the solid defaults that the record makes and owns.
  const PhyFldCTable& fieldTable();

  // ---- Inputs of the point ----
  bool boundaryFacet = false;       // the number of sides is 2 - boundaryFacet
  double sdxTime = 0.0;             // time component of the spacetime normal
  double sdxn = 0.0;                // length of its spatial part
  bool vertical = false;            // the time component of the normal is negligible
  // The caller's flag and request, passed on unchanged to the field transfers (low byte the
  // flag, high byte request.derivative, set in the Assembly stage).
  int callerFlag = 1;
  ValDValReq request;
  double timeCoordinate = 0.0;
  int interfaceType = 0;            // kind of a boundary interface (a BndryFT value)
  bool regularize = true;           // norms of vector parts use the regularization functions
  // The fracture point data of the interface (borrowed), null when it has none.
  PhyMatPtDataScalar* fractureData = nullptr;
  // Boundary interfaces: velocity mask and traction mask, 1 where the ghost side's component is
  // held constant.
  std::array<vTensor<int>, 2> fixedComponentMasks;
  double damageUpperBound = 1.0;    // upper bound of the interfacial damage clamp
  // The facet's field values (borrowed): side traces are read and star values written there.
  PhyElementFields* fieldValues = nullptr;
  // The point's local frame, one row per axis; the caller's boundary type; the point.
  std::vector<std::vector<double>> rotation;
  BndryFT bndryT = noneBndryT;
  VECTOR spaceCoordinates;
  // Limits of the interfacial damage source, from the first tensor field of the damage physics.
  double mxV4SrcZero = 0.0;
  bool srcZeroFldGtmxV = false;

  // ---- Shapes and sides ----
  bool isotropic = false;
  int numComponents = 0;
  bool vectorMode = true;
  std::array<int, 4> stressShape{{3, 2, 2, 1}};  // components, order, dimension, tensor type
  std::array<int, 3> velocityShape{{2, 1, 0}};   // dimension, order, tensor type
  int numSides = 2;
  int lastMaterialSide = 0;
  std::vector<SLInterfaceSideData> sides;
  // The sub-configuration's field table (borrowed), null until given or made.
  const PhyFldCTable* starFieldTable = nullptr;
  const std::map<int, int>* flagMap = nullptr;
  const std::map<int, double>* parameterMap = nullptr;
  std::array<SLInterfaceQuantity, SLInterfaceOutput_SIZE> outputs;
  bool computeDerivatives = false;
  // Sum of tau0_i^2 / Z of the in-situ traction; the caller adds weight x this to its total.
  double inSituEnergy = 0.0;
  bool bondedRequired = true;
  std::vector<PhyFldCComponent> derivativeVariables;
  int primarySide = 0;
  int secondarySide = 1;
  std::array<int, 2> materialSideOf{{0, 1}};
  bool sameMaterial = false;
  bool hasFracture = false;

  // ---- Interface options and parameters ----
  double beta = 0.0;
  double betaDelU = 0.0;
  double dcont = 0.0;
  double dsep = 0.0;
  double stressScale = 0.001;
  double velocityScale = 0.0;
  double lengthScale = 1.0;
  int damageMode = 0;          // SLFF_InterfacialDamageModeType
  int contactMode = 0;         // SLFF_ContactType
  int slipMode = 0;            // SLFF_SlipType
  int forceSlipSolutions = 1;
  int frictionModel = 0;       // SLFF_FrictionType
  bool frictionIsotropic = true;
  std::vector<double> muStatic;
  std::vector<double> muDynamic;
  double dc = 0.0;
  double weakeningRegRatio = 0.001;
  double weakeningExponent = 2.0;
  int damageTractionModel = 0; // SLFF_InterfacialDamageTractionType
  vTensor<double> inSituTraction;
  bool hasInSitu = false;

  // ---- Scratch of the slip search and the bonded solution ----
  std::array<ADiff, 2> bondedTangential;
  std::array<double, 2> bondedTangentialValue{{0.0, 0.0}};
  ADiff bondedNormal;
  double bondedNormalValue = 0.0;
  int numDirections = 180;
  std::vector<SLInterfaceDirectionTrial> directionTrials;
  int bestDirection = -1;
  double bestAngle = 0.0;
  double bestPower = 0.0;
  SLSmallMatrix impedanceSum;
  SLSmallMatrix admittanceSum;
  SLSmallMatrix impedanceSumInv;
  SLSmallMatrix admittanceSumInv;
  double admittanceNN = 0.0;
  SLSmallMatrix admittanceNT;
  SLSmallMatrix admittanceTT;
  SLSmallMatrix schurTT;
  SLSmallMatrix slipCompliance;
  SLSmallMatrix couplingTN;
  SLSmallMatrix normalCoupling;
  vTensor<ADiff>* starTractionTarget = nullptr;
  std::vector<vTensor<ADiff>*> starVelocityTargets;

private:
  std::unique_ptr<PhyFldCTable> m_ownStarFieldTable;
};

}  // namespace qb
