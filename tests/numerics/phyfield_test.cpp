/*
 * Checks how a field record and its dof layout copy, assign, print and behave as tensor
 * components. Most cases start from one helper that builds a filled field, and a second helper
 * states what an untouched field looks like. The copy tests write through one object and read the
 * other, which tells shared storage from independent storage. The later tests cover the value
 * tensor and its derivatives, whose shapes are taken from the value, so the value has to be shaped
 * first.
 */
#include "numerics/phyfield.h"

#include <map>
#include <sstream>
#include <string>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// The array is returned by value, yet its elements survive: Blitz arrays count references to their
// storage, so callers can hand the temporary straight to `reference()`.
blitz::Array<int, 1> ints(std::initializer_list<int> v) {
  blitz::Array<int, 1> a(static_cast<int>(v.size()));
  int i = 0;
  for (int x : v) a(i++) = x;
  return a;
}

// Coefficients are 0.5 + i, so entry 1 is 1.5 whatever n > 1 is; later tests rely on that number.
// The layout arrays are attached with `reference()` because Blitz element assignment needs
// matching lengths and a new field's arrays have length 0.
phyField fieldWithCoefficients(int n) {
  phyField f;
  f.pCoef.resize(n);
  for (int i = 0; i < n; ++i) f.pCoef(i) = 0.5 + i;
  f.pDof.pos.reference(ints({5, 0}));
  f.pDof.pIndices.reference(ints({2, 0}));
  f.pDof.dof = n;
  f.pDof.numSG = 1;
  f.pBasisIndex = 3;
  f.pTarget.alphaB = {2};
  f.pMax.beta[1] = 4;
  return f;
}

// Beta must be empty too, so a field that was assigned from a default one passes only after its
// leftover keys are cleared.
void expectDefault(const phyField& f) {
  EXPECT_EQ(f.pBasisIndex, -1);
  EXPECT_EQ(f.pCoef.extent(0), 0);
  EXPECT_EQ(f.pDof.pos.extent(0), 0);
  EXPECT_EQ(f.pDof.pIndices.extent(0), 0);
  EXPECT_EQ(f.pDof.dof, 0);
  EXPECT_EQ(f.pDof.numSG, 0);
  EXPECT_TRUE(f.pTarget.alphaB.empty());
  EXPECT_TRUE(f.pMax.beta.empty());
}

} // namespace

TEST(DofLayoutTest, DefaultCopyAssignmentAndText) {
  DofLayout empty;
  EXPECT_EQ(empty.dof, 0);
  EXPECT_EQ(empty.numSG, 0);
  std::ostringstream none;
  none << empty;
  EXPECT_EQ(none.str(), "dof 0 numSG 0\n\t pos\t\n\t pIndices\n");

  DofLayout a;
  a.pos.reference(ints({5, 0}));
  a.pIndices.reference(ints({2, 0}));
  a.dof = 7;
  a.numSG = 1;
  std::ostringstream text;
  text << a;
  // Each entry is preceded by a tab, and the pos label ends in one of its own; hence two tabs
  // before 5 but one before 2.
  EXPECT_EQ(text.str(), "dof 7 numSG 1\n\t pos\t\t5\t0\n\t pIndices\t2\t0\n");

  // Copy construction shares the arrays: the 9 written through the copy shows up in the source.
  DofLayout shared(a);
  shared.pos(0) = 9;
  EXPECT_EQ(a.pos(0), 9);
  DofLayout own;
  own.pos.reference(ints({1, 2, 3}));
  // Assignment copies instead. The target shrinks from three entries to two, and writing 11 into
  // it leaves the source's 0 alone.
  own = a;
  ASSERT_EQ(own.pos.extent(0), 2);
  own.pos(1) = 11;
  EXPECT_EQ(a.pos(1), 0);
  EXPECT_EQ(own.dof, 7);
  EXPECT_EQ(own.numSG, 1);
  EXPECT_EQ(own.pIndices(0), 2);
}

