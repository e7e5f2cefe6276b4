/*
 * Checks the kernels that rotate stiffness and compliance matrices in Voigt form, in 2-D and 3-D,
 * forth and back. The reference is a direct computation: the matrix is unfolded into a
 * fourth-order tensor, each of the four indices is rotated, and the result is folded back. Further
 * tests use properties that need no reference, such as round trips, isotropy and the inverse
 * relation between stiffness and compliance. Helpers work on nested vectors and convert to the
 * tensor types only around a kernel call. Random input comes from fixed seeds.
 */
#include "config/voigtrotation.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

const double kPi = std::acos(-1.0);

using Kernel = void (*)(const vTensor<double>&, vTensor<double>&, const vTensorArray2<double>&);
using Matrix = std::vector<std::vector<double>>;

// The Voigt order, written out here rather than taken from the product's tables.
const int kPairs3D[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
// Position in the list is the Voigt index, so in 2-D the shear pair (0,1) is index 2, while in 3-D
// it is index 5.
const int kPairs2D[3][2] = {{0, 0}, {1, 1}, {0, 1}};

// The kernels take the rotation as an array of row vectors. Each row has to be given its length
// before its entries are assigned.
vTensorArray2<double> rowsOf(const Matrix& R) {
  vTensorArray2<double> rows(static_cast<int>(R.size()));
  for (int i = 0; i < static_cast<int>(R.size()); ++i) {
    rows(i).resize(static_cast<int>(R[i].size()));
    for (int a = 0; a < static_cast<int>(R[i].size()); ++a) rows(i)(a) = R[i][a];
  }
  return rows;
}

Matrix transposed(const Matrix& R) {
  Matrix T(R[0].size(), std::vector<double>(R.size()));
  for (std::size_t i = 0; i < R.size(); ++i)
    for (std::size_t j = 0; j < R[i].size(); ++j) T[j][i] = R[i][j];
  return T;
}

// The rows are the new axes in old coordinates: a quarter turn gives {{0, 1}, {-1, 0}}. rotation3D
// turns the other way, as about the third axis its entry (0,1) is -sin. The tests hold for either
// sense.
Matrix rotation2D(double theta) {
  return {{std::cos(theta), std::sin(theta)}, {-std::sin(theta), std::cos(theta)}};
}

// Rotation by angle about the unit vector along axis (Rodrigues).
Matrix rotation3D(std::vector<double> axis, double angle) {
  // The axis may have any length except zero, which would divide by zero. It is taken by value, so
  // scaling it does not touch the caller's vector.
  const double norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& a : axis) a /= norm;
  const double c = std::cos(angle), s = std::sin(angle);
  // The cross-product matrix: K times v is axis x v. The loops below add up R = I + sin K + (1 -
  // cos) K^2.
  const double K[3][3] = {{0, -axis[2], axis[1]}, {axis[2], 0, -axis[0]}, {-axis[1], axis[0], 0}};
  Matrix R(3, std::vector<double>(3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double K2 = 0;
      for (int k = 0; k < 3; ++k) K2 += K[i][k] * K[k][j];
      R[i][j] = (i == j ? 1.0 : 0.0) + s * K[i][j] + (1 - c) * K2;
    }
  return R;
}

// The fourth-order tensor a Voigt matrix stands for, rotated by Q entry by entry, and put back
// into a Voigt matrix of the same convention.
Matrix rotateByFourthOrderRule(const Matrix& V, const Matrix& Q, bool compliance) {
  // The dimension follows from Q, so V must be 6 x 6 for a 3 x 3 rotation and 3 x 3 for a 2 x 2
  // one.
  const int dim = static_cast<int>(Q.size());
  const int n = dim == 3 ? 6 : 3;
  const int(*pairs)[2] = dim == 3 ? kPairs3D : kPairs2D;
  std::vector<std::vector<int>> voigtOf(dim, std::vector<int>(dim));
  for (int I = 0; I < n; ++I) {
    // Both orders of a pair are entered, since the tensor is read with any of its index
    // combinations; the second assignment changes nothing for a diagonal pair.
    voigtOf[pairs[I][0]][pairs[I][1]] = I;
    voigtOf[pairs[I][1]][pairs[I][0]] = I;
  }
  // A shear index counts twice in compliance form, because the strain it yields is the sum of two
  // equal tensor components. So S(0,5) is 2 times the tensor entry and S(5,5) is 4 times.
  // Stiffness entries carry no factor.
  auto g = [&](int I) { return pairs[I][0] == pairs[I][1] ? 1.0 : 2.0; };
  auto T = [&](int i, int j, int k, int l) {
    const int I = voigtOf[i][j], J = voigtOf[k][l];
    return compliance ? V[I][J] / (g(I) * g(J)) : V[I][J];
  };
  Matrix out(n, std::vector<double>(n, 0.0));
  for (int I = 0; I < n; ++I)
    for (int J = 0; J < n; ++J) {
      // Each entry sums over dim^4 terms, 81 in 3-D, with one factor of Q per tensor index. This
      // is slow but independent of the way the kernels combine terms.
      const int p = pairs[I][0], q = pairs[I][1], r = pairs[J][0], s = pairs[J][1];
      double sum = 0.0;
      for (int a = 0; a < dim; ++a)
        for (int b = 0; b < dim; ++b)
          for (int c = 0; c < dim; ++c)
            for (int d = 0; d < dim; ++d)
              sum += Q[p][a] * Q[q][b] * Q[r][c] * Q[s][d] * T(a, b, c, d);
      // Puts the shear factors back that T divided out. Leaving out either step would still pass
      // for the normal entries and fail in the shear rows and columns.
      out[I][J] = compliance ? sum * g(I) * g(J) : sum;
    }
  return out;
}

Matrix randomSymmetric(int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  Matrix M(n, std::vector<double>(n));
  // Draws the lower triangle and mirrors it, so the matrix is exactly symmetric: 6 numbers for n =
  // 3, 21 for n = 6.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) M[i][j] = M[j][i] = u(gen);
  return M;
}

Matrix entriesOf(const vTensor<double>& t, int n) {
  Matrix M(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) M[i][j] = t(i, j);
  return M;
}

void expectNear(const Matrix& actual, const Matrix& expected, double tol, const std::string& what) {
  // A fatal assertion leaves just this helper, not the calling test, and that is enough to keep
  // the loops from reading past the end of expected. Both matrices are taken to be square.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    for (std::size_t j = 0; j < actual.size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], tol) << what << " at (" << i << "," << j << ")";
}

// Starts from an empty target, so the kernel has to give it its shape. The type check makes sure
// that the result is stored as a symmetric tensor, not merely that its values happen to be
// symmetric.
Matrix rotated(Kernel kernel, const Matrix& V, const Matrix& R) {
  vTensor<double> target;
  kernel(qbtest::matrixOf(V), target, rowsOf(R));
  EXPECT_EQ(target.tensorType, tenSYM);
  return entriesOf(target, static_cast<int>(V.size()));
}

// A back kernel takes the same R as its forward partner and applies the transpose itself, so
// callers never transpose R.
struct KernelCase {
  const char* name;
  Kernel kernel;
  int dim;
  bool compliance;
  bool back;
};

const KernelCase kKernels[] = {
    {"rotateVoigtStiffness2D", &rotateVoigtStiffness2D, 2, false, false},
    {"rotateVoigtCompliance2D", &rotateVoigtCompliance2D, 2, true, false},
    {"rotateVoigtStiffness3D", &rotateVoigtStiffness3D, 3, false, false},
    {"rotateVoigtCompliance3D", &rotateVoigtCompliance3D, 3, true, false},
    {"rotateVoigtStiffnessBack2D", &rotateVoigtStiffnessBack2D, 2, false, true},
    {"rotateVoigtComplianceBack2D", &rotateVoigtComplianceBack2D, 2, true, true},
    {"rotateVoigtStiffnessBack3D", &rotateVoigtStiffnessBack3D, 3, false, true},
    {"rotateVoigtComplianceBack3D", &rotateVoigtComplianceBack3D, 3, true, true},
};

// Isotropic stiffness (Lame form) and its compliance in Voigt form, in 2-D (plane) or 3-D.
Matrix isotropicStiffness(int dim, double lambda, double mu) {
  const int n = dim == 3 ? 6 : 3;
  Matrix C(n, std::vector<double>(n, 0.0));
  // The normal block is lambda off the diagonal and lambda + 2 mu on it: 121 and 80.8 give 121 and
  // 282.6. The shear entries are mu, not 2 mu, because the shear strain already counts twice.
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) C[i][j] = lambda + (i == j ? 2 * mu : 0.0);
  for (int I = dim; I < n; ++I) C[I][I] = mu;
  return C;
}

