/*
 * Exercises the numerics library's global state: what a reset puts back, when the shared simplex
 * power tables come into being, and when they reach disk. Setters write globals that later tests
 * in the same process would see, so the tests count on starting from default state. The file
 * checks also need the current directory to start out empty. One test starts this same executable
 * again in a child process to observe its static start-up.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "common/processstate.h"
#include "numerics/phybasis.h"
#include "numerics/phybasiselement.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "numerics/simplexpowertables.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace fs = std::filesystem;

namespace {

// C(n, k) by the multiplicative formula, independent of the tables.
int binomialCount(int n, int k) {
  // Multiplying before dividing keeps each division exact, because after step i the value is C(n -
  // k + i, i). For C(6, 3) it runs 4, 10, 20.
  long long c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return static_cast<int>(c);
}

// Prints nothing; it serves as a non-null printer whose presence can be detected.
void printNoCell(std::ostream&, const PhyIntCellBASE&) {}

double noScaling(const ptCoords&, VECTOR&, double&, const PhyElementAccess&) { return 0.0; }
void noCartesianUpdate(ptCoords&) {}
void noBasisUpdate(CellCrd&) {}

// Whether a cell print is installed: printing a cell without one stops.
bool cellPrintInstalled() {
  // A default cell is enough here, since the question is whether printing stops and not what it
  // prints.
  PhyIntCellBASE cell;
  std::ostringstream out;
  return !qbtest::fatalStopOf([&] { out << cell; });
}

// The static object outlives the call, so the address handed to the global setter stays valid
// until the reset clears it.
PhyPreCompute& someTables() {
  static PhyPreCompute tables;
  return tables;
}

PhyBasisTransfers& someTransfers() {
  static PhyBasisTransfers transfers;
  return transfers;
}

TEST(NumericsStateTest, EveryItemIsResetByItsScope) {
  // Each row gives a name, a scope, a setter that moves the item off its default, and a predicate
  // that is true when the item is back at its default. A new global needs a row whose predicate is
  // false right after its setter.
  qbtest::expectStateItemsReset({
      {"simplex power tables", StateScope::PerProcess, [] { v2d(); },
       [] { return !isV2dBuilt(); }},
      {"basis transfers", StateScope::PerRun, [] { basisTransfer = &someTransfers(); },
       [] { return basisTransfer == nullptr; }},
      {"cube half length", StateScope::PerProcess, [] { setCubeHalfLength(1.5); },
       [] { return getCubeHalfLength() == kDefaultCubeHalfLength; }},
      {"run precomputed tables", StateScope::PerRun, [] { setRunPreCompute(&someTables()); },
       [] { return runPreCompute() == nullptr; }},
      {"extrusion trace output", StateScope::PerProcess, [] { setExtrusionTraceOutput(true); },
       [] { return !extrusionTraceOutput(); }},
      {"point scaling", StateScope::PerProcess,
       [] {
         PointScaling s;
         s.computeScaledDim = &noScaling;
         setPointScaling(s);
       },
       [] { return getPointScaling().computeScaledDim == nullptr; }},
      {"point Cartesian update", StateScope::PerProcess,
       [] { setPointCartesianUpdate(&noCartesianUpdate); },
       [] { return getPointCartesianUpdate() == nullptr; }},
      {"block basis update", StateScope::PerProcess, [] { setBlockBasisUpdate(&noBasisUpdate); },
       [] { return getBlockBasisUpdate() == nullptr; }},
      {"integration-cell printers", StateScope::PerProcess,
       [] { setIntCellPrinters(printNoCell, nullptr); }, [] { return !cellPrintInstalled(); }},
  });
}

TEST(NumericsStateTest, PowerTablesAreBuiltOnFirstUseWithoutWritingAFile) {
  EXPECT_FALSE(isV2dBuilt());
  // The number of monomials of degree up to q in d variables is C(q + d, d), so d = 0 gives 1 at
  // each order.
  for (int d = 0; d <= 4; ++d)
    for (int q = 0; q <= SimplexPowerTables::kMaxOrder; ++q)
      EXPECT_EQ(v2d().getDof(d, q), binomialCount(q + d, d)) << "d " << d << " q " << q;
  EXPECT_TRUE(isV2dBuilt());
  EXPECT_EQ(v2d().pMax, 3);
  EXPECT_EQ(v2d().hierarchicalBasis3DSimplexPowers.size(),
            static_cast<std::size_t>(binomialCount(6, 3)));
  EXPECT_FALSE(fs::exists("_out_v2d.txt"));
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

TEST(NumericsStateTest, ConcurrentFirstUsesBuildOneTable) {
  constexpr int kThreads = 8;
  // Each thread writes its own slot, so no lock is needed. A slot stays null if its thread saw a
  // wrong count, and the comparison after the joins then fails.
  std::vector<const SimplexPowerTables*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&seen, i] {
      const SimplexPowerTables& t = v2d();
      if (t.getDof(3, 3) == binomialCount(6, 3)) seen[i] = &t;
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], &v2d()) << "thread " << i;
}

// The writer is explicit: the file holds the tables as the stream writer gives them.
TEST(NumericsStateTest, WritingTheTablesIsAnExplicitCall) {
  // Builds the tables first, so the absence of the file shows that building alone does not write
  // it.
  v2d();
  EXPECT_FALSE(fs::exists("_out_v2d.txt"));
  writeV2dFile();
  std::ostringstream expected;
  // A separately constructed object is printed, so the file is compared with fresh tables and not
  // with the shared ones.
  expected << SimplexPowerTables() << '\n';
  EXPECT_EQ(qbtest::readFileOrEmpty("_out_v2d.txt"), expected.str());
}

// This test program links the tables. Started again in this test's folder (it only lists its
// tests), its static start-up writes nothing there.
TEST(NumericsStateTest, ProgramStartWritesNoTablesFile) {
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    // The child leaves through _exit, which skips the exit handlers and stream buffers copied from
    // the parent. Codes 126 and 127 tell a failed redirection from a failed exec.
    if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) _exit(126);
    char program[] = "qb_numerics_tests";
    char listOnly[] = "--gtest_list_tests";
    char* argv[] = {program, listOnly, nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only after a normal exit, so this check must come first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

// A script that starts after another finds no basis transfers: the L2-hierarchic basis stops
// instead of reaching the previous run's tables.
TEST(NumericsStateTest, NextScriptDoesNotReachThePreviousTransfers) {
  PhyBasisTransfers transfers;
  // The list is indexed by dimension, so dimension 1 needs two entries. Order 1 in one dimension
  // has two functions, hence the 2 by 2 identity.
  transfers.l2HierarchicTransform.resize(2);
  transfers.l2HierarchicTransform[1].resize(2, 2);
  transfers.l2HierarchicTransform[1] = 1.0, 0.0, 0.0, 1.0;
  basisTransfer = &transfers;
  setCubeHalfLength(2.0);
  // The global points at a local object, so the reset also has to drop it before this test
  // returns.
  resetRunState();
  // The length scale is set once per process and stays for the next script.
  EXPECT_EQ(getCubeHalfLength(), 2.0);
  PhyBasis basis(1, L2HIERARCHIC, 1, 0, 0);
  VECTOR x(1), values;
  x(0) = 0.25;
  QB_EXPECT_FATAL(basis.computeValues(x, values),
                  "L2HIERARCHIC basis evaluated before its basis transfer is set up\n");
}

} // namespace
