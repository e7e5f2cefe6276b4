// The assembly weight products: residuals against a brute-force contraction over every index tuple,
// stiffness blocks against the change of the residual with each field dof.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"

using namespace qb;

namespace {

// Unequal counts make the stiffness blocks 11 x 13, so a mix-up of rows and columns shows.
// randomDTensor takes a remainder by dofs - 2, so both must stay above 2.
constexpr int kWeightDofs = 11;
constexpr int kFieldDofs = 13;

// Deterministic entries in [-1, 1).
double pseudo(int seed) {
  // Unsigned arithmetic wraps on overflow, so the sequence is the same in each run. The last
  // remainder lies in 0 to 1999, which gives -1.0 up to 0.999.
  unsigned v = static_cast<unsigned>(seed) * 2654435761u + 12345u;
  v ^= v >> 13;
  v *= 2246822519u;
  v ^= v >> 16;
  return (v % 2000) / 1000.0 - 1.0;
}

// Callers pass -1 for each position beyond the order of the tensor, as in (3, -1, -1) for a
// vector.
vTensorDims dims3(int d0, int d1, int d2) {
  vTensorDims d(3);
  d = d0, d1, d2;
  return d;
}

// A derivative tensor whose components cover varying ranges inside [0, dofs); every fifth is empty.
dTensor randomDTensor(int order, int dim, tTensorType type, int dofs, int seed) {
  dTensor t;
  t.tensor.setOrderType(order, type);
  if (order > 0) t.tensor.setDimensions(dims3(dim, order > 1 ? dim : -1, order > 2 ? dim : -1));
  // The components are written straight into the tensor below, so the state is set by hand to 2,
  // the value the component setters also leave behind.
  t.state = 2;
  const int n = t.numComponents();
  for (int f = 0; f < n; ++f) {
    // The first three components are filled whatever the seed, so small tensors are not left
    // without entries. With seed 2, component 7 is skipped because 9 % 5 is 4, while component 2
    // also meets the remainder but is kept.
    if (f >= 3 && (f + seed) % 5 == 4) continue;
    // The start is at most dofs - 3 and the length at most dofs - start, so the range ends within
    // dofs. For seed 2, component 1 and 11 dofs, the start is 5 % 9 = 5 and the length 1 + 9 % 6 =
    // 4, giving [5, 9).
    const int start = (3 * f + seed) % (dofs - 2);
    const int len = 1 + (f * 7 + seed) % (dofs - start);
    gVector g(start, len);
    // Ranges are at most 13 long here, so a stride of 50 gives each component of a tensor its own
    // seeds.
    for (int i = 0; i < len; ++i) g.values(i) = pseudo(seed * 1000 + f * 50 + i);
    t.tensor[f] = g;
    // Assigning a component directly does not touch the overall limits, so they are widened here,
    // with an exclusive end.
    t.growLims(start, start + len);
  }
  return t;
}

// The value whose derivative is F: val = val0 + F u, component by component.
vTensor<double> valueOf(const dTensor& F, const std::vector<double>& u, int seed) {
  vTensor<double> val;
  // The value gets the order, type and dimensions of F, so the flat index c below names the same
  // component in both.
  val.setOrderType(F.tensor.getOrder(), F.tensor.tensorType);
  val.setDimensions(F.tensor.data->getDimensions());
  const int n = val.numComponents();
  for (int c = 0; c < n; ++c) {
    const gVector& g = F.tensor[c];
    // This offset depends only on seed and component. Two calls with the same seed but different u
    // therefore differ by F times the change in u, which the stiffness test needs.
    double v = pseudo(seed * 77 + c);
    if (!g.isEmpty())
      for (int p = g.start(); p < g.end(); ++p) v += g(p) * u[p];
    val[c] = v;
  }
  return val;
}

// Brute force over every index tuple (symmetric pairs read both ways): the entry of weight dof i
// of W(I) is at(W(I), i).
double rowAt(const gVector& g, int p) { return g.isEmpty() ? 0.0 : g(p); }

// This reads through the data pointer, so the tensor must already have an order and dimensions.
int dimOf(const dTensor& t, int k) { return t.tensor.data->getDimensions()(k); }

using Residual = std::function<void(const dTensor& W, blitz::Array<double, 1>& R,
                                    const vTensor<double>& val)>;
using Stiffness = std::function<void(const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F)>;
// The brute-force residual entry of weight dof i.
using Reference = std::function<double(const dTensor& W, const vTensor<double>& val, int i)>;

// One product with the shapes it is run on. The orders and types drive randomDTensor for W and F,
// residual and stiffness call the code under test, and reference gives the expected contribution
// alone, without what the block held before.
struct ProductCase {
  std::string name;
  int wOrder;
  tTensorType wType;
  int fOrder;
  tTensorType fType;
  int dim;
  Residual residual;
  Stiffness stiffness;
  Reference reference;
};

// Three entries are 0.6, 0.15 and -0.3. They differ in size and sign, so a swapped or dropped
// entry changes the sums.
blitz::Array<double, 1> sdxOf(int L) {
  blitz::Array<double, 1> s(L);
  for (int k = 0; k < L; ++k) s(k) = 0.6 - 0.45 * k;
  return s;
}

// The entries of a form, for the brute-force sums.
std::vector<double> formEntries(const blitz::Array<double, 1>& s) {
  // Copies the entries out, so the reference lambdas can hold them by value, apart from the Blitz
  // array they came from.
  return std::vector<double>(s.begin(), s.end());
}
// s_k of a form of length L (0 beyond).
double sAt(const std::vector<double>& s, double x, int k) {
  // The factor x is already included, so callers must not multiply by it again. The zero beyond
  // the end lets crossReference read three entries of a shorter form: with one entry, k = 1 and k
  // = 2 give 0.
  return k < static_cast<int>(s.size()) ? x * s[k] : 0.0;
}

// The scalar factor handed to both the products and the references. It differs from 1, so a
// product that drops it fails.
constexpr double kX = 1.7;
// The single entry of the rotated form. The references treat the rotated products as an ordinary
// form of length one holding this value.
constexpr double kSdxn = -0.8;

// Full index ranges of a tensor of `order` indices of dimension dim; calls f(i, j, k).
void forTuples(int order, int dim, const std::function<void(int, int, int)>& f) {
  // An index beyond the order runs once with value 0. Order 2 in dimension 3 makes nine calls with
  // k = 0, and order 0 makes the single call f(0, 0, 0).
  const int a = order > 0 ? dim : 1, b = order > 1 ? dim : 1, c = order > 2 ? dim : 1;
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j)
      for (int k = 0; k < c; ++k) f(i, j, k);
}

