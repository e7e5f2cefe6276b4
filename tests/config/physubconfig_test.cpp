/*
 * Checks how the sub-configuration record of a simulation run is created, filled from its text
 * file, adjusted to the run that holds it, and released. A small subclass supplies operations that
 * the base refuses, and its public switches steer the physics-dependent branches of the reader.
 * The parsing tests start from one complete input text, replace a piece of it, write it to the
 * working directory and read it through a fixture, so the text constants and the expected values
 * must change together. Registries, installed functions and the maker instance are shared by the
 * whole process, so tests reset them first and install what they need afterwards.
 */
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "numerics/phybasiselement.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Truncation lets a test write the same name again between two reads, as the tests do with
// errorAnalysis.txt. The stream is closed when the function returns, so the text is on disk before
// a reader opens the file.
void writeFile(const std::string& name, const std::string& text) {
  const std::filesystem::path path(name);
  // A bare name such as "sub.txt" has an empty parent path, so no directory is made for it;
  // "formConfig/_ED_postSolutionNone.txt" needs its folder first, because opening an output stream
  // does not create directories.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(name, std::ios::trunc);
  out << text;
}

// The base record with the operations that the reader needs and the base leaves to others, and
// switches for the physics-specific parts.
class TestSubConfig : public PhySubConfig {
public:
  // The type only goes to the base record. The same overrides therefore run under pt_CL, pt_SL,
  // pt_EM or pt_DM, and a difference between two such reads comes from the reader's own rules for
  // the type.
  explicit TestSubConfig(physicsT type = pt_no) : PhySubConfig(type) {}

  // The call counter lets the base-file test prove that one read asks for the flags exactly once.
  void setIntFacetFlags(std::vector<fCrdSys>& facet, fCrdSys& interior) override {
    facet.assign(5, cartSys);
    // Uses the starCrdSys value held at the moment of the call, so the record's star frame has to
    // be settled before the facet flags are asked for.
    facet[3] = facet[4] = static_cast<fCrdSys>(starCrdSys);
    interior = cartSys;
    ++facetFlagCalls;
  }
  // The two results differ from each other and from the load number, so a mix-up would show: load
  // 0 gives order 2 and source order 1, load 11 gives 13 and 12. The reading tests compare these
  // numbers with the integration bounds of the record.
  int getExactSolutionOrder(int loadNumber, int& sourceOrder) const override {
    sourceOrder = loadNumber + 1;
    return loadNumber + 2;
  }
  // True means that the form name still has to come from the file, false that this override has
  // supplied it. The stream stays untouched either way, so an input text for a named form must
  // leave the form line out.
  bool readSpecific(std::istream&, std::string& formName) override {
    if (specificFormName.empty()) return true;
    formName = specificFormName;
    return false;
  }
  // Fields 9 and 10 are deliberately unlike the Disp and Vel (1 and 2) of the base file, so a test
  // can tell whether the list came from the subclass or from the text.
  void setConservedSystemFlds() override { convervedSystemFlds = {phyF{9}, phyF{10}}; }
  // Lists three fields but counts two. The statistics test then sees that the count, not the
  // length of the list, limits the reported names: Disp and Vel appear, field 9 does not.
  void setStatisticsFields() override {
    flds4Statistics = {phyF{1}, phyF{2}, phyF{9}};
    numFlds4Statistics = 2;
    numDivBasePhyFldStat = statisticsDivisions;
  }
  // Matters for the energy file name "auto", where the record asks its physics whether an energy
  // post-process exists.
  bool createEnergyPostProcess() override { return automaticEnergy; }
  bool hasExtraField() const override { return extraKind != 0; }
  // The outputs are written even when the answer is false; kind 0 is what marks a record without
  // an extra field. The third output is fixed at 0 because no test here varies it.
  bool getExtraField(int& kind, int& field, int& third) const override {
    kind = extraKind;
    field = extraField;
    third = 0;
    return extraKind != 0;
  }

  int facetFlagCalls = 0;
  int statisticsDivisions = 1;
  bool automaticEnergy = false;
  std::string specificFormName;
  int extraKind = 0;
  int extraField = 0;
};

// ---- the record ----

TEST(PhySubConfigRecord, AFreshRecordHasTheTabledDefaults) {
  // Registrations outlive a single test, so whatever an earlier test in the same process left
  // behind is cleared before the factory is asked for a record.
  resetProcessState();
  const std::unique_ptr<PhySubConfig> sc = PhySubConfigFactory(pt_no);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->phyFT, pt_no);
  EXPECT_EQ(sc->is_nonlinear, 1);
  EXPECT_EQ(sc->starOptInteriorFacet, startNone);
  EXPECT_EQ(sc->starOptBoundaryFacet, startNone);
  EXPECT_EQ(sc->starCrdSys, 2);
  EXPECT_EQ(sc->nameConfigIncWC, "none");
  EXPECT_EQ(sc->energyPPFileName, "none");
  EXPECT_EQ(sc->addedIntOrderInterior4Assembly, -1);
  EXPECT_EQ(sc->phyExactRefSlnsMode, 0);
  EXPECT_EQ(sc->ppSolutionKind, 0);
  EXPECT_FALSE(sc->b_SChasExactSolution);
  EXPECT_FALSE(sc->isASCII_PrivateOutput);
  EXPECT_FALSE(sc->hasPostSolAnalysis);
  EXPECT_EQ(sc->vs_intSPreAssembly, (std::array<bool, 2>{{true, true}}));
  EXPECT_EQ(sc->interiorCompL.computeDerOrderMax, -1);
  EXPECT_EQ(sc->interiorCompL.getNumberCrds(), 2);
  EXPECT_EQ(sc->facetCompL.computeDerOrderMax, -1);
  EXPECT_EQ(sc->refSln.exactSlnMode, 3);
  EXPECT_EQ(sc->refSln.probN, -1);
  EXPECT_EQ(sc->refSln.maxPoly, 3);
  EXPECT_EQ(sc->refSln.maxPolyS, -1);
  EXPECT_EQ(sc->physics_options.extent(0), 0);
  EXPECT_EQ(sc->pConf, nullptr);
  EXPECT_EQ(sc->psOps, nullptr);
  EXPECT_EQ(sc->energyTerms, nullptr);
  EXPECT_EQ(sc->incidentWave, nullptr);
  EXPECT_EQ(sc->fieldSolutionsOut, nullptr);
  EXPECT_EQ(sc->hpInitialOrderMethod, (std::array<int, 2>{{0, 0}}));
  EXPECT_EQ(sc->hpRegularityCheckType, 0);
  // The material-database part keeps its own defaults.
  EXPECT_EQ(sc->homogeneousPropertyFlagsIn_configName, "none");
  EXPECT_EQ(sc->matPtDatabase, nullptr);
  for (const FieldRequestSet& set : sc->fieldRequests) EXPECT_TRUE(set.requests.empty());
}

