// The incident-wave block: one base block and one change per case, each read in a fresh working
// folder; the fatal paths with their messages and crash-report lines.
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "incident/physcatteringincident.h"
#include "support/testsupport.h"

namespace {

using namespace qb;

// A solid wave with a band given by wmin/wmax and region 0 given by Z and c.
const std::string kBase =
    "{\n ft SL\n outputRootFolder out\n wmin 1 2.0\n wmax 1 6.0\n"
    " Z 1 0 2.0 -1 -1\n c 1 0 4.0 -1 -1\n";

// Feeds small configuration texts to IncidentWaveC::read and compares the fields it leaves, or the
// message it stops with, with fixed values. This helper puts the change for one case behind kBase
// and closes the block, so a key given again in extra is read after the one in kBase, as when "ft
// EM" follows "ft SL". The text then passes through readInto into a new record, which the check of
// the case inspects.
std::string block(const std::string& extra) { return kBase + extra + "\n}\n"; }

void readInto(IncidentWaveC& wave, const std::string& text) {
  std::istringstream in(text);
  wave.read(in);
}

// One row of the table: prepare runs first, inside the folder of the case, then text is read, and
// check sees the finished record.
struct ReaderCase {
  const char* name;
  std::function<void()> prepare;  // files or instance the case needs
  std::string text;
  std::function<void(const IncidentWaveC&)> check;
};

// Every row needs a callable here, because calling an empty std::function throws.
void noFiles() {}

// The rows share no state. Each gets its own folder, a reset configuration-maker instance and a
// new record, so rows can be added or moved freely, provided that prepare creates whatever its
// text refers to.
TEST(IncidentWaveReader, OneChangeCasesOverTheBaseBlock) {
  const std::vector<ReaderCase> cases = {
      {"band from wmin and wmax", noFiles, block(""),
       [](const IncidentWaveC& w) {
         // The centre is the mean of the two limits, (2 + 6) / 2 = 4, and sigma = 0.5 goes with
         // the half-width 2. The next case runs the same numbers the other way.
         EXPECT_DOUBLE_EQ(w.w0, 4.0);
         EXPECT_DOUBLE_EQ(w.sigma, 0.5);
         EXPECT_EQ(w.freqRangeInput, 1);
         // The reader ends the folder name with a slash when the text gives none.
         EXPECT_EQ(w.outputRootFolder, "out/");
         EXPECT_EQ(w.impedanceSign, -1);
         EXPECT_EQ(w.incidentSide, 0);
         // The default flags count up from a separate base for each group: 1001 + 1 for interiors,
         // 2001 + 3 for the edges in between and 4001 + 2 for the top.
         EXPECT_EQ(w.interiorFlags[1].getFlag(), 1002);
         EXPECT_EQ(w.inBetweenEdgeFlags[3].getFlag(), 2004);
         EXPECT_EQ(w.topFlags[2].getFlag(), 4003);
         EXPECT_EQ(w.regionDescriptors.size(), 3u);
       }},
      {"band from w0 and sigma, inactive entries dropped", noFiles,
       "{\n ft SL\n outputRootFolder out\n wmin 0 9 w0 1 4.0\n sigma 1 0.5\n"
       " Z 1 0 2.0 -1 -1\n c 1 0 4.0 -1 -1\n}\n",
       [](const IncidentWaveC& w) {
         // The leading 0 in "wmin 0 9" marks the entry as inactive, so its 9 is read and dropped.
         // That leaves w0 and sigma as the active pair, from which both limits are derived.
         EXPECT_DOUBLE_EQ(w.wmin, 2.0);
         EXPECT_DOUBLE_EQ(w.wmax, 6.0);
       }},
      {"region rule: negative modes copy the first", noFiles, block("Z 1 1 3.0 -1 5.0"),
       [](const IncidentWaveC& w) {
         EXPECT_EQ(w.Z[0], (std::array<double, 3>{{2.0, 2.0, 2.0}}));
         // Only the negative entry is replaced: 3, -1, 5 becomes 3, 3, 5.
         EXPECT_EQ(w.Z[1], (std::array<double, 3>{{3.0, 3.0, 5.0}}));
         EXPECT_EQ(w.matPropsInput, 1);
       }},
      {"eps stores reciprocals into K", noFiles, block("eps 1 1 4.0 -1 8.0"),
       [](const IncidentWaveC& w) {
         // The values 4 and 8 are stored as 1/4 and 1/8, and the negative middle mode takes the
         // result of the first.
         EXPECT_EQ(w.K[1], (std::array<double, 3>{{0.25, 0.25, 0.125}}));
         // kBase has already given Z and c, which alone lead to 1, but the eps entry makes the
         // input kind 2.
         EXPECT_EQ(w.matPropsInput, 2);
       }},
      {"inactive region entry with a bad region is dropped", noFiles, block("Z 0 7 1 1 1"),
       [](const IncidentWaveC& w) { EXPECT_EQ(w.Z[1][0], 1.0); }},
      {"E zero ignored, nu zero accepted", noFiles, block("E 1 1 0.0\n nu 1 1 0.0"),
       [](const IncidentWaveC& w) {
         // A zero E counts as not given and leaves the -1 marker in place, whereas zero is a valid
         // value for nu and is stored.
         EXPECT_EQ(w.E[1], -1.0);
         EXPECT_EQ(w.nu[1], 0.0);
         EXPECT_EQ(w.matPropsInput, 3);
       }},
      {"configuration-maker overrides of rho",
       [] {
         // The instance is global, so the reader finds these settings without being passed
         // anything. Group names and alternatives belong together by position: wrhol goes with 7.5
         // and wrhoc with 9.5.
         configMakerInstance.found = true;
         configMakerInstance.name = "_inst3";
         configMakerInstance.groupNames = {"wrhol", "wrhoc"};
         configMakerInstance.alternatives = {"7.5", "9.5"};
       },
       "{\n ft SL\n outputRootFolder out/\n wmin 1 2\n wmax 1 6\n Z 1 0 2 -1 -1\n"
       " rho 1 0 1.0 -1 -1\n rho 1 1 1.0 2.0 3.0\n}\n",
       [](const IncidentWaveC& w) {
         // In region 0 the override reaches all three modes, since the other two were negative in
         // the text. In region 1 it replaces the middle mode only, so 1, 2, 3 becomes 1, 9.5, 3.
         EXPECT_EQ(w.rho[0], (std::array<double, 3>{{7.5, 7.5, 7.5}}));
         EXPECT_EQ(w.rho[1], (std::array<double, 3>{{1.0, 9.5, 3.0}}));
         // The instance name is inserted before the closing slash of the folder and not appended
         // after it.
         EXPECT_EQ(w.outputRootFolder, "out_inst3/");
       }},
      {"physics-configuration derivation",
       [] { qbtest::writeFile("phys.txt", "mesh_esize0.1.txt tag 1 2 3 4 res ../root/\n"); },
       "{\n ft SL\n phyConfigName phys.txt\n wmin 1 2\n wmax 1 6\n Z 1 0 2 -1 -1\n c 1 0 4 -1 -1\n}\n",
       [](const IncidentWaveC& w) {
         EXPECT_EQ(w.inputMeshName, "mesh_esize0.1.txt");
         // Only the last extension is removed, so the dot inside 0.1 survives; the next name also
         // loses the element-size part, from "_esize" on.
         EXPECT_EQ(w.inputMeshNameWOExt, "mesh_esize0.1");
         EXPECT_EQ(w.meshnameWOExtWOsize, "mesh");
         // The folder is the root from the end of the line joined with "res", and the leading
         // "../" of that root is dropped.
         EXPECT_EQ(w.outputRootFolder, "root/res/");
       }},
      {"physics-configuration derivation after a wave direction",
       [] { qbtest::writeFile("phys.txt", "m.txt tag 1 2 3 4 res ./root/\n"); },
       "{\n ft SL\n waveDir left\n phyConfigName phys.txt\n wmin 1 2\n wmax 1 6\n"
       " Z 1 0 2 -1 -1\n c 1 0 4 -1 -1\n}\n",
       [](const IncidentWaveC& w) {
         // The wave direction stands before phyConfigName in this text, and the derived folder
         // name carries an L for left. A leading "./" is kept, unlike the "../" in the previous
         // case.
         EXPECT_EQ(w.outputRootFolder, "./root/resL/");
         // A wave travelling left enters from region 2 and leaves through region 0, which also
         // turns the impedance sign from -1 to 1.
         EXPECT_EQ(w.incidentSide, 2);
         EXPECT_EQ(w.transmittedSide, 0);
         EXPECT_EQ(w.impedanceSign, 1);
       }},
      {"shape from the o_shape file",
       [] {
         // The file name is the mesh name from the text plus the extension, looked up in the
         // working folder.
         qbtest::writeFile("m1.o_shape", "{ dimension 2 numSegs 2 0 3 minVs 0 0 0 delSegs 0.5 1 1 "
                                         "endSidesBCType Dirichlet Neumann hasIncidentWave 1 0 }");
       },
       "{\n ft SL\n outputRootFolder out\n meshnameWOExtWOsize m1\n o_shape_auto\n"
       " Z 1 0 2 -1 -1\n c 1 0 4 -1 -1\n}\n",
       [](const IncidentWaveC& w) {
         // The segment count 0 for the second axis is raised to 1, so later products and lengths
         // do not vanish.
         EXPECT_EQ(w.o_shape.numSegs, (std::array<int, 3>{{2, 1, 3}}));
         // Only the axes within the dimension count: 2 * 1 for this 2-D shape, without the 3 of
         // the third axis.
         EXPECT_EQ(w.o_shape.totalSegs, 2);
         EXPECT_DOUBLE_EQ(w.o_shape.delVs[0], 1.0);
         EXPECT_DOUBLE_EQ(w.o_shape.maxVs[1], 1.0);
         // The text gives neither W nor B0; both are filled from the shape, whose first two axes
         // are each 1.0 long.
         EXPECT_DOUBLE_EQ(w.W, 1.0);
         EXPECT_DOUBLE_EQ(w.B0, 1.0);
         EXPECT_EQ(w.o_shape.endSidesBCType[1], bc_Neumann);
         EXPECT_TRUE(w.o_shape.hasIncidentWave[0]);
         EXPECT_TRUE(w.o_shape.shapeRead);
       }},
      {"cofacet file marks both outer regions",
       [] {
         // The first cellCoFacetFlags entry stands for region 0 and the second for region 2, and a
         // 1 marks the region.
         qbtest::writeFile("m2.facetCofacetPhy",
                           "a b cellCoFacetFlags x 1 c cellCoFacetFlags y 1\n");
       },
       block("meshnameWOExtWOsize m2\n Z 1 1 5 -1 -1\n E 1 1 3.0"),
       [](const IncidentWaveC& w) {
         // A marked region takes over the material of the middle region, so the 5 given for region
         // 1 replaces even the 2.0 that kBase had set for region 0.
         EXPECT_EQ(w.Z[0][0], 5.0);
         EXPECT_EQ(w.Z[2][0], 5.0);
         EXPECT_EQ(w.E[2], 3.0);
       }},
      {"cofacet file that ends early marks only region 0",
       [] { qbtest::writeFile("m3.facetCofacetPhy", "cellCoFacetFlags x 1\n"); },
       block("meshnameWOExtWOsize m3\n Z 1 1 5 -1 -1"),
       [](const IncidentWaveC& w) {
         EXPECT_EQ(w.Z[0][0], 5.0);
         // There was no second entry to mark region 2, so it keeps the -1 that means not given.
         EXPECT_EQ(w.Z[2][0], -1.0);
       }},
      {"named and general interior materials", noFiles,
       block("interiorMatDesc2Props { 3 ( type lead damping 0.2 ) 5 ( type general ( E 7 "
             "rho 1.5 nu 0.2 ) damping 0.05 ) }"),
       [](const IncidentWaveC& w) {
         // The map is keyed by the number in front of each parenthesis, so the keys 3 and 5 need
         // not be consecutive.
         ASSERT_EQ(w.interiorMatDesc2Props.size(), 2u);
         const interiorMatProps& lead = w.interiorMatDesc2Props.at(3);
         // For a named material the three constants come from the built-in table and only the
         // damping from the text; a general material must bring its own constants in an inner pair
         // of parentheses.
         EXPECT_EQ(lead.youngsModulus, 16.0);
         EXPECT_EQ(lead.density, 11.4);
         EXPECT_EQ(lead.poissonRatio, 0.44);
         EXPECT_EQ(lead.damping, 0.2);
         const interiorMatProps& general = w.interiorMatDesc2Props.at(5);
         EXPECT_EQ(general.youngsModulus, 7.0);
         EXPECT_EQ(general.density, 1.5);
         EXPECT_EQ(general.poissonRatio, 0.2);
         EXPECT_TRUE(w.hasInteriorMatDesc2Props);
       }},
      {"fracture on every interface", noFiles,
       block("interface_fracture 1 set { flag 0 } paras { 1 2 } flags { 3 }"),
       [](const IncidentWaveC& w) {
         // Flag 0 stands for every interface, so this single set answers for all of them.
         EXPECT_TRUE(w.hasInterfaceFracture && w.useInterfaceFracture && w.fractureAllInterfaces);
         EXPECT_EQ(w.fractureParas.at(0), (std::vector<double>{1, 2}));
         EXPECT_EQ(w.fractureFlags.at(0), (std::vector<int>{3}));
       }},
      {"fracture on two named interfaces", noFiles,
       block("interface_fracture 2 s { flag 2002 } p { 1 } f { } s { flag 2003 } p { 2 } f { }"),
       [](const IncidentWaveC& w) {
         EXPECT_FALSE(w.fractureAllInterfaces);
         // The leading count says how many groups follow, each made of a descriptor, parameters
         // and flags. The word before each brace is free, as "s", "p" and "f" work like "set",
         // "paras" and "flags" above, and an empty list is accepted.
         EXPECT_EQ(w.numFractureInterfaces, 2);
       }},
      {"loss padding and the third entry from the first", noFiles, block("lossPara { 0.1 0 -1 }"),
       [](const IncidentWaveC& w) {
         // The negative third value is a request to copy the first, giving 0.1, while the zero is
         // kept as it is and makes its region inactive.
         EXPECT_EQ(w.lossPara, (std::vector<double>{0.1, 0.0, 0.1}));
         EXPECT_EQ(w.lossActive, (std::array<bool, 3>{{true, false, true}}));
       }},
      {"a single loss value is padded", noFiles, block("lossPara { 0.1 }"),
       [](const IncidentWaveC& w) {
         // Missing values are padded with zeros, not with the first value: only an explicit
         // negative third entry asks for the copy.
         EXPECT_EQ(w.lossPara, (std::vector<double>{0.1, 0.0, 0.0}));
         EXPECT_EQ(w.lossActive, (std::array<bool, 3>{{true, false, false}}));
       }},
      {"projectile traction alone", noFiles, block("projectileTracStar { 1 2 }"),
       [](const IncidentWaveC& w) {
         // Either projectile key alone switches the projectile on; the separate flags record which
         // of the two was given.
         EXPECT_TRUE(w.hasProjectile && w.hasProjectileTracStar);
         EXPECT_FALSE(w.hasProjectileVel);
       }},
      {"projectile velocity", noFiles, block("projectileVel { 0.5 }"),
       [](const IncidentWaveC& w) { EXPECT_TRUE(w.hasProjectile && w.hasProjectileVel); }},
      {"anti-plane forcing", [] { qbtest::writeFile("antiShearOut.txt", "1\n"); },
       block("wmode 2\n pm 1"),
       [](const IncidentWaveC& w) {
         // A 1 in antiShearOut.txt in the working folder overrides the text: wmode 2 and pm 1
         // become 0 and 4.
         EXPECT_EQ(w.wmode, 0);
         EXPECT_EQ(w.pm, 4);
       }},
      {"no forcing keeps wmode and pm", [] { qbtest::writeFile("antiShearOut.txt", "0\n"); },
       block("wmode 2\n pm 1"),
       [](const IncidentWaveC& w) {
         // The file is present but holds 0, so its content decides and not its existence.
         EXPECT_EQ(w.wmode, 2);
         EXPECT_EQ(w.pm, 1);
       }},
      {"switches, enumerations and plain values", noFiles,
       block("sideBC finiteZeroDirichlet wtm considerMaxT makeUnitCellHomog yes sigmaLoad 0 "
             "Bs 3 -2 delT 0.5 finalTime 7 ft 3 useConfig2SetZcKrho -4"),
       [](const IncidentWaveC& w) {
         EXPECT_EQ(w.sideBC, sbc_finiteZeroDirichlet);
         EXPECT_EQ(w.wtm, wtm_considerMaxT);
         EXPECT_TRUE(w.makeUnitCellHomog);
         EXPECT_FALSE(w.sigmaLoad);
         EXPECT_EQ(w.B0, 3.0);
         EXPECT_EQ(w.B1, 1.0);  // negative widths become 1
         // The physics kind may also be given as a number, and this later entry replaces the "ft
         // SL" of kBase. The acoustic kind has the impedance sign 1 where the solid has -1 for the
         // same wave direction.
         EXPECT_EQ(w.ft, pt_ACOUSTIC);
         EXPECT_EQ(w.impedanceSign, 1);
         // Negative values are reduced to the single marker -1.
         EXPECT_EQ(w.useConfig2SetZcKrho, -1);
       }},
      {"incident function with profile, signal and skipped words", noFiles,
       block("spacetime_incidentFunction { spatialFunction { allDimensionsTheSame no junk "
             "directionalFunctions { index 1 { funType gauss normalizationType make_int1 "
             "paras { 0.5 } B 2 x0 0.1 spatialFunctionFactor 3 } } } timeVariation { signalType "
             "sine_TD_Gaussian } general_time_load_number 1 extra }"),
       [](const IncidentWaveC& w) {
         const SpatialAllDirsVariationFunction& s = w.spacetime_incidentFunction.spatialFunction;
         // Stray words such as "junk" and "extra" are passed over inside these nested blocks,
         // while an unknown key at the top level stops the run.
         EXPECT_FALSE(s.allDimensionsTheSame);
         // Naming index 1 extends the list to two entries, with a default profile at index 0, and
         // the in-plane dimension follows the length of the list.
         ASSERT_EQ(s.directionalFunctions.size(), 2u);
         EXPECT_EQ(s.inPlaneDimension, 2);
         const Spatial1DirVariationFunction& f = s.directionalFunctions[1];
         EXPECT_EQ(f.funType, fun_gauss);
         EXPECT_EQ(f.normalizationType, nrm_make_int1);
         EXPECT_TRUE(f.hasB && f.hasParas);
         EXPECT_EQ(f.x0, 0.1);
         // Reading only records the request for make_int1; the factor stays 3.0 until the profile
         // is actually normalised.
         EXPECT_EQ(f.spatialFunctionFactor, 3.0);
         EXPECT_EQ(w.spacetime_incidentFunction.timeVariation.signalType,
                   Fouriersimple1d::sine_TD_Gaussian);
         EXPECT_EQ(w.spacetime_incidentFunction.general_time_load_number, 1);
       }},
  };
  const auto home = std::filesystem::current_path();
  int index = 0;
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate folders keep files of one case away from the next: phys.txt is written twice with
    // different content, and a leftover antiShearOut.txt would change every later case.
    const auto folder = home / ("case" + std::to_string(index++));
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    // The reset comes before prepare, so that settings made by an earlier case are gone and those
    // of this case survive.
    resetConfigMakerInstance();
    // Must follow the change of folder, because the files are written and opened by relative
    // names.
    c.prepare();
    IncidentWaveC wave;
    wave.ft = pt_SL;
    readInto(wave, c.text);
    c.check(wave);
    // A failed ASSERT inside check leaves only that lambda, so this line is still reached and the
    // next case starts from the right place.
    std::filesystem::current_path(home);
  }
  // Leaves the global instance clean for tests that run later in the same process.
  resetConfigMakerInstance();
}

