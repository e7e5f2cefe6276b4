/*
 * Writes the configuration dumps, output streams and private output of a sub-configuration into a
 * directory and compares the resulting file names and texts. The fixture builds a run, creates the
 * directory, and hands out sub-configurations that point back to that run; each test then sets the
 * fields it needs before calling a writer. The private output goes through a shared table of
 * service functions, two of which are replaced here to record what they are given. Those
 * replacements act on the shared table itself, not on a copy.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/iohelpers.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "support/testsupport.h"
#include "subconfigtestsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed text
// comparison and not as an error of its own.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Directory iteration has no specified order; sorting makes the result comparable with a fixed
// list.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A physics with its own dump.
class OwnDumpSub : public qbtest::TestSubConfig {
public:
  explicit OwnDumpSub(physicsT type) : qbtest::TestSubConfig(type) {}
  void print(std::ostream& out) const override { out << "own dump of the physics\n"; }
};

// The fixture owns the sub-configurations, and each keeps a raw pointer to the run. Since subs is
// declared after run it is destroyed first, so that pointer is valid for as long as a
// sub-configuration lives.
class SubConfigFiles : public ::testing::Test {
protected:
  void SetUp() override {
    run = qbtest::makeRun(2);
    run->outputDirectory = "out";
    run->runName = "runA";
    fs::create_directories("out");
  }
  // Builds a sub-configuration of the given physics and index and links it to the run, without
  // entering it in the run's own lists. The returned reference survives later calls: the vector
  // may move its pointers, but the objects stay where they are.
  template <class Sub>
  Sub& add(physicsT type, int index) {
    auto sub = std::make_unique<Sub>(type);
    sub->pConf = run.get();
    sub->subConfigIndex = index;
    sub->descData.crdSpaceDim = 2;
    Sub& ref = *sub;
    subs.push_back(std::move(sub));
    return ref;
  }
  std::unique_ptr<PhyConfig> run;
  std::vector<std::unique_ptr<PhySubConfig>> subs;
};

TEST_F(SubConfigFiles, ConfigurationFilesHoldTheBaseDumpAndThePhysicsDump) {
  qbtest::TestSubConfig& solid = add<qbtest::TestSubConfig>(pt_SL, 0);
  solid.writeConfigFiles(0);
  const std::string base = readFile("out/_configN0SL.config");
  // TestSubConfig has no dump of its own here, so the specific file repeats the base dump word for
  // word.
  EXPECT_EQ(readFile("out/_configN0SL_specificData.config"), base);
  // The sections in their order.
  std::size_t at = 0;
  for (const char* section : {"PARAMETERS\n", "DESCDATA\n", "STATISTICS\n", "EXACTSOLUTION\n",
                              "POSTSOLUTIONS\n", "FIELDS\n", "ASSEMBLY\n", "ADEs\n"}) {
    // Each search starts at the previous hit, so a section written too early is not found and the
    // order is tested along with the presence.
    const std::size_t found = base.find(std::string("##########################################") + section, at);
    ASSERT_NE(found, std::string::npos) << section;
    at = found;
  }
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(base.rfind("##########################################PARAMETERS\nsubConfigIndex\t0\tphyFT\tSL\t",
                       0),
            0u)
      << base.substr(0, 200);
  // No maximum orders were set, and unset orders are written as -1.
  EXPECT_NE(base.find("\nic_maxOrder\t-1\tbc_maxOrder\t-1\tsourceTerm_maxOrder\t-1\n"),
            std::string::npos);

  // A physics with its own dump keeps the base dump in the first file.
  OwnDumpSub& em = add<OwnDumpSub>(pt_EM, 1);
  em.writeConfigFiles(1);
  EXPECT_EQ(readFile("out/_configN1EM_specificData.config"), "own dump of the physics\n");
  EXPECT_EQ(readFile("out/_configN1EM.config").rfind("##########################################PARAMETERS\nsubConfigIndex\t1\tphyFT\tEM\t", 0), 0u);
}

// The field lists are written by their short names, which every field kind has: the damage's
// fields (no LaTeX symbol) are written like the solid's.
TEST_F(SubConfigFiles, FieldListsNameEveryFieldKind) {
  qbtest::TestSubConfig& damage = add<qbtest::TestSubConfig>(pt_DM, 1);
  damage.convervedSystemFlds = {pf_BDKappa};
  damage.phyVar = {{pf_BDKappa, 0}};
  damage.computablePhyFlds = {pf_BDKappa, pf_BDM};
  damage.computablePhyFldsIncludingInterpolatedFields = {pf_BDKappa, pf_BDM, pf_Disp};
  damage.flds4Statistics = {pf_BDKappa};
  damage.writeConfigFiles(1);
  const std::string text = readFile("out/_configN1DM.config");
  // The dump does not follow the order of assignment: BDKappa, BDM, Disp above come out as Disp,
  // BDM, BDKappa.
  EXPECT_NE(text.find("convervedSystemFlds\n\tsz\t1\tBDKappa\tphyVar\t1\nphyFld\tBDKappa\tint\t0\n"
                      "computablePhyFlds\t2\n\tBDM\tBDKappa\n"
                      "computablePhyFldsIncludingInterpolatedFields\t3\n\tDisp\tBDM\tBDKappa\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("flds4Statistics\n\nsz\t1\nBDKappa\n"), std::string::npos);
}

TEST_F(SubConfigFiles, SpaceDimensionReadsBackAfterItsToken) {
  qbtest::TestSubConfig& solid = add<qbtest::TestSubConfig>(pt_SL, 0);
  // Set to 3 because the fixture's default is 2; a reader that picked up the default would be
  // noticed.
  solid.descData.crdSpaceDim = 3;
  solid.writeConfigFiles(0);
  // The reader of the reflection post-processing: tokens, skipping comments, up to the token.
  std::ifstream in("out/_configN0SL.config");
  // An empty token means the end of the text, so a missing crdSpaceDim ends the loop and fails the
  // assertion below instead of looping forever.
  std::string token = readCommentedToken(in);
  while (!token.empty() && token != "crdSpaceDim") token = readCommentedToken(in);
  ASSERT_EQ(token, "crdSpaceDim");
  int dimension = 0;
  ASSERT_EQ(readValueSkipComments(in, dimension, token), kTokenConverted);
  EXPECT_EQ(dimension, 3);
}

TEST_F(SubConfigFiles, OutputFilesOpenOnlyWhatTheSubConfigurationHas) {
  qbtest::TestSubConfig& sub = add<qbtest::TestSubConfig>(pt_SL, 1);
  sub.openOutputFiles();
  // Needs an output directory with no files left from elsewhere, since one stray file would fail
  // it.
  EXPECT_TRUE(filesIn("out").empty());
  EXPECT_EQ(sub.fieldSolutionsOut, nullptr);

  // A simulating run opens the two field-solution streams; a material database is written.
  run->runOptions.flags[0] = true;
  sub.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
  // The sub-configuration is registered as its own material holder in slot 1, matching its index.
  // The run is told that it does not own it, because the fixture does and a second owner would
  // delete it twice.
  run->subConfig4MatDB[1] = &sub;
  run->ownsSubConfig4MatDB[1] = false;
  sub.openOutputFiles();
  ASSERT_NE(sub.fieldSolutionsOut, nullptr);
  EXPECT_TRUE(sub.fieldSolutionsOut->is_open());
  // The names carry the run name and the index 1, and the expected list is in the sorted order
  // that filesIn returns.
  EXPECT_EQ(filesIn("out"), (std::vector<std::string>{"runA_eOut1.txt",
                                                       "runA_fieldSolutionsChecks1.txt",
                                                       "runA_postSolutiontermsNew_runA1.txt"}));
  // Takes the borrowed pointer out of the run before the fixture destroys the object behind it.
  run->subConfig4MatDB[1] = nullptr;
}

TEST(PrivateOutputElementStep, NegativeStepsDivideTheAcceptedElements) {
  struct Case {
    int step, accepted, expected;
  };
  // A negative step is a divisor: -4 over 10 elements gives 10 / 4 = 2, and over 3 the quotient 0
  // is raised to 1. With 0 or -1 accepted elements its magnitude 4 is the step. A positive step
  // passes unchanged whatever the count, and step 0 becomes 1.
  for (const Case& c : std::vector<Case>{{-4, 10, 2}, {-4, 3, 1}, {-4, 0, 4}, {-4, -1, 4},
                                          {3, 100, 3}, {0, 7, 1}, {-1, 9, 9}})
    EXPECT_EQ(privateOutputElementStep(c.step, c.accepted), c.expected)
        << c.step << " over " << c.accepted;
}

// What the private output set-up was given.
struct PrivateOutputProbe {
  // The defaults differ from what the test expects, so a set-up function that is never called
  // cannot pass unnoticed.
  int step = -100;
  bool exact = false;
  int maxLevel = -1;
  std::string prefix;
};
PrivateOutputProbe probe;

TEST_F(SubConfigFiles, PrivateOutputFormatWritesItsFilesAndHandsOverTheStep) {
  // The regular services go in first, and two entries are then replaced through the reference.
  installPhySubConfigServices();
  PhySubConfigServices& services = phySubConfigServices();
  services.writeEnergyFrontNames = [](const PPEnergyTerms&, std::ostream& out) { out << "names"; };
  services.setUpPrivateOutput = [](PhySubConfig&, const std::string&, const std::string&,
                                   const std::string& prefix, int, int, int, int step, bool exact,
                                   bool, int maxLevel) {
    probe = {step, exact, maxLevel, prefix};
  };
  qbtest::TestSubConfig& sub = add<qbtest::TestSubConfig>(pt_SL, 0);
  // Without energy terms there is nothing to describe.
  QB_EXPECT_FATAL(sub.writePrivateOutputFormat("runA", "out", "PrivatePhysics_", 0, 5, 6, 10),
                  "the private energy output has no energy terms\n");

  sub.energyTerms.reset(new PPEnergyTerms());
  // With 10 as the last argument of the call below, -4 becomes the step 10 / 4 = 2 that the probe
  // must receive.
  sub.elementStepPartialOutput = -4;
  sub.phyExactRefSlnsMode = 1;
  run->maxElementLevel = 3;
  sub.writePrivateOutputFormat("runA", "out", "PrivatePhysics_", 0, 5, 6, 10);
  EXPECT_EQ(readFile("out/__energiesFrontNumbersNames.txt"), "names");
  EXPECT_EQ(readFile("out/_privateDataFormat.txt").rfind("patchID\telementLocInPatch", 0), 0u);
  EXPECT_EQ(probe.step, 2);
  EXPECT_TRUE(probe.exact);
  EXPECT_EQ(probe.maxLevel, 3);
  EXPECT_EQ(probe.prefix, "PrivatePhysics_");

  // The description of the energy front has its own owner; without it the run stops.
  services.writeEnergyFrontNames = nullptr;
  // The energy terms are still set, so this stop comes from the missing writer alone.
  QB_EXPECT_FATAL(sub.writePrivateOutputFormat("runA", "out", "PrivatePhysics_", 0, 5, 6, 10),
                  "the energy-front output description is not available\n");
}

}  // namespace
