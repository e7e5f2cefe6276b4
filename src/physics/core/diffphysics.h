// One material scalar of a physics at a point, shared by the solid and the diffusion physics:
// density (key 0), Young's modulus (key 2) and Poisson's ratio (key 3). At points of descriptor
// flag 1002 in a run with a coordinate-dependent material function (outputs E, rho, nu) the value
// comes from that function; otherwise from the physics' material lookup (getMatDBScalar) at side
// e_Index. A value the material lacks stops, naming the descriptor and the key.
#pragma once

#include "common/gpdescriptor.h"

namespace qb {

class PhyPhysics;
class ptCoords;

double computePhysicsScalarValue0(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                                  int e_Index);
double computePhysicsScalarValue(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                                 int e_Index);
double computePhysicsScalarValue3(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                                  int e_Index);

// True when the point's material comes from the run's coordinate-dependent material function:
// the descriptor's first flag is 1002 and the run has such a function.
bool isInhomogeneousMaterialPoint(const GPDescriptor& desc);

}  // namespace qb
