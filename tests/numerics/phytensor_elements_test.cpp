// Slot outcomes of the tensor template over element types other than numbers: each slot of each
// storage class completes, or stops with the message of the element operation it cannot do.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "tensor/autodiff.h"
#include "tensor/gtensorfld.h"
#include "tensor/phydtensor.h"
#include "tensor/phyextrmm_stat.h"
#include "numerics/phyfield.h"
#include "numerics/physecondaryclasses.h"
#include "tensor/phytensor.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// An empty string stands for a slot that ran to its end. That works because outcome() returns an
// empty std::string when nothing stopped, so the same comparison covers success and failure.
constexpr const char* OK = "";
constexpr const char* FNI = "function not implemented\n";
constexpr const char* IC = "invalid call";
constexpr const char* ND = "Invalid dimension for a nonsquare matrix\n";
constexpr const char* DM = "the dimensions for the Tensor do not match!\n";
constexpr const char* NI =
    "Not yet implemented. Dummy Function to make class compatible with tensor class\n";
constexpr const char* IFC = "invalid function call ";

// Distinct, non-default elements.
template <class T> T sample(int k);
// Value and derivatives both depend on k, and the derivative range starts at k, so neighbouring
// components overlap without coinciding. For k = 2 the value is 3.5, grad(2) is 3 and grad(3) is
// -4.
template <> ADiff sample<ADiff>(int k) {
  ADiff a(1.5 + k);
  a.grad = gVector(k, 2);
  a.grad(k) = 1.0 + k;
  a.grad(k + 1) = -2.0 * k;
  return a;
}
template <> gScalar sample<gScalar>(int k) {
  gScalar s(0.25 + k);
  s.randomIndex = k;
  return s;
}
// Both lists depend on k, so a swapped component shows up in either. For k = 2 the ids are 2 and
// 12 and the coordinates are 1.0 and 1.0.
template <> gLoc sample<gLoc>(int k) {
  gLoc l;
  l.ids = {k, 10 + k};
  l.crd = {0.5 * k, 1.0};
  return l;
}
// The field is filled through its own text reader, so the string has to keep to that reader's
// format. Only the first of the three coefficients varies: k, 2, -1.
template <> polyBasedField sample<polyBasedField>(int k) {
  polyBasedField f;
  std::istringstream in("order 1 numCoef is 3 " + std::to_string(k) + " 2 -1");
  f.read(in, 1);
  return f;
}
template <> phyField sample<phyField>(int k) {
  phyField f;
  // The array needs its two places before the comma list on the next line can fill them. For k = 1
  // the coefficients become 2 and -1.
  f.pCoef.resize(2);
  f.pCoef = 1.0 + k, -k;
  f.pBasisIndex = k;
  f.pDof.dof = 2;
  return f;
}
template <> gNumberL3 sample<gNumberL3>(int k) {
  gNumberL3 n;
  // The length alternates between 1 and 2 with k, so neighbouring components differ in size.
  n.numbers.resize(static_cast<std::size_t>(1 + k % 2));
  return n;
}

// Storage classes by name: order and tensor type.
struct Shape {
  int order;
  tTensorType type;
};
// A full and a symmetric matrix share order 2 and differ only in the type, and the third-order
// classes likewise share order 3. Order and type therefore have to be passed on together whenever
// a target is set up.
const Shape kScalar{0, tenFULL}, kVector{1, tenFULL}, kMatrix{2, tenFULL}, kSym{2, tenSYM},
    kThird{3, tenFULL}, kSym01{3, tenSYM01}, kSym12{3, tenSYM12};

