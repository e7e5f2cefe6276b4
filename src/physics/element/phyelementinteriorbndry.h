// The cells of an element: one interior cell per mesh cell of the element and one facet cell per
// facet of those cells that bounds the element. Each lists the integration cells that lie in it, so
// that points, integration cells and field values go from a point to its element cell and back.
// The element owns both kinds.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "common/commongp_classes.h"
#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"

namespace qb {

class PhyElementBase;
class PhyElementBaseFacet;
class gCellGeomProp;

// Field-indexed tables of an element: one slot per field kind -1..127 at index phyF + 1, so that
// the dispatch path indexes instead of searching; -1 marks an absent field.
constexpr int kPhyFieldSlots = 129;
inline int phyFieldSlot(int field) { return field + 1; }
// The position of the physics that owns a field.
using PhyFieldToPhysics = std::array<int, kPhyFieldSlots>;
// For a tensor field: the owning physics' position and the field's position in that physics.
struct PhyTensorFieldSlot {
  int physics = -1;
  int field = -1;
  bool present() const { return physics >= 0; }
};
using PhyFieldToTensorField = std::array<PhyTensorFieldSlot, kPhyFieldSlots>;

class PhyElementBaseInterior : public PhyElementCellAccess {
public:
  PhyElementBase* pe = nullptr; // the owning element
  int locInElement = 0;
  newMesh::CellH geomCell;
  std::int64_t geomCellID = 0;
  std::vector<PhyIntCellH> interiorIntCellsBase;
  // By facet index of geomCell: the element's facet cell there, null where the facet does not
  // bound the element. As long as the largest registered index plus one.
  std::vector<PhyElementBaseFacet*> facetBases;

  void init(PhyElementBase* element, const newMesh::CellH& cell, int position);
  // The facet cell on facet i of geomCell, or null when that facet is inside the element or not
  // part of the patch. A facet link naming another interior cell or facet index stops.
  PhyElementBaseFacet* findFacet(int i) const;
  // A copy of the descriptor of geomCell's physics cell.
  GPDescriptor getGeomCellIndexSet() const;
  // The descriptor object of geomCell's physics cell.
  GPDescriptor* getGPDescriptorPtr() const;
  gCellGeomProp* getGeomProp() const;

  // As a point's block holds it: the element, the descriptor of geomCell's physics cell,
  // geomCell, no facet index.
  PhyElementAccess* element() const override;
  const GPDescriptor* descriptor() const override { return getGPDescriptorPtr(); }
  newMesh::CellH geometryCell() const override { return geomCell; }
  int facetIndex() const override { return -1; }
  // ---- projection data and initial values ----

  // ---- point evaluation, post-processing evaluation and output ----
  // The simplex records of this cell for the post-processing: per integration cell (at most one)
  // the cell, its vertex coordinates, one group number and one kind per facet of geomCell, and the
  // descriptor flag; kind becomes 3 and dimension the dimension of geomCell. With onlyBoundary,
  // a cell without a boundary facet gives 0 and leaves the outputs alone. Returns the count.
  int getSimplices(std::vector<PhyIntCellBASE*>& cells,
                   std::vector<std::vector<std::vector<double>>>& vertexCoords,
                   std::vector<std::vector<int>>& groups, std::vector<std::vector<int>>& kinds,
                   std::vector<int>& descFlags, int& kind, int& dimension, bool onlyBoundary);
  // Per facet cell of the element (facetCellsBase order): group -4 and kind 3 for an absent
  // entry, -2 and 0 (initial) or 1 for an inflow facet, -3 and 2 for an outflow facet, else the
  // facet's descriptor flag and 4 when its first integration cell is a boundary cell, 3 if not.
  // True when some kind is 4.
  bool getFacetGroups(std::vector<int>& groups, std::vector<int>& kinds);
  // The same per facet index of geomCell (numFacets of them), where every facet cell that is not
  // inflow or outflow gets kind 4; vertexCoords: geomCell's vertices. True when some kind is 4.
  bool getFacetGroupsByIndex(std::vector<std::vector<double>>& vertexCoords,
                             std::vector<int>& groups, std::vector<int>& kinds, int& numFacets);
  // getSimplices when used is set; otherwise 0 and no output.
  int getSimplicesIfUsed(std::vector<PhyIntCellBASE*>& cells,
                         std::vector<std::vector<std::vector<double>>>& vertexCoords,
                         std::vector<std::vector<int>>& groups,
                         std::vector<std::vector<int>>& kinds, std::vector<int>& descFlags,
                         int& kind, int& dimension, bool onlyBoundary, bool used);
  // The projection of the post-processing fields onto a cubic basis over this cell, once per
  // extrusion sample: ppt 1 writes to the per-sample streams, 3 to the post-processing stream
  // (both after the simplex record when withGroups is set), 2 packs the coefficients into out.
  // orderIncrement: the quadrature order is 3 + orderIncrement (negative: twice the basis order).
  void writeProjectionOutput(std::vector<double>& out, bool withGroups, int ppt,
                             int orderIncrement);
  // geomCell as a simplex record: its vertices, its descriptor flag, per facet (opposite vertex
  // i) its group number: with extrusion directions the facet's own descriptor flag (-14 read as
  // 0) and no time, else getFacetGroupsByIndex's.
  void writeSimplex(std::ostream& out, int numExtrusionDirections);
  // The element's extrusion samples: per sample its normalised coordinates and the first stream
  // of its key in the run's output-stream cache (a key new to the cache is logged with its
  // physical coordinates on the cache's index streams). Without extrusion one sample with no
  // coordinates and the empty key. Returns the number of samples (0 when the layer data fail).
  int getExtrusionOutputStreams(std::vector<std::vector<double>>& sampleCoords,
                                std::vector<std::ostream*>& streams, int& numDirections);

};

class PhyElementBaseFacet : public PhyElementCellAccess {
public:
  PhyElementBase* pe = nullptr; // the owning element
  newMesh::CellH geomCell;
  std::int64_t geomCellID = 0;
  PhyElementBaseInterior* eInteriorBase = nullptr; // the interior cell this facet bounds
  int facetIndexBase = 0;
  int locInElement = 0;
  PhyCellType facetCellType;
  std::vector<PhyIntCellH> facetIntCellsBase;

