/*
 * Checks running component statistics, the location records they carry and cumulative time
 * integrals against exact text and hand-worked numbers. Two small builders turn value lists into
 * vectors and locations; a statistic takes each vector with its location and an integer key, and
 * yields extremes with their places, moments and kept samples. The order of updates matters,
 * because the first sample sets the shape and wins a tie. The statistic's printed form embeds the
 * text of its locations, so a change to that text breaks tests of both.
 */
#include "tensor/phyextrmm_stat.h"
#include "tensor/phyextrmm_statn.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

vTensor<double> sample(const std::vector<double>& v) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(v.size()), tenFULL);
  for (std::size_t i = 0; i < v.size(); ++i) t(static_cast<int>(i)) = v[i];
  return t;
}

revgLoc location(std::vector<std::int64_t> ids, std::vector<double> crd) {
  revgLoc l;
  l.ids = std::move(ids);
  l.crd = std::move(crd);
  return l;
}

} // namespace

TEST(LocationTest, TextFormAndReadingErrors) {
  gLoc g;
  g.ids = {3, 7};
  g.crd = {0.5, 1.5};
  std::ostringstream out;
  out << g;
  // An id is followed by a tab while a coordinate is preceded by one, so an empty list leaves no
  // tab behind.
  EXPECT_EQ(out.str(), "ids: 2 : 3\t7\tcrd: 2 : \t0.5\t1.5");
  std::ostringstream emptyOut;
  emptyOut << revgLoc();
  EXPECT_EQ(emptyOut.str(), "ids: 0 : crd: 0 : ");

  // The space keeps the last coordinate, 1.5, from running into the next "ids:" label.
  std::istringstream in(out.str() + " " + emptyOut.str());
  gLoc back;
  // Filled beforehand so that reading two zero counts has to clear the old entries, not merely add
  // none.
  revgLoc backEmpty = location({1}, {2.0});
  in >> back >> backEmpty;
  EXPECT_EQ(back.ids, g.ids);
  EXPECT_EQ(back.crd, g.crd);
  EXPECT_TRUE(backEmpty.ids.empty());
  EXPECT_TRUE(backEmpty.crd.empty());

  // Patch ids run past 32 bits; the text keeps them whole, negative ones too.
  gLoc wide;
  // Both values need more than 32 bits: cut to 32, -4294967297 (that is -2^32 - 1) would come back
  // as -1.
  wide.ids = {5000000000LL, -4294967297LL};
  std::ostringstream wideOut;
  wideOut << wide;
  EXPECT_EQ(wideOut.str(), "ids: 2 : 5000000000\t-4294967297\tcrd: 0 : ");
  std::istringstream wideIn(wideOut.str());
  revgLoc wideBack;
  wideIn >> wideBack;
  EXPECT_EQ(wideBack.ids, wide.ids);

  auto readLoc = [](const std::string& text) {
    std::istringstream s(text);
    gLoc l;
    s >> l;
  };
  // Each text breaks at another token: the separator after the id count, the one after the
  // coordinate count, a negative count, and a word where the second id belongs.
  QB_EXPECT_FATAL(readLoc("ids: 1 ; 3 crd: 0 : "), "invalid loc reading\n");
  QB_EXPECT_FATAL(readLoc("ids: 1 : 3 crd: 1 - 2.0"), "invalid crd reading\n");
  QB_EXPECT_FATAL(readLoc("ids: -2 : crd: 0 : "), "invalid loc reading\n");
  QB_EXPECT_FATAL(readLoc("ids: 2 : 3 x crd: 0 : "), "invalid file format for reading integer\n");

  QB_EXPECT_FATAL(gLoc(1.0), "invalid call");
  QB_EXPECT_FATAL(revgLocInvalidSum(revgLoc(), revgLoc()), "invalid call");
  QB_EXPECT_FATAL(gLocInvalidOperation(2, gLoc()), "invalid call");

  blitz::Array<double, 1> raw(3);
  raw = 3, 9, 4;
  gLoc c;
  // The slice takes elements 0 and 2 and skips the 9, so the stride must be honoured; the second
  // argument is appended as the last coordinate.
  c.setCrd(raw(blitz::Range(0, 2, 2)), 1.0);
  EXPECT_EQ(c.crd, (std::vector<double>{3, 4, 1}));
}

