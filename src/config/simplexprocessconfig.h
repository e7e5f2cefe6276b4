// The base of the post-processing configuration: it owns the simplex-to-simplex sets and the
// simplex-to-void processes of a run's post-processing and places them in two trees addressed by
// index paths, so that the post-processing finds, at any position of its nested loops, the sets
// and processes that act there.
//
// The sets and processes are records of the post-processing, which sits above the run
// configuration; they are only declared here. The base is a template over the simplex type and is
// instantiated where they are complete. Of a set it uses `print(std::ostream&)` and the timer link
// `opTimer` (RunTimer*); of a process `print(std::ostream&)`, `finalize()` and the timer links
// `opTimer` and `finalizationTimer` (RunTimer*, null when the process is not timed).
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/commonclasses.h"
#include "common/console.h"
#include "common/dtree.h"
#include "common/dtreeoperators.h"
#include "common/fatalerror.h"

namespace qb {

class PhySimplex;
template <class Simplex>
class simp2SimpSet;
template <class Simplex>
class TreeObjectProcess;

// The value of a node of a process tree: the sets or processes placed there, each with the
// reference number its generator gave it, in placement order. Not owned.
template <class Process>
using ProcessRefList = std::vector<std::pair<Process*, int>>;

// Which set or process (treeGenIndex) the index-value generator tivgs[tvigIndex] places.
struct TreeIndexPair {
  int treeGenIndex = 0;
  int tvigIndex = 0;
};

// The text form of a process tree: every node with "\nsz\t", its entry count, a line end and, per
// entry, "ref\t", the reference, "\tval\t", the entry's own print and a line end.
template <class Process>
std::ostream& operator<<(std::ostream& out, const dtree<ProcessRefList<Process>>& tree) {
  writeDTreeText(out, tree, [](std::ostream& o, const ProcessRefList<Process>& refs) {
    o << "\nsz\t" << refs.size() << '\n';
    for (const auto& entry : refs) {
      o << "ref\t" << entry.second << "\tval\t";
      entry.first->print(o);
      o << '\n';
    }
  });
  return out;
}

template <class Simplex>
class SimplexProcessConfig {
public:
  using Set = simp2SimpSet<Simplex>;
  using Process = TreeObjectProcess<Simplex>;

  std::vector<std::unique_ptr<Set>> simp2SimpVec;
  // One per set, for its operations.
  std::vector<RunTimer> s2sOpTimers;
  std::vector<std::unique_ptr<Process>> simp2VoidOpVec;
  // One per process, for its process calls and for its finalize call.
  std::vector<RunTimer> s2vOpTimers;
  std::vector<RunTimer> s2vFinalizationTimers;
  std::vector<dTreeIndValGen> tivgs;
  std::vector<TreeIndexPair> treeIndexSimplex2Simplex;
  std::vector<TreeIndexPair> treeIndexSimplex2Void;
  dtree<ProcessRefList<Set>> SimplexSet2SimplexSetTree;
  dtree<ProcessRefList<Process>> SimplexSet2VoidTree;
  // Only printed here.
  bool addStartSimplexSet_2Tree = true;
  // Gives every set and process its timers when the trees are set up.
  bool timeOperations = false;

  SimplexProcessConfig() = default;
  SimplexProcessConfig(const SimplexProcessConfig&) = delete;
  SimplexProcessConfig& operator=(const SimplexProcessConfig&) = delete;
  // Deletes the sets and the processes, then the trees, which only refer to them.
  virtual ~SimplexProcessConfig() {
    simp2SimpVec.clear();
    simp2VoidOpVec.clear();
  }

