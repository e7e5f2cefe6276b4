#include "physics/core/phyfacetforms.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/blitzstorageusers.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "functions/startupglobals.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/physecondaryfunctions.h"
#include "physics/core/ptcoords.h"

namespace qb {

namespace {

const char* const kHorizontalFacet =
    "interior facet is completely horizontal!, this in fact may not be a bug, and can happen "
    "depending on the structure of the mesh, however, for early stages of the code development I "
    "exit here (MIRTEL)\n";

bool runHasRadiativeTransfer() { return phyConf != nullptr && phyConf->hasRTE; }

// A local frame needs every element behind the facet links to span the run's coordinates.
bool elementsSpanTheRun(const PhyIntCellBASE& cell, const CoordManager& manager) {
  for (int i = 0; i < cell.numFacetIntBase; ++i) {
    const PhyElementAccess* element = cell.facetsBase[static_cast<std::size_t>(i)].eh.peb;
    if (element == nullptr || element->getDimension() < manager.fullDim) return false;
  }
  return true;
}

void writeVertices(std::ostream& out, const newMesh::CellH& cell) {
  if (cell.IsNull()) return;
  std::vector<std::vector<double>> vertices;
  collectCellVertexCoords(cell, vertices);
  for (const std::vector<double>& v : vertices) {
    for (double x : v) out << x << '\t';
    out << '\n';
  }
}

void writeCellInformation(std::ostream& out, const newMesh::CellH& cell) {
  if (!cell.IsNull()) printMeshCell(cell, out, false, false, false, 0);
}

// What a perfect match whose areas differ leaves on the debug log before the stop.
void writeAreaMismatch(std::ostream& db, const PhyIntCellBASE& cell, ptCoords& point,
                       const PhyGeomInterface& gpi, int i, double factor, double facetRatio,
                       const VECTOR& sdx) {
  const std::size_t k = static_cast<std::size_t>(i);
  CellCrd& block = point.eCrdFacet[k];
  db << "geomCellBase\t" << (cell.geomCellBase.IsNull() ? -1 : cell.geomCellBase.GetID()) << '\n';
  db << "PIC pc_gcb\n" << point.quadC.int_gpb;
  db << "vertices\n";
  writeVertices(db, cell.geomCellBase);
  db << "cellT\t" << cell.cellT << '\n';
  db << "factor\t" << factor << '\n';
  db << "pic_omega2Alpha\t" << gpi.omega2Alpha << '\n';
  db << "omega2AlphaFacet\t" << facetRatio << '\n';
  db << "facetIntBase[" << i << "].c2cInfo\t" << cell.facetsBase[k].c2cInfo << '\n';
  db << "sdxFacet\n";
  for (int j = 0; j < sdx.extent(0); ++j) db << sdx(j) << '\t';
  db << '\n';
  db << "gpi\n" << gpi << '\n';
  db << "i\t" << i << '\n';
  db << "facet_dFormPtr\n" << gpi.facet_dForms[k] << '\n';
  db << "Facet calculations\n";
  const newMesh::CellH attached = block.geometryCell();
  db << "chid\t" << (attached.IsNull() ? -1 : attached.GetID()) << '\n';
  db << "element attached geometry\tcrds.eCrdFacet[i].e_gpb\n" << block.geometry;
  db << "vertices of attached element\n";
  db << "verticesAttached\n";
  writeVertices(db, attached);
  db << "printing attached cell general information\n";
  writeCellInformation(db, attached);
  db << "\nprinting pic cell general information\n";
  writeCellInformation(db, cell.geomCellBase);
  db.flush();
}

// The rotation's rows can take the frame in place: it has one row of each length, and neither it
// nor a row is seen through another array (a copied interface shares the rows of its source).
bool rotationIsOwnAndFits(const vTensorArray2<double>& rotation,
                          const std::vector<VECTOR>& frame) {
  if (rotation.extent(0) != static_cast<int>(frame.size()) ||
      storageUsers(rotation) != 1)
    return false;
  for (std::size_t r = 0; r < frame.size(); ++r) {
    const blitz::Array<double, 1>& row = rotation(static_cast<int>(r));
    if (row.extent(0) != frame[r].extent(0) || storageUsers(row) != 1) return false;
  }
  return true;
}

// The local frame from the normal of facet link 0 at the point; a horizontal facet stops unless
// radiative transfer is present (the cell then goes on without a frame).
void setLocalFrame(const PhyIntCellBASE& cell, ptCoords& point, PhyGeomInterface& gpi,
                   const CoordManager& manager) {
  thread_local VECTOR sdx;
  thread_local std::vector<VECTOR> frame;
  point.eCrdFacet[0].getFacetData(sdx);
  if (manager.computeNormalFrame(sdx, frame, gpi.localCoordSameAsGlobal)) {
    gpi.hasLocalCoord = true;
    gpi.reclaimLocalFrameStorage();
    gpi.localCoordBasis.resize(frame.size());
    if (rotationIsOwnAndFits(gpi.localCoordRotation, frame)) {
      // An interface set up before (this cell's, or one from the run's pool): rows rewritten.
      for (std::size_t r = 0; r < frame.size(); ++r) {
        const int n = frame[r].extent(0);
        gpi.localCoordBasis[r].resize(static_cast<std::size_t>(n));
        blitz::Array<double, 1>& row = gpi.localCoordRotation(static_cast<int>(r));
        for (int j = 0; j < n; ++j) {
          gpi.localCoordBasis[r][static_cast<std::size_t>(j)] = frame[r](j);
          row(j) = frame[r](j);
        }
      }
      return;
    }
    // Fresh rows: a copied interface may still share the rows of its source.
    vTensorArray2<double> rotation(static_cast<int>(frame.size()));
    for (std::size_t r = 0; r < frame.size(); ++r) {
      const int n = frame[r].extent(0);
      gpi.localCoordBasis[r].resize(static_cast<std::size_t>(n));
      blitz::Array<double, 1>& row = rotation(static_cast<int>(r));
      row.resize(n);
      for (int j = 0; j < n; ++j) {
        gpi.localCoordBasis[r][static_cast<std::size_t>(j)] = frame[r](j);
        row(j) = frame[r](j);
      }
    }
    gpi.localCoordRotation.reference(rotation);
    return;
  }
  if (runHasRadiativeTransfer()) return;
  console() << cell;
  QB_FATAL(kHorizontalFacet);
}

}  // namespace

void PhyIntCellBASE::setPointFacetForms(ptCoords& point, PhyGeomInterface& gpi) const {
  const CoordManager& manager = runCoordManager();
  QB_CHECK(!geomCellBase.IsNull(), "the integration cell has no mesh cell\n");
  QB_CHECK(numFacetIntBase >= 0 && numFacetIntBase <= static_cast<int>(facetsBase.size()) &&
               numFacetIntBase <= static_cast<int>(point.eCrdFacet.size()),
           "the integration cell has " + std::to_string(numFacetIntBase) + " facet links, " +
               std::to_string(facetsBase.size()) + " links and the point " +
               std::to_string(point.eCrdFacet.size()) + " facet blocks\n");

  // 1. The cell's measure factor at the point; no frame yet.
  point.quadC.int_gpb.ensureLevel(geomCellBase, 1);
  QB_CHECK(point.quadC.int_gpb.geomPropPtr != nullptr,
           "the integration cell has no geometry at the point\n");
  gpi.omega2Alpha = point.quadC.int_gpb.geomPropPtr->omega2Alpha;
  gpi.localCoordSameAsGlobal = true;
  gpi.hasLocalCoord = false;
  // The interface may have served another cell before (the run's pool keeps them): every entry is
  // set below or left as a new interface has it; the forms keep their storage.
  const std::size_t n = static_cast<std::size_t>(numFacetIntBase);
  // Room for two links from the start: an interface serves cells of one link and of two in turn.
  const std::size_t room = std::max<std::size_t>(n, 2);
  if (gpi.facet_scaleFromFacet2IntCellsdx.capacity() < room) {
    gpi.facet_perfectMatch2IntCell.reserve(room);
    gpi.facet_scaleFromFacet2IntCellsdx.reserve(room);
  }
  if (gpi.facet_dForms.capacity() < room) gpi.facet_dForms.reserve(room);
  gpi.facet_perfectMatch2IntCell.assign(n, false);
  gpi.facet_scaleFromFacet2IntCellsdx.assign(n, 0.0);
  IntCellStoragePool& pool = intCellStoragePool();
  while (gpi.facet_dForms.size() > n) {
    pool.parkFacetForm(gpi.facet_dForms.back());
    gpi.facet_dForms.pop_back();
  }
  gpi.facet_dForms.resize(n);
  gpi.picFInfo.flags.clear();
  gpi.picFInfo.index = -1;
  if (numFacetIntBase == 0) {
    gpi.dropLocalFrame();
    return;
  }

  // 2. The local frame of an interior or boundary facet.
  const phyCell_t kind = cellT.ct;
  if (numFacetIntBase <= 2 && (kind == interiorT || kind == boundaryT) &&
      elementsSpanTheRun(*this, manager))
    setLocalFrame(*this, point, gpi, manager);
  if (!gpi.hasLocalCoord) gpi.dropLocalFrame();

  // 3. One facet form per facet link.
  thread_local VECTOR sdx;
  for (int i = 0; i < numFacetIntBase; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (i > 0) {
      if (kind == inflowT) {
        pool.parkFacetForm(gpi.facet_dForms[k]);
        continue;
      }
      if (kind == outflowT || kind == boundaryT)
        QB_FATAL("outflow and boundaryT cell types cannot have more than one cofacet\n");
    }
    const double facetRatio = point.eCrdFacet[k].getFacetData(sdx);
    const bool perfect = facetsBase[k].eh.isPerfectMatch();
    PhyFacetForm& form = gpi.facet_dForms[k];
    pool.lendFacetForm(form);
    manager.splitFacetForm(sdx, form);
    const double factor = gpi.omega2Alpha / facetRatio;
    if (perfect) {
      if (!areClose(factor, 1.0, 0.001)) {
        writeAreaMismatch(debugStream(), *this, point, gpi, i, factor, facetRatio, sdx);
        QB_FATAL("facets are matching BUT the areas are not the same\n");
      }
      gpi.facet_scaleFromFacet2IntCellsdx[k] = 1.0;
    } else {
      // The form then carries the normal of the integration cell itself, as a perfect match does;
      // the ratio stays for the print.
      form.scale(factor, false);
      gpi.facet_scaleFromFacet2IntCellsdx[k] = factor;
    }
    gpi.facet_perfectMatch2IntCell[k] = perfect;
    form.computeMagnitudes();
    form.computeCrdFlags(gpi.picFInfo);
    form.setLocalSide(0);

    if (!gpi.hasLocalCoord) continue;
    if (gpi.localCoordSameAsGlobal)
      QB_FATAL("This created a problem with 1D EM, localCoordSameAsGlobal is ALWAYS set to false, "
               "even in 1D, when hasLocalCoord == true, so this is a bug\n");
    if (i > 1) QB_FATAL("there can only be two facets when we have a local coordinate system\n");
    if (i == 1) {
      if (kind != interiorT)
        QB_FATAL("facet type is not interiorT and still have more than one facets when "
                 "LocalCoord == true\n");
      if (!areClose(gpi.facet_dForms[0].getSdxSpaceMag(), form.getSdxSpaceMag(), 1e-5) &&
          gpi.facet_perfectMatch2IntCell[0] && perfect)
        QB_FATAL("sdxn computed from two sides of the interface are not consistent\n");
    }
    form.setLocalSide(i == 0 ? 1 : -1);
  }
}

bool PhyIntCellBASE::usesLocalFrame() const {
  if (phyConf == nullptr || !phyConf->localFrameSwitch) return false;
  if (numFacetIntBase < 1 || (cellT.ct != interiorT && cellT.ct != boundaryT)) return false;
  return phyConf->facetLocalFrame;
}

void PhyIntCellBASE::setupCellGeomInterface() {
  QB_CHECK(!geomCellBase.IsNull(), "the integration cell has no mesh cell\n");
  if (cellCrds == nullptr) cellCrds = std::make_unique<ptCoords>();
  ptCoords& own = *cellCrds;
  // The cell's own interface, filled at its centroid. One made before is refilled in place, so
  // that the points sharing it keep a valid interface.
  // Kept from cell to cell: a copy of the point's coordinate with the centroid put in.
  thread_local QuadPointCrd centroid;
  centroid = own.quadC.Alpha;
  getCentroidAlpha(geomCellBase, centroid.alphaB);
  PhyGeomInterface* before = own.gpi.isOwned() ? own.gpi.get() : nullptr;
  if (before == nullptr) own.gpi.clear(0);
  own.setIntCellQuadPoint(*this, centroid, before == nullptr);
  if (before != nullptr) setPointFacetForms(own, *before);
  if (phyConf == nullptr || !phyConf->localFrameSwitch) return;
  const PhyGeomInterface* geom = own.gpi.get();
  const bool local = usesLocalFrame();
  const vTensorArray2<double>* rotation =
      geom != nullptr && geom->hasLocalCoord ? &geom->localCoordRotation : nullptr;
  own.materialInstance.clear(0);
  own.materialValues.clear(0);
  own.materialDone = false;
  own.getMaterialPointData(local ? 1 : 0, rotation, *phyConf);
}

double quadWeightFunction(const ptCoords& point, int intType) {
  const PhyGeomInterface* geom = point.gpi.get();
  switch (intType) {
  case measure1:
    QB_FATAL("This option should not even be called the way bool getQuadPointsWeightFunctions is "
             "set in PhyGeomInterface\n");
  case Omega:
  case sdt:
  case abs_sdt:
    break;
  default:
    QB_FATAL("unknown intType!\n");
  }
  QB_CHECK(geom != nullptr, "the point has no geometry interface for its weight factor\n");
  if (intType == Omega) return geom->omega2Alpha;
  QB_CHECK(!geom->facet_dForms.empty(), "the point has no facet form for its weight factor\n");
  const double time = geom->facet_dForms.front().getSdxTime();
  return intType == sdt ? time : std::fabs(time);
}

}  // namespace qb
