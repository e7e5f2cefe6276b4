// The first-equal scan of a generated batch: about 2000 scripts (orders, resolutions, multicell
// values and a ten-value flag-data level, with the solver option given twice so that the second
// half repeats the first), each compared with every earlier one until an equivalent is found
// (PhyConfigMaker equivalence as the numbering uses it), against a plain loop that compares the
// same fields in the same order on flat copies. The smoke run checks that both sides find the
// same first-equal list. The time of the whole "-g" generation of that batch is printed too.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/commonfunctions.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// main writes this text to the file that the kept generator reads. The checks at the end expect
// 2000 scripts whose second half repeats the first, so a change to the ranges here must go with a
// change to those checks.
const char* const kGeneratorFile =
    "subConfigNames n 1 sc 0 m 1 e o 1 v 0 nm sub.txt\n"
    "pMax1 5 resMax1 512 optionS n 1 v 0\n"
    "additionalSets n 1 s k t flgDat a 1 h h 1 v a l s 1 1\n"
    "{ name mesh mapLoc 0 gFlgVals { sz 1 locInMap 0 { name grid loc 0 dataSetSize 10\n"
    "  dataSets n 1 dataSet 0 { indices step st 1 step 1 } } } } } e\n"
    "end\n";

// The fields of one script that the equivalence compares, flat.
struct FlatDataSet {
  int key = 0, loc = 0;
  std::string name;
  std::vector<std::vector<std::vector<int>>> flags;
  std::vector<std::vector<int>> indices;
  // The rows of the source joined end to end: rows {1, 2} and {3} become 1, 2, 3, so the tolerance
  // test runs over a single array.
  std::vector<double> vals;
};
// Filled by flatten and read by flatEqual. Both address the two integer arrays by position, so a
// new field must enter flatten at one fixed slot and the array sizes and loop bounds must grow
// together.
struct FlatScript {
  int ints[12] = {};
  int pMax4[4] = {};
  // Also stored in blockInts[7]; equal scripts therefore have it compared twice.
  int pOrder = 0;
  std::vector<int> option;
  double time = 0, wavespeed = 0;
  int type = 0, mapLoc = 0;
  std::string setName;
  std::vector<FlatDataSet> sets;
  int blockInts[12] = {};
  double tolBase = 0;
  std::string subConfigName;
};

// Needs at least one sub-configuration maker and one genFlgVal entry, since the first of each is
// read without a test. Only those first ones are copied, but both container sizes go into ints, so
// scripts with different counts still differ.
FlatScript flatten(const PhyConfigMaker& m) {
  FlatScript f;
  const int ints[12] = {m.dimension, m.resolution, m.multicell, m.multicellSet, m.numConfig,
                        m.useNumberTag, m.frontSet, m.front, m.b_actualConfigFileName,
                        m.wavespeedSet, static_cast<int>(m.genFlgVal.size()),
                        static_cast<int>(m.subConfigMakers.size())};
  std::copy(ints, ints + 12, f.ints);
  std::copy(m.pMax4MonomialBasis, m.pMax4MonomialBasis + 4, f.pMax4);
  const PhySubConfigMaker& b = *m.subConfigMakers[0];
  f.pOrder = b.pOrder;
  f.option = b.option;
  f.time = m.time;
  f.wavespeed = m.wavespeed;
  const auto& entry = *m.genFlgVal.begin();
  f.type = entry.first;
  f.mapLoc = entry.second.mapLoc;
  f.setName = entry.second.name;
  // The sets keep the order of the source container, because flatEqual pairs them by position.
  for (const auto& keyed : entry.second.gFlgVals) {
    FlatDataSet s;
    s.key = keyed.first;
    s.loc = keyed.second.loc;
    s.name = keyed.second.name;
    s.flags = keyed.second.flags;
    s.indices = keyed.second.indices;
    for (const auto& row : keyed.second.vals) s.vals.insert(s.vals.end(), row.begin(), row.end());
    f.sets.push_back(std::move(s));
  }
  const int blockInts[12] = {b.errorExponentA, b.errorExponentB, b.star_interior,
                             b.starInteriorSet, b.star_boundary, b.starBoundarySet, b.optionSet,
                             b.pOrder, b.order_extrusion, b.adaptiveTolerance, b.refSolutionSet,
                             b.basisT};
  std::copy(blockInts, blockInts + 12, f.blockInts);
  f.tolBase = b.tolBase;
  f.subConfigName = b.subConfigName;
  return f;
}

