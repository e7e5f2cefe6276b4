// The damage parameter block: its grammar (flag pairs, then parameters), what it leaves for the
// caller, its stops with their echoes and crash-report entries, the categories and field
// dependence, a parameter at a point with and without a spatial factor, and the threshold stress.
#include "physics/dm/dmauxclasses.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "numerics/ptcoords.h"
#include "physics/dm/dmsubconfig.h"
#include "physics/dm/phydamage.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

#define EXPECT_ECHO_AND_CRASH_ENTRY(statement, echo, message)                                      \
  do {                                                                                             \
    const std::string before_ = ::qbtest::readFileOrEmpty("crash_report.txt");                     \
    QB_EXPECT_ECHO_THEN_FATAL(statement, echo, message);                                           \
    EXPECT_TRUE(::qbtest::gainedCrashEntry(before_, ::qbtest::readFileOrEmpty("crash_report.txt"), \
                                           message));                                              \
  } while (0)

DamageParaFlag readBlock(const std::string& text, std::string* rest = nullptr) {
  DamageParaFlag block;
  std::istringstream in(text);
  readDamageParaFlag(in, block);
  if (rest) {
    std::string word;
    in >> word;
    *rest = word;
  }
  return block;
}

// A damage model whose random field gives the normal-strength factor 4 * 2 sin(pi x), so that a
// wrong coordinate shows in the result.
std::unique_ptr<InhomogeneousFunctionEvaluator> sineStrength() {
  auto ev = std::make_unique<InhomogeneousFunctionEvaluator>();
  std::istringstream in("{ snScale 4 index_sigma_n 0 functionDB { baseFunctions { index 0 "
                        "harmonic_sum { funs { 2 { ( sin 1 ) } } } } numbers { index 0 { } } } }");
  ev->read(in);
  ev->setUp();
  return ev;
}

// A point at fixed coordinates that counts how often it is brought up to date.
class FixedPoint : public ptCoords {
public:
  explicit FixedPoint(std::vector<double> at) : coords(std::move(at)) {}
  void update() override { ++updates; }
  void copyCoords(std::vector<double>& crd) override { crd = coords; }
  std::vector<double> coords;
  int updates = 0;
};

}  // namespace