// The number of subscripts must match the order of the tensor, hence one access per order. The
// result refers into t, which must outlive it.
const gVector& comp(const dTensor& t, int order, int i, int j, int k) {
  switch (order) {
  case 0: return t.tensor();
  case 1: return t.tensor(i);
  case 2: return t.tensor(i, j);
  default: return t.tensor(i, j, k);
  }
}
// The same choice for plain values, so the references can read weight and field with one tuple.
double comp(const vTensor<double>& t, int order, int i, int j, int k) {
  switch (order) {
  case 0: return t();
  case 1: return t(i);
  case 2: return t(i, j);
  default: return t(i, j, k);
  }
}
// Entry of the tuple (I, k) with I of `order` indices.
double compAppend(const vTensor<double>& t, int order, int i, int j, int k, int last) {
  switch (order) {
  case 0: return t(last);
  case 1: return t(i, last);
  default: return t(i, j, last);
  }
  (void)k;
}
// The counterpart for weights, called by rightReference with one less than the order of the
// weight.
const gVector& compAppend(const dTensor& t, int order, int i, int j, int last) {
  switch (order) {
  case 0: return t.tensor(last);
  case 1: return t.tensor(i, last);
  default: return t.tensor(i, j, last);
  }
}

// Summing over full tuples counts an off-diagonal component of a symmetric tensor twice, once as
// (0, 1) and once as (1, 0). A product that walks the stored components must weight them to match
// this.
Reference omegaReference() {
  return [](const dTensor& W, const vTensor<double>& val, int p) {
    const int order = W.tensor.getOrder();
    const int dim = order > 0 ? dimOf(W, 0) : 1;
    double sum = 0.0;
    forTuples(order, dim, [&](int i, int j, int k) {
      // rowAt gives 0 for an empty component, so tuples without a weight row drop out of the sum.
      sum += rowAt(comp(W, order, i, j, k), p) * kX * comp(val, order, i, j, k);
    });
    return sum;
  };
}

Reference leftReference(const std::vector<double>& s) {
  return [s](const dTensor& W, const vTensor<double>& val, int p) {
    const int order = W.tensor.getOrder();
    const int dim = order > 0 ? dimOf(W, 0) : 1;
    double sum = 0.0;
    forTuples(order, dim, [&](int i, int j, int k) {
      for (int q = 0; q < static_cast<int>(s.size()); ++q)
        sum += rowAt(comp(W, order, i, j, k), p) * sAt(s, kX, q) * compAppend(val, order, i, j, k, q);
    });
    return sum;
  };
}

