// Cost estimate of one configuration script: fields, degrees of freedom, integration cells and
// quadrature points of one spacetime patch of a unit domain, the number of patches of the run, and
// from them assembly and solve costs per patch and per simulation, with a rough sort key.
#pragma once

#include <iosfwd>

namespace qb {

// The four parts of an assembly cost and their sum.
struct AssemblyCostParts {
  double interior = 0.0;
  double facetInterior = 0.0;
  double facetInflow = 0.0;
  double facetOutflow = 0.0;
  double total = 0.0;
};

// Approximate costs: assembly, LU and their sum.
struct ApproximateCosts {
  double assembly = 0.0;
  double lu = 0.0;
  double total = 0.0;
};

class femStatisticsEstimates {
public:
  femStatisticsEstimates() = default;

  // Stores its inputs and computes every output. A dimension outside 1..3 stops (the patch volume
  // is defined only there).
  void compute(bool multiCell, int D, int p, int R, double T, double c);

  // ---- inputs ----
  int dimension = 0;
  int p = 0;
  int resolution = 0;
  bool multiCell = false;
  double timeMax = 0.0;
  double waveSpeedMax = 0.0;
  // Scalar, vector, symmetric-tensor and full-tensor fields per element.
  int n0 = 1;
  int n1 = 1;
  int ns2 = 0;
  int n2 = 0;
  // Integration order a*p + b of interior (I) and facet (F) cells.
  int aI = 2;
  int bI = 0;
  int aF = 2;
  int bF = 0;
  // Error order aError*p + bError.
  int aError = 2;
  int bError = 2;
  double powerDofAssembly = 1.0;
  double powerDofSolve = 2.0;
  double scaleSolve = 1.0;
  double scaleInterior = 1.0;
  double scaleFacetInt = 1.0;
  double scaleFacetInf = 1.0;
  double scaleFacetOut = 1.0;

  // ---- outputs ----
  double hSizeConvergence = 0.0;
  double resolutionConvergence = 0.0;
  double hSizeMeasureBasedConvergence = 0.0;
  double resolutionMeasureBasedConvergence = 0.0;
  int orderErrorConvergence = 0;
  double h2PowerConvergenceP = 0.0;
  double hMeasureBased2PowerConvergenceP = 0.0;
  int nFieldPElement = 0;
  int dofPField = 0;
  int dofPElement = 0;
  int dofPPatch = 0;
  int intOrderInterior = 0;
  int intOrderFacet = 0;
  int nqpInterior = 0;
  int nqpFacet = 0;
  int nqpInteriorPPatch = 0;
  int nqpFacetInteriorPPatch = 0;
  int nqpFacetInflowPPatch = 0;
  int nqpFacetOutflowPPatch = 0;
  double vol = 0.0;
  double stVol = 0.0;
  int nCellsPPatch = 0;
  int nElementsPPatch = 0;
  int nInteriorIntCellPPatch = 0;
  int nFacetInteriorIntCellPPatch = 0;
  int nFacetInflowIntCellPPatch = 0;
  int nFacetOutflowIntCellPPatch = 0;
  double hSize = 0.0;
  double avePatchVol = 0.0;
  double numPatches = 0.0;
  double dofElementAssemblyCost = 0.0;
  // Assembly costs: per patch and per simulation, unscaled (NS) and scaled.
  AssemblyCostParts assemblyPPatchNS;
  AssemblyCostParts assemblyPSimulationNS;
  AssemblyCostParts assemblyPPatch;
  AssemblyCostParts assemblyPSimulation;
  double luPPatchNS = 0.0;
  double luPPatch = 0.0;
  double luPSimulationNS = 0.0;
  double luPSimulation = 0.0;
  double costPSimulation = 0.0;
  double costPercLU2TotalSimulation = 0.0;
  double numPatchApprox = 0.0;
  ApproximateCosts approxPPatch;
  ApproximateCosts approxPSimulation;
  double veryRoughCostSorter = 0.0;
  // Set by the physics-specific generator once it has filled the inputs above.
  bool specificValues4ClassSet = false;
};

// The full table of an estimate, every field under its label (precision 35).
void printEstimateTable(std::ostream& out, const femStatisticsEstimates& estimates);
// The estimate on one line, without a line end (precision 35).
void printEstimateLine(const femStatisticsEstimates& estimates, std::ostream& out);

}  // namespace qb
