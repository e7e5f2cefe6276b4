/*
 * Checks the dispersion record gADE: its creation by type code, its fate when the gNumberL2
 * holding it is copied, its set-up from a number, and the queries ADETerm makes on it. A gNumberL2
 * refers to its record through ade, and ownsAde decides whether a copy gets a new record from the
 * installed factory or shares the old one. That factory is process state, installed by
 * registerEMBase.
 */
#include "physics/em/ade.h"

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Resetting before each test lets the copy test start without a factory; resetting afterwards
// keeps the one it installs from reaching other tests.
class DispersionDataTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

gNumberL1 entryWith(double value) {
  gNumberL1 n;
  n.flagData.data[0] = gScalar(value);
  n.flagData.isEmpty = false;
  return n;
}

std::string printedEntry(const gNumberL1& n) {
  std::ostringstream out;
  printgNumberL1(out, n);
  return out.str();
}

// A record of another type, to show that only dispersion records are asked.
class OtherData : public datGL2 {
public:
  // Type code 5 is one the factory rejects, which the copy test relies on.
  OtherData() : datGL2(5) {}
};

} // namespace

TEST_F(DispersionDataTest, CreatedByType) {
  const std::unique_ptr<datGL2> made = createDatGL2(1);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->typeCode, 1);
  const gADE* ade = dynamic_cast<const gADE*>(made.get());
  ASSERT_NE(ade, nullptr);
  EXPECT_EQ(ade->valueDependence, vd_neval);
  EXPECT_TRUE(ade->coefficients.empty());
  EXPECT_TRUE(ade->counts.empty());
  EXPECT_TRUE(ade->fieldCoefficient.empty());
  EXPECT_EQ(ade->numVariables, 0);
  EXPECT_EQ(ade->kind, 0);
  EXPECT_EQ(ade->conductivity, 0.0);
  QB_EXPECT_FATAL(createDatGL2(2), "invalid type");
  QB_EXPECT_FATAL(createDatGL2(0), "invalid type");
}

TEST_F(DispersionDataTest, StartUpInstallsTheFactoryThatCopiesUse) {
  auto record = std::make_shared<gADE>();
  // These values differ from the defaults, so anything carried over into the copy would show.
  record->kind = -1;
  record->conductivity = 3.0;
  record->counts = {1, 2};
  gNumberL2 owning;
  owning.ade = record;
  owning.numbers = {entryWith(1.0), entryWith(2.0)};
  // ownsAde is left at its default, under which the copy asks the factory for a record and stops
  // while none is installed.
  QB_EXPECT_FATAL(gNumberL2 copy(owning),
                  "no factory of generic number data (createDatGL2) is installed\n");

  registerEMBase();
  const gNumberL2 copy(owning);
  const gADE* fresh = dynamic_cast<const gADE*>(copy.ade.get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, record.get());
  // A default record: nothing of the source's is carried over.
  EXPECT_EQ(fresh->kind, 0);
  EXPECT_EQ(fresh->conductivity, 0.0);
  EXPECT_TRUE(fresh->counts.empty());
  EXPECT_EQ(copy.numbers.size(), 2u);

  // An owned record of a type the factory does not know stops the copy.
  gNumberL2 other;
  other.ade = std::make_shared<OtherData>();
  QB_EXPECT_FATAL(gNumberL2 c(other), "invalid type");
  // Shared, it is shared whatever its type.
  other.ownsAde = false;
  // Sharing does not go through the factory, so type code 5 causes no stop here and both numbers
  // point to the same record.
  EXPECT_EQ(gNumberL2(other).ade, other.ade);
}

TEST_F(DispersionDataTest, SetUpFromANumberStops) {
  gADE ade;
  gNumberL2 one;
  // One entry, like none at all below, fails the requirement of a numerator and a denominator.
  one.numbers = {entryWith(1.0)};
  QB_EXPECT_FATAL(ade.setUpFromNumber(one, 1),
                  "ADE should have both numerator (set a) and denominator(set 1)\n");
  QB_EXPECT_FATAL(ade.setUpFromNumber(gNumberL2(), 1),
                  "ADE should have both numerator (set a) and denominator(set 1)\n");

  gNumberL2 two;
  // Entry 0 is echoed as numerator and entry 1 as denominator before the stop; the third entry,
  // 7.0, does not appear in the expected echo.
  two.numbers = {entryWith(1.5), entryWith(-2.0), entryWith(7.0)};
  const std::string stop =
      "Check the line maxPowerB. The logic is not correct (for example if fails for Drude model). "
      "There is one more instance of this in the code. Look for ++maxPowerB in the code.\n";
  const std::string numerator = printedEntry(two.numbers[0]);
  const std::string denominator = printedEntry(two.numbers[1]);
  // The expected echo is built with the same printer, so these checks make sure that the printed
  // text really contains the values.
  ASSERT_NE(numerator.find("1.5"), std::string::npos);
  ASSERT_NE(denominator.find("-2"), std::string::npos);
  QB_EXPECT_ECHO_THEN_FATAL(ade.setUpFromNumber(two, 1),
                            "numerator\t" + numerator + "\ndenominator\t" + denominator + "\n",
                            stop);
  QB_EXPECT_FATAL(ade.setUpFromNumber(two, 1), stop);
}

TEST_F(DispersionDataTest, TermQueries) {
  auto record = std::make_shared<gADE>();
  gNumberL2 entry;
  entry.ade = record;
  // The term is built once, before the record is changed; the answers below must follow the
  // record's current contents.
  const ADETerm term(entry);
  struct Case {
    int currentIndex;
    bool contributes;
  };
  // A negative currentIndex means no contribution, while 0 already counts as one.
  for (const Case& c : {Case{-1, false}, Case{-7, false}, Case{0, true}, Case{3, true}}) {
    record->currentIndex = c.currentIndex;
    EXPECT_EQ(term.contributesToJ(), c.contributes) << c.currentIndex;
  }
  // A sub-term is active when its count is positive: of 0, 2, -1, 1 only indices 1 and 3 qualify.
  // Valid indices run from 0 to 3, so 4 and -1 stop.
  record->counts = {0, 2, -1, 1};
  const bool active[] = {false, true, false, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(term.isEntryActive(i), active[i]) << i;
  QB_EXPECT_FATAL(term.isEntryActive(4),
                  "dispersive sub-term 4 is outside the 4 sub-terms of its record\n");
  QB_EXPECT_FATAL(term.isEntryActive(-1),
                  "dispersive sub-term -1 is outside the 4 sub-terms of its record\n");

  const gNumberL2 bare;
  QB_EXPECT_FATAL(ADETerm(bare).contributesToJ(),
                  "this pointer should not be equal to NULL at this point\n");
  gNumberL2 foreign;
  // A record that is not a gADE ends in the same stop as a missing one.
  foreign.ade = std::make_shared<OtherData>();
  QB_EXPECT_FATAL(ADETerm(foreign).isEntryActive(0),
                  "this pointer should not be equal to NULL at this point\n");
}
