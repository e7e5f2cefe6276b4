/*
 * Checks how a cell's material data are prepared once and then looked up point by point. The
 * fixture fills a small database from text; a test picks descriptors with useCell, calls prepare,
 * and then calls evaluateAt with an owning pointer. Homogeneous cells get the same prepared object
 * at every point and leave that pointer empty, while position-dependent cells hand a new object to
 * it. Within the result, entry 0 holds data in material axes and entry 1, present when a rotated
 * copy is requested, holds the rotated ones, with data shared wherever no separate copy is needed.
 * Ownership is therefore tested alongside the values.
 */
#include "config/phycellmatdata.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/matdbtestsupport.h"
#include "functions/phytensorfieldrandom.h"
#include "numerics/lincoordtransform.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::desc;
using qbtest::TestDatabase;
using qbtest::TestHolder;

namespace {

// Maps a point to (2 x0 + x1, 10): the coordinates at which position-dependent data are evaluated.
class LinearMap : public CrdDependentFunc {
public:
  // Needs at least two coordinates, since at() throws on a shorter point. Only the first result
  // varies with the point: (0.25, 1.0) gives 2 * 0.25 + 1.0 = 1.5, followed by the constant 10.
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    ++calls;
    lastInput = x;
    values.assign({2.0 * x.at(0) + x.at(1), 10.0});
  }
  void derivative(const std::vector<double>&, std::vector<double>&, int, int) override {}
  int calls = 0;
  std::vector<double> lastInput;
};

// Descriptor 1: homogeneous isotropic; 2: homogeneous anisotropic (a Voigt stiffness);
// 3: position-dependent isotropic; 4: position-dependent anisotropic. Property 5 of 3 and 4
// follows the first evaluation coordinate.
class CellMaterial : public ::testing::Test {
protected:
  void SetUp() override {
    holder.descriptors = {desc(1), desc(2), desc(3), desc(4)};
    holder.supplies = true;
    db.subconfig = &holder;
    // Property 5 is unrotated and must keep its value in a rotated copy, whereas property 6 is
    // transformed as a stiffness. The rotation tests check both.
    db.types = {{1, mtt_unrotated}, {5, mtt_unrotated}, {6, mtt_stiffness}};
    std::string name = "none";
    const std::string stiffness = qbtest::orthotropicStiffness2D();
    // Property 5 of each descriptor equals the descriptor's own number, so a value read back tells
    // which stored data it came from. The trailing instructions list descriptors 3 and 4 with
    // position 5, which makes their property 5 depend on the point.
    std::istringstream in(
        "homogeneousPropertyFlagsIn_configData {\n"
        "{ Desc sz 1 1 1 fp { Properties sz 1 key 5 val ( 1 ) } }\n"
        "{ Desc sz 1 1 2 fp { Properties sz 2 key 5 val ( 2 ) key 6 val " + stiffness + " } }\n"
        "{ Desc sz 1 1 3 fp { Properties sz 1 key 5 val ( 3 ) } }\n"
        "{ Desc sz 1 1 4 fp { Properties sz 2 key 5 val ( 4 ) key 6 val " + stiffness + " } } }\n"
        "inhomogeneousPropertyInstructionsIn_configData size 1\n"
        "{ descs 2 1 3 1 4 pos 5 tenMaker { tensor { order 0 } size 1 symbol all 0 } }\n");
    db.FillMaterialDataBase(2, name, &in, nullptr);
    rotation.reference(qbtest::planeRotation(0.4));
  }

  // One interior slot with the database, one facet with two slots (no database, database).
  void useCell(int interior, int facet, bool rotated) {
    // The evaluator keeps raw pointers to the fixture's rotation and database. In later getEntry
    // calls, facet -1 means the interior and facet 0 the one facet set here, whose slot 0 is empty
    // and whose slot 1 has the database.
    evaluator.withRotatedCopy = rotated;
    evaluator.rotation = &rotation;
    evaluator.interiorDatabases = {&db};
    evaluator.interiorDescriptor = desc(interior);
    evaluator.facetDatabases = {{nullptr, &db}};
    evaluator.facetDescriptors = {desc(facet)};
  }

  // Members are destroyed in reverse order, so the evaluator goes first, then the rotation and the
  // database it points to, and last the holder the database points to. Keep this order when adding
  // members.
  TestHolder holder;
  TestDatabase db;
  vTensorArray2<double> rotation;
  PhyMatPtEvaluator evaluator;
};

TEST_F(CellMaterial, CellWithoutDatabasesHasNoData) {
  evaluator.interiorDatabases = {nullptr};
  evaluator.facetDatabases = {{nullptr}};
  evaluator.facetDescriptors = {desc(1)};
  // Both flags start as true, so the test passes only if prepare writes false to them.
  bool hasData = true, hasInhomogeneous = true;
  evaluator.prepare(hasData, hasInhomogeneous);
  EXPECT_FALSE(hasData);
  EXPECT_FALSE(hasInhomogeneous);
  std::unique_ptr<PhyCellMatData> owned;
  EXPECT_EQ(evaluator.evaluateAt({0.1, 0.2, 0.0}, owned), nullptr);
  EXPECT_FALSE(owned);
}

