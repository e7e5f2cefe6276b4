// The flux rows written straight into a point's holder: each target row is the weighted sum of the
// sources' rows over the union of their ranges (entries no source covers are 0), on the first
// point of a holder and again on a warm one whose rows are rewritten in place.
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "physics/cl/clsiderows.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "tensor/phydtensor.h"

using namespace qb;

namespace {

const PhyFldC kT(pf_T, Val), kQ(pf_q, Val), kTx(pf_T, XFlux), kTs(pf_T, TFluxStar);

// Component c of key's derivative at side e_Index in set eDeF := entries from dof start.
void setRow(PhyElementFields& f, const PhyFldC& key, int e_Index, int eDeF, int c, int start,
            std::initializer_list<double> entries) {
  dTensor& d = f.getFieldDValue(key, e_Index, eDeF);
  d.setShapeFromTensor(f.getFieldValue(key, e_Index));
  blitz::Array<double, 1> row(static_cast<int>(entries.size()));
  int i = 0;
  for (double x : entries) row(i++) = x;
  d.setComponentFrom(c, row, start, static_cast<int>(entries.size()));
}

void setScalar(PhyElementFields& f, const PhyFldC& key, int e_Index, double x) {
  f.getFieldValue(key, e_Index).setScalar(x);
}

void setVector(PhyElementFields& f, const PhyFldC& key, int e_Index, double a, double b) {
  vTensor<double>& v = f.getFieldValue(key, e_Index);
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = a;
  v(1) = b;
}

// The row's range and its entries over [first, first + expected.size()).
void expectRow(const gVector& row, int first, const std::vector<double>& expected) {
  ASSERT_EQ(row.start(), first);
  ASSERT_EQ(row.end(), first + static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(row(first + static_cast<int>(i)), expected[i]) << "dof " << first + i;
}

// T with rows on dofs 0-2, q_0 on 3-4 and q_1 on 2-3 (overlapping both) at the interior, scaled
// by s; the value of (T, XFlux) present so that its rows take its shape.
void interiorState(PhyElementFields& f, double s) {
  f.init(0, 0, true);
  setScalar(f, kT, -1, 1.0);
  setVector(f, kQ, -1, 0.5, -0.5);
  setVector(f, kTx, -1, 0.0, 0.0);
  setRow(f, kT, -1, -1, 0, 0, {1.0 * s, 2.0 * s, 3.0 * s});
  setRow(f, kQ, -1, -1, 0, 3, {4.0 * s, 5.0 * s});
  setRow(f, kQ, -1, -1, 1, 2, {6.0 * s, 7.0 * s});
}

}  // namespace

// Component 0 := 2 T + 0.5 q_0 + q_1, component 1 := 0 T + 0 q_0 - q_1: every source row of the
// list spans the sum (a zero weight writes zeros over its range) and overlapping rows add up; the
// first point's rows are made, the warm point's rewritten in place without allocating.
TEST(CLSideRows, WeightedSumsOverTheUnionOfTheSourceRanges) {
  PhyElementFields f;
  const int components[2] = {0, 1};
  const int sources[3] = {0, 1, 2};
  const double weights[6] = {2.0, 0.5, 1.0, 0.0, 0.0, -1.0};
  for (double s : {1.0, -3.0, 0.5}) {
    SCOPED_TRACE(s);
    interiorState(f, s);
    CLSideRows rows;
    ASSERT_TRUE(rows.bind(f, -1, kT, kQ, 2));
    const qbtest::AllocationWatch watch;
    ASSERT_TRUE(rows.write(kTx, 1, 2, components, 3, sources, weights));
    if (s != 1.0) {
      EXPECT_EQ(watch.count(), 0u) << "a warm holder's rows are rewritten in place";
    }
    const dTensor& d = f.getFieldDValue(kTx, -1, -1);
    ASSERT_EQ(d.state, 2);
    expectRow(d.tensor[0], 0, {2.0 * s, 4.0 * s, 12.0 * s, 9.0 * s, 2.5 * s});
    expectRow(d.tensor[1], 0, {0.0, 0.0, -6.0 * s, -7.0 * s, 0.0});
    EXPECT_EQ(d.lims(0), 0);
    EXPECT_EQ(d.lims(1), 5);
  }
}

// A zero derivative adds nothing; a component whose sources are all zero is left untouched; a
// source without a derivative, or a target without a value, is left to the general combination.
TEST(CLSideRows, ZeroAndMissingDerivatives) {
  PhyElementFields f;
  f.init(0, 0, true);
  setScalar(f, kT, -1, 1.0);
  setVector(f, kQ, -1, 0.5, -0.5);
  setVector(f, kTx, -1, 0.0, 0.0);
  CLSideRows rows;
  EXPECT_FALSE(rows.bind(f, -1, kT, kQ, 2)) << "no rows of T or q yet";
  f.getFieldDValue(kT, -1, -1).makeZero();
  setRow(f, kQ, -1, -1, 0, 3, {4.0, 5.0});
  setRow(f, kQ, -1, -1, 1, 5, {6.0, 7.0});
  EXPECT_FALSE(rows.bind(f, 0, kT, kQ, 2)) << "a frame without facet slots";
  ASSERT_TRUE(rows.bind(f, -1, kT, kQ, 2));
  const int components[1] = {1};
  const int onlyT[1] = {0};
  const double weight[1] = {3.0};
  ASSERT_TRUE(rows.write(kTx, 1, 1, components, 1, onlyT, weight));
  PhyFldCKeyedMap<dTensor>& set = f.eI.eDValDeI;
  EXPECT_EQ(set.count(kTx), 0u) << "T's zero derivative writes nothing";
  const int both[2] = {0, 2};
  const double weights[2] = {3.0, 2.0};
  ASSERT_TRUE(rows.write(kTx, 1, 1, components, 2, both, weights));
  expectRow(f.getFieldDValue(kTx, -1, -1).tensor[1], 5, {12.0, 14.0});
  EXPECT_FALSE(rows.write(PhyFldC(pf_q, XFlux), 2, 1, components, 2, both, weights))
      << "a target without its value";
}

// Star rows across the two sides of a facet: T on side 0 depends on facet element 0, T on side 1
// on facet element 1; the star's rows in each element's set sum what that set holds.
TEST(CLFacetRows, EachDependencySetGetsTheSumOfItsRows) {
  PhyElementFields f;
  f.init(2, 2, false);
  for (int side : {0, 1}) setScalar(f, kT, side, 1.0 + side);
  setScalar(f, kTs, 0, 0.0);
  setRow(f, kT, 0, 0, 0, 0, {1.0, 2.0});
  setRow(f, kT, 1, 1, 0, 2, {3.0, 4.0, 5.0});
  PhyFldCComponent sources[2];
  sources[0].set(0, pf_T, Val);
  sources[1].set(1, pf_T, Val);
  PhyFldCComponent target;
  target.set(0, pf_T, TFluxStar);
  CLFacetRows rows;
  ASSERT_TRUE(rows.bind(f, sources, 2));
  const double weights[2] = {0.5, -0.25};
  ASSERT_TRUE(rows.write(target, weights));
  expectRow(f.getFieldDValue(kTs, 0, 0).tensor[0], 0, {0.5, 1.0});
  expectRow(f.getFieldDValue(kTs, 0, 1).tensor[0], 2, {-0.75, -1.0, -1.25});
  // A source on a side the frame does not have is left to the general combination.
  sources[1].set(2, pf_T, Val);
  EXPECT_FALSE(rows.bind(f, sources, 2));
}
