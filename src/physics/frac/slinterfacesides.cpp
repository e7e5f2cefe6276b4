/*
 * Turns the material of one interface side into wave speeds and impedances and, for a general
 * stiffness, polarizations and the matrices built from them. The isotropic path takes them
 * straight from rho, E, nu and the plane mode. The anisotropic path forms the acoustic tensor for
 * the side's normal, finds its eigenvalues and eigenvectors and weighs the vectors with Z = rho c.
 * Results go into the side passed in, and a stiffness derived on the way stays there and is used
 * again by the next call.
 */
#include "physics/frac/slinterfacesides.h"

#include <cmath>
#include <iostream>

#include <Eigen/Eigenvalues>

#include "common/fatalerror.h"
#include "config/voigtrotation.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"

namespace qb {

namespace {

const char* const kNoStiffness = "None of the stiffnesses are provided";
const char* const kSpectrumFailed =
    "Cannot compute eigenvalues, almost certainly this is because the system is not stable "
    "(eigenvalues -> infinity). \n\nIf doing stability analysis or actual solution of Ax = b need "
    "to increase the \"wave speed\" and redo the analysis.\n";

// Rows of the local frame of a three-dimensional normal: the owning record's frame when it has
// one, else the normal with two unit vectors orthogonal to it.
vTensorArray2<double> frameOfNormal(const SLInterfaceSideData& side) {
  // The owner's rotation comes first so that the side works in the same frame as the record it
  // belongs to. The fallback needs a normal of unit length, because n is not normalized here and
  // t2 would inherit its length.
  vTensorArray2<double> R(3);
  for (int i = 0; i < 3; ++i) R(i).resize(3);
  const SLInterfaceStarData* owner = side.owner;
  if (owner != nullptr && owner->rotation.size() == 3) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R(i)(j) = owner->rotation[i][j];
    return R;
  }
  QB_CHECK(side.normal != nullptr && side.normal->numComponents() >= 3, kNoStiffness);
  double n[3] = {(*side.normal)(0), (*side.normal)(1), (*side.normal)(2)};
  // The axis least aligned with n makes the first tangent well conditioned.
  int k = 0;
  // For n = (1, 0, 0) the loop ends at k = 1, the first of the two zero components. Then t1 = n x
  // e = (0, 0, 1) and t2 = n x t1 = (0, -1, 0), a right-handed frame. An axis along n would give
  // t1 = 0 and a division by zero.
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) < std::fabs(n[k])) k = i;
  double e[3] = {0.0, 0.0, 0.0};
  e[k] = 1.0;
  double t1[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
  const double l1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
  for (double& x : t1) x /= l1;
  const double t2[3] = {n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2],
                        n[0] * t1[1] - n[1] * t1[0]};
  for (int j = 0; j < 3; ++j) {
    R(0)(j) = n[j];
    R(1)(j) = t1[j];
    R(2)(j) = t2[j];
  }
  return R;
}

// A comes back not yet divided by rho. A stiffness on the side is read as already lying in the
// frame of the normal, with index 2 for shear; a material stiffness is rotated into that frame
// here and not stored.
void acousticTensor2D(SLInterfaceSideData& side, double A[2][2]) {
  if (side.stiffness) {
    const vTensor<double>& C = *side.stiffness;
    A[0][0] = C(0, 0);
    A[0][1] = C(0, 2);
    A[1][1] = C(2, 2);
  } else if (side.materialObject) {
    QB_CHECK(side.normal != nullptr, kNoStiffness);
    const vTensor<double>& M = *side.materialObject;
    // The tensor rotation is written out for a unit normal. (c, s) = (1, 0) returns C11, C16 and
    // C66 unchanged; (0, 1) gives C22, -C26 and C66.
    const double c = (*side.normal)(0), s = (*side.normal)(1);
    const double C11 = M(0, 0), C12 = M(0, 1), C22 = M(1, 1), C16 = M(0, 2), C26 = M(1, 2),
                 C66 = M(2, 2);
    const double c2 = c * c, s2 = s * s;
    A[0][0] = c2 * c2 * C11 + 2.0 * c2 * s2 * C12 + 4.0 * c2 * c * s * C16 + s2 * s2 * C22 +
              4.0 * c * s2 * s * C26 + 4.0 * c2 * s2 * C66;
    A[0][1] = -c2 * c * s * C11 + c * s * (c2 - s2) * C12 + c2 * (c2 - 3.0 * s2) * C16 +
              c * s2 * s * C22 + s2 * (3.0 * c2 - s2) * C26 + 2.0 * c * s * (c2 - s2) * C66;
    A[1][1] = c2 * s2 * (C11 - 2.0 * C12 + C22) + 2.0 * c * s * (c2 - s2) * (C26 - C16) +
              (c2 - s2) * (c2 - s2) * C66;
  } else {
    QB_FATAL(kNoStiffness);
  }
  A[1][0] = A[0][1];
}

}  // namespace

void computeIsotropicWaveData(SLInterfaceSideData& side) {
  const int K = side.planeMode;
  const double rho = side.rho;
  // Anti-plane motion has a single shear wave, so both speeds are set to it, replacing values the
  // side already had.
  if (K == slpm_antiPlane) {
    side.cs = std::sqrt(computeShearModulus(side.E, side.nu) / rho);
    side.cd = side.cs;
    side.waveSpeeds.assign(1, side.cd);
    side.impedances.assign(1, rho * side.cd);
    return;
  }
  if (side.cd < 0.0) side.cd = computeDilatationalWaveSpeed(rho, side.nu, side.E, K, -1);
  if (K == slpm_1D) {
    side.cs = side.cd;
    side.waveSpeeds.assign(1, side.cd);
    side.impedances.assign(1, rho * side.cd);
    return;
  }
  if (side.cs < 0.0) side.cs = computeShearWaveSpeed(rho, side.nu, side.E, K, -1);
  const int numWaves = K == slpm_3D ? 3 : 2;
  // Every slot starts as a shear wave and slot 0 then becomes the dilatational one: [cd, cs] in
  // two dimensions, [cd, cs, cs] in three.
  side.waveSpeeds.assign(static_cast<std::size_t>(numWaves), side.cs);
  side.impedances.assign(static_cast<std::size_t>(numWaves), rho * side.cs);
  side.waveSpeeds[0] = side.cd;
  side.impedances[0] = rho * side.cd;
}