  // Places every set and process at the paths its index-value generator yields, once for every
  // value the generator gives a path (that value is the reference number); nodes are made on
  // demand. A pair naming a missing set, process or generator, and a negative path entry, stop.
  virtual void setupTrees();
  virtual void printTrees(std::ostream& out);
  virtual void initialize() { setupTrees(); }
  // Finalizes the processes in list order, timing each finalize call where the process is timed.
  virtual void finalizeProcesses();

private:
  template <class P>
  static P& entryOf(const std::vector<std::unique_ptr<P>>& list, std::size_t k, const char* what) {
    if (!list[k]) QB_FATAL(std::string(what) + " " + std::to_string(k) + " is missing\n");
    return *list[k];
  }
  template <class P>
  void place(const TreeIndexPair& pair, std::size_t k, const char* pairList,
             const std::vector<std::unique_ptr<P>>& list, const char* what,
             dtree<ProcessRefList<P>>& tree);
  template <class P>
  void printList(std::ostream& out, const char* name,
                 const std::vector<std::unique_ptr<P>>& list, const char* what);
};

template <class Simplex>
template <class P>
void SimplexProcessConfig<Simplex>::place(const TreeIndexPair& pair, std::size_t k,
                                          const char* pairList,
                                          const std::vector<std::unique_ptr<P>>& list,
                                          const char* what, dtree<ProcessRefList<P>>& tree) {
  const std::string entry = std::string(pairList) + " entry " + std::to_string(k) + " names ";
  if (pair.treeGenIndex < 0 || static_cast<std::size_t>(pair.treeGenIndex) >= list.size())
    QB_FATAL(entry + what + " " + std::to_string(pair.treeGenIndex) + " of " +
             std::to_string(list.size()) + "\n");
  if (pair.tvigIndex < 0 || static_cast<std::size_t>(pair.tvigIndex) >= tivgs.size())
    QB_FATAL(entry + "index-value generator " + std::to_string(pair.tvigIndex) + " of " +
             std::to_string(tivgs.size()) + "\n");
  P& process = entryOf(list, static_cast<std::size_t>(pair.treeGenIndex), what);
  std::vector<std::vector<int>> paths;
  std::vector<std::vector<int>> references;
  const int m = tivgs[static_cast<std::size_t>(pair.tvigIndex)].generate(paths, references);
  for (int i = 0; i < m; ++i) {
    const std::size_t n = static_cast<std::size_t>(i);
    for (int reference : references[n]) tree.access(paths[n], 0).emplace_back(&process, reference);
  }
}

template <class Simplex>
void SimplexProcessConfig<Simplex>::setupTrees() {
  std::ostream& con = console();
  con << "\nPostProcess:\t\n\tsetting up trees...\n";
  if (timeOperations) {
    s2sOpTimers.resize(simp2SimpVec.size());
    con << "\n\t\ts2s sz\t" << simp2SimpVec.size();
    for (std::size_t i = 0; i < simp2SimpVec.size(); ++i) {
      con << "\t" << i;
      entryOf(simp2SimpVec, i, "simplex-to-simplex set").opTimer = &s2sOpTimers[i];
    }
    s2vOpTimers.resize(simp2VoidOpVec.size());
    s2vFinalizationTimers.resize(simp2VoidOpVec.size());
    con << "\n\t\ts2v sz\t" << simp2VoidOpVec.size();
    for (std::size_t i = 0; i < simp2VoidOpVec.size(); ++i) {
      con << "\t" << i;
      Process& process = entryOf(simp2VoidOpVec, i, "simplex-to-void process");
      process.opTimer = &s2vOpTimers[i];
      process.finalizationTimer = &s2vFinalizationTimers[i];
    }
  }
  con << "\n\t\tupdateTree s2s sz\t" << treeIndexSimplex2Simplex.size();
  for (std::size_t k = 0; k < treeIndexSimplex2Simplex.size(); ++k) {
    con << "\t" << k;
    place(treeIndexSimplex2Simplex[k], k, "treeIndexSimplex2Simplex", simp2SimpVec,
          "simplex-to-simplex set", SimplexSet2SimplexSetTree);
  }
  con << "\n\t\tupdateTree s2v sz\t" << treeIndexSimplex2Void.size();
  for (std::size_t k = 0; k < treeIndexSimplex2Void.size(); ++k) {
    con << "\t" << k;
    place(treeIndexSimplex2Void[k], k, "treeIndexSimplex2Void", simp2VoidOpVec,
          "simplex-to-void process", SimplexSet2VoidTree);
  }
  if (timeOperations) {
    for (RunTimer& t : s2sOpTimers) t.clearTimes();
    for (RunTimer& t : s2vOpTimers) t.clearTimes();
    for (RunTimer& t : s2vFinalizationTimers) t.clearTimes();
  }
  con << "\n end pp general initialize\n";
}

template <class Simplex>
template <class P>
void SimplexProcessConfig<Simplex>::printList(std::ostream& out, const char* name,
                                              const std::vector<std::unique_ptr<P>>& list,
                                              const char* what) {
  out << name << "\tsz\t" << list.size() << '\n';
  for (std::size_t i = 0; i < list.size(); ++i) {
    out << "ind" << i << '\n';
    entryOf(list, i, what).print(out);
  }
  out << '\n';
}

template <class Simplex>
void SimplexProcessConfig<Simplex>::printTrees(std::ostream& out) {
  printList(out, "simp2SimpVec", simp2SimpVec, "simplex-to-simplex set");
  printList(out, "simp2VoidOpVec", simp2VoidOpVec, "simplex-to-void process");
  out << "tivgs\tsz\t" << tivgs.size() << '\n';
  for (std::size_t i = 0; i < tivgs.size(); ++i) out << "ind" << i << '\n' << tivgs[i];
  out << '\n';
  const std::pair<const char*, const std::vector<TreeIndexPair>*> pairLists[] = {
      {"treeIndexSimplex2Simplex", &treeIndexSimplex2Simplex},
      {"treeIndexSimplex2Void", &treeIndexSimplex2Void}};
  for (const auto& pairs : pairLists) {
    out << pairs.first << "\tsz\t" << pairs.second->size() << '\n';
    for (std::size_t k = 0; k < pairs.second->size(); ++k) {
      const TreeIndexPair& p = (*pairs.second)[k];
      out << "ind" << k << '\n'
          << "treeGenIndex\t" << p.treeGenIndex << '\t' << "tvigIndex\t" << p.tvigIndex << '\t';
    }
    out << '\n';
  }
  out << "SimplexSet2SimplexSetTree\n" << SimplexSet2SimplexSetTree << '\n';
  out << "SimplexSet2VoidTree\n" << SimplexSet2VoidTree << '\n';
  out << "addStartSimplexSet_2Tree\n" << (addStartSimplexSet_2Tree ? 1 : 0) << '\n';
}

template <class Simplex>
void SimplexProcessConfig<Simplex>::finalizeProcesses() {
  for (std::size_t i = 0; i < simp2VoidOpVec.size(); ++i) {
    Process& process = entryOf(simp2VoidOpVec, i, "simplex-to-void process");
    RunTimer* timer = process.finalizationTimer;
    if (timer) timer->restart();
    process.finalize();
    if (timer) timer->accumulate();
  }
}

}  // namespace qb
