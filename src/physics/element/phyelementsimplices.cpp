// The element's interior and facet cells as simplex records for the post-processing: vertex
// coordinates, descriptor flags and per facet a group number and a kind; and the per-sample
// projection of the post-processing fields of an interior cell onto a cubic basis.
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/simplexrecord.h"
#include "config/coordmanager.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "common/visfieldio.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phycell.h"
#include "physics/core/phyelement.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "physics/element/phypostprocessfields.h"
#include "tensor/phydtensor.h"

namespace qb {

namespace {

// Group numbers of simplex facets that are not a patch facet of their own.
constexpr int kInflowGroup = -2;
constexpr int kOutflowGroup = -3;
// Also the value a facet slot keeps when the element has no facet there, because the group lists
// are filled with it beforehand.
constexpr int kNoFacetGroup = -4;
// Facet kinds (inflow split into initial and later inflow).
constexpr int kInitialInflowKind = 0;
constexpr int kInflowKind = 1;
constexpr int kOutflowKind = 2;
constexpr int kInteriorKind = 3;
// PhyElementBaseFacet::getSimplices copies facetCellType.ct straight into the kind and then
// compares it with this constant. Kinds 2 to 4 therefore have to keep the numeric values of
// outflowT, interiorT and boundaryT; inflow is the one type that is translated.
constexpr int kBoundaryKind = 4;

// The first integration cell speaks for the whole facet. Null covers both an empty list and an
// empty first handle, so callers need a single test.
PhyIntCellBASE* firstIntCell(const PhyElementBaseFacet& facet) {
  if (facet.facetIntCellsBase.empty()) return nullptr;
  return facet.facetIntCellsBase.front().pintCPtr;
}

// A facet without an integration cell counts as not initial, so an inflow facet of that sort gets
// kind 1 and not 0.
bool firstIntCellIsInitial(const PhyElementBaseFacet& facet) {
  const PhyIntCellBASE* cell = firstIntCell(facet);
  return cell != nullptr && cell->cellT.ini;
}

// Group and kind of an inflow or outflow facet; false for any other facet.
bool flowGroup(const PhyElementBaseFacet& facet, int& group, int& kind) {
  if (facet.facetCellType.ct == inflowT) {
    group = kInflowGroup;
    kind = firstIntCellIsInitial(facet) ? kInitialInflowKind : kInflowKind;
    return true;
  }
  if (facet.facetCellType.ct == outflowT) {
    group = kOutflowGroup;
    kind = kOutflowKind;
    return true;
  }
  // Group and kind are left untouched here, so the caller sets them itself for interior and
  // boundary facets.
  return false;
}

// Stops the run when the geometric cell has no physics cell, so a flag that is returned was read
// from a real descriptor.
int descriptorFlagOf(const newMesh::CellH& cell) {
  const PhyCell* pc = physicsCellOf(cell);
  if (pc == nullptr) QB_FATAL("a cell of a simplex record has no physics cell\n");
  return pc->desc.getFlag();
}

// Zero stands for a missing element or a missing patch, which lets a record be written for an
// element outside any patch.
std::int64_t patchIdOf(const PhyElementBase* pe) {
  if (pe == nullptr || pe->pPatch == nullptr) return 0;
  return pe->pPatch->getPatchId();
}

}  // namespace

// Groups and kinds follow the order of the element's own facet list, unlike getFacetGroupsByIndex,
// which follows the geometric facet index. The result tells whether at least one facet is of
// boundary kind.
bool PhyElementBaseInterior::getFacetGroups(std::vector<int>& groups, std::vector<int>& kinds) {
  QB_CHECK(pe != nullptr, "an interior cell without element has no facet groups\n");
  const std::size_t n = static_cast<std::size_t>(pe->numFacetCellsBase);
  // The defaults are what a null or unlisted facet ends up with: group -4 and interior kind.
  groups.assign(n, kNoFacetGroup);
  kinds.assign(n, kInteriorKind);
  bool boundary = false;
  // numFacetCellsBase fixes the length of the result while the list itself may be shorter; the
  // second bound keeps the loop inside the list, and the slots beyond it keep their defaults.
  for (std::size_t i = 0; i < n && i < pe->facetCellsBase.size(); ++i) {
    const PhyElementBaseFacet* facet = pe->facetCellsBase[i];
    if (facet == nullptr) continue;
    // Inflow and outflow facets carry fixed group numbers and do not count towards the boundary
    // result.
    if (flowGroup(*facet, groups[i], kinds[i])) continue;
    groups[i] = facet->getGPDescriptor().getFlag();
    const PhyIntCellBASE* cell = firstIntCell(*facet);
    // The kind comes from the first integration cell and not from facetCellType. A facet that has
    // no integration cell is taken as interior.
    kinds[i] = cell != nullptr && cell->cellT.ct == boundaryT ? kBoundaryKind : kInteriorKind;
    boundary = boundary || kinds[i] == kBoundaryKind;
  }
  return boundary;
}

// Entry i belongs to geometric facet i of the cell, which is the order a simplex record needs
// beside its vertices. No integration cell is consulted for boundary facets here: a facet that
// findFacet returns and that is neither inflow nor outflow is taken as boundary.
bool PhyElementBaseInterior::getFacetGroupsByIndex(std::vector<std::vector<double>>& vertexCoords,
                                                   std::vector<int>& groups,
                                                   std::vector<int>& kinds, int& numFacets) {
  collectCellVertexCoords(geomCell, vertexCoords);
  numFacets = geomCell.GetNumFacets();
  groups.assign(static_cast<std::size_t>(numFacets), kNoFacetGroup);
  kinds.assign(static_cast<std::size_t>(numFacets), kInteriorKind);
  bool boundary = false;
  for (int i = 0; i < numFacets; ++i) {
    const PhyElementBaseFacet* facet = findFacet(i);
    // An index without a facet object keeps group -4 and interior kind.
    if (facet == nullptr) continue;
    const std::size_t k = static_cast<std::size_t>(i);
    if (flowGroup(*facet, groups[k], kinds[k])) continue;
    groups[k] = facet->getGPDescriptor().getFlag();
    kinds[k] = kBoundaryKind;
    boundary = true;
  }
  return boundary;
}

// The output vectors run in parallel, one entry per integration cell, and the result is their
// common length. When onlyBoundary rejects the element, 0 is returned before an output is written,
// so a caller must go by the count and not by the vector sizes.
int PhyElementBaseInterior::getSimplices(std::vector<PhyIntCellBASE*>& cells,
                                         std::vector<std::vector<std::vector<double>>>& vertexCoords,
                                         std::vector<std::vector<int>>& groups,
                                         std::vector<std::vector<int>>& kinds,
                                         std::vector<int>& descFlags, int& kind, int& dimension,
                                         bool onlyBoundary) {
  // The facet groups are worked out once for the element and copied to its integration cell. That
  // fits a single cell, but not the pieces of a subdivided one, whose facets differ from the
  // element's. An empty list passes and gives 0 records.
  if (interiorIntCellsBase.size() > 1)
    QB_FATAL("right now, getting the facet group numbers of simplices generated is not possible "
             "if there are more than 1 integration cell for phyElementInterior, this can possibly "
             "be fixed but for now exit the code if the condition does not hold - there is no "
             "restriction on the number of integration cells in terms of breaking them down\n");
  std::vector<int> facetGroups;
  std::vector<int> facetKinds;
  const bool boundary = getFacetGroups(facetGroups, facetKinds);
  if (onlyBoundary && !boundary) return 0;
  kind = kInteriorKind;
  dimension = geomCell.GetDimension();
  const std::size_t n = interiorIntCellsBase.size();
  cells.resize(n);
  vertexCoords.resize(n);
  groups.resize(n);
  kinds.resize(n);
  descFlags.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    PhyIntCellBASE* cell = interiorIntCellsBase[i].pintCPtr;
    QB_CHECK(cell != nullptr, "an interior cell lists an empty integration-cell handle\n");
    cells[i] = cell;
    descFlags[i] = cell->desc.getFlag();
    groups[i] = facetGroups;
    kinds[i] = facetKinds;
    collectCellVertexCoords(cell->geomCellBase, vertexCoords[i]);
  }
  return static_cast<int>(n);
}

