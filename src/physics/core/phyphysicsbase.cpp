/*
 * Supplies what a physics does when a derived class says nothing else, and the material, flag and
 * frame lookups that physics share. The defaults come in two kinds: neutral ones that do nothing
 * or return a fixed answer, and ones that stop because no neutral result exists. Lookups start
 * from subConfigIndex, which selects an entry of the global phyConf, so the run configuration has
 * to be in place first. Material values and flags come from the material database when there is
 * one, otherwise from the descriptor data, and last from the physics' own functions; values then
 * pass through changeFrame when the caller's frame differs. One larger routine, compareWithBase,
 * writes the incident wave into the field values at a point.
 */
#include "physics/core/phyphysicsbase.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "incident/physcatteringincident.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

// Stops instead of returning a null, so callers use the reference without a test of their own. The
// reference points into phyConf and is good only as long as that configuration stays in place.
PhySubConfig& subConfigOfPhysics(int subConfigIndex) {
  QB_CHECK(phyConf != nullptr,
           "a physics asked its sub-configuration without a run configuration\n");
  const auto& subConfigs = phyConf->subConf;
  // The range tests come first, so the subscript in the last one is reached only with a valid
  // index. With three sub-configurations, 0 to 2 pass if their entry is set, while -1 and 3 stop.
  // The cast to int keeps the comparison signed.
  QB_CHECK(subConfigIndex >= 0 && subConfigIndex < static_cast<int>(subConfigs.size()) &&
               subConfigs[subConfigIndex] != nullptr,
           "a physics asked for sub-configuration " + std::to_string(subConfigIndex) +
               ", which the run does not have\n");
  return *subConfigs[subConfigIndex];
}

namespace {

// ---- material and descriptor queries ----

// The material database of the sub-configuration's material holder, or null.
PhyMatPtDatabase* materialDatabaseOf(int subConfigIndex) {
  // Absence is an ordinary answer here, unlike in subConfigOfPhysics: a null sends the callers on
  // to the descriptor data. This list has its own length, so the index is tested against it
  // separately.
  if (phyConf == nullptr || subConfigIndex < 0 ||
      subConfigIndex >= static_cast<int>(phyConf->subConfig4MatDB.size()))
    return nullptr;
  const PhySubConfig4MatDB* holder = phyConf->subConfig4MatDB[subConfigIndex];
  // The holder keeps ownership; callers get a borrowed pointer and must not delete it.
  return holder == nullptr ? nullptr : holder->matPtDatabase.get();
}

// The point's own material record of this physics for the cell whose descriptor is desc (the
// interior or a facet of the point), or null.
PhyMatPtData* pointMaterialRecord(const ptCoords& crds, const GPDescriptor& desc, int slot) {
  // A point without material values of its own gives null, and the callers then search the
  // database by descriptor.
  const PhyCellMatData* cellData = crds.materialValues.get();
  if (cellData == nullptr)
    return nullptr;
  const int numFacets = static_cast<int>(crds.eCrdFacet.size());
  // Index -1 is the interior and 0 onwards are the facets, so a point with two facets is tried as
  // -1, 0, 1. The interior comes first and wins when a facet carries the same descriptor.
  for (int e = -1; e < numFacets; ++e) {
    const GPDescriptor* cellDesc = crds.getGPDescriptor(e);
    // Descriptors are compared by content, not by address. The first match ends the search
    // whatever getEntry gives for it; later facets are not tried.
    if (cellDesc != nullptr && *cellDesc == desc)
      return cellData->getEntry(0, e, slot);
  }
  return nullptr;
}

// The run's space dimension (material values are spatial tensors) and its space-time dimension,
// as the elements have it (flag data).
int spaceDimension() { return std::max(currentCoordinateFacts().spaceDim, 0); }
// Time counts as one more dimension: two space dimensions with time give 3. A negative spaceDim is
// taken as 0 first, so with time the result is 1.
int spaceTimeDimension() { return spaceDimension() + (currentCoordinateFacts().hasTime ? 1 : 0); }

// The point's local frame as rows of basis vectors; a point without one stops, naming what was
// to be rotated.
vTensorArray2<double> localFrameOf(const ptCoords& crds, const GPDescriptor& desc, int key) {
  const PhyGeomInterface* geom = crds.gpi.get();
  // Three things can be lacking: the geometry record, its mark that a local frame exists, or the
  // basis vectors themselves. Each means that no rotation can be formed, and going on would hand
  // back a value in the wrong frame.
  if (geom == nullptr || !geom->hasLocalCoord || geom->localCoordBasis.empty()) {
    std::ostringstream text;
    text << "material value " << key << " of descriptor " << desc.getFlag()
         << " cannot change frame: the point has no local frame\n";
    QB_FATAL(text.str());
  }
  const std::vector<std::vector<double>>& basis = geom->localCoordBasis;
  // R(i) is the i-th basis vector and R(i)(j) its j-th component. For a plane frame turned by 90
  // degrees the rows are (0, 1) and (-1, 0). Each row takes the length of its own vector.
  vTensorArray2<double> R(static_cast<int>(basis.size()));
  for (std::size_t i = 0; i < basis.size(); ++i) {
    R(static_cast<int>(i)).resize(static_cast<int>(basis[i].size()));
    for (std::size_t j = 0; j < basis[i].size(); ++j)
      R(static_cast<int>(i))(static_cast<int>(j)) = basis[i][j];
  }
  return R;
}

// value given in frame `from` (0 Cartesian, otherwise local) into frame `to`.
void changeFrame(const vTensor<double>& value, int from, int to, const ptCoords& crds,
                 const GPDescriptor& desc, int key, vTensor<double>& target) {
  // Only Cartesian against local matters: every nonzero number means the point's one local frame,
  // so 1 to 2 is a plain copy just as 0 to 0 is. Empty values are copied here too, because the
  // rotations below go through value.data.
  if ((from != 0) == (to != 0) || value.isEmpty()) {
    target = value;
    return;
  }
  // Fetched only once a rotation is certain, since localFrameOf stops for a point without a frame.
  // Requests that stay in one frame therefore work at such points as well.
  const vTensorArray2<double> R = localFrameOf(crds, desc, key);
  if (to != 0) {
    value.data->Rotate(target, R);
  } else {
    // RotateBack is called on target's own data, which an empty target does not have; the
    // assignment supplies it before the call.
    target = value;
    target.data->RotateBack(value, R);
  }
}

} // namespace