Matrix isotropicCompliance(int dim, double E, double nu) {
  const int n = dim == 3 ? 6 : 3;
  Matrix S(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) S[i][j] = (i == j ? 1.0 : -nu) / E;
  // This is 1/mu, matching the stiffness convention: E = 210 and nu = 0.3 give 2.6/210, and mu is
  // 210/2.6, about 80.8.
  for (int I = dim; I < n; ++I) S[I][I] = 2 * (1 + nu) / E;
  return S;
}

Matrix product(const Matrix& A, const Matrix& B) {
  const std::size_t n = A.size();
  Matrix P(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) P[i][j] += A[i][k] * B[k][j];
  return P;
}

// Inverse by Gauss-Jordan with partial pivoting.
Matrix inverse(Matrix A) {
  // A is a copy used as scratch space. The row operations that turn it into the identity are
  // applied to X as well, which starts as the identity and ends as the inverse. A singular matrix
  // leads to a division by zero.
  const std::size_t n = A.size();
  Matrix X(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) X[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    // Takes the row with the largest entry in this column as pivot, which avoids a zero pivot
    // where another row can serve and keeps rounding errors small. Rows above c are finished and
    // not considered.
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    std::swap(A[c], A[p]);
    std::swap(X[c], X[p]);
    // Copied first, because the loop overwrites A[c][c] with 1 and the later columns still need
    // the old value. The factor f below is copied for the same reason.
    const double d = A[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      A[c][j] /= d;
      X[c][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = A[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        A[r][j] -= f * A[c][j];
        X[r][j] -= f * X[c][j];
      }
    }
  }
  return X;
}

Matrix identity(std::size_t n) {
  Matrix I(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) I[i][i] = 1.0;
  return I;
}

} // namespace

