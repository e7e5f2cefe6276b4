// Transfers of field values between the blocks of a frame and copies between the Cartesian and the
// rotated frame: sharing (an in-place change is seen through both entries), the side checks, the
// added terms, rotations by a plane rotation and back, and the stops.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyauxiliaryclasses.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::matrixOf;
using qbtest::scalarOf;
using qbtest::vectorOf;

namespace {

const PhyFldC kA(pf_Vel, Val);
const PhyFldC kB(pf_Disp, Val);
const PhyFldC kC(pf_T, Val);
const FlagPair kValues{true, false};
const FlagPair kDerivatives{false, true};
const FlagPair kBoth{true, true};

// A derivative row over [start, start + values.size()).
gVector rowOf(int start, const std::vector<double>& values) {
  gVector row(start, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) row(start + static_cast<int>(i)) = values[i];
  return row;
}

// A derivative tensor of a scalar (one row) or of a vector (one row per component).
dTensor scalarRows(const gVector& row) {
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  d.tensor() = row;
  d.state = 2;
  d.growLims(row.start(), row.end());
  return d;
}
dTensor vectorRows(const std::vector<gVector>& rows) {
  dTensor d;
  d.tensor.setOrderDimType(1, static_cast<int>(rows.size()), tenFULL);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    d.tensor(static_cast<int>(i)) = rows[i];
    d.growLims(rows[i].start(), rows[i].end());
  }
  d.state = 2;
  return d;
}

// A point of an interior facet: two facet elements, two slots, with or without interior element;
// both frames set up.
PhyFieldVals facetPoint(bool interior) {
  PhyFieldVals v;
  v.cellT.ct = interiorT;
  v.cVal.init(2, 2, interior);
  v.rVal.init(2, 2, interior);
  return v;
}

// The rotation of the plane by angle a as rows of its axes, in a 3 x 3 frame (z kept).
blitz::Array<double, 2> planeRotation(double a) {
  blitz::Array<double, 2> R(3, 3);
  R = 0.0;
  R(0, 0) = std::cos(a);
  R(0, 1) = std::sin(a);
  R(1, 0) = -std::sin(a);
  R(1, 1) = std::cos(a);
  R(2, 2) = 1.0;
  return R;
}

}  // namespace

// Values and every derivative set move by sharing: the target sees an in-place change of the base
// and the other way round, for a transfer between slots and from the interior.
TEST(FieldValueTransfers, TransferredEntriesShareTheirStorage) {
  PhyFieldVals v = facetPoint(true);
  PhyElementFields& f = v.cVal;
  f.eF[0].eVals[kA] = scalarOf(2.5);
  f.eF[0].eDValDeI[kA] = scalarRows(rowOf(0, {1, 2}));
  f.eF[0].eDValDeF[0][kA] = scalarRows(rowOf(4, {3}));
  f.eF[0].eDValDeF[1][kA] = scalarRows(rowOf(7, {5, 6}));

  v.Transfer_FldsC_Base_TargetSingle(kA, kB, 0, 1, kBoth, 0);
  PhySideFields& to = f.eF[1];
  ASSERT_FALSE(to.eVals[kB].isEmpty());
  EXPECT_DOUBLE_EQ(2.5, to.eVals[kB]());
  to.eVals[kB]() = -1.0;
  EXPECT_DOUBLE_EQ(-1.0, f.eF[0].eVals[kA]());
  f.eF[0].eDValDeF[1][kA].tensor()(8) = 60.0;
  EXPECT_DOUBLE_EQ(60.0, to.eDValDeF[1][kB].tensor()(8));
  EXPECT_DOUBLE_EQ(1.0, to.eDValDeI[kB].tensor()(0));
  EXPECT_DOUBLE_EQ(3.0, to.eDValDeF[0][kB].tensor()(4));
  EXPECT_EQ(2, to.eDValDeI[kB].state);
  // Only cVal was selected.
  EXPECT_EQ(0u, v.rVal.eF[1].eVals.count(kB));

  // The same list as base and target, from the interior into slot 0, in both frames.
  v.cVal.eI.eVals[kC] = vectorOf({1, 2});
  v.rVal.eI.eVals[kC] = vectorOf({3, 4});
  v.Transfer_FldsC_Base_TargetSameFields({kC}, eInteriorI, 0, kValues, 2);
  v.cVal.eI.eVals[kC](1) = 20.0;
  v.rVal.eI.eVals[kC](0) = 30.0;
  EXPECT_DOUBLE_EQ(20.0, v.cVal.eF[0].eVals[kC](1));
  EXPECT_DOUBLE_EQ(30.0, v.rVal.eF[0].eVals[kC](0));
}