void computeAnisotropicWaveData(SLInterfaceSideData& side) {
  const int n = side.n;
  QB_CHECK(n == 2 || n == 3, "anisotropic wave data need 2 or 3 components, not " +
                                 std::to_string(n) + "\n");
  if (!side.anisotropic && !side.stiffness && !side.materialObject) {
    side.stiffness = std::make_unique<vTensor<double>>();
    isotropicVoigtMatrix(side.nu, side.E, side.planeMode, true, *side.stiffness);
  }
  const double rho = side.rho;
  for (SLSmallMatrix* m : {&side.acousticTensor, &side.polarizations, &side.scaledByAdmittance,
                           &side.scaledByImpedance, &side.impedanceMatrix, &side.admittanceMatrix})
    m->resize(n, n);
  side.waveSpeeds.resize(static_cast<std::size_t>(n));
  SLSmallMatrix& R = side.polarizations;

  if (n == 2) {
    double A[2][2];
    acousticTensor2D(side, A);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) side.acousticTensor(i, j) = A[i][j] / rho;
    double l1, l2;
    // A negligible coupling counts as zero and the axes themselves are the polarizations. Without
    // this branch, A01 = 0 with A00 < A11 would give l1 = A11 and 0/0 in the angle below.
    if (1e-7 * (std::fabs(A[0][0]) + std::fabs(A[1][1])) > std::fabs(A[0][1])) {
      l1 = A[0][0];
      l2 = A[1][1];
      R(0, 0) = R(1, 1) = 1.0;
      R(0, 1) = R(1, 0) = 0.0;
    } else {
      const double root =
          std::sqrt(4.0 * A[0][1] * A[0][1] + (A[0][0] - A[1][1]) * (A[0][0] - A[1][1]));
      l1 = 0.5 * (A[0][0] + A[1][1] + root);
      l2 = 0.5 * (A[0][0] + A[1][1] - root);
      // The first row of (A - l1 I) v = 0 is not needed: the second gives v1/v0 = A01 / (l1 -
      // A11). For A00 = A11 = 3 and A01 = 1, root = 2, l1 = 4, l2 = 2 and theta is 45 degrees.
      const double theta = std::atan(A[0][1] / (l1 - A[1][1]));
      R(0, 0) = std::cos(theta);
      R(0, 1) = std::sin(theta);
      R(1, 0) = -std::sin(theta);
      R(1, 1) = std::cos(theta);
    }
    // The values are those of A; the speeds of A / rho.
    side.waveSpeeds[0] = std::sqrt(l1 / rho);
    side.waveSpeeds[1] = std::sqrt(l2 / rho);
  } else {
    // The rotated stiffness belongs to the normal it was built with; a side whose normal changes
    // must drop it first, or the old one is used.
    if (!side.stiffness) {
      QB_CHECK(side.materialObject != nullptr, kNoStiffness);
      side.stiffness = std::make_unique<vTensor<double>>();
      computeVoigtStiffness(*side.materialObject, *side.stiffness, frameOfNormal(side),
                            mtt_stiffness);
    }
    const vTensor<double>& C = *side.stiffness;
    const int map[3] = {0, 5, 4}; // Voigt indices of 11, 12 and 13
    Eigen::Matrix3d A;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        A(i, j) = C(map[i], map[j]) / rho;
        side.acousticTensor(i, j) = A(i, j);
      }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(A);
    bool ok = solver.info() == Eigen::Success;
    // The speeds are square roots of these values, so a zero, negative or non-finite one stops the
    // run here.
    for (int i = 0; ok && i < 3; ++i)
      ok = std::isfinite(solver.eigenvalues()(i)) && solver.eigenvalues()(i) > 0.0;
    if (!ok) {
      std::cout << "A_overBcp\n" << A << "\n";
      QB_FATAL(kSpectrumFailed);
    }
    // Ascending values, taken in reverse: the fastest wave first.
    for (int i = 0; i < 3; ++i) {
      side.waveSpeeds[static_cast<std::size_t>(i)] = std::sqrt(solver.eigenvalues()(2 - i));
      // Eigen keeps eigenvectors as columns, while the polarizations are rows, hence the swapped
      // indices.
      for (int j = 0; j < 3; ++j) R(i, j) = solver.eigenvectors()(j, 2 - i);
    }
  }

  for (int k = 0; k < n; ++k) {
    const double Z = rho * side.waveSpeeds[static_cast<std::size_t>(k)];
    for (int j = 0; j < n; ++j) {
      side.scaledByAdmittance(k, j) = R(k, j) / Z;
      side.scaledByImpedance(k, j) = R(k, j) * Z;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double a = 0.0, z = 0.0;
      for (int k = 0; k < n; ++k) {
        const double Z = rho * side.waveSpeeds[static_cast<std::size_t>(k)];
        a += R(k, i) * R(k, j) / Z;
        z += R(k, i) * R(k, j) * Z;
      }
      side.admittanceMatrix(i, j) = a;
      side.impedanceMatrix(i, j) = z;
    }
}

}  // namespace qb
