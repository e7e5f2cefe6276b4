// The set-up of a sub-configuration once every sub-configuration file of the run is read: the
// weak form (from a form file or from the physics' built-in terms), the assembly instructions of
// the base and of each physics-specific record, the interpolation terms, the derivative needs, the
// incident wave and the material database, and what the run learns of it (average star values,
// the fields it can compute).
#include "config/physubconfig.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"

namespace qb {

namespace {

// The frame of each facet cell type as the flag the weak-form part takes (1 rotated).
std::vector<int> frameFlags(const std::vector<fCrdSys>& facetCrdSys) {
  // The range constructor converts each enumerator to its integer value and keeps the order, so
  // entry i still belongs to facet cell type i.
  return std::vector<int>(facetCrdSys.begin(), facetCrdSys.end());
}

// A form name that begins with NONE or with 0 asks for the physics' built-in terms.
bool usesBuiltInTerms(const std::string& formName) {
  // compare() looks at no more than the first four characters, so "NONE" and "NONE_x" both match
  // while "none" does not. The empty check guards formName[0]; an empty name counts as a form file
  // name.
  return formName.compare(0, 4, "NONE") == 0 || (!formName.empty() && formName[0] == '0');
}

}  // namespace

// The order matters. The frames come first because the weak form and the interpolation terms use
// them. The weak form fills femAsbmlyInstBase before setUpSpecificTerms() copies it, and the
// interpolation terms are added to the base after that copy. The materials take their load number
// from descData.icbcNo before adoptReferenceProblem() may replace it. registerWithRun() reads the
// star options that an incident wave may have changed, and the requests are counted once the lists
// are in place.
void PhySubConfig::setUp() {
  std::vector<fCrdSys> facetCrdSys;
  fCrdSys interiorCrdSys = cartSys;
  setIntFacetFlags(facetCrdSys, interiorCrdSys);
  setUpWeakForm(facetCrdSys, interiorCrdSys);
  addTensorFieldRequests();
  setUpSpecificTerms();
  setInterpolationTerms(interiorCrdSys);
  raiseDerivativeLevels();
  setupFormulation();
  setUpIncidentWaveAndMaterials();
  adoptReferenceProblem();
  finalizeSettings();
  registerWithRun();
  weakFormTerms.countRequests();
}

// The tables are a parameter because there are two callers: the built-in path passes
// weakFormTerms, while the form-file path passes the tables of a PhySubConfigForms that have not
// yet been taken over.
void PhySubConfig::checkErrorTerms(DiffForm::WeakFormTerms& tables) const {
  const auto check = phySubConfigServices().checkErrorTermsAgainstWeakForm;
  // The entry is filled by installPhySubConfigServices(); a null one means the installation has
  // not run, and the run stops instead of calling through it.
  if (check == nullptr)
    QB_FATAL("checking the error-analysis terms against the weak form is not available\n");
  if (!psOps) QB_FATAL("the error-analysis terms of the sub-configuration are not read\n");
  check(*psOps, tables);
}

void PhySubConfig::setUpWeakForm(const std::vector<fCrdSys>& facetCrdSys,
                                 fCrdSys interiorCrdSys) {
  // The form-file path returns early, because readFormFile() fills the assembly lists and field
  // requests itself. The steps below serve the built-in terms only.
  if (!usesBuiltInTerms(inputFormFileNameWOExt)) {
    readFormFile(convervedSystemFlds, inputFormFileNameWOExt, interiorCrdSys, facetCrdSys,
                 systemsHaveSimilarPattern);
    setPhyFldCTable();
    return;
  }
  setFEMTermsBase(femFT4Base);
  setPhyFldCTable();
  // The distribution has to follow setFEMTermsBase(), which supplies the terms, and precede the
  // field requests, which are derived from these instructions.
  femAsbmlyInstBase.distributeBase(interiorCrdSys, facetCrdSys, needsSpatialTerms());
  setFieldRequestsFromFEMTerms(femAsbmlyInstBase);
  setCoordSystemFlags(interiorCrdSys, frameFlags(facetCrdSys));
  // The check gets weakFormTerms by non-const reference, so whatever it changes there is in place
  // before the star requests are copied to value requests.
  if (hasPostSolAnalysis) checkErrorTerms(weakFormTerms);
  weakFormTerms.copyStarToValueRequests();
}

void PhySubConfig::readFormFile(const std::vector<phyF>& conservedFields,
                                const std::string& formName, fCrdSys interiorCrdSys,
                                const std::vector<fCrdSys>& facetCrdSys, bool similarPattern) {
  DiffForm::PhySubConfigForms::FormTermListCheck checkErrorTerms;
  // Without post-solution analysis the callback stays default-constructed. Inside the lambda,
  // this-> is needed because the local variable hides the method of the same name.
  if (hasPostSolAnalysis)
    checkErrorTerms = [this](DiffForm::PhySubConfigForms& forms) {
      this->checkErrorTerms(forms.weakFormTerms);
    };
  DiffForm::PhySubConfigForms forms;
  // The descriptions go into the run folder: the form's own folder is an input.
  PhyConfig* run = pConf;
  // The sink below captures this pointer and writes through it, so it must be valid before the
  // form is set up.
  QB_CHECK(run != nullptr, "a form file is read for a run configuration\n");
  forms.descriptionSink = [run](const std::string& name, const std::string& text) {
    run->writeToOutputDirectory(name, text);
  };
  // The extension is added here, so the configured name must come without it: "forms/wave" is read
  // from "forms/wave.txt".
  forms.setUpFromFormFile(static_cast<int>(conservedFields.size()), conservedFields,
                          formName + ".txt", interiorCrdSys, frameFlags(facetCrdSys),
                          getFileBaseName(formName) + "Out", similarPattern, checkErrorTerms);

  // The FEM terms of the file become the assembly lists of the base terms.
  const DiffForm::FormIntegrands& merged = forms.mergedIntegrands;
  FemAsbmlyInst& inst = femAsbmlyInstBase;
  // The terms are copied, since forms is local and ends with this method. The separate count
  // member must be set with its list, here and in the facet loop below.
  inst.weightField_Assembly_Interor_Omega = merged.interiorTerms;
  inst.num_weightField_Assembly_Interor_Omega =
      static_cast<int>(inst.weightField_Assembly_Interor_Omega.size());
  // Pointers to members let one loop fill the sixteen facet members. The row number is the facet
  // cell type, in the order inflow, outflow, interior, boundary from 1 to 4, and must match the
  // indexing of facetSdxTerms and facetSdtTerms. Row 0 is only a placeholder that keeps the
  // numbers aligned.
  const struct {
    std::vector<FEMTerm> FemAsbmlyInst::*sdx;
    int FemAsbmlyInst::*numSdx;
    std::vector<FEMTerm> FemAsbmlyInst::*sdt;
    int FemAsbmlyInst::*numSdt;
  } facetLists[] = {
      {nullptr, nullptr, nullptr, nullptr},
      {&FemAsbmlyInst::weightField_Assembly_Facet_sdx_inflowT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdx_inflowT,
       &FemAsbmlyInst::weightField_Assembly_Facet_sdt_inflowT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdt_inflowT},
      {&FemAsbmlyInst::weightField_Assembly_Facet_sdx_outflowT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdx_outflowT,
       &FemAsbmlyInst::weightField_Assembly_Facet_sdt_outflowT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdt_outflowT},
      {&FemAsbmlyInst::weightField_Assembly_Facet_sdx_interiorT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdx_interiorT,
       &FemAsbmlyInst::weightField_Assembly_Facet_sdt_interiorT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdt_interiorT},
      {&FemAsbmlyInst::weightField_Assembly_Facet_sdx_boundaryT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdx_boundaryT,
       &FemAsbmlyInst::weightField_Assembly_Facet_sdt_boundaryT,
       &FemAsbmlyInst::num_weightField_Assembly_Facet_sdt_boundaryT}};
  // Starts at 1 because row 0 holds null member pointers, which must not be dereferenced.
  for (std::size_t c = 1; c < 5; ++c) {
    inst.*facetLists[c].sdx = merged.facetSdxTerms[c];
    inst.*facetLists[c].numSdx = static_cast<int>((inst.*facetLists[c].sdx).size());
    inst.*facetLists[c].sdt = merged.facetSdtTerms[c];
    inst.*facetLists[c].numSdt = static_cast<int>((inst.*facetLists[c].sdt).size());
  }
  // Has to happen while forms is still alive, because the requests are taken from its tables.
  assignFieldRequests(forms);
}

void PhySubConfig::addTensorFieldRequests() {
  if (runConfig().coordMng.useTensorFields)
    QB_FATAL("adding the tensor fields' requests to the weak-form part is not available\n");
}

// Gives each physics-specific record its own full set of assembly instructions: a copy of the
// base, the record's added terms, then a distribution in the record's own frames.
void PhySubConfig::setUpSpecificTerms() {
  for (auto& numbered : specifics) {
    QB_CHECK(numbered.second != nullptr,
             "specific number " + std::to_string(numbered.first) + " has no record\n");
    PhySubConfigSpecific& record = *numbered.second;
    // Reset before summing, so a repeated set-up does not accumulate. Terms with 3 and 1
    // components give 4.
    record.numTermComponents = 0;
    for (const PhySpecificTerm& term : record.terms) record.numTermComponents += term.numComponents;
    FemAsbmlyInst& instructions = femAsbmlyInstSpecifics[numbered.first];
    // A copy by value: the terms added next must not reach the base or the other specifics. The
    // base therefore has to be complete before this point.
    instructions = femAsbmlyInstBase;
    record.termsAdded = record.addADETerms(femFT4ADEs, instructions);
    // Distributed again after addADETerms(), because the base was distributed before these terms
    // existed and with the base's frames.
    instructions.distributeBase(record.interiorCrdSys, record.facetCrdSys,
                                record.needsSpatialTerms());
  }
}

void PhySubConfig::setInterpolationTerms(fCrdSys interiorCrdSys) {
  // Guards the indexing of apFields below; a negative count or one above the list size stops the
  // run.
  QB_CHECK(numberOfAPFields >= 0 && numberOfAPFields <= static_cast<int>(apFields.size()),
           "numberOfAPFields " + std::to_string(numberOfAPFields) + " exceeds the " +
               std::to_string(apFields.size()) + " interpolated fields\n");
  std::vector<FEMTerm>& terms = femAsbmlyInstBase.weightField_Diffusion_Interior_Omega;
  // Cleared so that a second call replaces the terms instead of adding them twice.
  terms.clear();
  for (int i = 0; i < numberOfAPFields; ++i) {
    const int f = apFields[static_cast<std::size_t>(i)];
    // The field's spatial derivative weighted by its own: a term of the owning element only.
    terms.emplace_back(f, 2, f, 2, interiorCrdSys, true, 1.0, true, false, wfp_L, -1);
  }
}

void PhySubConfig::raiseDerivativeLevels() {
  // One flag per coordinate part of the run, as the derivative needs of the elements count them.
  const int parts = runConfig().coordMng.numParts;
  // The present computeH is passed back in as an argument, so raising the level does not ask for a
  // different setting of it.
  interiorCompL.set(parts, 2, interiorCompL.computeH, 0, 0);
  facetCompL.set(parts, 2, facetCompL.computeH, 0, 0);
}

namespace {

// The installed incident-wave entry, or a stop naming it.
template <typename F>
F incidentService(F entry, const char* name) {
  // F is deduced from the table entry, so one helper serves entries of different signatures. The
  // entry is returned for the caller to invoke at once, and the name tells which one is absent.
  if (entry == nullptr)
    QB_FATAL(std::string("the incident-wave service ") + name + " is not installed\n");
  return entry;
}

}  // namespace

void PhySubConfig::setUpIncidentWaveAndMaterials() {
  // This flag skips the incident wave and the material set-up together.
  if (runConfig().runOptions.flags[3]) return;
  // An opened wave is applied before the materials, or after them when it asks to be late.
  const bool opened = openIncidentWave();
  // The short circuit matters: without an opened wave incidentWave may be null and must not be
  // dereferenced, and late is then false.
  const bool late =
      opened && incidentService(phySubConfigServices().incidentWaveFacts, "incidentWaveFacts")(
                    *incidentWave).applyLate;
  // The two conditions exclude each other, so an opened wave is applied exactly once. An early
  // return from setUpMaterialDatabase() does not prevent the late application.
  if (opened && !late) applyIncidentWave();
  setUpMaterialDatabase();
  computeMaterialExtremes();
  if (late) applyIncidentWave();
}

// Creates and reads the wave and merges its region descriptors into this sub-configuration.
// Returns false, leaving incidentWave untouched, when the name is "none" or "None"; a file that
// cannot be opened stops the run.
bool PhySubConfig::openIncidentWave() {
  if (nameConfigIncWC == "none" || nameConfigIncWC == "None") return false;
  const PhySubConfigServices& services = phySubConfigServices();
  PhyConfig& run = runConfig();
  incidentWave.reset(incidentService(services.newIncidentWave, "newIncidentWave")(&run, phyFT));
  std::ifstream in(nameConfigIncWC);
  if (!in) {
    console() << "nameConfigIncWC\t" << nameConfigIncWC << "\n";
    QB_FATAL("cannot open incident config file\n");
  }
  incidentService(services.readIncidentWave, "readIncidentWave")(*incidentWave, in, &run);
  // The facts are asked for only after reading, since they describe the wave as configured by the
  // file.
  const IncidentWaveFacts facts =
      incidentService(services.incidentWaveFacts, "incidentWaveFacts")(*incidentWave);
  std::vector<GPDescriptor>& own = descData.pDescriptors;
  // Descriptors already present are not repeated and the order is kept: own {A, B} with wave {B,
  // C} becomes {A, B, C}.
  for (const GPDescriptor& d : facts.regionDescriptors)
    if (std::find(own.begin(), own.end(), d) == own.end()) own.push_back(d);
  // Only ever raised here; a linear wave leaves a nonlinear setting as it is.
  if (facts.nonlinear) is_nonlinear = 1;
  return true;
}

void PhySubConfig::applyIncidentWave() {
  const PhySubConfigServices& services = phySubConfigServices();
  QB_CHECK(incidentWave != nullptr, "the sub-configuration has no incident wave to apply\n");
  // The wave is finished before its facts are fetched again, so the values used below are those
  // after this step, not the ones openIncidentWave() saw.
  incidentService(services.finishIncidentWave, "finishIncidentWave")(*incidentWave);
  const IncidentWaveFacts facts =
      incidentService(services.incidentWaveFacts, "incidentWaveFacts")(*incidentWave);
  PhyConfig& run = runConfig();
  // The wave can extend the run but not shorten it: a final time of 5 with a wave time of 7
  // becomes 7, and with a wave time of 3 it stays 5.
  run.finalTime = std::max(run.finalTime, facts.finalTime);
  // A negative parameter means the wave has none to impose, and the tolerance already read is
  // kept.
  if (hasPostSolAnalysis && psOps != nullptr && facts.postSolutionParameter >= 0.0)
    incidentService(services.setPostSolutionParameter, "setPostSolutionParameter")(
        *psOps, facts.postSolutionParameter);
  // Cleared first, so the set ends up with the one selected descriptor, or empty when the index is
  // out of range.
  run.cellDescriptorSet.clear();
  const int selected = facts.selectedDescriptorIndex;
  if (selected >= 0 && selected < static_cast<int>(facts.regionDescriptors.size()))
    run.cellDescriptorSet.insert(facts.regionDescriptors[static_cast<std::size_t>(selected)]);
  run.cellDescriptorMode = facts.sideCode;
  // Overrides the configured option, and must do so before registerWithRun() tests the boundary
  // option for starAve.
  starOptBoundaryFacet = starRiemann;
}

void PhySubConfig::setUpMaterialDatabase() {
  PhyConfig& run = runConfig();
  // The two run vectors are indexed with the same slot below, so the index must fit both.
  QB_CHECK(subConfigIndex >= 0 && subConfigIndex < static_cast<int>(run.subConfig4MatDB.size()) &&
               subConfigIndex < static_cast<int>(run.ownsSubConfig4MatDB.size()),
           "sub-configuration " + std::to_string(subConfigIndex) +
               " has no material-holder slot in the run\n");
  const std::size_t slot = static_cast<std::size_t>(subConfigIndex);
  // In both branches the run only borrows the holder, either the slab instant's record or this
  // sub-configuration, and must not delete it.
  run.ownsSubConfig4MatDB[slot] = false;

  int loadNumber = descData.icbcNo;
  if (run.slabInstant) {
    // Inside a slab the instant's set-up record of this index holds the material data; the run
    // borrows it, and the load number is the instant's.
    const PhyConfigSetupSteps& steps = phyConfigSetupSteps();
    PhySubConfig4MatDB* slabHolder = requiredSetupStep(
        steps.slabSubConfigMaterials, "the slab instant's material holder")(*run.slabInstant,
                                                                            subConfigIndex);
    QB_CHECK(slabHolder != nullptr, "the slab instant has no material holder for sub-configuration " +
                                        std::to_string(subConfigIndex) + "\n");
    run.subConfig4MatDB[slot] = slabHolder;
    loadNumber = requiredSetupStep(steps.slabSubConfigLoadNumber,
                                   "the slab instant's load number")(*run.slabInstant,
                                                                     subConfigIndex);
  } else {
    matPtDatabase = createMatPtDatabase(phyFT);
    // For physics other than pt_SL and pt_DIFF, a missing homogeneous file means no material data.
    // The database is dropped and the method returns with the run's slot unassigned, so none of
    // the later steps run.
    if (phyFT != pt_SL && phyFT != pt_DIFF && !hasHomogeneousFile()) {
      matPtDatabase.reset();
      return;
    }
    // This sub-configuration acts as its own holder, so it must outlive the run's use of the slot.
    run.subConfig4MatDB[slot] = this;
  }

  // Looked up through the run rather than matPtDatabase, because inside a slab the data belongs to
  // the instant's holder.
  const PhyMatPtDatabase* database = run.getMatDatabase(subConfigIndex);
  if (!database) return;
  run.materialFromInFile = true;

  PhySubConfig4MatDB* holder = run.getSubConfig4MatDB(subConfigIndex);
  const int spaceDim = run.coordMng.spaceDim;
  if (homogeneousPropertyFlagsIn_configName == "inFile") {
    std::ifstream in(m_strSubConfigFileName);
    if (!in)
      QB_FATAL("cannot open the sub-configuration file " + m_strSubConfigFileName +
               " for its material data\n");
    std::string token, lastToken;
    // Skips everything before the homogeneousInFile marker and leaves the stream just behind it,
    // where fillDatabase() continues reading. If the file ends first, the last token seen is
    // printed and the run stops.
    for (;;) {
      std::string value;
      if (readValueSkipComments(in, value, token) == kNoToken) {
        console() << "buf\n" << lastToken << "\n";
        QB_FATAL("invalid file format for reading double\n");
      }
      if (token == "homogeneousInFile") break;
      lastToken = token;
    }
    holder->fillDatabase(spaceDim, loadNumber, &in, &physics_options);
  } else {
    // A null stream tells the holder that no data follows in the sub-configuration file.
    holder->fillDatabase(spaceDim, loadNumber, nullptr, &physics_options);
  }

  // Cell-level keys join the point descriptors once the database is filled; a key that is already
  // there, for instance from the incident wave, is not added again.
  for (const auto& entry : database->matDatabase) {
    if (!entry.second.cellLevel) continue;
    std::vector<GPDescriptor>& own = descData.pDescriptors;
    if (std::find(own.begin(), own.end(), entry.first) == own.end()) own.push_back(entry.first);
  }
  afterMaterialDatabase();
}

void PhySubConfig::adoptReferenceProblem() {
  // The reference solution's problem number is taken over only when phyExactRefSlnsMode is 1 and
  // genLoadT is not 1; otherwise the load number stays as read.
  if (descData.genLoadT == 1 || phyExactRefSlnsMode != 1) return;
  descData.icbcNo = refSln.probN;
  b_SChasExactSolution = true;
}

void PhySubConfig::setUpAverageStarLists() {
  // A facet whose star value is the average of its sides: each star of the weak form takes the
  // average of the value it stands for, and the facet's integration cells request those values.
  bool any = false;
  for (std::size_t stage = 0; stage < starT.size(); ++stage) {
    for (std::size_t cellType = 0; cellType < starT[stage].size(); ++cellType) {
      if (starT[stage][cellType] != starAve) continue;
      for (std::size_t row = 0; row < 2; ++row) {
        const DiffForm::StageCellLists& stars = weakFormTerms.pfcStar_facet[row];
        const DiffForm::StageCellLists& values = weakFormTerms.pfcStar2Val_facet[row];
        // Tables may be shorter than starT, so a missing stage or cell type is skipped rather than
        // indexed.
        if (stage >= stars.size() || cellType >= stars[stage].size()) continue;
        const DiffForm::PhyFldCList& starList = stars[stage][cellType];
        if (starList.empty()) continue;
        // Stars whose values the weak form does not name (built-in terms) get no average.
        if (stage >= values.size() || cellType >= values[stage].size() ||
            values[stage][cellType].size() != starList.size())
          continue;
        const DiffForm::PhyFldCList& valueList = values[stage][cellType];
        // Grows the table just far enough and keeps other entries: stage 1 and cell type 3 on an
        // empty table give two stages, the second with four lists. The list is copied, so
        // weakFormTerms is not changed.
        auto place = [&](DiffForm::StageCellLists& table, const DiffForm::PhyFldCList& list) {
          if (table.size() <= stage) table.resize(stage + 1);
          if (table[stage].size() <= cellType) table[stage].resize(cellType + 1);
          table[stage][cellType] = list;
        };
        // Targets and sources are parallel lists: entry k of one belongs to entry k of the other,
        // which is why unequal lengths were skipped above.
        place(aveStarTargets[row], starList);
        place(aveStarSources[row], valueList);
        place(intCellRequests[row], valueList);
        if (intCellRequestFlags.size() <= stage) intCellRequestFlags.resize(stage + 1);
        if (intCellRequestFlags[stage].size() <= cellType)
          intCellRequestFlags[stage].resize(cellType + 1, 0);
        // One flag covers both rows, so it is set as soon as either row has requests.
        intCellRequestFlags[stage][cellType] = 1;
        any = true;
      }
    }
  }
  // Set but not cleared here, so requests announced by another sub-configuration survive.
  if (any) runConfig().subConfigFieldRequests = true;
}

void PhySubConfig::registerWithRun() {
  PhyConfig& run = runConfig();
  // The run-wide flag is only raised, so a single sub-configuration with an averaged star is
  // enough.
  if (starOptInteriorFacet == starAve || starOptBoundaryFacet == starAve) run.hasAverageStar = true;
  setUpAverageStarLists();
  // Builds the reverse lookup, from a field to the sub-configurations that can compute it. Several
  // indices can stand under one field.
  for (phyF field : computablePhyFldsIncludingInterpolatedFields)
    run.fld2SubConfigIndices[static_cast<int>(field)].insert(subConfigIndex);
}

}  // namespace qb
