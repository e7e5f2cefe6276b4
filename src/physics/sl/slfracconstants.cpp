#include "physics/sl/slfracconstants.h"

#include <cmath>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

void invertSymmetricTensor3(const vTensor<double>& A, vTensor<double>& B) {
  QB_CHECK(!A.isEmpty() && A.getOrder() == 2 && A.numComponents() >= 6,
           "invertSymmetricTensor3 needs a 3 x 3 matrix\n");
  const double a00 = A(0, 0), a01 = A(0, 1), a02 = A(0, 2), a11 = A(1, 1), a12 = A(1, 2),
               a22 = A(2, 2);
  const double c00 = a11 * a22 - a12 * a12;
  const double c01 = a01 * a22 - a02 * a12;
  const double c02 = a01 * a12 - a02 * a11;
  const double det = a00 * c00 - a01 * c01 + a02 * c02;
  const double r = 1.0 / det;
  if (det == 0.0 || !std::isfinite(r))
    QB_FATAL("invertSymmetricTensor3: the matrix is singular or not finite, it has no inverse\n");
  const double b[6] = {c00 * r,
                       -c01 * r,
                       c02 * r,
                       (a00 * a22 - a02 * a02) * r,
                       -(a00 * a12 - a01 * a02) * r,
                       (a00 * a11 - a01 * a01) * r};
  for (double x : b)
    if (!std::isfinite(x))
      QB_FATAL("invertSymmetricTensor3: the matrix is singular or not finite, it has no inverse\n");
  B.setOrderDimType(2, 3, tenSYM);
  B(0, 0) = b[0];
  B(0, 1) = b[1];
  B(0, 2) = b[2];
  B(1, 1) = b[3];
  B(1, 2) = b[4];
  B(2, 2) = b[5];
}

SLFracConstants::SLFracConstants()
    : cAlpha{{2.0, 2.6666666666666665, 3.141592653589793}},
      lengthCoefficient{{0.10546875, 0.375, 0.8488263631567751}} {
  const double e = std::exp(1.0);
  TSRConstants* t = tsrConstants.data();
  t[0].GnFactor = 1.0;
  t[0].GtFactor = 1.0;
  t[1].GnFactor = e;
  t[1].GtFactor = 1.0 / e;
  t[3].a2 = -0.5;
  t[4].a2 = 0.03687;
  t[4].a3 = 20.8343;
  t[5].pIsReal = true;
  t[5].pReal = 2.5;
  t[5].a2 = std::pow(2.0, 5.0 / 3.0) - 3.0;
  t[6].p = 4;
  t[6].a2 = std::pow(2.0, 7.0 / 3.0) - 4.5;
  t[7].a2 = 1.3868;
  t[7].a3 = 0.6567;
  // The two products are kept as tabled, not recomputed.
  t[4].a2a3 = 0.7681606409999999;
  t[7].a2a3 = 0.91071156;
}

namespace {

// The registry is read by the fracture constants of the same run only.
struct BulkRegistry {
  std::map<GPDescriptor, std::vector<double>> properties;
  std::map<GPDescriptor, std::vector<int>> flags;
  int finalized = 0;
};

BulkRegistry& bulkRegistry() {
  static BulkRegistry registry;
  return registry;
}

const StateResetRegistrar kResetBulkRegistry("bulk elastic properties of the fracture constants",
                                             StateScope::PerRun,
                                             &SLFracConstants::resetBulkProperties);

}  // namespace

void SLFracConstants::AddBulkProperties(const GPDescriptor& desc, double rho, double E, double nu,
                                        int planeMode, int flag2) {
  BulkRegistry& registry = bulkRegistry();
  if (registry.finalized > 0) return;
  std::vector<double>& values = registry.properties[desc];
  values.resize(SLMatProp4Frac_SIZE, 0.0);
  values[0] = rho;
  values[1] = E;
  values[2] = nu;
  std::vector<int>& flags = registry.flags[desc];
  flags.assign(SLMatFlag4Frac_SIZE, 0);
  flags[0] = planeMode;
  flags[1] = flag2;
}

const std::map<GPDescriptor, std::vector<double>>& SLFracConstants::bulkElasticProperties() {
  return bulkRegistry().properties;
}

const std::map<GPDescriptor, std::vector<int>>& SLFracConstants::bulkElasticFlags() {
  return bulkRegistry().flags;
}

int& SLFracConstants::finalizedCount() { return bulkRegistry().finalized; }

void SLFracConstants::resetBulkProperties() {
  BulkRegistry& registry = bulkRegistry();
  registry.properties.clear();
  registry.flags.clear();
  registry.finalized = 0;
}

}  // namespace qb
