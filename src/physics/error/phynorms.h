// Convergence norms of a run compared with its reference solution: what the norm table reads of
// an integration result, the solid energy densities of the norm integrands, and the installation
// of the point evaluation that the physics core calls.
#pragma once

#include <algorithm>
#include <vector>

#include "physics/error/phyreferencesolutions.h"

namespace qb {

class PhyPhysics;
class ptCoords;
struct CellBasisValues;

// An integration result of the post-processing as the norm table reads it: per comparison slot
// the integrated raw values (numNormsBase of them, in the order of the norm names).
class NormIntegralSource {
public:
  virtual ~NormIntegralSource() = default;
  virtual const ppComputeFlag::SlotValues& integratedRawValues() const = 0;
};

// Kinetic density K = 1/2 rho |v|^2 (v[0] only when scalar) and strain energy density U of an
// isotropic solid with stiffness entries C11, C12 and C11mC12 = C11 - C12 over dim components:
// U = sum_i (1/2 C11 e_ii^2 + sum_{k>i} (C12 e_ii e_kk + C11mC12 e_ik^2)) from the strain rows;
// scalar (anti-plane): U = 1/2 G sum_j e_j^2 over the first dim entries of the first row.
void computeSolidEnergyDensities(int dim, double C11, double C12, double C11mC12, double G,
                                 bool scalar, double rho, const std::vector<double>& v,
                                 const std::vector<std::vector<double>>& strain, double& U,
                                 double& K);

// Every entry of a slot := 0. A slot of its own storage is one run of memory and is cleared as
// such: indexing a slot entry by entry costs more than the few values of a point are worth.
inline void zeroSlot(blitz::Array<double, 1>& slot) {
  const int n = slot.extent(0);
  if (slot.stride(0) == 1) {
    std::fill(slot.data(), slot.data() + n, 0.0);
    return;
  }
  for (int k = slot.lbound(0); k < slot.lbound(0) + n; ++k) slot(k) = 0.0;
}

// Makes ppComputeFlag::computeNormValues the reference-solution evaluation of the physics core.
// Called once at start-up; installing again changes nothing.
void installNormValueEvaluator();

// The one-field solid's displacement, velocity (when asked) and strain rows (when asked) at side
// e_Index of a point, read straight from its element with the element's own operations; false
// leaves the point to the element's field computations. The solid installs it at start-up (its
// library sits above this one); without it, and after the process reset, every point takes the
// field computations.
using SolidPointFields = bool (*)(PhyPhysics& physics, ptCoords& pt, CellBasisValues& basisShapes,
                                  int e_Index, bool velocity, bool strain, std::vector<double>& u,
                                  std::vector<double>& v,
                                  std::vector<std::vector<double>>& strainRows);
void setSolidPointFields(SolidPointFields reader);

// The same at the interior of a point without its basis records or field values: the basis
// evaluated at the point as those records would hold it. False, with nothing written, where the
// reader would not give the element's own numbers; the point then takes the general evaluation.
// Installed and removed with the reader above.
using SolidPointFieldsAt = bool (*)(PhyPhysics& physics, ptCoords& pt, bool velocity,
                                    bool strain, std::vector<double>& u, std::vector<double>& v,
                                    std::vector<std::vector<double>>& strainRows);
void setSolidPointFieldsAt(SolidPointFieldsAt reader);

}  // namespace qb
