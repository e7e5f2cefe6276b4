// A solid whose material the test gives as tables: flags and scalars by key, an isotropic
// plane-strain material by default. Keys outside the tables go to `otherKey` (none by default).
#pragma once

#include <functional>
#include <map>

#include "common/gpdescriptor.h"
#include "numerics/ptcoords.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "tensor/phytensor.h"

namespace qbtest {

class MaterialSolid : public qb::SLPhysics {
public:
  std::map<int, int> flags{{qb::SLPlaneM, qb::slpm_planeStrain}, {qb::SLLocAxes, 0}};
  std::map<int, double> scalars{{qb::SL_E, 200.0}, {qb::SL_nu, 0.25}, {qb::SL_rho0, 3.0}};
  std::function<bool(int key, qb::vTensor<double>& target)> otherKey;

  bool getMatFlags(const qb::GPDescriptor&, int, int key, qb::vTensor<int>& target) override {
    const auto it = flags.find(key);
    if (it == flags.end()) return false;
    target.setOrderDimType(0, 1, qb::tenFULL);
    target() = it->second;
    return true;
  }
  bool getMatDBScalar(const qb::GPDescriptor&, qb::ptCoords&, int, int key,
                      qb::vTensor<double>& target, int, int) override {
    const auto it = scalars.find(key);
    if (it == scalars.end()) return otherKey ? otherKey(key, target) : false;
    target.setOrderDimType(0, 1, qb::tenFULL);
    target() = it->second;
    return true;
  }
};

// The plane-strain stiffness of E and nu in Voigt order (xx, yy, xy).
inline void planeStrainStiffness(double E, double nu, qb::vTensor<double>& target) {
  const double l = E * nu / ((1 + nu) * (1 - 2 * nu)), m = E / (2 * (1 + nu));
  target.setOrderDimType(2, 3, qb::tenFULL);
  target.setValue(0.0);
  target(0, 0) = target(1, 1) = l + 2 * m;
  target(0, 1) = target(1, 0) = l;
  target(2, 2) = m;
}

}  // namespace qbtest