TEST_F(CellMaterial, HomogeneousCellSharesOneDataAtEveryPoint) {
  useCell(1, 2, true);
  bool hasData = false, hasInhomogeneous = true;
  evaluator.prepare(hasData, hasInhomogeneous);
  EXPECT_TRUE(hasData);
  EXPECT_FALSE(hasInhomogeneous);
  EXPECT_EQ(evaluator.numEntries, 2);
  // The two counts add up to the two slots that have a database; the facet's null slot is not
  // counted.
  EXPECT_EQ(evaluator.entryCounts[1][1], 1);
  EXPECT_EQ(evaluator.entryCounts[1][0], 1);
  EXPECT_TRUE(evaluator.hasAnisotropic);

  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* first = evaluator.evaluateAt({0.1, 0.2, 0.0}, owned);
  EXPECT_FALSE(owned);
  // A different point must still return the same object, and the owning pointer must stay empty
  // because the evaluator keeps the data in homogeneousCellData.
  const PhyCellMatData* second = evaluator.evaluateAt({0.7, 0.9, 1.0}, owned);
  EXPECT_FALSE(owned);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, evaluator.homogeneousCellData.get());
  ASSERT_EQ(first->entries.size(), 2u);

  // Entry 0 points at the database's own data.
  EXPECT_EQ(first->getEntry(0, -1, 0), db.findData(desc(1)));
  EXPECT_EQ(first->getEntry(0, 0, 1), db.findData(desc(2)));
  EXPECT_EQ(first->getEntry(0, 0, 0), nullptr); // the slot without a database
  EXPECT_EQ(first->getEntry(0, 0, 2), nullptr); // out of range
  EXPECT_EQ(first->getDatabase(0, 1), &db);
  EXPECT_EQ(first->getDatabase(0, 0), nullptr);
  // Entry 1: the isotropic data are shared, the anisotropic ones a rotated copy of their own.
  EXPECT_EQ(first->getEntry(1, -1, 0), db.findData(desc(1)));
  EXPECT_FALSE(first->entries[1].interior.isOwned(0));
  const PhyMatPtData* rotated = first->getEntry(1, 0, 1);
  ASSERT_NE(rotated, nullptr);
  EXPECT_NE(rotated, db.findData(desc(2)));
  EXPECT_TRUE(first->entries[1].facets[0].isOwned(1));
  // The stiffness of descriptor 2 written out as numbers, so the expected rotation is computed by
  // the test helper and not taken from the database.
  const double C[3][3] = {{10, 2, 0.5}, {2, 4, 0.25}, {0.5, 0.25, 3}};
  double expected[3][3];
  qbtest::rotateStiffness2DByRule(C, rotation, expected);
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J)
      EXPECT_NEAR(rotated->properties.at(6)(I, J), expected[I][J], 1e-12) << I << J;
}

TEST_F(CellMaterial, WithoutRotatedCopyCellDataHaveOneEntry) {
  // Descriptor 2 is anisotropic in both places, yet without the rotated copy there must be no
  // second entry.
  useCell(2, 2, false);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* data = evaluator.evaluateAt({0.1, 0.2, 0.0}, owned);
  ASSERT_EQ(data->entries.size(), 1u);
  // Anisotropic data stay in material axes.
  EXPECT_EQ(data->getEntry(0, -1, 0), db.findData(desc(2)));
}

