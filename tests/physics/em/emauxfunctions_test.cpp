// Polarisation modes and codes, the component layout of every code, and the keys of the current
// terms.
#include "physics/em/emauxfunctions.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The lists hold ascending component indices. Their order matters because the tests compare them
// as whole vectors and take a component's position in its list as its expected fc2Pos.
struct LayoutRow {
  int code;
  std::vector<int> e;
  std::vector<int> h;
};

// The active components of each polarisation code (0 x, 1 y, 2 z); 31 is outside the table.
const std::vector<LayoutRow>& layoutRows() {
  // Built on the first call and kept for the program's lifetime, so the returned reference stays
  // valid. Code 31 has empty lists: an unknown code is expected to yield no active components, not
  // to stop the program.
  static const std::vector<LayoutRow> rows = {
      {10, {1, 2}, {1, 2}},       {11, {1}, {2}},    {12, {2}, {1}},
      {20, {0, 1, 2}, {0, 1, 2}}, {21, {0, 1}, {2}}, {22, {2}, {0, 1}},
      {30, {0, 1, 2}, {0, 1, 2}}, {31, {}, {}},
  };
  return rows;
}

bool contains(const std::vector<int>& list, int c) {
  for (int x : list)
    if (x == c) return true;
  return false;
}

// The terms eps_dab E_a H_b of (E x H)_d with both components active, the positive one first.
std::vector<EMPoyntingPair> crossProductTerms(int d, const std::vector<int>& e,
                                              const std::vector<int>& h) {
  // Builds the expected Poynting terms independently of the layout code. At most two index pairs
  // survive for one d: with d = 0 these are (1, 2) with sign +1 and (2, 1) with sign -1. The outer
  // loop over the sign puts the positive term first.
  std::vector<EMPoyntingPair> terms;
  for (int sign : {1, -1})
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        // A repeated index makes the Levi-Civita symbol zero, so such a term does not exist. Past
        // this check (d, a, b) is a permutation of (0, 1, 2).
        if (a == d || b == d || a == b) continue;
        // Levi-Civita symbol of (d, a, b): +1 for an even permutation of (0, 1, 2).
        const int epsilon = ((a - d + 3) % 3 == 1) ? 1 : -1;
        // Adding 3 before the remainder keeps it non-negative when a < d. For d = 2, a = 0 it
        // gives (0 - 2 + 3) % 3 = 1, so E_x H_y enters the z component with a plus sign.
        if (epsilon != sign || !contains(e, a) || !contains(h, b)) continue;
        terms.push_back({a, b, sign > 0});
      }
  return terms;
}

// The tens digit of the code is the dimension: 21 / 10 = 2. The active components must be filled
// in before setRotatedStarFlags, which works from indices and num.
EMFieldLayout layoutOf(int code) {
  EMFieldLayout layout;
  layout.dimension = code / 10;
  emActiveComponents(code, layout.indices, layout.num);
  layout.setRotatedStarFlags();
  return layout;
}

}  // namespace

