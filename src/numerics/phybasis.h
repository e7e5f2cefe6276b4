// Polynomial bases: a family (BasisType), an order and a dimension, optionally a product of
// one-dimensional factors. Gives the number of functions, their values and first and second
// derivatives, the exponent tuples that fix the dof order, and a text form.
//
// Dof order of every plain type but MULTILAYEREXT: exponent tuples (e_0, e_1, .., e_dim) with sum p
// in descending lexicographic order, i.e. graded order of the coordinate exponents (e_1 .. e_dim):
// for dim = 2, p = 2: 1, x1, x2, x1^2, x1 x2, x2^2. Every coefficient vector follows it.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"

namespace qb {

typedef blitz::Array<VECTOR, 1> VectorArray;       // [n] of VECTOR
typedef blitz::Array<VectorArray, 1> VectorArray2; // [n][m] of VECTOR

// What evaluating a plain basis needs beyond its type, order and dimension, worked out once per
// basis: the factors of a function (lambda_0, x_1 .. x_dim for NATURALPOLY, x_1 .. x_dim
// otherwise), offsets[k factors + f] = f (p + 1) + exponent of factor f in function k, and for
// CUBEORTHONORMAL the Legendre recurrence coefficients (a_k, b_k, c_k) at 3 k.
// The monomial types build their values degree by degree: the functions of degree t in x_f,
// x_f+1, .. are x_f times those of degree t - 1 that close the block of degree t - 1. Step s,
// steps[4 s ..] = (f, source, destination, length): values[destination + i] = x_f
// values[source + i] for i < length.
// Product bases have an empty table (plain false).
struct BasisEvaluationTable {
  BasisType type = NATURALPOLY;
  int p = -1;
  int dim = -1;
  bool plain = true;
  int dof = 0;
  int factors = 0;
  std::vector<int> offsets;
  std::vector<int> steps;
  std::vector<double> recurrence;
};

// Points handed to the evaluation: either `count` blitz coordinate arrays (`points`, `stride`
// apart) or `count` points of packed coordinates (`coords`, dim per point).
struct BasisPointSet {
  const VECTOR* points = nullptr;
  int stride = 1;
  const double* coords = nullptr;
  int count = 0;
};

class PhyBasis {
public:
  PhyBasis();
  PhyBasis(int dim, BasisType type, int order, int layers, int numProductBasis);

  void set(int dim, BasisType type, int order, int layers, int numProductBasis);
  int setOrder(int order);

  // Plain basis: per-dof layouts ([dof][dim], [dof][dim][dim]); product basis: per-direction
  // layouts ([dim][dof], [dim][dim][dof]) through evaluate.
  void computeValues(const VECTOR& crd, VECTOR& values) const;
  void computeFirstDerivatives(const VECTOR& crd, VectorArray& result) const;
  void computeSecondDerivatives(const VECTOR& crd, VectorArray2& result) const;
  // Values, and first (m >= 1) and second (m >= 2) derivatives in per-dof layouts; plain bases only.
  void computeValuesAndDerivatives(const VECTOR& crd, VECTOR& values, VectorArray& first,
                                   VectorArray2& second, int m) const;
  // Values, gradients per direction ([dim][dof]) and Hessians per direction pair ([dim][dim][dof],
  // [a][b] and [b][a] sharing one array).
  void evaluate(const VECTOR& crd, VECTOR& values, VectorArray& gradients, VectorArray2& hessians,
                int m) const;
  // Every point of a rule at once, into tables the caller sizes, point after point:
  // values[q dof + k], first[(q dof + k) dim + j] and second[((q dof + k) dim + a) dim + b] (both
  // orders of a pair). A null table is neither computed nor written. Product bases number their
  // functions as kroneckerProduct does and their directions by factor. Gives the numbers of the
  // per-point calls, and allocates nothing while (dim + 1)(p + 1) stays within 160.
  void evaluateAtPoints(const blitz::Array<VECTOR, 1>& points, double* values,
                        double* first = nullptr, double* second = nullptr) const;

  // One point of dim coordinates of a plain basis, into tables the caller sizes: values[k] and,
  // unless first is null, first[k dim + j]. The numbers of computeValuesAndDerivatives without its
  // arrays; allocates nothing while (dim + 1)(p + 1) stays within 160.
  void evaluatePlainPoint(const double* crd, double* values, double* first) const;