// Builds a tensor of class s whose flat component f holds sample<T>(f). A negative d1 means "same
// as d0", while a d1 of 0 is kept as a real zero extent, so 2, -1 gives a 2x2 matrix and 2, 0 a
// matrix without components.
template <class T>
vTensor<T> filled(Shape s, int d0, int d1 = -1) {
  vTensor<T> t;
  t.setOrderType(s.order, s.type);
  if (s.order > 0) {
    vTensorDims d(3);
    // Extents beyond the order are set to -1: a vector of 2 gets 2, -1, -1. A third-order tensor
    // takes d0 again for its last extent.
    d = d0, (s.order > 1 ? (d1 < 0 ? d0 : d1) : -1), (s.order > 2 ? d0 : -1);
    t.setDimensions(d);
  }
  for (int f = 0; f < t.numComponents(); ++f) t[f] = sample<T>(f);
  return t;
}

vTensorArray2<double> rotation(int n) {
  vTensorArray2<double> R(n);
  for (int i = 0; i < n; ++i) {
    R(i).resize(n);
    R(i) = 0.0;
    R(i)(i) = 1.0;
  }
  if (n >= 2) {
    const double c = 0.6, s = 0.8;
    R(0)(0) = c, R(0)(1) = -s, R(1)(0) = s, R(1)(1) = c;
  }
  return R;
}

// One sign per axis, alternating from +1: n = 3 gives 1, -1, 1, which flips the second axis.
blitz::Array<int, 1> signs(int n) {
  blitz::Array<int, 1> s(n);
  for (int i = 0; i < n; ++i) s(i) = i % 2 ? -1 : 1;
  return s;
}

// The slots fall into two groups. Rotate and Reflect are called on the source and write into a
// result, while RotateBack and the two parts are called on the result and read the source. This is
// why a Case carries two shapes.
enum class Slot { Rotate, RotateBack, Reflect, SymPart, AntiSymPart };

// One slot on one storage class: the outcome over each element type.
struct Case {
  const char* name;
  Slot slot;
  Shape shape;     // the tensor the slot is called on (for RotateBack and the parts: its class)
  int d0, d1;      // dimensions of the source
  Shape source;    // the source's class, for RotateBack and the parts
  // From here on there is one expected message per element type. expectOutcomes() reaches these
  // members through a pointer to member, so a new element type needs a new member, a new value in
  // each row and a new TEST.
  const char* adiff;
  const char* gscalar;
  const char* gloc;
  const char* gnumberl3;
  const char* poly;
  const char* phyfield;
};