TEST(LocationTest, TensorsOfLocationsCopyPrintAndRead) {
  vTensor<gLoc> t;
  t.setOrderDimType(1, 2, tenFULL);
  t[0].ids = {1};
  t[1].crd = {2.5};
  std::ostringstream out;
  out << t;
  std::istringstream in(out.str());
  vTensor<gLoc> back;
  in >> back;
  ASSERT_EQ(back.numComponents(), 2);
  EXPECT_EQ(back[0].ids, std::vector<std::int64_t>{1});
  EXPECT_EQ(back[1].crd, std::vector<double>{2.5});
  vTensor<gLoc> copy(t);
  // Changing the copy must not reach t, so the id list inside each component has to be duplicated
  // as well.
  copy[0].ids = {9};
  EXPECT_EQ(t[0].ids, std::vector<std::int64_t>{1});
}

TEST(ExtremeStatisticTest, MomentsExtremesAndTextForm) {
  ExtrmmStatN stat;
  // Before any sample the component count is -1, which differs from a sample with zero components.
  EXPECT_EQ(stat.numComp, -1);
  EXPECT_EQ(stat.getName(3), "default_3");
  std::ostringstream none;
  none << stat;
  EXPECT_EQ(none.str(), "default\tcount\t0\n");
  // With no samples the covariance is plain zero instead of a division by the count of 0.
  EXPECT_EQ(stat.covariance(0, 0), 0.0);

  const revgLoc first = location({1}, {0.5}), second = location({2}, {});
  stat.update(sample({1, 2}), first, 0);
  EXPECT_EQ(stat.count, 1);
  EXPECT_EQ(stat.standardDeviation(0), 0.0);
  stat.update(vTensor<double>(), second, 0); // no sample
  stat.update(sample({3, 6}), second, 1);
  EXPECT_EQ(stat.count, 2);
  // The means are 2 and 4, so the deviations are (-1, -2) and (1, 2). Their products sum to 4, and
  // dividing by the count 2 gives 2; dividing by count - 1 would give 4.
  EXPECT_DOUBLE_EQ(stat.covariance(0, 1), 2.0);
  EXPECT_DOUBLE_EQ(stat.standardDeviation(0), 1.0);
  EXPECT_DOUBLE_EQ(stat.standardDeviation(1), 2.0);
  EXPECT_EQ(stat.productSums.tensorType, tenSYM);

  const std::string loc1 = "ids: 1 : 1\tcrd: 1 : \t0.5", loc2 = "ids: 1 : 2\tcrd: 0 : ";
  std::ostringstream out;
  out << stat;
  // Both matrices print from the diagonal onwards, so row 1 starts at j 1. The correlation of 0
  // and 1 is 2 / (1 * 2) = 1.
  EXPECT_EQ(out.str(), "default\tcount\t2\norder\t1\ttype\ttenFULL\tlims\t2\tnumComp\t2\n"
                       "index\t0\nsum\t4\tAve\t2\nmax\tval\t3\tloc\t" + loc2 +
                           "\nmin\tval\t1\tloc\t" + loc1 +
                           "\nStndrdDvt\t1\n"
                           "index\t1\nsum\t8\tAve\t4\nmax\tval\t6\tloc\t" + loc2 +
                           "\nmin\tval\t2\tloc\t" + loc1 +
                           "\nStndrdDvt\t2\n"
                           "covarianceMatrix\t2 x 2\ni\t0\n(j 0 ) 1\n(j 1 ) 2\n\ni\t1\n(j 1 ) 4\n\n"
                           "\n correlationMatrix\t2 x 2\ni\t0\n(j 0 ) 1\n(j 1 ) 1\n\ni\t1\n(j 1 ) 1\n\n");
  // Printing leaves its precision of 22 set on the caller's stream.
  EXPECT_EQ(out.precision(), 22);
}