TEST(IncidentWaveReader, DefaultsOfConstructionAndSetDefaults) {
  IncidentWaveC wave;
  EXPECT_EQ(wave.outputRootFolder, "none");
  EXPECT_EQ(wave.waveDir, wd_right);
  // The value -1 marks a property as not given, which is how the reader can tell it from real
  // input.
  EXPECT_EQ(wave.Z[2], (std::array<double, 3>{{-1.0, -1.0, -1.0}}));
  EXPECT_EQ(wave.spacetime_incidentFunction.spatialFunction.directionalFunctions.size(), 1u);
  EXPECT_EQ(wave.spacetime_incidentFunction.timeVariation.signalType, Fouriersimple1d::gen);
  EXPECT_EQ(wave.spacetime_incidentFunction.general_time_load_number, -1);
  EXPECT_EQ(wave.initialOutputMeshNameBase, "scatteringMesh");
  EXPECT_TRUE(wave.o_shape.otherDirsAretractionFree[0] && wave.o_shape.otherDirsAretractionFree[1]);
  // What setDefaults leaves alone keeps its state.
  wave.o_shape.dimension = 3;
  wave.projectileVel = {1.0};
  wave.phyConfigName = "kept";
  // W is moved away from its default so that the reset below is visible, in contrast to the three
  // fields set before it, which must survive.
  wave.W = 5.0;
  wave.setDefaults(nullptr);
  EXPECT_EQ(wave.o_shape.dimension, 3);
  EXPECT_EQ(wave.projectileVel, (std::vector<double>{1.0}));
  EXPECT_EQ(wave.phyConfigName, "kept");
  EXPECT_EQ(wave.W, -1.0);
  EXPECT_EQ(wave.selectedDescriptorIndex, 0);
  EXPECT_EQ(wave.postSolutionParameter, -1.0);
  EXPECT_FALSE(wave.applyLate || wave.nonlinear || wave.incidentDisabled);
}

