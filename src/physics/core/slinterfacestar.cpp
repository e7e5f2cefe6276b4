/*
 * Prepares the work record of an interface star evaluation and hands it to a law installed from
 * outside. One record serves many points: resetForPoint wipes it, the caller fills it, and
 * computeStarValues passes the whole record to the law, which writes its results back into it.
 * setOutputDefaults then turns the outputs into plain scalars, and needs the three candidate
 * weights to be present in their parts by that time. The law pointer is shared by all records of
 * the process.
 */
#include "physics/core/slinterfacestar.h"

#include "common/processstate.h"

namespace qb {

namespace {

SLInterfaceStarLaw& interfaceStarLawSlot() {
  static SLInterfaceStarLaw law = nullptr;
  return law;
}

void resetInterfaceStarLaw() { interfaceStarLawSlot() = nullptr; }

// Per process: the fracture library installs its law once at start-up.
const StateResetRegistrar kInterfaceStarLawReset("interface star law", StateScope::PerProcess,
                                                 &resetInterfaceStarLaw);

}  // namespace

void registerInterfaceStarLaw(SLInterfaceStarLaw law) { interfaceStarLawSlot() = law; }

SLInterfaceStarLaw installedInterfaceStarLaw() { return interfaceStarLawSlot(); }

void SLInterfaceStarData::computeStarValues() {
  const SLInterfaceStarLaw law = interfaceStarLawSlot();
  if (law == nullptr)
    QB_FATAL(std::string("SLInterfaceStarData::computeStarValues is not available\n"));
  law(*this);
}

// Only the product of the sizes is limited: 6 x 6 = 36 fits, 7 x 6 = 42 stops. Earlier entries are
// not carried over, because an entry sits at i * cols + j and a new column count would give it
// another meaning.
void SLSmallMatrix::resize(int numRows, int numCols) {
  QB_CHECK(numRows >= 0 && numCols >= 0 && numRows * numCols <= kCapacity,
           "an interface matrix of " + std::to_string(numRows) + " x " + std::to_string(numCols) +
               " entries exceeds its capacity\n");
  rows = numRows;
  cols = numCols;
  entries.fill(0.0);
}

void SLInterfaceVectorParts::reset() {
  components.clear();
  normal = 0.0;
  normalPart = 0.0;
  tangential.clear();
  tangentialSquared = 0.0;
  tangentialNorm = 0.0;
  tangentialDirection.clear();
  tangentialAngle = 0.0;
  effectiveNorm = 0.0;
}

void SLInterfaceQuantity::reset() {
  value.clear();
  spare1.clear();
  spare2.clear();
  parts.reset();
  target.clear();
  // Restores the count of three if it was changed; entries that were already there keep their
  // contents through resize, hence the reset of each one below.
  candidates.resize(kNumCandidates);
  for (SLInterfaceVectorParts& candidate : candidates) candidate.reset();
}

void SLInterfaceSideData::reset() {
  // The three owned tensors are freed here, so a raw pointer taken from them for one point must
  // not be used after the reset. The normal and the owner further down are borrowed and are merely
  // forgotten.
  materialObject.reset();
  stiffness.reset();
  compliance.reset();
  materialDescriptor = GPDescriptor();
  rho = 1.0;
  planeMode = 1;
  anisotropic = 0;
  E = 1.0;
  nu = 0.3;
  materialSet = false;
  cd = -1.0;
  cs = -1.0;
  impedances.clear();
  for (SLSmallMatrix* m : {&acousticTensor, &polarizations, &scaledByAdmittance,
                           &scaledByImpedance, &impedanceMatrix, &admittanceMatrix,
                           &characteristicMatrix, &characteristicInverse})
    m->clear();
  waveSpeeds.clear();
  normal = nullptr;
  n = -1;
  twoN = 2;
  for (PhyFldCCombinationSet& set : combinations) set = PhyFldCCombinationSet();
  for (SLInterfaceQuantity& q : quantities) q.reset();
  waveProjectors.clear();
  waveProjectorsInverse.clear();
  pointCoordinates.clear();
  owner = nullptr;
}

// The sides exist from construction on, with the defaults of their declaration, so a new record
// can be filled without a reset first.
SLInterfaceStarData::SLInterfaceStarData() : sides(kNumSides) {}

SLInterfaceStarData::~SLInterfaceStarData() = default;

// The values repeat the member initializers of the class by hand. A member added there, or a
// default changed there, needs the same change here, or a reused record differs from a new one.
void SLInterfaceStarData::resetForPoint() {
  boundaryFacet = false;
  sdxTime = 0.0;
  sdxn = 0.0;
  vertical = false;
  callerFlag = 1;
  request = ValDValReq();
  timeCoordinate = 0.0;
  interfaceType = 0;
  regularize = true;
  fractureData = nullptr;
  for (vTensor<int>& mask : fixedComponentMasks) mask.clear();
  damageUpperBound = 1.0;
  fieldValues = nullptr;
  for (std::vector<double>& row : rotation) row.clear();
  rotation.clear();
  bndryT = noneBndryT;
  spaceCoordinates.free();
  mxV4SrcZero = 0.0;
  srcZeroFldGtmxV = false;

  isotropic = false;
  numComponents = 0;
  vectorMode = true;
  stressShape = {{3, 2, 2, 1}};
  velocityShape = {{2, 1, 0}};
  numSides = 2;
  lastMaterialSide = 0;
  sides.resize(kNumSides);
  for (SLInterfaceSideData& side : sides) side.reset();
  // The pointer may refer to the record's own table, which the next statement frees, so the two
  // are dropped together; fieldTable() makes a new table when next asked.
  starFieldTable = nullptr;
  m_ownStarFieldTable.reset();
  flagMap = nullptr;
  parameterMap = nullptr;
  for (SLInterfaceQuantity& q : outputs) q.reset();
  computeDerivatives = false;
  inSituEnergy = 0.0;
  bondedRequired = true;
  derivativeVariables.clear();
  primarySide = 0;
  secondarySide = 1;
  materialSideOf = {{0, 1}};
  sameMaterial = false;
  hasFracture = false;

  beta = 0.0;
  betaDelU = 0.0;
  dcont = 0.0;
  dsep = 0.0;
  stressScale = 0.001;
  velocityScale = 0.0;
  lengthScale = 1.0;
  damageMode = 0;
  contactMode = 0;
  slipMode = 0;
  forceSlipSolutions = 1;
  frictionModel = 0;
  frictionIsotropic = true;
  muStatic.clear();
  muDynamic.clear();
  dc = 0.0;
  weakeningRegRatio = 0.001;
  weakeningExponent = 2.0;
  damageTractionModel = 0;
  inSituTraction.clear();
  hasInSitu = false;

  for (ADiff& a : bondedTangential) a = 0.0;
  bondedTangentialValue = {{0.0, 0.0}};
  bondedNormal = 0.0;
  bondedNormalValue = 0.0;
  numDirections = 180;
  directionTrials.clear();
  bestDirection = -1;
  bestAngle = 0.0;
  bestPower = 0.0;
  for (SLSmallMatrix* m : {&impedanceSum, &admittanceSum, &impedanceSumInv, &admittanceSumInv,
                           &admittanceNT, &admittanceTT, &schurTT, &slipCompliance, &couplingTN,
                           &normalCoupling})
    m->clear();
  admittanceNN = 0.0;
  starTractionTarget = nullptr;
  starVelocityTargets.clear();
}

// A table set by the caller wins. Otherwise the record's own one is made at the first call and
// remembered in starFieldTable, so later calls return the same object until resetForPoint.
const PhyFldCTable& SLInterfaceStarData::fieldTable() {
  if (starFieldTable == nullptr) {
    if (!m_ownStarFieldTable) {
      m_ownStarFieldTable = std::make_unique<PhyFldCTable>();
      m_ownStarFieldTable->setSLDefaults();
    }
    starFieldTable = m_ownStarFieldTable.get();
  }
  return *starFieldTable;
}

// With the modes as resetForPoint leaves them (all 0), an output without components gets 0, except
// the stick fraction (1, since slipMode is 0) and the friction coefficient (0.4).
void SLInterfaceStarData::setOutputDefaults() {
  // Interfacial damage on, contact on, slip off: the defaults of a law that set nothing.
  const double defaults[SLInterfaceOutput_SIZE] = {
      0.0,
      0.0,
      0.0,
      damageMode == 1 ? 1.0 : 0.0,
      0.0,
      contactMode == 1 ? 1.0 : 0.0,
      slipMode == 0 ? 1.0 : 0.0,
      0.0,
      0.0,
      0.0,
      0.0,
      0.0,
      0.4};
  for (int i = 0; i < SLInterfaceOutput_SIZE; ++i) {
    SLInterfaceQuantity& q = outputs[static_cast<std::size_t>(i)];
    double x = defaults[i];
    // Only the plain number of component 0 is taken; its derivatives stay in parts. The first
    // three outputs are the candidate weights and must have a component, so their 0.0 entries in
    // the table are never written out.
    if (!q.parts.components.isEmpty() && q.parts.components.numComponents() > 0)
      x = q.parts.components[0].value;
    else if (i <= slio_wSeparated)
      QB_FATAL("Value cannot be extracted");
    // Shapes the value as a scalar only when it is not one yet, so a repeated call just overwrites
    // the number.
    if (q.value.isEmpty() || q.value.getOrder() != 0) q.value.setOrderDimType(0, 1, tenFULL);
    q.value[0] = x;
  }
}

}  // namespace qb