TEST(EMFieldLayoutTest, EveryCodeGetsItsComponentsPositionsFlagsAndPoyntingPairs) {
  for (const LayoutRow& row : layoutRows()) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    // Lists that hold something before the call are replaced.
    std::array<std::vector<int>, 2> lists{{{7, 8}, {9}}};
    // The counts start at a value no layout can have, so a count that is left unwritten, or added
    // to, shows up.
    std::array<int, 2> counts{{-5, -5}};
    emActiveComponents(row.code, lists, counts);
    EXPECT_EQ(lists[0], row.e);
    EXPECT_EQ(lists[1], row.h);
    EXPECT_EQ(counts[0], static_cast<int>(row.e.size()));
    EXPECT_EQ(counts[1], static_cast<int>(row.h.size()));

    EMFieldLayout layout = layoutOf(row.code);
    // An assertion, because the loops below index both entries of this vector.
    ASSERT_EQ(layout.rotatedStarComputeFlag.size(), 2u);
    // Field index 0 is E and 1 is H, the same order as in lists, counts and the layout's arrays.
    const std::vector<int>* active[2] = {&row.e, &row.h};
    for (int I = 0; I < 2; ++I) {
      std::set<int> inactive;
      for (int c = 0; c < 3; ++c) {
        // The position is the place in the active list, or -1 for an inactive component. Code 12
        // lists only component 2 for E, so fc2Pos[0] is {-1, -1, 0}.
        int position = -1;
        for (std::size_t g = 0; g < active[I]->size(); ++g)
          if ((*active[I])[g] == c) position = static_cast<int>(g);
        if (position < 0) inactive.insert(c);
        EXPECT_EQ(layout.fc2Pos[I][c], position) << "field " << I << " component " << c;
        // Set 1 of the flags marks every active component, while set 0 also leaves out component
        // 0. For E of code 21 that gives {1, 1, 0} in set 1 and {0, 1, 0} in set 0.
        const int on = position >= 0 ? 1 : 0;
        EXPECT_EQ(layout.rotatedStarComputeFlag[1][I][c], on);
        EXPECT_EQ(layout.rotatedStarComputeFlag[0][I][c], c == 0 ? 0 : on);
      }
      EXPECT_EQ(layout.inactivePos[I], inactive);
    }
    for (int d = 0; d < 3; ++d) {
      const std::vector<EMPoyntingPair> want = crossProductTerms(d, row.e, row.h);
      // The sizes must agree before the loop indexes both lists. The pairs are compared in order,
      // so the layout also has to list the positive term first.
      ASSERT_EQ(layout.PoyntingVector[d].size(), want.size()) << "component " << d;
      for (std::size_t j = 0; j < want.size(); ++j) {
        EXPECT_EQ(layout.PoyntingVector[d][j].EInd, want[j].EInd);
        EXPECT_EQ(layout.PoyntingVector[d][j].HInd, want[j].HInd);
        EXPECT_EQ(layout.PoyntingVector[d][j].positive1Factor, want[j].positive1Factor);
      }
    }
    // Completing the layout again changes nothing (no pair is listed twice).
    EMFieldLayout again = layout;
    again.setRotatedStarFlags();
    for (int d = 0; d < 3; ++d)
      EXPECT_EQ(again.PoyntingVector[d].size(), layout.PoyntingVector[d].size());
  }
}

TEST(EMFieldLayoutTest, TransverseElectricLayoutInTwoDimensions) {
  // Code 21: E in the plane, H along z.
  const EMFieldLayout layout = layoutOf(21);
  EXPECT_EQ(layout.PoyntingVector[0].size(), 1u);
  EXPECT_EQ(layout.PoyntingVector[0][0].EInd, 1);
  EXPECT_EQ(layout.PoyntingVector[0][0].HInd, 2);
  EXPECT_TRUE(layout.PoyntingVector[0][0].positive1Factor);
  // (E x H)_y is E_z H_x - E_x H_z. With E_z and H_x inactive only the negative term is left, and
  // the z component gets none because it needs an in-plane H.
  ASSERT_EQ(layout.PoyntingVector[1].size(), 1u);
  EXPECT_EQ(layout.PoyntingVector[1][0].EInd, 0);
  EXPECT_FALSE(layout.PoyntingVector[1][0].positive1Factor);
  EXPECT_TRUE(layout.PoyntingVector[2].empty());
  const std::array<int, 3> eMode0{{0, 1, 0}};
  EXPECT_EQ(layout.rotatedStarComputeFlag[0][0], eMode0);
}

TEST(EMFieldLayoutTest, ACountBeyondTheListStops) {
  EMFieldLayout layout;
  // Field 0 claims two components but lists one. The call has to stop with a message that names
  // the field and both numbers.
  layout.num = {{2, 1}};
  layout.indices[0] = {0};
  layout.indices[1] = {2};
  QB_EXPECT_FATAL(layout.setRotatedStarFlags(),
                  "the field layout gives 2 active components of field 0 but lists 1\n");
}