TEST(VoigtRotationTest, KernelsFollowTheFourthOrderRule) {
  std::mt19937 gen(20261213);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  std::uniform_real_distribution<double> component(-1.0, 1.0);
  for (int trial = 0; trial < 6; ++trial) {
    // One 2-D and one 3-D rotation are shared by all kernels of a trial, while each kernel gets a
    // fresh matrix: 6 trials with 8 kernels make 48 comparisons.
    const Matrix R2 = rotation2D(angle(gen));
    const Matrix R3 = rotation3D({component(gen), component(gen), component(gen) + 0.1}, angle(gen));
    for (const KernelCase& k : kKernels) {
      const Matrix& R = k.dim == 3 ? R3 : R2;
      const Matrix V = randomSymmetric(k.dim == 3 ? 6 : 3, gen);
      // The reference knows only one direction, so for a back kernel it receives the transposed
      // rotation while the kernel itself still gets R.
      const Matrix expected = rotateByFourthOrderRule(V, k.back ? transposed(R) : R, k.compliance);
      expectNear(rotated(k.kernel, V, R), expected, 1e-12, k.name);
    }
  }
}

TEST(VoigtRotationTest, IdentityReturnsTheSource) {
  std::mt19937 gen(7);
  for (const KernelCase& k : kKernels) {
    const Matrix V = randomSymmetric(k.dim == 3 ? 6 : 3, gen);
    // With R equal to the identity the shear factors must cancel to rounding, so a factor missing
    // on one side shows here without any reference computation.
    expectNear(rotated(k.kernel, V, identity(k.dim)), V, 1e-15, k.name);
  }
}

