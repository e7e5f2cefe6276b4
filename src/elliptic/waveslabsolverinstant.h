// One spacetime-slab solve of the slab solver: its set-up record, the grids that carry its initial
// data and its results, one elliptic boundary-value manager per physics and the time lines of the
// slab. While a slab run is under way the run configuration holds it (as the base record) and the
// physics ask it for initial, boundary and source values; the run configuration asks it for the
// final time, the mesh names, adaptivity and whether the run is logged.
//
// Grid groups are output field types of the Krylov solvers (LAOutputFieldType). In the solution
// group subgroup 0 holds the slab's own values and subgroup 1 its initial data.
#pragma once

#include <complex>
#include <fstream>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/waveslabsolveroneinstant.h"
#include "elliptic/ellipticbvpmanager.h"
#include "elliptic/slaboutputnames.h"
#include "elliptic/slabsetuprecord.h"
#include "elliptic/timelines.h"
#include "elliptic/waveslabsolvergrids.h"
#include "elliptic/waveslabsolvermanager.h"
#include "linalg/laindirectsolver.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/tensorextraction.h"

namespace qb {

class PPGrid;

class WaveSlabSolverOneInstant : public WaveSlabSolverOneInstantBase {
public:
  WaveSlabSolverOneInstant();
  // Writes the grids that still need writing (the current grid always, under gridName), then
  // releases the grids, the time lines and the managers.
  ~WaveSlabSolverOneInstant() override;

  // ---- set-up ----
  void setSetupRecord(const SlabSetupRecord& record);
  // Managers, output groups, grids and time lines before a run.
  void prepare();
  // The sampling times of the slab's time lines; tStart and tMax in and out.
  void setTimeList(double& tStart, double& tMax, bool converged, int n, std::vector<double>& list);
  // Eigenvector index of the list (real parts, and imaginary parts when asked) into the grid.
  virtual void printEigenVector(int index, int k, int cumulative_k,
                                const std::vector<blitz::Array<std::complex<double>, 1>>& eigenvectors,
                                bool converged);

  // ---- services to the physics (the base record's slots) ----
  const PhySubConfig4MatDB* essentialSetupMaterials(int physicsType) const override;
  // Forwards to the physics' elliptic manager. exactAtDescriptor says whether the caller wants the
  // values in the facet frame: it becomes the manager's coordinate-system code (1 facet frame,
  // 0 Cartesian). facetKind (the facet's boundary kind) goes to the manager's spare argument,
  // which the manager hands on unchanged.
  void getEssentialBCValues(int physicsIndex, const GPDescriptor& facetDesc,
                            const GPDescriptor& elementDesc, const std::vector<double>& spacePart,
                            double t, std::map<PhyFldC, vTensor<int>>& flags,
                            std::map<PhyFldC, vTensor<double>>& values, bool& exactAtDescriptor,
                            int facetKind, const std::vector<double>& normal) override;
  // From icGrid (located with the hint kept, tolerance 1e-6); physicsIndex < 0 asks every physics.
  // After the first point nothing is allocated.
  void getInitialConditionValues(int physicsIndex, const std::vector<double>& spacePart,
                                 std::map<PhyFldC, vTensor<double>>& values) override;
  bool getSourceValues(int physicsIndex, const GPDescriptor& desc,
                       const std::vector<double>& spacePart, double t,
                       std::vector<vTensor<double>>& sources) override;

  // ---- services to the run configuration ----
  bool isAdaptive(bool& adaptive) const;
  double getFinalTime() const;
  void getInputMeshFileName(std::string& name) const;
  void getNextMeshFileName(std::string& name) const;
  bool logsRun() const;

  // ---- grids ----
  void openGrids();
  void saveGrid(PPGrid* g, int cumulative_k, int k, bool asCurrent);
  void writeGridFile(PPGrid& g, const std::string& fileName, std::ofstream& out, bool rename,
                     int cumulative_k, int k);
  int openGridFileForReading(const std::string& fileName, int cumulative_k, std::ifstream& in,
                             bool& exists);
  void putVectorIntoGrid(int group, const std::vector<double>& values, int subgroup,
                         bool allComponents);
  void getVectorFromGrid(int group, std::vector<double>& values, int subgroup, bool allComponents);
  int requestExtraction(const std::map<int, int>& groupModes, PPGrid& g, int subgroup);

  // ---- initial data of a slab run ----
  void putXIntoGrid();
  void extractICFields();
  void transferICToManagers(int group, int flag);
  void transferInitialData();
  void transferFromGrid(int cumulative_k, int k, bool saveSource, PPGrid& source,
                        const std::vector<int>& groups, int subgroupOut, bool release);

  // ---- after a slab run ----
  void runTimeLines();
  void computeResiduals();
  void combineZeroSolution(PPGrid& zeroGrid);
  // requests: group -> mode (0 put and extract, 4 put only); stage: the Krylov stage vectors.
  int writeStageOutputs(std::map<int, int>& requests, StageStorage& stage, bool converged);

  // ---- converged solution ----
  void formConvergedField(int group);
  bool computeExactField(int group);
  bool computeExactFieldAtTime(int group);
  void computeErrorAndNorms(int errorGroup, int solutionGroup, int exactGroup);
  void writeFinalOutputs();

  // ---- members ----
  SlabSetupRecord mIni;
  WaveSlabSolverManager* wssManager = nullptr;
  bool firstSlab = false;
  std::string prevGridName = "none";
  std::string gridName = "none";
  std::string spacetimeRenderName = "none";
  double slabStartTime = -1.0;
  std::vector<std::unique_ptr<Elliptic_BVP_Manager>> ellipticManagers;
  std::unique_ptr<PPGrid> prevGrid;
  std::unique_ptr<PPGrid> grid;
  PPGrid* icGrid = nullptr;
  PP_FldPosMap icFieldMaps;
  PP_CompTypes4FldPos icFieldRequest;
  PP_FldPosMap transferFieldMaps;
  PP_CompTypes4FldPos transferFieldRequest;
  int valOutT = -1;
  int finalTimeOutT = -1;
  int intOutT = -1;
  int residualOutT = -1;
  int resSlnField = -1;
  int slnField = -1;
  int AslnField = -1;
  int convergedSlnField = -1;
  std::unique_ptr<PP_TimeLines_Manager> timeLines;
  std::vector<std::vector<PhyFldC>> managerVectors;
  GenPtData_TensorExractionInst icRequests;
  GenPtData_TensorExractionInst eigenRequests;
  GenPtData_TensorExractionInst outputRequests;
  std::vector<double> innerProductWeights;
  std::vector<int> termPositions;
  // The lookup of initial values in icGrid (its element hint), for inspection.
  const GridPointLookup& initialValueLookup() const { return icLookup_; }
  // 2: the operator value is formed from the zero slab's residual and this slab's residual
  // (set for full-stage adaptivity); any other value leaves the operator value to the slab.
  int combinationMode = 0;

private:
  // Per physics the number of finite-element fields of its manager.
  std::vector<int> fieldCounts() const;
  int numPhysics() const;
  // The grid that receives vectors and results: the current grid (which must exist).
  PPGrid& currentGrid();
  bool blackbox() const;
  // File names of this instant's outputs.
  std::string gridFileNameOf(int cumulative_k) const;
  std::string errorLogName() const;
  GridPointLookup icLookup_;
  EllipticValueMap icScratch_;
};

}  // namespace qb
