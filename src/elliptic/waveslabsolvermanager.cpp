/*
 * Reads the slab solver's settings block, settles the settings that depend on one another, and
 * later deletes output files that have fallen out of the keep window. The block is read first,
 * with each key acting as it is met; the derivation pass then fixes dimensions, physics records,
 * analysis type, adaptivity and keep counts, in an order where later steps use the results of
 * earlier ones. Stage release works from those final keep counts, so it belongs after the
 * derivation. The state passed between these phases is held in the manager's own fields.
 */
#include "elliptic/waveslabsolvermanager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "elliptic/ellipticbvpmanager.h"
#include "elliptic/slaboutputnames.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/spatialmesh.h"

namespace qb {

// The starting value matters: readPhysicsConfig treats an analysis type other than
// at_TimeContinued and at_Ap as a plain operator, so a caller who wants that mode must set it
// before that call.
WaveSlabSolverManager::WaveSlabSolverManager() { analysisType = at_TimeContinued; }

// Defined here, where the setup record type is complete, because destroying the owning pointers in
// physicsManagers needs the full type.
WaveSlabSolverManager::~WaveSlabSolverManager() = default;

// Gives null for an index outside the list. The pointer stays owned by physicsManagers, so it
// dangles once the records are read again, since both reading paths clear that list.
Elliptic_BVP_Manager_EssentialSetupData* WaveSlabSolverManager::physicsManager(int i) const {
  if (i < 0 || i >= static_cast<int>(physicsManagers.size())) return nullptr;
  return physicsManagers[static_cast<std::size_t>(i)].get();
}

// ---------------------------------------------------------------- block

namespace {

// The handler keeps a reference to the flag, not a copy, so the flag must outlive the block that
// runs the handler. The fields of this manager do, as the block is local to read().
KeywordBlock::Handler switchOf(bool& target) {
  return [&target](std::istream& in) { readYesNoWord(in, target); };
}

// Entries are added to what the list already holds, so a repeated key extends the selection
// instead of replacing it. A word that names no output field type ends the run.
void readOutputFieldList(std::istream& in, std::vector<LAOutputFieldType>& list) {
  KeywordBlock block("makeTensorFieldPrintDuringSln");
  block.opening(BlockOpen::Read, "entry for makeTensorFieldPrintDuringSln must start with")
      .otherWords([&list](std::istream&, const std::string& word) {
        LAOutputFieldType type = lao_unspecified;
        if (!getLAOutputFieldTypeByName(word, type)) {
          console() << "buf\t" << word << "\tcannot be turned to ppTDepGroups\n";
          QB_FATAL("Invalid entry for makeTensorFieldPrintDuringSln");
        }
        // A type named twice is kept once, at its first position.
        if (std::find(list.begin(), list.end(), type) == list.end()) list.push_back(type);
      });
  block.read(in);
}

// A name of a list; the end of the input is no name.
std::string readListName(std::istream& in, const char* what) {
  const std::string name = readCommentedToken(in);
  if (name.empty()) QB_FATAL(std::string("end of input while reading the names of ") + what);
  return name;
}

}  // namespace

// Keys take effect in the order they are written, and some use fields set by earlier ones.
// basisPolynomialOrder has to precede gridInitializerFileName when that holds negative orders, and
// the mesh settings have to precede physicsManagers, which fixes the dimensions.
void WaveSlabSolverManager::read(std::istream& in) {
  // "orderTimeIntegration" is shifted by the script's "p" only after "basisPolynomialOrder".
  int polyOffset = 0;
  KeywordBlock block("slab solver settings");
  block.opening(BlockOpen::ReadOrEmpty, "istream should start with {",
                "invalid file format for reading double")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("whpdeConfigName",
           [this](std::istream& s) {
             const std::string name = readRequired<std::string>(s, "whpdeConfigName");
             std::ifstream file(name);
             if (!file.is_open()) QB_FATAL("Cannot open whpdeConfigName config file name");
             readWaveHoltzConfig(file, whpdeConfig);
           })
      .key("whpdeConfig", [this](std::istream& s) { readWaveHoltzConfig(s, whpdeConfig); })
      .key("gridInitializerFileName",
           [this](std::istream& s) {
             gridInitializerFileName = readRequired<std::string>(s, "gridInitializerFileName");
             // The word "inline" means that the initializer follows in this same stream; any other
             // word is taken as the name of a file to open.
             if (gridInitializerFileName == "inline") {
               s >> gridInitializer;
             } else {
               std::ifstream file(gridInitializerFileName);
               if (!file.is_open())
                 QB_FATAL("Cannot open the grid initializer file " + gridInitializerFileName);
               file >> gridInitializer;
             }
             // A negative order stands for the basis order as known at this moment. With orders 3
             // and -1 and basisPolynomialOrder 2, the result is 3 and 2.
             for (int& order : gridInitializer.order)
               if (order < 0) order = basisPolynomialOrder;
           })
      .key("adaptive_zeroSlnStep", adaptive_zeroSlnStep)
      .key("num_recent_space_render_meta_files", num_recent_space_render_meta_files)
      .key("num_recent_spacetime_render_meta_files", num_recent_spacetime_render_meta_files)
      .key("num_recent_grid_files", num_recent_grid_files)
      .key("spaceDim", spaceDim)
      .key("numEigenVectors2Print", numEigenVectors2Print)
      .key("crdSz", crdSz)
      .key("has_nepOutput", switchOf(has_nepOutput))
      .key("print_space_render_meta_files", switchOf(print_space_render_meta_files))
      .key("print_ordinaryRender", switchOf(print_ordinaryRender))
      .key("continuousTimeSln", switchOf(continuousTimeSln))
      .key("printEigenVectorsOnlyForConvergedSolution",
           switchOf(printEigenVectorsOnlyForConvergedSolution))
      .key("printEigenVectorsImaginaryPart", switchOf(printEigenVectorsImaginaryPart))
      .key("compute_xExact_xErrorIfPossible", switchOf(compute_xExact_xErrorIfPossible))
      .key("makeTensorFieldPrint_xExactAfterConvergence",
           switchOf(makeTensorFieldPrint_xExactAfterConvergence))
      .key("makeTensorFieldPrint_xErrorAfterConvergence",
           switchOf(makeTensorFieldPrint_xErrorAfterConvergence))
      .key("computerErrorNorm2", switchOf(computerErrorNorm2))
      .key("computerErrorNorm8", switchOf(computerErrorNorm8))
      .key("computerErrorNorm1", switchOf(computerErrorNorm1))
      .key("xNewType4CONTSln",
           [this](std::istream& s) {
             s >> xNewType4CONTSln;
             // Just three of the enumeration's values are accepted here; any other ends the run
             // while reading, before later steps branch on it.
             if (xNewType4CONTSln != axr_xNew_eq_y && xNewType4CONTSln != axr_xNew_eq_xPlusRx &&
                 xNewType4CONTSln != axr_xNew) {
               console() << "xNewType4CONTSln\n"
                         << "only available options are shown through the THROW statement "
                            "below\n";
               QB_FATAL("((xNewType4CONTSln != axr_xNew_eq_y) && (xNewType4CONTSln != "
                        "axr_xNew_eq_xPlusRx) && (xNewType4CONTSln != axr_xNew))");
             }
           })
      .key("orderTimeIntegration",
           [this, &polyOffset](std::istream& s) {
             // With basisPolynomialOrder 2 and a script "p" of 4 the offset is 4 - 2 = 2, so a
             // written order of 3 becomes 5. Had this key come first, the offset would still be 0
             // and the order would stay 3.
             orderTimeIntegration = readValueOrFatal<int>(s) + polyOffset;
           })
      .key("basisPolynomialOrder",
           [this, &polyOffset](std::istream& s) {
             basisPolynomialOrder = readValueOrFatal<int>(s);
             int p = 0;
             // A negative return leaves the offset as it was. Only the offset changes here;
             // basisPolynomialOrder keeps the value that was read.
             if (configMakerInstance.getValue("p", p) >= 0) polyOffset = p - basisPolynomialOrder;
           })
      .streamKey("printEigenVectorType", printEigenVectorType)
      .streamKey("spacetimeSolver", spacetimeSolver)
      .key("physicsConfigFileName", physicsConfigFileName)
      .key("physicsManagerNames",
           [this](std::istream& s) {
             const int n = readValueOrFatal<int>(s);
             checkInputCount(n, "physicsManagerNames", "names");
             // Clamped before the cast to size_t, where a negative count would turn into a huge
             // size.
             numPhysicsManagers = std::max(n, 0);
             physicsManagerNames.resize(static_cast<std::size_t>(numPhysicsManagers));
             for (std::string& name : physicsManagerNames)
               name = readListName(s, "physicsManagerNames");
           })
      .key("physicsManagers",
           [this](std::istream& s) {
             // The records need spaceDim before they are read, so the dimensions are settled here
             // if they are not yet. Once settled, the grid initializer is not asked for them
             // again.
             if (!settleDimensions()) {
               console() << "spaceDim\t" << spaceDim << "\n";
               QB_FATAL("spaceDim must have been written before");
             }
             const int n = readValueOrFatal<int>(s);
             checkInputCount(n, "physicsManagers", "records");
             numPhysicsManagers = std::max(n, 0);
             // Clearing first drops the records of an earlier physicsManagers key, so the last
             // list counts alone. The new slots are null until the loop fills them.
             physicsManagers.clear();
             physicsManagers.resize(static_cast<std::size_t>(numPhysicsManagers));
             for (auto& record : physicsManagers) {
               record = std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>();
               record->setSpaceDim(spaceDim);
               readEssentialSetupData(s, *record);
             }
             // Tells readPhysicsConfig to keep these records; without it the records would be
             // discarded and reloaded from physicsManagerNames.
             physicsManagersReadInline = true;
           })
      .key("makeTensorFieldPrintDuringSln",
           [this](std::istream& s) { readOutputFieldList(s, makeTensorFieldPrintDuringSln); });
  // When the block reports that it read nothing to act on, cfemDofs keeps its former value.
  if (!block.read(in)) return;
  // One physics on a one-dimensional grid with continuous-FEM dofs. The count is the one read
  // with either list key, so that records read later from their files count too.
  cfemDofs = gridInitializer.grid_dof_type != gtd_gp && numPhysicsManagers == 1 && spaceDim == 1;
}

// ---------------------------------------------------------------- dimensions

bool WaveSlabSolverManager::settleDimensions() {
  // A repeated call changes nothing and just reports again whether a positive dimension is known.
  // This lets both read() and readPhysicsConfig() call it in either situation, with inline records
  // or without.
  if (dimensionsSettled) return spaceDim > 0;
  // One missing value among mesh name, space dimension and coordinate size is enough to hand all
  // three to the grid initializer.
  if (spatialMeshName == "none" || spaceDim <= 0 || crdSz <= 0)
    gridInitializer.getMeshDimensions(spaceDim, crdSz, spatialMeshName);
  dimensionsSettled = true;
  // The coordinate size is also kept globally, and this assignment publishes it once, when the
  // dimensions are settled.
  globalCrdSz() = crdSz;
  return spaceDim > 0;
}

// ---------------------------------------------------------------- derived settings

void WaveSlabSolverManager::readPhysicsConfig() {
  // 1. eigenvector output
  if (numEigenVectors2Print < 0) printEigenVectorType = oo_off;
  // 2. keep counts
  for (int* keep : {&num_recent_space_render_meta_files, &num_recent_spacetime_render_meta_files,
                    &num_recent_grid_files})
    if (*keep == -1) *keep = (m < 1) ? -2 : m + 1;
  // 3. plain operator
  simpleAp = homogeneousProblem = analysisType != at_TimeContinued && analysisType != at_Ap;
  // 4. dimensions
  settleDimensions();
  // 5. physics data files
  if (!physicsManagersReadInline) {
    if (physicsManagerNames.empty())
      QB_FATAL("The names of physics managers should have been read before");
    // The number of names replaces any earlier count, so the count and the record list agree from
    // here on.
    numPhysicsManagers = static_cast<int>(physicsManagerNames.size());
    physicsManagers.clear();
    physicsManagers.resize(physicsManagerNames.size());
    for (std::size_t i = 0; i < physicsManagers.size(); ++i) {
      std::ifstream file(physicsManagerNames[i]);
      if (!file.is_open()) {
        console() << "physicsConfigFileName\t" << physicsManagerNames[i] << "\n";
        QB_FATAL("Cannot open the elliptic physics data file " + physicsManagerNames[i]);
      }
      physicsManagers[i] = std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>();
      // Set before the record is read, in the same order as for inline records.
      physicsManagers[i]->setSpaceDim(spaceDim);
      readEssentialSetupData(file, *physicsManagers[i]);
    }
  }
  // 6. iterates that need the slab's own residual, and blackbox use, run no continuous solution
  if (xNewType4CONTSln == axr_xNew_eq_xPlusRx || simpleOperation) continuousTimeSln = false;
  // 7. analysis type
  if (simpleAp) {
    // simpleAp was derived from the incoming analysis type, so that type is left untouched here;
    // the other two branches overwrite it.
    continuousTimeSln = false;
  } else if (matrixSolveType != mst_CONTINUE) {
    // A matrix solve applies the slab as an operator, which rules out the continuous solution.
    analysisType = at_Ap;
    continuousTimeSln = false;
  } else {
    // An incoming at_Ap is also turned into at_TimeContinued when the solve type is mst_CONTINUE.
    // A projection still rules out the continuous solution.
    analysisType = at_TimeContinued;
    if (whpdeConfig.projType != proj_NoProjection) continuousTimeSln = false;
  }
  // 8. final time decided by the physics solver
  physicsSolverProvidesFinalTime = whpdeConfig.getGlobalKineticDamping();
  // Tested after step 7 because that step may just have chosen at_Ap.
  if (analysisType == at_Ap && physicsSolverProvidesFinalTime)
    QB_FATAL("((analysisType == aat_Ap) && (physicsSolverProvidesFinalTime)). This two options "
             "cannot coexist");
  // 9. adaptivity staging
  if (la_adaptiveT == lad_AdaptiveDefault) {
    // The default becomes all stages for continuation and first stage for at_Ap. A plain operator
    // matches neither, keeps the default for now and gets first-stage adaptivity in step 12.
    if (analysisType == at_TimeContinued) {
      la_adaptiveT = lad_AdaptiveAllStages;
    } else if (analysisType == at_Ap) {
      la_adaptiveT = lad_AdaptiveFirstStage;
    }
  }
  if (la_adaptiveT == lad_AdaptiveFirstStage) {
    adaptive_zeroSlnStep = -1;
  } else if (la_adaptiveT == lad_AdaptiveAllStages) {
    // A value given in the settings is kept; a negative one becomes m + 1, for example 6 when m is
    // 5.
    if (adaptive_zeroSlnStep < 0) adaptive_zeroSlnStep = m + 1;
  } else if (la_adaptiveT == lad_noAdaptive) {
    has_nepOutput = false;
    adaptive_zeroSlnStep = -1;
  }
  // 10. instants
  hasMultipleInstants = separateConvergedSolve = whpdeConfig.hasMultipleFrequencies();
  // With a single frequency, one electromagnetic record is enough to ask for a separate converged
  // solve in WaveHoltz mode. With several frequencies the flag is already set.
  if (!hasMultipleInstants && whpdeConfig.pdeSlnMode == pdet_WaveHoltz) {
    for (const auto& record : physicsManagers)
      if (record && record->ft == pt_EM) separateConvergedSolve = true;
  }
  // 11. exact solutions: every physics is asked through a temporary manager
  exactSolutionAvailable = true;
  // One manager that answers no clears the flag for the whole run. With no records it stays true.
  for (const auto& record : physicsManagers) {
    if (!record) continue;
    std::unique_ptr<Elliptic_BVP_Manager> manager = createEllipticBVPManager(record->ft);
    PP_FldPosMap maps;
    PP_CompTypes4FldPos setting;
    std::vector<PhyFldC> keys;
    // The maps, request and keys are scratch output, discarded with the manager at the end of each
    // pass. The call receives the analysis type, so it has to follow step 7.
    manager->initializeBVP(record.get(), spaceDim, &whpdeConfig, false, maps, setting, keys,
                           analysisType);
    if (!manager->needsExactSolution()) exactSolutionAvailable = false;
  }
  // 12. a plain operator is adaptive at its first stage at most
  if (simpleAp && la_adaptiveT != lad_noAdaptive) la_adaptiveT = lad_AdaptiveFirstStage;
  // 13. stage outputs that need the residual or the error
  const auto printsDuringSln = [this](LAOutputFieldType type) {
    return std::find(makeTensorFieldPrintDuringSln.begin(), makeTensorFieldPrintDuringSln.end(),
                     type) != makeTensorFieldPrintDuringSln.end();
  };
  // Error output needs both the stage-wise quantities and the comparison with the exact solution;
  // printing lao_x or lao_Resx needs the first alone.
  if (printsDuringSln(lao_xError)) {
    compute_xr_AllStages = true;
    compute_error_wrt_exact = 1;
  }
  if (printsDuringSln(lao_x) || printsDuringSln(lao_Resx)) compute_xr_AllStages = true;
  // 14. the physics file follows the solid formulation (one or three fields)
  for (const auto& record : physicsManagers) {
    // The size is checked before element 0 is read, since a record may carry no options.
    if (!record || record->ft != pt_SL || record->physics_options.size() == 0) continue;
    // Formulation 1 selects the 3F file and 0 the 1F file, but only when the name is the other
    // stock file; a custom name or another formulation value leaves it alone.
    const int formulation = record->physics_options(0);
    if (formulation == 1 && physicsConfigFileName == "config/SL/PhySLEllipticSolver1F.txt")
      physicsConfigFileName = "config/SL/PhySLEllipticSolver3F.txt";
    else if (formulation == 0 && physicsConfigFileName == "config/SL/PhySLEllipticSolver3F.txt")
      physicsConfigFileName = "config/SL/PhySLEllipticSolver1F.txt";
  }

  // A zero-solution grid that a later step reads may already be removed by the grid keep count.
  if (la_adaptiveT == lad_AdaptiveAllStages && num_recent_grid_files >= 0 &&
      num_recent_grid_files < adaptive_zeroSlnStep)
    std::cerr << "warning: num_recent_grid_files " << num_recent_grid_files
              << " is below adaptive_zeroSlnStep " << adaptive_zeroSlnStep
              << ": the zero-solution grid a later step reads may be removed by then\n";

  // The slab output names always point into "../output" + runName, whatever folder the base
  // prepared from outputPrefolderName and outputBaseName.
  const std::string slabFolder = "../output" + runName;
  // An existing folder is reused. Failure to create it stops the run here, before any slab tries
  // to write into it.
  if (getPathType(slabFolder) != kPathFolder && makeFolder(slabFolder))
    QB_FATAL("the slab output folder " + slabFolder + " cannot be created");
}

// ---------------------------------------------------------------- released stages

namespace {

// Only a regular file goes; folders (even one named like a slab file) and missing files stay.
void removeReleasedFile(const std::string& name) {
  if (getPathType(name) != kPathFile) return;
  // The error_code overload keeps remove from throwing, so a file that cannot be deleted costs a
  // warning and the run goes on.
  std::error_code ec;
  std::filesystem::remove(name, ec);
  if (ec)
    std::cerr << "the released file " << name << " cannot be removed: " << ec.message() << "\n";
}

}  // namespace

// Each call looks at one step per kind of file, the one that has just left the window, so a step
// that is passed over without a call keeps its files.
void WaveSlabSolverManager::releaseStage(int, int, int, int stageK, int stageCumulativeK, int) {
  const int numComps = (stageK == 0) ? 1 : numOperatorCallsPerIteration(matrixSolveType);
  const auto releaseStep = [&](int keep, auto&& namesOf) {
    // Negative counts switch removal off; this includes the -2 that readPhysicsConfig puts in
    // place of -1 when m is below 1.
    if (keep < 0) return;
    // With a keep count of 6, cumulative step 8 releases step 2, while steps 0 to 5 give a
    // negative result and release nothing.
    const int c = stageCumulativeK - keep;
    if (c < 0) return;
    for (int compNo = 0; compNo < numComps; ++compNo)
      for (int icT : {static_cast<int>(sict_nz), static_cast<int>(sict_z)}) namesOf(c, compNo, icT);
  };
  // Names are tried for both initial-condition types and each component; those never written are
  // skipped by removeReleasedFile.
  releaseStep(num_recent_grid_files, [this](int c, int compNo, int icT) {
    removeReleasedFile(slabGridFileName(*this, c, compNo, icT));
  });
  // Render and meta file share one count, so the pair disappears together.
  releaseStep(num_recent_spacetime_render_meta_files, [this](int c, int compNo, int icT) {
    removeReleasedFile(spacetimeRenderFileName(*this, c, compNo, icT));
    removeReleasedFile(spacetimeMetaFileName(*this, c, compNo, icT));
  });
  // One call fills both names, and these two files also go as a pair under their own count.
  releaseStep(num_recent_space_render_meta_files, [this](int c, int compNo, int icT) {
    std::string render;
    std::string meta;
    spaceRenderAndMetaFileNames(*this, c, compNo, icT, render, meta);
    removeReleasedFile(render);
    removeReleasedFile(meta);
  });
}

}  // namespace qb
