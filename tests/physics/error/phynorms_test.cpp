// Convergence norms: comparison slots and norm names, norm processing, the norm table with its
// measure check, the integrands at a point (integrated over a box against closed forms) and the
// norm values that the physics core asks for.
#include "physics/error/phynorms.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatptdatabase.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/sl/slstiffness.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using Names = std::vector<std::string>;
using SlotValues = ppComputeFlag::SlotValues;

// ---- comparison slots and norm names ----

struct SlotCase {
  // One row of switches and expected results. Members start, end and references are arguments of
  // setComparisonNames, and the bools are copied into the public switches. The members from slots
  // on are what the call must derive from them.
  const char* what;
  int pType;
  // Inclusive range of reference indices, so end = start - 1 means none: 0 and -1 give zero
  // references, 2 and 3 give two.
  int start, end;
  // Left empty while the range is not, the names are generated from the indices themselves: the
  // range 2 to 3 yields ref2 and ref3.
  Names references;
  bool norms, errors, l1, l2, femRef, exactRef, energies, vsl, q;
  Names slots;
  Names normNames;
  // Counts the norms that are integrated directly. For the solid defaults that is 6 (L2u, L1u,
  // L2v, L1v, K, U), while the processed list has 10, because T and the three Del entries are
  // derived afterwards.
  int numNormsBase;
  int numReferenceSlns;
  // Counts the slots before the trailing test slot. With references a and b and both reference
  // comparisons on, 4 solutions and 5 differences make 9, and the test slot is the tenth.
  int numSlnsPhysics;
};

// Sets the switches only. The names, counts and index pairs do not exist until setComparisonNames
// has run, and that call reads these switches, so they must be in place before it.
ppComputeFlag flagsOf(const SlotCase& c) {
  ppComputeFlag f;
  f.computeNorms = c.norms;
  f.computeErrors = c.errors;
  f.computeL1 = c.l1;
  f.computeL2 = c.l2;
  f.computeFEM2Reference = c.femRef;
  f.computeExact2Reference = c.exactRef;
  f.computeEnergies = c.energies;
  f.computeVSL_HEM = c.vsl;
  f.compute_q = c.q;
  return f;
}

TEST(NormSlots, SlotsNamesAndCountsFollowTheSwitches) {
  // The order matters to processNorms as well: field norms first, then the integrated energies K
  // and U, then the derived T and the differences DelK, DelU and DelT.
  const Names solidNames{"L2u", "L1u", "L2v", "L1v", "K", "U", "T", "DelK", "DelU", "DelT"};
  const std::vector<SlotCase> cases = {
      {"defaults, solid, no references", 2, 0, -1, {}, true, true, true, true, false, false, true,
       true, true, {"fem", "exct", "fem-exct", "test"}, solidNames, 6, 0, 3},
      {"electromagnetic, L2 of E only", 3, 0, -1, {}, true, true, false, true, false, false,
       false, false, true, {"fem", "exct", "fem-exct", "test"}, {"L2E"}, 1, 0, 3},
      {"electromagnetic energies", 3, 0, -1, {}, true, true, true, false, false, false, true,
       true, true, {"fem", "exct", "fem-exct", "test"},
       {"L1E", "L1H", "eE", "eH", "eT", "DeleE", "DeleH", "DeleT"}, 4, 0, 3},
      {"thermal, L1 with flux", 1, 0, -1, {}, true, true, true, false, false, false, true, true,
       true, {"fem", "exct", "fem-exct", "test"}, {"L1T", "L1q"}, 2, 0, 3},
      {"no norm slots: the difference is slot 0", 2, 0, -1, {}, false, true, true, true, false,
       false, false, false, true, {"fem-exct", "test"}, {"L2u", "L1u"}, 2, 0, 1},
      {"generated reference names", 2, 2, 3, {}, true, true, true, true, true, false, false,
       false, true,
       {"fem", "exct", "ref2", "ref3", "fem-exct", "fem-ref2", "fem-ref3", "test"},
       {"L2u", "L1u"}, 2, 2, 7},
      {"given names, both reference comparisons", 3, 0, 1, {"a", "b"}, true, true, false, true,
       true, true, false, false, true,
       {"fem", "exct", "a", "b", "fem-exct", "fem-a", "fem-b", "exct-a", "exct-b", "test"},
       {"L2E"}, 1, 2, 9},
      {"a type without norms", 0, 0, -1, {}, true, false, true, true, false, false, true, true,
       true, {"fem", "exct", "test"}, {}, 0, 0, 2},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object per row keeps the names and counts of one row from reaching the next.
    ppComputeFlag f = flagsOf(c);
    f.setComparisonNames(c.pType, c.start, c.end, c.references);
    EXPECT_EQ(f.slotNames, c.slots);
    EXPECT_EQ(f.nameNormsProcessed, c.normNames);
    EXPECT_EQ(f.numNormsProcessed, static_cast<int>(c.normNames.size()));
    EXPECT_EQ(f.numNormsBase, c.numNormsBase);
    EXPECT_EQ(f.numReferenceSlns, c.numReferenceSlns);
    EXPECT_EQ(f.numSlnsPhysics, c.numSlnsPhysics);
    EXPECT_EQ(f.numSlns, static_cast<int>(c.slots.size()));
    // An assertion that ends the test on failure, since back() on an empty vector below would be
    // undefined.
    ASSERT_EQ(f.indx0.size(), c.slots.size());
    // The test slot points past the physics slots; solution slots have no second index.
    EXPECT_EQ(f.indx0.back(), c.numSlnsPhysics);
    EXPECT_EQ(f.indx1.back(), -1);
  }
}

// The ten slots are fem, exct, a, b, fem-exct, fem-a, fem-b, exct-a, exct-b and test. The switches
// stay at their defaults, which include both kinds of reference comparison.
TEST(NormSlots, IndexPairsNameTheComparedSolutions) {
  ppComputeFlag f;
  f.setComparisonNames(2, 0, 1, {"a", "b"});
  // For a difference slot this holds the solution named second and the other list the one named
  // first: slot 7, exct-a, has 2 (a) here and 1 (exct) there. The test slot holds 9, the number of
  // physics slots.
  const std::vector<int> sln0{0, 1, 2, 3, 1, 2, 3, 2, 3, 9};
  const std::vector<int> sln1{-1, -1, -1, -1, 0, 0, 0, 1, 1, -1};
  EXPECT_EQ(f.indx0, sln0);
  EXPECT_EQ(f.indx1, sln1);
  EXPECT_TRUE(f.computeReference);
}