// Here the weight carries the contracted index, in last place, and the field has the remaining
// order - 1 indices. The weight must therefore be of order 1 or more; for order 1 the field is a
// scalar and forTuples makes one call.
Reference rightReference(const std::vector<double>& s) {
  return [s](const dTensor& W, const vTensor<double>& val, int p) {
    const int order = W.tensor.getOrder();
    const int dim = dimOf(W, 0);
    double sum = 0.0;
    forTuples(order - 1, dim, [&](int i, int j, int k) {
      for (int q = 0; q < static_cast<int>(s.size()); ++q)
        sum += rowAt(compAppend(W, order - 1, i, j, q), p) * sAt(s, kX, q) *
               comp(val, order - 1, i, j, k);
    });
    return sum;
  };
}

Reference crossReference(const std::vector<double>& s) {
  return [s](const dTensor& W, const vTensor<double>& v, int p) {
    const double s0 = sAt(s, kX, 0), s1 = sAt(s, kX, 1), s2 = sAt(s, kX, 2);
    // The components of v x s, in that order; swapping the operands would flip each sign. For the
    // rotated form s0 is 1.7 * -0.8 = -1.36 and the others are 0, so c is (0, -1.36 v(2), 1.36
    // v(1)).
    const double c[3] = {v(1) * s2 - v(2) * s1, v(2) * s0 - v(0) * s2, v(0) * s1 - v(1) * s0};
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) sum += rowAt(W.tensor(a), p) * c[a];
    return sum;
  };
}

// Builds the table that both the residual and the stiffness test run through, so a case added here
// is checked in both. It comes to 140 cases: 24 for Omega, 56 each for left and right weights and
// 4 cross products.
std::vector<ProductCase> productCases() {
  std::vector<ProductCase> cases;
  const std::vector<double> rotated{kSdxn};
  // Omega / sdt: equal orders; stored-tuple shortcut for matching symmetric types.
  struct Types {
    // The order of the weight. The order of the field is derived where the case is built: the same
    // for Omega, one more for left weights and one less for right weights.
    int order;
    tTensorType w, f;
  };
  // Besides matching types the list pairs different ones, where weight and field need not hold the
  // same index tuple at the same flat position.
  const std::vector<Types> omegaTypes = {
      {0, tenFULL, tenFULL}, {1, tenFULL, tenFULL}, {2, tenFULL, tenFULL}, {2, tenSYM, tenSYM},
      {2, tenSYM, tenFULL},  {2, tenFULL, tenSYM},  {3, tenFULL, tenFULL}, {3, tenSYM01, tenSYM01},
      {3, tenSYM12, tenSYM12}, {3, tenSYM01, tenFULL}, {3, tenFULL, tenSYM12},
      {3, tenSYM01, tenSYM12}};
  for (const Types& t : omegaTypes)
    for (int dim : {2, 3})
      cases.push_back({"Omega_sdt", t.order, t.w, t.order, t.f, dim,
                       [](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                         W.updateResidualLeftWeight_Omega_sdt(R, v, kX);
                       },
                       [](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                         W.updateStiffness_Omega_sdt(K, F, kX);
                       },
                       omegaReference()});
  // Left weight: the field has one more index, contracted with the form.
  const std::vector<Types> leftTypes = {{0, tenFULL, tenFULL}, {1, tenFULL, tenFULL},
                                        {1, tenFULL, tenSYM},  {2, tenSYM, tenSYM01},
                                        {2, tenFULL, tenFULL}, {2, tenSYM, tenFULL},
                                        {2, tenFULL, tenSYM01}, {2, tenSYM, tenSYM12}};
  for (const Types& t : leftTypes)
    for (int dim : {2, 3}) {
      // The form may be shorter than the contracted index, so each length up to dim is tried. A
      // longer one is a stop, covered in FailuresStopWithTheirMessages.
      for (int L = 1; L <= dim; ++L) {
        // The lambdas take L by value because they run after this loop has ended.
        cases.push_back({"LeftWeight_sdx L=" + std::to_string(L), t.order, t.w, t.order + 1, t.f,
                         dim,
                         [L](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                           W.updateResidualLeftWeight_sdx(R, v, sdxOf(L), kX);
                         },
                         [L](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                           W.updateStiffnessLeftWeight_sdx(K, F, sdxOf(L), kX);
                         },
                         leftReference(formEntries(sdxOf(L)))});
      }
      // The rotated variant takes one number in place of a form, so it needs one case per
      // dimension and no loop over lengths.
      cases.push_back({"LeftWeight_sdxRotated", t.order, t.w, t.order + 1, t.f, dim,
                       [](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                         W.updateResidualLeftWeight_sdxRotated(R, v, kSdxn, 3, kX);
                       },
                       [](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                         W.updateStiffnessLeftWeight_sdxRotated(K, F, kSdxn, 3, kX);
                       },
                       leftReference(rotated)});
    }
  // Right weight: the weight has one more index, contracted with the form.
  const std::vector<Types> rightTypes = {{1, tenFULL, tenFULL},  {2, tenFULL, tenFULL},
                                         {2, tenSYM, tenFULL},   {3, tenSYM01, tenSYM},
                                         {3, tenFULL, tenFULL},  {3, tenSYM01, tenFULL},
                                         {3, tenFULL, tenSYM},   {3, tenSYM12, tenSYM}};
  for (const Types& t : rightTypes)
    for (int dim : {2, 3}) {
      for (int L = 1; L <= dim; ++L) {
        // The second type belongs to a field of order t.order - 1. That is why an order 3 weight
        // is listed with tenSYM, a type of order 2.
        cases.push_back({"RightWeight_sdx L=" + std::to_string(L), t.order, t.w, t.order - 1, t.f,
                         dim,
                         [L](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                           W.updateResidualRightWeight_sdx(R, v, sdxOf(L), kX);
                         },
                         [L](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                           W.updateStiffnessRightWeight_sdx(K, F, sdxOf(L), kX);
                         },
                         rightReference(formEntries(sdxOf(L)))});
      }
      cases.push_back({"RightWeight_sdxRotated", t.order, t.w, t.order - 1, t.f, dim,
                       [](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                         W.updateResidualRightWeight_sdxRotated(R, v, kSdxn, 3, kX);
                       },
                       [](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                         W.updateStiffnessRightWeight_sdxRotated(K, F, kSdxn, 3, kX);
                       },
                       rightReference(rotated)});
    }
  // Cross products: vectors of three entries.
  for (int L = 1; L <= 3; ++L) {
    // The dimension is fixed at 3, since a cross product stops for a weight or field of another
    // size. Only the length of the form varies.
    cases.push_back({"Cross_sdx L=" + std::to_string(L), 1, tenFULL, 1, tenFULL, 3,
                     [L](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                       W.updateResidualLeftWeightCross_sdx(R, v, sdxOf(L), kX);
                     },
                     [L](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                       W.updateStiffnessCross_sdx(K, F, sdxOf(L), kX);
                     },
                     crossReference(formEntries(sdxOf(L)))});
  }
  cases.push_back({"Cross_sdxRotated", 1, tenFULL, 1, tenFULL, 3,
                   [](const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& v) {
                     W.updateResidualLeftWeightCross_sdxRotated(R, v, kSdxn, 3, kX);
                   },
                   [](const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F) {
                     W.updateStiffnessCross_sdxRotated(K, F, kSdxn, 3, kX);
                   },
                   crossReference(rotated)});
  return cases;
}

