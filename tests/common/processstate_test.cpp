#include "common/processstate.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/visfieldio.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Calls of the stand-in resets, in order.
std::vector<std::string>& calls() {
  // A function-local static is built on first use, so a reset can log without depending on
  // initialization order between files.
  static std::vector<std::string> log;
  return log;
}
void resetA() { calls().push_back("a"); }
void resetB() { calls().push_back("b"); }
void resetC() { calls().push_back("c"); }
// A reset that reads the registry while the resets run.
void resetReadingRegistry() {
  // The size is read while the resets are running, which shows whether the registry stays whole
  // and usable at that point.
  calls().push_back("reader saw " + std::to_string(registeredStateResets().size()));
}

// A reset call also runs resets that are not under test; filtering keeps just the given names, in
// call order and with repeats, so a double call would show.
std::vector<std::string> callsOf(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& c : calls())
    if (std::find(names.begin(), names.end(), c) != names.end()) out.push_back(c);
  return out;
}

// The registered entry of name, copied out of the registry.
std::optional<StateResetEntry> findEntry(const std::string& name) {
  for (const StateResetEntry& e : registeredStateResets())
    if (e.name == name) return e;
  return std::nullopt;
}

class StateRegistryTest : public ::testing::Test {
protected:
  void SetUp() override { calls().clear(); }
  void TearDown() override {
    for (const char* name : {"test a", "test b", "test c", "test reader"})
      unregisterStateReset(name);
    calls().clear();
  }
};