// Without an interior element only the facet-element sets move; from the jump and average blocks
// values and facet-element sets move, never an interior-element set.
TEST(FieldValueTransfers, DerivativeSetsFollowTheCellAndTheBlock) {
  PhyFieldVals v = facetPoint(false);
  PhyElementFields& f = v.cVal;
  f.eF[0].eVals[kA] = scalarOf(1.0);
  f.eF[0].eDValDeI[kA] = scalarRows(rowOf(0, {9}));
  f.eF[0].eDValDeF[0][kA] = scalarRows(rowOf(2, {4}));
  f.Transfer_FldsC_Base_Target({kA}, {kA}, 0, 1, kDerivatives);
  EXPECT_EQ(0u, f.eF[1].eDValDeI.count(kA));
  EXPECT_EQ(0u, f.eF[1].eVals.count(kA));
  EXPECT_DOUBLE_EQ(4.0, f.eF[1].eDValDeF[0][kA].tensor()(2));

  PhyFieldVals w = facetPoint(true);
  for (int block : {eJumpI, eAveI}) {
    SCOPED_TRACE(block);
    PhyElementFields& g = w.cVal;
    PhyFldCValueMap& values = block == eJumpI ? g.delValF : g.aveValF;
    std::vector<PhyFldCDValueMap>& sets = block == eJumpI ? g.DdelValF : g.DaveValF;
    values[kA] = scalarOf(block);
    sets[1][kA] = scalarRows(rowOf(3, {7}));
    g.eI.eDValDeI.clear();
    g.Transfer_FldsC_Base_Target({kA}, {kB}, block, eInteriorI, kBoth);
    EXPECT_DOUBLE_EQ(block, g.eI.eVals[kB]());
    EXPECT_DOUBLE_EQ(7.0, g.eI.eDValDeF[1][kB].tensor()(3));
    EXPECT_EQ(0u, g.eI.eDValDeI.count(kB));
  }
}

// One component moves: the number is copied, the derivative row is shared.
TEST(FieldValueTransfers, ComponentTransferCopiesTheNumberAndSharesTheRow) {
  PhyFieldVals v = facetPoint(false);
  PhyElementFields& f = v.cVal;
  f.eF[0].eVals[kA] = vectorOf({1, 2, 3});
  f.eF[0].eDValDeF[0][kA] = vectorRows({rowOf(0, {1}), rowOf(0, {2}), rowOf(0, {3})});
  f.eF[1].eVals[kB] = matrixOf({{0, 0}, {0, 0}});
  f.eF[1].eDValDeF[0][kB].tensor.setOrderDimType(2, 2, tenFULL);
  f.eF[1].eDValDeF[0][kB].state = 2;
  PhyFldCComponent base;
  base.set(0, pf_Vel, Val, 2);
  PhyFldCComponent target;
  target.set(1, pf_Disp, Val, 1, 0);
  f.Transfer_FldsC_Base_Target_Desc(base, target, kBoth);
  EXPECT_DOUBLE_EQ(3.0, f.eF[1].eVals[kB](1, 0));
  EXPECT_DOUBLE_EQ(0.0, f.eF[1].eVals[kB](0, 0));
  f.eF[0].eDValDeF[0][kA].tensor(2)(0) = 33.0;
  EXPECT_DOUBLE_EQ(33.0, f.eF[1].eDValDeF[0][kB].tensor(1, 0)(0));
}