TEST(EMFieldLayoutTest, PrintoutOfTheTransverseElectricLayout) {
  std::ostringstream out;
  out << layoutOf(21);
  const std::string text = out.str();
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the printout begins with this text.
  EXPECT_EQ(text.rfind("dimension\t2\nI0\tnum\t2\tindices\tsz\t2\t0\t1\tfc2Pos\tinactivePos\tsz\t1\t2"
                       "\n\tfc2Pos\t0\t1\t-1\nI1\tnum\t1\tindices\tsz\t1\t2\tfc2Pos\tinactivePos\t"
                       "sz\t2\t0\t1\n\tfc2Pos\t-1\t-1\t0\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("PoyntingVector\tdim\tEMDIM\t3\n\t\tNcomp\t1\n\t\t\t0\tEInd\t1\tHInd\t2\t"
                      "positive1Factor\t1\n\t\tNcomp\t1\n"),
            std::string::npos)
      << text;
}

TEST(EMPolarisationTest, NamesDigitsAndCodes) {
  struct Row {
    const char* name;
    int mode;
  };
  // Each mode can be given by its name or by its digit.
  const Row rows[] = {{"EHyz", 0}, {"0", 0}, {"Hz", 1}, {"1", 1}, {"Ez", 2}, {"2", 2}};
  for (const Row& r : rows) EXPECT_EQ(emPolarisationMode(r.name), r.mode) << r.name;
  // The arguments are the mode and then the dimension, and the code is 10 * dimension + mode: mode
  // 2 in one dimension gives 12.
  EXPECT_EQ(emPolarisationCode(0, 1), 10);
  EXPECT_EQ(emPolarisationCode(2, 1), 12);
  EXPECT_EQ(emPolarisationCode(1, 2), 21);
  EXPECT_EQ(emPolarisationCode(0, 3), 30);
}

TEST(EMPolarisationTest, UnknownNamesAreEchoedThenStop) {
  // The sub-configuration's own words for its default are no mode names here.
  for (const char* name : {"default", "-1", "ez", "3", ""}) {
    SCOPED_TRACE(name);
    // The rejected word is echoed before the stop, so the output shows which value was refused.
    // Matching is case-sensitive: "ez" is refused although "Ez" is a mode.
    QB_EXPECT_ECHO_THEN_FATAL(emPolarisationMode(name), std::string("str\t") + name + "\n",
                              "Invalid str\n");
  }
  QB_EXPECT_FATAL(emPolarisationMode("HZ"), "Invalid str\n");
}

TEST(EMCurrentTermKeyTest, EveryTypeEquationAndField) {
  const phyF fields[2][2] = {{pf_J00, pf_J01}, {pf_J10, pf_J11}};
  const compT types[6] = {EMTot, EMInc, EMEps, EMSig, EMwl, EMPML};
  for (int type = 0; type < 6; ++type)
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J) {
        const PhyFldC key = emCurrentTermKey(type, I, J);
        EXPECT_EQ(key.phyF, fields[I][J]);
        EXPECT_EQ(key.cT, types[type]);
      }
}

TEST(EMCurrentTermKeyTest, OutOfRangeArgumentsStop) {
  // Types run from 0 to 5, so 6 and -1 lie just outside either end.
  QB_EXPECT_FATAL(emCurrentTermKey(6, 0, 0), "invalid type\n");
  QB_EXPECT_FATAL(emCurrentTermKey(-1, 1, 1), "invalid type\n");
  QB_EXPECT_FATAL(emCurrentTermKey(0, 2, 0),
                  "a current term has equation 2 and field 0; both must be 0 or 1\n");
  QB_EXPECT_FATAL(emCurrentTermKey(5, 0, -1),
                  "a current term has equation 0 and field -1; both must be 0 or 1\n");
}
