// The Voigt stiffness and compliance tensors of a solid material in its principal axes and in the
// Cartesian axes, built from its strain-to-stress parameters into its property map; the rotations of
// principal tensors into the Cartesian frame and the transfer matrices built from principal axes.
#pragma once

#include <map>

#include <blitz/array.h>

#include "tensor/phytensor.h"

namespace qb {

// The property map of a solid material (SLMaterialPropertyKey -> tensor).
using SLPropertyMap = std::map<int, vTensor<double>>;
// The flag map of a solid material (SLMaterialFlagKey -> order-0 int tensor).
using SLFlagMap = std::map<int, vTensor<int>>;

// Fills the members of the tensor family StfCrt1D .. CmpPrinc3D that the plane mode needs (0-3, or 5
// for every setting). reduce: -1 reduce from the 3-D tensors for plane mode 5 and build directly
// otherwise, 0 build the 3-D tensors and reduce the others from them, any other value build directly.
// Principal tensors are copied into their Cartesian keys when `cartesian`, else rotated with the
// transfer matrix SLPrinc2CartTMat of the map. Isotropic materials (symmetry 0) are Cartesian.
void buildMaterialTensors(const vTensor<double>& parameters, int e2sKind, SLPropertyMap& properties,
                          bool cartesian, int symmetry, bool wantStiffness, bool wantCompliance,
                          int planeMode, int reduce);

// The direct 2-D builders (plane strain or plane stress): the principal tensors from the parameters
// and their Cartesian counterparts, rotated with T unless the axes are Cartesian or the material is
// isotropic. The engineering route builds the compliance first, the stiffness-constant route the
// stiffness.
void setup2DFromEngineering(const vTensor<double>& parameters, vTensor<double>& compliancePrincipal,
                            vTensor<double>& complianceCartesian, const vTensor<double>& T,
                            bool cartesian, int symmetry, int planeMode,
                            vTensor<double>& stiffnessPrincipal,
                            vTensor<double>& stiffnessCartesian, bool wantStiffness);
void setup2DFromStiffnessConstants(const vTensor<double>& parameters,
                                   vTensor<double>& stiffnessPrincipal,
                                   vTensor<double>& stiffnessCartesian, const vTensor<double>& T,
                                   bool cartesian, int symmetry, int planeMode,
                                   vTensor<double>& compliancePrincipal,
                                   vTensor<double>& complianceCartesian, bool wantCompliance);

// The Cartesian Voigt tensor of a principal one; row i of T is principal axis i in Cartesian
// components.
void rotateCompliance2DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                   const vTensor<double>& T);
void rotateStiffness2DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                  const vTensor<double>& T);
void rotateCompliance3DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                   const vTensor<double>& T);
void rotateStiffness3DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                  const vTensor<double>& T);

// T = [[a0, a1], [-a1, a0]] (order 2, full storage) from the first principal axis.
void transferMatrix2D(const blitz::Array<double, 1>& axis0, vTensor<double>& T);
// T with rows axis0, axis1 and axis0 x axis1 (order 2, dimension 3, full storage).
// Both transfer matrices stop naming the axes when they are not orthonormal (unit length and
// mutually orthogonal within a relative 1e-8): axes are never normalised silently, since a transfer
// matrix that is not a rotation would change the material.
void transferMatrix3D(const vTensor<double>& axis0, const vTensor<double>& axis1, vTensor<double>& T);

}  // namespace qb