// These types have no built-in record, so the factory prints the type's name and stops. pt_SL is
// in the list on purpose: the next test registers a maker for it and gets a record from the same
// call.
TEST(PhySubConfigRecord, TheFactoryRefusesTypesWithoutARecord) {
  resetProcessState();
  struct Case {
    physicsT type;
    const char* printed;
  };
  for (const Case& c : std::vector<Case>{{pt_ACOUSTIC, "phyFT\tACOUSTIC\n"},
                                         {pt_COH, "phyFT\tCOH\n"},
                                         {pt_SLFrac, "phyFT\tSLFrac\n"},
                                         {pt_PF, "phyFT\tPF\n"},
                                         {pt_SL, "phyFT\tSL\n"}}) {
    SCOPED_TRACE(c.printed);
    // The capture is ended before the first ASSERT. A failing ASSERT leaves the test at once, and
    // a capture left open would swallow later output and break the next CaptureStdout.
    testing::internal::CaptureStdout();
    const auto stop = qbtest::fatalStopOf([&] { PhySubConfigFactory(c.type); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, "PhySubConfigFactory: unknown physics type!n");
    EXPECT_EQ(stop->status, kFatalExitStatus);
    // Searches for the line instead of comparing the whole output, so other text printed before
    // the stop does not matter.
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
}

TEST(PhySubConfigRecord, TheFactoryMakesRegisteredRecords) {
  resetProcessState();
  // The factory hands its type argument on to the maker, and the value 7 in extraKind, which is 0
  // by default, marks the record as one made by this function.
  registerPhySubConfigType(pt_SL, [](physicsT type) -> std::unique_ptr<PhySubConfig> {
    auto made = std::make_unique<TestSubConfig>(type);
    made->extraKind = 7;
    return made;
  });
  const std::unique_ptr<PhySubConfig> sc = PhySubConfigFactory(pt_SL);
  const auto* made = dynamic_cast<const TestSubConfig*>(sc.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->phyFT, pt_SL);
  EXPECT_EQ(made->extraKind, 7);
  // The process reset forgets the registration.
  resetProcessState();
  // Repeats the call that worked above; after the reset it must stop again, which shows that the
  // registration lasted only as long as the process state.
  EXPECT_TRUE(qbtest::fatalStopOf([] { PhySubConfigFactory(pt_SL); }).has_value());
}

TEST(PhySubConfigRecord, TheRunConfigurationCreatesAndReleasesThroughTheInstalledSlot) {
  resetProcessState();
  // Comes after the reset, the same order the file fixture uses, so the reset cannot undo the
  // installation.
  installPhySubConfigs();
  ASSERT_NE(phyConfigSetupSteps().createSubConfig, nullptr);
  // Starts as false so that the true expected below can only have been set by the creating call.
  bool nonlinear = false;
  PhySubConfig* made = phyConfigSetupSteps().createSubConfig(0, "config/sub0.txt", nonlinear);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(nonlinear);
  EXPECT_EQ(made->m_strSubConfigFileName, "config/sub0.txt");
  // The run configuration's owner deletes it through the installed release.
  RunRecordPtr<PhySubConfig> owner(made);
  // The record was handed over as a raw pointer, and from here on the owner alone frees it. The
  // owner is emptied before the process state is reset, while the release installed above is still
  // in force.
  owner.reset();
  resetProcessState();
}

TEST(PhySubConfigRecord, RegistriesAreResetWithTheProcess) {
  // Each item gives a name, a scope, a function that changes the state and a function that reports
  // whether the state is fresh. A new registry in this library needs both a change in the first
  // function and a check in the second.
  qbtest::expectStateItemsReset({
      {"sub-configuration makers and services", StateScope::PerProcess,
       [] {
         registerPhySubConfigType(pt_SL, [](physicsT type) -> std::unique_ptr<PhySubConfig> {
           return std::make_unique<TestSubConfig>(type);
         });
         // The maker returns null because it is never called; it only has to make the slot
         // non-null, so that the check after the reset has something to detect.
         phySubConfigServices().newPostSolution = [] {
           return static_cast<PhyPostSolutionConfig*>(nullptr);
         };
       },
       [] {
         // Both parts must hold: the service slot is null again and the factory refuses pt_SL. The
         // second is tested through behaviour, by provoking the stop, since the maker list itself
         // is not looked at.
         return phySubConfigServices().newPostSolution == nullptr &&
                qbtest::fatalStopOf([] { PhySubConfigFactory(pt_SL); }).has_value();
       }},
  });
}

// Destruction order of what the record owns, seen through the releases and the destructors.
std::vector<std::string> gDestroyed;

// Writes its name to the shared log when it is destroyed, which makes the destruction order of the
// record's specifics visible.
class LoggedSpecific : public PhySubConfigSpecific {
public:
  explicit LoggedSpecific(std::string name) : m_name(std::move(name)) {}
  ~LoggedSpecific() override { gDestroyed.push_back(m_name); }

private:
  std::string m_name;
};

// Raw storage for two distinct, non-null addresses, at offsets 0 and 8, both aligned to 8 bytes.
// No object lives there, so the pointers may be stored and compared but never dereferenced or
// deleted.
alignas(8) char gFakeRecords[16];
// Ignores its argument, which is what allows a pointer into raw bytes to reach it. A version that
// deleted or read the record would be undefined behaviour in the ordering test.
void logEnergy(PPEnergyTerms*) { gDestroyed.push_back("energyTerms"); }
void logIncident(IncidentWaveC*) { gDestroyed.push_back("incidentWave"); }

TEST(PhySubConfigRecord, OwnedRecordsAreReleasedInOrder) {
  resetProcessState();
  gDestroyed.clear();
  // The logging releases have to be in place before the record is destroyed at the end of the
  // inner block; otherwise the raw addresses would go to whatever release is in force.
  setRunRecordRelease<PPEnergyTerms>(&logEnergy);
  setRunRecordRelease<IncidentWaveC>(&logIncident);
  {
    auto sc = std::make_unique<PhySubConfig>(pt_no);
    // Index 3 is filled before index 1, yet the log is expected to show 1 before 3: the specifics
    // are destroyed by index, not by the order in which they were added.
    sc->specifics[3] = std::make_unique<LoggedSpecific>("specific 3");
    sc->specifics[1] = std::make_unique<LoggedSpecific>("specific 1");
    // Stand-ins for records of libraries above: the releases only log them.
    sc->energyTerms.reset(reinterpret_cast<PPEnergyTerms*>(&gFakeRecords[0]));
    sc->incidentWave.reset(reinterpret_cast<IncidentWaveC*>(&gFakeRecords[8]));
    // Nothing flushes or closes this stream explicitly. The text reaches the file when the record
    // destroys the stream, so the file is read only after the inner block has ended.
    sc->fieldSolutionsOut = std::make_unique<std::ofstream>("eOut.txt");
    *sc->fieldSolutionsOut << "kept";
  }
  // The energy terms go first, then the incident wave, and the specifics last. A change to the
  // order of the record's members would show up here.
  EXPECT_EQ(gDestroyed, (std::vector<std::string>{"energyTerms", "incidentWave", "specific 1",
                                                  "specific 3"}));
  EXPECT_EQ(qbtest::readFileOrEmpty("eOut.txt"), "kept");
  resetProcessState();
}

TEST(PhySubConfigRecord, TheRealRecordsOfTheUpperLibrariesAreReleased) {
  resetProcessState();
  // Without this call newPostSolution is null after the reset, and calling it below would crash.
  installPhySubConfigServices();
  {
    PhySubConfig sc(pt_no);
    sc.psOps.reset(phySubConfigServices().newPostSolution());
    // A real heap object this time, so leaving the block runs the actual release of the upper
    // library instead of a logging function.
    sc.energyTerms.reset(new PPEnergyTerms());
    EXPECT_EQ(sc.psOps->nPostSolTermsTotal, 0);
  }
  resetProcessState();
}

TEST(PhySubConfigRecord, DampedHyperbolicReferencesWriteTheirNormStudy) {
  resetProcessState();
  installPhySubConfigServices();
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  ASSERT_NE(nullptr, steps.exactNormStudyOn);
  ASSERT_NE(nullptr, steps.setUpExactNormStudy);
  {
    PhySubConfig sc(pt_no);
    EXPECT_FALSE(steps.exactNormStudyOn(sc));
    // This one flag decides the answer: the same record says no before it is set and yes after.
    sc.refSln.pdeNonElliptic = true;
    EXPECT_TRUE(steps.exactNormStudyOn(sc));
    nonEPDE& block = sc.refSln.pde_nonE;
    block.dim = 1;
    block.ks = {1.0};
    block.epsilon = 0.5;
    block.epsilon0 = 1.0;
    block.maxIt = 3;
    steps.setUpExactNormStudy(sc, "run/analyticalNormsErrors", {0.5, 1.0});
    const std::string header = qbtest::readFileOrEmpty("run/analyticalNormsErrors/eps_0.txt");
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the header may change freely. The "d 1" in it agrees with the block's dim.
    EXPECT_EQ(0u, header.rfind("num\t4\tnumTau\t2\td\t1\t", 0)) << header;
  }
  resetProcessState();
}

TEST(PhySubConfigRecord, HasExactSolution) {
  struct Case {
    int mode;
    int genLoadT;
    bool hasExact;
    bool expected;
  };
  // Any one of the three inputs is enough: the stored flag, reference mode 1 or 2, or load type 1
  // or 2. The last row shows that a nonzero load type is not the condition, since type 3 still
  // gives false.
  for (const Case& c : std::vector<Case>{{0, 0, false, false},
                                         {0, 0, true, true},
                                         {1, 0, false, true},
                                         {2, 0, false, true},
                                         {0, 1, false, true},
                                         {0, 2, false, true},
                                         {0, 3, false, false}}) {
    PhySubConfig sc(pt_no);
    sc.phyExactRefSlnsMode = c.mode;
    sc.descData.genLoadT = c.genLoadT;
    sc.b_SChasExactSolution = c.hasExact;
    EXPECT_EQ(sc.hasExactSolution(), c.expected)
        << c.mode << " " << c.genLoadT << " " << c.hasExact;
  }
  PhySubConfig sc(pt_no);
  EXPECT_TRUE(sc.setHasExactSolution(true));
  EXPECT_TRUE(sc.b_SChasExactSolution);
}

TEST(PhySubConfigRecord, StarValueFrame) {
  struct Case {
    int option;
    bool rotateBack;
    int starCrdSys;
    int expected;
  };
  // Options 0, 1 and 3 come back unchanged in these rows. Option 2 is resolved from the record:
  // star frame 0 gives 0, star frames 1 and 2 both give 1, and the rotate-back flag gives 2
  // although the star frame there is 0.
  for (const Case& c : std::vector<Case>{{0, false, 1, 0},
                                         {1, false, 0, 1},
                                         {2, false, 0, 0},
                                         {2, false, 1, 1},
                                         {2, false, 2, 1},
                                         {2, true, 0, 2},
                                         {3, false, 1, 3}}) {
    PhySubConfig sc(pt_no);
    sc.rotateObtainedReimannValue = c.rotateBack;
    sc.starCrdSys = c.starCrdSys;
    EXPECT_EQ(sc.getStarValueCrdSys(c.option, FacetCrdFlags()), c.expected)
        << c.option << " " << c.rotateBack << " " << c.starCrdSys;
  }
}

TEST(PhySubConfigRecord, BaseOperations) {
  PhySubConfig sc(pt_no);
  sc.phyTenMaker.resize(3);
  sc.numberOfAPFields = 3;
  EXPECT_EQ(sc.getNumFEMTerms(), 3);
  // With three fields, the arguments 1 and 4 give 3 * 1 + 4 = 7. Both pointer arguments may be
  // null for the base version.
  EXPECT_EQ(sc.getFieldIndex(nullptr, 1, 4, nullptr), 7);
  EXPECT_TRUE(sc.needsSpatialTerms());
  EXPECT_FALSE(sc.createEnergyPostProcess());
  EXPECT_FALSE(sc.hasExtraField());
  // The outputs start at 5 so that the zero sum shows they are cleared even though the call
  // answers false; callers need not initialise them.
  int kind = 5, field = 5, third = 5;
  EXPECT_FALSE(sc.getExtraField(kind, field, third));
  EXPECT_EQ(kind + field + third, 0);
  std::vector<double> a{1.0}, b{2.0};
  EXPECT_FALSE(sc.setIncidentFieldData(GPDescriptor(), a, b, 0.5, 1));
  std::string formName = "kept";
  std::istringstream in("1 2 3");
  // The base answers true without touching the name or the stream. The number read next is still
  // the first one, 1, so the caller can go on reading where it stood.
  EXPECT_TRUE(sc.readSpecific(in, formName));
  EXPECT_EQ(formName, "kept");
  int next = 0;
  in >> next;
  EXPECT_EQ(next, 1);
  std::string name = "run";
  sc.appendSpecificName(name);
  EXPECT_EQ(name, "run");
  sc.rotateObtainedReimannValue = true;
  EXPECT_TRUE(sc.getRotateObtainedRiemannValue(FacetCrdFlags()));
  // Fills the table with other defaults first, so that the loop below proves setPhyFldCTable
  // overwrites the slots; every one must end as (0, 0).
  sc.phyFldCTable.setSLDefaults();
  sc.setPhyFldCTable();
  for (const PhyFldC& key : sc.phyFldCTable.slots) EXPECT_TRUE(key.matches(0, 0));
}

TEST(PhySubConfigRecord, OperationsThatASubclassMustProvide) {
  PhySubConfig sc(pt_no);
  std::vector<double> values;
  std::vector<PhyFldC> keys;
  PhyMatPtData data;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // The messages are compared whole, with their final line breaks, and one of them has none. The
  // calls are wrapped in functions so that one loop can run each under fatalStopOf.
  const std::vector<Case> cases{
      {"getMaterialData", [&] { sc.getMaterialData(values, GPDescriptor(), data, 0); },
       "derived class must provide implementation\n"},
      {"setFieldMaps", [&] { sc.setFieldMaps(); }, "Subclass must provide the function\n"},
      {"setConservedSystemFlds", [&] { sc.setConservedSystemFlds(); },
       "Subclass must provide the function\n"},
      {"setFEMTermsBase", [&] { sc.setFEMTermsBase(0); },
       "Subclass PhySubConfig must provide the function setFEMTermsBase"},
      {"getMaterialForExactSolution",
       [&] { sc.getMaterialForExactSolution(GPDescriptor(), values, values, values, values); },
       "derived class must provide the function\n"},
      {"getPrimaryFieldKeys", [&] { sc.getPrimaryFieldKeys(keys); },
       "derived class must provide the function\n"},
  };
  for (const Case& c : cases) {
    const auto stop = qbtest::fatalStopOf(c.call);
    ASSERT_TRUE(stop.has_value()) << c.name;
    EXPECT_EQ(stop->message, c.message) << c.name;
    EXPECT_EQ(stop->status, kFatalExitStatus) << c.name;
  }
}

// ---- physics-specific data ----

PhySpecificTerm specificTerm(int field, int fieldCT, int source, int sourceCT, int star,
                             int starCT) {
  PhySpecificTerm term;
  term.field = PhyFldC(field, fieldCT);
  term.source = PhyFldC(source, sourceCT);
  term.star = PhyFldC(star, starCT);
  return term;
}

TEST(PhySubConfigSpecific, ResetAndFlags) {
  PhySubConfigSpecific specific;
  // Every value is moved away from its default first, so an item that reset forgets keeps the odd
  // value and fails below.
  specific.numTermFields = 3;
  specific.numTermComponents = 4;
  specific.termsAdded = false;
  specific.interiorCrdSys = rotSys;
  specific.facetCrdSys = {rotSys, rotSys};
  specific.reset();
  EXPECT_EQ(specific.numTermFields, 0);
  EXPECT_EQ(specific.numTermComponents, 0);
  EXPECT_TRUE(specific.termsAdded);
  EXPECT_EQ(specific.interiorCrdSys, cartSys);
  // Two entries went in and five come out, so reset also restores the length of the list, not only
  // its values.
  EXPECT_EQ(specific.facetCrdSys, std::vector<fCrdSys>(5, cartSys));
  EXPECT_TRUE(specific.needsSpatialTerms());
  std::ostringstream out;
  specific.print(out);
  EXPECT_EQ(out.str(), "");
}

TEST(PhySubConfigSpecific, AuxiliaryTermsByMode) {
  // Field 41 with component 0, source 42 (7), star 43 (14).
  struct Expected {
    int weightCT;
    int fieldCT;
    double factor;
    int facetFieldPhyF;
    int facetFieldCT;
    bool starSource;
  };
  struct Case {
    int mode;
    Expected expected;
  };
  // Mode 0 puts compute type 1 on the weight with factor -1 and takes the star pair (43, 14) as
  // the facet's field. Mode 1 keeps it on the field with factor 1, uses field 41 on the facet and
  // sets the star-source mark. Mode 2 has compute type 0 on both and no mark.
  for (const Case& c : std::vector<Case>{{0, {1, 0, -1.0, 43, 14, false}},
                                         {1, {0, 1, 1.0, 41, 0, true}},
                                         {2, {0, 0, 1.0, 41, 0, false}}}) {
    SCOPED_TRACE(c.mode);
    PhySubConfigSpecific specific;
    // The two records use different numbers throughout, so the terms they produce can be told
    // apart and their order checked.
    specific.terms = {specificTerm(41, 0, 42, 7, 43, 14), specificTerm(44, 0, 45, 7, 46, 14)};
    FemAsbmlyInst inst;
    EXPECT_TRUE(specific.addADETerms(c.mode, inst));
    // Each record adds two interior terms, its own and its source, and one facet term. Two records
    // therefore give 4 and 2, and the second record's terms start at interior index 2 and facet
    // index 1.
    ASSERT_EQ(inst.weightField_Assembly_InteriorBase_Omega.size(), 4u);
    ASSERT_EQ(inst.weightField_Assembly_FacetBase_sdt.size(), 2u);
    EXPECT_TRUE(inst.weightField_Assembly_FacetBase_sdx.empty());

    const FEMTerm& own = inst.weightField_Assembly_InteriorBase_Omega[0];
    EXPECT_TRUE(own.weight.matches(41, c.expected.weightCT));
    EXPECT_TRUE(own.field.matches(41, c.expected.fieldCT));
    EXPECT_DOUBLE_EQ(own.termConstantFactor, c.expected.factor);
    EXPECT_TRUE(own.hasConstantFactor);
    EXPECT_EQ(own.e_IndexField, -4);
    EXPECT_EQ(own.crdSys, cartSys);
    EXPECT_FALSE(own.fieldOnlyFunctionOfOwningElement);

    // The source term does not depend on the mode: weight (41, 0), field (42, 7) and factor 1 hold
    // in all three rows.
    const FEMTerm& source = inst.weightField_Assembly_InteriorBase_Omega[1];
    EXPECT_TRUE(source.weight.matches(41, 0));
    EXPECT_TRUE(source.field.matches(42, 7));
    EXPECT_DOUBLE_EQ(source.termConstantFactor, 1.0);

    const FEMTerm& facet = inst.weightField_Assembly_FacetBase_sdt[0];
    EXPECT_TRUE(facet.weight.matches(41, 0));
    EXPECT_TRUE(facet.field.matches(c.expected.facetFieldPhyF, c.expected.facetFieldCT));
    EXPECT_TRUE(facet.star.matches(43, 14));
    EXPECT_EQ(facet.StarSource_Val, c.expected.starSource);
    // The second record follows the first.
    EXPECT_TRUE(inst.weightField_Assembly_InteriorBase_Omega[2].weight.phyF == phyF{44});
    EXPECT_TRUE(inst.weightField_Assembly_FacetBase_sdt[1].star.matches(46, 14));
  }
  // With no records the call still answers true and adds no interior terms, so a physics without
  // such terms needs no special case.
  PhySubConfigSpecific none;
  FemAsbmlyInst inst;
  EXPECT_TRUE(none.addADETerms(0, inst));
  EXPECT_TRUE(inst.weightField_Assembly_InteriorBase_Omega.empty());
}

TEST(PhySubConfigSpecific, WrongSourceOrStarTypesStop) {
  struct Case {
    int sourceCT;
    int starCT;
    const char* message;
  };
  // A source needs compute type 7 and a star 14. The last row breaks both and expects the source
  // message, which fixes the order of the two checks.
  for (const Case& c : std::vector<Case>{{6, 14, "Invalid source compute type"},
                                         {7, 15, "Invalid star compute type"},
                                         {1, 1, "Invalid source compute type"}}) {
    PhySubConfigSpecific specific;
    specific.terms = {specificTerm(41, 0, 42, 7, 43, 14),
                      specificTerm(44, 0, 45, c.sourceCT, 46, c.starCT)};
    FemAsbmlyInst inst;
    // The stop comes in the middle of the work: the valid first record has already added its two
    // interior terms and one facet term, and nothing takes them back. An instance seen after such
    // a stop is only partly filled.
    EXPECT_EQ(qbtest::stopMessageOf([&] { specific.addADETerms(0, inst); }), c.message);
    // The records before the failing one were added.
    EXPECT_EQ(inst.weightField_Assembly_InteriorBase_Omega.size(), 2u);
    EXPECT_EQ(inst.weightField_Assembly_FacetBase_sdt.size(), 1u);
  }
}

// ---- reference-solution services ----

TEST(ReferenceSolutionOfSubConfig, ModeFromPhysicsAndProblemNumbers) {
  blitz::Array<int, 1> two(1), three(1), none;
  // Assigning a number to a blitz array fills all its elements, here the single one; the array
  // declared without a size stays empty.
  two = 2;
  three = 3;
  // The answer comes from the physics type and, for pt_CL, also from the first option: 2 gives
  // mode 1, while 3 or an empty list stops. pt_SL needs no option at all and gives 0.
  EXPECT_EQ(exactSolutionModeFromPhysics(pt_CL, two), 1);
  EXPECT_EQ(exactSolutionModeFromPhysics(pt_SL, none), 0);
  EXPECT_EQ(exactSolutionModeFromPhysics(pt_EM, three), 2);
  EXPECT_EQ(qbtest::stopMessageOf([&] { exactSolutionModeFromPhysics(pt_CL, three); }),
            "Exact solution mode must be specified\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { exactSolutionModeFromPhysics(pt_CL, none); }),
            "Exact solution mode must be specified\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { exactSolutionModeFromPhysics(pt_DM, two); }),
            "Exact solution mode is not implemnented\n");

  resetProcessState();
  for (int n = -1; n < 20; ++n)
    EXPECT_EQ(isRefSlnProblemNumber(n), n == 8 || n == 11 || n == 18) << n;
  {
    // The query below takes no configuration, so it must find this one through process state.
    // Constructing the object is what makes its slab instant count.
    PhyConfig config;
    // Only the address matters, as a non-null mark. The ownership flag is switched off below so
    // that the configuration does not try to delete these bytes.
    alignas(8) static char slab[8];
    config.slabInstant = reinterpret_cast<WaveSlabSolverOneInstantBase*>(slab);
    config.ownsSlabInstant = false;
    EXPECT_FALSE(isRefSlnProblemNumber(11));
    config.slabInstant = nullptr;
    EXPECT_TRUE(isRefSlnProblemNumber(11));
  }
  resetProcessState();
}

// ---- the sub-configuration file ----

// One integral term that is evaluated (Adap) or not at all (noEval).
std::string errorFileText(const std::string& energyName) {
  // The first word is the name of the energy file. Callers pass a file name, "auto" or "none"
  // there to reach the different energy branches of the reader.
  return energyName +
         " f 1 derived 0 t { } stats 0 : n { } nOper 2 op 0 [ < P 0 > ] op 1 [ < P 0 > ] "
         "interior 0 facets inf -1 out -1 intr -1 bndry -1\nd\n";
}
// With level "Adap" the result must equal the matching line of the base file character for
// character, because tests search for it there in order to remove or replace it.
std::string hpBlock(const std::string& level) {
  return "0 0.8 0 1.2 0 0 0 L2 1 " + level + " 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }\n";
}

// Every item of a base sub-configuration file, one per line where the mutations below change one.
const char* const kBaseFile =
    "2            # number of physics options\n"
    "7 9\n"
    "formConfig/myForm\n"
    "1            # nonlinear\n"
    "1            # interior star\n"
    "2            # boundary star\n"
    "1            # star frame\n"
    "yes no 1\n"
    "1            # frame of the later stages\n"
    "y\n"
    "2 Disp Vel   # conserved fields\n"
    "1 StrsL      # computable fields\n"
    "2\n"
    "0 { Base { dim 2 type 0 order 2 maxP 5 startP -1 } }\n"
    "1 { Base { dim 2 type 0 order 3 maxP 6 startP -1 } Extr { dim 1 type 0 order 1 maxP 2 "
    "startP -1 } }\n"
    "3\n"
    "0 { crdSys 0 phyFld 0 phyFldFlux 0 tOrder 1 tDim -1 tType 0 mappFld 0 }\n"
    "1 { crdSys 0 phyFld T phyFldFlux 0 tOrder 0 tDim -1 tType 0 mappFld 1 }\n"
    "2 { crdSys 0 phyFld -1 phyFldFlux 0 tOrder 0 tDim -1 tType 0 mappFld 1 }\n"
    "ERROR errorAnalysis.txt\n"
    "0 0.8 0 1.2 0 0 0 L2 1 Adap 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }\n"
    "POSTPROCESS\n"
    "requests 1 a { rT 0 e_Index -4 pfc phyF 0 cT DT }\n"
    "none         # incident wave\n"
    "2            # energy-front type\n"
    "y            # private output as text\n"
    "-4           # element step\n"
    "PhyDescriptorData crdSysBC 0 crdSysSource 1 crdSysMatProp 2 numDescriptors 1 d0 1 5 "
    "genLoadT 0 genLoadFile NONE\n"
    "MaterialDB {\n"
    "homogeneousPropertyFlagsIn_configName hom.txt\n"
    "inhomogeneousPropertyInstructionsIn_configName inh.txt\n"
    "}\n";

// An energy set-up with one front term and nothing else.
const char* const kEnergyFile =
    "energy { PPterms 0 }\n"
    "hasExactTermsFront no\n"
    "energyBalance\n"
    "hasJump n hasExact 0\n"
    "ppTermNoSSTotal -1 computationModeppSSTotal 0 factorSS 1\n"
    "ppTermNoJJTotal -1 computationModeppJJTotal 0 factorJJ 1\n"
    "ppTermNoEETotal -1 computationModeppEETotal 0 factorEE 1\n"
    "name_et E_t name_etLatex e_t\netTerms n_et 0\n"
    "name_ex E_x name_exLatex e_x\nexTerms n_ex 0\n"
    "name_es E_s name_esLatex e_s\nesTerms n_es 0\n"
    "frontTerms numFrontTerms 1\n"
    "front[0] name u nameLatex u_f ppTermNoUmuStarIni 3\n"
    "addedFrontTerms numAddedFrontTerms 0\n";

// The text with the first occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // A pattern that no longer occurs in the text fails the test instead of quietly reading the
  // unchanged file. EXPECT is used because ASSERT needs a function that returns void. Only the
  // first occurrence changes, so a pattern must be long enough to hit the intended line.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Owns the run configuration and gives each test a freshly reset process, the installed functions
// and the two default side files. Records keep a pointer to the configuration, so startRun must
// not be called while a record from an earlier read is still in use.
class SubConfigFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    startRun();
    writeFile("errorAnalysis.txt", errorFileText("energy.txt"));
    writeFile("energy.txt", kEnergyFile);
  }
  // A fresh process state and run configuration.
  void startRun() {
    // The old configuration is destroyed before the process state is reset, so its records are
    // released by the functions that were in force while it lived. The installations follow the
    // reset because the reset drops services and makers.
    config.reset();
    resetProcessState();
    installPhySubConfigs();
    installPhySubConfigServices();
    fillTensorOpTables();
    config = std::make_unique<PhyConfig>();
    // Must be on for the analysis flag and the energy-front type of the file to survive a read; a
    // later test turns it off and expects both to be dropped.
    config->postSolutionStage = true;
    config->coordMng.spaceDim = 2;
    config->coordMng.spaceDimMax = 2;
  }
  void TearDown() override {
    // The same order as in startRun: first the configuration with its records, then the process
    // state.
    config.reset();
    resetProcessState();
  }

  // Reads text as sub-configuration index of a record made by make (the test record of type).
  std::unique_ptr<TestSubConfig> read(const std::string& text, physicsT type = pt_no,
                                      const std::function<void(TestSubConfig&)>& prepare = {}) {
    // One file name serves every read, each time overwriting the last text. After a read the file
    // stays on disk, and the index test of the maker overrides depends on that.
    writeFile("sub.txt", text);
    auto sc = std::make_unique<TestSubConfig>(type);
    sc->m_strSubConfigFileName = "sub.txt";
    // Runs between construction and reading, the only moment when a test can set a load number, a
    // switch or a starting flag value that the reader will see.
    if (prepare) prepare(*sc);
    sc->read(config.get(), 0);
    return sc;
  }

  std::unique_ptr<PhyConfig> config;
};

