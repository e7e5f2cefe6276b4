/*
 * Runs SimplexProcessConfig over a test simplex type whose sets and processes report their
 * creation, deletion and finalization to a Tally. The tests fill the lists of owned objects, the
 * generators and the index pairs that join the two, then call setupTrees, which expands the pairs
 * into two trees of raw pointers and, when timing is on, links objects to timers kept in the
 * configuration. Lists, pairs and the timing flag must be in place before setupTrees, and
 * finalizeProcesses comes after it. A Tally must outlive its configuration, because the
 * destructors write to it.
 */
#include "config/simplexprocessconfig.h"

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

// A simplex type of the tests; the sets and processes over it record what is done to them.
struct TestSimplex {};

// Held by reference in the objects it counts, so each test declares it before the configuration
// that owns them; locals are destroyed in reverse order, and the last decrement then still finds
// it alive.
struct Tally {
  int liveSets = 0;
  int liveProcesses = 0;
  std::vector<std::string> finalized;
};

}  // namespace

namespace qb {

// An explicit specialization has to be declared before the first use that would instantiate the
// template for TestSimplex, so it stands ahead of the Config alias, in the namespace of the
// template itself.
template <>
class simp2SimpSet<TestSimplex> {
public:
  simp2SimpSet(std::string nameIn, Tally& tallyIn) : name(std::move(nameIn)), tally(tallyIn) {
    ++tally.liveSets;
  }
  // Virtual, like print, so that a derived set is destroyed fully through a base pointer. A set
  // that is never deleted leaves liveSets above zero, which the destruction test looks for.
  virtual ~simp2SimpSet() { --tally.liveSets; }
  virtual void print(std::ostream& out) { out << "set " << name; }

