// Rotation of material tensors between material axes and the Cartesian axes of the mesh, with
// stiffness-like and compliance-like properties stored as Voigt matrices (3 x 3 in 2-D, 6 x 6 in
// 3-D, in the Voigt order of voigtmaps.h).
//
// A stiffness-type Voigt matrix holds C_ijkl unchanged at (I, J); a compliance-type matrix holds
// S_ijkl times g_I g_J, with g 1 for a diagonal pair and 2 for an off-diagonal one. Every kernel
// gives the Voigt matrix, in the convention of its type, of T'_pqrs = Q_pa Q_qb Q_rc Q_sd T_abcd,
// with Q = R for the forward kernels and Q = R^T for the ones named "Back". The rotation R is the
// list of its rows: R(i)(a). The target becomes a packed symmetric order-2 tensor; source and
// target may be the same tensor. The kernels allocate nothing once the target has its shape.
#pragma once

#include <cstdint>

#include "tensor/phytensor.h"

namespace qb {

// How a material property rotates.
enum mTensorT : std::int32_t {
  mtt_general = 0,    // a general tensor, rotated by the tensor's own rotation
  mtt_stiffness = 1,  // Voigt matrix of stiffness type
  mtt_compliance = 2, // Voigt matrix of compliance type
  mtt_unrotated = 3,  // not rotated (copied unchanged)
  mtt_notCarried = 4  // not rotated and not carried into rotated copies
};

// target := source rotated by R according to type: type 0 by the tensor's Rotate; type 3, and a
// 1 x 1 source of type 1, 2 or 4, copied; types 1 and 2 by the forward kernels of the source's
// dimension (6: 3-D, 3: 2-D; any other dimension is fatal "Invalid Voight type stiffness\n");
// any other type fatal "Invlaid mtt\n".
void computeVoigtStiffness(const vTensor<double>& source, vTensor<double>& target,
                           const vTensorArray2<double>& rotation, mTensorT type);

// Forward rotations (Q = R). The 2-D forms read only a = R(0)(0) and b = R(0)(1), taking R as
// [[a, b], [-b, a]].
void rotateVoigtStiffness2D(const vTensor<double>& source, vTensor<double>& target,
                            const vTensorArray2<double>& rotation);
void rotateVoigtCompliance2D(const vTensor<double>& source, vTensor<double>& target,
                             const vTensorArray2<double>& rotation);
void rotateVoigtStiffness3D(const vTensor<double>& source, vTensor<double>& target,
                            const vTensorArray2<double>& rotation);
void rotateVoigtCompliance3D(const vTensor<double>& source, vTensor<double>& target,
                             const vTensorArray2<double>& rotation);

// Inverse rotations (Q = R^T), the whole R in 2-D as well.
void rotateVoigtStiffnessBack2D(const vTensor<double>& source, vTensor<double>& target,
                                const vTensorArray2<double>& rotation);
void rotateVoigtComplianceBack2D(const vTensor<double>& source, vTensor<double>& target,
                                 const vTensorArray2<double>& rotation);
void rotateVoigtStiffnessBack3D(const vTensor<double>& source, vTensor<double>& target,
                                const vTensorArray2<double>& rotation);
void rotateVoigtComplianceBack3D(const vTensor<double>& source, vTensor<double>& target,
                                 const vTensorArray2<double>& rotation);

}  // namespace qb