TEST(PhyFieldTest, DefaultCopyAndAssignment) {
  expectDefault(phyField());
  expectDefault(phyField(4.0));

  const phyField src = fieldWithCoefficients(3);
  phyField shared(src);
  // The source is const, but that does not protect elements reached through a copy sharing its
  // storage.
  shared.pCoef(0) = -1.0;
  shared.pDof.pos(0) = 8;
  EXPECT_EQ(src.pCoef(0), -1.0);
  EXPECT_EQ(src.pDof.pos(0), 8);
  EXPECT_EQ(shared.pBasisIndex, 3);

  // Longer and shorter targets take the source's length and stay independent.
  for (int n : {1, 5}) {
    phyField own = fieldWithCoefficients(n);
    own = src;
    ASSERT_EQ(own.pCoef.extent(0), 3) << n;
    own.pCoef(1) = 100.0;
    own.pDof.pIndices(0) = 100;
    EXPECT_EQ(src.pCoef(1), 1.5);
    EXPECT_EQ(src.pDof.pIndices(0), 2);
    EXPECT_EQ(own.pTarget.alphaB, src.pTarget.alphaB);
    EXPECT_EQ(own.pMax.beta, src.pMax.beta);
    EXPECT_EQ(own.pBasisIndex, 3);
  }
  // Order records assign as order records do: beta keys the source lacks stay.
  phyField cleared = src;
  cleared = phyField();
  EXPECT_EQ(cleared.pMax.beta, (std::map<int, int>{{1, 4}}));
  cleared.pMax.beta.clear();
  expectDefault(cleared);
}

TEST(PhyFieldTest, SelfAssignmentKeepsEverything) {
  phyField f = fieldWithCoefficients(3);
  PhyAlphaBeta order;
  order.alphaB = {2};
  order.beta = {{1, 2}};
  f.pBasis.set(1, order, MONOMIALHIER, naturalM, MONOMIALHIER, naturalM, 1, 1, 0);
  const PhyBasisElement basisBefore = f.pBasis;
  std::ostringstream before;
  before << f;
  phyField& same = f;
  // Source and target are one object here, so an assignment that resized or cleared its arrays
  // before reading them would lose the data.
  f = same;
  EXPECT_TRUE(f.pBasis == basisBefore);
  std::ostringstream after;
  after << f;
  EXPECT_EQ(before.str(), after.str());
  EXPECT_EQ(f.pCoef.extent(0), 3);
}

TEST(PhyFieldTest, PrintedForm) {
  const phyField f = fieldWithCoefficients(2);
  std::ostringstream basis, target, max, layout;
  basis << f.pBasis;
  printAlphaBeta(target, f.pTarget);
  printAlphaBeta(max, f.pMax);
  layout << f.pDof;
  std::ostringstream out;
  out << f;
  // The nested parts are printed by their own operators, so this pins only the labels, separators
  // and coefficient block around them.
  EXPECT_EQ(out.str(), "pBasis\t" + basis.str() + "\n" + "pTarget\t" + target.str() + "\tpMax\t" +
                           max.str() + "\tpBasisIndex\t3\n" + "pDof\n" + layout.str() + "\n" +
                           "pCoef\n2\n [       0.5       1.5  ]\n");
}

TEST(PhyFieldTest, TensorsAreContainers) {
  const phyField f = fieldWithCoefficients(2);
  vTensor<phyField> m;
  m.setOrderDimType(2, 2, tenFULL);
  m.setValue(f);
  // Each component needs its own coefficients after `setValue`; with shared storage the 42 would
  // also appear in (0, 0) and in f.
  m(0, 1).pCoef(0) = 42.0;
  EXPECT_EQ(m(0, 0).pCoef(0), 0.5);
  EXPECT_EQ(f.pCoef(0), 0.5);

  // Reading an order-1 tensor reads its dimension only; what follows stays unread.
  vTensor<phyField> v;
  std::istringstream in("1 tenFULL 3 pBasis");
  in >> v;
  ASSERT_EQ(v.numComponents(), 3);
  for (int i = 0; i < 3; ++i) expectDefault(v(i));
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "pBasis");

  // RotateBack into 3 x 1 completes without arithmetic: zeros but (2, 0).
  vTensor<phyField> src;
  src.setOrderType(2, tenFULL);
  vTensorDims d(3);
  d = 3, 1, -1;
  src.setDimensions(d);
  src.setValue(f);
  vTensor<phyField> back;
  back.setOrderType(2, tenFULL);
  vTensorArray2<double> R(3);
  // R is the identity, built row by row because each row must be given its length before it is
  // filled.
  for (int i = 0; i < 3; ++i) {
    R(i).resize(3);
    R(i) = 0.0;
    R(i)(i) = 1.0;
  }
  back.data->RotateBack(src, R);
  expectDefault(back(0, 0));
  expectDefault(back(1, 0));
  EXPECT_EQ(back(2, 0).pCoef(1), 1.5);
}

