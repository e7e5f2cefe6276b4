// Wave data of one side of an interface: the speeds of the waves that leave the interface into the
// side, their polarizations and the side's impedances rho c, from which every interface star is
// formed.
#pragma once

#include "physics/core/slinterfacestar.h"

namespace qb {

// cd, cs, waveSpeeds and impedances of an isotropic side from its rho, E, nu and plane mode. A
// speed already computed (not negative) is kept.
void computeIsotropicWaveData(SLInterfaceSideData& side);

// acousticTensor (n C n / rho in the local frame), polarizations (row k: wave k), waveSpeeds
// (descending), the rows scaled by 1/Z and by Z, and the impedance and admittance matrices
// R^T diag(Z) R and R^T diag(1/Z) R of a side with side.n = 2 or 3 components. An isotropic side
// without stiffness first takes the isotropic one. A side with neither stiffness nor material
// stiffness, or whose acoustic tensor is not positive, is fatal.
void computeAnisotropicWaveData(SLInterfaceSideData& side);

}  // namespace qb