// The target plus weighted added terms; an added-term entry of field 0 adds nothing; the target
// owns its storage; derivatives come from the base alone; a derivative request is refused by the
// added-terms form.
TEST(FieldValueTransfers, AddedTermsAddWeightedValuesAndNoDerivatives) {
  PhyFieldVals v = facetPoint(false);
  PhyElementFields& f = v.cVal;
  f.eF[0].eVals[kA] = vectorOf({1, 2});
  f.eF[0].eVals[kB] = vectorOf({10, 20});
  f.eF[0].eVals[kC] = vectorOf({100, 200});
  f.eF[0].eDValDeF[0][kA] = vectorRows({rowOf(0, {1}), rowOf(0, {2})});
  f.eF[0].eDValDeF[0][kB] = vectorRows({rowOf(0, {50}), rowOf(0, {60})});
  const PhyFldC none(0, Val);
  const PhyFldC target(pf_conc, Val);
  v.Transfer_FldsC_Base_TargetOnlyReferenceShapes({kA}, {{kB}, {none}, {kC}}, {target}, 0, 1, 0,
                                                  kBoth, {0.5, 1000.0, -2.0}, 0);
  const vTensor<double>& t = f.eF[1].eVals[target];
  EXPECT_DOUBLE_EQ(1 + 0.5 * 10 - 2 * 100, t(0));
  EXPECT_DOUBLE_EQ(2 + 0.5 * 20 - 2 * 200, t(1));
  f.eF[1].eVals[target](0) = 77.0;
  EXPECT_DOUBLE_EQ(1.0, f.eF[0].eVals[kA](0));
  EXPECT_DOUBLE_EQ(2.0, f.eF[1].eDValDeF[0][target].tensor(1)(0));

  f.Transfer_FldsC_Base_TargetAddedTerms({kA}, {{kB}}, {target}, 0, 1, 0, kValues, {1.0});
  EXPECT_DOUBLE_EQ(11.0, f.eF[1].eVals[target](0));
  EXPECT_EQ("Function Transfer_FldsC_Base_TargetOnlyReferenceShapes is too limited as the shape of "
            "added terms is assumed to be zero (e.g. incident field in EM problem). From here on "
            "the function needs computation of shape. Need to have a more general implementation "
            "of the aforementioned function to enable evaluation of shapes in this more general "
            "function.\n",
            qbtest::stopMessageOf([&] {
              f.Transfer_FldsC_Base_TargetAddedTerms({kA}, {{kB}}, {target}, 0, 1, 0, kDerivatives,
                                                     {1.0});
            }));
}

// The side checks of every transfer, with their messages.
TEST(FieldValueTransfers, SideChecksStop) {
  PhyFieldVals v = facetPoint(true);
  v.cVal.eF[0].eVals[kA] = scalarOf(1.0);
  const std::string blockTarget =
      "((e_IndexTarget == eJumpI) || (e_IndexTarget == eAveI)) do not directly correspond to "
      "elements and cannot transfer values from one ComputeType to the other!\n";
  struct Case {
    int base, target, added;
    std::string message;
  };
  const std::vector<Case> cases = {
      {0, eJumpI, 0, blockTarget},
      {0, eAveI, 0, blockTarget},
      {0, -5, 0, "invalid e_IndexTarget!\n"},
      {eItself, 1, eItself, "unknown e_IndexBase!\n"},
      {0, 1, 1, "update the function below. It assumes e_IndexAddedTerms to e_IndexBase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " base " + std::to_string(c.base));
    if (c.added == c.base) {
      EXPECT_EQ(c.message, qbtest::stopMessageOf([&] {
                  v.Transfer_FldsC_Base_Target({kA}, {kB}, c.base, c.target, kValues, 2);
                }));
    }
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] {
                v.Transfer_FldsC_Base_TargetOnlyReferenceShapes({kA}, {}, {kB}, c.base, c.target,
                                                                c.added, kValues, {}, 0);
              }));
  }
  // A base entry without a tensor stops in the tensor layer; lists of different lengths stop.
  EXPECT_EQ("(data == NULL)!\n", qbtest::stopMessageOf([&] {
              v.Transfer_FldsC_Base_TargetSingle(kC, kB, 0, 1, kValues, 0);
            }));
  EXPECT_NE(std::string::npos,
            qbtest::stopMessageOf([&] {
              v.Transfer_FldsC_Base_Target({kA, kA}, {kB}, 0, 1, kValues, 0);
            }).find("differ in length"));
}

