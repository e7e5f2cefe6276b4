// The evaluation of an integration cell for one stage: the quadrature loop that fills the field
// values of each point through the integrand table and lets the cell's elements add their terms,
// the star-value settings of facet cells, and the assembly of the cell's local blocks into the
// patch system. Integrands are reached through ComputeIntegrand only, elements through the stage
// tables, so every physics is reached by a virtual call.
#include "physics/core/phyintcellassembly.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "common/commonclasses.h"
#include "common/fatalerror.h"
#include "common/keptmapnodes.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// The two hooks this file cannot supply itself. Both start null, and each is tested at the moment
// it is needed, so a run without radiative transfer never has to install them.
struct RadiativeCellOperations {
  RadiativeCellExclusion exclusion = nullptr;
  RadiativeAngularWeight angularWeight = nullptr;
};

// The record is a function-local static, so it is built on first use and can be reached during
// static initialization of other files.
RadiativeCellOperations& radiativeOperations() {
  static RadiativeCellOperations operations;
  return operations;
}

// Assigning a fresh record returns both pointers to null, after which a radiative-transfer run
// stops until they are installed again.
void clearRadiativeOperations() { radiativeOperations() = RadiativeCellOperations(); }

// Installed once per process by the radiative-transfer physics, like the dispatch tables.
const StateResetRegistrar kRadiativeCellOperationsReset(
    "radiative-transfer cell operations", StateScope::PerProcess, &clearRadiativeOperations);

// A missing run configuration counts as a run without radiative transfer.
bool runHasRadiativeTransfer() { return phyConf != nullptr && phyConf->hasRTE; }

bool radiativeExclusion(const PhyIntCellBASE& cell) {
  const RadiativeCellExclusion query = radiativeOperations().exclusion;
  if (query == nullptr)
    QB_FATAL("the radiative-transfer exclusion of integration cells is not available\n");
  return query(cell);
}

// The returned factor multiplies the quadrature weight of the point; it does not replace it.
double radiativeAngularWeight(const newMesh::CellH& cell, const ptCoords& point) {
  const RadiativeAngularWeight weight = radiativeOperations().angularWeight;
  if (weight == nullptr)
    QB_FATAL("the radiative-transfer angular weight of a point is not available\n");
  return weight(cell, point);
}

// Used in messages only. A cell without a mesh cell yields "(none)", so building an error text
// never asks a null handle for its ID.
std::string meshCellId(const PhyIntCellBASE& cell) {
  return cell.geomCellBase.IsNull() ? std::string("(none)")
                                    : std::to_string(cell.geomCellBase.GetID());
}

// Ends the run with the stage, side, mesh cell and element of the failure. A negative e_Index
// names the interior side, any other value the facet with that index.
[[noreturn]] void elementTermsFailed(const PhyIntCellBASE& cell, intStage s,
                                     const PhyElementBase& element, int e_Index) {
  std::ostringstream ids;
  element.printInteriorCellIDs(ids);
  QB_FATAL("the terms of stage " + std::to_string(static_cast<int>(s)) + " failed on the " +
           (e_Index < 0 ? std::string("interior") : "facet " + std::to_string(e_Index)) +
           " side of the integration cell of mesh cell " + meshCellId(cell) + ", element " +
           ids.str() + "\n");
}

// One system of the patch as a cell adds to it.
struct AssemblyTarget {
  // The pointers are borrowed from the patch and stay null for every stage except Assembly.
  SparsePatchSystem* system = nullptr;
  Eigen::VectorXd* residual = nullptr;
  Eigen::VectorXd* magnitudes = nullptr;  // nonlinear cells only
};

