// A short run of the standing-wave example with the solid's default energy set-up, through the
// program in a child process: h = 1/4 and h = 1/8 at order 2, each once with text and once with
// binary private files, and the energies and fronts files that the end of the run writes.
//
// The post-solution file data/standingWaveEnergyTerms.txt names "auto" as its energy set-up and
// gives the term numbers that set-up reads: 0 and 1 the squared errors of the example, 2-4 the
// energies of the jumps (star minus trace) K, U and P, 5-9 the computed solution's K, U, P, B, D
// (on interior facets with the single-valued star values, so that the flux through an interface
// cancels between its two sides), 10-18 the three front triples, 19-23 the exact solution's K, U,
// P, B, D, and the derived values 0 and 1, each the jump energy K + U - P of the element. B and D
// are 0: the wave has no body force and no damping.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kExample =
    std::string(QB_SOURCE_DIR) + "/examples/elastodynamics/standing-wave-2d";
const std::string kTerms = std::string(QB_SOURCE_DIR) + "/tests/app/data/standingWaveEnergyTerms.txt";
const char* const kSolid = "SLStandingWave_p2.txt";
const char* const kFinalTime = "0.1";

struct Outcome {
  int status = -1;
  std::string out;
};

// The program in `folder`, standard input closed, its output in a file beside the folder; killed
// after a minute.
Outcome runProgram(const fs::path& folder, const std::string& script) {
  const fs::path outFile = folder.parent_path() / (folder.filename().string() + ".out");
  std::vector<std::string> words{QB_PROGRAM, "-c", script};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[0], argv.data());
    _exit(122);
  }
  Outcome o;
  if (pid < 0) return o;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  o.out = qbtest::readFileOrEmpty(outFile.string());
  return o;
}

void replaceIn(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = qbtest::readFileOrEmpty(file.string());
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << " has no \"" << from << "\"";
  text.replace(at, from.size(), to);
  qbtest::writeFile(file.string(), text);
}

// The value after `key` in the first ("fem") block of an energies file.
double valueAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + key.size()));
}

struct EnergySums {
  double inTotal = 0.0, numDiss = 0.0, totDiss = 0.0, exactInTotal = 0.0, ifcDiss = 0.0;
  bool hasFronts = false;
};

// The example's inputs in a folder of their own for a run at h = 1/divisions, order 2, to
// kFinalTime, with energy output from the post-solution file `terms` and text or binary private
// files. Returns the folder; `script` gets the script's name.
fs::path prepareExample(int divisions, bool text, const std::string& terms, std::string& script) {
  const fs::path folder = fs::current_path() / ("sw_h" + std::to_string(divisions) + "_p2" +
                                                (text ? "_text" : "_binary"));
  fs::create_directories(folder);
  for (const char* sub : {"formConfig", "config"})
    fs::copy(kExample + "/" + sub, folder / sub, fs::copy_options::recursive);
  // The scripts' meshes live with the examples' shared meshes.
  fs::copy(kExample + "/../../meshes", folder / "meshes", fs::copy_options::recursive);
  script = "PhyStandingWave_h" + std::to_string(divisions) + "_p2.txt";
  for (const std::string& file : {script, std::string(kSolid), std::string("_LatexFileStart.tex")})
    fs::copy_file(kExample + "/" + file, folder / file);
  const std::string termsName = fs::path(terms).filename().string();
  fs::copy_file(terms, folder / termsName);
  replaceIn(folder / script, "0.609449                        # 10 final time",
            std::string(kFinalTime) + " # 10 final time");
  replaceIn(folder / kSolid, "ERROR postSolutionErrors.txt", "ERROR " + termsName);
  replaceIn(folder / kSolid, "0                               # energy-front type",
            "2                               # energy-front type");
  if (!text)
    replaceIn(folder / kSolid, "y                               # private output as text",
              "n                               # private output as text");
  return folder;
}

// One run of the example with the energy terms above, and the sums of its energies file.
EnergySums runExample(int divisions, bool text) {
  const std::string name = "sw_h" + std::to_string(divisions) + "_p2";
  std::string script;
  const fs::path folder = prepareExample(divisions, text, kTerms, script);
  EnergySums sums;
  const Outcome o = runProgram(folder, script);
  EXPECT_EQ(o.status, 0) << o.out.substr(o.out.size() > 3000 ? o.out.size() - 3000 : 0);
  const fs::path out = folder / name;
  const std::string prefix = name + "PrivatePhysics_0_";
  EXPECT_TRUE(fs::exists(out / (prefix + (text ? "00000000.txt" : "00000000.bin"))));
  const std::string energies =
      qbtest::readFileOrEmpty((out / (prefix + "out_Energies_Final.txt")).string());
  const std::size_t exactAt = energies.find("\nexact\n");
  EXPECT_NE(energies.find("\nfem\n"), std::string::npos) << energies;
  EXPECT_NE(exactAt, std::string::npos) << energies;
  const std::string fem = energies.substr(0, exactAt);
  // The initial energy is that of the e_t terms K and U on the initial facets.
  sums.inTotal = valueAfter(fem, "\tTin\t^i\t");
  EXPECT_NEAR(valueAfter(fem, "\nKin\t^i\t") + valueAfter(fem, "\tUin\t^i\t"), sums.inTotal,
              1e-12 * sums.inTotal);
  sums.numDiss = valueAfter(fem, "\nNumDiss\t\\Delta_*\tsum\t");
  sums.totDiss = valueAfter(fem, "\nTotDiss\t\\Delta_\\mathrm{t}\tsum\t");
  sums.ifcDiss = valueAfter(fem, "\nPDsIfc\t\\Delta_\\mathrm{I}\tsum\t");
  if (exactAt != std::string::npos)
    sums.exactInTotal = valueAfter(energies.substr(exactAt), "\tTin\t^i\t");
  const std::string fronts = qbtest::readFileOrEmpty((out / (prefix + "out_Fronts__Final.txt")).string());
  sums.hasFronts = fronts.find("TotalEnergy") != std::string::npos;
  return sums;
}