// With used false no argument is touched and the count is 0, so the outputs may still hold the
// values of an earlier call.
int PhyElementBaseInterior::getSimplicesIfUsed(
    std::vector<PhyIntCellBASE*>& cells, std::vector<std::vector<std::vector<double>>>& vertexCoords,
    std::vector<std::vector<int>>& groups, std::vector<std::vector<int>>& kinds,
    std::vector<int>& descFlags, int& kind, int& dimension, bool onlyBoundary, bool used) {
  if (!used) return 0;
  return getSimplices(cells, vertexCoords, groups, kinds, descFlags, kind, dimension, onlyBoundary);
}

// Facet counterpart of the interior version: one entry per integration cell, but several cells are
// allowed because no facet groups are derived. The kind describes the facet itself.
int PhyElementBaseFacet::getSimplices(std::vector<PhyIntCellBASE*>& cells,
                                      std::vector<std::vector<std::vector<double>>>& vertexCoords,
                                      std::vector<std::vector<int>>& groups,
                                      std::vector<std::vector<int>>& kinds,
                                      std::vector<int>& descFlags, int& kind, int& dimension,
                                      bool onlyBoundary) {
  kind = facetCellType.ct;
  // The cell type has a single inflow value, so the initial part is split off here: kind 0 when
  // the first integration cell is marked initial, otherwise 1.
  if (facetCellType.ct == inflowT)
    kind = firstIntCellIsInitial(*this) ? kInitialInflowKind : kInflowKind;
  // An outflow facet, kind 2, returns 0 here when onlyBoundary is set; kind has already been
  // overwritten by then, the other outputs have not.
  if (onlyBoundary && kind != kBoundaryKind) return 0;
  dimension = geomCell.GetDimension();
  const std::size_t n = facetIntCellsBase.size();
  cells.resize(n);
  vertexCoords.resize(n);
  // A facet has no group or kind lists of its own, so each cell gets empty ones. Using assign
  // instead of resize also empties entries left from an earlier call.
  groups.assign(n, std::vector<int>());
  kinds.assign(n, std::vector<int>());
  descFlags.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    PhyIntCellBASE* cell = facetIntCellsBase[i].pintCPtr;
    QB_CHECK(cell != nullptr, "a facet cell lists an empty integration-cell handle\n");
    cells[i] = cell;
    descFlags[i] = cell->desc.getFlag();
    collectCellVertexCoords(cell->geomCellBase, vertexCoords[i]);
  }
  return static_cast<int>(n);
}