// The settings come from the reference solution instead of from explicit arguments. Four
// references give 6 solution slots, 5 differences against fem, 4 against exct and the test slot,
// 16 in all.
TEST(NormSlots, NonEllipticReferenceComparesWithTheFourFamilyMembers) {
  PhyRefSln ref;
  ref.pdeNonElliptic = true;
  ref.exactSlnMode = 1;
  ppComputeFlag f;
  f.setFromRefSln(1, ref);
  EXPECT_EQ(f.numReferenceSlns, 4);
  const Names slots{"fem",    "exct",   "dh",      "p",      "dhp",     "h",
                    "fem-exct", "fem-dh", "fem-p", "fem-dhp", "fem-h", "exct-dh",
                    "exct-p", "exct-dhp", "exct-h", "test"};
  EXPECT_EQ(f.slotNames, slots);
  // The range is inclusive, so 0 to 3 matches the four names dh, p, dhp and h.
  EXPECT_EQ(f.computationIndexStart, 0);
  EXPECT_EQ(f.computationIndexEnd, 3);
}

// An exactSlnMode of 0 switches both reference comparisons off, which leaves the exact solution as
// the one thing fem is compared with.
TEST(NormSlots, PlaneWaveReferenceHasNoReferenceSlots) {
  PhyRefSln ref;
  ref.exactSlnMode = 0;
  ppComputeFlag f;
  f.setFromRefSln(2, ref);
  EXPECT_FALSE(f.computeFEM2Reference);
  EXPECT_FALSE(f.computeExact2Reference);
  EXPECT_EQ(f.slotNames, (Names{"fem", "exct", "fem-exct", "test"}));

  // Mode 1 with pdeNonElliptic left at its default is refused for type 1, whereas the same mode
  // with pdeNonElliptic set is accepted in the test above.
  PhyRefSln thermal;
  thermal.exactSlnMode = 1;
  ppComputeFlag g;
  EXPECT_EQ(qbtest::stopMessageOf([&] { g.setFromRefSln(1, thermal); }),
            "invalid physics option\n");
}

// Each block breaks one precondition of setComparisonNames and compares the whole stop message, so
// a changed wording fails here too.
TEST(NormSlots, InconsistentSettingsStop) {
  ppComputeFlag noNorms;
  // A solid with L1, L2 and energies all off would have no norm to integrate, and that stops. Type
  // 0 differs: it is accepted with an empty norm list.
  noNorms.computeL1 = noNorms.computeL2 = noNorms.computeEnergies = false;
  EXPECT_EQ(qbtest::stopMessageOf([&] { noNorms.setComparisonNames(2, 0, -1, {}); }),
            "specific physics should set this number\n");
  ppComputeFlag badType;
  EXPECT_EQ(qbtest::stopMessageOf([&] { badType.setComparisonNames(5, 0, -1, {}); }),
            "invalid physics solution\n");
  // The range 0 to 2 asks for three references. A non-empty name list has to match that count
  // exactly, while an empty one would be filled with generated names.
  ppComputeFlag fewNames;
  EXPECT_EQ(qbtest::stopMessageOf([&] { fewNames.setComparisonNames(2, 0, 2, {"a", "b"}); }),
            "the comparison has 3 reference solutions but 2 reference names\n");
  QB_EXPECT_FATAL(fewNames.setComparisonNames(2, 0, 2, {"a"}),
                  "the comparison has 3 reference solutions but 1 reference names\n");
}

// ---- processing and the norm table ----

// Defaults, solid, no references: fem, exct, fem-exct, test with raw (u2, u1, v2, v1, K, U).
ppComputeFlag solidFlags() {
  ppComputeFlag f;
  f.setComparisonNames(2, 0, -1, {});
  return f;
}

// Rows follow the slot order. The L2 entries at positions 0 and 2 are still squares, so 16 and 25
// in the exct row become 4 and 5, while the L1 entries beside them are final values. Perfect
// squares keep the expected roots exact.
SlotValues solidRaw() {
  return {{4.0, 3.0, 9.0, 5.0, 0.5, 0.25},
          {16.0, 6.0, 25.0, 7.0, 2.0, 1.0},
          {1.0, 2.0, 0.0, 1.5, 0.125, 0.0625},
          {2.0, 0.25, 1.0, 1.0, 4.0 / 3.0, 4.0 / 3.0}};
}

// Six raw values per slot grow to ten. The L2 entries get their root, L1, K and U pass through, T
// is K + U, and the Del entries are filled for the difference slot and zero elsewhere.
TEST(NormProcessing, RootsAbsoluteValuesEnergiesAndTheirDifferences) {
  // The Del entries need the rows of the two compared slots, not just the difference row: DelK is
  // 0.5 - 2 = -1.5, DelU is 0.25 - 1 = -0.75 and DelT is 0.75 - 3 = -2.25. The difference row's
  // own T is 0.125 + 0.0625 = 0.1875.
  const ppComputeFlag f = solidFlags();
  SlotValues processed;
  f.processNorms(solidRaw(), processed);
  // Ends the test before the loop below indexes rows that might not exist.
  ASSERT_EQ(processed.size(), 4u);
  const std::vector<double> fem{2.0, 3.0, 3.0, 5.0, 0.5, 0.25, 0.75, 0.0, 0.0, 0.0};
  const std::vector<double> exact{4.0, 6.0, 5.0, 7.0, 2.0, 1.0, 3.0, 0.0, 0.0, 0.0};
  // The difference slot's own K, U, T are the energies of the difference field; its Del values
  // compare the two solutions' energies, fem minus exct as the slot is named.
  const std::vector<double> diff{1.0, 2.0, 0.0, 1.5, 0.125, 0.0625, 0.1875, -1.5, -0.75, -2.25};
  // The test row is carried over without roots or sums, because its entries are plain integrals
  // and not norms. The four derived positions are zero.
  const std::vector<double> test{2.0, 0.25, 1.0, 1.0, 4.0 / 3.0, 4.0 / 3.0, 0, 0, 0, 0};
  const std::vector<std::vector<double>> expected{fem, exact, diff, test};
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t k = 0; k < expected[i].size(); ++k)
      EXPECT_DOUBLE_EQ(processed[i][k], expected[i][k]) << "slot " << i << " entry " << k;
}

