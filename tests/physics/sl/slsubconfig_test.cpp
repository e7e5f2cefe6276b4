/*
 * Exercises the solid sub-configuration from parsing its text block to setting up reference
 * solutions and checking materials. Most tests build a fresh SolidFixture, which ties the
 * sub-configuration to a run, set a few inputs such as the problem number in descData.icbcNo, call
 * one method and compare the slots it filled. The uniaxial stress dump is only queued while the
 * block is read and reaches the "out" folder when the run copies its queued input files, so the
 * tests keep that order. Where a test lends the run a local object or installs a lookup for the
 * whole process, it takes it back before it ends. The last tests pass hand-built flag and property
 * maps straight to the material check and compare the stop message.
 */
#include "physics/sl/slsubconfig.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfigservices.h"
#include "slabinstantsupport.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "numerics/phybasiselement.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

// A path that cannot be opened gives an empty string, so a dump that was not written appears as a
// text mismatch in the calling test.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A solid sub-configuration of a two-dimensional run "run" writing into folder "out".
struct SolidFixture {
  // Declared before sub, so it is built first and destroyed last: sub keeps a plain pointer to
  // this run and must not outlive it.
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  SLSubConfig sub;

  // The index selects the sub-configuration's dump file names and its slot among the run's
  // material holders; dim is the space dimension that sizes the vectors and reference solutions.
  explicit SolidFixture(int index = 0, int dim = 2) : sub(index) {
    run->runName = "run";
    run->outputDirectory = "out";
    run->coordMng.spaceDim = dim;
    // The dumps open their files inside this folder, relative to the working directory. An already
    // existing folder is no error, so the fixture can be built repeatedly.
    std::filesystem::create_directories("out");
    sub.pConf = run.get();
  }
};

// ---- the solid block ----