TEST(IncidentWaveReader, EnumerationNamesRoundTripAndNamedMaterials) {
  // Relies on the enumerators running without gaps from 0 to the SIZE entry. A new enumerator
  // without a matching name on both sides is caught here.
  for (int v = 0; v < nrm_SIZE; ++v)
    EXPECT_EQ(parseNormalization(normalizationName(static_cast<normalizationT>(v))), v);
  for (int v = 0; v < fun_SIZE; ++v) EXPECT_EQ(parseFunType(funTypeName(static_cast<funTypeT>(v))), v);
  for (int v = 0; v < im_SIZE; ++v)
    EXPECT_EQ(parseIncidentMaterial(incidentMaterialName(static_cast<incidentMaterialT>(v))), v);
  EXPECT_EQ(parseSideBC("periodic"), sbc_periodic);
  std::ostringstream out;
  // The stream operator prints the name that the parser accepts, not the number.
  out << nrm_make_L2norm1;
  EXPECT_EQ(out.str(), "make_L2norm1");
  double E = 0, rho = 0, nu = 0;
  setNamedMaterialProps(im_olm_mortar, E, rho, nu);
  EXPECT_EQ(E, 30.0);
  EXPECT_EQ(rho, 2.5);
  EXPECT_EQ(nu, 0.2);
  // The general kind has no built-in constants, as its values come from the input, so asking for
  // them stops the run.
  QB_EXPECT_FATAL(setNamedMaterialProps(im_general, E, rho, nu), "Invalid material");
  // The cast forms a value outside the named kinds, which must stop instead of returning some
  // name.
  QB_EXPECT_FATAL(funTypeName(static_cast<funTypeT>(9)), "invalid type");
  QB_EXPECT_FATAL(parseSideBC("mirror"), "invalid type");
}

