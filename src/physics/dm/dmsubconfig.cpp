/*
 * Reads the damage model from material files, declares the weak form of the damage equation, and
 * gives the solid the damage settings of a point. Reading fills the model first; the formulation
 * code then selects the derivatives and the terms. The solid's side works through one global
 * object that looks up the current run's sub-configuration at each call, so it keeps no model of
 * its own.
 */
#include "physics/dm/dmsubconfig.h"

#include <fstream>
#include <istream>
#include <memory>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "functions/phytensorfieldrandom.h"
#include "physics/sl/slstressdamage.h"

namespace qb {

DMSubConfig::DMSubConfig(physicsT type) : PhySubConfig(type) {}

DMSubConfig::~DMSubConfig() = default;

int DMSubConfig::formulationCode() const {
  return physics_options.size() > 0 ? physics_options(0) : 0;
}

// The keyword block drives the reading: each "material" entry opens its file and passes it to the
// one damage model of this object. A file that cannot be opened is named on the console before the
// stop.
bool DMSubConfig::readSpecific(std::istream& in, std::string&) {
  bool newStuff = false;
  KeywordBlock block("damage sub-configuration");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("material",
           [&](std::istream& s) {
             std::string name = readValueOrFatal<std::string>(s);
             if (name == "default") name = kDefaultDamageMaterialFile;
             std::ifstream file(name);
             if (!file) {
               console() << "material file\t" << name << "\n";
               QB_FATAL("Cannot open file\n");
             }
             readPhyDamage(file, damage_);
           })
      .alias("Material")
      .presence("newStuff", newStuff);
  // The check for damage blocks has to follow the whole read, since a material entry may stand
  // anywhere between the braces.
  block.read(in);
  // The source and the threshold stress read the block of the smallest key.
  if (damage_.blocks.empty()) QB_FATAL("damage sub-configuration holds no DamageParaFlag block");
  return true;
}

void DMSubConfig::receiveInhomogeneousEvaluator(CrdDependentFunc* evaluator) {
  // Only an evaluator of material fields has the normal-strength factor the damage reads.
  auto* wrapped = dynamic_cast<ImplicitCrdDependentFuncNewFake*>(evaluator);
  if (wrapped != nullptr) damage_.attachRunEvaluator(wrapped->evaluator);
}

void DMSubConfig::setupFormulation() {
  PhySubConfig::setupFormulation();
  if (formulationCode() == 0) runConfig().coordMng.setRequiredDerivatives(interiorCompL, 2, -1);
}

// Each term is weighted by kappa's own test function. The factors +1 on the rate and -1 on the
// source put the equation in residual form: a rate of 0.3 with a source of 0.3 contributes
// nothing.
void DMSubConfig::setFEMTermsBase(int) {
  const int code = formulationCode();
  if (code == 1) QB_FATAL("Weighted residual not implemented yet");
  if (code != 0) return;
  // d kappa / dt - kappaS = 0 on the element itself.
  std::vector<FEMTerm>& interior = femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  interior.emplace_back(pf_BDKappa, Val, pf_BDKappa, DT, cartSys, false, 1.0, true, false, wfp_L,
                        -4);
  interior.emplace_back(pf_BDKappa, Val, pf_BDKappa, Src, cartSys, false, -1.0, true, false, wfp_L,
                        -4);
  // The time facets couple the trace of kappa with its star value.
  FEMTerm facet(pf_BDKappa, Val, pf_BDKappa, Val, cartSys, false, 1.0, true, true, wfp_L, -4);
  // The constructor describes only the trace of kappa; the star field, which DMPhysics takes
  // upwind in time, has to be attached separately before the term is stored.
  facet.star = PhyFldC(pf_BDKappa, Star);
  femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt.push_back(facet);
}

namespace {

std::unique_ptr<PhySubConfig> makeDMSubConfig(physicsT type) {
  return std::make_unique<DMSubConfig>(type);
}

}  // namespace

void registerDMSubConfig() { registerPhySubConfigType(pt_DM, &makeDMSubConfig); }

// Returns null instead of stopping, and the callers react differently: the inflow filter stops,
// settingsAt reports false, and the positive part falls back to the global functions.
DMSubConfig* runDamageSubConfig() {
  if (phyConf == nullptr) return nullptr;
  const auto it = phyConf->physicsType2SubConfig.find(pt_DM);
  if (it == phyConf->physicsType2SubConfig.end() || it->second < 0 ||
      it->second >= static_cast<int>(phyConf->subConf.size()))
    return nullptr;
  return dynamic_cast<DMSubConfig*>(phyConf->subConf[static_cast<std::size_t>(it->second)].get());
}

namespace {

// A parameter of the block at the point, 0 when the block has none.
double parameterOrZero(const DamageParaFlag& block, int key, ptCoords& crds) {
  return block.paras.count(key) != 0 ? block.getParameter(key, crds) : 0.0;
}

// A plain function has no object to carry the model, so the run is looked up at each call and a
// change of run takes effect at once.
double damagePositivePart(double x, double* d, bool want, double width) {
  const DMSubConfig* sub = runDamageSubConfig();
  const RegularizationFunctions& r =
      sub != nullptr ? sub->damage().regularization : globalRegularizationFunctions();
  return r.positivePart(x, d, want, width);
}

class DamageSourceForSolid final : public SLBulkDamageSource {
public:
  bool settingsAt(const GPDescriptor& desc, ptCoords& crds, double E,
                  SLBulkDamageSettings& out) override {
    const DMSubConfig* sub = runDamageSubConfig();
    if (sub == nullptr) return false;
    // The empty block is static because block is a reference that needs an object to bind to. With
    // it, a region without a block gives 0 for c4, c5 and the width.
    static const DamageParaFlag kNoBlock;
    const auto& blocks = sub->damage().blocks;
    const auto it = blocks.find(desc.getFlag());
    const DamageParaFlag& block = it == blocks.end() ? kNoBlock : it->second;
    out.sigmaCompOpt = block.flag(dft_SigmaT);
    out.c4 = parameterOrZero(block, dpt_strainThreshold, crds);
    out.c5 = parameterOrZero(block, dpt_stressController, crds);
    // The width is a stress in both cases. A strain-driven target scales its threshold strain by
    // the modulus: 0.0001 with E = 200000 gives 20. A stress-driven target takes its cohesion
    // stress directly, and E is not used.
    out.width = isStressKappaFT(block.flag(dft_kappaFT))
                    ? parameterOrZero(block, dpt_cohesion_stress, crds)
                    : out.c4 * E;
    return true;
  }
  SymTensorScalarFunction positivePart() const override { return &damagePositivePart; }
};

DamageSourceForSolid gDamageSourceForSolid;

}  // namespace

// Hands over the address of an object with static lifetime, so the pointer stays valid across runs
// and nobody has to free it.
void installSLBulkDamageSource() { setSLBulkDamageSource(&gDamageSourceForSolid); }

}  // namespace qb