// Appends the block's entries row by row, zeros included. The caller has checked the block's
// place in the system.
void appendBlock(std::vector<SparsePatchSystem::Triplet>& triplets,
                 const blitz::Array<double, 2>& block, int rowOffset, int colOffset) {
  // Extents and lower bounds are read separately, so a block that does not start at index 0 is
  // still placed correctly. With rowOffset 10 and colOffset 20, the entry at i = 1, j = 2 becomes
  // the triplet (11, 22).
  const int rows = block.extent(0);
  const int cols = block.extent(1);
  const int r0 = block.lbound(0);
  const int c0 = block.lbound(1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      triplets.emplace_back(rowOffset + i, colOffset + j, block(r0 + i, c0 + j));
}

// Adds the values to consecutive entries of the target from offset on: three values at offset 6 go
// to entries 6, 7 and 8. The range test here is a debug check; computeStage tests the whole block
// beforehand.
void addVector(Eigen::VectorXd& target, const VECTOR& values, int offset) {
  const int n = values.extent(0);
  const int v0 = values.lbound(0);
  for (int i = 0; i < n; ++i) {
    QB_DEBUG_CHECK(offset + i >= 0 && offset + i < target.size(), "a residual entry outside the patch vector\n");
    target(offset + i) += values(v0 + i);
  }
}

// Sums absolute values, so contributions that cancel in the residual still show here: +5 from one
// cell and -5 from another leave 0 in the residual but 10 in the magnitudes.
void addMagnitudes(Eigen::VectorXd& target, const VECTOR& values, int offset) {
  const int n = values.extent(0);
  const int v0 = values.lbound(0);
  for (int i = 0; i < n; ++i) {
    QB_DEBUG_CHECK(offset + i >= 0 && offset + i < target.size(), "a residual entry outside the patch vector\n");
    target(offset + i) += std::fabs(values(v0 + i));
  }
}

}  // namespace

// The element of a link; the element class is the one implementation of its access interface.
PhyElementBase* elementOf(const IntCellBase& link) {
  // The cast is unchecked and relies on the link holding a PhyElementBase. A null link stays null,
  // which elementOrStop turns into a message.
  return static_cast<PhyElementBase*>(link.eh.peb);
}

PhyElementBase& elementOrStop(const IntCellBase& link, const char* which) {
  PhyElementBase* element = elementOf(link);
  if (element == nullptr)
    QB_FATAL(std::string("the ") + which + " element of an integration cell is not available\n");
  return *element;
}

PhyPatch& patchOf(const PhyIntCellBASE& cell) {
  QB_CHECK(cell.phyPatch != nullptr, "the integration cell is not attached to a patch\n");
  return *cell.phyPatch;
}

// Works on a point other than the cell's own. The run configuration is dereferenced at the end, so
// it must be set before the call.
void takeCellLocalFrame(const PhyIntCellBASE& cell, ptCoords& point) {
  ptCoords* own = cell.cellCrds.get();
  if (own == nullptr || &point == own) return;
  PhyMatPtEvaluator* instance = own->materialInstance.get();
  if (instance == nullptr) return;
  // Cached material values belong to the instance that produced them. When the instance changes
  // they are cleared and marked not done, otherwise the point would keep results of the former
  // one.
  if (point.materialInstance.get() != instance) {
    point.materialInstance.share(instance);
    point.materialValues.clear(-1);
    point.materialDone = false;
  }
  // The rotation comes from the geometry of the cell's own point, and a null is passed when that
  // geometry has no local coordinates.
  const PhyGeomInterface* geom = own->gpi.get();
  point.getMaterialPointData(cell.usesLocalFrame() ? 1 : 0,
                             geom != nullptr && geom->hasLocalCoord ? &geom->localCoordRotation
                                                                    : nullptr,
                             *phyConf);
}

// Each call overwrites both hooks, so passing null for one uninstalls that one even if it was set
// before.
void setRadiativeTransferCellOperations(RadiativeCellExclusion exclusion,
                                        RadiativeAngularWeight angularWeight) {
  radiativeOperations().exclusion = exclusion;
  radiativeOperations().angularWeight = angularWeight;
}

namespace {

// Held as a function-local static for the same reason as the cell operations: the reset registrar
// and the installers may reach it in any order.
RadiativePatchSteps& patchSteps() {
  static RadiativePatchSteps steps;
  return steps;
}

void clearPatchSteps() { patchSteps() = RadiativePatchSteps(); }

const StateResetRegistrar kRadiativePatchStepsReset("radiative-transfer patch steps",
                                                    StateScope::PerProcess, &clearPatchSteps);

}  // namespace

