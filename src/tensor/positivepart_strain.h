// The spectral positive part of a strain and the stress, elastic energy and derivatives carried by
// that part only (the tension-only energy that drives damage). Results are kept until the material
// constants change (beyond a relative 1e-6) or a getter asks for more.
#pragma once

#include "tensor/phytensor.h"

namespace qb {

class PositivePartStrain {
public:
  double lastK1 = 0.0, lastK2 = 0.0, lastK3 = 0.0;
  double width = 1.0;
  double relTolerance = 0.001;
  double product = 0.001;
  int dim = 0;
  int order = 0;
  int numComponents = 0;
  bool strainDerivativeRequested = false;
  bool positivePartComputed = false;
  bool stressComputed = false;
  bool tangentRequested = false;
  bool energyComputed = false;
  bool energyDerivativeRequested = false;
  double energy = 0.0;
  vTensor<double> strain;
  vTensor<double> positiveStrain;
  vTensor<double> positiveStress;
  // d positiveStrain / d strain over the stored components.
  vTensor<double> positiveStrainDerivative;
  vTensor<double> stiffness;
  vTensor<double> tangent;
  vTensor<double> energyDerivativePositive;
  vTensor<double> energyDerivative;

  // A negative width gives 1.0, a negative tolerance 0.001. The strain is a symmetric
  // second-order tensor.
  PositivePartStrain(const vTensor<double>& strain, double width, double relTolerance,
                     bool strainDerivative, bool tangent, bool energyDerivative);
  PositivePartStrain(const PositivePartStrain&) = delete;
  PositivePartStrain& operator=(const PositivePartStrain&) = delete;

  // k1, k2, k3: for an isotropic material lambda + 2 mu, mu and lambda.
  vTensor<double> getPositiveStress(double k1, double k2, double k3);
  vTensor<double> getTangent(double k1, double k2, double k3);
  double getEnergy(double k1, double k2, double k3);
  vTensor<double>& getEnergyDerivative(double k1, double k2, double k3);

  void computePositivePart();
  void computeStress(double k1, double k2, double k3);
  void computeEnergy(double k1, double k2, double k3);

private:
  bool sameInputs(double k1, double k2, double k3) const;
};

}  // namespace qb
