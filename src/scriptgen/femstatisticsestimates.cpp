/*
 * Turns the settings of one configuration into a cost estimate in a single pass of compute. Field
 * counts and the order p give the unknowns per element, the mesh formulas give cells and
 * quadrature points per patch, and the two combine into assembly and solve costs that are
 * multiplied by the number of patches. Later steps read members set by earlier ones, so the
 * statement order matters. The field counts, order coefficients, powers and scale factors must be
 * filled in before the call.
 */
#include "scriptgen/femstatisticsestimates.h"

#include <cmath>
#include <string>

#include "common/phymath.h"
#include "numerics/phygauss.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// One common factor applies to every part, so the total can be scaled directly instead of being
// summed again.
AssemblyCostParts scaledBy(const AssemblyCostParts& parts, double factor) {
  AssemblyCostParts out;
  out.interior = parts.interior * factor;
  out.facetInterior = parts.facetInterior * factor;
  out.facetInflow = parts.facetInflow * factor;
  out.facetOutflow = parts.facetOutflow * factor;
  out.total = parts.total * factor;
  return out;
}

} // namespace

void femStatisticsEstimates::compute(bool multiCellIn, int D, int pIn, int R, double T, double c) {
  // Checked before any member is written. R, T and c must be positive, since they reach divisions
  // or a logarithm.
  if (D < 1 || D > 3)
    QB_SCRIPT_ERROR("the cost estimate needs a dimension from 1 to 3, not " + std::to_string(D) +
                    "\n");
  multiCell = multiCellIn;
  dimension = D;
  p = pIn;
  resolution = R;
  timeMax = T;
  waveSpeedMax = c;
  const bool MC = multiCell;

  // With D = 2, n0 = n1 = 1 and no tensors this gives 3 fields; for p = 2 each has binomial(5, 2)
  // = 10 unknowns, so an element has 30.
  nFieldPElement = D * (D * n2 + n1) + (D * (D + 1) / 2) * ns2 + n0;
  dofPField = binomial(p + D + 1, p);
  dofPElement = dofPField * nFieldPElement;

  vol = 1.0;
  stVol = vol * T;
  nCellsPPatch = factorialInt(D + 1);
  hSize = 1.0 / R;

  double K = 0.0;
  if (MC) {
    hSizeConvergence = 2.0 * hSize;
    // For D = 2 this is about 1.732 hSize, against about 0.707 hSize in the single-cell branch.
    K = std::pow(static_cast<double>(D + 1), 1.0 / D) * hSize;
    nElementsPPatch = 1;
  } else {
    hSizeConvergence = hSize;
    K = hSize / std::pow(static_cast<double>(factorialInt(D)), 1.0 / D);
    nElementsPPatch = nCellsPPatch;
  }
  hSizeMeasureBasedConvergence = K;
  dofPPatch = nElementsPPatch * dofPElement;
  resolutionConvergence = 1.0 / hSizeConvergence;
  resolutionMeasureBasedConvergence = 1.0 / K;

  intOrderInterior = p * aI + bI;
  orderErrorConvergence = bError + p * aError;
  intOrderFacet = p * aF + bF;
  h2PowerConvergenceP = std::pow(hSizeConvergence, orderErrorConvergence);
  hMeasureBased2PowerConvergenceP = std::pow(K, orderErrorConvergence);

  nqpInterior = getNumQuadPts(D + 1, intOrderInterior);
  nqpFacet = getNumQuadPts(D, intOrderFacet);

  switch (D) {
  case 1: avePatchVol = hSize * hSize / c; break;
  case 2: avePatchVol = std::pow(hSize, 3) / std::sqrt(2.0) / c; break;
  default: avePatchVol = std::pow(hSize, 4) / std::sqrt(3.0) / c; break;
  }
  numPatches = stVol / avePatchVol;

  const int S = nCellsPPatch;
  nInteriorIntCellPPatch = S;
  // S is (D + 1)!, which is even for D from 1 to 3, so the halving is exact: D = 2 gives 2 * 6 / 2
  // = 6.
  nFacetInteriorIntCellPPatch = MC ? 0 : D * S / 2;
  nFacetInflowIntCellPPatch = S;
  nFacetOutflowIntCellPPatch = S;
  nqpInteriorPPatch = S * nqpInterior;
  nqpFacetInteriorPPatch = nFacetInteriorIntCellPPatch * nqpFacet;
  nqpFacetInflowPPatch = S * nqpFacet;
  nqpFacetOutflowPPatch = S * nqpFacet;

  dofElementAssemblyCost = std::pow(static_cast<double>(dofPElement), powerDofAssembly);
  AssemblyCostParts& ns = assemblyPPatchNS;
  ns.interior = nqpInteriorPPatch * dofElementAssemblyCost;
  ns.facetInterior = 4.0 * nqpFacetInteriorPPatch * dofElementAssemblyCost;
  ns.facetInflow = nqpFacetInflowPPatch * dofElementAssemblyCost;
  ns.facetOutflow = nqpFacetOutflowPPatch * dofElementAssemblyCost;
  ns.total = ns.interior + ns.facetInterior + ns.facetInflow + ns.facetOutflow;
  assemblyPSimulationNS = scaledBy(ns, numPatches);
  AssemblyCostParts& sc = assemblyPPatch;
  sc.interior = ns.interior * scaleInterior;
  sc.facetInterior = ns.facetInterior * scaleFacetInt;
  sc.facetInflow = ns.facetInflow * scaleFacetInf;
  sc.facetOutflow = ns.facetOutflow * scaleFacetOut;
  // Each part has its own scale factor, so the total must be summed anew.
  sc.total = sc.interior + sc.facetInterior + sc.facetInflow + sc.facetOutflow;
  assemblyPSimulation = scaledBy(sc, numPatches);

  luPPatchNS = std::pow(static_cast<double>(dofPPatch), powerDofSolve);
  luPPatch = luPPatchNS * scaleSolve;
  luPSimulationNS = luPPatchNS * numPatches;
  luPSimulation = luPPatch * numPatches;

  costPSimulation = luPSimulation + assemblyPSimulation.total;
  costPercLU2TotalSimulation = 100.0 * luPSimulation / costPSimulation;

  numPatchApprox = std::pow(static_cast<double>(R), D + 1);
  const double perField = static_cast<double>(nFieldPElement) * dofPField;
  const double pPowD = std::pow(static_cast<double>(p), D);
  double G = 0.0;
  if (MC) {
    approxPPatch.assembly = (p + 2) * pPowD * perField;
    G = perField;
  } else {
    approxPPatch.assembly = (p + 2 * D + 2) * pPowD * perField;
    G = factorialInt(D + 1) * perField;
  }
  approxPPatch.lu = G * G;
  approxPPatch.total = approxPPatch.assembly + approxPPatch.lu;
  approxPSimulation.assembly = approxPPatch.assembly * numPatchApprox;
  approxPSimulation.lu = approxPPatch.lu * numPatchApprox;
  approxPSimulation.total = approxPPatch.total * numPatchApprox;

  // The key only separates equal costs, hence the tiny weight below. It is added after the
  // percentage above, which therefore uses the plain cost.
  veryRoughCostSorter = 1.001 * std::log2(static_cast<double>(R)) + 1.1 * D + 1.01 * p +
                        1.0001 * n1 + 1.00001 * (MC ? 0.0 : 1.0);
  costPSimulation += 1e-7 * veryRoughCostSorter;
}

}  // namespace qb