// The energy switch is on by default, yet type 1 gets no energy entries, so each row keeps its
// four values and no T or Del is appended.
TEST(NormProcessing, ThermalSlotsTakeRootsOfSquaresOnly) {
  ppComputeFlag f;
  f.setComparisonNames(1, 0, -1, {});  // L2T L1T L2q L1q
  // Positions 0 and 2 hold squares: 9 and 16 become 3 and 4, while 1 and 2 stay. The last row
  // belongs to the test slot and is left as it is.
  const SlotValues raw{{9, 1, 16, 2}, {25, 3, 36, 4}, {-1e-30, 0, 4, 5}, {1, 2, 3, 4}};
  SlotValues processed;
  f.processNorms(raw, processed);
  EXPECT_EQ(processed[0], (std::vector<double>{3, 1, 4, 2}));
  EXPECT_EQ(processed[1], (std::vector<double>{5, 3, 6, 4}));
  // A round-off negative square integrates to the root of its magnitude.
  EXPECT_NEAR(processed[2][0], 1e-15, 1e-20);
  EXPECT_EQ(processed[3], (std::vector<double>{1, 2, 3, 4}));
}

// The raw table must have one row per slot. Solid flags without references need 4, so dropping the
// last row leaves 3.
TEST(NormProcessing, TooFewRawValuesStop) {
  const ppComputeFlag f = solidFlags();
  SlotValues processed;
  SlotValues raw = solidRaw();
  raw.pop_back();
  EXPECT_EQ(qbtest::stopMessageOf([&] { f.processNorms(raw, processed); }),
            "the norm values hold 3 slots of 4\n");
  // Type 0 passes setComparisonNames with no norms, but processNorms has no rule for it and stops.
  ppComputeFlag none;
  none.setComparisonNames(0, 0, -1, {});
  EXPECT_EQ(qbtest::stopMessageOf([&] { none.processNorms(solidRaw(), processed); }),
            "invalid physics solution\n");
}

// One reference and a single norm keep the listing short: six physics slots plus test. The text is
// compared exactly, so the tabs, the order of the counts and the indx0 and indx1 columns are all
// part of the format.
TEST(NormOutput, SlotListingNamesEveryNormAndSlot) {
  ppComputeFlag f;
  f.computeL1 = false;
  f.computeVSL_HEM = false;
  f.computeEnergies = false;
  f.setComparisonNames(2, 0, 0, {"a"});
  std::ostringstream out;
  f.writeSlotNames(out);
  EXPECT_EQ(out.str(),
            "computeExact\t1\nnumNormsBase\t1\nnameNormsProcessed\tsz\t1\nL2u\t"
            "computeReference\t1\tnumReferenceSlns\t1\n"
            "numSlnsPhysics\t6\tnumSlns\t7\n"
            "\tindex0\tname\tfem\tindx0\t0\tindx1\t-1\n"
            "\tindex1\tname\texct\tindx0\t1\tindx1\t-1\n"
            "\tindex2\tname\ta\tindx0\t2\tindx1\t-1\n"
            "\tindex3\tname\tfem-exct\tindx0\t1\tindx1\t0\n"
            "\tindex4\tname\tfem-a\tindx0\t2\tindx1\t0\n"
            "\tindex5\tname\texct-a\tindx0\t2\tindx1\t1\n"
            "\tindex6\tname\ttest\tindx0\t6\tindx1\t-1\n");
  // The full output is the flag section followed by the slot listing with nothing between them, so
  // the flag text itself need not be spelled out here.
  std::ostringstream flags, both;
  f.writeOutputFlags(flags);
  f.write(both);
  EXPECT_EQ(both.str(), flags.str() + out.str());
}

// A thermal table with L2T only: fem, exct, fem-exct, test; raw measure in the test slot.
ppComputeFlag thermalL2() {
  // Dropping L1 and the flux leaves L2T as the single norm. The energy switch can stay on because
  // type 1 has no energies, so each raw row needs one value.
  ppComputeFlag f;
  f.computeL1 = false;
  f.compute_q = false;
  f.setComparisonNames(1, 0, -1, {});
  return f;
}

