/*
 * Rotates stiffness and compliance matrices in Voigt form, forward and back, in 2-D and 3-D.
 * Forward 2-D rotations use written-out polynomials in the first row of the rotation; the others
 * build a 3 x 3 or 6 x 6 stress transformation T and form A M A^T, with A being T or its
 * transpose. Both routes copy the source to the stack before they touch the target, so the two may
 * be the same tensor, and both write a packed symmetric result. One dispatching function picks the
 * routine from the material tensor type and the matrix size.
 */
#include "config/voigtrotation.h"

#include <blitz/array.h>

#include "common/fatalerror.h"
#include "config/voigtmaps.h"

namespace qb {

namespace {

// Voigt matrices of at most 6 x 6 and rotations of at most 3 x 3 live on the stack.
using VoigtMatrix = double[6][6];
using RotationMatrix = double[3][3];

// Ties a space dimension to its Voigt size and order; n must be dim*(dim+1)/2 and pairs must have
// n rows. The pairs point to the constant tables of the Voigt maps, so rotations do not need those
// maps to be built.
struct VoigtLayout {
  int dim;              // dimension of the space
  int n;                // size of the Voigt matrix
  const int (*pairs)[2]; // index pair of each Voigt index
};

constexpr VoigtLayout kLayout2D{2, 3, kVoigtPairs2D};
constexpr VoigtLayout kLayout3D{3, 6, kVoigtPairs3D};

// Q := R, or R^T when transposed; R given as rows.
void readRotation(const vTensorArray2<double>& R, int dim, bool transposed, RotationMatrix Q) {
  // A larger matrix is accepted, and its leading dim x dim block is used. Rows and entries are
  // addressed from their lower bounds, so arrays that do not start at 0 work too, while Q counts
  // from 0.
  QB_CHECK(R.extent(0) >= dim, "a Voigt rotation needs a rotation matrix of the space dimension\n");
  for (int i = 0; i < dim; ++i) {
    const blitz::Array<double, 1>& row = R(R.lbound(0) + i);
    QB_CHECK(row.extent(0) >= dim,
             "a Voigt rotation needs a rotation matrix of the space dimension\n");
    const int b = row.lbound(0);
    for (int a = 0; a < dim; ++a) {
      if (transposed)
        Q[a][i] = row(b + a);
      else
        Q[i][a] = row(b + a);
    }
  }
}

// M := the source's entries; read whole first, so that the target may be the source.
void readVoigtSource(const vTensor<double>& source, int n, VoigtMatrix M) {
  // The emptiness test stands first because the later ones reach into the tensor's data.
  QB_CHECK(!source.isEmpty() && source.getOrder() == 2 && source.data->dimensionEntries()[0] == n,
           "a Voigt rotation needs a Voigt matrix of " + std::to_string(n) + " x " +
               std::to_string(n) + " entries\n");
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) M[i][j] = source(i, j);
}

// The target becomes a packed symmetric n x n tensor; one of that shape is kept as it is.
void prepareTarget(vTensor<double>& target, int n) {
  // Reusing a fitting target avoids reshaping it at every call. Its old entries remain until the
  // caller overwrites the upper triangle. Here n is the Voigt size, 3 or 6, not the space
  // dimension.
  const bool ready = !target.isEmpty() && target.data->kind() == vTensorKind::symMatrix &&
                     target.data->dimensionEntries()[0] == n;
  if (!ready) target.setOrderDimType(2, n, tenSYM);
}

// T(I, J) of the stress transformation of Q.
void stressTransformation(const RotationMatrix Q, const VoigtLayout& L, VoigtMatrix T) {
  for (int I = 0; I < L.n; ++I) {
    const int i = L.pairs[I][0], j = L.pairs[I][1];
    for (int J = 0; J < L.n; ++J) {
      const int k = L.pairs[J][0], l = L.pairs[J][1];
      // A shear column stands for both (k,l) and (l,k), hence two products; in a normal row (i ==
      // j) they add up to 2 Q[i][k] Q[i][l]. For the 2-D quarter turn Q = [[0, 1], [-1, 0]] the
      // rows are (0, 1, 0), (1, 0, 0) and (0, 0, -1): the normal components swap and the shear
      // changes sign.
      T[I][J] = (k == l) ? Q[i][k] * Q[j][k] : Q[i][k] * Q[j][l] + Q[i][l] * Q[j][k];
    }
  }
}

// target := A M A^T, where A is T or T^T; only I <= J is computed, the storage gives the rest.
void writeSandwich(const VoigtMatrix T, bool transposeT, const VoigtMatrix M, int n,
                   vTensor<double>& target) {
  // Swapping the indices on reading spares a transposed copy of T.
  auto A = [&](int r, int c) { return transposeT ? T[c][r] : T[r][c]; };
  VoigtMatrix W; // A M
  for (int I = 0; I < n; ++I)
    for (int L = 0; L < n; ++L) {
      double s = 0.0;
      for (int K = 0; K < n; ++K) s += A(I, K) * M[K][L];
      W[I][L] = s;
    }
  // M and W are local copies, so reshaping the target here does no harm when it is also the
  // source.
  prepareTarget(target, n);
  // The upper triangle describes the whole result only for a symmetric M, which the callers must
  // supply. A(J, L) is the entry (L, J) of A^T.
  for (int I = 0; I < n; ++I)
    for (int J = I; J < n; ++J) {
      double s = 0.0;
      for (int L = 0; L < n; ++L) s += W[I][L] * A(J, L);
      target(I, J) = s;
    }
}

// The matrix forms: T_sig of R or of R^T, used as it is or transposed.
void rotateByMatrixForm(const vTensor<double>& source, vTensor<double>& target,
                        const vTensorArray2<double>& rotation, const VoigtLayout& L,
                        bool rotationTransposed, bool transformationTransposed) {
  VoigtMatrix M;
  readVoigtSource(source, L.n, M);
  RotationMatrix Q;
  readRotation(rotation, L.dim, rotationTransposed, Q);
  VoigtMatrix T;
  stressTransformation(Q, L, T);
  writeSandwich(T, transformationTransposed, M, L.n, target);
}

// The 2-D closed forms, R taken as [[a, b], [-b, a]].
void rotate2DClosedForm(const vTensor<double>& source, vTensor<double>& target,
                        const vTensorArray2<double>& rotation, bool compliance) {
  VoigtMatrix M;
  readVoigtSource(source, 3, M);
  // Only the first row is read; the second is taken to be (-b, a). The matrix must therefore be a
  // proper rotation with a*a + b*b = 1, which is not checked.
  QB_CHECK(rotation.extent(0) >= 1 && rotation(rotation.lbound(0)).extent(0) >= 2,
           "a Voigt rotation needs a rotation matrix of the space dimension\n");
  const blitz::Array<double, 1>& row = rotation(rotation.lbound(0));
  const double a = row(row.lbound(0)), b = row(row.lbound(0) + 1);
  // Only the upper triangle of the source enters, so it must be symmetric: h, w and G are the
  // diagonal, l couples the normal components, and t and u couple them to the shear.
  const double h = M[0][0], l = M[0][1], t = M[0][2], w = M[1][1], u = M[1][2], G = M[2][2];
  const double a2 = a * a, b2 = b * b, a4 = a2 * a2, b4 = b2 * b2;
  const double a3b = a2 * a * b, ab3 = a * b2 * b, ab = a * b;
  const double c2 = a2 - b2, p = a2 * b2;
  double r00, r01, r02, r11, r12, r22;
  // The branches differ in where the factor 2 of the shear sits: in the shear column of the stress
  // transformation, in the shear row of the strain transformation. With a2 = b2 = 0.5, c2 is 0 and
  // p is 0.25, so h = w = 4 and l = 2 give r22 = 1 for a stiffness and 4 for a compliance. A
  // quarter turn (a = 0, b = 1) gives r00 = w, r11 = h, r02 = -u and r12 = -t in both.
  if (!compliance) {
    const double lG = l + 2.0 * G;
    r00 = h * a4 + 2.0 * p * lG + 4.0 * a3b * t + w * b4 + 4.0 * ab3 * u;
    r01 = (h + w - 4.0 * G) * p + l * (a4 + b4) + 2.0 * ab * c2 * (u - t);
    r02 = ab * c2 * lG - h * a3b + t * (a4 - 3.0 * p) + w * ab3 + u * (3.0 * p - b4);
    r11 = h * b4 + 2.0 * p * lG - 4.0 * ab3 * t + w * a4 - 4.0 * a3b * u;
    r12 = t * (3.0 * p - b4) - h * ab3 - ab * c2 * lG + w * a3b + u * (a4 - 3.0 * p);
    r22 = (h - 2.0 * l + w) * p + 2.0 * ab * c2 * (u - t) + c2 * c2 * G;
  } else {
    const double lG = 2.0 * l + G;
    r00 = h * a4 + lG * p + 2.0 * a3b * t + w * b4 + 2.0 * ab3 * u;
    r01 = (h + w - G) * p + l * (a4 + b4) + ab * c2 * (u - t);
    r02 = lG * ab * c2 - 2.0 * a3b * h + (a4 - 3.0 * p) * t + 2.0 * ab3 * w + (3.0 * p - b4) * u;
    r11 = h * b4 + lG * p - 2.0 * ab3 * t + w * a4 - 2.0 * a3b * u;
    r12 = (3.0 * p - b4) * t - 2.0 * ab3 * h - lG * ab * c2 + 2.0 * a3b * w + (a4 - 3.0 * p) * u;
    r22 = 4.0 * p * (h - 2.0 * l + w) + 4.0 * ab * c2 * (u - t) + c2 * c2 * G;
  }
  prepareTarget(target, 3);
  target(0, 0) = r00;
  target(0, 1) = r01;
  target(0, 2) = r02;
  target(1, 1) = r11;
  target(1, 2) = r12;
  target(2, 2) = r22;
}

} // namespace