TEST(IncidentWaveReaderDeathTest, FatalPaths) {
  struct Fatal {
    std::string text;
    std::string message;
  };
  // Many texts break off in the middle of a block on purpose: the stop has to happen at the faulty
  // word, before the reader gets to the missing end. No files are prepared, so the names
  // missing.txt and nowhere must not exist in the working folder.
  const std::vector<Fatal> cases = {
      {"x", "IncidentWaveC does not start with '{'!"},
      {block("bogus 1"), "unknown key (buf)!"},
      {"{ ft SL }", "The output folder root not read"},
      {block("phyConfigName missing.txt"), "Cannot open the file phyConfigName"},
      {block("o_shape_auto"), "meshnameWOExtWOsize should have been read before"},
      {block("meshnameWOExtWOsize nowhere o_shape_auto"), "Cannot open the file for o_shape instructions"},
      {block("interiorMatDesc2Props ( }"), "interiorMatDesc2Propsdoes not start with '{'!"},
      {block("interiorMatDesc2Props { 3 type lead }"), "Each entry starts with ("},
      {block("interiorMatDesc2Props { 3 ( damping 1 ) }"), "Type should be provided first"},
      {block("interiorMatDesc2Props { 3 ( type lead damping 1 }"), "Each entry ends with )"},
      {block("interiorMatDesc2Props { 3 ( type general ( a 1 b 2 c 3 x"), "Each entry ends with )"},
      {block("interiorMatDesc2Props { 3 ( type lead ddd 1 ) }"), "Next should be damping"},
      {block("interiorMatDesc2Props { 3 ( type steel damping 1 ) }"), "invalid type"},
      {block("ft EM wmode 0"), "option not implemented"},
      {"{ ft SL outputRootFolder o wmin 1 2 Z 1 0 2 -1 -1 c 1 0 4 -1 -1 }",
       "Exactly 2 members of (w0, sigma) OR (wmin, wmax) must be active"},
      {"{ ft SL outputRootFolder o wmin 1 2 wmax 1 6 Z 1 1 2 -1 -1 c 1 1 4 -1 -1 }",
       "Exactly 2 members of (Z, c) OR (K, rho) must be active"},
      {block("o_shape x"), "OverallShape '{'!"},
      {block("o_shape { size 2 }"), "unknown key!"},
      {block("o_shape { hasIncidentWave yes no }"), "invalid file format for reading boolean\n"},
      {block("spacetime_incidentFunction x"), "SpaceTimeIndicentFunction starts with '{'!"},
      {block("spacetime_incidentFunction { spatialFunction x"), "SpatialAllDirsVariationFunction starts with '{'!"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions x"),
       "directionalFunctions starts with '{'!"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions { 0"),
       "The entry should start with index"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions { index 0 x"),
       "Spatial1DirVariationFunction '{'!"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions { index 0 { w"),
       "unknown key!"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions { index 0 { "
             "funType wave"),
       "invalid type"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions { index -1"),
       "the index of a directional function must be 0, 1 or 2: -1"},
      {block("spacetime_incidentFunction { spatialFunction { directionalFunctions { index 7"),
       "the index of a directional function must be 0, 1 or 2: 7"},
      {block("wtm sometimes"), "Invalid option for reading"},
      {block("W wide"), "invalid file format for reading double\n"},
      {block("wmode x"), "invalid file format for reading integer\n"},
      {block("wmode 3"), "wmode must be 0, 1 or 2"},
      {block("Z 1 3 1 1 1"), "region index must be 0, 1 or 2"},
      {block("rho 1 -1 1 1 1"), "region index must be 0, 1 or 2"},
      {block("E 1 4 1"), "region index must be 0, 1 or 2"},
      {block("nu 1 3 0.3"), "region index must be 0, 1 or 2"},
      {block("interface_fracture -2"), "the interface_fracture count must not be negative: -2"},
  };
  for (const Fatal& c : cases) {
    // Several cases expect the same message, for example "invalid type", so the text is needed to
    // tell which one failed.
    SCOPED_TRACE(c.text);
    // The record is built inside the checked statement, so each case starts from the defaults and
    // nothing half-read is carried over.
    QB_EXPECT_FATAL(
        {
          IncidentWaveC wave;
          wave.ft = pt_SL;
          readInto(wave, c.text);
        },
        c.message);
  }
}

}  // namespace
