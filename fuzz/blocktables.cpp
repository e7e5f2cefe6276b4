/*
 * Pairs the names of the program's text blocks with functions that feed a stream to the code
 * parsing each block. A reader builds fresh targets, gives them the little context they need and
 * parses into them; a block nested deeper is reached by putting a fixed opening text before the
 * input. The table is built once, on first use, and looked up by name with a linear scan.
 * Collecting the keywords runs every reader on an empty stream, with an observer adding the words
 * to a shared set. Several readers write files relative to the current folder or change
 * process-wide state, so they want a scratch folder and a state reset between runs.
 */
#include "blocktables.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "common/commonfunctions.h"
#include "common/configmaker.h"
#include "common/dtree.h"
#include "common/dtreeoperators.h"
#include "common/fatalerror.h"
#include "common/flagdata.h"
#include "common/gpdescriptor.h"
#include "common/gridincrementationn.h"
#include "common/indexbinning.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "common/userfunctions.h"
#include "config/dirtimeseqbc.h"
#include "config/flagdataset.h"
#include "config/pdepseudotimemngr.h"
#include "config/phyconfig.h"
#include "config/phymatpropertiesscalar.h"
#include "config/phymatptdatabase.h"
#include "elliptic/ellipticbvpsetupdata.h"
#include "elliptic/waveholtzotherpdeconfig.h"
#include "elliptic/waveslabsolvermanager.h"
#include "functions/cumdistfunc.h"
#include "functions/fouriersimple1d.h"
#include "functions/function1t3d.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/phytensorfieldrandom_tri.h"
#include "functions/statisticaldomain.h"
#include "functions/statisticsparams.h"
#include "functions/vdotsettings.h"
#include "incident/multilayer1dconfig.h"
#include "incident/phyfreqdomainconfig.h"
#include "incident/physcatteringincident.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/linearaffineoperator.h"
#include "linalg/pos2valueblock.h"
#include "numerics/cellselectiveprinting.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/phytensorfieldmaker.h"
#include "numerics/phytensorfieldmakerint.h"
#include "physics/dm/dmauxclasses.h"
#include "physics/dm/dmsubconfig.h"
#include "physics/dm/phydamage.h"
#include "physics/forms/differentialforms.h"
#include "physics/em/empml.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emsubconfig.h"
#include "physics/em/gtensorfld_db.h"
#include "physics/em/tensorinstructionset.h"
#include "physics/ode/odesubconfig.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "physics/rte/rtedescriptormaps.h"
#include "physics/rte/rtesources.h"
#include "physics/rte/rtesubconfig.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplexppmanager.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/ppgrid.h"
#include "postprocess/spatialmesh.h"
#include "postprocess/tensorextraction.h"
#include "physics/sl/slauxfunctions.h"
#include "postprocess/phypostprocessconfig.h"
#include "physics/sl/slsubconfig.h"
#include "scriptgen/phyconfigmaker.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "stats/extremumstatistics.h"
#include "stats/phy_statsystem_config.h"

