// The sub-configuration file: a positional list of options, star values, conserved and computable
// fields, the field bases and tensor fields, the error-analysis and post-process sections, the
// descriptor data and the material-database names.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "scriptgen/phyconfigmaker.h"

namespace qb {

namespace {

const char* const kIntegerReadMessage = "invalid file format for reading integer\n";
const char* const kNonConsecutiveMessage =
    "I don't want to have pFields to be listed in a nonconsecutive way. so index should be equal "
    "to i. If not, it's not a problem; however to keep things simple we throw if i != index!\n";
const char* const kNoErrorAnalysisFile = "formConfig/_ED_postSolutionNone.txt";

// Typed reads of the file with its conventions: an int that does not convert echoes the last
// token read and stops; at the end of the input an int keeps its value and a word comes back
// empty.
class SubConfigTokens {
public:
  // Keeps a reference, so the stream must outlive the reader. Several readers can follow one
  // another on the same stream, as the three parts of the file do, but the last token is not
  // passed on between them.
  explicit SubConfigTokens(std::istream& in) : m_in(in) {}

  void readInt(int& value) {
    std::string token;
    const int result = readValueSkipComments(m_in, value, token);
    if (result == kTokenConverted) {
      m_last = token;
    } else if (result == kTokenUnconverted) {
      console() << "buf\n" << m_last << "\n";
      QB_FATAL(atInputPlace(kIntegerReadMessage, m_in));
    }
  }

  std::string readWord() {
    std::string word, token;
    if (readValueSkipComments(m_in, word, token) != kTokenConverted) return std::string();
    m_last = word;
    return word;
  }

  // y or 1 sets, n or 0 clears; anything else (also the end of the input) leaves the flag.
  void readYesNo(bool& flag) {
    const std::string word = readWord();
    if (word.empty()) return;
    // Only the first character counts, and in lower case: "yes" sets the flag, "no" clears it and
    // "Y" leaves it alone.
    if (word[0] == 'y' || word[0] == '1') flag = true;
    else if (word[0] == 'n' || word[0] == '0') flag = false;
  }

  phyF readField() { return readPhyF(m_in, true); }