  bool getMonomialPowers(blitz::Array<blitz::Array<int, 1>, 1>& powers) const;
  int getDofIndex(const blitz::Array<int, 1>& powers) const;
  void getFactorDofs(std::vector<int>& factorDofs) const;

  // Compares type, order, dim, nlayerPt and the number of factors only.
  bool operator!=(const PhyBasis& other) const;

  BasisType m_basetype;
  int dof;
  int p;
  int dim;
  int nlayerPt;
  std::vector<PhyBasis> children;
  int num_productBasis;

private:
  friend std::istream& operator>>(std::istream& in, PhyBasis& basis);

  // Points m_table at the table of the current type, order and dimension.
  void buildEvaluationTable();
  void evaluatePlainAt(const BasisPointSet& points, double* values, double* first,
                       double* second) const;
  void evaluateProductAt(const BasisPointSet& points, double* values, double* first,
                         double* second) const;
  void evaluatePlain(const VECTOR& crd, VECTOR* values, VectorArray* first, VectorArray2* second) const;
  void evaluateProduct(const VECTOR& crd, VECTOR& values, VectorArray& gradients,
                       VectorArray2& hessians, int m) const;

  // Shared by every basis of the same type, order, dimension and kind: a store that lives for the
  // process owns it (tables never change once built), so copying or re-ordering a basis copies a
  // pointer.
  const BasisEvaluationTable* m_table = nullptr;
};

// Function counts of complete polynomial spaces: C(order + dimension, dimension), the dof of the
// simplex bases of that dimension and order (0 for a negative order or dimension).
struct BasisSizeTable {
  static int size(int dimension, int order);
};

std::ostream& operator<<(std::ostream& out, const PhyBasis& basis);
std::istream& operator>>(std::istream& in, PhyBasis& basis);

// False for NATURALPOLY and MULTILAYEREXT: for the other types the first C(q + d, d) functions of
// an order-p basis are the order-q basis (q <= p).
bool isHierarchicalBasisType(BasisType type);
// Half-length h of the cube [-h, h] of CUBEORTHONORMAL (kDefaultCubeHalfLength at start and
// after resetCubeHalfLength).
constexpr double kDefaultCubeHalfLength = 0.5;
void setCubeHalfLength(double halfLength);
double getCubeHalfLength();
void resetCubeHalfLength();

// out[k0 + n0 (k1 + n1 k2)] = v0[k0] v1[k1] v2[k2]; one to three arrays, lengths empty for whole
// arrays.
void kroneckerProduct(VECTOR& out, const std::vector<const VECTOR*>& factors,
                      const std::vector<int>& lengths);
// out[j a + k] = B[j] A[k] for k < a, j < b (negative: whole arrays).
void outerProduct(const VECTOR& A, const VECTOR& B, VECTOR& out, int a = -1, int b = -1);
// Derivatives of the Kronecker product of one-dimensional factors: direction i replaces the values
// of factor i by its first derivatives; pair (a, b) by the second (a = b) or both firsts.
void productGradients(VectorArray& out, const std::vector<const VECTOR*>& values,
                      const std::vector<const VECTOR*>& firsts, const std::vector<int>& lengths);
void productHessians(VectorArray2& out, const std::vector<const VECTOR*>& values,
                     const std::vector<const VECTOR*>& firsts,
                     const std::vector<const VECTOR*>& seconds, const std::vector<int>& lengths);
// Derivatives of outerProduct(A, B) for multi-dimensional A (nA directions) and B; returns nA.
int twoFactorGradients(VectorArray& out, const VECTOR& A, const VECTOR& B, const VectorArray& dA,
                       const VectorArray& dB, int a = -1, int b = -1);
void twoFactorHessians(VectorArray2& out, const VECTOR& A, const VECTOR& B, const VectorArray& dA,
                       const VectorArray& dB, const VectorArray2& d2A, const VectorArray2& d2B,
                       int a = -1, int b = -1);
// output[i] = sum_{j <= i} M_d(i, j) input[j], M_d the run's L2-hierarchic transform of dimension d.
void applyL2HierarchicTransform(const VECTOR& input, VECTOR& output, int d);

// strides[0] = 1, strides[i] = (sizes[i-1] + 1) strides[i-1]; returns strides[n].
int getDigitStrides(const std::vector<int>& sizes, std::vector<int>& strides, int n);
// digits[i] = index / strides[i] from i = n-1 down to 0, the remainder carried on.
void indexToDigits(int index, std::vector<int>& digits, const std::vector<int>& strides, int n);

}  // namespace qb