TEST(NormOutput, TableRowsAndTheMeasureCheck) {
  const ppComputeFlag f = thermalL2();
  struct Case {
    // measureIn is the size the caller expects for the domain and computed is the raw first entry
    // of the test slot, the integral of one. The tail is the text expected after the table rows.
    double measureIn, computed;
    bool ok;
    std::string tail;
  };
  // A negative expected measure skips the comparison, so -1.0005 against 3 passes and adds no
  // text. A difference of 1e-7 is within tolerance and prints error 0. For 2 against 2.1 the ratio
  // is taken on the computed value: 0.1 / 2.1 = 0.0476, not 0.05.
  const std::vector<Case> cases = {
      {-1.0005, 3.0, true, ""},
      {2.0, 2.0000001, true, "error\t0\n"},
      {2.0, 2.1, false,
       "error\t1\tbox\tmeasureIn\t2\tmeasureComputed\t2.1000000000000000888\terror\t"
       "0.10000000000000008882\tratio\t0.047619047619047658038\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measureIn);
    // The roots make the rows 2, 3 and 0.5, while the test row prints the computed measure
    // unchanged.
    const SlotValues raw{{4.0}, {9.0}, {0.25}, {c.computed}};
    std::ostringstream out, err;
    EXPECT_EQ(f.writeNormTable(raw, out, true, "norms", c.measureIn, "box", &err), c.ok);
    std::ostringstream rows;
    // The table is written with 20 significant digits. The expected text needs the same precision,
    // or 2.0000001 would already print differently.
    rows.precision(20);
    rows << "\nnorms\nL2T-fem\t2\t\nL2T-exct\t3\t\nL2T-fem-exct\t0.5\t\nL2T-test\t" << c.computed
         << "\t\n";
    EXPECT_EQ(out.str(), rows.str() + c.tail);
    // The error stream keeps its own precision.
    EXPECT_EQ(err.str(), c.ok ? "" : "box\tmeasureIn\t2\tmeasureComputed\t2.1\terror\t0.1\tratio\t0.047619\n");
  }
  // Without labels and title only the values; without test integrals no check.
  ppComputeFlag noTest;
  // Without test integrals there is no test slot, so three raw rows are enough and the expected
  // measure 7 has nothing to be compared with. The leading newline stays even without a title.
  noTest.testIntegrals = false;
  noTest.computeL1 = false;
  noTest.compute_q = false;
  noTest.setComparisonNames(1, 0, -1, {});
  std::ostringstream plain;
  EXPECT_TRUE(noTest.writeNormTable({{4.0}, {9.0}, {0.25}}, plain, false, "", 7.0, "box"));
  EXPECT_EQ(plain.str(), "\n2\t\n3\t\n0.5\t\n");
}

// A source with preset values in place of integration. It hands out a reference to its own member,
// so the object has to outlive any use of the returned table.
class FixedIntegrals : public NormIntegralSource {
public:
  explicit FixedIntegrals(SlotValues v) : values(std::move(v)) {}
  const SlotValues& integratedRawValues() const override { return values; }
  SlotValues values;
};

// An empty list writes nothing and counts as a success, since there is no measure to disagree
// with.
TEST(NormOutput, TableOfResultsReadsTheFirstResult) {
  const ppComputeFlag f = thermalL2();
  std::ostringstream none;
  EXPECT_TRUE(f.writeNormTableOf({}, none, true, "t", 1.0, "box"));
  EXPECT_EQ(none.str(), "");
  const FixedIntegrals first({{4.0}, {9.0}, {0.25}, {1.5}});
  // This table would pass the check with a measure of 1, while the first one has 1.5 and fails.
  // The false result below therefore shows that the first entry is the one read.
  const FixedIntegrals second({{1.0}, {1.0}, {1.0}, {1.0}});
  std::ostringstream fromList, direct;
  EXPECT_FALSE(f.writeNormTableOf({&first, &second}, fromList, true, "t", 1.0, "box"));
  EXPECT_FALSE(f.writeNormTable(first.values, direct, true, "t", 1.0, "box"));
  EXPECT_EQ(fromList.str(), direct.str());
}

// ---- integrands ----

TEST(NormIntegrands, TestIntegrandIsOneTimeCoordinatesAndSquaresCutAtTheNormCount) {
  // Only numNormsBase is set, without setComparisonNames, because the length of the test integrand
  // depends on that count alone.
  ppComputeFlag f;
  const std::vector<double> x{0.5, 2.0};
  // The full list is 1, t, x, y, x squared, y squared. A count of 4 cuts it after the coordinates,
  // and 7 goes one past its end and must give a zero there.
  for (int n : {4, 7}) {
    f.numNormsBase = n;
    // Handed over empty, so the first call has to size it. The later calls in this loop receive a
    // slot that already has the right length.
    blitz::Array<double, 1> slot;
    f.computeTestIntegrand(x, 3.0, slot);
    const std::vector<double> all{1, 3, 0.5, 2, 0.25, 4, 0};
    ASSERT_EQ(slot.extent(0), n);
    for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(slot(k), all[static_cast<std::size_t>(k)]);
    // A slot kept from an earlier point is rewritten whole: what no value reaches is zero.
    slot = 9.0;
    f.computeTestIntegrand(x, 3.0, slot);
    for (int k = 0; k < n; ++k) EXPECT_EQ(slot(k), all[static_cast<std::size_t>(k)]);
    // A slot viewing every other entry of a longer array: its entries are rewritten, the ones
    // between them stay.
    blitz::Array<double, 1> backing(2 * n);
    backing = 9.0;
    // A Blitz array initialized from a subarray shares its memory, so writes through the view land
    // in backing. With stride 2, filling the slot as if its entries were contiguous would
    // overwrite the 9s between them.
    blitz::Array<double, 1> view = backing(blitz::Range(0, 2 * n - 1, 2));
    f.computeTestIntegrand(x, 3.0, view);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(backing(2 * k), all[static_cast<std::size_t>(k)]) << n << " entry " << k;
      EXPECT_EQ(backing(2 * k + 1), 9.0) << n << " between " << k;
    }
  }
}

// Lame constants of an isotropic solid (plane strain in two dimensions, 3-D in three).
struct Lame {
  double lambda, mu;
};
// The factor 1 - 2 nu is a divisor, so nu must stay below 0.5. For E = 2.5 and nu = 0.3, lambda is
// 0.75 / 0.52 = 1.442 and mu is 2.5 / 2.6 = 0.962.
Lame lameOf(double E, double nu) {
  return {E * nu / ((1 + nu) * (1 - 2 * nu)), E / (2 * (1 + nu))};
}

// 1/2 sigma : eps with sigma = lambda tr(eps) I + 2 mu eps.
double halfStressStrain(const std::vector<std::vector<double>>& e, const Lame& l) {
  // The strain must be square and symmetric with tensor shear components, because the double sum
  // meets each shear term twice, as ij and as ji. For the 2-D strain used below, the trace is 1
  // and eps:eps is 0.66, so with lambda 1.442 and mu 0.962 the result is 1.356.
  const std::size_t n = e.size();
  double tr = 0.0;
  for (std::size_t i = 0; i < n; ++i) tr += e[i][i];
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      s += ((i == j ? l.lambda * tr : 0.0) + 2 * l.mu * e[i][j]) * e[i][j];
  return 0.5 * s;
}