TEST(VoigtRotationTest, ForthAndBackReturnsTheSource) {
  std::mt19937 gen(11);
  const struct {
    Kernel forth, back;
    int dim;
    const char* name;
  } pairs[] = {{&rotateVoigtStiffness2D, &rotateVoigtStiffnessBack2D, 2, "stiffness 2-D"},
               {&rotateVoigtCompliance2D, &rotateVoigtComplianceBack2D, 2, "compliance 2-D"},
               {&rotateVoigtStiffness3D, &rotateVoigtStiffnessBack3D, 3, "stiffness 3-D"},
               {&rotateVoigtCompliance3D, &rotateVoigtComplianceBack3D, 3, "compliance 3-D"}};
  for (const auto& p : pairs) {
    const Matrix R = p.dim == 3 ? rotation3D({0.3, -1.2, 0.7}, 2.1) : rotation2D(0.77);
    const Matrix V = randomSymmetric(p.dim == 3 ? 6 : 3, gen);
    // Both calls get the same R. This catches a mismatch between two partners but not an error
    // they share, which the comparison with the fourth-order rule covers.
    expectNear(rotated(p.back, rotated(p.forth, V, R), R), V, 1e-12, p.name);
  }
}

TEST(VoigtRotationTest, QuarterTurnIn2DSwapsTheAxes) {
  const Matrix V = {{1.0, 2.0, 3.0}, {2.0, 4.0, 5.0}, {3.0, 5.0, 6.0}};
  // a = 0, b = 1: (0,0) and (1,1) exchange, (0,2) and (1,2) exchange with a sign, (0,1) and
  // (2,2) stay.
  const Matrix expected = {{4.0, 2.0, -5.0}, {2.0, 1.0, -3.0}, {-5.0, -3.0, 6.0}};
  // New axis 0 is old axis 1, and new axis 1 is the negative of old axis 0. Entry (0,2) thus
  // becomes -V(1,2) = -5, while (2,2) takes the sign twice and stays 6. Stiffness and compliance
  // agree because the exchanged entries carry equal shear factors.
  const Matrix R = {{0.0, 1.0}, {-1.0, 0.0}};
  expectNear(rotated(&rotateVoigtStiffness2D, V, R), expected, 1e-15, "stiffness");
  expectNear(rotated(&rotateVoigtCompliance2D, V, R), expected, 1e-15, "compliance");
}

TEST(VoigtRotationTest, IsotropicMaterialIsUnchanged) {
  for (const KernelCase& k : kKernels) {
    // An isotropic matrix survives rotation only if its shear entries fit its normal ones, so
    // using the wrong convention for a kernel would change it.
    const Matrix V = k.compliance ? isotropicCompliance(k.dim, 210.0, 0.3)
                                  : isotropicStiffness(k.dim, 121.0, 80.8);
    for (double theta : {0.3, 1.9, -2.4}) {
      // In 3-D theta serves both as the angle and as a component of the axis, so the three rounds
      // also differ in their axis.
      const Matrix R = k.dim == 3 ? rotation3D({1.0, theta, -0.5}, theta) : rotation2D(theta);
      expectNear(rotated(k.kernel, V, R), V, 1e-12, k.name);
    }
  }
}