// Equals the matrix form T_sig(R) C T_sig(R)^T for R = [[a, b], [-b, a]], without building T.
void rotateVoigtStiffness2D(const vTensor<double>& source, vTensor<double>& target,
                            const vTensorArray2<double>& rotation) {
  rotate2DClosedForm(source, target, rotation, false);
}

// Equals T_eps(R) S T_eps(R)^T for the same R; the shear row and column of S must belong to the
// doubled (engineering) shear strain.
void rotateVoigtCompliance2D(const vTensor<double>& source, vTensor<double>& target,
                             const vTensorArray2<double>& rotation) {
  rotate2DClosedForm(source, target, rotation, true);
}

// Stiffness: T_sig(R) C T_sig(R)^T.
void rotateVoigtStiffness3D(const vTensor<double>& source, vTensor<double>& target,
                            const vTensorArray2<double>& rotation) {
  rotateByMatrixForm(source, target, rotation, kLayout3D, false, false);
}

// Compliance: T_eps(R) S T_eps(R)^T, with T_eps(R) = T_sig(R^T)^T.
void rotateVoigtCompliance3D(const vTensor<double>& source, vTensor<double>& target,
                             const vTensorArray2<double>& rotation) {
  // The identity rests on R being orthogonal: T_sig(R^T) is then the inverse of T_sig(R), and
  // strains transform with the inverse transpose of the stress transformation.
  rotateByMatrixForm(source, target, rotation, kLayout3D, true, true);
}