// The table is built once and shared by the tests. Rows with extent 0 matter because no components
// does not always mean no element operation: rotating an empty vector of gLoc is expected to stop,
// rotating an empty matrix is not. In the 2x3 rows all element types share one message, since
// there the shape is refused and not an element operation.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // name, slot, this, d0, d1, source; then ADiff, gScalar, gLoc, gNumberL3, polyBasedField,
      // phyField
      {"rotate scalar", Slot::Rotate, kScalar, 1, -1, kScalar, OK, OK, OK, OK, OK, OK},
      {"rotate vector 0", Slot::Rotate, kVector, 0, -1, kVector, OK, OK, IC, FNI, OK, OK},
      {"rotate vector 2", Slot::Rotate, kVector, 2, -1, kVector, OK, OK, IC, FNI, NI, NI},
      {"rotate matrix 0", Slot::Rotate, kMatrix, 0, 0, kMatrix, OK, OK, OK, OK, OK, OK},
      {"rotate matrix 2x2", Slot::Rotate, kMatrix, 2, 2, kMatrix, OK, OK, IC, FNI, NI, NI},
      {"rotate matrix 2x0", Slot::Rotate, kMatrix, 2, 0, kMatrix, OK, OK, OK, OK, OK, OK},
      {"rotate sym 0", Slot::Rotate, kSym, 0, -1, kSym, OK, OK, OK, OK, OK, OK},
      {"rotate sym 2", Slot::Rotate, kSym, 2, -1, kSym, OK, OK, IC, FNI, NI, NI},
      {"rotate third 0", Slot::Rotate, kThird, 0, -1, kThird, OK, OK, OK, OK, OK, OK},
      {"rotate third 2", Slot::Rotate, kThird, 2, -1, kThird, OK, OK, IC, FNI, NI, NI},
      {"rotate sym01 2", Slot::Rotate, kSym01, 2, -1, kSym01, OK, OK, IC, FNI, NI, NI},
      {"rotate sym12 2", Slot::Rotate, kSym12, 2, -1, kSym12, OK, OK, IC, FNI, NI, NI},
      {"rotateBack scalar", Slot::RotateBack, kScalar, 1, -1, kScalar, OK, OK, OK, OK, OK, OK},
      {"rotateBack vector 0", Slot::RotateBack, kVector, 0, -1, kVector, OK, OK, IC, FNI, OK, OK},
      {"rotateBack vector 2", Slot::RotateBack, kVector, 2, -1, kVector, OK, OK, IC, FNI, NI, NI},
      {"rotateBack sym 0", Slot::RotateBack, kSym, 0, -1, kSym, OK, OK, IC, FNI, OK, OK},
      {"rotateBack sym 2", Slot::RotateBack, kSym, 2, -1, kSym, OK, OK, IC, FNI, NI, NI},
      {"rotateBack matrix 0", Slot::RotateBack, kMatrix, 0, 0, kMatrix, OK, OK, OK, OK, OK, OK},
      {"rotateBack matrix 2x2", Slot::RotateBack, kMatrix, 2, 2, kMatrix, OK, OK, IC, FNI, NI, NI},
      {"rotateBack matrix 3x1", Slot::RotateBack, kMatrix, 3, 1, kMatrix, OK, OK, IC, FNI, OK, OK},
      {"rotateBack matrix 3x2", Slot::RotateBack, kMatrix, 3, 2, kMatrix, OK, OK, IC, FNI, NI, NI},
      {"rotateBack matrix 2x3", Slot::RotateBack, kMatrix, 2, 3, kMatrix, ND, ND, ND, ND, ND, ND},
      {"rotateBack third 0", Slot::RotateBack, kThird, 0, -1, kThird, OK, OK, OK, OK, OK, OK},
      {"rotateBack third 2", Slot::RotateBack, kThird, 2, -1, kThird, OK, OK, IC, FNI, NI, NI},
      {"rotateBack sym01 0", Slot::RotateBack, kSym01, 0, -1, kSym01, OK, OK, OK, OK, OK, OK},
      {"rotateBack sym01 2", Slot::RotateBack, kSym01, 2, -1, kSym01, OK, OK, IC, FNI, NI, NI},
      {"rotateBack sym12 2", Slot::RotateBack, kSym12, 2, -1, kSym12, OK, OK, IC, FNI, NI, NI},
      {"reflect scalar", Slot::Reflect, kScalar, 1, -1, kScalar, OK, OK, OK, OK, OK, OK},
      {"reflect vector 0", Slot::Reflect, kVector, 0, -1, kVector, OK, OK, OK, OK, OK, OK},
      {"reflect vector 2", Slot::Reflect, kVector, 2, -1, kVector, OK, OK, IC, FNI, NI, NI},
      {"reflect matrix 2x2", Slot::Reflect, kMatrix, 2, 2, kMatrix, OK, OK, IC, FNI, NI, NI},
      {"reflect matrix 0", Slot::Reflect, kMatrix, 0, 0, kMatrix, OK, OK, OK, OK, OK, OK},
      {"reflect matrix 2x3", Slot::Reflect, kMatrix, 2, 3, kMatrix, DM, DM, DM, DM, DM, DM},
      {"reflect sym 2", Slot::Reflect, kSym, 2, -1, kSym, OK, OK, IC, FNI, NI, NI},
      {"symPart scalar", Slot::SymPart, kScalar, 1, -1, kScalar, OK, OK, OK, OK, OK, OK},
      {"symPart vector", Slot::SymPart, kVector, 2, -1, kVector, OK, OK, OK, OK, OK, OK},
      {"symPart sym from sym", Slot::SymPart, kSym, 2, -1, kSym, OK, OK, OK, OK, OK, OK},
      {"symPart sym from full 2", Slot::SymPart, kSym, 2, 2, kMatrix, OK, OK, IC, FNI, IFC, IC},
      {"symPart sym from full 1", Slot::SymPart, kSym, 1, 1, kMatrix, OK, OK, IC, FNI, IFC, IC},
      {"symPart sym from full 0", Slot::SymPart, kSym, 0, 0, kMatrix, OK, OK, OK, OK, OK, OK},
      {"antiSym scalar", Slot::AntiSymPart, kScalar, 1, -1, kScalar, OK, OK, IC, OK, OK, OK},
      {"antiSym matrix 0", Slot::AntiSymPart, kMatrix, 0, 0, kMatrix, OK, OK, OK, OK, OK, OK},
      {"antiSym matrix 1", Slot::AntiSymPart, kMatrix, 1, 1, kMatrix, OK, OK, IC, OK, OK, OK},
      {"antiSym matrix 2", Slot::AntiSymPart, kMatrix, 2, 2, kMatrix, OK, OK, IC, FNI, IFC, IC},
      {"antiSym sym 0", Slot::AntiSymPart, kSym, 0, -1, kSym, OK, OK, IC, FNI, OK, OK},
      {"antiSym sym 2", Slot::AntiSymPart, kSym, 2, -1, kSym, OK, OK, IC, FNI, OK, OK},
  };
  return table;
}