// Orders, types and dimension are part of the name because many cases share the same product name.
// The types appear as their enum numbers.
std::string caseName(const ProductCase& c) {
  return c.name + " W order " + std::to_string(c.wOrder) + " type " + std::to_string(c.wType) +
         ", field order " + std::to_string(c.fOrder) + " type " + std::to_string(c.fType) +
         ", dim " + std::to_string(c.dim);
}

} // namespace

TEST(WeightProductTest, ResidualsAreTheFullContractionOverEveryIndexTuple) {
  int seed = 1;
  for (const ProductCase& c : productCases()) {
    SCOPED_TRACE(caseName(c));
    // Each case gets its own seed, which moves the ranges and the empty components from case to
    // case.
    ++seed;
    const dTensor W = randomDTensor(c.wOrder, c.dim, c.wType, kWeightDofs, seed);
    // With 140 cases the weight seeds run from 2 to 141 and the field seeds from 502 to 641, so
    // weight and field do not repeat each other's entries.
    const dTensor F = randomDTensor(c.fOrder, c.dim, c.fType, kFieldDofs, seed + 500);
    std::vector<double> u(kFieldDofs);
    for (int p = 0; p < kFieldDofs; ++p) u[p] = pseudo(seed * 13 + p);
    const vTensor<double> val = valueOf(F, u, seed);
    blitz::Array<double, 1> R(kWeightDofs);
    R = 0.5; // the products add to what the block holds
    c.residual(W, R, val);
    // The loop covers weight dofs outside the ranges too. There the reference is 0 and the entry
    // must still be 0.5, so a stray write is noticed.
    for (int i = 0; i < kWeightDofs; ++i)
      EXPECT_NEAR(R(i), 0.5 + c.reference(W, val, i), 1e-12) << "weight dof " << i;
  }
}

