// Basis tensors contracted with field values at one evaluation point, added into the coefficients
// of the components on one basis of an element.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/element/phyelementbase.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::matrixOf;
using qbtest::scalarOf;
using Tensors = std::vector<vTensor<double>>;
using BasisTensors = std::vector<Tensors>;        // [function][point]
using FieldValues = std::vector<std::vector<Tensors>>; // [physics][listed field][listed component]

namespace {

// An element of two physics with one basis (index 0) carrying fields and a second (index 1)
// carrying none. Physics 0 lists one field of one component; physics 1 two fields, of two
// components and of one. Coefficients start at 10 + h so that adding shows.
class BasisProductsTest : public ::testing::Test {
protected:
  static constexpr int kDof = 3;

  void SetUp() override {
    element.numPhysics = 2;
    element.dBasisCorrespondingFlds = {{{PhyFldC(1, 0)}, {PhyFldC(2, 0), PhyFldC(3, 0)}}, {{}, {}}};
    element.dBasisCorrespondingComps = {{{{0}}, {{0, 1}, {2}}}, {{}, {}}};
    element.dBasisCorrespondingCompFlds = {
        {{{&fields[0]}}, {{&fields[1], &fields[2]}, {&fields[3]}}}, {{}, {}}};
    for (phyField& f : fields) {
      f.pCoef.resize(kDof);
      for (int h = 0; h < kDof; ++h) f.pCoef(h) = 10.0 + h;
    }
  }
  std::vector<std::vector<double>> coefficients() const {
    std::vector<std::vector<double>> out;
    for (const phyField& f : fields) {
      out.emplace_back();
      for (int h = 0; h < kDof; ++h) out.back().push_back(f.pCoef(h));
    }
    return out;
  }

  PhyElementBase element;
  phyField fields[4];
};

// The component-wise double sum of two full matrices, computed here.
double contraction(const std::vector<std::vector<double>>& a,
                   const std::vector<std::vector<double>>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[i].size(); ++j) s += a[i][j] * b[i][j];
  return s;
}

} // namespace

TEST_F(BasisProductsTest, ScalarProductsAddToEveryListedComponent) {
  // Two evaluation points; the products use column q = 1 only.
  BasisTensors B(kDof);
  for (int h = 0; h < kDof; ++h) B[h] = {scalarOf(100.0), scalarOf(0.5 * (h + 1))};
  const FieldValues V = {{{scalarOf(2.0)}}, {{scalarOf(-3.0), scalarOf(4.0)}, {scalarOf(0.25)}}};
  const double v[4] = {2.0, -3.0, 4.0, 0.25};
  element.addBasisFieldProducts(0, kDof, 1, B, V);
  const auto after = coefficients();
  for (int c = 0; c < 4; ++c)
    for (int h = 0; h < kDof; ++h)
      EXPECT_DOUBLE_EQ(after[c][h], 10.0 + h + 0.5 * (h + 1) * v[c]) << c << " " << h;
  // The products add up over points; n limits the functions touched.
  element.addBasisFieldProducts(0, 2, 1, B, V);
  const auto twice = coefficients();
  for (int c = 0; c < 4; ++c) {
    for (int h = 0; h < 2; ++h)
      EXPECT_DOUBLE_EQ(twice[c][h], 10.0 + h + 2 * 0.5 * (h + 1) * v[c]);
    EXPECT_EQ(twice[c][2], after[c][2]);
  }
}

TEST_F(BasisProductsTest, MatrixProductsAddTheDoubleSumOfEqualIndices) {
  auto bEntries = [](int h) {
    return std::vector<std::vector<double>>{{1.0 + h, -2.0, 0.5}, {3.0, 0.25 * h, -1.5}};
  };
  const std::vector<std::vector<std::vector<double>>> vEntries = {
      {{2, 0, 1}, {-1, 4, 0.5}}, {{0.5, 1, -2}, {3, 0, 1}}, {{1, 1, 1}, {1, 1, 1}},
      {{-3, 2, 0}, {0, 7, -0.25}}};
  BasisTensors B(kDof);
  for (int h = 0; h < kDof; ++h) B[h] = {matrixOf(bEntries(h))};
  const FieldValues V = {{{matrixOf(vEntries[0])}},
                         {{matrixOf(vEntries[1]), matrixOf(vEntries[2])}, {matrixOf(vEntries[3])}}};
  element.addBasisFieldProducts(0, kDof, 0, B, V);
  const auto after = coefficients();
  for (int c = 0; c < 4; ++c)
    for (int h = 0; h < kDof; ++h)
      EXPECT_NEAR(after[c][h], 10.0 + h + contraction(bEntries(h), vEntries[c]), 1e-14)
          << c << " " << h;
}

// No physics, a basis without fields, or no basis functions: nothing changes.
TEST_F(BasisProductsTest, NothingToAddLeavesTheCoefficients) {
  BasisTensors B(kDof, Tensors{scalarOf(1.0)});
  const FieldValues V = {{{scalarOf(2.0)}}, {{scalarOf(3.0), scalarOf(4.0)}, {scalarOf(5.0)}}};
  const auto before = coefficients();
  element.addBasisFieldProducts(1, kDof, 0, B, V);
  EXPECT_EQ(coefficients(), before);
  element.addBasisFieldProducts(0, 0, 0, B, V);
  EXPECT_EQ(coefficients(), before);
  element.numPhysics = 0;
  element.addBasisFieldProducts(0, kDof, 0, B, V);
  EXPECT_EQ(coefficients(), before);
}

TEST_F(BasisProductsTest, ShapesThatDoNotContractStop) {
  const FieldValues scalars = {{{scalarOf(2.0)}}, {{scalarOf(3.0), scalarOf(4.0)}, {scalarOf(5.0)}}};
  const BasisTensors vectors(kDof, Tensors{qbtest::vectorOf({1.0, 2.0})});
  auto cube = qbtest::thirdOrderOf(2, 2, 2, [](int i, int j, int k) { return i + j + k; });
  const BasisTensors cubes(kDof, Tensors{cube});
  const FieldValues cubeValues = {{{cube}}, {{cube, cube}, {cube}}};
  const struct {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"vector basis, scalar values", [&] { element.addBasisFieldProducts(0, kDof, 0, vectors, scalars); },
       "operator*(const vTensor<T>& dat1, const vTensor<T>& dat2) matrices are not same shape, "
       "this is component-wise, not the tensorial product!\n"},
      {"third order", [&] { element.addBasisFieldProducts(0, kDof, 0, cubes, cubeValues); },
       "invalid tensorOrder!\n"},
      {"basis index outside the element",
       [&] { element.addBasisFieldProducts(2, kDof, 0, vectors, scalars); },
       "basis 2 is not one of the element's 2 bases\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qbtest::stopMessageOf(c.call), c.message) << c.name;
}