TEST(DamageBlock, ReadsFlagPairsThenParameters) {
  struct Case {
    const char* text;
    std::map<int, int> flags;
    std::map<int, double> paras;
    const char* rest;  // the next word the caller reads
  };
  const Case cases[] = {
      // Names and integers; the later pair of a key wins; the opening word of later pairs is
      // taken as it comes.
      {"flag { ( kappaFT trace ) x srcRegT 1 ) ( kappaFT strsMaxTensile ) }\n"
       "para { tau 2.5 aH 10 # comment\n strainThreshold 1e-3 tau 3 } next",
       {{dft_kappaFT, kft_strsMaxTensile}, {dft_srcRegT, srcReg_bump}},
       {{dpt_tau, 3.0}, {dpt_aH, 10.0}, {dpt_strainThreshold, 1e-3}},
       "next"},
      // The H-function sub-type after its source type; frcRegT's unnamed value as an integer.
      {"flag { ( kappaST Hfunction ) ( kappaSTSubType exp ) ( frcRegT 2 ) } para { } 7",
       {{dft_kappaST, 0}, {dft_kappaSTSubType, 0}, {dft_frcRegT, 2}},
       {},
       "7"},
      // An empty flag list and one parameter; the para list's opening word is not compared.
      {"flag { } para [ tau 1.0 } 3", {}, {{dpt_tau, 1.0}}, "3"},
      // No para part: the word after the flag list is left for the caller.
      {"flag { ( SigmaT OmSigmaTC ) } 3 flag", {{dft_SigmaT, dst_OmSigmaTC}}, {}, "3"},
      {"flag { } }", {}, {}, "}"},
      // A block that opens with its para part.
      {"para { cohesion_stress 2e6 } }", {}, {{dpt_cohesion_stress, 2e6}}, "}"},
      // Any other word in place of the flag part is skipped.
      {"- para { kappaFmin 0.5 } }", {}, {{dpt_kappaFmin, 0.5}}, "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string rest;
    const DamageParaFlag b = readBlock(c.text, &rest);
    EXPECT_EQ(b.flags, c.flags);
    EXPECT_EQ(b.paras, c.paras);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(DamageBlock, ThePartsOfABlockInAListAreReadInOrder) {
  // Two blocks one after another, as a list of region blocks gives them: the first has no para
  // part, and the second's "flag" must still reach the second read.
  std::istringstream in("flag { ( kappaFT sumPrincp ) }\n"
                        "flag { ( kappaFT ene ) } para { tau 4 }\n");
  DamageParaFlag first, second;
  readDamageParaFlag(in, first);
  readDamageParaFlag(in, second);
  EXPECT_EQ(first.flags, (std::map<int, int>{{dft_kappaFT, kft_sumPrincp}}));
  EXPECT_TRUE(first.paras.empty());
  EXPECT_EQ(second.flags, (std::map<int, int>{{dft_kappaFT, kft_ene}}));
  EXPECT_EQ(second.paras, (std::map<int, double>{{dpt_tau, 4.0}}));
}

TEST(DamageBlock, ASubTypeUnderAnotherSourceTypeIsNotRead) {
  // A source type other than the H function has no sub-types: the word after kappaSTSubType is
  // skipped whatever it says and no sub-type is stored. The value 1 reaches the map only through
  // a copy, as kappaST has one word; it is set here as a copied block would carry it.
  DamageParaFlag block;
  block.flags[dft_kappaST] = 1;
  std::istringstream in("flag { ( kappaSTSubType anything ) } para { }");
  readDamageParaFlag(in, block);
  EXPECT_EQ(block.flags, (std::map<int, int>{{dft_kappaST, 1}}));
}

TEST(DamageBlock, ReadingOverACopyKeepsItsPairsAndOverridesTheGivenOnes) {
  DamageParaFlag block = readBlock("flag { ( kappaFT trace ) ( srcRegT bump ) } "
                                   "para { tau 1 aH 5 }");
  std::istringstream in("flag { ( kappaFT ene ) } para { tau 2 }");
  readDamageParaFlag(in, block);
  EXPECT_EQ(block.flags, (std::map<int, int>{{dft_kappaFT, kft_ene}, {dft_srcRegT, 1}}));
  EXPECT_EQ(block.paras, (std::map<int, double>{{dpt_tau, 2.0}, {dpt_aH, 5.0}}));
}

TEST(DamageBlock, Stops) {
  const std::string pairs =
      "pairs of flagOption flagValue should be enclosed in ( ) that is: ( flagOption flagValue )";
  struct Case {
    const char* text;
    const char* echo;
    std::string message;
  };
  const Case cases[] = {
      {"flag ( kappaFT trace ) }", "", "flag entry should start with {"},
      {"flag { [ kappaFT trace ) }", "buf\t[\n", pairs},
      {"flag { ( kappaFT trace ] }", "", pairs},
      {"flag { ( kappaSTSubType exp ) }", "", "dft_kappaST is not read yet"},
      {"flag { ( kappaFT Trace ) }", "name\tTrace\n", "wrong name reading kappaFT"},
      {"flag { ( colour 1 ) }", "name\tcolour\n", "wrong name reading DamageFlagTs"},
      {"flag { ( -1 1 ) }", "name\t-1\n", "negative value"},
      {"flag { ( kappaFT 12 ) }", "", "too large of a number"},
      {"flag { } para { Tau 1 }", "name\tTau\n", "wrong name reading DamageParaTs"},
      {"flag { } para { tau one }", "buf\none\n", "invalid file format for reading double\n"},
      // The end of the input inside a block is a failed read.
      {"flag { ( kappaFT", "buf\n\n", "invalid file format for reading double\n"},
      {"flag { } para { tau 1", "buf\n\n", "invalid file format for reading double\n"},
      {"flag { }", "buf\n\n", "invalid file format for reading double\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_ECHO_AND_CRASH_ENTRY(readBlock(c.text), c.echo, c.message);
  }
}

TEST(DamageBlock, CategoriesAndFieldDependence) {
  const int categories[DamageParaTs_SIZE] = {0, 0, 0, 4, 3, 0, 1, 2, 5, 0};
  for (const DamageParaFlag& b :
       {DamageParaFlag(), readBlock("flag { } para { tau 1 }"), readBlock("flag { } x")}) {
    for (int i = 0; i < DamageParaTs_SIZE; ++i) {
      EXPECT_EQ(b.paraCategory[i], categories[i]) << i;
      const bool dependent =
          i == dpt_cBrittleness || i == dpt_strainThreshold || i == dpt_cohesion_stress;
      EXPECT_EQ(b.isFieldDependent[i], dependent) << i;
    }
    EXPECT_TRUE(b.brittlenessFieldDependent);
    EXPECT_EQ(b.owner, nullptr);
  }
  // Without brittleness dependence, cBrittleness is no longer scaled; the others stay.
  DamageParaFlag b;
  b.brittlenessFieldDependent = false;
  b.fillCategories();
  EXPECT_FALSE(b.isFieldDependent[dpt_cBrittleness]);
  EXPECT_TRUE(b.isFieldDependent[dpt_strainThreshold]);
  EXPECT_TRUE(b.isFieldDependent[dpt_cohesion_stress]);
  // An absent flag reads 0 and is not added.
  EXPECT_EQ(b.flag(dft_kappaFT), 0);
  EXPECT_TRUE(b.flags.empty());
}

TEST(DamageBlock, ParameterAtAPoint) {
  DamageParaFlag b = readBlock("flag { } para { tau 2 strainThreshold 1e-3 cBrittleness 0.02 "
                               "cohesion_stress 5e6 kappaFmax 3 }");
  FixedPoint point({0.25, 0.5, 0.01});
  const double factor = 4.0 * 2.0 * std::sin(0.25 * 3.141592653589793);
  struct Row {
    int key;
    double stored;
    bool scaled;
  };
  const Row rows[] = {{dpt_tau, 2.0, false},
                      {dpt_kappaFmax, 3.0, false},
                      {dpt_strainThreshold, 1e-3, true},
                      {dpt_cBrittleness, 0.02, true},
                      {dpt_cohesion_stress, 5e6, true}};
  PhyDamage withoutField, owner;
  owner.adoptEvaluator(sineStrength());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    b.owner = nullptr;
    EXPECT_EQ(b.getParameter(r.key, point), r.stored);
    b.owner = &withoutField;
    EXPECT_EQ(b.getParameter(r.key, point), r.stored);
    b.owner = &owner;
    const int before = point.updates;
    EXPECT_DOUBLE_EQ(b.getParameter(r.key, point), r.scaled ? factor * r.stored : r.stored);
    // The coordinates are made current before they are read.
    EXPECT_EQ(point.updates - before, r.scaled ? 1 : 0);
  }
  b.owner = nullptr;
  QB_EXPECT_FATAL(b.getParameter(dpt_aH, point), "Invalid damage parameter.");
  EXPECT_EQ(b.paras.count(dpt_aH), 0u);
}

TEST(DamageBlock, ThresholdStressByTheTargetOfTheSmallestKeyBlock) {
  const DamageParaFlag own =
      readBlock("flag { } para { strainThreshold 1e-3 cohesion_stress 4e6 }");
  PhyDamage owner;  // the threshold is never scaled
  owner.adoptEvaluator(sineStrength());
  DamageParaFlag scaled = own;
  scaled.owner = &owner;
  struct Case {
    const char* smallest;  // the smallest-key block
    double expected;
  };
  const Case cases[] = {
      {"flag { ( kappaFT strsMaxTensile ) } x", 4e6},
      {"flag { ( kappaFT strsMohr0 ) } x", 4e6},
      {"flag { ( kappaFT trace ) } x", 1e-3 * 2e11},
      {"flag { } x", 1e-3 * 2e11},  // no target: 0, "ene", strain-driven
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smallest);
    // The smallest key decides, whichever block asks; a larger key's target is not consulted.
    DMSubConfig sub;
    sub.damage().blocks = {{-1, readBlock(c.smallest)},
                           {4, readBlock("flag { ( kappaFT strsMohr0 ) } x")}};
    EXPECT_DOUBLE_EQ(own.thresholdStress(sub, 2e11), c.expected);
    EXPECT_DOUBLE_EQ(scaled.thresholdStress(sub, 2e11), c.expected);
    // The look-ups add no flag.
    EXPECT_EQ(sub.damage().blocks.at(-1).flags.size(), readBlock(c.smallest).flags.size());
  }
  DMSubConfig stressDriven, strainDriven, empty;
  stressDriven.damage().blocks = {{0, readBlock("flag { ( kappaFT strsMaxTensile ) } x")}};
  strainDriven.damage().blocks = {{0, DamageParaFlag()}};
  const DamageParaFlag none;
  QB_EXPECT_FATAL(none.thresholdStress(stressDriven, 1.0), "Invalid damage parameter.");
  QB_EXPECT_FATAL(none.thresholdStress(strainDriven, 1.0), "Invalid damage parameter.");
  QB_EXPECT_FATAL(own.thresholdStress(empty, 1.0),
                  "damage sub-configuration holds no DamageParaFlag block");
}

TEST(DamageBlock, TheFuzzingSeedsRead) {
  const DamageParaFlag flags =
      readBlock("flag " + qbtest::fuzzSeed("keyword_blocks", "seed-damage-flag-list"));
  EXPECT_EQ(flags.flags, (std::map<int, int>{{dft_kappaST, 0},
                                             {dft_kappaSTSubType, 0},
                                             {dft_kappaFT, kft_trace},
                                             {dft_frcRegT, frcReg_none},
                                             {dft_srcRegT, srcReg_bump}}));
  EXPECT_EQ(flags.paras, (std::map<int, double>{{dpt_tau, 2.5},
                                                {dpt_aH, 10.0},
                                                {dpt_cBrittleness, 0.01},
                                                {dpt_strainThreshold, 0.001}}));
  const DamageParaFlag paras =
      readBlock("flag { } para " + qbtest::fuzzSeed("keyword_blocks", "seed-damage-para-list"));
  EXPECT_EQ(paras.paras, (std::map<int, double>{{dpt_kappaFmin, 1e6},
                                                {dpt_kappaFmax, 3e6},
                                                {dpt_cohesion_stress, 2e6},
                                                {dpt_frictionAngle, 30.0}}));
}