// The energies are compared twice with an independent sum: once with stiffness entries written
// from the Lame constants, once with those of isotropicStiffnessEntries. An error in the entries
// then shows apart from one in the density formula.
TEST(NormIntegrands, EnergyDensitiesAreHalfStressStrainAndHalfRhoVSquared) {
  const double E = 2.5, nu = 0.3, rho = 1.7;
  const Lame l = lameOf(E, nu);
  const std::vector<std::vector<std::vector<double>>> strains = {
      {{0.3, -0.2}, {-0.2, 0.7}},
      {{0.1, 0.4, -0.3}, {0.4, -0.6, 0.25}, {-0.3, 0.25, 0.9}},
  };
  for (const auto& e : strains) {
    const int dim = static_cast<int>(e.size());
    SCOPED_TRACE(dim);
    // Three rates are passed in both dimensions, and only the first dim may enter K. In two
    // dimensions that is 0.5 * 1.7 * (0.25 + 2.25) = 2.125.
    const std::vector<double> v{0.5, -1.5, 2.0};
    double U = 0, K = 0;
    // The entries are C11 = lambda + 2 mu, C12 = lambda and their difference 2 mu. The shear
    // modulus of the anti-plane case is not used here, so it is zero.
    computeSolidEnergyDensities(dim, l.lambda + 2 * l.mu, l.lambda, 2 * l.mu, 0.0, false, rho, v,
                                e, U, K);
    EXPECT_NEAR(U, halfStressStrain(e, l), 1e-14);
    double v2 = 0;
    for (int i = 0; i < dim; ++i) v2 += v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
    EXPECT_NEAR(K, 0.5 * rho * v2, 1e-14);
    // The stiffness entries the integrands use give the same law.
    double C11 = 0, C12 = 0, C11mC12 = 0;
    isotropicStiffnessEntries(nu, E, 1, dim, C11, C12, C11mC12);
    double U2 = 0, K2 = 0;
    computeSolidEnergyDensities(dim, C11, C12, C11mC12, 0.0, false, rho, v, e, U2, K2);
    EXPECT_NEAR(U2, U, 1e-14);
  }
  // Anti-plane shear: sigma_j = G eps_j, so U = 1/2 G |eps|^2; K from v[0] only.
  const double G = 0.8;
  double U = 0, K = 0;
  // The strain is a single row here, and the rate 9 in second place must be ignored. The results
  // are U = 0.4 * 0.25 = 0.1 and K = 0.85 * 0.25 = 0.2125.
  computeSolidEnergyDensities(2, 0, 0, 0, G, true, rho, {0.5, 9.0}, {{0.3, -0.4}}, U, K);
  EXPECT_NEAR(U, 0.5 * (G * 0.3 * 0.3 + G * 0.4 * 0.4), 1e-15);
  EXPECT_NEAR(K, 0.5 * rho * 0.25, 1e-15);
}

// Composite 5-point Gauss-Legendre rule on [0, L] with `cells` sub-intervals.
struct Rule1D {
  std::vector<double> x, w;
};
// The rule integrates polynomials up to degree 9 exactly in each cell. Its nodes lie in [-1, 1]
// with weights that sum to 2, so the mapping scales both by h / 2 and the mapped weights sum to L.
// The count of cells must be positive.
Rule1D gaussRule(double L, int cells) {
  const double a = std::sqrt(5.0 - 2.0 * std::sqrt(10.0 / 7.0)) / 3.0;
  const double b = std::sqrt(5.0 + 2.0 * std::sqrt(10.0 / 7.0)) / 3.0;
  const double wa = (322.0 + 13.0 * std::sqrt(70.0)) / 900.0;
  const double wb = (322.0 - 13.0 * std::sqrt(70.0)) / 900.0;
  const double nodes[5] = {-b, -a, 0.0, a, b};
  const double weights[5] = {wb, wa, 128.0 / 225.0, wa, wb};
  Rule1D r;
  const double h = L / cells;
  for (int c = 0; c < cells; ++c)
    for (int k = 0; k < 5; ++k) {
      r.x.push_back(h * (c + 0.5 + 0.5 * nodes[k]));
      r.w.push_back(0.5 * h * weights[k]);
    }
  return r;
}

// The integrated raw values of the solid integrands over the box [0, L]^dim at time t, with the
// FEM fields given by fem (value, rate, strain at x).
template <class Fem>
SlotValues integrateSolid(const ppComputeFlag& f, PhyRefSln& ref, int dim, double L, double t,
                          int cells, Fem&& fem) {
  // The same one-dimensional rule serves each direction, and a point's weight is the product of
  // its one-dimensional weights. With 16 cells in two dimensions that makes 80 * 80 = 6400 points.
  const Rule1D r = gaussRule(L, cells);
  SlotValues total(static_cast<std::size_t>(f.numSlns),
                   std::vector<double>(static_cast<std::size_t>(f.numNormsBase), 0.0));
  std::vector<double> x(static_cast<std::size_t>(dim)), u, v, ue, ve, extra;
  std::vector<std::vector<double>> e, ee, refU, refV;
  std::vector<std::vector<std::vector<double>>> refE;
  // Starts empty: the solid integrands size the slots themselves, unlike the electromagnetic ones,
  // which stop on an empty array. Declared outside the loop, it is sized once and reused at each
  // point.
  vTensorArray2<double> slots;
  const std::size_t n = r.x.size();
  std::vector<std::size_t> idx(static_cast<std::size_t>(dim), 0);
  while (true) {
    double w = 1.0;
    for (int d = 0; d < dim; ++d) {
      x[static_cast<std::size_t>(d)] = r.x[idx[static_cast<std::size_t>(d)]];
      w *= r.w[idx[static_cast<std::size_t>(d)]];
    }
    fem(x, t, u, v, e);
    // The exact fields ue, ve and ee go in empty at the first point and are evaluated from ref
    // inside the call. The FEM fields must already belong to this x and t, which is why fem runs
    // first.
    f.computeSolidIntegrands(8, x, t, false, u, v, e, &ref, ue, ve, ee, refU, refV, refE, false,
                             slots);
    for (int i = 0; i < f.numSlns; ++i)
      for (int k = 0; k < f.numNormsBase; ++k)
        total[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] += w * slots(i)(k);
    // Advances idx like an odometer with direction 0 fastest. A digit that reaches n is reset to 0
    // and carries into the next; when the carry leaves the last direction, d equals dim and all
    // n^dim points have been visited.
    int d = 0;
    while (d < dim && ++idx[static_cast<std::size_t>(d)] == n) idx[static_cast<std::size_t>(d++)] = 0;
    if (d == dim) break;
  }
  return total;
}