TEST(PhyFieldDeathTest, SumsOfFieldsEndTheRun) {
  vTensor<phyField> full;
  full.setOrderDimType(2, 2, tenFULL);
  // The statement runs in a child process, so the exit does not end the test run; the report file
  // it writes is then read by the parent.
  EXPECT_EXIT(
      {
        vTensor<phyField> sym;
        sym.setOrderType(2, tenSYM);
        sym.data->setSymmetricPart(full);
      },
      ::testing::ExitedWithCode(2), ::testing::HasSubstr(" : invalid call \n"));
  EXPECT_NE(qbtest::readFileOrEmpty("crash_report.txt").find("invalid call"), std::string::npos);
}

namespace {

TEST(PhyFieldValuesTest, ZeroingShapesTheDerivativesFromTheValue) {
  phyField f;
  f.value.setOrderDimType(1, 2, tenFULL);
  f.value(0) = 1.5;
  f.value(1) = -2.0;
  // Leftovers of another shape and value are replaced.
  f.timeDerivative.setOrderDimType(2, 3, tenSYM);
  f.timeDerivative = 4.0;
  f.spatialDerivative.setOrderDimType(1, 3, tenFULL);
  f.spatialDerivative = 7.0;

  // A value of order 1 in two dimensions gains one index: order 2, 2 x 2 = 4 components, replacing
  // the symmetric shape set above.
  f.zeroSpatialDerivative(1, 2);
  EXPECT_EQ(2, f.spatialDerivative.getOrder());
  EXPECT_EQ(tenFULL, f.spatialDerivative.tensorType);
  ASSERT_EQ(4, f.spatialDerivative.numComponents());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0.0, f.spatialDerivative[i]);

  f.zeroTimeDerivatives();
  for (const vTensor<double>* t : {&f.timeDerivative, &f.timeDerivative2}) {
    EXPECT_TRUE(t->sameShape(f.value));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(0.0, (*t)[i]);
  }
  // The value itself stays.
  EXPECT_EQ(1.5, f.value(0));

  // A scalar field in three dimensions: a gradient of three entries.
  phyField s;
  s.value.setOrderDimType(0, 3, tenFULL);
  s.zeroSpatialDerivative(0, 3);
  EXPECT_EQ(1, s.spatialDerivative.getOrder());
  EXPECT_EQ(3, s.spatialDerivative.numComponents());
  s.zeroTimeDerivatives();
  EXPECT_EQ(0, s.timeDerivative2.getOrder());

  // The forwarder shapes like the member.
  vTensor<double> t;
  setOrderDimType(t, 2, 3, tenSYM);
  // A symmetric order-2 tensor in three dimensions stores 3 * 4 / 2 = 6 components.
  EXPECT_EQ(6, t.numComponents());
  EXPECT_EQ(tenSYM, t.tensorType);
}

TEST(PhyFieldValuesTest, AssignmentCopiesTheValueTensors) {
  phyField f;
  f.value.setOrderDimType(1, 3, tenFULL);
  f.value(2) = 3.25;
  f.zeroTimeDerivatives();
  phyField g;
  g = f;
  // Changing f after the assignment shows that g holds its own 3.25. The spatial derivative was
  // never shaped, and it stays empty through the copy.
  f.value(2) = 0.0;
  ASSERT_EQ(3, g.value.numComponents());
  EXPECT_EQ(3.25, g.value(2));
  EXPECT_TRUE(g.timeDerivative.sameShape(g.value));
  EXPECT_TRUE(g.spatialDerivative.isEmpty());
}

}  // namespace
