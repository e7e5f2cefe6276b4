// The affine operator of the WaveHoltz iteration. One application runs a spacetime slab of the
// ordinary simulation with initial data x and samples its end state on a grid: the slab map
// Pi x = S x + Pi 0 is affine, its fixed point solves A x = b with A = I - S and b = Pi 0, and the
// residual r(x) = Pi x - x = b - A x. So A x costs one slab with initial data x ("nz") and, when b
// must be formed or renewed, one slab with zero initial data ("z"). The matrix-free Krylov solvers
// (CONTINUE, GMRES, CG) drive it through the virtual slots of LinearAffineOperator.
//
// The slab's simulation run and its time lines go through one replaceable function object
// (SlabRunner): the real run by default; tests put a known affine map in its place.
#pragma once

#include <complex>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "elliptic/waveslabsolverclasses.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/linearaffineoperator.h"

namespace qb {

class WaveSlabSolverManager;
class WaveSlabSolverOneInstant;
template <typename T>
class vTensor;

// The two parts of a slab solve that the runner performs.
enum class SlabRunStep {
  Simulation,  // the simulation run over the slab (the run configuration gets the instant)
  TimeLines,   // sampling and integrating the slab's fields at the grid points
};

// Performs one part of a slab solve on a prepared instant. At Simulation the instant's initial
// data are in its grid (solution group, subgroup 1 after the initial-data transfer); at TimeLines
// the runner fills the groups the time lines fill.
using SlabRunner = std::function<void(WaveSlabSolverOneInstant& instant, SlabRunStep step)>;

// The real work: one runSimulation with the instant's physics configuration, or the instant's
// time lines.
void runSlabStepForReal(WaveSlabSolverOneInstant& instant, SlabRunStep step);

// Every component := uniform in [a, b) from generator.
void fillTensorRandom(vTensor<double>& tensor, double a, double b, std::mt19937& generator);

class LinearAffineOperatorSpaceTimeSlab : public LinearAffineOperator {
public:
  LinearAffineOperatorSpaceTimeSlab();
  // Saves and deletes both instants (the instant saves its grids when deleted).
  ~LinearAffineOperatorSpaceTimeSlab() override;
  LinearAffineOperatorSpaceTimeSlab(const LinearAffineOperatorSpaceTimeSlab&) = delete;
  LinearAffineOperatorSpaceTimeSlab& operator=(const LinearAffineOperatorSpaceTimeSlab&) = delete;

  // ---- slots of the base ----
  // The operator has no text of its own: nothing is read.
  void read(std::istream& in) override;
  // b: binary, a 4-byte count then the doubles; text, "b\n", "m\t", count, "\t", then "\t" and
  // each value, then "\n".
  void writeRHS(std::ostream& out, bool binary) override;
  void readRHS(std::istream& in, bool binary) override;
  void setUp(int k, int cumulative_k, int cycle_No, LAIndirectMatrixSolveConfig* config) override;
  // One application: out1 is the residual (type resSlnT), out2 A x (type AslnT).
  void SolveLinearAffineOperator(LAIndirectMatrixSolveConfig* config, int k, int cumulative_k,
                                 int cycle_No, int prevK, int prev_cummulative_k, int k4Sln,
                                 int compNo, std::vector<double>& x, int slnT, int resSlnT,
                                 int AslnT, double providedSlabMaxTime,
                                 std::vector<double>& residual, std::vector<double>& Ax,
                                 std::vector<double>& innerProductWeights,
                                 std::vector<int>& termPositions, bool need2Calculate_slnNew,
                                 std::vector<double>& xNew) override;
  bool getExactSolution(int k, std::vector<double>& out) override;
  // (k, prevK, prevCumulativeK, fields, stage, atCycleStart, afterApply).
  bool prepareApply(int k, int prevK, int prevCumulativeK, const std::vector<int>& fieldTypes,
                    StageStorage& stage, bool atCycleStart, bool afterApply) override;
  // Writes the requested output fields of a stage.
  void checkSolutionAvailability(const std::map<int, int>& requests, StageStorage& stage,
                                 bool converged) override;
  // Forms, checks and writes the converged solution.
  void setUpInstantSolutions(LAIndirectMatrixSolveConfig* config, const std::vector<double>& x,
                             int k, int cumulative_k, int cycle_No) override;
  // Writes eigenvectors through the non-zero instant.
  void writeInstantMetaFiles(
      int k, int cumulative_k,
      const std::vector<blitz::Array<std::complex<double>, 1>>& eigenVectors,
      bool converged) override;

  // ---- the slab solves ----
  // Replaces the instant of icT by a new one for these values, runs the slab and its
  // post-processing (each skipped when a restored state marks it done); an empty x receives the
  // instant's vector.
  void solveSlab(std::vector<double>& x, slabICT icT, bool converged, int current_meshNo,
                 int current_k, int current_cumulative_k, int cycle_No, int prevK,
                 int prev_cummulative_k, int k4Sln, int compNo, LAOutputFieldType slnT,
                 LAOutputFieldType resSlnT, LAOutputFieldType AslnT, double providedSlabMaxTime);
  // The slab run of an instant (through the runner), with its state file.
  void FEMSolution_ComputeSlab(WaveSlabSolverOneInstant& instant);
  // The essential initial-condition tensors of the solution group (random for the eigen analyses
  // at the first step).
  void initializeEssentialICTensors(WaveSlabSolverOneInstant& instant, bool suppressRandom);
  // Initial tensors, x into the grid, the initial-condition fields extracted and handed to the
  // elliptic managers.
  void All_Steps_Until_Given_x_Put_in_ICGird(WaveSlabSolverOneInstant& instant);
  // The next CONTINUE iterate from the non-zero instant: x + r(x) or Pi x by xNewType4CONTSln.
  void computeNewIterate(std::vector<double>& xNew);

  // ---- the seam ----
  // An empty runner restores the real one.
  void setSlabRunner(SlabRunner runner);
  const SlabRunner& slabRunner() const { return runner_; }

  std::unique_ptr<WaveSlabSolverOneInstant> nonZeroInstant;
  std::unique_ptr<WaveSlabSolverOneInstant> zeroInstant;
  // Writes the current grid of each held instant to its file, where a next instant of a
  // continuous-time solution reads its previous grid while the operator still holds the instant.
  void saveHeldGrids();
  WaveSlabSolverManager* wssManagerShared = nullptr;  // borrowed

private:
  // The configuration as the slab manager; a configuration of another kind stops.
  void takeConfiguration(LAIndirectMatrixSolveConfig* config);
  // The mesh number of the staging mode for the current stage.
  int currentMeshNo(int cycle_No) const;
  std::unique_ptr<WaveSlabSolverOneInstant>& instantOf(slabICT icT);

  SlabRunner runner_;
  // Fixed seed: the random first vector of the eigen analyses is reproducible.
  std::mt19937 random_{20260101u};
};

}  // namespace qb
