// Pointwise electromagnetic quantities computed on the field values of a point: the flux fields D
// and B from E and H through the point's material (linear or nonlinear, with the derivative
// records the assembly needs), the Poynting vector, the energy densities, and the total currents
// of both equations with their divergence.
//
// Conventions shared by every function here:
// - k is the formulation index of the keys: 0 FEM, 1 incident, 2 total. I is the equation field
//   (0 E, 1 H), J the field a material block acts on.
// - A field set is a bit set over I: bit 0 D (or the electric current), bit 1 B (or the magnetic
//   current); 0 means both.
// - flags.first asks for values, flags.second for derivatives (the linearisation).
// - The material of a point is found in the sub-configuration's material blocks by its key; a key
//   without a block stops naming it. Material tensors are read from the Cartesian holder at the
//   material slot; one that is missing there stops naming the field.
#pragma once

#include <array>

#include "common/phyauxfunctions.h"
#include "common/smallrecords.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/phytensor.h"

namespace qb {

class EMSubConfig;
class EMICMat;
class EMNonlinearBlock;

// Bit set over the equations (bit 0 E side, bit 1 H side); 0 stands for both.
using EMFieldSet = unsigned;
constexpr EMFieldSet kEMBothFields = 0;

// The material block of key materialKey; stops naming the key when there is none.
EMICMat& emMaterialBlock(EMSubConfig& subConfig, int materialKey);

// D and B (F[k][I] with computation type c) from E and H (U[k][J], computation type c) at side
// e_Index of target, with the material tensors of cartesian at slot materialIndex. Runs the
// nonlinear relation on the material's flux law when that law is active (with the first
// material-tensor record of cartesian), else the linear one.
void computeEMMaterialRelation(EMSubConfig& subConfig, PhyElementFields& target,
                               PhyElementFields& cartesian, int materialKey, int e_Index,
                               int materialIndex, const FlagPair& flags, compT c,
                               bool valueSlotsOnly, EMFieldSet fieldSet, int k);

// The linear relation F_I = sum_J eps[I][J] U_J over the permittivity entries of the material.
// Values only when flags.second is clear or k is 1 (the incident fields are never linearised): an
// absent target is created as a zero 3-vector. With derivatives each F_I is rebuilt from the
// material's flux records ("cannot find instructions\n" without records, "inconsistent
// indices\n" for a record term of another field or component) and every output component's
// combination is registered with target: value entries only when valueSlotsOnly, else as its
// derivative row.
void computeEMLinearMaterialRelation(EMSubConfig& subConfig, EMICMat& material,
                                     PhyElementFields& target, PhyElementFields& cartesian,
                                     int e_Index, int materialIndex, const FlagPair& flags,
                                     compT c, bool valueSlotsOnly, EMFieldSet fieldSet, int k);

// The nonlinear relation of law: useEps8 gives F[k][I] from the permittivity tensors, otherwise
// the currents JTotals[I] from the conductivity tensors. Each active block's tensor in cartesian is
// scaled once by its factor g_IJ (record.flag is factorsApplied; record.tensors[2 I + J] keeps the
// unscaled copy). Values only: targets accumulate (an existing target is not reset). With
// derivatives (k != 1) targets are rebuilt and each output component's exact derivative
// (g M plus the chain-rule term of the factor) is registered with target. Law 10 replaces
// component z of the second target by ln(H_z) and stops with "log() invalid.\n" for H_z <= 0.
void computeEMNonlinearMaterialRelation(const EMNonlinearBlock& law, EMSubConfig& subConfig,
                                        EMICMat& material, PhyAuxTensorHolder& record,
                                        PhyElementFields& target, PhyElementFields& cartesian,
                                        int e_Index, int materialIndex, const FlagPair& flags,
                                        bool valueSlotsOnly, EMFieldSet fieldSet, compT c,
                                        bool useEps8, int k);

// S := E x H restricted to the products whose components are both active (the layout's Poynting
// pairs): an order-1 tensor of dimension 3.
void computeEMPoyntingVector(const EMSubConfig& subConfig, const vTensor<double>& E,
                             const vTensor<double>& H, vTensor<double>& S);

// we = 0.5 sum E_i D_i over the active E components, wm = 0.5 sum H_j B_j over the active H
// components; returns we + wm.
double computeEMEnergyDensity(const EMSubConfig& subConfig, const vTensor<double>& E,
                              const vTensor<double>& H, const vTensor<double>& D,
                              const vTensor<double>& B, double& we, double& wm);

// The total currents JTotals[0] and JTotals[1] at side e_Index of fields (the Cartesian values):
// conduction, dispersive and layer terms of the material's current instructions on the total
// field, the incident current in the scattered-field formulation, the nonlinear current when the
// material has one. With auxSourceFlag also the sources of the material's auxiliary fields.
// requestFlags.second makes sure every field an evaluated instruction depends on has a value
// entry at the side. Everything is read at side e_Index of fields: U FEM (and in the scattered
// formulation U and Udot of the incident field), the tensors SIGMA[I][J] (varying conduction
// coefficients), sig[0][I][J] (first-level layer sources, nonlinear currents), eps[0][I][J] and
// eps[1][I][J] (incident current, second-level layer sources), PML_S1, PML_S2 (the first-level
// coefficient tensor), PML_S3 inside layers, and the material's memory fields; a value that is
// needed and absent stops naming it.
void emComputeJ(EMSubConfig& subConfig, PhyElementFields& fields, int materialKey, int e_Index,
                const FlagPair& requestFlags, bool auxSourceFlag);

// Makes sure the side holds entries for the four conduction tensors SIGMA[I][J] and sets mask[J]
// when some SIGMA[I][J] has a value: the gradients of those fields are what the divergence needs.
void emSetUpDivJFields(EMSubConfig& subConfig, std::array<bool, 2>& mask, PhyElementFields& fields,
                       int materialKey, int e_Index);

// The scalars JTotals[I] with computation type Div: the divergence of the plain conduction current,
// sum over its entries of sigma[m][n] dU_J[n]/dx_m (the coefficient's own gradient neglected).
// Materials with other current terms, the scattered-field formulation and auxiliary sources stop.
void emComputeDivJ(EMSubConfig& subConfig, PhyElementFields& fields, int materialKey,
                   int e_Index, bool auxSourceFlag);

}  // namespace qb
