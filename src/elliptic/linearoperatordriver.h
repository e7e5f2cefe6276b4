// The "-af" solve: a slab-solver manager read from an iterative-solver configuration, the
// spacetime-slab operator and a matrix-free solver (CONTINUE, GMRES or CG). With a continuous time
// solution no Krylov loop runs: one ordinary simulation run spans the whole time, and at each
// intermediate target time the driver judges convergence and puts the next slab instant in place
// inside the same run.
#pragma once

#include <memory>
#include <string>

namespace qb {

class LAIndirectMatrixSolve;
class LinearAffineOperator;
class PhyConfig;
class WaveSlabSolverManager;
class WaveSlabSolverOneInstant;

class LinearOperatorDriver {
public:
  LinearOperatorDriver();
  // Deletes the slab operator, the instant, the solver and the manager, in this order (the
  // instant saves its grids through the manager, so the manager goes last).
  ~LinearOperatorDriver();
  LinearOperatorDriver(const LinearOperatorDriver&) = delete;
  LinearOperatorDriver& operator=(const LinearOperatorDriver&) = delete;

  // "default" keeps the default configuration name. Reads a new manager and makes a new slab
  // operator.
  void setUp(const std::string& configName);
  // One simulation run with the first instant installed (the run knows instant and driver but
  // owns neither).
  void runContinuousSolution();
  // Replaces the current instant with instant k (converged: the separate converged slab).
  void prepareInstant(int k, bool converged, double maxTime);
  // Called after each patch with the front time t; true ends the patch loop.
  bool checkIntermediateTargetTime(double t, PhyConfig& config, std::string& gridName,
                                   bool& writeGrid);

  std::string laConfigName = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  std::unique_ptr<WaveSlabSolverManager> manager;
  std::unique_ptr<LinearAffineOperator> slabOperator;
  std::unique_ptr<WaveSlabSolverOneInstant> instant;
  std::unique_ptr<LAIndirectMatrixSolve> solver;
};

// The whole "-af" solve; "default" reads the default configuration.
void runLinearOperatorDriver(const std::string& laConfigName);

// Installs instant in the run configuration (not owned; an owned previous instant is deleted) and
// sets up the run's adaptivity log, outflow grid, selected output times and fields and the order
// floors for it.
void set_PhyConfig_SlabOneInstant(PhyConfig& config, WaveSlabSolverOneInstant* instant,
                                  bool converged, int meshNo);

// Installs, once at start-up, what the run configuration asks a slab instant and the slab driver
// (its queries and steps, and how both records are deleted).
void installSlabSolverServices();

}  // namespace qb