int PhyElementBaseFacet::getSimplicesIfUsed(
    std::vector<PhyIntCellBASE*>& cells, std::vector<std::vector<std::vector<double>>>& vertexCoords,
    std::vector<std::vector<int>>& groups, std::vector<std::vector<int>>& kinds,
    std::vector<int>& descFlags, int& kind, int& dimension, bool onlyBoundary, bool used) {
  if (!used) return 0;
  return getSimplices(cells, vertexCoords, groups, kinds, descFlags, kind, dimension, onlyBoundary);
}

// Two sources for the facet groups: with extrusion directions the descriptors of the geometric
// facets, without them the groups found by facet index, where inflow and outflow have their fixed
// negative numbers.
void PhyElementBaseInterior::writeSimplex(std::ostream& out, int numExtrusionDirections) {
  std::vector<std::vector<double>> coords;
  const int numVertices = collectCellVertexCoords(geomCell, coords);
  std::vector<int> groups;
  if (numExtrusionDirections != 0) {
    // Facet i lies opposite vertex i; its own descriptor, with the unset flag -14 read as 0.
    const int numFacets = geomCell.GetNumFacets();
    groups.resize(static_cast<std::size_t>(numFacets));
    for (int i = 0; i < numFacets; ++i) {
      // Each facet needs a physics cell of its own here, otherwise descriptorFlagOf stops the run.
      const int flag = descriptorFlagOf(geomCell.GetFacet(i));
      groups[static_cast<std::size_t>(i)] = flag == -14 ? 0 : flag;
    }
  } else {
    // The index routine also returns vertex coordinates, which are already in coords. This second
    // set, the kinds, the count and the boundary result are dropped.
    std::vector<std::vector<double>> unused;
    std::vector<int> kinds;
    int numFacets = 0;
    getFacetGroupsByIndex(unused, groups, kinds, numFacets);
  }
  writeSimplexRecord(out, coords, descriptorFlagOf(geomCell), groups, numVertices,
                     patchIdOf(pe), numExtrusionDirections != 0);
}

