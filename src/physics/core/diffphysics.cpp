/*
 * Reads one material scalar at a point, choosing between two sources by the point's descriptor.
 * The three public functions differ only in the key they pass to scalarValue, which asks the run's
 * coordinate-dependent function at flagged points and the physics' own lookup elsewhere. Both
 * sources write into one buffer per thread, and its first entry is the result.
 */
#include "physics/core/diffphysics.h"

#include <string>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "physics/core/phyphysicsbase.h"
#include "tensor/phytensor.h"

namespace qb {

namespace {

// The descriptor flag of points whose material follows the coordinate-dependent function.
constexpr int kInhomogeneousFlag = 1002;

// Outputs of the coordinate-dependent material function: E, rho, nu.
int functionOutputOf(int key) {
  // The function orders its outputs differently from the keys: key 0 reads output 1, key 2 reads
  // output 0, and key 3 falls to the default, output 2.
  switch (key) {
    case 0: return 1;
    case 2: return 0;
    default: return 2;
  }
}

double scalarValue(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int e_Index,
                   int key) {
  // Kept between calls: a lookup that answers in place allocates nothing.
  thread_local vTensor<double> value;
  if (isInhomogeneousMaterialPoint(desc)) {
    physics.evalCrdDependentFuncValue(functionOutputOf(key), desc, crds, -1, value);
    return value[0];
  }
  // The tests run left to right, so the buffer is examined only after the lookup reports success.
  // An answer without components counts as a missing value, which keeps value[0] below within
  // range.
  if (!physics.getMatDBScalar(desc, crds, e_Index, key, value, 0, 0) || value.isEmpty() ||
      value.numComponents() < 1) {
    std::string name;
    desc.getName(name);
    QB_FATAL("the material of descriptor " + name + " has no value of key " + std::to_string(key) +
             "\n");
  }
  return value[0];
}

}  // namespace

bool isInhomogeneousMaterialPoint(const GPDescriptor& desc) {
  // The configuration pointer is tested before it is followed, so a flagged point in a run without
  // a configuration uses the ordinary lookup.
  return desc.getFlag() == kInhomogeneousFlag && phyConf != nullptr &&
         phyConf->g_inhomogeneousFunctionEvaluatorPtr != nullptr;
}

double computePhysicsScalarValue0(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                                  int e_Index) {
  return scalarValue(physics, desc, crds, e_Index, 0);
}

double computePhysicsScalarValue(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                                 int e_Index) {
  return scalarValue(physics, desc, crds, e_Index, 2);
}

double computePhysicsScalarValue3(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                                  int e_Index) {
  return scalarValue(physics, desc, crds, e_Index, 3);
}

}  // namespace qb