// Compares the two products with each other and not with the brute-force reference. It relies on
// the residual test for the residuals themselves.
TEST(WeightProductTest, EveryStiffnessIsTheDerivativeOfItsResidual) {
  int seed = 1;
  for (const ProductCase& c : productCases()) {
    SCOPED_TRACE(caseName(c));
    ++seed;
    const dTensor W = randomDTensor(c.wOrder, c.dim, c.wType, kWeightDofs, seed);
    const dTensor F = randomDTensor(c.fOrder, c.dim, c.fType, kFieldDofs, seed + 500);
    std::vector<double> u(kFieldDofs);
    for (int p = 0; p < kFieldDofs; ++p) u[p] = pseudo(seed * 13 + p);
    blitz::Array<double, 2> K(kWeightDofs, kFieldDofs);
    K = 0.0;
    c.stiffness(W, K, F);
    // The residual is affine in the field dofs: its change under a unit step of dof q is column q.
    blitz::Array<double, 1> R0(kWeightDofs), R1(kWeightDofs);
    R0 = 0.0;
    // Both residual calls must build their value with the same seed, so that the constant part
    // cancels in R1 - R0.
    c.residual(W, R0, valueOf(F, u, seed));
    double largest = 0.0;
    for (int q = 0; q < kFieldDofs; ++q) {
      std::vector<double> stepped = u;
      // Because the residual is affine, a step of 1 has no truncation error, and the tolerance
      // only has to cover rounding. A tiny step would lose digits in the subtraction.
      stepped[q] += 1.0;
      R1 = 0.0;
      c.residual(W, R1, valueOf(F, stepped, seed));
      for (int i = 0; i < kWeightDofs; ++i) {
        EXPECT_NEAR(K(i, q), R1(i) - R0(i), 1e-12) << "weight dof " << i << ", field dof " << q;
        largest = std::max(largest, std::abs(K(i, q)));
      }
    }
    // Without this check a case whose ranges and values gave only zeros would pass with both
    // products doing nothing.
    EXPECT_GT(largest, 0.0) << "the case adds something";
  }
}

TEST(WeightProductTest, EmptyWeightsAndZeroFieldsAddNothing) {
  dTensor W;
  W.tensor.setOrderDimType(2, 3, tenSYM);
  // The shape is set but no component is assigned, so the weight has nothing to contribute
  // although its state is 2.
  W.state = 2; // every component empty
  const dTensor F = randomDTensor(2, 3, tenSYM, kFieldDofs, 3);
  const dTensor F3 = randomDTensor(3, 3, tenSYM01, kFieldDofs, 4);
  vTensor<double> val;
  val.setOrderDimType(2, 3, tenSYM);
  // The values are nonzero, so a zero result below can only come from the empty weight.
  val = 1.0;
  vTensor<double> val3;
  val3.setOrderDimType(3, 3, tenSYM01);
  val3 = 1.0;
  blitz::Array<double, 1> R(kWeightDofs);
  blitz::Array<double, 2> K(kWeightDofs, kFieldDofs);
  R = 0.0;
  K = 0.0;
  const blitz::Array<double, 1> s = sdxOf(3);
  W.updateResidualLeftWeight_Omega_sdt(R, val, 1.0);
  W.updateResidualLeftWeight_sdx(R, val3, s, 1.0);
  W.updateStiffness_Omega_sdt(K, F, 1.0);
  W.updateStiffnessLeftWeight_sdx(K, F3, s, 1.0);
  // The comparison with 0 is exact: nothing may be added, not even rounding noise.
  EXPECT_EQ(blitz::max(blitz::abs(R)), 0.0);
  EXPECT_EQ(blitz::max(blitz::abs(K)), 0.0);

  // A zero field adds nothing and is not examined further (here it holds no tensor at all).
  const dTensor full = randomDTensor(2, 3, tenSYM, kWeightDofs, 5);
  // This field has no order or dimensions, so each product must return on the state before it
  // looks at the shape.
  dTensor zero;
  zero.state = 1;
  full.updateStiffness_Omega_sdt(K, zero, 1.0);
  full.updateStiffnessLeftWeight_sdx(K, zero, s, 1.0);
  full.updateStiffnessRightWeight_sdxRotated(K, zero, 1.0, 3, 1.0);
  // The weight is of order 2, which a cross product otherwise stops on. The call passes only when
  // the zero field is handled before the order check.
  full.updateStiffnessCross_sdx(K, zero, s, 1.0);
  EXPECT_EQ(blitz::max(blitz::abs(K)), 0.0);
}

