// The electromagnetic physics object: construction, binding to its sub-configuration and material
// block, term factors, field lists, wave speed and the small operations of the base. The point
// computations are in emphysics_cells.cpp.
#include "physics/em/emphysics.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emsubconfig.h"

namespace qb {

// The two bound pointers are raw and borrowed, so destruction frees neither the sub-configuration
// nor the material block; both must outlive their use here.
EMPhysics::~EMPhysics() = default;

int EMPhysics::initSubConfigData() {
  const int key = peParent != nullptr ? peParent->elementDescriptor().getFlag() : 0;
  return bindToMaterial(key);
}

// Binding goes in two steps: the sub-configuration first, then the material block looked up in it.
// Calling again with another key rebinds both pointers.
int EMPhysics::bindToMaterial(int key) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  emSubConf = dynamic_cast<EMSubConfig*>(&sub);
  if (emSubConf == nullptr)
    QB_FATAL("the sub-configuration of an EM physics is not an EM sub-configuration\n");
  // Every later operation reads the block without a check: a missing one stops here.
  const auto it = emSubConf->specifics.find(key);
  // The lookup uses find because operator[] would add an empty entry for an unknown key. A null
  // entry or a block of another type also gives null through the cast, so it ends at the same stop
  // as a missing key.
  EMICMat* block = it == emSubConf->specifics.end() ? nullptr
                                                    : dynamic_cast<EMICMat*>(it->second.get());
  if (block == nullptr) QB_FATAL("no EM material block for key " + std::to_string(key));
  // The block stays owned by the smart pointer in specifics. If that entry is replaced or erased,
  // this pointer dangles until the next bind.
  emICMat = block;
  return key;
}

void EMPhysics::getInteriorFields_Assembly(PhyAlphaBeta& target) {
  QB_CHECK(peParent != nullptr, "an EM physics asks for its orders without an element\n");
  peParent->mergeAlphaBeta(target, maxPhysicsOrder, 2, 0);
}

// ---- term factors ----

double EMPhysics::getTermFactor_Interior(int, double, int e_Index, ptCoords&, CellBasisValues&,
                                         const FacetCrdFlags&, PhyFieldVals& fldVals) {
  // A nonlinear current divides the terms by the linear scale of the conductivity.
  if (emICMat != nullptr && emICMat->nonlinearJ.isSet) return 1.0 / emICMat->sigmaEScale;
  // The linear case scales by the conductivity already stored in cVal for this side. An entry that
  // is absent, null or empty gives the neutral factor 1.0.
  vTensor<double>* sig = nullptr;
  if (!fldVals.cVal.findFieldValue(PhyFldC(pf_sig00FEM, Val), e_Index, sig) || sig == nullptr ||
      sig->isEmpty())
    return 1.0;
  // Only the first entry of the tensor sets the scale. A value of 4.0 gives 0.25, while 0 or 1e-15
  // falls under the threshold and gives 1.0, which avoids a division by zero or a huge factor.
  const double x = (*sig)[0];
  return std::fabs(x) > 1e-14 ? 1.0 / x : 1.0;
}

// Each facet variant returns the interior factor unchanged, so an edit to getTermFactor_Interior
// reaches all of them.
#define QB_EM_FORWARD_FACTOR(name)                                                              \
  double EMPhysics::name(int termIndex, double w, int e_Index, ptCoords& crds,                  \
                         CellBasisValues& basisShapes, const FacetCrdFlags& crdFlags,           \
                         PhyFieldVals& fldVals) {                                               \
    return getTermFactor_Interior(termIndex, w, e_Index, crds, basisShapes, crdFlags, fldVals); \
  }
QB_EM_FORWARD_FACTOR(getTermFactor_inflowT_sdx)
QB_EM_FORWARD_FACTOR(getTermFactor_inflowT_sdt)
QB_EM_FORWARD_FACTOR(getTermFactor_outflowT_sdx)
QB_EM_FORWARD_FACTOR(getTermFactor_outflowT_sdt)
QB_EM_FORWARD_FACTOR(getTermFactor_interiorT_sdx)
QB_EM_FORWARD_FACTOR(getTermFactor_interiorT_sdt)
QB_EM_FORWARD_FACTOR(getTermFactor_boundaryT_sdx)
QB_EM_FORWARD_FACTOR(getTermFactor_boundaryT_sdt)
#undef QB_EM_FORWARD_FACTOR