TEST(SLSubConfigBlock, FragmentsOfTheSubConfigurationFile) {
  // Each case gives a text and what reading it must leave behind: the return value, the first
  // word, the position of the stream and the uniStress record. In all four cases the return value
  // agrees with whether the run has an evaluator.
  struct Case {
    std::string text;
    bool evaluator;
    bool returned;
    std::string formName;
    std::string next;  // the word that follows
    bool fileWritten;
    double E;  // of uniStress
  };
  // The first word after any comment is handed back in formName. If it is a brace, the block is
  // consumed; otherwise it is the form's name itself and nothing more is read, so "rest" is still
  // in the stream. An empty block leaves E at 1.0 and queues no dump. In the last case the second
  // uniStress block sets only nu, so E stays 2.
  const std::vector<Case> cases = {
      {"formConfig/_EDLin1FieldForm rest", false, false, "formConfig/_EDLin1FieldForm", "rest",
       false, 1.0},
      {"# note\n{ } formConfig/_EDLin3FieldForm", true, true, "{", "formConfig/_EDLin3FieldForm",
       false, 1.0},
      {"{ uniStress { E 2 } } next", false, true, "{", "next", true, 2.0},
      {"{ uniStress { E 2 } uniStress { nu 0.1 } } next", true, true, "{", "next", true, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SolidFixture f;
    // All cases use index 0 and hence the same file name; a dump left by the previous case or an
    // earlier run would break the check that nothing exists before the queue is copied.
    std::filesystem::remove(f.sub.uniStressFileName());
    // The evaluator has to be in place before the block is read, because reading is what sets it
    // up and passes the loading's material on.
    if (c.evaluator) f.run->fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
    std::istringstream in(c.text);
    std::string formName;
    EXPECT_EQ(f.sub.readSpecific(in, formName), c.returned);
    EXPECT_EQ(formName, c.formName);
    // Reading one more word shows where the stream stopped: just behind the closing brace, or
    // behind the form name when there is no block.
    std::string next;
    in >> next;
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(f.sub.uniStress.E, c.E);
    EXPECT_EQ(f.sub.uniStress.active, c.fileWritten);
    EXPECT_FALSE(std::filesystem::exists(f.sub.uniStressFileName())) << "before the run folder";
    // Reading has only queued the dump; this call carries it out. Without a uniStress block the
    // queue holds no such dump and the file stays absent.
    f.run->copyQueuedInputFiles();
    EXPECT_EQ(std::filesystem::exists(f.sub.uniStressFileName()), c.fileWritten);
    if (c.evaluator) {
      // The evaluator was set up (its stiffness derived) and took the loading's material.
      const InhomogeneousFunctionEvaluator& e = *f.run->fakeInhomogeneousData;
      EXPECT_GT(e.C00, 0.0);
      EXPECT_EQ(e.E, c.E);
    }
  }
}

// The expected text comes from the record's own print, so the test fixes which values reach the
// file and leaves the print format free to change.
TEST(SLSubConfigBlock, UniStressFileHoldsTheRecordsPrint) {
  SolidFixture f(2);
  std::istringstream in("{ uniStress { E 2 xx y 3 } uniStress { nu 0.1 t0 2 } }");
  std::string formName;
  f.sub.readSpecific(in, formName);
  f.run->copyQueuedInputFiles();
  // The second block reads into the same record: E 2, xx 3, nu 0.1, t0 2.
  SLUniStress expected;
  // The expected record is filled in the order of the two blocks, with a set-up after each: first
  // E 2 and the xx value 3 with nu untouched, then nu 0.1 and t0 2. Values derived in the set-up
  // thus go through the same two stages.
  expected.E = 2;
  expected.dirVal[0] = 3;
  expected.setUp();
  expected.nu = 0.1;
  expected.t0 = 2;
  expected.setUp();
  std::ostringstream text;
  expected.print(text);
  EXPECT_EQ(f.sub.uniStressFileName(), "out/run_uniStress_run10.txt");
  EXPECT_EQ(fileText("out/run_uniStress_run10.txt"), text.str());
}

// The two dumps of one sub-configuration write the same index differently: index 5 becomes run101
// in the uniStress name (4 + 1 in base two) and run5 in the materials name. Index 0 gives a single
// 0 in both.
TEST(SLSubConfigBlock, DumpFileNamesUseBaseTwoAndBaseTen) {
  struct Case {
    int index;
    std::string uniStress, materials;
  };
  for (const Case& c : std::vector<Case>{{0, "out/run_uniStress_run0.txt", "out/run_postSolutionterms_run0.txt"},
                                         {2, "out/run_uniStress_run10.txt", "out/run_postSolutionterms_run2.txt"},
                                         {3, "out/run_uniStress_run11.txt", "out/run_postSolutionterms_run3.txt"},
                                         {5, "out/run_uniStress_run101.txt", "out/run_postSolutionterms_run5.txt"}}) {
    SolidFixture f(c.index);
    EXPECT_EQ(f.sub.uniStressFileName(), c.uniStress);
    EXPECT_EQ(f.sub.descriptorMaterialsFileName(), c.materials);
  }
}

TEST(SLSubConfigBlock, FailuresStopWithTheirMessages) {
  // Every text gets its own fixture, so a stop halfway through one block leaves no half-read
  // record for the next text.
  auto readText = [](const std::string& text) {
    SolidFixture f;
    std::istringstream in(text);
    std::string formName;
    f.sub.readSpecific(in, formName);
  };
  // An unknown word inside the block is echoed before the stop, which lets the user find the
  // misspelt option.
  QB_EXPECT_ECHO_THEN_FATAL(readText("{ uniStres { } }"), "buf:\tuniStres\n", "invalid option\n");
  // Running out of input gives the same message at three depths: after a complete inner block,
  // after the opening brace alone, and with no text at all.
  QB_EXPECT_FATAL(readText("{ uniStress { E 2 }"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readText("{"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readText(""), "invalid file format for reading double\n");
  // A folder in the place of the dump: the dump waits for the run folder, then cannot be written.
  auto unwritable = [] {
    SolidFixture f;
    std::filesystem::create_directories("out/run_uniStress_run0.txt");
    std::istringstream in("{ uniStress { } }");
    std::string formName;
    f.sub.readSpecific(in, formName);
    f.run->copyQueuedInputFiles();
  };
  QB_EXPECT_FATAL(unwritable(), "cannot open out/run_uniStress_run0.txt for writing\n");
}

// ---- material database slots ----

PhyMatPtData entryOf(double E, bool cellLevel = true) {
  // Builds a database entry with only a Young's modulus. With cellLevel false the entry does not
  // take part in the search for the largest modulus.
  PhyMatPtData data;
  data.cellLevel = cellLevel;
  data.properties[SL_E] = qbtest::scalarOf(E);
  return data;
}

// The maximum is formed anew at each call. Among the moduli 3, 7 and 2 the result is 3, because
// the entry with 7 is not at cell level.
TEST(SLSubConfigMaterials, LargestModulusOverActiveEntries) {
  SolidFixture f;
  f.sub.matPtDatabase = createMatPtDatabase(pt_CL);
  f.sub.computeMaterialExtremes();
  // An empty database is accepted and leaves the starting value of the search, the lowest double,
  // so that any modulus found later replaces it.
  EXPECT_EQ(f.sub.maxE, std::numeric_limits<double>::lowest());
  f.sub.matPtDatabase->matDatabase[descriptorOf(1)] = entryOf(3.0);
  f.sub.matPtDatabase->matDatabase[descriptorOf(2)] = entryOf(7.0, false);
  f.sub.matPtDatabase->matDatabase[descriptorOf(3)] = entryOf(2.0);
  f.sub.computeMaterialExtremes();
  EXPECT_EQ(f.sub.maxE, 3.0);
  // This entry has no properties at all. The search must stop and name its descriptor, since
  // skipping it would give a maximum that silently ignores one material.
  f.sub.matPtDatabase->matDatabase[descriptorOf(4)] = PhyMatPtData();
  QB_EXPECT_FATAL(f.sub.computeMaterialExtremes(),
                  "the solid material of descriptor 1\t\t4\t has no property SL_E\n");
}

// Inside a slab the run's material holder of the index is the slab's set-up record, and the
// sub-configuration has no database of its own: the largest modulus is the holder's.
TEST(SLSubConfigMaterials, LargestModulusOfABorrowedHolder) {
  SolidFixture f(1);
  PhySubConfig4MatDB slabRecord;
  slabRecord.matPtDatabase = createMatPtDatabase(pt_CL);
  slabRecord.matPtDatabase->matDatabase[descriptorOf(1)] = entryOf(4.5);
  slabRecord.matPtDatabase->matDatabase[descriptorOf(2)] = entryOf(1.5);
  // The holder sits at position 1 because the sub-configuration has index 1; position 0 is left
  // null and must not be consulted.
  f.run->subConfig4MatDB = {nullptr, &slabRecord};
  ASSERT_FALSE(f.sub.matPtDatabase);
  f.sub.computeMaterialExtremes();
  EXPECT_EQ(f.sub.maxE, 4.5);
  // The slab record is declared after the fixture and so destroyed before it. Clearing the list
  // keeps the run from holding a pointer to a dead record while it is torn down.
  f.run->subConfig4MatDB.clear();
}

// Covers both a filled and an empty tensor in each section: an empty flag prints as NULLTENSOR, an
// empty property as "data empty". The descriptor line is repeated at the head of each section.
TEST(SLSubConfigMaterials, DescriptorMaterialsDump) {
  SolidFixture f(3);
  f.sub.matPtDatabase = createMatPtDatabase(pt_CL);
  PhyMatPtData data;
  vTensor<int> plane;
  // Order 0 gives the tensor its single component, so this has to come before the value is
  // assigned.
  plane.setOrderType(0, tenFULL);
  plane() = 2;
  data.flags[SLPlaneM] = plane;
  data.flags[SLHomoT] = vTensor<int>();
  data.properties[SL_rho0] = qbtest::scalarOf(1.5);
  data.properties[SL_Cs] = vTensor<double>();
  f.sub.matPtDatabase->matDatabase[descriptorOf(7)] = data;
  // This dump is written at once, without the run's queue, which is why the file can be compared
  // directly afterwards.
  f.sub.writeDescriptorMaterials();
  std::ostringstream expected;
  expected << "descData.materialFlags\n"
           << "desc\t1\t\t7\t\n"
           << "i\tSLPlaneM\t0\nflag\n" << plane << "\n"
           << "i\tSLHomoT\t3\nflag\nNULLTENSOR\n"
           << "\n\ndescData.materialProperties\n"
           << "desc\t1\t\t7\t\n"
           << "i\tSL_rho0\t0\ndata\n" << qbtest::scalarOf(1.5) << "\n"
           << "i\tSL_Cs\t6\ndata empty\n";
  EXPECT_EQ(fileText("out/run_postSolutionterms_run3.txt"), expected.str());
}

// ---- descriptor lists, requests, energy terms, orders, keys ----

TEST(SLSubConfigSlots, TestGeometryNumbersCompareWholeNames) {
  // The mesh name or the run name can replace the problem number. With the same run name
  // PlexomBB1B2, the mesh pennyFinal.mesh gives 4, while pennyFinal.mesh2 is no match and leaves
  // the run name to give 5. A shortened name or another letter case matches nothing.
  struct Case {
    std::string mesh, runName;
    int icbc;
  };
  const std::vector<Case> cases = {{"inputMesh/pennyFinal.mesh", "PlexomBB1B2", 4},
                                   {"inputMesh/pennyFinal.mesh2", "PlexomBB1B2", 5},
                                   {"x", "PlexomBB1B2Test", 6},
                                   {"x", "Cant2D", 7},
                                   {"x", "Cant2", 230},
                                   {"x", "plexomBB1B2", 230}};
  for (const Case& c : cases) {
    SolidFixture f;
    f.run->m_strInputGeometryFileName = c.mesh;
    f.run->runName = c.runName;
    // A number that none of the names produces: finding 230 again proves that no name matched.
    f.sub.descData.icbcNo = 230;
    f.sub.homogeneousPropertyFlagsIn_configName = "given";
    // The second list starts with an entry on purpose, to show that the call empties what the
    // caller passed in instead of appending to it.
    std::vector<GPDescriptor> first, second{descriptorOf(9)};
    f.sub.getDescriptorLists(first, second);
    EXPECT_EQ(f.sub.descData.icbcNo, c.icbc) << c.mesh << " " << c.runName;
    EXPECT_TRUE(second.empty());
  }
}

// For problem 2000 the second list repeats the descriptors of the first in the same order; for
// another problem it stays empty while the first list is still filled.
TEST(SLSubConfigSlots, SecondListHoldsSpaceVaryingDescriptors) {
  for (int icbc : {2000, 230}) {
    SolidFixture f;
    f.sub.descData.icbcNo = icbc;
    f.sub.descData.pDescriptors = {descriptorOf(1), descriptorOf(2)};
    std::vector<GPDescriptor> first, second;
    f.sub.getDescriptorLists(first, second);
    EXPECT_EQ(first.size(), 2u);
    // Only ICBC 2000 marks its materials as varying in space.
    EXPECT_EQ(second.size(), icbc == 2000 ? 2u : 0u) << icbc;
    if (icbc == 2000) {
      EXPECT_TRUE(second[1] == descriptorOf(2));
    }
  }
}

// Requests configured in slot 1 decide what is added to slot 2. Only the exact sequence 11, 1 is
// carried over; the reverse order, 11 alone, a longer list or no request at all each lead to the
// single request for field 1.
TEST(SLSubConfigSlots, FieldRequestsOfTheFEMTerms) {
  struct Case {
    std::vector<int> configured;
    std::vector<int> added;
  };
  for (const Case& c : std::vector<Case>{{{11, 1}, {11, 1}}, {{1, 11}, {1}}, {{11}, {1}}, {{11, 1, 3}, {1}}, {{}, {1}}}) {
    SolidFixture f;
    // All arguments but the field number are held constant, so a difference between the lists can
    // only come from the fields and their order.
    for (int field : c.configured) f.sub.fieldRequests[1].add(FieldRequest(field, 0, -4, 0, -1));
    f.sub.addFEMTermFieldRequests();
    std::vector<FieldRequest> expected;
    for (int field : c.added) expected.push_back(FieldRequest(field, 0, -4, 0, -1));
    EXPECT_EQ(f.sub.fieldRequests[2].requests, expected) << c.configured.size();
  }
}

// Pins the whole default table of energy terms. Over K, U, P, B and D the SS numbers run from 5 to
// 9 and the EE numbers from 19 to 23, while the JJ numbers run from 2 to 4 and are -1 for B and D.
// Inserting a term would therefore shift several columns at once.
TEST(SLSubConfigSlots, DefaultEnergyTerms) {
  installPhySubConfigServices();
  SolidFixture f;
  EXPECT_TRUE(f.sub.createEnergyPostProcess());
  ASSERT_TRUE(f.sub.energyTerms);
  const PPEnergyTerms& t = *f.sub.energyTerms;
  EXPECT_TRUE(t.hasExactTermsFront);
  const PPEnergyBalanceTerms& b = t.energyBalance;
  EXPECT_TRUE(b.hasJump);
  EXPECT_TRUE(b.hasExact);
  EXPECT_EQ((std::vector<int>{b.computationModeppSSTotal, b.ppTermNoSSTotal,
                              b.computationModeppJJTotal, b.ppTermNoJJTotal,
                              b.computationModeppEETotal, b.ppTermNoEETotal}),
            (std::vector<int>{2, 1, 2, 0, 0, -1}));
  EXPECT_EQ((std::vector<std::string>{b.name_et, b.name_ex, b.name_es}),
            (std::vector<std::string>{"T", "P", "S"}));
  struct Term {
    const PPEnergyTerm* term;
    std::string name;
    int jj, ss, ee;
    double factor;
    bool gain;
  };
  // These sizes are asserted rather than expected because the table below takes the addresses of
  // the elements; with a shorter vector the test has to end here.
  ASSERT_EQ(b.etTerms.size(), 2u);
  ASSERT_EQ(b.exTerms.size(), 1u);
  ASSERT_EQ(b.esTerms.size(), 2u);
  // Two entries differ from the pattern: P enters with the factor -1, and D is the one term that
  // is not a gain.
  for (const Term& e : std::vector<Term>{{&b.etTerms[0], "K", 2, 5, 19, 1.0, true},
                                         {&b.etTerms[1], "U", 3, 6, 20, 1.0, true},
                                         {&b.exTerms[0], "P", 4, 7, 21, -1.0, true},
                                         {&b.esTerms[0], "B", -1, 8, 22, 1.0, true},
                                         {&b.esTerms[1], "D", -1, 9, 23, 1.0, false}}) {
    EXPECT_EQ(e.term->name, e.name);
    EXPECT_EQ(e.term->ppTermNoJJ, e.jj) << e.name;
    EXPECT_EQ(e.term->ppTermNoSS, e.ss) << e.name;
    EXPECT_EQ(e.term->ppTermNoEE, e.ee) << e.name;
    EXPECT_EQ(e.term->factor, e.factor) << e.name;
    EXPECT_EQ(e.term->gain, e.gain) << e.name;
  }
  // The third element is read below, so a shorter list must end the test first.
  ASSERT_EQ(t.frontTerms.size(), 3u);
  EXPECT_EQ(t.frontTerms[1].name, "KineticEnergy");
  EXPECT_EQ(t.frontTerms[2].ppTermNoUmuStarIni, 16);
  EXPECT_EQ(t.addedFrontNames, (std::vector<std::string>{"TotalEnergy", "DispPEnergy"}));
  EXPECT_EQ(t.addedFrontIndices[1], (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
}

// The order is the return value and the source order comes back through the second argument. Which
// of the three origins answers depends on the problem number and on the reference mode: a fixed
// number, the polynomial field, or the reference solution.
TEST(SLSubConfigSlots, ExactSolutionOrders) {
  struct Case {
    int icbc;
    int order, source;
  };
  for (const Case& c : std::vector<Case>{{2, 3, -1}, {8, 3, -1}, {11, 3, -1}, {18, 3, -1}, {5, 0, -1}, {0, 0, -1}}) {
    SolidFixture f;
    // Starts at a value no case expects, so that a call that leaves the source order unset is
    // noticed.
    int source = 99;
    EXPECT_EQ(f.sub.getExactSolutionOrder(c.icbc, source), c.order) << c.icbc;
    EXPECT_EQ(source, c.source) << c.icbc;
  }
  // Problems 1 and 9 take the order of the polynomial solution field.
  SolidFixture poly;
  poly.sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  poly.sub.descData.polySolnFld->maxOrder = 4;
  int source = 0;
  EXPECT_EQ(poly.sub.getExactSolutionOrder(9, source), 4);
  EXPECT_EQ(source, 2);
  // Without an exact solution the three orders are -1; with one they follow slot 26.
  int a = 0, b = 0, c = 0;
  // The three-argument form takes the problem number from descData instead of an argument, so it
  // has to be set here.
  poly.sub.descData.icbcNo = 9;
  EXPECT_EQ(poly.sub.getExactSolutionOrders(a, b, c), -1);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{-1, -1, -1}));
  poly.sub.setHasExactSolution(true);
  // With an exact solution, order 4 is returned and also put into the first two arguments, while
  // the third receives the source order 2.
  EXPECT_EQ(poly.sub.getExactSolutionOrders(a, b, c), 4);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{4, 4, 2}));
  // The reference mode answers from the reference solution.
  poly.sub.phyExactRefSlnsMode = 1;
  poly.sub.refSln.maxPoly = 6;
  poly.sub.refSln.maxPolyS = 2;
  EXPECT_EQ(poly.sub.getExactSolutionOrder(9, source), 6);
  EXPECT_EQ(source, 2);
}

// For each problem the number, the mode and the load parameters are set first and finalizeSettings
// then derives everything else, so inputs changed after that call would not be reflected in the
// checked values.
TEST(SLSubConfigSlots, ReferenceProblemsSetUpTheirSolution) {
  // The standing wave: the reference material (E 1, nu 0.3, rho 1, damping from the first load
  // parameter) on the unit square with one wavelength per axis, over one period.
  SolidFixture wave;
  wave.sub.descData.icbcNo = 8;
  wave.sub.phyExactRefSlnsMode = 1;
  // Load parameter 0 is the source of the damping: 0.125 reappears as harmonic.damping below, and
  // 0.5 as dampedWave.d in the anti-plane part.
  wave.run->loadParameters[0] = 0.125;
  wave.sub.finalizeSettings();
  const PhyRefSln& r = wave.sub.refSln;
  EXPECT_EQ(r.exactSlnMode, 0);
  EXPECT_EQ(r.probN, 8);
  EXPECT_EQ(r.harmonic.probN, 8);
  EXPECT_EQ(r.dim, 2);
  EXPECT_EQ((std::vector<double>{r.harmonic.E, r.harmonic.nu, r.harmonic.rho, r.harmonic.damping}),
            (std::vector<double>{1.0, 0.3, 1.0, 0.125}));
  EXPECT_EQ((std::vector<double>{r.harmonic.f0, r.harmonic.f1}), (std::vector<double>{1.0, 1.0}));
  EXPECT_TRUE(r.harmonic.b_cdWave);
  EXPECT_FALSE(r.harmonic.useDampedWave);
  // Plane strain: c_d = sqrt(0.7 / 0.52); one period 2 pi / (2 pi sqrt(2) c_d) = sqrt(13 / 35).
  EXPECT_NEAR(r.fTime, std::sqrt(13.0 / 35.0), 1e-14);
  EXPECT_EQ(wave.sub.phyExactRefSlnsMode, 1);
  EXPECT_TRUE(wave.sub.b_SChasExactSolution);

  // Anti-plane shear: the scalar damped wave with the unit shear modulus.
  SolidFixture scalar;
  scalar.sub.descData.icbcNo = 8;
  scalar.sub.phyExactRefSlnsMode = 1;
  scalar.sub.physics_options.resize(2);
  // The comma list fills the two entries in turn, so the array must already have its size. Entry 1
  // is the anti-plane flag.
  scalar.sub.physics_options = 0, 1;
  scalar.run->loadParameters[0] = 0.5;
  scalar.sub.finalizeSettings();
  const SLHarmonicSln& h = scalar.sub.refSln.harmonic;
  EXPECT_TRUE(h.useDampedWave);
  // Here -1 is a marker and not a real Poisson's ratio: it says that the modulus given is the
  // shear modulus. With G = 1 and unit density the wave speed is sqrt(1 / 1) = 1.
  EXPECT_EQ(h.nu, -1.0);
  EXPECT_EQ(h.dampedWave.G, 1.0);
  EXPECT_EQ(h.dampedWave.d, 0.5);
  EXPECT_EQ(h.cd, 1.0);

  // Fronts: they cross the unit square in 1 / c_d.
  SolidFixture fronts;
  fronts.sub.descData.icbcNo = 18;
  fronts.sub.phyExactRefSlnsMode = 1;
  fronts.sub.finalizeSettings();
  // With E 1, nu 0.3 and rho 1, c_d is about 1.16, so the crossing time is about 0.86.
  EXPECT_NEAR(fronts.sub.refSln.fTime, 1.0 / std::sqrt(0.7 / 0.52), 1e-14);
  EXPECT_EQ(fronts.sub.refSln.harmonic.probN, 18);
  EXPECT_TRUE(fronts.sub.b_SChasExactSolution);

  // The bar: descriptor 1 (E 1) on the left, 3 (E 0.1) on the right, unit densities, nu 0.
  SolidFixture bar;
  bar.sub.descData.icbcNo = 11;
  bar.sub.phyExactRefSlnsMode = 1;
  // The run's extra part index reaches the bar as the side it is evaluated on, checked as b.side
  // below.
  bar.run->coordMng.extraPartIndex = 2;
  bar.sub.finalizeSettings();
  const twoMediumBar& b = bar.sub.refSln.harmonic.bar;
  EXPECT_NEAR(b.EL, 1.0, 1e-14);
  EXPECT_NEAR(b.ER, 0.1, 1e-14);
  EXPECT_EQ((std::vector<double>{b.rhoL, b.rhoR}), (std::vector<double>{1.0, 1.0}));
  // Impedance sqrt(E rho) and speed sqrt(E / rho) coincide here because the right density is 1.
  EXPECT_NEAR(b.ZR, std::sqrt(0.1), 1e-14);
  EXPECT_NEAR(b.cR, std::sqrt(0.1), 1e-14);
  EXPECT_EQ(b.side, 2);
  EXPECT_EQ(bar.sub.phyExactRefSlnsMode, 1);
  EXPECT_TRUE(bar.sub.b_SChasExactSolution);

  // A problem without a reference set-up: no exact solution is claimed, and exactSlnMode reads 3
  // instead of the 0 seen for the standing wave.
  SolidFixture other;
  other.sub.descData.icbcNo = 230;
  other.sub.finalizeSettings();
  EXPECT_FALSE(other.sub.b_SChasExactSolution);
  EXPECT_EQ(other.sub.refSln.exactSlnMode, 3);
}

// The bar answers the run's questions to the reference: until its set-up gave the block its
// problem number and the run's dimension, the first source value asked stopped the run ("invalid
// problemNumber"), then gave no component.
TEST(SLSubConfigSlots, TwoMediumBarAnswersAsTheRunsReference) {
  // No material database is given, so the bar uses the built-in pair, whose left side has unit
  // modulus and density.
  SolidFixture bar;
  bar.sub.descData.icbcNo = 11;
  bar.sub.phyExactRefSlnsMode = 1;
  bar.sub.refSln.probN = 11;
  bar.sub.refSln.exactSlnMode = 0;
  bar.sub.finalizeSettings();
  PhyRefSln& r = bar.sub.refSln;
  EXPECT_EQ(r.harmonic.probN, 11);
  EXPECT_EQ(r.exactSlnMode, 0);
  EXPECT_FALSE(r.providesIC());
  EXPECT_FALSE(r.providesBC());
  EXPECT_FALSE(r.providesSource());
  std::vector<double> source;
  // The return value is false, yet the vector is sized to the run's two dimensions and filled with
  // zeros, so a caller can add it without a special case.
  EXPECT_FALSE(r.computeSource(1, {0.25, 0.5}, 0.5, source));
  EXPECT_EQ(source, (std::vector<double>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(r.getFinalTime(), 0.8);
  // The faster side, the left one (unit modulus and density), sets the wave speed.
  EXPECT_NEAR(r.waveSpeed, 1.0, 1e-14);
  // Behind the first front on the left (x = 0.25, t = 0.5): the unit step stress, the velocity
  // -1 / Z_L, the strain 1 / E_L and the displacement -(t - x / c_L) / Z_L, all with Z_L = c_L = 1.
  std::vector<double> value, rate, extra;
  std::vector<std::vector<double>> gradient;
  // The point lies 0.25 behind the front in time, 0.5 - 0.25 / 1, which gives the displacement
  // -0.25. Components along the second axis are zero because the bar varies along the first axis
  // only.
  EXPECT_FALSE(r.computeSolidSolution(1, {0.25, 0.5}, 0.5, value, rate, gradient, extra, true, true,
                                      true, true));
  EXPECT_EQ(value, (std::vector<double>{-0.25, 0.0}));
  EXPECT_EQ(rate, (std::vector<double>{-1.0, 0.0}));
  EXPECT_EQ(gradient, (std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 0.0}}));
  EXPECT_EQ(extra.size(), 2u);
  // The loaded end (flag 4) carries the unit normal stress, the far end (5) none.
  std::vector<double> velocities, stresses;
  std::vector<int> velocityComponents, stressComponents;
  // Both value vectors are separate from the lists of prescribed components: the stress is imposed
  // along axis 0 and the velocity along axis 1, so each axis has exactly one condition.
  r.computeBC(4, {0.0, 0.5}, 0.1, velocities, stresses, velocityComponents, stressComponents);
  EXPECT_EQ(stresses, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(stressComponents, (std::vector<int>{0}));
  EXPECT_EQ(velocityComponents, (std::vector<int>{1}));
}

// The bar follows the run's own materials of descriptors 1 (left) and 3 (right) when the material
// database holds them: a reference of other materials than the run's would be compared with a
// run it does not describe. The reference mode's built-in pair (E 1 and 0.1) gave a transmitted
// velocity of -2 / (1 + sqrt(0.1)) instead of the run's -2 / (Z_L + Z_R).
TEST(SLSubConfigSlots, TwoMediumBarFollowsTheDatabasesMaterials) {
  // Builds a complete isotropic entry with nu 0. A value of axes other than 0 gives the material
  // local axes, which the one-dimensional reference has to refuse.
  const auto material = [](double E, double rho, int axes) {
    PhyMatPtData data;
    data.cellLevel = true;
    data.properties[SL_E] = qbtest::scalarOf(E);
    data.properties[SL_rho0] = qbtest::scalarOf(rho);
    data.properties[SL_nu] = qbtest::scalarOf(0.0);
    data.flags[SLPlaneM].setOrderType(0, tenFULL);
    data.flags[SLPlaneM]() = 0;
    data.flags[SLLocAxes].setOrderType(0, tenFULL);
    data.flags[SLLocAxes]() = axes;
    return data;
  };
  // Returns a one-dimensional fixture that is already finalized. The database must be filled
  // before finalizeSettings, which reads the materials and is also where an unsuitable one stops.
  const auto barOf = [&material](int rightAxes) {
    auto f = std::make_unique<SolidFixture>(0, 1);
    f->sub.descData.icbcNo = 11;
    f->sub.phyExactRefSlnsMode = 1;
    f->sub.refSln.probN = 11;
    f->sub.refSln.exactSlnMode = 0;
    f->sub.matPtDatabase = createMatPtDatabase(pt_CL);
    f->sub.matPtDatabase->matDatabase[descriptorOf(1)] = material(1.0, 1.0, 0);
    // Values chosen so that impedance and speed differ clearly: Z_R = sqrt(2 * 8) = 4 and c_R =
    // sqrt(2 / 8) = 0.5.
    f->sub.matPtDatabase->matDatabase[descriptorOf(3)] = material(2.0, 8.0, rightAxes);
    f->sub.finalizeSettings();
    return f;
  };
  auto f = barOf(0);
  const twoMediumBar& b = f->sub.refSln.harmonic.bar;
  EXPECT_EQ((std::vector<double>{b.EL, b.rhoL, b.ER, b.rhoR}),
            (std::vector<double>{1.0, 1.0, 2.0, 8.0}));
  EXPECT_NEAR(b.ZR, 4.0, 1e-14);
  EXPECT_NEAR(b.cR, 0.5, 1e-14);
  // Behind the transmitted front (x = 0.55 at t = 0.7, reached at 0.6): velocity -2 / (Z_L + Z_R)
  // and strain 2 Z_R / (Z_L + Z_R) / E_R.
  std::vector<double> value, rate, extra;
  std::vector<std::vector<double>> gradient;
  f->sub.refSln.computeSolidSolution(1, {0.55}, 0.7, value, rate, gradient, extra, true, true,
                                     true, false);
  ASSERT_EQ(rate.size(), 1u);
  // With Z_L = 1 and Z_R = 4 the velocity is -2 / 5 = -0.4, and the strain below is 2 * 4 / 5 / 2
  // = 0.8.
  EXPECT_NEAR(rate[0], -0.4, 1e-14);
  ASSERT_EQ(gradient.size(), 1u);
  EXPECT_NEAR(gradient[0][0], 0.8, 1e-14);
  // The bar is a one-dimensional isotropic solution: a material with local axes stops, named.
  qb::GPDescriptor three;
  three.setFlag(3);
  std::ostringstream name;
  // The descriptor is printed through its own stream operator, so the expected message follows
  // whatever format that has.
  name << three;
  QB_EXPECT_INPUT_ERROR(barOf(1), "sub-configuration file " + f->sub.m_strSubConfigFileName +
                                      ", material of descriptor " + name.str() +
                                      ": the reference solution of problem 11 cannot follow it: "
                                      "it is not isotropic");
}

// The four output vectors are sized and filled together: entry 0 belongs to the dilatational wave
// and the later entries to shear waves. Which modulus entry 0 uses depends on the plane mode of
// the problem's material.
TEST(SLSubConfigSlots, MaterialForExactSolution) {
  struct Case {
    int icbc, dim;
    // Length of the speeds vector on entry. The result has the larger of this and the space
    // dimension: problem 14 has dimension 2 but 3 speeds given, so all four vectors end with 3
    // entries.
    std::size_t given;
    double E, nu, rho;
    int planeMode;
  };
  for (const Case& c : std::vector<Case>{{230, 2, 0, 1, 0.27, 1, 1}, {14, 2, 3, 10, 0.3, 2, 2},
                                         {232, 3, 1, 300, 0.27, 3.985, 3}}) {
    SolidFixture f(0, c.dim);
    f.sub.descData.icbcNo = c.icbc;
    // Wrong values and unequal lengths on entry: the -1 speeds and the density 5 must be
    // overwritten, and the two empty vectors must grow.
    std::vector<double> speeds(c.given, -1.0), impedances, moduli, densities(1, 5.0);
    f.sub.getMaterialForExactSolution(descriptorOf(1), speeds, impedances, moduli, densities);
    const std::size_t n = std::max<std::size_t>(c.dim, c.given);
    ASSERT_EQ(speeds.size(), n);
    ASSERT_EQ(impedances.size(), n);
    ASSERT_EQ(moduli.size(), n);
    ASSERT_EQ(densities.size(), n);
    const double mu = c.E / (2 * (1 + c.nu));
    const double lambda = c.E * c.nu / ((1 + c.nu) * (1 - 2 * c.nu));
    // Plane stress has its own modulus, E / (1 - nu^2): for problem 14 that is 10 / 0.91, about
    // 10.99, and the speed is sqrt(10.99 / 2), about 2.34. Plane strain and three dimensions share
    // lambda + 2 mu.
    const double pModulus = c.planeMode == 2 ? c.E / (1 - c.nu * c.nu) : lambda + 2 * mu;
    SCOPED_TRACE(c.icbc);
    EXPECT_NEAR(speeds[0], std::sqrt(pModulus / c.rho), 1e-12);
    EXPECT_NEAR(moduli[0], pModulus, 1e-11);
    for (std::size_t i = 1; i < n; ++i) {
      EXPECT_NEAR(speeds[i], std::sqrt(mu / c.rho), 1e-12);
      EXPECT_NEAR(moduli[i], mu, 1e-11);
    }
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(impedances[i], c.rho * speeds[i], 1e-12);
      EXPECT_EQ(densities[i], c.rho);
    }
  }
  // Anti-plane shear: every speed is the shear speed of the unit shear modulus.
  SolidFixture anti;
  anti.sub.physics_options.resize(2);
  anti.sub.physics_options = 0, 1;
  std::vector<double> speeds, impedances, moduli, densities;
  PhySubConfig& base = anti.sub;  // reached through the base slot
  base.getMaterialForExactSolution(descriptorOf(1), speeds, impedances, moduli, densities);
  EXPECT_EQ(speeds, (std::vector<double>{1.0, 1.0}));
}

// Gathers the fixed answers of the class: its field keys, output defaults, coordinate table, facet
// rotation rule and its registration with the factory.
TEST(SLSubConfigSlots, KeysTablesAndFactory) {
  SolidFixture f;
  std::vector<PhyFldC> keys;
  f.sub.getPrimaryFieldKeys(keys);
  EXPECT_EQ(keys, (std::vector<PhyFldC>{PhyFldC(2, 0), PhyFldC(5, 0)}));
  EXPECT_EQ(f.sub.ppSolutionKind, 2);
  EXPECT_EQ(f.sub.outputOption, 1);
  EXPECT_EQ(f.sub.outputFields, std::vector<int>{1});
  EXPECT_EQ(f.sub.phyFT, pt_SL);
  f.sub.setPhyFldCTable();
  PhyFldCTable defaults;
  defaults.setSLDefaults();
  EXPECT_EQ(f.sub.phyFldCTable.slots, defaults.slots);
  // Facet rotation: never for a facet whose normal lies in the space part (a vertical facet);
  // a slanted or horizontal facet keeps the configured switch, also through the star frame.
  setCoordinateFactsLookup([] {
    CoordinateFacts facts;
    facts.hasTime = true;
    facts.spaceIndex = 0;
    facts.timeIndex = 1;
    facts.numParts = 2;
    return facts;
  });
  FacetCrdFlags vertical, slanted, horizontal;
  vertical.flags = {1, 2};
  vertical.index = 0;
  slanted.flags = {0, 0};
  horizontal.flags = {2, 1};
  horizontal.index = 1;
  // Fallback frame: when no rotation applies, a request for frame 2 must return this 0 instead.
  f.sub.starCrdSys = 0;
  for (const bool rotate : {true, false}) {
    f.sub.rotateObtainedReimannValue = rotate;
    EXPECT_FALSE(f.sub.getRotateObtainedRiemannValue(vertical));
    EXPECT_EQ(f.sub.getRotateObtainedRiemannValue(slanted), rotate);
    EXPECT_EQ(f.sub.getRotateObtainedRiemannValue(horizontal), rotate);
    EXPECT_EQ(f.sub.getStarValueCrdSys(2, vertical), 0);
    EXPECT_EQ(f.sub.getStarValueCrdSys(2, slanted), rotate ? 2 : 0);
  }
  // The lookup is shared by the whole process, so it is removed again to keep these invented axes
  // away from other tests.
  setCoordinateFactsLookup(nullptr);
  // Registration has to come before the factory is asked for the type.
  registerSLSubConfig();
  std::unique_ptr<PhySubConfig> made = PhySubConfigFactory(pt_SL);
  // The cast gives null both when the factory returns nothing and when it returns another class,
  // so one check covers both.
  EXPECT_NE(dynamic_cast<SLSubConfig*>(made.get()), nullptr);
}

// ---- the slab instant ----

TEST(SLSubConfigSlots, SlabSolidMaterialValue) {
  // The lookup is tried as each link is added in turn: no instant, an instant without a solid
  // record, a record without a database, an empty database, and an entry without the requested
  // key. Each returns false, and only the full chain returns true.
  auto run = qbtest::makeRun();
  double value = -7.0;
  EXPECT_FALSE(run->getSlabSolidMaterialValue(SL_dampingCoef, value));
  qbtest::TestSlabInstant instant;
  run->slabInstant = &instant;
  // The instant lives on the stack, so the run must not take ownership and delete it.
  run->ownsSlabInstant = false;
  EXPECT_FALSE(run->getSlabSolidMaterialValue(SL_dampingCoef, value));
  PhySubConfig4MatDB solid;
  instant.solid = &solid;
  EXPECT_FALSE(run->getSlabSolidMaterialValue(SL_dampingCoef, value));
  solid.matPtDatabase = createMatPtDatabase(pt_CL);
  EXPECT_FALSE(run->getSlabSolidMaterialValue(SL_dampingCoef, value));
  PhyMatPtData data;
  data.properties[SL_dampingCoef] = qbtest::scalarOf(0.25);
  solid.matPtDatabase->matDatabase[descriptorOf(1)] = data;
  EXPECT_FALSE(run->getSlabSolidMaterialValue(SL_E, value));
  // After all the failed lookups the caller's value is unchanged, so a default set beforehand
  // survives.
  EXPECT_EQ(value, -7.0);
  EXPECT_TRUE(run->getSlabSolidMaterialValue(SL_dampingCoef, value));
  EXPECT_EQ(value, 0.25);
  // The instant is destroyed before the run, which was declared first, so the run must drop its
  // pointer here.
  run->slabInstant = nullptr;
}

}  // namespace