TEST(VoigtRotationTest, RotatedStiffnessAndComplianceStayInverse) {
  std::mt19937 gen(3);
  const struct {
    Kernel stiffness, compliance;
    int dim;
    const char* name;
  } pairs[] = {{&rotateVoigtStiffness2D, &rotateVoigtCompliance2D, 2, "2-D"},
               {&rotateVoigtStiffness3D, &rotateVoigtCompliance3D, 3, "3-D"},
               {&rotateVoigtStiffnessBack2D, &rotateVoigtComplianceBack2D, 2, "back 2-D"},
               {&rotateVoigtStiffnessBack3D, &rotateVoigtComplianceBack3D, 3, "back 3-D"}};
  for (const auto& p : pairs) {
    const int n = p.dim == 3 ? 6 : 3;
    // A positive definite stiffness: A A^T + n I.
    const Matrix A = randomSymmetric(n, gen);
    // A is symmetric, so A times A is A times its transpose and has no negative eigenvalue. Adding
    // n to the diagonal lifts them all to at least n, which keeps the inversion well conditioned.
    Matrix C = product(A, A);
    for (int i = 0; i < n; ++i) C[i][i] += n;
    const Matrix S = inverse(C);
    const Matrix R = p.dim == 3 ? rotation3D({-0.4, 0.9, 0.2}, 0.6) : rotation2D(-1.1);
    // If S is the inverse of C, their rotated forms must again multiply to the identity. This
    // holds only when the two kernels use matching shear factors; an extra factor in one of them
    // would break the product.
    expectNear(product(rotated(p.stiffness, C, R), rotated(p.compliance, S, R)), identity(n),
               1e-12, p.name);
  }
}

TEST(VoigtRotationTest, TargetMayBeTheSource) {
  const Matrix R = rotation3D({1.0, 2.0, 3.0}, 0.4);
  std::mt19937 gen(5);
  const Matrix V = randomSymmetric(6, gen);
  vTensor<double> t = qbtest::symmetricOf(V);
  // Source and target are one object, so the kernel must have read all it needs before it
  // overwrites entries. V keeps the original values for the reference.
  rotateVoigtStiffness3D(t, t, rowsOf(R));
  expectNear(entriesOf(t, 6), rotateByFourthOrderRule(V, R, false), 1e-12, "in place");
}

TEST(VoigtRotationTest, ComputeVoigtStiffnessDispatchesByType) {
  std::mt19937 gen(9);
  const Matrix R3 = rotation3D({0.2, 0.1, 1.0}, 0.8);
  const Matrix R2 = rotation2D(0.5);
  const struct {
    mTensorT type;
    int dim;
    bool compliance;
  } cases[] = {{mtt_stiffness, 3, false},
               {mtt_stiffness, 2, false},
               {mtt_compliance, 3, true},
               {mtt_compliance, 2, true}};
  for (const auto& c : cases) {
    const Matrix V = randomSymmetric(c.dim == 3 ? 6 : 3, gen);
    const Matrix& R = c.dim == 3 ? R3 : R2;
    vTensor<double> target;
    // The caller names just the type; 2-D or 3-D follows from the size of the source, 3 x 3 or 6 x
    // 6.
    computeVoigtStiffness(qbtest::matrixOf(V), target, rowsOf(R), c.type);
    expectNear(entriesOf(target, static_cast<int>(V.size())),
               rotateByFourthOrderRule(V, R, c.compliance), 1e-12,
               "type " + std::to_string(c.type) + " dim " + std::to_string(c.dim));
  }
}

TEST(VoigtRotationTest, GeneralTensorsRotateAsTensors) {
  // Type 0: an order-2 tensor A becomes R A R^T.
  const Matrix R = rotation3D({0.0, 0.0, 1.0}, kPi / 2); // x -> y
  // Deliberately not symmetric, so a result that is transposed or stored as symmetric would
  // differ. With this R, entry (0,0) becomes A(1,1) = 5 and entry (0,1) becomes -A(1,0) = -4.
  const Matrix A = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {7.0, 8.0, 9.0}};
  vTensor<double> target;
  computeVoigtStiffness(qbtest::matrixOf(A), target, rowsOf(R), mtt_general);
  expectNear(entriesOf(target, 3), product(product(R, A), transposed(R)), 1e-14, "type 0");
}