// Problem 8 in dim dimensions on [0, L]^dim, plane strain in two.
PhyRefSln standingWave(int dim, double L, const std::vector<double>& f, double E, double nu,
                       double rho) {
  // The problem number is stored in both the reference and its harmonic part. Three box sides are
  // passed whatever dim is, and f may hold more entries than dim, as the material test does for a
  // bar.
  PhyRefSln ref;
  ref.probN = 8;
  ref.harmonic.probN = 8;
  ref.setSLHarmonic(dim, f, true, 0, {L, L, L}, E, nu, rho, -1, 0.0, 0.0, false);
  return ref;
}

// The closed forms use the amplitudes, wave numbers and alpha that the reference computed for
// itself. They therefore test the integration and the norms, and the energy balance at the end
// tests whether those numbers fit the wave equation.
TEST(NormIntegrands, StandingWaveNormsAndEnergyOverTheBoxMatchTheirClosedForms) {
  const double L = 2.0, E = 1.3, nu = 0.3, rho = 1.1;
  const Lame l = lameOf(E, nu);
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    PhyRefSln ref =
        standingWave(dim, L, dim == 2 ? std::vector<double>{1.0, 2.0} : std::vector<double>{1.0, 1.0, 1.0}, E, nu, rho);
    const SLHarmonicSln& h = ref.harmonic;
    const ppComputeFlag f = solidFlags();
    const double volume = std::pow(L, dim);
    const double A[3] = {h.A0, h.A1, h.A2};
    const double m[3] = {h.m0, h.m1, h.m2};
    double sumA2 = 0;
    for (int i = 0; i < dim; ++i) sumA2 += A[i] * A[i];
    // Each component is a product of dim sines and cosines of full periods: mean square 1/2^dim.
    const double meanSquare = std::pow(0.5, dim);
    // Strain energy per sin^2(alpha t): 1/2 int (lambda tr^2 + 2 mu eps:eps), every strain
    // component again a product of full-period sines and cosines.
    double trace = 0, shear = 0, normal = 0;
    // The normal strains share one product of sines and cosines and differ only in amplitude and
    // sign, so their amplitudes can be added to the trace before squaring. The first component
    // carries the opposite sign to the others.
    for (int i = 0; i < dim; ++i) {
      const double eii = (i == 0 ? 1 : -1) * m[i] * A[i];
      trace += eii;
      normal += eii * eii;
    }
    // Squares of tensor shear amplitudes: the factor 0.25 is the square of the one half in the
    // strain definition. Each pair is added once here and doubled in the energy below, since ij
    // and ji both count.
    shear = 0.25 * (m[1] * A[0] - A[1] * m[0]) * (m[1] * A[0] - A[1] * m[0]);
    if (dim == 3)
      shear += 0.25 * ((m[2] * A[0] - A[2] * m[0]) * (m[2] * A[0] - A[2] * m[0]) +
                       (A[2] * m[1] + A[1] * m[2]) * (A[2] * m[1] + A[1] * m[2]));
    const double strainEnergy =
        0.5 * volume * meanSquare * (l.lambda * trace * trace + 2 * l.mu * (normal + 2 * shear));

    std::vector<double> energies;
    for (double t : {0.0, 0.3, 0.77, 1.9}) {
      SCOPED_TRACE(t);
      // Displacement and strain vary with sin(alpha t) and the rate with alpha cos(alpha t). At t
      // = 0 the energy is therefore purely kinetic, and at later times it is shared between K and
      // U.
      const double s = std::sin(h.alpha * t), c = std::cos(h.alpha * t);
      // The FEM field is the exact one: every difference vanishes.
      auto exactFem = [&](const std::vector<double>& x, double tt, std::vector<double>& u,
                          std::vector<double>& v, std::vector<std::vector<double>>& e) {
        std::vector<double> extra;
        u.clear();
        v.clear();
        e.clear();
        ref.computeSolidSolution(8, x, tt, u, v, e, extra, true, true, true, false);
      };
      const SlotValues raw = integrateSolid(f, ref, dim, L, t, dim == 2 ? 16 : 10, exactFem);
      SlotValues p;
      f.processNorms(raw, p);
      // exct: L2 of u and v, K and U.
      EXPECT_NEAR(p[1][0], std::sqrt(sumA2 * volume * meanSquare) * std::fabs(s), 1e-10);
      EXPECT_NEAR(p[1][2], std::sqrt(sumA2 * volume * meanSquare) * h.alpha * std::fabs(c),
                  1e-10);
      EXPECT_NEAR(p[1][4], 0.5 * rho * h.alpha * h.alpha * sumA2 * volume * meanSquare * c * c,
                  1e-10);
      EXPECT_NEAR(p[1][5], strainEnergy * s * s, 1e-10);
      // Position 6 is T, the sum of K and U. It is collected for each time and compared after the
      // loop.
      energies.push_back(p[1][6]);
      // fem equals exct, and fem-exct is zero.
      for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(p[0][k], p[1][k], 1e-12);
      for (double value : p[2]) EXPECT_NEAR(value, 0.0, 1e-14);
      // The test slot: measure, time, first and second moments of the box (summed over many
      // points: relative round-off).
      const double tol = 1e-11 * volume * L * L;
      EXPECT_NEAR(p[3][0], volume, tol);
      EXPECT_NEAR(p[3][1], t * volume, tol);
      EXPECT_NEAR(p[3][2], volume * L / 2, tol);
      EXPECT_NEAR(p[3][3], volume * L / 2, tol);
      // The meaning of position 4 depends on the dimension: x squared in two, the coordinate z in
      // three. Position 5 is then y squared or x squared. For the square with L = 2 position 4 is
      // 4 * 4 / 3 = 5.33, for the cube it is 8 * 1 = 8.
      EXPECT_NEAR(p[3][4], dim == 2 ? volume * L * L / 3 : volume * L / 2, tol);
      EXPECT_NEAR(p[3][5], volume * L * L / 3, tol);
      std::ostringstream table;
      EXPECT_TRUE(f.writeNormTable(raw, table, true, "", volume, "box"));
    }
    // K + U is conserved: the standing wave solves the elastic wave equation.
    for (double total : energies) EXPECT_NEAR(total, energies.front(), 1e-10 * energies.front());
  }
}

