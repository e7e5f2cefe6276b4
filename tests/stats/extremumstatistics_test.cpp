/*
 * Checks the running statistics that keep a count, sums, sums of squares and located extremes for
 * each tensor component, the tables that group them, a plain tensor sum, and the parsed request
 * that selects one state and value. Small helpers build samples, which go in through updateMaxMin
 * or a table's update. Results come back as derived numbers, as printed text or as a copy re-read
 * from that text. A table entry passes each sample to its solved accumulator and also to accepted
 * or rejected, so one update shows up in two places.
 */
#include "stats/extremumstatistics.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

vTensor<double> vector2(double a, double b) {
  vTensor<double> t;
  t.setOrderDimType(1, 2, tenFULL);
  t(0) = a;
  t(1) = b;
  return t;
}

// A location with one id and one coordinate. The id is 64 bits wide, so a test can pass values
// beyond the 32-bit range.
gLoc at(std::int64_t id, double x) {
  gLoc l;
  l.ids = {id};
  l.crd = {x};
  return l;
}

} // namespace

TEST(ExtrmmStatTest, PlainSamples) {
  ExtrmmStat s;
  EXPECT_EQ(s.name, "none");
  // Never updated: every derived value is 0.
  EXPECT_EQ(s.getSum(0), 0.0);
  EXPECT_EQ(s.getAverage(0), 0.0);
  EXPECT_EQ(s.getSD(0), 0.0);

  // Each call passes weight 9 to an accumulator built without weighting. If the weight leaked in,
  // the sum of 14 below would be 126.
  s.updateMaxMin(scalar(3), at(1, 0.1), 9.0);
  EXPECT_EQ(s.getExtreme(0, true), 3.0);
  EXPECT_EQ(s.getExtreme(0, false), 3.0);
  EXPECT_EQ(s.maxLocs[0].ids, std::vector<std::int64_t>({1}));
  EXPECT_EQ(s.minLocs[0].ids, std::vector<std::int64_t>({1}));
  s.updateMaxMin(scalar(5), at(2, 0.2), 9.0);
  s.updateMaxMin(scalar(5), at(3, 0.3), 9.0); // a tie keeps the first location
  s.updateMaxMin(scalar(1), at(4, 0.4), 9.0);
  s.updateMaxMin(vTensor<double>(), at(5, 0.5), 9.0); // ignored

  // Five calls, four counted: 3, 5, 5 and 1 give the sum 14 and the squares 9 + 25 + 25 + 1 = 60.
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.numComp, 1);
  EXPECT_EQ(s.getSum(0), 14.0);
  EXPECT_EQ(s.sumSquares[0], 60.0);
  EXPECT_EQ(s.getAverage(0), 3.5);
  // The variance divides by the count, not by count - 1: 60 / 4 - 3.5^2 = 15 - 12.25 = 2.75.
  EXPECT_DOUBLE_EQ(s.getSD(0), std::sqrt(2.75));
  EXPECT_EQ(s.getExtreme(0, true), 5.0);
  EXPECT_EQ(s.maxLocs[0].ids, std::vector<std::int64_t>({2}));
  EXPECT_EQ(s.getExtreme(0, false), 1.0);
  EXPECT_EQ(s.minLocs[0].ids, std::vector<std::int64_t>({4}));
  EXPECT_EQ(s.measure, 0.0); // weights are not used
}

TEST(ExtrmmStatTest, WeightedSamples) {
  ExtrmmStat s(true);
  s.updateMaxMin(scalar(1), at(1, 0), 2.0);
  s.updateMaxMin(scalar(4), at(2, 0), 1.0);
  // The weights 2 and 1 enter every total: sum 2*1 + 1*4 = 6, squares 2*1 + 1*16 = 18. The average
  // divides by the measure 3, not by the two samples.
  EXPECT_EQ(s.measure, 3.0);
  EXPECT_EQ(s.getSum(0), 6.0);
  EXPECT_EQ(s.sumSquares[0], 18.0);
  EXPECT_EQ(s.getAverage(0), 2.0);
  // Weighted variance: (2 (1-2)^2 + (4-2)^2) / 3 = 2.
  EXPECT_DOUBLE_EQ(s.getSD(0), std::sqrt(2.0));
}

