// Parameter keys of the fracture material vocabulary that the solid material set-up reads.
#pragma once

namespace qb {

// Phase-field material parameters: density, damage and modulus scales of the regularised model.
constexpr int pf_rhoTilde = 131;
constexpr int pf_dTilde = 132;
constexpr int pf_ETilde = 133;

}  // namespace qb