// Finds the sample points of this element in the extruded directions and the output stream for
// each. sampleCoords[i] belongs to streams[i], and the result is the number of pairs: 1 without
// extrusion, n for one direction, p times q for two, and 0 when computeExtrusionPoints reports
// false for the element's coordinate bounds.
int PhyElementBaseInterior::getExtrusionOutputStreams(
    std::vector<std::vector<double>>& sampleCoords, std::vector<std::ostream*>& streams,
    int& numDirections) {
  QB_CHECK(phyConf != nullptr, "extrusion output streams need a run configuration\n");
  QB_CHECK(pe != nullptr, "an interior cell without element has no extrusion samples\n");
  KeyedOutputStreamCache& cache = phyConf->outputStreams;
  std::vector<int> indices;
  std::vector<double> normalized;
  std::vector<double> positions;
  std::vector<int> perDirection;
  if (!phyConf->coordMng.computeExtrusionPoints(pe->geomPropBase.minCoord,
                                                pe->geomPropBase.maxCoord, indices, normalized,
                                                positions, &perDirection))
    return 0;
  // perDirection holds the number of points for each direction, so its length is the number of
  // directions.
  numDirections = static_cast<int>(perDirection.size());
  sampleCoords.clear();
  streams.clear();
  thread_local std::vector<std::ofstream*> opened;
  // The first stream of the key's streams (null when the run rewrites its file at the end); a
  // key new to the cache is logged on both index streams with its physical coordinates.
  auto streamOf = [&](const std::vector<int>& key, const std::vector<double>& values) {
    // The cache fills opened for this key, and its front is read before the next lookup, so the
    // shared buffer need not keep anything between keys.
    const bool isNew = cache.getOrOpen(key, opened);
    QB_CHECK(!opened.empty(), "the output-stream cache has no stream kind registered\n");
    // The empty key of a run without extrusion has no index or coordinate to log.
    if (isNew && !key.empty()) {
      // A new key {2, 5} at positions 0.5 and 1.5 gives the tab-separated line: sz 2 inds 2 5 vals
      // 0.5 1.5. Either index stream may be absent and is then passed over.
      for (std::ofstream* index : {cache.log.get(), cache.longLog.get()}) {
        if (index == nullptr) continue;
        *index << "sz\t" << key.size() << "\tinds\t";
        for (std::size_t k = 0; k < key.size(); ++k) *index << (k == 0 ? "" : "\t") << key[k];
        *index << "\tvals\t";
        for (std::size_t k = 0; k < values.size(); ++k)
          *index << (k == 0 ? "" : "\t") << values[k];
        *index << '\n';
        index->flush();
      }
    }
    return static_cast<std::ostream*>(opened.front());
  };
  // No direction still means one sample, with an empty coordinate list and the empty key.
  if (numDirections == 0) {
    sampleCoords.emplace_back();
    streams.push_back(streamOf({}, {}));
    return 1;
  }
  if (numDirections == 1) {
    const std::size_t n = static_cast<std::size_t>(perDirection[0]);
    for (std::size_t i = 0; i < n; ++i) {
      sampleCoords.push_back({normalized[i]});
      streams.push_back(streamOf({indices[i]}, {positions[i]}));
    }
    return static_cast<int>(n);
  }
  if (numDirections == 2) {
    // The flat arrays hold the p entries of the first direction followed by the q entries of the
    // second, hence the offset p. With p = 2 and q = 3, the pair i = 1, k = 2 reads entries 1 and
    // 4 and becomes sample 1 * 3 + 2 = 5.
    const std::size_t p = static_cast<std::size_t>(perDirection[0]);
    const std::size_t q = static_cast<std::size_t>(perDirection[1]);
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t k = 0; k < q; ++k) {
        sampleCoords.push_back({normalized[i], normalized[p + k]});
        streams.push_back(
            streamOf({indices[i], indices[p + k]}, {positions[i], positions[p + k]}));
      }
    return static_cast<int>(p * q);
  }
  QB_FATAL("numExtDirs > 2 not implemented\n");
}

