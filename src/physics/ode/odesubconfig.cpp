/*
 * Reads the settings of an ODE sub-configuration and turns its tensor fields into the weak-form
 * terms of the pointwise equation. The rate law is not evaluated here: the terms only name the
 * slots (f, Src) and (f, Star) that supply the rate and the star value. The first entry of
 * phyTenMaker decides for the whole sub-configuration whether it has point terms only, and the
 * first entry of pFldMaker whether its elements span the run's space. These two answers steer the
 * spatial terms and the interior's frame.
 */
#include "physics/ode/odesubconfig.h"

#include <istream>
#include <memory>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"

namespace qb {

namespace {
// The element slot of a term that depends on its own element only.
constexpr int kOwnElement = -4;
}  // namespace

ODESubConfig::ODESubConfig(physicsT type) : PhySubConfig(type) { femFT4Base = 1; }

ODESubConfig::~ODESubConfig() = default;

bool ODESubConfig::getMaterialData(std::vector<double>&, const GPDescriptor&, PhyMatPtData&, int) {
  return true;
}

bool ODESubConfig::readSpecific(std::istream& in, std::string& formName) {
  formName = readValueOrFatal<std::string>(in);
  if (formName != "{") return false;
  // The opening brace was already taken from the stream as formName, so the block is told not to
  // expect another.
  KeywordBlock block("ODE block");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Consumed)
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .streamKey("specialODET", specialODET)
      .streamKey("sc_hp", scHPParams)
      .key("depFlds", [this](std::istream& s) {
        const int n = readValueOrFatal<int>(s);
        // The sign is tested before the cast below, which would turn -1 into a huge vector size.
        if (n < 0) QB_FATAL("the ODE block gives a negative number of depFlds\n");
        checkInputCount(n, "the ODE block", "depFlds");
        depFlds.resize(static_cast<std::size_t>(n));
        for (phyF& f : depFlds) f = readPhyF(s, true);
      });
  // The handlers registered above run inside this call, so the check on depFlds has to come after
  // it.
  block.read(in);
  // The rate law reads the first dependent field at every point.
  if (specialODET == sode_th && depFlds.empty())
    QB_FATAL("the ODE block sets specialODET sode_th without depFlds: its rate law is driven by "
             "the first dependent field\n");
  return true;
}

void ODESubConfig::setupFormulation() {
  PhySubConfig::setupFormulation();
  runConfig().coordMng.setRequiredDerivatives(interiorCompL, 2, -1);
}

// Terms are appended to the lists, so calling this twice on the same lists would count each
// equation twice.
void ODESubConfig::setFEMTermsBase(int formulationType) {
  if (formulationType == 0) QB_FATAL("This option is not implemented\n");
  std::vector<FEMTerm>& interior = femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  std::vector<FEMTerm>& facet = femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt;
  for (const phyTensorFieldMaker& maker : phyTenMaker) {
    const phyF f = maker.phyFld;
    // -(dF/dt - r) on the element itself.
    FEMTerm rate(f, Val, f, DT, cartSys, false, -1.0, true, true, wfp_L, kOwnElement);
    // With dF/dt = 5 and a source of 3, the term weighs -(5 - 3) = -2.
    rate.star = PhyFldC(f, Src);
    interior.push_back(rate);
    // The time facets couple the trace with its star value.
    FEMTerm trace(f, Val, f, Val, cartSys, false, 1.0, true, true, wfp_L, kOwnElement);
    trace.star = PhyFldC(f, Star);
    facet.push_back(trace);
  }
}

bool ODESubConfig::needsSpatialTerms() const { return !hasOnlyPointTerms(); }

void ODESubConfig::setIntFacetFlags(std::vector<fCrdSys>& facetCrdSys, fCrdSys& interiorCrdSys) {
  // The base goes first, because the rotated frame set below must replace its choice for the
  // interior.
  PhySubConfig::setIntFacetFlags(facetCrdSys, interiorCrdSys);
  if (hasOnlyPointTerms() && !spansRunSpace()) interiorCrdSys = rotSys;
}

bool ODESubConfig::spansRunSpace() const {
  if (pFldMaker.empty() || pFldMaker.front().descriptions.empty()) return false;
  const int spaceDim = runConfig().coordMng.spaceDim;
  // Time counts as one more dimension: in a run with spaceDim 2, a basis of dim 3 spans it and one
  // of dim 2 does not. A missing basis gives false, so point fields then take the rotated frame.
  return spaceDim >= 0 && pFldMaker.front().descriptions.front().dim == spaceDim + 1;
}

bool ODESubConfig::hasOnlyPointTerms() const {
  // An empty list gives false, which makes needsSpatialTerms true.
  return !phyTenMaker.empty() && phyTenMaker.front().phyFld == pf_ID;
}

namespace {

std::unique_ptr<PhySubConfig> makeODESubConfig(physicsT type) {
  return std::make_unique<ODESubConfig>(type);
}

}  // namespace

void registerODESubConfig() { registerPhySubConfigType(pt_ODE, &makeODESubConfig); }

}  // namespace qb