TEST(NormIntegrands, EnergiesFollowTheMaterialOfEachPoint) {
  // Two references evaluated in turn at the same point: the energies of each must be those of its
  // own material and dimension, whatever the point before it read.
  struct Material {
    int dim;
    double E, nu, rho;
  };
  struct Case {
    const char* what;
    Material a, b;
  };
  const std::vector<Case> cases = {
      {"modulus", {2, 1.3, 0.3, 1.1}, {2, 2.6, 0.3, 1.1}},
      {"Poisson ratio", {2, 1.3, 0.3, 1.1}, {2, 1.3, 0.1, 1.1}},
      {"density", {3, 1.3, 0.3, 1.1}, {3, 1.3, 0.3, 0.4}},
      {"dimension", {1, 1.3, 0.3, 1.1}, {2, 1.3, 0.3, 1.1}},
  };
  const ppComputeFlag f = solidFlags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Material materials[2] = {c.a, c.b};
    PhyRefSln refs[2] = {standingWave(c.a.dim, 1.0, {1.0, 2.0, 1.0}, c.a.E, c.a.nu, c.a.rho),
                         standingWave(c.b.dim, 1.0, {1.0, 2.0, 1.0}, c.b.E, c.b.nu, c.b.rho)};
    const double t = 0.3;
    // The turns run a, b, a, b, so each evaluation follows one with the other material. In the
    // dimension pair, a plane-strain stiffness kept for the bar would give 1.75 where its modulus
    // is 1.3.
    for (int turn = 0; turn < 4; ++turn) {
      SCOPED_TRACE(turn);
      const Material& m = materials[turn % 2];
      PhyRefSln& ref = refs[turn % 2];
      std::vector<double> x{0.1, 0.35, 0.8}, u, v, ue, ve, extra;
      // The point is cut to the dimension of the current material, so that a bar gets one
      // coordinate.
      x.resize(static_cast<std::size_t>(m.dim));
      std::vector<std::vector<double>> e, ee, refU, refV;
      std::vector<std::vector<std::vector<double>>> refE;
      // The FEM fields are taken from the exact solution, so slots 0 and 1 must show the same
      // energies, and both are compared below.
      ref.computeSolidSolution(8, x, t, u, v, e, extra, true, true, true, false);
      vTensorArray2<double> slots;
      f.computeSolidIntegrands(8, x, t, false, u, v, e, &ref, ue, ve, ee, refU, refV, refE, false,
                               slots);
      double v2 = 0.0;
      for (double vi : v) v2 += vi * vi;
      // A bar's strain energy is 1/2 E e^2.
      const double U = m.dim == 1 ? 0.5 * m.E * e[0][0] * e[0][0]
                                  : halfStressStrain(e, lameOf(m.E, m.nu));
      // The tolerances below are relative to the energy, so a point where it nearly vanishes would
      // make the comparison meaningless.
      ASSERT_GT(U, 1e-3);
      for (int slot : {0, 1}) {
        EXPECT_NEAR(slots(slot)(4), 0.5 * m.rho * v2, 1e-13 * v2);
        EXPECT_NEAR(slots(slot)(5), U, 1e-13 * U);
      }
    }
  }
}

// The box has area 1 and the density is 1, so the integral of a constant difference is that
// constant itself and needs no scaling.
TEST(NormIntegrands, DifferenceSlotsHoldTheNormsOfFemMinusExact) {
  const double L = 1.0;
  PhyRefSln ref = standingWave(2, L, {1.0, 1.0}, 1.0, 0.3, 1.0);
  const ppComputeFlag f = solidFlags();
  // FEM = exact + (a, b) at rate (c, 0) and strain 0: fem-exct holds |(a, b)|^2, |a| + |b|, c^2.
  const double a = 0.25, b = -0.5, c = 0.75;
  auto shifted = [&](const std::vector<double>& x, double t, std::vector<double>& u,
                     std::vector<double>& v, std::vector<std::vector<double>>& e) {
    std::vector<double> extra;
    ref.computeSolidSolution(8, x, t, u, v, e, extra, true, true, true, false);
    u[0] += a;
    u[1] += b;
    v[0] += c;
  };
  // These are raw values, so L2 entries stay squared: 0.0625 + 0.25 = 0.3125 for u and 0.5625 for
  // v. K is 0.5 * 0.5625 = 0.28125, taken from the rate difference and not from the difference of
  // two energies.
  const SlotValues raw = integrateSolid(f, ref, 2, L, 0.2, 8, shifted);
  EXPECT_NEAR(raw[2][0], a * a + b * b, 1e-13);
  EXPECT_NEAR(raw[2][1], std::fabs(a) + std::fabs(b), 1e-13);
  EXPECT_NEAR(raw[2][2], c * c, 1e-13);
  EXPECT_NEAR(raw[2][3], std::fabs(c), 1e-13);
  EXPECT_NEAR(raw[2][4], 0.5 * c * c, 1e-13);  // K of the difference, rho 1
  EXPECT_NEAR(raw[2][5], 0.0, 1e-13);
}

// Turning computeExact off removes the exct slot but keeps fem-exct. The two coordinates in x do
// not settle the dimension, so the call stops instead of inferring it from them.
TEST(NormIntegrands, WithoutExactValuesTheRunsDimensionMustBeKnown) {
  ppComputeFlag f;
  f.computeEnergies = false;
  f.computeExact = false;
  f.setComparisonNames(2, 0, -1, {});
  EXPECT_EQ(f.slotNames, (Names{"fem", "fem-exct", "test"}));
  vTensorArray2<double> slots;
  std::vector<double> ue, ve;
  std::vector<std::vector<double>> ee, refU, refV;
  std::vector<std::vector<std::vector<double>>> refE;
  // Without computeExact the integrands take the run's dimension; without a run it is unknown.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              f.computeSolidIntegrands(1, {0.1, 0.2}, 0.0, true, {2.0, 99.0}, {3.0, 99.0}, {},
                                       nullptr, ue, ve, ee, refU, refV, refE, true, slots);
            }),
            "cannot compute unique spatial dimension for the problem\n");
}