TEST(WeightProductTest, ABlockGoesToTheRowsAndColumnsOfItsRanges) {
  dTensor W, F;
  W.tensor.setOrderType(0, tenFULL);
  W.state = 2;
  // The range starts at 3 with two entries, so the block covers rows 3 and 4. The field below
  // covers columns 10 to 12.
  W.tensor() = gVector(3, 2);
  W.tensor().values = 1.0, 2.0;
  F.tensor.setOrderType(0, tenFULL);
  F.state = 2;
  F.tensor() = gVector(10, 3);
  F.tensor().values = 1.0, 10.0, 100.0;
  // One row and one column lie beyond the block, so a write past its end shows up as well as one
  // before its start.
  blitz::Array<double, 2> K(6, 14);
  K = 0.0;
  W.updateStiffness_Omega_sdt(K, F, 0.5);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 14; ++j) {
      // Only entries inside both ranges are read from the weight and the field. As an example,
      // K(4, 12) is 0.5 * 2 * 100 = 100, which doubles hold exactly, so EXPECT_EQ is enough.
      const bool inside = i >= 3 && i < 5 && j >= 10 && j < 13;
      const double expected = inside ? 0.5 * W.tensor()(i) * F.tensor()(j) : 0.0;
      EXPECT_EQ(K(i, j), expected) << i << ", " << j;
    }
}

TEST(WeightProductTest, RepeatedProductsAllocateNothing) {
  const dTensor W = randomDTensor(2, 3, tenSYM, kWeightDofs, 6);
  const dTensor F = randomDTensor(2, 3, tenSYM, kFieldDofs, 7);
  const dTensor F3 = randomDTensor(3, 3, tenSYM01, kFieldDofs, 8);
  const dTensor W3 = randomDTensor(3, 3, tenSYM01, kWeightDofs, 9);
  const dTensor W1 = randomDTensor(1, 3, tenFULL, kWeightDofs, 10);
  const dTensor F1 = randomDTensor(1, 3, tenFULL, kFieldDofs, 11);
  std::vector<double> u(kFieldDofs, 0.3);
  // The values and tensors are built before the watch starts, so their own allocations are not
  // counted.
  const vTensor<double> val = valueOf(F, u, 1), val3 = valueOf(F3, u, 2), val1 = valueOf(F1, u, 3);
  const blitz::Array<double, 1> s = sdxOf(3);
  blitz::Array<double, 1> R(kWeightDofs);
  blitz::Array<double, 2> K(kWeightDofs, kFieldDofs);
  R = 0.0;
  K = 0.0;
  // Runs the seven residual products and their seven stiffness counterparts once. A new product
  // has to be added here to be covered by the allocation check.
  auto all = [&] {
    W.updateResidualLeftWeight_Omega_sdt(R, val, 1.0);
    W.updateResidualLeftWeight_sdx(R, val3, s, 1.0);
    W.updateResidualLeftWeight_sdxRotated(R, val3, 0.5, 3, 1.0);
    W3.updateResidualRightWeight_sdx(R, val, s, 1.0);
    W3.updateResidualRightWeight_sdxRotated(R, val, 0.5, 3, 1.0);
    W1.updateResidualLeftWeightCross_sdx(R, val1, s, 1.0);
    W1.updateResidualLeftWeightCross_sdxRotated(R, val1, 0.5, 3, 1.0);
    W.updateStiffness_Omega_sdt(K, F, 1.0);
    W.updateStiffnessLeftWeight_sdx(K, F3, s, 1.0);
    W.updateStiffnessLeftWeight_sdxRotated(K, F3, 0.5, 3, 1.0);
    W3.updateStiffnessRightWeight_sdx(K, F, s, 1.0);
    W3.updateStiffnessRightWeight_sdxRotated(K, F, 0.5, 3, 1.0);
    W1.updateStiffnessCross_sdx(K, F1, s, 1.0);
    W1.updateStiffnessCross_sdxRotated(K, F1, 0.5, 3, 1.0);
  };
  all(); // warm-up
  // The watch must come after the warm-up call, so that storage set up on first use does not count
  // against the repeated calls.
  qbtest::AllocationWatch watch;
  for (int r = 0; r < 20; ++r) all();
  EXPECT_EQ(watch.count(), 0u);
}