namespace qbfuzz {
namespace {

using Reader = std::function<void(std::istream&)>;

// Takes what is left from the stream's current position, white space included, because buffer
// iterators skip nothing. An exhausted stream gives an empty string. The iterators bypass the
// stream's own state, so its end-of-file flag is not set by this.
std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads prefix + the rest through read: the fixed text leads the reader to the block.
Reader after(std::string prefix, Reader read) {
  // Both arguments move into the closure, which therefore owns them: the table outlives the
  // function that builds it. Prefix and input are joined with nothing between them, so a prefix
  // ends in a space to keep tokens apart: "{ vals " before "3 }" gives "{ vals 3 }", while without
  // that space the parser would meet "vals3".
  return [prefix = std::move(prefix), read = std::move(read)](std::istream& in) {
    // The input is drained whole before parsing starts, and the inner reader works on a second
    // stream. The position of the caller's stream therefore says nothing about how far the parser
    // got.
    std::istringstream whole(prefix + readAll(in));
    read(whole);
  };
}

// A record with its own read operation.
template <typename T>
Reader streamRead() {
  // The target is made anew on each call, so nothing an earlier input left in it can change how
  // the next one is read. The braces value-initialise it, which zeroes plain members when the type
  // has no constructor of its own.
  return [](std::istream& in) {
    T target{};
    target.read(in);
  };
}

// An electromagnetic material block over one material record under key 1.
void readEMMaterialBlock(std::istream& in) {
  // The map is declared before the block and so is destroyed after it; it stays valid for the
  // block's whole life, whether or not the block keeps a pointer into it.
  std::map<int, qb::EMMatIJ> materials;
  materials[1] = qb::EMMatIJ();
  qb::EMICMat block;
  block.read(in, nullptr, materials, 0);
}

// The electromagnetic sub-configuration's block, in a three-dimensional run.
void readEMSubConfig(std::istream& in) {
  // The run comes before the sub-configuration that gets its address, so the pointer holds until
  // the sub-configuration is gone. The dimension has to be set before readSpecific, which can see
  // the run only as it stands at that moment.
  qb::PhyConfig run;
  run.coordMng.spaceDim = 3;
  qb::EMSubConfig sub;
  sub.pConf = &run;
  std::string formName;
  sub.readSpecific(in, formName);
}

// A number database read while it is the shared one, so that its entries may refer to each other.
void readNumberDatabase(std::istream& in) {
  qb::gNumberDB db;
  qb::registerSharedNumberDB(&db);
  qb::readgNumberDB(in, db);
}

// Serves types read by >> instead of a read member. The stream's state is not looked at
// afterwards, so an extraction that merely sets the fail bit ends like a good one; only an
// exception or the fatal handler tells the caller of an error.
template <typename T>
Reader streamInto() {
  return [](std::istream& in) {
    T target{};
    in >> target;
  };
}

// A grid block; its vertices carry two coordinates.
void readPostProcessingGrid(std::istream& in) {
  // The assignment goes through a returned reference to shared state, so it must precede the
  // extraction and it outlasts this call. A reader that depends on another coordinate count has to
  // set its own or follow a reset.
  qb::globalCrdSz() = 2;
  qb::PPGrid grid;
  in >> grid;
}

// A field selection bound to a map of two fields.
void readFieldSelection(std::istream& in) {
  // This text is parsed by the same >> that the table offers as "field position map". It has to
  // stay valid for that parser: if the map's syntax changes and this literal does not, the reader
  // fails before it has looked at the input.
  qb::PP_FldPosMap map;
  std::istringstream mapText(
      "{ pos2phyName { 0 { pfc phyF Vel cT val } 1 { pfc phyF Disp cT val } } }");
  mapText >> map;
  qb::PP_CompTypes4FldPos selection;
  // The map must be attached before the extraction, because the selection is read against the
  // positions 0 and 1 defined above.
  selection.fldPosMap = &map;
  in >> selection;
}

void readWaveHoltzBlock(std::istream& in) {
  qb::WaveHoltzOtherPDEConfig config;
  qb::readWaveHoltzConfig(in, config);
}

// The dimension is fixed at 2 before the block is read, so the parser starts from a
// two-dimensional problem whatever the input says later.
void readEllipticSetupBlock(std::istream& in) {
  qb::Elliptic_BVP_Manager_EssentialSetupData data;
  data.setSpaceDim(2);
  qb::readEssentialSetupData(in, data);
}

// Only the slab solver's own block: the derived settings would make the slab output folder.
void readSlabSolverBlock(std::istream& in) {
  qb::WaveSlabSolverManager manager;
  manager.read(in);
}

void readWaveHoltzFilterBlock(std::istream& in) {
  qb::WaveHoltzTimeFilter filter;
  qb::readWaveHoltzTimeFilter(in, filter);
}

void readGridPointData(std::istream& in) {
  qb::GenPtData_PPWTens data;
  data.read(in);
}

void readSimplexBasis(std::istream& in) {
  qb::SimplexBasis basis;
  basis.read(in);
}

// The solver settings with every folder they make or remove pinned to the working folder: the
// hook that runs before the derived settings sets the output folder to "none".
class PinnedSolverConfig : public qb::LAIndirectMatrixSolveConfig {
public:
  // Takes nothing from the stream, so all of the text stays with readSolverSettings. It runs
  // inside that call, which means that folder names assigned earlier in the same call are replaced
  // by these.
  void read(std::istream&) override {
    outputPrefolderName = "none";
    outputBaseName = "none";
  }
};

void readSolverSettings(std::istream& in) {
  // The derived type is needed here, not its base: the folder names are pinned by its override
  // alone, and a plain base object would let the input choose where folders are made or removed.
  PinnedSolverConfig config;
  const qb::ConfigMakerInstance instance;
  config.readSolverSettings(in, instance);
}

// A generator of the post-processing tree: its parent block, then its own keys.
template <class Generator>
void readGenerator(std::istream& in) {
  // The two calls follow the order of the text, parent block first. The table uses this to aim at
  // either part: after "{ parent " the input itself is the parent block, while after "{ parent { }
  // " an empty parent is already closed and the input starts at the generator's own keys.
  Generator generator;
  generator.readParentBlock(in);
  generator.read(in);
}

// Has no parent step, unlike readGenerator, so its row in the table needs no "{ parent" text
// before the input.
void readSolutionGenerator(std::istream& in) {
  qb::simp2SimpConfigGeneratorSln generator;
  generator.read(in);
}

// The parameter-study instructions with the instance file pinned to the working folder.
void writeStudyInstances(std::istream& in) {
  const std::string name = "instructions.txt";
  // The temporary stream dies at the end of this statement, which flushes and closes the file
  // before the next call opens it; a named stream could still hold the text in its buffer. Opening
  // also truncates, so no tail of a longer earlier input survives. The header stops at "groups",
  // so the row with "{ { group " yields "groups", a line break, then "{ { group " and the input.
  std::ofstream(name) << "instanceFile instances.txt nameSpec none groups\n" << readAll(in);
  // Both study readers use fixed file names in the current folder, and "instances.txt" is common
  // to the two. Runs going on at the same time therefore need separate folders, or they overwrite
  // each other's text.
  qb::writeConfigMakerInstances(name);
}

void readStudyInstance(std::istream& in) {
  const std::string name = "instances.txt";
  // The header carries the number 0 and the call below asks for instance 0; change one only
  // together with the other. As in writeStudyInstances, the temporary closes the file before it is
  // read back.
  std::ofstream(name) << "cntrV 0 nameSpec none " << readAll(in);
  std::vector<std::string> groups, alternatives;
  std::vector<int> indices;
  std::string instanceName;
  qb::readConfigMakerInstance(name, 0, groups, indices, alternatives, instanceName);
}

void readFlagData(std::istream& in) {
  // The first callback ignores its two numbers, so no table is kept. The second drops its value
  // too, but must still take one double off the stream at each call: left there, the number would
  // be met as the next token of the block.
  qb::flagdata_detail::readFlagDataBlock(
      in, [](int, int) {}, [](std::istream& s, int) { qb::readValueOrFatal<double>(s); });
}

void readGrid(std::istream& in) {
  qb::GridIncrementation grid;
  qb::readGridIncrementation(in, grid);
}

void readIncrements(std::istream& in) {
  qb::GridIncrementSpec spec;
  spec.type = 1;
  qb::readIncrementSpec(in, spec);
}

void readRange(std::istream& in) {
  // The braces are passed as arguments instead of being fixed in the type. The table puts "u "
  // before the input, so the first word this read meets is "u" and the input follows it.
  qb::RangeIncrement range(0.0, 1.0, 1.0);
  range.read(in, "{", "}");
}

void readDoubleList(std::istream& in) {
  std::vector<double> values;
  qb::readVectorDouble(in, values);
}

void readIntDoubleMap(std::istream& in) {
  std::map<int, double> values;
  qb::readMapIntDouble(in, values);
}

// The opening brace comes from the table, not from the input: a text "1 2 }" arrives here as "{ 1
// 2 }".
void readBraceVector(std::istream& in) {
  std::vector<double> values;
  qb::readVector(in, values);
}

void readInterpolation(std::istream& in) {
  qb::SimpleDataInterpolation data;
  in >> data;
}

// The keys of a made-up physics for the scalar material database: properties "E" 1 and "nu" 2,
// the flag "mode" 3 with the values "soft" 1 and "hard" 2.
class FuzzScalarManager : public qb::PhyMatPtDataScalarManager {
public:
  // An unknown name returns false and leaves key as it was, so the caller has to test the result
  // before using it. The numbers must stay distinct from the flag's 3.
  bool isKnownKey(const std::string& keyName, int& key) const override {
    if (keyName == "E") key = 1;
    else if (keyName == "nu") key = 2;
    else return false;
    return true;
  }
  // The key is set before the value is checked. "mode" with "hard" gives key 3, value 2 and true;
  // "mode" with an unknown word gives false with key already 3 and value untouched; any other key
  // name changes neither. The outputs count only when the result is true.
  bool readEnumKey(const std::string& keyName, const std::string& valueName, int& key,
                   int& value) const override {
    if (keyName != "mode") return false;
    key = 3;
    if (valueName == "soft") value = 1;
    else if (valueName == "hard") value = 2;
    else return false;
    return true;
  }
  // Adds nothing to the record it is handed, so this made-up physics brings no rules of its own
  // beyond the names above.
  void read(qb::PhyMatPtDataScalar&) override {}
};

// Registered by address, so it is a plain function without state. Each call makes a new manager
// and hands its ownership to the caller; managers share nothing.
std::unique_ptr<qb::PhyMatPtDataScalarManager> makeFuzzScalarManager() {
  return std::make_unique<FuzzScalarManager>();
}

// The scalar material database: its entries need the manager that "ft" makes, here the made-up
// one of the fracture physics.
void readScalarDatabase(std::istream& in) {
  // Done on every call, so the reader does not depend on what an earlier reader or a state reset
  // left behind. It must come before the database is read, and its key is the physics that the
  // table's prefixes select with "ft SLFrac"; changing one means changing the other.
  qb::registerScalarMatManager(qb::pt_SLFrac, &makeFuzzScalarManager);
  qb::PhyMatPtScalarDatabase db;
  qb::readScalarMatDatabase(in, db);
}

// The material database with its label given, so that no scalar database is echoed to a folder.
void readMaterialDatabase(std::istream& in) {
  qb::PhyMatPtDatabase db;
  db.readDatabaseText(in, "materials.txt");
}

// A damage parameter block; its lists are reached after "flag" and after an empty flag list.
void readDamageBlock(std::istream& in) {
  qb::DamageParaFlag block;
  qb::readDamageParaFlag(in, block);
}

// The damage model's block; its region blocks are the damage lists above.
void readDamageModel(std::istream& in) {
  qb::PhyDamage damage;
  qb::readPhyDamage(in, damage);
}

// The damage sub-configuration's block (its material files are damage-model blocks).
void readDamageSubConfig(std::istream& in) {
  // Read without attaching a run: pConf keeps what its constructor gave it, unlike in
  // readEMSubConfig and readSolidBlock. The form name is an output that the call requires and this
  // reader drops.
  qb::DMSubConfig sub;
  std::string formName;
  sub.readSpecific(in, formName);
}

// The ODE sub-configuration's block (its rate settings are the rate settings block).
void readODESubConfig(std::istream& in) {
  qb::ODESubConfig sub;
  std::string formName;
  sub.readSpecific(in, formName);
}

void readFlagPropertyBlock(std::istream& in) {
  qb::PhyMatPtData data;
  qb::readFlagPropertyBlock(in, data);
}

void readPdeType(std::istream& in) {
  qb::PdePseudoTimeMngr manager;
  manager.read(in);
}

void readHpBlock(std::istream& in) {
  qb::PhyHpFlags flags;
  qb::readHpFlagsBlock(in, flags);
}

void readInequalityBlock(std::istream& in) {
  // Both start at 0, so a block that sets neither leaves defined values and not indeterminate
  // ones.
  char constraint = 0, correction = 0;
  qb::readInequalityConstraintBlock(in, constraint, correction);
}

// A run configuration installed as the current run for one reader, with its output folder the
// working folder; the run's process state is reset when the reader ends, so that nothing points
// at the record afterwards.
struct CurrentRun {
  // The member config is already built when this body runs. The folder and the run name are set
  // here, before any reader gets the object, so a parser that builds an output path from them
  // stays in the current folder.
  CurrentRun() {
    config.outputDirectory = ".";
    config.runName = "fz";
  }
  // A destructor's body runs before its members are destroyed, so the run state is reset while
  // config still exists. It also runs during unwinding, which matters because a reader on short
  // input usually ends by an exception.
  ~CurrentRun() { qb::resetRunState(); }
  // A copy would reset the process's run state when it died, although the first object was still
  // in use.
  CurrentRun(const CurrentRun&) = delete;
  CurrentRun& operator=(const CurrentRun&) = delete;
  qb::PhyConfig config;
};

void readRegularization(std::istream& in) {
  CurrentRun run;
  run.config.readRegularizationBlock(in);
}

void readCoefficients(std::istream& in) {
  CurrentRun run;
  run.config.readCoefficientBlock(in);
}

void readMeshToMaterial(std::istream& in) {
  CurrentRun run;
  run.config.readMeshToMaterialBlock(in);
}

void readIntegrationOrders(std::istream& in) {
  qb::SLSubConfig sub;
  sub.readIntegrationOrders(in);
}

void readMaterialDatabaseNames(std::istream& in) {
  // Declared before the sub-configuration that points at its config: destruction goes in reverse,
  // so the sub-configuration is gone before the run state is reset and the config freed.
  CurrentRun run;
  qb::SLSubConfig sub;
  sub.pConf = &run.config;
  sub.readMaterialDatabaseNames(in);
}

// The block after its opening "{"; its uniform-stress dump goes to the working folder.
void readSolidBlock(std::istream& in) {
  CurrentRun run;
  qb::SLSubConfig sub;
  sub.pConf = &run.config;
  std::string formName;
  sub.readSpecific(in, formName);
}

// Four rows of the table lead here, each one level deeper. The deepest prefix, "{ funs { 1 { ( ",
// leaves three braces and one parenthesis open, which the input has to close before the sum is
// complete.
void readHarmonicSum(std::istream& in) {
  qb::HarmonicSum1Dt3D sum;
  sum.read(in);
}

void readFunctionDatabase(std::istream& in) {
  qb::FunctionDB db;
  db.readEntries(in);
}

void readInhomogeneousEvaluator(std::istream& in) {
  qb::InhomogeneousFunctionEvaluator evaluator;
  evaluator.read(in);
}

void readTriangleOptions(std::istream& in) {
  qb::ExplicitTriCrdDependentFunc function;
  function.readOptions(in);
}

// The qualification is needed. The only argument is of a standard library type, so an unqualified
// call would find just this function and recurse without end.
void readRandomField(std::istream& in) { qb::readRandomField(in); }

void readMeanBlock(std::istream& in) {
  qb::StatGrid grid;
  grid.readMeanBlock(in);
}

void readAngularModifier(std::istream& in) {
  // Built with a null pointer, so this reader fits only as long as parsing the block does not need
  // the object that this argument would point to.
  qb::AngularModifier modifier(nullptr);
  qb::readAngularModifier(in, modifier);
}

void readRandomVariable(std::istream& in) { qb::readRandVar(in); }

void readOperatorBlock(std::istream& in) {
  qb::LinearAffineOperator op;
  op.read(in);
}

void readCoordinateTransform(std::istream& in) {
  qb::x2X transform;
  transform.read(in);
}

void readValueBlock(std::istream& in) {
  qb::ValsBlock block;
  qb::readValsBlock(in, block);
}

void readValueBlockEntry(std::istream& in) {
  qb::ValsBlockEntry entry;
  qb::readValsBlockEntry(in, entry);
}

void readNonEPDE(std::istream& in) {
  qb::nonEPDE pde;
  pde.read(in);
}

// Enters through readBlock, while the rows "ppCompFlag block" and "rfOut block" enter the same
// type through its >>; both ways in are covered.
void readPostProcessingFlags(std::istream& in) {
  qb::ppComputeFlag flag;
  flag.readBlock(in);
}

// Factor, term and list of terms each have a reader, so an input can start directly at an inner
// parser without first forming the text around it.
void readScalarTermFactor(std::istream& in) {
  qb::PPScalarTermFactor factor;
  qb::readPPScalarTermFactor(in, factor);
}

void readScalarTerm(std::istream& in) {
  qb::PPScalarTerm term;
  qb::readPPScalarTerm(in, term);
}

void readScalarTerms(std::istream& in) {
  qb::PPEnergyTerms terms;
  qb::readPPScalarTerms(in, terms);
}

void readUniStress(std::istream& in) {
  qb::SLUniStress stress;
  stress.read(in);
}

void readSubConfigMaker(std::istream& in) {
  qb::PhySubConfigMaker maker;
  maker.read(in);
}

void readConfigMaker(std::istream& in) {
  qb::PhyConfigMaker maker;
  maker.read(in);
}

// Five rows share this reader and differ in their prefix alone. "{ -cdf " leaves one brace open
// and the input starts at the cdf block, while "{ -cdf { -reference " leaves two open and starts
// inside that block.
void readStatisticsConfiguration(std::istream& in) {
  qb::PhyStatSystem system;
  system.read(in);
}

// A form file of one system (its field the displacement) up to the place where the block starts.
Reader formFileAfter(std::string prefix) {
  // The lambda captures nothing, so each call gets a fresh set of forms. The prefix is parsed by
  // readFormFile like any other text: a mistake in it would stop every input at the same place,
  // before the block that the row names.
  return after(std::move(prefix), [](std::istream& in) {
    qb::DiffForm::PhySubConfigForms forms;
    // The systems have to be known before the form file is read. The count 1, the single field in
    // the list and the "SysNo 0" in the fixed opening texts agree with each other; a second system
    // would need all three changed.
    forms.stForms.setSystems(1, {qb::pf_Disp});
    forms.readFormFile(in);
  });
}

// The forms of the one system, then its weak form up to its interior integrands.
const char* const kFormsHead =
    "STForms AllSystemsSameForm 1\n"
    "SysNo 0 NumSTForms 2 STForms\n"
    "form0 0 top0 0 { Field fld 0 ct Val endField }\n"
    "form1 1 top1 1 nameF F\n"
    "xPart { Field ct XFlux endField StarCt XFluxStar }\n"
    "tPart { Field ct TFlux endField StarCt TFluxStar }\n"
    "SystemIntegrands AllSystemsSameForm 1 SysNo 0 ReadSysNo 1\n"
    "WeakForm FormIntegrands Interior ";
// The forms of the one system up to the first form's component.
// An incident-wave block; its reads of side files (anti-plane switch, shape and cofacet files)
// look in the working folder only.
void readIncidentWave(std::istream& in) {
  qb::IncidentWaveC wave;
  wave.read(in);
}

// A radiative-transfer material map of flags.
void readRTEDescriptorMap(std::istream& in) {
  qb::GPDescriptorTensorMap<int> map;
  qb::readGPDescriptorMap(in, map);
}

// A radiative-transfer source file.
void readRTESourceFile(std::istream& in) {
  std::vector<qb::RTESource> sources;
  qb::readRTESources(in, sources);
}

// The radiative-transfer sub-configuration's block; outside a run it opens no result files.
void readRTEBlock(std::istream& in) {
  qb::RTESubConfig sub;
  std::string formName;
  sub.readSpecific(in, formName);
}

// Announces one form, gives its heading and stops just before its component, so the input must
// open the brace itself. The row for a field entry adds "{ Field "; there the text is wrapped in a
// std::string first, since two character pointers cannot be added.
const char* const kFormHead = "STForms AllSystemsSameForm 1\nSysNo 0 NumSTForms 1 STForms\nf 0 t 0 ";

// Some readers above share their name with a function of qb, readRandomField for one. The using
// directive makes qb's names visible as if they stood in the global namespace, so the readers of
// this namespace are found first and hide them; the rows get the stream-only versions.
std::vector<BlockTable> makeTables() {
  using namespace qb;
  // A row for a nested block reuses the outer block's reader and leaves braces open. For "scalar
  // flags" the prefix opens four braces and closes one, so three are open when the input starts:
  // its own flag block and then "} } }" complete the text. Names should stay unique, because the
  // look-up stops at the first match.
  std::vector<BlockTable> t = {
      // ---- common ----
      {"list", readDoubleList},
      {"map", readIntDoubleMap},
      {"vector", after("{ ", readBraceVector)},
      {"parameter groups", writeStudyInstances},
      {"parameter group", after("{ { group ", writeStudyInstances)},
      {"parameter-study instance", readStudyInstance},
      {"dTreeIndValGenIO", streamInto<dTreeIndValGenIO>()},
      {"flag data", readFlagData},
      {"flag block of the flag data", after("{ flag ", readFlagData)},
      {"data block of the flag data", after("{ data ", readFlagData)},
      {"descriptor set", streamInto<GPDescriptorSet>()},
      {"grid", readGrid},
      {"cntrsweep", after("{ cntrsweep ", readGrid)},
      {"increments", readIncrements},
      {"range", after("u ", readRange)},
      {"bin separator block", streamInto<BinSepMaker>()},
      {"function data", after("pointwise 1 2 1 ", readInterpolation)},
      // ---- run configuration ----
      {"boundary loading", streamInto<BCLoading>()},
      {"time-sequence boundary block", streamInto<DirTimeSeqBC>()},
      {"flag-data sub-group", streamInto<FlagDataSubGroup>()},
      {"flag-data group", streamInto<FlagDataGroup>()},
      {"flag-data set", streamInto<FlagDataSet>()},
      {"PDE-type block", readPdeType},
      {"hp block", readHpBlock},
      {"inequality-constraint block", readInequalityBlock},
      {"regularization block", readRegularization},
      {"coefficient block", readCoefficients},
      {"mesh-to-material block", readMeshToMaterial},
      {"scalar material database", readScalarDatabase},
      {"scalar materials", after("{ ft SLFrac data ", readScalarDatabase)},
      {"scalar material entry",
       after("{ ft SLFrac data { descriptorSet { flag 0 } PhyMatPtDataScalar ", readScalarDatabase)},
      {"scalar flags",
       after("{ ft SLFrac data { descriptorSet { flag 0 } PhyMatPtDataScalar { ScalarFlags ",
             readScalarDatabase)},
      {"scalar properties",
       after("{ ft SLFrac data { descriptorSet { flag 0 } PhyMatPtDataScalar { ScalarProperties ",
             readScalarDatabase)},
      {"material database", after("label { ", readMaterialDatabase)},
      {"material data block", after("label { { ", readMaterialDatabase)},
      {"flag-property block", readFlagPropertyBlock},
      {"physicsFlags", after("physicsFlags ", readMaterialDatabase)},
      {"physicsProperties", after("physicsProperties ", readMaterialDatabase)},
      {"material integration orders", readIntegrationOrders},
      {"material database names", readMaterialDatabaseNames},
      {"damage flag list", after("flag ", readDamageBlock)},
      {"damage para list", after("flag { } para ", readDamageBlock)},
      {"damage model", readDamageModel},
      {"damage sub-configuration", readDamageSubConfig},
      {"ODE block", after("{ ", readODESubConfig)},
      // ---- functions ----
      {"random variable block", readRandomVariable},
      {"signal block", streamInto<Fouriersimple1d>()},
      {"modifier block", streamInto<ABModifier>()},
      {"value list", after("{ vals ", streamInto<ABModifier>())},
      {"harmonic sum", readHarmonicSum},
      {"funs list", after("{ funs ", readHarmonicSum)},
      {"harmonic term", after("{ funs { 1 ", readHarmonicSum)},
      {"harmonic factor", after("{ funs { 1 { ( ", readHarmonicSum)},
      {"number block", streamInto<FunctionDBNumber>()},
      {"function database", readFunctionDatabase},
      {"baseFunctions", after("{ baseFunctions ", readFunctionDatabase)},
      {"numbers", after("{ numbers ", readFunctionDatabase)},
      {"inhomogeneous function evaluator", readInhomogeneousEvaluator},
      {"triangle-mesh options", readTriangleOptions},
      {"random field block", after("{ ", readRandomField)},
      {"pcrandom block", after("{ pcrandom ", readRandomField)},
      {"mean value block", readMeanBlock},
      {"field mean block", after("{ 0 ", readMeanBlock)},
      {"angular modifier block", readAngularModifier},
      {"StochStats block", streamInto<StatisticsParams>()},
      {"shaped function block", streamInto<ShapedFunction>()},
      {"rate settings block", streamInto<VdotSettings>()},
      // ---- linear algebra ----
      {"solver settings", readSolverSettings},
      {"solveMethodsStoppingAtkEqDof", after("{ solveMethodsStoppingAtkEqDof ", readSolverSettings)},
      {"operator block", readOperatorBlock},
      {"position-value block", streamInto<Pos2ValueBlock>()},
      {"pos2Values", after("{ pos2Values ", streamInto<Pos2ValueBlock>())},
      // ---- WaveHoltz ----
      {"WaveHoltz configuration", readWaveHoltzBlock},
      {"WaveHoltz time filter", readWaveHoltzFilterBlock},
      {"elliptic set-up data", readEllipticSetupBlock},
      {"slab solver settings", readSlabSolverBlock},
      {"makeTensorFieldPrintDuringSln",
       after("{ makeTensorFieldPrintDuringSln ", readSlabSolverBlock)},
      // ---- numerics ----
      {"cell selection criterion", streamInto<FEMCellSelect>()},
      {"cell print instruction", streamInto<cellPrintInst>()},
      {"cell field printing", streamInto<PrintFlds4Cells>()},
      {"coordinate transform", readCoordinateTransform},
      {"x0", after("{ x0 ", readCoordinateTransform)},
      {"X0", after("{ X0 ", readCoordinateTransform)},
      {"scales", after("{ scales ", readCoordinateTransform)},
      {"value block", readValueBlock},
      {"value-block entry", after("{ ", readValueBlockEntry)},
      {"basis-order description", streamInto<PhyBasisOrderDesc>()},
      {"basis-order description pair", streamInto<PhyBasisOrderDescPair>()},
      {"field request", after("{ ", streamInto<FieldRequest>())},
      {"value limits block", streamInto<PhyFldLimits>()},
      {"tensor-field description", streamInto<phyTensorFieldMaker>()},
      {"tensor-field maker", streamInto<phyTensorFieldMakerInt>()},
      {"tensor block of a tensor-field maker", after("{ tensor ", streamInto<phyTensorFieldMakerInt>())},
      {"descriptor-bound tensor-field maker", streamInto<DescriptorTensorMaker>()},
      // ---- physics ----
      {"operator leaf", after("< ", streamInto<PhyOperator>())},
      {"derived-term leaf", after("< ", streamInto<PhyDerivedLeaf>())},
      {"tolerance block", streamInto<PhyErrorTol>()},
      {"named parameter block", streamInto<PhyErrorParFixed>()},
      {"errorNormalizer", streamInto<PhyErrorNormalizer>()},
      {"hpAdaptivityOptions", streamInto<PhyHpAdaptivityOptions>()},
      {"b2d block", streamInto<b2dCoef>()},
      {"nonEPDE block", readNonEPDE},
      {"refSln block", streamInto<PhyRefSln>()},
      {"ppCompFlag block", streamInto<ppComputeFlag>()},
      {"rfOut block", after("start_ppCompFlag ppFlag ", streamInto<ppComputeFlag>())},
      {"post-processing flag block", readPostProcessingFlags},
      {"RTE source file", readRTESourceFile},
      {"GPDescriptor map", readRTEDescriptorMap},
      {"RTE block", readRTEBlock},
      {"PML block",
       [](std::istream& in) {
         // The set-up follows the read, so its derived values are computed from what the input
         // gave. It is skipped when the extraction throws, but not when the stream merely fails.
         qb::PMLData data;
         in >> data;
         data.setUp();
       }},
      {"tensor instruction set",
       [](std::istream& in) {
         // The reader is a template, and the two rows instantiate it for different number types:
         // this one for gScalar, the tensor row below for gNumberL3.
         qb::TensorInstructionSet<qb::gScalar> set;
         qb::readTensorInstructionSet(in, set);
       }},
      {"tensor block of a tensor instruction set",
       after("{ tensor ",
             [](std::istream& in) {
               qb::TensorInstructionSet<qb::gNumberL3> set;
               qb::readTensorInstructionSet(in, set);
             })},
      {"material block", readEMMaterialBlock},
      {"material property indices", after("{ prop ", readEMMaterialBlock)},
      {"material record", streamRead<qb::EMMatIJ>()},
      {"nonlinear option", streamRead<qb::EMNonlinearOption>()},
      {"nonlinear block", streamRead<qb::EMNonlinearBlock>()},
      {"number database", readNumberDatabase},
      {"electromagnetic sub-configuration", readEMSubConfig},
      {"map of material records", after("{ numb direct { } matIJ direct ", readEMSubConfig)},
      {"map of material blocks",
       after("{ numb direct { } matIJ direct { } mat direct ", readEMSubConfig)},
      {"scalars block of the number database", after("{ scalars ", readNumberDatabase)},
      {"L1s block of the number database", after("{ l1 ", readNumberDatabase)},
      {"L2s block of the number database", after("{ l2 ", readNumberDatabase)},
      {"L3s block of the number database", after("{ l3 ", readNumberDatabase)},
      // ---- post-processing tree ----
      {"generator parent block", after("{ parent ", readGenerator<simp2SimpConfigGeneratorDiv>)},
      {"generator block", after("{ parent { } ", readGenerator<simp2SimpConfigGeneratorDiv>)},
      {"integration generator block",
       after("{ parent { } ", readGenerator<simp2VoidConfigGeneratorIntegration>)},
      {"evaluation output generator block",
       after("{ parent { } ", readGenerator<simp2VoidConfigGeneratorEvalIO>)},
      {"solution generator block", readSolutionGenerator},
      {"divPtSequence", streamInto<divPtSequence>()},
      {"scalar term factor", readScalarTermFactor},
      {"scalar term", readScalarTerm},
      {"scalar terms", readScalarTerms},
      {"uniStress block", readUniStress},
      {"solid block", after("{ ", readSolidBlock)},
      // ---- simplex post-processing ----
      {"simplex basis", readSimplexBasis},
      {"field position map", streamInto<qb::PP_FldPosMap>()},
      {"computation type block", streamInto<qb::PP_CompTypes>()},
      {"field selection", readFieldSelection},
      {"intersection scheme", streamInto<qb::IntersectionScheme>()},
      {"slice print options", streamInto<qb::SlicePrintOptions>()},
      // ---- grids ----
      {"grid point data", readGridPointData},
      {"grid field map", streamInto<qb::TensorFieldMap>()},
      {"grid element", streamInto<qb::SpatialElement>()},
      {"grid element points", after("{ points ", streamInto<qb::SpatialElement>())},
      {"spatial mesh", streamInto<qb::SpatialMesh>()},
      {"grid initializer", streamInto<qb::PPGridInitializer>()},
      {"post-processing grid", readPostProcessingGrid},
      {"ppts_config", streamInto<qb::SimplexPPManager>()},
      {"OnePPSet", after("{ iPPsets 1 ", streamInto<qb::SimplexPPManager>())},
      {"ppfTypes", after("{ iPPsets 1 { ppfTypes ", streamInto<qb::SimplexPPManager>())},
      {"flgOld2New", after("{ iPPsets 1 { flgOld2New ", streamInto<qb::SimplexPPManager>())},
      {"basisPolynomialOrders",
       after("{ basisPolynomialOrders ", streamInto<qb::SimplexPPManager>())},
      // ---- incident waves ----
      {"IncidentWaveC", readIncidentWave},
      {"multilayer1DConfig", streamInto<multilayer1DConfig>()},
      {"layer1Dmat", after("{ layerProps 1 ", streamInto<multilayer1DConfig>())},
      {"randMLConfig", after("{ randMLConfig ", streamInto<multilayer1DConfig>())},
      {"OverallShape", after("{ o_shape ", readIncidentWave)},
      {"SpaceTimeIndicentFunction", after("{ spacetime_incidentFunction ", readIncidentWave)},
      {"SpatialAllDirsVariationFunction",
       after("{ spacetime_incidentFunction { spatialFunction ", readIncidentWave)},
      {"Spatial1DirVariationFunction",
       after("{ spacetime_incidentFunction { spatialFunction { directionalFunctions { index 0 ",
             readIncidentWave)},
      {"PhyFreqDomainConfig", streamInto<PhyFreqDomainConfig>()},
      {"PhixBasis1D", streamInto<PhixBasis1D>()},
      {"FrequencyRange", streamInto<FrequencyRange>()},
      {"InterfaceDataHolder", streamInto<InterfaceDataHolder>()},
      {"InterfaceFieldExtractor", after("{ intfBulkPP 0 bulkSpaceDim 3 extractor ",
                                        streamInto<PhyFreqDomainConfig>())},
      // ---- form files ----
      {"STFormComponent", formFileAfter(kFormHead)},
      {"Field entry of an STFormComponent", formFileAfter(std::string(kFormHead) + "{ Field ")},
      {"FormSum", formFileAfter(kFormsHead)},
      {"FormWedge", formFileAfter(std::string(kFormsHead) + "[ [ ")},
      {"FormU", formFileAfter(std::string(kFormsHead) + "[ [ { ")},
      {"unary operators of a FormU", formFileAfter(std::string(kFormsHead) + "[ [ { ( ")},
      {"facet integrands",
       formFileAfter(std::string(kFormsHead) + "[ ] Facets OneFacetInput 0 { ")},
      // ---- script generator ----
      {"data set", streamInto<genFlgDataSet>()},
      {"data-set row", after("{ dataSets sz 1 a b c ", streamInto<genFlgDataSet>())},
      {"value form of a data-set row",
       after("{ dataSets sz 1 a b c vals linear ", streamInto<genFlgDataSet>())},
      {"index steps of a data-set row",
       after("{ dataSets sz 1 a b c indices step ", streamInto<genFlgDataSet>())},
      {"genFlgVal set", streamInto<genFlgValSet>()},
      {"sub-configuration block", readSubConfigMaker},
      {"configuration script", readConfigMaker},
      {"generator file",
       [](std::istream& in) {
         qb::PhyConfigMakerGenerator generator;
         generator.readStream(in);
       }},
      {"generator file (solid mechanics)",
       [](std::istream& in) {
         // Runs the same readStream call on the solid-mechanics generator type, so that its
         // parsing is reached as well as that of the general one.
         qb::PhyConfigMakerGeneratorSL generator;
         generator.readStream(in);
       }},
      {"reference-solution set",
       [](std::istream& in) {
         qb::mapPhyConfigMakerModifierSet_refSln set;
         set.read(in);
       }},
      // ---- statistics ----
      {"statistics request", streamInto<StatRequest>()},
      {"statistics configuration", readStatisticsConfiguration},
      {"cdf block", after("{ -cdf ", readStatisticsConfiguration)},
      {"reference distributions", after("{ -cdf { -reference ", readStatisticsConfiguration)},
      {"value files", after("{ -cdf { -vals ", readStatisticsConfiguration)},
      {"result file kind", after("{ _fracs ", readStatisticsConfiguration)},
  };
  return t;
}

}  // namespace

const std::vector<BlockTable>& blockTables() {
  // Built at the first call, which the language makes safe across threads, and kept until the
  // program ends. Nothing changes the vector later, so references to it and the pointers that
  // findBlockTable returns stay valid.
  static const std::vector<BlockTable> tables = makeTables();
  return tables;
}

// Matches the full name, case included, and returns null when no row has it, so the caller must
// test the pointer. The row still belongs to the table.
const BlockTable* findBlockTable(const std::string& name) {
  for (const BlockTable& table : blockTables())
    if (table.name == name) return &table;
  return nullptr;
}

}  // namespace qbfuzz