  // A count that sizes a list: negative or beyond the input bound stops.
  int readCount(const std::string& what) {
    // Starts at 0 so that a file that ends here yields an empty list.
    int count = 0;
    readInt(count);
    if (count < 0) QB_FATAL(what + " has a negative count " + std::to_string(count) + "\n");
    checkInputCount(count, what, "entries");
    return count;
  }

private:
  std::istream& m_in;
  std::string m_last;
};

// Entry i of a list of the file: its index must be i; the list grows to hold it.
template <class T>
T& listedEntry(SubConfigTokens& tokens, int i, std::vector<T>& list) {
  // Starts at -1, which equals no list position, so a file that ends before the index also stops
  // at the test below.
  int index = -1;
  tokens.readInt(index);
  if (index != i) QB_FATAL(kNonConsecutiveMessage);
  // Growing may move the elements, so a reference from an earlier call must not be used after this
  // one. An entry that already exists is handed back with its old contents.
  if (list.size() < static_cast<std::size_t>(index) + 1)
    list.resize(static_cast<std::size_t>(index) + 1);
  return list[static_cast<std::size_t>(index)];
}

// Checks together the three services that the ERROR section calls, so that it does not stop
// halfway for lack of one.
PhySubConfigServices& requireServices() {
  PhySubConfigServices& services = phySubConfigServices();
  if (services.newPostSolution == nullptr || services.readPostSolutionFile == nullptr ||
      services.readPostSolutionBlock == nullptr)
    QB_FATAL("the post-solution operations are not available\n");
  return services;
}

// The basis type that the run's basis mode gives a basis record of the configuration maker's run.
void adjustBasisType(PhyBasisOrderDesc& desc, BasisMode mode) {
  if (mode == naturalM) {
    // In natural mode types 4 and 5 become 0 below order 4 and 2 from order 4 on; in the other
    // modes types 1 and 2 become 0 or 5 by the same limit. So type 4 with order 3 gives 0 and with
    // order 4 gives 2. The order tested is the one read from the file, before readFieldMakers
    // shifts it.
    if (desc.type == 4 || desc.type == 5) desc.type = desc.order < 4 ? 0 : 2;
  } else if (desc.type == 1 || desc.type == 2) {
    desc.type = desc.order < 4 ? 0 : 5;
  }
}

// Dereferences the slab data, so the caller must first make sure that the run has it.
int slabLoadNumber(const PhyConfig& config, int index) {
  const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  if (steps.slabSubConfigLoadNumber == nullptr)
    QB_FATAL("the load numbers of a slab solver are not available\n");
  return steps.slabSubConfigLoadNumber(*config.slabInstant, index);
}

}  // namespace

bool isRefSlnProblemNumber(int problemNumber) {
  // With a slab solver in the current run no number counts as a reference-solution problem; a null
  // phyConf merely skips this test.
  if (phyConf != nullptr && phyConf->slabInstant != nullptr) return false;
  return problemNumber == 8 || problemNumber == 11 || problemNumber == 18;
}

// Reads the whole file in three parts from one stream. The order is fixed: the file is positional,
// and the later parts use what the earlier ones stored, such as the conserved fields, the physics
// options and whether the patterns are similar. The run pointer is set first because all three
// parts go through it.
void PhySubConfig::read(PhyConfig* config, int index) {
  QB_CHECK(config != nullptr, "a sub-configuration is read for a run configuration\n");
  pConf = config;
  subConfigIndex = index;

  // Stays null when the scripts have a negative version or hold no maker for this index; the parts
  // then use the file without script overrides.
  const PhySubConfigMaker* maker = nullptr;
  const PhyConfigMaker& scripts = config->phyConfMaker;
  if (scripts.version >= 0) {
    if (index >= scripts.numConfig) QB_FATAL("(subConfigIndex >= pConf->phyConfMaker.numConfig)\n");
    if (index >= 0 && static_cast<std::size_t>(index) < scripts.subConfigMakers.size())
      maker = scripts.subConfigMakers[static_cast<std::size_t>(index)].get();
  }

  InputFile in(m_strSubConfigFileName);
  if (!in) {
    std::cerr << "Unable to open sub-configuration file. (file " << m_strSubConfigFileName << ")\n";
    std::exit(1);
  }
  readHead(in, maker);
  readFieldMakers(in, maker);
  readClosingSections(in, maker);
}

// Reads options, form name, star values, frames and fields in file order. Several values are
// layered: the file's value is read first, even where something else replaces it, because a
// skipped read would shift every value after it.
void PhySubConfig::readHead(std::istream& in, const PhySubConfigMaker* maker) {
  SubConfigTokens tokens(in);

  // ---- physics options ----
  const int numOptions = tokens.readCount("the physics options of a sub-configuration");
  physics_options.resize(numOptions);
  for (int i = 0; i < numOptions; ++i) {
    int value = 0;
    tokens.readInt(value);
    physics_options(i) = value;
  }
  // The slab solver's options replace the file's list completely, its length included.
  if (pConf->slabInstant != nullptr) {
    const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    if (steps.slabSubConfigOptions == nullptr)
      QB_FATAL("the physics options of a slab solver are not available\n");
    std::vector<int> options;
    steps.slabSubConfigOptions(*pConf->slabInstant, subConfigIndex, options);
    physics_options.resize(static_cast<int>(options.size()));
    for (std::size_t i = 0; i < options.size(); ++i)
      physics_options(static_cast<int>(i)) = options[i];
  }
  if (phyFT == pt_CL && physics_options.extent(0) > 0 && physics_options(0) == 2) ppSolutionKind = 1;

  // ---- physics-specific block and weak-form name ----
  std::string formName;
  const bool formNameInFile = readSpecific(in, formName);
  if (maker != nullptr) {
    if (maker->refSolutionSet) {
      phyExactRefSlnsMode = 1;
      refSln = maker->refSolution;
    }
    if (maker->optionSet) {
      const int count = static_cast<int>(maker->option.size());
      // The maker overwrites only the leading options: {1, 5, 7} with a maker list {4} becomes {4,
      // 5, 7}. A longer maker list first extends the array, keeping its contents.
      if (physics_options.extent(0) < count) physics_options.resizeAndPreserve(count);
      for (int i = 0; i < count; ++i) physics_options(i) = maker->option[static_cast<std::size_t>(i)];
    }
  }
  // A word is taken only if readSpecific reports that the name stands in the file; otherwise this
  // read would swallow the linearity value that follows.
  inputFormFileNameWOExt = formNameInFile ? tokens.readWord() : formName;
  const VisDmpT damping = pConf->pdePseudoTimeMngr.visDmpT;
  // With damping active, two form names switch to their damping variants; the comparison is exact,
  // so any other name is kept.
  if (damping != vdmp_unspecified && damping != vdmp_off) {
    if (inputFormFileNameWOExt == "formConfig/_EDLin1FieldForm")
      inputFormFileNameWOExt = "formConfig/_EDLin1FieldFormDamping";
    else if (inputFormFileNameWOExt == "formConfig/_EDLin3FieldForm")
      inputFormFileNameWOExt = "formConfig/_EDLin3FieldFormDamping";
  }

  // ---- linearity and star values ----
  tokens.readInt(is_nonlinear);
  if (hasExtraField()) {
    int kind = 0, field = 0, third = 0;
    getExtraField(kind, field, third);
    // An extra field overrides the linearity read above: kind 1 together with make_zero_fxnlLinear
    // gives 0, any other non-zero kind gives 1. If kind or field is 0, the file's value stands.
    if (kind != 0 && field != 0)
      is_nonlinear = kind == 1 && pConf->pdePseudoTimeMngr.make_zero_fxnlLinear ? 0 : 1;
  }
  // Holds for a solid sub-configuration in a run that also has a damage one; both Riemann star
  // values are then replaced below, the interior by the average and the boundary by the trace.
  const bool damageCoupled =
      phyFT == pt_SL && pConf->physicsType2SubConfig.count(static_cast<int>(pt_DM)) > 0;
  std::string typeName;
  physicsTName(phyFT, typeName);

  // The member's present value is the default if the file ends here.
  int star = static_cast<int>(starOptInteriorFacet);
  tokens.readInt(star);
  if (damageCoupled && star == starRiemann) {
    console() << "Interior target flux option for subconfig\t\t" << typeName
              << "\t\tis changed to average from Riemann\n";
    star = starAve;
  }
  if (maker != nullptr) {
    // An explicit star of the maker comes first. Without one, option 0 decides: 3 means Riemann, 4
    // means starOther for pt_EM and the average for other physics, and other values leave the star
    // as it is. This runs after the damage rule and can therefore replace its result.
    if (maker->starInteriorSet) {
      star = maker->star_interior;
    } else if (physics_options.extent(0) > 0) {
      if (physics_options(0) == 3) star = starRiemann;
      else if (physics_options(0) == 4) star = phyFT == pt_EM ? starOther : starAve;
    }
  }
  // Checked after all sources have had their say and before the cast, so the enumeration receives
  // only values from starRiemann to startNone.
  if (star < starRiemann || star > startNone)
    QB_FATAL("invalid interior star option " + std::to_string(star) + "\n");
  starOptInteriorFacet = static_cast<starFT>(star);
  // For pt_EM option 0 holds the interior star from here on, so later tests of that option see the
  // star value.
  if (phyFT == pt_EM && physics_options.extent(0) > 0) physics_options(0) = star;

  star = static_cast<int>(starOptBoundaryFacet);
  tokens.readInt(star);
  if (damageCoupled && star == starRiemann) {
    console() << "Boundary target flux option for subconfig\t\t" << typeName
              << "\t\tis changed to trace from Riemann\n";
    star = starTrace;
  }
  // The boundary star takes only an explicit value from the maker; option 0 plays no part here.
  if (maker != nullptr && maker->starBoundarySet) star = maker->star_boundary;
  if (star < starRiemann || star > startNone)
    QB_FATAL("invalid boundary star option " + std::to_string(star) + "\n");
  starOptBoundaryFacet = static_cast<starFT>(star);

  tokens.readInt(starCrdSys);
  // Damage physics comes after both the file and the maker, so neither can undo its two
  // requirements: a Riemann interior star and the Cartesian frame.
  if (phyFT == pt_DM) {
    bool changed = false;
    if (starOptInteriorFacet != starRiemann) {
      console() << "star option for Kappa or Bulk damage must be Riemann so earlier time value is "
                   "taken (as opposed to average), the value is changed to Riemann\n";
      starOptInteriorFacet = starRiemann;
      changed = true;
    }
    if (starCrdSys != 0) {
      console() << "star option for Kappa or Bulk damage is solved in CARTESIAN system, rotated "
                   "system is CHANGED to Cartesian system\n";
      starCrdSys = 0;
      changed = true;
    }
    // One pause covers both messages, and there is none if the input already complied.
    if (changed) waitForKeys("PPRESS any keys to continue\n");
  }
  tokens.readYesNo(rotateObtainedReimannValue);
  tokens.readYesNo(allValues4BothCoordinateInteirorFacet);
  tokens.readYesNo(allValues4BothCoordinateBoundaryFacet);

  // ---- frames of the later stages ----
  int laterFrame = 0;
  tokens.readInt(laterFrame);
  std::vector<int>& stageFrames = weakFormTerms.interiorCoordSystem;
  // One number from the file serves the assembly, post-solution and post-process stages, while the
  // other two stages keep frame 0. resolveFieldOwners may later replace the frame of a single
  // stage.
  stageFrames.assign(5, 0);
  stageFrames[intSAssembly] = laterFrame;
  stageFrames[intSPostSol] = laterFrame;
  stageFrames[intSPostProcess] = laterFrame;
  tokens.readYesNo(systemsHaveSimilarPattern);

  // ---- conserved and computable fields ----
  tokens.readInt(numConservationSystems);
  // A positive count is followed by that many fields, and each of them also becomes computable.
  // With 0 or a negative count the physics supplies the list and the count is taken from it, so
  // the count matches the list either way.
  if (numConservationSystems > 0) {
    checkInputCount(numConservationSystems, "the conserved fields of a sub-configuration",
                    "entries");
    convervedSystemFlds.assign(static_cast<std::size_t>(numConservationSystems), phyF{0});
    for (phyF& field : convervedSystemFlds) {
      field = tokens.readField();
      computablePhyFlds.insert(field);
      computablePhyFldsIncludingInterpolatedFields.insert(field);
    }
  } else {
    setConservedSystemFlds();
    numConservationSystems = static_cast<int>(convervedSystemFlds.size());
  }
  phyVar.clear();
  // Builds the inverse of the list: fields {a, b} give a -> 0 and b -> 1. If a field is listed
  // twice, its last position wins.
  for (std::size_t i = 0; i < convervedSystemFlds.size(); ++i)
    phyVar[convervedSystemFlds[i]] = static_cast<int>(i);

  int numComputable = 0;
  tokens.readInt(numComputable);
  // The sign chooses the source: a negative count leaves the sets to setFieldMaps, 0 adds the
  // first conserved field, and a positive count is followed by the fields themselves. These add to
  // the sets; conserved fields inserted above are not removed here.
  if (numComputable < 0) {
    setFieldMaps();
  } else if (numComputable == 0) {
    if (!convervedSystemFlds.empty()) {
      computablePhyFlds.insert(convervedSystemFlds.front());
      computablePhyFldsIncludingInterpolatedFields.insert(convervedSystemFlds.front());
    }
  } else {
    checkInputCount(numComputable, "the computable fields of a sub-configuration", "entries");
    for (int i = 0; i < numComputable; ++i) {
      const phyF field = tokens.readField();
      computablePhyFlds.insert(field);
      computablePhyFldsIncludingInterpolatedFields.insert(field);
    }
    // With an explicit list, solid physics gets field 6 as well, whether the file names it or not.
    if (phyFT == pt_SL) {
      computablePhyFlds.insert(phyF{6});
      computablePhyFldsIncludingInterpolatedFields.insert(phyF{6});
    }
  }
}

void PhySubConfig::checkBasisOrdersNotNegative() const {
  for (std::size_t b = 0; b < pFldMaker.size(); ++b) {
    const PhyBasisOrderDescPair& pair = pFldMaker[b];
    // A basis that is not extruded uses only its first description, so a negative order in an
    // unused second one is accepted. The extra bound in the loop covers an empty description list.
    const std::size_t used = pair.extruded != 0 ? pair.descriptions.size() : 1;
    for (std::size_t k = 0; k < used && k < pair.descriptions.size(); ++k)
      if (pair.descriptions[k].order < 0)
        QB_INPUT_ERROR("sub-configuration file " + m_strSubConfigFileName + ", field basis " +
                       std::to_string(b) + ": the basis order " +
                       std::to_string(pair.descriptions[k].order) + " is negative");
  }
}

// Reads the field bases, then the tensor fields that map onto them, and finally moves the basis
// orders to the order of the run. It must follow readHead, whose physics options and conserved
// fields decide how the tensor fields are completed.
void PhySubConfig::readFieldMakers(std::istream& in, const PhySubConfigMaker* maker) {
  QB_CHECK(pConf != nullptr, "the field makers are read for a run configuration\n");
  SubConfigTokens tokens(in);
  const bool multiCell = pConf->multicell != 0;

  // ---- field bases ----
  const int numBases = tokens.readCount("the field bases of a sub-configuration");
  for (int i = 0; i < numBases; ++i) {
    PhyBasisOrderDescPair& entry = listedEntry(tokens, i, pFldMaker);
    in >> entry;
    if (maker != nullptr) {
      const BasisMode mode =
          multiCell ? pConf->basisModeMultiCellElements : pConf->basisModeOneCellElements;
      // Types are adapted only in runs with a maker; without one the file's types are used as
      // written. The mode depends on whether the run has multi-cell elements.
      for (PhyBasisOrderDesc& desc : entry.descriptions) adjustBasisType(desc, mode);
    }
  }

  // ---- tensor fields ----
  maxPossibleNumInterpolatedFields =
      tokens.readCount("the tensor fields of a sub-configuration");
  // New entries start at 0, and a tensor field with the field number -1 leaves its entry that way.
  apFields.resize(static_cast<std::size_t>(maxPossibleNumInterpolatedFields), 0);
  const bool solidFlag =
      phyFT == pt_SL && physics_options.extent(0) >= 2 && physics_options(1) == 1;
  if (physics_options.extent(0) < 2) {
    // The first option is saved because a plain resize of a Blitz array does not preserve its
    // contents. Afterwards there are at least two options.
    const int first = physics_options.extent(0) > 0 ? physics_options(0) : 0;
    physics_options.resize(2);
    physics_options(0) = first;
    physics_options(1) = solidFlag ? 1 : 0;
  }
  int primaryBasis = 0;
  for (int i = 0; i < maxPossibleNumInterpolatedFields; ++i) {
    phyTensorFieldMaker& entry = listedEntry(tokens, i, phyTenMaker);
    in >> entry;
    // Field 0 means that the file names no particular field; it becomes the first conserved one.
    if (entry.phyFld == phyF{0} && !convervedSystemFlds.empty())
      entry.phyFld = convervedSystemFlds.front();
    if (phyFT == pt_SL) {
      // For solids the file's tensor order and type are overridden. With the flag, fields 0, 1 and
      // 2 get orders 0, 0 and 1, all of type 0. Without it they get orders 1, 1 and 2, and field 2
      // has type 1.
      if (solidFlag) {
        entry.tType = 0;
        entry.tOrder = i == 2 ? 1 : 0;
      } else {
        entry.tOrder = i == 2 ? 2 : 1;
        entry.tType = i == 2 ? 1 : 0;
      }
    }
    // The first tensor field's first basis becomes the reference from which the order shifts below
    // are measured.
    if (i == 0) primaryBasis = entry.getFirstMappedField();
    if (entry.phyFld != phyF{-1}) {
      if (entry.phyFld == phyF{0}) {
        if (static_cast<std::size_t>(i) >= convervedSystemFlds.size())
          QB_FATAL("tensor field " + std::to_string(i) + " names no conserved field\n");
        entry.phyFld = convervedSystemFlds[static_cast<std::size_t>(i)];
      } else {
        // An interpolated field enters only the wider set; computablePhyFlds is left alone.
        computablePhyFldsIncludingInterpolatedFields.insert(entry.phyFld);
      }
      apFields[static_cast<std::size_t>(i)] = static_cast<int>(entry.phyFld);
    }
  }
  // Counted after the tensor fields are complete. getFieldList later insists that this number is
  // not larger than apFields.
  numberOfAPFields = getNumFEMTerms();
  // Runs before the shifts, so the order named in the message is one that stands in the file.
  checkBasisOrdersNotNegative();

  // ---- orders of the run ----
  int order = -1;
  int extrusionOrder = -1;
  int instanceOrder = 0;
  // A "pOrder" of the current script instance takes precedence over the maker. In that case the
  // maker's extrusion order is not used either, and extruded bases keep theirs.
  if (configMakerInstance.getValue("pOrder", instanceOrder) >= 0) {
    order = instanceOrder;
  } else if (maker != nullptr) {
    order = maker->getPolyOrder(false);
    extrusionOrder = maker->getExtrusionOrder();
  }
  // A file without bases is fine as long as no order is asked for.
  if (pFldMaker.empty()) {
    if (order >= 0 || extrusionOrder >= 0)
      QB_FATAL("a polynomial order is given for a sub-configuration without field bases\n");
    return;
  }
  if (primaryBasis < 0 || static_cast<std::size_t>(primaryBasis) >= pFldMaker.size())
    QB_FATAL("the primary field basis " + std::to_string(primaryBasis) + " is not listed\n");
  PhyBasisOrderDescPair& primary = pFldMaker[static_cast<std::size_t>(primaryBasis)];
  if (pConf->slabInstant != nullptr) {
    const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    if (steps.slabSubConfigPolyOrder == nullptr)
      QB_FATAL("the polynomial orders of a slab solver are not available\n");
    const int slabOrder = steps.slabSubConfigPolyOrder(*pConf->slabInstant, subConfigIndex);
    // A slab order lower than the primary basis has in the file is ignored, and the order chosen
    // above stays in force.
    if (slabOrder >= primary.descriptions[0].order) order = slabOrder;
  }
  // A negative order means that none was given, so the file's orders and types stand.
  if (order < 0) return;
  // All bases move by the same amount, which keeps their differences: with the primary at 2,
  // another at 1 and a wanted order of 4, the shift is 2 and the orders become 4 and 3.
  const int shift = order - primary.descriptions[0].order;
  for (PhyBasisOrderDescPair& entry : pFldMaker) entry.descriptions[0].order += shift;

  // In single-cell runs the maker's type replaces type 0 only, so a type that adjustBasisType set
  // to 2 or 5 is kept. A maker type of 6 leaves all types alone.
  if (maker != nullptr && maker->basisT != 6 && !multiCell) {
    for (PhyBasisOrderDescPair& entry : pFldMaker)
      if (entry.descriptions[0].type == 0) entry.descriptions[0].type = maker->basisT;
  }

  if (extrusionOrder < 0) return;
  // An extrusion order needs a primary basis with a second description, since the shift is
  // measured from it.
  if (primary.extruded == 0 || primary.descriptions.size() < 2)
    QB_FATAL("basis does not have extrusion\n");
  // Bases without an extrusion keep their orders.
  const int extrusionShift = extrusionOrder - primary.descriptions[1].order;
  // As with the main order, differences are kept: a primary extrusion order of 1 and a wanted 3
  // add 2 to each extruded basis.
  for (PhyBasisOrderDescPair& entry : pFldMaker)
    if (entry.extruded != 0 && entry.descriptions.size() >= 2)
      entry.descriptions[1].order += extrusionShift;
}

// Reads the optional ERROR section, the required POSTPROCESS section, the descriptor data and the
// optional material names. The variable token holds the word that opens the next section, so each
// branch that consumes a section must read the following word before it leaves.
void PhySubConfig::readClosingSections(std::istream& in, const PhySubConfigMaker* maker) {
  SubConfigTokens tokens(in);
  descData.crdSpaceDim = pConf->coordMng.spaceDim;

  std::string token = tokens.readWord();
  // Reset first, so that a file without an ERROR section ends up with no analysis.
  hasPostSolAnalysis = false;
  max_exactSolutionSourceTermOrder = -1;
  max_exactSolutionOrder4Integration = 0;
  front_energyPPType = 0;

  // ---- error analysis ----
  if (token == "ERROR") {
    std::vector<fCrdSys> facetCrdSys;
    fCrdSys interiorCrdSys = cartSys;
    setIntFacetFlags(facetCrdSys, interiorCrdSys);
    std::string fileName = tokens.readWord();
    int kind = 0, field = 0, third = 0;
    // An extra field of a kind other than 1 accepts only a file with the extension fxnl. Any other
    // file counts as NONE and also turns off adaptivity and the post-solution stage. These
    // switches belong to the run, so other sub-configurations are affected too.
    if (hasExtraField() && getExtraField(kind, field, third) && kind != 1) {
      std::string folder, base, extension, separator;
      splitFileName(fileName, folder, base, extension, separator);
      if (extension != "fxnl") {
        pConf->adaptive = false;
        pConf->h_adaptive = false;
        pConf->hp_adaptive = false;
        pConf->postSolutionStage = false;
        fileName = "NONE";
      }
    }
    // Only the first four characters are compared, so any name that begins with NONE means no
    // analysis.
    const bool analysis = fileName.compare(0, 4, "NONE") != 0;
    InputFile errorFile;
    double parameter = -1.0;
    if (analysis) {
      hasPostSolAnalysis = true;
      errorFile.open(fileName);
      if (!errorFile) {
        console() << "cannot open the error file\t" << fileName << "\n";
        QB_FATAL("add postprocess (during the solution) file name and if not available use NONE "
                 "instead\n");
      }
      pConf->copyToOutputDirectory(fileName);
      // The parameter stays at -1 unless analysis is on and the maker has a positive base
      // tolerance.
      if (maker != nullptr && maker->tolBase > 0.0) parameter = maker->tolBase;
    } else {
      errorFile.open(kNoErrorAnalysisFile);
      if (!errorFile)
        QB_FATAL("Cannot open file \"formConfig/_ED_postSolutionNone.txt\" for no error analysis "
                 "case (given file name = NONE)");
    }
    PhySubConfigServices& services = requireServices();
    std::string energyName, energyToken;
    // The first word of the error file names the energy file and must be taken before the service
    // reads on in the same stream.
    readValueSkipComments(errorFile, energyName, energyToken);
    energyPPFileName = energyName;
    if (psOps == nullptr) psOps.reset(services.newPostSolution());
    services.readPostSolutionFile(*psOps, errorFile, interiorCrdSys, facetCrdSys,
                                  systemsHaveSimilarPattern, convervedSystemFlds);
    // This block comes from the sub-configuration file, not from the error file. A true result
    // switches on the run's front order transfer; false leaves the switch as it was, since another
    // sub-configuration may have set it.
    if (services.readPostSolutionBlock(*psOps, in, parameter, !analysis))
      pConf->frontOrderTransfer = true;
    errorFile.close();
    token = tokens.readWord();
  }

  // ---- post-process requests and output settings ----
  if (token != "POSTPROCESS") {
    console() << "tempStart\n" << token << "\n";
    QB_FATAL("post process section should start with \"POSTPROCESS\"!\n");
  }
  // The request reader gets the first conserved field, or 0 if there is none.
  const int firstConserved =
      convervedSystemFlds.empty() ? 0 : static_cast<int>(convervedSystemFlds.front());
  fieldRequests[1].read(in, firstConserved);
  nameConfigIncWC = tokens.readWord();
  tokens.readInt(front_energyPPType);
  tokens.readYesNo(isASCII_PrivateOutput);
  tokens.readInt(elementStepPartialOutput);

  // ---- descriptor data ----
  DescriptorDataRunContext run;
  run.spaceDim = pConf->coordMng.spaceDim;
  run.inputGeometryFileName = pConf->m_strInputGeometryFileName;
  if (run.spaceDim >= 0 && run.spaceDim < static_cast<int>(pConf->cellDescriptorsByDim.size())) {
    // Several cells can share a descriptor; the set keeps each one once, in sorted order.
    std::set<GPDescriptor> descriptors;
    for (const auto& cell : pConf->cellDescriptorsByDim[static_cast<std::size_t>(run.spaceDim)])
      descriptors.insert(cell.second);
    run.descriptorsOfSpaceDim.assign(descriptors.begin(), descriptors.end());
  }
  // These two are pointers into the run configuration, so what the descriptor reader changes
  // through them is changed for the run.
  run.reflectionBndryVals = &pConf->reflectionBndryVals;
  run.spacialBndyTypes = &pConf->spacialBndyTypes;
  descData.read(in, run);
  // The slab solver's load number must replace the file's before the tests below, which pick the
  // exact and reference solutions by it.
  if (pConf->slabInstant != nullptr) descData.icbcNo = slabLoadNumber(*pConf, subConfigIndex);

  // ---- exact and reference solutions ----
  if (isRefSlnProblemNumber(descData.icbcNo)) {
    phyExactRefSlnsMode = 1;
    refSln.probN = descData.icbcNo;
    refSln.exactSlnMode = exactSolutionModeFromPhysics(phyFT, physics_options);
  }
  if (descData.genLoadT == 1 || descData.genLoadT == 2) {
    b_SChasExactSolution = true;
    // Mode 2 only fills an unset mode; a mode of 1 from the maker or from the problem number above
    // is kept.
    if (phyExactRefSlnsMode == 0) phyExactRefSlnsMode = 2;
    refSln.dim = pConf->coordMng.spaceDimMax;
    // The advection-diffusion physics evaluates its polynomial solution itself: the reference
    // solution has no mode for it and is never asked, so its mode stays unset.
    const bool ownPolynomialSolution = descData.genLoadT == 1 && phyFT == pt_CL &&
                                       physics_options.extent(0) > 0 && physics_options(0) == 3;
    if (!ownPolynomialSolution)
      refSln.exactSlnMode = exactSolutionModeFromPhysics(phyFT, physics_options);
  }
  if (hasPostSolAnalysis) {
    PhySubConfigServices& services = phySubConfigServices();
    if (services.disableExactDependentTerms == nullptr || services.computeEvalMaxima == nullptr)
      QB_FATAL("the post-solution operations are not available\n");
    if (services.disableExactDependentTerms(*psOps, hasExactSolution())) b_SChasExactSolution = true;
    // With a maximum of 1 or less the analysis is switched off again, but psOps stays allocated
    // and the exact-solution order is still computed.
    if (services.computeEvalMaxima(*psOps) <= 1) hasPostSolAnalysis = false;
    max_exactSolutionOrder4Integration =
        getExactSolutionOrder(descData.icbcNo, max_exactSolutionSourceTermOrder);
  }

  // ---- energy post-process ----
  bool hasEnergyPostProcess = false;
  // "auto" lets the physics build the terms and "none" skips them. Any other name is tried as a
  // file; if it cannot be opened the run goes on without an energy post-process and gives no
  // message.
  if (energyPPFileName == "auto") {
    hasEnergyPostProcess = createEnergyPostProcess();
  } else if (energyPPFileName != "none") {
    std::ifstream energyFile(energyPPFileName);
    if (energyFile) {
      PhySubConfigServices& services = phySubConfigServices();
      if (services.readEnergyTerms == nullptr)
        QB_FATAL("the energy post-processing terms are not available\n");
      energyTerms.reset(services.readEnergyTerms(energyFile));
      pConf->copyToOutputDirectory(energyPPFileName);
      hasEnergyPostProcess = true;
    }
  }
  // The stage may have been turned off by the extra-field rule above, so this test has to come
  // after the ERROR section.
  if (!pConf->postSolutionStage) {
    hasPostSolAnalysis = false;
    front_energyPPType = 0;
  }
  // From here on a non-zero type implies that an energy post-process was set up.
  if (!hasEnergyPostProcess) front_energyPPType = 0;
  // Element records that name post-solution terms the run does not compute cannot be written;
  // say so now, naming the terms, rather than stop at the first record.
  if (front_energyPPType != 0 && energyTerms && psOps) {
    PhySubConfigServices& services = phySubConfigServices();
    if (services.missingEnergyTerms == nullptr)
      QB_FATAL("the energy post-processing terms are not available\n");
    const std::string missing = services.missingEnergyTerms(*energyTerms, *psOps);
    if (!missing.empty())
      QB_FATAL("the energy post-processing of sub-configuration " + std::to_string(subConfigIndex) +
               " reads post-solution terms that its post-solution file does not define: " +
               missing + "\n");
  }

  // ---- material-database names ----
  token = tokens.readWord();
  // This word counts as "none", and so does the end of the file: the database names then keep
  // their present values.
  if (token == "namePolyNomialDataFileName") token = "none";
  if (token == "none" || token.empty()) return;
  if (token != "MaterialDB")
    QB_FATAL("Should have a material database block starting with text MaterialDB\n");
  readMaterialDatabaseNames(in);
}

// Stores the two names without opening any file; fillDatabase and readMaterialDatabase use them
// when they fill the database.
void PhySubConfig::readMaterialDatabaseNames(std::istream& in) {
  KeywordBlock block("material database names");
  block.opening(BlockOpen::Read, "istream should start with {")
      .key("homogeneousPropertyFlagsIn_configName", homogeneousPropertyFlagsIn_configName)
      .key("inhomogeneousPropertyInstructionsIn_configName",
           KeywordBlock::Handler([this](std::istream& blockIn) {
             inhomogeneousPropertyInstructionsIn_configName = readCommentedToken(blockIn);
             // The orders below depend on the load number, so the descriptor data must have been
             // read before this block.
             if (descData.icbcNo != 1) return;
             const std::string base =
                 getFileBaseName(pConf->inhomogeneousFunctionEvaluatorPtrConfigName);
             // The evaluator's file is compared by its bare name, without the folder. For either
             // of these two files all three integration bounds become 2; for others they keep
             // their values.
             if (base == "Material_Inhomogenous_Isotropic_Polynomial_ElasticModulus.txt" ||
                 base == "Material_Inhomogenous_Anisotropic_Polynomial_Stiffness.txt") {
               maxOrderConstitutiveParameters4AssemblyIntegration = 2;
               maxAddedIntOrderInterior4AssemblyIntegration = 2;
               maxAddedIntOrderFacet4AssemblyIntegration = 2;
             }
           }))
      .otherWords([](std::istream&, const std::string& word) {
        // A word that is none of the keys is echoed before the stop, so a misspelt key shows up in
        // the output.
        console() << word << "\n";
        QB_FATAL("Invalid buf\n");
      });
  block.read(in);
}

}  // namespace qb