// Runs the slot on fresh tensors; the fatal message, or "" when it completed.
template <class T>
std::string outcome(const Case& c) {
  // The source is built inside the callable too, so no tensor outlives its row and a stop leaves
  // nothing behind for the next one.
  const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&c] {
    const vTensor<T> source = filled<T>(c.source, c.d0, c.d1);
    vTensor<T> result;
    switch (c.slot) {
    // The rotation is sized by the first extent of the source. Scalar rows give d0 = 1 and so pass
    // a 1x1 identity, although filled() ignores d0 for order 0.
    case Slot::Rotate: source.data->Rotate(result, rotation(std::max(c.d0, 0))); break;
    case Slot::Reflect: source.data->Reflect(result, signs(std::max(c.d0, 0))); break;
    case Slot::RotateBack:
      // The target gets its storage class but no dimensions. The class comes from c.shape, which
      // may differ from the source's, as in the rows that take a symmetric part from a full
      // matrix.
      result.setOrderType(c.shape.order, c.shape.type);
      result.data->RotateBack(source, rotation(std::max(c.d0, 0)));
      break;
    case Slot::SymPart:
      result.setOrderType(c.shape.order, c.shape.type);
      // Only a vector target is given its dimensions beforehand. Scalars have none, and the matrix
      // targets are handed over unsized.
      if (c.shape.order == 1) result.setDimensions(source.data->getDimensions());
      result.data->setSymmetricPart(source);
      break;
    case Slot::AntiSymPart:
      result.setOrderType(c.shape.order, c.shape.type);
      result.data->setAntiSymmetricPart(source);
      break;
    }
  });
  return stop ? stop->message : std::string();
}

template <class T>
void expectOutcomes(const char* Case::*column) {
  // EXPECT_EQ keeps the loop going after a mismatch, so one run reports all differing rows by
  // name.
  for (const Case& c : cases()) EXPECT_EQ(outcome<T>(c), c.*column) << c.name;
}

} // namespace