namespace qbfuzz {
namespace {

// The observer is a plain function with no state of its own, so the set it fills is reached
// through this pointer. Null means that nobody is collecting.
std::set<std::string>* g_words = nullptr;

// Called for a keyword block while a reader is at work. Empty words are dropped, since they would
// be useless as dictionary entries.
void collectWords(const qb::KeywordBlock& block) {
  if (!g_words) return;
  for (const std::string& w : block.knownWords())
    if (!w.empty()) g_words->insert(w);
}

// Belongs to no exception hierarchy, so a handler for std::exception inside a parser cannot
// swallow it on its way to blockTableWords.
struct StopReading {};

}  // namespace

// The set makes the result sorted and free of duplicates, however many rows share a block. Running
// the readers has their usual side effects: the parameter-study readers, for example, write their
// files into the current folder even for empty input.
std::vector<std::string> blockTableWords() {
  std::set<std::string> words;
  g_words = &words;
  for (const BlockTable& table : blockTables()) {
    // The name goes in before the reader runs, so it is in the result even when the reader shows
    // no words.
    words.insert(table.name);
    // An empty block stops at its first read, after its reader has shown its words.
    qb::resetProcessState();
    // Installed again for each row, after the reset, so it holds whatever the reset does to
    // handlers. It throws instead of returning: that leaves the reader at the first missing token
    // and unwinds its locals, CurrentRun included.
    qb::setFatalHandler([](const qb::FatalEvent&) { throw StopReading{}; });
    qb::setKeywordBlockObserver(collectWords);
    // A row with a prefix still parses that prefix and stops at its end, so the words of the outer
    // blocks on the way are collected along with those of the inner one.
    std::istringstream empty;
    try {
      // A reader may return normally or end in either exception below; in each case the words seen
      // up to then are already in the set.
      table.read(empty);
    } catch (const StopReading&) {
    } catch (const qb::QuillbrookError&) {
    }
  }
  // Cleared before the local set goes out of scope, so a later observer call finds null and
  // returns. The reset after it keeps the last row's reader from leaving its state to the caller.
  g_words = nullptr;
  qb::resetProcessState();
  return std::vector<std::string>(words.begin(), words.end());
}

}  // namespace qbfuzz