// Leaves at the first difference, with the plain integers tested before strings, nested vectors
// and tolerances. Integers and names must match exactly; doubles go through areClose.
bool flatEqual(const FlatScript& a, const FlatScript& b) {
  for (int i = 0; i < 12; ++i)
    if (a.ints[i] != b.ints[i]) return false;
  for (int i = 0; i < 4; ++i)
    if (a.pMax4[i] != b.pMax4[i]) return false;
  if (a.pOrder != b.pOrder || a.option != b.option) return false;
  if (!areClose(a.time, b.time, 1e-6) || !areClose(a.wavespeed, b.wavespeed, 1e-4)) return false;
  // The set counts are compared before the loop below, which indexes b.sets with the bound of
  // a.sets.
  if (a.type != b.type || a.mapLoc != b.mapLoc || a.setName != b.setName ||
      a.sets.size() != b.sets.size())
    return false;
  for (std::size_t k = 0; k < a.sets.size(); ++k) {
    const FlatDataSet& x = a.sets[k];
    const FlatDataSet& y = b.sets[k];
    // Equal value counts are required here for the same reason: the next loop reads y.vals up to
    // the size of x.vals.
    if (x.key != y.key || x.loc != y.loc || x.name != y.name || x.flags != y.flags ||
        x.indices != y.indices || x.vals.size() != y.vals.size())
      return false;
    for (std::size_t i = 0; i < x.vals.size(); ++i)
      if (!areClose(x.vals[i], y.vals[i], 1e-6)) return false;
  }
  for (int i = 0; i < 12; ++i)
    if (a.blockInts[i] != b.blockInts[i]) return false;
  return areClose(a.tolBase, b.tolBase, 1e-6) && a.subConfigName == b.subConfigName;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("script generator: first-equal scan vs a plain loop on flat copies", opt);

  // The batch is generated in a folder of its own.
  const std::filesystem::path home = std::filesystem::current_path();
  // The process id in the name keeps two runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qb_scriptgen_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "config");
  // The configuration paths used below are relative, so the working folder has to change before
  // the file is read; home was taken earlier for the way back.
  std::filesystem::current_path(folder);
  PhyRefSln::installOptionDefaults();
  registerScriptGenerator();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the generation starts.
  std::ofstream(folder / "config" / "_configScriptGenerator_v_101.txt") << kGeneratorFile;

  // The whole "-g" generation of the batch, once.
  const auto t0 = std::chrono::steady_clock::now();
  generateConfigScripts(0, 101);
  const double generationSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // The same batch, kept for the scan.
  PhyConfigMakerGeneratorSL g;
  // The qualified calls run the base class's step and the unqualified ones that of the generator's
  // own class, so each level sets its names and reads the same file.
  g.PhyConfigMakerGenerator::setDefaultFileNames();
  g.setDefaultFileNames();
  g.PhyConfigMakerGenerator::read("config/_configScriptGenerator_v_101.txt");
  g.read("config/_configScriptGenerator_v_101.txt");
  g.initScript();
  g.setOptionRanges();
  g.buildValueTree();
  g.generateScripts();
  const std::size_t n = g.sorted.size();
  std::vector<FlatScript> flat;
  // flat keeps the order of g.sorted, so an index means the same script in firstEqual and
  // flatFirst.
  for (const PhyConfigMakerExt& s : g.sorted) flat.push_back(flatten(s.val));

  std::vector<int> flatFirst(n, 0);
  auto ours = [&] {
    g.numberScripts();
    qbbench::keep(g.firstEqual.data());
  };
  auto base = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      // A script without an earlier equal stops at j == i and gets its own index: for scripts A,
      // B, A the list is 0, 1, 0.
      std::size_t j = 0;
      while (j < i && !flatEqual(flat[j], flat[i])) ++j;
      flatFirst[i] = static_cast<int>(j);
    }
    qbbench::keep(flatFirst.data());
  };
  ours();
  base();
  long comparisons = 0;
  // A script that is its own first was compared with all i earlier ones, a repeat with firstEqual
  // + 1 of them. For A, B, A that is 0 + 1 + 1 = 2; for 1000 distinct scripts given twice it is
  // 499500 + 500500 = 1000000.
  for (std::size_t i = 0; i < n; ++i) comparisons += g.firstEqual[i] == static_cast<int>(i)
                                                         ? static_cast<long>(i)
                                                         : g.firstEqual[i] + 1;
  rep.check(n == 2000, "the batch holds 2000 scripts");
  rep.check(g.firstEqual == flatFirst, "both sides find the same first-equal list");
  // With n = 2000 the last script, 1999, must find its equal at 999.
  rep.check(g.firstEqual[n - 1] == static_cast<int>(n / 2 - 1),
            "the scripts of the doubled option repeat the first half");
  std::printf("batch: %zu scripts, %ld comparisons per scan; \"-g\" generation of the batch: %.3f s\n",
              n, comparisons, generationSeconds);

  rep.add(qbbench::comparePair("first-equal scan, 2000 scripts", opt, ours, base));
  // The working folder is left before it is removed. The error_code form of remove_all reports a
  // file system failure without throwing, so a failed cleanup doesn't stop the report.
  std::filesystem::current_path(home);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return rep.finish();
}