TEST_F(SubConfigFileTest, ABaseFileFillsEveryField) {
  std::unique_ptr<TestSubConfig> sc = read(kBaseFile);
  EXPECT_EQ(sc->pConf, config.get());
  EXPECT_EQ(sc->subConfigIndex, 0);
  ASSERT_EQ(sc->physics_options.extent(0), 2);
  EXPECT_EQ(sc->physics_options(0), 7);
  EXPECT_EQ(sc->physics_options(1), 9);
  EXPECT_EQ(sc->ppSolutionKind, 0);
  EXPECT_EQ(sc->inputFormFileNameWOExt, "formConfig/myForm");
  EXPECT_EQ(sc->is_nonlinear, 1);
  EXPECT_EQ(sc->starOptInteriorFacet, starAve);
  EXPECT_EQ(sc->starOptBoundaryFacet, starTrace);
  EXPECT_EQ(sc->starCrdSys, 1);
  // The three words "yes no 1" fill three flags in turn: rotate back, both frames on interior
  // facets, both frames on boundary facets. A letter and a digit are equally good answers.
  EXPECT_TRUE(sc->rotateObtainedReimannValue);
  EXPECT_FALSE(sc->allValues4BothCoordinateInteirorFacet);
  EXPECT_TRUE(sc->allValues4BothCoordinateBoundaryFacet);
  EXPECT_EQ(sc->weakFormTerms.interiorCoordSystem, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_TRUE(sc->systemsHaveSimilarPattern);

  EXPECT_EQ(sc->numConservationSystems, 2);
  EXPECT_EQ(sc->convervedSystemFlds, (std::vector<phyF>{phyF{1}, phyF{2}}));
  // The inverse of the conserved list: it maps a field to its position, so Disp (1) is at 0 and
  // Vel (2) at 1.
  EXPECT_EQ(sc->phyVar, (std::map<phyF, int>{{phyF{1}, 0}, {phyF{2}, 1}}));
  // The file lists only StrsL (5) as computable; the conserved fields named in the file are added
  // to it. The subclass-supplied list in a later test is treated differently.
  EXPECT_EQ(sc->computablePhyFlds, (std::set<phyF>{phyF{1}, phyF{2}, phyF{5}}));
  // Field 9 is the T of the second tensor entry. It is interpolated but neither conserved nor
  // listed, so it belongs to the wider set only.
  EXPECT_EQ(sc->computablePhyFldsIncludingInterpolatedFields,
            (std::set<phyF>{phyF{1}, phyF{2}, phyF{5}, phyF{9}}));

  ASSERT_EQ(sc->pFldMaker.size(), 2u);
  EXPECT_EQ(sc->pFldMaker[0].descriptions[0].order, 2);
  // Entry 0 of the descriptions is the base part and entry 1 the extrusion, which here has order
  // 1. The first basis of the file has no extrusion.
  EXPECT_EQ(sc->pFldMaker[1].extruded, 1);
  EXPECT_EQ(sc->pFldMaker[1].descriptions[1].order, 1);
  EXPECT_EQ(sc->maxPossibleNumInterpolatedFields, 3);
  EXPECT_EQ(sc->numberOfAPFields, 3);
  ASSERT_EQ(sc->phyTenMaker.size(), 3u);
  // Field 0 names the first conserved field; -1 names no field and keeps its slot at 0.
  EXPECT_EQ(sc->phyTenMaker[0].phyFld, phyF{1});
  EXPECT_EQ(sc->apFields, (std::vector<int>{1, 9, 0}));

  EXPECT_EQ(sc->facetFlagCalls, 1);
  EXPECT_TRUE(sc->hasPostSolAnalysis);
  ASSERT_NE(sc->psOps, nullptr);
  EXPECT_EQ(sc->psOps->nPostSolTermsIntegrals, 1);
  EXPECT_EQ(sc->energyPPFileName, "energy.txt");
  ASSERT_NE(sc->energyTerms, nullptr);
  EXPECT_EQ(sc->energyTerms->numFrontTerms, 1);
  EXPECT_EQ(sc->front_energyPPType, 2);
  // The exact-solution orders of the error analysis, for load number 0.
  EXPECT_EQ(sc->max_exactSolutionOrder4Integration, 2);
  EXPECT_EQ(sc->max_exactSolutionSourceTermOrder, 1);
  EXPECT_FALSE(sc->b_SChasExactSolution);
  EXPECT_EQ(sc->phyExactRefSlnsMode, 0);

  ASSERT_EQ(sc->fieldRequests[1].requests.size(), 1u);
  // The request names field 0 with DT. As with the tensor entries, 0 stands for the first
  // conserved field, Disp (1), and DT is compute type 1.
  EXPECT_TRUE(sc->fieldRequests[1].requests[0].pfc.matches(1, 1));
  EXPECT_EQ(sc->nameConfigIncWC, "none");
  EXPECT_TRUE(sc->isASCII_PrivateOutput);
  EXPECT_EQ(sc->elementStepPartialOutput, -4);
  EXPECT_EQ(sc->descData.crdSpaceDim, 2);
  EXPECT_EQ(sc->descData.crdSysSource, rotSys);
  ASSERT_EQ(sc->descData.pDescriptors.size(), 1u);
  EXPECT_EQ(sc->descData.pDescriptors[0].getFlag(), 5);
  EXPECT_EQ(sc->homogeneousPropertyFlagsIn_configName, "hom.txt");
  EXPECT_EQ(sc->inhomogeneousPropertyInstructionsIn_configName, "inh.txt");
  EXPECT_EQ(sc->maxAddedIntOrderInterior4AssemblyIntegration, 0);

  // The error-analysis and energy files wait to be copied into the output folder.
  EXPECT_EQ(config->queuedInputCopies(),
            (std::vector<std::string>{"errorAnalysis.txt", "energy.txt"}));
}

TEST_F(SubConfigFileTest, EachFaultOfTheFileStops) {
  writeFile("formConfig/_ED_postSolutionNone.txt", errorFileText("none"));
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    std::string printed;
  };
  const std::string base = kBaseFile;
  // Shared by the basis and the tensor list: both demand that the entries are numbered 0, 1, 2 and
  // so on, with each index equal to its position.
  const std::string kNonConsecutive =
      "I don't want to have pFields to be listed in a nonconsecutive way. so index should be "
      "equal to i. If not, it's not a problem; however to keep things simple we throw if i != "
      "index!\n";
  // An empty printed text means that the output is not checked. The first two messages contain
  // line numbers of sub.txt, so the replacements must not move line breaks. For "7 nine" the
  // output shows 7, the word read before the bad one.
  const std::vector<Case> cases{
      {"option count", replaced(base, "2            # number", "two  # number"),
       "invalid file format for reading integer (file sub.txt, line 1)\n", "buf\n\n"},
      {"option value", replaced(base, "7 9", "7 nine"),
       "invalid file format for reading integer (file sub.txt, line 2)\n", "buf\n7\n"},
      {"negative option count", replaced(base, "2            # number", "-2 # number"),
       "the physics options of a sub-configuration has a negative count -2\n", ""},
      {"interior star", replaced(base, "1            # interior star", "5"),
       "invalid interior star option 5\n", ""},
      {"boundary star", replaced(base, "2            # boundary star", "-1"),
       "invalid boundary star option -1\n", ""},
      {"basis index", replaced(base, "1 { Base", "2 { Base"),
       kNonConsecutive, ""},
      {"tensor index", replaced(base, "2 { crdSys", "3 { crdSys"),
       kNonConsecutive, ""},
      {"missing error file", replaced(base, "ERROR errorAnalysis.txt", "ERROR missing.txt"),
       "add postprocess (during the solution) file name and if not available use NONE "
       "instead\n",
       "cannot open the error file\tmissing.txt\n"},
      {"post-process word", replaced(base, "POSTPROCESS", "POSTPROCES"),
       "post process section should start with \"POSTPROCESS\"!\n", "tempStart\nPOSTPROCES\n"},
      {"file ends before the post-process section",
       base.substr(0, base.find("POSTPROCESS")),
       "post process section should start with \"POSTPROCESS\"!\n", "tempStart\n\n"},
      {"material word", replaced(base, "MaterialDB {", "MaterialDataBase {"),
       "Should have a material database block starting with text MaterialDB\n", ""},
      {"material opening", replaced(base, "MaterialDB {", "MaterialDB ["),
       "istream should start with {", ""},
      {"material key", replaced(base, "homogeneousPropertyFlagsIn_configName hom.txt", "flags x"),
       "Invalid buf\n", "flags\n"},
      {"material block not closed", base.substr(0, base.rfind('}')),
       "end of input while reading the closing } of the material database names", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stop leaves the run half set up.
    startRun();
    // Closed again before the assertions, so a failed row cannot leave the capture open for the
    // next test.
    testing::internal::CaptureStdout();
    const auto stop = qbtest::fatalStopOf([&] { read(c.text); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, c.message);
    EXPECT_EQ(stop->status, kFatalExitStatus);
    if (!c.printed.empty()) {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
  }
}

TEST_F(SubConfigFileTest, AMissingFileEndsTheProcessWithStatusOne) {
  auto sc = std::make_unique<TestSubConfig>(pt_no);
  sc->m_strSubConfigFileName = "missing.txt";
  // This path ends the process itself with status 1 instead of making a fatal stop that
  // fatalStopOf could catch. EXPECT_EXIT runs it in a child process and matches the pattern
  // against its error output; the brackets are escaped because the pattern is a regular
  // expression.
  EXPECT_EXIT(sc->read(config.get(), 0), ::testing::ExitedWithCode(1),
              "Unable to open sub-configuration file. \\(file missing.txt\\)");
}

TEST_F(SubConfigFileTest, ErrorAnalysisSections) {
  writeFile("formConfig/_ED_postSolutionNone.txt", errorFileText("none"));
  writeFile("noEval.txt", errorFileText("none"));
  const std::string base = kBaseFile;
  const std::string adap = hpBlock("Adap");
  struct Case {
    const char* name;
    std::string text;
    bool hasPostSolAnalysis;
    bool hasOps;
    std::string energyName;
    // The exact-solution order is taken whenever the analysis was on before its levels counted.
    int exactOrder;
  };
  // Only a file without the section leaves psOps null; NONE and a file with all terms off still
  // build it but switch the analysis off. The order 2 is load number 0 plus 2, and 0 means that no
  // order was taken.
  const std::vector<Case> cases{
      // Straight to the post-process section: nothing of the error analysis is read.
      {"no section", replaced(base, "ERROR errorAnalysis.txt\n" + adap, ""), false, false,
       "none", 0},
      {"NONE", replaced(base, "ERROR errorAnalysis.txt", "ERROR NONE"), false, true, "none", 0},
      // Only the first four letters are compared.
      {"NONE prefix", replaced(base, "ERROR errorAnalysis.txt", "ERROR NONEatAll.txt"), false,
       true, "none", 0},
      // Every term noEval: no term is evaluated anywhere.
      {"noEval terms",
       replaced(replaced(base, "errorAnalysis.txt", "noEval.txt"), adap, hpBlock("noEval")),
       false, true, "none", 2},
      {"Adap terms", base, true, true, "energy.txt", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestSubConfig> sc = read(c.text);
    EXPECT_EQ(sc->hasPostSolAnalysis, c.hasPostSolAnalysis);
    EXPECT_EQ(sc->psOps != nullptr, c.hasOps);
    EXPECT_EQ(sc->energyPPFileName, c.energyName);
    EXPECT_EQ(sc->max_exactSolutionOrder4Integration, c.exactOrder);
    // The file asks for energy-front type 2 in every row, but without an energy file there is
    // nothing to apply it to, so it falls back to 0.
    if (c.energyName == "none") {
      EXPECT_EQ(sc->front_energyPPType, 0);
    }
  }
}

TEST_F(SubConfigFileTest, ExactSolutionsAndEnergy) {
  const std::string base = kBaseFile;
  {
    // A reference problem number: mode 1 and the problem in the settings (a CL record with first
    // option 2 also collects solution kind 1).
    std::unique_ptr<TestSubConfig> sc =
        read(replaced(base, "7 9", "2 9"), pt_CL, [](TestSubConfig& s) { s.descData.icbcNo = 11; });
    EXPECT_EQ(sc->phyExactRefSlnsMode, 1);
    EXPECT_EQ(sc->refSln.probN, 11);
    EXPECT_EQ(sc->refSln.exactSlnMode, 1);
    EXPECT_EQ(sc->ppSolutionKind, 1);
    EXPECT_TRUE(sc->hasExactSolution());
    // The exact-dependent pass answers true: the record has an exact solution.
    EXPECT_TRUE(sc->b_SChasExactSolution);
    // Load number 11 passes through the test record's rule: 11 + 2 = 13 for the solution and 11 +
    // 1 = 12 for its source term.
    EXPECT_EQ(sc->max_exactSolutionOrder4Integration, 13);
    EXPECT_EQ(sc->max_exactSolutionSourceTermOrder, 12);
  }
  {
    // Polynomial solution fields (load type 1): the heat law takes mode 1 from its physics; the
    // advection-diffusion law evaluates them itself, has an exact solution and leaves the mode
    // unset.
    writeFile("poly.txt",
              "dim 2 numFields 1\nfield f0 order 0 type 0 entries 1\n e p 0 numCoef is 1 1\n"
              "numBC 0\n");
    const std::string polyLoad =
        replaced(base, "genLoadT 0 genLoadFile NONE", "genLoadT 1 genLoadFile poly.txt");
    struct Row {
      const char* options;
      int mode;
    };
    // The two rows differ only in the first option. The 3 expected in the second row is the
    // exactSlnMode that a fresh record starts with, so it shows that reading did not touch it.
    for (const Row& r : {Row{"2 9", 1}, Row{"3 9", 3}}) {
      SCOPED_TRACE(r.options);
      std::unique_ptr<TestSubConfig> sc = read(replaced(polyLoad, "7 9", r.options), pt_CL);
      EXPECT_EQ(sc->descData.genLoadT, 1);
      ASSERT_NE(sc->descData.polySolnFld, nullptr);
      // The polynomial load gives mode 2, where a reference problem number gives mode 1.
      EXPECT_EQ(sc->phyExactRefSlnsMode, 2);
      EXPECT_EQ(sc->refSln.exactSlnMode, r.mode);
      EXPECT_TRUE(sc->hasExactSolution());
    }
    // Any other conservation law still has no mode to give.
    EXPECT_EQ(qbtest::stopMessageOf([&] { read(replaced(polyLoad, "7 9", "4 9"), pt_CL); }),
              "Exact solution mode must be specified\n");
  }
  {
    // A load number that is no reference problem leaves the settings alone.
    std::unique_ptr<TestSubConfig> sc =
        read(base, pt_no, [](TestSubConfig& s) { s.descData.icbcNo = 7; });
    EXPECT_EQ(sc->phyExactRefSlnsMode, 0);
    // Still the -1 of a fresh record, so the load number 7 was not copied into the reference
    // settings.
    EXPECT_EQ(sc->refSln.probN, -1);
  }
  {
    // A missing energy file gives no energy terms and no energy-front type.
    writeFile("errorAnalysis.txt", errorFileText("noSuchEnergy.txt"));
    std::unique_ptr<TestSubConfig> sc = read(base);
    // The name is kept although no such file could be read. A non-null energyTerms, not the name,
    // tells whether terms exist.
    EXPECT_EQ(sc->energyPPFileName, "noSuchEnergy.txt");
    EXPECT_EQ(sc->energyTerms, nullptr);
    EXPECT_EQ(sc->front_energyPPType, 0);
    EXPECT_TRUE(sc->hasPostSolAnalysis);
  }
  {
    // "auto": the physics decides whether there is an energy post-process.
    writeFile("errorAnalysis.txt", errorFileText("auto"));
    for (const bool automatic : {true, false}) {
      std::unique_ptr<TestSubConfig> sc =
          read(base, pt_no, [automatic](TestSubConfig& s) { s.automaticEnergy = automatic; });
      EXPECT_EQ(sc->energyPPFileName, "auto");
      EXPECT_EQ(sc->energyTerms, nullptr);
      // With a yes from the physics the file's 2 survives; with a no it becomes 0. In neither case
      // are energy terms read from a file, as "auto" names none.
      EXPECT_EQ(sc->front_energyPPType, automatic ? 2 : 0) << automatic;
    }
  }
  {
    // Without a post-solution stage neither the analysis nor the energy front stays.
    writeFile("errorAnalysis.txt", errorFileText("energy.txt"));
    config->postSolutionStage = false;
    std::unique_ptr<TestSubConfig> sc = read(base);
    EXPECT_FALSE(sc->hasPostSolAnalysis);
    EXPECT_EQ(sc->front_energyPPType, 0);
    // The energy file is still read without a post-solution stage; only the analysis flag and the
    // front type are taken back. Code that uses the terms must therefore look at those two as
    // well.
    EXPECT_NE(sc->energyTerms, nullptr);
  }
}

TEST_F(SubConfigFileTest, ConservedAndComputableFields) {
  const std::string base = kBaseFile;
  {
    // The subclass gives the conserved fields; they are not computable unless listed.
    std::unique_ptr<TestSubConfig> sc =
        read(replaced(replaced(base, "2 Disp Vel", "-1"), "1 StrsL", "0"));
    // A count of -1 in the file hands the question to setConservedSystemFlds, and the count then
    // becomes the length of the list it gives, here 2.
    EXPECT_EQ(sc->numConservationSystems, 2);
    EXPECT_EQ(sc->convervedSystemFlds, (std::vector<phyF>{phyF{9}, phyF{10}}));
    EXPECT_EQ(sc->phyVar.at(phyF{10}), 1);
    // M = 0 adds the first conserved field.
    EXPECT_EQ(sc->computablePhyFlds, (std::set<phyF>{phyF{9}}));
  }
  {
    // A solid record adds the elastic stress to the listed fields.
    std::unique_ptr<TestSubConfig> sc = read(base, pt_SL);
    EXPECT_EQ(sc->computablePhyFlds, (std::set<phyF>{phyF{1}, phyF{2}, phyF{5}, phyF{6}}));
  }
  {
    // A negative computable count asks the subclass, which the base refuses.
    EXPECT_EQ(qbtest::stopMessageOf([&] { read(replaced(base, "1 StrsL", "-1")); }),
              "Subclass must provide the function\n");
  }
}

TEST_F(SubConfigFileTest, YesNoWordsAndTheFormName) {
  const std::string base = kBaseFile;
  // The pattern for the last flag includes the start of the next line, because a lone "y" would
  // match earlier text first. "0" and "no" are the two ways of saying no that replace "no" and
  // "1".
  std::unique_ptr<TestSubConfig> sc =
      read(replaced(replaced(base, "yes no 1", "true 0 no"), "y\n2 Disp", "n\n2 Disp"), pt_no,
           [](TestSubConfig& s) {
             // Both flags start as true: the unrecognised word then visibly leaves its flag alone,
             // while "n" visibly changes the other one.
             s.rotateObtainedReimannValue = true;
             s.systemsHaveSimilarPattern = true;
           });
  // "true" begins with neither y, n, 1 nor 0: the flag keeps its value.
  EXPECT_TRUE(sc->rotateObtainedReimannValue);
  EXPECT_FALSE(sc->allValues4BothCoordinateInteirorFacet);
  EXPECT_FALSE(sc->allValues4BothCoordinateBoundaryFacet);
  EXPECT_FALSE(sc->systemsHaveSimilarPattern);

  // A physics that names its form in its own block: the name is not read from the file.
  sc = read(replaced(base, "formConfig/myForm\n", ""), pt_no,
            [](TestSubConfig& s) { s.specificFormName = "formConfig/_EDLin1FieldForm"; });
  // The form line has been taken out of the text, so a reader that still looked for a name would
  // take the next item and shift all that follow.
  EXPECT_EQ(sc->inputFormFileNameWOExt, "formConfig/_EDLin1FieldForm");

  // Viscous damping switches the two linear forms to their damping forms.
  config->pdePseudoTimeMngr.visDmpT = vdmp_const;
  sc = read(replaced(base, "formConfig/myForm", "formConfig/_EDLin3FieldForm"));
  EXPECT_EQ(sc->inputFormFileNameWOExt, "formConfig/_EDLin3FieldFormDamping");
  // The whole name has to match: one more letter at the end and the form keeps its name, even with
  // damping switched on.
  sc = read(replaced(base, "formConfig/myForm", "formConfig/_EDLin3FieldFormX"));
  EXPECT_EQ(sc->inputFormFileNameWOExt, "formConfig/_EDLin3FieldFormX");
  config->pdePseudoTimeMngr.visDmpT = vdmp_off;
  sc = read(replaced(base, "formConfig/myForm", "formConfig/_EDLin1FieldForm"));
  // With damping off the other linear form is left as written, so the suffix depends on the run's
  // setting and not on the form name alone.
  EXPECT_EQ(sc->inputFormFileNameWOExt, "formConfig/_EDLin1FieldForm");
}

TEST_F(SubConfigFileTest, StarCorrections) {
  // Gives both facet kinds option 0, Riemann, which is the starting point that the damage rule for
  // solids changes.
  const std::string riemann = replaced(replaced(kBaseFile, "1            # interior star", "0"),
                                       "2            # boundary star", "0");
  {
    // A solid record in a run with damage: average inside, trace on the boundary.
    config->physicsType2SubConfig[pt_DM] = 1;
    testing::internal::CaptureStdout();
    std::unique_ptr<TestSubConfig> sc = read(riemann, pt_SL);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sc->starOptInteriorFacet, starAve);
    EXPECT_EQ(sc->starOptBoundaryFacet, starTrace);
    EXPECT_NE(printed.find("Interior target flux option for subconfig\t\tSL\t\tis changed to "
                           "average from Riemann\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Boundary target flux option for subconfig\t\tSL\t\tis changed to "
                           "trace from Riemann\n"),
              std::string::npos);
    config->physicsType2SubConfig.clear();
  }
  {
    // Without damage nothing changes.
    std::unique_ptr<TestSubConfig> sc = read(riemann, pt_SL);
    EXPECT_EQ(sc->starOptInteriorFacet, starRiemann);
    EXPECT_EQ(sc->starOptBoundaryFacet, starRiemann);
  }
  {
    // A damage record computes Riemann values in the Cartesian frame.
    testing::internal::CaptureStdout();
    std::unique_ptr<TestSubConfig> sc = read(kBaseFile, pt_DM);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The base file asks for the average inside and for star frame 1. The damage type overrides
    // both, to Riemann and to frame 0.
    EXPECT_EQ(sc->starOptInteriorFacet, starRiemann);
    EXPECT_EQ(sc->starCrdSys, 0);
    EXPECT_NE(printed.find("the value is changed to Riemann\n"), std::string::npos);
    EXPECT_NE(printed.find("rotated system is CHANGED to Cartesian system\n"), std::string::npos);
    EXPECT_NE(printed.find("PPRESS any keys to continue\n"), std::string::npos);
  }
}

TEST_F(SubConfigFileTest, ConfigurationMakerOverrides) {
  // One maker for one sub-configuration, so index 0 is the only valid one; the end of the test
  // uses index 1 to provoke the stop.
  config->phyConfMaker.version = 1;
  config->phyConfMaker.numConfig = 1;
  config->phyConfMaker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>());
  // A reference into the object that the configuration owns. Assigning a new value to it resets
  // the maker in place, so it stays valid and the next read sees the change.
  PhySubConfigMaker& maker = *config->phyConfMaker.subConfigMakers[0];
  const std::string base = kBaseFile;
  struct Case {
    const char* name;
    std::function<void(PhySubConfigMaker&)> set;
    std::string text;
    physicsT type;
    starFT interior;
    starFT boundary;
    std::vector<int> options;
  };
  // The base file gives average inside and trace on the boundary. First option 3 makes the
  // interior Riemann. With pt_EM and 4 the interior becomes starOther, value 3, and that 3 is
  // written back as the first option. A longer maker list replaces and extends the file's options;
  // a shorter one replaces only the leading entries, so {5} over {7, 9} gives {5, 9}.
  const std::vector<Case> cases{
      {"nothing flagged", [](PhySubConfigMaker&) {}, base, pt_no, starAve, starTrace, {7, 9}},
      {"star values", [](PhySubConfigMaker& m) {
         m.starInteriorSet = true;
         m.star_interior = 3;
         m.starBoundarySet = true;
         m.star_boundary = 0;
       },
       base, pt_no, starOther, starRiemann, {7, 9}},
      {"first option 3", [](PhySubConfigMaker&) {}, replaced(base, "7 9", "3 9"), pt_no,
       starRiemann, starTrace, {3, 9}},
      {"first option 4", [](PhySubConfigMaker&) {}, replaced(base, "7 9", "4 9"), pt_no, starAve,
       starTrace, {4, 9}},
      // An electromagnetic record keeps its interior star option as its first option.
      {"first option 4, EM", [](PhySubConfigMaker&) {}, replaced(base, "7 9", "4 9"), pt_EM,
       starOther, starTrace, {3, 9}},
      {"options longer", [](PhySubConfigMaker& m) {
         m.optionSet = true;
         m.option = {5, 6, 8};
       },
       base, pt_no, starAve, starTrace, {5, 6, 8}},
      {"options shorter", [](PhySubConfigMaker& m) {
         m.optionSet = true;
         m.option = {5};
       },
       base, pt_no, starAve, starTrace, {5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the flags of the previous row, which would otherwise carry its star values or options
    // into this one.
    maker = PhySubConfigMaker();
    c.set(maker);
    std::unique_ptr<TestSubConfig> sc = read(c.text, c.type);
    EXPECT_EQ(sc->starOptInteriorFacet, c.interior);
    EXPECT_EQ(sc->starOptBoundaryFacet, c.boundary);
    std::vector<int> options;
    for (int i = 0; i < sc->physics_options.extent(0); ++i)
      options.push_back(sc->physics_options(i));
    EXPECT_EQ(options, c.options);
  }

  // A reference solution of the maker switches the reference mode on.
  maker = PhySubConfigMaker();
  maker.refSolutionSet = true;
  maker.refSolution.probN = 18;
  maker.refSolution.maxPoly = 6;
  std::unique_ptr<TestSubConfig> sc = read(base);
  EXPECT_EQ(sc->phyExactRefSlnsMode, 1);
  EXPECT_EQ(sc->refSln.probN, 18);
  EXPECT_EQ(sc->refSln.maxPoly, 6);

  // An index beyond the maker's sub-configurations stops.
  auto extra = std::make_unique<TestSubConfig>(pt_no);
  // Uses the sub.txt left by the read above, so the file can be opened and the index is the only
  // thing wrong.
  extra->m_strSubConfigFileName = "sub.txt";
  EXPECT_EQ(qbtest::stopMessageOf([&] { extra->read(config.get(), 1); }),
            "(subConfigIndex >= pConf->phyConfMaker.numConfig)\n");
}

TEST_F(SubConfigFileTest, FieldBasisOrders) {
  const std::string base = kBaseFile;
  // Collects the order of each basis's base part only. Extrusion orders are checked separately,
  // since they follow their own setting.
  auto orders = [](const TestSubConfig& sc) {
    std::vector<int> out;
    for (const PhyBasisOrderDescPair& entry : sc.pFldMaker)
      out.push_back(entry.descriptions[0].order);
    return out;
  };
  {
    // "pOrder" 3 of the maker instance: the primary basis of order 2 becomes 3, the other keeps
    // its difference.
    configMakerInstance.found = true;
    // The three lists run in parallel: group "pOrder" has chosen index 0, with the alternative "3"
    // as its value.
    configMakerInstance.groupNames = {"pOrder"};
    configMakerInstance.indices = {0};
    configMakerInstance.alternatives = {"3"};
    std::unique_ptr<TestSubConfig> sc = read(base);
    // The primary basis goes from 2 to 3, a shift of +1, and the same shift takes the other from 3
    // to 4. The extrusion order stays 1.
    EXPECT_EQ(orders(*sc), (std::vector<int>{3, 4}));
    EXPECT_EQ(sc->pFldMaker[1].descriptions[1].order, 1);
    // The instance is process-wide; left in place, its order 3 would also apply to the reads of
    // the following blocks.
    resetConfigMakerInstance();
  }
  {
    // Without an instance value and without a maker nothing changes.
    std::unique_ptr<TestSubConfig> sc = read(base);
    EXPECT_EQ(orders(*sc), (std::vector<int>{2, 3}));
  }
  config->phyConfMaker.version = 1;
  config->phyConfMaker.numConfig = 1;
  config->phyConfMaker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>());
  PhySubConfigMaker& maker = *config->phyConfMaker.subConfigMakers[0];
  {
    // The maker's order and extrusion order; the primary basis (1 here) has an extrusion.
    maker.pOrder = 5;
    maker.order_extrusion = 3;
    maker.basisT = 2;
    std::unique_ptr<TestSubConfig> sc = read(replaced(base, "mappFld 0 }", "mappFld 1 }"));
    // The changed text maps field 0 to basis 1, which makes that basis, of order 3, the primary
    // one. Order 5 is a shift of +2, so 2 and 3 become 4 and 5.
    EXPECT_EQ(orders(*sc), (std::vector<int>{4, 5}));
    EXPECT_EQ(sc->pFldMaker[1].descriptions[1].order, 3);
    // Bases of type 0 take the maker's basis type.
    EXPECT_EQ(sc->pFldMaker[0].descriptions[0].type, 2);
    EXPECT_EQ(sc->pFldMaker[1].descriptions[0].type, 2);
  }
  {
    // An extrusion order for a primary basis without an extrusion stops.
    maker.pOrder = 5;
    maker.order_extrusion = 2;
    // Here field 0 maps to basis 0 again, and that one has no extrusion to which the order 2 could
    // apply.
    EXPECT_EQ(qbtest::stopMessageOf([&] { read(base); }), "basis does not have extrusion\n");
  }
  {
    // pOrder 100 of a script without hp values means no order: nothing changes.
    maker.pOrder = 100;
    // The value -1 means that no extrusion order is given. It also undoes the setting of the block
    // above, which would stop this read.
    maker.order_extrusion = -1;
    maker.basisT = 6;
    std::unique_ptr<TestSubConfig> sc = read(base);
    EXPECT_EQ(orders(*sc), (std::vector<int>{2, 3}));
  }
  {
    // The run's basis mode adjusts the types of a maker's run.
    config->basisModeOneCellElements = naturalM;
    // The types in these texts are nonzero on purpose: a basis of type 0 would take the maker's
    // type, still 6 from the block above. In the natural mode type 5 becomes 0 and type 4 becomes
    // 2.
    std::unique_ptr<TestSubConfig> sc = read(
        replaced(replaced(base, "type 0 order 2", "type 5 order 2"), "type 0 order 3 maxP 6",
                 "type 4 order 4 maxP 6"));
    EXPECT_EQ(sc->pFldMaker[0].descriptions[0].type, 0);
    EXPECT_EQ(sc->pFldMaker[1].descriptions[0].type, 2);
    config->basisModeOneCellElements = cartM;
    // The Cartesian mode has its own mapping: type 1 becomes 0 and type 2 becomes 5.
    sc = read(replaced(replaced(base, "type 0 order 2", "type 1 order 2"),
                       "type 0 order 3 maxP 6", "type 2 order 4 maxP 6"));
    EXPECT_EQ(sc->pFldMaker[0].descriptions[0].type, 0);
    EXPECT_EQ(sc->pFldMaker[1].descriptions[0].type, 5);
  }
}

// The installed order function receives only the solver and an index, so the test passes the
// wanted order through this file-level variable.
int gSlabOrder = 0;
int slabOrder(const WaveSlabSolverOneInstantBase&, int) { return gSlabOrder; }
// Three options against the two of the file, so both the values and the new length show that the
// instant replaced the file's list.
void slabOptions(const WaveSlabSolverOneInstantBase&, int, std::vector<int>& options) {
  options = {1, 2, 3};
}
// 11 is a reference problem number outside a slab instant, which makes it the telling choice:
// inside one, the same number must leave the reference mode at 0.
int slabLoad(const WaveSlabSolverOneInstantBase&, int) { return 11; }

TEST_F(SubConfigFileTest, ASlabInstantGivesOptionsOrdersAndLoadNumber) {
  alignas(8) static char slab[8];
  // Never dereferenced: the three functions above ignore their solver argument. With ownership
  // off, the configuration will not delete it either.
  config->slabInstant = reinterpret_cast<WaveSlabSolverOneInstantBase*>(slab);
  config->ownsSlabInstant = false;
  const std::string base = kBaseFile;
  // Read before the functions are installed: a slab instant without a source for its options stops
  // instead of falling back on the options of the file.
  EXPECT_EQ(qbtest::stopMessageOf([&] { read(base); }),
            "the physics options of a slab solver are not available\n");
  phyConfigSetupSteps().slabSubConfigOptions = &slabOptions;
  phyConfigSetupSteps().slabSubConfigPolyOrder = &slabOrder;
  phyConfigSetupSteps().slabSubConfigLoadNumber = &slabLoad;
  struct Case {
    int slabOrder;
    std::vector<int> orders;
  };
  // An instant of a lower order does not lower the bases.
  for (const Case& c : std::vector<Case>{{1, {2, 3}}, {5, {5, 6}}}) {
    gSlabOrder = c.slabOrder;
    std::unique_ptr<TestSubConfig> sc = read(base);
    ASSERT_EQ(sc->physics_options.extent(0), 3);
    EXPECT_EQ(sc->physics_options(2), 3);
    // Order 5 over the primary order 2 is a shift of +3, so the bases become 5 and 6. Order 1
    // would be a shift downwards and is ignored, which leaves 2 and 3.
    EXPECT_EQ(sc->pFldMaker[0].descriptions[0].order, c.orders[0]);
    EXPECT_EQ(sc->pFldMaker[1].descriptions[0].order, c.orders[1]);
    // The instant's load number; 11 is no reference problem inside a slab instant.
    EXPECT_EQ(sc->descData.icbcNo, 11);
    EXPECT_EQ(sc->phyExactRefSlnsMode, 0);
  }
  // Removes the address before the fixture destroys the configuration, so teardown sees a run
  // without a slab instant.
  config->slabInstant = nullptr;
}

TEST_F(SubConfigFileTest, SolidTensorShapes) {
  const std::string base = kBaseFile;
  struct Case {
    std::string options;
    std::vector<int> tOrders;
    std::vector<int> tTypes;
    std::vector<int> finalOptions;
  };
  // The second option picks the shape: 1 gives tensor orders 0, 0, 1 and 0 gives 1, 1, 2 with type
  // 1 on the last field. The file's own orders are 1, 0, 0, so these values do not come from it.
  // Missing options are filled with 0, which selects the second shape.
  for (const Case& c : std::vector<Case>{{"2 7 1", {0, 0, 1}, {0, 0, 0}, {7, 1}},
                                         {"2 7 0", {1, 1, 2}, {0, 0, 1}, {7, 0}},
                                         // One option: extended to two, the second 0.
                                         {"1 7", {1, 1, 2}, {0, 0, 1}, {7, 0}},
                                         {"0", {1, 1, 2}, {0, 0, 1}, {0, 0}}}) {
    SCOPED_TRACE(c.options);
    // The replaced piece runs over two lines, from the option count to the last option, so the
    // count and the values always change together.
    std::unique_ptr<TestSubConfig> sc = read(replaced(base, "2            # number of physics "
                                                            "options\n7 9",
                                                      c.options),
                                             pt_SL);
    std::vector<int> tOrders, tTypes, options;
    for (const phyTensorFieldMaker& entry : sc->phyTenMaker) {
      tOrders.push_back(entry.tOrder);
      tTypes.push_back(entry.tType);
    }
    for (int i = 0; i < sc->physics_options.extent(0); ++i)
      options.push_back(sc->physics_options(i));
    EXPECT_EQ(tOrders, c.tOrders);
    EXPECT_EQ(tTypes, c.tTypes);
    EXPECT_EQ(options, c.finalOptions);
  }
}

TEST_F(SubConfigFileTest, MaterialNames) {
  const std::string base = kBaseFile;
  // Has to repeat the end of the base file exactly, since the whole block is searched for and
  // swapped for each row's closing text.
  const std::string block =
      "MaterialDB {\n"
      "homogeneousPropertyFlagsIn_configName hom.txt\n"
      "inhomogeneousPropertyInstructionsIn_configName inh.txt\n"
      "}\n";
  struct Case {
    const char* name;
    std::string closing;
    std::string homogeneous;
    std::string inhomogeneous;
  };
  // The block may be empty, replaced by a word, or absent because the file ends; the names then
  // stay "none". Keys may come in either order, and the last of a repeated key wins: c.txt
  // replaces a.txt.
  for (const Case& c : std::vector<Case>{
           {"empty block", "MaterialDB { }\n", "none", "none"},
           {"none", "none\n", "none", "none"},
           {"no data file", "namePolyNomialDataFileName\n", "none", "none"},
           {"end of file", "", "none", "none"},
           {"repeated keys, any order",
            "MaterialDB { inhomogeneousPropertyInstructionsIn_configName a.txt "
            "homogeneousPropertyFlagsIn_configName b.txt "
            "inhomogeneousPropertyInstructionsIn_configName c.txt }\n",
            "b.txt", "c.txt"}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestSubConfig> sc = read(replaced(base, block, c.closing));
    EXPECT_EQ(sc->homogeneousPropertyFlagsIn_configName, c.homogeneous);
    EXPECT_EQ(sc->inhomogeneousPropertyInstructionsIn_configName, c.inhomogeneous);
  }

  // Load case 1 with a polynomial inhomogeneous material raises the three integration bounds.
  struct BoundCase {
    const char* configName;
    int icbcNo;
    int bound;
  };
  // Two conditions must meet: load number 1 and one of the polynomial material files. The third
  // row has the file but load 2, the fourth the load but another file, and both stay at 0. The
  // backslash row shows that either separator may precede the file name.
  for (const BoundCase& c : std::vector<BoundCase>{
           {"cfg/Material_Inhomogenous_Isotropic_Polynomial_ElasticModulus.txt", 1, 2},
           {"cfg\\Material_Inhomogenous_Anisotropic_Polynomial_Stiffness.txt", 1, 2},
           {"cfg/Material_Inhomogenous_Anisotropic_Polynomial_Stiffness.txt", 2, 0},
           {"cfg/Other.txt", 1, 0}}) {
    SCOPED_TRACE(c.configName);
    config->inhomogeneousFunctionEvaluatorPtrConfigName = c.configName;
    const int icbcNo = c.icbcNo;
    std::unique_ptr<TestSubConfig> sc =
        read(base, pt_no, [icbcNo](TestSubConfig& s) { s.descData.icbcNo = icbcNo; });
    EXPECT_EQ(sc->maxOrderConstitutiveParameters4AssemblyIntegration, c.bound);
    EXPECT_EQ(sc->maxAddedIntOrderInterior4AssemblyIntegration, c.bound);
    EXPECT_EQ(sc->maxAddedIntOrderFacet4AssemblyIntegration, c.bound);
  }
}

TEST_F(SubConfigFileTest, ExtraFieldsDecideLinearityAndTheErrorFile) {
  const std::string base = kBaseFile;
  writeFile("formConfig/_ED_postSolutionNone.txt", errorFileText("none"));
  struct Case {
    int kind;
    bool zeroLinear;
    int nonlinear;
  };
  // The file says linear (0) each time. Only kind 1 together with the run's zero-linear flag keeps
  // it; without the flag, or with kind 2, the record is made nonlinear.
  for (const Case& c : std::vector<Case>{{1, true, 0}, {1, false, 1}, {2, true, 1}}) {
    config->pdePseudoTimeMngr.make_zero_fxnlLinear = c.zeroLinear;
    std::unique_ptr<TestSubConfig> sc =
        read(replaced(base, "1            # nonlinear", "0"), pt_no, [&](TestSubConfig& s) {
          s.extraKind = c.kind;
          s.extraField = 53;
        });
    EXPECT_EQ(sc->is_nonlinear, c.nonlinear) << c.kind << " " << c.zeroLinear;
  }
  // An extra field of a kind other than 1 without an "fxnl" error file switches the analysis off.
  config->postSolutionStage = true;
  config->adaptive = true;
  config->hp_adaptive = true;
  std::unique_ptr<TestSubConfig> sc = read(base, pt_no, [](TestSubConfig& s) {
    s.extraKind = 2;
    s.extraField = 53;
  });
  EXPECT_FALSE(sc->hasPostSolAnalysis);
  // Reading one record changes the whole run here: both adaptivity flags and the post-solution
  // stage of the shared configuration go off. Records read afterwards see these values.
  EXPECT_FALSE(config->adaptive);
  EXPECT_FALSE(config->hp_adaptive);
  EXPECT_FALSE(config->postSolutionStage);

  // An "fxnl" error file keeps it.
  writeFile("errors.fxnl", errorFileText("none"));
  // Needed again because the read above switched these flags off. Without this, the analysis would
  // be dropped for want of a post-solution stage, whatever the error file is called.
  config->postSolutionStage = true;
  config->adaptive = true;
  sc = read(replaced(base, "errorAnalysis.txt", "errors.fxnl"), pt_no, [](TestSubConfig& s) {
    s.extraKind = 2;
    s.extraField = 53;
  });
  EXPECT_TRUE(sc->hasPostSolAnalysis);
  EXPECT_TRUE(config->adaptive);
  EXPECT_TRUE(config->postSolutionStage);
}

// ---- the description of the run statistics ----

TEST_F(SubConfigFileTest, TheStatisticsLayoutDescribesEachSubConfiguration) {
  // Two integral terms, then one derived term. "f 2" asks for tolerances for each of two fields,
  // and only the derived term carries a statistics request, so the summary has both empty and
  // filled lists to report.
  const std::string twoTerms =
      "none f 2 derived 1 " +
      std::string("t { name energy } stats 0 : n { } nOper 2 op 0 [ < P 0 > ] op 1 [ < P 0 > ] "
                  "interior 0 facets inf -1 out -1 intr -1 bndry -1\n"
                  "t { name flux } stats 0 : n { } nOper 2 op 0 [ < P 0 > ] op 1 [ < P 0 > ] "
                  "interior 0 facets inf -1 out -1 intr -1 bndry -1\n"
                  "d t { name ratio } stats 1 : { S solved V max } n { } [ < N 0 > ]\n");
  writeFile("errorAnalysis.txt", twoTerms);
  // The configuration takes over the record from here, so the unique pointer has to give it up;
  // keeping it would free the record twice.
  config->subConf.emplace_back(read(kBaseFile).release());
  // The second record has no error section and no statistics divisions, so it supplies the empty
  // side of each comparison below.
  config->subConf.emplace_back(
      read(replaced(kBaseFile, "ERROR errorAnalysis.txt\n" + hpBlock("Adap"), ""), pt_no,
           [](TestSubConfig& s) { s.statisticsDivisions = 0; })
          .release());

  // Set by hand because the error file names no energy file, and reading therefore left the type
  // at 0.
  config->subConf[0]->front_energyPPType = 2;
  StatisticsLayout layout = gatherStatisticsLayout(*config);
  EXPECT_TRUE(layout.errorAnalysis);
  ASSERT_EQ(layout.subConfigs.size(), 2u);
  const SubConfigStatisticsLayout& first = layout.subConfigs[0];
  EXPECT_EQ(first.physicsT, 0);
  // The first numFlds4Statistics fields, by short name.
  EXPECT_EQ(first.statisticsFields, (std::vector<std::string>{"Disp", "Vel"}));
  EXPECT_EQ(first.numDivBasePhyFldStat, 1);
  EXPECT_TRUE(first.hasPostSolAnalysis);
  EXPECT_EQ(first.conservedFields, (std::vector<std::string>{"Disp", "Vel"}));
  EXPECT_EQ(first.intTermNames, (std::vector<std::string>{"energy", "flux"}));
  EXPECT_EQ(first.derivedTermNames, (std::vector<std::string>{"ratio"}));
  EXPECT_EQ(first.front_energyPPType, 2);
  // What the term summary reports: per term a tolerance text per field and the summary requests.
  // Terms per field ("f 2"): one tolerance for each of the two fields.
  EXPECT_EQ(first.nFieldsForTerm, 2);
  ASSERT_EQ(first.intTermSummaries.size(), 2u);
  ASSERT_EQ(first.derivedTermSummaries.size(), 1u);
  for (const TermSummaryLayout& term : first.intTermSummaries) {
    // One text per field, two for "f 2". Each is checked only for its opening, so the numbers
    // inside may change.
    ASSERT_EQ(term.tolerances.size(), 2u);
    for (const std::string& tolerance : term.tolerances)
      EXPECT_EQ(tolerance.rfind("{ eT ", 0), 0u) << tolerance;
    EXPECT_TRUE(term.requests.empty());
  }
  // The request "S solved V max" arrives as one state and value pair, with both words already
  // turned into their enumerators.
  ASSERT_EQ(first.derivedTermSummaries[0].requests.size(), 1u);
  EXPECT_EQ(first.derivedTermSummaries[0].requests[0].state, slv_solved);
  EXPECT_EQ(first.derivedTermSummaries[0].requests[0].value, val_max);
  const SubConfigStatisticsLayout& second = layout.subConfigs[1];
  EXPECT_FALSE(second.hasPostSolAnalysis);
  EXPECT_TRUE(second.intTermNames.empty());
  EXPECT_TRUE(second.intTermSummaries.empty());
  EXPECT_EQ(second.front_energyPPType, 0);
  EXPECT_EQ(second.numDivBasePhyFldStat, 0);

  // The installed set-up step lays the statistics out from this description.
  phyConfigSetupSteps().setUpStatistics(*config, false);
  // The name is built from the index and the physics type, "0" and "no". The record with zero
  // divisions keeps an empty name at its own position, so positions still match the
  // sub-configurations.
  EXPECT_EQ(config->statistics.physicsFldsStatisticsNames,
            (std::vector<std::string>{"physicsFldsStatistics0_no", ""}));
  EXPECT_EQ(config->statistics.intTermStatistics.size(), 2u);

  config->postSolutionStage = false;
  // This flag follows the run's post-solution stage, even though the first record still has its
  // own analysis flag set.
  EXPECT_FALSE(gatherStatisticsLayout(*config).errorAnalysis);
}

}  // namespace