// With an active frame, values and derivatives are rotated by the plane rotation into rVal and
// rotated back into cVal to the originals.
TEST(FieldValueFrames, RotationAndBackRestoreVectorsMatricesAndDerivatives) {
  const double a = 0.6, c = std::cos(a), s = std::sin(a);
  PhyGeomInterface geometry;
  geometry.hasLocalCoord = true;
  PhyFieldVals v = facetPoint(true);
  v.gProp = &geometry;
  v.localCoordBasis.reference(planeRotation(a));
  const std::vector<double> u = {1.5, -2.0};
  const std::vector<std::vector<double>> M = {{1.0, 2.0}, {3.0, -4.0}};
  v.cVal.eF[1].eVals[kA] = vectorOf(u);
  v.cVal.eF[1].eVals[kB] = matrixOf(M);
  v.cVal.eF[1].eDValDeF[0][kA] = vectorRows({rowOf(2, {1.0, 2.0}), rowOf(2, {3.0, 5.0})});
  v.cVal.eF[1].eDValDeI[kA] = vectorRows({rowOf(0, {4.0}), rowOf(0, {-1.0})});

  v.copyCart2Rotated(pf_Vel, Val, 1, kBoth, false);
  v.copyCart2Rotated_Facet(pf_Disp, Val, kValues, false);
  // R u with R's rows the local axes.
  const vTensor<double>& ru = v.rVal.eF[1].eVals[kA];
  EXPECT_NEAR(c * u[0] + s * u[1], ru(0), 1e-14);
  EXPECT_NEAR(-s * u[0] + c * u[1], ru(1), 1e-14);
  // R M R^T.
  const double R[2][2] = {{c, s}, {-s, c}};
  const vTensor<double>& rM = v.rVal.eF[1].eVals[kB];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      double e = 0.0;
      for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l) e += R[i][k] * M[k][l] * R[j][l];
      EXPECT_NEAR(e, rM(i, j), 1e-14) << i << j;
    }
  // Rows rotate like the vector they differentiate, entry by entry.
  const dTensor& rd = v.rVal.eF[1].eDValDeF[0][kA];
  EXPECT_NEAR(c * 1.0 + s * 3.0, rd.tensor(0)(2), 1e-14);
  EXPECT_NEAR(-s * 2.0 + c * 5.0, rd.tensor(1)(3), 1e-14);
  EXPECT_NEAR(c * 4.0 + s * -1.0, v.rVal.eF[1].eDValDeI[kA].tensor(0)(0), 1e-14);

  // Back into a holder whose cVal is empty.
  PhyFieldVals back = facetPoint(true);
  back.gProp = &geometry;
  back.localCoordBasis.reference(v.localCoordBasis);
  back.rVal = v.rVal;
  // New storage: the Cartesian entry is unchanged by a change of the rotated one.
  v.rVal.eF[1].eVals[kA](0) = 99.0;
  EXPECT_DOUBLE_EQ(1.5, v.cVal.eF[1].eVals[kA](0));
  back.copyRotated2Cart_FieldList({kA, kB}, 1, kBoth, false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(u[static_cast<std::size_t>(i)], back.cVal.eF[1].eVals[kA](i), 1e-14);
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(M[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                  back.cVal.eF[1].eVals[kB](i, j), 1e-14);
  }
  EXPECT_NEAR(1.0, back.cVal.eF[1].eDValDeF[0][kA].tensor(0)(2), 1e-14);
  EXPECT_NEAR(5.0, back.cVal.eF[1].eDValDeF[0][kA].tensor(1)(3), 1e-14);
  EXPECT_NEAR(-1.0, back.cVal.eF[1].eDValDeI[kA].tensor(1)(0), 1e-14);

  // The single-entry pieces rotate the one entry they name.
  PhyFieldVals single = facetPoint(true);
  single.gProp = &geometry;
  single.localCoordBasis.reference(v.localCoordBasis);
  single.cVal.eI.eVals[kA] = vectorOf(u);
  single.cVal.eI.eDValDeI[kA] = vectorRows({rowOf(0, {1.0}), rowOf(0, {0.0})});
  single.copyCart2Rotated_InteriorValue(kA, false);
  single.copyCart2Rotated_InteriorDVal(kA, false);
  EXPECT_NEAR(-s * u[0] + c * u[1], single.rVal.eI.eVals[kA](1), 1e-14);
  EXPECT_NEAR(-s, single.rVal.eI.eDValDeI[kA].tensor(1)(0), 1e-14);
  vTensor<double> out;
  single.copyRotated2CartValue(single.rVal.eI.eVals[kA], out, false);
  EXPECT_NEAR(u[1], out(1), 1e-14);
}