TEST(WeightProductTest, FailuresStopWithTheirMessages) {
  const blitz::Array<double, 1> s = sdxOf(3);
  // Default-constructed and without order or dimensions, this is the value that the empty checks
  // must reject.
  const vTensor<double> empty;
  // Builds a value filled with ones. For order 0 the dimension list is not read, so {} is allowed;
  // for higher orders it must have at least one entry.
  auto tensorOf = [](int order, std::vector<int> d, tTensorType type) {
    vTensor<double> t;
    t.setOrderType(order, type);
    if (order > 0) t.setDimensions(dims3(d[0], d.size() > 1 ? d[1] : -1, d.size() > 2 ? d[2] : -1));
    t = 1.0;
    return t;
  };
  auto dOf = [](int order, std::vector<int> d, tTensorType type) {
    dTensor t;
    t.tensor.setOrderType(order, type);
    if (order > 0)
      t.tensor.setDimensions(dims3(d[0], d.size() > 1 ? d[1] : -1, d.size() > 2 ? d[2] : -1));
    t.state = 2;
    const int n = t.numComponents();
    // Each component covers dofs 0 and 1, which fits the blocks of size 4 used below, and none is
    // empty, so a product cannot skip a check for lack of entries.
    for (int f = 0; f < n; ++f) t.tensor[f] = gVector(0, 2);
    return t;
  };
  // The number in w2 is its length, not its order: it is a vector of two entries, used where a
  // cross product needs three.
  const dTensor w0 = dOf(0, {}, tenFULL), w1 = dOf(1, {3}, tenFULL), w2 = dOf(1, {2}, tenFULL);
  // The 2 x 3 weight triggers the check for a square left weight, and the order 3 weight triggers
  // the one for a field that would need order 4.
  const dTensor rect = dOf(2, {2, 3}, tenFULL), w3 = dOf(3, {3, 3, 3}, tenFULL);
  const dTensor mat = dOf(2, {3, 3}, tenFULL);
  const vTensor<double> v1 = tensorOf(1, {3}, tenFULL), v2 = tensorOf(1, {2}, tenFULL);
  const vTensor<double> m3 = tensorOf(2, {3, 3}, tenFULL), v0 = tensorOf(0, {}, tenFULL);
  // The last index has dimension 2, so contracting it with the three entries of s stops with the
  // message that names 3 and 2.
  const vTensor<double> m32 = tensorOf(2, {3, 2}, tenFULL);
  // The rotated product is expected to stop with this text too, although it names the plain
  // function. The two left-weight residuals share one message.
  const std::string leftOrder3 =
      "in function dTensor::updateResidualLeftWeight_sdx the dimension of weight part is 3 => "
      "dimension of the field must be 4, and the dTensor class does not have tensors higher order "
      "than 3!!\n";
  const std::string stiffLeftOrder3 =
      "in function dTensor::updateStiffnessLeftWeight_sdx the dimension of weight part is 3 => "
      "dimension of the field must be 4, and the dTensor class does not have tensors higher order "
      "than 3!!\n";
  // Each call receives both blocks and uses one of them, so residual and stiffness failures fit in
  // the same table. The lambdas refer to locals of this test and must run before it ends.
  struct Case {
    const char* name;
    std::function<void(blitz::Array<double, 1>&, blitz::Array<double, 2>&)> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty value, Omega", [&](auto& R, auto&) { w1.updateResidualLeftWeight_Omega_sdt(R, empty, 1); },
       "(val.isEmpty() == true) in updateResidualLeftWeight_Omega_sdt!\n"},
      {"empty value, left", [&](auto& R, auto&) { w1.updateResidualLeftWeight_sdx(R, empty, s, 1); },
       "(val.isEmpty() == true) in updateResidualLeftWeight_sdx!\n"},
      {"empty value, left rotated",
       [&](auto& R, auto&) { w1.updateResidualLeftWeight_sdxRotated(R, empty, 1, 3, 1); },
       "(val.isEmpty() == true) in updateResidualLeftWeight_sdxRotated!\n"},
      {"empty value, right", [&](auto& R, auto&) { w1.updateResidualRightWeight_sdx(R, empty, s, 1); },
       "(val.isEmpty() == true) in updateResidualRightWeight_sdx!\n"},
      {"empty value, right rotated",
       [&](auto& R, auto&) { w1.updateResidualRightWeight_sdxRotated(R, empty, 1, 3, 1); },
       "(val.isEmpty() == true) in updateResidualRightWeight_sdxRotated!\n"},
      {"empty value, cross",
       [&](auto& R, auto&) { w1.updateResidualLeftWeightCross_sdx(R, empty, s, 1); },
       "(val.isEmpty() == true) in updateResidualLeftWeight_sdx!\n"},
      {"empty value, cross rotated",
       [&](auto& R, auto&) { w1.updateResidualLeftWeightCross_sdxRotated(R, empty, 1, 3, 1); },
       "(val.isEmpty() == true) in updateResidualLeftWeight_sdxRotated!\n"},
      {"non-square left weight", [&](auto& R, auto&) { rect.updateResidualLeftWeight_sdx(R, v1, s, 1); },
       "(sz != sz2)!\n"},
      {"non-square left weight, stiffness",
       [&](auto&, auto& K) { rect.updateStiffnessLeftWeight_sdxRotated(K, w1, 1, 3, 1); },
       "(sz != sz2)!\n"},
      {"order-3 left weight", [&](auto& R, auto&) { w3.updateResidualLeftWeight_sdxRotated(R, v1, 1, 3, 1); },
       leftOrder3},
      {"order-3 left weight, stiffness",
       [&](auto&, auto& K) { w3.updateStiffnessLeftWeight_sdx(K, w1, s, 1); }, stiffLeftOrder3},
      {"order-0 right weight", [&](auto& R, auto&) { w0.updateResidualRightWeight_sdx(R, v1, s, 1); },
       "in dTensor updateResidualRightWeight_sdx should at least be dimension 1 since it's "
       "contracted with sdX!\n"},
      {"order-0 right weight, stiffness",
       [&](auto&, auto& K) { w0.updateStiffnessRightWeight_sdxRotated(K, w1, 1, 3, 1); },
       "in dTensor updateStiffnessRightWeight_sdx should at least be dimension 1 since it's "
       "contracted with sdX!\n"},
      {"cross of a matrix weight",
       [&](auto& R, auto&) { mat.updateResidualLeftWeightCross_sdx(R, v1, s, 1); },
       "order for the weight function is not 1\n"},
      {"cross with a matrix value",
       [&](auto& R, auto&) { w1.updateResidualLeftWeightCross_sdxRotated(R, m3, 1, 3, 1); },
       "field value in cross product weight must also be order 1\n"},
      {"cross of a short weight", [&](auto& R, auto&) { w2.updateResidualLeftWeightCross_sdx(R, v1, s, 1); },
       "weight function must be a size 3 vector\n"},
      {"cross with a short value", [&](auto& R, auto&) { w1.updateResidualLeftWeightCross_sdx(R, v2, s, 1); },
       "field function must be a size 3 vector\n"},
      {"cross stiffness with a short field",
       [&](auto&, auto& K) { w1.updateStiffnessCross_sdxRotated(K, w2, 1, 3, 1); },
       "field function must be a size 3 vector\n"},
      {"cross stiffness with a matrix field",
       [&](auto&, auto& K) { w1.updateStiffnessCross_sdx(K, mat, s, 1); },
       "field value in cross product weight must also be order 1\n"},
      {"value of another order", [&](auto& R, auto&) { w1.updateResidualLeftWeight_Omega_sdt(R, m3, 1); },
       "matrix-valeud tensor cannot be indexed as a vector\n"},
      {"weight without tensor", [&](auto& R, auto&) { dTensor().updateResidualLeftWeight_sdx(R, v1, s, 1); },
       "(data == NULL)!\n"},
      {"form longer than the field index",
       [&](auto& R, auto&) { w1.updateResidualLeftWeight_sdx(R, m32, s, 1); },
       "the spatial form has 3 entries, the contracted index only 2\n"},
      {"form longer than the weight index",
       [&](auto&, auto& K) { dOf(2, {3, 2}, tenFULL).updateStiffnessRightWeight_sdx(K, w1, s, 1); },
       "the spatial form has 3 entries, the contracted index only 2\n"},
      {"field smaller than the weight",
       [&](auto& R, auto&) { w1.updateResidualLeftWeight_Omega_sdt(R, v2, 1); },
       "the field of dimensions 2 does not cover the weight of dimensions 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh blocks per case keep anything added before a stop out of the next case.
    blitz::Array<double, 1> R(4);
    blitz::Array<double, 2> K(4, 4);
    R = 0.0;
    K = 0.0;
    const auto stop = qbtest::fatalStopOf([&] { c.call(R, K); });
    // This ends the whole test when a call does not stop, so later cases are not run. It has to
    // come before the message is read, since stop would be empty.
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, c.message);
  }
  // The real stop: message and crash-report line.
  auto order3 = [&] {
    blitz::Array<double, 1> R(4);
    w3.updateResidualLeftWeight_sdx(R, v1, s, 1);
  };
  QB_EXPECT_FATAL(order3(), leftOrder3);
}