// Projects the post-processing fields of this cell, sample by sample, onto a cubic basis. With ppt
// 1 the coefficients go to the extrusion streams, with ppt 3 to the single stream of the
// post-processing configuration, and with ppt 2 into out. Streams are settled first, so a cell
// with nothing to write returns before a quadrature is built.
void PhyElementBaseInterior::writeProjectionOutput(std::vector<double>& out, bool withGroups,
                                                   int ppt, int orderIncrement) {
  if (ppt != 1 && ppt != 2 && ppt != 3) QB_FATAL("unknown ppt!\n");
  // The sample lists are kept from cell to cell: a cell whose output is skipped allocates none.
  thread_local std::vector<std::vector<double>> sampleCoords;
  thread_local std::vector<std::ostream*> streams;
  // The lists outlive the call and the ppt 3 branch appends to them, so the previous cell's
  // entries must go first.
  sampleCoords.clear();
  streams.clear();
  int numDirections = 0;
  int numSamples = 0;
  if (ppt == 3) {
    QB_CHECK(phyConf != nullptr, "projection output needs a run configuration\n");
    // A run without post-processing has no stream for this output: nothing is written.
    if (phyConf->treePostProcessConfig == nullptr) return;
    auto* streamOf = phyConfigSetupSteps().postProcessOutputStream;
    if (streamOf == nullptr)
      QB_FATAL("the output stream of the post-processing configuration is not available\n");
    std::ostream* stream = streamOf(*phyConf->treePostProcessConfig);
    // A configuration without a stream of its own (one left unread) gets nothing written.
    if (stream == nullptr) return;
    streams.push_back(stream);
    // One sample without extruded coordinates; numDirections stays 0, which later selects the
    // record form without extrusion.
    sampleCoords.emplace_back();
    numSamples = 1;
  } else {
    numSamples = getExtrusionOutputStreams(sampleCoords, streams, numDirections);
  }
  if (numSamples == 0) return;
  // A sample whose stream is null would write into a file that the run rewrites at its end: it
  // is neither projected nor written, but its simplex still widens the run's solved bounds, as
  // its record would have.
  const auto written = [&](int s) {
    // A null stream matters for ppt 1 alone: ppt 2 does not use its streams, and ppt 3 has already
    // returned on a null one.
    return ppt != 1 || streams[static_cast<std::size_t>(s)] != nullptr;
  };
  bool anyWritten = false, anySkipped = false;
  for (int s = 0; s < numSamples; ++s) (written(s) ? anyWritten : anySkipped) = true;
  // Bounds are widened here only if a simplex record would have been written, which withGroups
  // decides. Once is enough for all skipped samples, since they share the cell's simplex.
  if (anySkipped && withGroups) {
    thread_local std::vector<std::vector<double>> coords;
    const int numVertices = collectCellVertexCoords(geomCell, coords);
    widenRunBoundsBySimplex(coords, numVertices, numDirections != 0);
  }
  if (!anyWritten) return;

  std::vector<PhyIntCellBASE*> cells;
  for (const PhyIntCellH& h : interiorIntCellsBase) cells.push_back(h.pintCPtr);
  // The measure and the geometry given to the basis switch together: measure1 without a geometry
  // summary for one integration cell, Omega with the element's summary for several.
  const bool single = cells.size() == 1;
  PhyQuadBasisData quad(cells, single ? measure1 : Omega);
  // A fixed cubic basis in the cell's natural coordinates.
  PhyModeBasis basis(geomCell.GetDimension(), MONOMIALHIER, 3, naturalM,
                     single ? nullptr : getGeomProp());
  ModeBasisProjection projection;
  projection.set(&basis, &quad);
  std::vector<dTensor> coefficients;
  for (int s = 0; s < numSamples; ++s) {
    if (!written(s)) continue;
    // One quadrature serves all samples, so its order is reset before each projection matrix is
    // computed with orderIncrement.
    quad.resetIntegrationOrder();
    projection.computeProjectionMatrix(orderIncrement, &sampleCoords[static_cast<std::size_t>(s)]);
    PhyPostProcessFields request(cells, intSPostProcess, ppt);
    // Uses the matrix computed just above for this sample, so the two calls cannot be swapped.
    projectQuadPtValues(request, quad, projection.quadPtVals2ProjectionCoefficientsMatrix,
                        coefficients, intSPostProcess);
    if (ppt == 2) {
      packSolidProjection(out, coefficients);
      continue;
    }
    std::ostream& stream = *streams[static_cast<std::size_t>(s)];
    // The simplex record has to precede the coefficients that belong to it in the stream.
    if (withGroups) writeSimplex(stream, numDirections);
    writeTensorRange(stream, coefficients, geomCell.GetDimension(), 3);
  }
  // The quadrature goes with this call; its point objects serve the next patch's points.
  intCellStoragePool().resizePoints(quad.quadPoints, 0);
}