  // Not owned. Stays null unless setupTrees runs with timeOperations on; then it points into the
  // configuration's timer vector and is valid only as long as that vector is not reallocated.
  RunTimer* opTimer = nullptr;
  std::string name;
  Tally& tally;
};

template <>
class TreeObjectProcess<TestSimplex> {
public:
  TreeObjectProcess(std::string nameIn, Tally& tallyIn) : name(std::move(nameIn)), tally(tallyIn) {
    ++tally.liveProcesses;
  }
  virtual ~TreeObjectProcess() { --tally.liveProcesses; }
  // The name is recorded before the pause, so the order in the tally is the order in which the
  // calls began. The pause gives the measured duration a known lower bound.
  virtual void finalize() {
    tally.finalized.push_back(name);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  virtual void print(std::ostream& out) { out << "process " << name; }

  RunTimer* opTimer = nullptr;
  // Separate from opTimer, and allowed to be null: finalizeProcesses then still calls finalize but
  // measures nothing for this process.
  RunTimer* finalizationTimer = nullptr;
  std::chrono::milliseconds pause{0};
  std::string name;
  Tally& tally;
};

}  // namespace qb

using namespace qb;

namespace {

using Config = SimplexProcessConfig<TestSimplex>;
using Set = simp2SimpSet<TestSimplex>;
using Process = TreeObjectProcess<TestSimplex>;
using Placements = std::map<std::vector<int>, std::vector<std::pair<std::string, int>>>;

// Every index tuple of the box [lo, hi] (inclusive, first level slowest) with the value interval
// [from, to]. With lo empty: the root alone.
dTreeIndValGen boxGenerator(std::vector<int> lo, std::vector<int> hi, int from, int to) {
  dTreeIndValGen gen;
  gen.indMin = lo;
  gen.indMax = hi;
  gen.indStep.assign(lo.size(), 1);
  // The second number names a path entry that the value depends on, and -1 means none, so the
  // bounds are plain values. A test that sets {0, 0} instead makes the interval at path (2) start
  // at 2. If from is greater than to, the interval is empty and the generator places nothing.
  gen.opSetMin = {from, -1};
  gen.opSetMax = {to, -1};
  gen.opSetStep = {1, -1};
  // Upper bounds count as members: 3 to 4 with step 1 gives the two values 3 and 4, and a box with
  // lo equal to hi still gives one path.
  gen.inclusiveIntervals = true;
  return gen;
}

// The non-empty node values of a process tree by path, entries named.
template <class P>
void collect(const dtree<ProcessRefList<P>>& node, Placements& out) {
  // The map entry is created inside the loop, so a node with an empty list leaves no key. Expected
  // placements can therefore leave out the nodes that exist only to reach deeper ones.
  for (const auto& entry : node.val) out[node.ind].emplace_back(entry.first->name, entry.second);
  for (const auto& child : node.children)
    if (child) collect(*child, out);
}

template <class P>
Placements placementsOf(const dtree<ProcessRefList<P>>& tree) {
  Placements p;
  collect(tree, p);
  return p;
}

// Runs the set-up with standard output captured and answers the text. The test framework allows
// one capture at a time, so this can't be called while another is open.
std::string setupOutput(Config& config) {
  testing::internal::CaptureStdout();
  config.setupTrees();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(SimplexProcessConfigTest, PlacesSetsAndProcessesAtEveryGeneratedPathUnderEveryValue) {
  Tally tally;
  Config config;
  config.simp2SimpVec.push_back(std::make_unique<Set>("A", tally));
  config.simp2SimpVec.push_back(std::make_unique<Set>("B", tally));
  for (const char* name : {"X", "Y", "Z"})
    config.simp2VoidOpVec.push_back(std::make_unique<Process>(name, tally));
  // Generator 0 spans 0 to 1 on the first level and 1 to 2 on the second, which gives the paths
  // (0,1), (0,2), (1,1) and (1,2).
  config.tivgs = {
      boxGenerator({0, 1}, {1, 2}, 3, 4),  // four paths, references 3 and 4 on each
      boxGenerator({2}, {2}, 2, 3),        // path (2), references 2 and 3
      boxGenerator({0}, {1}, 5, 4),        // paths but no reference: places nothing
      boxGenerator({}, {}, 0, 0),          // the root, reference 0
  };
  // The value interval of generator 1 starts at its path's first entry.
  config.tivgs[1].opSetMin = {0, 0};
  // A pair is {object index, generator index}. A goes where generator 0 points and, through {0,
  // 3}, also to the root; B goes to path (2).
  config.treeIndexSimplex2Simplex = {{0, 0}, {1, 1}, {0, 3}};
  // X and Y share generator 1 and so meet at path (2), X first because its pair comes first. Z
  // gets the generator with the empty interval. Y is placed a second time through generator 0.
  config.treeIndexSimplex2Void = {{0, 1}, {1, 1}, {2, 2}, {1, 0}};
  const std::string text = setupOutput(config);

  Placements sets;
  for (int a = 0; a <= 1; ++a)
    for (int b = 1; b <= 2; ++b) sets[{a, b}] = {{"A", 3}, {"A", 4}};
  sets[{2}] = {{"B", 2}, {"B", 3}};
  sets[{}] = {{"A", 0}};
  EXPECT_EQ(placementsOf(config.SimplexSet2SimplexSetTree), sets);

  // Two processes at one path keep their placement order; Z's generator yields nothing.
  Placements processes;
  processes[{2}] = {{"X", 2}, {"X", 3}, {"Y", 2}, {"Y", 3}};
  for (int a = 0; a <= 1; ++a)
    for (int b = 1; b <= 2; ++b) processes[{a, b}] = {{"Y", 3}, {"Y", 4}};
  EXPECT_EQ(placementsOf(config.SimplexSet2VoidTree), processes);

  // Nodes on the way are made on demand, with empty lists and their own paths.
  const auto& root = config.SimplexSet2SimplexSetTree;
  // Child slots run from 0 up to the largest index used. The paths begin with 0, 1 or 2, hence
  // three slots at the root; below child 0 the indices 1 and 2 are used, which again needs three
  // slots and leaves slot 0 as an empty node.
  ASSERT_EQ(root.nchild, 3);
  ASSERT_EQ(root.children[0]->nchild, 3);
  EXPECT_TRUE(root.children[0]->val.empty());
  EXPECT_TRUE(root.children[0]->children[0]->val.empty());
  EXPECT_EQ(root.children[0]->children[0]->ind, (std::vector<int>{0, 0}));
  EXPECT_EQ(root.children[1]->children[2]->level, 2);
  // The tree entry is the very pointer held by the list, not a copy of the set, so the list must
  // stay unchanged in ownership while the tree is in use.
  EXPECT_EQ(root.children[1]->children[2]->val.front().first, config.simp2SimpVec[0].get());

  // After sz comes the number of pairs, then the index of each pair as it is handled: 3 pairs give
  // 0 1 2. Without timing the two timer lines are absent.
  EXPECT_EQ(text, "\nPostProcess:\t\n\tsetting up trees...\n"
                  "\n\t\tupdateTree s2s sz\t3\t0\t1\t2"
                  "\n\t\tupdateTree s2v sz\t4\t0\t1\t2\t3"
                  "\n end pp general initialize\n");
  // Without timing nothing is linked to a timer.
  EXPECT_TRUE(config.s2sOpTimers.empty());
  EXPECT_EQ(config.simp2SimpVec[0]->opTimer, nullptr);
  EXPECT_EQ(config.simp2VoidOpVec[0]->finalizationTimer, nullptr);
}

TEST(SimplexProcessConfigTest, TimingLinksEverySetAndProcessToItsClearedTimers) {
  Tally tally;
  Config config;
  config.timeOperations = true;
  config.simp2SimpVec.push_back(std::make_unique<Set>("A", tally));
  config.simp2VoidOpVec.push_back(std::make_unique<Process>("X", tally));
  config.simp2VoidOpVec.push_back(std::make_unique<Process>("Y", tally));
  // A timer that already ran is cleared by the set-up.
  config.s2sOpTimers.resize(1);
  // The timer vector already has the size the set-up needs, so this checks that existing timers
  // are zeroed too, not just newly created ones. The check on times[1] before the set-up proves
  // that there was something to clear.
  config.s2sOpTimers[0].start();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  config.s2sOpTimers[0].accumulate();
  ASSERT_GT(config.s2sOpTimers[0].times[1], 0.0);

  // With timing on, one line for sets and one for processes come before the tree lines. The pair
  // lists are empty here, so both tree lines report size 0 with no indices after it.
  EXPECT_EQ(setupOutput(config), "\nPostProcess:\t\n\tsetting up trees...\n"
                                 "\n\t\ts2s sz\t1\t0"
                                 "\n\t\ts2v sz\t2\t0\t1"
                                 "\n\t\tupdateTree s2s sz\t0"
                                 "\n\t\tupdateTree s2v sz\t0"
                                 "\n end pp general initialize\n");
  ASSERT_EQ(config.s2sOpTimers.size(), 1u);
  ASSERT_EQ(config.s2vOpTimers.size(), 2u);
  ASSERT_EQ(config.s2vFinalizationTimers.size(), 2u);
  // Object i is tied to timer i by address. Resizing a timer vector after the set-up could move
  // the timers and leave these pointers dangling.
  EXPECT_EQ(config.simp2SimpVec[0]->opTimer, &config.s2sOpTimers[0]);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(config.simp2VoidOpVec[i]->opTimer, &config.s2vOpTimers[i]);
    EXPECT_EQ(config.simp2VoidOpVec[i]->finalizationTimer, &config.s2vFinalizationTimers[i]);
  }
  for (int k = 0; k < 7; ++k) EXPECT_EQ(config.s2sOpTimers[0].times[k], 0.0) << k;
  // No generator pair: the trees stay bare roots.
  EXPECT_EQ(config.SimplexSet2SimplexSetTree.nchild, 0);
  EXPECT_TRUE(config.SimplexSet2VoidTree.val.empty());
}

TEST(SimplexProcessConfigTest, FinalizesProcessesInOrderTimingThoseWithATimer) {
  Tally tally;
  Config config;
  for (const char* name : {"X", "Y", "Z"})
    config.simp2VoidOpVec.push_back(std::make_unique<Process>(name, tally));
  config.timeOperations = true;
  // Needed before finalizeProcesses, since this is where the timers are created and linked. The
  // text it answers is of no interest here and is dropped.
  setupOutput(config);
  // Timers count in seconds, so 5 ms is 0.005; the check below asks for 0.004 and leaves a
  // millisecond of slack.
  config.simp2VoidOpVec[1]->pause = std::chrono::milliseconds(5);
  config.simp2VoidOpVec[2]->finalizationTimer = nullptr;  // an untimed process is still finalized
  config.finalizeProcesses();
  EXPECT_EQ(tally.finalized, (std::vector<std::string>{"X", "Y", "Z"}));
  // Steady clock: the pause of Y's finalize call is in its timer. (An unpaused call has no upper
  // bound that holds on a loaded machine.)
  EXPECT_GE(config.s2vFinalizationTimers[1].times[1], 0.004);
  // The third timer exists in the vector but its process no longer points to it, so it keeps the
  // zero from the set-up although Z was finalized.
  EXPECT_EQ(config.s2vFinalizationTimers[2].times[1], 0.0);
}

TEST(SimplexProcessConfigTest, PrintsListsPairsAndTrees) {
  Tally tally;
  Config config;
  config.simp2SimpVec.push_back(std::make_unique<Set>("A", tally));
  config.simp2VoidOpVec.push_back(std::make_unique<Process>("X", tally));
  // The first generator yields path (1) with value 7, the second the root with value 0. The set
  // uses the first and the process the second, so one printed tree has children and the other is a
  // bare root.
  config.tivgs = {boxGenerator({1}, {1}, 7, 7), boxGenerator({}, {}, 0, 0)};
  config.treeIndexSimplex2Simplex = {{0, 0}};
  config.treeIndexSimplex2Void = {{0, 1}};
  config.addStartSimplexSet_2Tree = false;
  setupOutput(config);

  std::ostringstream generators;
  // The generators' own text is produced with their stream operator and spliced into the
  // expectation, so this test fixes where they are printed but not how they look.
  generators << "ind0\n" << config.tivgs[0] << "ind1\n" << config.tivgs[1];
  std::ostringstream out;
  config.printTrees(out);
  // Path (1) needs child slots 0 and 1, so the set tree reports nchild 2 and prints the unused
  // child 0 with size 0. An empty path is printed as a dash.
  EXPECT_EQ(out.str(), "simp2SimpVec\tsz\t1\nind0\nset A\n"
                       "simp2VoidOpVec\tsz\t1\nind0\nprocess X\n"
                       "tivgs\tsz\t2\n" + generators.str() + "\n"
                       "treeIndexSimplex2Simplex\tsz\t1\nind0\ntreeGenIndex\t0\ttvigIndex\t0\t\n"
                       "treeIndexSimplex2Void\tsz\t1\nind0\ntreeGenIndex\t0\ttvigIndex\t1\t\n"
                       "SimplexSet2SimplexSetTree\n"
                       "level\t0 nchild 2 ind  - \t\tval\t\nsz\t0\n\n"
                       "level\t1 nchild 0 ind 0\t\tval\t\nsz\t0\n\n"
                       "level\t1 nchild 0 ind 1\t\tval\t\nsz\t1\nref\t7\tval\tset A\n\n"
                       "\n"
                       "SimplexSet2VoidTree\n"
                       "level\t0 nchild 0 ind  - \t\tval\t\nsz\t1\nref\t0\tval\tprocess X\n\n"
                       "\n"
                       "addStartSimplexSet_2Tree\n0\n");
}

TEST(SimplexProcessConfigTest, BadPairsNegativePathsAndMissingEntriesStop) {
  // One bad set-up and the exact message it must stop with. voidList selects the pair list that
  // receives the pair, and dropProcess empties the process slot while the list keeps its length.
  struct Case {
    const char* what;
    bool voidList;
    TreeIndexPair pair;
    dTreeIndValGen generator;
    bool dropProcess;
    const char* message;
  };
  const dTreeIndValGen ok = boxGenerator({0}, {1}, 0, 0);
  const Case cases[] = {
      {"set index beyond the list", false, {1, 0}, ok, false,
       "treeIndexSimplex2Simplex entry 1 names simplex-to-simplex set 1 of 1\n"},
      {"negative set index", false, {-1, 0}, ok, false,
       "treeIndexSimplex2Simplex entry 1 names simplex-to-simplex set -1 of 1\n"},
      {"generator index beyond the list", false, {0, 1}, ok, false,
       "treeIndexSimplex2Simplex entry 1 names index-value generator 1 of 1\n"},
      {"negative generator index", true, {0, -2}, ok, false,
       "treeIndexSimplex2Void entry 1 names index-value generator -2 of 1\n"},
      {"process index beyond the list", true, {3, 0}, ok, false,
       "treeIndexSimplex2Void entry 1 names simplex-to-void process 3 of 1\n"},
      {"negative path entry", true, {0, 0}, boxGenerator({0, -2}, {0, -2}, 0, 0), false,
       "negative child index -2 in a tree path\n"},
      {"missing process", true, {0, 0}, ok, true, "simplex-to-void process 0 is missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tally tally;
    Config config;
    config.simp2SimpVec.push_back(std::make_unique<Set>("A", tally));
    config.simp2VoidOpVec.push_back(std::make_unique<Process>("X", tally));
    // The slot becomes null but the list still has size 1, so index 0 passes the range check and
    // the stop comes from the missing object instead.
    if (c.dropProcess) config.simp2VoidOpVec[0].reset();
    config.tivgs = {c.generator};
    std::vector<TreeIndexPair>& pairs =
        c.voidList ? config.treeIndexSimplex2Void : config.treeIndexSimplex2Simplex;
    // A good pair goes first, so the index messages have to name entry 1. They end in "of 1"
    // because the set list, the process list and the generator list hold one element each.
    pairs = {{0, 0}, c.pair};
    // The capture is opened and closed outside the call that stops, so it is ended in every case
    // and the next round can open its own. The progress text is thrown away; only the message is
    // compared.
    testing::internal::CaptureStdout();
    const std::string message = qbtest::stopMessageOf([&] { config.setupTrees(); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, c.message);
  }
}

TEST(SimplexProcessConfigTest, DestructionThroughTheBaseDeletesEachObjectOnce) {
  // A derived configuration that keeps the set-up of its base and counts it.
  struct Derived : Config {
    explicit Derived(bool& destroyedIn) : destroyed(destroyedIn) {}
    ~Derived() override { destroyed = true; }
    // The base version is called by its qualified name; a plain call would come back here and
    // recurse without end. The count shows that initialize reaches this override through virtual
    // dispatch.
    void setupTrees() override {
      ++setups;
      Config::setupTrees();
    }
    bool& destroyed;
    int setups = 0;
  };
  Tally tally;
  bool destroyed = false;
  {
    auto derived = std::make_unique<Derived>(destroyed);
    // Refers to the object, not to the pointer, so it stays valid when ownership moves to base
    // further down.
    Derived& d = *derived;
    d.simp2SimpVec.push_back(std::make_unique<Set>("A", tally));
    d.simp2VoidOpVec.push_back(std::make_unique<Process>("X", tally));
    d.simp2VoidOpVec.push_back(std::make_unique<Process>("Y", tally));
    // Each object sits at several nodes of its tree; the trees do not own them.
    d.tivgs = {boxGenerator({0, 0}, {2, 1}, 0, 1)};
    d.treeIndexSimplex2Simplex = {{0, 0}};
    d.treeIndexSimplex2Void = {{0, 0}, {1, 0}};
    d.timeOperations = true;
    testing::internal::CaptureStdout();
    d.initialize();  // the base's initialize is the set-up
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.setups, 1);
    // The box has 3 x 2 = 6 paths. Both processes sit at all of them with values 0 and 1, so the
    // 24 entries fall under 6 keys.
    EXPECT_EQ(placementsOf(d.SimplexSet2VoidTree).size(), 6u);
    // From here the object is deleted through a pointer to its base. This needs the base's virtual
    // destructor, and the destroyed flag shows that the derived one ran as well.
    std::unique_ptr<Config> base = std::move(derived);
    EXPECT_EQ(tally.liveSets, 1);
    EXPECT_EQ(tally.liveProcesses, 2);
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(tally.liveSets, 0);
  EXPECT_EQ(tally.liveProcesses, 0);
}
