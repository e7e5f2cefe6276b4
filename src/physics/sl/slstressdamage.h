// The solid stress degraded by a bulk damage value: the damage material's settings reach the solid
// through a narrow source that the damage physics registers, and the five stress options are a
// pure function of the elastic stress, the strain and the damage value.
#pragma once

#include <array>

#include "common/gpdescriptor.h"
#include "tensor/phytensor.h"
#include "tensor/symtensor.h"

namespace qb {

class ptCoords;

// The damage material of a point as the stress options read it.
struct SLBulkDamageSettings {
  int sigmaCompOpt = 0;  // the stress option, 0 .. 4
  double c4 = 0.0;       // damage parameter 4: the positive-part width of option 2
  double c5 = 0.0;       // damage parameter 5: D' = D (1 - c5)
  double width = 0.0;    // the regularization width w of options 1, 3 and 4 at the point
};

// What the solid needs of the run's bulk damage physics.
class SLBulkDamageSource {
public:
  virtual ~SLBulkDamageSource() = default;
  // The settings of the damage material of the descriptor at the point; E is the solid's Young's
  // modulus there (the relative width rule scales with it). False when the run has no damage
  // sub-configuration.
  virtual bool settingsAt(const GPDescriptor& desc, ptCoords& crds, double E,
                          SLBulkDamageSettings& out) = 0;
  // The regularized positive part R(x) of the damage sub-configuration (with R'(x) through d).
  virtual SymTensorScalarFunction positivePart() const = 0;
};

// The damage source, borrowed (null: none); installed once per process by the damage library.
void setSLBulkDamageSource(SLBulkDamageSource* source);
SLBulkDamageSource* slBulkDamageSource();

// The stress of a damage option and the coefficients of its sensitivity. Components are the
// stored components of the elastic stress (flat order of its symmetric storage; the vector entries
// in anti-plane shear, where option 0 applies whatever the option).
struct SLDamagedStress {
  vTensor<double> sigma;
  int numComponents = 0;
  // dSigma[Q][K]: coefficient of the elastic stress component K in the sensitivity of Q; dD[Q]:
  // the coefficient of the damage value.
  std::array<std::array<double, 6>, 6> dSigma{};
  std::array<double, 6> dD{};
};

// sigmaE the elastic stress, strain the strain (read by option 2), D the damage value, E and nu the
// material's moduli and pm its plane mode (option 2), R the regularized positive part. With
// wantCoefficients the sensitivity coefficients are filled. Stops for an unknown option, option 2
// in three dimensions, and option 2 with coefficients in one dimension.
void slDamagedStress(const SLBulkDamageSettings& settings, SymTensorScalarFunction R,
                     const vTensor<double>& sigmaE, const vTensor<double>& strain, double D,
                     double E, double nu, int pm, bool antiPlane, bool wantCoefficients,
                     SLDamagedStress& out);

}  // namespace qb
