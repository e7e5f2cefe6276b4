// The sub-configuration of radiative transfer: it reads the RTE block of the sub-configuration
// file (phase-space layout, material maps, sources, norms, exact solution, flux counts), owns the
// phase-space manager of the run with the phase functions it assigns per descriptor, declares the
// weak form of the steady transport equation s.grad I + beta I = S, and keeps the three result
// streams (Flux, Space_Angle and normCalculations).
#pragma once

#include <array>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "config/physubconfig.h"
#include "physics/rte/rteauxfunctions.h"
#include "physics/rte/rtedescriptormaps.h"
#include "physics/rte/rtephyerror.h"
#include "physics/rte/rtesources.h"

namespace qb {

class PhyIntCellBASE;

// The files a "default" in the block names.
constexpr const char* kDefaultRTEMaterialFile = "config/RTE/RTEParaFlag.txt";
constexpr const char* kDefaultRTESourceFile = "config/RTE/RTESources.txt";

class RTESubConfig : public PhySubConfig {
public:
  explicit RTESubConfig(physicsT type = pt_RTE);
  ~RTESubConfig() override;

  // "{ RTECrd <name> RTEMode <name> material <file> Source <file> Error { names }
  // ExactSolution <file> numFluxes <n0> <n1> hasConstantSorce factor <x> }" in any order (aliases:
  // Material, source, error, exactsolution, Numfluxes). At "}" the manager of the RTEMode is built
  // and, for a record that belongs to a run, the direction part is given to the coordinate manager.
  // An input file that cannot be opened ends the process with status 1 naming it. Unknown words
  // are skipped with a note. True at "}".
  bool readSpecific(std::istream& in, std::string& formName) override;
  // Interior and facet integration; the interior asks for the first derivative of the angular
  // part besides the space one when the layout has the radial velocity term.
  void setupFormulation() override;
  void setFieldMaps() override;
  void setConservedSystemFlds() override;
  // dS(I) - Src + beta I in the interior, (s.n) I* on the space-like facets.
  void setFEMTermsBase(int formulationType) override;
  // The result files, once the run's folder and name are final: Flux, Space_Angle (emptied, then
  // appended to) and normCalculations; one that cannot be opened stops naming its path.
  void setPrivateOutputFiles() override;
  // The test problems with a closed-form intensity make the run an exact-solution run.
  void finalizeSettings() override;
  // Runs setPhaseFunctions.
  void afterMaterialDatabase() override;

  // From the material database: an interior phase function per cell descriptor whose flag 0 (cell
  // level) is not 0; a boundary phase function per boundary descriptor whose flag 0 is not 0, and
  // the flagged boundaries (flag 1 equal to 1).
  void setPhaseFunctions();
  bool hasPhaseFunctions(bool interior) const;
  // Whether the descriptor has a phase function of the side (interior or boundary), or is a
  // flagged boundary; flagged receives the latter (always false for the interior).
  bool hasPhaseDataAt(const GPDescriptor& desc, bool interior, bool& flagged) const;
  // True for a facet cell whose descriptor is a flagged boundary; never for an element interior.
  bool isFlaggedBoundaryCell(const PhyIntCellBASE& cell) const;

  // <output folder>/<run name>_<name>.txt of the three result files.
  std::string fluxFileName() const;
  std::string spaceAngleFileName() const;
  std::string normCalculationsFileName() const;

  // The RTECrd and RTEMode codes (physics_options entries 0 and 1).
  int rteCrdCode() const;
  int rteModeCode() const;

  std::unique_ptr<RTE_Manager> rteManager;
  std::array<std::vector<RTEOutputRecord>, 2> outputRecordLists;
  // The merged error records of a run that has no output record (records are made only in
  // partitioned runs).
  RTEOutputRecord runRecord;
  RTESourceList rteSources;
  bool hasConstantSource = false;
  double rteFactor = 1.0;
  // The material maps of the material file, flags then parameters.
  GPDescriptorTensorMap<int> descFlagMap;
  GPDescriptorTensorMap<double> descParamMap;
  std::ofstream fluxStream;
  std::ofstream spaceAngleStream;

private:
  void openResultFiles();
  std::string resultFileName(const std::string& name) const;
};

// The test problems whose intensity is known in closed form.
bool isRTEExactSolutionProblem(int problem);

// The run's radiative-transfer sub-configuration, found by physics type; null when it has none.
RTESubConfig* runRTESubConfig();

// Start-up: registers the radiative-transfer sub-configuration (physics type RTE).
void registerRTESubConfig();

}  // namespace qb
