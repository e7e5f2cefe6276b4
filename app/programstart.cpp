/*
 * Brings the process into the state that the rest of the program relies on: old start-up files
 * removed, the allocator set, and the functions of the upper libraries installed where the lower
 * ones look for them. quillbrookMain calls startProgram before it reads the first word, so the
 * side modes find the same services as a simulation, and a QuillbrookError raised here still
 * becomes an exit status.
 */
#include "app/programstart.h"

#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "elliptic/linearoperatordriver.h"
#include "functions/startupfiles.h"
#include "incident/physcatteringincident.h"
#include "linalg/lasparsesolve.h"
#include "mesh/runsimulation.h"
#include "mesh/sdgcell.h"
#include "numerics/simplexpowertables.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/cl/clphysics.h"
#include "physics/core/phycell.h"
#include "physics/core/phyintcell.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/diff/diffphysics.h"
#include "physics/dm/dmphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/ade.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/ode/odephysics.h"
#include "mesh/realphysicslink.h"
#include "physics/rte/rtephysics.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "postprocess/phypostprocessconfig.h"
#include "scriptgen/phyconfigmakergenerator.h"

namespace qb {

namespace {

// Lower libraries reach what upper ones define only through what these install.
void installLibraryServices() {
  // These calls do not depend on the command line: every start installs the full set, whichever
  // physics the script then uses.
  newMesh::installMeshCellQueries();
  installPhySubConfigs();
  installPhySubConfigServices();
  registerIncidentWave();
  installPointCoordinateOperations();
  installTensorFieldDXSymDT();
  registerPhysicsCore();
  registerIntCellPrinters();
  registerPhysicsDispatch();
  registerPhysicsPatch();
  installElementFieldsOperations();
  registerFieldValueIntegrands();
  registerPhysicsElement();
  installPpComputeFlagHandlers();
  installTensorOpTableFill();
  installNormValueEvaluator();
  PhyRefSln::installOptionDefaults();
  registerScriptGenerator();
  registerSLConstitutiveSetUp();
  registerSLSubConfig();
  registerSLPhysics();
  registerEMBase();
  registerEMPhysics();
  registerEMSubConfig();
  registerRTEPhysics();
  // Hands over the address of the output function itself, so the cell output can call it without
  // naming the library that defines it.
  setRadiativeCellOutput(&writeRTECellOutput);
  registerDMPhysics();
  registerFracture();
  registerDiffPhysics();
  registerCLPhysics();
  installSlabSolverServices();
  installAdvDiffReactionRoute();
  registerODEPhysics();
  registerRunDriver();
  registerPostProcess();
}

} // namespace

void startProgram() {
  // The debug files are made by their first write; none that an earlier run left may pass for
  // this run's.
  removeStartupFiles();
  // Follows the removal, so the file written here is not exposed to it.
  writeV2dFile();
  // Freed patch-solve memory stays in the process; a failure only costs page faults.
  configureAllocatorForPatchSolves();
  installLibraryServices();
}

}  // namespace qb