  // Stores the values and registers itself at facetIndex in the interior cell's facetBases.
  void init(PhyElementBase* element, const newMesh::CellH& facet, PhyElementBaseInterior* interior,
            int facetIndex, int position, phyCell_t ct, bool ini);
  // The descriptor of the facet's only integration cell; zero or several stop.
  GPDescriptor getGPDescriptor() const;
  gCellGeomProp* getGeomProp() const;

  // As a point's block holds it: the element, the descriptor of the interior cell it bounds (the
  // side's material; getGPDescriptor is the facet's own), and the interior cell's mesh cell with
  // this facet's index there.
  PhyElementAccess* element() const override;
  const GPDescriptor* descriptor() const override;
  newMesh::CellH geometryCell() const override;
  int facetIndex() const override { return facetIndexBase; }

  // ---- point evaluation, post-processing evaluation and output ----
  // The simplex records of the facet's integration cells: kind the facet's ct (an inflow facet 0
  // when its first integration cell is initial, else 1), dimension that of geomCell, per cell its
  // vertices and descriptor flag and empty group and kind lists. With onlyBoundary a facet of
  // another kind than 4 gives 0. Returns the count.
  int getSimplices(std::vector<PhyIntCellBASE*>& cells,
                   std::vector<std::vector<std::vector<double>>>& vertexCoords,
                   std::vector<std::vector<int>>& groups, std::vector<std::vector<int>>& kinds,
                   std::vector<int>& descFlags, int& kind, int& dimension, bool onlyBoundary);
  int getSimplicesIfUsed(std::vector<PhyIntCellBASE*>& cells,
                         std::vector<std::vector<std::vector<double>>>& vertexCoords,
                         std::vector<std::vector<int>>& groups,
                         std::vector<std::vector<int>>& kinds, std::vector<int>& descFlags,
                         int& kind, int& dimension, bool onlyBoundary, bool used);
};

class dTensor;
// The coefficients of a projection packed for a one-sub-configuration run: a leading marker (0
// for a conservation-law run and for the thermal output of a solid run, 1 for its displacement
// output), then field after field and component after component every component's coefficients.
// Every component must have as many coefficients as the first.
void packSolidProjection(std::vector<double>& out, const std::vector<dTensor>& coefficients);

// "INTERIOR_BASE_START" ... "INTERIOR_BASE_END" with the mesh cell and the integration cells.
std::ostream& operator<<(std::ostream& out, const PhyElementBaseInterior& interior);
// "FACET_BASE START" ... "FACET_BASE END"; a facet cell without interior cell stops.
std::ostream& operator<<(std::ostream& out, const PhyElementBaseFacet& facet);
// The field-to-physics map of an element: "\nsz\t", the count, then per present field its name,
// " -> \n\t" and the physics position, in field order.
void printFieldToPhysicsMap(std::ostream& out, const PhyFieldToPhysics& fieldToPhysics);

}  // namespace qb
