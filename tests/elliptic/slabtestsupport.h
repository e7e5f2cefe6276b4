// Shared pieces of the slab-solver tests: the solid bar's manager and the grid-point accessors.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "elliptic/ellipticbvpsetupdata.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"
#include "postprocess/genptdata_ppwtens.h"
#include "support/postprocess/gridmeshes.h"
#include "tensor/phytensor.h"

namespace qb::slabtest {

// The manager of the one-dimensional bar: an interval mesh "line.meshn" in the working folder,
// the run folder "../outputR", one real frequency (wbase 1.7, displacement only), an order-2 grid
// and one solid physics with the essential bar load 10020, solved by GMRES for A p without
// adaptivity, restore or continuous-time solution.
inline void setUpBarManager(WaveSlabSolverManager& m) {
  qbtest::writeIntervalMesh("line");
  std::filesystem::create_directory("../outputR");
  m.runName = "R";
  std::istringstream config("{ wbase 1.7 useOnlyU y }");
  readWaveHoltzConfig(config, m.whpdeConfig);
  std::istringstream init("{ meshName line.meshn spaceDim 1 order { 2 } }");
  init >> m.gridInitializer;
  m.spatialMeshName = "line.meshn";
  m.spaceDim = 1;
  m.crdSz = 4;
  m.numPhysicsManagers = 1;
  m.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
  m.physicsManagers[0]->ft = pt_SL;
  m.physicsManagers[0]->loadNumber = 10020;
  m.physicsManagers[0]->complexST = cm_realAll;
  m.physicsManagers[0]->setSpaceDim(1);
  m.analysisType = at_Ap;
  m.matrixSolveType = mst_GMRES;
  m.la_adaptiveT = lad_noAdaptive;
  m.continuousTimeSln = false;
  m.simpleOperation = false;
}

inline GenPtData_PPWTens& dataOf(SpatialPt* p) {
  return dynamic_cast<GenPtData_PPWTens&>(*p->gpd);
}

inline vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

// The tensor positions of physics 0 that a slab's residual covers.
inline std::vector<int> residualPositions(const WaveSlabSolverOneInstant& instant) {
  const WaveHoltzOtherPDEConfig& c = instant.wssManager->whpdeConfig;
  std::vector<int> list;
  for (const EllipticBVPSln& sln : instant.ellipticManagers[0]->slns) {
    if (sln.gridSubInd[ri_real] >= 0 && c.b_factor4Residual_val)
      list.push_back(sln.gridSubInd[ri_real]);
    if (sln.gridSubInd[ri_imag] >= 0 && c.b_factor4Residual_DT)
      list.push_back(sln.gridSubInd[ri_imag]);
  }
  return list;
}

}  // namespace qb::slabtest