TEST(ExtrmmStatTest, RequestsOfValues) {
  ExtrmmStat s;
  s.updateMaxMin(vector2(1, -2), at(7, 0), 1.0);
  s.updateMaxMin(vector2(3, -6), at(8, 0), 1.0);
  struct Case {
    valT value;
    std::vector<double> expected;
  } cases[] = {
      {val_count, {2, 2}}, {val_sum, {4, -8}}, {val_average, {2, -4}},
      {val_min, {1, -6}},  {val_max, {3, -2}}, {val_SD, {1, 2}},
  };
  // Each request gives one number per component, so even the count appears twice. Component 1
  // holds -2 and -6: its average is -4 and both samples lie 2 away from it, hence SD 2.
  for (const Case& c : cases) {
    std::vector<double> values;
    s.getValues(StatRequest{slv_solved, c.value}, values);
    EXPECT_EQ(values, c.expected) << c.value;
  }
  std::ostringstream out;
  s.printValues(StatRequest{slv_solved, val_max}, out);
  // The two maxima come from different samples, 3 from id 8 and -2 from id 7, so each component
  // must print its own location.
  EXPECT_EQ(out.str(), "\tnumComp\t2\ttensor\t1\ttenFULL\t2\tval\t3\t-2\tloc\tids: 1 : 8\tcrd: 1 : "
                       "\t0\tids: 1 : 7\tcrd: 1 : \t0");
}

TEST(ExtrmmStatItemTest, EntriesFeedSolvedAndOneOfAcceptedOrRejected) {
  ExtrmmStatTable table;
  table.setNames("run", {"g0", "g1"}, {{"a"}, {"b", "c"}});
  EXPECT_EQ(table.getGroup(1).getItem(1).accepted.name, "c_accepted");
  // The arguments start with group and item index, so (1, 0) is "b". The last one selects the
  // second accumulator: 1 feeds accepted, 0 feeds rejected.
  table.update(1, 0, scalar(2), at(1, 0), 1);
  table.update(1, 0, scalar(7), at(2, 0), 0);
  const ExtrmmStatItem& b = table.getGroup(1).getItem(0);
  EXPECT_EQ(b.solved.count, 2);
  EXPECT_EQ(b.accepted.count, 1);
  EXPECT_EQ(b.rejected.count, 1);
  EXPECT_EQ(b.rejected.getSum(0), 7.0);

  std::vector<std::string> names;
  b.getRequestNames(StatRequest{slv_accepted, val_average}, names);
  ASSERT_EQ(names.size(), 1u);
  std::string valName;
  getName(val_average, valName);
  // Request names shorten the state to "acc", unlike the accumulator's own "_accepted", and end in
  // the component index. A scalar therefore gives a single name ending in 0.
  EXPECT_EQ(names[0], "b_acc_" + valName + "0");
  // An accumulator never updated gives no names.
  table.getGroup(0).getItem(0).getRequestNames(StatRequest{}, names);
  // The vector still held the name from the request before, so an empty result also shows that the
  // call clears its output.
  EXPECT_TRUE(names.empty());

  std::ostringstream out;
  b.printRequest(StatRequest{slv_rejected, val_count}, out);
  std::string countName;
  getName(val_count, countName);
  EXPECT_EQ(out.str(), "b_rejected\t" + countName + "\tnumComp\t1\t1");
}

// Asking for names of an accumulator without samples gives an empty list, but asking for its
// values stops the run.
TEST(ExtrmmStatItemTest, RequestOnANeverUpdatedAccumulatorStops) {
  ExtrmmStatItem item;
  item.setName("interior");
  std::vector<double> values;
  QB_EXPECT_FATAL(item.getRequestValues(StatRequest{}, values),
                  "this is a field tht is not computed, for example the interior of the domain "
                  "where the mesh is such that there is no interior, remove this field from stat\n");
}

