/*
 * Checks the comparison and printing of maps that take a field key to a tensor of values. Each
 * test fills small maps by hand, sends the output to a string stream and compares the exact text,
 * tabs included. Failures are checked through the message of the stop, caught by stopMessageOf.
 * Printing the curvature key also updates extremes and a counter that outlive the call, so tests
 * that read them start with resetRunState.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tensor/tensorbuilders.h"
#include "common/differentialforms.h"
#include "common/processstate.h"
#include "physics/element/phyfieldvals.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Builds the prefix that comparing and printing write before the first component, using the same
// two name functions, so the expected text follows any renaming of fields.
std::string namesOf(const PhyFldC& key) {
  std::string f, c;
  getPhyFName(key.phyF, f, 1);
  compTName(c, key.cT);
  return f + " " + c + "\t";
}

const PhyFldC kVel(1, 0);
// Values printed under this key feed the extremes and their counter; those printed under kVel
// leave them alone.
const PhyFldC kKappa(19, 0);

}  // namespace

TEST(FieldValueMaps, ComparisonUnderTolerance) {
  struct Case {
    const char* name;
    std::vector<double> f, p;
    double tol;
    bool agree;
    std::string cells;
  };
  // The number of components compared is that of F, so in the last case the 7 of P is neither
  // judged nor written. In the second case both numbers print as 1, because a stream shows six
  // significant digits by default; only the XX reveals the difference of 1e-6.
  const std::vector<Case> cases = {
      {"equal", {1.0, 2.0}, {1.0, 2.0}, 1e-8, true, "| 1 | 1 |\t| 2 | 2 |\t"},
      {"just apart", {1.0}, {1.0 + 1e-6}, 1e-8, false, "| 1 | 1 XX |\t"},
      {"within a loose tolerance", {1.0}, {1.0 + 1e-6}, 1e-3, true, "| 1 | 1 |\t"},
      {"second differs", {0.5, 3.0, 4.0}, {0.5, -3.0, 4.0}, 1e-8, false,
       "| 0.5 | 0.5 |\t| 3 | -3 XX |\t| 4 | 4 |\t"},
      {"P longer", {2.0}, {2.0, 7.0}, 1e-8, true, "| 2 | 2 |\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyFldCValueMap F, P;
    F.emplace(kVel, qbtest::vectorOf(c.f));
    P.emplace(kVel, qbtest::vectorOf(c.p));
    std::ostringstream out;
    EXPECT_EQ(compareFieldValueMaps(kVel, F, P, c.tol, out, true), c.agree);
    EXPECT_EQ(out.str(), namesOf(kVel) + c.cells);
    std::ostringstream quiet;
    // The verdict must not depend on whether the text is written.
    EXPECT_EQ(compareFieldValueMaps(kVel, F, P, c.tol, quiet, false), c.agree);
    EXPECT_EQ(quiet.str(), "");
  }
  // A tensor without components agrees.
  PhyFldCValueMap F, P;
  F.emplace(kVel, vTensor<double>());
  P.emplace(kVel, vTensor<double>());
  std::ostringstream out;
  EXPECT_TRUE(compareFieldValueMaps(kVel, F, P, 1e-8, out, false));
}

TEST(FieldValueMaps, MissingKeyWritesBothMapsThenStops) {
  PhyFldCValueMap F, P;
  F.emplace(kVel, qbtest::scalarOf(1.5));
  // P is filled under another key, so the lookup succeeds in F and fails in P; one failed lookup
  // is enough to stop.
  P.emplace(PhyFldC(2, 0), qbtest::scalarOf(2.5));
  std::ostringstream expectedF, expectedP, expectedKey;
  expectedF << F;
  expectedP << P;
  expectedKey << kVel;
  // The dump of the maps goes to standard output, not to the stream passed in, and therefore has
  // to be captured around the stop.
  testing::internal::CaptureStdout();
  const std::string message = qbtest::stopMessageOf([&] {
    std::ostringstream out;
    compareFieldValueMaps(kVel, F, P, 1e-8, out, true);
  });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "((iterF == mapF.end()) || (iterP == mapP.end()))!\n");
  EXPECT_NE(printed.find("mapF\n" + expectedF.str() + "\nmapP\n" + expectedP.str() + "\npfc\t" +
                         expectedKey.str() + "\n"),
            std::string::npos)
      << printed;
}

TEST(FieldValueMaps, ShortComputedTensorStopsNamingBothCounts) {
  PhyFldCValueMap F, P;
  // Opposite of the longer P accepted above: here the third component of F has no partner.
  F.emplace(kVel, qbtest::vectorOf({1.0, 2.0, 3.0}));
  P.emplace(kVel, qbtest::vectorOf({1.0, 2.0}));
  std::ostringstream key;
  key << kVel;
  const std::string message = qbtest::stopMessageOf([&] {
    std::ostringstream out;
    compareFieldValueMaps(kVel, F, P, 1e-8, out, true);
  });
  EXPECT_NE(message.find(key.str()), std::string::npos) << message;
  EXPECT_NE(message.find("has 2 components"), std::string::npos) << message;
  EXPECT_NE(message.find("supplied one 3"), std::string::npos) << message;
}

TEST(FieldValueMaps, PrintWritesComponentsAndStopsOnMissingKey) {
  // The zero count expected below holds only if values printed by earlier tests are cleared.
  resetRunState();
  PhyFldCValueMap F;
  F.emplace(kVel, qbtest::vectorOf({1.0, -2.5}));
  std::ostringstream out;
  printFieldValueMap(kVel, F, out);
  EXPECT_EQ(out.str(), namesOf(kVel) + "1\t-2.5\t");
  EXPECT_EQ(fieldValueMapExtremes().count, 0);  // not the curvature key
  EXPECT_EQ(qbtest::stopMessageOf([&] { printFieldValueMap(kKappa, F, out); }),
            "(iterF == mapF.end())!\n");
}

TEST(FieldValueMaps, CurvatureExtremesCounterAndReset) {
  resetRunState();
  // Has to follow the reset, which switches these lines off.
  setFieldValueMapDebugLines(true);
  PhyFldCValueMap F;
  F.emplace(kKappa, qbtest::vectorOf({0.5, 2.0, 1.0}));
  std::ostringstream out;
  testing::internal::CaptureStdout();
  printFieldValueMap(kKappa, F, out);
  const std::string first = testing::internal::GetCapturedStdout();
  // First value: both extremes and the summary; second: a new maximum; third: nothing.
  EXPECT_EQ(first, "m\t0.5\nM\t0.5\nm\t0.5\tM\t0.5\nM\t2\n");
  EXPECT_EQ(out.str(), namesOf(kKappa) + "0.5\t2\t1\t");
  EXPECT_EQ(fieldValueMapExtremes().minimum, 0.5);
  EXPECT_EQ(fieldValueMapExtremes().maximum, 2.0);
  EXPECT_EQ(fieldValueMapExtremes().count, 3);

  // The 101st value writes the summary again.
  PhyFldCValueMap many;
  // These 97 values bring the count from 3 to 100 and lie between 0.5 and 2, so they move no
  // extreme and nothing is written.
  many.emplace(kKappa, qbtest::vectorOf(std::vector<double>(97, 1.0)));
  testing::internal::CaptureStdout();
  printFieldValueMap(kKappa, many, out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  PhyFldCValueMap one;
  one.emplace(kKappa, qbtest::scalarOf(1.5));
  testing::internal::CaptureStdout();
  printFieldValueMap(kKappa, one, out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "m\t0.5\tM\t2\n");
  EXPECT_EQ(fieldValueMapExtremes().count, 101);

  // Off by default after a reset: the state is counted but nothing reaches standard output.
  resetRunState();
  EXPECT_EQ(fieldValueMapExtremes().count, 0);
  // The starting extremes are inverted, so the first value counted replaces both.
  EXPECT_EQ(fieldValueMapExtremes().minimum, 1e100);
  EXPECT_EQ(fieldValueMapExtremes().maximum, -1e100);
  testing::internal::CaptureStdout();
  printFieldValueMap(kKappa, F, out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fieldValueMapExtremes().count, 3);
  EXPECT_EQ(fieldValueMapExtremes().maximum, 2.0);
  // Leaves no counts or extremes behind for tests that run later in the same process.
  resetRunState();
}
