// The damage model of the damage physics: the regional damage blocks, the model's own
// regularization functions and spatial factor, and the law of the damage variable kappa,
//   d kappa / dt = kappaS = (1 - H(<kappaF - kappa>+)) / tau,  H(x) = exp(-aH x),
// whose target kappaF comes from the solid's strain (strain-driven measures) or from its elastic
// stress (stress-driven measures). Every target and source gives its derivative by the strain
// (or stress) components and a mask of the components it depends on.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "functions/regularizationfunctions.h"
#include "physics/dm/dmauxclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class FunctionSpliceTable;
class InhomogeneousFunctionEvaluator;
class PhyElementBase;
class PhyFieldVals;
class SLPhysics;
class ptCoords;
struct CellBasisValues;
struct ValDValReq;

// The solid's elastic constants the strain measures read (C11, C12 and the shear modulus mu).
struct DamageElasticConstants {
  double E = 0.0;
  double nu = 0.0;
  double C11 = 0.0;
  double mu = 0.0;
  double C12 = 0.0;
};

// A damage target or source at a point: the value, and on a tangent request its derivative by the
// strain (or stress) components, flat over the stored components of the symmetric tensor (an
// off-diagonal component is one variable), and the mask (1.0 where it depends, else 0.0), shaped
// like the tensor. The tensors keep their storage between points.
struct DamagePointValue {
  double value = 0.0;
  double byKappa = 0.0;  // sources only: d kappaS / d kappa
  double target = 0.0;   // sources only: the target kappaF
  vTensor<double> derivative;
  vTensor<double> mask;
};

class PhyDamage {
public:
  PhyDamage();
  ~PhyDamage();
  PhyDamage(const PhyDamage&) = delete;
  PhyDamage& operator=(const PhyDamage&) = delete;

  int st_p = 2;   // read and kept; nothing uses it
  int order = 0;  // only order 0 of the kappa law exists: any other stops every computation
  // The model's own regularization functions (configured by "regFuncsConfig").
  RegularizationFunctions regularization;
  // Region key (a descriptor's first flag) -> block; key -1 is the default block.
  std::map<int, DamageParaFlag> blocks;

  // Whether a random field scales the field-dependent parameters of the blocks.
  bool hasSpatialFactor() const { return active_ != nullptr; }
  // Whether that field is the model's own (read from its file) rather than the run's.
  bool ownsEvaluator() const { return active_ != nullptr && active_ == owned_.get(); }
  // The normal-strength factor of the random field at the coordinates (1 without one).
  double evaluateSpatialFactor(const std::vector<double>& coords) const;
  // Takes the random field read from a file (owned).
  void adoptEvaluator(std::unique_ptr<InhomogeneousFunctionEvaluator> evaluator);
  // Borrows the run's random field, which then takes the place of an own one; null keeps what the
  // model has. The run keeps it alive while the model is used.
  void attachRunEvaluator(InhomogeneousFunctionEvaluator* evaluator);

  // The strain-driven target of the block's kappaFT measure (and frcRegT filter).
  void computeKappaFStrain(const DamageParaFlag& block, const vTensor<double>& strain,
                           bool wantTangent, const DamageElasticConstants& constants,
                           ptCoords& point, DamagePointValue& out) const;
  // The stress-driven target (strsMohr0, strsMaxTensile) through row 5 of the splice table.
  void computeKappaFStress(const DamageParaFlag& block, const vTensor<double>& stress,
                           bool wantTangent, FunctionSpliceTable& splices, ptCoords& point,
                           DamagePointValue& out) const;
  // The sources kappaS with d kappaS / d kappa and d kappaS / d(strain or stress); the strain-driven
  // source is scaled by the fixed bump shape at kappaS when the block's srcRegT is "bump".
  void computeKappaSourceStrain(const DamageParaFlag& block, double kappa,
                                const vTensor<double>& strain, bool wantTangent,
                                const DamageElasticConstants& constants, ptCoords& point,
                                DamagePointValue& out) const;
  void computeKappaSourceStress(const DamageParaFlag& block, double kappa,
                                const vTensor<double>& stress, bool wantTangent,
                                FunctionSpliceTable& splices, ptCoords& point,
                                DamagePointValue& out) const;

private:
  void checkOrder() const;
  void sourceFromTarget(const DamageParaFlag& block, double kappa, bool wantTangent,
                        ptCoords& point, DamagePointValue& out) const;
  std::unique_ptr<InhomogeneousFunctionEvaluator> owned_;
  InhomogeneousFunctionEvaluator* active_ = nullptr;  // owned_ or the run's (borrowed)
};

// What the damage law reads of the solid on the point's element. The tensors are the point's
// field values (valid while the field values are), not copies.
struct SolidDamageInputs {
  SLPhysics* solid = nullptr;
  const vTensor<double>* strain = nullptr;         // (StrnL, Val)
  const vTensor<double>* elasticStress = nullptr;  // (StrsElasL, Val), when asked for
  const vTensor<double>* stress = nullptr;         // (StrsL, Val), when asked for
  int planeMode = 0;
  DamageElasticConstants constants;
};

// Gathers the solid inputs of the damage law at side e_Index of the point: the element's solid
// (none stops), its E and nu, its plane mode and the elastic constants by the element's space
// dimension (1: C11 = E; 2: plane strain or plane stress, any other mode stops; 3 stops), and
// the strain, computed with the derivatives req asks for when missing; the elastic stress and
// the stress only when withStresses. A run without a solid sub-configuration stops.
void getSolidDamageInputs(PhyElementBase& element, PhyFieldVals& fldVals, ptCoords& crds,
                          CellBasisValues& basisShapes, int e_Index, const ValDValReq& req,
                          bool withStresses, SolidDamageInputs& out);

// H(x) = exp(-aH x) with dH = -aH H; an absent aH reads 0 (H = 1). The block's kappaSTSubType
// must be "exp" (0; absent reads 0).
double evaluateHFunction(const DamageParaFlag& block, double x, double& dH);

// "{ key value ... }": paraFlags (a count, then region key and block pairs; a block other than -1
// starts as a copy of block -1 when that exists), st_p, order (a negative value is ignored),
// regFuncsConfig (a file; "none" the default file), deterministic_random_field (a file; "none"
// nothing).
std::istream& readPhyDamage(std::istream& in, PhyDamage& damage);

}  // namespace qb