// The element type and the column have to be paired by hand. The columns share one type, so a
// wrong pairing would still compile and compare against another element type's messages.
TEST(ElementTensorSlotsTest, ADiff) { expectOutcomes<ADiff>(&Case::adiff); }
TEST(ElementTensorSlotsTest, GScalar) { expectOutcomes<gScalar>(&Case::gscalar); }
TEST(ElementTensorSlotsTest, GLoc) { expectOutcomes<gLoc>(&Case::gloc); }
TEST(ElementTensorSlotsTest, GNumberL3) { expectOutcomes<gNumberL3>(&Case::gnumberl3); }
TEST(ElementTensorSlotsTest, PolyBasedField) { expectOutcomes<polyBasedField>(&Case::poly); }
TEST(ElementTensorSlotsTest, PhyField) { expectOutcomes<phyField>(&Case::phyfield); }

namespace {

// A rotation about the axis (1, 2, 2)/3 by angle a.
vTensorArray2<double> rotation3(double a) {
  const double k[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  const double c = std::cos(a), s = std::sin(a);
  vTensorArray2<double> R(3);
  for (int i = 0; i < 3; ++i) {
    R(i).resize(3);
    for (int j = 0; j < 3; ++j) R(i)(j) = (1 - c) * k[i] * k[j] + (i == j ? c : 0.0);
  }
  // Adds the antisymmetric sine terms in mirrored pairs with opposite signs. For a = 0.7 the
  // symmetric term at (0, 1) is about 0.052 and the sine term about 0.429, so R(0)(1) is about
  // -0.377 and R(1)(0) about 0.482.
  R(0)(1) -= s * k[2], R(1)(0) += s * k[2];
  R(0)(2) += s * k[1], R(2)(0) -= s * k[1];
  R(1)(2) -= s * k[0], R(2)(1) += s * k[0];
  return R;
}

// Component f of an ADiff tensor: value v, derivatives over [f, f + 3) (different for each).
ADiff component(int f) {
  ADiff a(0.3 * f - 1.0);
  a.grad = gVector(f, 3);
  // The index into grad is the global dof, not an offset into the row: component 2 fills dofs 2, 3
  // and 4.
  for (int d = 0; d < 3; ++d) a.grad(f + d) = std::sin(1.0 + f + 2.0 * d);
  return a;
}

const Shape kAllShapes[] = {kScalar, kVector, kMatrix, kSym, kThird, kSym01, kSym12};

// The double tensor of the values (dof < 0) or of the derivatives along dof.
vTensor<double> part(const vTensor<ADiff>& t, int dof) {
  // The result has the same storage class and dimensions as t, so flat index f means the same
  // component in both. Callers also ask for dofs outside a component's own range, and the
  // comparisons hold only if those read as zero.
  vTensor<double> d;
  d.setOrderType(t.getOrder(), t.tensorType);
  if (t.getOrder() > 0) d.setDimensions(t.data->getDimensions());
  for (int f = 0; f < t.numComponents(); ++f) d[f] = dof < 0 ? t[f].value : t[f].grad(dof);
  return d;
}

} // namespace

// A rotation with a constant matrix is linear in the components, so the derivative of the rotated
// tensor along a dof is the rotated tensor of derivatives. Each dof can therefore be checked
// against a plain double rotation, with dof -1 standing for the values.
TEST(ADiffTensorSlotsTest, RotationCarriesValuesAndEveryDerivativeAsTheDoubleInstance) {
  const vTensorArray2<double> R = rotation3(0.7);
  for (const Shape& s : kAllShapes) {
    vTensor<ADiff> t;
    t.setOrderType(s.order, s.type);
    if (s.order > 0) t.setAllDimensions(3);
    for (int f = 0; f < t.numComponents(); ++f) t[f] = component(f);
    // Goes one dof past the last stored one. A vector has 3 components, the last covering dofs 2
    // to 4, and lastDof is 5, so a dof without any derivative is checked as well.
    const int lastDof = t.numComponents() + 2;

    vTensor<ADiff> rotated;
    t.data->Rotate(rotated, R);
    // The loops below index both tensors by the same f, so a wrong component count has to end the
    // test here.
    ASSERT_EQ(rotated.numComponents(), t.numComponents()) << s.order;
    for (int dof = -1; dof <= lastDof; ++dof) {
      const vTensor<double> plain = part(t, dof);
      vTensor<double> expected;
      plain.data->Rotate(expected, R);
      const vTensor<double> got = part(rotated, dof);
      for (int f = 0; f < got.numComponents(); ++f)
        EXPECT_NEAR(got[f], expected[f], 1e-14) << "order " << s.order << " type " << s.type
                                                << " dof " << dof << " component " << f;
    }
    // Back again gives the tensor, value and derivatives.
    vTensor<ADiff> back;
    // RotateBack with the same R has to undo Rotate. The tolerance is wider than above because the
    // rounding of two rotations adds up.
    back.setOrderType(s.order, s.type);
    back.data->RotateBack(rotated, R);
    for (int dof = -1; dof <= lastDof; ++dof) {
      const vTensor<double> a = part(t, dof), b = part(back, dof);
      for (int f = 0; f < a.numComponents(); ++f) EXPECT_NEAR(b[f], a[f], 1e-12) << s.order << " " << f;
    }
  }
}

TEST(ADiffTensorSlotsTest, CopiesPartsAndTextForms) {
  vTensor<ADiff> m;
  m.setOrderDimType(2, 2, tenFULL);
  for (int f = 0; f < 4; ++f) m[f] = component(f);
  // A component read by value is a copy; the reference is the stored component.
  ADiff copy = m.data->valueAt(1);
  copy.grad(1) = 100.0;
  copy.value = 100.0;
  EXPECT_NE(m[1].grad(1), 100.0);
  EXPECT_NE(m[1].value, 100.0);
  // Flat index 1 is (0, 1), as the full matrix is stored row by row. The 5.0 written here stays in
  // m and enters the antisymmetric part below.
  m.data->refAt(1).value = 5.0;
  EXPECT_EQ(m(0, 1).value, 5.0);

  // The antisymmetric part: empty diagonal rows, each upper entry -1 times its mirror.
  vTensor<ADiff> anti;
  anti.setOrderType(2, tenFULL);
  anti.data->setAntiSymmetricPart(m);
  EXPECT_TRUE(anti(0, 0).grad.isEmpty());
  EXPECT_TRUE(anti(1, 1).grad.isEmpty());
  // With m(1, 0) = -0.4 and m(0, 1) = 5 the lower entry is 0.5 * (-0.4 - 5) = -2.7 and the upper
  // one 2.7.
  EXPECT_EQ(anti(1, 0).value, 0.5 * (m(1, 0).value - m(0, 1).value));
  EXPECT_EQ(anti(0, 1).value, -anti(1, 0).value);
  // Dofs 0 to 5 cover all four components of m, the last of which holds dofs 3 to 5.
  for (int d = 0; d < 6; ++d) EXPECT_EQ(anti(0, 1).grad(d), -anti(1, 0).grad(d)) << d;

  // Self-assignment keeps shape and components; an empty source empties the target.
  vTensor<ADiff>& alias = m;
  m = alias;
  ASSERT_EQ(m.numComponents(), 4);
  EXPECT_EQ(m(0, 1).value, 5.0);
  // component(3) is computed afresh, so it serves as an untouched reference for what m(1, 1) held
  // before the assignment.
  EXPECT_EQ(m(1, 1).grad(5), component(3).grad(5));
  vTensor<ADiff> copied(m);
  // Writes into the derivative row of the copy. If the two tensors shared that row, the check on m
  // below would see -9.
  copied(1, 1).grad(4) = -9.0;
  EXPECT_EQ(m(1, 1).grad(4), component(3).grad(4));
  copied = vTensor<ADiff>();
  EXPECT_TRUE(copied.isEmpty());

  // Print: the labelled value and row; read: the value, then the row.
  vTensor<ADiff> s;
  s.setOrderType(0, tenFULL);
  // An ADiff made from a number alone carries no derivatives, so its row prints with empty
  // brackets.
  s() = ADiff(2.5);
  std::ostringstream out;
  out << s;
  EXPECT_EQ(out.str(), "0\ttenFULL\t\nvalue\n2.5\ngrad\nst\t1073741823\tsz\t-1073741823\nval\n\n0\n [  ]\n\n\n");
  vTensor<ADiff> v;
  // After order, type and dimension, each component gives its value, then start, size and the
  // bracketed row. The first row starts at dof 4 with two entries, so grad(5) is its second entry,
  // -1. The input has no "value" or "grad" labels, unlike the printed text above.
  std::istringstream in("1 tenFULL 2  1.5 st 4 sz 2 val 2 [ 0.25 -1 ]  -3 st 0 sz 1 val 1 [ 7 ]");
  in >> v;
  ASSERT_EQ(v.numComponents(), 2);
  EXPECT_EQ(v(0).value, 1.5);
  EXPECT_EQ(v(0).grad.start(), 4);
  EXPECT_EQ(v(0).grad(5), -1.0);
  EXPECT_EQ(v(1).value, -3.0);
  EXPECT_EQ(v(1).grad(0), 7.0);
}

TEST(GLocTensorSlotsTest, PrintReadAndCopies) {
  vTensor<gLoc> v;
  v.setOrderDimType(1, 2, tenFULL);
  gLoc at;
  at.ids = {5};
  at.crd = {0.5, 1};
  v.setValue(at);
  std::ostringstream out;
  out << v;
  EXPECT_EQ(out.str(), "1\ttenFULL\t\n2\nids: 1 : 5\tcrd: 2 : \t0.5\t1\tids: 1 : 5\tcrd: 2 : \t0.5\t1\t\n");
  // Changing one component leaves the others at the fill location.
  v(1).ids[0] = 8;
  EXPECT_EQ(v(0).ids[0], 5);

  // Prints and reads back a tensor of each storage class. The samples differ per component, so an
  // entry read into the wrong place is noticed.
  for (const Shape& s : kAllShapes) {
    const vTensor<gLoc> t = filled<gLoc>(s, 2);
    std::ostringstream text;
    text << t;
    vTensor<gLoc> back;
    std::istringstream in(text.str());
    in >> back;
    ASSERT_EQ(back.numComponents(), t.numComponents()) << s.order;
    EXPECT_EQ(back.tensorType, t.tensorType);
    for (int f = 0; f < t.numComponents(); ++f) {
      EXPECT_EQ(back[f].ids, t[f].ids) << s.order << " " << f;
      EXPECT_EQ(back[f].crd, t[f].crd) << s.order << " " << f;
    }
    vTensor<gLoc> copy(t);
    if (copy.numComponents() > 0) {
      // Growing the list inside the copy gives it three ids against two in t. Equal sizes would
      // mean that the copy still shares its elements with the source.
      copy[0].ids.push_back(99);
      EXPECT_NE(t[0].ids.size(), copy[0].ids.size());
    }
  }
}

// Here nothing intercepts the stop as outcome() does, so the process itself must end with code 2.
// EXPECT_EXIT runs the statement in a child process, which keeps the test program alive.
TEST(GLocTensorSlotsDeathTest, ArithmeticOnLocationsEndsTheRun) {
  const vTensor<gLoc> t = filled<gLoc>(kVector, 2);
  EXPECT_EXIT(
      {
        vTensor<gLoc> out;
        t.data->Rotate(out, rotation(2));
      },
      ::testing::ExitedWithCode(2), ::testing::HasSubstr("invalid call"));
  // The child's memory is gone by now, but the report it wrote to disk can still be read from the
  // parent.
  EXPECT_NE(qbtest::readFileOrEmpty("crash_report.txt").find("invalid call"), std::string::npos);
}
