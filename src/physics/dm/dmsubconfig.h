// The sub-configuration of the damage physics: it reads the damage block of the sub-configuration
// file (material files of damage blocks), owns the damage model, and declares the damage variable's
// weak form, the pointwise equation d kappa / dt - kappaS = 0 with its time-facet star term.
#pragma once

#include <iosfwd>
#include <string>

#include "config/physubconfig.h"
#include "physics/dm/phydamage.h"

namespace qb {

class DMSubConfig : public PhySubConfig {
public:
  explicit DMSubConfig(physicsT type = pt_DM);
  ~DMSubConfig() override;

  // "{ material <file> newStuff ... }": each material file ("default": DamageParaFlag.txt in the
  // working folder) is read into the damage model. A block that leaves the model without a damage
  // block stops. True when the block closed.
  bool readSpecific(std::istream& in, std::string& formName) override;
  // The base set-up; the pointwise equation then asks for the time derivative of kappa.
  void setupFormulation() override;
  // By the formulation code (physics_options entry 0): 0 the pointwise equation's terms, 1 stops
  // (not implemented), any other none.
  void setFEMTermsBase(int formulationType) override;

  // The run's random field (borrowed): when it carries an inhomogeneous function evaluator, the
  // damage model scales its field-dependent parameters with it in place of its own.
  void receiveInhomogeneousEvaluator(CrdDependentFunc* evaluator) override;

  PhyDamage& damage() { return damage_; }
  const PhyDamage& damage() const { return damage_; }
  // The formulation code: physics_options entry 0 (0 when there is none).
  int formulationCode() const;

private:
  PhyDamage damage_;
};

// The file a "material default" reads.
constexpr const char* kDefaultDamageMaterialFile = "DamageParaFlag.txt";

// Start-up: registers the damage sub-configuration (physics type DM).
void registerDMSubConfig();

// The current run's damage sub-configuration, found by physics type; null when the run has none.
DMSubConfig* runDamageSubConfig();

// Start-up: installs what the solid reads of the damage (SLBulkDamageSource): the block of the
// point's region key (an absent one reads as an empty block), its SigmaT flag, strainThreshold
// and stressController (0 when the block has none) and the width: cohesion_stress for a
// stress-driven target, else strainThreshold times the solid's E, each through getParameter; and
// the regularized positive part of the damage model's own functions. It holds no run data.
void installSLBulkDamageSource();

}  // namespace qb