// Flattens the projected fields into one vector: a marker first, then field by field, component by
// component, the n coefficients of each. Anything already in out is overwritten. The marker
// depends on the formulation of the run's single sub-configuration.
void packSolidProjection(std::vector<double>& out, const std::vector<dTensor>& coefficients) {
  QB_CHECK(phyConf != nullptr, "projection packing needs a run configuration\n");
  if (phyConf->subConf.size() != 1 || phyConf->subConf[0] == nullptr)
    QB_FATAL("option only works with one subConfig!\n");
  const PhySubConfig& sub = *phyConf->subConf[0];
  double marker = 0.0;
  if (sub.phyFT == pt_CL) {
    marker = 0.0;
  } else if (sub.phyFT == pt_SL) {
    int option = 0;
    std::vector<phyF> fields;
    if (!sub.solidProjectionOutput(option, fields))
      QB_FATAL("the output option and output fields of the solid sub-configuration are not "
               "available\n");
    // Option 1 needs displacement as its first field and is the one case with marker 1.
    if (option == 1) {
      if (fields.empty() || fields[0] != pf_Disp)
        QB_FATAL("SL formulation, should have only one displacement field");
      marker = 1.0;
    } else if (option == 2) {
      // Option 2 needs at least two fields, a scalar followed by a vector, and shares marker 0
      // with the pt_CL case.
      if (fields.size() < 2 || getPhyFTensorOrder(fields[0]) != 0 ||
          getPhyFTensorOrder(fields[1]) != 1)
        QB_FATAL("trying to simulate thermal problem, but not the correct tpye of fields "
                 "output!\n");
      marker = 0.0;
    } else {
      QB_FATAL("invalid option for SL output!\n");
    }
  } else {
    QB_FATAL("unknown fT!\n");
  }
  QB_CHECK(!coefficients.empty() && !coefficients[0].tensor.isEmpty(),
           "no projected field to pack\n");
  // The first component of the first field sets the coefficient count that all other components
  // must match.
  const int n = coefficients[0].tensor[0].values.extent(0);
  if (n == 0) QB_FATAL("trying to get a size zero vector\n");
  std::size_t total = 0;
  for (std::size_t f = 0; f < coefficients.size(); ++f) {
    const dTensor& field = coefficients[f];
    // A field with an empty tensor is allowed after the first one and adds no components.
    const int nc = field.tensor.isEmpty() ? 0 : field.tensor.numComponents();
    for (int c = 0; c < nc; ++c)
      if (field.tensor[c].values.extent(0) != n) {
        std::ostringstream text;
        text << "projected field " << f << " component " << c << " has "
             << field.tensor[c].values.extent(0) << " coefficients instead of " << n << "\n";
        QB_FATAL(text.str());
      }
    total += static_cast<std::size_t>(nc);
  }
  // The extra entry is for the marker: 20 coefficients and 3 components in total give 61 entries.
  // The counts were checked above, so the loops below fill the vector exactly.
  out.resize(static_cast<std::size_t>(n) * total + 1);
  std::size_t k = 0;
  out[k++] = marker;
  // With n = 20, coefficient 0 of the second component lands at index 1 + 20 = 21.
  for (const dTensor& field : coefficients) {
    const int nc = field.tensor.isEmpty() ? 0 : field.tensor.numComponents();
    for (int c = 0; c < nc; ++c)
      for (int j = 0; j < n; ++j) out[k++] = field.tensor[c].values(j);
  }
}

}  // namespace qb
