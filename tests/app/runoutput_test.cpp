// What a real run writes: the standing-wave example at h = 1/4, p = 1 run by the program with and
// without "--verbose". Without it standard output holds the set-up summary, the warning with its
// place, the progress lines and the end summary; with it also every detail text of the run. Debug
// files of an earlier run are removed, and a run leaves no empty one ("ws.txt" only with
// "--verbose"). The results are the same either way.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apptestsupport.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kScript = "PhyStandingWave_h4_p1.txt";

// The example's inputs, copied into the working folder.
void copyExampleInputs() {
  const fs::path example = fs::path(QB_SOURCE_DIR) / "examples/elastodynamics/standing-wave-2d";
  for (const char* file : {kScript, "SLStandingWave_p1.txt", "postSolutionErrors.txt",
                           "_LatexFileStart.tex", "ppNormTables.txt"})
    fs::copy_file(example / file, file);
  for (const char* folder : {"formConfig", "config"})
    fs::copy(example / folder, folder, fs::copy_options::recursive);
  // The script's mesh, from the examples' shared meshes.
  fs::create_directories("meshes");
  for (const char* mesh : {"square4.meshn", "square4.phy"})
    fs::copy_file(example / "../../meshes" / mesh, fs::path("meshes") / mesh);
}

const std::vector<std::string> kDebugFiles = {
    "db.txt",
    "dbRetrievalBug.txt",
    "dbRetrievalFlipSign.txt",
    "dbRetrievalFlipSignNotSureWhichSign.txt",
    "ws.txt",
    "_ellipticSolverWarnings.txt",
    "_EHActiveComponents.txt",
    "dbKappaBC.txt",
    "FDcheck.txt",
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The run-log columns of the last line by name, without the time columns.
std::map<std::string, std::string> resultColumns() {
  const std::vector<std::string> lines = linesOf(qbtest::readFileOrEmpty("__logRuns.txt"));
  std::map<std::string, std::string> columns;
  if (lines.size() < 2) return columns;
  std::vector<std::string> names, values;
  for (std::istringstream in(lines.front()); !in.eof();) {
    std::string name;
    std::getline(in, name, '\t');
    names.push_back(name);
  }
  for (std::istringstream in(lines.back()); !in.eof();) {
    std::string value;
    std::getline(in, value, '\t');
    values.push_back(value);
  }
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i].rfind("CPU", 0) != 0 && names[i].rfind("sys", 0) != 0)
      columns[names[i]] = values[i];
  return columns;
}

// Runs the program on the example script in a child process; its standard output.
std::string runExample(const std::vector<std::string>& extraWords) {
  std::vector<std::string> words = {"-c", kScript};
  words.insert(words.end(), extraWords.begin(), extraWords.end());
  EXPECT_EXIT(apptest::mainInChild(words, {}), ::testing::ExitedWithCode(0), "");
  return qbtest::readFileOrEmpty("stdout.txt");
}

TEST(RunOutputTest, AQuietAndAVerboseRunOfTheExample) {
  copyExampleInputs();
  for (const std::string& file : kDebugFiles) qbtest::writeFile(file, "left by an earlier run\n");

  // ---- without "--verbose" ----
  const std::string quiet = runExample({});
  const std::vector<std::string> lines = linesOf(quiet);
  const std::vector<std::string> setup = {
      "Script: PhyStandingWave_h4_p1.txt",
      "Mesh: meshes/square4.meshn: 25 vertices, 56 edges, 32 triangles",
      "Physics 0: SL from SLStandingWave_p1.txt, form formConfig/_EDLin1FieldForm, basis order 1",
      "Element orders: at most 1 1 1 1 (dimensions 1 to 4)",
      "Final time: 0.609449",
      "Output folder: ./sw_h4_p1",
      // Building the mesh: the warning fires once per boundary edge; the first names its edge.
      "Warning: Unexpected non boundary facet detected (edge 25)",
  };
  ASSERT_GT(lines.size(), setup.size()) << quiet;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + setup.size()), setup)
      << quiet;
  std::vector<std::string> progress, summary;
  for (std::size_t i = setup.size(); i < lines.size(); ++i)
    (lines[i].find("% [") != std::string::npos ? progress : summary).push_back(lines[i]);
  ASSERT_FALSE(progress.empty()) << quiet;
  EXPECT_LE(progress.size(), 10u);
  EXPECT_EQ(progress.back().rfind("  100% [", 0), 0u) << progress.back();
  EXPECT_NE(progress.back().find("] front 0.609449 of 0.609449, "), std::string::npos);
  ASSERT_EQ(summary.size(), 6u) << quiet;
  EXPECT_EQ(summary[0], "Tents: 150 solved, 0 rejected; 582 elements; front at 0.609449 of 0.609449");
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      summary[1], "Time: wall [0-9.e+-]+ s, CPU [0-9.e+-]+ s, [0-9.]+ tents/s"))
      << summary[1];
  EXPECT_EQ(summary[2], "Warnings:");
  EXPECT_EQ(summary[3], "  16 times: Warning: Unexpected non boundary facet detected");
  EXPECT_EQ(summary[4], "Output folder: ./sw_h4_p1");
  EXPECT_EQ(summary[5], "Run log: __logRuns.txt");
  // The stale debug files are gone, and the run made none: it wrote nothing to them.
  for (const std::string& file : kDebugFiles) EXPECT_FALSE(fs::exists(file)) << file;
  const std::map<std::string, std::string> quietResults = resultColumns();
  ASSERT_EQ(quietResults.count("0f0eI0eu_Disp_acc_sum0"), 1u);

  // ---- with "--verbose" ----
  fs::remove("__logRuns.txt");
  fs::remove_all("sw_h4_p1");
  const std::string verbose = runExample({"--verbose"});
  // The detail texts: the command-line echo, set-up lines, both lines of every patch, the
  // teardown and the timers; beside them the same summaries.
  for (const char* text :
       {"-cAi\t1\n", "sims.configName\tPhyStandingWave_h4_p1.txt\n", "PhyConfig files are set.\n",
        "\n113\n1\n", "Simulation(s) finished\n", "deleting phyConf ...\n",
        "deleting basisTransfer ...\t done\n", "entireSimulationTime\n",
        "Warning: Unexpected non boundary facet detected (edge 25)\n",
        "\nWarning: Unexpected non boundary facet detected\n", "Script: PhyStandingWave_h4_p1.txt\n",
        "\nTents: 150 solved, 0 rejected; 582 elements; front at 0.609449 of 0.609449\n",
        "\n  16 times: Warning: Unexpected non boundary facet detected\n"})
    EXPECT_NE(verbose.find(text), std::string::npos) << text;
  // Its patch lines show the progress: no progress line.
  EXPECT_EQ(verbose.find("% ["), std::string::npos);
  // The wave-speed trace is written; no other debug file is left empty.
  EXPECT_GT(fs::file_size("ws.txt"), 0u);
  for (const std::string& file : kDebugFiles) {
    if (fs::exists(file)) {
      EXPECT_GT(fs::file_size(file), 0u) << file;
    }
  }
  EXPECT_EQ(resultColumns(), quietResults) << "the results do not depend on the verbosity";
}

}  // namespace
