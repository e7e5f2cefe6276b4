// The integration cells of a patch: registration in their element cells, flags, couplings and
// boundary kinds, and the per-stage preparation (order, quadrature, basis-value cache, local
// blocks). Elements are reached through PhyElementAccess only, so every physics is reached by a
// virtual call.
#include "physics/core/phyintcell.h"

#include <algorithm>
#include <string>
#include <vector>

#include <ostream>

#include "common/blitzarrayio.h"
#include "common/commonclasses.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "physics/core/phycell.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phyfacetforms.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyquadrature.h"
#include "physics/core/ptcoords.h"

namespace qb {

namespace {

PhyElementAccess& elementOfLink(const IntCellBase& link, const char* which, int index) {
  if (link.eh.peb == nullptr)
    QB_FATAL(std::string("the element of the ") + which + " link " + std::to_string(index) +
             " of an integration cell is not available\n");
  return *link.eh.peb;
}

PhySubConfig& subConfigAt(int index) {
  QB_CHECK(phyConf != nullptr, "an integration cell asked the run configuration without one\n");
  QB_CHECK(index >= 0 && index < static_cast<int>(phyConf->subConf.size()) &&
               phyConf->subConf[static_cast<std::size_t>(index)] != nullptr,
           "an element physics names sub-configuration " + std::to_string(index) +
               ", which the run does not have\n");
  return *phyConf->subConf[static_cast<std::size_t>(index)];
}

PhyPatch& attachedPatch(const PhyIntCellBASE& cell) {
  QB_CHECK(cell.phyPatch != nullptr, "the integration cell is not attached to a patch\n");
  return *cell.phyPatch;
}

// The integration-cell handle at the link's position in its element cell's list.
PhyIntCellH& handleOf(const IntCellBase& link, bool interior, int index) {
  PhyElementAccess& element = elementOfLink(link, interior ? "interior" : "facet", index);
  std::vector<PhyIntCellH>* handles = element.intCellHandles(interior, link.eh.locInElement);
  QB_CHECK(handles != nullptr, std::string("the element has no ") +
                                   (interior ? "interior" : "facet") + " cell " +
                                   std::to_string(link.eh.locInElement) + "\n");
  QB_CHECK(link.pos < static_cast<int>(handles->size()),
           "integration-cell position " + std::to_string(link.pos) + " is past the " +
               std::to_string(handles->size()) + " handles of its element cell\n");
  return (*handles)[static_cast<std::size_t>(link.pos)];
}

// flags[s] wherever it is non-zero, for the five stages.
template <class FlagAt>
void raiseFlags(blitz::Array<int, 1>& intFlags, FlagAt flagAt) {
  for (int s = 0; s < 5; ++s) {
    const int value = flagAt(s);
    if (value != 0) intFlags(s) = value;
  }
}

void addCoupling(PhyPatch& patch, int element, int other) {
  QB_CHECK(element >= 0 && other >= 0,
           "an integration cell couples an element that is not in the patch\n");
  const std::size_t needed = static_cast<std::size_t>(std::max(element, other)) + 1;
  if (patch.coupledElements.size() < needed) patch.coupledElements.resize(needed);
  if (patch.hasCoupling.size() < needed) patch.hasCoupling.resize(needed, false);
  std::vector<int>& list = patch.coupledElements[static_cast<std::size_t>(element)];
  if (std::find(list.begin(), list.end(), other) == list.end()) list.push_back(other);
  patch.hasCoupling[static_cast<std::size_t>(element)] = true;
}

template <class Matrix>
void resizeMatrix(Matrix& m, int rows, int cols) {
  if (m.extent(0) != rows || m.extent(1) != cols) m.resize(rows, cols);
}

void resizeVector(VECTOR& v, int n) {
  if (v.extent(0) != n) v.resize(n);
}

// The integration cell as the quadrature sees it: the order goes into the cell, points are set
// up as points of the cell, and the weight factor is the cell's.
class IntCellQuadrature : public QuadratureCell {
public:
  explicit IntCellQuadrature(PhyIntCellBASE& cellIn) : cell(cellIn) {
    QB_CHECK(!cell.geomCellBase.IsNull(), "the integration cell has no mesh cell\n");
  }
  int dimCellBase() const override { return getCellDimension(cell.geomCellBase); }
  const QuadPointCrd& sampleQuadCrd() const override {
    static const QuadPointCrd none;
    return cell.cellCrds != nullptr ? cell.cellCrds->quadC.Alpha : none;
  }
  void storeIntegrationOrder(const PhyAlphaBeta& order) override {
    if (&order == &cell.intOrder) {
      cell.intOrder.isSet = true;
      return;
    }
    cell.intOrder.alphaB = order.alphaB;
    cell.intOrder.beta = order.beta;
    cell.intOrder.isSet = true;
  }
  // The first point of the build looks the cell's links up; the others take them from it.
  void setUpPoint(ptCoords& point, const PhyAlphaBeta& index,
                  const QuadPointCrd& coordinates) override {
    if (first == nullptr) {
      point.setIntCellOrderNumber(cell, index, coordinates);
      first = &point;
      return;
    }
    setIntCellOrderNumberAsSibling(point, *first, cell, index, coordinates);
  }
  double quadWeightFunction(const ptCoords& point, int intType) override {
    return qb::quadWeightFunction(point, intType);
  }

private:
  PhyIntCellBASE& cell;
  const ptCoords* first = nullptr;
};

} // namespace

int getNumQuadsTotal(const PhyAlphaBeta& counts) {
  if (counts.alphaB.empty() && counts.beta.empty()) return 0;
  int total = counts.alphaB.empty() ? 1 : *std::max_element(counts.alphaB.begin(),
                                                             counts.alphaB.end());
  for (const auto& entry : counts.beta) total *= entry.second;
  return total;
}

void PhyIntCellBASE::registerInElementCells() {
  if (InteriorInt) {
    if (interiorIntBase.pos < 0) QB_FATAL("posInPhyElementInterior < 0\n");
    PhyIntCellH& handle = handleOf(interiorIntBase, true, 0);
    if (handle.posInIntCell != -10)
      QB_FATAL("(pei->interiorIntCells[posInPhyElementInterior].posInIntCell != -10), the intCell "
               "within element interior is already set to another PhyIntCell component!\n");
    handle.posInIntCell = -1;
    handle.pintCPtr = this;
  }
  QB_CHECK(numFacetInActivePatch <= static_cast<int>(facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  for (int i = 0; i < numFacetInActivePatch; ++i) {
    const IntCellBase& link = facetsBase[static_cast<std::size_t>(i)];
    if (link.pos < 0) QB_FATAL("posInPhyElementFacet < 0\n");
    PhyIntCellH& handle = handleOf(link, false, i);
    if (handle.posInIntCell != -10)
      QB_FATAL("(pef->facetIntCells[posInPhyElementFacet].posInIntCell), the intCell within "
               "element interior is already set to another PhyIntCell component!\n");
    handle.posInIntCell = i;
    handle.pintCPtr = this;
  }
}

bool PhyIntCellBASE::setIntFlagsAndBoundary() {
  // A new cell takes the flags array of a cell that an earlier patch released.
  intCellStoragePool().lendFlags(intFlags, 5);
  intFlags.resize(5);
  intFlags = 0;
  // Kept from cell to cell: the set-up of a patch's cells allocates no list here.
  thread_local std::vector<int> subConfigs;
  subConfigs.clear();
  if (InteriorInt) {
    elementOfLink(interiorIntBase, "interior", 0).physicsSubConfigIndices(subConfigs);
    for (int index : subConfigs) {
      const std::vector<int>& flags = subConfigAt(index).stageFlags;
      raiseFlags(intFlags, [&flags](int s) {
        return s < static_cast<int>(flags.size()) ? flags[static_cast<std::size_t>(s)] : 0;
      });
    }
  }
  QB_CHECK(numFacetInActivePatch <= static_cast<int>(facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  const int ct = static_cast<int>(cellT.ct);
  for (int i = 0; i < numFacetInActivePatch; ++i) {
    subConfigs.clear();
    elementOfLink(facetsBase[static_cast<std::size_t>(i)], "facet", i)
        .physicsSubConfigIndices(subConfigs);
    for (int index : subConfigs) {
      // Stage by cell type: the column of this cell's kind.
      const std::vector<std::vector<int>>& flags = subConfigAt(index).intFacetFlags;
      raiseFlags(intFlags, [&flags, ct](int s) {
        if (s >= static_cast<int>(flags.size())) return 0;
        const std::vector<int>& row = flags[static_cast<std::size_t>(s)];
        return ct >= 0 && ct < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(ct)]
                                                            : 0;
      });
    }
  }
  PhyPatch& patch = attachedPatch(*this);
  if (patch.runOptions.hasNonlinearPart) intFlags(0) = 1;
  if (patch.intCellStageFlags.size() < 5) patch.intCellStageFlags.resize(5, 0);
  for (int s = 0; s < 5; ++s)
    if (intFlags(s) != 0) patch.intCellStageFlags[static_cast<std::size_t>(s)] = intFlags(s);

  if (patch.runOptions.hasLinearPart && patch.runOptions.hasNonlinearPart)
    registerElementCouplings();

  reflectionVals.resize(0);
  if (cellT.ct != boundaryT) {
    bndryT = noneBndryT;
    return true;
  }
  QB_CHECK(phyConf != nullptr, "an integration cell asked the run configuration without one\n");
  const int flag = desc.getFlag();
  const auto kind = phyConf->spacialBndyTypes.find(flag);
  bndryT = kind == phyConf->spacialBndyTypes.end() ? prescribedBndryT
                                                    : static_cast<BndryFT>(kind->second);
  if (bndryT == reflectionBndryT) {
    // A flag without a reflection record takes the default (empty) record.
    const auto record = phyConf->reflectionBndryVals.find(flag);
    if (record != phyConf->reflectionBndryVals.end()) {
      const std::vector<int>& values = record->second;
      reflectionVals.resize(static_cast<int>(values.size()));
      for (std::size_t k = 0; k < values.size(); ++k)
        reflectionVals(static_cast<int>(k)) = values[k];
    }
  }
  return true;
}

void PhyIntCellBASE::registerElementCouplings() {
  PhyPatch& patch = attachedPatch(*this);
  const int active = std::min(numFacetInActivePatch, static_cast<int>(facetsBase.size()));
  if (InteriorInt) {
    const int e = interiorIntBase.eh.locInPatch;
    addCoupling(patch, e, e);
    for (int i = 0; i < active; ++i) {
      const int f = facetsBase[static_cast<std::size_t>(i)].eh.locInPatch;
      addCoupling(patch, e, f);
      addCoupling(patch, f, e);
    }
  }
  for (int i = 0; i < active; ++i)
    for (int j = 0; j < active; ++j)
      addCoupling(patch, facetsBase[static_cast<std::size_t>(i)].eh.locInPatch,
                  facetsBase[static_cast<std::size_t>(j)].eh.locInPatch);
}

void PhyIntCellBASE::attachToPatch(PhyPatch& patch) {
  phyPatch = &patch;
  if (InteriorInt) {
    statKind = 0;
  } else {
    const int ct = static_cast<int>(cellT.ct);
    QB_CHECK(ct >= inflowT && ct <= boundaryT,
             "an integration cell of kind " + std::to_string(ct) + " has no statistics kind\n");
    statKind = ct;
  }
  // Timers 9 to 13: the assembly of interior cells, then of the four facet kinds.
  intTimer = &patch.patchStats.timers[static_cast<std::size_t>(9 + statKind)];
}

void PhyIntCellBASE::setDescriptors() {
  const PhyCell* physicsCell = geomCellBase.IsNull() ? nullptr : physicsCellOf(geomCellBase);
  QB_CHECK(physicsCell != nullptr, "the mesh cell of an integration cell has no physics cell\n");
  // A new cell takes descriptor lists that gone cells left; every entry is assigned below.
  intCellStoragePool().lendDescriptors(*this);
  desc = physicsCell->desc;
  QB_CHECK(numFacetIntBase >= 0 && numFacetIntBase <= static_cast<int>(facetsBase.size()),
           "the integration cell counts " + std::to_string(numFacetIntBase) + " facet links but has " +
               std::to_string(facetsBase.size()) + "\n");
  intCellStoragePool().resizeDescriptors(descFacet, static_cast<std::size_t>(numFacetIntBase));
  for (int i = 0; i < numFacetIntBase; ++i) {
    const PhyElementAccess* element = facetsBase[static_cast<std::size_t>(i)].eh.peb;
    if (element == nullptr)
      QB_FATAL("may not be a bug, but the element is null and cannot access descpriptor\n");
    descFacet[static_cast<std::size_t>(i)] = element->elementDescriptor();
  }
}

int PhyIntCellBASE::getCellDim() const { return getCellDimension(geomCellBase); }

void PhyIntCellBASE::computeIntOrder(intStage s) {
  intOrder.alphaB.clear();
  intOrder.beta.clear();
  const int ct = static_cast<int>(cellT.ct);
  auto facetElement = [this](int i) -> PhyElementAccess& {
    QB_CHECK(i < static_cast<int>(facetsBase.size()),
             "the integration cell has no facet link " + std::to_string(i) + "\n");
    return elementOfLink(facetsBase[static_cast<std::size_t>(i)], "facet", i);
  };
  switch (ct) {
  case inflowT:
    if (numFacetIntBase > 2) QB_FATAL("(numFacetInt > 2)!\n");
    if (InteriorInt) QB_FATAL("(bInteriorInt == true)!\n");
    facetElement(0).addIntOrder(inflowT, s, intOrder, cellT.ini, cellT.ini);
    break;
  case outflowT:
    if (numFacetIntBase != 1) QB_FATAL("(numFacetInt != 1)!\n");
    if (InteriorInt) QB_FATAL("(bInteriorInt == true)!\n");
    facetElement(0).addIntOrder(outflowT, s, intOrder, false, false);
    break;
  case boundaryT:
    if (numFacetIntBase != 1) QB_FATAL("(numFacetInt != 1)!\n");
    facetElement(0).addIntOrder(boundaryT, s, intOrder, false, false);
    break;
  case interiorT:
    if (numFacetIntBase == 1) QB_FATAL("(numFacetInt == 1)!\n");
    for (int i = 0; i < numFacetIntBase; ++i)
      facetElement(i).addIntOrder(interiorT, s, intOrder, i != 0, false);
    break;
  default:
    QB_FATAL("unknown facet type!\n");
  }
  if ((ct == boundaryT || ct == interiorT) && InteriorInt)
    elementOfLink(interiorIntBase, "interior", 0).addIntOrder(0, s, intOrder, false, false);

  // Measures weighted by the first coordinate need one order more; rules of order 5 and 7 are
  // skipped on three-dimensional cells. An empty order stays empty: nothing is integrated.
  if (phyConf != nullptr && phyConf->axisymmetric && !intOrder.alphaB.empty()) {
    int a = getSingleAlphaBase(intOrder) + 1;
    while (getCellDim() == 3 && (a == 5 || a == 7)) ++a;
    intOrder.setSingleAlphaBase(a);
  }
}

bool PhyIntCellBASE::computeIntegrationPoints(PhyAlphaBeta& order,
                                              std::vector<std::unique_ptr<ptCoords>>& points,
                                              VECTOR& weights, intTypeT intType,
                                              PhyAlphaBeta& counts,
                                              const std::vector<double>* extrusionCoords) {
  IntCellQuadrature view(*this);
  thread_local VECTOR extWeights;
  thread_local VECTOR baseWeights;
  if (extrusionCoords != nullptr && !extrusionCoords->empty())
    return getQuadPointsWeightFunctions(view, order, points, weights, extWeights, baseWeights, 0,
                                        static_cast<int>(intType), counts, *extrusionCoords,
                                        false, false);
  return getQuadPointsWeightFunctions(view, order, points, weights, extWeights, baseWeights, 0,
                                      static_cast<int>(intType), counts, nullptr, false, false);
}

bool PhyIntCellBASE::setAfterElementPolyOrderSetBeginingEachStage(intStage s) {
  // The kind's timer reads the steady clock per cell: only while a stage pass of the patch
  // measures its split timers.
  const bool timed = (s == intSPreAssembly || s == intSAssembly) && phyPatch != nullptr &&
                     phyPatch->patchStats.cellTimersOn;
  SteadyTimerScope timing(timed ? intTimer : nullptr);
  intNumQuadsTotal = getNumQuadsTotal(intNumQuads);
  if (intNumQuadsTotal < 1) {
    intOrder.alphaB.clear();
    intOrder.beta.clear();
  }
  // The previous order, kept in storage that lives across calls so that an unchanged order
  // allocates nothing.
  thread_local PhyAlphaBeta previous;
  previous.alphaB = intOrder.alphaB;
  previous.beta = intOrder.beta;
  const bool wasEmpty = previous.alphaB.empty() && previous.beta.empty();
  computeIntOrder(s);
  const bool changed = wasEmpty || previous != intOrder;
  if (changed) {
    // A new cell reuses the point objects of a cell that an earlier patch released. The weights
    // of the last build go to the pool, so that the build takes parked ones of its point count
    // (the count changes from stage to stage; the build writes every weight).
    intCellStoragePool().lendPoints(*this);
    intCellStoragePool().parkWeights(intWeights);
    if (computeIntegrationPoints(intOrder, intCrds, intWeights, intT1, intNumQuads)) {
      intNumQuadsTotal = getNumQuadsTotal(intNumQuads);
    } else {
      for (int& count : intNumQuads.alphaB) count = 0;
      for (auto& entry : intNumQuads.beta) entry.second = 0;
      intNumQuadsTotal = 0;
    }
  } else {
    intNumQuadsTotal = getNumQuadsTotal(intNumQuads);
  }
  if (intNumQuadsTotal != 0) {
    if (intNumQuadsTotal != static_cast<int>(intCrds.size()))
      QB_FATAL("(intNumQuadsTotal != intCrds.size())\n");
    // Radiative-transfer runs build the basis values per point during the evaluation.
    const bool radiative = phyConf != nullptr && phyConf->hasRTE;
    // The post-solution integrands read values and first derivatives: higher ones are left to
    // the quantities that read them (the entries then say they are not complete). A stage that
    // wants everything up front rebuilds entries that a bounded build left deferred.
    const int bound = s == intSPostSol ? 1 : 2;
    const bool deferred = bound == 2 && !quadBasisVals.empty() && !quadBasisVals.front().computed;
    if (!radiative &&
        (changed || deferred || static_cast<int>(quadBasisVals.size()) != intNumQuadsTotal))
      refreshQuadBasisVals(bound);
    if (s == intSAssembly) sizeLocalSystem(attachedPatch(*this).computeStiffness);
  }
  return true;
}

int PhyIntCellBASE::refreshQuadBasisVals(int maxOrder) {
  const std::size_t n = static_cast<std::size_t>(std::max(intNumQuadsTotal, 0));
  QB_CHECK(n <= intCrds.size(), "the integration cell has " + std::to_string(intCrds.size()) +
                                    " points for " + std::to_string(n) + " basis-value entries\n");
  // A new cell reuses the basis-value records of a cell that an earlier patch released: they are
  // sized for this cell's elements as a resized list is.
  const bool lent = n > 0 && intCellStoragePool().lendBasisValues(*this);
  const bool resized = lent || quadBasisVals.size() != n;
  if (quadBasisVals.size() != n) intCellStoragePool().resizeBasisValues(quadBasisVals, n);
  for (std::size_t d = 0; d < n; ++d) {
    CellBasisValues& values = quadBasisVals[d];
    // Entries kept through a resize hold the values of the old points: they are reset too.
    values.reset();
    if (resized) values.resizeForIntCell(*this);
    values.buildFromCoords(*intCrds[d], maxOrder);
  }
  return static_cast<int>(n);
}

void PhyIntCellBASE::sizeLocalSystem(bool withStiffness) {
  computeStiffness = withStiffness;
  // A new cell takes blocks that a cell of an earlier patch left, usually of its own shape.
  intCellStoragePool().lendLocalSystem(*this, withStiffness);
  const int active = numFacetInActivePatch;
  QB_CHECK(active >= 0 && active <= static_cast<int>(facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  const int N = InteriorInt ? elementOfLink(interiorIntBase, "interior", 0).dofCount() : 0;
  thread_local std::vector<int> facetDofs;
  facetDofs.resize(static_cast<std::size_t>(active));
  for (int i = 0; i < active; ++i)
    facetDofs[static_cast<std::size_t>(i)] =
        elementOfLink(facetsBase[static_cast<std::size_t>(i)], "facet", i).dofCount();
  const std::size_t na = static_cast<std::size_t>(active);
  if (InteriorInt && withStiffness) {
    if (stiffIF.size() != na) stiffIF.resize(na);
    if (stiffFI.size() != na) stiffFI.resize(na);
    resizeMatrix(stiffII, N, N);
    for (std::size_t i = 0; i < na; ++i) {
      resizeMatrix(stiffIF[i], N, facetDofs[i]);
      resizeMatrix(stiffFI[i], facetDofs[i], N);
    }
  }
  if (InteriorInt) resizeVector(resI, N);
  if (withStiffness) {
    if (stiffFF.size() != na) stiffFF.resize(na);
    for (std::size_t i = 0; i < na; ++i) {
      if (stiffFF[i].size() != na) stiffFF[i].resize(na);
      for (std::size_t j = 0; j < na; ++j) resizeMatrix(stiffFF[i][j], facetDofs[i], facetDofs[j]);
    }
  }
  if (resF.size() != na) resF.resize(na);
  for (std::size_t i = 0; i < na; ++i) resizeVector(resF[i], facetDofs[i]);
}

void PhyIntCellBASE::clearLocalSystem(bool withStiffness) {
  computeStiffness = withStiffness;
  auto zeroMatrix = [](blitz::Array<double, 2>& m) {
    if (m.size() != 0) m = 0.0;
  };
  auto zeroVector = [](VECTOR& v) {
    if (v.size() != 0) v = 0.0;
  };
  if (InteriorInt) {
    if (withStiffness) {
      zeroMatrix(stiffII);
      for (auto& block : stiffIF) zeroMatrix(block);
      for (auto& block : stiffFI) zeroMatrix(block);
    }
    zeroVector(resI);
  }
  if (withStiffness)
    for (auto& row : stiffFF)
      for (auto& block : row) zeroMatrix(block);
  for (VECTOR& r : resF) zeroVector(r);
}

void PhyIntCellBASE::print(std::ostream& out) const {
  if (!geomCellBase.IsNull()) out << physicsCellGeomOf(geomCellBase);
  out << "\n\ncellT\t" << cellT << "\tInteriorInt\t" << InteriorInt;
  out << "\n\ninteriorIntBase\t" << interiorIntBase;
  out << "\tnumFacetInActivePatch\t" << numFacetInActivePatch << "\tdesc\t" << desc << '\n';
  const PhyGeomInterface* geom = cellCrds != nullptr ? cellCrds->gpi.get() : nullptr;
  out << "\tomega\t" << (geom != nullptr ? geom->omega2Alpha : 1.0);
  out << "\ndescFacet\n" << "\nsz\t" << descFacet.size() << '\n';
  for (const GPDescriptor& d : descFacet) out << d << '\n';
  out << '\n';
  out << "facetsBase\t" << facetsBase.size() << '\n';
  if (geom != nullptr)
    for (std::size_t i = 0; i < geom->facet_dForms.size(); ++i)
      out << "facet " << i << '\n' << geom->facet_dForms[i];
  out << "\tnumFacetIntBase\t" << numFacetIntBase << "\thave_linear\t" << have_linear
      << "\thave_nonlinear\t" << have_nonlinear << "\tcomputed\t" << computed << '\n';
  out << "\tbndryT\t" << bndryT;
  out << "reflectionVals\n";
  const int lb = reflectionVals.lbound(0);
  writeArrayText(out, reflectionVals.extent(0),
                 [this, lb](std::ostream& o, int i) { o << reflectionVals(lb + i); });
  out << "validAve2Star\t" << validAve2Star << "\tvalidRiemann2Star\t" << validRiemann2Star
      << "\tsimpleRiemann\t" << simpleRiemann << '\n';
  out << "local coord\n";
  if (geom != nullptr)
    for (const std::vector<double>& row : geom->localCoordBasis) {
      for (double v : row) out << v << '\t';
      out << '\n';
    }
}

void registerIntCellPrinters() {
  setIntCellPrinters([](std::ostream& out, const PhyIntCellBASE& cell) { cell.print(out); },
                     [](std::ostream& out, const ptCoords& point) { out << point; });
}

} // namespace qb