TEST_F(CellMaterial, PositionDependentDataAreOwnedPerPoint) {
  LinearMap map;
  x2X transform; // identity affine part
  transform.dim = 2;
  transform.x2XMatrix.resize(2, 2);
  transform.x2XMatrix = 1.0, 0.0, 0.0, 1.0;
  transform.hasPos2Adjustment = true;
  // Scales the first mapped value by one half. For the point (0.25, 1.0, 7.0) the map gives 1.5,
  // and property 5 becomes 0.75 in place of the stored 3.
  transform.pos2factor[0] = 0.5;
  evaluator.inhomogeneousEvaluator = &map;
  evaluator.x2XTransform = &transform;
  useCell(3, 1, true);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  EXPECT_TRUE(hasInhomogeneous);
  EXPECT_TRUE(evaluator.needsPointEvaluation);

  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* data = evaluator.evaluateAt({0.25, 1.0, 7.0}, owned);
  ASSERT_TRUE(owned);
  EXPECT_EQ(data, owned.get());
  // The time was dropped before the map; the first value was halved after it.
  EXPECT_EQ(map.lastInput, (std::vector<double>{0.25, 1.0}));
  const PhyMatPtData* point = data->getEntry(0, -1, 0);
  ASSERT_NE(point, nullptr);
  EXPECT_TRUE(data->entries[0].interior.isOwned(0));
  EXPECT_DOUBLE_EQ(point->properties.at(5)(), 0.5 * (2.0 * 0.25 + 1.0));
  EXPECT_DOUBLE_EQ(db.findData(desc(3))->properties.at(5)(), 3.0); // the stored data stay
  // The owner completed the copy with the untransformed point and flag 1.
  EXPECT_EQ(holder.lastFlag, 1);
  EXPECT_EQ(holder.lastValues, (std::vector<double>{0.25, 1.0, 7.0}));
  // The homogeneous facet slot is shared with the database.
  EXPECT_EQ(data->getEntry(0, 0, 1), db.findData(desc(1)));
  // The isotropic position-dependent slot of entry 1 is entry 0's data object.
  EXPECT_EQ(data->getEntry(1, -1, 0), point);
  EXPECT_FALSE(data->entries[1].interior.isOwned(0));

  // A second owner keeps the first point's data alive. Reusing the first pointer would delete
  // them, and the address comparison below would then mean nothing.
  std::unique_ptr<PhyCellMatData> next;
  const PhyCellMatData* other = evaluator.evaluateAt({1.0, 0.0, 7.0}, next);
  EXPECT_NE(other, data);
  // At (1.0, 0.0) the map gives 2.0, and the factor 0.5 turns it into 1.0.
  EXPECT_DOUBLE_EQ(other->getEntry(0, -1, 0)->properties.at(5)(), 1.0);
}

TEST_F(CellMaterial, AnisotropicPositionDependentDataAreRotatedPerPoint) {
  LinearMap map;
  // No coordinate transform is set here, so the mapped value is used unscaled: 2 * 0.5 + 0.0 =
  // 1.0.
  evaluator.inhomogeneousEvaluator = &map;
  useCell(4, 2, true);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* data = evaluator.evaluateAt({0.5, 0.0, 0.0}, owned);
  const PhyMatPtData* material = data->getEntry(0, -1, 0);
  const PhyMatPtData* cartesian = data->getEntry(1, -1, 0);
  ASSERT_NE(cartesian, nullptr);
  // Unlike the isotropic case, entry 1 needs its own object, because its stiffness differs from
  // the one in material axes.
  EXPECT_NE(cartesian, material);
  EXPECT_TRUE(data->entries[1].interior.isOwned(0));
  EXPECT_DOUBLE_EQ(material->properties.at(5)(), 1.0);
  EXPECT_DOUBLE_EQ(cartesian->properties.at(5)(), 1.0); // unrotated type
  const double C[3][3] = {{10, 2, 0.5}, {2, 4, 0.25}, {0.5, 0.25, 3}};
  double expected[3][3];
  qbtest::rotateStiffness2DByRule(C, rotation, expected);
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J)
      EXPECT_NEAR(cartesian->properties.at(6)(I, J), expected[I][J], 1e-12);
  // The homogeneous anisotropic facet data come rotated from the prepared cell data.
  EXPECT_EQ(data->getEntry(1, 0, 1), evaluator.homogeneousCellData->getEntry(1, 0, 1));
  // The rotated facet copy was made by prepare and belongs to the homogeneous cell data. The
  // point's data only borrow it, so the evaluator must outlive them.
  EXPECT_FALSE(data->entries[1].facets[0].isOwned(1));
}

TEST_F(CellMaterial, WithoutEvaluatorPropertiesKeepTheirStoredValues) {
  useCell(3, 1, false);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  // Clears the count left by the set-up and prepare, so that the 1 expected below belongs to the
  // single evaluateAt call.
  holder.calls = 0;
  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* data = evaluator.evaluateAt({0.25, 1.0, 7.0}, owned);
  ASSERT_TRUE(owned);
  EXPECT_DOUBLE_EQ(data->getEntry(0, -1, 0)->properties.at(5)(), 3.0);
  EXPECT_EQ(holder.calls, 1); // the owner's completion still runs
  EXPECT_EQ(holder.lastFlag, 1);
}

TEST_F(CellMaterial, EntryDataReadsEntryZeroWhateverIndexIsGiven) {
  PhyMatPtDataScalar scalar;
  // The scalar record lives on the stack, so it is attached without ownership. It must be detached
  // again before it goes out of scope, because the database is a fixture member and outlives it.
  db.findData(desc(1))->setScalarData(&scalar, false);
  useCell(1, 2, true);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* data = evaluator.evaluateAt({0.0, 0.0, 0.0}, owned);
  EXPECT_EQ(data->getEntryData(1, -1, 0), &scalar);
  // Index 5 lies beyond the two entries of this cell and still reaches entry 0. An out-of-range
  // slot gives null instead.
  EXPECT_EQ(data->getEntryData(5, -1, 0), &scalar);
  EXPECT_EQ(data->getEntryData(1, 0, 0), nullptr); // empty slot
  EXPECT_EQ(data->getEntryData(1, -1, 3), nullptr); // out of range
  db.findData(desc(1))->setScalarData(nullptr, false);
}