void setRadiativeTransferPatchSteps(const RadiativePatchSteps& steps) { patchSteps() = steps; }

// Returns a reference to the one shared record, so a later installation or reset is visible
// through a reference taken earlier.
const RadiativePatchSteps& radiativeTransferPatchSteps() { return patchSteps(); }

// Collects the field requests of the cell's sides for stage s. Requests of an earlier call are
// dropped first, so calling it once per stage does not pile them up.
bool PhyIntCellBASE::setStarData(intStage s) {
  avePfCs.clear();
  QB_CHECK(numFacetInActivePatch >= 0 &&
               numFacetInActivePatch <= static_cast<int>(facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  // Kept per thread so that its memory is reused from cell to cell; it is cleared first because it
  // still holds the previous cell's elements.
  thread_local std::vector<PhyElementBase*> elements;
  elements.clear();
  for (int i = 0; i < numFacetInActivePatch; ++i)
    elements.push_back(elementOf(facetsBase[static_cast<std::size_t>(i)]));
  // The interior element comes last, after the active facets, and its place is filled with null
  // when the cell has no interior integration.
  elements.push_back(InteriorInt ? elementOf(interiorIntBase) : nullptr);
  // An inflow or boundary cell has one side more than its active facets. A boundary cell with one
  // facet gives n = 2, and an interior facet cell with two facets also gives 2, with its extra
  // list entry left outside the count.
  const int n = numFacetInActivePatch + (cellT.ct == inflowT || cellT.ct == boundaryT ? 1 : 0);
  QB_CHECK(phyConf != nullptr, "the star-value settings of a cell need the run configuration\n");
  bool found = false;
  const ElementPhysicsSet& cellSet = phyConf->getElementPhysicsSet(desc, found);
  const PhyGeomInterface* geom = cellCrds != nullptr ? cellCrds->gpi.get() : nullptr;
  QB_CHECK(geom != nullptr, "the integration cell has no geometry interface\n");
  collectIntCellFieldRequests(*this, elements, n, static_cast<int>(s),
                              static_cast<int>(cellT.ct), geom->picFInfo, &cellSet);
  return true;
}

// Adds the terms of every point to the cell's local blocks without clearing them; computeStage
// does that beforehand for Assembly. A false result means that the field values of a point could
// not be computed, while a failing element term ends the run.
bool PhyIntCellBASE::integrateStage(intStage s, RunTimer* valueTimer, RunTimer* elementTimer) {
  const int n = intNumQuadsTotal;
  QB_CHECK(n <= static_cast<int>(intCrds.size()) && n <= intWeights.extent(0),
           "the integration cell has " + std::to_string(intCrds.size()) + " points for " +
               std::to_string(n) + "\n");
  const int ct = static_cast<int>(cellT.ct);
  // Kinds 1 to 4 are valid. The test comes before the table lookup because the kind is used
  // directly as an index.
  QB_CHECK(ct > 0 && ct < 5, "an integration cell of kind " + std::to_string(ct) +
                                 " has no integrand\n");
  // The integrand is a member function of PhyFieldVals, chosen once per cell since stage and kind
  // do not change between points.
  const ComputeIntegrandOp integrand = ComputeIntegrand[s][ct];
  if (integrand == nullptr)
    QB_FATAL("the field values of stage " + std::to_string(static_cast<int>(s)) +
             " on integration cells of kind " + std::to_string(ct) + " are not available\n");
  PhyElementBase* interior = nullptr;
  PhyElementTermsFn interiorTerms = nullptr;
  if (InteriorInt) {
    interior = &elementOrStop(interiorIntBase, "interior");
    interiorTerms = PhyElementInteriorTerms[static_cast<std::size_t>(s)];
    QB_CHECK(interiorTerms != nullptr, "the element stage tables are not filled\n");
  }
  const int facets = numFacetInActivePatch;
  QB_CHECK(facets >= 0 && facets <= static_cast<int>(facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  PhyElementTermsFn facetTerms = nullptr;
  if (facets > 0) {
    facetTerms = PhyElementFacetTerms[static_cast<std::size_t>(s)][static_cast<std::size_t>(ct)];
    QB_CHECK(facetTerms != nullptr, "the element stage tables are not filled\n");
    // Every active facet link is tested here once, so the point loop can dereference the elements
    // without testing them again.
    for (int i = 0; i < facets; ++i) elementOrStop(facetsBase[static_cast<std::size_t>(i)], "facet");
  }

  const bool radiative = runHasRadiativeTransfer();
  const bool localFrame = phyConf != nullptr && phyConf->localFrameSwitch;
  const bool firstCoordinate = phyConf != nullptr && phyConf->axisymmetric;
  if (radiative) {
    // With radiative transfer the basis values are built for one point at a time and released
    // after it, so only the entries are provided here.
    if (static_cast<int>(quadBasisVals.size()) != n)
      quadBasisVals.resize(static_cast<std::size_t>(n));
  } else {
    // Without radiative transfer nothing in the loop builds basis values, so an entry must already
    // exist for every point.
    QB_CHECK(static_cast<int>(quadBasisVals.size()) >= n,
             "the integration cell has " + std::to_string(quadBasisVals.size()) +
                 " basis-value entries for " + std::to_string(n) + " points\n");
  }
  // A holder that an earlier patch's cell released is reused: it is set up for every point.
  intCellStoragePool().lendHolder(*this);
  // A new holder is made only when the pool had none to lend.
  if (pointValues == nullptr) pointValues = std::make_shared<PhyFieldVals>();
  PhyFieldVals& values = *pointValues;

  // The steady clock is read for every point of a pass that measures its split timers (the stage
  // pass gives no timers otherwise; it fills in the other clocks), and neighbouring phases share
  // a reading: a point's value phase ends where its element phase starts, and the element phase
  // ends where the next point's value phase starts (its point set-up counts as value work).
  std::int64_t valueStart = 0;
  std::int64_t boundary = 0;
  if (valueTimer != nullptr) valueStart = readSteadyClock();
  for (int d = 0; d < n; ++d) {
    ptCoords& point = *intCrds[static_cast<std::size_t>(d)];
    CellBasisValues& shapes = quadBasisVals[static_cast<std::size_t>(d)];
    if (radiative) {
      // The entry is emptied and sized for this cell before it is filled from the point's
      // coordinates, because the resized vector may still hold entries of an earlier use.
      shapes.reset();
      shapes.resizeForIntCell(*this);
      shapes.buildFromCoords(point);
    }
    if (localFrame) takeCellLocalFrame(*this, point);
    // The weight is built up as a product. A quadrature weight of 0.5, an angular weight of 2 and
    // a first coordinate of 3 in an axisymmetric run give 0.5 * 2 * 3 = 3.
    double w = intWeights(intWeights.lbound(0) + d);
    if (radiative) w *= radiativeAngularWeight(geomCellBase, point);
    if (firstCoordinate) {
      // The point is updated before its first coordinate is read as a factor of the weight.
      point.update();
      QB_CHECK(!point.XC.X.empty(), "a point of the integration cell has no coordinates\n");
      w *= point.XC.X.front();
    }
    // A holder made for this point would start with no boundary-condition flags; the flags'
    // entries keep their nodes for the next point's.
    clearKeepingNodes(values.bcFlagVals);
    values.bcForcesRiemannStar = false;
    values.initForPoint(this, &point);
    // The integrand must run before the element terms, which read the field values it leaves in
    // the holder.
    const bool computed = (values.*integrand)(point, shapes);
    if (valueTimer != nullptr || elementTimer != nullptr) boundary = readSteadyClock();
    if (valueTimer != nullptr) valueTimer->accumulateSteadyBetween(valueStart, boundary);
    // Stops before this point adds terms. Terms of earlier points remain in the local blocks, but
    // computeStage then returns without assembling them.
    if (!computed) return false;
    if (interior != nullptr &&
        !interiorTerms(*interior, w, eInteriorI, point, shapes, values.crdFlags, values))
      elementTermsFailed(*this, s, *interior, eInteriorI);
    // The facet index passed to the terms tells the element which side of the cell it is on; the
    // interior call above passes eInteriorI instead.
    for (int i = 0; i < facets; ++i) {
      PhyElementBase& element = *elementOf(facetsBase[static_cast<std::size_t>(i)]);
      if (!facetTerms(element, w, i, point, shapes, values.crdFlags, values))
        elementTermsFailed(*this, s, element, i);
    }
    if (elementTimer != nullptr || valueTimer != nullptr) {
      // With readings 100, 130 and 180 the value timer gets 30, the element timer gets 50, and the
      // next point's value phase starts at 180.
      const std::int64_t end = readSteadyClock();
      if (elementTimer != nullptr) elementTimer->accumulateSteadyBetween(boundary, end);
      valueStart = end;
    }
    if (radiative) shapes.reset();
  }
  // The emptied entries are dropped as well, so their number no longer suggests that basis values
  // are present.
  if (radiative) quadBasisVals.clear();
  return true;
}

// Runs one stage on the cell and, for Assembly, adds its local blocks to the patch. True also
// covers a cell that has nothing to do in this stage; false comes only from a failed quadrature
// loop.
bool PhyIntCellBASE::computeStage(intStage s, RunTimer* valueTimer, RunTimer* elementTimer) {
  QB_CHECK(s >= intSInitialGuess && s <= intSPostProcess,
           "an integration cell has no stage " + std::to_string(static_cast<int>(s)) + "\n");
  if (runHasRadiativeTransfer() && radiativeExclusion(*this)) return true;
  QB_CHECK(intFlags.extent(0) == 5, "the stage flags of the integration cell are not set\n");
  if (intFlags(intFlags.lbound(0) + s) == 0) return true;
  // A cell of positive dimension without any order has nothing to integrate. A cell of dimension 0
  // has no use for an order, so its point count decides.
  const bool noOrder = intOrder.alphaB.empty() && intOrder.beta.empty();
  const int dim = getCellDim();
  if ((dim > 0 && noOrder) || (dim == 0 && intNumQuadsTotal == 0)) return true;

  PhyPatch& patch = patchOf(*this);
  const bool counted = s == intSPreAssembly || s == intSAssembly;
  // The scope times everything from here to the return, assembly included. A null timer turns it
  // off.
  SteadyTimerScope timing(counted && patch.patchStats.cellTimersOn ? intTimer : nullptr);
  if (counted) {
    PhyPatchStatistics& stats = patch.patchStats;
    QB_CHECK(statKind >= 0 && statKind < PhyPatchStatistics::numCellKinds,
             "the integration cell has no statistics kind\n");
    stats.cellKindCounts(statKind) += 1.0;
    stats.cellKindQdPoints(statKind) += static_cast<double>(intNumQuadsTotal);
    // The order counted is the larger of the alphaB order and the highest beta index: 3 with beta
    // 5 counts as 5, and 3 with beta 2 stays 3.
    int order = intOrder.alphaB.empty() ? 0 : getSingleAlphaBase(intOrder);
    const int extrusion = getMaxIndex(intOrder.beta);
    if (extrusion >= 1 && extrusion > order) order = extrusion;
    stats.cellKindOrderSums(statKind) += static_cast<double>(order);
  }

  const bool assembly = s == intSAssembly;
  AssemblyTarget target;
  const int facets = numFacetInActivePatch;
  QB_CHECK(facets >= 0 && facets <= static_cast<int>(facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  if (assembly) {
    // Nonlinear and linear cells go to separate systems of the patch. Only the nonlinear one also
    // collects magnitudes, so that pointer stays null for a linear cell.
    if (have_nonlinear) {
      target.system = &patch.stiffness;
      target.residual = &patch.residual;
      target.magnitudes = &patch.residualScale;
    } else {
      target.system = &patch.stiffness_lin;
      target.residual = &patch.residual_lin;
    }
    // The elements add to the local blocks, so the previous contents must go before the first
    // point.
    clearLocalSystem(patch.computeStiffness);
  }
  if (facets > 0 && (cellT.ct == interiorT || cellT.ct == boundaryT)) setStarData(s);

  const bool ok = integrateStage(s, valueTimer, elementTimer);
  // Past this line the target is set, since only Assembly gets here. A failed cell leaves the
  // patch system untouched.
  if (!ok || !assembly) return ok;

  // Where each element's unknowns start, and one check per cell that every block lies inside the
  // patch system.
  auto firstDof = [&patch, this](const IntCellBase& link) {
    const int e = link.eh.locInPatch;
    if (e < 0 || e >= static_cast<int>(patch.dofStart.size()))
      QB_FATAL("the integration cell of mesh cell " + meshCellId(*this) + " links element " +
               std::to_string(e) + ", which has no first unknown in the patch\n");
    return patch.dofStart[static_cast<std::size_t>(e)];
  };
  // The sums are formed as long long so that a large offset plus a block size cannot overflow int.
  const long long rows = target.system->matrix.rows();
  const long long cols = target.system->matrix.cols();
  auto checkPlace = [&](int offset, int size) {
    const long long end = static_cast<long long>(offset) + size;
    // The end is exclusive: 4 unknowns at offset 8 fit a residual of 12, while offset 9 ends at 13
    // and stops the run. The matrix is tested only when stiffness is assembled.
    const bool inside = offset >= 0 && end <= target.residual->size() &&
                        (!computeStiffness || (end <= rows && end <= cols)) &&
                        (target.magnitudes == nullptr || end <= target.magnitudes->size());
    if (!inside)
      QB_FATAL("the integration cell of mesh cell " + meshCellId(*this) + " adds " +
               std::to_string(size) + " unknowns at " + std::to_string(offset) +
               ", outside the patch system of " + std::to_string(target.residual->size()) +
               " unknowns\n");
  };
  thread_local std::vector<int> offsets;
  offsets.resize(static_cast<std::size_t>(facets));
  int c = 0;
  if (InteriorInt) {
    c = firstDof(interiorIntBase);
    checkPlace(c, resI.extent(0));
  }
  // The offsets of all sides are checked before the first entry is added, so a misplaced block
  // cannot leave half a cell in the patch system.
  for (int i = 0; i < facets; ++i) {
    const int offset = firstDof(facetsBase[static_cast<std::size_t>(i)]);
    offsets[static_cast<std::size_t>(i)] = offset;
    checkPlace(offset, resF[static_cast<std::size_t>(i)].extent(0));
  }

  // Matrix entries are only queued as triplets here; the matrix itself is not changed.
  std::vector<SparsePatchSystem::Triplet>& triplets = target.system->triplets;
  if (InteriorInt) {
    if (computeStiffness) {
      // The first offset is the row side and the second the column side. With the interior at 0
      // and a facet at 12, stiffIF starts at (0, 12) and stiffFI at (12, 0).
      appendBlock(triplets, stiffII, c, c);
      for (int i = 0; i < facets; ++i) {
        const auto k = static_cast<std::size_t>(i);
        appendBlock(triplets, stiffIF[k], c, offsets[k]);
        appendBlock(triplets, stiffFI[k], offsets[k], c);
      }
    }
    addVector(*target.residual, resI, c);
  }
  // Every ordered pair of facets is added, coupling blocks included: offsets 4 and 10 give blocks
  // at (4, 4), (4, 10), (10, 4) and (10, 10).
  if (computeStiffness)
    for (int i = 0; i < facets; ++i)
      for (int j = 0; j < facets; ++j)
        appendBlock(triplets, stiffFF[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                    offsets[static_cast<std::size_t>(i)], offsets[static_cast<std::size_t>(j)]);
  for (int i = 0; i < facets; ++i)
    addVector(*target.residual, resF[static_cast<std::size_t>(i)],
              offsets[static_cast<std::size_t>(i)]);
  if (target.magnitudes != nullptr) {
    if (InteriorInt) addMagnitudes(*target.magnitudes, resI, c);
    for (int i = 0; i < facets; ++i)
      addMagnitudes(*target.magnitudes, resF[static_cast<std::size_t>(i)],
                    offsets[static_cast<std::size_t>(i)]);
  }
  return true;
}

}  // namespace qb