TEST_F(StateRegistryTest, PerRunResetsRunOnBothPerProcessOnlyOnProcessReset) {
  registerStateReset("test a", StateScope::PerRun, &resetA);
  registerStateReset("test b", StateScope::PerProcess, &resetB);
  registerStateReset("test c", StateScope::PerRun, &resetC);

  resetRunState();
  EXPECT_EQ(callsOf({"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));

  // Without clearing, the a and c of the run reset would come first in the next comparison.
  calls().clear();
  resetProcessState();
  // Every reset once, in the order of registration.
  EXPECT_EQ(callsOf({"a", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(StateRegistryTest, RegisteringANameAgainReplacesItsEntry) {
  registerStateReset("test a", StateScope::PerRun, &resetA);
  // The count includes entries registered elsewhere, so it is taken after the first registration
  // and compared with itself rather than with a fixed number.
  const std::size_t count = registeredStateResets().size();
  registerStateReset("test a", StateScope::PerProcess, &resetB);
  EXPECT_EQ(registeredStateResets().size(), count);
  const std::optional<StateResetEntry> e = findEntry("test a");
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->scope == StateScope::PerProcess);

  // The new entry is per process, so a run reset must call neither the old function nor the new
  // one.
  resetRunState();
  EXPECT_TRUE(callsOf({"a", "b"}).empty());
  resetProcessState();
  EXPECT_EQ(callsOf({"a", "b"}), (std::vector<std::string>{"b"}));
}

TEST_F(StateRegistryTest, UnregisteredResetNoLongerRuns) {
  registerStateReset("test a", StateScope::PerRun, &resetA);
  EXPECT_TRUE(unregisterStateReset("test a"));
  EXPECT_FALSE(unregisterStateReset("test a"));
  EXPECT_FALSE(findEntry("test a").has_value());
  resetProcessState();
  EXPECT_TRUE(callsOf({"a"}).empty());
}

TEST_F(StateRegistryTest, AResetMayUseTheRegistry) {
  registerStateReset("test reader", StateScope::PerRun, &resetReadingRegistry);
  // Measured after the reader is registered, so it must equal the size the reader logs during the
  // run.
  const std::size_t count = registeredStateResets().size();
  resetRunState();
  EXPECT_NE(std::find(calls().begin(), calls().end(), "reader saw " + std::to_string(count)),
            calls().end());
}

TEST_F(StateRegistryTest, MissingResetFunctionIsFatal) {
  QB_EXPECT_FATAL(registerStateReset("test a", StateScope::PerRun, nullptr),
                  "no reset function given for the process state test a\n");
}

TEST(CommonStateTest, ConsoleSwitchReadsTheInstalledFlag) {
  EXPECT_FALSE(noConsoleOutput());
  bool flag = false;
  setNoConsoleOutputSwitch(&flag);
  // The switch keeps the address and not the value: setting flag afterwards changes the answer
  // without a second install.
  EXPECT_FALSE(noConsoleOutput());
  flag = true;
  EXPECT_TRUE(noConsoleOutput());
  // The pointer has to go before flag leaves scope, or the switch would point to a dead variable.
  setNoConsoleOutputSwitch(nullptr);
  EXPECT_FALSE(noConsoleOutput());
}

TEST(CommonStateTest, EveryItemIsResetByItsScope) {
  // Being static, it can be used in a lambda without a capture, and its address stays valid for as
  // long as the switch holds it.
  static const bool silenced = true;
  // Each item names a piece of state and its scope, then gives one lambda that moves it off its
  // start value and one that reports whether the start value is back.
  qbtest::expectStateItemsReset({
      {"console: no-console-output switch", StateScope::PerRun,
       [] { setNoConsoleOutputSwitch(&silenced); }, [] { return !noConsoleOutput(); }},
      {"crash-report numbers", StateScope::PerProcess,
       [] {
         versionNumber = 3;
         scriptNumber = 12;
       },
       [] { return versionNumber == 0 && scriptNumber == 0; }},
      {"configuration-maker instance", StateScope::PerProcess,
       [] {
         // All the fields tested below are changed, so a reset that forgets one of them is
         // noticed.
         configMakerInstance.found = true;
         configMakerInstance.counter = 4;
         configMakerInstance.fileName = "cases.txt";
         configMakerInstance.groupNames = {"wmax"};
         configMakerInstance.indices = {1};
         configMakerInstance.alternatives = {"2.5"};
         configMakerInstance.name = "case_wmaxi1";
       },
       [] {
         const ConfigMakerInstance& c = configMakerInstance;
         return !c.found && c.counter == 0 && c.fileName.empty() && c.groupNames.empty() &&
                c.indices.empty() && c.alternatives.empty() && c.name.empty();
       }},
      {"fatal handler", StateScope::PerProcess,
       [] { setFatalHandler([](const FatalEvent&) { throw 1; }); },
       [] {
         // The current handler is read by swapping in an empty one, so it must be put back before
         // returning.
         FatalHandler current = setFatalHandler(FatalHandler());
         using Plain = void (*)(const FatalEvent&);
         // target yields a pointer only if the stored callable is a plain function pointer. For
         // the throwing lambda it is null, so the null test has to come before the comparison.
         const Plain* plain = current.target<Plain>();
         const bool isDefault = plain && *plain == &defaultFatalHandler;
         setFatalHandler(current);
         return isDefault;
       }},
      {"visualisation component counts", StateScope::PerProcess,
       [] {
         // Pair (3, 4) already has the count 35 and is overridden, while (3, 11) has none and is
         // added. A reset must restore the first and remove the second.
         setVisFieldComponentCount(3, 4, 20);
         setVisFieldComponentCount(3, 11, 7);
       },
       [] {
         return getVisFieldComponentCount(3, 4) == 35 && !hasVisFieldComponentCount(3, 11);
       }},
  });
}

TEST(CommonStateTest, CrashReportAfterAResetCarriesTheStartNumbers) {
  versionNumber = 5;
  scriptNumber = 9;
  resetProcessState();
  QB_EXPECT_FATAL(QB_FATAL("after reset"), "after reset");
  // rfind with position 0 can match only at the start, so this checks that the report begins with
  // both numbers at 0.
  EXPECT_EQ(qbtest::readFileOrEmpty("crash_report.txt").rfind("vn\t0\tsn\t0\tIn ", 0), 0u);
}

// The field-kind names are a constant table: no reset leaves them empty or partial, and a reset
// brings back the full table after a test installed one of its own.
class InstalledPhyFNamesTest : public ::testing::Test {
protected:
  const std::vector<std::pair<int, std::string>> table = {
      {-1, "None"}, {0, "Void"}, {1, "Disp"}, {2, "Vel"}, {3, "StrnL"}, {40, "EME"}, {127, "EMuHt"}};
  // Puts the built-in names back after a test that installed its own table, since the names are
  // shared by the whole process.
  void TearDown() override { resetPhyFShortNames(); }

  void expectWholeTable() {
    for (const auto& entry : table) {
      SCOPED_TRACE(entry.second);
      std::string name;
      getPhyFName(static_cast<phyF>(entry.first), name, 1);
      EXPECT_EQ(name, entry.second);
      // The way back from name to number is checked for positive kinds only.
      if (entry.first > 0) {
        EXPECT_EQ(read_phyFld(entry.second), entry.first);
      }
    }
  }
};

TEST_F(InstalledPhyFNamesTest, ResetsKeepTheWholeTable) {
  const std::optional<StateResetEntry> e = findEntry("field-kind names");
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->scope == StateScope::PerProcess);
  expectWholeTable();
  resetRunState();
  expectWholeTable();
  resetProcessState();
  expectWholeTable();
  // A second process reset in a row must also leave the names complete.
  resetProcessState();
  expectWholeTable();
}

TEST_F(InstalledPhyFNamesTest, AnInstalledTableHoldsUntilAResetBringsBackTheFullOne) {
  // The installed table has a single entry with a name that differs from the built-in "Disp", so
  // the lookups below show which table is active.
  setPhyFShortNames({{1, "Displacement"}});
  std::string name;
  getPhyFName(static_cast<phyF>(1), name, 1);
  EXPECT_EQ(name, "Displacement");
  // The names are per-process state, so a run reset must leave the installed table in place.
  resetRunState();
  getPhyFName(static_cast<phyF>(1), name, 1);
  EXPECT_EQ(name, "Displacement");
  resetProcessState();
  expectWholeTable();
}

} // namespace