// ---- lists and small operations ----

bool EMPhysics::getPatchInitFlags(std::array<int, 4>& flags) {
  // On false the caller's flags are left as they were.
  if (emSubConf == nullptr || !emSubConf->hasExtraField()) return false;
  int mode = 0, field = 0, third = 0;
  emSubConf->getExtraField(mode, field, third);
  // Mode 1 gives EMH, EME, Void, Void; any other mode puts EMHfX in the last slot.
  flags = {{pf_EMH, pf_EME, pf_Void, mode == 1 ? pf_Void : pf_EMHfX}};
  return true;
}

void EMPhysics::getKinematicDampingFields(std::vector<PhyFldC>& fields) {
  if (emSubConf == nullptr || !emSubConf->hasExtraField()) return;
  fields = {PhyFldC(pf_EME, Val), PhyFldC(pf_EMD, Val)};
  QB_FATAL("This function needs to be updated, read below the function on why");
}

int EMPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  QB_CHECK(emSubConf != nullptr, "an EM physics lists its fields before it is bound\n");
  const EMSubConfig& s = *emSubConf;
  fields = {s.U[kFEM][0], s.U[kFEM][1], s.F[kFEM][0], s.F[kFEM][1]};
  return 4;
}

double EMPhysics::getWaveSpeed(const GPDescriptor&, ptCoords& crds, int) {
  // A positive cached speed is returned whatever the point, until forgetCellValues resets it.
  if (cachedWaveSpeed > 0.0) return cachedWaveSpeed;
  QB_CHECK(emICMat != nullptr, "an EM physics asks for its wave speed before it is bound\n");
  const gEvalPoint point = evalPointAt(crds, nullptr);
  const double c = emICMat->getWaveSpeedAt(&point, waveSpeedScratch_, false);
  // The cache starts at -1.0, so a speed of 0 is stored and returned, but the next call evaluates
  // the material again because only a positive cache is reused.
  if (c > cachedWaveSpeed) cachedWaveSpeed = c;
  return cachedWaveSpeed;
}

void EMPhysics::adaptivityFieldList(bool verticalFacet, std::vector<PhyFldC>& out) const {
  out.clear();
  QB_CHECK(emSubConf != nullptr, "an EM physics lists its fields before it is bound\n");
  const EMSubConfig& s = *emSubConf;
  // The base list has six fields, or three on a vertical facet, so the output holds 18 or 9
  // entries.
  std::vector<PhyFldC> base = {s.U[kTotal][0], s.U[kTotal][1]};
  if (!verticalFacet) {
    base.push_back(s.F[kTotal][0]);
    base.push_back(s.F[kTotal][1]);
    base.push_back(s.u[kTotal]);
  }
  base.push_back(s.S[kTotal]);
  for (const PhyFldC& p : base) {
    out.push_back(p);
    out.emplace_back(p.phyF, Star);
    out.emplace_back(p.phyF, StarMV);
  }
}

void EMPhysics::printAdaptivityFields(std::ostream& out) {
  std::vector<PhyFldC> list;
  adaptivityFieldList(adaptivityFacetVertical, list);
  for (const PhyFldC& p : list) out << p << '\n';
}

namespace {

// The new object is unbound: initSubConfigData or bindToMaterial must run before the field lists
// or the wave speed are asked for, or their checks stop the run. The integer argument is ignored.
std::unique_ptr<PhyPhysics> makeEMPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new EMPhysics());
}

}  // namespace

void registerEMPhysics() {
  registerPhysicsMaker(pt_EM, &makeEMPhysics);
  // The facet reaction services: the post-star totals of a facet's sides after the reaction
  // stars, and the side values the reaction terms of a vertical facet read.
  setEMFacetReactionTerms(&computeEMFacetTotals);
  setFacetReactionContribution(&emFacetReactionContribution);
}

}  // namespace qb
