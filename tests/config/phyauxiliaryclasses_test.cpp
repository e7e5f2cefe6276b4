#include "config/phyauxiliaryclasses.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class FieldNamesFixture : public ::testing::Test {
protected:
  void SetUp() override { setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {5, "StrsL"}}); }
  void TearDown() override { resetPhyFShortNames(); }
};

using FEMTermTest = FieldNamesFixture;

TEST(PhyFldCTableTest, FifteenZeroSlots) {
  const PhyFldCTable table;
  ASSERT_EQ(15u, table.slots.size());
  for (const PhyFldC& slot : table.slots) {
    EXPECT_EQ(0, static_cast<int>(slot.phyF));
    EXPECT_EQ(0, static_cast<int>(slot.cT));
  }
}

TEST_F(FEMTermTest, ConstructorStoresValuesAndZeroStar) {
  const FEMTerm term(2, 1, 1, 14, rotSys, false, 2.5, true, true, wfp_X, 3);
  EXPECT_EQ(2, static_cast<int>(term.weight.phyF));
  EXPECT_EQ(DT, term.weight.cT);
  EXPECT_EQ(1, static_cast<int>(term.field.phyF));
  EXPECT_EQ(Star, term.field.cT);
  EXPECT_EQ(0, static_cast<int>(term.star.phyF));
  EXPECT_EQ(Val, term.star.cT);
  EXPECT_EQ(rotSys, term.crdSys);
  EXPECT_TRUE(term.StarSource_Val);
  EXPECT_EQ(wfp_X, term.wfProductT);
  EXPECT_EQ(2.5, term.termConstantFactor);
  EXPECT_TRUE(term.hasConstantFactor);
  EXPECT_EQ(3, term.e_IndexField);
  EXPECT_FALSE(term.fieldOnlyFunctionOfOwningElement);
}

TEST_F(FEMTermTest, SetKeepsStar) {
  FEMTerm term(1, 0, 1, 0, cartSys, true, 1.0, false, false, wfp_L, -1);
  term.star = PhyFldC(2, 14);
  term.set(2, 0, 5, 0, rotNotDecided, true, 3.0, true, false, wfp_N, -1);
  EXPECT_EQ(2, static_cast<int>(term.star.phyF));
  EXPECT_EQ(Star, term.star.cT);
  EXPECT_EQ(5, static_cast<int>(term.field.phyF));
  EXPECT_EQ(rotNotDecided, term.crdSys);
}

// A field that is not only a function of its owning element needs a neighbour slot or -4.
void makeTermOnSlot(bool ownElementOnly, int slot) {
  FEMTerm term(1, 0, 1, 0, cartSys, ownElementOnly, 1.0, false, false, wfp_L, slot);
  (void)term;
}

TEST_F(FEMTermTest, ElementSlotCheck) {
  makeTermOnSlot(false, -4);
  makeTermOnSlot(false, 0);
  makeTermOnSlot(false, 2);
  makeTermOnSlot(true, -1);
  const std::string message =
      "((fieldOnlyFunctionOfOwningElementIn == false) && (e_IndexField < 0) && "
      "(e_IndexField != eItself))!\n";
  QB_EXPECT_FATAL(makeTermOnSlot(false, -1), message);
  QB_EXPECT_FATAL(makeTermOnSlot(false, -2), message);
}

TEST_F(FEMTermTest, WriterText) {
  FEMTerm term(2, 1, 1, 0, rotSys, true, 0.5, true, true, wfp_R, -4);
  term.star = PhyFldC(1, 14);
  std::ostringstream out;
  out << term;
  EXPECT_EQ("field\tphyF\tDisp\tcT\t.\n"
            "weight\tphyF\tVel\tcT\tDT\n"
            "star\tphyF\tDisp\tcT\t*\n"
            "wfProductT\tR\tStarSource_Val\t1\tcrdSys\trotSys\ttermConstantFactor\t0.5\n"
            "hasConstantFactor\t1\te_IndexField\t-4\tfieldOnlyFunctionOfOwningElement\t1\t",
            out.str());
}

TEST_F(FEMTermTest, ListWriterUsesSzLayout) {
  std::vector<FEMTerm> terms;
  std::ostringstream empty;
  empty << terms;
  EXPECT_EQ("\nsz\t0\n", empty.str());

  terms.emplace_back(0, 0, 1, 0, cartSys, false, 1.0, false, false, wfp_L, 0);
  terms.emplace_back(0, 0, 2, 0, cartSys, false, 1.0, false, false, wfp_L, 1);
  std::ostringstream one, two, list;
  one << terms[0];
  two << terms[1];
  list << terms;
  EXPECT_EQ("\nsz\t2\n" + one.str() + "\n" + two.str() + "\n", list.str());
}