// With energies and computeVSL_HEM off, only the norms of E remain. Here the caller has to size
// the slots beforehand, and an empty array stops the call.
TEST(NormIntegrands, ElectromagneticSlotsNeedTheirSizeAndSecondSolution) {
  ppComputeFlag f;
  f.computeExact = false;
  f.computeEnergies = false;
  f.computeVSL_HEM = false;
  f.setComparisonNames(3, 0, -1, {});
  vTensorArray2<double> empty;
  std::vector<double> E{1, 2, 2}, H{0, 0, 1}, none;
  const std::vector<std::vector<double>> noRefs;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              f.computeEMIntegrands(0, {0.0}, 0.0, E, H, none, none, nullptr, none, none, none,
                                    none, noRefs, noRefs, noRefs, noRefs, true, false, empty);
            }),
            "size cannot be zero at this point\n");
  // fem (L2 and L1 of E), then a difference slot whose second solution is missing.
  ppComputeFlag g;
  g.computeExact = false;
  g.computeEnergies = false;
  g.computeVSL_HEM = false;
  g.setComparisonNames(3, 0, -1, {});
  // Has to follow setComparisonNames, which fills the index pairs. Slot 1 is fem-exct, and -1
  // marks a slot without a second solution, which a difference slot must not have.
  g.indx1[1] = -1;
  vTensorArray2<double> slots(3);
  for (int i = 0; i < 3; ++i) slots(i).resize(2);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              g.computeEMIntegrands(0, {0.0}, 0.0, E, H, none, none, nullptr, none, none, none,
                                    none, noRefs, noRefs, noRefs, noRefs, true, false, slots);
            }),
            "sln1 cannot be negative\n");
  // Slots are filled in order, so the fem slot is complete before slot 1 stops the call: 1 + 4 + 4
  // = 9 for the square and 1 + 2 + 2 = 5 for the absolute values.
  EXPECT_DOUBLE_EQ(slots(0)(0), 9.0);
  EXPECT_DOUBLE_EQ(slots(0)(1), 5.0);
}

// All fields are constant vectors, so each slot is a squared length that can be done by hand. For
// exct-a the vectors (0, 2, 0) and (0, 0, 3) give 4 + 9 = 13, and for fem-b the difference (0, -1,
// -1) gives 2.
TEST(NormIntegrands, ElectromagneticReferencesFillEveryDifferenceSlot) {
  ppComputeFlag f;
  f.computeEnergies = false;
  f.computeVSL_HEM = false;
  f.computeL1 = false;
  f.setComparisonNames(3, 0, 1, {"a", "b"});
  vTensorArray2<double> slots(f.numSlns);
  for (int i = 0; i < f.numSlns; ++i) slots(i).resize(f.numNormsBase);
  std::vector<double> Efem{1, 0, 0}, H{0, 0, 0}, none, Eexact{0, 2, 0}, Hexact{0, 0, 0};
  std::vector<double> D, B;
  const std::vector<std::vector<double>> refE{{0, 0, 3}, {1, 1, 1}}, refH{H, H};
  f.computeEMIntegrands(0, {0.0}, 0.0, Efem, H, none, none, nullptr, Eexact, Hexact, D, B, refE,
                        refH, {}, {}, true, false, slots);
  // fem, exct, a, b, fem-exct, fem-a, fem-b, exct-a, exct-b, test.
  const std::vector<double> expected{1, 4, 9, 3, 5, 10, 2, 13, 3};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(slots(static_cast<int>(i))(0), expected[i]) << f.slotNames[i];
  // The test slot begins with the constant one, whose integral is the measure of the domain.
  EXPECT_DOUBLE_EQ(slots(9)(0), 1.0);
}

TEST(NormIntegrands, NoAllocationPerPointOnceSized) {
  PhyRefSln ref = standingWave(3, 1.0, {1.0, 1.0, 1.0}, 1.0, 0.3, 1.0);
  const ppComputeFlag f = solidFlags();
  std::vector<double> x{0.1, 0.2, 0.3}, u, v, ue, ve, extra;
  std::vector<std::vector<double>> e, ee, refU, refV;
  std::vector<std::vector<std::vector<double>>> refE;
  ref.computeSolidSolution(8, x, 0.1, u, v, e, extra, true, true, true, false);
  vTensorArray2<double> slots;
  // This first call sizes the slots and the exact-field vectors. The watch must start after it, or
  // those allocations would be counted.
  f.computeSolidIntegrands(8, x, 0.1, false, u, v, e, &ref, ue, ve, ee, refU, refV, refE, false,
                           slots);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 50; ++k) {
    // Moving the point and the time forces new exact values at each step, while the vectors keep
    // their sizes. The FEM fields stay as they were, since only allocation is measured here.
    x[0] = 0.01 * k;
    f.computeSolidIntegrands(8, x, 0.1 + 0.01 * k, false, u, v, e, &ref, ue, ve, ee, refU, refV,
                             refE, false, slots);
  }
  EXPECT_EQ(watch.count(), 0u);
}

// ---- material data ----

TEST(MaterialPointData, FindAnswersStoredPropertiesAndInsertsNothing) {
  // A missing key gives a null pointer, so callers must test the result before using it. The size
  // check afterwards shows that the lookup for 3 did not create an entry.
  PhyMatPtData data;
  vTensor<double> rho;
  // Order 0 makes this a scalar with a single component, read back as index 0.
  rho.setOrderDimType(0, 1, tenFULL);
  rho[0] = 2.5;
  data.properties[0] = rho;
  ASSERT_NE(data.find(0), nullptr);
  EXPECT_DOUBLE_EQ((*data.find(0))[0], 2.5);
  EXPECT_EQ(data.find(3), nullptr);
  EXPECT_EQ(data.properties.size(), 1u);
  const PhyMatPtData& constData = data;
  // The const overload must return the same address, which means it points at the stored property
  // and not at a copy.
  EXPECT_EQ(constData.find(0), data.find(0));
}

}  // namespace