TEST(ExtremeStatisticTest, TiesSamplesAndShapes) {
  ExtrmmStatN stat;
  stat.keepSamples = true;
  stat.update(sample({1}), location({1}, {}), 5);
  stat.update(sample({1}), location({2}, {}), 5);
  stat.update(sample({0}), location({3}, {}), 6);
  EXPECT_EQ(stat.maxLocations[0].ids, std::vector<std::int64_t>{1}); // tie keeps the first
  EXPECT_EQ(stat.minLocations[0].ids, std::vector<std::int64_t>{3});
  // Three updates use two keys, 5 and 6, hence two entries. Both samples under key 5 are equal, so
  // this does not show which one is kept.
  ASSERT_EQ(stat.samples.size(), 2u);
  EXPECT_EQ(stat.samples[5][0], 1.0);
  EXPECT_EQ(stat.samples[6][0], 0.0);

  auto wrongShape = [] {
    ExtrmmStatN s;
    s.update(sample({1, 2}), revgLoc(), 0);
    s.update(sample({1, 2, 3}), revgLoc(), 0);
  };
  QB_EXPECT_FATAL(wrongShape(), "sample shape (order 1 tenFULL dimensions 3 -1 -1) differs from the "
                                "statistic's shape (order 1 tenFULL dimensions 2 -1 -1)\n");
}

TEST(TimeIntegralTest, NumbersAndTensors) {
  std::vector<double> out;
  // A count of -1 takes all samples. The first step is a trapezoid, (0 + 1) / 2 = 0.5; with three
  // samples Simpson gives (0 + 4 * 1 + 4) / 3 = 8/3.
  cumulativeTimeIntegral({0, 1, 2}, {0, 1, 4}, out, -1, true);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(out[0], 0.0);
  EXPECT_DOUBLE_EQ(out[1], 0.5);
  EXPECT_DOUBLE_EQ(out[2], 8.0 / 3.0);
  cumulativeTimeIntegral({0, 1, 3}, {1, 1, 1}, out, 3, false);
  EXPECT_EQ(out, (std::vector<double>{0, 1, 3}));
  // The three entries are those of the call before, so out must not be cleared between the two.
  cumulativeTimeIntegral({0, 1}, {1, 1}, out, 0, true);
  EXPECT_EQ(out.size(), 3u); // count 0: nothing happens

  // Uniform steps integrate a cubic exactly from the second sample on (Simpson and 3/8 chains).
  const double h = 0.5;
  std::vector<double> t;
  std::vector<vTensor<double>> v;
  for (int i = 0; i < 8; ++i) {
    t.push_back(i * h);
    v.push_back(sample({std::pow(i * h, 3), 1.0}));
  }
  std::vector<vTensor<double>> integral;
  cumulativeTimeIntegral(t, v, integral, -1, true);
  ASSERT_EQ(integral.size(), 8u);
  // Index 1 is left out because a trapezoid over the first step is not exact for a cubic: 0.03125
  // against 0.015625.
  for (int i = 2; i < 8; ++i) {
    EXPECT_NEAR(integral[i](0), std::pow(t[i], 4) / 4, 1e-12) << i;
    EXPECT_NEAR(integral[i](1), t[i], 1e-12) << i;
  }
  EXPECT_EQ(integral[0](0), 0.0);

  // An empty first sample acts as zero.
  std::vector<vTensor<double>> withEmpty = {vTensor<double>(), sample({2.0})};
  // The step runs from 0 to 2 with values 0 and 2, so the trapezoid is 2 * (0 + 2) / 2 = 2.
  cumulativeTimeIntegral({0, 2}, withEmpty, integral, -1, true);
  EXPECT_TRUE(integral[0].isEmpty());
  EXPECT_DOUBLE_EQ(integral[1](0), 2.0);

  auto tooMany = [] {
    std::vector<double> o;
    cumulativeTimeIntegral({0, 1}, {1, 1}, o, 3, false);
  };
  QB_EXPECT_FATAL(tooMany(), "cumulative time integral asks for more samples than given\n");
}

TEST(TimeIntegralTest, VectorNorm) {
  blitz::Array<double, 1> x(2);
  x = 3, 4;
  EXPECT_DOUBLE_EQ(vectorNorm2(x), 5.0);
  blitz::Array<double, 1> y(3);
  y = 3, 9, 4;
  // The view holds 3 and 4 with a stride of 2; reading two adjacent elements would take 3 and 9
  // instead.
  EXPECT_DOUBLE_EQ(vectorNorm2(y(blitz::Range(0, 2, 2))), 5.0);
  EXPECT_EQ(vectorNorm2(blitz::Array<double, 1>(0)), 0.0);
}