TEST_F(CellMaterial, PreparedCellsRefuseToBeFilledTwice) {
  useCell(1, 2, false);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  // A descriptor without isotropy stops the classification.
  evaluator.interiorDescriptor = desc(77);
  // The check is made with an empty database: it knows nothing of descriptor 77, so the second
  // prepare call must stop with exactly the message below, including its double space and final
  // line break.
  TestDatabase unfilled;
  evaluator.interiorDatabases = {&unfilled};
  EXPECT_EQ(qbtest::stopMessageOf([&] { evaluator.prepare(hasData, hasInhomogeneous); }),
            "could not find is isotropic value => return with error, this should have been set "
            "in void PhyMatPtDatabase::FillMaterialDataBase()  set_RotationType(pDescriptors, "
            "allPossiblePropertyPoss)\n");
}

TEST_F(CellMaterial, HomogeneousLookupAllocatesNothing) {
  useCell(1, 2, true);
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  std::unique_ptr<PhyCellMatData> owned;
  // The point and the descriptor are built, and one evaluation is made, before the watch starts,
  // so their own allocations are not counted.
  const std::vector<double> point{0.3, 0.4, 0.5};
  const GPDescriptor one = desc(1);
  evaluator.evaluateAt(point, owned);
  qbtest::AllocationWatch watch;
  double sum = 0.0;
  for (int i = 0; i < 100; ++i) {
    const PhyCellMatData* data = evaluator.evaluateAt(point, owned);
    // Each pass adds 2 from the facet's descriptor 2 and 1 from descriptor 1, which gives 300
    // after 100 passes.
    sum += data->getEntry(1, 0, 1)->properties.at(5)();
    sum += db.findProperty(one, 5, true)->operator()();
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_DOUBLE_EQ(sum, 300.0);
}

} // namespace

namespace {

TEST(CellScalarData, PointDataOwnTheirScalarEntries) {
  // The manager has to be registered before the database is filled, because the text below
  // contains scalar data of this physics type.
  registerScalarMatManager(pt_SLFrac, qbtest::makeTestScalarManager);
  TestHolder holder;
  TestDatabase db;
  db.subconfig = &holder;
  std::string name = "none";
  std::istringstream in(
      "homogeneousPropertyFlagsIn_configData\n"
      "matScalarDatabase { ft SLFrac data { descriptorSet { flag 3 } PhyMatPtDataScalar "
      "{ ScalarProperties { ( 0 1.0 ) } } } }\n"
      "{ { Desc sz 1 1 3 fp { Properties sz 1 key 5 val ( 3 ) } } }\n"
      "inhomogeneousPropertyInstructionsIn_configData size 1\n"
      "{ descs 1 1 3 pos 5 tenMaker { tensor { order 0 } size 1 symbol all 0 } }\n");
  db.FillMaterialDataBase(2, name, &in, nullptr);
  LinearMap map;
  PhyMatPtEvaluator evaluator;
  evaluator.inhomogeneousEvaluator = &map;
  evaluator.interiorDatabases = {&db};
  evaluator.interiorDescriptor = desc(3);
  // Descriptor 3 is isotropic, so the second entry needs no rotation and shares the point data of
  // the first. This sharing is what makes single deletion worth checking at the end.
  evaluator.withRotatedCopy = true;
  bool hasData = false, hasInhomogeneous = false;
  evaluator.prepare(hasData, hasInhomogeneous);
  std::unique_ptr<PhyCellMatData> owned;
  const PhyCellMatData* data = evaluator.evaluateAt({1.0, 0.5, 0.0}, owned);
  const PhyMatPtData* point = data->getEntry(0, -1, 0);
  ASSERT_NE(point->scalarData, nullptr);
  EXPECT_TRUE(point->ownsScalarData);
  EXPECT_NE(point->scalarData, db.findData(desc(3))->scalarData);
  // The map gives 2 * 1.0 + 0.5 = 2.5 at this point, which replaces the 1.0 read from the text in
  // the point's own copy only.
  EXPECT_DOUBLE_EQ(point->scalarData->ScalarProperties.at(0), 2.5);
  EXPECT_EQ(data->getEntryData(1, -1, 0), point->scalarData);
  // The stored entry is unchanged.
  EXPECT_DOUBLE_EQ(db.findData(desc(3))->scalarData->ScalarProperties.at(0), 1.0);
  owned.reset(); // deletes the point entry once (a sanitizer build checks it)
}

} // namespace