// A point after the first rewrites the rotated entries in place: several fields of a slot with
// their value and derivative sets, rotated and rotated back, give the bits a fresh holder gives
// and take nothing from the allocator once warm.
TEST(FieldValueFrames, WarmRotatedCopiesMatchFreshHoldersAndAllocateNothing) {
  PhyGeomInterface geometry;
  geometry.hasLocalCoord = true;
  const blitz::Array<double, 2> basis = planeRotation(0.7);
  auto load = [](PhyFieldVals& v, double shift) {
    v.cVal.eF[1].eVals[kA] = vectorOf({1.5 + shift, -2.0});
    v.cVal.eF[1].eVals[kB] = matrixOf({{1.0, 2.0 - shift}, {3.0, -4.0}});
    v.cVal.eF[1].eVals[kC] = scalarOf(0.5 + shift);
    v.cVal.eF[1].eDValDeF[0][kA] = vectorRows({rowOf(2, {1.0, 2.0 + shift}), rowOf(2, {3.0, 5.0})});
    v.cVal.eF[1].eDValDeF[1][kA] = vectorRows({rowOf(0, {-1.0}), rowOf(0, {shift})});
    v.cVal.eF[1].eDValDeI[kA] = vectorRows({rowOf(0, {4.0}), rowOf(0, {-1.0})});
  };
  const std::vector<PhyFldC> fields = {kA, kB, kC};
  auto prepare = [&](PhyFieldVals& v, double shift) {
    v.cVal.init(2, 2, true);
    v.rVal.init(2, 2, true);
    load(v, shift);
  };
  auto copies = [&](PhyFieldVals& v) {
    v.copyCart2Rotated_FieldList(fields, 1, kBoth, false);
    v.copyCart2Rotated(pf_Vel, Val, 1, kBoth, false);  // again: rewritten in place
    v.copyRotated2Cart_FieldList(fields, 1, kBoth, false);
  };
  auto bitsOf = [](PhyFieldVals& v) {
    std::vector<double> bits;
    for (PhyElementFields* f : {&v.cVal, &v.rVal}) {
      PhySideFields& side = f->eF[1];
      for (const PhyFldC& key : {kA, kB, kC})
        for (int c = 0; c < side.eVals[key].numComponents(); ++c) bits.push_back(side.eVals[key][c]);
      for (PhyFldCDValueMap* set : {&side.eDValDeI, &side.eDValDeF[0], &side.eDValDeF[1]}) {
        const dTensor& d = (*set)[kA];
        for (int c = 0; c < d.tensor.numComponents(); ++c)
          for (int i = d.tensor[c].start(); i < d.tensor[c].end(); ++i) bits.push_back(d.tensor[c](i));
      }
    }
    return bits;
  };
  PhyFieldVals kept = facetPoint(true);
  kept.gProp = &geometry;
  kept.localCoordBasis.reference(basis);
  for (double shift : {0.0, 0.25}) {
    prepare(kept, shift);
    copies(kept);
  }
  for (int k = 0; k < 3; ++k) {
    const double shift = 0.5 + k;
    prepare(kept, shift);  // the test's own loading allocates; the copies must not
    qbtest::AllocationWatch watch;
    copies(kept);
    EXPECT_EQ(watch.count(), 0u) << "point " << k;
    PhyFieldVals fresh = facetPoint(true);
    fresh.gProp = &geometry;
    fresh.localCoordBasis.reference(basis);
    prepare(fresh, shift);
    copies(fresh);
    const std::vector<double> a = bitsOf(kept), b = bitsOf(fresh);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0) << i;
  }
  // The last point's velocity u = (4, -2): rotated R u, rotated back u again.
  const double c = std::cos(0.7), s = std::sin(0.7);
  EXPECT_NEAR(c * 4.0 - s * 2.0, kept.rVal.eF[1].eVals[kA](0), 1e-13);
  EXPECT_NEAR(-s * 4.0 - c * 2.0, kept.rVal.eF[1].eVals[kA](1), 1e-13);
  EXPECT_NEAR(4.0, kept.cVal.eF[1].eVals[kA](0), 1e-13);
  EXPECT_NEAR(-2.0, kept.cVal.eF[1].eVals[kA](1), 1e-13);
}