// Members release themselves in reverse order of declaration.
PhyPhysics::~PhyPhysics() = default;

// The term hooks from here to addTerms_PostProcess_boundaryT cover three stages with five cell
// types each. They ignore their arguments, add nothing and answer false, so a physics overrides
// just the combinations for which it has terms.
bool PhyPhysics::addTerms_InitialGuess_Interior(double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_inflowT(double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_outflowT(double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_interiorT(double, int, ptCoords&, CellBasisValues&,
                                                 const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_InitialGuess_boundaryT(double, int, ptCoords&, CellBasisValues&,
                                                 const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_Interior(double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_inflowT(double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_outflowT(double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_interiorT(double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PreAssembly_boundaryT(double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_Interior(double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_inflowT(double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_outflowT(double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_interiorT(double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

bool PhyPhysics::addTerms_PostProcess_boundaryT(double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return false;
}

// Both exact-solution defaults return 0 and leave the vector of values as it was passed in, so its
// old content must not be read as a result.
int PhyPhysics::computeExactSolutionExtraValues(ptCoords&, PhyFieldVals&, int, PhyIntCellBASE*,
                                                CellBasisValues&, std::vector<vTensor<double>>&,
                                                intStage) {
  return 0;
}

int PhyPhysics::computeExactSolutionValuesAt(ptCoords&, PhyFieldVals&, int, PhyIntCellBASE*,
                                             CellBasisValues&, std::vector<vTensor<double>>&,
                                             intStage) {
  return 0;
}

// Forwards to getFieldList, so what happens to the list is decided there. The version in this
// class clears it first, and entries the caller had already put in are lost.
int PhyPhysics::callGetFieldList(std::vector<PhyFldC>& fields) { return getFieldList(fields); }

// A factor of 1.0 leaves a product unchanged, so a physics that scales none of its terms needs
// none of these functions. An override for a facet kind has to consider its sdx and sdt variants
// separately, as neither calls the other.
double PhyPhysics::getTermFactor_Interior(int, double, int, ptCoords&, CellBasisValues&,
                                          const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_inflowT_sdx(int, double, int, ptCoords&, CellBasisValues&,
                                             const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_inflowT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                             const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_outflowT_sdx(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_outflowT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_interiorT_sdx(int, double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_interiorT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_boundaryT_sdx(int, double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

double PhyPhysics::getTermFactor_boundaryT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                               const FacetCrdFlags&, PhyFieldVals&) {
  return 1.0;
}

// The begin and end hooks of the stages do no work and answer true. An override replaces the whole
// hook, and there is nothing in these bodies that it would have to call.
bool PhyPhysics::beginStage_InitialGuess() { return true; }

bool PhyPhysics::endStage_InitialGuess() { return true; }

bool PhyPhysics::beginStage_PreAssembly() { return true; }

bool PhyPhysics::endStage_PreAssembly() { return true; }

bool PhyPhysics::beginStage_Assembly() { return true; }

bool PhyPhysics::endStage_Assembly() { return true; }

bool PhyPhysics::endStage_PostSol() { return true; }

bool PhyPhysics::beginStage_PostProcess() { return true; }

bool PhyPhysics::endStage_PostProcess() { return true; }

// The computations from here to Compute_Val_dampingF may be requested from a physics that does not
// have the field. They then write nothing: cVal and rVal keep what they held, and no error is
// raised.
void PhyPhysics::Compute_Proj_Disp(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {}

void PhyPhysics::Compute_Visual_Disp(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {}

void PhyPhysics::Compute_Val_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
}

void PhyPhysics::Compute_DT_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_DX_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_StrnL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {}

void PhyPhysics::Compute_DT_StrnL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {}

void PhyPhysics::Compute_Val_plm(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
}

void PhyPhysics::Compute_DT_plm(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {}

void PhyPhysics::Compute_Val_StrsL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {}

void PhyPhysics::Compute_Div_StrsL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {}

void PhyPhysics::Compute_Val_StrsElasL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                       int) {}

void PhyPhysics::Compute_Div_StrsElasL(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                       int) {}

void PhyPhysics::Compute_Val_Rho(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
}

void PhyPhysics::Compute_Val_uEnergy(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {}

void PhyPhysics::Compute_Val_kEnergy(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {}

void PhyPhysics::Compute_Val_tEnergy(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {}

void PhyPhysics::Compute_Val_dampingF(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                      int) {}

// From here to Compute_Val_BDM a computation that the physics has not provided stops the run.
// Returning quietly would leave the entry unset or still holding an earlier value, and the caller
// could not tell it from a result.
void PhyPhysics::Compute_Val_EME(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMEi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMH(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMHi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMHfX(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMD(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMDi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMDt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMB(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMBi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMBt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMD(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMDi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMDt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMB(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMBi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DT_EMBt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMJE(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMJH(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Div_EMJE(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Div_EMJH(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMu(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMui(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMut(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMut(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMut(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMuEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                    int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMuEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                      int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMuHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                    int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMuHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                      int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMS(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMSi(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                  int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Star_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                   int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_StarMV_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Visual_EMSt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Visual_EMEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Visual_EMHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                     int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DTVisual_EMEt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                       int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_DTVisual_EMHt(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq,
                                       int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_dS_RTEI(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

void PhyPhysics::Compute_Val_BDM(ptCoords&, PhyFieldVals&, CellBasisValues&, int, ValDValReq, int) {
  QB_FATAL("derived physics must provide virtual function\n");
}

// The facet, boundary and interior computations of the initial guess answer false because they
// have done nothing; an override returns true once its values are in place.
bool PhyPhysics::Compute_Facet_outflowT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&,
                                                     int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Facet_interiorT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&,
                                                      int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Facet_boundaryT_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&,
                                                      int, int, const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Bndry_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int,
                                            const FacetCrdFlags&) {
  return false;
}

bool PhyPhysics::Compute_Interior_InitialGuess(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                               int) {
  return false;
}

// Empty rather than fatal, so a physics without such terms can be asked for them and its field
// values stay as they are.
void PhyPhysics::Compute_ADEInteriorTerms(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                          ValDValReq, int) {}

// With false the four flags are left as the caller passed them, so they carry no information and
// should not be read.
bool PhyPhysics::getPatchInitFlags(std::array<int, 4>&) { return false; }

// Initial values have no neutral default, so a physics without its own version stops here.
// Compute_InitialConditionPost, next to it, is optional and does nothing unless overridden.
bool PhyPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                 const std::vector<PhyFldC>&, ptCoords&,
                                                 PhyFieldVals&, CellBasisValues&, intStage) {
  QB_FATAL("function should be provided by derived class!\n");
}

void PhyPhysics::Compute_InitialConditionPost(const std::vector<double>&,
                                              const std::vector<PhyFldC>&, ptCoords&, PhyFieldVals&,
                                              CellBasisValues&, intStage) {}

// The list is neither filled nor cleared: entries that the caller put in before the call are still
// there afterwards.
void PhyPhysics::getKinematicDampingFields(std::vector<PhyFldC>&) {}

bool PhyPhysics::Compute_NonverticalBoundaryFlux(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                                 ValDValReq, int) {
  QB_FATAL("Derived physics must provide this function to compute fluxes on nonvertical physics. "
           "Refer to this function in SLPhysics.\n");
}

void PhyPhysics::getImpedanceData(const GPDescriptor&, ptCoords&, int, PhyImpedanceData&) {
  QB_FATAL("Subclass must provide the virtual function, see SLPhysics\n");
}

// Stops rather than returning with both maps untouched, because a caller could not tell missing
// boundary values from a boundary that prescribes none.
void PhyPhysics::Compute_BCValues(const GPDescriptor&, const GPDescriptor&, ptCoords&,
                                  const std::vector<PhyFldC>&,
                                  std::map<PhyFldC, vTensor<double>>&,
                                  std::map<PhyFldC, vTensor<int>>&, int, bool, int,
                                  const std::vector<double>&) {
  QB_FATAL("function should be provided by derived class!\n");
}

void PhyPhysics::prepareSourceTerm(ptCoords&, PhyFieldVals&, int) {}

// The answer false goes with untouched field values: this class has no source term to compute, and
// prepareSourceTerm accordingly has nothing to prepare.
bool PhyPhysics::Compute_SourceTermPhysics(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                           ValDValReq, int, intStage) {
  return false;
}

// hasDescriptorDataA returns this number when the descriptor data defines no source, in the place
// where it would otherwise return the coordinate system of the source. The default 0 thus means
// Cartesian, as in changeFrame.
int PhyPhysics::getIntegerHookA(const GPDescriptor&) { return 0; }

bool PhyPhysics::Compute_PointValues_EM(const GPDescriptor&, ptCoords&, PhyFieldVals&,
                                        CellBasisValues&, int, int, intStage, int,
                                        PhyPointValueMap&) {
  return false;
}

// Asks the physics for one key at a time through getMatDBScalarPhysics. The outcome is split in
// two: found runs parallel to keys, while target is a map by key. Values are stored as the physics
// gives them; changing the frame is left to getMatDBValues.
void PhyPhysics::getMatDBValuesBase(const GPDescriptor& desc, ptCoords& crds, int kind, int frame,
                                    const std::vector<int>& keys, const std::vector<int>& keyArgs,
                                    std::vector<bool>& found,
                                    std::map<int, vTensor<double>>& target) {
  // Drops the answers of an earlier call and fits the length to this request. The target map is
  // not cleared, so an old entry may remain under an unanswered key; found is what tells.
  found.assign(keys.size(), false);
  // Only answered keys get an entry, under the key itself.
  vTensor<double> value;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Keys beyond the end of keyArgs get 0. With keys {5, 7, 9} and keyArgs {2} the extras are 2,
    // 0 and 0; an empty keyArgs, as getMatDBValues passes it, gives 0 throughout.
    const int extra = i < keyArgs.size() ? keyArgs[i] : 0;
    // A new empty tensor for each key, so that the shape or values left by the previous key cannot
    // show up in the answer to this one.
    value = vTensor<double>();
    if (getMatDBScalarPhysics(desc, crds, kind, keys[i], value, frame, extra)) {
      found[i] = true;
      // A key that occurs twice is asked twice and the later answer replaces the earlier. With
      // keys {5, 5} and extras {1, 2}, target[5] holds the value for extra 2 although both found
      // entries are true.
      target[keys[i]] = value;
    }
  }
}

// getMatDBValues and getMatDBScalar end here when the sub-configuration has no material database
// and the descriptor defines no material data. A physics that can run that way must override it,
// returning false for keys it does not know.
bool PhyPhysics::getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int, vTensor<double>&,
                                       int, int) {
  QB_FATAL("function should be provided by the derived class!\n");
}

// Names the frame in which getMatDBScalarPhysics delivers its values, 0 being Cartesian. The two
// belong together: a physics that answers in the local frame must override both, or changeFrame
// will rotate the wrong way or not at all.
int PhyPhysics::getIntegerHookB(const GPDescriptor&) { return 0; }

// The last source that getMatFlags tries. An override receives the type and entry found by
// getFlagDataType2 and should allow for a null entry.
bool PhyPhysics::getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*, int,
                                    vTensor<int>&) {
  QB_FATAL("function should be provided by the derived class!\n");
}

double PhyPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) {
  QB_FATAL("Function should be provided at derived class level!\n");
}

// ---- point operations whose bodies come with the point values and secondary values ----

namespace {

// The incident part of one field: zero everywhere but the component that carries the wave
// (vector entry, matrix entry (component, 0), or the scalar itself).
void placeIncidentValue(vTensor<double>& target, int component, double value) {
  // Writes a single entry, so the target must already have its shape and be zeroed. A vector of
  // three with component 1 and value 2.5 becomes (0, 2.5, 0); a scalar ignores the component.
  switch (target.getOrder()) {
    case 0:
      target() = value;
      break;
    case 1:
      target(component) = value;
      break;
    case 2:
      target(component, 0) = value;
      break;
    default:
      QB_FATAL("Update the function\n");
  }
}

}  // namespace

// The incident wave is the known part of the field on a marked side: its values are written into
// the incident entries of the two primary fields, which the star values then add or remove.
bool PhyPhysics::compareWithBase(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, ValDValReq req, int side, int rT,
                                 compT baseCT, compT incidentCT) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const IncidentWaveC* wave = sub.incidentWave.get();
  // Without an incident wave there is nothing to add, and this counts as success. The incident
  // entries are then not created or reset.
  if (wave == nullptr) return true;
  // Kept between calls: nothing is allocated per point once warm.
  thread_local std::vector<PhyFldC> primary;
  thread_local VECTOR space;
  // The list survives from the previous call on this thread, so it has to be emptied; clear keeps
  // its capacity, which is what saves the allocation.
  primary.clear();
  sub.getPrimaryFieldKeys(primary);
  // The wave delivers two values and targets has two slots, so further primary fields are ignored.
  // With a single primary field only the first value is used.
  const std::size_t numFields = std::min<std::size_t>(primary.size(), 2);

  const ValDValReq valuesOnly{true, false};
  vTensor<double>* targets[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < numFields; ++i) {
    const phyF field = primary[i].phyF;
    const PhyFldC base(field, baseCT);
    // The base value serves only as the model for the shape of the incident entry. It is computed
    // on demand, without derivatives and in cVal alone (rT 0). With no parent element it has to be
    // there already.
    if (!fldVals.cVal.hasValue(base, side) && peParent != nullptr)
      peParent->computeFieldValue(crds, fldVals, basisShapes, side, baseCT, field, valuesOnly, 0);
    vTensor<double>* value = nullptr;
    // Looked up again after the computation, since that may have produced nothing or may have been
    // skipped for lack of a parent. Without a shape the incident entry cannot be built.
    if (!fldVals.cVal.findFieldValue(base, side, value) || value->isEmpty())
      QB_FATAL("The base (FEM) solution is NULL. Needed to be set up before getting to this "
               "function.\n");
    vTensor<double>& target = fldVals.cVal.getFieldValue(PhyFldC(field, incidentCT), side);
    // An entry of another shape, or one whose storage another entry sees, gets storage of its
    // own; otherwise it is reused, so nothing is allocated per point.
    if (!target.sameShape(*value) || target.sharesStorage()) {
      target.clear();
      target.setShapeLike(*value);
    }
    // A reused entry still holds the wave of the previous point, and placeIncidentValue sets only
    // one component, so the rest must be zeroed here.
    target.setValue(0.0);
    // The pointer is used after this loop has ended, so fetching the entry of the second field
    // must not move that of the first.
    targets[i] = &target;
  }

  crds.update();
  // One call gives both parts: the space coordinates go into the vector and the time is the
  // result. The coordinates are updated just before, so the wave is evaluated at the point's
  // current position.
  const double t = crds.XC.getSpaceAndTime(space);
  double first = 0.0, second = 0.0;
  int firstComponent = 0, secondComponent = 0;
  wave->getIncidentValue(space, t, first, second, firstComponent, secondComponent);
  // The first value goes to the first primary field and the second to the second. The order in
  // which getPrimaryFieldKeys lists the fields must therefore match the order in which
  // getIncidentValue returns its values.
  if (targets[0] != nullptr) placeIncidentValue(*targets[0], firstComponent, first);
  if (targets[1] != nullptr) placeIncidentValue(*targets[1], secondComponent, second);

  for (std::size_t i = 0; i < numFields; ++i) {
    const PhyFldC key(primary[i].phyF, incidentCT);
    // The incident wave does not depend on the unknowns: its derivatives are zero.
    if (req.derivative) {
      // Slot -1 is the interior and is touched only if bInterior is set; the others run from 0.
      // With bInterior and two elements, slots -1, 0 and 1 are set to zero.
      if (fldVals.cVal.bInterior) fldVals.cVal.getFieldDValue(key, side, -1).makeZero();
      for (int k = 0; k < fldVals.cVal.numFElements; ++k)
        fldVals.cVal.getFieldDValue(key, side, k).makeZero();
    }
    // The result is always made in cVal first, so frame modes 1 and 2 do the same here: both end
    // with a copy in rVal, and cVal is filled in either case.
    if (rT != 0) {
      fldVals.rVal.getFieldValue(key, side).assignValues(*targets[i]);
      if (req.derivative) {
        // rVal is asked for its own interior mark and element count instead of relying on those of
        // cVal, so the two sides may be set up differently.
        if (fldVals.rVal.bInterior) fldVals.rVal.getFieldDValue(key, side, -1).makeZero();
        for (int k = 0; k < fldVals.rVal.numFElements; ++k)
          fldVals.rVal.getFieldDValue(key, side, k).makeZero();
      }
    }
  }
  return true;
}

// Having nothing to compute counts as done for this function, the flux divergence and the two star
// hooks below: they answer true and leave the field values unchanged.
bool PhyPhysics::Compute_CLFieldValues(const GPDescriptor&, ptCoords&, PhyFieldVals&,
                                       CellBasisValues&, int, int, intStage) {
  return true;
}

bool PhyPhysics::Compute_CLFluxDivergence(const GPDescriptor&, ptCoords&, PhyFieldVals&,
                                          CellBasisValues&, int, int, intStage) {
  return true;
}

bool PhyPhysics::preStarHook(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  return true;
}

bool PhyPhysics::preStarHook2(ptCoords&, PhyFieldVals&, CellBasisValues&, int, int, intStage) {
  return true;
}

void PhyPhysics::Compute_CLTerm(PhyTensorField&, ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                ValDValReq) {
  QB_FATAL("derived class should provide the function!\n");
}

void PhyPhysics::scalarInputHook(int, double) {}

// Lists the fields in the order of tensorFld, each with the computation type Val. The count
// returned is numTFields and not the length of the list, so whoever changes tensorFld must keep
// the two equal.
int PhyPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  for (const PhyTensorField& field : tensorFld)
    fields.emplace_back(field.pFld, Val);
  return numTFields;
}

double PhyPhysics::getScalarParameter(int) { return 0.0; }

int PhyPhysics::getMaxAdaptiveOrder() { return -1; }

// The hooks numbered 0 to 4 are empty. This one takes its number by reference and leaves it
// unchanged, so the caller goes on with the value it passed in.
void PhyPhysics::advDiffHook0(double&, void*, void*) {}

void PhyPhysics::advDiffHook1(void*, void*, double) {}

void PhyPhysics::advDiffHook2(PhyConstraintRegistry&, int) {}

void PhyPhysics::advDiffHook3(PhyConstraintRegistry&) {}

void PhyPhysics::advDiffHook4(void*, void*, void*, void*) {}

// Frees the coefficient storage of each component but keeps the tensors themselves, with their
// shape and number of components. Code that runs afterwards must not read the coefficients until
// they have been set up again.
void PhyPhysics::releaseFieldTensors() {
  for (PhyTensorField& field : tensorFld) {
    // An empty tensor has no components to visit, so its field is passed over.
    if (field.fieldTensor.isEmpty())
      continue;
    const int n = field.fieldTensor.numComponents();
    for (int k = 0; k < n; ++k)
      field.fieldTensor[k].pCoef.free();
  }
}

void PhyPhysics::getStiffness(const GPDescriptor&, ptCoords&, vTensor<double>&) {
  QB_FATAL("Subclass must provide the function\n");
}

int PhyPhysics::initSubConfigData() { return -1; }

// Answers true without writing the measure, so the caller's number stays what it was before the
// call.
bool PhyPhysics::getConvergenceMeasure(double&) { return true; }

void PhyPhysics::updateStageRecords() {}

// The stiffness tensor is allocated on first use and refilled on later calls, so a side can be set
// again for the next point. getStiffness stops in this class, which means that only a physics
// overriding it can take part in an interface.
void PhyPhysics::setInterfaceSideData(int, const GPDescriptor& desc, ptCoords& crds,
                                      SLInterfaceSideData& sideData) {
  if (!sideData.stiffness)
    sideData.stiffness = std::make_unique<vTensor<double>>();
  getStiffness(desc, crds, *sideData.stiffness);
  // Stored together with the stiffness so that both describe the same material; a call with
  // another descriptor replaces the two.
  sideData.materialDescriptor = desc;
}

// Writes a labelled dump for reading. The pointers are printed as addresses, so two runs with
// equal data can still give different text.
std::ostream& operator<<(std::ostream& out, const PhyPhysics& physics) {
  out << "peParent\t" << static_cast<const void*>(physics.peParent) << "\n";
  out << "physicsDof\n" << physics.physicsDof;
  out << "maxPhysicsOrder\t";
  printAlphaBeta(out, physics.maxPhysicsOrder);
  out << "\tphyLocInElement\t" << physics.phyLocInElement << "\tsubConfigIndex\t"
      << physics.subConfigIndex << "\n";
  out << "numTFields\t" << physics.numTFields << "\n";
  for (std::size_t i = 0; i < physics.tensorFld.size(); ++i) {
    const PhyTensorField& field = physics.tensorFld[i];
    out << "i" << i << "\n";
    out << "pp\t" << static_cast<const void*>(field.pp) << "\n";
    out << "tenFDof\t" << field.tenFDof;
    out << "\tmaxTenFOrder\t";
    printAlphaBeta(out, field.maxTenFOrder);
    out << "\tcrdSys\t" << field.crdSys << "\tpFld\t" << static_cast<int>(field.pFld)
        << "\tpFldFlux\t" << static_cast<int>(field.pFldFlux) << "\n";
    out << "num_physicsFs\t" << field.num_physicsFs << "\n";
    out << "fld_mnmxsrc\t" << field.fld_mnmxsrc << "\n";
    // An empty tensor gets a fixed word instead of going through its own output operator, which
    // keeps one entry per field in the dump.
    if (field.fieldTensor.isEmpty())
      out << "NULLTENSOR";
    else
      out << field.fieldTensor;
    out << "\n";
  }
  out << "scaling_val\t" << physics.scaling_val << "\n";
  return out;
}

} // namespace qb

namespace qb {

// Looks up several material values at once. Unanswered keys are reported through found and raise
// no error. The index into target depends on the source: for keys {7, 3} with only 3 known, the
// value is target[1] from a database and target[3] otherwise.
void PhyPhysics::getMatDBValues(const GPDescriptor& desc, ptCoords& crds, int component,
                                const std::vector<int>& keys, std::vector<bool>& found,
                                std::map<int, vTensor<double>>& target, int frame) {
  // Sized before any source is tried, so the early return for a missing record leaves a complete
  // list of false.
  found.assign(keys.size(), false);
  // A database, once present, is the only source: a descriptor or key that it lacks is reported as
  // not found, and neither the descriptor data nor the physics is asked.
  if (PhyMatPtDatabase* database = materialDatabaseOf(subConfigIndex)) {
    // Tested before any record is looked up, so on this path every request for a local frame
    // stops, even where the point has a record of its own.
    if (frame != 0)
      QB_FATAL("This is a bug at the moment, since database values are only in Cart system\n");
    // The point's own record takes precedence, as it can differ from the general one for the
    // descriptor; the database is searched only when the point has none.
    const PhyMatPtData* record = pointMaterialRecord(crds, desc, phyLocInElement);
    if (record == nullptr)
      record = database->findData(desc);
    if (record == nullptr)
      return;
    // Values land at their positions in the request.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto it = record->properties.find(keys[i]);
      if (it == record->properties.end())
        continue;
      target[static_cast<int>(i)] = it->second;
      found[i] = true;
    }
    return;
  }
  // Descriptor data, then the physics itself, keyed by the property keys; each in its own frame.
  std::map<int, vTensor<double>> stored;
  int storedFrame = 0;
  const PhyDescriptorData& data = subConfigOfPhysics(subConfigIndex).descData;
  // The choice is made once for the descriptor and not per key. If it defines material data but
  // lacks one of the keys, that key stays unanswered and the physics is not asked for it.
  if (data.definesData(desc, fdk_matData)) {
    std::vector<bool> bits;
    data.evaluateFlagDataList(desc, &crds, keys, bits, stored, spaceDimension());
    // The answer list may be shorter than the request; keys beyond its end keep the false set at
    // the start.
    for (std::size_t i = 0; i < keys.size() && i < bits.size(); ++i)
      found[i] = bits[i];
    storedFrame = data.getCrdSysMatProp(desc);
  } else {
    // The physics is told the requested frame, yet its values are taken to be in the frame that
    // getIntegerHookB names. They are rotated below if that is not the requested one.
    getMatDBValuesBase(desc, crds, component, frame, keys, std::vector<int>(), found, stored);
    storedFrame = getIntegerHookB(desc);
  }
  // Unanswered keys are skipped before the subscripts, which would otherwise create empty entries
  // in both maps. Such a key also never asks for the local frame, so it cannot stop the run.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!found[i])
      continue;
    changeFrame(stored[keys[i]], storedFrame, frame, crds, desc, keys[i], target[keys[i]]);
  }
}

// The single-key form, with the same order of sources as getMatDBValues. The result is false for
// an unknown key, and target is then left as it was. The kind matters only when the physics itself
// answers; at a point with fewer than two facets, 1 is turned into 0.
bool PhyPhysics::getMatDBScalar(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                                vTensor<double>& target, int frame, int extra) {
  // The second cell only exists where the point lies on a facet between two cells.
  if (kind == 1 && crds.eCrdFacet.size() < 2)
    kind = 0;
  if (PhyMatPtDatabase* database = materialDatabaseOf(subConfigIndex)) {
    const PhyMatPtData* record = pointMaterialRecord(crds, desc, phyLocInElement);
    if (record == nullptr) {
      // A local frame is refused only when the value would have to come from the general database
      // record. The point's own record may be asked for in either frame, because it is rotated
      // further down.
      if (frame != 0)
        QB_FATAL("This is a bug at the moment, since database values are only in Cart system\n");
      record = database->findData(desc);
    }
    if (record == nullptr)
      return false;
    const auto it = record->properties.find(key);
    if (it == record->properties.end())
      return false;
    // Records are Cartesian, hence the 0. A nonzero frame gets this far only with the point's own
    // record, and the point must then have a local frame.
    changeFrame(it->second, 0, frame, crds, desc, key, target);
    return true;
  }
  // The answer is collected in a local tensor first, so that target changes only after a value has
  // been found and put into the right frame.
  vTensor<double> stored;
  int storedFrame = 0;
  bool found = false;
  const PhyDescriptorData& data = subConfigOfPhysics(subConfigIndex).descData;
  if (data.definesData(desc, fdk_matData)) {
    // Material values are spatial tensors, so the dimension passed is that of space without time;
    // getMatFlags passes the space-time dimension for its flags.
    found = data.evaluateMatData(desc, &crds, key, stored, spaceDimension());
    storedFrame = data.getCrdSysMatProp(desc);
  } else {
    found = getMatDBScalarPhysics(desc, crds, kind, key, stored, frame, extra);
    storedFrame = getIntegerHookB(desc);
  }
  // Rotating only what was found lets a point without a local frame be asked about an unknown key
  // and simply get false.
  if (found)
    changeFrame(stored, storedFrame, frame, crds, desc, key, target);
  return found;
}

// Flags are integers and are not rotated. No point is passed in, so the database record is found
// by descriptor alone and a point's own record plays no part.
bool PhyPhysics::getMatFlags(const GPDescriptor& desc, int outputFlag, int flagKey,
                             vTensor<int>& target) {
  if (PhyMatPtDatabase* database = materialDatabaseOf(subConfigIndex)) {
    const PhyMatPtData* record = database->findData(desc);
    if (record == nullptr)
      return false;
    const auto it = record->flags.find(flagKey);
    if (it == record->flags.end())
      return false;
    target = it->second;
    return true;
  }
  const PhyDescriptorData& data = subConfigOfPhysics(subConfigIndex).descData;
  // Both conditions must hold to finish here. A descriptor that defines flag data but not this key
  // goes on to the physics, whereas for material values the descriptor data has the last word.
  if (data.definesData(desc, fdk_matFlag) &&
      data.evaluateFlagData(desc, nullptr, flagKey, target, spaceTimeDimension()))
    return true;
  // Tried in the order (2, first value), (2, 0), (0, 2), (0, 1), (0, 0).
  const FlagDataEntry* entry = nullptr;
  // The entry is null until this call sets it, and it is handed on to the physics as it comes
  // back.
  const int type = data.getFlagDataType2(desc, entry);
  return getMatFlagsPhysics(desc, outputFlag, type, entry, flagKey, target);
}

// The answer is a coordinate frame and not a yes or no: 0 for Cartesian, nonzero for local. A
// reference solution (mode 1) decides before anything else, then the boundary data of the
// descriptor, and last the polynomial solution.
int PhyPhysics::hasExactSolutionAt(const GPDescriptor& desc) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (sub.phyExactRefSlnsMode == 1)
    return sub.refSln.isLocalCoordinate() ? 1 : 0;
  if (sub.descData.definesData(desc, fdk_BC))
    return sub.descData.getCrdSysBC(desc);
  return hasPolySolnFldAt(desc);
}

// Gives the frame of the source data for this descriptor. A result of 0 means Cartesian and does
// not say that there is no source.
int PhyPhysics::hasDescriptorDataA(const GPDescriptor& desc) {
  const PhyDescriptorData& data = subConfigOfPhysics(subConfigIndex).descData;
  if (data.definesData(desc, fdk_Source))
    return data.getCrdSysSource(desc);
  return getIntegerHookA(desc);
}

// The frame of the material data, chosen just as getMatDBValues chooses storedFrame when there is
// no database. The two must stay in step, or values would be rotated from a frame they are not in.
int PhyPhysics::hasDescriptorDataB(const GPDescriptor& desc) {
  const PhyDescriptorData& data = subConfigOfPhysics(subConfigIndex).descData;
  if (data.definesData(desc, fdk_matData))
    return data.getCrdSysMatProp(desc);
  return getIntegerHookB(desc);
}

int PhyPhysics::hasPolySolnFldAt(const GPDescriptor& desc) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  // Tested here again because the function can be called directly; when it is reached through
  // hasExactSolutionAt the mode is already known to differ from 1.
  if (sub.phyExactRefSlnsMode == 1)
    return sub.refSln.isLocalCoordinate() ? 1 : 0;
  const PhyDescriptorData& data = sub.descData;
  if (data.genLoadT == 1 && data.polySolnFld != nullptr) {
    // The frame is recorded per descriptor, and one without a record stops. Assuming Cartesian
    // would give wrong components without any sign of it. Using find also keeps the lookup from
    // adding an entry to the map.
    const auto it = data.polySolnFld->bc_localCrd.find(desc);
    if (it == data.polySolnFld->bc_localCrd.end())
      QB_FATAL("(desc == "
               "phyConf->subConf[subConfigIndex]->descData.polySolnFld->localCoordinate.end())!\n");
    return it->second ? 1 : 0;
  }
  // With no polynomial field in use, an exact solution counts as Cartesian (0); without one the
  // answer is local (1).
  return sub.hasExactSolution() ? 0 : 1;
}

} // namespace qb
