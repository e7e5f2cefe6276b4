// The damage sub-configuration: its block (material files, "default", "newStuff", unknown words,
// an unopenable file, a block that leaves no damage block), the terms of the pointwise equation by
// formulation code, and its registration for the damage physics type.
#include "physics/dm/dmsubconfig.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/phytensorfieldrandom.h"
#include "functions/regularizationtestconfig.h"
#include "numerics/ptcoords.h"
#include "physics/dm/dmphysics.h"
#include "physics/sl/slstressdamage.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

void writeFile(const std::string& name, const std::string& text) {
  std::ofstream out(name);
  out << text;
}

class AtOrigin : public ptCoords {
public:
  void update() override {}
  void copyCoords(std::vector<double>& crd) override { crd.assign(3, 0.0); }
};

// The default regularization file where the program looks for it, relative to the working folder
// (a model's "regFuncsConfig" also sets the process-wide functions up from it).
void provideDefaultRegularizationFile() {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(kDefaultRegularizationFile).parent_path());
  fs::copy_file(qbtest::repositoryRegularizationFile(), kDefaultRegularizationFile,
                fs::copy_options::overwrite_existing);
}

bool readBlock(DMSubConfig& sub, const std::string& text) {
  std::istringstream in(text);
  std::string formName;
  return sub.readSpecific(in, formName);
}

}  // namespace

TEST(DamageSubConfig, MaterialFilesFillTheDamageModel) {
  writeFile("DamageParaFlag.txt",
            "{ paraFlags 1 -1 flag { ( kappaFT trace ) } para { tau 2 aH 4 } }");
  writeFile("more.txt", "{ paraFlags 1 7 para { tau 3 } order 0 }");
  DMSubConfig sub;
  EXPECT_TRUE(readBlock(sub, "{ # material files\n material default newStuff Material more.txt }"));
  const PhyDamage& damage = sub.damage();
  ASSERT_EQ(damage.blocks.size(), 2u);
  EXPECT_EQ(damage.blocks.at(-1).paras.at(dpt_aH), 4.0);
  // Block 7 starts from the default block of the first file.
  EXPECT_EQ(damage.blocks.at(7).paras.at(dpt_tau), 3.0);
  EXPECT_EQ(damage.blocks.at(7).paras.at(dpt_aH), 4.0);
  EXPECT_EQ(damage.blocks.at(7).flags.at(dft_kappaFT), kft_trace);
  EXPECT_EQ(damage.blocks.at(7).owner, &damage);
}