TEST(ExtrmmStatTableTest, TextRoundTrip) {
  ExtrmmStatTable table;
  table.setNames("run", {"g0", "g1"}, {{"a"}, {"b", "c"}});
  // Values such as 0.1, 1/3 and 3/7 have no short decimal form, so the exact comparisons of sums
  // and extremes below hold only if the text carries enough digits.
  table.update(0, 0, vector2(0.1, 1e-300), at(5000000000LL, 0.25), 1);
  table.update(0, 0, vector2(-7.25, 3.0 / 7.0), at(-3, 1.5), 0);
  table.update(1, 1, scalar(1.0 / 3.0), at(42, 2.0), 1);
  std::ostringstream out;
  out << table;
  const std::string text = out.str();

  ExtrmmStatTable back;
  std::istringstream in(text);
  in >> back;
  ASSERT_EQ(back.groups.size(), 2u);
  EXPECT_EQ(back.name, "run");
  for (std::size_t g = 0; g < 2; ++g) {
    ASSERT_EQ(back.groups[g].items.size(), table.groups[g].items.size());
    EXPECT_EQ(back.groups[g].name, table.groups[g].name);
    for (std::size_t e = 0; e < table.groups[g].items.size(); ++e) {
      const ExtrmmStatItem& x = table.groups[g].items[e];
      const ExtrmmStatItem& y = back.groups[g].items[e];
      EXPECT_EQ(y.name, x.name);
      for (auto pick : {&ExtrmmStatItem::solved, &ExtrmmStatItem::accepted,
                        &ExtrmmStatItem::rejected}) {
        const ExtrmmStat& sx = x.*pick;
        const ExtrmmStat& sy = y.*pick;
        EXPECT_EQ(sy.name, sx.name);
        EXPECT_EQ(sy.count, sx.count) << sx.name;
        // Without samples the comparison is of sy.numComp with itself, which leaves that field
        // open, and the component loop is skipped as well.
        EXPECT_EQ(sy.numComp, sx.count ? sx.numComp : sy.numComp);
        for (int i = 0; sx.count && i < sx.numComp; ++i) {
          EXPECT_EQ(sy.sums[i], sx.sums[i]) << sx.name;
          EXPECT_EQ(sy.maxVals[i], sx.maxVals[i]);
          EXPECT_EQ(sy.minVals[i], sx.minVals[i]);
          EXPECT_EQ(sy.maxLocs[i].ids, sx.maxLocs[i].ids);
          EXPECT_EQ(sy.minLocs[i].crd, sx.minLocs[i].crd);
          // Only the sums of squares may differ, by a relative 1e-12. The square of 1e-300
          // underflows to 0, so for the accepted sample of that component the tolerance is 0 and
          // the match must be exact.
          EXPECT_NEAR(sy.sumSquares[i], sx.sumSquares[i], 1e-12 * std::fabs(sx.sumSquares[i]))
              << sx.name;
        }
      }
    }
  }
  // Component 0 has its maximum at 0.1, against -7.25, so the id kept here is the one too large
  // for 32 bits.
  EXPECT_EQ(back.groups[0].items[0].solved.maxLocs[0].ids,
            std::vector<std::int64_t>({5000000000LL}));
}

TEST(ExtrmmStatTableTest, ReadersOfOlderAndBrokenTexts) {
  // A statistic without the weighting line takes its first word as the name.
  ExtrmmStat s(true);
  // The target starts weighted and with a measure, so the read has to reset both rather than leave
  // them alone.
  s.measure = 4.0;
  std::istringstream plain("old_solved\tcount\t0");
  plain >> s;
  EXPECT_EQ(s.name, "old_solved");
  EXPECT_FALSE(s.useMeasure);
  EXPECT_EQ(s.measure, 0.0);
  EXPECT_EQ(s.count, 0);

  // A weighted statistic reads back with its measure and gives its sums of squares from it.
  ExtrmmStat w(true);
  w.name = "w";
  w.updateMaxMin(scalar(1), at(1, 0), 2.0);
  w.updateMaxMin(scalar(4), at(2, 0), 1.0);
  std::ostringstream wout;
  wout << w;
  ExtrmmStat wback;
  std::istringstream win(wout.str());
  win >> wback;
  EXPECT_TRUE(wback.useMeasure);
  EXPECT_EQ(wback.measure, 3.0);
  EXPECT_NEAR(wback.sumSquares[0], 18.0, 1e-12 * 18.0);

  // A table without its group count is reported and left.
  ExtrmmStatTable t;
  std::istringstream broken("runName");
  broken >> t;
  EXPECT_TRUE(t.groups.empty());
}

TEST(TensorSumTest, AddsComponentwise) {
  TensorSum s;
  s.add(vTensor<double>());
  // An empty tensor does not fix the shape: numComp stays -1 until the first real tensor sets it
  // to 2.
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.numComp, -1);
  s.add(vector2(1, 2));
  s.add(vector2(0.5, -4));
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.numComp, 2);
  EXPECT_EQ(s.sum[0], 1.5);
  EXPECT_EQ(s.sum[1], -2.0);
}

TEST(StatRequestTest, BlockNamesStateAndValue) {
  std::string sdName, maxName;
  getName(val_SD, sdName);
  getName(val_max, maxName);
  StatRequest r;
  EXPECT_EQ(r.state, slv_accepted);
  EXPECT_EQ(r.value, val_sum);
  // V comes before S and an unknown word lies between them: order is free and the word is skipped.
  // Reading must end at the brace, or "tail" would be lost.
  std::istringstream in("{ V " + sdName + " other S rejected } tail");
  in >> r;
  EXPECT_EQ(r.state, slv_rejected);
  EXPECT_EQ(r.value, val_SD);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "tail");

  // What the block leaves out keeps the default.
  StatRequest onlyValue;
  std::istringstream v("{ V " + maxName + " }");
  v >> onlyValue;
  EXPECT_EQ(onlyValue.state, slv_accepted);
  EXPECT_EQ(onlyValue.value, val_max);

  auto readBlock = [](const std::string& text) {
    StatRequest req;
    std::istringstream s(text);
    s >> req;
  };
  // An unknown word in key position is skipped, but an unknown state after S stops the run.
  QB_EXPECT_FATAL(readBlock("{ S slv }"), "invalid input\n");
}