// Stiffness back: T_sig(R^T) C T_sig(R^T)^T.
void rotateVoigtStiffnessBack2D(const vTensor<double>& source, vTensor<double>& target,
                                const vTensorArray2<double>& rotation) {
  rotateByMatrixForm(source, target, rotation, kLayout2D, true, false);
}

// Compliance back: T_sig(R)^T S T_sig(R).
void rotateVoigtComplianceBack2D(const vTensor<double>& source, vTensor<double>& target,
                                 const vTensorArray2<double>& rotation) {
  rotateByMatrixForm(source, target, rotation, kLayout2D, false, true);
}

// Undoes rotateVoigtStiffness3D for the same orthogonal rotation, by using R^T in its place.
void rotateVoigtStiffnessBack3D(const vTensor<double>& source, vTensor<double>& target,
                                const vTensorArray2<double>& rotation) {
  rotateByMatrixForm(source, target, rotation, kLayout3D, true, false);
}

// Undoes rotateVoigtCompliance3D: the forward form uses T_sig(R^T)^T, whose inverse is T_sig(R)^T.
void rotateVoigtComplianceBack3D(const vTensor<double>& source, vTensor<double>& target,
                                 const vTensorArray2<double>& rotation) {
  rotateByMatrixForm(source, target, rotation, kLayout3D, false, true);
}

// Tests the type first and the size second, since the general and unrotated types do not depend on
// a Voigt size. The target is replaced in every case that returns.
void computeVoigtStiffness(const vTensor<double>& source, vTensor<double>& target,
                           const vTensorArray2<double>& rotation, mTensorT type) {
  // A tensor that is not in Voigt form rotates through its own method, which works on its tensor
  // indices.
  if (type == mtt_general) {
    QB_CHECK(!source.isEmpty(), "a material tensor to rotate is empty\n");
    source.data->Rotate(target, rotation);
    return;
  }
  // Copied before the emptiness check, so an empty source does not stop the run here.
  if (type == mtt_unrotated) {
    target = source;
    return;
  }
  QB_CHECK(!source.isEmpty(), "a material tensor to rotate is empty\n");
  const int n = source.data->dimensionEntries()[0];
  // A 1 x 1 matrix has no direction to turn, so it is copied and the rotation is not looked at.
  if (n == 1) {
    target = source;
    return;
  }
  if (type == mtt_stiffness) {
    // The size alone tells the space dimension: 6 means 3-D and 3 means 2-D. A 3 x 3 source is
    // thus read as a 2-D Voigt matrix, not as an order-2 tensor of 3-D space.
    if (n == 6)
      rotateVoigtStiffness3D(source, target, rotation);
    else if (n == 3)
      rotateVoigtStiffness2D(source, target, rotation);
    else
      QB_FATAL("Invalid Voight type stiffness\n");
    return;
  }
  if (type == mtt_compliance) {
    if (n == 6)
      rotateVoigtCompliance3D(source, target, rotation);
    else if (n == 3)
      rotateVoigtCompliance2D(source, target, rotation);
    else
      QB_FATAL("Invalid Voight type stiffness\n");
    return;
  }
  // Reached only for a type that none of the branches above handles, and then only when the matrix
  // is not 1 x 1.
  QB_FATAL("Invlaid mtt\n");
}

}  // namespace qb
