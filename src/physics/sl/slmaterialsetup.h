// Completion of one solid material after its flags and properties are read: plane mode against the
// space dimension, flag defaults, E and nu of an isotropic material, wave speeds, the transfer matrix
// of an anisotropic material, its stiffness and compliance tensors and representative isotropic
// constants; and the anti-plane material of the phase-field damage equation.
#pragma once

#include "physics/sl/slmaterialtensors.h"

namespace qb {

class PhyMatPtDataScalar;

// Completes the material in place. dim is the space dimension of the run; reduce is the reduction
// flag of buildMaterialTensors; mode must be -1. With pfData (the fracture constants of the point)
// the material becomes the anti-plane phase-field material: modulus pf_ETilde (as a shear modulus),
// density pf_rhoTilde, damping pf_dTilde and the reaction parameters [alphaD / 2, 1 - alphaD].
// An anisotropic material without SL_CdMax gets the largest phase speed of its Cartesian stiffness
// over the directions of its setting. Every failure is fatal.
void setupSolidMaterial(SLFlagMap& flags, SLPropertyMap& properties, bool wantStiffness,
                        bool wantCompliance, int dim, int reduce, int mode,
                        const PhyMatPtDataScalar* pfData, double alphaD);

// The largest phase speed of a material of density rho with the Cartesian Voigt stiffness C (1 x 1,
// 3 x 3 or 6 x 6): the square root of the largest eigenvalue of the acoustic tensor
// Gamma(n)_ik = C_ijkl n_j n_l / rho over all unit directions n of the stiffness' dimension.
double largestPhaseSpeed(const vTensor<double>& C, double rho);

}  // namespace qb