TEST(DamageSubConfig, Stops) {
  writeFile("DamageParaFlag.txt", "{ paraFlags 1 -1 para { tau 2 } }");
  writeFile("empty.txt", "{ st_p 3 }");
  struct Row {
    const char* text;
    std::string message;
  };
  const Row rows[] = {
      {"material default }", "istream should start with {"},
      {"{ material default color red }", "invalid option"},
      {"{ material no-such-file.txt }", "Cannot open file\n"},
      {"{ }", "damage sub-configuration holds no DamageParaFlag block"},
      {"{ material empty.txt }", "damage sub-configuration holds no DamageParaFlag block"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto read = [&] {
      DMSubConfig sub;
      readBlock(sub, r.text);
    };
    QB_EXPECT_FATAL(read(), r.message);
  }
}

TEST(DamageSubConfig, TermsByFormulationCode) {
  {
    DMSubConfig sub;
    sub.physics_options.resize(1);
    sub.physics_options(0) = 0;
    sub.setFEMTermsBase(0);
    const FemAsbmlyInst& inst = sub.femAsbmlyInstBase;
    // d kappa / dt - kappaS on the element.
    ASSERT_EQ(inst.weightField_Assembly_InteriorBase_Omega.size(), 2u);
    const FEMTerm& dt = inst.weightField_Assembly_InteriorBase_Omega[0];
    const FEMTerm& src = inst.weightField_Assembly_InteriorBase_Omega[1];
    EXPECT_EQ(dt.weight, PhyFldC(pf_BDKappa, Val));
    EXPECT_EQ(dt.field, PhyFldC(pf_BDKappa, DT));
    EXPECT_EQ(dt.termConstantFactor, 1.0);
    EXPECT_EQ(dt.e_IndexField, -4);
    EXPECT_EQ(src.field, PhyFldC(pf_BDKappa, Src));
    EXPECT_EQ(src.termConstantFactor, -1.0);
    // The time-facet star term.
    ASSERT_EQ(inst.weightField_Assembly_FacetBase_sdt.size(), 1u);
    const FEMTerm& facet = inst.weightField_Assembly_FacetBase_sdt[0];
    EXPECT_EQ(facet.field, PhyFldC(pf_BDKappa, Val));
    EXPECT_EQ(facet.star, PhyFldC(pf_BDKappa, Star));
    EXPECT_TRUE(facet.StarSource_Val);
    EXPECT_TRUE(inst.weightField_Assembly_FacetBase_sdx.empty());
  }
  {
    DMSubConfig sub;
    sub.physics_options.resize(1);
    sub.physics_options(0) = 2;
    sub.setFEMTermsBase(0);
    EXPECT_TRUE(sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega.empty());
    EXPECT_TRUE(sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt.empty());
  }
  auto weighted = [] {
    DMSubConfig sub;
    sub.physics_options.resize(1);
    sub.physics_options(0) = 1;
    sub.setFEMTermsBase(0);
  };
  QB_EXPECT_FATAL(weighted(), "Weighted residual not implemented yet");
}

TEST(DamageSubConfig, TheDamageLibraryRegistersIt) {
  registerDMPhysics();
  std::unique_ptr<PhySubConfig> sub = PhySubConfigFactory(pt_DM);
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(dynamic_cast<DMSubConfig*>(sub.get()), nullptr);
  EXPECT_EQ(sub->phyFT, pt_DM);
}

TEST(DamageSubConfig, TheSolidReadsItsSettingsThroughTheInstalledSource) {
  resetProcessState();
  EXPECT_EQ(slBulkDamageSource(), nullptr);
  registerDMPhysics();
  SLBulkDamageSource* source = slBulkDamageSource();
  ASSERT_NE(source, nullptr);
  // A second script start keeps it.
  resetRunState();
  EXPECT_EQ(slBulkDamageSource(), source);

  provideDefaultRegularizationFile();
  const std::string regularization = qbtest::copyDefaultRegularizationFile();
  writeFile("DamageParaFlag.txt",
            "{ regFuncsConfig " + regularization +
                " paraFlags 2\n"
                " -1 flag { ( kappaFT trace ) ( SigmaT OmSigmaTC ) }"
                "    para { tau 2 strainThreshold 0.002 stressController 0.1 }\n"
                "  4 flag { ( kappaFT strsMohr0 ) ( SigmaT OmSigma_PosStrn ) }"
                "    para { cohesion_stress 3.5 } }");
  auto run = std::make_unique<PhyConfig>();
  PhyConfig* previous = phyConf;
  phyConf = run.get();
  AtOrigin point;
  SLBulkDamageSettings settings;
  GPDescriptor none;
  // No damage sub-configuration in the run.
  EXPECT_FALSE(source->settingsAt(none, point, 10.0, settings));

  auto sub = std::make_unique<DMSubConfig>();
  DMSubConfig& damage = *sub;
  readBlock(damage, "{ material default }");
  installPhySubConfigs();
  run->subConf.emplace_back(sub.release());
  run->physicsType2SubConfig[pt_DM] = 0;

  GPDescriptor four;
  four.setFlag(4);
  ASSERT_TRUE(source->settingsAt(four, point, 10.0, settings));
  // Block 4 copies block -1 and overrides its target: the width is its cohesion stress.
  EXPECT_EQ(settings.sigmaCompOpt, dst_OmSigma_PosStrn);
  EXPECT_EQ(settings.c4, 0.002);
  EXPECT_EQ(settings.c5, 0.1);
  EXPECT_EQ(settings.width, 3.5);
  GPDescriptor minusOne;
  minusOne.setFlag(-1);
  ASSERT_TRUE(source->settingsAt(minusOne, point, 10.0, settings));
  EXPECT_EQ(settings.sigmaCompOpt, dst_OmSigmaTC);
  EXPECT_NEAR(settings.width, 0.002 * 10.0, 1e-15);
  // A region without a block reads as an empty one, and nothing is added.
  GPDescriptor nine;
  nine.setFlag(9);
  ASSERT_TRUE(source->settingsAt(nine, point, 10.0, settings));
  EXPECT_EQ(settings.sigmaCompOpt, 0);
  EXPECT_EQ(settings.c4, 0.0);
  EXPECT_EQ(settings.width, 0.0);
  EXPECT_EQ(damage.damage().blocks.size(), 2u);
  // The positive part is the damage model's own.
  for (double x : {-0.3, 1e-4, 0.002, 0.5}) {
    double d = -1.0, dRef = -2.0;
    const double value = source->positivePart()(x, &d, true, 0.1);
    EXPECT_EQ(value, damage.damage().regularization.positivePart(x, &dRef, true, 0.1));
    EXPECT_EQ(d, dRef);
    EXPECT_NEAR(value, qbtest::closedFormPositivePart(x, 0.1, dRef), 1e-15);
  }
  phyConf = previous;
  run.reset();
  resetProcessState();
}

// The run hands its random field over at the end of its set-up: a field of material values (the
// wrapper of an inhomogeneous function evaluator) then scales the damage blocks' field-dependent
// parameters in place of the model's own; a field without strengths, or none, changes nothing.
TEST(DamageSubConfig, TheRunsRandomFieldIsHandedOver) {
  installPhySubConfigs();
  auto run = std::make_unique<PhyConfig>();
  auto* sub = new DMSubConfig();
  run->subConf.emplace_back(sub);
  run->numConfig = 1;
  run->physicsType2SubConfig[pt_DM] = 0;
  PhyDamage& damage = sub->damage();
  damage.blocks[-1].paras[dpt_strainThreshold] = 1e-3;
  damage.blocks[-1].paras[dpt_tau] = 2.0;
  damage.blocks[-1].owner = &damage;
  AtOrigin point;

  // No field at all.
  run->handOverInhomogeneousEvaluator();
  EXPECT_FALSE(damage.hasSpatialFactor());
  EXPECT_EQ(damage.blocks[-1].getParameter(dpt_strainThreshold, point), 1e-3);

  // The model's own field first (strength 3), then the run's (strength 5) takes its place.
  auto own = std::make_unique<InhomogeneousFunctionEvaluator>();
  std::istringstream ownText("{ snScale 3 }");
  own->read(ownText);
  damage.adoptEvaluator(std::move(own));
  EXPECT_TRUE(damage.ownsEvaluator());
  EXPECT_DOUBLE_EQ(damage.blocks[-1].getParameter(dpt_strainThreshold, point), 3e-3);

  InhomogeneousFunctionEvaluator runs;
  std::istringstream runText("{ snScale 5 }");
  runs.read(runText);
  auto wrapper = std::make_unique<ImplicitCrdDependentFuncNewFake>();
  wrapper->borrowEvaluator(&runs);
  run->g_inhomogeneousFunctionEvaluatorPtr = std::move(wrapper);
  run->handOverInhomogeneousEvaluator();
  EXPECT_TRUE(damage.hasSpatialFactor());
  EXPECT_FALSE(damage.ownsEvaluator());
  EXPECT_DOUBLE_EQ(damage.blocks[-1].getParameter(dpt_strainThreshold, point), 5e-3);
  EXPECT_EQ(damage.blocks[-1].getParameter(dpt_tau, point), 2.0);  // never scaled

  // A field that gives no strengths leaves the run's in place.
  sub->receiveInhomogeneousEvaluator(nullptr);
  EXPECT_DOUBLE_EQ(damage.blocks[-1].getParameter(dpt_strainThreshold, point), 5e-3);
  run.reset();
}