TEST(PointSequenceTest, MakeUniform) {
  struct Case {
    double start, end, step;
    std::vector<double> points;
    double stepAfter;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.25, {0.0, 0.25, 0.5, 0.75, 1.0}, 0.25},
      // A non-positive step is a count of intervals.
      {0.0, 1.0, -4.0, {0.0, 0.25, 0.5, 0.75, 1.0}, 0.25},
      {0.0, 1.0, 0.3, {0.0, 0.3, 0.6, 0.9}, 0.3},
      {2.0, -1.0, -3.0, {2.0, 1.0, 0.0, -1.0}, -1.0},
      // A zero step asks for no interval: the start point alone.
      {1.0, 5.0, 0.0, {1.0}, 0.0},
      // An end before the start with a positive step gives no point.
      {1.0, 0.0, 0.25, {}, 0.25},
  };
  for (const Case& c : cases) {
    PointSequence seq;
    double step = c.step;
    const int count = seq.makeUniform(c.start, c.end, step);
    ASSERT_EQ(c.points.size(), static_cast<std::size_t>(count)) << c.start << " " << c.step;
    ASSERT_EQ(c.points.size(), seq.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i)
      EXPECT_NEAR(c.points[i], seq.points[i], 1e-14) << c.step << " point " << i;
    EXPECT_NEAR(c.stepAfter, step, 1e-14);
    EXPECT_NEAR(c.stepAfter, seq.minSpacing, 1e-14);
  }
}

TEST(PointSequenceTest, SetPointsUpdatesMinSpacing) {
  PointSequence seq;
  seq.minSpacing = 7.0;
  seq.setPoints({});
  EXPECT_EQ(7.0, seq.minSpacing);
  seq.setPoints({-2.5});
  EXPECT_EQ(2.5, seq.minSpacing);
  // Neighbours in list order, not sorted order: |3-0| = 3, |1-3| = 2, |1.5-1| = 0.5.
  seq.setPoints({0.0, 3.0, 1.0, 1.5});
  EXPECT_EQ(0.5, seq.minSpacing);
  EXPECT_EQ((std::vector<double>{0.0, 3.0, 1.0, 1.5}), seq.points);
}

std::unique_ptr<std::ofstream> openOut(const std::string& name) {
  return std::make_unique<std::ofstream>(name);
}

TEST(KeyedOutputStreamCacheTest, DestructorLogsKeysAndClosesStreams) {
  {
    KeyedOutputStreamCache cache;
    cache.longLog = openOut("out__long.log");
    cache.log = openOut("out.log");
    cache.streams[{3, 0}].push_back(openOut("out_3_0.txt"));
    cache.streams[{3, 0}].push_back(openOut("none_3_0.txt"));
    cache.useCounts[{3, 0}] = 2;
    cache.streams[{}].push_back(openOut("out.txt"));
    cache.useCounts[{}] = 1;
    // A key without a use count is reported with 0.
    cache.streams[{5}].push_back(openOut("out_5.txt"));
    *cache.streams[{3, 0}][0] << "kept";
    *cache.streams[{5}][0] << "five";
  }
  EXPECT_EQ("DestructorDelSz\t0\tCntr\t1\n\n"
            "DestructorDelSz\t2\t3\t0\tCntr\t2\n\n"
            "DestructorDelSz\t1\t5\tCntr\t0\n\n",
            qbtest::readFileOrEmpty("out__long.log"));
  EXPECT_EQ("kept", qbtest::readFileOrEmpty("out_3_0.txt"));
  EXPECT_EQ("five", qbtest::readFileOrEmpty("out_5.txt"));
}

TEST(KeyedOutputStreamCacheTest, DestructorWithoutLogStillClosesStreams) {
  {
    KeyedOutputStreamCache cache;
    cache.streams[{1}].push_back(openOut("a_1.txt"));
    cache.streams[{1}].push_back(nullptr);
    *cache.streams[{1}][0] << "data";
  }
  EXPECT_EQ("data", qbtest::readFileOrEmpty("a_1.txt"));
}

TEST(FDCheckSettingsTest, OpensReportFileTruncated) {
  qbtest::writeFile("FDcheck.txt", "old report\n");
  {
    FDCheckSettings fd;
    EXPECT_EQ(doLin, fd.compT);
    EXPECT_EQ(0, fd.fdResILength);
    EXPECT_EQ(0, fd.fdResI.size());
    EXPECT_TRUE(fd.fdResF.empty());
    EXPECT_TRUE(fd.fdResFLengths.empty());
    ASSERT_TRUE(fd.fdOut.good());
    EXPECT_EQ("", qbtest::readFileOrEmpty("FDcheck.txt"));
    fd.fdOut << "column 3\n";
  }
  EXPECT_EQ("column 3\n", qbtest::readFileOrEmpty("FDcheck.txt"));
}

TEST(FDCheckSettingsTest, UnopenableReportStopsNamingIt) {
  std::filesystem::create_directory("FDcheck.txt");
  QB_EXPECT_FATAL(FDCheckSettings(),
                  "cannot open the finite-difference check report \"FDcheck.txt\"\n");
}

TEST(AdaptivityLogFilesTest, Defaults) {
  const AdaptivityLogFiles logs;
  EXPECT_EQ(2, logs.isOutMode);
  EXPECT_FALSE(logs.has_nepOutput);
  EXPECT_FALSE(logs.active);
  EXPECT_FALSE(logs.useMeshName);
  EXPECT_TRUE(logs.meshName.empty());
  EXPECT_EQ(nullptr, logs.adaptStream);
  EXPECT_EQ(nullptr, logs.nodeStream);
  EXPECT_EQ(nullptr, logs.elementStream);
  EXPECT_EQ(nullptr, logs.patchStream);
  EXPECT_TRUE(logs.name_logFile_adaptivity.empty());
  EXPECT_TRUE(logs.nodeFileName.empty());
  EXPECT_TRUE(logs.elementFileName.empty());
  EXPECT_TRUE(logs.patchFileName.empty());
  EXPECT_TRUE(logs.baseName.empty());
}

} // namespace