namespace {

// ---- material checks at set-up ----

using PropertyMap = std::map<int, vTensor<double>>;
using FlagMap = std::map<int, vTensor<int>>;

// Creates the entry if the key is new and gives it order 0, which provides the one component that
// is then assigned. putFlag does the same for the integer flags.
void putScalar(PropertyMap& p, int key, double value) {
  p[key].setOrderType(0, tenFULL);
  p[key]() = value;
}

void putFlag(FlagMap& f, int key, int value) {
  f[key].setOrderType(0, tenFULL);
  f[key]() = value;
}

// Checks the limits on E, nu and rho, and that a stop names the file, the descriptor, the quantity
// and its value.
TEST(SolidMaterialCheck, AMaterialThatCannotBeElasticStopsNamingFileMaterialAndValue) {
  struct Case {
    const char* name;
    double E, nu, rho;
    int planeMode;
    const char* message;  // "" when the material passes
  };
  // The limits themselves are excluded: E = 0, rho = 0 and nu = 1/2 all stop. At nu = 1/2 the
  // factor 1 - 2 nu in the denominator of lambda vanishes. In anti-plane shear nu = -1 passes, and
  // E is then judged and named as the shear modulus.
  const std::vector<Case> cases = {
      {"the example's material", 1.0, 0.3, 1.0, slpm_planeStrain, ""},
      {"a negative Poisson's ratio above -1", 2.0, -0.5, 3.0, slpm_3D, ""},
      {"anti-plane shear: nu -1 marks the shear modulus", 1.0, -1.0, 1.0, slpm_antiPlane, ""},
      {"a negative Young's modulus", -1.0, 0.3, 1.0, slpm_planeStrain,
       "Young's modulus E = -1 is not positive"},
      {"a zero Young's modulus", 0.0, 0.3, 1.0, slpm_planeStrain,
       "Young's modulus E = 0 is not positive"},
      {"Poisson's ratio above 1/2", 1.0, 0.7, 1.0, slpm_planeStrain,
       "Poisson's ratio nu = 0.7 is not between -1 and 1/2"},
      {"Poisson's ratio 1/2", 1.0, 0.5, 1.0, slpm_3D,
       "Poisson's ratio nu = 0.5 is not between -1 and 1/2"},
      {"Poisson's ratio below -1", 1.0, -1.5, 1.0, slpm_3D,
       "Poisson's ratio nu = -1.5 is not between -1 and 1/2"},
      {"a zero density", 1.0, 0.3, 0.0, slpm_planeStrain, "the density rho = 0 is not positive"},
      {"a negative shear modulus", -2.0, -1.0, 1.0, slpm_antiPlane,
       "the shear modulus E = -2 is not positive"},
  };
  const GPDescriptor desc = descriptorOf(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlagMap flags;
    putFlag(flags, SLLocAxes, 0);
    putFlag(flags, SLPlaneM, c.planeMode);
    PropertyMap properties;
    putScalar(properties, SL_E, c.E);
    putScalar(properties, SL_nu, c.nu);
    putScalar(properties, SL_rho0, c.rho);
    // The helper returns the text of the stop, or "(no stop)" when the check passes, so both
    // outcomes can be compared as strings.
    const std::string stop = qbtest::stopMessageOf(
        [&] { checkSolidMaterial("solid.txt", desc, flags, properties); });
    if (std::string(c.message).empty()) {
      EXPECT_EQ(stop, "(no stop)");
    } else {
      // Searching backwards from position 0 can only match at the very start, which makes this a
      // prefix test.
      EXPECT_EQ(stop.rfind("sub-configuration file solid.txt, material of descriptor ", 0), 0u)
          << stop;
      EXPECT_NE(stop.find(std::string(": ") + c.message), std::string::npos) << stop;
      // The reason has to be the end of the message, with nothing printed after it.
      EXPECT_EQ(stop.substr(stop.size() - std::string(c.message).size()), c.message) << stop;
    }
  }
}

// The stiffness is entered directly, without E and nu. The leading 2 by 2 determinant decides: 4 *
// 3 - 1 * 1 = 11 passes, while 1 * 1 - 2 * 2 = -3 must stop.
TEST(SolidMaterialCheck, AnAnisotropicStiffnessMustBePositiveDefinite) {
  const GPDescriptor desc = descriptorOf(1);
  // Plane-strain stiffness rows (xx, yy, xy): the second has a coupling larger than the
  // diagonal allows, so its determinant is negative although every diagonal entry is positive.
  const double good[3][3] = {{4, 1, 0}, {1, 3, 0}, {0, 0, 1}};
  const double bad[3][3] = {{1, 2, 0}, {2, 1, 0}, {0, 0, 1}};
  for (const auto* C : {good, bad}) {
    FlagMap flags;
    // A nonzero axes flag makes the check look at the stiffness matrix instead of at E and nu as
    // in the isotropic cases.
    putFlag(flags, SLLocAxes, 3);
    putFlag(flags, SLPlaneM, slpm_planeStrain);
    PropertyMap properties;
    putScalar(properties, SL_rho0, 1.0);
    vTensor<double>& stiffness = properties[StfCrt2Dn];
    // The shape has to be set before the components can be written.
    stiffness.setOrderDimType(2, 3, tenFULL);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) stiffness(i, j) = C[i][j];
    const std::string stop = qbtest::stopMessageOf(
        [&] { checkSolidMaterial("solid.txt", desc, flags, properties); });
    // C is a pointer to the first row, so this compares addresses and tells which of the two
    // matrices is being tested.
    if (C == good) {
      EXPECT_EQ(stop, "(no stop)");
    } else {
      EXPECT_NE(stop.find("the stiffness is not positive definite"), std::string::npos) << stop;
    }
  }
}

}  // namespace