// The energy of the exact solution at t = 0: u = 0 and v = alpha (sin(m x) sin(m y),
// -cos(m x) cos(m y)) with m = 2 pi, alpha = 2 pi sqrt(2) c_d, so E = rho alpha^2 / 4 (each
// squared product averages 1/4 over the unit square); E = 1, nu = 0.3, rho = 1, plane strain.
double closedFormInitialEnergy() {
  const double E = 1.0, nu = 0.3, rho = 1.0;
  const double pi = std::acos(-1.0);
  const double cd2 = E * (1.0 - nu) / ((1.0 + nu) * (1.0 - 2.0 * nu) * rho);
  const double alpha2 = 8.0 * pi * pi * cd2;
  return rho * alpha2 / 4.0;
}

TEST(StandingWaveEnergyRun, EnergiesOfTextAndBinaryRunsOnTwoMeshesFollowTheWave) {
  const double E0 = closedFormInitialEnergy();
  struct Mesh {
    int divisions;
    EnergySums text, binary;
  };
  std::vector<Mesh> meshes{{4, {}, {}}, {8, {}, {}}};
  for (Mesh& m : meshes) {
    m.text = runExample(m.divisions, true);
    m.binary = runExample(m.divisions, false);
  }
  std::vector<double> initialError;
  for (const Mesh& m : meshes) {
    SCOPED_TRACE("h = 1/" + std::to_string(m.divisions));
    for (const EnergySums* s : {&m.text, &m.binary}) {
      // A stable run loses energy: in LOSS form the dissipations are not negative.
      EXPECT_GE(s->numDiss, -1e-12 * E0);
      EXPECT_GE(s->totDiss, -1e-12 * E0);
      EXPECT_GT(s->numDiss, 0.0);
      // The flux through an interface enters its two sides with opposite signs.
      EXPECT_NEAR(s->ifcDiss, 0.0, 1e-12 * E0);
      EXPECT_NEAR(s->totDiss, s->numDiss, 1e-12 * E0);
      // The exact block's initial energy is the closed form up to quadrature.
      EXPECT_NEAR(s->exactInTotal, E0, 1e-9 * E0);
      EXPECT_TRUE(s->hasFronts);
    }
    EXPECT_NEAR(m.binary.inTotal, m.text.inTotal, 1e-12 * E0);
    EXPECT_NEAR(m.binary.numDiss, m.text.numDiss, 1e-12 * E0);
    EXPECT_NEAR(m.binary.totDiss, m.text.totDiss, 1e-12 * E0);
    initialError.push_back(std::fabs(m.text.inTotal - E0) / E0);
  }
  EXPECT_LT(initialError[0], 5e-2);
  EXPECT_LT(initialError[1], initialError[0]);
  EXPECT_LT(meshes[1].text.numDiss, meshes[0].text.numDiss);
}

}  // namespace

namespace {

// The example's own post-solution file defines only the two error terms; with the solid's default
// energy set-up ("auto" as its first word) and energy output asked for, the run stops while it
// reads the sub-configuration and names the terms the element records would read.
TEST(StandingWaveEnergyRun, AnEnergySetupWhoseTermsTheRunLacksStopsNamingThem) {
  const fs::path own = fs::current_path() / "postSolutionErrors.txt";
  fs::copy_file(kExample + "/postSolutionErrors.txt", own);
  replaceIn(own, "none\n", "auto\n");
  std::string script;
  const fs::path folder = prepareExample(4, true, own.string(), script);
  const Outcome o = runProgram(folder, script);
  EXPECT_EQ(o.status, 2) << o.out;
  const std::string message =
      "the energy post-processing of sub-configuration 0 reads post-solution terms that its "
      "post-solution file does not define: integral term 5 (K, SS), integral term 6 (U, SS), "
      "integral term 7 (P, SS), integral term 8 (B, SS), integral term 9 (D, SS), derived term 1 "
      "(SS total), integral term 2 (K, JJ), integral term 3 (U, JJ), integral term 4 (P, JJ), "
      "derived term 0 (JJ total)\n";
  EXPECT_NE(o.out.find(message), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("no inflow facet"), std::string::npos) << o.out;
  EXPECT_TRUE(qbtest::gainedCrashEntry("", qbtest::readFileOrEmpty((folder / "crash_report.txt").string()),
                                       message));
  EXPECT_FALSE(fs::exists(folder / "sw_h4_p2" / "sw_h4_p2PrivatePhysics_0_00000000.txt"));
}

}  // namespace