TEST(VoigtRotationTest, UnrotatedAndSingleEntrySourcesAreCopied) {
  // A true rotation, so an unchanged result shows that it was not applied. The comparison for the
  // unrotated type uses tolerance 0: the entries must be copied, not computed.
  const Matrix R = rotation3D({1.0, 1.0, 0.0}, 1.0);
  const Matrix V = {{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {2.0, 7.0, 8.0, 9.0, 1.0, 2.0},
                    {3.0, 8.0, 3.0, 4.0, 5.0, 6.0}, {4.0, 9.0, 4.0, 7.0, 8.0, 9.0},
                    {5.0, 1.0, 5.0, 8.0, 1.0, 2.0}, {6.0, 2.0, 6.0, 9.0, 2.0, 3.0}};
  vTensor<double> target;
  computeVoigtStiffness(qbtest::matrixOf(V), target, rowsOf(R), mtt_unrotated);
  expectNear(entriesOf(target, 6), V, 0.0, "type 3");
  // A 1 x 1 source is copied whatever the type in this list, even mtt_notCarried, which stops for
  // a 6 x 6 source in the next test.
  for (mTensorT type : {mtt_stiffness, mtt_compliance, mtt_notCarried}) {
    vTensor<double> single;
    computeVoigtStiffness(qbtest::matrixOf({{2.5}}), single, rowsOf(R), type);
    EXPECT_EQ(single.numComponents(), 1);
    EXPECT_EQ(single(0, 0), 2.5) << "type " << type;
  }
}

TEST(VoigtRotationTest, InvalidTypesAndSizesStop) {
  const vTensorArray2<double> R = rowsOf(identity(3));
  vTensor<double> target;
  // Of the two sizes, 6 is valid and isolates the check of the type, while 4 matches neither a 2-D
  // nor a 3-D Voigt matrix and isolates the check of the size.
  const vTensor<double> six = qbtest::matrixOf(identity(6));
  const vTensor<double> four = qbtest::matrixOf(identity(4));
  EXPECT_EQ(qbtest::stopMessageOf([&] { computeVoigtStiffness(six, target, R, mtt_notCarried); }),
            "Invlaid mtt\n");
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { computeVoigtStiffness(six, target, R, static_cast<mTensorT>(7)); }),
            "Invlaid mtt\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { computeVoigtStiffness(four, target, R, mtt_stiffness); }),
            "Invalid Voight type stiffness\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { computeVoigtStiffness(four, target, R, mtt_compliance); }),
            "Invalid Voight type stiffness\n");
}

TEST(VoigtRotationTest, KernelsAllocateNothingOnceTheTargetHasItsShape) {
  std::mt19937 gen(13);
  const vTensorArray2<double> R2 = rowsOf(rotation2D(0.3));
  const vTensorArray2<double> R3 = rowsOf(rotation3D({1.0, 0.5, 0.2}, 0.9));
  // The two sources are built by different helpers, one as a symmetric tensor and one as a plain
  // matrix.
  const vTensor<double> V2 = qbtest::symmetricOf(randomSymmetric(3, gen));
  const vTensor<double> V3 = qbtest::matrixOf(randomSymmetric(6, gen));
  for (const KernelCase& k : kKernels) {
    const vTensor<double>& V = k.dim == 3 ? V3 : V2;
    const vTensorArray2<double>& R = k.dim == 3 ? R3 : R2;
    // Each kernel gets an empty target of its own, so none profits from a shape left by the one
    // before. The first call may allocate and therefore comes before the watch starts counting.
    vTensor<double> target;
    k.kernel(V, target, R); // warm-up: shapes the target
    qbtest::AllocationWatch watch;
    for (int repeat = 0; repeat < 5; ++repeat) k.kernel(V, target, R);
    EXPECT_EQ(watch.count(), 0u) << k.name;
  }
  vTensor<double> target;
  // The same warm-up through the dispatching function, which must not add allocations of its own
  // on top of the kernel it selects.
  computeVoigtStiffness(V3, target, R3, mtt_compliance);
  qbtest::AllocationWatch watch;
  for (int repeat = 0; repeat < 5; ++repeat) computeVoigtStiffness(V3, target, R3, mtt_compliance);
  EXPECT_EQ(watch.count(), 0u) << "computeVoigtStiffness";
}