// With the frame inactive, or with noRotation, every copied entry shares the source's storage;
// missing sources are skipped; the interior of a point without interior element copies nothing.
TEST(FieldValueFrames, InactiveFrameOrNoRotationShares) {
  PhyGeomInterface withFrame;
  withFrame.hasLocalCoord = true;
  PhyGeomInterface noFrame;
  struct Case {
    const char* name;
    PhyGeomInterface* geometry;
    bool noRotation;
  };
  for (const Case& c : {Case{"no geometry", nullptr, false}, Case{"no local frame", &noFrame, false},
                        Case{"noRotation", &withFrame, true}}) {
    SCOPED_TRACE(c.name);
    PhyFieldVals v = facetPoint(true);
    v.gProp = c.geometry;
    v.localCoordBasis.reference(planeRotation(0.3));
    v.cVal.eF[0].eVals[kA] = vectorOf({1, 2});
    v.cVal.eF[0].eDValDeF[1][kA] = vectorRows({rowOf(0, {1}), rowOf(0, {2})});
    v.cVal.aveValF[kB] = scalarOf(3.0);
    v.copyCart2Rotated(pf_Vel, Val, 0, kBoth, c.noRotation);
    v.copyCart2Rotated(pf_Disp, Val, eAveI, kBoth, c.noRotation);
    v.copyCart2Rotated(pf_T, Val, 0, kBoth, c.noRotation);  // no source: skipped
    v.cVal.eF[0].eVals[kA](1) = 9.0;
    v.cVal.eF[0].eDValDeF[1][kA].tensor(0)(0) = 8.0;
    v.cVal.aveValF[kB]() = 7.0;
    EXPECT_DOUBLE_EQ(9.0, v.rVal.eF[0].eVals[kA](1));
    EXPECT_DOUBLE_EQ(8.0, v.rVal.eF[0].eDValDeF[1][kA].tensor(0)(0));
    EXPECT_DOUBLE_EQ(7.0, v.rVal.aveValF[kB]());
    EXPECT_EQ(0u, v.rVal.eF[0].eVals.count(kC));
    // Back the same way.
    v.rVal.eF[0].eVals[kC] = scalarOf(4.0);
    v.copyRotated2Cart_FacetValue(kC, 0, c.noRotation);
    v.rVal.eF[0].eVals[kC]() = 5.0;
    EXPECT_DOUBLE_EQ(5.0, v.cVal.eF[0].eVals[kC]());
  }

  PhyFieldVals facet = facetPoint(false);
  facet.cVal.eI.eVals[kA] = scalarOf(1.0);
  facet.copyCart2Rotated(pf_Vel, Val, eInteriorI, kBoth, false);
  EXPECT_EQ(0u, facet.rVal.eI.eVals.count(kA));
  // A slot the target frame does not hold stops instead of writing past it.
  PhyFieldVals unset = facetPoint(true);
  unset.rVal.init(0, 0, true);
  unset.cVal.eF[1].eVals[kA] = scalarOf(1.0);
  EXPECT_NE(std::string::npos,
            qbtest::stopMessageOf([&] { unset.copyCart2Rotated(pf_Vel, Val, 1, kValues, false); })
                .find("facet slot 1 is not set up"));
}

// A facet slot takes the averages by sharing; a missing average derivative stops.
TEST(FieldValueFrames, FacetSlotFromAverage) {
  PhyFieldVals v = facetPoint(false);
  v.cVal.aveValF[kA] = scalarOf(2.0);
  v.cVal.DaveValF[0][kA] = scalarRows(rowOf(0, {1.0}));
  v.cVal.DaveValF[1][kA] = scalarRows(rowOf(5, {2.0}));
  v.setFacetSlotFromAverage(1, {kA}, {kB}, kBoth, 0);
  v.cVal.aveValF[kA]() = 6.0;
  EXPECT_DOUBLE_EQ(6.0, v.cVal.eF[1].eVals[kB]());
  EXPECT_DOUBLE_EQ(2.0, v.cVal.eF[1].eDValDeF[1][kB].tensor()(5));

  v.cVal.DaveValF[1].clear();
  EXPECT_EQ("the Shapes of the average values are not computed!\n",
            qbtest::stopMessageOf([&] { v.setFacetSlotFromAverage(0, {kA}, {kB}, kBoth, 0); }));
  // Without facet elements nothing happens.
  PhyFieldVals interior;
  interior.cVal.init(0, 0, true);
  interior.setFacetSlotFromAverage(0, {kA}, {kB}, kBoth, 2);
  EXPECT_TRUE(interior.cVal.eF.empty());
}
